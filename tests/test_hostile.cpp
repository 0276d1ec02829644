// Text from a hostile server: nicks that look like command syntax (";;", "%%VARIABLE%%", "/", quotes)
// reach the server as the bytes they are, whichever road they take into command text (a private
// message, an action, a nick change, a query window's close). TestHostileNicks feeds the lines to
// the dispatcher and reads the protocol lines that leave; TestHostileServer logs in to a scripted
// server and sends it the same lines over the wire.
#include "app/mainform.h"
#include "support/linetakingform.h"
#include "chat/childwin.h"
#include "chat/nicklist.h"
#include "shared/commirc.h"
#include "shared/texts.h"
#include "support/fakeserver.h"
#include "support/ircsession.h"
#include "support/multitest.h"
#include "support/scriptedprompts.h"
#include "support/testhome.h"
#include "support/windowtext.h"
#include "shared/textcodec.h"

#include <QtTest>
#include <memory>
#include <type_traits>

using Strings = std::vector<std::string>;
Q_DECLARE_METATYPE(Strings)
Q_DECLARE_METATYPE(std::string)

// Command text built from a byte string must say whose text it is (CommandText::Own or Literal);
// only the program's own string literals convert by themselves.
static_assert(!std::is_convertible_v<const std::string &, CommandText>);
static_assert(std::is_convertible_v<const char *, CommandText>);

namespace {

// Collects every protocol line that would leave for the server, in order.
class WireForm : public LineTakingForm
{
public:
    using LineTakingForm::LineTakingForm;
    Strings Sent;

    void SendLine(const std::string &line) override
    {
        if (!line.empty())
            Sent.push_back(line);
        while (!Connection.SendQueue.empty()) {
            Sent.push_back(Connection.SendQueue.front());
            Connection.SendQueue.pop_front();
        }
    }
};

// Nicks a hostile server may send, each a row of its own.
void addHostileNicks()
{
    QTest::addColumn<std::string>("nick");
    QTest::newRow("chained quit") << std::string("evil;;QUIT");
    QTest::newRow("chained command") << std::string("x;;/echo");
    QTest::newRow("only the chain") << std::string(";;");
    QTest::newRow("proxy password") << std::string("x%%FWPassword%%");
    QTest::newRow("profile name") << std::string("%%PROFILE%%");
    QTest::newRow("escaped byte") << std::string("x\\001y");
    QTest::newRow("quotes") << std::string("\"q\"");
}

} // namespace

class TestHostileNicks : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestHome> m_home;
    std::unique_ptr<WireForm> m_form;
    ScriptedPrompts *m_prompts = nullptr;

    // Dispatches the line and returns the protocol lines it sent.
    Strings sentBy(const std::string &line)
    {
        m_form->Sent.clear();
        m_form->Connection.DispatchServerLine(line);
        return m_form->Sent;
    }
    // Nothing of the nick ran as a command: no question, no error line, no secret.
    void verifyNothingRan()
    {
        QCOMPARE(m_prompts->asked.size(), size_t(0));
        const std::string status = windowText(*m_form, "Status");
        QVERIFY2(status.find(m_form->Profile.Lang(Text::UnknownCommand, std::string())) == std::string::npos, status.c_str());
        for (const std::string &sent : m_form->Sent)
            QVERIFY2(sent.find("s3cret") == std::string::npos && sent.find("Hostile") == std::string::npos
                         && sent.rfind("QUIT", 0) != 0,
                     sent.c_str());
    }

