#pragma once
// What the client knows of one joined channel beyond its members: the channel's modes, the names
// of the 353 replies gathered until their 366, and the fetch of the list modes after the join.
// The connection keeps one per channel window (TServerConnection::Channel); the window shows it.
#include <array>
#include <cstddef>
#include <set>
#include <string>
#include <vector>

class ChannelState
{
public:
    // The channel's modes: one entry per set mode and per list entry, the mode letter, "=" and
    // the parameter ("b=mask", "k=key", "l=50", "n=" for a mode without one), in the order set.
    // Changed through the functions below, which keep the count of each letter's entries.
    std::vector<std::string> Modes;
    // The most entries kept of one list mode (bans, exceptions, invitations ...): more than any
    // network lets a channel have, so only a server that sends list entries without end meets it.
    static constexpr size_t MaxListEntries = 1000;
    // List entries ("letter mask") gathered until their end numeric: sorted, no duplicates, at
    // most MaxPendingListEntries of them (a list whose end never comes cannot grow it further).
    std::set<std::string> PendingListEntries;
    static constexpr size_t MaxPendingListEntries = 10000;
    // Every list mode of the channel has been fetched once since the join.
    bool ListModesSynced = false;
    // The list mode asked for by the fetch and not answered yet; 0 while no fetch runs.
    char ListModeFetchLetter = 0;

    // The names of the channel's 353 replies, gathered until their 366.
    std::string NamesBuffer;
    // The next names list replaces the members instead of updating them (after the own JOIN).
    bool NamesReplace = false;
    // A "/NAMES" that a mode change sent has not had its 366 yet: further changes send none, since
    // the answer to the one in flight already shows them.
    bool NamesRequested = false;

    // Drops every entry whose letter is not one of listModes (right before a 324 listing is applied).
    void KeepListEntries(const std::string &listModes);
    // Drops every entry of one mode letter.
    void ClearModeEntries(char letter);
    // Appends the entry of a mode that is not a list mode ("k=key", "n=").
    void AddModeEntry(const std::string &entry);
    // Appends a list entry (letter "=" mask) unless the letter has MaxListEntries already: false
    // then.
    bool AddListEntry(char letter, const std::string &mask);
    // Removes every entry that is letter "=" mask.
    void RemoveListEntry(char letter, const std::string &mask);
    // True the first time a list-mode entry of the letter was dropped for the bound, until that
    // letter's entries are cleared: the dropping is said once.
    bool FirstDropOf(char letter);
    // Adds a gathered list entry ("b mask") unless it is there already or the bound is reached.
    void AddPendingListEntry(const std::string &entry);
    // Forgets the modes, the gathered entries, the fetch and the names request in flight.
    void ClearModes();

private:
    void CountEntries();
    std::array<size_t, 256> m_entries{}; // the entries of Modes by their first byte
    std::string m_dropsSaid;             // letters whose dropped entries were said
};
