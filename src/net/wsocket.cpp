/*
 * Wraps a Qt TCP socket or server in a state machine that reports through signals: OnChangeState
 * on every state step, OnSessionConnected with the outcome of Connect, OnSessionAvailable for each
 * incoming connection, OnDataAvailable and OnDataSent for traffic, OnSessionClosed at the end, and
 * OnDnsLookupDone for look-ups. Connect checks its settings on a queued call, may run a SOCKS 4 or
 * 5 handshake on the new connection, and only then reaches wsConnected. Received bytes pass
 * through the read-ahead buffer m_in, which deliver fills and offers to handlers. A generation
 * counter rises whenever an attempt or connection ends; queued calls and follow-ups after each
 * emit check it, so work left from an earlier session does nothing.
 */
#include "net/wsocket.h"

#include "shared/ascii.h"
#include "shared/textcodec.h"

#include <QAbstractSocket>
#include <QHostAddress>
#include <QHostInfo>
#include <QNetworkInterface>
#include <QNetworkProxy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <cstring>
#include <exception>
#include <linux/sockios.h>
#include <sys/ioctl.h>

namespace {

// Received bytes taken from the system socket ahead of the program; more waits in the system, so
// a program that reads slowly (or is paused) slows the peer down instead of filling memory.
constexpr qint64 kReadAhead = 64 * 1024;

// Without blanks and control characters at both ends.
std::string trimmed(const std::string &text)
{
    // Every byte up to and including space counts as blank, so a text of only blanks and control
    // characters becomes empty.
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && static_cast<unsigned char>(text[begin]) <= ' ')
        ++begin;
    while (end > begin && static_cast<unsigned char>(text[end - 1]) <= ' ')
        --end;
    return text.substr(begin, end - begin);
}

// A decimal port number; 0 only where allowZero says so.
bool parsePort(const std::string &text, bool allowZero, quint16 &port)
{
    const std::string t = trimmed(text);
    unsigned value = 0;
    // More than five characters is refused before parsing, so the value cannot overflow: "65536"
    // parses and is refused below, and "0" passes only where allowZero is set, which Listen uses
    // to let the system pick a port.
    if (t.size() > 5 || !AllAsciiDigits(t) || !ParseDecimalInteger(t, value))
        return false;
    if (value > 65535 || (value == 0 && !allowZero))
        return false;
    port = static_cast<quint16>(value);
    return true;
}

// The four bytes of a dotted-quad address, first part first.
bool parseDottedQuad(const std::string &text, unsigned char out[4])
{
    std::uint32_t address = 0;
    if (!ParseIPv4(text, address))
        return false;
    // The first part comes from the top byte: 0xC0A80001 gives 0xC0, 0xA8, 0x00, 0x01.
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<unsigned char>(address >> (24 - 8 * i));
    return true;
}

bool isIPv6Literal(const std::string &text, QHostAddress &address)
{
    // The colon test keeps host names and dotted quads from reaching setAddress; the protocol
    // check refuses anything else it accepted.
    return text.find(':') != std::string::npos && address.setAddress(toQ(text))
        && address.protocol() == QAbstractSocket::IPv6Protocol;
}

// An address as text; IPv4 addresses mapped into IPv6 are written as plain IPv4.
std::string addressText(const QHostAddress &address)
{
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    if (isV4)
        return fromQ(QHostAddress(v4).toString());
    return fromQ(address.toString());
}

int errorFromQt(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError: return wsErrConnectionRefused;
    case QAbstractSocket::RemoteHostClosedError: return wsErrConnectionLost;
    case QAbstractSocket::HostNotFoundError: return wsErrHostNotFound;
    case QAbstractSocket::SocketAccessError: return wsErrAccessDenied;
    case QAbstractSocket::SocketResourceError: return wsErrResource;
    case QAbstractSocket::SocketTimeoutError: return wsErrTimedOut;
    case QAbstractSocket::NetworkError: return wsErrNetwork;
    case QAbstractSocket::AddressInUseError: return wsErrAddressInUse;
    case QAbstractSocket::SocketAddressNotAvailableError: return wsErrAddressNotAvailable;
    case QAbstractSocket::UnsupportedSocketOperationError: return wsErrUnsupported;
    // Every Qt error without its own code becomes wsErrUnknown.
    default: return wsErrUnknown;
    }
}

} // namespace

std::string SocketStateName(int state)
{
    // A negative or too large state gives "unknown" instead of reading outside the list.
    if (state < 0 || state >= static_cast<int>(SocketStateNames.size()))
        return "unknown";
    return SocketStateNames[static_cast<size_t>(state)];
}

std::string WSocketErrorDesc(int code)
{
    switch (code) {
    case wsErrNone: return "No error";
    case wsErrConnectionRefused: return "Connection refused";
    case wsErrHostNotFound: return "Host not found";
    case wsErrTimedOut: return "Timed out";
    case wsErrNetwork: return "Network error";
    case wsErrAddressInUse: return "Address already in use";
    case wsErrAddressNotAvailable: return "Address not available";
    case wsErrAccessDenied: return "Permission denied";
    case wsErrResource: return "Out of resources";
    case wsErrInvalidAddress: return "Invalid address";
    case wsErrInvalidPort: return "Invalid port";
    case wsErrUnsupported: return "Operation not supported";
    case wsErrConnectionLost: return "Connection lost";
    case wsErrLookupFailed: return "Name look-up failed";
    case wsErrInUse: return "Socket is in use";
    case wsErrNotConnected: return "Socket is not connected";
    case wsErrSocksProtocol: return "SOCKS server sent an invalid reply";
    case wsErrSocksClosed: return "SOCKS server closed the connection during the handshake";
    case wsErrSocksNoMethod: return "SOCKS server accepts none of the offered authentication methods";
    case wsErrSocksAuthFailed: return "SOCKS authentication failed: user code or password rejected";
    case wsErrSocksBadLevel: return "SOCKS level must be 4 or 5";
    case wsErrSocksBadUsercode:
        return "SOCKS user code or password cannot be sent (longer than 255 bytes or holding a 0 byte)";
    case wsErrSocksNameTooLong: return "Host name too long for SOCKS";
    case wsErrSocksTimeout: return "SOCKS server did not answer in time";
    case wsErrSocksNoIPv4: return "SOCKS 4 needs an IPv4 address for the destination";
    // A SOCKS 5 reply code r maps to wsErrSocks5Reply + r; processSocks maps codes above 8 to + 9.
    case wsErrSocks5Reply + 1: return "SOCKS server: general failure";
    case wsErrSocks5Reply + 2: return "SOCKS server: connection not allowed by its rules";
    case wsErrSocks5Reply + 3: return "SOCKS server: network unreachable";
    case wsErrSocks5Reply + 4: return "SOCKS server: host unreachable";
    case wsErrSocks5Reply + 5: return "SOCKS server: connection refused by the destination";
    case wsErrSocks5Reply + 6: return "SOCKS server: TTL expired";
    case wsErrSocks5Reply + 7: return "SOCKS server: command not supported";
    case wsErrSocks5Reply + 8: return "SOCKS server: address type not supported";
    case wsErrSocks5Reply + 9: return "SOCKS server: unknown reply code";
    case wsErrSocks4Rejected: return "SOCKS server: request rejected or failed";
    case wsErrSocks4NoIdent: return "SOCKS server: request rejected, it cannot reach the ident service of this host";
    case wsErrSocks4IdentMismatch: return "SOCKS server: request rejected, the ident service reports another user";
    case wsErrSocks4Reply: return "SOCKS server: unknown reply code";
    case wsErrUnknown: return "Unknown socket error";
    // Codes without their own text still give their number.
    default: return "Socket error " + std::to_string(code);
    }
}

