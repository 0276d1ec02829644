// DCC chat: the connection of a chat window of the DCC kind. Lines end with LF both ways; a
// received line loses CR bytes at its ends, and a line that starts with the CTCP byte is shown
// only when it is an ACTION.
#include "chat/childwin.h"
#include "dcc/dccservice.h"
#include "dcc/transfer.h"
#include "net/wsocket.h"
#include "server/serverconnection.h"
#include "server/serverwindows.h"
#include "shared/commirc.h"

#include <QTimer>
#include <QToolButton>

namespace {

// How many bytes at the end of text belong to a UTF-8 sequence that is not complete yet (0 when
// the text ends on a boundary or the tail is no UTF-8 at all).
size_t IncompleteUtf8Tail(const std::string &text)
{
    const size_t n = text.size();
    for (size_t back = 1; back <= 3 && back <= n; ++back) {
        const auto c = static_cast<unsigned char>(text[n - back]);
        if ((c & 0xC0) == 0x80)
            continue; // a continuation byte: look further back
        const size_t length = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 1;
        return length > back ? back : 0;
    }
    return 0;
}

} // namespace

void TMDIChild::SetUpDccChat(DccService &dcc, const std::string &nick)
{
    m_dcc = &dcc;
    if (Kind() == wkDccChat) {
        // The window of an earlier chat with nick carries the new one, its lines kept; the old
        // connection, if any, ends without a word.
        DccSocket->Abort();
        SetDccConnected(false);
    } else {
        InitDccChat("!" + nick);
    }
    DccIdleTicks = 0;
    DccRecvBuf.clear();
    DccAutomatic = false;
    if (!m_dccWired) {
        m_dccWired = true;
        connect(DccSocket, &TWSocket::OnSessionAvailable, this, &TMDIChild::DccSessionAvailable);
        connect(DccSocket, &TWSocket::OnSessionConnected, this, &TMDIChild::DccSessionConnected);
        connect(DccSocket, &TWSocket::OnDataAvailable, this, &TMDIChild::DccDataAvailable);
        connect(DccSocket, &TWSocket::OnSessionClosed, this, &TMDIChild::DccSessionClosed);
        connect(DccSocket, &TWSocket::OnChangeState, this, &TMDIChild::DccSocketStateChanged);
        connect(DccSocket, &TWSocket::OnBgException, this, [this](const std::string &message, bool *) {
            m_dcc->Ui.ShowStatus(message, m_dcc->Profile.NamedColor("Error"));
        });
        connect(DccTimeoutTimer, &QTimer::timeout, this, [this] {
            try {
                DccTimeoutTick();
            } catch (const std::exception &e) {
                m_dcc->Ui.ShowStatus(e.what(), m_dcc->Profile.NamedColor("Error"));
            } catch (...) {
            }
        });
    }
    DccTimeoutTimer->start();
}

void TMDIChild::SetDccConnected(bool connected)
{
    if (!SwitchButton)
        return;
    QFont font = SwitchButton->font();
    font.setStrikeOut(!connected);
    SwitchButton->setFont(font);
}

void TMDIChild::DccChatOffer(DccService &dcc, const std::string &nick)
{
    SetUpDccChat(dcc, nick);
    const TColor error = m_dcc->Profile.NamedColor("Error");
    std::string problem;
    const int port = ListenInDccRange(*DccSocket, m_dcc->Profile.ProfileInteger("MinDCCPort"),
                                      m_dcc->Profile.ProfileInteger("MaxDCCPort"),
                                      problem);
    const std::string address = port == 0 ? std::string() : m_dcc->DccOfferAddress();
    if (port == 0 || address.empty()) {
        // Nothing to wait for: no offer goes out.
        DccSocket->Close();
        DccTimeoutTimer->stop();
        const std::string text = port == 0 ? m_dcc->Profile.Lang(492, nick, problem) : m_dcc->Profile.Lang(488);
        AddLine(text, error, true, true);
        m_dcc->Ui.ShowStatus(text, error);
        return;
    }
    AddLine(m_dcc->Profile.Lang(106, nick), m_dcc->Profile.NamedColor("System"), true, true);
    m_dcc->Connection.SendRaw("PRIVMSG " + nick + " :\x01" "DCC CHAT chat " + address + " " + std::to_string(port) + "\x01");
    if (m_dcc->Profile.ProfileBool("Debugging"))
        m_dcc->Ui.ShowStatus("DCC IP: " + LongStringToIp(address), m_dcc->Profile.NamedColor("Debug"));
}

void TMDIChild::DccChatConnect(DccService &dcc, const std::string &nick, const std::string &host,
                               const std::string &address, const std::string &port)
{
    SetUpDccChat(dcc, nick);
    AddLine(m_dcc->Profile.Lang(106, host), m_dcc->Profile.NamedColor("System"), true, true);
    DccSocket->Port = port;
    DccSocket->Addr = address;
    DccSocket->Connect();
}

