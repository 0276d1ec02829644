// The chat window's popup menus, the favourites button and file drops. Every item ends as command
// text for the interpreter; window names, nicks, channels and file paths in it are literal values.
#include "chat/childwin.h"
#include "chat/nicklistview.h"
#include "server/serverconnection.h"
#include "server/serverwindows.h"
#include "shared/commirc.h"
#include "shared/controlcommand.h"
#include "shared/guarded.h"
#include "shared/language.h"
#include "shared/textcodec.h"
#include "shared/texts.h"

#include <QAction>
#include <QActionGroup>
#include <QDropEvent>
#include <QMenu>
#include <QTimer>
#include <QToolButton>
#include <algorithm>

namespace {

// Marks a value as a literal part of command text, so the interpreter takes it as it stands. The
// window names, targets, nicks and channels that the menus below put into commands pass through
// it.
CommandText Lit(const std::string &value)
{
    return CommandText::Literal(value);
}

// A check mark set when the menu opens: a click does not change it, so the item's command reads
// the state the user saw. Connected before the command, so it runs first.
void KeepPopupCheck(QAction *item)
{
    item->setCheckable(true);
    // Qt has already toggled a checkable action by the time triggered is emitted, so flipping it
    // back here restores the check that was set when the menu opened.
    QObject::connect(item, &QAction::triggered, item, [item] { item->setChecked(!item->isChecked()); });
}

} // namespace

void TMDIChild::SetUpMenus()
{
    // Holding dragged files over the window's button for a second brings the window up.
    DragHoverTimer->setInterval(1000);
    // SwitchButtonDragEvent starts the timer when a file drag enters the button, and stops it on
    // leave or drop. ShowAfterDragHover stops it too, so one hover fires it at most once.
    connect(DragHoverTimer, &QTimer::timeout, this,
            [this] { Guarded("drag hover", [this] { ShowAfterDragHover(); }); });
}