std::string StateTrace(const std::string &prefix, const TWSocket &socket, int oldState,
                       int newState)
{
    std::string line = prefix + socket.Addr + ":" + socket.Port;
    // The SOCKS part appears only when a SOCKS server is set; an empty user code shows as "none".
    if (!trimmed(socket.SocksServer).empty()) {
        const std::string user =
            trimmed(socket.SocksUsercode).empty() ? std::string("none") : socket.SocksUsercode;
        // The password itself is never written: a set one shows as "****".
        const std::string password =
            trimmed(socket.SocksPassword).empty() ? std::string("none") : std::string("****");
        line += " Socks" + socket.SocksLevel + ": " + user + ":" + password + "@"
            + socket.SocksServer + ":" + socket.SocksPort;
    }
    line += "] changed state: " + SocketStateName(oldState) + " -> " + SocketStateName(newState);
    return line;
}

TWSocket::TWSocket(QObject *parent)
    : QObject(parent)
    , m_socksTimer(new QTimer(this))
{
    // Armed in onTcpConnected for the whole handshake; on expiry it fails the attempt only while a
    // SOCKS phase is still running, so a late timeout after connecting does nothing.
    m_socksTimer->setSingleShot(true);
    connect(m_socksTimer, &QTimer::timeout, this, [this] {
        if (m_state == wsConnecting && m_socksPhase != SocksNone)
            failConnect(wsErrSocksTimeout, WSocketErrorDesc(wsErrSocksTimeout));
    });
}

TWSocket::~TWSocket()
{
    // Both generations rise first so no answer or follow-up matches this object's sessions while
    // it is torn down.
    ++m_generation;
    ++m_dnsGeneration;
    if (m_dnsLookupId >= 0)
        QHostInfo::abortHostLookup(m_dnsLookupId);
    if (m_connectLookupId >= 0)
        QHostInfo::abortHostLookup(m_connectLookupId);
    // An offered connection that was never accepted is dropped.
    if (m_pending)
        m_pending->abort();
    detachServer();
    detachSocket();
}

// ---- helpers ------------------------------------------------------------------------------

void TWSocket::setError(int code, const std::string &text)
{
    m_lastErrorCode = code;
    // An empty text falls back to the standard description of the code.
    m_lastError = text.empty() ? WSocketErrorDesc(code) : text;
}

void TWSocket::reportException(const std::string &message)
{
    // Closing is the default; a handler of OnBgException may clear canClose to keep the socket
    // open.
    bool canClose = true;
    QPointer<TWSocket> self(this);
    try {
        Q_EMIT OnBgException(message, &canClose);
    } catch (...) {
        // A failing exception handler changes nothing; the socket is closed as by default.
    }
    // The handler may have deleted the socket, hence the check before closing.
    if (self && canClose)
        Close();
}

template <class F> bool TWSocket::guarded(F &&emitter)
{
    QPointer<TWSocket> self(this);
    std::string message;
    bool failed = false;
    try {
        // No exception from a handler leaves this call; it returns false when one was thrown.
        emitter();
    } catch (const std::exception &e) {
        failed = true;
        message = e.what();
    } catch (...) {
        failed = true;
        message = "unknown exception";
    }
    // Nothing is reported when the handler deleted the socket before throwing.
    if (failed && self)
        reportException(message);
    return !failed;
}

bool TWSocket::changeState(int newState)
{
    const int oldState = m_state;
    if (oldState == newState)
        return true;
    // The state is set before the signal, so handlers already see the new state.
    m_state = newState;
    const quint64 generation = m_generation;
    QPointer<TWSocket> self(this);
    guarded([&] { Q_EMIT OnChangeState(oldState, newState); });
    // False when the handler deleted the socket, started another session, or moved the state
    // again, for example a Close inside the wsConnecting step; callers stop their own work on
    // false.
    return self && generation == m_generation && m_state == newState;
}

void TWSocket::attachSocket(QTcpSocket *socket)
{
    m_sock = socket;
    // Qt keeps at most kReadAhead received bytes; the rest stays in the system.
    socket->setReadBufferSize(kReadAhead);
    connect(socket, &QTcpSocket::connected, this, [this, socket] {
        // Each handler checks that the socket is still the current one, so a signal from a socket
        // already let go does nothing.
        if (socket == m_sock)
            onTcpConnected();
    });
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
        if (socket == m_sock)
            onTcpReadyRead();
    });
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
        if (socket == m_sock)
            onTcpDisconnected();
    });
    connect(socket, &QAbstractSocket::errorOccurred, this,
            [this, socket](QAbstractSocket::SocketError error) {
                if (socket == m_sock)
                    onTcpError(static_cast<int>(error));
            });
    connect(socket, &QTcpSocket::bytesWritten, this, [this, socket] {
        if (socket == m_sock)
            onBytesWritten();
    });
}

// The system socket is let go without a signal reaching this object; it is deleted later, as it
// may be the sender whose signal is being handled right now.
void TWSocket::detachSocket()
{
    QTcpSocket *socket = m_sock;
    if (!socket)
        return;
    m_sock = nullptr;
    socket->disconnect(this);
    // abort drops bytes not yet sent; Close flushes before it gets here.
    socket->abort();
    socket->setParent(nullptr);
    socket->deleteLater();
}

