// The list modes of a channel (bans, exceptions, invitations, whatever the network file's [Lists]
// lines name): the entries of each list gathered for their channel window until the list's end
// numeric applies them, the fetch of one list after the other after a join, the errors that end
// a fetch, and the address requests that follow it.
#include "server/serverconnection.h"
#include "chat/childwin.h"
#include "chat/nicklist.h"
#include "commands/commandtext.h"

#include <QPointer>
#include <algorithm>

void TServerConnection::OnListModeEntry(const ServerLine &line, const std::string &letter)
{
    if (letter.size() != 1)
        return; // a [Lists] line without a single letter names no mode
    const std::string &channel = line.Arg(1), &mask = line.Arg(2); // after the own nick
    TMDIChild *window = nullptr;
    if (!Ui.FindChatWindow(channel, window, false) || window->Kind() != wkChannel)
        return;
    window->Channel().AddPendingListEntry(letter + " " + mask);
}

void TServerConnection::OnListModeEnd(const ServerLine &line, const std::string &letter)
{
    if (letter.size() != 1)
        return;
    const char c = letter[0];
    const std::string &channel = line.Arg(1); // after the own nick
    TMDIChild *window = nullptr;
    if (!Ui.FindChatWindow(channel, window, false) || window->Kind() != wkChannel)
        return;
    QPointer<TMDIChild> guard(window);

    // The gathered entries of this letter replace the known ones; they are applied from the last
    // to the first, as one change each, and the full list is traced once at the end.
    ChannelState &state = window->Channel();
    state.ClearModeEntries(c);
    std::set<std::string> &pending = state.PendingListEntries;
    const auto first = pending.lower_bound(letter);
    auto last = first;
    while (last != pending.end() && !last->empty() && (*last)[0] == c)
        ++last;
    std::vector<std::string> entries(first, last);
    pending.erase(first, last);
    const bool debugging = ProfileBool("Debugging", false);
    // A list letter's entry is appended as "+letter mask" would append it, without the trace of
    // all entries after each one (a long list with debugging on would show its square).
    for (auto it = entries.rbegin(); it != entries.rend() && guard; ++it) {
        const std::string &entry = *it;
        const std::string mask = entry.size() > 2 ? entry.substr(2) : std::string();
        if (ChanModes[0].find(c) == std::string::npos) {
            window->ProcessModeChange("+" + entry);
            continue;
        }
        if (debugging)
            Ui.ShowStatus("Parsing mode string: +" + letter + " " + mask, NamedColor("Debug"));
        window->AddListEntry(c, mask);
    }
    if (!guard)
        return;
    const ChannelState &known = window->Channel();
    if (debugging)
        for (const std::string &entry : known.Modes)
            Ui.ShowStatus(entry, NamedColor("Debug"));

    if (known.ListModesSynced) {
        // A list asked for after the fetch (by the user): it only refreshes the entries.
        window->MarkListModesSynced();
        return;
    }
    // While the fetch waits for one letter, the end of another list (one the user asked for)
    // does not move it on.
    if (known.ListModeFetchLetter != 0 && known.ListModeFetchLetter != c)
        return;
    window->ContinueListModeFetch(c);
}

void TServerConnection::OnListModeError(const ServerLine &line)
{
    const std::string &numeric = line.Command;
    const std::string &subject = line.Arg(1); // after the own nick
    if (subject.empty())
        return;
    TMDIChild *target = nullptr;
    if (numeric == "472") {
        // Unknown mode letter: the oldest fetch that waits for that letter.
        if (subject.size() != 1)
            return;
        for (TMDIChild *window : Ui.ChatWindows()) {
            if (window->Kind() != wkChannel)
                continue;
            const ChannelState &channel = window->Channel();
            if (!channel.ListModesSynced && channel.ListModeFetchLetter == subject[0]) {
                target = window;
                break;
            }
        }
    } else {
        // Errors about the channel itself (not a channel operator, not on the channel, ...).
        TMDIChild *window = nullptr;
        if (IsChannelName(subject) && Ui.FindChatWindow(subject, window, false) && window->Kind() == wkChannel &&
            !window->Channel().ListModesSynced && window->Channel().ListModeFetchLetter != 0)
            target = window;
    }
    if (target)
        target->ContinueListModeFetch(target->Channel().ListModeFetchLetter);
}

void TServerConnection::RequestNextUserhost()
{
    if (PendingUserhost != 0)
        return;
    // Each channel's list keeps whom it asked for; its walk goes on after the member asked for
    // last, so a large channel is walked once, and a member who rejoins is asked for again.
    for (TMDIChild *window : Ui.ChatWindows()) {
        if (window->Kind() != wkChannel)
            continue;
        if (const TNickRecord *record = NickListNextAddressRequest(window->NickList)) {
            const std::string nick = record->Nick;
            QPointer<TMDIChild> guard(window);
            const unsigned long long dropped = LinesDropped;
            {
                QueryLines query(*this); // follows from the joins: waits its turn, paced
                Ui.ProcessCommand("/USERHOST " + CommandText::Literal(nick));
            }
            // A request that was not queued leaves the member to be asked for again.
            if (guard && LinesDropped == dropped)
                NickListAddressAsked(guard->NickList, nick);
            return;
        }
    }
}
