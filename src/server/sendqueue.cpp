// The send queue and its byte budget: every protocol line leaves through SendLine.
#include "server/serverconnection.h"
#include "net/wsocket.h"
#include "server/targetnick.h"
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
// Splits a parameter list at its commas ("#a,#b" gives #a and #b; "" gives nothing).
std::vector<std::string_view> SplitCommas(std::string_view list)
{
    std::vector<std::string_view> items;
    while (!list.empty()) {
        const size_t comma = list.find(',');
        items.push_back(list.substr(0, comma));
        if (comma == std::string_view::npos)
            break;
        list.remove_prefix(comma + 1);
    }
    return items;
}

// The channel and key lists of a JOIN line: "JOIN #a,#b k1,k2", or both in one trailing parameter
// ("JOIN :#a,#b k1,k2"). False for any other line.
bool SplitJoinLine(const std::string &line, std::string &channels, std::string &keys)
{
    if (line.size() < 5 || !SameText(std::string_view(line).substr(0, 5), "JOIN "))
        return false;
    std::string params = line.substr(5);
    channels = CutServerParam(params);
    const size_t blank = channels.find(' ');
    if (blank == std::string::npos) {
        keys = CutServerParam(params);
    } else {
        keys = channels.substr(blank + 1);
        keys.erase(std::min(keys.find(' '), keys.size()));
        channels.erase(blank);
    }
    return true;
}

// A JOIN line without channel and its key. Unchanged (false) when the line is no JOIN or does not
// name the channel; an empty result when no channel is left.
bool JoinWithout(const std::string &line, std::string_view channel, std::string &result)
{
    std::string channels, keys;
    if (!SplitJoinLine(line, channels, keys))
        return false;
    const std::vector<std::string_view> names = SplitCommas(channels), keyList = SplitCommas(keys);
    std::string keptNames, keptKeys;
    bool named = false;
    size_t keysKept = 0;
    for (size_t i = 0; i < names.size(); ++i) {
        if (CompareFolded(names[i], channel) == 0) {
            named = true;
            continue;
        }
        if (!names[i].empty())
            keptNames += (keptNames.empty() ? "" : ",") + std::string(names[i]);
        if (i < keyList.size()) {
            keptKeys += (keysKept++ ? "," : "") + std::string(keyList[i]);
        }
    }
    if (!named)
        return false;
    result.clear();
    if (keptNames.empty())
        return true;
    result = "JOIN " + keptNames;
    if (!keptKeys.empty() && keptKeys.find_first_not_of(',') != std::string::npos)
        result += " " + keptKeys;
    return true;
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
    m_bytes[Own] += WireBytes(line);
    m_lines[Own].push_back(std::move(line));
}

bool SendQueueLines::PushFollowOn(std::string line)
{
    if (!m_followOnWaiting.insert(line).second)
        return false;
    m_bytes[FollowOn] += WireBytes(line);
    m_lines[FollowOn].push_back(std::move(line));
    return true;
}

bool SendQueueLines::WithdrawFollowOn(const std::string &line)
{
    if (m_followOnWaiting.erase(line) == 0)
        return false; // the usual case costs one look-up
    Lines &lines = m_lines[FollowOn];
    const auto it = std::find(lines.begin(), lines.end(), line);
    m_bytes[FollowOn] -= WireBytes(*it);
    lines.erase(it);
    return true;
}

size_t SendQueueLines::WithdrawJoinsOf(std::string_view channel, bool own)
{
    size_t changed = 0;
    std::string edited;
    for (int c : {Own, FollowOn}) {
        if (c == Own && !own)
            continue;
        Lines &lines = m_lines[c];
        size_t kept = 0;
        for (size_t i = 0; i < lines.size(); ++i) {
            std::string &line = lines[i];
            bool keep = true;
            if ((line[0] == 'J' || line[0] == 'j') && JoinWithout(line, channel, edited)) {
                ++changed;
                m_bytes[c] -= WireBytes(line);
                if (c == FollowOn)
                    m_followOnWaiting.erase(line);
                // What is left of a follow-on line may be one that waits already: merged into it.
                keep = !edited.empty() && (c != FollowOn || m_followOnWaiting.insert(edited).second);
                if (keep) {
                    line = edited;
                    m_bytes[c] += WireBytes(line);
                }
            }
            if (!keep)
                continue;
            if (kept != i)
                lines[kept] = std::move(line);
            ++kept;
        }
        lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(kept), lines.end());
    }
    return changed;
}