void TWSocket::detachServer()
{
    QTcpServer *server = m_server;
    if (!server)
        return;
    m_server = nullptr;
    server->disconnect(this);
    server->close();
    server->setParent(nullptr);
    server->deleteLater(); // pending connections that nobody took go with it
}

void TWSocket::rememberEnds()
{
    if (!m_sock)
        return;
    // The ends are kept in fields so they stay readable after the socket has been let go.
    m_peerAddr = addressText(m_sock->peerAddress());
    m_peerPort = m_sock->peerPort();
    m_localAddr = addressText(m_sock->localAddress());
    m_localPort = m_sock->localPort();
}

// ---- connecting ---------------------------------------------------------------------------

bool TWSocket::Connect()
{
    // Only a busy socket is refused here; every other failure arrives later through
    // OnSessionConnected with a code.
    if (m_state != wsClosed && m_state != wsInvalidState) {
        setError(wsErrInUse, WSocketErrorDesc(wsErrInUse));
        return false;
    }
    // Raising the generation makes any queued work of an earlier attempt stale.
    ++m_generation;
    m_in.clear();
    m_inPos = 0;
    clearStreamFlags();
    m_socksPhase = SocksNone;
    m_socksBuffer.clear();
    m_peerAddr.clear();
    m_peerPort = 0;
    m_localAddr.clear();
    m_localPort = 0;
    m_lastErrorCode = 0;
    m_lastError.clear();
    const quint64 generation = m_generation;
    if (!changeState(wsOpened) || !changeState(wsConnecting))
        return true; // a handler of the state change ended the attempt
    // Queued, so Connect returns before any outcome is reported.
    QMetaObject::invokeMethod(
        this, [this, generation] { startConnect(generation); }, Qt::QueuedConnection);
    return true;
}

void TWSocket::startConnect(quint64 generation)
{
    // A stale call from an attempt that was closed or replaced does nothing.
    if (generation != m_generation || m_state != wsConnecting)
        return;
    // An empty Proto counts as tcp.
    const std::string proto = LowerCase(trimmed(Proto));
    if (!proto.empty() && proto != "tcp")
        return failConnect(wsErrUnsupported, "Only the protocol tcp is supported");
    quint16 port = 0;
    if (!parsePort(Port, false, port))
        return failConnect(wsErrInvalidPort, "Invalid port \"" + Port + "\"");
    const std::string host = trimmed(Addr);
    if (host.empty())
        return failConnect(wsErrInvalidAddress, "No address to connect to");
    // Kept for the SOCKS requests, which carry the destination port.
    m_targetPort = port;

    const std::string socksServer = trimmed(SocksServer);
    if (socksServer.empty()) {
        connectTcp(host, port);
        return;
    }
    const std::string level = trimmed(SocksLevel);
    if (level != "4" && level != "5")
        return failConnect(wsErrSocksBadLevel, WSocketErrorDesc(wsErrSocksBadLevel));
    quint16 socksPort = 0;
    if (!parsePort(SocksPort, false, socksPort))
        return failConnect(wsErrInvalidPort, "Invalid SOCKS port \"" + SocksPort + "\"");

    if (level == "5") {
        // SOCKS 5 takes host names as they are; the SOCKS server resolves them.
        if (host.size() > 255)
            return failConnect(wsErrSocksNameTooLong, WSocketErrorDesc(wsErrSocksNameTooLong));
        m_socksPhase = SocksGreeting;
        m_socksTarget = host;
        connectTcp(socksServer, socksPort);
        return;
    }

    // SOCKS 4 carries only an IPv4 address. A host name is looked up here rather than sent the
    // SOCKS 4a way, which many SOCKS 4 servers (dante among them) do not understand.
    if (SocksUsercode.find('\0') != std::string::npos)
        return failConnect(wsErrSocksBadUsercode, WSocketErrorDesc(wsErrSocksBadUsercode));
    // From here on the handshake is SOCKS 4; a user code holding a 0 byte was refused above
    // because the request ends its user code with a 0 byte.
    m_socksPhase = Socks4Request;
    unsigned char quad[4];
    // A dotted quad is sent as it is, with no look-up.
    if (parseDottedQuad(host, quad)) {
        m_socksTarget = host;
        connectTcp(socksServer, socksPort);
        return;
    }
    QHostAddress literal;
    // Any other address literal is not IPv4, so it is refused without a look-up.
    if (literal.setAddress(toQ(host)))
        return failConnect(wsErrSocksNoIPv4, WSocketErrorDesc(wsErrSocksNoIPv4));
    // The look-up id is kept so cancelConnectAttempt can abort it; the first IPv4 address of the
    // answer becomes the destination.
    m_connectLookupId = lookUp(
        toQ(host), [this, generation, socksServer, socksPort](const QHostInfo &info) {
            // An answer for an attempt that has since ended does nothing.
            if (generation != m_generation || m_state != wsConnecting)
                return;
            m_connectLookupId = -1;
            if (info.error() != QHostInfo::NoError) {
                // Only HostNotFound gives wsErrHostNotFound; every other failure is a failed
                // look-up.
                const int code = info.error() == QHostInfo::HostNotFound ? wsErrHostNotFound
                                                                         : wsErrLookupFailed;
                return failConnect(code, fromQ(info.errorString()));
            }
            for (const QHostAddress &address : info.addresses()) {
                bool isV4 = false;
                address.toIPv4Address(&isV4);
                if (isV4) {
                    m_socksTarget = addressText(address);
                    connectTcp(socksServer, socksPort);
                    return;
                }
            }
            failConnect(wsErrSocksNoIPv4, WSocketErrorDesc(wsErrSocksNoIPv4));
        });
}

void TWSocket::connectTcp(const std::string &host, quint16 port)
{
    auto *socket = new QTcpSocket(this);
    // No Qt proxy applies to this socket; SOCKS is done by this class.
    socket->setProxy(QNetworkProxy::NoProxy);
    attachSocket(socket);
    socket->connectToHost(toQ(host), port);
}

void TWSocket::failConnect(int code, const std::string &text)
{
    // Only a running attempt can fail; a late error after connecting or closing is ignored here.
    if (m_state != wsConnecting && m_state != wsOpened)
        return;
    setError(code, text);
    cancelConnectAttempt();
    detachSocket();
    // OnSessionConnected with the code follows only when no state handler has taken over.
    if (!changeState(wsClosed))
        return;
    guarded([&] { Q_EMIT OnSessionConnected(code); });
}

