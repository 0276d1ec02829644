// A channel's modes, gathered names and list-mode fetch (server/channelstate.h).
#include "server/channelstate.h"

#include <algorithm>

namespace {

unsigned char FirstByte(const std::string &entry)
{
    return entry.empty() ? 0 : static_cast<unsigned char>(entry[0]);
}

} // namespace

// Rebuilds every letter's count from Modes in one pass, since erase_if removes entries of many
// letters at once without saying which.
void ChannelState::CountEntries()
{
    m_entries.fill(0);
    for (const std::string &entry : Modes)
        ++m_entries[FirstByte(entry)];
}

void ChannelState::KeepListEntries(const std::string &listModes)
{
    std::erase_if(Modes, [&listModes](const std::string &entry) {
        return entry.empty() || listModes.find(entry[0]) == std::string::npos;
    });
    CountEntries();
}

void ChannelState::ClearModeEntries(char letter)
{
    std::erase_if(Modes, [letter](const std::string &entry) { return !entry.empty() && entry[0] == letter; });
    // The count is set to 0 rather than lowered, because every entry of the letter has just been
    // erased; removing the letter from m_dropsSaid lets FirstDropOf report its next drop again.
    m_entries[static_cast<unsigned char>(letter)] = 0;
    std::erase(m_dropsSaid, letter);
}

void ChannelState::AddModeEntry(const std::string &entry)
{
    Modes.push_back(entry);
    ++m_entries[FirstByte(entry)];
}

bool ChannelState::AddListEntry(char letter, const std::string &mask)
{
    // With MaxListEntries at 1000, a letter that already has 1000 entries has its next mask
    // refused, and the caller gets false.
    if (m_entries[static_cast<unsigned char>(letter)] >= MaxListEntries)
        return false;
    AddModeEntry(std::string(1, letter) + "=" + mask);
    return true;
}

void ChannelState::RemoveListEntry(char letter, const std::string &mask)
{
    // std::erase returns how many equal entries it removed, so two copies of "b=x" lower the count
    // of 'b' by 2, matching Modes.
    m_entries[static_cast<unsigned char>(letter)] -= std::erase(Modes, std::string(1, letter) + "=" + mask);
}

bool ChannelState::FirstDropOf(char letter)
{
    if (m_dropsSaid.find(letter) != std::string::npos)
        return false;
    m_dropsSaid += letter;
    return true;
}

void ChannelState::AddPendingListEntry(const std::string &entry)
{
    // Once the bound is reached, new entries are dropped silently; std::set ignores an entry that
    // is already there.
    if (PendingListEntries.size() < MaxPendingListEntries)
        PendingListEntries.insert(entry);
}

void ChannelState::ClearModes()
{
    Modes.clear();
    m_entries.fill(0);
    m_dropsSaid.clear();
    PendingListEntries.clear();
    ListModesSynced = false;
    ListModeFetchLetter = 0;
    NamesRequested = false;
}
