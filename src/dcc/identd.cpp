#include "dcc/identd.h"

#include "net/wsocket.h"
#include "server/serverconnection.h"
#include "server/serverwindows.h"
#include "shared/commirc.h"
#include "shared/texts.h"

#include <QTimer>
#include <algorithm>

namespace {

// The text before the first CR, LF or NUL.
std::string FirstLine(const std::string &text)
{
    // The explicit length 3 puts the NUL into the set; a plain literal would stop at it. With no
    // break, find_first_of gives npos and substr keeps the whole text.
    return text.substr(0, text.find_first_of(std::string("\r\n\0", 3)));
}

} // namespace

std::string IdentReplyLine(const std::string &query, const std::string &userId)
{
    // The query is cut at its first break before it is trimmed, so a query of "6193, 23" and a
    // user id of "guest" give "6193, 23 : USERID : UNIX : guest" and CR LF.
    return TrimText(FirstLine(query)) + " : USERID : UNIX : " + FirstLine(userId) + "\r\n";
}

Tidentd::Tidentd(TServerConnection &connection, QObject *parent)
    : QObject(parent)
    , m_connection(connection)
{
    setObjectName(QStringLiteral("Identd"));
    // The listener is only set up here; it listens once Start is called.
    Listener = new TWSocket(this);
    Listener->Addr = "0.0.0.0";
    Listener->Port = Port;
    connect(Listener, &TWSocket::OnSessionAvailable, this, &Tidentd::ServerSessionAvailable);
    connect(Listener, &TWSocket::OnChangeState, this, [this](int oldState, int newState) {
        if (m_connection.Profile.ProfileBool("Debugging"))
            m_connection.Ui.ShowStatusEscaped(StateTrace("Ident server socket [", *Listener, oldState, newState),
                                              m_connection.Profile.NamedColor("Debug"));
    });
    TickTimer = new QTimer(this);
    TickTimer->setInterval(1000);
    connect(TickTimer, &QTimer::timeout, this, &Tidentd::Tick);
}

Tidentd::~Tidentd() = default;

bool Tidentd::Listening() const
{
    return Listener->State() == wsListening;
}

int Tidentd::ClientCount() const
{
    // An entry whose socket has already been deleted counts as none.
    return static_cast<int>(std::count_if(m_clients.begin(), m_clients.end(), [](const Client &client) {
        return client.Socket && client.Socket->State() != wsClosed;
    }));
}

void Tidentd::PruneClients()
{
    std::erase_if(m_clients, [](const Client &c) { return !c.Socket || c.Socket->State() == wsClosed; });
}

void Tidentd::Tick()
{
    PruneClients();
    // Closing a connection frees it from the event loop; the list is not walked while it closes.
    std::vector<QPointer<TWSocket>> expired;
    // A client gets Age 0 on accept and is closed on the tick that brings it to 5. Because the
    // timer may already be running, that is four to five seconds after the accept.
    for (Client &client : m_clients)
        if (++client.Age >= ClientTimeout)
            expired.push_back(client.Socket);
    for (const QPointer<TWSocket> &socket : expired)
        if (socket)
            socket->Close();
    // Drops the entries whose close has already taken effect, so the timer can stop as soon as
    // none are left.
    PruneClients();
    if (m_clients.empty())
        TickTimer->stop();
}

void Tidentd::Start()
{
    if (Listening() || !m_connection.Profile.ProfileBool("IdentServerEnabled"))
        return;
    // Port is set again because it is a public field that may have changed since the constructor.
    Listener->Close();
    Listener->Addr = "0.0.0.0";
    Listener->Port = Port;
    if (Listener->Listen()) {
        Status(m_connection.Profile.Lang(Text::IdentListening), "System");
        return;
    }
    Status(m_connection.Profile.Lang(Text::IdentNotStarted), "Error");
    Status(m_connection.Profile.Lang(Text::IdentCannotListen, Port, Listener->LastError()), "Error");
}