void TWSocket::cancelConnectAttempt()
{
    // Stale queued starts and look-up answers now fail their generation check.
    ++m_generation;
    m_socksTimer->stop();
    m_socksPhase = SocksNone;
    if (m_connectLookupId >= 0) {
        QHostInfo::abortHostLookup(m_connectLookupId);
        m_connectLookupId = -1;
    }
}

void TWSocket::clearStreamFlags()
{
    m_stalled = false;
    m_peerClosed = false;
    m_closeError = 0;
    m_sendPending = false;
}

void TWSocket::finishConnected()
{
    m_socksTimer->stop();
    m_socksPhase = SocksNone;
    m_socksBuffer.clear();
    rememberEnds();
    const quint64 generation = m_generation;
    QPointer<TWSocket> self(this);
    if (!changeState(wsConnected))
        return;
    guarded([&] { Q_EMIT OnSessionConnected(0); });
    if (!self || generation != m_generation || m_state != wsConnected)
        return;
    // Bytes left over from the handshake, bytes already waiting in the socket, or a close already
    // seen would bring no new readyRead, so delivery is scheduled here.
    if (inAvailable() > 0 || (m_sock && m_sock->bytesAvailable() > 0) || m_peerClosed)
        scheduleDelivery();
}

void TWSocket::onTcpConnected()
{
    if (m_state != wsConnecting)
        return;
    if (m_socksPhase == SocksNone) {
        finishConnected();
        return;
    }
    // A SocksTimeoutMs of 0 or less leaves the handshake without a time limit.
    if (SocksTimeoutMs > 0)
        m_socksTimer->start(SocksTimeoutMs);
    if (m_socksPhase == Socks4Request)
        sendSocks4Request(m_socksTarget);
    else
        sendSocksGreeting();
}

void TWSocket::onTcpReadyRead()
{
    if (m_state == wsConnecting && m_socksPhase != SocksNone) {
        // Handshake bytes go to m_socksBuffer and never reach m_in until the reply has been taken
        // off.
        m_socksBuffer += m_sock->readAll();
        processSocks();
        return;
    }
    // While reading is paused nothing is scheduled; ResumeReading schedules delivery again.
    if (m_state == wsConnected && !m_paused)
        scheduleDelivery();
}

void TWSocket::onTcpDisconnected()
{
    if (m_state == wsConnecting) {
        const quint64 generation = m_generation;
        if (m_socksPhase != SocksNone && m_sock) {
            // The last reply may have come with the close.
            m_socksBuffer += m_sock->readAll();
            processSocks();
        }
        // The handshake may have finished or failed on those last bytes; only a still-running
        // attempt fails here.
        if (generation != m_generation)
            return;
        if (m_state == wsConnecting) {
            failConnect(m_socksPhase != SocksNone ? wsErrSocksClosed : wsErrConnectionLost,
                        std::string());
            return;
        }
    }
    if (m_state == wsConnected) {
        // The close is held until delivery has offered every received byte; finishPeerClose then
        // ends the session.
        m_peerClosed = true;
        scheduleDelivery();
    }
}

void TWSocket::onTcpError(int qtError)
{
    const auto error = static_cast<QAbstractSocket::SocketError>(qtError);
    // A close by the peer that Qt reports as an error is handled like a disconnect.
    if (error == QAbstractSocket::RemoteHostClosedError) {
        onTcpDisconnected();
        return;
    }
    const int code = errorFromQt(error);
    const std::string text = m_sock ? fromQ(m_sock->errorString()) : std::string();
    if (m_state == wsConnecting) {
        failConnect(code, text);
        return;
    }
    // After a close has been seen, further errors are ignored, so the first error is the one
    // OnSessionClosed reports.
    if (m_state == wsConnected && !m_peerClosed) {
        // The connection is over; what was received is still offered before the close.
        setError(code, text);
        m_closeError = code;
        m_peerClosed = true;
        scheduleDelivery();
    }
}

void TWSocket::onBytesWritten()
{
    // OnDataSent waits until Send has been called and every byte Qt buffered has gone to the
    // system.
    if (m_state != wsConnected || !m_sendPending || !m_sock || m_sock->bytesToWrite() > 0)
        return;
    m_sendPending = false;
    const quint64 generation = m_generation;
    // Queued, so the handler runs outside Qt's signal and the state is checked again first.
    QMetaObject::invokeMethod(
        this,
        [this, generation] {
            if (generation != m_generation || m_state != wsConnected)
                return;
            if (m_sendPending && m_sock && m_sock->bytesToWrite() > 0)
                return; // more was sent meanwhile; its own event follows
            guarded([&] { Q_EMIT OnDataSent(0); });
        },
        Qt::QueuedConnection);
}

// ---- SOCKS --------------------------------------------------------------------------------

void TWSocket::sendSocksGreeting()
{
    // The SOCKS 5 greeting offers user code and password only when that authentication is
    // configured.
    QByteArray greeting;
    if (SocksAuthentication == socksAuthenticateUsercode)
        greeting = QByteArray("\x05\x02\x00\x02", 4); // no authentication, or user code
    else
        greeting = QByteArray("\x05\x01\x00", 3);
    m_sock->write(greeting);
}

void TWSocket::sendSocks5Request()
{
    QByteArray request("\x05\x01\x00", 3); // version 5, CONNECT, reserved
    unsigned char quad[4];
    QHostAddress v6;
    // Address type 1 carries four IPv4 bytes, type 4 sixteen IPv6 bytes, and type 3 a name after a
    // length byte, which startConnect keeps within 255.
    if (parseDottedQuad(m_socksTarget, quad)) {
        request.append('\x01');
        request.append(reinterpret_cast<const char *>(quad), 4);
    } else if (isIPv6Literal(m_socksTarget, v6)) {
        const Q_IPV6ADDR bytes = v6.toIPv6Address();
        request.append('\x04');
        request.append(reinterpret_cast<const char *>(bytes.c), 16);
    } else {
        request.append('\x03');
        request.append(static_cast<char>(m_socksTarget.size()));
        request.append(m_socksTarget.data(), static_cast<qsizetype>(m_socksTarget.size()));
    }
    // The port goes high byte first: 6667 gives 0x1A, 0x0B.
    request.append(static_cast<char>(m_targetPort >> 8));
    request.append(static_cast<char>(m_targetPort & 0xFF));
    m_sock->write(request);
}

