// The launchers of the real servers that end-to-end tests run against, and the tests' own IRC
// client: ngircd serves two clients that talk in a channel, in private and by CTCP; the message of
// the day and the server password behave as configured; tinyproxy tunnels to the IRC port only;
// a killed ngircd drops its clients and comes back on the same port.
#include "support/irctestclient.h"
#include "support/logonfailure.h"
#include "support/ngircdserver.h"
#include "support/tinyproxyserver.h"

#include <QTest>
#include <optional>

// Registers std::optional<std::string> with Qt's meta-type system so that the motd rows can carry
// it through QTest::addColumn and QFETCH. An empty optional is the "none" row.
Q_DECLARE_METATYPE(std::optional<std::string>)

class TestRealServers : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void twoClientsTalk();
    void motd_data();
    void motd();
    void serverPassword_data();
    void serverPassword();
    void httpProxy_data();
    void httpProxy();
    void serverEndDropsClients_data();
    void serverEndDropsClients();
};

// QTest runs this once before every case, so a missing program fails the run at once instead of
// failing each case later.
void TestRealServers::initTestCase()
{
    // A missing server program is a failure, not a reason to skip.
    QVERIFY2(NgircdServer::available(), "ngircd is not installed (Debian package ngircd)");
    QVERIFY2(TinyproxyServer::available(), "tinyproxy is not installed (Debian package tinyproxy)");
}

void TestRealServers::twoClientsTalk()
{
    NgircdServer irc;
    // Declared after the server, so it is destroyed first, while the server object still exists.
    LogOnFailure guard(irc);
    QString error;
    // An empty config takes the launcher's defaults. On failure, error holds the reason that
    // QVERIFY2 prints.
    QVERIFY2(irc.start({}, &error), qPrintable(error));

    IrcTestClient alice("alice"), bob("bob");
    // The replies are set before bob logs in, so they are in place before alice's requests can
    // arrive.
    bob.setCtcpReply("VERSION", "TestClient 1.0");
    bob.setCtcpReply("PING", ""); // echoes the request's argument
    QVERIFY(alice.login(irc.port()));
    QVERIFY(bob.login(irc.port()));
    QVERIFY(alice.join("#test"));
    QVERIFY(bob.join("#Test")); // channel names ignore case
    // Alice waits until bob's JOIN reaches her, so bob is in the channel before "hello" is sent
    // and cannot miss it. Since alice joined "#test" and bob "#Test", this also proves they share
    // one channel.
    QVERIFY(alice.waitForLine(allOf({startsWith(":bob!"), hasCommand("JOIN")})));

    alice.privmsg("#test", "hello");
    // The prefix checks the nick, the "~" user and the loopback host together.
    QVERIFY(bob.waitForLine(allOf({startsWith(":alice!~alice@127.0.0.1 "),
                                   contains("PRIVMSG #test :hello")})));
    bob.privmsg("alice", "hi alice");
    QVERIFY(alice.waitForLine(":bob!~bob@127.0.0.1 PRIVMSG alice :hi alice"));

    std::string reply;
    alice.sendCtcp("bob", "VERSION");
    QVERIFY(alice.waitForCtcpReply("bob", "VERSION", &reply));
    QCOMPARE(reply, std::string("TestClient 1.0"));
    alice.sendCtcp("bob", "PING", "12345");
    QVERIFY(alice.waitForCtcpReply("bob", "PING", &reply));
    QCOMPARE(reply, std::string("12345"));
    // A check on lines bob has already received: it shows the request arrived wrapped in \x01
    // bytes.
    QVERIFY(bob.hasLine(contains("PRIVMSG bob :\x01VERSION\x01")));

    bob.quit("leaving");
    QVERIFY(alice.waitForLine(
        allOf({startsWith(":bob!"), hasCommand("QUIT"), contains("leaving")})));
    // After its QUIT, the server closes bob's connection as well.
    QVERIFY(bob.waitForDisconnected());

    // The operator name and password come from the config that the launcher wrote. 381 is the IRC
    // reply for becoming an operator.
    alice.sendLine("OPER " + irc.config().operName + " " + irc.config().operPassword);
    QVERIFY(alice.waitForLine(numeric("381")));
    // Last: after a refused OPER, ngircd holds the client's further lines for ten seconds.
    alice.sendLine("OPER " + irc.config().operName + " wrongpass");
    // 464 is the IRC reply for a wrong password.
    QVERIFY(alice.waitForLine(numeric("464")));
}

