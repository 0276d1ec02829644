// The socket adapter: connecting, sending and receiving, states and their order, closing from
// anywhere, pause and resume, listening and accepting, name look-ups, SOCKS 4 and 5 against a
// scripted server for the exact handshake bytes, and end to end through the real SOCKS server
// dante.
#include "net/wsocket.h"
#include "shared/textcodec.h"
#include "support/danteserver.h"
#include "support/fakeserver.h"
#include "support/tableresolver.h"

#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <memory>
#include <stdexcept>

namespace {

QByteArray B(const std::string &s)
{
    // Copies the string's bytes unchanged, NULs and bytes above 127 included, so received bytes
    // can be compared with QByteArray values.
    return QByteArray::fromStdString(s);
}

// Writes down every event of one socket, in order, as short texts such as "state closed>opened",
// "connected 0", "data", "closed 0".
class Recorder : public QObject
{
public:
    explicit Recorder(TWSocket *socket)
    {
        // Each signal is connected with the Recorder as the context, so the connections end when
        // the Recorder is destroyed. Events are appended in the order the socket emits them.
        connect(socket, &TWSocket::OnChangeState, this, [this](int o, int n) {
            events << QStringLiteral("state %1>%2")
                          .arg(toQ(SocketStateName(o)), toQ(SocketStateName(n)));
        });
        connect(socket, &TWSocket::OnSessionConnected, this,
                [this](int e) { events << QStringLiteral("connected %1").arg(e); });
        connect(socket, &TWSocket::OnSessionAvailable, this,
                [this](int e) { events << QStringLiteral("available %1").arg(e); });
        connect(socket, &TWSocket::OnSessionClosed, this,
                [this](int e) { events << QStringLiteral("closed %1").arg(e); });
        connect(socket, &TWSocket::OnDnsLookupDone, this,
                [this](int e) { events << QStringLiteral("dns %1").arg(e); });
        connect(socket, &TWSocket::OnDataSent, this,
                [this](int e) { events << QStringLiteral("sent %1").arg(e); });
        connect(socket, &TWSocket::OnDataAvailable, this, [this](int) { events << "data"; });
        // The canClose flag is left untouched here. Whatever the socket does by default stands,
        // unless another handler sets the flag, as handlerException does.
        connect(socket, &TWSocket::OnBgException, this, [this](const std::string &m, bool *) {
            events << QStringLiteral("exception ") + toQ(m);
        });
    }
    bool waitFor(const QString &event, int timeoutMs = 5000)
    {
        // Spins the event loop until the exact text has been recorded or the timeout passes, and
        // returns false on timeout. An event recorded before the call counts too.
        return QTest::qWaitFor([&] { return events.contains(event); }, timeoutMs);
    }
    bool waitForPrefix(const QString &prefix, int timeoutMs = 5000)
    {
        // Used where the error code in the event is not known beforehand, such as "connected "
        // with any code or "dns " with any result.
        return QTest::qWaitFor([&] { return !matching(prefix).isEmpty(); }, timeoutMs);
    }
    QStringList matching(const QString &prefix) const
    {
        // Keeps only the events that start with prefix, in recorded order. Callers use "closed "
        // with a trailing space so that "state connected>closed" does not count.
        QStringList out;
        for (const QString &e : events)
            if (e.startsWith(prefix))
                out << e;
        return out;
    }
    QStringList events;
};

// Collects every received byte of a socket by reading everything on each data event.
class Collector : public QObject
{
public:
    explicit Collector(TWSocket *socket)
        : m_socket(socket)
    {
        connect(socket, &TWSocket::OnDataAvailable, this, [this](int) {
            // With readInData false, bytes stay in the socket; peerClose then reads them in its
            // close handler instead.
            if (readInData)
                bytes += B(m_socket->ReceiveStr());
        });
    }
    bool waitFor(const QByteArray &expected, int timeoutMs = 5000)
    {
        // The comparison is against all bytes collected so far, so any extra byte keeps it false
        // until the timeout.
        return QTest::qWaitFor([&] { return bytes == expected; }, timeoutMs);
    }
    QByteArray bytes;
    bool readInData = true;

private:
    TWSocket *m_socket;
};

// The four events of a successful connect, in order. A failed connect shares the first two and
// then goes from connecting to closed.
const QStringList kConnectStates{"state closed>opened", "state opened>connecting",
                                 "state connecting>connected", "connected 0"};

QByteArray portBytes(quint16 port)
{
    // Network order, high byte first: 6667 is 26 × 256 + 11, so it becomes 0x1A then 0x0B.
    QByteArray out;
    out.append(static_cast<char>(port >> 8));
    out.append(static_cast<char>(port & 0xFF));
    return out;
}

} // namespace

// Each test builds its own fake servers, sockets and recorders on the stack, so nothing carries
// over from one test to the next.
class TestWSocket : public QObject
{
    Q_OBJECT

private:
    // Connects `socket` to `server` directly and waits for the connection.
    bool connectTo(TWSocket &socket, FakeServer &server, Recorder &rec)
    {
        socket.Addr = "127.0.0.1";
        socket.Port = server.portText();
        // Short-circuits at the first step that fails. Success needs three things: Connect
        // started, the connected event with code 0 arrived, and the server counted the connection.
        return socket.Connect() && rec.waitFor("connected 0") && server.waitForConnections(1);
    }

private Q_SLOTS:
    void stateNames();
    void stateTrace_data();
    void stateTrace();

    void connectSendReceive();
    void receiveInSmallPieces();
    void dataArrivingInPieces();
    void connectByHostName();
    void peerClose_data();
    void peerClose();
    void peerResetWhileSending();
    void connectFailures_data();
    void connectFailures();
    void connectWhileInUse();
    void localClose();
    void closeWhileConnecting();
    void actionsInsideHandlers_data();
    void actionsInsideHandlers();
    void handlerException_data();
    void handlerException();
    void pauseAndResume();
    void pauseHoldsPeerClose();
    void noNestedDataEvents();
    void dataSent();

    void listenAndAcceptIntoSelf();
    void listenAndAcceptIntoOthers();
    void listenFailures();

    void dnsLookup_data();
    void dnsLookup();
    void dnsLookupThroughTheSystem();
    void reverseDnsLookup_data();
    void reverseDnsLookup();
    void dnsLookupCancelAndReplace();
    void localAddresses();

    void socks5Handshake_data();
    void socks5Handshake();
    void socks4Handshake_data();
    void socks4Handshake();
    void socksStateDuringHandshake();
    void socksTimeout();

    void throughDante_data();
    void throughDante();
};

// ---- names and traces ---------------------------------------------------------------------

void TestWSocket::stateNames()
{
    const QStringList expected{"invalid", "opened",    "bound",     "connecting",
                               "connected", "accepting", "listening", "closed"};
    // Eight names, indexed by state number. The stateTrace rows rely on this order: 3 is
    // connecting, 4 connected, 6 listening and 7 closed.
    QCOMPARE(static_cast<int>(SocketStateNames.size()), 8);
    for (int i = 0; i < 8; ++i) {
        QCOMPARE(QString::fromLatin1(SocketStateNames[static_cast<size_t>(i)]), expected[i]);
        QCOMPARE(toQ(SocketStateName(i)), expected[i]);
    }
    // Numbers outside 0 to 7, on either side, are named "unknown" instead of indexing past the
    // table.
    QCOMPARE(toQ(SocketStateName(8)), QStringLiteral("unknown"));
    QCOMPARE(toQ(SocketStateName(-1)), QStringLiteral("unknown"));
    TWSocket fresh;
    // A socket that has never been used starts out closed.
    QCOMPARE(fresh.State(), int(wsClosed));
}

// The trace line shows the SOCKS part only when SocksServer holds more than blanks. Take the
// second row: with SocksLevel 5 the line reads "Socks5: bob:****@proxy.lan:1080", and states 3 and
// 4 are named connecting and connected. A user or password made only of blanks is shown as "none".
void TestWSocket::stateTrace_data()
{
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QByteArray>("socksServer");
    QTest::addColumn<QByteArray>("user");
    QTest::addColumn<QByteArray>("password");
    QTest::addColumn<int>("oldState");
    QTest::addColumn<int>("newState");
    QTest::addColumn<QString>("expected");

    QTest::newRow("no SOCKS") << "DCC socket [" << QByteArray() << QByteArray("bob")
                              << QByteArray("s3cret") << 6 << 4
                              << "DCC socket [irc.example.org:6667] changed state: listening -> connected";
    QTest::newRow("SOCKS with user and password")
        << "Main socket [" << QByteArray("proxy.lan") << QByteArray("bob") << QByteArray("s3cret")
        << 3 << 4
        << "Main socket [irc.example.org:6667 Socks5: bob:****@proxy.lan:1080] changed state: "
           "connecting -> connected";
    QTest::newRow("SOCKS without user and password")
        << "Ident client socket [" << QByteArray("proxy.lan") << QByteArray() << QByteArray()
        << 7 << 1
        << "Ident client socket [irc.example.org:6667 Socks5: none:none@proxy.lan:1080] changed "
           "state: closed -> opened";
    QTest::newRow("blank user and password count as empty")
        << "Main socket [" << QByteArray("proxy.lan") << QByteArray("  ") << QByteArray(" \t")
        << 4 << 7
        << "Main socket [irc.example.org:6667 Socks5: none:none@proxy.lan:1080] changed state: "
           "connected -> closed";
    QTest::newRow("blank SOCKS server means none")
        << "Main socket [" << QByteArray("   ") << QByteArray("bob") << QByteArray("s3cret") << 3
        << 7 << "Main socket [irc.example.org:6667] changed state: connecting -> closed";
    QTest::newRow("state out of range")
        << "DCC socket [" << QByteArray() << QByteArray() << QByteArray() << 7 << 12
        << "DCC socket [irc.example.org:6667] changed state: closed -> unknown";
}

