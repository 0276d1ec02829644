// The ident server on a free loopback port: the reply to a query, queries in pieces, several
// query connections at once, long queries, the stop after the first query or the login, and a
// port that cannot be had.
#include "app/mainform.h"
#include "dcc/dccservice.h"
#include "dcc/identd.h"
#include "net/wsocket.h"
#include "shared/texts.h"
#include "support/scriptedprompts.h"
#include "support/testfiles.h"
#include "support/testhome.h"
#include "support/windowtext.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>
#include <memory>

namespace {

// One query connection of the test's own to the ident server.
class Query
{
public:
    explicit Query(quint16 port)
    {
        socket.connectToHost(QHostAddress::LocalHost, port);
        socket.waitForConnected(3000);
    }
    void send(const QByteArray &bytes)
    {
        socket.write(bytes);
        socket.flush();
    }
    // What came back until the server closed the connection.
    QByteArray reply()
    {
        QElapsedTimer timer;
        timer.start();
        while (socket.state() == QAbstractSocket::ConnectedState && timer.elapsed() < 5000)
            QTest::qWait(10);
        return socket.readAll();
    }
    bool open()
    {
        QTest::qWait(50);
        return socket.state() == QAbstractSocket::ConnectedState;
    }
    QTcpSocket socket;
};

} // namespace

class TestIdentd : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestHome> m_home;
    std::unique_ptr<TMainForm> m_form;

    quint16 start(bool disableAfterLogin = false)
    {
        m_form->Settings->WriteString(m_form->Profile.Name, "IdentServerEnabled", "1");
        m_form->Settings->WriteString(m_form->Profile.Name, "DisableAfterLogin", disableAfterLogin ? "1" : "0");
        m_form->Settings->WriteString(m_form->Profile.Name, "IdentReply", "<%%NICKNAME%%x>");
        m_form->Settings->ReloadSettings();
        m_form->Dcc->Identd->Port = "0";
        m_form->Dcc->Identd->Start();
        return static_cast<quint16>(m_form->Dcc->Identd->Listener->LocalPort());
    }
    bool statusHas(const std::string &text) { return windowText(*m_form, "Status").find(text) != std::string::npos; }

