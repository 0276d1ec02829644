// The server connection: a profile's connect with its identity prompts, registration (PASS, NICK,
// USER, the ParaChat variant), the nick retry while logging in, the HTTP proxy's request, the end
// of a connection (asked for, lost, with the reconnect countdown), /QUIT with its time-out, the main
// window's close, the state trace and the start-up without an activation: against a scripted
// server. Then through real proxies (dante for SOCKS 4 and 5, tinyproxy for HTTP CONNECT) and
// against the real IRC server ngircd.
#include "app/mainform.h"
#include "chat/childwin.h"
#include "commands/commandtable.h"
#include "net/wsocket.h"
#include "shared/askqueue.h"
#include "shared/language.h"
#include "shared/settingsstore.h"
#include "shared/textcodec.h"
#include "shared/texts.h"
#include "support/builtinrecordingform.h"
#include "support/danteserver.h"
#include "support/fakeserver.h"
#include "support/inspircdserver.h"
#include "support/ircsession.h"
#include "support/logonfailure.h"
#include "support/multitest.h"
#include "support/irctestclient.h"
#include "support/ngircdserver.h"
#include "support/scriptedprompts.h"
#include "support/testhome.h"
#include "support/tinyproxyserver.h"

#include <QApplication>
#include <QEventLoop>
#include <QRegularExpression>
#include <QSystemTrayIcon>
#include <QTcpServer>
#include <QTimer>
#include <QToolButton>
#include <QtTest>
#include <memory>
#include <utility>

using Strings = std::vector<std::string>;
Q_DECLARE_METATYPE(Strings)
Q_DECLARE_METATYPE(std::string)

namespace {

using Kind = ScriptedPrompts::Kind;

QList<QByteArray> Bytes(const Strings &lines)
{
    QList<QByteArray> out;
    for (const std::string &line : lines)
        out.push_back(QByteArray::fromStdString(line));
    return out;
}

// The lines that begin with prefix.
QList<QByteArray> Starting(const QList<QByteArray> &lines, const QByteArray &prefix)
{
    QList<QByteArray> out;
    for (const QByteArray &line : lines)
        if (line.startsWith(prefix))
            out.push_back(line);
    return out;
}

// A port on 127.0.0.1 where nothing listens.
std::string ClosedPort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return "1";
    const std::string port = std::to_string(probe.serverPort());
    probe.close();
    return port;
}

// Records the start-up's commands instead of running them.
class StartUpForm : public BuiltInRecordingForm
{
public:
    StartUpForm() { RecordedBuiltIns = {"/NEW", "/PROFILES"}; }
};

} // namespace

// ====================================================================== against a scripted server

