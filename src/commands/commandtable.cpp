/*
 * Splits command-table entries into their parts, finds the entry that a command text names, and
 * drops entries with too many specs. ParseCommandEntry and CommandEntryName both cut the head at
 * the first ">" with HeadOf, so a ":" inside an alias body never starts a spec. FindCommandEntry
 * compares the upper-cased names against the typed text. RefuseOversizedEntries compacts the table
 * and its parallel help list in place.
 */
#include "commands/commandtable.h"

#include "commands/commandtext.h"
#include "shared/commirc.h"

namespace {
std::string HeadOf(const std::string &entry)
{
    return entry.substr(0, entry.find('>'));
}
} // namespace

CommandEntry ParseCommandEntry(const std::string &entry)
{
    CommandEntry result;
    const size_t arrow = entry.find('>');
    if (arrow != std::string::npos) {
        result.IsAlias = true;
        result.Body = entry.substr(arrow + 1);
    }
    const std::string head = HeadOf(entry);
    const size_t colon = head.find(':');
    result.Name = head.substr(0, colon);
    if (colon == std::string::npos)
        return result;
    // specs keeps its leading ":"; the loop runs while any byte other than ":" is left, so
    // trailing colons end it and empty specs are skipped.
    std::string specs = head.substr(colon);
    while (specs.find_first_not_of(':') != std::string::npos) {
        const std::string spec = TrimBlanks(CutToken(specs, ':'));
        if (!spec.empty())
            result.Specs.push_back(spec);
    }
    return result;
}

std::string CommandEntryName(const std::string &entry)
{
    const std::string head = HeadOf(entry);
    return UpperCase(head.substr(0, head.find(':')));
}

int FindCommandEntry(const std::vector<std::string> &list, const CommandText &line)
{
    // The added blank lets "/JOIN" match a bare "/JOIN" and keeps "/J" from matching "/JOIN #a",
    // whose third byte is "O", not a blank.
    const std::string typed = UpperCase(line.text()) + " ";
    for (size_t i = list.size(); i-- > 0;) {
        const std::string name = CommandEntryName(list[i]);
        if (typed.size() < name.size() + 1 || typed.compare(0, name.size() + 1, name + " ") != 0)
            continue;
        if (!line.allOwn(0, name.size()))
            continue;
        return static_cast<int>(i);
    }
    return -1;
}

std::vector<std::string> RefuseOversizedEntries(std::vector<std::string> &list, std::vector<std::string> &help)
{
    std::vector<std::string> refused;
    size_t kept = 0;
    for (size_t i = 0; i < list.size(); ++i) {
        const CommandEntry entry = ParseCommandEntry(list[i]);
        if (entry.Specs.size() > static_cast<size_t>(MaxCommandParameters)) {
            refused.push_back(entry.Name);
            continue;
        }
        // Kept entries move down over refused ones; help may be shorter than list, so only
        // existing help texts move.
        if (kept != i) {
            list[kept] = std::move(list[i]);
            if (i < help.size())
                help[kept] = std::move(help[i]);
        }
        ++kept;
    }
    list.resize(kept);
    if (help.size() > kept)
        help.resize(kept);
    return refused;
}