void TMDIChild::MakeMenus()
{
    // statusmenu doubles as the built flag. All four menus are made in one call, so later calls
    // from UserListMenu and KindMenu return at once.
    if (statusmenu)
        return;
    auto menu = [this](const char *name) {
        // Each menu is parented to the window, so Qt deletes it along with the window.
        auto *m = new QMenu(this);
        m->setObjectName(QLatin1String(name));
        return m;
    };
    // An item that runs the command text that make builds when it is clicked.
    auto item = [this](QMenu *parent, const char *name, const char *caption, std::function<CommandText()> make,
                       bool popupCheck = false) {
        QAction *a = parent->addAction(QString::fromUtf8(caption));
        a->setObjectName(QLatin1String(name));
        if (popupCheck)
            KeepPopupCheck(a);
        // make is called only on a click, so the command uses the window name, target nick or
        // selected nick as they are at that moment, not as they were when the menu was built.
        connect(a, &QAction::triggered, this, [this, make] {
            Guarded("menu", [&] { m_ui.ProcessCommand(make()); });
        });
        return a;
    };
    auto flashing = [this](QMenu *parent, const char *name) {
        QAction *a = parent->addAction(QStringLiteral("Flashing"));
        a->setObjectName(QLatin1String(name));
        a->setCheckable(true);
        // The flashing items do not use KeepPopupCheck. A click toggles the flag directly, and
        // each menu's aboutToShow handler sets the check from the flag again.
        connect(a, &QAction::triggered, this, [this] { FlashOnActivity = !FlashOnActivity; });
        return a;
    };
    // W, T and N read their field each time they are called, which is at click time inside the
    // item commands.
    const auto W = [this] { return Lit(WindowName); };
    const auto T = [this] { return Lit(TargetNick); };
    const auto N = [this] { return Lit(SelectedUser.Nick); };

    statusmenu = menu("statusmenu");
    StatusFlashing = flashing(statusmenu, "Flashing3");
    connect(statusmenu, &QMenu::aboutToShow, this, [this] { StatusFlashing->setChecked(FlashOnActivity); });

    channelmenu = menu("channelmenu");
    item(channelmenu, "Who1", "Who", [W] { return "/Who " + W(); });
    channelmenu->addSeparator();
    ChannelFlashing = flashing(channelmenu, "Flashing2");
    channelmenu->addSeparator();
    item(channelmenu, "Logfile2", "Logfile", [W] { return "/Logfiles " + W(); });
    channelmenu->addSeparator();
    item(channelmenu, "Part1", "Part", [W] { return "/Part " + W(); });
    connect(channelmenu, &QMenu::aboutToShow, this, [this] { ChannelFlashing->setChecked(FlashOnActivity); });

    // The nick's ignore item: what it runs depends on the entries that ignore the nick.
    auto ignoreItem = [this](QMenu *parent, const char *name, std::function<void(bool)> click) {
        QAction *a = parent->addAction(QStringLiteral("Ignore"));
        a->setObjectName(QLatin1String(name));
        KeepPopupCheck(a);
        // Because of KeepPopupCheck, click receives the check as it was shown when the menu
        // opened: true means the nick was shown as ignored.
        connect(a, &QAction::triggered, this, [a, click] { Guarded("menu", [&] { click(a->isChecked()); }); });
        return a;
    };

    querymenu = menu("querymenu");
    item(querymenu, "WhoIs1", "WhoIs", [W] { return "/Whois " + W(); });
    QueryInviteMenu = querymenu->addMenu(QStringLiteral("Invite to"));
    QueryInviteMenu->setObjectName(QStringLiteral("Inviteto2"));
    querymenu->addSeparator();
    QueryIgnore = ignoreItem(querymenu, "Ignore1",
                             [this](bool ignored) { IgnoreItemClick(ignored, TargetNick, User, Host); });
    QueryNotify = item(querymenu, "Notify2", "Notify",
                       [this, T] { return (QueryNotify->isChecked() ? "/Notify -R " : "/Notify ") + T(); }, true);
    querymenu->addSeparator();
    QMenu *ctcp = querymenu->addMenu(QStringLiteral("CTCP"));
    ctcp->setObjectName(QStringLiteral("CTCP1"));
    item(ctcp, "Ping1", "Ping", [T] { return "/Ping " + T(); });
    item(ctcp, "Version1", "Version", [T] { return "/Versionof " + T(); });
    item(ctcp, "Finger1", "Finger", [T] { return "/Finger " + T(); });
    item(ctcp, "Time1", "Time", [T] { return "/Timeof " + T(); });
    querymenu->addSeparator();
    item(querymenu, "DCCsend1", "DCC send", [T] { return "/DCC SEND " + T(); });
    item(querymenu, "DCCchat1", "DCC chat", [T] { return "/DCC CHAT " + T(); });
    querymenu->addSeparator();
    QueryFlashing = flashing(querymenu, "Flashing1");
    querymenu->addSeparator();
    item(querymenu, "Logfile1", "Logfile", [W] { return "/Logfiles " + W(); });
    item(querymenu, "Downloads1", "Downloads", [T] { return "/Downloads " + T(); });
    querymenu->addSeparator();
    QAction *close = querymenu->addAction(QStringLiteral("Close"));
    close->setObjectName(QStringLiteral("Close1"));
    // Close calls CloseWindow directly instead of going through the interpreter.
    connect(close, &QAction::triggered, this, [this] { CloseWindow(); });
    // Each opening refills the invite submenu and resets the ignore, notify and flashing checks
    // from the connection's current state.
    connect(querymenu, &QMenu::aboutToShow, this, [this] { Guarded("menu", [this] { querymenuPopup(); }); });

    userlistmenu = menu("userlistmenu");
    item(userlistmenu, "WhoIs2", "WhoIs", [N] { return "/Whois " + N(); });
    item(userlistmenu, "Query1", "Query", [N] { return "/Query " + N(); });
    NickInviteMenu = userlistmenu->addMenu(QStringLiteral("Invite to"));
    NickInviteMenu->setObjectName(QStringLiteral("Inviteto1"));
    userlistmenu->addSeparator();
    item(userlistmenu, "Kick1", "Kick", [W, N] { return "/Kick " + W() + " " + N(); });
    item(userlistmenu, "Ban1", "Kickban", [W, N] { return "/KICKBAN " + W() + " " + N(); });
    userlistmenu->addSeparator();
    NickIgnore = ignoreItem(userlistmenu, "Ignore2", [this](bool ignored) {
        IgnoreItemClick(ignored, SelectedUser.Nick, SelectedUser.User, SelectedUser.Host);
    });
    NickNotify = item(userlistmenu, "Notify1", "Notify",
                      [this, N] { return (NickNotify->isChecked() ? "/Notify -R " : "/Notify ") + N(); }, true);
    userlistmenu->addSeparator();
    usermodes = userlistmenu->addMenu(QStringLiteral("User modes"));
    usermodes->setObjectName(QStringLiteral("usermodes"));
    userlistmenu->addSeparator();
    QMenu *nickCtcp = userlistmenu->addMenu(QStringLiteral("other CTCPs"));
    nickCtcp->setObjectName(QStringLiteral("CTCP2"));
    item(nickCtcp, "Ping2", "Ping", [N] { return "/Ping " + N(); });
    item(nickCtcp, "Version2", "Version", [N] { return "/Versionof " + N(); });
    item(nickCtcp, "Finger2", "Finger", [N] { return "/Finger " + N(); });
    item(nickCtcp, "Time2", "Time", [N] { return "/Timeof " + N(); });
    userlistmenu->addSeparator();
    item(userlistmenu, "Send3", "DCC Send", [N] { return "/DCC SEND " + N(); });
    item(userlistmenu, "Chat2", "DCC Chat", [N] { return "/DCC CHAT " + N(); });
    userlistmenu->addSeparator();
    item(userlistmenu, "Logfile3", "Logfile", [N] { return "/Logfiles " + N(); });
    item(userlistmenu, "Downloads2", "Downloads", [N] { return "/Downloads " + N(); });
    connect(userlistmenu, &QMenu::aboutToShow, this, [this] { Guarded("menu", [this] { userlistmenuPopup(); }); });

    // The menus are translated only when the profile has a language; otherwise their captions stay
    // as written here.
    if (m_profile.Language)
        for (QMenu *made : {statusmenu, channelmenu, querymenu, userlistmenu})
            TranslateFormPart(this, made, *m_profile.Language);
}