void TWSocket::sendSocks4Request(const std::string &ipv4)
{
    unsigned char quad[4];
    if (!parseDottedQuad(ipv4, quad))
        return failConnect(wsErrSocksNoIPv4, WSocketErrorDesc(wsErrSocksNoIPv4));
    // Version, command, port high byte first, the four address bytes, then the user code ended by
    // a 0 byte.
    QByteArray request("\x04\x01", 2); // version 4, CONNECT
    request.append(static_cast<char>(m_targetPort >> 8));
    request.append(static_cast<char>(m_targetPort & 0xFF));
    request.append(reinterpret_cast<const char *>(quad), 4);
    request.append(SocksUsercode.data(), static_cast<qsizetype>(SocksUsercode.size()));
    request.append('\0');
    m_sock->write(request);
}

void TWSocket::processSocks()
{
    const auto byteAt = [this](qsizetype i) { return static_cast<unsigned char>(m_socksBuffer[i]); };
    // The loop lets one read that holds several replies, such as the greeting and the request
    // answer, pass through every phase; each case returns when it needs more bytes.
    while (m_state == wsConnecting && m_sock) {
        switch (m_socksPhase) {
        case SocksNone:
            return;
        case SocksGreeting: {
            if (m_socksBuffer.size() < 2)
                return;
            const unsigned char version = byteAt(0);
            const unsigned char method = byteAt(1);
            // The two reply bytes are consumed before they are checked, so a failure leaves
            // nothing behind.
            m_socksBuffer.remove(0, 2);
            if (version != 5)
                return failConnect(wsErrSocksProtocol, WSocketErrorDesc(wsErrSocksProtocol));
            if (method == 0x00) {
                m_socksPhase = SocksRequest;
                sendSocks5Request();
            } else if (method == 0x02 && SocksAuthentication == socksAuthenticateUsercode) {
                // Each length travels in one byte, so more than 255 bytes cannot be sent.
                if (SocksUsercode.size() > 255 || SocksPassword.size() > 255)
                    return failConnect(wsErrSocksBadUsercode, WSocketErrorDesc(wsErrSocksBadUsercode));
                QByteArray auth;
                auth.append('\x01');
                auth.append(static_cast<char>(SocksUsercode.size()));
                auth.append(SocksUsercode.data(), static_cast<qsizetype>(SocksUsercode.size()));
                auth.append(static_cast<char>(SocksPassword.size()));
                auth.append(SocksPassword.data(), static_cast<qsizetype>(SocksPassword.size()));
                m_socksPhase = SocksAuth;
                m_sock->write(auth);
            } else if (method == 0xFF) {
                return failConnect(wsErrSocksNoMethod, WSocketErrorDesc(wsErrSocksNoMethod));
            } else {
                return failConnect(wsErrSocksProtocol, WSocketErrorDesc(wsErrSocksProtocol));
            }
            break;
        }
        case SocksAuth: {
            if (m_socksBuffer.size() < 2)
                return;
            // A status of 0 means accepted; the first byte of this reply is not checked.
            const unsigned char status = byteAt(1);
            m_socksBuffer.remove(0, 2);
            if (status != 0)
                return failConnect(wsErrSocksAuthFailed, WSocketErrorDesc(wsErrSocksAuthFailed));
            m_socksPhase = SocksRequest;
            sendSocks5Request();
            break;
        }
        case SocksRequest: {
            // Version, reply, reserved byte and address type must be there before the full length
            // is known.
            if (m_socksBuffer.size() < 4)
                return;
            if (byteAt(0) != 5)
                return failConnect(wsErrSocksProtocol, WSocketErrorDesc(wsErrSocksProtocol));
            const unsigned char reply = byteAt(1);
            if (reply != 0) {
                // Example: reply 5 gives wsErrSocks5Reply + 5; reply 32 gives + 9.
                const int code = wsErrSocks5Reply + (reply <= 8 ? reply : 9);
                return failConnect(code, WSocketErrorDesc(code) + " (reply code "
                                             + std::to_string(reply) + ")");
            }
            qsizetype length = 0;
            // Whole reply lengths: 10 bytes for IPv4, 22 for IPv6, and 4 + 1 + n + 2 for a name of
            // n bytes, so 18 for an 11-byte name.
            switch (byteAt(3)) {
            case 0x01: length = 4 + 4 + 2; break;
            case 0x04: length = 4 + 16 + 2; break;
            case 0x03:
                if (m_socksBuffer.size() < 5)
                    return;
                length = 4 + 1 + byteAt(4) + 2;
                break;
            default:
                return failConnect(wsErrSocksProtocol, WSocketErrorDesc(wsErrSocksProtocol));
            }
            if (m_socksBuffer.size() < length)
                return;
            // Bytes behind the reply already belong to the connection.
            m_in = m_socksBuffer.mid(length);
            m_inPos = 0;
            m_socksBuffer.clear();
            finishConnected();
            return;
        }
        case Socks4Request: {
            // A SOCKS 4 reply is always 8 bytes.
            if (m_socksBuffer.size() < 8)
                return;
            const unsigned char version = byteAt(0);
            const unsigned char reply = byteAt(1);
            // Version byte 0 or 4 is accepted; reply 90 grants the request.
            if (version != 0 && version != 4)
                return failConnect(wsErrSocksProtocol, WSocketErrorDesc(wsErrSocksProtocol));
            if (reply != 90) {
                const int code = reply == 91 ? wsErrSocks4Rejected
                    : reply == 92            ? wsErrSocks4NoIdent
                    : reply == 93            ? wsErrSocks4IdentMismatch
                                             : wsErrSocks4Reply;
                return failConnect(code, WSocketErrorDesc(code) + " (reply code "
                                             + std::to_string(reply) + ")");
            }
            // As with SOCKS 5, bytes behind the 8-byte reply are already data of the connection.
            m_in = m_socksBuffer.mid(8);
            m_inPos = 0;
            m_socksBuffer.clear();
            finishConnected();
            return;
        }
        }
    }
}

// ---- listening ----------------------------------------------------------------------------

