#pragma once
// The WHOIS dialog: the WHOIS and WHOWAS reply handlers fill its fields while it is hidden and the
// end reply shows it. It shows the user's address with the country of its top-level domain, the
// server, idle time and status, the user's channels (join one, or ask WHO for it), and the extra
// lines that the status output hands over while a WHOIS answer arrives.
#include "commands/commandtext.h"
#include "tools/countries.h"

#include <QDialog>
#include <array>
#include <functional>
#include <string>
#include <vector>

class LanguageFile;
class QLabel;
class QLineEdit;
class QListWidget;
class QToolButton;

class TWhoIsdlg : public QDialog
{
    Q_OBJECT

public:
    // language translates the form from its section [TWhoIsdlg]; countryFile is read once, now.
    TWhoIsdlg(const LanguageFile &language, const std::string &countryFile, QWidget *parent = nullptr);

    // Runs the command text that a button makes; the channel in it is a literal value.
    std::function<void(const CommandText &command)> RunCommand;

    QWidget *topPanel = nullptr, *channelsPanel = nullptr, *buttonPanel = nullptr, *channelListPanel = nullptr,
            *detailsPanel = nullptr, *extraLinesPanel = nullptr;
    QLabel *infoMark = nullptr; // the "i" on the left of the top panel
    QLabel *channelsCaption = nullptr;
    QLineEdit *nickField = nullptr, *addressField = nullptr, *realnameField = nullptr; // address: user@host
    QLabel *serverCaption = nullptr, *descriptionCaption = nullptr, *countryCaption = nullptr, *idleCaption = nullptr,
           *statusCaption = nullptr;
    QLabel *serverValue = nullptr, *descriptionValue = nullptr, *countryValue = nullptr, *idleValue = nullptr,
           *statusValue = nullptr;
    QLabel *signOnValue = nullptr; // below the idle time
    QListWidget *channelList = nullptr; // the user's channels, sorted ignoring letter case
    QListWidget *extraLines = nullptr;
    QToolButton *joinButton = nullptr;
    QToolButton *whoButton = nullptr;

    CountryTable Countries; // TldList and CountryList

    // ------------------------------------------------------------ filled by the replies
    // The user line of WHOIS or WHOWAS: nick, user@host, realname, and the host's country.
    void ShowUser(const std::string &nick, const std::string &user, const std::string &host,
                  const std::string &realname);
    void ShowServer(const std::string &nick, const std::string &server, const std::string &description);
    void ShowOperator(const std::string &nick, const std::string &text);
    // The idle time as text; signOn replaces the sign-on text unless it is empty.
    void ShowIdle(const std::string &nick, const std::string &idle, const std::string &signOn);
    // The user's channels, each added to channelList in its sorted place (empty names are skipped);
    // beyond MaxChannels rows no more are added.
    void AddChannels(const std::string &nick, const std::vector<std::string> &channels);
    static constexpr int MaxChannels = 1000;
    // A WHOWAS answer has no channels, idle time or status: those parts are hidden, and shown
    // again for the next WHOIS answer.
    void HideWhoisOnlyParts();
    void ShowWhoisOnlyParts();
    // One extra line; the dialog grows by one row of the list (up to the height of the screen).
    // The list keeps the last MaxExtraLines lines.
    void AddExtraLine(const std::string &text);
    static constexpr int MaxExtraLines = 500;
    // Shows the country of host's top-level domain in countryValue: "N/A" when it is not listed; a
    // numeric host, or "N/A" itself, leaves the field as it is.
    void newtld(const std::string &host);

    // The end of the answer: the dialog is shown (raised when it is open already).
    void ShowAnswer();

    // The channel selected in channelList ("" when none).
    std::string SelectedChannel() const;

    // Handlers, public so that tests drive them as the controls do.
    void FormActivate();
    void channelSelectionChanged(); // the buttons follow the selection
    void joinChannel();             // "/JOIN <channel>"; the dialog stays
    void whoChannel();              // "/WHO <channel>", then the dialog closes

protected:
    bool event(QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void setClientHeight(int height);
    // The parts that only a WHOIS answer fills.
    std::array<QWidget *, 6> whoisOnlyParts() const;
    bool m_placed = false;
};
