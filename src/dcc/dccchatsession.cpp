/*
 * Runs one DCC chat over a TWSocket. Offer listens in the profile's port range and sends a CTCP
 * DCC CHAT offer through the server connection; Connect dials an address that a peer offered. The
 * socket's events pass through SessionAvailable, SessionConnected, DataAvailable and
 * SessionClosed, which turn them into the Message, ConnectedChanged and LinesReceived signals for
 * the window; failures also go to the status window. A one-second timer counts idle ticks until a
 * connection comes up and emits TimedOut past "DCCChatTimeOut". Restart comes first: it aborts the
 * socket, clears the buffer and starts the timer.
 */
#include "dcc/dccchatsession.h"

#include "dcc/dccservice.h"
#include "dcc/transfer.h"
#include "net/wsocket.h"
#include "server/serverconnection.h"
#include "server/serverwindows.h"
#include "shared/commirc.h"
#include "shared/texts.h"

#include <QPointer>
#include <QTimer>

namespace {

// How many bytes at the end of text belong to a UTF-8 sequence that is not complete yet (0 when
// the text ends on a boundary or the tail is no UTF-8 at all).
size_t IncompleteUtf8Tail(const std::string &text)
{
    const size_t n = text.size();
    // At most three bytes back, since a four-byte sequence that still lacks a byte has at most
    // three. Example: a tail of E2 82 is a continuation, then a three-byte lead, and 3 > 2 gives
    // 2; E2 82 AC is complete and gives 0.
    for (size_t back = 1; back <= 3 && back <= n; ++back) {
        const auto c = static_cast<unsigned char>(text[n - back]);
        if ((c & 0xC0) == 0x80)
            continue; // a continuation byte: look further back
        // A plain ASCII or stray byte counts as length 1. That is never more than back, so such a
        // tail gives 0.
        const size_t length = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 1;
        return length > back ? back : 0;
    }
    return 0;
}

// A received line as the window shows it: plain text, or an ACTION's text; false for any other
// CTCP, which is dropped.
bool ChatLine(const std::string &line, DccChatLine &shown)
{
    // An empty line or one without the leading CTCP byte is shown as it came.
    if (line.empty() || line[0] != '\x01') {
        shown = {line, false};
        return true;
    }
    std::string rest = line.substr(1);
    // A CTCP line without its closing byte is dropped rather than shown half-parsed.
    if (rest.empty() || rest.back() != '\x01')
        return false;
    rest.pop_back();
    const std::string word = CutToken(rest, ' ');
    // Compared in upper case, so "action" in any letter case is shown as an action.
    if (UpperCase(word) != "ACTION")
        return false;
    shown = {rest, true};
    return true;
}

} // namespace

DccChatSession::DccChatSession(DccService &dcc, QObject *parent)
    : QObject(parent)
    , m_dcc(dcc)
{
    // The socket and the timer are children of the session and go with it. The socket's events
    // reach the session only through the connections below.
    setObjectName(QStringLiteral("DccChat"));
    Socket = new TWSocket(this);
    TimeoutTimer = new QTimer(this);
    TimeoutTimer->setInterval(1000);
    connect(Socket, &TWSocket::OnSessionAvailable, this, &DccChatSession::SessionAvailable);
    connect(Socket, &TWSocket::OnSessionConnected, this, &DccChatSession::SessionConnected);
    connect(Socket, &TWSocket::OnDataAvailable, this, &DccChatSession::DataAvailable);
    connect(Socket, &TWSocket::OnSessionClosed, this, &DccChatSession::SessionClosed);
    connect(Socket, &TWSocket::OnChangeState, this, [this](int oldState, int newState) {
        // Socket state changes are traced to the status window only while "Debugging" is on.
        if (m_dcc.Profile.ProfileBool("Debugging"))
            m_dcc.Ui.ShowStatusEscaped(StateTrace("DCC socket [", *Socket, oldState, newState),
                                       m_dcc.Profile.NamedColor("Debug"));
    });
    connect(Socket, &TWSocket::OnBgException, this, [this](const std::string &message, bool *) {
        m_dcc.Ui.ShowStatus(message, m_dcc.Profile.NamedColor("Error"));
    });
    connect(TimeoutTimer, &QTimer::timeout, this, [this] {
        // Nothing thrown from a tick leaves the timer slot. A std::exception is shown in the
        // status window; anything else is dropped.
        try {
            TimeoutTick();
        } catch (const std::exception &e) {
            m_dcc.Ui.ShowStatus(e.what(), m_dcc.Profile.NamedColor("Error"));
        } catch (...) {
        }
    });
}

