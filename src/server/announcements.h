#pragma once
// Highlighted lines and new windows while the program is in the background are announced with a
// balloon and the beep. A burst of them (a crowd mentioning the user, a bouncer replaying its
// channels) is announced once, naming how many: what comes is gathered here and the main timer
// announces it on a tick when nothing new came since the tick before, or when the first of it has
// waited GatherMs; after an announcement the next waits GatherMs, so a long flood is announced
// every few seconds and a line a few seconds after the last announcement still gets its own.
// Plain code: the caller passes the time.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

class AnnouncementBurst
{
public:
    enum Kind { Highlight, NewWindow, Kinds };
    static constexpr int64_t GatherMs = 2000;

    // What one announcement says: how many of each kind, and the title and text of the first of
    // each (what an announcement of that one alone shows).
    struct Gathered
    {
        std::array<size_t, Kinds> Count{};
        std::array<std::string, Kinds> Title, Text;
        size_t Total() const { return Count[Highlight] + Count[NewWindow]; }
    };

    void Add(Kind kind, const std::string &title, const std::string &text, int64_t now)
    {
        if (m_gathered.Total() == 0)
            m_first = now;
        if (m_gathered.Count[kind]++ == 0) {
            m_gathered.Title[kind] = title;
            m_gathered.Text[kind] = text;
        }
        m_fresh = true;
    }

    bool Empty() const { return m_gathered.Total() == 0; }
    // What is gathered goes unannounced (the user has seen it).
    void Drop()
    {
        m_gathered = Gathered();
        m_fresh = false;
    }

    // At a main-timer tick: whether what is gathered is announced now; when it is, it is taken
    // into out and counts as announced at now.
    bool TakeDue(int64_t now, Gathered &out)
    {
        const bool fresh = std::exchange(m_fresh, false);
        if (Empty())
            return false;
        if (m_announced && now - m_lastAnnounced < GatherMs)
            return false;
        if (fresh && now - m_first < GatherMs)
            return false; // the burst goes on
        out = std::move(m_gathered);
        m_gathered = Gathered();
        m_announced = true;
        m_lastAnnounced = now;
        return true;
    }

private:
    Gathered m_gathered;
    int64_t m_first = 0;        // when the first of m_gathered came
    bool m_fresh = false;       // something came since the last tick
    bool m_announced = false;   // an announcement was made, at m_lastAnnounced
    int64_t m_lastAnnounced = 0;
};
