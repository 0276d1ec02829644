// The end of the login: the server's capabilities (005), the message of the day, the steps of the
// end of the message of the day (colour entries, network file, user modes, perform list, joins),
// the auto-join timer and the own user modes (221). Handlers are called directly; the lines they
// send travel over a real loopback connection to a scripted server.
#include "app/mainform.h"
#include "chat/childwin.h"
#include "chat/nicklist.h"
#include "net/wsocket.h"
#include "server/login.h"
#include "shared/language.h"
#include "shared/textcodec.h"
#include "shared/texts.h"
#include "support/fakeserver.h"
#include "support/irctestclient.h"
#include "support/logonfailure.h"
#include "support/multitest.h"
#include "support/ngircdpeerfixture.h"
#include "support/ngircdserver.h"
#include "support/scriptedprompts.h"
#include "support/testfiles.h"
#include "support/testhome.h"
#include "support/wire.h"
#include "support/windowtext.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QtTest>
#include <memory>

namespace {

// Records the command texts handed to the interpreter; with RunCommands off they are only
// recorded (for commands that would open a prompt).
class LoginForm : public TMainForm
{
public:
    using TMainForm::TMainForm;
    using TMainForm::ProcessCommand;

    // Only a command whose whole text is the user's own is recorded, passed to OnCommand and
    // subject to RunCommands. Any command containing server text skips all three and runs at once.
    void ProcessCommand(const CommandText &command) override
    {
        if (!command.allOwn(0, command.size())) {
            TMainForm::ProcessCommand(command); // built from server text: always run
            return;
        }
        Commands.push_back(command.text());
        // OnCommand fires before the command itself runs. Tests use that moment to drop the
        // connection or send a PING while the command is under way.
        if (OnCommand)
            OnCommand(command.text());
        if (RunCommands)
            TMainForm::ProcessCommand(command);
    }
    // The recorded texts are kept in the order the interpreter received them.
    std::vector<std::string> Commands;
    // autoJoin turns this off so that a bare "/JOIN" is recorded without opening a join dialog.
    bool RunCommands = true;
    std::function<void(const std::string &)> OnCommand; // runs before each recorded command
};

// The profile name is also the settings section. Nick colours are kept in a separate section with
// ".colors" appended.
const char *const kProfile = "Network";

} // namespace

