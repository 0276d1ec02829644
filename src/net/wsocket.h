#pragma once
// TWSocket: the program's asynchronous TCP socket, built on Qt Network.
//
// One object carries one connection at a time: an outgoing one (Connect, directly or through a
// SOCKS 4 or SOCKS 5 server that this class talks to itself), or a listening socket (Listen) whose
// pending connection is accepted into the same object or into another TWSocket (Accept). Name
// look-ups (DnsLookup, ReverseDnsLookup) run beside that and report through OnDnsLookupDone.
// Everything at the interface is bytes (std::string); nothing is converted on the wire.
//
// When events arrive:
// - OnChangeState is emitted synchronously whenever State() changes, also from inside Connect,
//   Listen, Accept, Close and Abort, so State() always matches the last event seen.
// - OnSessionClosed is emitted synchronously from inside Close() when the socket had a connection
//   or a connection attempt (opened, connecting, connected); closing a listener emits none, and
//   Abort() emits none. A close by the peer or by a network error is reported from the event loop,
//   after every received byte has been offered through OnDataAvailable.
// - OnSessionConnected, OnSessionAvailable, OnDataAvailable, OnDataSent and OnDnsLookupDone always
//   come from the event loop, never from inside a call made by the program.
// - OnDataAvailable is never nested: while a handler of it runs (even a modal dialog's event loop),
//   no second OnDataAvailable of the same socket starts. It is repeated while unread bytes remain
//   and the handler keeps reading; a handler that reads nothing is called again only when new
//   bytes arrive (or the peer closes).
// - A C++ exception thrown by a handler is caught here and reported through OnBgException; the
//   socket is closed afterwards unless that handler clears *canClose.
// Close(), Abort() and deleteLater() are safe inside any handler of this socket; a plain delete
// is tolerated too. No event reaches an object that has been deleted.
#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QHostInfo;
class QString;
class QTcpServer;
class QTcpSocket;
class QTimer;

// Socket states, numbered as the program's traces number them.
enum TSocketState : int {
    wsInvalidState = 0,
    wsOpened = 1,
    wsBound = 2,
    wsConnecting = 3,
    wsConnected = 4,
    wsAccepting = 5,
    wsListening = 6,
    wsClosed = 7,
};

// Names of the states 0 to 7, as the state traces write them.
inline constexpr std::array<const char *, 8> SocketStateNames{
    "invalid", "opened", "bound", "connecting", "connected", "accepting", "listening", "closed"};

// The name of a state; "unknown" outside 0..7.
std::string SocketStateName(int state);

enum TSocksAuthentication : int {
    socksNoAuthentication = 0,
    socksAuthenticateUsercode = 1,
};

// Error codes carried by the events. 0 means success.
enum TWSocketError : int {
    wsErrNone = 0,
    wsErrConnectionRefused = 1,
    wsErrHostNotFound = 2,
    wsErrTimedOut = 3,
    wsErrNetwork = 4,
    wsErrAddressInUse = 5,
    wsErrAddressNotAvailable = 6,
    wsErrAccessDenied = 7,
    wsErrResource = 8,
    wsErrInvalidAddress = 9,
    wsErrInvalidPort = 10,
    wsErrUnsupported = 11,
    wsErrConnectionLost = 12,
    wsErrLookupFailed = 13,
    wsErrInUse = 14,
    wsErrNotConnected = 15,
    wsErrUnknown = 99,
    // The SOCKS handshake.
    wsErrSocksProtocol = 100,       // the SOCKS server's reply makes no sense
    wsErrSocksClosed = 101,         // it closed the connection during the handshake
    wsErrSocksNoMethod = 102,       // it accepts none of the offered authentication methods
    wsErrSocksAuthFailed = 103,     // it rejected the user code or password
    wsErrSocksBadLevel = 104,       // SocksLevel is neither "4" nor "5"
    wsErrSocksBadUsercode = 105,    // user code or password cannot be sent (too long, NUL byte)
    wsErrSocksNameTooLong = 106,    // host name longer than 255 bytes
    wsErrSocksTimeout = 107,        // no answer within SocksTimeoutMs
    wsErrSocksNoIPv4 = 108,         // SOCKS 4 needs an IPv4 address and the host has none
    wsErrSocks5Reply = 110,         // 110 + the SOCKS 5 reply code (1..8); 119 any other code
    wsErrSocks4Rejected = 120,      // SOCKS 4 reply 91: request rejected or failed
    wsErrSocks4NoIdent = 121,       // SOCKS 4 reply 92: the server could not reach our ident
    wsErrSocks4IdentMismatch = 122, // SOCKS 4 reply 93: ident reported another user
    wsErrSocks4Reply = 123,         // SOCKS 4: any other reply code
};

// A readable description of an error code (the text the program shows for it).
std::string WSocketErrorDesc(int code);

