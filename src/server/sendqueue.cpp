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

// The channels of a JOIN line, each with its key ("" for none), in the line's order: a key stands
// at its channel's place in the key list, and an empty entry of the channel list takes its key
// with it.
std::vector<std::pair<std::string_view, std::string_view>> JoinPairs(std::string_view channels, std::string_view keys)
{
    const std::vector<std::string_view> names = SplitCommas(channels), keyList = SplitCommas(keys);
    std::vector<std::pair<std::string_view, std::string_view>> pairs;
    for (size_t i = 0; i < names.size(); ++i)
        if (!names[i].empty())
            pairs.emplace_back(names[i], i < keyList.size() ? keyList[i] : std::string_view());
    return pairs;
}

// "JOIN" with the channels of pairs and their keys, each key at its channel's place in the key
// list (the list ends with the last key).
std::string JoinLineOf(const std::vector<std::pair<std::string_view, std::string_view>> &pairs)
{
    size_t keyed = 0;
    for (size_t i = 0; i < pairs.size(); ++i)
        if (!pairs[i].second.empty())
            keyed = i + 1;
    std::string names, keys;
    for (size_t i = 0; i < pairs.size(); ++i) {
        names += (i ? "," : "") + std::string(pairs[i].first);
        if (i < keyed)
            keys += (i ? "," : "") + std::string(pairs[i].second);
    }
    return "JOIN " + names + (keys.empty() ? "" : " " + keys);
}

// A JOIN line without channel and its key. Unchanged (false) when the line is no JOIN or does not
// name the channel; an empty result when no channel is left.
bool JoinWithout(const std::string &line, std::string_view channel, std::string &result)
{
    std::string channels, keys;
    if (!SplitJoinLine(line, channels, keys))
        return false;
    std::vector<std::pair<std::string_view, std::string_view>> pairs = JoinPairs(channels, keys);
    const auto named = std::remove_if(pairs.begin(), pairs.end(),
                                      [&](const auto &pair) { return CompareFolded(pair.first, channel) == 0; });
    if (named == pairs.end())
        return false;
    pairs.erase(named, pairs.end());
    // The others keep their keys; an empty key entry the user wrote between two keys stays.
    result = pairs.empty() ? std::string() : JoinLineOf(pairs);
    return true;
}

// A JOIN line longer than a protocol line allows, cut into JOIN lines that each fit, every
// channel with its key. The keyed channels go first (in their order), then those without a key,
// so no line needs an empty key entry before a key: servers do not all read one alike (some skip
// it, which moves the later keys onto the wrong channels), while keys fewer than channels leave
// the last channels without one everywhere. False (parts untouched) when the line fits, cannot
// be cut, or is no JOIN.
bool SplitLongJoin(const std::string &line, std::vector<std::string> &parts)
{
    std::string channels, keys;
    if (line.size() <= TServerConnection::MaxLineBytes || !SplitJoinLine(line, channels, keys))
        return false;
    std::vector<std::pair<std::string_view, std::string_view>> pairs = JoinPairs(channels, keys);
    std::stable_partition(pairs.begin(), pairs.end(), [](const auto &pair) { return !pair.second.empty(); });
    std::vector<std::pair<std::string_view, std::string_view>> part;
    size_t names = 0, keyBytes = 0; // the bytes of the part's channel and key lists
    const auto flush = [&] {
        if (!part.empty())
            parts.push_back(JoinLineOf(part));
        part.clear();
        names = keyBytes = 0;
    };
    for (const auto &pair : pairs) {
        // "JOIN " + names + " " + keys, a comma before each but the first.
        const size_t moreNames = names + (part.empty() ? 0 : 1) + pair.first.size();
        const size_t moreKeys = pair.second.empty() ? keyBytes : keyBytes + (part.empty() ? 0 : 1) + pair.second.size();
        if (!part.empty() && 5 + moreNames + (moreKeys ? 1 + moreKeys : 0) > TServerConnection::MaxLineBytes) {
            flush();
            names = pair.first.size();
            keyBytes = pair.second.size();
        } else {
            names = moreNames;
            keyBytes = moreKeys;
        }
        part.push_back(pair);
    }
    flush();
    if (parts.size() > 1)
        return true;
    parts.clear(); // one channel longer than a line: it goes as it is, for the server to refuse
    return false;
}
} // namespace

SendQueueLines &SendQueueLines::operator=(std::initializer_list<std::string> own)
{
    clear();
    for (const std::string &line : own)
        push_back(line);
    return *this;
}

