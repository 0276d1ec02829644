#pragma once
// The profile list "Connection profiles": pick a profile to connect with, make one with the wizard,
// open the options of one, rename one in place or delete one. It never connects by itself: it ends
// with OK and the chosen profile, and its opener connects.
#include <QDialog>
#include <string>

class QCheckBox;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class ProfileSettings;
class TServerWindows;

class TProfiles : public QDialog
{
    Q_OBJECT

public:
    TProfiles(ProfileSettings &profile, TServerWindows &windows, QWidget *parent = nullptr);

    std::string SelectedProfile; // valid when the dialog ended with OK

    QTreeWidget *ProfileList = nullptr; // one row per profile: name, server, nick
    QCheckBox *ShowAtStartupBox = nullptr;
    QPushButton *ConnectButton = nullptr;
    QPushButton *NewProfileButton = nullptr;
    QPushButton *PreferencesButton = nullptr;
    QPushButton *DeleteButton = nullptr;

    // Fills the list from [Servers]; the buttons that need a profile start disabled.
    void FormShow();
    // The selected profile's name, "" when none is selected.
    std::string Selected() const;

    // Enables the buttons that need a profile while one is selected.
    void UpdateButtons();
    // Takes the name typed over a profile's name in the list.
    void RenameProfile(QTreeWidgetItem *item);
    void ConnectToServer();
    void NewServer();
    void EditServerOptions();
    void DeleteServer();

protected:
    // Every way out stores "Show at startup".
    void done(int result) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    ProfileSettings &m_profile;
    TServerWindows &m_windows; // the prompts; the chat windows follow a rename of the current profile
    bool m_filling = false;

    void Empty();
    // Reads the rows again after an edit; select names the profile to choose then.
    void Refresh(const std::string &select = {});
};