bool SendQueueLines::PushQuery(std::string line)
{
    if (!m_queryWaiting.insert(line).second)
        return false;
    m_bytes[Query] += WireBytes(line);
    m_lines[Query].push_back(std::move(line));
    return true;
}

size_t SendQueueLines::WithdrawQueriesTo(std::string_view channel)
{
    Lines &lines = m_lines[Query];
    const auto kept = std::remove_if(lines.begin(), lines.end(), [&](const std::string &line) {
        // "MODE #c", "MODE #c +b", "NAMES #c", "TOPIC #c"
        const size_t start = line.find(' ');
        if (start == std::string::npos)
            return false;
        const std::string_view first = std::string_view(line).substr(start + 1, line.find(' ', start + 1) - start - 1);
        if (CompareFolded(first, channel) != 0)
            return false;
        m_bytes[Query] -= WireBytes(line);
        m_queryWaiting.erase(line);
        return true;
    });
    const size_t count = static_cast<size_t>(lines.end() - kept);
    lines.erase(kept, lines.end());
    return count;
}

void SendQueueLines::PushAnswer(std::string line)
{
    m_bytes[Answer] += WireBytes(line);
    m_lines[Answer].push_back(std::move(line));
}

const std::string &SendQueueLines::front(bool queriesHeld) const
{
    for (int c = Own; c <= Answer; ++c)
        if (!m_lines[c].empty() && !(queriesHeld && c == Query))
            return m_lines[c].front();
    return m_lines[Answer].front(); // empty: as a deque's front, not to be called
}

SendLineClass SendQueueLines::pop_front(bool queriesHeld)
{
    for (int c = Own; c <= Answer; ++c) {
        Lines &lines = m_lines[c];
        if (lines.empty() || (queriesHeld && c == Query))
            continue;
        m_bytes[c] -= WireBytes(lines.front());
        if (c == FollowOn)
            m_followOnWaiting.erase(lines.front());
        else if (c == Query)
            m_queryWaiting.erase(lines.front());
        lines.pop_front();
        return static_cast<SendLineClass>(c);
    }
    return SendLineClass::Answer;
}

void SendQueueLines::ClearQueries()
{
    m_lines[Query] = Lines();
    m_bytes[Query] = 0;
    m_queryWaiting = {};
}