class TestConnection : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestHome> m_home;
    std::unique_ptr<FakeServer> m_server;
    std::unique_ptr<IrcSession> m_session;

    TMainForm &form() { return m_session->form(); }
    ScriptedPrompts &prompts() { return m_session->prompts(); }
    bool statusHas(const std::string &text) { return m_session->statusText().find(text) != std::string::npos; }

    // A session whose profile "Fake" points at the scripted server.
    void makeSession(const IrcSession::Settings &extra = {}, std::initializer_list<const char *> plain = {})
    {
        m_session = std::make_unique<IrcSession>();
        m_session->writeDirectProfile("Fake", m_server->portText(), "tova", extra, plain);
    }
    // Connects and waits for the USER line at the server (the registration is complete then).
    bool connectAndRegister() { return m_session->registerWith(*m_server, "Fake"); }
    // Connects and lets the server end the login.
    bool logIn() { return connectAndRegister() && m_session->endLogin(*m_server); }
    // The lines the client sent on the latest connection, up to and with the first USER line.
    QList<QByteArray> registration()
    {
        QList<QByteArray> result;
        for (const QByteArray &line : m_server->lines()) {
            result.push_back(line);
            if (line.startsWith("USER "))
                break;
        }
        return result;
    }
    // Waits until every line sent so far has been handled by the client.
    bool settle()
    {
        static int count = 0;
        const QByteArray marker = "mark" + QByteArray::number(++count);
        m_server->send("PING :" + marker + "\r\n");
        return m_server->waitForLine("PONG " + marker);
    }
    // Drops the client on connection and lets it log in again; the new connection's number, or -1.
    int reconnect(int connection)
    {
        const int next = m_server->connectionCount();
        m_server->closeConnection(connection);
        if (!QTest::qWaitFor([&] { return form().Connection.ReconnectTicks > 0; }, 5000))
            return -1;
        m_session->tick(form().Connection.ReconnectTicks);
        if (!m_server->waitForConnections(next + 1) || !m_server->waitForLine("USER ", next))
            return -1;
        if (!m_session->endLogin(*m_server, next))
            return -1;
        QTest::qWait(50); // the end of the login runs its commands once its handler has returned
        return settle() ? next : -1;
    }
    // The channels that the JOIN lines of connection asked for, in order (a comma list counts
    // each of its channels).
    QList<QByteArray> joinedOn(int connection)
    {
        QList<QByteArray> channels;
        for (const QByteArray &line : Starting(m_server->lines(connection), "JOIN "))
            channels << line.mid(5).trimmed().split(' ').first().split(',');
        return channels;
    }
    // Steps the main timer until the JOINs of connection have named count channels (or a while
    // has passed), then the channels they named, sorted.
    QList<QByteArray> joinedAfterTicks(int connection, qsizetype count)
    {
        for (int tick = 0; tick < 200 && joinedOn(connection).size() < count; ++tick) {
            m_session->tick();
            QTest::qWait(5);
        }
        settle();
        return Sorted(joinedOn(connection));
    }
    static QList<QByteArray> Sorted(QList<QByteArray> list)
    {
        std::sort(list.begin(), list.end());
        return list;
    }
    int channelWindows()
    {
        const std::vector<TMDIChild *> windows = form().ChatWindows();
        return int(std::count_if(windows.begin(), windows.end(), [](TMDIChild *w) { return w->Kind() == wkChannel; }));
    }
    // The server joins the client to these channels by itself.
    void serverJoins(const QList<QByteArray> &channels, int connection)
    {
        QByteArray lines;
        for (const QByteArray &channel : channels)
            lines += ":tova!u@h JOIN :" + channel + "\r\n";
        m_server->send(lines, connection);
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_home = std::make_unique<TestHome>();
        m_server = std::make_unique<FakeServer>();
        QVERIFY(m_server->start());
    }
    void cleanup()
    {
        m_session.reset();
        m_server->setLineHandler({});
    }

    // ------------------------------------------------------------------ start-up
    // First: no window has been shown in this process, so no activation comes.
    void startUpRunsWithoutAnActivation()
    {
        StartUpForm form;
        form.setPrompts(std::make_unique<ScriptedPrompts>());
        QVERIFY(QGuiApplication::applicationState() != Qt::ApplicationActive);
        form.Connection.HookApplicationActivation();
        QVERIFY(form.Connection.FirstActivation);
        QTRY_COMPARE_WITH_TIMEOUT(form.Calls.size(), size_t(1), 5000);
        QVERIFY(!form.Connection.FirstActivation);
        QTest::qWait(300);
        QCOMPARE(form.Calls.size(), size_t(1)); // once
    }

    void startUpAfterTheFirstActivationOnly()
    {
        StartUpForm form;
        form.setPrompts(std::make_unique<ScriptedPrompts>());
        form.Connection.HookApplicationActivation();
        form.show();
        QTRY_COMPARE_WITH_TIMEOUT(form.Calls.size(), size_t(1), 5000);
        QVERIFY(!form.Connection.FirstActivation);
        form.Connection.OnAppActivate();
        QTest::qWait(2000); // past the time the start-up would wait for an activation
        QCOMPARE(form.Calls.size(), size_t(1));
    }

    // ------------------------------------------------------------------ registration
    void registersWithTheProfile_data()
    {
        QTest::addColumn<IrcSession::Settings>("settings");
        QTest::addColumn<Strings>("lines");

        QTest::newRow("nick and user")
            << IrcSession::Settings{} << Strings{"NICK tova", "USER tovauser LOCALHOST 127.0.0.1 :Tova Test"};
        QTest::newRow("a password goes first, as stored")
            << IrcSession::Settings{{"Password", "p%%NICKNAME%%;;x y"}}
            << Strings{"PASS p%%NICKNAME%%;;x y", "NICK tova", "USER tovauser LOCALHOST 127.0.0.1 :Tova Test"};
        QTest::newRow("the user name's variables")
            << IrcSession::Settings{{"UserName", "%%NICKNAME%%"}, {"RealName", "I am %%NICKNAME%%"}}
            << Strings{"NICK tova", "USER tova LOCALHOST 127.0.0.1 :I am tova"};
        QTest::newRow("ParaChat") << IrcSession::Settings{{"ParaChat", "1"}}
                                  << Strings{"MODE paraver 206", "USER tova LOCALHOST :Tova Test"};
    }
    void registersWithTheProfile()
    {
        QFETCH(IrcSession::Settings, settings);
        QFETCH(Strings, lines);
        makeSession(settings, {"ParaChat"});
        QVERIFY(connectAndRegister());
        QCOMPARE(registration(), Bytes(lines));
        QVERIFY(form().Connection.Online);
        QVERIFY(!form().Connection.Registered);
        QCOMPARE(form().Profile.Name, std::string("Fake"));
        QVERIFY(!form().stopbutton->isHidden());
        QVERIFY(form().Connectbutton->isHidden());
        QVERIFY(statusHas(form().Profile.Lang(Text::Connecting, std::string("127.0.0.1"))));
        if (form().Profile.ProfileBool("ParaChat", false))
            QCOMPARE(form().Connection.ChanModes, TChanModes{});
    }

    void anEmptyIdentityIsAskedFor()
    {
        makeSession({{"NickName", ""}, {"UserName", ""}, {"RealName", ""}});
        prompts().answerText("guest");
        prompts().answerText("%%NICKNAME%%"); // the offered user name, unchanged
        prompts().answerText("Mr %%NICKNAME%%");
        QVERIFY(connectAndRegister());
        QCOMPARE(registration(), (QList<QByteArray>{"NICK guest", "USER guest LOCALHOST 127.0.0.1 :Mr guest"}));
        const auto asked = prompts().askedOf(Kind::Input);
        QCOMPARE(asked.size(), size_t(3));
        QCOMPARE(asked[0].caption, form().Profile.Lang(Text::NicknameCaption));
        QCOMPARE(asked[0].text, form().Profile.Lang(Text::EnterNickname));
        QVERIFY2(QRegularExpression("^GUEST\\d{1,4}$").match(QString::fromStdString(asked[0].initial)).hasMatch(),
                 asked[0].initial.c_str());
        QCOMPARE(asked[1].caption, form().Profile.Lang(Text::UserNameCaption));
        QCOMPARE(asked[1].initial, std::string("%%NICKNAME%%"));
        QCOMPARE(asked[2].caption, form().Profile.Lang(Text::RealNameCaption));
        QCOMPARE(asked[2].initial, std::string("%%NICKNAME%%"));
        QCOMPARE(form().Connection.UserName, std::string("%%NICKNAME%%")); // expanded only on its way out
        // The typed nick is the profile's from now on, in the file at once; the other answers
        // are this connection's only.
        const SettingsStore reread(form().Settings->fileName());
        QCOMPARE(reread.ReadSetting("Fake", "NickName"), std::string("guest"));
        QCOMPARE(reread.ReadSetting("Fake", "UserName"), std::string());
    }

    void aCancelledIdentityPromptEndsTheAttempt_data()
    {
        QTest::addColumn<IrcSession::Settings>("settings");
        QTest::addColumn<int>("answered"); // prompts answered before the cancelled one
        QTest::addColumn<int>("text");
        QTest::newRow("nick") << IrcSession::Settings{{"NickName", ""}} << 0 << 78;
        QTest::newRow("user name") << IrcSession::Settings{{"UserName", ""}} << 0 << 87;
        QTest::newRow("real name after the user name") << IrcSession::Settings{{"UserName", ""}, {"RealName", ""}}
                                                       << 1 << 90;
    }
    void aCancelledIdentityPromptEndsTheAttempt()
    {
        QFETCH(IrcSession::Settings, settings);
        QFETCH(int, answered);
        QFETCH(int, text);
        makeSession(settings);
        for (int i = 0; i < answered; ++i)
            prompts().answerText("someone");
        prompts().cancel();
        const int before = m_server->connectionCount();
        m_session->connect("Fake");
        QVERIFY(m_session->waitForStatus(form().Profile.Lang(text)));
        QTest::qWait(100);
        QCOMPARE(m_server->connectionCount(), before);
        QCOMPARE(form().Profile.Name, std::string("Default"));
        QVERIFY(!form().Connectbutton->isHidden());
        QCOMPARE(form().Connection.ServerSocket->State(), int(wsClosed));
    }

    void anEmptyHostIsAskedFor()
    {
        makeSession({{"HostName", ""}});
        prompts().cancel();
        m_session->connect("Fake");
        const auto asked = prompts().askedOf(Kind::Input);
        QCOMPARE(asked.size(), size_t(1));
        QCOMPARE(asked[0].caption, form().Profile.Lang(Text::ServerCaption));
        QCOMPARE(asked[0].text, form().Profile.Lang(Text::EnterServer));
        QVERIFY(statusHas(form().Profile.Lang(Text::NoServerCancelled)));
        // The profile stays chosen, and the stop button visible.
        QCOMPARE(form().Profile.Name, std::string("Fake"));
        QVERIFY(!form().stopbutton->isHidden());

        prompts().answerText("127.0.0.1");
        QVERIFY(connectAndRegister());
        QCOMPARE(form().Connection.ServerHost, std::string("127.0.0.1"));
    }

    void aFailedLookUpReturnsToDisconnected()
    {
        makeSession({{"FWType", "PROXY"}, {"FWHost", ""}, {"FWPort", "8080"}});
        m_session->connect("Fake");
        QVERIFY(m_session->waitForStatus(form().Profile.Lang(Text::CannotReachServer, std::string("127.0.0.1"), std::string("No host name to look up"))));
        QCOMPARE(form().Profile.Name, std::string("Default"));
    }

    void aFailedConnectKeepsTheProfile()
    {
        makeSession({{"PortName", ClosedPort()}});
        m_session->connect("Fake");
        QVERIFY(m_session->waitForStatus(form().Profile.Lang(Text::CannotConnect, std::string("Connection refused"))));
        QCOMPARE(form().Profile.Name, std::string("Fake"));
        QVERIFY(form().stopbutton->isHidden());
        QVERIFY(!form().Connectbutton->isHidden());
        QVERIFY(!form().Connection.Registered);
        QVERIFY(!form().Connection.Online);
    }

    void connectingWhileLoggedInAsksFirst()
    {
        makeSession();
        QVERIFY(logIn());
        const int first = m_server->connectionCount() - 1;
        prompts().answerNo();
        form().ProcessCommand("/CONNECTPROFILE Fake");
        QCOMPARE(prompts().askedOf(Kind::YesNo).size(), size_t(1));
        QCOMPARE(prompts().askedOf(Kind::YesNo)[0].text, form().Profile.Lang(Text::ConfirmProfileSwitch));
        QVERIFY(form().Connection.Registered);
        QVERIFY(form().Connection.ServerConnected());

        prompts().answerYes();
        form().ProcessCommand("/CONNECTPROFILE Fake");
        QVERIFY(m_server->waitForDisconnect(first));
        QVERIFY(m_server->waitForConnections(first + 2));
        QVERIFY(m_server->waitForLine("USER "));
        QVERIFY(!form().Connection.Registered);
        QVERIFY(statusHas(form().Profile.Lang(Text::Disconnected, std::string("127.0.0.1"))));
        // While only connecting, nothing is asked.
        form().ProcessCommand("/CONNECTPROFILE Fake");
        QCOMPARE(prompts().askedOf(Kind::YesNo).size(), size_t(2));
    }

    // ------------------------------------------------------------------ nick retry
    void aRejectedNickIsRetried_data()
    {
        QTest::addColumn<std::string>("alternative");
        QTest::addColumn<Strings>("tries"); // NICK lines after the first, before the prompt

        QTest::newRow("the alternative, then the prompt") << std::string("tova_") << Strings{"NICK tova_"};
        QTest::newRow("no alternative") << std::string() << Strings{};
        QTest::newRow("an alternative equal to the preferred nick") << std::string("tova") << Strings{};
        QTest::newRow("an alternative that expands to the preferred nick") << std::string("%%NickName%%")
                                                                           << Strings{};
        QTest::newRow("an alternative with a variable") << std::string("%%NickName%%_2") << Strings{"NICK tova_2"};
        QTest::newRow("cut to the server's nick length") << std::string("averyveryverylongnick")
                                                         << Strings{"NICK averyvery"};
    }
    void aRejectedNickIsRetried()
    {
        QFETCH(std::string, alternative);
        QFETCH(Strings, tries);
        makeSession({{"Alternative", alternative}});
        QVERIFY(connectAndRegister());
        qsizetype from = m_server->lines().size();
        for (size_t i = 0; i < tries.size(); ++i) {
            m_server->send(":srv 433 * x :Nickname is already in use\r\n");
            QVERIFY(m_server->waitForLine(QByteArray::fromStdString(tries[i])));
            QVERIFY(statusHas(form().Profile.Lang(Text::NickTakenTrying, tries[i].substr(5))));
        }
        QVERIFY(prompts().askedOf(Kind::Input).empty());
        prompts().answerText("picked");
        m_server->send(":srv 433 * x :Nickname is already in use\r\n");
        QVERIFY(m_server->waitForLine("NICK picked"));
        const auto asked = prompts().askedOf(Kind::Input);
        QCOMPARE(asked.size(), size_t(1));
        QCOMPARE(asked[0].caption, form().Profile.Lang(Text::NickNotAccepted));
        QCOMPARE(asked[0].text, form().Profile.Lang(Text::EnterAnotherNick));
        QVERIFY2(QRegularExpression("^USER\\d{1,5}$").match(QString::fromStdString(asked[0].initial)).hasMatch(),
                 asked[0].initial.c_str());
        QCOMPARE(form().Connection.CurrentNick, std::string("picked"));
        QCOMPARE(Starting(m_server->lines().mid(from), "NICK ").size(), qsizetype(tries.size() + 1));

        // Rejected once more: the prompt again (the user decides when to stop).
        prompts().cancel();
        m_server->send(":srv 432 * picked :Erroneous nickname\r\n");
        QVERIFY(m_server->waitForDisconnect());
        QVERIFY(statusHas(form().Profile.Lang(Text::NoNickCancelled)));
        QCOMPARE(form().Profile.Name, std::string("Default"));
    }

    // The question for another nick waits until the line handler has returned: while it is open
    // the socket is read, so a PING is answered and a close is noticed.
    void theNickQuestionLetsTheSocketBeRead_data()
    {
        QTest::addColumn<bool>("closed"); // the server closes while the question is open
        QTest::newRow("a PING is answered") << false;
        QTest::newRow("a close is noticed and reconnected") << true;
    }
    void theNickQuestionLetsTheSocketBeRead()
    {
        QFETCH(bool, closed);
        makeSession({{"Alternative", "tova_"}, {"ReconnectOnDisconnect", "1"}, {"ReconnectDelay", "1"}},
                    {"ReconnectOnDisconnect", "ReconnectDelay"});
        QVERIFY(connectAndRegister());
        const int connection = m_server->connectionCount() - 1;
        bool insideAHandler = true, seen = false;
        prompts().whileOpen = [&](const ScriptedPrompts::Question &) {
            insideAHandler = !form().Connection.LineHandlerLevels.empty();
            if (closed) {
                m_server->closeConnection(connection);
                seen = QTest::qWaitFor([&] { return form().Connection.ReconnectPending; }, 3000);
            } else {
                m_server->send("PING :while-asked\r\n", connection);
                seen = m_server->waitForLine("PONG while-asked", connection, 3000);
            }
        };
        prompts().answerText("picked");
        m_server->send(":srv 433 * tova :in use\r\n:srv 433 * tova_ :in use\r\n");
        QVERIFY(QTest::qWaitFor([&] { return !prompts().askedOf(Kind::Input).empty(); }, 5000));
        QVERIFY(seen);
        QVERIFY(!insideAHandler);
        if (!closed) {
            QVERIFY(m_server->waitForLine("NICK picked"));
            return;
        }
        // The connection that ended does not get the answer: the next attempt registers with it.
        QVERIFY(!m_server->lines(connection).contains("NICK picked"));
        m_session->tick(3);
        QVERIFY(m_server->waitForConnections(connection + 2));
        QVERIFY(m_server->waitForLine("USER ", connection + 1));
        QCOMPARE(registration().first(), QByteArray("NICK picked"));
    }

    // Both nicks are refused and, while the question is open, the server closes the connection
    // that has not logged in. One question serves the login over its reconnects: the answer goes
    // to the attempt registering then, or to the next one while the client waits; a question whose
    // login has ended is closed. The login that finally ends joins the profile's channel, as a
    // first login does.
    void theNickQuestionOutlivesAReconnect_data()
    {
        QTest::addColumn<QString>("when");
        QTest::newRow("answered while waiting to reconnect") << "waiting";
        QTest::newRow("answered after the reconnect") << "reconnected";
        QTest::newRow("closed: the next attempt logged in") << "logged in";
        QTest::newRow("closed: no reconnect follows") << "no reconnect";
    }
    void theNickQuestionOutlivesAReconnect()
    {
        QFETCH(QString, when);
        const bool reconnect = when != "no reconnect";
        makeSession({{"Alternative", "tova_"}, {"AutoJoinChannel", "#auto"},
                     {"ReconnectOnDisconnect", reconnect ? "1" : "0"}, {"ReconnectDelay", "1"}},
                    {"ReconnectOnDisconnect", "ReconnectDelay"});
        QVERIFY(connectAndRegister());
        const int first = m_server->connectionCount() - 1, second = first + 1;
        bool opened = false;
        prompts().whileOpen = [&](const ScriptedPrompts::Question &) {
            if (std::exchange(opened, true))
                return;
            m_server->closeConnection(first);
            if (!reconnect) {
                QVERIFY(m_session->waitForClosed());
                return;
            }
            QVERIFY(QTest::qWaitFor([&] { return form().Connection.ReconnectTicks > 0; }, 3000));
            if (when == "waiting")
                return;
            m_session->tick(2);
            QVERIFY(m_server->waitForConnections(second + 1));
            QVERIFY(m_server->waitForLine("USER ", second));
            if (when == "logged in") {
                m_server->send(":srv 001 tova_ :Welcome\r\n:srv 376 tova_ :End of /MOTD command.\r\n", second);
                QVERIFY(QTest::qWaitFor([&] { return form().Connection.Registered; }, 3000));
                return;
            }
            // This attempt's nicks are refused too: no second question.
            m_server->send(":srv 433 * tova_ :in use\r\n", second);
            QVERIFY(m_server->waitForLine("NICK tova", second));
            m_server->send(":srv 433 * tova :in use\r\nPING :refused\r\n", second);
            QVERIFY(m_server->waitForLine("PONG refused", second));
        };
        prompts().answerText("picked");
        m_server->send(":srv 433 * tova :in use\r\n:srv 433 * tova_ :in use\r\n", first);
        QVERIFY(QTest::qWaitFor([&] { return opened && form().Connection.NickQuestions.Items.empty(); }, 8000));
        QVERIFY(!m_server->lines(first).contains("NICK picked"));

        const auto asked = prompts().askedOf(Kind::Input);
        QCOMPARE(asked.size(), size_t(1));
        const bool closed = when == "logged in" || when == "no reconnect";
        QCOMPARE(asked[0].closed, closed);
        QCOMPARE(prompts().pendingAnswers(), size_t(closed ? 1 : 0));
        QVERIFY(!statusHas(form().Profile.Lang(Text::NoNickCancelled)));
        if (when == "no reconnect") {
            m_session->tick(4);
            QTest::qWait(100);
            QCOMPARE(m_server->connectionCount(), second);
            return;
        }
        if (when == "waiting") {
            m_session->tick(2);
            QVERIFY(m_server->waitForConnections(second + 1));
            QVERIFY(m_server->waitForLine("USER ", second));
            QCOMPARE(registration().first(), QByteArray("NICK picked"));
        } else if (when == "reconnected") {
            QVERIFY(m_server->waitForLine("NICK picked", second));
        } else {
            QVERIFY(!m_server->lines(second).contains("NICK picked"));
        }
        if (!form().Connection.Registered)
            m_server->send(":srv 001 picked :Welcome\r\n:srv 376 picked :End of /MOTD command.\r\n", second);
        QVERIFY(m_server->waitForLine("JOIN #auto", second));
        QCOMPARE(prompts().askedOf(Kind::Input).size(), size_t(1));
    }

    // A question or its action that fails is said and dropped, and the questions after it, and
    // those queued later, are still asked.
    void aFailingQuestionDoesNotStopTheAskQueue_data()
    {
        QTest::addColumn<bool>("inTheAction"); // the failure comes from the action, not the question
        QTest::newRow("the question fails") << false;
        QTest::newRow("its action fails") << true;
    }
    void aFailingQuestionDoesNotStopTheAskQueue()
    {
        QFETCH(bool, inTheAction);
        QObject context;
        std::vector<int> asked, done;
        std::vector<std::string> failures;
        AskQueue<int> queue(
            &context,
            [&](const int &item) {
                asked.push_back(item);
                if (item == 1 && !inTheAction)
                    throw std::runtime_error("no dialog");
                return true;
            },
            [&](const int &item) {
                if (item == 1 && inTheAction)
                    throw std::runtime_error("no file");
                done.push_back(item);
            },
            [&](const std::string &what) { failures.push_back(what); });
        queue.Push(1);
        queue.Push(2);
        QVERIFY(QTest::qWaitFor([&] { return queue.Items.empty(); }, 2000));
        queue.Push(3);
        QVERIFY(QTest::qWaitFor([&] { return queue.Items.empty(); }, 2000));
        QCOMPARE(asked, (std::vector<int>{1, 2, 3}));
        QCOMPARE(done, (std::vector<int>{2, 3}));
        QCOMPARE(failures.size(), std::size_t(1));
    }

    void givingUpDuringTheLoginNeverReconnects()
    {
        makeSession({{"ReconnectOnDisconnect", "1"}, {"ReconnectDelay", "1"}},
                    {"ReconnectOnDisconnect", "ReconnectDelay"});
        QVERIFY(connectAndRegister());
        const int before = m_server->connectionCount();
        prompts().cancel();
        m_server->send(":srv 433 * tova :in use\r\n");
        QVERIFY(m_server->waitForDisconnect());
        QVERIFY(m_session->waitForClosed());
        QCOMPARE(form().Connection.ReconnectTicks, -1);
        QVERIFY(!form().Connection.ReconnectPending);
        QVERIFY(!statusHas(form().Profile.Lang(Text::ReconnectingIn, std::string("1"))));
        m_session->tick(4);
        QTest::qWait(100);
        QCOMPARE(m_server->connectionCount(), before);
    }

    void aNickFromAnEarlierLoginTriesThePreferredFirst()
    {
        makeSession({{"Alternative", "tova_"}});
        QVERIFY(connectAndRegister());
        form().Connection.Online = false;
        // A reconnect keeps the nick in use; the server refuses it.
        form().Connection.CurrentNick = "other";
        form().Connection.ReconnectPending = true;
        form().Connection.ServerSocket->Close();
        form().Connection.Reconnect();
        QVERIFY(m_server->waitForLine("NICK other"));
        m_server->send(":srv 433 * other :in use\r\n");
        QVERIFY(m_server->waitForLine("NICK tova"));
        m_server->send(":srv 433 * tova :in use\r\n");
        QVERIFY(m_server->waitForLine("NICK tova_"));
        prompts().cancel();
        m_server->send(":srv 433 * tova_ :in use\r\n");
        QVERIFY(m_server->waitForDisconnect());
        QCOMPARE(prompts().askedOf(Kind::Input).size(), size_t(1));
    }

    // ------------------------------------------------------------------ HTTP proxy by hand
    void theHttpProxyGetsOneRequest()
    {
        makeSession({{"FWType", "PROXY"}, {"FWHost", "127.0.0.1"}, {"FWPort", m_server->portText()},
                     {"HostName", "irc.example"}, {"PortName", "6667"}});
        const int before = m_server->connectionCount();
        m_session->connect("Fake");
        QVERIFY(m_server->waitForConnections(before + 1));
        const QByteArray request("CONNECT irc.example:6667 HTTP/1.0\r\n\r\n");
        QVERIFY(m_server->waitForReceived(request.size()));
        QTest::qWait(200); // nothing more comes
        QCOMPARE(m_server->received(), request);
        QVERIFY(form().Connection.Tunnelling);
        QVERIFY(!form().Connection.Online);
        m_server->send("HTTP/1.0 200 Connection established\r\nProxy-agent: fake/1.0\r\n\r\n");
        QVERIFY(m_server->waitForLine("USER "));
        QCOMPARE(m_server->lines().mid(1), (QList<QByteArray>{"", "NICK tova", "USER tovauser LOCALHOST irc.example :Tova Test"}));
        QVERIFY(!form().Connection.Tunnelling);
        QVERIFY(form().Connection.Online);
        // A status line once the tunnel stands is a server line like any other.
        form().LastStatusText.clear();
        QVERIFY(settle());
        m_server->send("HTTP/1.0 200 again\r\n");
        QVERIFY(m_session->waitForStatus("again  "));
        QVERIFY(!m_server->lines().mid(4).contains("NICK tova"));
    }

    void aRefusingHttpProxyIsShown()
    {
        makeSession({{"FWType", "PROXY"}, {"FWHost", "127.0.0.1"}, {"FWPort", m_server->portText()}});
        const int before = m_server->connectionCount();
        m_session->connect("Fake");
        QVERIFY(m_server->waitForConnections(before + 1));
        QVERIFY(m_server->waitForReceivedContains("\r\n\r\n"));
        m_server->send("HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic\r\n\r\n");
        QVERIFY(m_session->waitForStatus("PROXY: 407 Proxy Authentication Required"));
        QVERIFY(form().Connection.ServerConnected()); // open until the proxy closes it
        QVERIFY(form().Connection.Tunnelling);
    }

    // ------------------------------------------------------------------ the end of a connection
    void aLostConnectionStrikesOutTheWindows()
    {
        makeSession();
        QVERIFY(logIn());
        TMDIChild *channel = nullptr, *query = nullptr;
        form().FindChatWindow("#c", channel, true);
        form().FindChatWindow("bob", query, true);
        QVERIFY(channel && query);
        // Lines waiting in the queue go with the connection.
        form().Settings->WriteBool("Fake", "EnableFloodProtection", true);
        form().Settings->WriteInteger("Fake", "MaxBytesPerSec", 2);
        form().Connection.SentBytes = 1000;
        form().ProcessCommand("PRIVMSG #c :one;;PRIVMSG #c :two");
        QCOMPARE(form().Connection.SendQueue.size(), size_t(2));

        m_server->closeConnection();
        QVERIFY(m_session->waitForClosed());
        QVERIFY(channel->SwitchButton->font().strikeOut());
        QVERIFY(query->SwitchButton->font().strikeOut());
        QCOMPARE(form().ChatWindows().size(), size_t(3)); // the windows stay
        std::string lost = form().Profile.Lang(Text::ConnectionLost, std::string("127.0.0.1"), std::string("@"));
        lost.erase(lost.find('@'));
        QVERIFY(!statusHas(lost)); // a clean close is no error
        QVERIFY(statusHas(form().Profile.Lang(Text::LineNotSent)));
        QVERIFY(form().Connection.SendQueue.empty());
        QCOMPARE(form().Connection.SentBytes, 0);
        QVERIFY(!form().Connection.Registered);
        QVERIFY(!form().Connection.Online);
        QCOMPARE(form().Profile.Name, std::string("Fake"));
        QVERIFY(form().stopbutton->isHidden());
        QVERIFY(!form().Connectbutton->isHidden());
        QCOMPARE(form().Connection.ReconnectTicks, -1);
        QVERIFY(!form().Connection.ReconnectPending);

        // A connection that ends with an error says so.
        form().Connection.onSockClose(wsErrTimedOut);
        QVERIFY(statusHas(form().Profile.Lang(Text::ConnectionLost, std::string("127.0.0.1"), WSocketErrorDesc(wsErrTimedOut))));
    }

    void aLostConnectionReconnects_data()
    {
        QTest::addColumn<int>("delay");
        QTest::addColumn<int>("ticks"); // -1: never
        QTest::newRow("3 seconds: the sixth tick") << 3 << 6;
        QTest::newRow("1 second: the second tick") << 1 << 2;
        QTest::newRow("0: never") << 0 << -1;
    }
    void aLostConnectionReconnects()
    {
        QFETCH(int, delay);
        QFETCH(int, ticks);
        makeSession({{"ReconnectOnDisconnect", "1"}, {"ReconnectDelay", std::to_string(delay)}},
                    {"ReconnectOnDisconnect", "ReconnectDelay"});
        QVERIFY(logIn());
        form().Connection.CurrentNick = "kept";
        const int before = m_server->connectionCount();
        m_server->closeConnection();
        QVERIFY(m_session->waitForClosed());
        QVERIFY(statusHas(form().Profile.Lang(Text::ReconnectingIn, std::to_string(delay))));
        QVERIFY(form().Connection.ReconnectPending);
        QVERIFY(!form().stopbutton->isHidden());
        QVERIFY(form().Connectbutton->isHidden());
        QCOMPARE(form().Connection.ReconnectTicks, delay * 2);

        const int limit = ticks < 0 ? 10 : ticks - 1;
        for (int i = 0; i < limit; ++i)
            m_session->tick();
        QTest::qWait(100);
        QCOMPARE(m_server->connectionCount(), before);
        if (ticks < 0)
            return;
        m_session->tick();
        QVERIFY(m_server->waitForConnections(before + 1));
        QVERIFY(m_server->waitForLine("USER "));
        QCOMPARE(registration().first(), QByteArray("NICK kept")); // the nick of the lost connection
        QVERIFY(form().Connection.ReconnectPending); // until the login ends and the channels are rejoined
    }

    // A reconnect ends in the channels of the open windows and in those the last login set out to
    // join and never got into, each joined once: the connection drops during the perform list,
    // before the server answers the JOIN, after it forwarded the JOIN, or after the channels were
    // joined (one of them by the perform list, which joins it again itself).
    void aReconnectJoinsWhatTheLastLoginSetOutTo_data()
    {
        QTest::addColumn<std::string>("perform");
        QTest::addColumn<std::string>("autoJoin");
        QTest::addColumn<QByteArray>("dropOn"); // the server drops the client when this line comes
        QTest::addColumn<QByteArray>("answer"); // after sending this
        QTest::addColumn<QList<QByteArray>>("joins"); // the JOIN lines of the reconnect, in order
        QTest::newRow("a drop during the perform list's pause")
            << std::string("\"PRIVMSG NickServ :identify\",\"/SLEEP 300\"") << std::string("#auto")
            << QByteArray("PRIVMSG NickServ") << QByteArray() << QList<QByteArray>{"JOIN #auto "};
        QTest::newRow("a drop before the JOIN is answered")
            << std::string() << std::string("#auto") << QByteArray("JOIN #auto") << QByteArray()
            << QList<QByteArray>{"JOIN #auto "};
        QTest::newRow("a drop after the JOIN was forwarded")
            << std::string() << std::string("#auto") << QByteArray("JOIN #auto")
            << QByteArray(":srv 470 tova #auto #fwd :Forwarding to another channel\r\n")
            << QList<QByteArray>{"JOIN #fwd "};
        QTest::newRow("a drop after one of the joins was refused")
            << std::string() << std::string("#auto,#banned") << QByteArray("JOIN #auto")
            << QByteArray(":srv 474 tova #banned :Cannot join channel (+b)\r\n") << QList<QByteArray>{"JOIN #auto "};
        QTest::newRow("a drop in the joined channels")
            << std::string("\"/JOIN #perf\"") << std::string("#auto") << QByteArray("JOIN #auto")
            << QByteArray(":tova!u@h JOIN :#perf\r\n:tova!u@h JOIN :#auto\r\n")
            << QList<QByteArray>{"JOIN #perf ", "JOIN #auto "};
    }
    void aReconnectJoinsWhatTheLastLoginSetOutTo()
    {
        QFETCH(std::string, perform);
        QFETCH(std::string, autoJoin);
        QFETCH(QByteArray, dropOn);
        QFETCH(QByteArray, answer);
        QFETCH(QList<QByteArray>, joins);
        makeSession({{"AutoJoinChannel", autoJoin}, {"PerformOnStartup", perform}, {"ReconnectOnDisconnect", "1"},
                     {"ReconnectDelay", "1"}},
                    {"ReconnectOnDisconnect", "ReconnectDelay"});
        const int first = m_server->connectionCount(), second = first + 1;
        m_server->setLineHandler([&](int connection, const QByteArray &line) {
            if (connection != first || !line.startsWith(dropOn))
                return;
            if (!answer.isEmpty())
                m_server->send(answer, first);
            m_server->closeConnection(first);
        });
        QVERIFY(logIn());
        QVERIFY(QTest::qWaitFor([&] { return form().Connection.ReconnectTicks > 0; }, 5000));

        m_session->tick(2);
        QVERIFY(m_server->waitForConnections(second + 1));
        QVERIFY(m_server->waitForLine("USER ", second));
        m_server->send(":srv 001 tova :Welcome\r\n:srv 376 tova :End of /MOTD command.\r\n", second);
        QVERIFY(m_server->waitForLine(joins.last(), second));
        QTest::qWait(300); // an auto-join comes 100 ms after the login
        QVERIFY(settle());
        QCOMPARE(Starting(m_server->lines(second), "JOIN"), joins);
        QVERIFY(!form().Connection.AutoJoinDue);
    }

    // A server that forwards every rejoin to a channel of a new name and joins the client to it,
    // at every reconnect: the forwarded channels are the server's windows, held beyond the cap of
    // the windows the server opens, so each reconnect joins as many channels as the first.
    void aForwardedRejoinOpensNoWindowsBeyondTheCap()
    {
        makeSession({{"ReconnectOnDisconnect", "1"}, {"ReconnectDelay", "1"}}, {"ReconnectOnDisconnect", "ReconnectDelay"});
        form().Connection.MaxChannelWindows = 4;
        QVERIFY(logIn());
        int connection = m_server->connectionCount() - 1;
        serverJoins({"#c1", "#c2", "#c3", "#c4", "#c5", "#c6"}, connection); // four windows, two held
        QVERIFY(settle());
        QCOMPARE(channelWindows(), 4);
        m_server->setLineHandler([&](int at, const QByteArray &line) {
            if (!line.startsWith("JOIN "))
                return;
            QByteArray reply;
            for (const QByteArray &channel : line.mid(5).trimmed().split(' ').first().split(',')) {
                const QByteArray to = channel + "-" + QByteArray::number(at);
                reply += ":srv 470 tova " + channel + " " + to + " :Forwarding to another channel\r\n";
                reply += ":tova!u@h JOIN :" + to + "\r\n";
            }
            m_server->send(reply, at);
        });
        QList<qsizetype> joins;
        for (int round = 0; round < 4; ++round) {
            connection = reconnect(connection);
            QVERIFY(connection >= 0);
            joins << joinedOn(connection).size();
        }
        QCOMPARE(joins, (QList<qsizetype>{4, 4, 4, 4}));
        QCOMPARE(channelWindows(), 4);
    }

    // A rejoin of 500 channels at 512 bytes a second waits behind what the user types meanwhile,
    // and then reaches every channel.
    void aRejoinWaitsBehindTheUsersLines()
    {
        makeSession({{"ReconnectOnDisconnect", "1"}, {"ReconnectDelay", "1"}, {"EnableFloodProtection", "1"},
                     {"MaxBytesPerSec", "512"}},
                    {"ReconnectOnDisconnect", "ReconnectDelay", "EnableFloodProtection", "MaxBytesPerSec"});
        QVERIFY(logIn());
        int connection = m_server->connectionCount() - 1;
        QList<QByteArray> channels;
        for (int i = 0; i < 500; ++i)
            channels << "#channel" + QByteArray::number(i);
        serverJoins(channels, connection);
        QVERIFY(settle());
        QCOMPARE(channelWindows(), 500);

        connection = reconnect(connection);
        QVERIFY(connection >= 0);
        QVERIFY(!joinedOn(connection).isEmpty()); // the rejoin is under way
        form().ProcessCommand("/MSG bob typed meanwhile");
        int ticks = 0;
        while (!m_server->waitForLine("PRIVMSG bob :typed meanwhile", connection, 50) && ticks < 100)
            m_session->tick(), ++ticks;
        QVERIFY2(ticks <= 4, qPrintable(QString::number(ticks) + " ticks"));

        QCOMPARE(joinedAfterTicks(connection, channels.size()), Sorted(channels));
        QCOMPARE(form().Connection.LinesDropped, 0ull);
    }

    // A rejoin larger than the queue's bounds is handed to the queue as it drains: it reaches
    // every window, and nothing is dropped.
    void aRejoinBeyondTheQueuesBoundReachesEveryWindow()
    {
        makeSession({{"ReconnectOnDisconnect", "1"}, {"ReconnectDelay", "1"}, {"EnableFloodProtection", "1"},
                     {"MaxBytesPerSec", "512"}},
                    {"ReconnectOnDisconnect", "ReconnectDelay", "EnableFloodProtection", "MaxBytesPerSec"});
        form().Connection.MaxOwnQueueBytes = form().Connection.MaxFollowOnQueueBytes = 2048;
        QVERIFY(logIn());
        int connection = m_server->connectionCount() - 1;
        QList<QByteArray> channels;
        for (int i = 0; i < 100; ++i) // about 4.8 KB of JOIN lines
            channels << "#a-channel-of-a-long-forwarded-name-" + QByteArray::number(i);
        serverJoins(channels, connection);
        QVERIFY(settle());
        const unsigned long long dropped = form().Connection.LinesDropped; // the joins' queries

        connection = reconnect(connection);
        QVERIFY(connection >= 0);
        QCOMPARE(joinedAfterTicks(connection, channels.size()), Sorted(channels));
        QCOMPARE(form().Connection.LinesDropped, dropped);
    }

    // The link drops while the rejoin is still being handed to the queue: the next login joins
    // every window again and the carried join that had not gone out yet.
    void aDropDuringTheRejoinLosesNothing()
    {
        makeSession({{"ReconnectOnDisconnect", "1"}, {"ReconnectDelay", "1"}, {"EnableFloodProtection", "1"},
                     {"MaxBytesPerSec", "3"}},
                    {"ReconnectOnDisconnect", "ReconnectDelay", "EnableFloodProtection", "MaxBytesPerSec"});
        QVERIFY(logIn());
        int connection = m_server->connectionCount() - 1;
        serverJoins({"#a", "#b", "#c"}, connection);
        form().Connection.SentBytes = 0;
        form().ProcessCommand("/JOIN #x"); // never answered: carried to the next login
        QVERIFY(m_server->waitForLine("JOIN #x", connection));

        connection = reconnect(connection); // one byte a tick: the rejoin waits
        QVERIFY(connection >= 0);
        QVERIFY(joinedOn(connection).isEmpty());
        QCOMPARE(form().Connection.PendingRejoinSet.size(), size_t(3)); // one of the four is queued
        form().Settings->WriteBool("Fake", "EnableFloodProtection", false);
        connection = reconnect(connection);
        QVERIFY(connection >= 0);
        QCOMPARE(Sorted(joinedOn(connection)), (QList<QByteArray>{"#a", "#b", "#c", "#x"}));
    }

    // A channel the user leaves (closes its window, or /PART of it) while its JOIN waits in the
    // queue, waits to be queued, or went out and was never answered: the JOIN never leaves, and
    // no later login joins it.
    void aChannelLeftIsNotJoinedAgain_data()
    {
        QTest::addColumn<bool>("held"); // the queue holds its lines back (a budget of 1 byte a tick)
        QTest::addColumn<QByteArray>("unanswered"); // the server answers every JOIN but this one's
        QTest::addColumn<QString>("typed"); // the user types this first
        QTest::addColumn<QByteArray>("waiting"); // a line that waits in the queue then
        QTest::addColumn<QString>("leave"); // "close #x", or a command
        QTest::addColumn<QList<QByteArray>>("now"); // channels joined on the reconnect's connection
        QTest::addColumn<QList<QByteArray>>("next"); // and on the next one
        const QList<QByteArray> windows{"#a", "#b", "#c"};
        QTest::newRow("window closed with its rejoin queued")
            << true << QByteArray() << "" << QByteArray("JOIN #c ") << "close #c" << QList<QByteArray>{"#a", "#b"}
            << QList<QByteArray>{"#a", "#b"};
        QTest::newRow("window closed before its rejoin was queued")
            << true << QByteArray() << "" << QByteArray() << "close #a" << QList<QByteArray>{"#b", "#c"}
            << QList<QByteArray>{"#b", "#c"};
        QTest::newRow("window closed after its rejoin went unanswered")
            << false << QByteArray("#b") << "" << QByteArray() << "close #b" << windows
            << QList<QByteArray>{"#a", "#c"};
        QTest::newRow("/PART after an own JOIN went unanswered")
            << false << QByteArray("#d") << "/JOIN #d" << QByteArray() << "/PART #d"
            << QList<QByteArray>{"#a", "#b", "#c", "#d"} << windows;
        QTest::newRow("/PART of an own JOIN that waits")
            << true << QByteArray() << "/JOIN #d" << QByteArray("JOIN #d ") << "/PART #d" << windows << windows;
        QTest::newRow("/PART of one channel of a JOIN list that waits")
            << true << QByteArray() << "/JOIN #d,#e" << QByteArray("JOIN #d,#e ") << "/PART #d"
            << QList<QByteArray>{"#a", "#b", "#c", "#e"} << QList<QByteArray>{"#a", "#b", "#c", "#e"};
    }
    void aChannelLeftIsNotJoinedAgain()
    {
        QFETCH(bool, held);
        QFETCH(QByteArray, unanswered);
        QFETCH(QString, typed);
        QFETCH(QByteArray, waiting);
        QFETCH(QString, leave);
        QFETCH(QList<QByteArray>, now);
        QFETCH(QList<QByteArray>, next);
        makeSession({{"ReconnectOnDisconnect", "1"}, {"ReconnectDelay", "1"}, {"EnableFloodProtection", held ? "1" : "0"},
                     {"MaxBytesPerSec", "3"}},
                    {"ReconnectOnDisconnect", "ReconnectDelay", "EnableFloodProtection", "MaxBytesPerSec"});
        QVERIFY(logIn());
        int connection = m_server->connectionCount() - 1;
        serverJoins({"#a", "#b", "#c"}, connection);
        QVERIFY(settle());
        m_server->setLineHandler([&](int at, const QByteArray &line) {
            if (!line.startsWith("JOIN "))
                return;
            QList<QByteArray> answered = line.mid(5).trimmed().split(' ').first().split(',');
            answered.removeAll(unanswered);
            serverJoins(answered, at);
        });

        connection = reconnect(connection);
        QVERIFY(connection >= 0);
        if (!typed.isEmpty())
            form().ProcessCommand(CommandText::Own(fromQ(typed)));
        QVERIFY(settle());
        if (!waiting.isEmpty()) {
            const SendQueueLines &queue = form().Connection.SendQueue;
            QVERIFY(std::find(queue.begin(), queue.end(), waiting.toStdString()) != queue.end());
        }
        if (leave.startsWith("close ")) {
            TMDIChild *window = m_session->window(fromQ(leave.mid(6)));
            QVERIFY(window);
            QVERIFY(window->CloseWindow());
        } else {
            form().ProcessCommand(CommandText::Own(fromQ(leave)));
        }
        // The queue catches up.
        form().Settings->WriteBool("Fake", "EnableFloodProtection", false);
        QCOMPARE(joinedAfterTicks(connection, now.size()), now);

        connection = reconnect(connection);
        QVERIFY(connection >= 0);
        QCOMPARE(Sorted(joinedOn(connection)), next);
    }

    // A channel joined with a key is joined again with it: after a reconnect (its window, and a
    // channel whose JOIN had no answer when the link dropped) and after a kick with "ReJoin". The
    // key is the one the server last showed for the channel, else the one the user gave.
    void joinsMadeAgainCarryTheKey_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QByteArray>("answer"); // the server's lines after the JOIN ("" : none)
        QTest::addColumn<bool>("kick"); // the server kicks the client from #keyed, then the link drops
        QTest::addColumn<QList<QByteArray>>("rejoin"); // the JOINs of the next connection, sorted
        const QByteArray joined = ":tova!u@h JOIN :#keyed\r\n";
        QTest::newRow("window, key shown by the server")
            << "/JOIN #keyed sekret" << joined + ":srv 324 tova #keyed +kn sekret\r\n" << false
            << QList<QByteArray>{"JOIN #keyed sekret "};
        QTest::newRow("window, key changed on the server")
            << "/JOIN #keyed old" << joined + ":srv 324 tova #keyed +k old\r\n:op!o@h MODE #keyed +k new\r\n"
            << false << QList<QByteArray>{"JOIN #keyed new "};
        QTest::newRow("window, key given, none shown")
            << "/JOIN #keyed sekret" << joined << false << QList<QByteArray>{"JOIN #keyed sekret "};
        QTest::newRow("window, key taken off on the server")
            << "/JOIN #keyed old" << joined + ":srv 324 tova #keyed +k old\r\n:op!o@h MODE #keyed -k old\r\n"
            << false << QList<QByteArray>{"JOIN #keyed old "}; // the one given: harmless without +k
        QTest::newRow("carried channels of a list, keys with their channels")
            << "/JOIN #sec,#late secretkey,latekey" << QByteArray() << false
            << QList<QByteArray>{"JOIN #late latekey ", "JOIN #sec secretkey "};
        QTest::newRow("carried channel of a list with an empty entry")
            << "/JOIN #a,,#sec ka,x,secretkey" << QByteArray(":tova!u@h JOIN :#a\r\n") << false
            << QList<QByteArray>{"JOIN #a ka ", "JOIN #sec secretkey "};
        QTest::newRow("kick with ReJoin, the rejoin unanswered when the link drops")
            << "/JOIN #keyed sekret" << joined + ":srv 324 tova #keyed +k sekret\r\n" << true
            << QList<QByteArray>{"JOIN #keyed sekret "};
    }
    void joinsMadeAgainCarryTheKey()
    {
        QFETCH(QString, typed);
        QFETCH(QByteArray, answer);
        QFETCH(bool, kick);
        QFETCH(QList<QByteArray>, rejoin);
        makeSession({{"ReconnectOnDisconnect", "1"}, {"ReconnectDelay", "1"}, {"ReJoin", "1"}},
                    {"ReconnectOnDisconnect", "ReconnectDelay", "ReJoin"});
        QVERIFY(logIn());
        int connection = m_server->connectionCount() - 1;
        form().ProcessCommand(CommandText::Own(fromQ(typed)));
        QVERIFY(m_server->waitForLine("JOIN ", connection));
        if (!answer.isEmpty())
            m_server->send(answer, connection);
        QVERIFY(settle());
        if (kick) {
            const qsizetype from = m_server->lines(connection).size();
            m_server->send(":op!o@h KICK #keyed tova :out\r\n", connection);
            QVERIFY(settle());
            QCOMPARE(Starting(m_server->lines(connection).mid(from), "JOIN "), QList<QByteArray>{"JOIN #keyed sekret "});
        }
        connection = reconnect(connection);
        QVERIFY(connection >= 0);
        QList<QByteArray> joins = Starting(m_server->lines(connection), "JOIN ");
        std::sort(joins.begin(), joins.end());
        QCOMPARE(joins, rejoin);
    }

    // The user's /PART of a channel whose JOIN went unanswered before the link dropped, while the
    // rejoin of the next login has not handed it out yet: it is taken out of that rejoin.
    void aPartTakesACarriedChannelOutOfThePendingRejoin()
    {
        makeSession({{"ReconnectOnDisconnect", "1"}, {"ReconnectDelay", "1"}, {"EnableFloodProtection", "1"},
                     {"MaxBytesPerSec", "3"}},
                    {"ReconnectOnDisconnect", "ReconnectDelay", "EnableFloodProtection", "MaxBytesPerSec"});
        QVERIFY(logIn());
        int connection = m_server->connectionCount() - 1;
        serverJoins({"#a", "#b"}, connection);
        form().Connection.SentBytes = 0;
        form().ProcessCommand("/JOIN #x,#y kx,ky"); // never answered: carried to the next login
        QVERIFY(m_server->waitForLine("JOIN #x,#y kx,ky", connection));

        connection = reconnect(connection); // one byte a tick: the rejoin waits
        QVERIFY(connection >= 0);
        QVERIFY(form().Connection.PendingRejoinSet.contains("#y"));
        form().ProcessCommand("/PART #Y");
        QVERIFY(!form().Connection.PendingRejoinSet.contains("#y"));
        form().Settings->WriteBool("Fake", "EnableFloodProtection", false);
        QCOMPARE(joinedAfterTicks(connection, 3), (QList<QByteArray>{"#a", "#b", "#x"}));
        QVERIFY(Starting(m_server->lines(connection), "JOIN ").contains("JOIN #x kx "));
        connection = reconnect(connection);
        QVERIFY(connection >= 0);
        QVERIFY(!joinedOn(connection).contains("#y"));
    }

    // A question that the perform list asks closes when its connection ends: the reconnect's list
    // asks again, one question per attempt, and the answer goes to the connection that asked it.
    void aPerformListQuestionClosesWithItsConnection()
    {
        makeSession({{"PerformOnStartup", "/JOIN"}, {"ReconnectOnDisconnect", "1"}, {"ReconnectDelay", "1"}},
                    {"ReconnectOnDisconnect", "ReconnectDelay"});
        const int first = m_server->connectionCount(), second = first + 1;
        bool firstClosedWhenSecondOpened = false;
        prompts().whileOpen = [&](const ScriptedPrompts::Question &) {
            const size_t index = prompts().asked.size() - 1;
            if (index == 1)
                firstClosedWhenSecondOpened = prompts().asked[0].closed;
            if (index != 0)
                return;
            // The user takes a while: the server drops the client, which logs in again meanwhile.
            // The question runs an event loop of its own, as a dialog does.
            QEventLoop dialog;
            QTimer::singleShot(0, &dialog, [&] {
                [&] {
                    m_server->closeConnection(first);
                    QVERIFY(QTest::qWaitFor([&] { return form().Connection.ReconnectTicks > 0; }, 3000));
                    m_session->tick(2);
                    QVERIFY(m_server->waitForConnections(second + 1));
                    QVERIFY(m_server->waitForLine("USER ", second));
                    m_server->send(":srv 001 tova :Welcome\r\n:srv 376 tova :End of /MOTD command.\r\n", second);
                    QVERIFY(QTest::qWaitFor([&] { return prompts().asked.size() > 1; }, 3000));
                }();
                dialog.quit();
            });
            dialog.exec();
        };
        prompts().answerText("#typed");
        QVERIFY(logIn());
        QVERIFY(m_server->waitForLine("JOIN #typed", second));
        QVERIFY(settle());

        const auto asked = prompts().askedOf(Kind::Input);
        QCOMPARE(asked.size(), size_t(2));
        QVERIFY(asked[0].closed);
        QVERIFY(firstClosedWhenSecondOpened);
        QVERIFY(!asked[1].closed);
        QCOMPARE(Starting(m_server->lines(second), "JOIN"), QList<QByteArray>{"JOIN #typed "});
        QVERIFY(Starting(m_server->lines(first), "JOIN").isEmpty());
    }

    // The main window's title shows the state, and nothing is appended to the titles of the
    // program's windows (no application display name).
    void theTitleFollowsTheState()
    {
        makeSession();
        const QString notConnected = QStringLiteral("Tova - not connected");
        QCOMPARE(form().windowTitle(), notConnected);
        QVERIFY(connectAndRegister());
        QCOMPARE(form().windowTitle(), notConnected);
        m_server->send(":srv 001 tova :Welcome\r\n:srv 376 tova :End of /MOTD command.\r\n");
        QTRY_COMPARE_WITH_TIMEOUT(form().windowTitle(), QStringLiteral("Tova - Fake"), 5000);
        QCOMPARE(form().TextTrayIcon->toolTip(), toQ(form().Profile.Lang(Text::TrayProfile, std::string("Fake"))));
        QCOMPARE(QGuiApplication::applicationDisplayName(), QCoreApplication::applicationName());
        m_server->closeConnection();
        QVERIFY(m_session->waitForClosed());
        QCOMPARE(form().windowTitle(), notConnected);
        QCOMPARE(form().TextTrayIcon->toolTip(), notConnected);
        QCOMPARE(form().TrayText, QStringLiteral("NC"));
        QCOMPARE(QGuiApplication::applicationDisplayName(), QCoreApplication::applicationName());
    }

    // A server still down when the reconnect runs: every failed attempt schedules the next one,
    // each waiting twice as long up to five minutes, and each says so in the status window, until
    // a login ends; the next loss starts again from the profile's delay.
    void failedReconnectsTryAgain()
    {
        makeSession({{"ReconnectOnDisconnect", "1"}, {"ReconnectDelay", "1"}},
                    {"ReconnectOnDisconnect", "ReconnectDelay"});
        QVERIFY(logIn());
        const std::string serverPort = form().Connection.ServerPort;
        form().Connection.ServerPort = ClosedPort();
        m_server->closeConnection();
        QVERIFY(m_session->waitForClosed());
        QCOMPARE(form().Connection.ReconnectTicks, 2);

        // The waits in seconds after each failed attempt.
        const std::vector<int> waits = {2, 4, 8, 16, 32, 64, 128, 256, 300, 300};
        for (size_t attempt = 1; attempt <= waits.size(); ++attempt) {
            form().Connection.ReconnectTicks = 1;
            m_session->tick();
            QVERIFY(statusHas(form().Profile.Lang(Text::ReconnectAttempt, std::string("127.0.0.1"), int(attempt))));
            QTRY_COMPARE_WITH_TIMEOUT(form().Connection.ReconnectTicks, waits[attempt - 1] * 2, 5000);
            QVERIFY(statusHas(form().Profile.Lang(Text::ReconnectingIn, std::to_string(waits[attempt - 1]))));
            QVERIFY(form().Connection.ReconnectPending);
            QVERIFY(!form().stopbutton->isHidden());
            QVERIFY(form().Connectbutton->isHidden());
        }

        // The server is back, but closes before the login ends: that attempt failed too.
        form().Connection.ServerPort = serverPort;
        int before = m_server->connectionCount();
        form().Connection.ReconnectTicks = 1;
        m_session->tick();
        QVERIFY(m_server->waitForConnections(before + 1));
        QVERIFY(m_server->waitForLine("USER "));
        m_server->closeConnection();
        QVERIFY(m_session->waitForClosed());
        QCOMPARE(form().Connection.ReconnectTicks, 600);

        // The next attempt logs in: the count starts again.
        before = m_server->connectionCount();
        form().Connection.ReconnectTicks = 1;
        m_session->tick();
        QVERIFY(m_server->waitForConnections(before + 1));
        QVERIFY(m_server->waitForLine("USER "));
        m_server->send(":srv 001 tova :Welcome\r\n:srv 376 tova :End of /MOTD command.\r\n");
        QVERIFY(QTest::qWaitFor([this] { return form().Connection.Registered; }, 5000));
        QVERIFY(!form().Connection.ReconnectPending);
        m_server->closeConnection();
        QVERIFY(m_session->waitForClosed());
        QCOMPARE(form().Connection.ReconnectTicks, 2);
    }

    void disconnectingEndsTheReconnects()
    {
        makeSession({{"ReconnectOnDisconnect", "1"}, {"ReconnectDelay", "1"}},
                    {"ReconnectOnDisconnect", "ReconnectDelay"});
        QVERIFY(logIn());
        form().Connection.ServerPort = ClosedPort();
        m_server->closeConnection();
        QVERIFY(m_session->waitForClosed());
        m_session->tick(2);
        QTRY_COMPARE_WITH_TIMEOUT(form().Connection.ReconnectTicks, 4, 5000);
        form().ProcessCommand("/QUIT");
        QCOMPARE(form().Connection.ReconnectTicks, -1);
        const std::string status = m_session->statusText();
        m_session->tick(20);
        QTest::qWait(100);
        QCOMPARE(m_session->statusText(), status); // no further attempt
        QVERIFY(form().stopbutton->isHidden());
        QVERIFY(!form().Connectbutton->isHidden());
    }

    // ------------------------------------------------------------------ /QUIT
    void quitWhileLoggedIn_data()
    {
        QTest::addColumn<std::string>("command");
        QTest::addColumn<std::string>("line");
        QTest::newRow("own message") << std::string("/QUIT see you") << std::string("QUIT :see you");
        QTest::newRow("the profile's message") << std::string("/QUIT") << std::string("QUIT :Tova %%stays");
    }
    void quitWhileLoggedIn()
    {
        QFETCH(std::string, command);
        QFETCH(std::string, line);
        makeSession({{"QuitMessage", "Tova %%stays"}, {"ServerTimeOut", "7"}}, {"ServerTimeOut"});
        QVERIFY(logIn());

        prompts().answerNo();
        form().ProcessCommand(CommandText::Own(command));
        QVERIFY(settle());
        QVERIFY(Starting(m_server->lines(), "QUIT").isEmpty());
        QCOMPARE(form().Connection.DisconnectRequested, 0);

        prompts().answerYes();
        form().ProcessCommand(CommandText::Own(command));
        QVERIFY(m_server->waitForLine("QUIT"));
        QCOMPARE(Starting(m_server->lines(), "QUIT").first(), QByteArray::fromStdString(line));
        QCOMPARE(prompts().askedOf(Kind::YesNo).back().text, form().Profile.Lang(Text::ConfirmDisconnect));
        QVERIFY(statusHas(form().Profile.Lang(Text::Disconnecting)));
        QCOMPARE(form().Connection.QuitTimeoutTicks, 14);
        QCOMPARE(form().Connection.DisconnectRequested, 1);

        m_server->send("ERROR :Closing link\r\n");
        m_server->closeConnection();
        QVERIFY(m_session->waitForClosed());
        QVERIFY(statusHas(form().Profile.Lang(Text::Disconnected, std::string("127.0.0.1"))));
        QCOMPARE(form().Profile.Name, std::string("Default"));
        QCOMPARE(form().Connection.QuitTimeoutTicks, -1);
        QCOMPARE(form().Connection.DisconnectRequested, 0);
    }

    void aQuitTheServerIgnoresTimesOut()
    {
        makeSession({{"ServerTimeOut", "2"}}, {"ServerTimeOut"});
        QVERIFY(logIn());
        prompts().answerYes();
        form().ProcessCommand("/QUIT");
        QVERIFY(m_server->waitForLine("QUIT"));
        m_session->tick(3);
        QVERIFY(form().Connection.ServerConnected());
        m_session->tick();
        QVERIFY(m_server->waitForDisconnect());
        QCOMPARE(form().Connection.ServerSocket->State(), int(wsClosed));
        QCOMPARE(form().Profile.Name, std::string("Default"));
        QCOMPARE(form().Connection.QuitTimeoutTicks, -1);
    }

    void quitBeforeTheLoginGivesUpAtOnce()
    {
        makeSession();
        QVERIFY(connectAndRegister());
        form().ProcessCommand("/QUIT bye");
        QVERIFY(m_server->waitForDisconnect());
        QVERIFY(Starting(m_server->lines(), "QUIT").isEmpty());
        QVERIFY(prompts().asked.empty());
        QCOMPARE(form().Profile.Name, std::string("Default"));
        QVERIFY(!form().Connectbutton->isHidden());
    }

    // ------------------------------------------------------------------ closing the main window
    void closingWhileLoggedInQuitsFirst()
    {
        makeSession();
        form().show();
        QVERIFY(logIn());
        prompts().answerNo();
        QVERIFY(!form().close());
        QVERIFY(form().isVisible());
        QVERIFY(!form().Connection.Quitting); // declined: a later end of the connection keeps the window

        prompts().answerYes();
        QVERIFY(!form().close());
        QVERIFY(m_server->waitForLine("QUIT"));
        QVERIFY(form().isVisible());
        QVERIFY(form().Connection.Quitting);
        m_server->closeConnection();
        QTRY_VERIFY(!form().isVisible());
        QVERIFY(!form().Connection.ServerConnected());
    }

    // The server closes the link while the quit question is open: Yes then has nothing to send.
    // The close question closes the program at once; a typed /QUIT returns to the disconnected
    // state; neither says that a line was not sent, and a reconnect that waited is given up.
    void aQuitConfirmedAfterTheLinkWentHasNothingToSend_data()
    {
        QTest::addColumn<bool>("closing"); // the main window's close asks, not a typed /QUIT
        QTest::addColumn<bool>("reconnect");
        QTest::newRow("closing the main window") << true << false;
        QTest::newRow("closing, a reconnect waiting") << true << true;
        QTest::newRow("a typed /QUIT") << false << false;
        QTest::newRow("a typed /QUIT, a reconnect waiting") << false << true;
    }
    void aQuitConfirmedAfterTheLinkWentHasNothingToSend()
    {
        QFETCH(bool, closing);
        QFETCH(bool, reconnect);
        makeSession({{"ReconnectOnDisconnect", reconnect ? "1" : "0"}, {"ReconnectDelay", "30"}},
                    {"ReconnectOnDisconnect", "ReconnectDelay"});
        form().show();
        QVERIFY(logIn());
        prompts().whileOpen = [&](const ScriptedPrompts::Question &) {
            m_server->closeConnection();
            QVERIFY(m_session->waitForClosed());
            QVERIFY(QTest::qWaitFor([&] { return !form().Connection.Registered; }, 3000));
            QCOMPARE(form().Connection.ReconnectTicks > 0, reconnect);
        };
        prompts().answerYes();
        if (closing)
            QVERIFY(form().close());
        else
            form().ProcessCommand("/QUIT");

        QCOMPARE(form().isVisible(), !closing);
        QCOMPARE(prompts().askedOf(Kind::YesNo).size(), size_t(1));
        QVERIFY(!statusHas(form().Profile.Lang(Text::LineNotSent)));
        QCOMPARE(form().Profile.Name, std::string("Default"));
        QCOMPARE(form().Connection.ReconnectTicks, -1);
        QCOMPARE(form().Connection.QuitTimeoutTicks, -1);
    }

    void closingWhileConnectingClosesAtOnce()
    {
        makeSession();
        form().show();
        QVERIFY(connectAndRegister()); // registering: not logged in yet
        QVERIFY(form().close());
        QVERIFY(!form().isVisible());
        QVERIFY(m_server->waitForDisconnect());
        QVERIFY(prompts().asked.empty());
    }

    void closingWhileResolvingClosesAtOnce()
    {
        makeSession();
        form().show();
        const int before = m_server->connectionCount();
        m_session->connect("Fake"); // the look-up's answer comes from the event loop
        QVERIFY(form().close());
        QVERIFY(!form().isVisible());
        QTest::qWait(200);
        QCOMPARE(m_server->connectionCount(), before);
        QCOMPARE(form().Connection.ServerSocket->State(), int(wsClosed));
    }

    void closingWhileWaitingToReconnectClosesAtOnce()
    {
        makeSession({{"ReconnectOnDisconnect", "1"}, {"ReconnectDelay", "30"}},
                    {"ReconnectOnDisconnect", "ReconnectDelay"});
        form().show();
        QVERIFY(logIn());
        m_server->closeConnection();
        QVERIFY(m_session->waitForClosed());
        QVERIFY(form().Connection.ReconnectTicks > 0);
        QVERIFY(form().close());
        QCOMPARE(form().Connection.ReconnectTicks, -1);
    }

    // ------------------------------------------------------------------ traces
    void theStateTraceHidesTheSocksPassword()
    {
        makeSession({{"Debugging", "1"}, {"FWType", "SOCKS5"}, {"FWHost", "127.0.0.1"}, {"FWPort", ClosedPort()},
                     {"FWUser", "bob"}, {"FWPassword", "secret"}},
                    {"Debugging"});
        m_session->connect("Fake");
        QVERIFY(m_session->waitForStatus(form().Profile.Lang(Text::CannotConnect, std::string("Connection refused"))));
        const std::string text = m_session->statusText();
        QVERIFY2(text.find("Main socket [127.0.0.1:" + m_server->portText() + " Socks5: bob:****@127.0.0.1:") != std::string::npos,
                 text.c_str());
        QVERIFY(text.find("changed state: closed -> opened") != std::string::npos);
        QVERIFY(text.find("secret") == std::string::npos);
        QCOMPARE(form().Connection.ServerSocket->SocksAuthentication, socksAuthenticateUsercode);
    }

    void noTraceWithoutDebugging()
    {
        makeSession();
        QVERIFY(connectAndRegister());
        QVERIFY(m_session->statusText().find("Main socket") == std::string::npos);
        QCOMPARE(form().Connection.ServerSocket->SocksServer, std::string());
        QCOMPARE(form().Connection.ServerSocket->SocksAuthentication, socksNoAuthentication);
    }
};