void Tidentd::Status(const std::string &text, const char *colour)
{
    m_connection.Ui.ShowStatus(text, m_connection.Profile.NamedColor(colour));
}

void Tidentd::Stop(Text text)
{
    // A second Stop, or a disconnect after DisableAfterLogin stopped the server, shows no further
    // status line.
    if (!Listening())
        return;
    Listener->Close();
    Status(m_connection.Profile.Lang(text), "System");
}

void Tidentd::LoginComplete()
{
    if (m_connection.Profile.ProfileBool("DisableAfterLogin"))
        Stop(Text::IdentStoppedAfterLogin);
}

void Tidentd::ServerSessionAvailable(int error)
{
    if (error == 0) {
        PruneClients();
        if (static_cast<int>(m_clients.size()) >= MaxClients) {
            // The oldest gives way; its close takes it off the list.
            const QPointer<TWSocket> oldest = m_clients.front().Socket;
            // The entry is erased before the close, so the list stays within MaxClients even if
            // the close ends the socket later.
            m_clients.erase(m_clients.begin());
            if (oldest)
                oldest->Close();
        }
        auto *client = new TWSocket(this);
        connect(client, &TWSocket::OnChangeState, this, [this, client](int oldState, int newState) {
            if (m_connection.Profile.ProfileBool("Debugging"))
                m_connection.Ui.ShowStatusEscaped(StateTrace("Ident client socket [", *client, oldState, newState),
                                                  m_connection.Profile.NamedColor("Debug"));
        });
        if (Listener->Accept(client)) {
            // Each query connection is served on its own, beside any other.
            connect(client, &TWSocket::OnDataAvailable, this, [this, client](int code) { ClientDataAvailable(client, code); });
            connect(client, &TWSocket::OnSessionClosed, client, &QObject::deleteLater);
            m_clients.push_back({client, {}, 0});
            if (!TickTimer->isActive())
                TickTimer->start();
        } else {
            // An accept that fails leaves nothing on the list.
            client->deleteLater();
        }
    }
    // With DisableAfterLogin only the first query of a connection is served.
    if (m_connection.Profile.ProfileBool("DisableAfterLogin"))
        Stop(Text::IdentStoppedAfterLogin);
}

void Tidentd::ClientDataAvailable(TWSocket *client, int error)
{
    // An error, or a client no longer listed (timed out, evicted or already answered), ends that
    // connection.
    const auto it = std::find_if(m_clients.begin(), m_clients.end(), [client](const Client &c) { return c.Socket == client; });
    if (error != 0 || it == m_clients.end()) {
        client->Close();
        return;
    }
    char chunk[512];
    const int count = client->Receive(chunk, sizeof chunk);
    if (count <= 0)
        return;
    it->Received.append(chunk, static_cast<size_t>(count));
    // With "113, 5000\r\n", end is 9 and the query is "113, 5000". With no break yet but 255 bytes
    // or more buffered, end is npos, min gives 255, and the first 255 bytes are answered. Bytes
    // after the line are dropped.
    const size_t end = it->Received.find_first_of("\r\n");
    if (end == std::string::npos && it->Received.size() < MaxQuery)
        return; // the line is not complete yet
    const std::string query = it->Received.substr(0, std::min(end, MaxQuery));
    it->Received.clear();
    // The entry goes before the answer, so Tick neither ages nor closes this connection again.
    m_clients.erase(it);
    Answer(client, query);
}

void Tidentd::Answer(TWSocket *client, const std::string &query)
{
    // IdentReply is read for each query, so a changed profile applies at once. The expanded value
    // is then cut at its first break, so it cannot add a line.
    std::string userId = m_connection.Profile.Read("IdentReply");
    m_connection.Ui.ExpandVariables(userId, 0);
    userId = FirstLine(userId);
    Status(m_connection.Profile.Lang(Text::IdentAnswered, client->GetPeerAddr(), userId), "System");
    client->Send(IdentReplyLine(query, userId));
    // The reply leaves before the connection ends (Close hands pending bytes to the system).
    client->Close();
    client->deleteLater();
}