bool TWSocket::Listen()
{
    if (m_state != wsClosed && m_state != wsInvalidState) {
        setError(wsErrInUse, WSocketErrorDesc(wsErrInUse));
        return false;
    }
    const std::string proto = LowerCase(trimmed(Proto));
    if (!proto.empty() && proto != "tcp") {
        setError(wsErrUnsupported, "Only the protocol tcp is supported");
        return false;
    }
    quint16 port = 0;
    if (!parsePort(Port, true, port)) {
        setError(wsErrInvalidPort, "Invalid port \"" + Port + "\"");
        return false;
    }
    const std::string host = trimmed(Addr);
    QHostAddress address;
    if (host.empty() || host == "0.0.0.0")
        address = QHostAddress(QHostAddress::AnyIPv4);
    else if (!address.setAddress(toQ(host))) {
        setError(wsErrInvalidAddress, "Invalid address \"" + Addr + "\"");
        return false;
    }
    auto *server = new QTcpServer(this);
    server->setProxy(QNetworkProxy::NoProxy);
    // On failure the server is deleted and the state stays as it was.
    if (!server->listen(address, port)) {
        setError(errorFromQt(server->serverError()), fromQ(server->errorString()));
        delete server;
        return false;
    }
    // The generation rises only once listening has worked, so a failed Listen leaves any queued
    // work untouched.
    ++m_generation;
    m_server = server;
    m_in.clear();
    m_inPos = 0;
    clearStreamFlags();
    m_peerAddr.clear();
    m_peerPort = 0;
    m_localAddr = addressText(server->serverAddress());
    // With port 0 this is the port the system actually chose.
    m_localPort = server->serverPort();
    m_lastErrorCode = 0;
    m_lastError.clear();
    connect(server, &QTcpServer::newConnection, this, [this, server] {
        if (server == m_server)
            onNewConnection();
    });
    // Errors while accepting reach handlers as OnSessionAvailable with a non-zero code; the
    // listener stays listening.
    connect(server, &QTcpServer::acceptError, this,
            [this, server](QAbstractSocket::SocketError error) {
                if (server != m_server)
                    return;
                const int code = errorFromQt(error);
                setError(code, fromQ(server->errorString()));
                guarded([&] { Q_EMIT OnSessionAvailable(code); });
            });
    // The system opens, binds and listens in one step here; the states follow that order.
    return changeState(wsOpened) && changeState(wsBound) && changeState(wsListening);
}

void TWSocket::onNewConnection()
{
    if (m_inAvailableEvent)
        return; // the running handler's loop below takes it
    m_inAvailableEvent = true;
    QPointer<TWSocket> self(this);
    const quint64 generation = m_generation;
    // Each waiting connection is offered in turn; a handler that runs the event loop can add more,
    // which this loop also takes.
    while (m_server && m_server->hasPendingConnections()) {
        QTcpSocket *socket = m_server->nextPendingConnection();
        if (!socket)
            break;
        // m_pending is what Accept takes, and it is set only for the length of the signal.
        m_pending = socket;
        guarded([&] { Q_EMIT OnSessionAvailable(0); });
        if (!self)
            return;
        if (m_pending) {
            // Not accepted: the peer is turned away rather than left waiting.
            QTcpSocket *refused = m_pending;
            m_pending = nullptr;
            refused->abort();
            refused->deleteLater();
        }
        // Accept into this socket, Close, or another session raise the generation, which ends the
        // loop.
        if (generation != m_generation)
            break;
    }
    m_inAvailableEvent = false;
}

bool TWSocket::Accept(TWSocket *target)
{
    // Works only from an OnSessionAvailable handler, while a connection is offered.
    QTcpSocket *socket = m_pending;
    if (!socket) {
        setError(wsErrUnsupported, "No pending connection to accept");
        return false;
    }
    TWSocket *into = target ? target : this;
    // Another socket can take the connection only when it is closed.
    if (into != this && into->m_state != wsClosed && into->m_state != wsInvalidState) {
        setError(wsErrInUse, "The socket that should take the connection is in use");
        return false;
    }
    m_pending = nullptr;
    // After this, the server is gone and later connections are no longer accepted.
    if (into == this)
        detachServer(); // one offer, one connection: the listener is given up
    into->adopt(socket);
    return true;
}

void TWSocket::adopt(QTcpSocket *socket)
{
    detachSocket();
    ++m_generation;
    m_in.clear();
    m_inPos = 0;
    clearStreamFlags();
    m_socksPhase = SocksNone;
    m_lastErrorCode = 0;
    m_lastError.clear();
    socket->setParent(this);
    socket->setProxy(QNetworkProxy::NoProxy);
    attachSocket(socket);
    rememberEnds();
    // The peer may have left before it was accepted.
    const bool gone = socket->state() != QAbstractSocket::ConnectedState;
    const quint64 generation = m_generation;
    // The state goes straight to wsConnected, from closed for another socket or from listening for
    // this one.
    if (!changeState(wsConnected) || generation != m_generation)
        return;
    // A connection already gone is marked closed, so delivery offers its bytes and then ends with
    // OnSessionClosed.
    if (gone)
        m_peerClosed = true;
    if (socket->bytesAvailable() > 0 || m_peerClosed)
        scheduleDelivery();
}

// ---- closing ------------------------------------------------------------------------------

void TWSocket::Close()
{
    const int oldState = m_state;
    if (oldState == wsClosed || oldState == wsInvalidState)
        return;
    if (oldState == wsConnected && m_sock && m_sock->state() == QAbstractSocket::ConnectedState)
        m_sock->flush(); // what Send took goes to the system before the socket closes
    cancelConnectAttempt();
    clearStreamFlags();
    // A listener closes with only the state change; OnSessionClosed is not sent for it.
    if (oldState == wsListening) {
        if (m_pending) {
            m_pending->abort();
            m_pending = nullptr;
        }
        detachServer();
        changeState(wsClosed);
        return;
    }
    detachSocket();
    if (!changeState(wsClosed))
        return;
    // An attempt still connecting ends here with OnSessionClosed(0), not OnSessionConnected.
    guarded([&] { Q_EMIT OnSessionClosed(0); });
}

void TWSocket::Abort()
{
    // A running name look-up is cancelled even when the socket is already closed.
    CancelDnsLookup();
    if (m_state == wsClosed || m_state == wsInvalidState)
        return;
    cancelConnectAttempt();
    clearStreamFlags();
    // Unlike Close, nothing is flushed and no OnSessionClosed follows, only the state change.
    if (m_pending) {
        m_pending->abort();
        m_pending = nullptr;
    }
    detachServer();
    detachSocket();
    changeState(wsClosed);
}

