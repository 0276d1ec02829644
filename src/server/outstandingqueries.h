#pragma once
// The queries the client has made on its own (a new channel's modes, the list-mode fetch, the
// address walk, and the like) that have left and wait for their answer. Only a few are out at a
// time, so they never stand in bulk ahead of what the user types at a server or bouncer that
// takes lines at its own pace: the next leaves when an earlier one is answered. A query counts as
// answered by the reply that ends it (324 for a channel's modes, the list's end numeric, 302...) or
// an error about its channel; since a server answers a client's lines in order, the queries sent
// before it count as answered too. An answer that does not come within AnswerTicks main-timer
// ticks (a query whose answer cannot be told apart, within UnmatchedTicks) counts as come, so
// nothing stalls for good. Every operation costs at most MaxOut steps.
#include <deque>
#include <string>
#include <vector>

struct ServerLine;

class OutstandingQueries
{
public:
    static constexpr size_t MaxOut = 2;
    static constexpr int AnswerTicks = 20;   // 10 s
    static constexpr int UnmatchedTicks = 2; // 1 s

    // A query has left, as written. listModes: the network file's [Lists] lines ("b=367,368"),
    // which name the end numeric of a list; chanTypes: the server's channel prefixes.
    void Sent(const std::string &line, const std::vector<std::string> &listModes, const std::string &chanTypes);
    // Whether MaxOut queries are out: the next waits.
    bool Full() const { return m_out.size() >= MaxOut; }
    bool empty() const { return m_out.empty(); }
    size_t size() const { return m_out.size(); }
    // A line from the server: true when it answers a query out (which, with the ones sent before
    // it, is done).
    bool Answer(const ServerLine &line);
    // A tick of the main timer: true when a query's answer was overdue (it counts as come).
    bool Tick();
    void clear() { m_out.clear(); }

private:
    struct Out
    {
        std::string Subject;     // the channel the answer names after the own nick; "" for any
        std::string Numerics[2]; // the replies that end the query ("" unused)
        char Letter = 0;         // a list mode: an unknown-mode error (472) naming it ends it too
        long long Due = 0;       // the tick by which it counts as answered
    };
    std::deque<Out> m_out;
    long long m_ticks = 0;
};
