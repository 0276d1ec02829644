// Every control of the main window and every item of the chat windows' popup menus, as a user
// meets them logged in and logged out: whether it can be clicked, and what the click runs through
// the command interpreter. A command the program carries out itself reaches its built-in and sends
// nothing; only the server's commands leave as protocol lines.
#include "app/mainform.h"
#include "dcc/dccservice.h"
#include "chat/childwin.h"
#include "chat/nicklist.h"
#include "dcc/transfers.h"
#include "platform/sound.h"
#include "support/builtinrecordingform.h"
#include "support/scriptedprompts.h"
#include "support/shownwindow.h"
#include "support/testhome.h"
#include "support/wire.h"

#include <QAction>
#include <QMenu>
#include <QPointer>
#include <QTimer>
#include <QToolButton>
#include <QWidget>
#include <QtTest>
#include <memory>

namespace {

// Runs every command text through the interpreter; each built-in only records its call, and the
// protocol lines are recorded instead of sent. Both land in Ran, in order: a call as its name and
// parameters ("/PREFERENCES Net 12"), a line as it is ("NICK amy ").
class ControlsForm : public BuiltInRecordingForm
{
public:
    ControlsForm()
    {
        for (const auto &[name, run] : Commands->BuiltIns())
            RecordedBuiltIns.insert(name);
        OnBuiltIn = [this](const CommandCall &call) {
            QString text = QString::fromStdString(call.Name);
            for (const std::string &param : call.Params)
                text += QLatin1Char(' ') + QString::fromStdString(param);
            Ran << text;
        };
    }
    void SendLine(const std::string &line) override
    {
        if (!line.empty())
            Ran << QString::fromStdString(line);
        for (; !Connection.SendQueue.empty(); Connection.SendQueue.pop_front())
            if (!Connection.SendQueue.front().empty())
                Ran << QString::fromStdString(Connection.SendQueue.front());
    }
    bool StartProgramInstance() override
    {
        ++Instances;
        return true;
    }

    QStringList Ran;
    int Instances = 0;
};

// A menu item can be clicked when it and every submenu on the way to it are enabled.
bool Clickable(QAction *item)
{
    if (!item->isEnabled())
        return false;
    for (QObject *up = item->parent(); up; up = up->parent())
        if (auto *menu = qobject_cast<QMenu *>(up); menu && !menu->menuAction()->isEnabled())
            return false;
    return true;
}

constexpr const char *Cancel = "<cancel>"; // the prompt is cancelled

} // namespace

class TestControlTable : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestHome> m_home;
    std::unique_ptr<ControlsForm> m_form;
    ScriptedPrompts *m_prompts = nullptr;

    TMDIChild *window(const std::string &name)
    {
        TMDIChild *w = nullptr;
        m_form->FindChatWindow(name, w, true);
        return w;
    }
    void logIn()
    {
        m_form->Connection.CurrentNick = "me";
        m_form->Profile.Name = "Net";
        feedLine(*m_form, ":srv 376 me :End of MOTD command");
        QVERIFY(m_form->Connection.Registered);
        m_form->AutoJoinTimer->stop(); // no auto-join in the middle of a row
    }
    void logOut()
    {
        m_form->ResetToDisconnected();
        QVERIFY(!m_form->Connection.Registered);
    }
    // New prompts for one click: answered with answer, none expected without one.
    void prepareAnswer(const QString &answer)
    {
        m_prompts = installScriptedPrompts(*m_form);
        if (answer == QLatin1String(Cancel))
            m_prompts->cancel();
        else if (!answer.isEmpty())
            m_prompts->answerText(answer.toStdString());
        m_form->Ran.clear();
    }
    void checkAnswered(const QString &answer)
    {
        QCOMPARE(m_prompts->asked.size(), size_t(answer.isEmpty() ? 0 : 1));
        QCOMPARE(m_prompts->pendingAnswers(), size_t(0));
    }
    // The expected runs with %P standing for the current profile.
    QStringList expected(const QStringList &runs) const
    {
        QStringList result = runs;
        result.replaceInStrings(QStringLiteral("%P"), QString::fromStdString(m_form->Profile.Name));
        return result;
    }