void TWSocket::finishPeerClose()
{
    // Cleared first so nothing started by the handlers below sees the close again.
    m_peerClosed = false;
    // The bytes stay in m_in after the socket is gone, so Receive and ReceiveStr still return
    // them.
    pull(-1); // every byte that came stays readable
    // A non-zero error here is the code onTcpError recorded; an ordinary close by the peer gives
    // 0.
    const int error = m_closeError;
    m_closeError = 0;
    ++m_generation;
    detachSocket();
    if (!changeState(wsClosed))
        return;
    guarded([&] { Q_EMIT OnSessionClosed(error); });
}

// ---- sending and receiving ----------------------------------------------------------------

qint64 TWSocket::Send(const std::string &bytes)
{
    return Send(bytes.data(), static_cast<qint64>(bytes.size()));
}

qint64 TWSocket::Send(const char *data, qint64 length)
{
    // LastError stays as it is: it tells why the connection ended, not that a late send failed.
    if (m_state != wsConnected || !m_sock || m_peerClosed)
        return -1;
    // An empty send or a null pointer writes nothing and returns 0.
    if (length <= 0 || !data)
        return 0;
    // The bytes go to Qt's write buffer; the return value counts them, not bytes on the network.
    const qint64 written = m_sock->write(data, length);
    // Arms a single OnDataSent for when the buffer has drained.
    if (written > 0)
        m_sendPending = true;
    return written;
}

void TWSocket::Flush()
{
    if (m_state == wsConnected && m_sock && m_sock->state() == QAbstractSocket::ConnectedState)
        m_sock->flush();
}

qint64 TWSocket::BytesToWrite() const
{
    return m_sock ? m_sock->bytesToWrite() : 0;
}

qint64 TWSocket::UnsentBytes() const
{
    if (!m_sock)
        return 0;
    qint64 unsent = m_sock->bytesToWrite();
    // The system's send queue: bytes not sent yet, or sent and not yet acknowledged by the peer's
    // system.
    int queued = 0;
    const qintptr descriptor = m_sock->socketDescriptor();
    // SIOCOUTQ is a Linux ioctl; when it fails, only Qt's buffer is counted.
    if (descriptor >= 0 && ::ioctl(static_cast<int>(descriptor), SIOCOUTQ, &queued) == 0 && queued > 0)
        unsent += queued;
    return unsent;
}

qint64 TWSocket::inAvailable() const
{
    return m_in.size() - m_inPos;
}

qint64 TWSocket::pull(qint64 limit)
{
    // During a SOCKS handshake the socket's bytes belong to the handshake, so nothing is pulled.
    if (!m_sock || m_socksPhase != SocksNone)
        return 0;
    qint64 count = m_sock->bytesAvailable();
    // A limit of -1 takes every byte the socket holds.
    if (limit >= 0)
        count = std::min(count, limit);
    if (count <= 0)
        return 0;
    // Read bytes are dropped from the front once half or more of m_in is used: with 1000 bytes and
    // position 600, the first 600 go before appending.
    if (m_inPos > 0 && m_inPos >= m_in.size() / 2) {
        m_in.remove(0, m_inPos);
        m_inPos = 0;
    }
    const QByteArray bytes = m_sock->read(count);
    m_in.append(bytes);
    return bytes.size();
}

int TWSocket::Receive(void *buffer, int max)
{
    if (!buffer || max <= 0)
        return 0;
    // Only the missing bytes are pulled: asking for 100 with 30 buffered pulls at most 70.
    if (inAvailable() < max)
        pull(max - inAvailable());
    const qint64 count = std::min<qint64>(max, inAvailable());
    if (count <= 0)
        return 0;
    std::memcpy(buffer, m_in.constData() + m_inPos, static_cast<size_t>(count));
    m_inPos += count;
    // m_readCount lets deliver tell whether a handler read anything.
    m_readCount += static_cast<quint64>(count);
    // A fully read buffer is emptied so it does not grow.
    if (m_inPos == m_in.size()) {
        m_in.clear();
        m_inPos = 0;
    }
    return static_cast<int>(count);
}

std::string TWSocket::ReceiveStr()
{
    // Everything is returned, both what is buffered and what waits in the socket.
    pull(-1);
    std::string bytes(m_in.constData() + m_inPos, static_cast<size_t>(inAvailable()));
    m_readCount += bytes.size();
    m_in.clear();
    m_inPos = 0;
    return bytes;
}

qint64 TWSocket::BytesAvailable()
{
    qint64 count = inAvailable();
    // The socket's bytes count only outside a SOCKS handshake, as with pull.
    if (m_sock && m_socksPhase == SocksNone)
        count += m_sock->bytesAvailable();
    return count;
}

void TWSocket::PauseReading()
{
    // deliver stops before its next round; received bytes wait in the system meanwhile.
    m_paused = true;
}

void TWSocket::ResumeReading()
{
    if (!m_paused)
        return;
    m_paused = false;
    m_stalled = false; // offer what waits once more
    if (m_state == wsConnected)
        scheduleDelivery();
}

void TWSocket::scheduleDelivery()
{
    // At most one delivery is queued at a time.
    if (m_deliveryQueued)
        return;
    m_deliveryQueued = true;
    QMetaObject::invokeMethod(this, [this] { deliver(); }, Qt::QueuedConnection);
}

void TWSocket::deliver()
{
    // Cleared first so a handler below can queue the next delivery.
    m_deliveryQueued = false;
    // A few rounds here, then the rest from a later pass of the event loop, so a handler that
    // reads little at a time neither waits long nor holds the loop up.
    for (int round = 0; round < 64; ++round) {
        // m_inDataEvent stops a delivery nested inside a handler that runs the event loop.
        if (m_paused || m_inDataEvent || m_state != wsConnected)
            return;
        // The buffer is topped up to kReadAhead, and new bytes end a stall.
        const qint64 room = kReadAhead - inAvailable();
        if (room > 0 && pull(room) > 0)
            m_stalled = false;
        if (inAvailable() == 0 || m_stalled)
            break;
        const quint64 readBefore = m_readCount;
        const quint64 generation = m_generation;
        QPointer<TWSocket> self(this);
        m_inDataEvent = true;
        guarded([&] { Q_EMIT OnDataAvailable(0); });
        if (!self)
            return;
        m_inDataEvent = false;
        if (generation != m_generation || m_state != wsConnected)
            return;
        // The generation and state checks above catch a handler that closed or reconnected the
        // socket.
        if (m_readCount == readBefore) {
            m_stalled = true; // nothing read: wait for new bytes before asking again
            break;
        }
    }
    if (m_paused || m_state != wsConnected)
        return;
    // Bytes left after 64 rounds continue on a later pass of the event loop.
    if (inAvailable() > 0 && !m_stalled) {
        scheduleDelivery();
        return;
    }
    // The close comes only after all bytes were offered or a handler stopped reading them; unread
    // bytes stay in m_in.
    if (m_peerClosed)
        finishPeerClose();
}

