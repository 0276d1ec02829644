// The start-up connection and the return to the disconnected state.
#include "app/mainform.h"

#include "chat/childwin.h"
#include "commands/commandtext.h"
#include "dcc/dccservice.h"
#include "net/wsocket.h"
#include "shared/language.h"
#include "shared/controlcommand.h"
#include "shared/textcodec.h"
#include "shared/texts.h"

#include <QApplication>
#include <QFile>
#include <QMenu>
#include <QPointer>
#include <QScopedValueRollback>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QToolButton>
#include <algorithm>

namespace {
// A connection file is a few short lines; reading stops here, so a huge or endless file (a device)
// cannot hold the start.
constexpr qint64 kMaxConnectionFileSize = 64 * 1024;
} // namespace

bool ReadConnectionFile(const QString &path, ConnectionFile &values)
{
    values = ConnectionFile();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray data = file.read(kMaxConnectionFileSize);
    if (file.error() != QFileDevice::NoError)
        return false;
    const std::string text(data.constData(), static_cast<size_t>(data.size()));
    for (const std::string &line : SplitLines(text)) {
        const size_t blank = line.find(' ');
        const std::string keyword = UpperCase(line.substr(0, blank));
        const std::string value = blank == std::string::npos ? std::string() : line.substr(blank + 1);
        if (keyword == "TITLE")
            values.Title = value;
        else if (keyword == "SERVER")
            values.Server = value;
        else if (keyword == "CHANNEL")
            values.Channel = value;
        else if (keyword == "PORT")
            values.Port = value;
    }
    return true;
}

void TMainForm::FinishStartUp()
{
    if (StartUpTimer)
        StartUpTimer->stop();
    // Whatever fails here leaves the client disconnected with the status window open.
    try {
        TMDIChild *status = nullptr;
        FindChatWindow("Status", status, true);
        if (status) {
            status->SetServerName(Profile.Lang(Text::NotConnected));
            status->ShowWindow();
        }
        const std::vector<std::string> profiles = Settings ? Settings->ReadSection("Servers") : std::vector<std::string>();

        ConnectionFile file;
        bool fromFile = Arguments.size() == 1;
        if (fromFile && !ReadConnectionFile(Arguments.first(), file)) {
            // Said, then the start goes on as without a file.
            ShowStatus(Profile.Lang(Text::ConnectionFileUnreadable, fromQ(Arguments.first())), Profile.NamedColor("Error"));
            fromFile = false;
        }
        if (!fromFile) {
            if (profiles.empty())
                ProcessCommand("/NEW");
            else if (Profile.GlobalBool("ShowServerWindow"))
                ProcessCommand("/PROFILES");
            return;
        }

        // The file's values are data: they reach the commands as they are written.
        const bool known = std::any_of(profiles.begin(), profiles.end(), [&](const std::string &name) {
            return SameText(name, file.Title);
        });
        if (known) {
            ProcessCommand("/CONNECTPROFILE " + CommandText::Literal(file.Title));
        } else {
            ProcessCommand("/NEW " + CommandText::Quoted(file.Title) + " " + CommandText::Quoted(file.Server) + " " +
                           CommandText::Quoted(file.Port) + " " + CommandText::Quoted(file.Channel));
        }
    } catch (...) {
    }
}