void TestRealServers::motd_data()
{
    QTest::addColumn<std::optional<std::string>>("motd");
    QTest::addColumn<QStringList>("expected"); // in this order
    QTest::addColumn<QString>("absent");

    // Without a message, only 422 (no MOTD) is sent, and the 375 start line must not appear.
    QTest::newRow("none") << std::optional<std::string>() << QStringList{"422 carol :"}
                          << QStringLiteral(" 375 ");
    // With two lines, the start (375), one 372 line per text line with the "- " prefix, and the
    // end (376) are expected, and 422 must not appear.
    QTest::newRow("two lines") << std::optional<std::string>("Welcome to the tests\nSecond line")
                               << QStringList{"375 carol :", "372 carol :- Welcome to the tests",
                                              "372 carol :- Second line", "376 carol :"}
                               << QStringLiteral(" 422 ");
}

void TestRealServers::motd()
{
    QFETCH(std::optional<std::string>, motd);
    QFETCH(QStringList, expected);
    QFETCH(QString, absent);

    NgircdServer irc;
    LogOnFailure guard(irc);
    NgircdConfig config;
    config.motd = motd;
    QString error;
    QVERIFY2(irc.start(config, &error), qPrintable(error));

    IrcTestClient carol("carol");
    QVERIFY(carol.login(irc.port()));
    // The part is printed as the failure message, so a failure names the line that never came.
    for (const QString &part : expected)
        QVERIFY2(carol.waitForLine(part.toStdString()), qPrintable(part));
    // The surrounding spaces match the numeric as its own field, not as digits inside other text.
    QVERIFY(!carol.hasLine(contains(absent.toStdString())));
}

void TestRealServers::serverPassword_data()
{
    QTest::addColumn<QString>("serverPassword");
    QTest::addColumn<QString>("clientPassword");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("right") << "sesame" << "sesame" << true;
    QTest::newRow("wrong") << "sesame" << "simsim" << false;
    QTest::newRow("missing") << "sesame" << "" << false;
    // ngircd compares a PASS even when it wants none (with an empty password), so it refuses.
    QTest::newRow("given but not asked for") << "" << "anything" << false;
}

void TestRealServers::serverPassword()
{
    QFETCH(QString, serverPassword);
    QFETCH(QString, clientPassword);
    QFETCH(bool, accepted);

    NgircdServer irc;
    LogOnFailure guard(irc);
    NgircdConfig config;
    config.password = serverPassword.toStdString();
    QString error;
    QVERIFY2(irc.start(config, &error), qPrintable(error));

    IrcTestClient dave("dave");
    // Connects without logging in, so registration is sent by hand with the row's password.
    QVERIFY(dave.connectTo(irc.port()));
    dave.sendRegistration(clientPassword.toStdString());
    // Waits for whichever comes first, the welcome 001 or an ERROR line. lastMatch then tells
    // which one arrived.
    QVERIFY(dave.waitForLine(anyOf({numeric("001"), startsWith("ERROR ")})));
    if (accepted) {
        QVERIFY(numeric("001")(dave.lastMatch()));
    } else {
        // The exact refusal text that ngircd sends before it closes the connection.
        QCOMPARE(dave.lastMatch(), std::string("ERROR :Access denied: Bad password?"));
        QVERIFY(dave.waitForDisconnected());
    }
}