// ====================================================================== through real proxies

class TestProxies : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestHome> m_home;

private Q_SLOTS:
    void initTestCase()
    {
        m_home = std::make_unique<TestHome>();
        // The real servers are part of the suite: missing, they are a failure.
        QVERIFY2(DanteServer::available(), "danted is missing: install the Debian package dante-server");
        QVERIFY2(TinyproxyServer::available(), "tinyproxy is missing: install the Debian package tinyproxy");
    }

    void throughDante_data()
    {
        QTest::addColumn<int>("method");
        QTest::addColumn<std::string>("type");
        QTest::addColumn<QString>("credentials"); // "", "right" or "wrong"
        QTest::addColumn<bool>("registers");

        const int none = DanteServer::NoAuthentication;
        const int user = DanteServer::UsernamePassword;
        QTest::newRow("SOCKS 4") << none << std::string("SOCKS4") << QString() << true;
        QTest::newRow("SOCKS 5") << none << std::string("SOCKS5") << QString() << true;
        QTest::newRow("SOCKS 5 with a user code") << user << std::string("SOCKS5") << "right" << true;
        QTest::newRow("SOCKS 5 with a wrong password") << user << std::string("SOCKS5") << "wrong" << false;
    }
    void throughDante()
    {
        QFETCH(int, method);
        QFETCH(std::string, type);
        QFETCH(QString, credentials);
        QFETCH(bool, registers);

        SocksTestUser account;
        if (!credentials.isEmpty()) {
            QVERIFY2(SocksTestUser::possible(), "user-code tests need root (dante checks system users)");
            QString why;
            QVERIFY2(account.create(&why), qPrintable(why));
        }
        DanteServer dante;
        LogOnFailure<DanteServer> log(dante);
        QString why;
        QVERIFY2(dante.start(static_cast<DanteServer::Method>(method), &why), qPrintable(why));
        FakeServer irc;
        QVERIFY(irc.start());

        IrcSession session;
        IrcSession::Settings settings{{"FWType", type}, {"FWHost", "127.0.0.1"}, {"FWPort", dante.portText()}};
        if (!credentials.isEmpty()) {
            settings.push_back({"FWUser", account.name()});
            settings.push_back({"FWPassword", credentials == "right" ? account.password() : "not-the-password"});
        }
        session.writeDirectProfile("Socks", irc.portText(), "tova", settings);
        session.connect("Socks");
        if (registers) {
            QVERIFY(irc.waitForLine("USER ", -1, 10000));
            QCOMPARE(irc.lines().first(), QByteArray("NICK tova"));
            irc.send(":srv 001 tova :Welcome through the proxy\r\n");
            QVERIFY(session.waitForStatus("Welcome through the proxy"));
            QCOMPARE(session->Connection.ServerSocket->SocksLevel, type == "SOCKS4" ? std::string("4") : std::string("5"));
        } else {
            QVERIFY(session.waitForStatus(session->Profile.Lang(Text::CannotConnect, WSocketErrorDesc(wsErrSocksAuthFailed)), 10000));
            QCOMPARE(irc.connectionCount(), 0);
            QVERIFY(!session->Connectbutton->isHidden());
        }
    }

    void throughTinyproxy_data()
    {
        QTest::addColumn<bool>("allowed");
        QTest::newRow("CONNECT allowed: registration follows") << true;
        QTest::newRow("port refused: the proxy's answer is shown") << false;
    }
    void throughTinyproxy()
    {
        QFETCH(bool, allowed);
        FakeServer irc;
        QVERIFY(irc.start());
        TinyproxyServer proxy;
        LogOnFailure<TinyproxyServer> log(proxy);
        TinyproxyConfig config;
        if (allowed)
            config.connectPorts = {irc.port()};
        QString why;
        QVERIFY2(proxy.start(config, &why), qPrintable(why));

        IrcSession session;
        session.writeDirectProfile("Http", irc.portText(), "tova",
                                   {{"FWType", "PROXY"}, {"FWHost", "127.0.0.1"}, {"FWPort", proxy.portText()}});
        session.connect("Http");
        if (allowed) {
            QVERIFY(irc.waitForLine("USER ", -1, 10000));
            QCOMPARE(irc.lines(), (QList<QByteArray>{"NICK tova", "USER tovauser LOCALHOST 127.0.0.1 :Tova Test"}));
            irc.send(":srv 001 tova :Welcome through HTTP\r\n");
            QVERIFY(session.waitForStatus("Welcome through HTTP"));
        } else {
            QVERIFY(session.waitForStatus("PROXY: 403", 10000));
            QCOMPARE(irc.connectionCount(), 0);
            QVERIFY(!session->Connection.Online);
        }
    }
};