void TestWSocket::stateTrace()
{
    QFETCH(QString, prefix);
    QFETCH(QByteArray, socksServer);
    QFETCH(QByteArray, user);
    QFETCH(QByteArray, password);
    QFETCH(int, oldState);
    QFETCH(int, newState);
    QFETCH(QString, expected);

    TWSocket socket;
    socket.Addr = "irc.example.org";
    socket.Port = "6667";
    socket.SocksServer = socksServer.toStdString();
    socket.SocksPort = "1080";
    socket.SocksLevel = "5";
    socket.SocksUsercode = user.toStdString();
    socket.SocksPassword = password.toStdString();
    // The line is built from the socket's fields alone; nothing is connected.
    const std::string line = StateTrace(fromQ(prefix), socket, oldState, newState);
    QCOMPARE(toQ(line), expected);
    QVERIFY(line.find("s3cret") == std::string::npos); // the password never shows
}

// ---- connections --------------------------------------------------------------------------

void TestWSocket::connectSendReceive()
{
    FakeServer server;
    QVERIFY(server.start());
    TWSocket socket;
    Recorder rec(&socket);
    Collector got(&socket);
    socket.Addr = "127.0.0.1";
    socket.Port = server.portText();

    // Connect returns true once the attempt has started. The state changes happen inside the call,
    // but the result arrives later from the event loop.
    QVERIFY(socket.Connect());
    // The state changes come at once; the result only from the event loop.
    QCOMPARE(rec.events, QStringList({"state closed>opened", "state opened>connecting"}));
    QCOMPARE(socket.State(), int(wsConnecting));
    QVERIFY(rec.waitFor("connected 0"));
    QCOMPARE(rec.events, kConnectStates);
    QCOMPARE(socket.State(), int(wsConnected));
    // Once connected, the peer's address and port are the server's, and the socket has a local
    // port of its own.
    QCOMPARE(B(socket.GetPeerAddr()), QByteArray("127.0.0.1"));
    QCOMPARE(B(socket.GetPeerPort()), B(server.portText()));
    QVERIFY(socket.LocalPort() > 0);
    QCOMPARE(socket.LastErrorCode(), 0);

    // Bytes pass unchanged both ways: NUL, CR, LF and bytes above 127 included.
    const std::string out("PRIVMSG #a :\x01\xe9\xff\0x\r\n", 18);
    // Send reports every byte as taken, and the server receives the same bytes unchanged.
    QCOMPARE(socket.Send(out), qint64(out.size()));
    QVERIFY(server.waitForReceived(qsizetype(out.size())));
    QCOMPARE(server.received(), B(out));

    // Again the explicit length keeps the NUL. The collector must end up with exactly these bytes.
    const QByteArray in("line one\r\n\x00\x80\xfe line two\n", 23);
    server.send(in);
    QVERIFY(got.waitFor(in));
    QVERIFY(rec.events.contains("data"));
}

void TestWSocket::receiveInSmallPieces()
{
    FakeServer server;
    QVERIFY(server.start());
    TWSocket socket;
    Recorder rec(&socket);
    QByteArray got;
    int depth = 0;
    int maxDepth = 0;
    // The handler reads at most 3 bytes per event. depth counts how deeply the handler is running,
    // and maxDepth keeps the highest value seen.
    connect(&socket, &TWSocket::OnDataAvailable, this, [&](int) {
        ++depth;
        maxDepth = std::max(maxDepth, depth);
        char buffer[3];
        const int n = socket.Receive(buffer, 3); // less than what is there
        got.append(buffer, n);
        --depth;
    });
    QVERIFY(connectTo(socket, server, rec));
    QByteArray payload;
    // The 1000 bytes cycle through the values 0 to 250, so they include NUL and bytes above 127,
    // and they take at least 334 handler calls to read.
    for (int i = 0; i < 1000; ++i)
        payload.append(static_cast<char>(i % 251));
    server.send(payload);
    // The event repeats while bytes are left and the handler keeps reading.
    QVERIFY(QTest::qWaitFor([&] { return got.size() == payload.size(); }, 5000));
    QCOMPARE(got, payload);
    // Although the event repeats many times, each repeat comes only after the previous handler
    // call has returned.
    QCOMPARE(maxDepth, 1);
    QCOMPARE(socket.BytesAvailable(), qint64(0));
}

void TestWSocket::dataArrivingInPieces()
{
    FakeServer server;
    // Once a line beginning "NICK " has arrived, the server answers it with the welcome line.
    server.addLineRule("NICK ", ":srv 001 tova :Welcome\r\n");
    QVERIFY(server.start());
    TWSocket socket;
    Recorder rec(&socket);
    Collector got(&socket);
    QVERIFY(connectTo(socket, server, rec));
    // Half a line arrives first. The data event fires for it, and the rest then adds a second
    // event.
    server.send("PING :ab");
    QVERIFY(got.waitFor("PING :ab"));
    server.send("cd\r\n");
    QVERIFY(got.waitFor("PING :abcd\r\n"));
    QVERIFY(rec.matching("data").size() >= 2);

    // The other way: the server cuts lines however the bytes arrive.
    got.bytes.clear();
    socket.Send("NICK to");
    // Waiting until these 7 bytes are in the server makes the second send really arrive as a
    // separate piece.
    QVERIFY(server.waitForReceived(7));
    socket.Send("va\r\nUSER x\n");
    QVERIFY(server.waitForLine("USER"));
    // The server joins the pieces and splits lines at LF, with or without a CR, so it holds "NICK
    // tova" and "USER x".
    QCOMPARE(server.lines(), QList<QByteArray>({"NICK tova", "USER x"}));
    QVERIFY(got.waitFor(":srv 001 tova :Welcome\r\n"));
}

void TestWSocket::connectByHostName()
{
    // As after a reconnect: Addr is a host name and Connect resolves it itself.
    FakeServer server;
    QVERIFY(server.start());
    TWSocket socket;
    Recorder rec(&socket);
    socket.Addr = "localhost";
    socket.Port = server.portText();
    QVERIFY(socket.Connect());
    QVERIFY(rec.waitFor("connected 0"));
    QCOMPARE(rec.events, kConnectStates);
    QVERIFY(server.waitForConnections(1));
    // Connect resolves "localhost" itself. The peer is then reported as the IPv4 loopback address
    // the fake server listens on.
    QCOMPARE(B(socket.GetPeerAddr()), QByteArray("127.0.0.1"));
}

void TestWSocket::peerClose_data()
{
    // The two rows decide who reads the final bytes: the data handler, or only the close handler.
    QTest::addColumn<bool>("readInDataEvent");
    QTest::newRow("handler reads in the data event") << true;
    QTest::newRow("handler leaves the bytes for the close event") << false;
}

void TestWSocket::peerClose()
{
    QFETCH(bool, readInDataEvent);
    FakeServer server;
    QVERIFY(server.start());
    TWSocket socket;
    Recorder rec(&socket);
    Collector got(&socket);
    got.readInData = readInDataEvent;
    QByteArray atClose;
    connect(&socket, &TWSocket::OnSessionClosed, this, [&](int) {
        // Bytes that arrived with the close are still in the socket during the close event, so
        // whatever the data handler left can be read here.
        atClose = B(socket.ReceiveStr()); // what came with the close is still there
    });
    QVERIFY(connectTo(socket, server, rec));
    server.send("ERROR :Closing link\r\n");
    server.closeConnection();
    QVERIFY(rec.waitFor("closed 0"));
    // Whichever handler read them, together they hold the whole message once.
    QCOMPARE(got.bytes + atClose, QByteArray("ERROR :Closing link\r\n"));
    // Every data event comes before the close.
    const int lastData = rec.events.lastIndexOf("data");
    QVERIFY(lastData >= 0);
    QVERIFY(lastData < rec.events.indexOf("state connected>closed"));
    QVERIFY(rec.events.indexOf("state connected>closed") < rec.events.indexOf("closed 0"));
    QCOMPARE(socket.State(), int(wsClosed));
    // After the close, Send refuses with -1, while the peer address stays readable.
    QCOMPARE(socket.Send("late\r\n"), qint64(-1));
    QCOMPARE(B(socket.GetPeerAddr()), QByteArray("127.0.0.1")); // still known after the close
    // One session gives exactly one connected event and one closed event.
    QCOMPARE(rec.matching("connected").size(), 1);
    QCOMPARE(rec.matching("closed ").size(), 1);
}

