#pragma once
// The command table: entries of the command files, their parts, the lookup of a command text, and
// the call that a matched command makes.
//
// An entry is NAME[:SPEC...][>BODY] (its help text, after "#", is cut off when the table is
// loaded). NAME is the command as typed, with its "/", and may hold a blank ("/DCC SEND"); each SPEC
// names one parameter ("CHANNEL", "FILE", "[optional]" or any word, which a prompt shows); a BODY
// makes the entry an alias whose %%1%% to %%15%% stand for the parameters.
#include <string>
#include <vector>

class CommandText;

// The most parameters a command has; entries with more specs are refused when the table is loaded.
inline constexpr int MaxCommandParameters = 15;

struct CommandEntry
{
    std::string Name;               // as written in the file
    std::vector<std::string> Specs; // in order; empty specs left out, enclosing quotes removed
    bool IsAlias = false;           // the entry has a ">"
    std::string Body;               // the text after the first ">"
};

// The parts of one entry of CommandList.
CommandEntry ParseCommandEntry(const std::string &entry);

// The NAME of an entry in upper case: the text before the first ">", then before the first ":".
std::string CommandEntryName(const std::string &entry);

// The entry a command text names, searched from the last entry to the first (so the longer of two
// names that begin alike wins, and of two entries of one name the later one): the first whose NAME,
// ignoring case, begins the text and is followed by a blank or the end of the text. The bytes that
// match the name must be the user's own (literal text never names a command). -1 when none matches.
int FindCommandEntry(const std::vector<std::string> &list, const CommandText &line);

// Takes the entries with more than MaxCommandParameters specs out of a loaded table (and their
// help texts, which run in step). Returns the names of the refused entries, in table order.
std::vector<std::string> RefuseOversizedEntries(std::vector<std::string> &list, std::vector<std::string> &help);

// A matched command that is carried out by built-in behaviour: what a built-in command reads.
// The parameters are final values: variables have been expanded and quotes removed. A built-in that
// puts them into further command text passes them as CommandText::Literal, so they are not split
// or expanded a second time.
struct CommandCall
{
    std::string Name;                // the matched NAME in upper case, such as "/DCC SEND"
    std::vector<std::string> Params; // p1, p2, ... (at most MaxCommandParameters)
    std::string CurrentWindow;       // the window name of the active chat window ("" without one)
    std::string CurrentChannel;      // the same when that window is a channel window, else ""

    // Parameter number (1-based); "" when it was not given.
    std::string Param(int number) const
    {
        return number >= 1 && static_cast<size_t>(number) <= Params.size() ? Params[static_cast<size_t>(number) - 1]
                                                                           : std::string();
    }
};
