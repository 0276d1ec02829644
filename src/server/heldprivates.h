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
    bool Logged = false; // written to LogPath
    // The log file of the nick's window under the name the line came under: the line is written
    // there, once, whatever names the nick takes later.
    std::string LogPath;
};

// A log file that held lines were written to.
struct HeldLog
{
    // Its size before the first held line written there: a window that logs to it and opens
    // with them ends its preload there, so nothing shows twice.
    long long Start = 0;
    // The session stamp written before that line, as the window would have written it on
    // opening; the window shows it instead of writing one of its own.
    std::vector<HeldLine> Stamp;
    size_t Lines = 0; // the kept lines written there
};

struct HeldQuery
{
    // The files that kept lines were written to, by path.
    std::map<std::string, HeldLog> Logs;
    std::deque<HeldLine> Lines; // the newest MaxLines
    size_t Dropped = 0;         // older lines beyond them, shown in the status window only
    // The file's entry in Logs, or nullptr.
    const HeldLog *LogOf(const std::string &path) const
    {
        const auto found = Logs.find(path);
        return found == Logs.end() ? nullptr : &found->second;
    }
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
    // Keeps line as the newest of held; the oldest goes beyond MaxLines (and its file's entry
    // with the last line written there).
    static void Add(HeldQuery &held, HeldLine line)
    {
        held.Lines.push_back(std::move(line));
        if (held.Lines.size() > MaxLines) {
            const HeldLine &oldest = held.Lines.front();
            if (oldest.Logged)
                if (const auto log = held.Logs.find(oldest.LogPath); log != held.Logs.end() && --log->second.Lines == 0)
                    held.Logs.erase(log);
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
    // has held lines, they follow those. Each line stays where it was logged, or is logged later
    // where it came. Returns newNick's, or nullptr when nick has none.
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
        for (auto &[path, log] : moved.Logs) {
            const auto [same, added] = kept.Logs.try_emplace(path, std::move(log));
            if (added)
                continue;
            // Both wrote there: the window's preload ends before the first of them.
            HeldLog &both = same->second;
            both.Lines += log.Lines;
            if (log.Start < both.Start) {
                both.Start = log.Start;
                both.Stamp = std::move(log.Stamp);
            }
        }
        for (HeldLine &line : moved.Lines)
            Add(kept, std::move(line));
        return &kept;
    }
    bool Holds(const std::string &nick) const { return m_held.contains(nick); }
    size_t Nicks() const { return m_held.size(); }

private:
    std::map<std::string, HeldQuery, FoldedLess> m_held;
    CapNotice m_full;
};
