#pragma once
// The lines that wait to be sent to the server (without CR LF), in four classes, each in the
// order it was queued:
// - own lines: what the user typed, commands, the perform list. They leave first.
// - follow-on lines: what the client sends because of the user's own actions or settings (a
//   rejoin, the queries of a joined channel, the address walk, notify, automatic away). They wait
//   behind the own lines and are never queued twice: a line that is the same as one still waiting
//   is merged into it.
// - queries: what the client asks the server on its own (a new channel's modes, the list-mode
//   fetch, the address walk). They wait behind the follow-on lines, are merged as those are, and
//   may be passed over while the sender holds them back (only a few are out unanswered at a time,
//   server/outstandingqueries.h); the answers behind them then leave.
// - answers: what the client sends in reply to others (CTCP answers, auto-op of joiners). They
//   leave when no own, follow-on or query line that may leave waits.
// Bytes are counted as the lines go on the wire (each with CR LF), so bounds cost nothing to test.
#include <algorithm>
#include <cstddef>
#include <deque>
#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>

// The classes of waiting lines, in the order they leave.
enum class SendLineClass { Own, FollowOn, Query, Answer };

class SendQueueLines
{
public:
    using Lines = std::deque<std::string>;

    // Every waiting line in the order they leave: own, follow-on, queries, answers.
    class const_iterator
    {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = std::string;
        using difference_type = std::ptrdiff_t;
        using pointer = const std::string *;
        using reference = const std::string &;

        const_iterator() = default;
        reference operator*() const { return *m_at; }
        pointer operator->() const { return &*m_at; }
        const_iterator &operator++()
        {
            ++m_at;
            Settle();
            return *this;
        }
        const_iterator operator++(int)
        {
            const_iterator before = *this;
            ++*this;
            return before;
        }
        bool operator==(const const_iterator &other) const { return m_class == other.m_class && (m_class == Classes || m_at == other.m_at); }

    private:
        friend class SendQueueLines;
        const_iterator(const SendQueueLines *queue, int lineClass, Lines::const_iterator at)
            : m_queue(queue), m_class(lineClass), m_at(at)
        {
            Settle();
        }
        // Past the end of a class: on to the first line of the next class that has one.
        void Settle()
        {
            while (m_class < Classes && m_at == m_queue->m_lines[m_class].end())
                if (++m_class < Classes)
                    m_at = m_queue->m_lines[m_class].begin();
        }
        const SendQueueLines *m_queue = nullptr;
        int m_class = Classes;
        Lines::const_iterator m_at;
    };

    SendQueueLines() = default;
    // Own lines, oldest first.
    SendQueueLines(std::initializer_list<std::string> own) { *this = own; }
    SendQueueLines &operator=(std::initializer_list<std::string> own);

    // An own line: after the other own lines, ahead of every other class. pasted: a line of a
    // multi-line paste, which a close of its channel's window takes back (WithdrawOwnIf).
    void push_back(std::string line, bool pasted = false);
    // A follow-on line: after the own lines and the other follow-on lines. False when the same
    // line waits already (it is not queued again).
    bool PushFollowOn(std::string line);
    // Takes back a follow-on line that still waits; false when none does.
    bool WithdrawFollowOn(const std::string &line);
    // Whether that follow-on line still waits.
    bool FollowOnWaiting(const std::string &line) const { return m_followOnWaiting.contains(line); }
    // Takes back the own lines for which taken(line) is true (with pastedOnly, only the lines of
    // a paste); the others keep their order.
    template <typename Predicate> size_t WithdrawOwnIf(Predicate taken, bool pastedOnly = false)
    {
        Lines &lines = m_lines[Own];
        size_t kept = 0;
        for (size_t i = 0; i < lines.size(); ++i) {
            if ((!pastedOnly || m_ownPasted[i]) && taken(std::as_const(lines[i]))) {
                m_bytes[Own] -= WireBytes(lines[i]);
                continue;
            }
            if (kept != i) {
                lines[kept] = std::move(lines[i]);
                m_ownPasted[kept] = m_ownPasted[i];
            }
            ++kept;
        }
        const size_t count = lines.size() - kept;
        lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(kept), lines.end());
        m_ownPasted.erase(m_ownPasted.begin() + static_cast<std::ptrdiff_t>(kept), m_ownPasted.end());
        return count;
    }
    // Takes channel (compared without case, as the server does) out of every follow-on JOIN line
    // that names it, and with own out of the own lines' too, with its key: "JOIN #a,#c k1,k2"
    // becomes "JOIN #a k1", and a line left with no channel goes. Returns how many lines changed
    // or went.
    size_t WithdrawJoinsOf(std::string_view channel, bool own);
    // A query: after the follow-on lines. False when the same query waits already.
    bool PushQuery(std::string line);
    // Takes back the queries about channel (their first parameter, compared without case): it has
    // no window any more. Returns how many went.
    size_t WithdrawQueriesTo(std::string_view channel);
    // An answer: after everything.
    void PushAnswer(std::string line);
    // The line that leaves next, and its removal (which returns its class); with queriesHeld the
    // queries are passed over. Not to be called when nothing may leave (Sendable).
    const std::string &front(bool queriesHeld = false) const;
    SendLineClass pop_front(bool queriesHeld = false);
    // Drops every waiting query.
    void ClearQueries();
    // Whether a line may leave: any line, or with queriesHeld one that is not a query.
    bool Sendable(bool queriesHeld) const { return queriesHeld ? size() > m_lines[Query].size() : !empty(); }
    void clear();

    bool empty() const { return size() == 0; }
    size_t size() const
    {
        return m_lines[Own].size() + m_lines[FollowOn].size() + m_lines[Query].size() + m_lines[Answer].size();
    }
    const_iterator begin() const { return const_iterator(this, Own, m_lines[Own].begin()); }
    const_iterator end() const { return const_iterator(); }

    size_t Bytes() const { return m_bytes[Own] + m_bytes[FollowOn] + m_bytes[Query] + m_bytes[Answer]; }
    size_t OwnBytes() const { return m_bytes[Own]; }
    size_t FollowOnBytes() const { return m_bytes[FollowOn]; }
    size_t QueryBytes() const { return m_bytes[Query]; }
    size_t QueryCount() const { return m_lines[Query].size(); }
    size_t AnswerBytes() const { return m_bytes[Answer]; }
    size_t AnswerCount() const { return m_lines[Answer].size(); }
    size_t OwnCount() const { return m_lines[Own].size(); }
    // Whether an own or follow-on line waits (answers aside).
    bool OwnOrFollowOnWaiting() const { return !m_lines[Own].empty() || !m_lines[FollowOn].empty(); }

    // What a line costs on the wire: its bytes and CR LF.
    static size_t WireBytes(const std::string &line) { return line.size() + 2; }

private:
    // Each class's lines and bytes, at the class's place in the order they leave.
    static constexpr int Own = static_cast<int>(SendLineClass::Own);
    static constexpr int FollowOn = static_cast<int>(SendLineClass::FollowOn);
    static constexpr int Query = static_cast<int>(SendLineClass::Query);
    static constexpr int Answer = static_cast<int>(SendLineClass::Answer);
    static constexpr int Classes = Answer + 1;
    Lines m_lines[Classes];
    size_t m_bytes[Classes] = {};
    std::unordered_set<std::string> m_followOnWaiting; // the follow-on lines, for merging
    std::deque<bool> m_ownPasted; // beside each own line: whether it is a line of a paste
    std::unordered_set<std::string> m_queryWaiting;    // the queries, for merging
};
