#pragma once
// The one way the program asks the user something. The main window owns one Prompts object; the
// real one shows Qt dialogs, tests install a scripted one so that no test waits on a dialog.
// Texts are byte strings (UTF-8, or Latin-1 where not valid UTF-8), as everywhere below the widgets.
#include "shared/palette.h"
#include "shared/settingsstore.h"

#include <functional>
#include <string>

class QDialog;
class QWidget;

// Lets whoever asks a question close it while it is open, when what it asks about no longer
// applies (the login it asks a nick for has ended, say): the question then ends as Cancel would.
class QuestionCloser
{
public:
    // Closes the question when it is open; a question not yet asked will not open.
    void Close()
    {
        m_closed = true;
        if (CloseOpen)
            CloseOpen();
    }
    // Close was called: a false answer came from it, not from the user.
    bool Closed() const { return m_closed; }
    // Set by the prompts while the question is open: what closes it.
    std::function<void()> CloseOpen;

private:
    bool m_closed = false;
};

class Prompts
{
public:
    enum class MessageKind { Information, Warning, Error };

    virtual ~Prompts() = default;

    // An input box with a caption, a prompt and an editable answer that starts as value.
    // OK: true and value holds the answer; Cancel: false and value is unchanged.
    virtual bool InputQuery(const std::string &caption, const std::string &prompt, std::string &value) = 0;
    // The same for a question that closer may close while it is open (as Cancel, value unchanged).
    // Prompts that cannot close an open question ask as InputQuery does.
    virtual bool ClosableInputQuery(const std::string &caption, const std::string &prompt, std::string &value,
                                    QuestionCloser &closer)
    {
        return !closer.Closed() && InputQuery(caption, prompt, value);
    }
    // The same for a password: what is typed is not shown, and the field starts empty.
    virtual bool PasswordQuery(const std::string &caption, const std::string &prompt, std::string &value) = 0;
    // A question with the buttons Yes and No; true only for Yes.
    virtual bool AskYesNo(const std::string &caption, const std::string &text) = 0;
    // A message with an OK button.
    virtual void ShowMessage(MessageKind kind, const std::string &caption, const std::string &text) = 0;
    // Chooses one existing file; folder is where the dialog starts, filter a Qt name filter
    // ("" for all files). true and path set when a file was chosen.
    virtual bool OpenFile(const std::string &title, const std::string &folder, const std::string &filter,
                          std::string &path) = 0;
    // Chooses a folder, starting at folder; true and folder set when one was chosen.
    virtual bool SelectFolder(const std::string &title, std::string &folder) = 0;
    // Chooses a colour, starting at colour; true and colour set on OK.
    virtual bool SelectColor(TColor &colour) = 0;
    // Chooses a font, starting at font; true and font set on OK.
    virtual bool SelectFont(FontSpec &font) = 0;
    // Shows one of the program's own dialogs modally until it closes; returns its result
    // (QDialog::Accepted or QDialog::Rejected).
    virtual int RunDialog(QDialog &dialog) = 0;
};

// The real dialogs, owned by the given window (may be null).
class QtPrompts : public Prompts
{
public:
    explicit QtPrompts(QWidget *owner = nullptr) : m_owner(owner) {}
    void setOwner(QWidget *owner) { m_owner = owner; }

    bool InputQuery(const std::string &caption, const std::string &prompt, std::string &value) override;
    bool ClosableInputQuery(const std::string &caption, const std::string &prompt, std::string &value,
                            QuestionCloser &closer) override;
    bool PasswordQuery(const std::string &caption, const std::string &prompt, std::string &value) override;
    bool AskYesNo(const std::string &caption, const std::string &text) override;
    void ShowMessage(MessageKind kind, const std::string &caption, const std::string &text) override;
    bool OpenFile(const std::string &title, const std::string &folder, const std::string &filter,
                  std::string &path) override;
    bool SelectFolder(const std::string &title, std::string &folder) override;
    bool SelectColor(TColor &colour) override;
    bool SelectFont(FontSpec &font) override;
    int RunDialog(QDialog &dialog) override;

private:
    QWidget *m_owner;
};
