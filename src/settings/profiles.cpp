// The profile list: filling, the buttons and keys, renaming in place, the wizard and deleting.
#include "settings/profiles.h"

#include "server/serverwindows.h"
#include "shared/profilesettings.h"
#include "platform/prompts.h"
#include "settings/optionsdialog.h"
#include "settings/profilename.h"
#include "settings/wizard.h"
#include "shared/commirc.h"
#include "shared/language.h"
#include "shared/textcodec.h"
#include "shared/texts.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Makes a side button whose icon comes from the 24-pixel icon resources under the given name; the
// name, text and hint are Latin-1.
QPushButton *NewButton(QWidget *parent, const char *name, const char *text, const char *hint, const char *icon)
{
    auto *button = new QPushButton(QIcon(QStringLiteral(":/icons/24/%1.png").arg(QLatin1String(icon))),
                                   QString::fromLatin1(text), parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setToolTip(QString::fromLatin1(hint));
    // Without auto-default, a focused button does not take Enter from the dialog, and Enter on the
    // list reaches eventFilter instead.
    button->setAutoDefault(false);
    return button;
}

// The list, telling whether a name is being edited in it.
class ProfileListView : public QTreeWidget
{
public:
    using QTreeWidget::QTreeWidget;
    // True while an inline name editor is open, so eventFilter leaves Enter, Delete and Insert to
    // the editor.
    bool Editing() const { return state() == QAbstractItemView::EditingState; }
};

} // namespace

TProfiles::TProfiles(ProfileSettings &profile, TServerWindows &windows, QWidget *parent)
    : QDialog(parent), m_profile(profile), m_windows(windows)
{
    setObjectName(QStringLiteral("TProfiles"));
    setWindowTitle(QStringLiteral("Connection profiles"));
    auto *root = new QVBoxLayout(this);
    auto *body = new QHBoxLayout;
    root->addLayout(body, 1);

    ProfileList = new ProfileListView(this);
    ProfileList->setObjectName(QStringLiteral("ListView1"));
    ProfileList->setColumnCount(3);
    ProfileList->setHeaderLabels(
        {QStringLiteral("Profile name"), QStringLiteral("Server"), QStringLiteral("Nickname")});
    ProfileList->setColumnWidth(0, 150);
    ProfileList->setColumnWidth(1, 150);
    ProfileList->setColumnWidth(2, 100);
    ProfileList->setRootIsDecorated(false);
    ProfileList->setSelectionBehavior(QAbstractItemView::SelectRows);
    ProfileList->setSelectionMode(QAbstractItemView::SingleSelection);
    // Names are edited by the platform's edit key or by clicking a row that is already selected;
    // double-click is kept for connecting.
    ProfileList->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
    ProfileList->setIconSize(QSize(24, 24));
    ProfileList->installEventFilter(this);
    body->addWidget(ProfileList, 1);

    auto *buttons = new QVBoxLayout;
    ConnectButton = NewButton(this, "Speedbutton1", "Connect", "Connect with this profile", "Connectbutton");
    NewProfileButton = NewButton(this, "Speedbutton2", "New profile", "Add a new profile", "Newbutton");
    PreferencesButton = NewButton(this, "Speedbutton3", "Preferences", "Edit this profile", "optionsbutton");
    DeleteButton = NewButton(this, "SpeedButton4", "Delete", "Delete this profile", "Disconnect2");
    for (QPushButton *button : {ConnectButton, NewProfileButton, PreferencesButton, DeleteButton})
        buttons->addWidget(button);
    buttons->addStretch(1);
    body->addLayout(buttons);

    auto *bottom = new QHBoxLayout;
    ShowAtStartupBox = new QCheckBox(QStringLiteral("Show at startup"), this);
    ShowAtStartupBox->setObjectName(QStringLiteral("CheckBox1"));
    auto *close = new QPushButton(QStringLiteral("Close"), this);
    close->setObjectName(QStringLiteral("CloseButton"));
    close->setAutoDefault(false);
    bottom->addWidget(ShowAtStartupBox);
    bottom->addStretch(1);
    bottom->addWidget(close);
    root->addLayout(bottom);

    connect(ProfileList, &QTreeWidget::itemSelectionChanged, this, &TProfiles::UpdateButtons);
    connect(ProfileList, &QTreeWidget::itemDoubleClicked, this, [this] {
        if (!Selected().empty())
            ConnectToServer();
    });
    // itemChanged also fires when code sets an item's text or data, so m_filling keeps fills and
    // RenameProfile's own text resets from starting a rename.
    connect(ProfileList, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem *item, int column) {
        if (column == 0 && !m_filling)
            RenameProfile(item);
    });
    connect(ConnectButton, &QPushButton::clicked, this, &TProfiles::ConnectToServer);
    connect(NewProfileButton, &QPushButton::clicked, this, &TProfiles::NewServer);
    connect(PreferencesButton, &QPushButton::clicked, this, &TProfiles::EditServerOptions);
    connect(DeleteButton, &QPushButton::clicked, this, &TProfiles::DeleteServer);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);

    if (m_profile.Language)
        TranslateForm(this, *m_profile.Language);
    resize(600, 340);
}

