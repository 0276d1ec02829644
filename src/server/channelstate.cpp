// A channel's modes, gathered names and list-mode fetch (server/channelstate.h).
#include "server/channelstate.h"

#include <algorithm>

void ChannelState::KeepListEntries(const std::string &listModes)
{
    std::erase_if(Modes, [&listModes](const std::string &entry) {
        return entry.empty() || listModes.find(entry[0]) == std::string::npos;
    });
}

void ChannelState::ClearModeEntries(char letter)
{
    std::erase_if(Modes, [letter](const std::string &entry) { return !entry.empty() && entry[0] == letter; });
}

void ChannelState::AddPendingListEntry(const std::string &entry)
{
    if (PendingListEntries.size() < MaxPendingListEntries)
        PendingListEntries.insert(entry);
}

void ChannelState::ClearModes()
{
    Modes.clear();
    PendingListEntries.clear();
    ListModesSynced = false;
    ListModeFetchLetter = 0;
    NamesRequested = false;
}
