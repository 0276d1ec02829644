// The send queue and its byte budget: every protocol line leaves through SendLine.
#include "server/serverconnection.h"
#include "net/wsocket.h"
#include "shared/settingsstore.h"
#include "shared/texts.h"

#include <climits>

namespace {
// A protocol line ends at its first CR, LF or NUL: what follows never reaches the wire.
std::string CutAtLineEnd(const std::string &line)
{
    const size_t end = line.find_first_of(std::string("\r\n\0", 3));
    return end == std::string::npos ? line : line.substr(0, end);
}
} // namespace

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

void TServerConnection::SendRaw(const std::string &line)
{
    SendQueue.push_back(line);
    SendLine(std::string());
}

void TServerConnection::SendLine(const std::string &line)
{
    std::string current = CutAtLineEnd(line);
    for (;;) {
        // A budget of 0 ("MaxBytesPerSec" 0 or 1) is no budget: the queue drains.
        const bool budgeted = Registered && CurrentTickSettings().EnableFloodProtection && SendBudget() > 0;
        if (current.empty()) {
            if (SendQueue.empty() || (budgeted && SentBytes > SendBudget()))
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
