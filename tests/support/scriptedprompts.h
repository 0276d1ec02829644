#pragma once
// Prompts for tests: every question is answered from a queue that the test fills beforehand and
// is recorded, so a test can check what was asked and never waits on a dialog. A question asked
// while the queue is empty is answered with Cancel (No for a Yes/No question) and counted.
#include "platform/prompts.h"

#include <deque>
#include <functional>
#include <string>
#include <vector>

class TMainForm;

class ScriptedPrompts : public Prompts
{
public:
    enum class Kind { Input, Password, YesNo, Message, OpenFile, Folder, Color, Font, Dialog };

    struct Question
    {
        Kind kind;
        std::string caption; // caption or title
        std::string text;    // prompt, question or message text; the filter for OpenFile
        std::string initial; // initial answer, starting folder; the colour as ColorText, the font as FontText
        MessageKind messageKind = MessageKind::Information;
        bool closed = false; // closed by its asker while open (a closable question), from that moment
    };

    // Queue answers, used in order by the questions that need one (messages take none).
    void answerText(const std::string &text) { push(true, text); } // input or password query, file or folder
    void answerYes() { push(true, {}); }
    void answerNo() { push(false, {}); }
    void cancel() { push(false, {}); }
    void answerColor(TColor colour);
    void answerFont(const FontSpec &font);
    // A dialog of the program's own is handed to the next script, which works its controls as a
    // user would (often ending with a click on a button) and returns the dialog's result. A
    // dialog that finds no script is rejected, as by its close box.
    using DialogScript = std::function<int(QDialog &dialog)>;
    void answerDialog(DialogScript script) { m_dialogs.push_back(std::move(script)); }

    // Runs while a question that takes an answer is open, before it is answered: a test may let
    // the event loop run there, as a user who takes a while to answer does.
    std::function<void(const Question &)> whileOpen;

    std::vector<Question> asked;
    int unanswered = 0; // questions that found the queue empty
    size_t pendingAnswers() const { return m_answers.size(); }
    // The questions of one kind, in order.
    std::vector<Question> askedOf(Kind kind) const;

    bool InputQuery(const std::string &caption, const std::string &prompt, std::string &value) override;
    // Closed by its asker while open (in whileOpen): Cancel, marked closed, and the answer queued
    // for it stays for the next question.
    bool ClosableInputQuery(const std::string &caption, const std::string &prompt, std::string &value,
                            QuestionCloser &closer) override;
    // Recorded with the initial text it was given (always empty for the real dialog).
    bool PasswordQuery(const std::string &caption, const std::string &prompt, std::string &value) override;
    bool AskYesNo(const std::string &caption, const std::string &text) override;
    void ShowMessage(MessageKind kind, const std::string &caption, const std::string &text) override;
    bool OpenFile(const std::string &title, const std::string &folder, const std::string &filter,
                  std::string &path) override;
    bool SelectFolder(const std::string &title, std::string &folder) override;
    bool SelectColor(TColor &colour) override;
    bool SelectFont(FontSpec &font) override;
    // Records the dialog (caption: its window title, text: its object name) and runs the next
    // script on it.
    int RunDialog(QDialog &dialog) override;
    size_t pendingDialogs() const { return m_dialogs.size(); }

private:
    struct Answer
    {
        bool accept = false;
        std::string text;
        TColor colour = 0;
        FontSpec font;
    };
    void push(bool accept, const std::string &text);
    Answer next(); // runs whileOpen, then takes the next answer
    Answer take();
    std::deque<Answer> m_answers;
    std::deque<DialogScript> m_dialogs;
};

// Gives the main window a new ScriptedPrompts and returns it (the window owns it).
ScriptedPrompts *installScriptedPrompts(TMainForm &form);