class TestLogin : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestHome> m_home;
    // One fake server serves every test in this object, while the form and data folder are rebuilt
    // for each test.
    std::unique_ptr<FakeServer> m_server;
    std::unique_ptr<LoginForm> m_form;
    std::unique_ptr<QTemporaryDir> m_data; // the form's data folder
    // Counts the markers sent, so each marker text is new and waitForLine cannot match one from an
    // earlier call.
    int m_markers = 0;

    // With no name this gives the data folder itself, ending in '/', which init uses as the form's
    // DataDir.
    QString dataPath(const QString &name = {}) const { return m_data->path() + "/data/" + name; }

    // The lines the server received from `from` on, up to a marker line sent directly after them.
    QList<QByteArray> linesSince(qsizetype from)
    {
        // Lines on one connection arrive in the order they were sent. Once the marker is seen,
        // everything sent before it has arrived too.
        const QByteArray marker = "PONG :marker" + QByteArray::number(++m_markers);
        m_form->Connection.SendLine(marker.toStdString());
        if (!m_server->waitForLine(marker))
            return {"(the marker never arrived)"};
        QList<QByteArray> lines = m_server->lines().mid(from);
        // Drops the marker itself, leaving only the lines sent between the count and the marker.
        lines.removeLast();
        return lines;
    }
    // The number of lines the server has received, once everything sent so far has arrived.
    qsizetype lineCount()
    {
        const QByteArray marker = "PONG :marker" + QByteArray::number(++m_markers);
        m_form->Connection.SendLine(marker.toStdString());
        if (!m_server->waitForLine(marker))
            return -1;
        // Like linesSince, this counts only after a marker, so lines still in flight are included.
        return m_server->lines().size();
    }

    std::string statusText() { return windowText(*m_form, "Status"); }
    bool statusHas(const std::string &text) { return statusText().find(text) != std::string::npos; }

    // The end of the login's handler, then what runs once the handler has returned.
    void afterMotd()
    {
        m_form->Connection.AfterMotd();
        // The commands that end the login run after AfterMotd's handler has returned. One pass of
        // the event loop gives them the chance to run before the checks.
        QCoreApplication::processEvents();
    }

    void setBool(const char *key, bool value) { m_form->Settings->WriteBool(kProfile, key, value); }
    void setString(const char *key, const std::string &value) { m_form->Settings->WriteSetting(kProfile, key, value); }
    std::string colourEntry(const std::string &key)
    {
        // The default "(none)" tells an entry that was never written apart from one with any real
        // value.
        return m_form->Settings->ReadString(std::string(kProfile) + ".colors", key, "(none)");
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_home = std::make_unique<TestHome>();
        m_server = std::make_unique<FakeServer>();
        // The server is started once here and reused, so each init only adds a connection.
        QVERIFY(m_server->start());
    }

    void init()
    {
        m_data = std::make_unique<QTemporaryDir>();
        QVERIFY(m_data->isValid());
        QVERIFY(QDir(m_data->path()).mkdir("data"));
        // Every test starts with a generic.ini holding one mode and one list. The login falls back
        // to it when no other network file applies.
        QVERIFY(writeFile(dataPath("generic.ini"), "[Modes]\nb Ban\n[Lists]\nb=367,368\n"));

        m_form = std::make_unique<LoginForm>();
        // Scripted prompts replace real message boxes, so no question blocks the test.
        m_form->setPrompts(std::make_unique<ScriptedPrompts>());
        m_form->DataDir = fromQ(dataPath());
        m_form->Profile.Name = kProfile;
        m_form->Connection.CurrentNick = "me";
        // Both of the profile's sections are erased and then reloaded, so settings written by an
        // earlier test do not reach this one.
        m_form->Settings->EraseSection(kProfile);
        m_form->Settings->EraseSection(std::string(kProfile) + ".colors");
        m_form->Settings->ReloadSettings();

        // The count is taken before connecting, so waiting for one more confirms the server has
        // accepted this test's connection.
        const int connections = m_server->connectionCount();
        m_form->Connection.ServerHost = "127.0.0.1"; // in the USER line: command text with a literal value, run
        m_form->Connection.ServerSocket->Addr = "127.0.0.1";
        m_form->Connection.ServerSocket->Port = m_server->portText();
        QVERIFY(m_form->Connection.ServerSocket->Connect());
        // The client's view and the server's count can become true at different moments, so both
        // are awaited.
        QTRY_VERIFY(m_form->Connection.ServerConnected());
        QVERIFY(m_server->waitForConnections(connections + 1));
    }
    void cleanup()
    {
        // The form goes first, because its DataDir points into the folder that is removed next.
        m_form.reset();
        m_data.reset();
    }

    // ------------------------------------------------------------------ 005
    void capabilities_data()
    {
        // Each row gives 005 parameters and the values expected afterwards. The defaults are
        // NICKLEN 9, CHANTYPES "#&", PREFIX "(ov)@+", CHANMODES "b,k,l,imnpst", no WATCH and the
        // network "generic".
        QTest::addColumn<QByteArray>("params");
        QTest::addColumn<int>("nickLen");
        QTest::addColumn<QString>("chanTypes");
        QTest::addColumn<QString>("prefix"); // "(letters)symbols"
        QTest::addColumn<QString>("chanModes"); // classes joined by ","
        QTest::addColumn<bool>("watch");
        QTest::addColumn<QString>("network");

        QTest::newRow("nothing announced keeps the defaults")
            << QByteArray("me :are supported by this server") << 9 << "#&" << "(ov)@+" << "b,k,l,imnpst" << false
            << "generic";
        QTest::newRow("a full set")
            << QByteArray("me NICKLEN=16 CHANTYPES=#! PREFIX=(qaohv)~&@%+ CHANMODES=beI,k,l,imnpstr WATCH=128 "
                          "NETWORK=Foo :are supported by this server")
            << 16 << "#!" << "(qaohv)~&@%+" << "beI,k,l,imnpstr" << true << "Foo";
        // Only upper-case capability names are read. Lower-case ones leave every default in place.
        QTest::newRow("names are case-sensitive")
            << QByteArray("me nicklen=16 Network=Foo watch=5") << 9 << "#&" << "(ov)@+" << "b,k,l,imnpst" << false
            << "generic";
        // NICKLEN is taken only when it is a positive integer that fits. Zero, negative,
        // non-numeric, empty, missing and oversized values all keep 9.
        QTest::newRow("NICKLEN of 0 is ignored") << QByteArray("me NICKLEN=0") << 9 << "#&" << "(ov)@+"
                                                 << "b,k,l,imnpst" << false << "generic";
        QTest::newRow("negative NICKLEN is ignored") << QByteArray("me NICKLEN=-4") << 9 << "#&" << "(ov)@+"
                                                     << "b,k,l,imnpst" << false << "generic";
        QTest::newRow("NICKLEN not a number") << QByteArray("me NICKLEN=12x NICKLEN= NICKLEN") << 9 << "#&"
                                              << "(ov)@+" << "b,k,l,imnpst" << false << "generic";
        QTest::newRow("NICKLEN beyond an integer") << QByteArray("me NICKLEN=99999999999") << 9 << "#&"
                                                   << "(ov)@+" << "b,k,l,imnpst" << false << "generic";
        // With no letters given, known symbols get their letters (@ o, % h, + v). An unknown
        // symbol such as ~ gets a blank, which gives "( o)~@".
        QTest::newRow("PREFIX without letters")
            << QByteArray("me PREFIX=()@%+") << 9 << "#&" << "(ohv)@%+" << "b,k,l,imnpst" << false << "generic";
        QTest::newRow("PREFIX without letters, unknown symbol")
            << QByteArray("me PREFIX=()~@") << 9 << "#&" << "( o)~@" << "b,k,l,imnpst" << false << "generic";
        // Letters and symbols are paired from the front and the surplus is dropped. (qov)@+ keeps
        // (qo)@+ and (o)@+% keeps (o)@.
        QTest::newRow("PREFIX with more letters than symbols")
            << QByteArray("me PREFIX=(qov)@+") << 9 << "#&" << "(qo)@+" << "b,k,l,imnpst" << false << "generic";
        QTest::newRow("PREFIX with more symbols than letters")
            << QByteArray("me PREFIX=(o)@+%") << 9 << "#&" << "(o)@" << "b,k,l,imnpst" << false << "generic";
        QTest::newRow("empty PREFIX") << QByteArray("me PREFIX=") << 9 << "#&" << "()" << "b,k,l,imnpst" << false
                                      << "generic";
        // WATCH counts only with a positive value.
        QTest::newRow("WATCH without a value") << QByteArray("me WATCH") << 9 << "#&" << "(ov)@+"
                                               << "b,k,l,imnpst" << false << "generic";
        QTest::newRow("WATCH of 0") << QByteArray("me WATCH=0") << 9 << "#&" << "(ov)@+" << "b,k,l,imnpst" << false
                                    << "generic";
        // An empty mode class is kept as an empty string between commas.
        QTest::newRow("CHANMODES with an empty class")
            << QByteArray("me CHANMODES=b,,l,imnt") << 9 << "#&" << "(ov)@+" << "b,,l,imnt" << false << "generic";
        // A network name is kept only when a matching .ini exists in the data folder. Otherwise
        // the name is "generic".
        QTest::newRow("network without a file") << QByteArray("me NETWORK=Bar") << 9 << "#&" << "(ov)@+"
                                                << "b,k,l,imnpst" << false << "generic";
        // FOO finds Foo.ini, yet the stored name is the server's "FOO".
        QTest::newRow("network file found in another case")
            << QByteArray("me NETWORK=FOO") << 9 << "#&" << "(ov)@+" << "b,k,l,imnpst" << false << "FOO";
        // Both sub/Foo.ini and outside.ini exist (see capabilities), so these rows are refused
        // because of the name itself and not because a file is absent.
        QTest::newRow("network name leaving the folder")
            << QByteArray("me NETWORK=../outside") << 9 << "#&" << "(ov)@+" << "b,k,l,imnpst" << false << "generic";
        QTest::newRow("network name with a slash")
            << QByteArray("me NETWORK=sub/Foo") << 9 << "#&" << "(ov)@+" << "b,k,l,imnpst" << false << "generic";
        QTest::newRow("empty network name") << QByteArray("me NETWORK=") << 9 << "#&" << "(ov)@+" << "b,k,l,imnpst"
                                            << false << "generic";
        // Tokens are split at blanks only. CHANTYPES takes the quote character with it, NICKLEN=20
        // still applies, and the stray token after it is ignored.
        QTest::newRow("double quotes group nothing")
            << QByteArray("me CHANTYPES=\"#& NICKLEN=20 x\" NETWORK=Foo") << 20 << "\"#&" << "(ov)@+" << "b,k,l,imnpst"
            << false << "Foo";
        // A parameter after ':' is one token and is not searched for capabilities.
        QTest::newRow("the trailing text is one token")
            << QByteArray("me :NICKLEN=20 are supported") << 9 << "#&" << "(ov)@+" << "b,k,l,imnpst" << false
            << "generic";
    }
    void capabilities()
    {
        QFETCH(QByteArray, params);
        QFETCH(int, nickLen);
        QFETCH(QString, chanTypes);
        QFETCH(QString, prefix);
        QFETCH(QString, chanModes);
        QFETCH(bool, watch);
        QFETCH(QString, network);
        // Foo.ini is written for each row so the network rows have a file to find. The two extra
        // files make the path-escaping rows meaningful.
        QVERIFY(writeFile(dataPath("Foo.ini"), "[Modes]\nx Extra\n"));
        QVERIFY(QDir(dataPath()).mkdir("sub"));
        QVERIFY(writeFile(dataPath("sub/Foo.ini"), "[Modes]\n"));
        QVERIFY(writeFile(m_data->path() + "/outside.ini", "[Modes]\n"));

        // feedLine hands the line to the client's line processing as if it had come from the
        // server.
        feedLine(*m_form, ":irc.test 005 " + params.toStdString());

        QCOMPARE(m_form->Connection.NickLen, nickLen);
        QCOMPARE(toQ(m_form->Connection.ChanTypes), chanTypes);
        // Prefix is a pair: element 0 holds the mode letters and element 1 the symbols.
        QCOMPARE(toQ("(" + m_form->Connection.Prefix[0] + ")" + m_form->Connection.Prefix[1]), prefix);
        // The nick and channel tests of the connection read the same values.
        QCOMPARE(m_form->Connection.IsChannelName(chanTypes.left(1).toStdString() + "x"), !chanTypes.isEmpty());
        const TChanModes &c = m_form->Connection.ChanModes;
        QCOMPARE(toQ(c[0] + "," + c[1] + "," + c[2] + "," + c[3]), chanModes);
        QCOMPARE(m_form->Connection.WatchSupported, watch);
        QCOMPARE(toQ(m_form->Connection.NetworkName), network);
    }

    // PREFIX and CHANTYPES are the connection's own: a second main window in the same process keeps
    // the defaults, in its nick and channel tests and in its nick lists.
    void protocolValuesAreTheConnectionsOwn()
    {
        LoginForm other;
        feedLine(*m_form, ":irc.test 005 me PREFIX=(qaohv)~&@%+ CHANTYPES=#! :are supported");
        QVERIFY(m_form->Connection.IsChannelName("!chan"));
        QVERIFY(!m_form->Connection.IsChannelName("&chan"));
        // After % became a prefix symbol, "%bob" and "BOB" compare as the same nick: the symbol is
        // removed and case is ignored. In the other form % is not a prefix, so they differ.
        QVERIFY(m_form->Connection.SameNick("%bob", "BOB"));
        QCOMPARE(other.Connection.Prefix, DefaultPrefix);
        QCOMPARE(other.Connection.ChanTypes, DefaultChanTypes);
        QVERIFY(other.Connection.IsChannelName("&chan"));
        QVERIFY(!other.Connection.IsChannelName("!chan"));
        QVERIFY(!other.Connection.SameNick("%bob", "BOB"));

        TMDIChild *mine = nullptr, *theirs = nullptr;
        m_form->FindChatWindow("#c", mine, true);
        other.FindChatWindow("#c", theirs, true);
        QVERIFY(mine && theirs);
        // Both windows get the same two nicks. In this form "%" ranks zed above amy and "%zed"
        // finds zed, while in the other form neither happens.
        for (TMDIChild *window : {mine, theirs}) {
            NickListAdd(window->NickList, "", "amy", "", "");
            NickListAdd(window->NickList, "%", "zed", "", "");
        }
        QCOMPARE(mine->NickList->At(0).Nick, std::string("zed")); // "%" ranks before no prefix
        QVERIFY(NickListFind(mine->NickList, "%zed"));
        QCOMPARE(theirs->NickList->At(0).Nick, std::string("amy")); // "%" ranks nothing there
        QVERIFY(!NickListFind(theirs->NickList, "%zed"));
    }

    void capabilitiesAreShownAfterTheNick()
    {
        // The echo of 005 in the status window starts after the nick. It drops the ':' before the
        // trailing text, keeps the quotes and ends with a blank.
        feedLine(*m_form, ":irc.test 005 me NICKLEN=16 \"a b\" PREFIX=(ov)@+ :are supported by this server");
        QVERIFY(statusHas("NICKLEN=16 \"a b\" PREFIX=(ov)@+ are supported by this server "));
        QVERIFY(!statusHas("me NICKLEN"));
    }

    void debugLinesOnlyWhenDebugging_data()
    {
        QTest::addColumn<bool>("debugging");
        QTest::newRow("on") << true;
        QTest::newRow("off") << false;
    }
    void debugLinesOnlyWhenDebugging()
    {
        QFETCH(bool, debugging);
        setBool("Debugging", debugging);
        // This one line triggers every debug message listed below. "()@%+" triggers the assumed
        // letters, and "Nowhere" has no file, which triggers the generic fallback.
        feedLine(*m_form, ":irc.test 005 me NICKLEN=12 CHANTYPES=# PREFIX=()@%+ WATCH CHANMODES=b,k,l,mnt NETWORK=Nowhere :x");
        const std::vector<std::string> lines = {
            "Server set nicklen: 12",
            "Server set chantypes: #",
            "Server set user prefixes: ()@%+",
            "No modes given for prefixes. Assuming: (ohv)@%+",
            "Server supports watch: ",
            "Server set channel modes: b,k,l,mnt",
            "Server identified as: Nowhere",
            "Server Nowhere unknown, falling back to generic.",
        };
        // Each message must appear exactly when Debugging is on, and not when it is off.
        for (const std::string &line : lines)
            QVERIFY2(statusHas(line) == debugging, line.c_str());
    }

    // ------------------------------------------------------------------ message of the day
    void messageOfTheDay_data()
    {
        QTest::addColumn<bool>("skip");
        QTest::newRow("shown") << false;
        QTest::newRow("SkipMOTD") << true;
    }
    void messageOfTheDay()
    {
        QFETCH(bool, skip);
        // With SkipMOTD set, the 375 and 372 texts must both stay out of the status window.
        setBool("SkipMOTD", skip);
        feedLine(*m_form, ":irc.test 375 me :- irc.test Message of the Day -");
        feedLine(*m_form, ":irc.test 372 me :- \"Rules\": be nice  ");
        QCOMPARE(statusHas("- irc.test Message of the Day -"), !skip);
        QCOMPARE(statusHas("- \"Rules\": be nice"), !skip);
        // The nick and ':' before the text are never shown.
        QVERIFY(!statusHas("me :"));
    }

    // ------------------------------------------------------------------ end of the login
    void loginCompletes()
    {
        setBool("Invisible", true);
        setBool("ReceiveServerNotices", true);
        setBool("ReceiveWallOps", true);
        // The perform list is split at commas, and a quoted element stays whole. WHO "" reaches
        // the server as "WHO". The auto-join channel is trimmed to "#chan".
        setString("PerformOnStartup", "\"PRIVMSG bob :hello there\",WHO \"\" TIME");
        setString("AutoJoinChannel", "  #chan  ");
        // Counters and flags are set to non-default values so the checks below prove that the
        // login resets them.
        m_form->Connection.ReconnectPending = false;
        m_form->Connection.OnlineSeconds = 77;
        m_form->Connection.ActiveSends = 3;
        // The notify button stays disabled until the login ends.
        QVERIFY(!m_form->Notifybutton->isEnabled());
        const qsizetype from = lineCount();

        afterMotd();

        QVERIFY(m_form->Connection.Registered);
        QVERIFY(!m_form->Connection.ReconnectPending);
        QCOMPARE(m_form->Connection.OnlineSeconds, 0);
        QCOMPARE(m_form->Connection.ActiveSends, 0);
        QVERIFY(m_form->Notifybutton->isEnabled());
        QCOMPARE(m_form->windowTitle(), QStringLiteral("Tova - Network"));
        // The tray tool tip is the profile text built from the language, and the tray text for the
        // profile "Network" is "Net".
        QCOMPARE(m_form->TextTrayIcon->toolTip(), toQ(m_form->Profile.Lang(Text::TrayProfile, std::string(kProfile))));
        QCOMPARE(m_form->TrayText, QStringLiteral("Net"));
        // User modes go out first, as +i, +s and +w in that order, for Invisible,
        // ReceiveServerNotices and ReceiveWallOps. The perform list follows in its own order.
        QCOMPARE(linesSince(from), (QList<QByteArray>{"MODE me +i", "MODE me +s", "MODE me +w",
                                                      "PRIVMSG bob :hello there", "WHO", "TIME"}));

        // The auto-join follows from the timer, once.
        QVERIFY(m_form->AutoJoinTimer->isActive());
        QVERIFY(m_server->waitForLine("JOIN"));
        // The JOIN line ends in a blank after the channel.
        QCOMPARE(m_server->lines().last(), QByteArray("JOIN #chan "));
        // The timer has stopped after firing, so the join is sent once.
        QVERIFY(!m_form->AutoJoinTimer->isActive());
        QCOMPARE(m_form->Commands.back(), std::string("/JOIN #chan"));
    }

    // With Registered already true, another end of MOTD sends nothing, starts no timer and does
    // not reset the online time.
    void aSecondEndOfMotdDoesNotLogInAgain()
    {
        setBool("Invisible", true);
        setString("PerformOnStartup", "WHO");
        m_form->Connection.Registered = true;
        m_form->Connection.OnlineSeconds = 77;
        const qsizetype from = lineCount();
        afterMotd();
        QCOMPARE(linesSince(from), QList<QByteArray>());
        QVERIFY(!m_form->AutoJoinTimer->isActive());
        QCOMPARE(m_form->Connection.OnlineSeconds, 77);
    }

    // The server drops the client while a perform command's question lets the event loop run:
    // the close has scheduled a reconnect, so the rest of the list does not run, nothing is
    // joined, and nothing of it runs on the connection after.
    void connectionLostDuringThePerformList_data()
    {
        // The fresh row has the auto-join due and the reconnect row does not. Neither may join
        // after the connection has dropped.
        QTest::addColumn<bool>("reconnect");
        QTest::newRow("fresh login") << false;
        QTest::newRow("after a reconnect") << true;
    }
    void connectionLostDuringThePerformList()
    {
        QFETCH(bool, reconnect);
        TMDIChild *channel = nullptr;
        m_form->FindChatWindow("#a", channel, true);
        setString("PerformOnStartup", "WHO,TIME");
        setString("AutoJoinChannel", "#auto");
        setBool("ReconnectOnDisconnect", true);
        m_form->Settings->WriteInteger(kProfile, "ReconnectDelay", 30);
        m_form->Connection.ReconnectPending = reconnect;
        m_form->Connection.AutoJoinDue = !reconnect;
        // The index of this test's connection is the last one the server accepted, and it is the
        // one closed from inside WHO.
        const int connection = m_server->connectionCount() - 1;
        bool dropped = false;
        m_form->OnCommand = [&](const std::string &command) {
            if (command != "WHO")
                return;
            m_server->closeConnection(connection);
            // The nested wait lets the close be handled while the command handling is still on the
            // stack. It ends once the client has lost registration and scheduled a reconnect.
            dropped = QTest::qWaitFor([&] { return m_form->Connection.ReconnectPending && !m_form->Connection.Registered; }, 3000);
        };
        m_form->Connection.AfterMotd();
        QVERIFY(QTest::qWaitFor([&] { return dropped; }, 3000));
        // Extra time lets any leftover queued work run, so that a TIME or JOIN sent late would be
        // seen.
        QTest::qWait(200);
        // Only WHO was recorded, so the rest of the list stopped once the connection was gone.
        QCOMPARE(m_form->Commands, (std::vector<std::string>{"WHO"}));
        QVERIFY(!m_server->lines(connection).contains("TIME"));
        QVERIFY(m_form->Connection.ReconnectPending);
        QVERIFY(!m_form->AutoJoinTimer->isActive());
        QVERIFY(!m_form->Notifybutton->isEnabled());
    }

    // The end of the login's commands run once the 376 handler has returned, in their order (user
    // modes, perform list, joins): a PING behind the 376 is answered before any of them, and while
    // a question, a dialog or a pause of the perform list waits the socket is read. A perform
    // command that fails says so in the status window. The lines are the user's own.
    void theLoginCommandsRunAfterTheHandler_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<bool>("asks");   // a question or dialog opens (answered No, or closed)
        QTest::addColumn<QString>("missing"); // the file whose send fails, with an error line
        QTest::newRow("the /QUIT confirmation") << "/QUIT" << true << "";
        QTest::newRow("the question of /CONNECTPROFILE") << "/CONNECTPROFILE Other" << true << "";
        QTest::newRow("/PREFERENCES") << "/PREFERENCES \"\"Network\"\" 2" << true << "";
        QTest::newRow("a missing parameter asked for") << "/PREFERENCES" << true << "";
        QTest::newRow("/ABOUT") << "/ABOUT" << true << "";
        QTest::newRow("/DCC SEND of a missing file") << "/DCC SEND bob /no/such/folder/file.zip" << false
                                                     << "/no/such/folder/file.zip";
        QTest::newRow("a chain that fails halfway") << "/DCC SEND bob /no/such/file.zip;;PRIVMSG bob :never" << false
                                                    << "/no/such/file.zip";
        QTest::newRow("/SLEEP") << "/SLEEP 300" << false << "";
    }
    void theLoginCommandsRunAfterTheHandler()
    {
        QFETCH(QString, command);
        QFETCH(bool, asks);
        QFETCH(QString, missing);
        // The main timer is stopped so its periodic lines do not mix into the lines compared
        // below.
        m_form->Maintimer->stop(); // no lag probe while the event loop runs
        setBool("Invisible", true);
        // The command under test comes first in the perform list and a PRIVMSG follows, so the
        // PRIVMSG shows whether the list goes on afterwards.
        setString("PerformOnStartup", "\"" + fromQ(command) + "\",\"PRIVMSG bob :after\"");
        setString("AutoJoinChannel", "#chan");
        auto &prompts = static_cast<ScriptedPrompts &>(m_form->prompts());
        // What a question or dialog sees while it is open: a PING sent then is answered.
        bool insideAHandler = false, answered = false;
        const auto whileOpen = [&] {
            // Inside the line handler, or holding the windows' updates of its receive batch.
            insideAHandler = !m_form->Connection.LineHandlerLevels.empty() || m_form->Connection.ReceiveBatchDepth > 0;
            m_server->send("PING :during\r\n");
            // The PONG can come back only if the socket is read while the prompt is open.
            answered = m_server->waitForLine("PONG during", -1, 3000);
        };
        prompts.whileOpen = [&](const ScriptedPrompts::Question &) { whileOpen(); };
        // Questions are answered No and dialogs are rejected after the same check, so no command
        // goes further than asking.
        prompts.answerNo();
        prompts.answerDialog([&](QDialog &dialog) {
            whileOpen();
            dialog.reject();
            return int(QDialog::Rejected);
        });
        // A pause: the PING comes while it lasts.
        bool automatic = false, autoJoinWaits = false;
        m_form->OnCommand = [&](const std::string &text) {
            // The auto-join is the user's setting, not typed: it waits behind the user's lines.
            if (!text.starts_with("/JOIN "))
                automatic = automatic || m_form->Connection.QueuingClass() != TServerConnection::LineClass::Own;
            else
                autoJoinWaits = m_form->Connection.QueuingClass() == TServerConnection::LineClass::FollowOn;
            // The PING is sent as the pause starts, so its answer shows the socket is read while
            // the pause lasts.
            if (text.starts_with("/SLEEP"))
                m_server->send("PING :during\r\n");
        };
        const qsizetype from = lineCount();

        // The 376 and the PING arrive in one write. A PONG before "MODE me +i" proves that the
        // login's commands waited until the handler had returned.
        m_server->send(":srv 376 me :End of MOTD command\r\nPING :behind\r\n");
        QVERIFY(m_server->waitForLine("JOIN #chan"));

        QList<QByteArray> expected{"PONG behind", "MODE me +i"};
        // A PONG during the command is expected only when something opened or paused. A failing
        // /DCC SEND neither asks nor waits.
        if (asks || command.startsWith("/SLEEP"))
            expected << "PONG during";
        expected << "PRIVMSG bob :after" << "JOIN #chan ";
        QCOMPARE(linesSince(from), expected);
        QVERIFY(!insideAHandler);
        QCOMPARE(answered, asks);
        QVERIFY(!automatic);
        QVERIFY(autoJoinWaits);
        // A failed send reports in the status window and never through a message box.
        QCOMPARE(prompts.askedOf(ScriptedPrompts::Kind::Message).size(), size_t(0));
        if (!missing.isEmpty())
            QVERIFY(statusHas(m_form->Profile.Lang(Text::CannotSendFile, fromQ(missing), m_form->Profile.Lang(Text::NoSuchFile))));
    }

    // The end of the login's commands belong to its connection: one that ends (or gives way to a
    // new one) before they run has none of them run, there or on the next.
    void theLoginCommandsOfAnEndedConnectionAreDropped_data()
    {
        QTest::addColumn<bool>("reconnected"); // a new connection has started meanwhile
        QTest::newRow("ended") << false;
        QTest::newRow("ended, and the next has started") << true;
    }
    void theLoginCommandsOfAnEndedConnectionAreDropped()
    {
        QFETCH(bool, reconnected);
        setBool("Invisible", true);
        setString("PerformOnStartup", "WHO");
        setString("AutoJoinChannel", "#chan");
        const int connection = m_server->connectionCount() - 1;
        m_form->Connection.AfterMotd();
        // Aborting the socket and calling onSockClose directly ends the connection before the
        // event loop has run the commands that AfterMotd deferred.
        m_form->Connection.ServerSocket->Abort();
        m_form->Connection.onSockClose(0);
        if (reconnected) {
            const int before = m_server->connectionCount();
            QVERIFY(m_form->Connection.ServerSocket->Connect());
            // Registered is set for the new connection, so the dropped commands cannot be mistaken
            // for the new connection's own login.
            m_form->Connection.Registered = true; // as if the next had logged in already
            QVERIFY(m_server->waitForConnections(before + 1));
            QTRY_VERIFY(m_form->Connection.ServerConnected());
        }
        // The wait gives any deferred work the time to run, and the checks then prove that none of
        // it did.
        QTest::qWait(300);
        QVERIFY(m_form->Commands.empty());
        QVERIFY(!m_form->AutoJoinTimer->isActive());
        // Both the ended connection and any started afterwards are searched.
        for (int i = connection; i < m_server->connectionCount(); ++i) {
            QVERIFY(!m_server->lines(i).contains("WHO"));
            QVERIFY(!m_server->lines(i).contains("MODE me +i"));
        }
    }

    void nickColoursAreSeeded_data()
    {
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QStringList>("entries"); // key=value, "(none)" for a key not written
        // Each entry is key=value as written to the profile's colours section, in
        // "<style,$colour>" form. Keys are prefix symbols, plus "!!" for some prefix sets.
        QTest::newRow("five ranks") << "(qaohv)~&@%+"
                                    << QStringList{"+=<0,$008000>", "%=<0,$008080>", "@=<0,$0000FF>", "&=<2,$0000FF>",
                                                   "~=<1,$0000FF>", "!!=<8,$1FFFFFFF>"};
        QTest::newRow("the defaults") << "(ov)@+" << QStringList{"+=<0,$008000>", "@=<0,$0000FF>", "!!=<8,$1FFFFFFF>"};
        // The known symbol @ keeps its usual entry, while the unknown ranks take other styles in
        // the order the row lists.
        QTest::newRow("unknown ranks below the known ones")
            << "(yxo)!*@" << QStringList{"@=<0,$0000FF>", "*=<2,$0000FF>", "!=<1,$0000FF>"};
        // With only unknown symbols, the five ranks get the styles the row lists, and the last two
        // share a style.
        QTest::newRow("styles run out") << "(abcde)12345" << QStringList{"5=<2,$000000>", "4=<1,$000000>", "3=<3,$000000>",
                                                                         "2=<7,$000000>", "1=<7,$000000>"};
        // "=" and ";" cannot be keys: ";" reads as never written and the other entries are still
        // seeded.
        QTest::newRow("symbols that cannot be keys are skipped")
            << "(abcd)=@;+" << QStringList{"+=<0,$008000>", ";=(none)", "@=<0,$0000FF>", "!!=<8,$1FFFFFFF>"};
        QTest::newRow("a key starting with #") << "(ao)#@" << QStringList{"@=<0,$0000FF>", "#=<2,$0000FF>"};
    }
    void nickColoursAreSeeded()
    {
        QFETCH(QString, prefix);
        QFETCH(QStringList, entries);
        // SplitPrefixSpec turns "(letters)symbols" into the letters and symbols pair that 005
        // would have set.
        m_form->Connection.Prefix = SplitPrefixSpec(fromQ(prefix));
        m_form->Connection.AfterMotd();
        QVERIFY(m_form->Connection.Registered);
        // Written to the file, not only into the store's memory.
        SettingsStore reread(m_form->Settings->fileName());
        for (const QString &entry : entries) {
            const std::string key = fromQ(entry.section('=', 0, 0));
            // section('=', 1) takes everything after the first '=', so the value keeps its own
            // text whole.
            const std::string value = fromQ(entry.section('=', 1));
            QCOMPARE(colourEntry(key), value);
            QCOMPARE(reread.ReadString(std::string(kProfile) + ".colors", key, "(none)"), value);
        }
    }

    void existingNickColoursStay()
    {
        const std::string section = std::string(kProfile) + ".colors";
        // Entries already present are kept as they are. Seeding only adds the missing "+".
        m_form->Settings->WriteString(section, "@", "<1,$123456>");
        m_form->Settings->WriteString(section, "!!", "<4,$1FFFFFFF>");
        m_form->Connection.Prefix = SplitPrefixSpec("(ov)@+");
        m_form->Connection.AfterMotd();
        QCOMPARE(colourEntry("@"), std::string("<1,$123456>"));
        QCOMPARE(colourEntry("!!"), std::string("<4,$1FFFFFFF>"));
        QCOMPARE(colourEntry("+"), std::string("<0,$008000>"));
    }

    void networkFileIsRead()
    {
        QVERIFY(writeFile(dataPath("Foo.ini"), "[Modes]\nq Quiet\n[Lists]\nq=728,729\nb=367,368\n"));
        feedLine(*m_form, ":irc.test 005 me NETWORK=Foo");
        // The stale entry must disappear, because reading the network file replaces the lists and
        // does not append to them.
        m_form->Connection.ModeNames = {"stale"};
        m_form->Connection.AfterMotd();
        QCOMPARE(m_form->Connection.ModeNames, (std::vector<std::string>{"q Quiet"}));
        // List entries keep the file's order.
        QCOMPARE(m_form->Connection.ListModes, (std::vector<std::string>{"q=728,729", "b=367,368"}));
    }

    void withoutANetworkFileTheLoginGoesOn()
    {
        // With generic.ini gone there is no file to read at all. The lists are emptied and a
        // status line names the file, while modes, perform list and auto-join go on as usual.
        QVERIFY(QFile::remove(dataPath("generic.ini")));
        setBool("Invisible", true);
        setString("PerformOnStartup", "WHO");
        m_form->Connection.ModeNames = {"stale"};
        m_form->Connection.ListModes = {"b=367,368"};
        const qsizetype from = lineCount();
        afterMotd();
        QVERIFY(m_form->Connection.Registered);
        QVERIFY(m_form->Connection.ModeNames.empty());
        QVERIFY(m_form->Connection.ListModes.empty());
        QVERIFY(statusHas(m_form->Profile.Lang(Text::NetworkFileUnreadable, std::string("generic.ini"))));
        QCOMPARE(linesSince(from), (QList<QByteArray>{"MODE me +i", "WHO"}));
        QVERIFY(m_form->AutoJoinTimer->isActive());
    }

    // After a reconnect the open windows are joined again, then the channels that the attempts
    // before set out to join and never got into, each once and none that this connection is in
    // or has asked for already (a perform list's JOIN); the auto-join follows while it has not
    // gone out yet.
    void reconnectRejoinsTheOpenWindows_data()
    {
        QTest::addColumn<bool>("autoJoinDue");
        QTest::newRow("the auto-join went out before") << false;
        QTest::newRow("the auto-join has not gone out") << true;
    }
    void reconnectRejoinsTheOpenWindows()
    {
        QFETCH(bool, autoJoinDue);
        // A channel name is the server's: sent as it is, never split or expanded.
        const std::string odd = "#b;;QUIT%%NICK%%";
        TMDIChild *a = nullptr, *query = nullptr, *b = nullptr, *status = nullptr, *in = nullptr, *asked = nullptr;
        m_form->FindChatWindow("Status", status, true);
        m_form->FindChatWindow("#a", a, true);
        m_form->FindChatWindow("bob", query, true);
        m_form->FindChatWindow(odd, b, true);
        m_form->FindChatWindow("#in", in, true);
        m_form->FindChatWindow("#asked", asked, true);
        QVERIFY(a && query && b && status && in && asked);
        QCOMPARE(a->Kind(), wkChannel);
        QCOMPARE(query->Kind(), wkQuery);
        NickListAdd(a->NickList, "@", "zed", "u", "h");
        NickListAdd(b->NickList, "", "amy", "u", "h");
        NickListAdd(in->NickList, "", "ian", "u", "h");
        // A struck-out switch button marks the query. After the reconnect it must show normally
        // again.
        QFont struck = query->SwitchButton->font();
        struck.setStrikeOut(true);
        query->SwitchButton->setFont(struck);
        setString("AutoJoinChannel", "#auto");
        m_form->Connection.ReconnectPending = true;
        m_form->Connection.AutoJoinDue = autoJoinDue;
        // WATCH support makes the open query's nick be watched again at once.
        m_form->Connection.WatchSupported = true; // the new connection's server has WATCH
        // Carried from the attempt before (one of them has a window too), and what this
        // connection has joined and asked for so far.
        m_form->Connection.RejoinChannels = {"#carried", "#A", "#in", "#asked-only", "#closed"};
        m_form->Connection.ChannelsJoined = {"#IN"};
        m_form->Connection.JoinsAsked = {"#asked", "#asked-only"};
        // The user closes a channel window while the client waits to reconnect.
        TMDIChild *closed = nullptr;
        m_form->FindChatWindow("#closed", closed, true);
        QVERIFY(closed);
        closed->CloseWindow();
        const qsizetype from = lineCount();

        afterMotd();

        QVERIFY(!m_form->Connection.ReconnectPending);
        // The query's watch goes at once; the joins are handed to the queue as it drains.
        QCOMPARE(linesSince(from), (QList<QByteArray>{"WATCH +bob ", "JOIN " + QByteArray(odd.c_str()) + " ",
                                                      "JOIN #a ", "JOIN #carried "}));
        QVERIFY(m_form->Connection.RejoinChannels.empty());
        // Rejoined windows lose their old nick lists, while #in keeps the names its current join
        // brought.
        QCOMPARE(a->NickList->Count(), 0);
        QCOMPARE(b->NickList->Count(), 0);
        QCOMPARE(in->NickList->Count(), 1); // the names this connection has brought stay
        QVERIFY(!query->SwitchButton->font().strikeOut());
        // The auto-join timer runs only when the auto-join has not gone out before, and once it
        // fires AutoJoinDue is cleared.
        QCOMPARE(m_form->AutoJoinTimer->isActive(), autoJoinDue);
        if (autoJoinDue) {
            QVERIFY(m_server->waitForLine("JOIN #auto"));
            QVERIFY(!m_form->Connection.AutoJoinDue);
        }
    }

    // ------------------------------------------------------------------ auto-join timer
    void autoJoin_data()
    {
        QTest::addColumn<QString>("channel");
        QTest::addColumn<bool>("joinDialog");
        QTest::addColumn<bool>("activeWindow");
        QTest::addColumn<bool>("registered");
        QTest::addColumn<QStringList>("commands");
        // Blanks and tabs around the channel are trimmed, and the rest, including a key, is passed
        // on whole.
        QTest::newRow("channel trimmed") << " \t#a,#b key " << true << true << true << QStringList{"/JOIN #a,#b key"};
        // With no channel the join dialog is opened through a bare "/JOIN", but only when the
        // option is on and a chat window is active.
        QTest::newRow("no channel, join dialog") << "  " << true << true << true << QStringList{"/JOIN"};
        QTest::newRow("no channel, no active window") << "" << true << false << true << QStringList{};
        QTest::newRow("no channel, no join dialog") << "" << false << true << true << QStringList{};
        // When registration has been lost by the time the timer fires, no join is attempted.
        QTest::newRow("disconnected meanwhile") << "#a" << true << true << false << QStringList{};
    }
    void autoJoin()
    {
        QFETCH(QString, channel);
        QFETCH(bool, joinDialog);
        QFETCH(bool, activeWindow);
        QFETCH(bool, registered);
        QFETCH(QStringList, commands);
        setString("AutoJoinChannel", fromQ(channel));
        setBool("ShowJoinDialog", joinDialog);
        // Showing the form and the status window gives the "active window" condition that the
        // dialog row needs.
        if (activeWindow) {
            m_form->show();
            QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
            TMDIChild *status = nullptr;
            m_form->FindChatWindow("Status", status, true);
            status->ShowWindow();
            QTRY_VERIFY(status->IsActiveForm());
        }
        m_form->Connection.Registered = registered;
        m_form->RunCommands = false;
        // The timer is started by hand and JoinAfterLogin is called directly. The assertion below
        // shows that the call stops the timer, so it cannot fire a second time.
        m_form->AutoJoinTimer->start(100);
        m_form->Connection.JoinAfterLogin();
        QVERIFY(!m_form->AutoJoinTimer->isActive());
        QStringList got;
        for (const std::string &command : m_form->Commands)
            got << toQ(command);
        QCOMPARE(got, commands);
    }

    // ------------------------------------------------------------------ 221
    void ownUserModes_data()
    {
        QTest::addColumn<QByteArray>("params");
        QTest::addColumn<QString>("modes");
        QTest::addColumn<QString>("checked"); // i, w, s for InvisibleItem, WallopsItem, ServerNoticesItem
        QTest::newRow("invisible and wallops") << QByteArray("me +iw") << "+iw" << "iw";
        // The nick is matched without regard to case, and the modes may come as the trailing
        // parameter.
        QTest::newRow("trailing parameter, other case") << QByteArray("ME :+s") << "+s" << "s";
        QTest::newRow("no modes") << QByteArray("me +") << "+" << "";
        // A 221 for another nick is ignored, so the "+w" from the first line stays and only
        // Wallops is checked.
        QTest::newRow("another nick") << QByteArray("other +iws") << "+w" << "w";
    }
    void ownUserModes()
    {
        QFETCH(QByteArray, params);
        QFETCH(QString, modes);
        QFETCH(QString, checked);
        // This first 221 sets a baseline, so the row for another nick can show that nothing
        // changed.
        feedLine(*m_form, ":irc.test 221 me +w");
        feedLine(*m_form, ":irc.test 221 " + params.toStdString());
        QCOMPARE(toQ(m_form->Connection.UserModes), modes);
        QCOMPARE(m_form->InvisibleItem->isChecked(), checked.contains('i'));
        QCOMPARE(m_form->WallopsItem->isChecked(), checked.contains('w'));
        QCOMPARE(m_form->ServerNoticesItem->isChecked(), checked.contains('s'));
    }

    // ------------------------------------------------------------------ through the dispatcher
    void loginThroughServerLines_data()
    {
        QTest::addColumn<QByteArray>("motd");
        QTest::addColumn<bool>("shown");
        QTest::newRow("message of the day") << QByteArray(":srv 375 me :- srv Message of the Day -\r\n"
                                                          ":srv 372 me :- be nice\r\n"
                                                          ":srv 376 me :End of MOTD command\r\n")
                                            << true;
        // A 422 ends the login just as a 376 does.
        QTest::newRow("no message of the day") << QByteArray(":srv 422 me :MOTD File is missing\r\n") << false;
    }
    void loginThroughServerLines()
    {
        QFETCH(QByteArray, motd);
        QFETCH(bool, shown);
        QVERIFY(writeFile(dataPath("Foo.ini"), "[Modes]\nq Quiet\n[Lists]\nq=728,729\n"));
        setBool("Invisible", true);
        setString("AutoJoinChannel", "#chan");
        const qsizetype from = lineCount();

        m_server->send(":srv 001 me :Welcome\r\n"
                       ":srv 005 me NETWORK=Foo PREFIX=(aov)&@+ CHANMODES=beIq,k,l,imnt :are supported by this server\r\n"
                       + motd);
        // All of this goes through the real dispatcher, from 001 and 005 through to the end of
        // MOTD, with no direct handler calls.
        QTRY_VERIFY(m_form->Connection.Registered);
        QVERIFY(m_server->waitForLine("JOIN"));
        QCOMPARE(linesSince(from), (QList<QByteArray>{"MODE me +i", "JOIN #chan "}));
        QCOMPARE(m_form->Connection.NetworkName, std::string("Foo"));
        QCOMPARE(m_form->Connection.ListModes, std::vector<std::string>{"q=728,729"});
        QCOMPARE(m_form->Connection.Prefix, (TPrefixSpec{"aov", "&@+"}));
        QCOMPARE(m_form->Connection.ChanModes[0], std::string("beIq"));
        // The & symbol that 005 introduced is seeded a colour during the same login.
        QCOMPARE(colourEntry("&"), std::string("<2,$0000FF>"));
        QCOMPARE(statusHas("- be nice"), shown);
        // The status echo of the real 005 drops the nick and the ':'.
        QVERIFY(statusHas("NETWORK=Foo PREFIX=(aov)&@+ CHANMODES=beIq,k,l,imnt are supported by this server "));

        // A message of the day asked for later, or its absence, does not log in again; the 221
        // behind them shows they have been handled.
        const qsizetype later = lineCount();
        m_server->send(":srv 375 me :- srv Message of the Day -\r\n:srv 372 me :- again\r\n"
                       ":srv 376 me :End of MOTD command\r\n:srv 422 me :MOTD File is missing\r\n"
                       ":srv 221 me +iw\r\n");
        // The 221 is sent last, so once Wallops is checked the MOTD and 422 before it have been
        // handled too.
        QTRY_VERIFY(m_form->WallopsItem->isChecked());
        QCOMPARE(linesSince(later), QList<QByteArray>());
        QVERIFY(!m_form->AutoJoinTimer->isActive());
        QVERIFY(statusHas("- again"));
        QVERIFY(m_form->InvisibleItem->isChecked());
        QVERIFY(!m_form->ServerNoticesItem->isChecked());
    }

    // ------------------------------------------------------------------ network files
    void readsNetworkFiles_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QStringList>("modes");
        QTest::addColumn<QStringList>("lists");
        // Only [Modes] and [Lists] switch the target. Any other header leaves lines going to the
        // current section.
        QTest::newRow("another section does not end the current one")
            << QByteArray("[Modes]\nb Ban list\n[Other]\nx Extra\n") << QStringList{"b Ban list", "x Extra"}
            << QStringList{};
        QTest::newRow("lines before the first section")
            << QByteArray("b early\n[Lists]\nb=367,368") << QStringList{} << QStringList{"b=367,368"};
        // CR is stripped. Lines starting with '#', blank ones and ones of control characters are
        // skipped. The remaining lines are not trimmed, as the next row shows.
        QTest::newRow("CR LF, comments, blank and control lines")
            << QByteArray("[Modes]\r\n# note\r\n  \t\r\n\x01\x02\r\n\r\nk Key\r\n[Lists]\r\ne=348,349\r\n")
            << QStringList{"k Key"} << QStringList{"e=348,349"};
        QTest::newRow("lines kept untrimmed") << QByteArray("[Modes]\n l  Limit \n") << QStringList{" l  Limit "}
                                              << QStringList{};
        // Headers must match exactly: "[lists]" and "[Lists] " are not headers, so their lines
        // stay in Modes.
        QTest::newRow("section names are exact")
            << QByteArray("[Modes]\nb Ban\n[lists]\nb=367,368\n[Lists] \ne=1,2\n") << QStringList{"b Ban", "b=367,368", "e=1,2"}
            << QStringList{};
        // A section may appear again, and its lines are added after the earlier ones.
        QTest::newRow("sections may return") << QByteArray("[Lists]\nb=367,368\n[Modes]\nb Ban\n[Lists]\nI=346,347\n")
                                             << QStringList{"b Ban"} << QStringList{"b=367,368", "I=346,347"};
        QTest::newRow("empty file") << QByteArray() << QStringList{} << QStringList{};
    }
    void readsNetworkFiles()
    {
        QFETCH(QByteArray, content);
        QFETCH(QStringList, modes);
        QFETCH(QStringList, lists);
        const QString path = dataPath("Net.ini");
        QVERIFY(writeFile(path, content));
        // The vectors start with "old" entries, which the read must replace.
        std::vector<std::string> modeNames{"old"}, listModes{"old"};
        QVERIFY(ReadNetworkFile(fromQ(path), modeNames, listModes));
        QStringList gotModes, gotLists;
        for (const std::string &line : modeNames)
            gotModes << toQ(line);
        for (const std::string &line : listModes)
            gotLists << toQ(line);
        QCOMPARE(gotModes, modes);
        QCOMPARE(gotLists, lists);

        // A file that cannot be read returns false and leaves both lists empty.
        QVERIFY(!ReadNetworkFile(fromQ(dataPath("missing.ini")), modeNames, listModes));
        QVERIFY(modeNames.empty() && listModes.empty());
    }

    // The files that ship with the program: generic.ini is there, and every network file is in
    // the form the dispatcher and the mode menu expect.
    void shippedNetworkFiles()
    {
        QVERIFY(QFileInfo::exists(QStringLiteral(TOVA_DATA_DIR "/generic.ini")));
        const QDir source(QStringLiteral(TOVA_SOURCE_DIR "/data"));
        // A list line is one letter and two three-digit numbers. The first digit of each number is
        // any digit but 4.
        const QRegularExpression listLine(QStringLiteral("^[A-Za-z]=[0-35-9][0-9][0-9],[0-35-9][0-9][0-9]$"));
        int files = 0;
        for (const QString &name : source.entryList({QStringLiteral("*.ini")}, QDir::Files)) {
            QFile file(source.filePath(name));
            QVERIFY(file.open(QIODevice::ReadOnly));
            // Only .ini files containing "[Lists]" count as network files. Others in the folder
            // are skipped.
            if (!file.readAll().contains("[Lists]"))
                continue; // not a network file
            ++files;
            // Each file's base name must pass IsSafeNetworkName, the check that 005 NETWORK values
            // also go through.
            QVERIFY2(IsSafeNetworkName(fromQ(QFileInfo(name).completeBaseName())), qPrintable(name));
            std::vector<std::string> modes, lists;
            QVERIFY(ReadNetworkFile(fromQ(source.filePath(name)), modes, lists));
            QVERIFY2(!modes.empty() && !lists.empty(), qPrintable(name));
            for (const std::string &line : modes)
                QVERIFY2(line.size() > 2 && line[1] == ' ' && line[2] != ' ', qPrintable(name + ": " + toQ(line)));
            for (const std::string &line : lists) {
                QVERIFY2(listLine.match(toQ(line)).hasMatch(), qPrintable(name + ": " + toQ(line)));
                // Each list mode has its description.
                const bool named = std::any_of(modes.begin(), modes.end(),
                                               [&](const std::string &mode) { return mode[0] == line[0]; });
                QVERIFY2(named, qPrintable(name + ": " + toQ(line)));
            }
        }
        // At least two network files must have been found and checked.
        QVERIFY(files >= 2);
    }
};