private Q_SLOTS:
    void initTestCase() { SetSoundPlayer([](const std::string &) { return true; }); }
    void init()
    {
        m_home = std::make_unique<TestHome>(); // each row starts from the shipped settings
        m_form = std::make_unique<ControlsForm>();
        m_prompts = installScriptedPrompts(*m_form);
        for (const char *profile : {"Default", "Net"})
            m_form->Settings->WriteString(profile, "AwayMessage", "<gone fishing>");
        QVERIFY(showExposed(*m_form, 800, 600));
        window("Status");
    }
    void cleanup()
    {
        m_form.reset();
        m_prompts = nullptr;
        m_home.reset();
    }

    void mainWindowControls_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("loggedIn");  // enabled while logged in
        QTest::addColumn<bool>("loggedOut"); // enabled while logged out
        QTest::addColumn<QString>("answer"); // the answer to the one prompt the click brings up
        QTest::addColumn<QStringList>("runs");
        QTest::addColumn<QString>("action"); // what a handler without command does
        const QString none;
        const QStringList nothing;
        auto row = [](const char *name, bool in, bool out, const QString &answer, const QStringList &runs,
                      const QString &action = {}) {
            QTest::newRow(name) << name << in << out << answer << runs << action;
        };
        // File
        row("Newsession1", true, true, none, nothing, "instance");
        row("Newprofile1", true, true, none, {"/NEW"});
        row("Connect2", true, true, none, {"/PROFILES"});
        row("Disconnect2", true, true, none, {"/QUIT"});
        row("Options1", true, true, none, {"/PREFERENCES %P 12"});
        row("Exit1", true, true, none, {"/QUIT"}, "quitting");
        // Edit
        row("Copyall1", true, true, none, nothing);
        // View
        row("Toolbar3", true, true, none, {"/TOGGLE Global ShowToolBar"});
        row("Statusbar2", true, true, none, {"/TOGGLE Global ShowStatusBar"});
        row("Channelmodebar1", true, false, none, {"/TOGGLE %P ShowModeWindow"});
        // Commands: the server's own commands leave as lines, the program's reach their built-in
        row("List1", true, true, none, {"/LIST"});
        row("Join1", true, true, "#x", {"JOIN #x "});
        row("Query1", true, true, "amy", {"/QUERY amy"});
        row("WhoIs1", true, true, "amy", {"/WHOIS amy"});
        row("Notify1", true, true, "amy", {"/NOTIFY amy"});
        row("Sendtoall1", true, true, "hi all", {"/ALL hi all"});
        row("Nick1", true, true, "amy", {"NICK amy "});
        row("Invisible1", true, true, none, {"mode me +i"});
        row("Servernotices1", true, true, none, {"mode me +w"});
        row("Servernotices2", true, true, none, {"mode me +s"});
        row("Away1", true, true, none, {"/AWAY gone fishing"});
        // Window
        row("Logfiles1", true, false, none, {"/LOGFILES"});
        row("Downloads1", true, false, none, {"/DOWNLOADS"});
        row("Filetransfers1", true, false, none, nothing, "transfers");
        row("WindowCascadeItem", true, true, none, nothing);
        row("WindowTileItem", true, true, none, nothing);
        row("Minimizeall1", true, true, none, nothing);
        // Help
        row("VisittheWebsite1", true, true, none, {"/ABOUT"});
        row("HelpAboutItem", true, true, none, {"/ABOUT"});
        // Toolbar
        row("stopbutton", true, true, none, {"/QUIT"});
        row("Connectbutton", true, true, none, {"/PROFILES"});
        row("Newbutton", true, true, none, {"/NEW"});
        row("optionsbutton", true, true, none, {"/PREFERENCES %P 12"});
        row("downloadsbutton", true, false, none, {"/DOWNLOADS"});
        row("files_none", true, false, none, nothing, "transfers");
        row("files_in", true, false, none, nothing, "transfers");
        row("files_out", true, false, none, nothing, "transfers");
        row("Notifybutton", true, false, none, nothing, "popup PopupMenu4");
        row("SpeedButton1", true, false, none, nothing, "popup favorites");
        // Tray
        row("Open1", true, true, none, nothing);
        row("Lock1", true, true, Cancel, nothing);
        row("Exit2", true, true, none, {"/QUIT"}, "quitting");
    }
    void mainWindowControls()
    {
        QFETCH(QString, name);
        QFETCH(bool, loggedIn);
        QFETCH(bool, loggedOut);
        QFETCH(QString, answer);
        QFETCH(QStringList, runs);
        QFETCH(QString, action);
        QAction *item = m_form->findChild<QAction *>(name);
        QToolButton *button = item ? nullptr : m_form->findChild<QToolButton *>(name);
        QVERIFY2(item || button, qPrintable(name));
        auto enabled = [&] { return item ? Clickable(item) : button->isEnabled(); };

        auto click = [&] {
            prepareAnswer(answer);
            if (item)
                item->trigger();
            else
                button->click();
            checkAnswered(answer);
            QCOMPARE(m_form->Ran, expected(runs));
            if (action == QLatin1String("instance")) {
                QCOMPARE(m_form->Instances, 1);
                m_form->Instances = 0;
            } else if (action == QLatin1String("quitting")) {
                QVERIFY(m_form->Connection.Quitting);
                m_form->Connection.Quitting = false; // the recorded /QUIT ends nothing
            } else if (action == QLatin1String("transfers")) {
                QVERIFY(m_form->Dcc->Transfers && m_form->Dcc->Transfers->isVisible());
                m_form->Dcc->Transfers->hide();
            } else if (action.startsWith(QLatin1String("popup "))) {
                auto *menu = m_form->findChild<QMenu *>(action.mid(6));
                QVERIFY(menu && menu->isVisible());
                menu->hide();
            } else {
                QVERIFY(action.isEmpty());
            }
        };

        // A new start is logged out.
        QCOMPARE(enabled(), loggedOut);
        logIn();
        QCOMPARE(enabled(), loggedIn);
        if (loggedIn)
            click();
        logOut();
        QCOMPARE(enabled(), loggedOut);
        if (loggedOut)
            click();
    }

    // The chat windows' menus: their items need no login (the commands report their own errors),
    // but an invite submenu has nothing to offer once the end of the connection closed the
    // channel windows.
    void chatWindowMenus_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("picked"); // the member picked in the nick list: its menu
        QTest::addColumn<bool>("listed");    // the nick is on the ignore and the notify list
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("loggedIn");
        QTest::addColumn<bool>("loggedOut");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QStringList>("runs");
        QTest::addColumn<QString>("action");
        const QString none;
        const QStringList nothing;
        auto row = [](const char *tag, const char *window, const char *picked, bool listed, const char *name,
                      bool in, bool out, const QString &answer, const QStringList &runs,
                      const QString &action = {}) {
            QTest::newRow(tag) << window << picked << listed << name << in << out << answer << runs << action;
        };
        // statusmenu
        row("status flashing", "Status", "", false, "Flashing3", true, true, none, nothing, "flashing");
        // channelmenu
        row("channel who", "#c", "", false, "Who1", true, true, none, {"/WHO #c"});
        row("channel flashing", "#c", "", false, "Flashing2", true, true, none, nothing, "flashing");
        row("channel logfile", "#c", "", false, "Logfile2", true, true, none, {"/LOGFILES #c"});
        row("channel part", "#c", "", false, "Part1", true, true, none, {"/PART #c"});
        // querymenu
        row("query whois", "bob", "", false, "WhoIs1", true, true, none, {"/WHOIS bob"});
        row("query invite", "bob", "", false, "Inviteto2", true, false, none, {"INVITE bob #a "});
        row("query ignore", "bob", "", false, "Ignore1", true, true, none, {"/IGNORE bob"});
        row("query unignore", "bob", "", true, "Ignore1", true, true, none, {"/IGNORE bob -ALL"});
        row("query notify", "bob", "", false, "Notify2", true, true, none, {"/NOTIFY bob"});
        row("query unnotify", "bob", "", true, "Notify2", true, true, none, {"/UNNOTIFY bob"});
        row("query ping", "bob", "", false, "Ping1", true, true, none, {"/PING bob"});
        row("query version", "bob", "", false, "Version1", true, true, none, {"PRIVMSG bob :\001VERSION\001"});
        row("query finger", "bob", "", false, "Finger1", true, true, none, {"PRIVMSG bob :\001FINGER\001"});
        row("query time", "bob", "", false, "Time1", true, true, none, {"PRIVMSG bob :\001TIME\001"});
        row("query dcc send", "bob", "", false, "DCCsend1", true, true, "/tmp/a b.txt", {"/DCC SEND bob /tmp/a b.txt"});
        row("query dcc chat", "bob", "", false, "DCCchat1", true, true, none, {"/DCC CHAT bob"});
        row("query flashing", "bob", "", false, "Flashing1", true, true, none, nothing, "flashing");
        row("query logfile", "bob", "", false, "Logfile1", true, true, none, {"/LOGFILES bob"});
        row("query downloads", "bob", "", false, "Downloads1", true, true, none, {"/DOWNLOADS bob"});
        row("query close", "bob", "", false, "Close1", true, true, none, nothing, "closes");
        // querymenu of a DCC chat: the window's name or the partner's nick
        row("dcc chat whois", "!bob", "", false, "WhoIs1", true, true, none, {"/WHOIS !bob"});
        row("dcc chat ping", "!bob", "", false, "Ping1", true, true, none, {"/PING bob"});
        row("dcc chat logfile", "!bob", "", false, "Logfile1", true, true, none, {"/LOGFILES !bob"});
        // userlistmenu
        row("member whois", "#c", "amy", false, "WhoIs2", true, true, none, {"/WHOIS amy"});
        row("member query", "#c", "amy", false, "Query1", true, true, none, {"/QUERY amy"});
        row("member invite", "#c", "amy", false, "Inviteto1", true, false, none, {"INVITE amy #a "});
        row("member kick", "#c", "amy", false, "Kick1", true, true, none, {"/KICK #c amy"});
        row("member kickban", "#c", "amy", false, "Ban1", true, true, none, {"/KICKBAN #c amy"});
        row("member ignore", "#c", "amy", false, "Ignore2", true, true, none, {"/IGNORE amy"});
        row("member unignore", "#c", "amy", true, "Ignore2", true, true, none, {"/IGNORE amy -ALL"});
        row("member notify", "#c", "amy", false, "Notify1", true, true, none, {"/NOTIFY amy"});
        row("member unnotify", "#c", "amy", true, "Notify1", true, true, none, {"/UNNOTIFY amy"});
        row("member user modes", "#c", "amy", false, "usermodes", true, true, none, {"MODE #c +o- amy "});
        row("member ping", "#c", "amy", false, "Ping2", true, true, none, {"/PING amy"});
        row("member version", "#c", "amy", false, "Version2", true, true, none, {"PRIVMSG amy :\001VERSION\001"});
        row("member finger", "#c", "amy", false, "Finger2", true, true, none, {"PRIVMSG amy :\001FINGER\001"});
        row("member time", "#c", "amy", false, "Time2", true, true, none, {"PRIVMSG amy :\001TIME\001"});
        row("member dcc send", "#c", "amy", false, "Send3", true, true, "/tmp/a b.txt", {"/DCC SEND amy /tmp/a b.txt"});
        row("member dcc chat", "#c", "amy", false, "Chat2", true, true, none, {"/DCC CHAT amy"});
        row("member logfile", "#c", "amy", false, "Logfile3", true, true, none, {"/LOGFILES amy"});
        row("member downloads", "#c", "amy", false, "Downloads2", true, true, none, {"/DOWNLOADS amy"});
    }
    void chatWindowMenus()
    {
        QFETCH(QString, window);
        QFETCH(QString, picked);
        QFETCH(bool, listed);
        QFETCH(QString, name);
        QFETCH(bool, loggedIn);
        QFETCH(bool, loggedOut);
        QFETCH(QString, answer);
        QFETCH(QStringList, runs);
        QFETCH(QString, action);
        const std::string nick = picked.isEmpty() ? window.toStdString() : picked.toStdString();
        if (listed) {
            const std::string bare = nick[0] == '!' ? nick.substr(1) : nick;
            m_form->Settings->WriteString("Net", "NotifyList", "<" + bare + ">");
            m_form->Settings->WriteString("Default", "NotifyList", "<" + bare + ">");
            // The nick's own entry: the only one the Ignore item takes off the list.
            for (const char *profile : {"Net.ignore", "Default.ignore"})
                m_form->Settings->WriteString(profile, bare, "<ANY>");
        }

        QPointer<TMDIChild> w;
        QMenu *menu = nullptr;
        // Opens the window (with #a beside it, a channel without the nick) and its menu as a click
        // would, and finds the item: an action, or a submenu that runs its first entry.
        auto open = [&](bool withChannel) {
            if (withChannel)
                this->window("#a");
            w = this->window(window.toStdString());
            QVERIFY(w);
            menu = w->KindMenu();
            if (!picked.isEmpty()) {
                NickListAdd(w->NickList, "", picked.toStdString(), "u", "h");
                w->SelectedUser = *NickListFind(w->NickList, picked.toStdString());
                menu = w->UserListMenu();
            }
            Q_EMIT menu->aboutToShow();
        };
        auto enabled = [&] {
            if (auto *submenu = menu->findChild<QMenu *>(name))
                return Clickable(submenu->menuAction());
            QAction *item = menu->findChild<QAction *>(name);
            return item && Clickable(item);
        };
        auto click = [&] {
            prepareAnswer(answer);
            const bool flashing = w->FlashOnActivity;
            QAction *item = menu->findChild<QAction *>(name);
            if (auto *submenu = menu->findChild<QMenu *>(name)) {
                QVERIFY(!submenu->isEmpty());
                item = submenu->actions().first();
            }
            QVERIFY2(item, qPrintable(name));
            item->trigger();
            checkAnswered(answer);
            QCOMPARE(m_form->Ran, expected(runs));
            if (action == QLatin1String("flashing")) {
                QCOMPARE(w->FlashOnActivity, !flashing);
            } else if (action == QLatin1String("closes")) {
                QTRY_VERIFY(!w);
            } else {
                QVERIFY(action.isEmpty());
                QVERIFY(w);
            }
        };

        logIn();
        open(true);
        QCOMPARE(enabled(), loggedIn);
        if (loggedIn)
            click();
        // Logged out only the status window stays; the window comes again on its own.
        logOut();
        QTRY_VERIFY(window.toStdString() == "Status" || !w);
        open(false);
        QCOMPARE(enabled(), loggedOut);
        if (loggedOut)
            click();
    }
};

QTEST_MAIN(TestControlTable)
#include "test_controltable.moc"