void TestRealServers::httpProxy_data()
{
    QTest::addColumn<bool>("toIrcPort");
    QTest::addColumn<bool>("proxyWantsCredentials");
    QTest::addColumn<QString>("status");

    // A CONNECT to the IRC port is allowed, because connectPorts lists only that port.
    QTest::newRow("to the IRC port") << true << false << "200";
    // Any other port falls outside connectPorts, so the proxy answers 403.
    QTest::newRow("to a port not allowed") << false << false << "403";
    // Without credentials from the client, a proxy that wants Basic auth answers 407.
    QTest::newRow("proxy wants credentials") << true << true << "407";
}

void TestRealServers::httpProxy()
{
    QFETCH(bool, toIrcPort);
    QFETCH(bool, proxyWantsCredentials);
    QFETCH(QString, status);

    NgircdServer irc;
    LogOnFailure ircGuard(irc);
    QString error;
    QVERIFY2(irc.start({}, &error), qPrintable(error));
    TinyproxyServer proxy;
    LogOnFailure proxyGuard(proxy);
    TinyproxyConfig proxyConfig;
    proxyConfig.connectPorts = {irc.port()};
    if (proxyWantsCredentials) {
        proxyConfig.basicAuthUser = "tova";
        proxyConfig.basicAuthPassword = "secret";
    }
    QVERIFY2(proxy.start(proxyConfig, &error), qPrintable(error));

    // A free port is one nothing listens on, and it differs from the IRC port, so it lies outside
    // connectPorts.
    const quint16 target = toIrcPort ? irc.port() : LoopbackProcess::freePort();
    IrcTestClient erin("erin");
    QVERIFY(erin.connectTo(proxy.port()));
    std::string statusLine;
    const bool tunnelled = erin.tunnel("127.0.0.1", target, &statusLine);
    // Both HTTP versions are accepted. The trailing space keeps "200" from matching a longer code
    // such as "2001".
    QVERIFY2(statusLine.starts_with("HTTP/1.0 " + status.toStdString() + " ")
                 || statusLine.starts_with("HTTP/1.1 " + status.toStdString() + " "),
             statusLine.c_str());
    // The tunnel must report success exactly when the status is 200.
    QCOMPARE(tunnelled, status == "200");
    if (tunnelled) {
        // From here on, the client's bytes pass through the proxy to ngircd.
        QVERIFY(erin.registerUser());
        QVERIFY(erin.join("#proxied"));
    } else {
        QVERIFY(erin.waitForDisconnected()); // the proxy closes after its refusal
    }
}

void TestRealServers::serverEndDropsClients_data()
{
    QTest::addColumn<bool>("abrupt");
    // A kill ends the process abruptly, while a stop lets it shut down.
    QTest::newRow("killed") << true;
    QTest::newRow("terminated") << false;
}

void TestRealServers::serverEndDropsClients()
{
    QFETCH(bool, abrupt);

    NgircdServer irc;
    LogOnFailure guard(irc);
    QString error;
    QVERIFY2(irc.start({}, &error), qPrintable(error));
    // Saved before the server ends, so the port after the restart can be compared with it.
    const quint16 port = irc.port();

    IrcTestClient frank("frank");
    QVERIFY(frank.login(port));
    QVERIFY(frank.join("#test"));
    frank.mark();
    if (abrupt)
        irc.kill();
    else
        irc.stop();
    QVERIFY(!irc.running());
    // Allows up to 20 seconds for the client to notice that the connection is gone.
    QVERIFY(frank.waitForDisconnected(20000));
    // A terminated server says goodbye with ERROR; a killed one drops the connection silently.
    QCOMPARE(frank.waitForLine(startsWith("ERROR :"), 0), !abrupt);

    // Restarting on the same port lets the client log in again at the saved port.
    QVERIFY2(irc.restart(&error), qPrintable(error));
    QCOMPARE(irc.port(), port);
    QVERIFY(frank.login(port));
    frank.sendLine("JOIN #test");
    // The full JOIN echo shows that a fresh session on the restarted server works.
    QVERIFY(frank.waitForLine(":frank!~frank@127.0.0.1 JOIN :#test"));
}

// No widgets are used here, so a QCoreApplication is enough.
QTEST_GUILESS_MAIN(TestRealServers)
#include "test_realservers.moc"