void TestWSocket::peerResetWhileSending()
{
    FakeServer server;
    QVERIFY(server.start());
    TWSocket socket;
    Recorder rec(&socket);
    const std::string block(64 * 1024, 'x');
    // Each sent event queues another 64 KiB, so the socket is always in the middle of writing when
    // the reset arrives.
    connect(&socket, &TWSocket::OnDataSent, this, [&](int) { socket.Send(block); });
    QVERIFY(connectTo(socket, server, rec));
    socket.Send(block);
    QVERIFY(server.waitForReceived(1));
    server.resetConnection();
    QVERIFY(rec.waitForPrefix("closed "));
    QCOMPARE(socket.State(), int(wsClosed));
    // Even with writes still pending, the reset gives a single closed event, and Send refuses
    // afterwards.
    QCOMPARE(rec.matching("closed ").size(), 1);
    QCOMPARE(socket.Send(block), qint64(-1));
}

void TestWSocket::connectFailures_data()
{
    // Each row gives an address, a port and an optional SOCKS level, together with the error code
    // of the failed connected event.
    QTest::addColumn<QByteArray>("addr");
    QTest::addColumn<QByteArray>("port");
    QTest::addColumn<QByteArray>("socksLevel");
    QTest::addColumn<int>("error");

    // "closed-port" is replaced by a loopback port where nothing listens.
    QTest::newRow("refused") << QByteArray("127.0.0.1") << QByteArray("closed-port")
                             << QByteArray() << int(wsErrConnectionRefused);
    QTest::newRow("port not a number") << QByteArray("127.0.0.1") << QByteArray("irc")
                                       << QByteArray() << int(wsErrInvalidPort);
    QTest::newRow("port 0") << QByteArray("127.0.0.1") << QByteArray("0") << QByteArray()
                            << int(wsErrInvalidPort);
    QTest::newRow("port too big") << QByteArray("127.0.0.1") << QByteArray("65536")
                                  << QByteArray() << int(wsErrInvalidPort);
    QTest::newRow("no address") << QByteArray("  ") << QByteArray("6667") << QByteArray()
                                << int(wsErrInvalidAddress);
    QTest::newRow("SOCKS level 6") << QByteArray("127.0.0.1") << QByteArray("6667")
                                   << QByteArray("6") << int(wsErrSocksBadLevel);
    QTest::newRow("SOCKS 4 and IPv6") << QByteArray("::1") << QByteArray("6667")
                                      << QByteArray("4") << int(wsErrSocksNoIPv4);
}

void TestWSocket::connectFailures()
{
    QFETCH(QByteArray, addr);
    QFETCH(QByteArray, port);
    QFETCH(QByteArray, socksLevel);
    QFETCH(int, error);

    // The port actually used; it differs from the row's value only for the "closed-port" row.
    QByteArray realPort = port;
    // A proxy that must never be contacted. Its connection count stays 0 because bad levels, and
    // IPv6 targets under SOCKS 4, are rejected before any connection, and rows without a level
    // never point to it.
    FakeServer socks; // a SOCKS server that must never be reached
    QVERIFY(socks.start());
    if (port == "closed-port") {
        QTcpServer probe;
        // Port 0 lets the system choose a free loopback port.
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        realPort = QByteArray::number(probe.serverPort());
    } // the probe is closed here, so nothing listens there any more
    TWSocket socket;
    Recorder rec(&socket);
    socket.Addr = addr.toStdString();
    socket.Port = realPort.toStdString();
    if (!socksLevel.isEmpty()) {
        socket.SocksServer = "127.0.0.1";
        socket.SocksPort = socks.portText();
        socket.SocksLevel = socksLevel.toStdString();
    }
    // Connect still returns true for these bad inputs: the error comes only through the connected
    // event.
    QVERIFY(socket.Connect());
    QCOMPARE(rec.matching("connected").size(), 0); // never from inside Connect
    QVERIFY(rec.waitForPrefix("connected "));
    QCOMPARE(rec.events, QStringList({"state closed>opened", "state opened>connecting",
                                      "state connecting>closed",
                                      QStringLiteral("connected %1").arg(error)}));
    QCOMPARE(socket.State(), int(wsClosed));
    QCOMPARE(socket.LastErrorCode(), error);
    QVERIFY(!socket.LastError().empty());
    QVERIFY(!WSocketErrorDesc(error).empty());
    // Waits so that any late closed event would have arrived; a failed attempt must not produce
    // one.
    QTest::qWait(50);
    QCOMPARE(rec.matching("closed ").size(), 0); // a failed attempt is no closed session
    QCOMPARE(socks.connectionCount(), 0);
}

void TestWSocket::connectWhileInUse()
{
    FakeServer server;
    QVERIFY(server.start());
    TWSocket socket;
    Recorder rec(&socket);
    socket.Addr = "127.0.0.1";
    socket.Port = server.portText();
    QVERIFY(socket.Connect());
    const QStringList before = rec.events;
    // A second Connect while the first is still connecting is refused without adding any event,
    // and the error is wsErrInUse.
    QVERIFY(!socket.Connect()); // refused while connecting: nothing changes
    QCOMPARE(rec.events, before);
    QCOMPARE(socket.LastErrorCode(), int(wsErrInUse));
    QVERIFY(rec.waitFor("connected 0"));
    // Once connected, both Connect and Listen are refused and the state stays connected.
    QVERIFY(!socket.Connect());
    QVERIFY(!socket.Listen());
    QCOMPARE(socket.State(), int(wsConnected));
    QVERIFY(server.waitForConnections(1));
    // Waits so that a stray second connection would have reached the server.
    QTest::qWait(50);
    QCOMPARE(server.connectionCount(), 1);
}

void TestWSocket::localClose()
{
    FakeServer server;
    QVERIFY(server.start());
    TWSocket socket;
    Recorder rec(&socket);
    QVERIFY(connectTo(socket, server, rec));
    rec.events.clear();
    // QUIT :bye plus CR LF is 11 bytes.
    QCOMPARE(socket.Send("QUIT :bye\r\n"), qint64(11));
    socket.Close();
    // The close and its event happen inside Close, and what was sent still leaves.
    QCOMPARE(rec.events, QStringList({"state connected>closed", "closed 0"}));
    QCOMPARE(socket.State(), int(wsClosed));
    QVERIFY(server.waitForReceivedContains("QUIT :bye\r\n"));
    QVERIFY(server.waitForDisconnect());
    // Closing or aborting a socket that is already closed adds no event.
    socket.Close();
    socket.Abort();
    QTest::qWait(50);
    QCOMPARE(rec.events, QStringList({"state connected>closed", "closed 0"}));

    // The same object connects again.
    rec.events.clear();
    // A closed socket connects again without being rebuilt.
    QVERIFY(socket.Connect());
    QVERIFY(rec.waitFor("connected 0"));
    QVERIFY(server.waitForConnections(2));
    // Abort reports the change to closed but gives no closed event.
    socket.Abort(); // no closed event for an abort
    QCOMPARE(rec.events, kConnectStates + QStringList{"state connected>closed"});
}

void TestWSocket::closeWhileConnecting()
{
    FakeServer server;
    QVERIFY(server.start());
    TWSocket socket;
    Recorder rec(&socket);
    socket.Addr = "127.0.0.1";
    socket.Port = server.portText();
    QVERIFY(socket.Connect());
    // Close while still connecting gives a closed event with code 0, inside the call.
    socket.Close();
    QCOMPARE(rec.events, QStringList({"state closed>opened", "state opened>connecting",
                                      "state connecting>closed", "closed 0"}));
    // Even after waiting, no connected event ever arrives for the abandoned attempt.
    QTest::qWait(100);
    QCOMPARE(rec.matching("connected").size(), 0);
    QCOMPARE(socket.State(), int(wsClosed));
}

void TestWSocket::actionsInsideHandlers_data()
{
    QTest::addColumn<QString>("event");
    QTest::addColumn<QString>("action");
    // Four events times four actions gives 16 rows, named like "data: close".
    for (const char *event : {"connected", "data", "closed by peer", "state connected"}) {
        for (const char *action : {"close", "abort", "deleteLater", "delete"}) {
            QTest::addRow("%s: %s", event, action) << QString::fromLatin1(event)
                                                   << QString::fromLatin1(action);
        }
    }
}