class TWSocket : public QObject
{
    Q_OBJECT

public:
    explicit TWSocket(QObject *parent = nullptr);
    ~TWSocket() override;

    // Where to connect, or where to listen ("0.0.0.0" or empty: every IPv4 address). Addr is a
    // dotted address, an IPv6 address or a host name; Port is a decimal number.
    std::string Addr;
    std::string Port;
    std::string Proto = "tcp"; // the only protocol there is

    // A non-empty SocksServer makes Connect go through that SOCKS server.
    std::string SocksServer;
    std::string SocksPort;
    std::string SocksLevel = "5"; // "4" or "5"
    std::string SocksUsercode;
    std::string SocksPassword;
    TSocksAuthentication SocksAuthentication = socksNoAuthentication;
    int SocksTimeoutMs = 30000; // the whole SOCKS handshake must finish within this; 0: no limit

    int State() const { return m_state; }

    // Starts a connection to Addr:Port; the result comes through OnSessionConnected. Returns false
    // (and does nothing else) only when the socket is not closed. Every other failure, a bad
    // address or port included, arrives as OnSessionConnected with an error code; a failed
    // attempt leaves the socket closed and emits no OnSessionClosed. Through SOCKS the state stays
    // "connecting" until the SOCKS server has opened the tunnel.
    bool Connect();

    // Listens on Addr:Port ("0" picks a free port; GetXPort tells which). Returns false with
    // LastError set when the socket is not closed or the port cannot be had.
    bool Listen();

    // Inside OnSessionAvailable: takes the pending connection. Into this object (target null or
    // this): the listener is given up and this socket carries the connection. Into another
    // TWSocket: that one must be closed; it carries the connection and this one goes on listening.
    // A pending connection that the handler does not accept is closed when the handler returns.
    bool Accept(TWSocket *target = nullptr);

    // Ends the connection, the connection attempt or the listener. Bytes handed to Send and still
    // waiting are passed to the system first, as far as it takes them at once (for the last
    // lines of a session that is all of them). Safe at any time, also when already closed.
    void Close();
    // Like Close, but drops unsent bytes, cancels a running name look-up and emits no
    // OnSessionClosed.
    void Abort();

    // Sends bytes; only while connected. Returns the count taken, or -1 when not connected.
    // OnDataSent follows once everything sent so far has been handed to the system.
    qint64 Send(const std::string &bytes);
    qint64 Send(const char *data, qint64 length);
    qint64 SendStr(const std::string &text) { return Send(text); }
    // Hands pending bytes to the system now instead of waiting for the event loop.
    void Flush();
    // Bytes handed to Send and not yet handed to the system.
    qint64 BytesToWrite() const;
    // Bytes handed to Send that the peer's system has not taken yet: those not handed to the
    // system, and those in the system's send queue. What was put on the connection less this is
    // what has reached the peer's side.
    qint64 UnsentBytes() const;

    // Reads up to max received bytes into buffer; returns the count (0 when none is there).
    // Received bytes stay readable after the connection has closed, until the next connection.
    int Receive(void *buffer, int max);
    // Reads every received byte.
    std::string ReceiveStr();
    // Received bytes that can be read now.
    qint64 BytesAvailable();

    // While paused, no OnDataAvailable is emitted and a close by the peer is held back; received
    // bytes wait. Pausing lasts across connections until ResumeReading.
    void PauseReading();
    void ResumeReading();
    bool Paused() const { return m_paused; }

    // Name look-ups; each reports through OnDnsLookupDone. A new look-up replaces a running one.
    // DnsLookup of a numeric address answers with that address without asking anybody.
    void DnsLookup(const std::string &name);
    void ReverseDnsLookup(const std::string &address);
    void CancelDnsLookup(); // no event follows
    // The answer: an address (IPv4 preferred) for DnsLookup, a host name for ReverseDnsLookup.
    std::string DnsResult() const { return m_dnsResult; }
    // Every address of the last forward look-up, IPv4 ones first.
    std::vector<std::string> DnsResultList() const { return m_dnsResultList; }

    // What answers the look-ups of every socket (DnsLookup, ReverseDnsLookup, the SOCKS 4 look-up
    // of Connect): a host name or a numeric address in, what the system's look-up would give out
    // (addresses, the host name of an address, an error). Unset, as in the program: the system's
    // resolver through Qt. Tests set one of their own, so that no answer depends on the machine's
    // name server; it is asked at once, and its answer is taken from the event loop as the
    // system's would be. Connect with a host name and no SOCKS server leaves the look-up to Qt.
    using NameResolver = std::function<QHostInfo(const QString &nameOrAddress)>;
    static void SetNameResolver(NameResolver resolver);

    // The IPv4 addresses of this host's interfaces other than loopback, in interface order;
    // "127.0.0.1" alone when there is no other.
    static std::vector<std::string> LocalAddresses();
    // This host's name.
    static std::string LocalHostName();

