#pragma once
// The profile wizard: a welcome page, the profile's name and the profile it is based on, the
// server from the server catalogue or typed, the nick and a channel, and whether to connect now.
// It copies the base profile to the new name and writes the five values of its pages. /NEW may
// fill pages beforehand; a filled page is skipped.
#include <QDialog>
#include <array>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class ProfileSettings;
class TServerWindows;

class TWizard : public QDialog
{
    Q_OBJECT

public:
    TWizard(ProfileSettings &profile, TServerWindows &windows, QWidget *parent = nullptr);

    // The presets of /NEW; set them before FormShow.
    std::string PresetName, PresetHost, PresetPort, PresetChannel, PresetNick;
    // The profile made; read it after the wizard ends.
    std::string ProfileName;
    // Per row of the server list: "" for a network's header, host + ":" + port for a server.
    std::vector<std::string> ServerList;

    // The name offered and the presets; the opener calls it once before showing the wizard.
    void FormShow();
    // The page shown (0 to 4).
    int CurrentPage() const;
    // Whether a page is taken (not skipped because a preset filled it).
    bool PageEnabled(int page) const;

    QStackedWidget *Pages = nullptr; // page0 ... page4
    QLineEdit *NameEdit = nullptr;
    QComboBox *BaseProfileCombo = nullptr; // the profile the new one is based on
    QComboBox *ServerCombo = nullptr;
    QLineEdit *PortEdit = nullptr;
    QCheckBox *ParachatBox = nullptr;
    QLabel *ParachatNote = nullptr;
    QLineEdit *NickEdit = nullptr;
    QLineEdit *ChannelEdit = nullptr;
    QCheckBox *ConnectNowBox = nullptr;
    QPushButton *NextButton = nullptr; // "Next >", on the last page "Finish"
    QPushButton *CancelButton = nullptr;

    // The window title shows the name typed.
    void ProfileNameChanged();
    // A server chosen from the list (row), or typed (-1).
    void ServerChosen(int row);
    // Leaves the page for the next one taken, or on the last page writes the profile.
    void NextOrFinish();
    void LoadServerList();

private:
    ProfileSettings &m_profile;
    TServerWindows &m_windows; // the prompts
    std::array<bool, 5> m_enabled{true, true, true, true, true};
    bool m_typedHost = false; // the server's text was typed rather than chosen from the list

    void ShowPage(int page);
    // Writes the profile and ends the wizard; stays open on a page whose value is refused.
    void FinishWizard();
    // The message that refuses a page's value, "" when it is fine.
    std::string NameProblem() const;
    std::string PortProblem() const;
    std::string NickProblem() const;
    std::string PageProblem(int page) const;
    std::string HostName() const;
};