void TestWSocket::actionsInsideHandlers()
{
    QFETCH(QString, event);
    QFETCH(QString, action);
    FakeServer server;
    QVERIFY(server.start());
    // QPointer turns null when the socket is deleted, so the delete rows can check for that
    // afterwards.
    QPointer<TWSocket> socket = new TWSocket;
    auto rec = std::make_unique<Recorder>(socket.data());
    bool done = false;
    // done makes the action run only once, even though data and state events can fire more than
    // once.
    auto act = [&] {
        if (done)
            return;
        done = true;
        if (action == "close")
            socket->Close();
        else if (action == "abort")
            socket->Abort();
        else if (action == "deleteLater")
            socket->deleteLater();
        else
            delete socket.data();
    };
    if (event == "connected")
        connect(socket, &TWSocket::OnSessionConnected, this, act);
    else if (event == "data")
        connect(socket, &TWSocket::OnDataAvailable, this, act);
    else if (event == "closed by peer")
        connect(socket, &TWSocket::OnSessionClosed, this, act);
    else
        connect(socket, &TWSocket::OnChangeState, this, [&](int, int n) {
            if (n == wsConnected)
                act();
        });
    socket->Addr = "127.0.0.1";
    socket->Port = server.portText();
    QVERIFY(socket->Connect());
    QVERIFY(server.waitForConnections(1));
    // Sends bytes so that the data event fires, and for one row closes from the server side so
    // that the closed event fires.
    server.send("hello\r\n");
    if (event == "closed by peer")
        server.closeConnection();
    QVERIFY(QTest::qWaitFor([&] { return done; }, 5000));
    // Waiting and then sending more gives any stray event the chance to show up.
    QTest::qWait(100); // any stray event would come now
    server.send("more\r\n");
    QTest::qWait(50);
    if (action.startsWith("delete")) {
        QVERIFY(socket.isNull());
        return;
    }
    QVERIFY(!socket.isNull());
    QCOMPARE(socket->State(), int(wsClosed));
    // After the action, nothing but the close itself is reported.
    const int at = event == "connected"  ? int(rec->events.indexOf("connected 0"))
        : event == "data"                ? int(rec->events.indexOf("data"))
        : event == "closed by peer"      ? int(rec->events.indexOf("closed 0"))
                                         : int(rec->events.indexOf("state connecting>connected"));
    QVERIFY(at >= 0);
    QStringList after = rec->events.mid(at + 1);
    // For the "closed by peer" row the socket is already closed, so nothing may follow. For the
    // other rows the change to closed must come next, followed by "closed 0" only when the action
    // was close; abort reports none. In the "state connected" row this also means the connected
    // event is never reported.
    if (event == "closed by peer") {
        QVERIFY(after.isEmpty());
    } else {
        QCOMPARE(after.value(0), QStringLiteral("state connected>closed"));
        QCOMPARE(after.mid(1), action == "close" ? QStringList{"closed 0"} : QStringList{});
    }
    QVERIFY(server.waitForDisconnect());
    delete socket.data();
}

void TestWSocket::handlerException_data()
{
    QTest::addColumn<bool>("allowClose");
    QTest::newRow("socket closes") << true;
    QTest::newRow("handler keeps it open") << false;
}

void TestWSocket::handlerException()
{
    QFETCH(bool, allowClose);
    FakeServer server;
    QVERIFY(server.start());
    TWSocket socket;
    Recorder rec(&socket);
    // The handler reads the bytes and then throws. The socket catches the throw and reports its
    // message through OnBgException.
    connect(&socket, &TWSocket::OnDataAvailable, this, [&](int) {
        socket.ReceiveStr();
        throw std::runtime_error("handler failed");
    });
    connect(&socket, &TWSocket::OnBgException, this,
            [&](const std::string &, bool *canClose) { *canClose = allowClose; });
    QVERIFY(connectTo(socket, server, rec));
    server.send("x");
    QVERIFY(rec.waitFor("exception handler failed"));
    // With canClose false, the socket stays connected and gives no closed event.
    QCOMPARE(socket.State(), allowClose ? int(wsClosed) : int(wsConnected));
    QCOMPARE(rec.events.contains("closed 0"), allowClose);
}

void TestWSocket::pauseAndResume()
{
    FakeServer server;
    QVERIFY(server.start());
    TWSocket socket;
    Recorder rec(&socket);
    Collector got(&socket);
    QVERIFY(connectTo(socket, server, rec));
    // While paused, bytes collect in the socket without any data event.
    socket.PauseReading();
    QVERIFY(socket.Paused());
    server.send(":srv 001 me :Welcome\r\n");
    // The welcome line is 22 bytes; all of them wait unread inside the socket.
    QVERIFY(QTest::qWaitFor([&] { return socket.BytesAvailable() == 22; }, 5000));
    QTest::qWait(100);
    QCOMPARE(rec.matching("data").size(), 0);
    socket.ResumeReading();
    QVERIFY(got.waitFor(":srv 001 me :Welcome\r\n"));

    // Pausing lasts into the next connection.
    socket.PauseReading();
    socket.Close();
    got.bytes.clear();
    rec.events.clear();
    QVERIFY(socket.Connect());
    QVERIFY(rec.waitFor("connected 0"));
    QVERIFY(server.waitForConnections(2));
    server.send("PING :x\r\n");
    QVERIFY(QTest::qWaitFor([&] { return socket.BytesAvailable() == 9; }, 5000));
    QTest::qWait(50);
    QCOMPARE(rec.matching("data").size(), 0);
    socket.ResumeReading();
    QVERIFY(got.waitFor("PING :x\r\n"));
}

void TestWSocket::pauseHoldsPeerClose()
{
    FakeServer server;
    QVERIFY(server.start());
    TWSocket socket;
    Recorder rec(&socket);
    Collector got(&socket);
    QVERIFY(connectTo(socket, server, rec));
    // The peer closes while reading is paused.
    socket.PauseReading();
    server.send("ERROR :bye\r\n");
    server.closeConnection();
    QVERIFY(server.waitForDisconnect());
    QTest::qWait(150);
    // The close waits behind the unread bytes.
    QCOMPARE(socket.State(), int(wsConnected));
    QCOMPARE(rec.matching("closed").size(), 0);
    // Resuming first delivers the held bytes as data and then the close.
    socket.ResumeReading();
    QVERIFY(rec.waitFor("closed 0"));
    QCOMPARE(got.bytes, QByteArray("ERROR :bye\r\n"));
    QVERIFY(rec.events.indexOf("data") < rec.events.indexOf("closed 0"));
}

void TestWSocket::noNestedDataEvents()
{
    FakeServer server;
    QVERIFY(server.start());
    TWSocket socket;
    Recorder rec(&socket);
    QByteArray got;
    int depth = 0;
    int maxDepth = 0;
    bool first = true;
    // The first call runs an event loop for 200 ms while the second line arrives. maxDepth stays 1
    // because that data event waits until the handler has returned.
    connect(&socket, &TWSocket::OnDataAvailable, this, [&](int) {
        ++depth;
        maxDepth = std::max(maxDepth, depth);
        got += B(socket.ReceiveStr());
        if (first) {
            // A handler that runs an event loop, as a modal prompt does, while more arrives.
            first = false;
            server.send("second\r\n");
            QTest::qWait(200);
        }
        --depth;
    });
    QVERIFY(connectTo(socket, server, rec));
    server.send("first\r\n");
    // Both lines arrive whole and in order.
    QVERIFY(QTest::qWaitFor([&] { return got == "first\r\nsecond\r\n"; }, 5000));
    QCOMPARE(maxDepth, 1);
}

void TestWSocket::dataSent()
{
    FakeServer server;
    QVERIFY(server.start());
    TWSocket socket;
    Recorder rec(&socket);
    qint64 pendingAtEvent = -1;
    // Records how many bytes were still waiting to be written when the sent event came.
    connect(&socket, &TWSocket::OnDataSent, this,
            [&](int) { pendingAtEvent = socket.BytesToWrite(); });
    QVERIFY(connectTo(socket, server, rec));
    QTest::qWait(50);
    // Without any send, no sent event fires.
    QCOMPARE(rec.matching("sent").size(), 0); // nothing was sent, so no event
    // 300 KiB, larger than a single write into the network would take.
    const std::string block(300 * 1024, 'd');
    QCOMPARE(socket.Send(block), qint64(block.size()));
    QVERIFY(rec.waitFor("sent 0"));
    // When the sent event comes, nothing is left waiting to be written.
    QCOMPARE(pendingAtEvent, qint64(0));
    QVERIFY(server.waitForReceived(qsizetype(block.size())));
}

// ---- listening ----------------------------------------------------------------------------