// ====================================================================== against ngircd

class TestNgircd : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestHome> m_home;

    // Starts irc and logs session in to it with the profile "Live", which reconnects a second after
    // a lost connection.
    void logInReconnecting(NgircdServer &irc, IrcSession &session)
    {
        QString why;
        QVERIFY2(irc.start({}, &why), qPrintable(why));
        session.writeDirectProfile("Live", irc.portText(), "tova",
                                   {{"ReconnectOnDisconnect", "1"}, {"ReconnectDelay", "1"}},
                                   {"ReconnectOnDisconnect", "ReconnectDelay"});
        QVERIFY(session.login("Live"));
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_home = std::make_unique<TestHome>();
        QVERIFY2(NgircdServer::available(), "ngircd is missing: install the Debian package ngircd");
    }

    void registration_data()
    {
        QTest::addColumn<std::string>("serverPassword");
        QTest::addColumn<std::string>("profilePassword");
        QTest::addColumn<bool>("logsIn");
        QTest::newRow("no password") << std::string() << std::string() << true;
        QTest::newRow("the right password, as stored") << std::string("pa%%NICKNAME%%ss") << std::string("pa%%NICKNAME%%ss")
                                                       << true;
        QTest::newRow("a wrong password") << std::string("s3cret") << std::string("wrong") << false;
    }
    void registration()
    {
        QFETCH(std::string, serverPassword);
        QFETCH(std::string, profilePassword);
        QFETCH(bool, logsIn);
        NgircdServer irc;
        LogOnFailure<NgircdServer> log(irc);
        NgircdConfig config;
        config.password = serverPassword;
        QString why;
        QVERIFY2(irc.start(config, &why), qPrintable(why));

        IrcSession session;
        session.writeDirectProfile("Live", irc.portText(), "tova", {{"Password", profilePassword}});
        if (logsIn) {
            QVERIFY(session.login("Live"));
            QCOMPARE(session->Connection.CurrentNick, std::string("tova"));
            IrcTestClient peer("peer");
            QVERIFY(peer.login(irc.port(), serverPassword));
            peer.sendLine("WHOIS tova");
            QVERIFY(peer.waitForLine(allOf({numeric("311"), contains(" tova ~tovauser 127.0.0.1 * :Tova Test")})));
        } else {
            session.connect("Live");
            QVERIFY(session.waitForStatus("Bad password"));
            QVERIFY(session.waitForClosed());
            QVERIFY(!session->Connection.Registered);
        }
    }

    void aNickInUseTakesTheAlternative()
    {
        NgircdServer irc;
        LogOnFailure<NgircdServer> log(irc);
        QString why;
        QVERIFY2(irc.start({}, &why), qPrintable(why));
        IrcTestClient holder("tova");
        QVERIFY(holder.login(irc.port()));

        IrcSession session;
        session.writeDirectProfile("Live", irc.portText(), "tova", {{"Alternative", "tova_"}});
        QVERIFY(session.login("Live"));
        QCOMPARE(session->Connection.CurrentNick, std::string("tova_"));
        QVERIFY(session.statusText().find(session->Profile.Lang(Text::NickTakenTrying, std::string("tova_"))) != std::string::npos);

        // Both taken: the prompt; its answer is the nick.
        IrcTestClient second("tova_");
        session.prompts().answerYes();
        session->ProcessCommand("/QUIT");
        QVERIFY(session.waitForClosed());
        QVERIFY(second.login(irc.port()));
        session.prompts().answerText("tova3");
        QVERIFY(session.login("Live"));
        QCOMPARE(session->Connection.CurrentNick, std::string("tova3"));
    }

    // Nick changes to a nick someone else holds (from the perform list, typed, automatic away's
    // nick): the lag probe waits for the server's refusal and goes to the nick the client has, so
    // the holder never gets it, and the lag keeps being measured.
    void theLagProbeNeverReachesTheHolderOfATakenNick()
    {
        NgircdServer irc;
        LogOnFailure<NgircdServer> log(irc);
        QString why;
        QVERIFY2(irc.start({}, &why), qPrintable(why));
        IrcTestClient holder("holder");
        QVERIFY(holder.login(irc.port()));

        IrcSession session;
        session.writeDirectProfile("Live", irc.portText(), "tova",
                                   {{"PerformOnStartup", "\"/NICK holder\""}, {"ChangeNickOnAway", "1"},
                                    {"ChangeNickTo", "holder"}});
        QVERIFY(session.login("Live"));
        TServerConnection &connection = session->Connection;
        // The main timer's ticks until the probe has come back and shown the lag anew.
        const auto lagShown = [&] {
            session->StatusPanels[1]->setText(QString());
            return QTest::qWaitFor(
                [&] {
                    session.tick();
                    return session->StatusPanels[1]->text().startsWith(QLatin1String("Lag: "));
                },
                10000);
        };
        QVERIFY(lagShown()); // the first probe, after the perform list's nick change
        QVERIFY2(session.waitForStatus("holder :Nickname already in use"), session.statusText().c_str());
        QCOMPARE(connection.CurrentNick, std::string("tova"));

        // Typed just before the probe: the probe waits for the answer.
        session->ProcessCommand("/NICK holder");
        QVERIFY(connection.NickChangeUnanswered());
        connection.LagTicks = 1;
        session.tick();
        QVERIFY(lagShown());
        QVERIFY(!connection.NickChangeUnanswered());

        // Automatic away's nick, taken.
        session->ProcessCommand("/AWAY gone");
        connection.LagTicks = 1;
        session.tick();
        QVERIFY(lagShown());
        QCOMPARE(connection.CurrentNick, std::string("tova"));

        // A line to the holder after it all: no probe has reached it before.
        session->Connection.SendLine("PRIVMSG holder :the end");
        QVERIFY(holder.waitForLine("the end"));
        for (const std::string &line : holder.lines())
            QVERIFY2(line.find("\x01PING") == std::string::npos, line.c_str());
    }

    void quitReachesTheChannel()
    {
        NgircdServer irc;
        LogOnFailure<NgircdServer> log(irc);
        QString why;
        QVERIFY2(irc.start({}, &why), qPrintable(why));
        IrcTestClient peer("peer");
        QVERIFY(peer.login(irc.port()));
        QVERIFY(peer.join("#q"));

        IrcSession session;
        session.writeDirectProfile("Live", irc.portText(), "tova", {{"AutoJoinChannel", "#q"}});
        QVERIFY(session.login("Live"));
        QVERIFY(peer.waitForLine(allOf({startsWith(":tova!"), hasCommand("JOIN")}), 10000));
        session.prompts().answerYes();
        session->ProcessCommand("/QUIT gone fishing");
        const bool quitSeen = peer.waitForLine(allOf({startsWith(":tova!"), hasCommand("QUIT"), contains("gone fishing")}));
        if (!quitSeen)
            for (const std::string &line : peer.lines())
                qWarning("peer: %s", line.c_str());
        QVERIFY(quitSeen);
        QVERIFY(session.waitForClosed());
        QVERIFY(session.waitForStatus(session->Profile.Lang(Text::Disconnected, std::string("127.0.0.1"))));
        QCOMPARE(session->Profile.Name, std::string("Default"));
    }

    void reconnectsAfterTheServerDropsTheClient()
    {
        NgircdServer irc;
        LogOnFailure<NgircdServer> log(irc);
        IrcSession session;
        logInReconnecting(irc, session);
        if (QTest::currentTestFailed())
            return;
        QString why;
        irc.kill();
        QVERIFY(session.waitForClosed());
        QVERIFY(session->Connection.ReconnectPending);
        QVERIFY2(irc.restart(&why), qPrintable(why));
        session.tick(2);
        QVERIFY(QTest::qWaitFor([&] { return session->Connection.Registered; }, 10000));
        QCOMPARE(session->Connection.CurrentNick, std::string("tova"));
        IrcTestClient peer("peer");
        QVERIFY(peer.login(irc.port()));
        peer.sendLine("ISON tova");
        QVERIFY(peer.waitForLine(allOf({numeric("303"), contains(":tova")})));
    }

    // A channel with a key (+k), joined with it: the rejoin after a kick ("ReJoin" on) and the one
    // after the link drops (an operator's KILL; the channel stays) both carry the key, so the
    // client is back in the channel each time and the server refuses nothing.
    void aKeyedChannelIsJoinedAgainWithItsKey()
    {
        NgircdServer irc;
        LogOnFailure<NgircdServer> log(irc);
        IrcSession session;
        logInReconnecting(irc, session);
        if (QTest::currentTestFailed())
            return;
        session->Settings->WriteBool("Live", "ReJoin", true);
        IrcTestClient peer("peer");
        QVERIFY(peer.login(irc.port()));
        QVERIFY(peer.join("#keyed"));
        peer.sendLine("MODE #keyed +k sekret");
        QVERIFY(peer.waitForLine(allOf({hasCommand("MODE"), contains("+k")})));
        const auto back = [&] {
            return peer.waitForLine(allOf({startsWith(":tova!"), hasCommand("JOIN"), contains("#keyed")}), 10000);
        };
        peer.mark();
        session->ProcessCommand("/JOIN #keyed sekret");
        QVERIFY(back());
        QVERIFY(QTest::qWaitFor([&] { return session.window("#keyed") && session.window("#keyed")->Channel().ListModesSynced; }, 5000));

        peer.mark();
        peer.sendLine("KICK #keyed tova :out");
        QVERIFY(back());

        peer.mark();
        peer.sendLine("OPER " + irc.config().operName + " " + irc.config().operPassword);
        QVERIFY(peer.waitForLine(numeric("381")));
        peer.sendLine("KILL tova :dropped");
        QVERIFY(session.waitForClosed());
        session.tick(2);
        QVERIFY(QTest::qWaitFor([&] { return session->Connection.Registered; }, 10000));
        QVERIFY(back());
        QVERIFY(QTest::qWaitFor([&] { return session.window("#keyed") && !session.window("#keyed")->SwitchButton->font().strikeOut(); }, 5000));
        QVERIFY2(session.statusText().find("Cannot join") == std::string::npos, session.statusText().c_str());
    }

    // An auto-join of 40 channels (about 900 bytes): it goes as several lines that ngircd takes,
    // and the client ends in all 40 channels, still logged in.
    void aLongAutoJoinEndsInEveryChannel()
    {
        NgircdServer irc;
        LogOnFailure<NgircdServer> log(irc);
        QString why;
        QVERIFY2(irc.start({}, &why), qPrintable(why));
        std::string list;
        for (int i = 0; i < 40; ++i)
            list += (i ? "," : "") + std::string("#autojoin-channel-") + std::to_string(100 + i);
        QVERIFY(list.size() > 800);
        IrcSession session;
        session.writeDirectProfile("Live", irc.portText(), "tova", {{"AutoJoinChannel", list}});
        QVERIFY(session.login("Live"));
        QVERIFY(QTest::qWaitFor([&] { return session->Connection.ChannelsJoined.size() == 40; }, 10000));
        QVERIFY(session->Connection.Registered);
        QVERIFY2(session.statusText().find("too long") == std::string::npos, session.statusText().c_str());
        IrcTestClient peer("peer");
        QVERIFY(peer.login(irc.port()));
        peer.sendLine("NAMES #autojoin-channel-139");
        QVERIFY(peer.waitForLine(allOf({numeric("353"), contains("#autojoin-channel-139"), contains("tova")})));
    }

    // The server is killed and restarted while the client is in 300 channels; during the rejoin,
    // at 1 KB a second, the user writes to someone and leaves a channel whose rejoin has not gone
    // out yet: the message arrives at once, and the client ends in the other 299 channels.
    void aRejoinAfterARestartEndsInWhatTheUserHad()
    {
        NgircdServer irc;
        LogOnFailure<NgircdServer> log(irc);
        IrcSession session;
        logInReconnecting(irc, session);
        if (QTest::currentTestFailed())
            return;
        QString why;
        for (int i = 0; i < 300; ++i)
            session->ProcessCommand("/JOIN #r" + CommandText::Literal(std::to_string(i)));
        QVERIFY(QTest::qWaitFor([&] { return session->Connection.ChannelsJoined.size() == 300; }, 20000));
        session->Settings->WriteBool("Live", "EnableFloodProtection", true);
        session->Settings->WriteInteger("Live", "MaxBytesPerSec", 1024);

        irc.kill();
        QVERIFY(session.waitForClosed());
        QVERIFY2(irc.restart(&why), qPrintable(why));
        IrcTestClient peer("peer");
        QVERIFY(peer.login(irc.port()));
        session.tick(2);
        QVERIFY(QTest::qWaitFor([&] { return session->Connection.ChannelsJoined.size() > 0; }, 10000));
        QVERIFY(!session->Connection.PendingRejoins.empty()); // the rejoin is under way
        session->ProcessCommand("/MSG peer typed during the rejoin");
        session->ProcessCommand("/PART #r0"); // the first window: rejoined last
        int ticks = 0;
        while (!peer.waitForLine(contains("typed during the rejoin"), 100) && ticks < 20)
            session.tick(), ++ticks;
        QVERIFY2(ticks <= 4, qPrintable(QString::number(ticks) + " ticks"));
        for (int tick = 0; tick < 60 && session->Connection.ChannelsJoined.size() < 299; ++tick) {
            session.tick();
            QTest::qWait(50);
        }
        QTest::qWait(300);
        QCOMPARE(session->Connection.ChannelsJoined.size(), size_t(299));
        QVERIFY(!session.window("#r0"));
        peer.sendLine("NAMES #r0");
        QVERIFY(peer.waitForLine(allOf({numeric("366"), contains("#r0")})));
        peer.sendLine("NAMES #r1");
        QVERIFY(peer.waitForLine(allOf({numeric("353"), contains("#r1"), contains("tova")})));
        for (const std::string &line : peer.lines())
            QVERIFY2(line.find(" 353 ") == std::string::npos || line.find("#r0 ") == std::string::npos, line.c_str());
    }
};

