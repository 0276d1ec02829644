#pragma once
// How many windows the server's lines may open in a short time. A burst of private messages from
// new nicks, or of joins that the server makes for the client, opens a few windows and then is held
// back until the rate falls; the client says so once per burst. Plain code: the caller passes the
// time, so a test can run it on a clock of its own.
#include <cstddef>
#include <cstdint>
#include <deque>

class WindowBudget
{
public:
    // At most limit windows within any periodMs milliseconds.
    WindowBudget(size_t limit, int64_t periodMs) : m_limit(limit), m_period(periodMs) {}

    // Whether one more window may open at now (milliseconds of a steady clock); when it may, it
    // counts.
    bool Take(int64_t now)
    {
        while (!m_opened.empty() && now - m_opened.front() >= m_period)
            m_opened.pop_front();
        if (m_opened.size() >= m_limit)
            return false;
        m_opened.push_back(now);
        m_told = false;
        return true;
    }
    // After a refusal: true the first time since a window last opened, so that the hold is said
    // once per burst.
    bool FirstHeld()
    {
        if (m_told)
            return false;
        m_told = true;
        return true;
    }

private:
    size_t m_limit;
    int64_t m_period;
    std::deque<int64_t> m_opened; // when the windows of the last period opened, oldest first
    bool m_told = false;
};
