#pragma once
#include "shared/texts.h"
// The ident server: while the client logs in, the IRC server may ask port 113 of the client's
// host which user owns the connection. Each query connection is served on its own, up to
// MaxClients at once: its first line (cut at 255 bytes) is answered with the query,
// " : USERID : UNIX : ", the profile's IdentReply with its variables expanded, and CR LF; then the
// connection closes. A connection that sends no line is closed after a few seconds, and one more
// than MaxClients takes the place of the oldest, so silent connections never keep a query out.
#include <QObject>
#include <QPointer>
#include <string>
#include <vector>

class QTimer;
class TServerConnection;
class TWSocket;

// The reply line for a query (its first line, trimmed) and a user id, CR LF included. Neither
// part can carry a line break into the reply.
std::string IdentReplyLine(const std::string &query, const std::string &userId);

class Tidentd : public QObject
{
    Q_OBJECT

public:
    Tidentd(TServerConnection &connection, QObject *parent);
    ~Tidentd() override;

    // A query line longer than this is answered with its first MaxQuery bytes.
    static constexpr size_t MaxQuery = 255;
    // At most this many query connections are held at once, so a flood of connections cannot use
    // up the descriptors the program needs; a further one takes the place of the oldest (a real
    // query sends its line at once, so the oldest is the one that keeps silent).
    static constexpr int MaxClients = 4;
    // A query connection that has not sent its line within this many seconds is closed.
    static constexpr int ClientTimeout = 5;

    TWSocket *Listener = nullptr;
    std::string Port = "113"; // tests listen elsewhere

    bool Listening() const;
    // The connection's start: listens on 0.0.0.0 when "IdentServerEnabled" is on and it is not
    // listening yet (language text 91; 92 when it cannot).
    void Start();
    // Stops listening, when it listens, with the language text given (34 on a disconnect, 52 when
    // it is no longer needed after the login).
    void Stop(Text text);
    // The end of the login: stops when "DisableAfterLogin" is on.
    void LoginComplete();
    // Query connections being served.
    int ClientCount() const;
    // One second of the query connections' lives: those ClientTimeout seconds old are closed.
    // TickTimer runs it while there are any.
    void Tick();
    QTimer *TickTimer = nullptr;

private:
    void ServerSessionAvailable(int error);
    void ClientDataAvailable(TWSocket *client, int error);
    void Answer(TWSocket *client, const std::string &query);
    // Forgets the connections that have closed.
    void PruneClients();
    // A status line in a named colour of the profile.
    void Status(const std::string &text, const char *colour);

    TServerConnection &m_connection;
    struct Client
    {
        QPointer<TWSocket> Socket;
        std::string Received;
        int Age = 0; // seconds held
    };
    std::vector<Client> m_clients;
};