// ---- name look-ups ------------------------------------------------------------------------

namespace {
TWSocket::NameResolver &replacedResolver()
{
    // One resolver for the whole process; while it is empty, Qt's look-up is used.
    static TWSocket::NameResolver resolver;
    return resolver;
}
} // namespace

void TWSocket::SetNameResolver(NameResolver resolver)
{
    replacedResolver() = std::move(resolver);
}

int TWSocket::lookUp(const QString &name, std::function<void(const QHostInfo &)> answer)
{
    if (const NameResolver &resolver = replacedResolver()) {
        // The resolver runs at once and its answer is delivered on a queued call; the id -1 leaves
        // nothing to abort, and the callers' generation checks drop stale answers.
        QMetaObject::invokeMethod(
            this, [answer = std::move(answer), info = resolver(name)] { answer(info); },
            Qt::QueuedConnection);
        return -1;
    }
    return QHostInfo::lookupHost(name, this, std::move(answer));
}

void TWSocket::CancelDnsLookup()
{
    if (m_dnsLookupId >= 0) {
        QHostInfo::abortHostLookup(m_dnsLookupId);
        m_dnsLookupId = -1;
    }
    // Raising the generation makes any answer already on its way stale.
    ++m_dnsGeneration;
}

void TWSocket::finishDns(quint64 generation, int code, const std::string &text)
{
    // Always queued, so OnDnsLookupDone never fires inside the call that started the look-up, even
    // for an immediate answer.
    QMetaObject::invokeMethod(
        this,
        [this, generation, code, text] {
            if (generation != m_dnsGeneration)
                return;
            m_dnsLookupId = -1;
            if (code != 0)
                setError(code, text);
            guarded([&] { Q_EMIT OnDnsLookupDone(code); });
        },
        Qt::QueuedConnection);
}

void TWSocket::DnsLookup(const std::string &name)
{
    CancelDnsLookup();
    const quint64 generation = m_dnsGeneration;
    m_dnsResult.clear();
    m_dnsResultList.clear();
    const std::string host = trimmed(name);
    if (host.empty())
        return finishDns(generation, wsErrHostNotFound, "No host name to look up");
    QHostAddress literal;
    if (literal.setAddress(toQ(host))) {
        m_dnsResult = addressText(literal);
        m_dnsResultList = {m_dnsResult};
        return finishDns(generation, 0, std::string());
    }
    m_dnsLookupId = lookUp(toQ(host), [this, generation](const QHostInfo &info) {
        if (generation != m_dnsGeneration)
            return;
        m_dnsLookupId = -1;
        std::vector<std::string> v4;
        std::vector<std::string> others;
        if (info.error() == QHostInfo::NoError) {
            for (const QHostAddress &address : info.addresses()) {
                bool isV4 = false;
                address.toIPv4Address(&isV4);
                (isV4 ? v4 : others).push_back(addressText(address));
            }
        }
        // IPv4 addresses come first, so the result prefers IPv4 when both kinds exist.
        m_dnsResultList = v4;
        m_dnsResultList.insert(m_dnsResultList.end(), others.begin(), others.end());
        if (m_dnsResultList.empty()) {
            // An answer without addresses counts as host not found even when Qt reports no error.
            const int code = info.error() == QHostInfo::NoError || info.error() == QHostInfo::HostNotFound
                ? wsErrHostNotFound
                : wsErrLookupFailed;
            const std::string text = info.error() == QHostInfo::NoError
                ? WSocketErrorDesc(wsErrHostNotFound)
                : fromQ(info.errorString());
            return finishDns(generation, code, text);
        }
        m_dnsResult = m_dnsResultList.front();
        finishDns(generation, 0, std::string());
    });
}

void TWSocket::ReverseDnsLookup(const std::string &address)
{
    CancelDnsLookup();
    const quint64 generation = m_dnsGeneration;
    m_dnsResult.clear();
    m_dnsResultList.clear();
    const std::string text = trimmed(address);
    QHostAddress literal;
    if (text.empty() || !literal.setAddress(toQ(text)))
        return finishDns(generation, wsErrInvalidAddress, "Invalid address \"" + address + "\"");
    // The address is looked up in its canonical form, which the check below compares the answer
    // with.
    const std::string canonical = addressText(literal);
    m_dnsLookupId = lookUp(
        toQ(canonical), [this, generation, canonical](const QHostInfo &info) {
            if (generation != m_dnsGeneration)
                return;
            m_dnsLookupId = -1;
            const std::string name = fromQ(info.hostName());
            // Without a name the system gives the address back; that is no answer.
            if (info.error() != QHostInfo::NoError || name.empty() || name == canonical) {
                return finishDns(generation, wsErrHostNotFound,
                                 "No host name known for " + canonical);
            }
            m_dnsResult = name;
            finishDns(generation, 0, std::string());
        });
}

std::vector<std::string> TWSocket::LocalAddresses()
{
    std::vector<std::string> result;
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &iface : interfaces) {
        const auto flags = iface.flags();
        // Interfaces that are down and loopback interfaces are skipped.
        if (!(flags & QNetworkInterface::IsUp) || (flags & QNetworkInterface::IsLoopBack))
            continue;
        for (const QNetworkAddressEntry &entry : iface.addressEntries()) {
            const QHostAddress ip = entry.ip();
            if (ip.protocol() == QAbstractSocket::IPv4Protocol && !ip.isLoopback())
                result.push_back(addressText(ip));
        }
    }
    // With no other IPv4 address, the loopback address is the only result.
    if (result.empty())
        result.push_back("127.0.0.1");
    return result;
}

std::string TWSocket::LocalHostName()
{
    return fromQ(QHostInfo::localHostName());
}

std::string TWSocket::GetPeerPort() const
{
    // Port 0 means no peer is known and gives an empty text.
    return m_peerPort ? std::to_string(m_peerPort) : std::string();
}

std::string TWSocket::GetXPort() const
{
    // Always a number: "0" when no local port is known.
    return std::to_string(m_localPort);
}