void TestWSocket::listenAndAcceptIntoSelf()
{
    TWSocket listener;
    Recorder rec(&listener);
    Collector got(&listener);
    listener.Addr = "127.0.0.1";
    // Port 0 lets the system choose; GetXPort then reads back the chosen port.
    listener.Port = "0";
    QVERIFY(listener.Listen());
    // Listen changes the state three times inside the call.
    QCOMPARE(rec.events, QStringList({"state closed>opened", "state opened>bound",
                                      "state bound>listening"}));
    QCOMPARE(listener.State(), int(wsListening));
    const quint16 port = static_cast<quint16>(std::stoi(listener.GetXPort()));
    QVERIFY(port > 0);
    // Accept with no argument takes the connection into the listener itself, so its state becomes
    // connected.
    connect(&listener, &TWSocket::OnSessionAvailable, this, [&](int error) {
        if (error == 0)
            QVERIFY(listener.Accept());
    });

    QTcpSocket peer;
    peer.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(peer.waitForConnected(5000));
    QVERIFY(rec.waitFor("available 0"));
    QCOMPARE(listener.State(), int(wsConnected));
    // The first three events are the listen steps; accepting adds the available event and the
    // change to connected.
    QCOMPARE(rec.events.mid(3), QStringList({"available 0", "state listening>connected"}));
    QCOMPARE(B(listener.GetPeerAddr()), QByteArray("127.0.0.1"));

    // The four bytes include NULs, so the length is given explicitly.
    peer.write("\x00\x00\x10\x00", 4); // a DCC acknowledgement
    QVERIFY(got.waitFor(QByteArray("\x00\x00\x10\x00", 4)));
    QCOMPARE(listener.Send("file data"), qint64(9));
    QVERIFY(QTest::qWaitFor([&] { return peer.bytesAvailable() == 9; }, 5000));
    QCOMPARE(peer.readAll(), QByteArray("file data"));

    // The listener is given up: a second peer finds nobody.
    QTcpSocket second;
    second.connectToHost(QHostAddress::LocalHost, port);
    // Having taken the connection into itself, the socket no longer listens, so the second peer is
    // refused.
    QVERIFY(QTest::qWaitFor([&] { return second.state() == QAbstractSocket::UnconnectedState; },
                            5000));
    QCOMPARE(second.error(), QAbstractSocket::ConnectionRefusedError);

    peer.disconnectFromHost();
    // The peer's disconnect ends the session with a normal closed event.
    QVERIFY(rec.waitFor("closed 0"));
}

void TestWSocket::listenAndAcceptIntoOthers()
{
    TWSocket listener;
    Recorder rec(&listener);
    listener.Addr = "0.0.0.0";
    listener.Port = "0";
    QVERIFY(listener.Listen());
    const quint16 port = static_cast<quint16>(std::stoi(listener.GetXPort()));

    std::vector<std::unique_ptr<TWSocket>> clients;
    TWSocket busy;
    FakeServer other;
    QVERIFY(other.start());
    busy.Addr = "127.0.0.1";
    busy.Port = other.portText();
    QVERIFY(busy.Connect());
    // busy already carries a connection to another server, which makes it unable to take an
    // accepted one.
    QVERIFY(QTest::qWaitFor([&] { return busy.State() == wsConnected; }, 5000));

    QString mode = "accept";
    bool busyRefused = false;
    // mode chooses the handler's behaviour for each arriving peer: accept into a new socket,
    // accept into busy, or do nothing.
    connect(&listener, &TWSocket::OnSessionAvailable, this, [&](int) {
        if (mode == "accept") {
            clients.push_back(std::make_unique<TWSocket>());
            QVERIFY(listener.Accept(clients.back().get()));
        } else if (mode == "busy") {
            busyRefused = !listener.Accept(&busy);
        } // "ignore": the handler does nothing
    });

    for (int i = 0; i < 2; ++i) {
        QTcpSocket peer;
        peer.connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(peer.waitForConnected(5000));
        QVERIFY(QTest::qWaitFor([&] { return int(clients.size()) == i + 1; }, 5000));
        TWSocket &client = *clients.back();
        QCOMPARE(client.State(), int(wsConnected));
        QCOMPARE(listener.State(), int(wsListening)); // goes on listening
        // Each round sends a different line. The accepted socket must read it back and answer with
        // the peer's address, which is 127.0.0.1.
        const QString query = QStringLiteral("%1, 6667\r\n").arg(6190 + i);
        peer.write(query.toLatin1());
        // The client socket has no data handler, so the bytes wait in it until ReceiveStr reads
        // them.
        QVERIFY(QTest::qWaitFor([&] { return client.BytesAvailable() == query.size(); }, 5000));
        QCOMPARE(B(client.ReceiveStr()), query.toLatin1());
        client.Send(client.GetPeerAddr() + "\r\n");
        QVERIFY(QTest::qWaitFor([&] { return peer.canReadLine(); }, 5000));
        QCOMPARE(peer.readLine(), QByteArray("127.0.0.1\r\n"));
        peer.abort();
    }

    // Into a socket that carries another connection: refused, and the peer is turned away.
    mode = "busy";
    {
        QTcpSocket peer;
        peer.connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(peer.waitForConnected(5000));
        QVERIFY(QTest::qWaitFor([&] { return peer.state() == QAbstractSocket::UnconnectedState; },
                                5000));
        // Accepting into busy fails with wsErrInUse. The peer is disconnected, and busy keeps its
        // own connection.
        QVERIFY(busyRefused);
        QCOMPARE(listener.LastErrorCode(), int(wsErrInUse));
        QCOMPARE(busy.State(), int(wsConnected));
    }
    // Not accepted at all: turned away too.
    mode = "ignore";
    {
        QTcpSocket peer;
        peer.connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(peer.waitForConnected(5000));
        QVERIFY(QTest::qWaitFor([&] { return peer.state() == QAbstractSocket::UnconnectedState; },
                                5000));
    }
    // Outside the available event, there is nothing waiting to be accepted.
    QVERIFY(!listener.Accept()); // nothing pending outside the event
    QCOMPARE(listener.State(), int(wsListening));
    rec.events.clear();
    // Closing a listener reports only the state change, with no closed event.
    listener.Close(); // a listener closes without a closed event
    QCOMPARE(rec.events, QStringList({"state listening>closed"}));
}

void TestWSocket::listenFailures()
{
    FakeServer taken;
    QVERIFY(taken.start());
    TWSocket socket;
    Recorder rec(&socket);
    socket.Addr = "127.0.0.1";
    socket.Port = taken.portText();
    // A port already in use makes Listen fail with wsErrAddressInUse, before any state change or
    // event.
    QVERIFY(!socket.Listen());
    QCOMPARE(socket.LastErrorCode(), int(wsErrAddressInUse));
    QVERIFY(!socket.LastError().empty());
    QCOMPARE(socket.State(), int(wsClosed));
    QVERIFY(rec.events.isEmpty());

    // 70000 is above 65535, so the port is invalid.
    socket.Port = "70000";
    QVERIFY(!socket.Listen());
    QCOMPARE(socket.LastErrorCode(), int(wsErrInvalidPort));
    socket.Port = "0";
    // Listen takes no host name, so "not-an-address" fails as an invalid address without any
    // event.
    socket.Addr = "not-an-address";
    QVERIFY(!socket.Listen());
    QCOMPARE(socket.LastErrorCode(), int(wsErrInvalidAddress));
    QVERIFY(rec.events.isEmpty());
}

// ---- name look-ups ------------------------------------------------------------------------

// The look-ups are answered by a table: what the adapter makes of an answer (IPv4 first, the
// errors, a name that is only the address again) does not depend on the machine's name server.
const QHash<QString, QStringList> kNames{{"irc.test", {"::1", "127.0.0.7", "127.0.0.8"}},
                                         {"six.test", {"::1"}},
                                         {"nothing.test", {}},
                                         {"broken.test", {"!fail"}},
                                         {"127.0.0.7", {"irc.test"}},
                                         {"127.0.0.9", {"127.0.0.9"}}};

void TestWSocket::dnsLookup_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<int>("error");
    QTest::addColumn<QStringList>("results");
    QTest::addColumn<QStringList>("asked"); // what the resolver was asked
    QTest::newRow("IPv4 first") << QByteArray("irc.test") << 0
                                << QStringList{"127.0.0.7", "127.0.0.8", "::1"} << QStringList{"irc.test"};
    QTest::newRow("IPv6 only") << QByteArray("six.test") << 0 << QStringList{"::1"}
                               << QStringList{"six.test"};
    QTest::newRow("name with blanks") << QByteArray(" irc.test ") << 0
                                      << QStringList{"127.0.0.7", "127.0.0.8", "::1"}
                                      << QStringList{"irc.test"};
    QTest::newRow("numeric") << QByteArray("127.0.0.1") << 0 << QStringList{"127.0.0.1"} << QStringList{};
    QTest::newRow("numeric with blanks") << QByteArray(" 127.0.0.1 ") << 0 << QStringList{"127.0.0.1"}
                                         << QStringList{};
    QTest::newRow("IPv6 numeric") << QByteArray("::1") << 0 << QStringList{"::1"} << QStringList{};
    QTest::newRow("empty") << QByteArray("") << int(wsErrHostNotFound) << QStringList{} << QStringList{};
    QTest::newRow("not found") << QByteArray("nobody.test") << int(wsErrHostNotFound) << QStringList{}
                               << QStringList{"nobody.test"};
    QTest::newRow("found without addresses") << QByteArray("nothing.test") << int(wsErrHostNotFound)
                                             << QStringList{} << QStringList{"nothing.test"};
    // The broken.test answer makes the table resolver fail, which must become wsErrLookupFailed
    // rather than not found.
    QTest::newRow("resolver fails") << QByteArray("broken.test") << int(wsErrLookupFailed) << QStringList{}
                                    << QStringList{"broken.test"};
}