class TestInspircd : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestHome> m_home;

private Q_SLOTS:
    void initTestCase()
    {
        m_home = std::make_unique<TestHome>();
        QVERIFY2(InspircdServer::available(), "inspircd is missing: install the Debian package inspircd");
    }

    // A nick change refused by a channel's +N (447, naming the channel, not the nick): the lag
    // probe keeps going to the nick the client has, and comes back, every cycle.
    void theLagProbeGoesOnAfterANickChangeRefusedOnAChannel()
    {
        InspircdServer irc;
        LogOnFailure<InspircdServer> log(irc);
        QString why;
        QVERIFY2(irc.start(&why), qPrintable(why));
        IrcSession session;
        session.writeDirectProfile("Live", irc.portText(), "tova", {});
        QVERIFY(session.login("Live"));
        TServerConnection &connection = session->Connection;
        IrcTestClient op("op");
        QVERIFY(op.login(irc.port()));
        QVERIFY(op.join("#n"));
        op.sendLine("MODE #n +N");
        QVERIFY(op.waitForLine("MODE #n"));
        session->ProcessCommand("/JOIN #n");
        QVERIFY(op.waitForLine("JOIN"));
        session->ProcessCommand("/NICK elsewhere");
        QVERIFY2(session.waitForStatus("(+N is set)"), session.statusText().c_str());
        QCOMPARE(connection.CurrentNick, std::string("tova"));
        for (int cycle = 0; cycle < 3; ++cycle) {
            session->StatusPanels[1]->setText(QString());
            connection.LagTicks = 1;
            QVERIFY(QTest::qWaitFor(
                [&] {
                    session.tick();
                    return session->StatusPanels[1]->text().startsWith(QLatin1String("Lag: "));
                },
                10000));
        }
        const std::string noSuchNick = session->Profile.Lang(Text::NoSuchNick, std::string("elsewhere"));
        QVERIFY2(session.statusText().find(noSuchNick) == std::string::npos, session.statusText().c_str());
    }
};

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    TestConnection connection;
    TestProxies proxies;
    TestNgircd ngircd;
    TestInspircd inspircd;
    return RunTestObjects({&connection, &proxies, &ngircd, &inspircd}, argc, argv);
}

#include "test_connection.moc"