// ---------------------------------------------------------------------- against ngircd

// The program logs in to a real server, with and without a message of the day: user modes,
// perform list, auto-join and the 221 reply; after the server drops it, it rejoins its channels.
class TestLoginLive : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestHome> m_home;
    // One server has a message of the day and one has none, so both ways of ending the login are
    // covered.
    NgircdServer m_withMotd, m_withoutMotd;
    std::unique_ptr<LoginForm> m_form;
    std::unique_ptr<IrcTestClient> m_peer;

    // Text settings go through the profile and booleans through the settings store, both under the
    // profile "Live".
    void set(const std::string &key, const std::string &value) { m_form->Profile.WriteSetting("Live", key, value); }
    void setBool(const std::string &key, bool on) { m_form->Settings->WriteBool("Live", key, on); }
    std::string statusText() { return windowText(*m_form, "Status"); }
    // Each test gets the same profile: invisible and wallops, a two-line perform list and " #tova
    // " as auto-join.
    void profile(const NgircdServer &server)
    {
        writeLiveProfile(*m_form, "Live", server);
        setBool("Invisible", true);
        setBool("ReceiveWallOps", true);
        set("PerformOnStartup", "\"PRIVMSG peer :performed first\",\"PRIVMSG peer :performed second\"");
        set("AutoJoinChannel", " #tova ");
    }
    // The peer sees "tova" in the channel: by its JOIN, or in the names list of its own join.
    bool peerSeesTovaIn(const std::string &channel)
    {
        // Either the peer saw tova's own JOIN, or a 353 names reply for the channel lists tova.
        return m_peer->hasLine(allOf({hasCommand("JOIN"), startsWith(":tova!"), contains(channel)}))
            || m_peer->hasLine(allOf({numeric("353"), contains(channel), [](const std::string &line) {
                   // The names after the last " :", each perhaps behind a prefix symbol.
                   const size_t names = line.rfind(" :");
                   // Without " :" the whole line is split. Otherwise only the names after the last
                   // one are taken.
                   QStringList list = toQ(line.substr(names == std::string::npos ? 0 : names + 2)).split(' ');
                   for (QString &name : list)
                       name.remove(QRegularExpression(QStringLiteral("^[@+%&~]")));
                   return list.contains(QStringLiteral("tova"));
               }}));
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The test fails with a hint when ngircd is not installed.
        QVERIFY2(NgircdServer::available(), "ngircd is not installed (Debian package ngircd)");
        m_home = std::make_unique<TestHome>();
        NgircdConfig config;
        config.motd = "Welcome to the login test\nSecond line of the day";
        QString error;
        QVERIFY2(m_withMotd.start(config, &error), qPrintable(error));
        QVERIFY2(m_withoutMotd.start(NgircdConfig(), &error), qPrintable(error));
    }

    void init()
    {
        m_form = std::make_unique<LoginForm>();
        m_form->setPrompts(std::make_unique<ScriptedPrompts>());
        m_form->Settings->EraseSection("Live");
        m_form->Settings->EraseSection("Live.colors");
        m_peer = std::make_unique<IrcTestClient>("peer");
    }
    void cleanup()
    {
        // The peer quits only when it is still connected. After a server restart it may not be.
        if (m_peer && m_peer->isConnected())
            m_peer->quit();
        m_peer.reset();
        m_form.reset();
    }

    void logsIn_data()
    {
        QTest::addColumn<bool>("motd");
        QTest::newRow("with a message of the day") << true;
        QTest::newRow("without one (422)") << false;
    }
    void logsIn()
    {
        QFETCH(bool, motd);
        NgircdServer &server = motd ? m_withMotd : m_withoutMotd;
        LogOnFailure log(server);
        // The peer joins #tova before tova logs in, so it sees tova's JOIN.
        QVERIFY(m_peer->login(server.port()));
        QVERIFY(m_peer->join("#tova"));
        profile(server);

        m_form->Connection.ConnectProfile("Live");
        QTRY_VERIFY_WITH_TIMEOUT(m_form->Connection.Registered, 10000);
        QVERIFY(m_peer->waitForLine(contains("PRIVMSG peer :performed first")));
        QVERIFY(m_peer->waitForLine(contains("PRIVMSG peer :performed second")));
        QVERIFY(m_peer->waitForLine(allOf({hasCommand("JOIN"), startsWith(":tova!"), contains("#tova")})));
        // The MOTD's second line appears in the status window only on the server that has one.
        QCOMPARE(statusText().find("Second line of the day") != std::string::npos, motd);
        QCOMPARE(toQ(m_form->Connection.NetworkName), QStringLiteral("generic"));
        QVERIFY(!m_form->Connection.ListModes.empty()); // the shipped generic.ini

        // The server reports the user modes the profile asked for.
        m_form->ProcessCommand("MODE tova");
        QTRY_VERIFY(m_form->InvisibleItem->isChecked() && m_form->WallopsItem->isChecked());
        QVERIFY(m_form->Connection.UserModes.find('i') != std::string::npos);
        QVERIFY(m_form->Connection.UserModes.find('w') != std::string::npos);
        QVERIFY(!m_form->ServerNoticesItem->isChecked());
    }

    // Last: it restarts its server.
    void rejoinsAfterTheServerDroppedIt()
    {
        LogOnFailure log(m_withoutMotd);
        profile(m_withoutMotd);
        set("AutoJoinChannel", "");
        set("PerformOnStartup", "");
        setBool("ReconnectOnDisconnect", true);
        m_form->Settings->WriteInteger("Live", "ReconnectDelay", 1);
        m_form->Connection.ConnectProfile("Live");
        QTRY_VERIFY_WITH_TIMEOUT(m_form->Connection.Registered, 10000);
        QTRY_VERIFY(!m_form->Connection.AutoJoinDue); // the reconnect has no auto-join to make up for
        // The channel windows come from the JOIN events of the channel issue; until then the test
        // opens them itself.
        TMDIChild *a = nullptr, *b = nullptr;
        m_form->FindChatWindow("#one", a, true);
        m_form->FindChatWindow("#two", b, true);
        QVERIFY(a && b);

        QString error;
        // Restarting drops the connection. The client must first show it has lost registration
        // with a reconnect pending, and then register again.
        QVERIFY2(m_withoutMotd.restart(&error), qPrintable(error));
        QTRY_VERIFY_WITH_TIMEOUT(!m_form->Connection.Registered && m_form->Connection.ReconnectPending, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(m_form->Connection.Registered, 15000);
        QVERIFY(!m_form->Connection.ReconnectPending);
        // The restart also dropped the peer, which logs in again before joining the two channels.
        QVERIFY(m_peer->login(m_withoutMotd.port()));
        QVERIFY(m_peer->join("#one"));
        QVERIFY(m_peer->join("#two"));
        QTRY_VERIFY_WITH_TIMEOUT(peerSeesTovaIn("#one") && peerSeesTovaIn("#two"), 10000);
        QVERIFY(!m_form->AutoJoinTimer->isActive());
    }
};

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    // QApplication is needed for the widgets. RunEachTestObject runs both test classes with the
    // same arguments.
    return RunEachTestObject<TestLogin, TestLoginLive>(argc, argv);
}
#include "test_login.moc"
