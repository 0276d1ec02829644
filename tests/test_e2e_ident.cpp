// The ident server end to end: ngircd with its ident look-up on asks port 113 of the program's
// address while it logs in, and the user name the server then shows (in WHOIS and in the program's
// own address) is the profile's IdentReply (ngircd asks along with the host name's look-up, so the
// host shows as a name). Port 113 needs root (as here and in CI): a test that cannot have it fails
// and says why.
#include "app/mainform.h"
#include "dcc/dccservice.h"
#include "dcc/identd.h"
#include "shared/texts.h"
#include "support/ircsession.h"
#include "support/irctestclient.h"
#include "support/logonfailure.h"
#include "support/ngircdpeerfixture.h"

#include <QDir>
#include <QLockFile>
#include <QtTest>

class TestE2eIdent : public QObject
{
    Q_OBJECT

    NgircdPeerFixture m_live;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(NgircdServer::available(), "ngircd is missing: install the Debian package ngircd");
        QString version;
        QVERIFY2(NgircdServer::identSupported(&version),
                 qPrintable(QStringLiteral("this ngircd was built without ident support (no IDENT among the features of \"")
                            + version + QStringLiteral("\"): the server would never ask the ident server")));
        NgircdConfig config;
        config.ident = true;
        QString error;
        QVERIFY2(m_live.start(config, &error), qPrintable(error));
    }
    void cleanupTestCase() { m_live.finish(); }

    void serverShowsTheIdentReply()
    {
        LogOnFailure<NgircdServer> log(m_live.server);
        // Port 113 is one for the whole machine: test programs running side by side (the suites
        // of two build folders) take turns.
        QLockFile port113(QDir::temp().filePath(QStringLiteral("tova-tests-port-113.lock")));
        QVERIFY2(port113.tryLock(120000), "another test program holds port 113 for too long");
        IrcSession session;
        session.writeDirectProfile("Ident", m_live.server.portText(), "tova",
                                   {{"IdentServerEnabled", "1"}, {"IdentReply", "tovaident"},
                                    {"DisableAfterLogin", "1"}, {"TimeStamps", "0"}},
                                   {"IdentServerEnabled", "DisableAfterLogin", "TimeStamps"});
        TMainForm &form = session.form();
        session.connect("Ident");
        const auto shown = [&](int text) { return session.statusText().find(form.Profile.Lang(text)) != std::string::npos; };
        QVERIFY(QTest::qWaitFor([&] { return shown(91) || shown(92); }, 30000));
        if (shown(92))
            QFAIL(qPrintable(QStringLiteral("the ident server cannot listen on port 113 (it needs root or "
                                            "CAP_NET_BIND_SERVICE, and no other ident server may hold the port):\n")
                             + QString::fromStdString(session.statusText())));
        QVERIFY(QTest::qWaitFor([&] { return form.Connection.Registered; }, 30000));
        QVERIFY2(session.statusText().find("Welcome to the Internet Relay Network tova!tovaident@")
                     != std::string::npos,
                 session.statusText().c_str());
        QVERIFY(session.statusText().find("Ident request from 127.0.0.1") != std::string::npos);
        // Not needed after the login: stopped.
        QVERIFY(session.waitForStatus(form.Profile.Lang(Text::IdentStoppedAfterLogin)));
        QVERIFY(!form.Dcc->Identd->Listening());

        QVERIFY(m_live.loginPeer());
        m_live.peer->sendLine("WHOIS tova");
        QVERIFY(m_live.peer->waitForLine(numeric("311"), 30000));
        // ":server 311 peer tova <user> <host> * :<real name>"
        const QStringList fields = QString::fromStdString(m_live.peer->lastMatch()).split(QLatin1Char(' '));
        QVERIFY2(fields.size() > 5 && fields[3] == QLatin1String("tova"), m_live.peer->lastMatch().c_str());
        QCOMPARE(fields[4], QStringLiteral("tovaident"));
        m_live.quitPeer();
    }
};

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    TestE2eIdent test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_e2e_ident.moc"