void TestWSocket::dnsLookup()
{
    QFETCH(QByteArray, name);
    QFETCH(int, error);
    QFETCH(QStringList, results);
    QFETCH(QStringList, asked);
    TableResolver resolver(kNames);
    TWSocket socket;
    Recorder rec(&socket);
    // Even a numeric address or an empty name is answered later, not inside the call.
    socket.DnsLookup(name.toStdString());
    QVERIFY(rec.events.isEmpty()); // the answer always comes from the event loop
    QVERIFY(rec.waitForPrefix("dns "));
    QCOMPARE(rec.events, QStringList({QStringLiteral("dns %1").arg(error)}));
    QCOMPARE(resolver.asked, asked);
    QStringList got;
    for (const std::string &address : socket.DnsResultList())
        got << toQ(address);
    QCOMPARE(got, results);
    // DnsResult is the first address of the list, or empty when the list is empty.
    QCOMPARE(toQ(socket.DnsResult()), results.value(0));
    if (error != 0)
        QCOMPARE(socket.LastErrorCode(), error);
    QCOMPARE(socket.State(), int(wsClosed)); // a look-up is no connection
}

// The one look-up through the system's resolver: "localhost", which the hosts file answers
// (the package netbase gives it on a minimal system) without asking a name server.
void TestWSocket::dnsLookupThroughTheSystem()
{
    TWSocket socket;
    Recorder rec(&socket);
    socket.DnsLookup("localhost");
    QVERIFY(rec.events.isEmpty());
    // The longer timeout allows for the system's resolver.
    QVERIFY(rec.waitForPrefix("dns ", 20000));
    QCOMPARE(rec.events, QStringList({"dns 0"}));
    // With IPv4 placed first, localhost resolves to 127.0.0.1.
    QCOMPARE(B(socket.DnsResult()), QByteArray("127.0.0.1"));
}

void TestWSocket::reverseDnsLookup_data()
{
    QTest::addColumn<QByteArray>("address");
    QTest::addColumn<int>("error");
    QTest::addColumn<QByteArray>("result");
    QTest::addColumn<QStringList>("asked");
    QTest::newRow("named") << QByteArray("127.0.0.7") << 0 << QByteArray("irc.test") << QStringList{"127.0.0.7"};
    QTest::newRow("address with blanks") << QByteArray(" 127.0.0.7 ") << 0 << QByteArray("irc.test")
                                         << QStringList{"127.0.0.7"};
    // An answer that only repeats the address counts as no name, so the error is
    // wsErrHostNotFound.
    QTest::newRow("only the address again") << QByteArray("127.0.0.9") << int(wsErrHostNotFound) << QByteArray()
                                            << QStringList{"127.0.0.9"};
    QTest::newRow("unknown") << QByteArray("127.0.0.3") << int(wsErrHostNotFound) << QByteArray()
                             << QStringList{"127.0.0.3"};
    // A host name given to a reverse look-up fails as an invalid address, without asking the
    // resolver.
    QTest::newRow("not an address") << QByteArray("irc.example.org") << int(wsErrInvalidAddress)
                                    << QByteArray() << QStringList{};
}

void TestWSocket::reverseDnsLookup()
{
    QFETCH(QByteArray, address);
    QFETCH(int, error);
    QFETCH(QByteArray, result);
    QFETCH(QStringList, asked);
    TableResolver resolver(kNames);
    TWSocket socket;
    Recorder rec(&socket);
    socket.ReverseDnsLookup(address.toStdString());
    QVERIFY(rec.events.isEmpty());
    QVERIFY(rec.waitForPrefix("dns "));
    QCOMPARE(rec.events, QStringList({QStringLiteral("dns %1").arg(error)}));
    QCOMPARE(B(socket.DnsResult()), result);
    QCOMPARE(resolver.asked, asked);
}

void TestWSocket::dnsLookupCancelAndReplace()
{
    TableResolver resolver(kNames);
    TWSocket socket;
    Recorder rec(&socket);
    // Every answer of the table is waiting in the event loop after a few turns.
    const auto drain = [] {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::sendPostedEvents();
    };
    socket.DnsLookup("irc.test");
    // Cancelling does not stop the resolver from being asked, but its answer is dropped: no event,
    // and the result stays empty.
    socket.CancelDnsLookup();
    drain();
    QVERIFY(rec.events.isEmpty());
    QCOMPARE(B(socket.DnsResult()), QByteArray());

    socket.DnsLookup("irc.test");
    socket.DnsLookup("127.0.0.2"); // replaces the first: one answer, the second one's
    drain();
    QCOMPARE(rec.events, QStringList({"dns 0"}));
    QCOMPARE(B(socket.DnsResult()), QByteArray("127.0.0.2"));

    socket.ReverseDnsLookup("127.0.0.7");
    socket.DnsLookup("six.test"); // a forward look-up replaces a reverse one too
    drain();
    QCOMPARE(rec.events, QStringList({"dns 0", "dns 0"}));
    QCOMPARE(B(socket.DnsResult()), QByteArray("::1"));
    // Every look-up was handed to the resolver except the numeric one, including the two whose
    // answers were dropped.
    QCOMPARE(resolver.asked, QStringList({"irc.test", "irc.test", "127.0.0.7", "six.test"}));
}

void TestWSocket::localAddresses()
{
    const std::vector<std::string> addresses = TWSocket::LocalAddresses();
    QVERIFY(!addresses.empty());
    for (const std::string &a : addresses) {
        QHostAddress parsed;
        QVERIFY2(parsed.setAddress(toQ(a)), a.c_str());
        // Every local address is IPv4.
        QCOMPARE(parsed.protocol(), QAbstractSocket::IPv4Protocol);
        // A loopback address is allowed only when it is the only address.
        if (addresses.size() > 1)
            QVERIFY2(!parsed.isLoopback(), a.c_str());
    }
    QVERIFY(!TWSocket::LocalHostName().empty());
}

// ---- SOCKS against a scripted server --------------------------------------------------------

using Steps = QList<QPair<QByteArray, QByteArray>>; // bytes the client must send, reply
// Registers Steps so that QTest can hold it in a data column.
Q_DECLARE_METATYPE(Steps)

void TestWSocket::socks5Handshake_data()
{
    QTest::addColumn<QByteArray>("addr");
    QTest::addColumn<QByteArray>("user");
    QTest::addColumn<QByteArray>("password");
    QTest::addColumn<Steps>("steps");
    // closeAfterLast makes the server close the connection after its last reply.
    QTest::addColumn<bool>("closeAfterLast");
    QTest::addColumn<int>("error");

    const QByteArray toIrc = QByteArray("\x05\x01\x00\x01\x7f\x00\x00\x01", 8) + portBytes(6667);
    const QByteArray ok = QByteArray("\x05\x00\x00\x01\x00\x00\x00\x00\x00\x00", 10);
    const QByteArray noAuth("\x05\x01\x00", 3);
    // withAuth is the greeting sent when a user code is set, and noAuth the one sent without.
    const QByteArray withAuth("\x05\x02\x00\x02", 4);
    // The user code and the password are each preceded by their length, 5 for "alice" and 6 for
    // "s3cret".
    const QByteArray aliceAuth = QByteArray("\x01\x05", 2) + "alice" + '\x06' + "s3cret";

    QTest::newRow("no authentication")
        << QByteArray("127.0.0.1") << QByteArray() << QByteArray()
        << Steps{{noAuth, QByteArray("\x05\x00", 2)}, {toIrc, ok + "NOTICE * :hi\r\n"}} << false
        << 0;
    // A host name is not resolved locally. It goes to the proxy preceded by its length, 0x0f for
    // the 15 bytes of "irc.example.org".
    QTest::newRow("host name goes to the SOCKS server")
        << QByteArray("irc.example.org") << QByteArray() << QByteArray()
        << Steps{{noAuth, QByteArray("\x05\x00", 2)},
                 {QByteArray("\x05\x01\x00\x03\x0f", 5) + "irc.example.org" + portBytes(6667),
                  QByteArray("\x05\x00\x00\x03\x04", 5) + "host" + portBytes(80)
                      + "NOTICE * :hi\r\n"}}
        << false << 0;
    QTest::newRow("IPv6 destination")
        << QByteArray("::1") << QByteArray() << QByteArray()
        << Steps{{noAuth, QByteArray("\x05\x00", 2)},
                 {QByteArray("\x05\x01\x00\x04", 4) + QByteArray(15, '\0') + '\x01'
                      + portBytes(6667),
                  QByteArray("\x05\x00\x00\x04", 4) + QByteArray(16, '\0') + portBytes(0)
                      + "NOTICE * :hi\r\n"}}
        << false << 0;
    QTest::newRow("user code and password")
        << QByteArray("127.0.0.1") << QByteArray("alice") << QByteArray("s3cret")
        << Steps{{withAuth, QByteArray("\x05\x02", 2)},
                 {aliceAuth, QByteArray("\x01\x00", 2)},
                 {toIrc, ok + "NOTICE * :hi\r\n"}}
        << false << 0;
    // A server that answers with no authentication after a user code was offered still leads to a
    // working tunnel, without the user code ever being sent.
    QTest::newRow("user code offered, server wants none")
        << QByteArray("127.0.0.1") << QByteArray("alice") << QByteArray("s3cret")
        << Steps{{withAuth, QByteArray("\x05\x00", 2)}, {toIrc, ok + "NOTICE * :hi\r\n"}} << false
        << 0;
    QTest::newRow("wrong password")
        << QByteArray("127.0.0.1") << QByteArray("alice") << QByteArray("s3cret")
        << Steps{{withAuth, QByteArray("\x05\x02", 2)}, {aliceAuth, QByteArray("\x01\x01", 2)}}
        << true << int(wsErrSocksAuthFailed);
    QTest::newRow("no acceptable method")
        << QByteArray("127.0.0.1") << QByteArray() << QByteArray()
        << Steps{{noAuth, QByteArray("\x05\xff", 2)}} << true << int(wsErrSocksNoMethod);
    // A refusal in the reply becomes wsErrSocks5Reply plus the reply's code: code 5 gives +5 and
    // code 2 gives +2, while an unknown code such as 0x42 gives +9.
    QTest::newRow("destination refused")
        << QByteArray("127.0.0.1") << QByteArray() << QByteArray()
        << Steps{{noAuth, QByteArray("\x05\x00", 2)},
                 {toIrc, QByteArray("\x05\x05\x00\x01\x00\x00\x00\x00\x00\x00", 10)}}
        << false << int(wsErrSocks5Reply + 5);
    QTest::newRow("not allowed by rules")
        << QByteArray("127.0.0.1") << QByteArray() << QByteArray()
        << Steps{{noAuth, QByteArray("\x05\x00", 2)},
                 {toIrc, QByteArray("\x05\x02\x00\x01\x00\x00\x00\x00\x00\x00", 10)}}
        << false << int(wsErrSocks5Reply + 2);
    QTest::newRow("unknown reply code")
        << QByteArray("127.0.0.1") << QByteArray() << QByteArray()
        << Steps{{noAuth, QByteArray("\x05\x00", 2)},
                 {toIrc, QByteArray("\x05\x42\x00\x01\x00\x00\x00\x00\x00\x00", 10)}}
        << false << int(wsErrSocks5Reply + 9);
    QTest::newRow("not a SOCKS server")
        << QByteArray("127.0.0.1") << QByteArray() << QByteArray()
        << Steps{{noAuth, "HTTP/1.0 400 Bad Request\r\n\r\n"}} << false << int(wsErrSocksProtocol);
    QTest::newRow("closed during the handshake")
        << QByteArray("127.0.0.1") << QByteArray() << QByteArray()
        << Steps{{noAuth, QByteArray("\x05", 1)}} << true << int(wsErrSocksClosed);
    QTest::newRow("bad address type in the reply")
        << QByteArray("127.0.0.1") << QByteArray() << QByteArray()
        << Steps{{noAuth, QByteArray("\x05\x00", 2)},
                 {toIrc, QByteArray("\x05\x00\x00\x07\x00\x00\x00\x00\x00\x00", 10)}}
        << false << int(wsErrSocksProtocol);
    // 256 bytes cannot be given as a one-byte length. The client stops after the method reply,
    // sends nothing more and fails with wsErrSocksBadUsercode.
    QTest::newRow("user code too long")
        << QByteArray("127.0.0.1") << QByteArray(256, 'u') << QByteArray("pw")
        << Steps{{withAuth, QByteArray("\x05\x02", 2)}} << false << int(wsErrSocksBadUsercode);
}