QMenu *TMDIChild::UserListMenu()
{
    MakeMenus();
    return userlistmenu;
}

QMenu *TMDIChild::KindMenu()
{
    MakeMenus();
    // Status windows get statusmenu and channels get channelmenu. Every other Tag value falls
    // through to querymenu.
    switch (Tag) {
    case wkStatus:
        return statusmenu;
    case wkChannel:
        return channelmenu;
    default:
        return querymenu;
    }
}

void TMDIChild::FillInviteMenu(QMenu *submenu, const std::string &nick)
{
    submenu->clear();
    const std::vector<TMDIChild *> windows = m_ui.ChatWindows();
    // The window list is walked backwards. A window is skipped if it is not a channel or if the
    // nick is already in its nick list, so only channels the nick could be invited to are offered.
    for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
        TMDIChild *window = *it;
        if (window->Tag != wkChannel || NickListFind(window->NickList, nick))
            continue;
        const std::string channel = window->WindowName;
        QAction *a = submenu->addAction(toQ(channel));
        // The recorded control command is plain text, while the click handler builds the same
        // command with the nick and channel as literals.
        SetControlCommand(a, "/invite " + nick + " " + channel);
        connect(a, &QAction::triggered, this, [this, nick, channel] {
            Guarded("menu", [&] { m_ui.ProcessCommand("/invite " + Lit(nick) + " " + Lit(channel)); });
        });
    }
    // When no channel qualifies, the submenu is left empty and disabled.
    submenu->setEnabled(!submenu->isEmpty());
}

void TMDIChild::querymenuPopup()
{
    FillInviteMenu(QueryInviteMenu, TargetNick);
    QueryIgnore->setChecked(m_connection.IsIgnored(TargetNick, User, Host, "ANY"));
    QueryNotify->setChecked(m_connection.IsNotifyNick(TargetNick));
    QueryFlashing->setChecked(FlashOnActivity);
}

void TMDIChild::userlistmenuPopup()
{
    const std::string nick = SelectedUser.Nick;
    FillInviteMenu(NickInviteMenu, nick);

    // One radio item per prefix level, highest first: choosing one grants it and takes away the
    // levels from the member's current one down to the one just above it.
    usermodes->clear();
    auto *group = new QActionGroup(usermodes);
    // Prefix[0] holds the mode letters and Prefix[1] the matching symbols, paired by index.
    const std::string letters = m_connection.Prefix[0];
    const std::string symbols = m_connection.Prefix[1];
    // The command's text is the program's own but for the window's name and the nick.
    CommandText run;
    std::string runShown;
    bool found = false;
    auto addItem = [&](const std::string &caption, bool checked, const CommandText &command) {
        QAction *a = usermodes->addAction(toQ(caption));
        a->setCheckable(true);
        a->setChecked(checked);
        group->addAction(a);
        SetControlCommand(a, command.text());
        connect(a, &QAction::triggered, this, [this, command] {
            Guarded("menu", [&] { m_ui.ProcessCommand(command); });
        });
    };
    // If the two strings differ in length, the loop stops at the shorter one, so unpaired letters
    // get no item.
    for (size_t i = 0; i < letters.size() && i < symbols.size(); ++i) {
        const std::string letter(1, letters[i]);
        std::string caption = letter;
        for (const std::string &line : m_connection.ModeNames)
            if (!line.empty() && line[0] == letters[i])
                caption += " - " + line.substr(std::min<size_t>(2, line.size()));
        // The member's prefix is compared as a single symbol, so a member with an empty prefix
        // checks only the no-prefix item.
        const bool checked = SelectedUser.Prefix == std::string(1, symbols[i]);
        if (checked)
            found = true;
        addItem(caption, checked, "/mode " + Lit(WindowName) + " +" + letter.c_str() + "-" + run + " " + Lit(nick));
        // run only grows from the member's own level downward. With letters "ov", symbols "@+" and
        // a member at "@": the o item runs "+o- nick" and run becomes "o nick". The v item then
        // runs "+v-o nick nick" and run becomes "vo nick nick". Finally the no-prefix item runs
        // "-vo nick nick".
        if (found)
            run = letter.c_str() + run + " " + Lit(nick);
    }
    addItem(m_profile.Lang(Text::NoPrefix), SelectedUser.Prefix.empty(), "/mode " + Lit(WindowName) + " -" + run);

    NickIgnore->setChecked(m_connection.IsIgnored(nick, SelectedUser.User, SelectedUser.Host, "ANY"));
    NickNotify->setChecked(m_connection.IsNotifyNick(nick));
}