private Q_SLOTS:
    void initTestCase() { m_home = std::make_unique<TestHome>(); }
    void init()
    {
        m_form = std::make_unique<WireForm>();
        m_prompts = installScriptedPrompts(*m_form);
        m_form->Maintimer->stop();
        m_form->Profile.Name = "Hostile";
        m_form->Profile.WriteSetting("Hostile", "FWPassword", "s3cret");
        m_form->Connection.CurrentNick = "me";
        m_form->Connection.WatchSupported = true;
        m_form->ShowStatus("start", clBlack);
    }
    void cleanup()
    {
        m_form.reset();
        m_home->removeSettingsFile();
    }

    void privateMessageFromAHostileNick_data() { addHostileNicks(); }
    void privateMessageFromAHostileNick()
    {
        QFETCH(std::string, nick);
        QCOMPARE(sentBy(":" + nick + "!u@h PRIVMSG me :hi"), (Strings{"USERHOST " + nick + " ", "WATCH +" + nick + " "}));
        QVERIFY(findWindow(*m_form, nick));
        verifyNothingRan();
    }

    void actionFromAHostileNick_data() { addHostileNicks(); }
    void actionFromAHostileNick()
    {
        QFETCH(std::string, nick);
        QCOMPARE(sentBy(":" + nick + "!u@h PRIVMSG me :\x01" "ACTION waves\x01"),
                 (Strings{"USERHOST " + nick + " ", "WATCH +" + nick + " "}));
        verifyNothingRan();
    }

    void nickChangeOfAQueryPartner_data() { addHostileNicks(); }
    void nickChangeOfAQueryPartner()
    {
        QFETCH(std::string, nick);
        sentBy(":bob!u@h PRIVMSG me :hi");
        // To the hostile nick and back again: both names reach WATCH as they are.
        QCOMPARE(sentBy(":bob!u@h NICK :" + nick), (Strings{"WATCH -bob +" + nick + " "}));
        QCOMPARE(sentBy(":" + nick + "!u@h NICK :bob"), (Strings{"WATCH -" + nick + " +bob "}));
        verifyNothingRan();
    }

    void closingAHostileQuery_data() { addHostileNicks(); }
    void closingAHostileQuery()
    {
        QFETCH(std::string, nick);
        sentBy(":" + nick + "!u@h PRIVMSG me :hi");
        TMDIChild *window = findWindow(*m_form, nick);
        QVERIFY(window);
        m_form->Sent.clear();
        window->CloseWindow();
        QCOMPARE(m_form->Sent, Strings{"WATCH -" + nick + " "});
        verifyNothingRan();
    }

    // A nick that no line could name as its target (":colon") is never taken: the server's rename
    // of the client or of a partner to it is refused, its sender gets no query window and no
    // answer, and every line that leaves stays well formed, the lag probe included.
    void aNickThatCannotBeATarget()
    {
        m_form->Profile.WriteSetting("Hostile", "EnableVersionReply", "1");
        m_form->Connection.Registered = true;
        Strings sent = sentBy(":me!u@h NICK ::colon");
        QCOMPARE(m_form->Connection.CurrentNick, std::string("me"));
        sentBy(":bob!u@h PRIVMSG me :hi");
        for (const std::string line : {":bob!u@h NICK ::colon", "::colon!u@h PRIVMSG me :hi",
                                       "::colon!u@h PRIVMSG me :\x01VERSION\x01", "::colon!u@h PRIVMSG me :\x01" "ACTION waves\x01"})
            for (const std::string &out : sentBy(line))
                sent.push_back(out);
        QVERIFY(findWindow(*m_form, "bob"));
        QVERIFY(!findWindow(*m_form, ":colon"));
        QVERIFY(windowText(*m_form, "Status").find("<:colon> hi") != std::string::npos);
        // The lag probe goes to the nick the client has; one the client was given otherwise (typed
        // at the login) that cannot be a target gets no probe.
        for (const char *own : {"me", ":colon"}) {
            m_form->Connection.CurrentNick = own;
            m_form->Connection.LagTicks = 1;
            m_form->Sent.clear();
            m_form->Connection.MaintimerTimer();
            sent.insert(sent.end(), m_form->Sent.begin(), m_form->Sent.end());
        }
        QCOMPARE(std::count_if(sent.begin(), sent.end(), [](const std::string &line) { return line.rfind("PRIVMSG me :\x01PING ", 0) == 0; }), 1);
        for (const std::string &line : sent)
            for (const char *command : {"PRIVMSG :", "NOTICE :", "MODE :"})
                QVERIFY2(line.rfind(command, 0) != 0, line.c_str());
        verifyNothingRan();
    }

    // A sender named like a channel gets no channel window: its messages, actions and notices go to
    // the status window, and nothing is sent for it.
    void senderNamedLikeAnotherWindow_data()
    {
        QTest::addColumn<std::string>("sender");
        QTest::addColumn<std::string>("params");
        QTest::addColumn<std::string>("shown");
        QTest::newRow("message from a channel name") << std::string("#evil") << std::string("me :hi")
                                                     << std::string("<#evil> hi");
        QTest::newRow("action from a channel name") << std::string("&evil") << std::string("me :\x01" "ACTION waves\x01")
                                                    << std::string("* &evil waves");
        QTest::newRow("notice from a channel name") << std::string("#evil") << std::string("me :psst")
                                                    << std::string("[#evil] psst");
    }
    void senderNamedLikeAnotherWindow()
    {
        QFETCH(std::string, sender);
        QFETCH(std::string, params);
        QFETCH(std::string, shown);
        const std::string command = shown[0] == '[' ? " NOTICE " : " PRIVMSG ";
        QCOMPARE(sentBy(":" + sender + "!u@h" + command + params), Strings{});
        QCOMPARE(m_form->ChatWindows().size(), size_t(1)); // the status window alone
        QCOMPARE(windowLines(*m_form, "Status").last(), toQ(shown));
        verifyNothingRan();

        // With a channel of that name open, the sender's lines still do not go into it.
        if (sender[0] == '#') {
            sentBy(":me!u@h JOIN " + sender);
            TMDIChild *channel = findWindow(*m_form, sender);
            QVERIFY(channel && channel->Kind() == wkChannel);
            const QStringList before = windowLines(*m_form, sender);
            sentBy(":" + sender + "!u@h" + command + params);
            QCOMPARE(windowLines(*m_form, sender), before);
        }
    }

    // Nicks that differ only by quotes or a colon are different members.
    void quotedNicksAreOtherMembers()
    {
        m_form->Connection.ChanModes = SplitChanModes("b,k,l,nt");
        sentBy(":me!u@h JOIN #c");
        sentBy(":srv 353 me = #c :me \"bob\" :amy bob amy");
        sentBy(":srv 366 me #c :End");
        sentBy(":op!u@h MODE #c +oo bob amy");
        TMDIChild *channel = findWindow(*m_form, "#c");
        QVERIFY(channel);
        for (const auto &[nick, prefix] : std::vector<std::pair<std::string, std::string>>{
                 {"bob", "@"}, {"amy", "@"}, {"\"bob\"", ""}, {":amy", ""}}) {
            TNickRecord record;
            NickListGet(channel->NickList, nick, record);
            QCOMPARE(record.Nick, nick);
            QCOMPARE(record.Prefix, prefix);
        }
    }
};