void SendQueueLines::push_back(std::string line, bool pasted)
{
    m_bytes[Own] += WireBytes(line);
    m_lines[Own].push_back(std::move(line));
    m_ownPasted.push_back(pasted);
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
            if (kept != i) {
                lines[kept] = std::move(line);
                if (c == Own)
                    m_ownPasted[kept] = m_ownPasted[i];
            }
            ++kept;
        }
        lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(kept), lines.end());
        if (c == Own)
            m_ownPasted.erase(m_ownPasted.begin() + static_cast<std::ptrdiff_t>(kept), m_ownPasted.end());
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
        if (c == Own)
            m_ownPasted.pop_front();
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
    m_ownPasted = {};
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
                                        std::vector<std::string> *record, bool asksJoins, bool pasted)
    : m_scopes(connection.LineScopes)
{
    m_scopes.push_back({QThread::currentThread()->loopLevel(), lineClass, record, asksJoins, pasted});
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
    if (IsQuitLine(line)) {
        SendQuitAhead(line);
        return Queued::Added;
    }
    // Says once, until the queue has emptied, that lines of a class are dropped.
    const auto drop = [this](bool &told, Text text, size_t waiting) {
        if (!told)
            Ui.ShowStatus(Lang(text, std::to_string(waiting)), NamedColor("Error"));
        told = true;
        ++LinesDropped;
        return Queued::Dropped;
    };
    // A join list too long for one line goes as several JOIN lines, each of its own class.
    if (std::vector<std::string> parts; SplitLongJoin(line, parts)) {
        Queued all = Queued::Merged;
        for (const std::string &part : parts) {
            const Queued queued = QueueRaw(part);
            if (queued != Queued::Merged && all != Queued::Dropped)
                all = queued;
        }
        return all;
    }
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
        NoteJoinLine(line, scope.AsksJoins, held);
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
        SendQueue.push_back(line, scope.Pasted);
        NoteJoinLine(line, true, held);
        break;
    }
    if (scope.Record)
        scope.Record->push_back(line);
    SendLine(std::string());
    for (const std::string &channel : held)
        OpenHeldChannel(channel);
    return queued;
}

void TServerConnection::NoteJoinLine(const std::string &line, bool asks, std::vector<std::string> &held)
{
    std::string channels, keys;
    if (!SplitJoinLine(line, channels, keys))
        return;
    for (const std::string_view name : SplitCommas(channels)) {
        if (!asks || name.empty())
            continue;
        std::string channel(name);
        PendingRejoinSet.erase(channel); // asked for now: the rejoin need not ask again
        if (HeldChannels.erase(channel) > 0)
            held.push_back(std::move(channel));
        else if (JoinsAsked.size() < MaxJoinsAsked)
            JoinsAsked.insert(std::move(channel));
    }
    if (!keys.empty())
        for (const auto &[name, key] : JoinPairs(channels, keys))
            if (!key.empty())
                RememberJoinKey(std::string(name), std::string(key));
}

void TServerConnection::RememberJoinKey(const std::string &channel, const std::string &key)
{
    if (const auto known = JoinKeys.find(channel); known != JoinKeys.end()) {
        known->second = key;
        return;
    }
    if (JoinKeys.size() >= MaxJoinsAsked) {
        // Full: the keys of channels no longer wanted (refused, or long left by the server) go.
        std::erase_if(JoinKeys, [this](const auto &entry) {
            const std::string &name = entry.first;
            return !JoinsAsked.count(name) && !RejoinChannels.count(name) && !PendingRejoinSet.count(name)
                   && !Channels.count(UpperCase(name));
        });
        if (JoinKeys.size() >= MaxJoinsAsked)
            return;
    }
    JoinKeys.emplace(channel, key);
}

std::string TServerConnection::RejoinKey(const std::string &channel) const
{
    // A key that cannot stand in a JOIN line's key list is none.
    const auto usable = [](std::string_view key) {
        return !key.empty() && key[0] != ':' && key.find_first_of(std::string_view(" ,\r\n\0", 5)) == std::string_view::npos;
    };
    if (const auto state = Channels.find(UpperCase(channel)); state != Channels.end())
        for (auto it = state->second.Modes.rbegin(); it != state->second.Modes.rend(); ++it)
            if (it->size() > 2 && it->starts_with("k=") && usable(std::string_view(*it).substr(2)))
                return it->substr(2);
    const auto given = JoinKeys.find(channel);
    return given != JoinKeys.end() && usable(given->second) ? given->second : std::string();
}