void TestWSocket::socks5Handshake()
{
    QFETCH(QByteArray, addr);
    QFETCH(QByteArray, user);
    QFETCH(QByteArray, password);
    QFETCH(Steps, steps);
    QFETCH(bool, closeAfterLast);
    QFETCH(int, error);

    FakeServer socks;
    QByteArray expectedFromClient;
    for (int i = 0; i < steps.size(); ++i) {
        // Each step waits for the client's bytes and then answers. The client's expected bytes are
        // all steps' first halves joined in order.
        socks.addStep(steps[i].first, steps[i].second, closeAfterLast && i == steps.size() - 1);
        expectedFromClient += steps[i].first;
    }
    QVERIFY(socks.start());
    TWSocket socket;
    Recorder rec(&socket);
    Collector got(&socket);
    socket.Addr = addr.toStdString();
    socket.Port = "6667";
    socket.SocksServer = "127.0.0.1";
    socket.SocksPort = socks.portText();
    socket.SocksLevel = "5";
    socket.SocksUsercode = user.toStdString();
    socket.SocksPassword = password.toStdString();
    // The authentication method offered follows from whether a user code is set.
    socket.SocksAuthentication = user.isEmpty() ? socksNoAuthentication : socksAuthenticateUsercode;
    QVERIFY(socket.Connect());
    QVERIFY(rec.waitForPrefix("connected "));
    QVERIFY2(socks.scriptError().isEmpty(), qPrintable(socks.scriptError()));
    QTest::qWait(50);
    // The waits give any extra byte time to arrive. Hex with spaces shows a mismatch byte by byte.
    QCOMPARE(socks.received().toHex(' '), expectedFromClient.toHex(' ')); // nothing more, nothing less
    QCOMPARE(rec.matching("sent").size(), 0); // the handshake is not the program's data
    if (error == 0) {
        // Through the proxy, a successful connect reports the same events as a direct one.
        QCOMPARE(rec.events.mid(0, 4), kConnectStates);
        // Bytes that come after the proxy's reply are session data and reach the data handler.
        QVERIFY(got.waitFor("NOTICE * :hi\r\n")); // bytes behind the reply belong to the session
        QCOMPARE(socket.Send("NICK me\r\n"), qint64(9));
        QVERIFY(socks.waitForReceivedContains("NICK me\r\n"));
    } else {
        QCOMPARE(rec.events, QStringList({"state closed>opened", "state opened>connecting",
                                          "state connecting>closed",
                                          QStringLiteral("connected %1").arg(error)}));
        QCOMPARE(socket.LastErrorCode(), error);
        QVERIFY(!socket.LastError().empty());
        QVERIFY(socks.waitForDisconnect());
    }
}

void TestWSocket::socks4Handshake_data()
{
    QTest::addColumn<QByteArray>("addr");
    QTest::addColumn<QByteArray>("user");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("error");

    // Every request starts with this head, followed by four IPv4 address bytes, the user id and a
    // terminating zero byte.
    const QByteArray head = QByteArray("\x04\x01", 2) + portBytes(6667);
    const QByteArray granted = QByteArray("\x00\x5a\x00\x00\x00\x00\x00\x00", 8);
    QTest::newRow("with user id") << QByteArray("127.0.0.1") << QByteArray("bob")
                                  << head + QByteArray("\x7f\x00\x00\x01", 4) + "bob" + '\0'
                                  << granted + "NOTICE * :hi\r\n" << 0;
    QTest::newRow("without user id") << QByteArray("127.0.0.1") << QByteArray()
                                     << head + QByteArray("\x7f\x00\x00\x01\x00", 5)
                                     << granted + "NOTICE * :hi\r\n" << 0;
    // A host name is looked up here; the table answers IPv6 before IPv4.
    QTest::newRow("host name looked up here")
        << QByteArray("irc.test") << QByteArray() << head + QByteArray("\x7f\x00\x00\x07\x00", 5)
        << granted + "NOTICE * :hi\r\n" << 0;
    // Without a request no step is scripted. These rows fail before the proxy receives any byte,
    // so the received bytes stay empty.
    QTest::newRow("host name without IPv4") << QByteArray("six.test") << QByteArray() << QByteArray()
                                            << QByteArray() << int(wsErrSocksNoIPv4);
    QTest::newRow("host name not found") << QByteArray("nobody.test") << QByteArray() << QByteArray()
                                         << QByteArray() << int(wsErrHostNotFound);
    QTest::newRow("resolver fails") << QByteArray("broken.test") << QByteArray() << QByteArray()
                                    << QByteArray() << int(wsErrLookupFailed);
    QTest::newRow("rejected") << QByteArray("127.0.0.1") << QByteArray()
                              << head + QByteArray("\x7f\x00\x00\x01\x00", 5)
                              << QByteArray("\x00\x5b\x00\x00\x00\x00\x00\x00", 8)
                              << int(wsErrSocks4Rejected);
    QTest::newRow("ident unreachable") << QByteArray("127.0.0.1") << QByteArray()
                                       << head + QByteArray("\x7f\x00\x00\x01\x00", 5)
                                       << QByteArray("\x00\x5c\x00\x00\x00\x00\x00\x00", 8)
                                       << int(wsErrSocks4NoIdent);
    QTest::newRow("garbage") << QByteArray("127.0.0.1") << QByteArray()
                             << head + QByteArray("\x7f\x00\x00\x01\x00", 5)
                             << QByteArray("garbage!") << int(wsErrSocksProtocol);
}