void TProfiles::FormShow()
{
    // Rows are built with m_filling set, so each setText and setIcon below is not taken for a
    // rename by the user.
    m_filling = true;
    const QIcon icon(QStringLiteral(":/icons/32/tova.png"));
    if (m_profile.Settings) {
        for (const std::string &name : m_profile.Settings->ReadSection("Servers")) {
            auto *item = new QTreeWidgetItem(ProfileList);
            item->setText(0, toQ(name));
            // The user role keeps the stored profile name while the shown text is being edited;
            // Selected, Refresh and RenameProfile read the role, not the text.
            item->setData(0, Qt::UserRole, toQ(name));
            item->setText(1, toQ(m_profile.ReadSetting(name, "HostName")));
            item->setText(2, toQ(m_profile.ReadSetting(name, "NickName")));
            item->setIcon(0, icon);
            item->setFlags(item->flags() | Qt::ItemIsEditable);
        }
    }
    m_filling = false;
    // No row starts out selected, so UpdateButtons disables Connect, Preferences and Delete until
    // the user picks one.
    ProfileList->clearSelection();
    ProfileList->setCurrentItem(nullptr);
    UpdateButtons();
    ShowAtStartupBox->setChecked(m_profile.GlobalBool("ShowServerWindow"));
}

// Clears the list and writes the "Show at startup" box into [Global], then reloads the settings;
// done and Refresh both pass through here, so every close and every refresh stores the box.
void TProfiles::Empty()
{
    m_filling = true;
    ProfileList->clear();
    m_filling = false;
    if (m_profile.Settings) {
        m_profile.Settings->WriteBool("Global", "ShowServerWindow", ShowAtStartupBox->isChecked());
        m_profile.ReloadSettings();
    }
}

// Rebuilds the list from the file and reselects the row whose stored name equals select exactly;
// with select empty, no row is selected.
void TProfiles::Refresh(const std::string &select)
{
    Empty();
    FormShow();
    for (int row = 0; row < ProfileList->topLevelItemCount() && !select.empty(); ++row) {
        QTreeWidgetItem *item = ProfileList->topLevelItem(row);
        if (fromQ(item->data(0, Qt::UserRole).toString()) == select) {
            ProfileList->setCurrentItem(item);
            item->setSelected(true);
        }
    }
}

// Close, Escape and accept after Connect all end here, so the box is stored however the dialog
// closes.
void TProfiles::done(int result)
{
    Empty();
    QDialog::done(result);
}

// Returns "" when no row is selected; with single selection, the first selected item is the only
// one.
std::string TProfiles::Selected() const
{
    const QList<QTreeWidgetItem *> items = ProfileList->selectedItems();
    return items.isEmpty() ? std::string() : fromQ(items.first()->data(0, Qt::UserRole).toString());
}

void TProfiles::UpdateButtons()
{
    const bool selected = !Selected().empty();
    for (QPushButton *button : {ConnectButton, PreferencesButton, DeleteButton})
        button->setEnabled(selected);
}

