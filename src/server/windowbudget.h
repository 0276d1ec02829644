#pragma once
// How many windows the server's lines may open in a short time. A burst of private messages from
// new nicks, or of joins that the server makes for the client, opens a few windows and then is held
// back until the rate falls; the client says so once per burst. Plain code: the caller passes the
// time, so a test can run it on a clock of its own.
#include "shared/askqueue.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <utility>

class WindowBudget
{
public:
    // At most limit windows within any periodMs milliseconds.
    WindowBudget(size_t limit, int64_t periodMs) : m_limit(limit), m_period(periodMs) {}

    // Whether one more window may open at now (milliseconds of a steady clock); when it may, it
    // counts. When it may not, say() runs for the first refusal since a window last opened, so
    // that the hold is said once per burst.
    template <class Say> bool Take(int64_t now, Say &&say)
    {
        while (!m_opened.empty() && now - m_opened.front() >= m_period)
            m_opened.pop_front();
        if (!m_held.Room(m_opened.size(), m_limit, std::forward<Say>(say)))
            return false;
        m_opened.push_back(now);
        return true;
    }

private:
    size_t m_limit;
    int64_t m_period;
    std::deque<int64_t> m_opened; // when the windows of the last period opened, oldest first
    CapNotice m_held;
};
