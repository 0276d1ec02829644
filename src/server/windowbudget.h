#pragma once
// How many windows the server's lines may open in a short time. A burst of private messages from
// new nicks, or of joins that the server makes for the client, opens windows up to the limit and
// then is held back until the rate falls; the client says so once per flood. Plain code: the
// caller passes the time, so a test can run it on a clock of its own.
#include <cstddef>
#include <cstdint>
#include <deque>

class WindowBudget
{
public:
    // At most limit windows within any periodMs milliseconds.
    WindowBudget(size_t limit, int64_t periodMs) : m_limit(limit), m_period(periodMs) {}

    // Whether one more window may open at now (milliseconds of a steady clock); when it may, it
    // counts. When it may not, say() runs for the first refusal of a flood: a refusal after a
    // whole period without one. A long flood, in which a window opens now and then as the
    // period moves on, is said once.
    template <class Say> bool Take(int64_t now, Say &&say)
    {
        while (!m_opened.empty() && now - m_opened.front() >= m_period)
            m_opened.pop_front();
        if (m_opened.size() < m_limit) {
            m_opened.push_back(now);
            return true;
        }
        if (!m_refused || now - m_lastRefusal >= m_period)
            say();
        m_refused = true;
        m_lastRefusal = now;
        return false;
    }

    // Whether a flood is on at now: a refusal came within the last period.
    bool Flooding(int64_t now) const { return m_refused && now - m_lastRefusal < m_period; }

    size_t Limit() const { return m_limit; }
    int64_t Period() const { return m_period; }

private:
    size_t m_limit;
    int64_t m_period;
    std::deque<int64_t> m_opened; // when the windows of the last period opened, oldest first
    bool m_refused = false;       // a refusal came, at m_lastRefusal
    int64_t m_lastRefusal = 0;
};