void SendQueueLines::clear()
{
    for (int c = Own; c <= Answer; ++c) {
        m_lines[c] = Lines(); // the memory of a long queue goes back at once
        m_bytes[c] = 0;
    }
    m_followOnWaiting = {};
    m_queryWaiting = {};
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

TServerConnection::LineScope::LineScope(TServerConnection &connection, LineClass lineClass,
                                        std::vector<std::string> *record, bool asksJoins)
    : m_scopes(connection.LineScopes)
{
    m_scopes.push_back({QThread::currentThread()->loopLevel(), lineClass, record, asksJoins});
}

TServerConnection::LineScope::~LineScope()
{
    m_scopes.pop_back();
}

TServerConnection::ScopeOfLines TServerConnection::QueuingScope() const
{
    if (LineScopes.empty() || LineScopes.back().LoopLevel != QThread::currentThread()->loopLevel())
        return {};
    return LineScopes.back();
}

bool TServerConnection::AnswersBehind() const
{
    if (ServerSocket && ServerSocket->BytesToWrite() > MaxUnsentSocketBytes)
        return true;
    // Without a budget nothing waits in the queue.
    return BudgetApplies()
           && SendQueue.AnswerBytes() >= static_cast<size_t>(SendBudget()) * static_cast<size_t>(AutomaticWaitTicks);
}

TServerConnection::Queued TServerConnection::QueueRaw(const std::string &line)
{
    // Says once, until the queue has emptied, that lines of a class are dropped.
    const auto drop = [this](bool &told, Text text, size_t waiting) {
        if (!told)
            Ui.ShowStatus(Lang(text, std::to_string(waiting)), NamedColor("Error"));
        told = true;
        ++LinesDropped;
        return Queued::Dropped;
    };
    Queued queued = Queued::Added;
    std::vector<std::string> held; // held channels that an own JOIN asks for
    const ScopeOfLines scope = QueuingScope();
    switch (scope.Class) {
    case LineClass::Answer:
        if (AnswersBehind()) {
            const long long unsent = ServerSocket ? ServerSocket->BytesToWrite() : 0;
            return drop(AnswersDropped, Text::AutomaticLinesDropped, SendQueue.AnswerBytes() + static_cast<size_t>(unsent));
        }
        SendQueue.PushAnswer(line);
        break;
    case LineClass::FollowOn:
        if (SendQueue.FollowOnBytes() + SendQueue.QueryBytes() + SendQueueLines::WireBytes(line) > MaxFollowOnQueueBytes)
            return drop(FollowOnLinesDropped, Text::FollowOnLinesDropped, SendQueue.FollowOnBytes() + SendQueue.QueryBytes());
        if (!SendQueue.PushFollowOn(line))
            queued = Queued::Merged;
        if (scope.AsksJoins)
            NoteJoinsAsked(line, held);
        break;
    case LineClass::Query:
        // Bounded with the follow-on lines: each channel or window has a few at a time.
        if (SendQueue.FollowOnBytes() + SendQueue.QueryBytes() + SendQueueLines::WireBytes(line) > MaxFollowOnQueueBytes)
            return drop(FollowOnLinesDropped, Text::FollowOnLinesDropped, SendQueue.FollowOnBytes() + SendQueue.QueryBytes());
        if (!SendQueue.PushQuery(line))
            queued = Queued::Merged;
        break;
    case LineClass::Own:
        if (SendQueue.OwnBytes() + SendQueueLines::WireBytes(line) > MaxOwnQueueBytes)
            return drop(OwnLinesDropped, Text::SendQueueFull, SendQueue.OwnBytes());
        SendQueue.push_back(line);
        NoteJoinsAsked(line, held);
        break;
    }
    if (scope.Record)
        scope.Record->push_back(line);
    SendLine(std::string());
    for (const std::string &channel : held)
        OpenHeldChannel(channel);
    return queued;
}

void TServerConnection::NoteJoinsAsked(const std::string &line, std::vector<std::string> &held)
{
    std::string channels, keys;
    if (!SplitJoinLine(line, channels, keys))
        return;
    for (const std::string_view name : SplitCommas(channels)) {
        if (name.empty())
            continue;
        std::string channel(name);
        PendingRejoinSet.erase(channel); // asked for now: the rejoin need not ask again
        if (HeldChannels.erase(channel) > 0)
            held.push_back(std::move(channel));
        else if (JoinsAsked.size() < MaxJoinsAsked)
            JoinsAsked.insert(std::move(channel));
    }
}

void TServerConnection::SendLine(const std::string &line)
{
    std::string current = CutAtLineEnd(line);
    for (;;) {
        if (current.empty()) {
            if (SendQueue.empty()) {
                // Drained: a later overflow is told again.
                OwnLinesDropped = FollowOnLinesDropped = AnswersDropped = false;
                return;
            }
            if (BudgetApplies() && SentBytes > SendBudget())
                return;
            const bool queriesHeld = QueriesHeld();
            if (!SendQueue.Sendable(queriesHeld))
                return; // only queries wait, for the answers to those out
            current = CutAtLineEnd(SendQueue.front(queriesHeld));
            if (SendQueue.pop_front(queriesHeld) == LineClass::Query && ServerConnected() && !current.empty())
                QueriesOut.Sent(current, ListModes, ChanTypes);
            if (!ProbeLinesWaiting.empty() && ProbeLinesWaiting.front() == current) {
                ProbeLeaves();
                AddressProbe(current);
            }
            if (current.empty())
                continue; // an empty line sends nothing and holds nothing back
        }
        NoteNickLeaving(current);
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

void TServerConnection::NoteNickLeaving(const std::string &line)
{
    // "NICK new" (or "NICK :new"), while logged in: the registration's own nick lines are not
    // changes of a nick in use.
    if (!Registered || line.size() < 5 || !SameText(std::string_view(line).substr(0, 5), "NICK "))
        return;
    std::string params = line.substr(5);
    NickOnWire = CutServerParam(params);
}

void TServerConnection::AddressProbe(std::string &line) const
{
    // "PRIVMSG <nick> :\001PING <clock>\001": the nick the probe was queued for may have changed
    // while it waited (the server answered a nick change, or one has left ahead of it).
    constexpr std::string_view verb = "PRIVMSG ";
    const size_t end = line.find(' ', verb.size());
    if (!line.starts_with(verb) || end == std::string::npos || !UsableAsTarget(NickInUse()))
        return;
    if (std::string_view(line).substr(verb.size(), end - verb.size()) != NickInUse())
        line = std::string(verb) + NickInUse() + line.substr(end);
}

void TServerConnection::ProbeLeaves()
{
    ProbeLinesWaiting.clear();
    // Away on the server: the own away has left the queue (an own line always leaves before a
    // follow-on line; automatic away's lines may still wait behind the probe).
    const auto waiting = [this](const std::string &line) { return SendQueue.FollowOnWaiting(line); };
    ProbeAwayReplyDue = IsAway && std::none_of(AwayLinesQueued.begin(), AwayLinesQueued.end(), waiting);
    ProbeReturnLine = 0;
}

bool TServerConnection::TakeBackAwayLines()
{
    bool noneLeft = !AwayLinesQueued.empty();
    for (const std::string &line : AwayLinesQueued)
        noneLeft = SendQueue.WithdrawFollowOn(line) && noneLeft;
    AwayLinesQueued.clear();
    return noneLeft;
}

void TServerConnection::ForgetJoinsOf(const std::string &channel, bool own)
{
    SendQueue.WithdrawJoinsOf(channel, own);
    if (own)
        JoinsAsked.erase(channel); // what the user's own JOIN asked for goes with its line
    RejoinChannels.erase(channel);
    PendingRejoinSet.erase(channel);
}

void TServerConnection::TakeBackLinesTo(const std::string &channel, bool userLeft)
{
    ForgetJoinsOf(channel, userLeft);
    // The user's messages and notices to the channel: "PRIVMSG #c :text", "NOTICE #c :text".
    SendQueue.WithdrawOwnIf([&channel](const std::string &line) {
        const std::string_view text(line);
        const size_t verb = text.find(' ');
        if (verb == std::string_view::npos)
            return false;
        const std::string_view command = text.substr(0, verb);
        if (!SameText(command, "PRIVMSG") && !SameText(command, "NOTICE"))
            return false;
        const std::string_view to = text.substr(verb + 1, text.find(' ', verb + 1) - verb - 1);
        return SameText(to, channel);
    });
}

bool TServerConnection::QueriesHeld()
{
    if (QueriesOutSerial != ConnectionSerial) {
        QueriesOut.clear();
        QueriesOutSerial = ConnectionSerial;
    }
    return QueriesOut.Full();
}

void TServerConnection::RefillSendBudget()
{
    QueriesOut.Tick(); // an answer overdue counts as come: the next query may leave
    const int budget = SendBudget();
    // Without a budget nothing is owed, so a budget set later starts from nothing.
    SentBytes = budget > 0 && SentBytes > budget ? SentBytes - budget : 0;
    FeedRejoins();
    if (!SendQueue.empty())
        SendLine(std::string());
}