void TMainForm::ResetToDisconnected()
{
    // Closing the socket or a window below may lead back here; the reset runs once.
    if (m_resettingToDisconnected)
        return;
    const QScopedValueRollback<bool> resetting(m_resettingToDisconnected, true);

    Connection.WatchedNicks.clear();
    Connection.HeldLines.clear();
    Connection.IsonRepliesPending = 0;
    Connection.IsonOnline.clear();

    if (Connection.ServerSocket) {
        Connection.ServerSocket->CancelDnsLookup();
        const int state = Connection.ServerSocket->State();
        if (state == wsOpened || state == wsConnecting || state == wsConnected) {
            Connection.ServerSocket->Close();
            Connection.Online = false;
        }
    }
    Connection.ReconnectTicks = -1;
    Connection.QuitTimeoutTicks = -1;
    StopIdentServer();

    TMDIChild *status = nullptr;
    FindChatWindow("Status", status, true);
    if (status)
        status->SetServerName(Profile.Lang(Text::NotConnected));
    TrayBorder = false;

    ResetNotifyMenu();

    // Without a connection there is nothing to tell the server about the windows that close.
    Connection.WatchSupported = false;
    // Every DCC transfer ends as aborted by the user; every channel, query and DCC chat window
    // closes; the status window stays.
    if (Dcc)
        Dcc->AbortAllTransfers();
    std::vector<QPointer<TMDIChild>> windows;
    for (TMDIChild *window : ChatWindows())
        windows.emplace_back(window);
    for (auto it = windows.rbegin(); it != windows.rend(); ++it)
        if (*it && (*it)->Kind() != wkStatus)
            (*it)->CloseWindow();
    UpdateTransfers();

    Connection.IsAway = false;
    // Nothing of an away is left to take back or undo.
    Connection.AwayLinesQueued.clear();
    Connection.AwayNickChanged = false;
    WhoisCapture = false;
    Connection.UserModes.clear();
    for (QAction *item : {InvisibleItem, WallopsItem, ServerNoticesItem, AwayItem})
        if (item)
            item->setChecked(false);
    Connection.Registered = false;

    Connection.NotifyTicks = 1;
    Connection.LagTicks = 1;
    Connection.OnlineSeconds = 0;

    Profile.Name = "Default";
    Connection.NotifyOnline.clear();
    Connection.DisconnectRequested = 0;

    if (stopbutton)
        stopbutton->hide();
    if (Connectbutton)
        Connectbutton->show();

    Connection.WatchSupported = false;
    Connection.PendingUserhost = 0;

    Connection.SetProtocolDefaults();
    UpdateConnectedControls();
    // The login has ended: an open question for its nick no longer applies.
    Connection.CloseStaleNickQuestion();

    if (Connection.Quitting)
        close();
}

void TMainForm::ResetNotifyMenu()
{
    if (!NotifyMenu)
        return;
    const QList<QAction *> items = NotifyMenu->actions();
    for (auto it = items.rbegin(); it != items.rend(); ++it) {
        NotifyMenu->removeAction(*it);
        (*it)->deleteLater(); // one of them may be the item whose click is running now
    }
    QAction *edit = NotifyMenu->addAction(toQ(Profile.Lang(Text::EditNotifyList)));
    SetControlHint(edit, ".|/PREFERENCES \"%%PROFILE%%\" 8");
    WireHintCommand(edit);
    NotifyMenu->addSeparator();
}

void TMainForm::UpdateConnectedControls()
{
    UpdateTitle();
    for (QAction *item : {ModeBarItem, LogFilesItem, DownloadsItem, FileTransfersItem})
        if (item)
            item->setEnabled(Connection.Registered);
    for (QToolButton *button : {Notifybutton, files_none, files_in, files_out, downloadsbutton, Favoritesbutton})
        if (button)
            button->setEnabled(Connection.Registered);
}

void TMainForm::UpdateTitle()
{
    // Not the application's display name: Qt would append that to the title of every window.
    const bool loggedIn = Connection.Registered;
    setWindowTitle(toQ(loggedIn ? "Tova - " + Profile.Name : Profile.Lang(Text::TrayNotConnected)));
    if (TextTrayIcon)
        TextTrayIcon->setToolTip(toQ(loggedIn ? Profile.Lang(Text::TrayProfile, Profile.Name) : Profile.Lang(Text::TrayNotConnected)));
    SetTrayText(loggedIn ? toQ(Profile.Name).left(3) : QStringLiteral("NC"));
}
