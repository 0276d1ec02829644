// The send queue and its byte budget: every protocol line leaves through SendLine.
#include "server/serverconnection.h"
#include "net/wsocket.h"
#include "shared/settingsstore.h"
#include "shared/texts.h"

#include <QThread>
#include <algorithm>
#include <climits>

namespace {
// A protocol line ends at its first CR, LF or NUL: what follows never reaches the wire.
std::string CutAtLineEnd(const std::string &line)
{
    const size_t end = line.find_first_of(std::string("\r\n\0", 3));
    return end == std::string::npos ? line : line.substr(0, end);
}
} // namespace

SendQueueLines &SendQueueLines::operator=(std::initializer_list<std::string> own)
{
    clear();
    for (const std::string &line : own)
        push_back(line);
    return *this;
}

void SendQueueLines::push_back(std::string line)
{
    m_ownBytes += WireBytes(line);
    // Own lines go ahead of the automatic ones, of which only a few ever wait.
    m_lines.insert(m_lines.end() - static_cast<std::ptrdiff_t>(m_automatic), std::move(line));
}

void SendQueueLines::PushAutomatic(std::string line)
{
    m_automaticBytes += WireBytes(line);
    ++m_automatic;
    m_lines.push_back(std::move(line));
}

void SendQueueLines::pop_front()
{
    const size_t bytes = WireBytes(m_lines.front());
    if (m_lines.size() > m_automatic) {
        m_ownBytes -= bytes;
    } else {
        --m_automatic;
        m_automaticBytes -= bytes;
    }
    m_lines.pop_front();
}

void SendQueueLines::clear()
{
    m_lines.clear();
    m_automatic = 0;
    m_ownBytes = m_automaticBytes = 0;
}

TWSocket *NewServerSocket(QObject *owner)
{
    auto *socket = new TWSocket(owner);
    socket->setObjectName(QStringLiteral("Sock1"));
    return socket;
}

bool TServerConnection::ServerConnected() const
{
    return ServerSocket && ServerSocket->State() == wsConnected;
}

int TServerConnection::SendBudget() const
{
    const int perSecond = CurrentTickSettings().MaxBytesPerSec;
    return perSecond > 0 ? perSecond / 2 : 0;
}

bool TServerConnection::BudgetApplies() const
{
    // A budget of 0 ("MaxBytesPerSec" 0 or 1) is no budget: the queue drains.
    return Registered && CurrentTickSettings().EnableFloodProtection && SendBudget() > 0;
}

TServerConnection::AutomaticLines::AutomaticLines(TServerConnection &connection)
    : m_levels(connection.AutomaticLevels)
{
    m_levels.push_back(QThread::currentThread()->loopLevel());
}

TServerConnection::AutomaticLines::~AutomaticLines()
{
    m_levels.pop_back();
}

bool TServerConnection::SendingAutomatic() const
{
    return !AutomaticLevels.empty() && AutomaticLevels.back() == QThread::currentThread()->loopLevel();
}

bool TServerConnection::SendQueueBehind() const
{
    if (ServerSocket && ServerSocket->BytesToWrite() > MaxUnsentSocketBytes)
        return true;
    if (!BudgetApplies())
        return false;
    // What must be paid off before the next queued line leaves, and the queued lines themselves.
    const long long budget = SendBudget();
    const long long owed = std::max(0LL, static_cast<long long>(SentBytes) - budget);
    return owed + static_cast<long long>(SendQueue.Bytes()) >= budget * AutomaticWaitTicks;
}

bool TServerConnection::SendRaw(const std::string &line)
{
    if (SendingAutomatic()) {
        if (SendQueueBehind()) {
            if (!AutomaticLinesDropped) {
                const long long unsent = ServerSocket ? ServerSocket->BytesToWrite() : 0;
                Ui.ShowStatus(Lang(Text::AutomaticLinesDropped, std::to_string(SendQueue.Bytes() + unsent)),
                              NamedColor("Error"));
            }
            AutomaticLinesDropped = true;
            return false;
        }
        SendQueue.PushAutomatic(line);
    } else {
        if (SendQueue.OwnBytes() + SendQueueLines::WireBytes(line) > MaxOwnQueueBytes) {
            if (!OwnLinesDropped)
                Ui.ShowStatus(Lang(Text::SendQueueFull, std::to_string(SendQueue.OwnBytes())), NamedColor("Error"));
            OwnLinesDropped = true;
            return false;
        }
        SendQueue.push_back(line);
        NoteJoinsAsked(line);
    }
    SendLine(std::string());
    return true;
}

void TServerConnection::NoteJoinsAsked(const std::string &line)
{
    // "JOIN #a,#b key": the channels are the first parameter.
    if (line.size() < 5 || !SameText(std::string_view(line).substr(0, 5), "JOIN "))
        return;
    std::string params = line.substr(5);
    std::string channels = CutServerParam(params);
    channels.erase(std::min(channels.find(' '), channels.size())); // a trailing parameter's keys
    size_t start = 0;
    while (start <= channels.size() && JoinsAsked.size() < MaxJoinsAsked) {
        const size_t comma = std::min(channels.find(',', start), channels.size());
        if (comma > start)
            JoinsAsked.insert(channels.substr(start, comma - start));
        start = comma + 1;
    }
}

void TServerConnection::SendLine(const std::string &line)
{
    std::string current = CutAtLineEnd(line);
    for (;;) {
        if (current.empty()) {
            if (SendQueue.empty()) {
                // Drained: a later overflow is told again.
                OwnLinesDropped = AutomaticLinesDropped = false;
                return;
            }
            if (BudgetApplies() && SentBytes > SendBudget())
                return;
            current = CutAtLineEnd(SendQueue.front());
            SendQueue.pop_front();
            if (current.empty())
                continue; // an empty line sends nothing and holds nothing back
        }
        if (!ServerConnected()) {
            Ui.ShowStatus(Lang(Text::LineNotSent), NamedColor("Error"));
        } else {
            if (ProfileBool("Debugging", false))
                Ui.ShowStatusEscaped(current, NamedColor("Debug"));
            ServerSocket->Send(current + "\r\n");
            const long long total = static_cast<long long>(SentBytes) + static_cast<long long>(current.size()) + 2;
            SentBytes = total > INT_MAX ? INT_MAX : static_cast<int>(total);
        }
        current.clear();
    }
}

void TServerConnection::RefillSendBudget()
{
    const int budget = SendBudget();
    // Without a budget nothing is owed, so a budget set later starts from nothing.
    SentBytes = budget > 0 && SentBytes > budget ? SentBytes - budget : 0;
    if (!SendQueue.empty())
        SendLine(std::string());
}
