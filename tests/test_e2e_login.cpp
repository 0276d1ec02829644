// The whole road of a login, end to end, as a user starts the program: a profile in the settings
// file, a connection file naming it on the command line, the start-up that connects with it, the
// login to the real IRC server ngircd, the auto-join channel and the perform list, a private
// message that opens a query window, and CTCP requests answered, all seen from a second client.
#include "app/mainform.h"
#include "chat/childwin.h"
#include "net/wsocket.h"
#include "shared/settingsstore.h"
#include "shared/textcodec.h"
#include "support/ircsession.h"
#include "support/irctestclient.h"
#include "support/logonfailure.h"
#include "support/ngircdserver.h"
#include "support/scriptedprompts.h"
#include "support/testhome.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QLabel>
#include <QtTest>
#include <memory>

namespace {

const std::string Ctcp(1, '\x01');

} // namespace

class TestE2eLogin : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestHome> m_home;
    QTemporaryDir m_files;

private Q_SLOTS:
    void initTestCase()
    {
        m_home = std::make_unique<TestHome>();
        QVERIFY(m_files.isValid());
        QVERIFY2(NgircdServer::available(), "ngircd is missing: install the Debian package ngircd");
    }

    void aProfileFromTheConnectionFileLogsInAndTalks()
    {
        NgircdServer irc;
        LogOnFailure log(irc);
        NgircdConfig config;
        config.motd = std::string("Welcome to the test network\nBe nice");
        QString why;
        QVERIFY2(irc.start(config, &why), qPrintable(why));

        IrcTestClient peer("peer");
        peer.setCtcpReply("VERSION", "peer 1.0");
        QVERIFY(peer.login(irc.port()));
        QVERIFY(peer.join("#tova"));

        // The settings file as the user left it: the first start wrote the defaults, the profile
        // was added afterwards.
        std::string iniPath;
        {
            TMainForm first;
            iniPath = first.Settings->fileName();
        }
        {
            SettingsStore store(iniPath);
            const std::string profile = "Live Net";
            QVERIFY(store.WriteString("Servers", profile, "<" + profile + ">"));
            QVERIFY(store.WriteSetting(profile, "HostName", "127.0.0.1"));
            QVERIFY(store.WriteSetting(profile, "PortName", irc.portText()));
            QVERIFY(store.WriteSetting(profile, "NickName", "tova"));
            QVERIFY(store.WriteSetting(profile, "UserName", "tovauser"));
            QVERIFY(store.WriteSetting(profile, "RealName", "Tova End To End"));
            QVERIFY(store.WriteSetting(profile, "AutoJoinChannel", "#tova"));
            QVERIFY(store.WriteSetting(profile, "PerformOnStartup",
                                       "\"PRIVMSG peer :perform one\",\"PRIVMSG peer :perform two\""));
            QVERIFY(store.WriteInteger(profile, "CTCPDelay", 100));
            QVERIFY(store.WriteBool(profile, "EnableVersionReply", true));
            QVERIFY(store.WriteBool(profile, "EnableTimeReply", true));
            QVERIFY(store.WriteBool(profile, "EnablePingReply", true));
            QVERIFY(store.WriteSetting(profile, "CTCPTimeReply", "TIME %%DATE%% %%TIME%%"));
            QVERIFY(store.flush());
        }
        const QString connectionFile = m_files.filePath(QStringLiteral("start.tova"));
        {
            QFile file(connectionFile);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("TITLE live net\r\nSERVER ignored.example\r\n");
        }

        // The program starts with the file as its only argument.
        IrcSession session(std::make_unique<TMainForm>(QStringList{connectionFile}));
        TMainForm &form = session.form();
        form.Maintimer->start();
        form.Connection.HookApplicationActivation();
        form.show();

        QVERIFY(QTest::qWaitFor([&] { return form.Connection.Registered; }, 15000));
        QCOMPARE(form.Profile.Name, std::string("live net"));
        QCOMPARE(form.Connection.CurrentNick, std::string("tova"));
        QVERIFY(session.waitForStatus("Welcome to the test network"));

        // The auto-join channel: the other client sees the join; the perform lines reach it.
        QVERIFY(peer.waitForLine(allOf({startsWith(":tova!~tovauser@127.0.0.1 "), hasCommand("JOIN"),
                                        contains("#tova")}),
                                 10000));
        peer.mark();
        QVERIFY(peer.hasLine(allOf({startsWith(":tova!"), contains("PRIVMSG peer :perform one")})));
        QVERIFY(peer.hasLine(allOf({startsWith(":tova!"), contains("PRIVMSG peer :perform two")})));

        // A private message opens a query window and shows there.
        peer.privmsg("tova", "hello in private");
        QVERIFY(session.waitForText("peer", "hello in private"));
        TMDIChild *query = session.window("peer");
        QVERIFY(query);
        QCOMPARE(query->Kind(), wkQuery);

        // CTCP requests are answered (one per host and delay, so they come one after the other).
        // The main timer's lag probe, a CTCP PING to the own nick from the same loopback host,
        // has come back first.
        QTRY_VERIFY_WITH_TIMEOUT(form.StatusPanels[1]->text().startsWith(QLatin1String("Lag")), 10000);
        QTest::qWait(200);
        std::string reply;
        peer.sendCtcp("tova", "VERSION");
        QVERIFY(peer.waitForCtcpReply("tova", "VERSION", &reply));
        QVERIFY2(!reply.empty(), reply.c_str());
        QTest::qWait(200);
        peer.sendCtcp("tova", "PING", "12345 67890");
        QVERIFY(peer.waitForCtcpReply("tova", "PING", &reply));
        QCOMPARE(reply, std::string("12345 67890"));
        QTest::qWait(200);
        peer.sendCtcp("tova", "TIME");
        QVERIFY(peer.waitForCtcpReply("tova", "TIME", &reply));
        QVERIFY(!reply.empty());

        // And the channel talks both ways.
        peer.privmsg("#tova", "hi channel");
        QVERIFY(session.waitForText("#tova", "hi channel"));
        form.ProcessCommand("/PRIVMSG #tova hi peer");
        QVERIFY(peer.waitForLine(allOf({startsWith(":tova!"), contains("PRIVMSG #tova :hi peer")})));

        // /QUIT ends it; the other client sees the quit.
        session.prompts().answerYes();
        form.ProcessCommand("/QUIT done here");
        QVERIFY(peer.waitForLine(allOf({startsWith(":tova!"), hasCommand("QUIT"), contains("done here")})));
        QVERIFY(session.waitForClosed());
        QCOMPARE(form.Profile.Name, std::string("Default"));
    }
};

QTEST_MAIN(TestE2eLogin)
#include "test_e2e_login.moc"