private Q_SLOTS:
    void initTestCase() { m_home = std::make_unique<TestHome>(); }
    void init()
    {
        m_form = std::make_unique<TMainForm>();
        installScriptedPrompts(*m_form);
        m_form->Connection.CurrentNick = "tova";
        m_form->ShowStatus("start", clBlack);
    }
    void cleanup()
    {
        m_form.reset();
        m_home->removeSettingsFile();
    }

    void disabledNeverListens()
    {
        m_form->Dcc->Identd->Port = "0";
        m_form->Dcc->Identd->Start();
        QVERIFY(!m_form->Dcc->Identd->Listening());
    }

    void answersAQuery()
    {
        const quint16 port = start();
        QVERIFY(m_form->Dcc->Identd->Listening());
        QVERIFY(statusHas("Ident server listening on port 113."));
        Query query(port);
        query.send("6193, 23\r\n");
        QCOMPARE(query.reply(), QByteArray("6193, 23 : USERID : UNIX : tovax\r\n"));
        QVERIFY(statusHas("Ident request from 127.0.0.1 answered with tovax"));
        QVERIFY(m_form->Dcc->Identd->Listening()); // more queries may come
    }

    // A query that arrives in pieces is answered once, when its line is complete.
    void queryInPieces()
    {
        Query query(start());
        query.send("61");
        QVERIFY(query.open());
        query.send("93, 2");
        QVERIFY(query.open());
        query.send("3\n");
        QCOMPARE(query.reply(), QByteArray("6193, 23 : USERID : UNIX : tovax\r\n"));
    }

    // A second query connection is served on its own; the first is not dropped for it.
    void queriesSideBySide()
    {
        const quint16 port = start();
        Query first(port), second(port);
        first.send("1, 2");
        QVERIFY(first.open());
        second.send("3, 4\r\n");
        QCOMPARE(second.reply(), QByteArray("3, 4 : USERID : UNIX : tovax\r\n"));
        QVERIFY(first.open());
        first.send("\r\n");
        QCOMPARE(first.reply(), QByteArray("1, 2 : USERID : UNIX : tovax\r\n"));
    }

    // Only the first line counts; a query without a line end is cut at 255 bytes.
    void longAndSeveralLines()
    {
        const quint16 port = start();
        Query lines(port);
        lines.send("5, 6\r\n7, 8\r\n");
        QCOMPARE(lines.reply(), QByteArray("5, 6 : USERID : UNIX : tovax\r\n"));
        Query longOne(port);
        longOne.send(QByteArray(300, '9'));
        QCOMPARE(longOne.reply(), QByteArray(255, '9') + " : USERID : UNIX : tovax\r\n");
    }

    // A flood of connections that send nothing: only a few are held, each new one in the place of
    // the oldest, so the descriptors stay few; once the flood ends, a query is answered again.
    void floodOfConnections()
    {
        const quint16 port = start();
        const int before = openDescriptors();
        std::vector<std::unique_ptr<QTcpSocket>> flood;
        const auto open = [&flood] {
            return std::count_if(flood.begin(), flood.end(), [](const auto &socket) {
                return socket->state() != QAbstractSocket::UnconnectedState;
            });
        };
        for (int batch = 0; batch < 12; ++batch) {
            for (int i = 0; i < 25; ++i) {
                flood.push_back(std::make_unique<QTcpSocket>());
                flood.back()->connectToHost(QHostAddress::LocalHost, port);
            }
            QTRY_VERIFY_WITH_TIMEOUT(open() <= Tidentd::MaxClients, 20000);
        }
        QCOMPARE(m_form->Dcc->Identd->ClientCount(), Tidentd::MaxClients);
        const int used = openDescriptors() - before;
        QVERIFY2(used <= 2 * Tidentd::MaxClients + 10, std::to_string(used).c_str());

        flood.clear();
        QTRY_COMPARE(m_form->Dcc->Identd->ClientCount(), 0);
        Query query(port);
        query.send("6193, 23\r\n");
        QCOMPARE(query.reply(), QByteArray("6193, 23 : USERID : UNIX : tovax\r\n"));
    }

    // Connections that keep silent never keep a query out: with every place taken by them, a
    // query is answered at once (the oldest silent one gives way), and the silent ones are closed
    // once they are ClientTimeout seconds old.
    void silentConnectionsGiveWay()
    {
        const quint16 port = start();
        Tidentd &identd = *m_form->Dcc->Identd;
        std::vector<std::unique_ptr<Query>> silent;
        for (int i = 0; i < Tidentd::MaxClients; ++i) {
            silent.push_back(std::make_unique<Query>(port));
            QTRY_COMPARE(identd.ClientCount(), i + 1);
        }
        identd.TickTimer->stop(); // the test counts the seconds
        Query query(port);
        query.send("6193, 23\r\n");
        QCOMPARE(query.reply(), QByteArray("6193, 23 : USERID : UNIX : tovax\r\n"));
        QTRY_VERIFY(!silent[0]->open());
        QCOMPARE(identd.ClientCount(), Tidentd::MaxClients - 1);

        identd.TickTimer->stop();
        // (A second of the timer's own may have passed meanwhile.)
        for (int second = 2; second < Tidentd::ClientTimeout; ++second)
            identd.Tick();
        QCOMPARE(identd.ClientCount(), Tidentd::MaxClients - 1);
        identd.Tick();
        identd.Tick();
        QCOMPARE(identd.ClientCount(), 0);
        QVERIFY(!identd.TickTimer->isActive());
        for (const auto &connection : silent)
            QTRY_VERIFY(!connection->open());
    }

    void stopsAfterTheFirstQueryWhenAsked()
    {
        const quint16 port = start(true);
        Query query(port);
        query.send("1, 2\r\n");
        QCOMPARE(query.reply(), QByteArray("1, 2 : USERID : UNIX : tovax\r\n"));
        QVERIFY(!m_form->Dcc->Identd->Listening());
        QVERIFY(statusHas("Ident server stopped (not needed after the login)."));
        const std::string before = windowText(*m_form, "Status");
        m_form->Dcc->Identd->LoginComplete(); // already stopped: says nothing
        m_form->Dcc->Identd->Stop(Text::IdentStopped);
        QCOMPARE(windowText(*m_form, "Status"), before);
    }

    void stopsAtTheEndOfTheLoginWhenAsked()
    {
        start(false);
        m_form->Dcc->Identd->LoginComplete();
        QVERIFY(m_form->Dcc->Identd->Listening());
        m_form->Settings->WriteString(m_form->Profile.Name, "DisableAfterLogin", "1");
        m_form->Dcc->Identd->LoginComplete();
        QVERIFY(!m_form->Dcc->Identd->Listening());
        start(false);
        m_form->Dcc->Identd->Stop(Text::IdentStopped);
        QVERIFY(statusHas("Ident server stopped."));
    }

    void portInUse()
    {
        QTcpServer taken;
        QVERIFY(taken.listen(QHostAddress::AnyIPv4, 0));
        m_form->Settings->WriteString(m_form->Profile.Name, "IdentServerEnabled", "1");
        m_form->Dcc->Identd->Port = std::to_string(taken.serverPort());
        m_form->Dcc->Identd->Start();
        QVERIFY(!m_form->Dcc->Identd->Listening());
        QVERIFY(statusHas("The ident server could not be started. Connecting without it."));
        QVERIFY(statusHas("The ident server could not listen on port " + std::to_string(taken.serverPort())));
    }
};

QTEST_MAIN(TestIdentd)
#include "test_identd.moc"