CommandText TServerConnection::RejoinCommand(const std::string &channel) const
{
    const std::string key = RejoinKey(channel);
    CommandText command = "/JOIN " + CommandText::Literal(channel);
    if (!key.empty())
        command += " " + CommandText::Literal(key);
    return command;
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
                if (NickChangeUnanswered()) {
                    // The server may know the client by a nick it has not confirmed: the probe
                    // could reach someone else. The next tick makes a new one.
                    ProbeLinesWaiting.clear();
                    LagTicks = 1;
                    current.clear();
                    continue;
                }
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
    std::string nick = CutServerParam(params);
    // The nick in use unchanged gets no answer from the server.
    if (NicksUnanswered.empty() && nick == CurrentNick)
        return;
    if (NicksUnanswered.size() >= MaxNicksUnanswered)
        NicksUnanswered.pop_front();
    NicksUnanswered.push_back({std::move(nick), SteadyMs()});
}

bool TServerConnection::NickChangeUnanswered()
{
    const int64_t now = SteadyMs();
    while (!NicksUnanswered.empty() && now - NicksUnanswered.front().LeftMs >= NickAnswerWaitMs)
        NicksUnanswered.pop_front();
    return !NicksUnanswered.empty();
}

void TServerConnection::NickChangeAnswered(const std::string &newNick)
{
    // The asked nick, or the asked nick cut to the server's length. Another nick is the server's
    // own rename: the changes still wait for their answers.
    const auto answers = [this, &newNick](const NickUnanswered &change) {
        return !newNick.empty() && newNick.size() <= change.Nick.size()
               && SameNick(newNick, change.Nick.substr(0, newNick.size()));
    };
    const auto answered = std::find_if(NicksUnanswered.begin(), NicksUnanswered.end(), answers);
    if (answered != NicksUnanswered.end())
        NicksUnanswered.erase(NicksUnanswered.begin(), answered + 1); // older ones went unanswered
}

void TServerConnection::NickChangeRefused()
{
    if (!NicksUnanswered.empty())
        NicksUnanswered.pop_front();
}

void TServerConnection::AddressProbe(std::string &line) const
{
    // "PRIVMSG <nick> :\001PING <clock>\001": the nick the probe was queued for may have changed
    // while it waited (the server answered a nick change).
    constexpr std::string_view verb = "PRIVMSG ";
    const size_t end = line.find(' ', verb.size());
    if (!line.starts_with(verb) || end == std::string::npos || !UsableAsTarget(CurrentNick))
        return;
    if (std::string_view(line).substr(verb.size(), end - verb.size()) != CurrentNick)
        line = std::string(verb) + CurrentNick + line.substr(end);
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

size_t TServerConnection::ForgetJoinsOf(const std::string &channel, bool own)
{
    const size_t changed = SendQueue.WithdrawJoinsOf(channel, own);
    if (own || !JoinsAsked.count(channel))
        JoinKeys.erase(channel); // kept for a JOIN the user sent after the server's PART
    if (own)
        JoinsAsked.erase(channel); // what the user's own JOIN asked for goes with its line
    RejoinChannels.erase(channel);
    PendingRejoinSet.erase(channel);
    return changed;
}

size_t TServerConnection::TakeBackLinesTo(const std::string &channel, bool userLeft)
{
    ForgetJoinsOf(channel, userLeft);
    // Messages and notices to the channel: "PRIVMSG #c :text", "NOTICE #c :text".
    return SendQueue.WithdrawOwnIf([&channel](const std::string &line) {
        const std::string_view text(line);
        const size_t verb = text.find(' ');
        if (verb == std::string_view::npos)
            return false;
        const std::string_view command = text.substr(0, verb);
        if (!SameText(command, "PRIVMSG") && !SameText(command, "NOTICE"))
            return false;
        const std::string_view to = text.substr(verb + 1, text.find(' ', verb + 1) - verb - 1);
        return SameText(to, channel);
    }, userLeft);
}

void TServerConnection::QueuePart(const std::string &channel)
{
    const std::string line = "PART " + channel;
    if (SendQueue.OwnBytes() + SendQueueLines::WireBytes(line) > MaxOwnQueueBytes) {
        SendLine(line); // leaving the channel matters more than the order
        return;
    }
    LineScope own(*this, LineClass::Own); // whatever scope the close happens in
    QueueRaw(line);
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