void DccChatSession::Restart()
{
    // Abort ends an earlier connection of this session without the partner being told, so the
    // window can start a new chat.
    Socket->Abort();
    IdleTicks = 0;
    RecvBuf.clear();
    Automatic = false;
    // The idle count runs until a connection comes up, an offer cannot go out, or TimedOut fires.
    TimeoutTimer->start();
}

void DccChatSession::Failure(const std::string &text)
{
    const TColor error = m_dcc.Profile.NamedColor("Error");
    Q_EMIT Message(text, error);
    m_dcc.Ui.ShowStatus(text, error);
}

void DccChatSession::Offer(const std::string &nick)
{
    std::string problem;
    // A port of 0 means no port in the range could be listened on, and problem says why.
    const int port = ListenInDccRange(*Socket, m_dcc.Profile.ProfileInteger("MinDCCPort"),
                                      m_dcc.Profile.ProfileInteger("MaxDCCPort"), problem);
    const std::string address = port == 0 ? std::string() : m_dcc.DccOfferAddress();
    if (port == 0 || address.empty()) {
        // Nothing to wait for: no offer goes out.
        Socket->Close();
        TimeoutTimer->stop();
        Failure(port == 0 ? m_dcc.Profile.Lang(Text::NoPortForChat, nick, problem) : m_dcc.Profile.Lang(Text::NoAddressToAnnounce));
        return;
    }
    Q_EMIT Message(m_dcc.Profile.Lang(Text::SettingUpDccChat, nick), m_dcc.Profile.NamedColor("System"));
    // The offer is a CTCP message between two byte-1 delimiters: "DCC CHAT chat", the address as
    // DccOfferAddress returns it, and the port.
    m_dcc.Connection.SendRaw("PRIVMSG " + nick + " :\x01" "DCC CHAT chat " + address + " " + std::to_string(port)
                             + "\x01");
    if (m_dcc.Profile.ProfileBool("Debugging"))
        m_dcc.Ui.ShowStatus("DCC IP: " + LongStringToIp(address), m_dcc.Profile.NamedColor("Debug"));
}

void DccChatSession::Connect(const std::string &host, const std::string &address, const std::string &port)
{
    // host only names the sender in the message. The outcome arrives later in SessionConnected.
    Q_EMIT Message(m_dcc.Profile.Lang(Text::SettingUpDccChat, host), m_dcc.Profile.NamedColor("System"));
    Socket->Port = port;
    Socket->Addr = address;
    Socket->Connect();
}

bool DccChatSession::Connected() const
{
    const int state = Socket->State();
    // Three socket states count, so Close acts on a pending connection as well as an established
    // one.
    return state == wsOpened || state == wsConnecting || state == wsConnected;
}

void DccChatSession::Close()
{
    if (!Connected())
        return;
    // Closed from this side: the end of the connection is no news from the partner.
    m_closingOwn = true;
    // The flag only covers a SessionClosed raised while Socket->Close runs; one raised later is
    // reported as the partner's doing.
    Socket->Close();
    m_closingOwn = false;
}

void DccChatSession::SessionAvailable(int error)
{
    if (error != 0) {
        Failure(m_dcc.Profile.Lang(Text::DccConnectionFailed, WSocketErrorDesc(error)));
        Q_EMIT ConnectedChanged(false);
        return;
    }
    Q_EMIT Message(m_dcc.Profile.Lang(Text::DccChatConnected), m_dcc.Profile.NamedColor("System"));
    Socket->Accept(); // the listener is given up: one offer, one chat
    // An answered offer no longer times out.
    TimeoutTimer->stop();
    Q_EMIT ConnectedChanged(true);
}

