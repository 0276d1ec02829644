/*
 * Keeps a queue of sent lines awaiting a server reply, oldest first, with a tick counter that sets
 * each entry's deadline. Sent splits a line into words and sorts it into a known query: its
 * subject channel, the numerics that end it, and any list-mode letter. Any other line is still
 * queued, with nothing to match, so only its short deadline or a later entry's answer removes it.
 * Answer scans the queue in order and, at the first match, drops that entry and every one before
 * it. Tick advances the counter and drops every entry whose deadline has passed.
 */
#include "server/outstandingqueries.h"

#include "server/serverline.h"
#include "shared/ascii.h"
#include "shared/commirc.h"

#include <algorithm>
#include <string_view>

namespace {
std::vector<std::string_view> Words(std::string_view line)
{
    std::vector<std::string_view> words;
    while (!line.empty()) {
        const size_t blank = line.find(' ');
        // A blank at position 0 (a doubled or leading blank) adds no empty word. A ":" trailing
        // part is not joined, so "TOPIC #c :text" gives three words and is no known query.
        if (blank != 0)
            words.push_back(line.substr(0, blank));
        if (blank == std::string_view::npos)
            break;
        line.remove_prefix(blank + 1);
    }
    return words;
}

// The end numeric of list mode letter in the [Lists] lines ("b=367,368" gives 368 for b).
std::string ListEndNumeric(char letter, const std::vector<std::string> &listModes)
{
    for (const std::string &entry : listModes)
        if (entry.size() > 2 && entry[0] == letter && entry[1] == '=') {
            const size_t comma = entry.find(',');
            // An entry without a comma gives "", which no three-digit numeric equals, so such a
            // list query ends only by a 472 or its deadline.
            return comma == std::string::npos ? std::string() : entry.substr(comma + 1);
        }
    return {};
}

bool IsNumeric(const std::string &command)
{
    return command.size() == 3 && std::all_of(command.begin(), command.end(), [](char c) { return c >= '0' && c <= '9'; });
}
} // namespace

void OutstandingQueries::Sent(const std::string &line, const std::vector<std::string> &listModes,
                              const std::string &chanTypes)
{
    const std::vector<std::string_view> words = Words(line);
    Out out;
    bool known = false;
    if (!words.empty()) {
        const std::string_view verb = words[0];
        const std::string_view first = words.size() > 1 ? words[1] : std::string_view();
        const bool channel = !first.empty() && chanTypes.find(first[0]) != std::string::npos;
        if (SameText(verb, "MODE") && channel && words.size() == 2) {
            out = {std::string(first), {"324", ""}, 0, 0};
            known = true;
        } else if (SameText(verb, "MODE") && channel && words.size() == 3) {
            std::string_view letters = words[2];
            // "+b" and "b" both give a list fetch. "+bb" or "-b" does not, and the line falls to
            // the short deadline.
            if (!letters.empty() && letters[0] == '+')
                letters.remove_prefix(1);
            if (letters.size() == 1) {
                out = {std::string(first), {ListEndNumeric(letters[0], listModes), ""}, letters[0], 0};
                known = true;
            }
        } else if (SameText(verb, "MODE") && !channel && words.size() == 2) {
            out = {std::string(), {"221", ""}, 0, 0}; // the own user modes
            known = true;
        } else if (SameText(verb, "USERHOST")) {
            out = {std::string(), {"302", ""}, 0, 0};
            known = true;
        } else if (SameText(verb, "NAMES") && channel) {
            out = {std::string(first), {"366", ""}, 0, 0};
            known = true;
        } else if (SameText(verb, "TOPIC") && channel && words.size() == 2) {
            out = {std::string(first), {"331", "332"}, 0, 0};
            known = true;
        }
    }
    // A query sent at tick 5 is due at tick 25 (20 ticks), or at tick 7 (2 ticks) if nothing in it
    // can be matched.
    out.Due = m_ticks + (known ? AnswerTicks : UnmatchedTicks);
    m_out.push_back(std::move(out));
}

bool OutstandingQueries::Answer(const ServerLine &line)
{
    if (m_out.empty() || !IsNumeric(line.Command))
        return false;
    const std::string &numeric = line.Command;
    const std::string &about = line.Arg(1); // after the own nick
    // Only 4xx and 5xx numerics can refuse a query. An error ends a query only when it names the
    // query's channel, or is a 472 naming its list letter.
    const bool error = numeric[0] == '4' || numeric[0] == '5';
    for (size_t i = 0; i < m_out.size(); ++i) {
        const Out &out = m_out[i];
        // An empty subject, as for USERHOST or the own user modes, matches a reply about anyone.
        const bool subject = out.Subject.empty() || CompareFolded(about, out.Subject) == 0;
        const bool ends = !numeric.empty() && (numeric == out.Numerics[0] || numeric == out.Numerics[1]);
        const bool refused = error && ((!out.Subject.empty() && subject)
                                       || (out.Letter != 0 && numeric == "472" && about.size() == 1 && about[0] == out.Letter));
        if ((ends && subject) || refused) {
            // With [MODE #a, NAMES #b] out, "366 me #b" matches at i = 1 and erases both entries.
            m_out.erase(m_out.begin(), m_out.begin() + static_cast<std::ptrdiff_t>(i) + 1);
            return true;
        }
    }
    return false;
}

bool OutstandingQueries::Tick()
{
    ++m_ticks;
    // remove_if keeps the order of the entries that stay. An entry due at 25 goes on the tick that
    // brings the counter to 25.
    const auto overdue = std::remove_if(m_out.begin(), m_out.end(), [this](const Out &out) { return out.Due <= m_ticks; });
    const bool any = overdue != m_out.end();
    m_out.erase(overdue, m_out.end());
    return any;
}