void TestWSocket::socks4Handshake()
{
    QFETCH(QByteArray, addr);
    QFETCH(QByteArray, user);
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, reply);
    QFETCH(int, error);

    TableResolver resolver(kNames);
    FakeServer socks;
    if (!request.isEmpty())
        socks.addStep(request, reply);
    QVERIFY(socks.start());
    TWSocket socket;
    Recorder rec(&socket);
    Collector got(&socket);
    socket.Addr = addr.toStdString();
    socket.Port = "6667";
    socket.SocksServer = "127.0.0.1";
    socket.SocksPort = socks.portText();
    socket.SocksLevel = "4";
    socket.SocksUsercode = user.toStdString();
    // The password is set but never appears in a SOCKS 4 request; the exact byte comparison proves
    // it.
    socket.SocksPassword = "never sent";
    QVERIFY(socket.Connect());
    QVERIFY(rec.waitForPrefix("connected "));
    QVERIFY2(socks.scriptError().isEmpty(), qPrintable(socks.scriptError()));
    QCOMPARE(socks.received().toHex(' '), request.toHex(' '));
    QCOMPARE(rec.events.last(), QStringLiteral("connected %1").arg(error));
    if (error == 0)
        QVERIFY(got.waitFor("NOTICE * :hi\r\n"));
    else
        QCOMPARE(socket.State(), int(wsClosed));
}

void TestWSocket::socksStateDuringHandshake()
{
    // The reply comes in single bytes; until the tunnel stands, the socket is connecting and
    // takes nothing to send.
    FakeServer socks;
    // The step takes the greeting and answers nothing. The test itself then feeds the replies one
    // byte at a time.
    socks.addStep(QByteArray("\x05\x01\x00", 3), QByteArray());
    QVERIFY(socks.start());
    TWSocket socket;
    Recorder rec(&socket);
    Collector got(&socket);
    socket.Addr = "127.0.0.1";
    socket.Port = "6667";
    socket.SocksServer = "127.0.0.1";
    socket.SocksPort = socks.portText();
    socket.SocksLevel = "5";
    QVERIFY(socket.Connect());
    QVERIFY(socks.waitForReceived(3));
    QCOMPARE(socket.State(), int(wsConnecting));
    // Until the tunnel stands, Send refuses with -1 and does not queue the data for later.
    QCOMPARE(socket.Send("NICK early\r\n"), qint64(-1));
    const QByteArray rest = QByteArray("\x05\x00", 2);
    for (char c : rest) {
        socks.send(QByteArray(1, c));
        QTest::qWait(20);
    }
    // After the method reply, the client sends its 10-byte connect request.
    QVERIFY(socks.waitForReceived(3 + 10));
    QCOMPARE(socket.State(), int(wsConnecting));
    // The reply's port bytes 0x1A 0x0B are 6667. The trailing "ok" is session data, which must
    // reach the collector.
    const QByteArray reply = QByteArray("\x05\x00\x00\x01\x7f\x00\x00\x01\x1a\x0b", 10) + "ok";
    for (char c : reply) {
        socks.send(QByteArray(1, c));
        QTest::qWait(10);
    }
    QVERIFY(rec.waitFor("connected 0"));
    QVERIFY(got.waitFor("ok"));
    QCOMPARE(rec.events.mid(0, 4), kConnectStates);
    QVERIFY(!socks.received().contains("NICK early"));
}

void TestWSocket::socksTimeout()
{
    FakeServer socks; // takes the greeting and never answers
    QVERIFY(socks.start());
    TWSocket socket;
    Recorder rec(&socket);
    socket.Addr = "127.0.0.1";
    socket.Port = "6667";
    socket.SocksServer = "127.0.0.1";
    socket.SocksPort = socks.portText();
    socket.SocksLevel = "5";
    // With no answer to the greeting, the handshake gives up after 300 ms with wsErrSocksTimeout
    // and closes the connection to the proxy.
    socket.SocksTimeoutMs = 300;
    QVERIFY(socket.Connect());
    QVERIFY(rec.waitFor(QStringLiteral("connected %1").arg(int(wsErrSocksTimeout))));
    QCOMPARE(socket.State(), int(wsClosed));
    QVERIFY(socks.waitForDisconnect());
}

// ---- end to end through dante -------------------------------------------------------------

void TestWSocket::throughDante_data()
{
    QTest::addColumn<int>("method");
    QTest::addColumn<QByteArray>("level");
    QTest::addColumn<QByteArray>("addr");
    // "right" and "wrong" choose the password. An empty value sends no user code at all.
    QTest::addColumn<QString>("credentials"); // "", "right" or "wrong"
    QTest::addColumn<bool>("targetListens");
    QTest::addColumn<int>("error");

    const int none = DanteServer::NoAuthentication;
    const int user = DanteServer::UsernamePassword;
    QTest::newRow("SOCKS 5") << none << QByteArray("5") << QByteArray("127.0.0.1") << ""
                             << true << 0;
    QTest::newRow("SOCKS 5, host name") << none << QByteArray("5") << QByteArray("localhost")
                                        << "" << true << 0;
    QTest::newRow("SOCKS 4") << none << QByteArray("4") << QByteArray("127.0.0.1") << "" << true
                             << 0;
    QTest::newRow("SOCKS 4, host name") << none << QByteArray("4") << QByteArray("localhost")
                                        << "" << true << 0;
    QTest::newRow("SOCKS 5, user code") << user << QByteArray("5") << QByteArray("127.0.0.1")
                                        << "right" << true << 0;
    QTest::newRow("SOCKS 5, wrong password") << user << QByteArray("5")
                                             << QByteArray("127.0.0.1") << "wrong" << true
                                             << int(wsErrSocksAuthFailed);
    // A server that requires a user code, when none is offered, fails with wsErrSocksNoMethod.
    QTest::newRow("SOCKS 5, no user code for a server that wants one")
        << user << QByteArray("5") << QByteArray("127.0.0.1") << "" << true
        << int(wsErrSocksNoMethod);
    // When nothing listens at the target, SOCKS 5 reports reply code 5 and SOCKS 4 reports a
    // rejection.
    QTest::newRow("SOCKS 5, destination refuses") << none << QByteArray("5")
                                                  << QByteArray("127.0.0.1") << "" << false
                                                  << int(wsErrSocks5Reply + 5);
    QTest::newRow("SOCKS 4, destination refuses") << none << QByteArray("4")
                                                  << QByteArray("127.0.0.1") << "" << false
                                                  << int(wsErrSocks4Rejected);
}

void TestWSocket::throughDante()
{
    QFETCH(int, method);
    QFETCH(QByteArray, level);
    QFETCH(QByteArray, addr);
    QFETCH(QString, credentials);
    QFETCH(bool, targetListens);
    QFETCH(int, error);

    // The real server is part of the suite: missing, it is a failure.
    QVERIFY2(DanteServer::available(),
             "danted is missing: install the Debian package dante-server");
    SocksTestUser account;
    if (!credentials.isEmpty()) {
        // Test users can be made only where SocksTestUser::possible allows it; elsewhere the row
        // is skipped.
        if (!SocksTestUser::possible())
            QSKIP("dante checks user codes against system users, which only root can make; "
                  "user-code authentication is covered by socks5Handshake");
        QString why;
        QVERIFY2(account.create(&why), qPrintable(why));
    }
    DanteServer dante;
    QString why;
    QVERIFY2(dante.start(static_cast<DanteServer::Method>(method), &why), qPrintable(why));

    FakeServer target;
    target.setGreeting(":irc.test NOTICE * :*** Looking up your hostname\r\n");
    QVERIFY(target.start());
    std::string targetPort = target.portText();
    // The port is taken first and the listener then stopped, so nothing answers there.
    if (!targetListens)
        target.stopListening();

    TWSocket socket;
    Recorder rec(&socket);
    Collector got(&socket);
    socket.Addr = addr.toStdString();
    socket.Port = targetPort;
    socket.SocksServer = "127.0.0.1";
    socket.SocksPort = dante.portText();
    socket.SocksLevel = level.toStdString();
    if (!credentials.isEmpty()) {
        socket.SocksUsercode = account.name();
        socket.SocksPassword = credentials == "right" ? account.password() : "not-the-password";
        socket.SocksAuthentication = socksAuthenticateUsercode;
    }
    QVERIFY(socket.Connect());
    // dante's log is attached to the failure message whenever the connect result is missing or
    // wrong.
    QVERIFY2(rec.waitForPrefix("connected ", 10000), qPrintable(dante.log()));
    QVERIFY2(rec.events.contains(QStringLiteral("connected %1").arg(error)),
             qPrintable(rec.events.join(", ") + "\n" + toQ(socket.LastError()) + "\n"
                        + dante.log()));
    if (error != 0) {
        QCOMPARE(socket.State(), int(wsClosed));
        QVERIFY(!socket.LastError().empty());
        return;
    }
    QCOMPARE(rec.events, kConnectStates);
    QVERIFY(got.waitFor(":irc.test NOTICE * :*** Looking up your hostname\r\n"));
    // The two lines are 11 and 21 bytes, 32 in all. The greeting from the target arrived before
    // them.
    QCOMPARE(socket.Send("NICK tova\r\nUSER tova 0 * :Tova\r\n"), qint64(32));
    QVERIFY(target.waitForLine("USER tova"));
    QCOMPARE(target.lines(), QList<QByteArray>({"NICK tova", "USER tova 0 * :Tova"}));
    // The target sees the connection coming from dante, on loopback.
    target.closeConnection();
    QVERIFY(rec.waitFor("closed 0"));
}

// Runs the tests with a core application only, without widgets.
QTEST_GUILESS_MAIN(TestWSocket)
#include "test_wsocket.moc"