void TMDIChild::DccSessionAvailable(int error)
{
    if (error != 0) {
        const std::string text = m_dcc->Profile.Lang(112, WSocketErrorDesc(error));
        AddLine(text, m_dcc->Profile.NamedColor("Error"), true, true);
        m_dcc->Ui.ShowStatus(text, m_dcc->Profile.NamedColor("Error"));
        SetDccConnected(false);
        return;
    }
    AddLine(m_dcc->Profile.Lang(111), m_dcc->Profile.NamedColor("System"), true, true);
    DccSocket->Accept(); // the listener is given up: one offer, one chat
    DccTimeoutTimer->stop();
    SetDccConnected(true);
}

void TMDIChild::DccSessionConnected(int error)
{
    DccTimeoutTimer->stop();
    if (error != 0) {
        SetDccConnected(false);
        const std::string text = m_dcc->Profile.Lang(112, WSocketErrorDesc(error));
        AddLine(text, m_dcc->Profile.NamedColor("Error"), true, true);
        m_dcc->Ui.ShowStatus(text, m_dcc->Profile.NamedColor("Error"));
        return;
    }
    SetDccConnected(true);
    AddLine(m_dcc->Profile.Lang(111), m_dcc->Profile.NamedColor("System"), true, true);
}

bool TMDIChild::DccChatSend(const std::string &text)
{
    if (DccSocket->State() != wsConnected)
        return false;
    // One line: a line break inside would start a line the user did not write.
    std::string line = text;
    for (char &c : line)
        if (c == '\n' || c == '\r')
            c = ' ';
    DccSocket->Send(line + "\n");
    return true;
}

void TMDIChild::DccDataAvailable(int error)
{
    if (error != 0)
        return;
    char chunk[4096];
    const int count = DccSocket->Receive(chunk, sizeof chunk);
    if (count <= 0)
        return;
    DccRecvBuf.append(chunk, static_cast<size_t>(count));

    QPointer<TMDIChild> self(this);
    UpdateGuard batch(this);
    size_t start = 0;
    while (self) {
        const size_t lf = DccRecvBuf.find('\n', start);
        std::string line;
        if (lf != std::string::npos) {
            line = DccRecvBuf.substr(start, lf - start);
            start = lf + 1;
        } else if (DccRecvBuf.size() - start >= DccLineLimit) {
            // A line longer than the chat holds: shown in pieces, cut between characters.
            line = DccRecvBuf.substr(start, DccLineLimit);
            line.resize(line.size() - IncompleteUtf8Tail(line));
            if (line.empty())
                line = DccRecvBuf.substr(start, DccLineLimit);
            start += line.size();
        } else {
            break;
        }
        while (!line.empty() && line.back() == '\r')
            line.pop_back();
        size_t lead = 0;
        while (lead < line.size() && line[lead] == '\r')
            ++lead;
        ShowDccChatLine(line.substr(lead));
    }
    if (self)
        DccRecvBuf.erase(0, start);
}

void TMDIChild::ShowDccChatLine(const std::string &line)
{
    if (line.empty() || line[0] != '\x01') {
        AddLine("<" + TargetNick + "> " + line, m_dcc->Profile.NamedColor("Text"), false, false);
        return;
    }
    std::string rest = line.substr(1);
    if (rest.empty() || rest.back() != '\x01')
        return;
    rest.pop_back();
    const std::string word = CutToken(rest, ' ');
    if (UpperCase(word) == "ACTION")
        AddLine("* " + TargetNick + " " + rest, m_dcc->Profile.NamedColor("Actions"), false, false);
}

void TMDIChild::DccSessionClosed(int error)
{
    SetDccConnected(false);
    if (error != 0) {
        const std::string text = m_dcc->Profile.Lang(158, WSocketErrorDesc(error));
        AddLine(text, m_dcc->Profile.NamedColor("Error"), true, true);
        m_dcc->Ui.ShowStatus(text, m_dcc->Profile.NamedColor("Error"));
    } else {
        AddLine(m_dcc->Profile.Lang(113), m_dcc->Profile.NamedColor("System"), true, true);
    }
}

void TMDIChild::DccSocketStateChanged(int oldState, int newState)
{
    if (m_dcc->Profile.ProfileBool("Debugging"))
        m_dcc->Ui.ShowStatusEscaped(StateTrace("DCC socket [", *DccSocket, oldState, newState),
                                  m_dcc->Profile.NamedColor("Debug"));
}

void TMDIChild::DccTimeoutTick()
{
    DccTimeoutTimer->stop();
    ++DccIdleTicks;
    const int timeout = m_dcc->Profile.ProfileInteger("DCCChatTimeOut");
    if (timeout != 0 && DccIdleTicks > timeout && Kind() == wkDccChat) {
        m_dcc->Ui.ShowStatus(m_dcc->Profile.Lang(114), m_dcc->Profile.NamedColor("Error"));
        CloseWindow();
        return;
    }
    DccTimeoutTimer->start();
}