// Installed on the list in the constructor; a handled key returns true so the list does not act on
// it as well.
bool TProfiles::eventFilter(QObject *watched, QEvent *event)
{
    // Enter connects, Delete deletes, Insert makes a profile; not while a name is being edited.
    if (watched == ProfileList && event->type() == QEvent::KeyPress &&
        !static_cast<ProfileListView *>(ProfileList)->Editing()) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        const bool selected = !Selected().empty();
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && selected) {
            ConnectToServer();
            return true;
        }
        if (key == Qt::Key_Delete && selected) {
            DeleteServer();
            return true;
        }
        // Insert needs no selection, unlike Enter and Delete.
        if (key == Qt::Key_Insert) {
            NewServer();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Example: for a row stored as "Work", typing " work " trims to "work", which SameText finds
// equal, so the text goes back to "Work" and the file is unchanged; a change of case alone is
// never made.
void TProfiles::RenameProfile(QTreeWidgetItem *item)
{
    const std::string old = fromQ(item->data(0, Qt::UserRole).toString());
    const std::string name = TrimBlanks(fromQ(item->text(0)));
    // Resets the shown text with m_filling set, so the itemChanged that setText emits is not
    // treated as another rename.
    auto show = [&](const std::string &text) {
        m_filling = true;
        item->setText(0, toQ(text));
        m_filling = false;
    };
    if (SameText(name, old)) {
        show(old); // the same profile: the settings file is left as it is
        return;
    }
    // The old name is passed as the exception, so the profile's own sections are not counted as a
    // clash; a refused name puts the old text back before the warning.
    const std::string problem = ProfileNameProblem(m_profile, name, old);
    if (!problem.empty()) {
        show(old);
        m_windows.prompts().ShowMessage(Prompts::MessageKind::Warning, m_profile.Lang(Text::ProfileNameCaption), problem);
        return;
    }
    // The new sections are written before the old ones are removed; when the renamed profile is
    // the one in use, Name moves to the new name and the windows are re-applied before the old
    // sections go.
    m_profile.CopyProfile(old, name);
    if (SameText(old, m_profile.Name)) {
        m_profile.Name = name;
        m_windows.ApplySettingsToAll();
    }
    m_profile.DeleteProfile(old);
    m_profile.ReloadSettings();
    // setData emits itemChanged again; that nested call reads the new name from the role, finds
    // the text equal to it and only rewrites the text.
    item->setData(0, Qt::UserRole, toQ(name));
    show(name);
}

// SelectedProfile tells the opener which profile to connect with once the dialog is accepted.
void TProfiles::ConnectToServer()
{
    SelectedProfile = Selected();
    if (!SelectedProfile.empty())
        accept();
}

void TProfiles::NewServer()
{
    TWizard wizard(m_profile, m_windows, this);
    wizard.FormShow();
    if (m_windows.prompts().RunDialog(wizard) == QDialog::Accepted) {
        // The user ticked "Connect now": the opener connects with the new profile.
        SelectedProfile = wizard.ProfileName;
        accept();
        return;
    }
    // When the wizard is not accepted, the list is still rebuilt from the file.
    Refresh();
}

void TProfiles::EditServerOptions()
{
    const std::string profile = Selected();
    if (profile.empty())
        return;
    Toptions options(m_profile, m_windows, this);
    options.LoadSettings(profile);
    // Opens the profile's options on page 12.
    options.ShowPage(12);
    m_windows.prompts().RunDialog(options);
    // The options may have changed "Show at startup" too: the box takes it before the list is
    // refreshed, which stores the box.
    ShowAtStartupBox->setChecked(m_profile.GlobalBool("ShowServerWindow"));
    Refresh(profile);
}

void TProfiles::DeleteServer()
{
    const std::string profile = Selected();
    if (profile.empty())
        return;
    // The profile in use cannot be deleted; any other profile is deleted only after a yes to the
    // question, and the list is rebuilt in every case.
    if (SameText(profile, m_profile.Name)) {
        m_windows.prompts().ShowMessage(Prompts::MessageKind::Error, fromQ(windowTitle()), m_profile.Lang(Text::ProfileInUse));
    } else if (m_windows.prompts().AskYesNo(m_profile.Lang(Text::DeleteProfileCaption), m_profile.Lang(Text::ConfirmDeleteProfile, profile))) {
        m_profile.DeleteProfile(profile);
        m_profile.ReloadSettings();
    }
    Refresh();
}