    // The peer of the current (or last) connection; empty when there was none.
    std::string GetPeerAddr() const { return m_peerAddr; }
    std::string GetPeerPort() const;
    // The local end: the listening port, or the local port of the connection.
    std::string GetXPort() const;
    int LocalPort() const { return m_localPort; }
    std::string GetXAddr() const { return m_localAddr; }

    int LastErrorCode() const { return m_lastErrorCode; }
    std::string LastError() const { return m_lastError; }

Q_SIGNALS:
    void OnDataAvailable(int error);
    void OnDataSent(int error);
    void OnSessionConnected(int error);
    void OnSessionAvailable(int error);
    void OnSessionClosed(int error);
    void OnDnsLookupDone(int error);
    void OnChangeState(int oldState, int newState);
    void OnBgException(const std::string &message, bool *canClose);

private:
    enum SocksPhase { SocksNone, SocksGreeting, SocksAuth, SocksRequest, Socks4Request };

    void attachSocket(QTcpSocket *socket);
    void detachSocket();
    void detachServer();
    bool changeState(int newState);
    void setError(int code, const std::string &text);
    template <class F> bool guarded(F &&emitter);
    void reportException(const std::string &message);

    void startConnect(quint64 generation);
    void connectTcp(const std::string &host, quint16 port);
    void onTcpConnected();
    void onTcpReadyRead();
    void onTcpDisconnected();
    void onTcpError(int qtError);
    void onBytesWritten();
    void failConnect(int code, const std::string &text);
    void finishConnected();
    // Ends a connection attempt in progress: a new generation (the old one's callbacks are
    // ignored), the SOCKS time-out stopped and the name look-up of Connect abandoned.
    void cancelConnectAttempt();
    // Clears what the stream remembers of its flow: a stalled reader, a close by the peer and its
    // error, a send waiting to be flushed.
    void clearStreamFlags();

    void sendSocksGreeting();
    void sendSocks5Request();
    void sendSocks4Request(const std::string &ipv4);
    void processSocks();

    void onNewConnection();
    void adopt(QTcpSocket *socket);

    qint64 inAvailable() const;
    qint64 pull(qint64 limit);
    void scheduleDelivery();
    void deliver();
    void finishPeerClose();
    void finishDns(quint64 generation, int code, const std::string &text);
    // Looks name up through the resolver set by SetNameResolver or the system's; answer is called
    // from the event loop. Returns the id of the system's look-up, -1 for the set resolver (its
    // answer cannot be aborted; the callers' generations make a late one do nothing).
    int lookUp(const QString &name, std::function<void(const QHostInfo &)> answer);
    void rememberEnds();

    int m_state = wsClosed;
    quint64 m_generation = 0; // grows with every connection, listener or close; stale work checks it
    QTcpSocket *m_sock = nullptr;
    QTcpServer *m_server = nullptr;
    QPointer<QTcpSocket> m_pending; // the connection offered by OnSessionAvailable
    bool m_inAvailableEvent = false;

    // Connection in progress.
    SocksPhase m_socksPhase = SocksNone;
    QByteArray m_socksBuffer;
    std::string m_socksTarget; // what the SOCKS request names (SOCKS 4: an IPv4 address)
    quint16 m_targetPort = 0;
    QTimer *m_socksTimer = nullptr;
    int m_connectLookupId = -1;

    // Received bytes taken from the system socket and not yet read by the program.
    QByteArray m_in;
    qsizetype m_inPos = 0;      // bytes before this index have been read
    quint64 m_readCount = 0;    // bytes read by the program so far
    bool m_paused = false;
    bool m_inDataEvent = false;
    bool m_deliveryQueued = false;
    bool m_stalled = false;     // the last OnDataAvailable read nothing; wait for new bytes
    bool m_peerClosed = false;  // the peer or the network ended the connection; not reported yet
    int m_closeError = 0;
    bool m_sendPending = false; // Send called and OnDataSent not yet queued

    int m_dnsLookupId = -1;
    quint64 m_dnsGeneration = 0;
    std::string m_dnsResult;
    std::vector<std::string> m_dnsResultList;

    std::string m_peerAddr;
    quint16 m_peerPort = 0;
    std::string m_localAddr;
    int m_localPort = 0;

    int m_lastErrorCode = 0;
    std::string m_lastError;
};

// The debug line written on a state change of a socket: prefix (such as "DCC socket ["), the
// socket's Addr:Port, the SOCKS part when a SOCKS server is set (level, user code, "****" for a
// set password, server and port; "none" for an empty user code or password), then
// "] changed state: " old -> new. The SOCKS password itself never appears.
std::string StateTrace(const std::string &prefix, const TWSocket &socket, int oldState,
                       int newState);
