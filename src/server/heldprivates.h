#pragma once
// Private messages and actions whose query window was held back (too many new nicks in a short
// time, or as many query windows open as the server may open): kept per nick until the nick's
// window opens, which then shows them; they follow the nick's changes. Bounded in nicks and in
// lines per nick; what is not kept has been shown in the status window and logged all the same.
// Plain code.
#include "shared/askqueue.h"
#include "shared/commirc.h"
#include "shared/palette.h"

#include <cstddef>
#include <deque>
#include <map>
#include <string>
#include <utility>
#include <vector>

// One line as its window shows it: time stamp and codes applied, colour chosen (a highlight).
struct HeldLine
{
    std::string Text;
    TColor Colour = 0;
    bool Plain = false;  // a session stamp: no links
    bool Logged = false; // written to LogPath of its HeldQuery
};

struct HeldQuery
{
    // The log file that the held lines are written to: the one of the nick's window under the
    // nick's spelling at the time; empty while none is logged.
    std::string LogPath;
    // Where the held lines begin in that file (its size before the first logged one); -1 while
    // none is logged. The window's preload ends there, so nothing shows twice.
    long long LogStart = -1;
    // The session stamp that the log got before its first held line, as the window would have
    // written it on opening; the window shows it instead of writing one of its own.
    std::vector<HeldLine> Stamp;
    std::deque<HeldLine> Lines; // the newest MaxLines
    size_t Dropped = 0;         // older lines beyond them, shown in the status window only
};

class HeldPrivates
{
public:
    static constexpr size_t MaxNicks = 250;
    static constexpr size_t MaxLines = 100;

    // The held lines of nick, made when it has none and there is room for one more nick (created
    // is set then); nullptr when every place is taken, and full() runs for the first such nick
    // since there last was room.
    template <class Full> HeldQuery *Entry(const std::string &nick, bool &created, Full &&full)
    {
        created = false;
        if (const auto found = m_held.find(nick); found != m_held.end())
            return &found->second;
        if (!m_full.Room(m_held.size(), MaxNicks, std::forward<Full>(full)))
            return nullptr;
        created = true;
        return &m_held[nick];
    }
    // Keeps line as the newest of held; the oldest goes beyond MaxLines.
    static void Add(HeldQuery &held, HeldLine line)
    {
        held.Lines.push_back(std::move(line));
        if (held.Lines.size() > MaxLines) {
            held.Lines.pop_front();
            ++held.Dropped;
        }
    }
    // Moves nick's held lines out (its window opens); false when it has none.
    bool Take(const std::string &nick, HeldQuery &held)
    {
        const auto found = m_held.find(nick);
        if (found == m_held.end())
            return false;
        held = std::move(found->second);
        m_held.erase(found);
        return true;
    }
    // The nick's held lines go with it to newNick (a nick change, the spelling too); when newNick
    // has held lines, they follow those (and count as not logged where the two logged to
    // different files). Returns newNick's, or nullptr when nick has none.
    HeldQuery *Rename(const std::string &nick, const std::string &newNick)
    {
        const auto found = m_held.find(nick);
        if (found == m_held.end())
            return nullptr;
        HeldQuery moved = std::move(found->second);
        m_held.erase(found);
        const auto [entry, fresh] = m_held.try_emplace(newNick);
        HeldQuery &kept = entry->second;
        if (fresh) {
            kept = std::move(moved);
            return &kept;
        }
        kept.Dropped += moved.Dropped;
        for (HeldLine &line : moved.Lines) {
            line.Logged = line.Logged && moved.LogPath == kept.LogPath;
            Add(kept, std::move(line));
        }
        return &kept;
    }
    bool Holds(const std::string &nick) const { return m_held.contains(nick); }
    size_t Nicks() const { return m_held.size(); }

private:
    std::map<std::string, HeldQuery, FoldedLess> m_held;
    CapNotice m_full;
};
