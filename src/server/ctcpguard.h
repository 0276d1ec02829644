#pragma once
// The flood guard of CTCP requests (all but ACTION and DCC). Two limits, both needed:
// - per host: one request taken per "CTCPDelay" milliseconds; a delay of 0 or less keeps the host
//   out for the rest of the run. The hosts are a hashed set (case ignored) with their expiry, so a
//   lookup costs the same however many hosts are kept; hosts whose time has run out are pruned,
//   and beyond MaxHosts the oldest entry goes, so the set cannot grow without bound.
// - overall: many hosts together get no more than a burst of Burst requests, then one every
//   RefillMs, or every delay when that is shorter: all hosts together may always be answered as
//   often as one host alone, so the overall budget never changes what a single host gets. A
//   host's request that the overall budget refuses does not take the host's slot.
// Plain code over a millisecond clock that the caller passes in, so a test can step the time.
#include <cstddef>
#include <map>
#include <string>
#include <unordered_map>

class CtcpFloodGuard
{
public:
    static constexpr int Burst = 8;                  // requests taken at once from all hosts
    static constexpr long long RefillMs = 4000;      // then one more every 4 s (15 a minute) at most
    static constexpr size_t MaxHosts = 4096;         // hosts kept at most
    static constexpr long long PruneEveryMs = 60000; // Tick prunes at most this often

    enum class Verdict {
        Take,        // answer it: the host is kept out for the delay from now
        HostBlocked, // the host's delay has not run out: dropped silently
        FloodStarts, // over the overall budget, the first time since it was last full: say so once
        Flooding,    // over the overall budget again: dropped silently
    };

    Verdict Admit(const std::string &host, long long nowMs, int delayMs);
    // Whether a request from host would be dropped by the per-host limit now.
    bool Blocked(const std::string &host, long long nowMs) const;
    // Drops every host whose delay has run out.
    void Prune(long long nowMs);
    // The main timer's call: Prune, at most once every PruneEveryMs.
    void Tick(long long nowMs);

    size_t size() const { return m_hosts.size(); }
    bool empty() const { return m_hosts.empty(); }
    void clear();

private:
    struct Entry
    {
        long long Expires = -1; // below 0: kept for the run
        unsigned long long Order = 0;
    };
    using Hosts = std::unordered_map<std::string, Entry>;
    // Drops the host from both containers; the host after it.
    Hosts::iterator Erase(Hosts::iterator it);
    void Refill(long long nowMs, long long intervalMs);

    Hosts m_hosts;                                     // by host in ASCII lower case
    std::map<unsigned long long, std::string> m_order; // the same hosts, oldest first
    unsigned long long m_nextOrder = 0;
    size_t m_pruneAt = 64; // Admit prunes when the set has grown to this
    long long m_prunedAt = 0;
    int m_tokens = Burst;
    long long m_refilledAt = 0;
    bool m_flooding = false;
};