void TMDIChild::IgnoreItemClick(bool ignored, const std::string &nick, const std::string &user,
                                const std::string &host)
{
    // If the nick was not shown as ignored, the click adds an ignore entry for the bare nick.
    if (!ignored) {
        m_ui.ProcessCommand("/Ignore " + Lit(nick));
        return;
    }
    const std::vector<std::string> entries = m_connection.IgnoringEntries(nick, user, host);
    // The nick is unignored by name only when every matching entry equals the nick by SameText;
    // this includes the case where there are no entries at all. If any other entry, such as a
    // mask, matches, removing the nick's own entry would leave it ignored, so those entries are
    // listed in the status instead.
    if (std::all_of(entries.begin(), entries.end(), [&nick](const std::string &e) { return SameText(e, nick); })) {
        m_ui.ProcessCommand("/Ignore -R " + Lit(nick));
        return;
    }
    std::string named;
    for (const std::string &entry : entries)
        named += (named.empty() ? "" : ", ") + entry;
    m_ui.ShowStatus(m_profile.Lang(Text::StillIgnoredBy, nick, named), m_profile.NamedColor("Error"));
}

void TMDIChild::favclick()
{
    // The favourites are a comma-separated setting. A window name already in the list by SameText
    // is refused; otherwise the name is appended and the whole list is written back under the
    // profile's name.
    std::vector<std::string> favourites = SplitCommaText(m_profile.Read("Favorites"));
    for (const std::string &entry : favourites) {
        if (SameText(entry, WindowName)) {
            m_ui.ShowStatus(m_profile.Lang(Text::FavoriteAlreadyListed, WindowName), m_profile.NamedColor("Error"));
            return;
        }
    }
    favourites.push_back(WindowName);
    m_profile.WriteSetting(m_profile.Name, "Favorites", CommaText(favourites));
    m_ui.ShowStatus(m_profile.Lang(Text::FavoriteAdded, WindowName), m_profile.NamedColor("Text"));
}

void TMDIChild::DropFiles(const std::vector<std::string> &files)
{
    // Each file goes whole, as a value: blanks, ";;" and "%%" in a path are part of the path.
    for (const std::string &file : files)
        m_ui.ProcessCommand(DccSendCommand(TargetNick, file));
}

bool TMDIChild::FileDropEvent(QEvent *event)
{
    const QEvent::Type type = event->type();
    // Other event types return false so they reach the default handling.
    if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop)
        return false;
    auto *drop = static_cast<QDropEvent *>(event); // the drag events derive from it
    const std::vector<std::string> files = DroppedFiles(drop->mimeData());
    // A drag without files is left unaccepted. This lets the widget refuse drops that carry only
    // text.
    if (files.empty())
        return false;
    drop->setDropAction(Qt::CopyAction);
    // Enter, move and drop are all accepted as a copy so the cursor shows that a drop is possible.
    // Only an actual Drop sends the files.
    drop->accept();
    if (type == QEvent::Drop)
        DropFiles(files);
    return true;
}

bool TMDIChild::SwitchButtonDragEvent(QEvent *event)
{
    switch (event->type()) {
    case QEvent::DragEnter:
        if (!FileDropEvent(event))
            return false;
        // The hover timer starts only when the entering drag carries files. DragMove goes through
        // the default branch, which accepts the event without restarting the timer.
        DragHoverTimer->start();
        return true;
    case QEvent::DragLeave:
        DragHoverTimer->stop();
        return false;
    case QEvent::Drop:
        DragHoverTimer->stop();
        // Stopping before sending means a drop made within the second does not also bring the
        // window up afterwards.
        return FileDropEvent(event);
    default:
        return FileDropEvent(event);
    }
}

void TMDIChild::ShowAfterDragHover()
{
    DragHoverTimer->stop();
    if (!SwitchButton)
        return;
    // The switch button is checked and its click handler runs, as if the user had clicked it.
    SwitchButton->setChecked(true);
    onStatusBarClick();
}
