/*
 * Answers the program's prompts from queues filled by the test: push(), answerColor() and
 * answerFont() add answers that the prompts take first in, first out, while RunDialog() draws from
 * a separate queue of dialog scripts. Every prompt is first recorded in asked, so a test can check
 * what was asked and, through whileOpen, act while the question stands. A prompt with nothing left
 * in its queue counts in unanswered and gets a default Answer; a dialog is then rejected.
 */
#include "support/scriptedprompts.h"

#include "app/mainform.h"
#include "shared/textcodec.h"

#include <QDialog>

#include <memory>

void ScriptedPrompts::push(bool accept, const std::string &text)
{
    Answer answer;
    answer.accept = accept;
    answer.text = text;
    m_answers.push_back(answer);
}

void ScriptedPrompts::answerColor(TColor colour)
{
    Answer answer;
    answer.accept = true;
    answer.colour = colour;
    m_answers.push_back(answer);
}

void ScriptedPrompts::answerFont(const FontSpec &font)
{
    Answer answer;
    answer.accept = true;
    answer.font = font;
    m_answers.push_back(answer);
}

ScriptedPrompts::Answer ScriptedPrompts::next()
{
    // The callback sees the question the calling prompt has just recorded.
    if (whileOpen && !asked.empty())
        whileOpen(asked.back());
    return take();
}

ScriptedPrompts::Answer ScriptedPrompts::take()
{
    if (m_answers.empty()) {
        // Counts prompts the test did not script an answer for.
        ++unanswered;
        return {};
    }
    Answer answer = m_answers.front();
    m_answers.pop_front();
    return answer;
}

std::vector<ScriptedPrompts::Question> ScriptedPrompts::askedOf(Kind kind) const
{
    std::vector<Question> out;
    for (const Question &q : asked) {
        if (q.kind == kind)
            out.push_back(q);
    }
    return out;
}

bool ScriptedPrompts::InputQuery(const std::string &caption, const std::string &prompt, std::string &value)
{
    asked.push_back({Kind::Input, caption, prompt, value});
    const Answer answer = next();
    if (answer.accept)
        value = answer.text;
    return answer.accept;
}

bool ScriptedPrompts::ClosableInputQuery(const std::string &caption, const std::string &prompt,
                                         std::string &value, QuestionCloser &closer)
{
    // A closer already closed asks nothing and records nothing.
    if (closer.Closed())
        return false;
    const size_t index = asked.size();
    asked.push_back({Kind::Input, caption, prompt, value});
    // An index, not a reference, because whileOpen may record more questions and move the vector's
    // storage.
    closer.CloseOpen = [this, index] { asked[index].closed = true; };
    if (whileOpen)
        whileOpen(asked[index]);
    // Cleared before returning, so the closer does not keep a callback into this question after
    // the prompt is over.
    closer.CloseOpen = nullptr;
    // Closed during whileOpen: false, and no answer is taken, so the queue is left for later
    // prompts.
    if (closer.Closed())
        return false;
    const Answer answer = take();
    if (answer.accept)
        value = answer.text;
    return answer.accept;
}

bool ScriptedPrompts::PasswordQuery(const std::string &caption, const std::string &prompt, std::string &value)
{
    asked.push_back({Kind::Password, caption, prompt, value});
    const Answer answer = next();
    // Unlike InputQuery, a refusal empties the value.
    value = answer.accept ? answer.text : std::string();
    return answer.accept;
}

bool ScriptedPrompts::AskYesNo(const std::string &caption, const std::string &text)
{
    asked.push_back({Kind::YesNo, caption, text, {}});
    return next().accept;
}

void ScriptedPrompts::ShowMessage(MessageKind kind, const std::string &caption, const std::string &text)
{
    // Messages are only recorded; they take no answer from the queue.
    asked.push_back({Kind::Message, caption, text, {}, kind});
}

bool ScriptedPrompts::OpenFile(const std::string &title, const std::string &folder, const std::string &filter,
                               std::string &path)
{
    // The filter goes in the prompt slot and the starting folder in the value slot.
    asked.push_back({Kind::OpenFile, title, filter, folder});
    const Answer answer = next();
    if (answer.accept)
        path = answer.text;
    return answer.accept;
}

bool ScriptedPrompts::SelectFolder(const std::string &title, std::string &folder)
{
    asked.push_back({Kind::Folder, title, {}, folder});
    const Answer answer = next();
    if (answer.accept)
        folder = answer.text;
    return answer.accept;
}

bool ScriptedPrompts::SelectColor(TColor &colour)
{
    // The current colour is recorded as text in the value slot.
    asked.push_back({Kind::Color, {}, {}, ColorText(colour)});
    const Answer answer = next();
    if (answer.accept)
        colour = answer.colour;
    return answer.accept;
}

bool ScriptedPrompts::SelectFont(FontSpec &font)
{
    asked.push_back({Kind::Font, {}, {}, FontText(font)});
    const Answer answer = next();
    if (answer.accept)
        font = answer.font;
    return answer.accept;
}

int ScriptedPrompts::RunDialog(QDialog &dialog)
{
    asked.push_back({Kind::Dialog, fromQ(dialog.windowTitle()), fromQ(dialog.objectName()), {}});
    // Dialogs draw from m_dialogs, not from the answer queue.
    if (m_dialogs.empty()) {
        ++unanswered;
        dialog.reject();
        return QDialog::Rejected;
    }
    DialogScript script = std::move(m_dialogs.front());
    m_dialogs.pop_front();
    // The script's return value is the dialog's result.
    return script(dialog);
}

ScriptedPrompts *installScriptedPrompts(TMainForm &form)
{
    auto prompts = std::make_unique<ScriptedPrompts>();
    // The pointer is taken before ownership moves to the form, so the test can still fill the
    // queues.
    ScriptedPrompts *installed = prompts.get();
    form.setPrompts(std::move(prompts));
    return installed;
}