// ---------------------------------------------------------------------- over the wire

class TestHostileServer : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestHome> m_home;
    std::unique_ptr<FakeServer> m_server;
    std::unique_ptr<IrcSession> m_session;

    // Sends the lines and waits until the PONG for marker arrives: everything sent before it has
    // been handled then.
    bool sendAndSettle(const QByteArray &lines, const QByteArray &marker = "settled")
    {
        m_server->send(lines + "PING :" + marker + "\r\n");
        return m_server->waitForLine("PONG " + marker);
    }
    // The lines the client sent after the login.
    QList<QByteArray> sentSinceLogin()
    {
        const QList<QByteArray> all = m_server->lines();
        const qsizetype start = all.indexOf("PONG login");
        return start < 0 ? all : all.mid(start + 1);
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_home = std::make_unique<TestHome>();
        m_server = std::make_unique<FakeServer>();
        QVERIFY(m_server->start());
    }
    // Logs a fresh session in to the scripted server (with WATCH); the profile also holds extra
    // (the keys named in plain stored as they are).
    bool login(const IrcSession::Settings &extra = {}, std::initializer_list<const char *> plain = {})
    {
        m_session = std::make_unique<IrcSession>();
        IrcSession::Settings settings{{"FWPassword", "s3cret"}};
        settings.insert(settings.end(), extra.begin(), extra.end());
        m_session->writeDirectProfile("Fake", m_server->portText(), "me", settings, plain);
        const int before = m_server->connectionCount();
        m_session->connect("Fake");
        return m_server->waitForConnections(before + 1) && m_server->waitForLine("USER ")
               && sendAndSettle(":srv 001 me :Welcome\r\n:srv 005 me WATCH=128 :are supported\r\n"
                                ":srv 376 me :End of MOTD\r\n",
                                "login")
               && m_session->form().Connection.Registered && m_session->form().Connection.WatchSupported;
    }
    void cleanup()
    {
        m_session.reset();
        m_home->removeSettingsFile();
    }

    void hostileNicksStayData_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QByteArray>("nick");
        QTest::newRow("chained quit") << QByteArray(":evil;;QUIT!u@h PRIVMSG me :hi") << QByteArray("evil;;QUIT");
        QTest::newRow("proxy password") << QByteArray(":x%%FWPassword%%!u@h PRIVMSG me :hi")
                                        << QByteArray("x%%FWPassword%%");
        QTest::newRow("chained command") << QByteArray(":x;;/echo!u@h PRIVMSG me :hello") << QByteArray("x;;/echo");
        QTest::newRow("nothing before the chain") << QByteArray(":;;x!u@h PRIVMSG me :hi") << QByteArray(";;x");
        QTest::newRow("action") << QByteArray(":y;;QUIT!u@h PRIVMSG me :\x01" "ACTION waves\x01")
                                << QByteArray("y;;QUIT");
    }
    void hostileNicksStayData()
    {
        QFETCH(QByteArray, line);
        QFETCH(QByteArray, nick);
        QVERIFY(login());
        QVERIFY(sendAndSettle(line + "\r\n"));
        QCOMPARE(sentSinceLogin(), (QList<QByteArray>{"USERHOST " + nick + " ", "WATCH +" + nick + " ", "PONG settled"}));
        QVERIFY(m_session->form().Connection.ServerConnected());
        QVERIFY(m_session->prompts().asked.empty());
        // The renamed partner: both names go to WATCH as they are.
        QVERIFY(sendAndSettle(":" + nick + "!u@h NICK :" + nick + "2\r\n", "renamed"));
        QVERIFY(m_server->lines().contains("WATCH -" + nick + " +" + nick + "2 "));
        for (const QByteArray &sent : m_server->lines())
            QVERIFY2(!sent.contains("s3cret") && !sent.startsWith("QUIT"), sent.constData());
        const std::string status = m_session->statusText();
        QVERIFY2(status.find(m_session->form().Profile.Lang(Text::UnknownCommand, std::string())) == std::string::npos, status.c_str());
        QVERIFY(m_session->form().Connection.ServerConnected());
    }

    // A query partner's NICK ping-pong while the flood budget holds lines back: the WATCH changes
    // gather instead of queueing two lines per rename, and what goes out at last is what changed.
    void renamesOfAQueryPartnerDoNotPileUpWatchLines()
    {
        QVERIFY(login({{"EnableFloodProtection", "1"}, {"MaxBytesPerSec", "200"}}, {"EnableFloodProtection", "MaxBytesPerSec"}));
        TServerConnection &connection = m_session->form().Connection;
        QVERIFY(sendAndSettle(":bob!u@h PRIVMSG me :hi\r\n"));
        QByteArray burst;
        for (int i = 0; i < 1000; ++i)
            burst += i % 2 ? ":bob2!u@h NICK :bob\r\n" : ":bob!u@h NICK :bob2\r\n";
        QVERIFY(sendAndSettle(burst, "renamed"));
        const auto watchLines = [](const auto &lines) {
            return std::count_if(lines.begin(), lines.end(), [](const auto &line) { return QByteArray(line.data(), qsizetype(line.size())).startsWith("WATCH"); });
        };
        QVERIFY2(watchLines(connection.SendQueue) <= 2, qPrintable(QString::number(watchLines(connection.SendQueue))));
        QVERIFY(connection.WatchChanges.size() <= 2);
        // The budget lets the queue go: the server watches the partner's last name, in a few lines.
        for (int i = 0; i < 60 && (!connection.SendQueue.empty() || !connection.WatchChanges.empty()); ++i)
            m_session->tick();
        QVERIFY(connection.SendQueue.empty());
        QVERIFY(connection.WatchChanges.empty());
        QCOMPARE(Strings(connection.WatchedNicks.begin(), connection.WatchedNicks.end()), Strings{"bob"});
        QVERIFY(sendAndSettle(QByteArray(), "drained"));
        QVERIFY(watchLines(sentSinceLogin()) <= 3);
    }

    // A channel-named sender opens no channel window: no MODE for it, and no JOIN after a reconnect.
    void senderNamedLikeAChannel()
    {
        QVERIFY(login());
        QVERIFY(sendAndSettle(":#evil!u@h PRIVMSG me :hi\r\n:#evil!u@h NOTICE me :psst\r\n"));
        QCOMPARE(sentSinceLogin(), QList<QByteArray>{"PONG settled"});
        QVERIFY(!m_session->window("#evil"));
        QVERIFY(m_session->statusText().find("<#evil> hi") != std::string::npos);
    }

    // Masks and nicks of a MODE line keep their quotes: the ban is the mask as sent and bob gets
    // his "@".
    void hostileModeLine()
    {
        QVERIFY(login());
        QVERIFY(sendAndSettle(":me!u@h JOIN #c\r\n:srv 353 me = #c :@me bob\r\n:srv 366 me #c :End\r\n"
                              ":op!u@h MODE #c +bo \"x!*@* bob\r\n"));
        TMDIChild *channel = m_session->window("#c");
        QVERIFY(channel);
        QCOMPARE(channel->Channel().Modes, Strings{"b=\"x!*@*"});
        TNickRecord bob;
        NickListGet(channel->NickList, "bob", bob);
        QCOMPARE(bob.Nick, std::string("bob"));
        QCOMPARE(bob.Prefix, std::string("@"));
        QVERIFY(m_session->form().Connection.ServerConnected());
    }

    // The stored nick is the user's own: its variables are expanded at registration. A nick the
    // server gave is data: after a reconnect it is registered as it is.
    void storedNickExpandedServerNickLiteral()
    {
        QVERIFY(login({{"NickName", "bot%%PROFILE%%"}, {"ReconnectOnDisconnect", "1"}, {"ReconnectDelay", "1"}},
                      {"ReconnectOnDisconnect", "ReconnectDelay"}));
        QVERIFY(m_server->lines().contains("NICK botFake"));
        TMainForm &form = m_session->form();
        QCOMPARE(form.Connection.CurrentNick, std::string("botFake"));

        QVERIFY(sendAndSettle(":botFake!u@h NICK :x%%FWPassword%%\r\n"));
        QCOMPARE(form.Connection.CurrentNick, std::string("x%%FWPassword%%"));
        const int before = m_server->connectionCount();
        m_server->closeConnection();
        QVERIFY(m_session->waitForClosed());
        QVERIFY(form.Connection.ReconnectPending);
        for (int i = 0; i < 2 && m_server->connectionCount() == before; ++i)
            m_session->tick();
        QVERIFY(m_server->waitForConnections(before + 1));
        QVERIFY(m_server->waitForLine("USER "));
        QCOMPARE(m_server->lines().first(), QByteArray("NICK x%%FWPassword%%"));
    }

    // The perform list runs once the handler of the end of the MOTD has returned: a command there
    // that lacks its parameter asks for it there, not inside the handler, and the list goes on.
    void noQuestionInsideALineHandler()
    {
        bool insideAHandler = true;
        m_session = std::make_unique<IrcSession>();
        m_session->writeDirectProfile("Fake", m_server->portText(), "me", {{"PerformOnStartup", "/USERHOST,TIME"}});
        m_session->prompts().whileOpen = [&](const ScriptedPrompts::Question &) {
            insideAHandler = !m_session->form().Connection.LineHandlerLevels.empty();
        };
        m_session->prompts().answerText("amy");
        const int before = m_server->connectionCount();
        m_session->connect("Fake");
        QVERIFY(m_server->waitForConnections(before + 1) && m_server->waitForLine("USER "));
        m_server->send(":srv 001 me :Welcome\r\n:srv 376 me :End of MOTD\r\n");
        QVERIFY(m_server->waitForLine("TIME")); // the next item of the list still runs
        QVERIFY(m_server->lines().contains("USERHOST amy "));
        QCOMPARE(m_session->prompts().asked.size(), size_t(1));
        QVERIFY(!insideAHandler);
        m_session->prompts().whileOpen = nullptr;
        TMainForm &form = m_session->form();
        QVERIFY(sendAndSettle(QByteArray(), "later"));
        QVERIFY(form.Connection.ServerConnected());

        // Outside a line handler the same command still asks.
        m_session->prompts().answerText("bob");
        form.ProcessCommand("/USERHOST");
        QCOMPARE(m_session->prompts().asked.size(), size_t(2));
        QVERIFY(m_server->waitForLine("USERHOST bob"));
    }
};

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    return RunEachTestObject<TestHostileNicks, TestHostileServer>(argc, argv);
}
#include "test_hostile.moc"
