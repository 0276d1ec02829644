// The CTCP flood guard: hosts with their expiry in a hashed set, and the overall budget.
#include "server/ctcpguard.h"
#include "shared/ascii.h"

#include <algorithm>

namespace {
bool Expired(long long expires, long long nowMs)
{
    return expires >= 0 && nowMs >= expires;
}
} // namespace

CtcpFloodGuard::Hosts::iterator CtcpFloodGuard::Erase(Hosts::iterator it)
{
    m_order.erase(it->second.Order);
    return m_hosts.erase(it);
}

void CtcpFloodGuard::Refill(long long nowMs, long long intervalMs)
{
    if (m_tokens >= Burst)
        return;
    // Whole intervals only, and the remainder is kept: with m_refilledAt 1000, nowMs 9500 and
    // intervalMs 4000, gained is 2 and m_refilledAt moves to 9000, so 500 ms count toward the next
    // token.
    const long long gained = nowMs > m_refilledAt ? (nowMs - m_refilledAt) / intervalMs : 0;
    if (gained <= 0)
        return;
    // A full budget leaves m_refilledAt alone, because Admit restarts it when it next takes from a
    // full budget.
    if (gained >= Burst - m_tokens) {
        m_tokens = Burst;
        m_flooding = false; // the flood is over: a new one is told again
    } else {
        m_tokens += static_cast<int>(gained);
        m_refilledAt += gained * intervalMs;
    }
}

CtcpFloodGuard::Verdict CtcpFloodGuard::Admit(const std::string &host, long long nowMs, int delayMs)
{
    const std::string key = LowerCase(host);
    auto found = m_hosts.find(key);
    if (found != m_hosts.end()) {
        if (!Expired(found->second.Expires, nowMs))
            return Verdict::HostBlocked;
        Erase(found);
    }

    // A delay of 0 or less refills at RefillMs; a delay of 1000 refills every 1000 ms.
    Refill(nowMs, delayMs > 0 ? std::min<long long>(delayMs, RefillMs) : RefillMs);
    if (m_tokens <= 0) {
        const bool first = !m_flooding;
        m_flooding = true;
        return first ? Verdict::FloodStarts : Verdict::Flooding;
    }
    // Set before the decrement, because Refill returns early while the budget is full and never
    // moves m_refilledAt then.
    if (m_tokens == Burst)
        m_refilledAt = nowMs; // the refill counts from the first request taken out of a full budget
    --m_tokens;

    // The threshold grows to twice the hosts that survive the prune, at least 64, so a set of live
    // hosts is not rescanned on every request.
    if (m_hosts.size() >= m_pruneAt) {
        Prune(nowMs);
        m_pruneAt = std::max<size_t>(64, 2 * m_hosts.size());
    }
    // Order numbers only grow, so m_order.begin() is the oldest host; expired hosts were pruned
    // first.
    while (m_hosts.size() >= MaxHosts && !m_order.empty())
        Erase(m_hosts.find(m_order.begin()->second));
    const unsigned long long order = m_nextOrder++;
    m_hosts.emplace(key, Entry{delayMs > 0 ? nowMs + delayMs : -1, order});
    m_order.emplace(order, key);
    return Verdict::Take;
}

bool CtcpFloodGuard::Blocked(const std::string &host, long long nowMs) const
{
    const auto found = m_hosts.find(LowerCase(host));
    return found != m_hosts.end() && !Expired(found->second.Expires, nowMs);
}

void CtcpFloodGuard::Prune(long long nowMs)
{
    for (auto it = m_hosts.begin(); it != m_hosts.end();) {
        if (Expired(it->second.Expires, nowMs))
            it = Erase(it);
        else
            ++it;
    }
    m_prunedAt = nowMs;
}

void CtcpFloodGuard::Tick(long long nowMs)
{
    if (!m_hosts.empty() && nowMs - m_prunedAt >= PruneEveryMs)
        Prune(nowMs);
}

void CtcpFloodGuard::clear()
{
    m_hosts.clear();
    m_order.clear();
    // The token budget, flood state and order counter are left as they are.
    m_pruneAt = 64;
}
