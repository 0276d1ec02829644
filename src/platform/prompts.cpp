/*
 * QtPrompts answers the Prompts interface with Qt's modal dialogs, each parented to m_owner, which
 * may be null. Byte strings go to Qt through toQ and come back through fromQ, and each
 * out-parameter is written only when the user confirms. The three text questions share AskForText.
 * It builds a QInputDialog, widens its edit line to fit the caption and, when given a
 * QuestionCloser, lends the closer a way to reject the dialog for exactly as long as exec runs.
 */
#include "platform/prompts.h"

#include "shared/textcodec.h"

#include <QColorDialog>
#include <QDialog>
#include <QFileDialog>
#include <QFontDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QFontMetrics>
#include <QMessageBox>
#include <algorithm>

namespace {

// An input box with a caption, a prompt and a line that starts as value; echo decides whether
// the typed text shows. OK: true and value holds the answer.
bool AskForText(QWidget *owner, const std::string &caption, const std::string &prompt, std::string &value,
                QLineEdit::EchoMode echo, QuestionCloser *closer = nullptr)
{
    // A question that was closed before it was asked never opens, and it answers as Cancel with
    // value untouched.
    if (closer && closer->Closed())
        return false;
    QInputDialog dialog(owner);
    dialog.setInputMode(QInputDialog::TextInput);
    dialog.setTextEchoMode(echo);
    dialog.setWindowTitle(toQ(caption));
    dialog.setLabelText(toQ(prompt));
    dialog.setTextValue(toQ(value));
    // Wide enough for its caption beside the title bar's buttons and for a line of text; at its
    // own size the dialog would cut the caption short. (The dialog's layout sets its least size
    // from its contents, so the edit line is what gets wider.)
    const int captionWidth = QFontMetrics(dialog.font()).horizontalAdvance(dialog.windowTitle()) + 100;
    // The edit line is found among the dialog's children. Worked width: a caption 150 pixels wide
    // gives 250, which is clamped up to 320, and one 600 wide gives 700, which is clamped down to
    // 620.
    if (auto *edit = dialog.findChild<QLineEdit *>())
        edit->setMinimumWidth(std::clamp(captionWidth, 320, 620));
    // The lambda captures the stack dialog by reference, so CloseOpen is cleared again as soon as
    // exec returns, before the dialog goes out of scope.
    if (closer)
        closer->CloseOpen = [&dialog] { dialog.reject(); };
    const int result = dialog.exec();
    if (closer)
        closer->CloseOpen = nullptr;
    // A close that happened during the dialog counts as Cancel even when the dialog itself
    // reported Accepted.
    if (result != QDialog::Accepted || (closer && closer->Closed()))
        return false;
    value = fromQ(dialog.textValue());
    return true;
}

} // namespace

bool QtPrompts::InputQuery(const std::string &caption, const std::string &prompt, std::string &value)
{
    return AskForText(m_owner, caption, prompt, value, QLineEdit::Normal);
}

bool QtPrompts::ClosableInputQuery(const std::string &caption, const std::string &prompt, std::string &value,
                                   QuestionCloser &closer)
{
    return AskForText(m_owner, caption, prompt, value, QLineEdit::Normal, &closer);
}

bool QtPrompts::PasswordQuery(const std::string &caption, const std::string &prompt, std::string &value)
{
    // Clearing value first makes the field start empty, and after Cancel value stays empty.
    value.clear();
    return AskForText(m_owner, caption, prompt, value, QLineEdit::Password);
}

bool QtPrompts::AskYesNo(const std::string &caption, const std::string &text)
{
    // Yes is the default button; any way of ending the box other than Yes gives false.
    return QMessageBox::question(m_owner, toQ(caption), toQ(text), QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::Yes) == QMessageBox::Yes;
}

void QtPrompts::ShowMessage(MessageKind kind, const std::string &caption, const std::string &text)
{
    switch (kind) {
    case MessageKind::Information:
        QMessageBox::information(m_owner, toQ(caption), toQ(text));
        break;
    case MessageKind::Warning:
        QMessageBox::warning(m_owner, toQ(caption), toQ(text));
        break;
    case MessageKind::Error:
        QMessageBox::critical(m_owner, toQ(caption), toQ(text));
        break;
    }
}

bool QtPrompts::OpenFile(const std::string &title, const std::string &folder, const std::string &filter,
                         std::string &path)
{
    // getOpenFileName returns an empty string on cancel, so an empty result means nothing was
    // chosen.
    const QString chosen = QFileDialog::getOpenFileName(m_owner, toQ(title), toQ(folder), toQ(filter), nullptr,
                                                        QFileDialog::ReadOnly);
    if (chosen.isEmpty())
        return false;
    path = fromQ(chosen);
    return true;
}

bool QtPrompts::SelectFolder(const std::string &title, std::string &folder)
{
    const QString chosen = QFileDialog::getExistingDirectory(m_owner, toQ(title), toQ(folder));
    if (chosen.isEmpty())
        return false;
    folder = fromQ(chosen);
    return true;
}

bool QtPrompts::SelectColor(TColor &colour)
{
    // Cancel gives an invalid QColor, which leaves colour unchanged.
    const QColor chosen = QColorDialog::getColor(ToQColor(colour), m_owner);
    if (!chosen.isValid())
        return false;
    colour = FromQColor(chosen);
    return true;
}

bool QtPrompts::SelectFont(FontSpec &font)
{
    bool ok = false;
    const QFont chosen = QFontDialog::getFont(&ok, ToQFont(font), m_owner);
    if (!ok)
        return false;
    // FromQFont replaces the whole spec, so the charset that font held before is saved here and
    // put back afterwards.
    const int charset = font.charset;
    font = FromQFont(chosen);
    font.charset = charset;
    return true;
}

int QtPrompts::RunDialog(QDialog &dialog)
{
    return dialog.exec();
}