void DccChatSession::SessionConnected(int error)
{
    // Stopped on failure as well, so a failed connect is never reported twice, once more as a
    // timeout.
    TimeoutTimer->stop();
    if (error != 0) {
        Q_EMIT ConnectedChanged(false);
        Failure(m_dcc.Profile.Lang(Text::DccConnectionFailed, WSocketErrorDesc(error)));
        return;
    }
    Q_EMIT ConnectedChanged(true);
    Q_EMIT Message(m_dcc.Profile.Lang(Text::DccChatConnected), m_dcc.Profile.NamedColor("System"));
}

bool DccChatSession::Send(const std::string &text)
{
    // Stricter than Connected(): only an established connection takes text.
    if (Socket->State() != wsConnected)
        return false;
    // One line: a line break inside would start a line the user did not write.
    std::string line = text;
    for (char &c : line)
        if (c == '\n' || c == '\r')
            c = ' ';
    // LF alone ends a line, as the partner's lines are read.
    Socket->Send(line + "\n");
    return true;
}

void DccChatSession::DataAvailable(int error)
{
    if (error != 0)
        return;
    char chunk[4096];
    const int count = Socket->Receive(chunk, sizeof chunk);
    if (count <= 0)
        return;
    RecvBuf.append(chunk, static_cast<size_t>(count));

    std::vector<DccChatLine> lines;
    // start is the first byte not yet taken. Only the bytes from start on stay in RecvBuf.
    size_t start = 0;
    for (;;) {
        const size_t lf = RecvBuf.find('\n', start);
        std::string line;
        if (lf != std::string::npos) {
            line = RecvBuf.substr(start, lf - start);
            start = lf + 1;
        } else if (RecvBuf.size() - start >= LineLimit) {
            // A line longer than the chat holds: passed on in pieces, cut between characters.
            line = RecvBuf.substr(start, LineLimit);
            // Example: 2047 bytes that end in the first two bytes of a three-byte character give a
            // piece of 2045. The two bytes wait for the next piece.
            line.resize(line.size() - IncompleteUtf8Tail(line));
            // If cutting would leave nothing, the uncut piece is passed on, so start always moves
            // and the loop ends.
            if (line.empty())
                line = RecvBuf.substr(start, LineLimit);
            start += line.size();
        } else {
            break;
        }
        // Trailing CRs go, so lines that end in CRLF read like lines that end in LF. Leading CRs
        // are skipped below.
        while (!line.empty() && line.back() == '\r')
            line.pop_back();
        size_t lead = 0;
        while (lead < line.size() && line[lead] == '\r')
            ++lead;
        DccChatLine shown;
        // A CTCP line other than ACTION is dropped, so a read can bring no lines. Then no signal
        // goes out.
        if (ChatLine(line.substr(lead), shown))
            lines.push_back(std::move(shown));
    }
    // Example: "hi\nbye" gives the line "hi", and RecvBuf keeps "bye" for the next read.
    RecvBuf.erase(0, start);
    if (!lines.empty())
        Q_EMIT LinesReceived(lines);
}

void DccChatSession::SessionClosed(int error)
{
    // Sent for an own close too, so the window always marks the chat as not connected.
    Q_EMIT ConnectedChanged(false);
    if (m_closingOwn)
        return;
    // An error goes to both the window and the status window. A clean close by the partner is only
    // a line in the window.
    if (error != 0)
        Failure(m_dcc.Profile.Lang(Text::DccChatLost, WSocketErrorDesc(error)));
    else
        Q_EMIT Message(m_dcc.Profile.Lang(Text::DccChatClosedByPeer), m_dcc.Profile.NamedColor("System"));
}

void DccChatSession::TimeoutTick()
{
    // The timer is restarted only if the chat has not timed out, so no tick follows TimedOut.
    // Example: with "DCCChatTimeOut" at 60, the 61st tick ends the chat. A timeout of 0 never ends
    // it.
    TimeoutTimer->stop();
    ++IdleTicks;
    const int timeout = m_dcc.Profile.ProfileInteger("DCCChatTimeOut");
    if (timeout != 0 && IdleTicks > timeout) {
        m_dcc.Ui.ShowStatus(m_dcc.Profile.Lang(Text::DccChatUnanswered), m_dcc.Profile.NamedColor("Error"));
        Q_EMIT TimedOut();
        return;
    }
    TimeoutTimer->start();
}
