// Channel and user events: joins, parts, quits, nick changes, kicks, topics and the topic replies,
// the names list of a channel, mode changes and the channel-mode reply, invitations, and the
// stored address of every nick. Each handler keeps the nick lists, the window names and the own
// nick in step and shows one event line per affected channel (in the status window instead when
// the profile's "ChatOnly" is on).
#include "server/serverconnection.h"
#include "server/targetnick.h"
#include "chat/childwin.h"
#include "chat/nicklist.h"
#include "commands/commandtext.h"
#include "platform/prompts.h"
#include "server/serverline.h"
#include "shared/settingsstore.h"
#include "shared/texts.h"

#include <QPointer>
#include <QTimer>
#include <exception>

namespace {

// The names of one channel gathered beyond this many bytes are put into the list at once, so a
// server that never ends its names list cannot grow the buffer without bound.
constexpr size_t kMaxNamesBuffer = 1024 * 1024;

using WindowRefs = std::vector<QPointer<TMDIChild>>;

// The open chat windows, held so that a window closed during a walk is skipped, not touched.
WindowRefs OpenWindows(const TServerConnection &form)
{
    const std::vector<TMDIChild *> windows = form.Ui.ChatWindows();
    return WindowRefs(windows.begin(), windows.end());
}

// The channel window of that name; nullptr when there is none (or the name is some other window).
TMDIChild *ChannelWindow(TServerConnection &form, const std::string &channel)
{
    TMDIChild *window = nullptr;
    if (channel.empty() || !form.Ui.FindChatWindow(channel, window, false) || !window)
        return nullptr;
    return window->Kind() == wkChannel ? window : nullptr;
}

// Shows an event line of a channel: in its window, or in the status window with "ChatOnly".
// Topics keep their links marked; other events show neither highlights nor links.
void ShowEvent(TServerConnection &form, TMDIChild *window, const std::string &text, const char *colour,
               bool markLinks = false)
{
    if (form.ProfileBool("ChatOnly", false))
        form.Ui.ShowStatus(text, form.NamedColor(colour));
    else
        window->AddLine(text, form.NamedColor(colour), true, !markLinks);
}

// A name the server sent that may go into a JOIN line: a channel name without blanks, commas
// (which would name several channels) or control bytes.
bool JoinableChannel(const std::string &channel, const std::string &chanTypes)
{
    return IsChannelName(channel, chanTypes) && IsPlainName(channel);
}

// A new nick that can name a member and a window: a nick that can be a line's target (so the own
// nick never becomes one that no line can name), not a channel name, and neither "!" nor "@":
// those cut a sender's address, and a window name starting with "!" is a DCC chat's.
bool UsableNick(const std::string &nick, const std::string &chanTypes)
{
    if (!UsableAsTarget(nick) || IsChannelName(nick, chanTypes))
        return false;
    return nick.find_first_of("!@") == std::string::npos;
}

// One member of a names list: the highest prefix symbol in front of the nick (a server that lists
// several symbols puts the highest first) and the nick up to a "!" of a full address.
TNickRecord NamesEntry(const std::string &token, const std::string &symbols)
{
    size_t start = 0;
    while (start < token.size() && symbols.find(token[start]) != std::string::npos)
        ++start;
    TNickRecord record;
    if (start > 0)
        record.Prefix = token.substr(0, 1);
    const size_t bang = token.find('!', start);
    record.Nick = token.substr(start, bang == std::string::npos ? std::string::npos : bang - start);
    return record;
}

// Back in the channel of a window that stayed: the next names list replaces its members, and
// the window is on line again.
void BackInChannel(TMDIChild *window)
{
    ChannelState &state = window->Channel();
    state.NamesBuffer.clear();
    state.NamesReplace = true;
    window->LeftChannel = false;
    window->SetOffLine(false);
}

// Puts the gathered names of a channel into its nick list. The first list after the own JOIN
// replaces the members (keeping the addresses already known of those still listed); every later
// one updates prefixes and adds the missing members.
void ApplyNames(TServerConnection &form, TMDIChild *window)
{
    ChannelState &channel = window->Channel();
    const std::string names = std::move(channel.NamesBuffer);
    channel.NamesBuffer.clear();
    std::vector<TNickRecord> records;
    records.reserve(names.size() / 8 + 1);
    size_t pos = 0;
    while (pos < names.size()) {
        size_t end = names.find(' ', pos);
        if (end == std::string::npos)
            end = names.size();
        if (end > pos) {
            TNickRecord record = NamesEntry(names.substr(pos, end - pos), form.Prefix[1]);
            if (!record.Nick.empty())
                records.push_back(std::move(record));
        }
        pos = end + 1;
    }

    TRedrawGuard lock(form.Ui);
    form.AddressesMayBeMissing();
    if (channel.NamesReplace) {
        channel.NamesReplace = false;
        for (TNickRecord &record : records) {
            if (const TNickRecord *known = NickListFind(window->NickList, record.Nick)) {
                record.User = known->User;
                record.Host = known->Host;
            }
        }
        NickListClear(window->NickList);
    }
    NickListAddBulk(window->NickList, records, true);
}

} // namespace

// ---------------------------------------------------------------- joins and parts

void TServerConnection::OnJoin(const ServerLine &line)
{
    const std::string &nick = line.Sender.Nick, &user = line.Sender.User, &host = line.Sender.Host;
    TMDIChild *window = nullptr;
    if (Ui.FindChatWindow(nick, window, false) && window)
        window->SetOffLine(false); // the partner is on line again

    const std::string &channel = line.Arg(0);
    window = nullptr;
    if (SameNick(nick, CurrentNick)) {
        // Only a channel name may open a channel window.
        if (!JoinableChannel(channel, ChanTypes))
            return;
        // Joins the user asked for always open. A join the server makes by itself opens at
        // whatever rate it comes; beyond the most windows open, its window is held back without a
        // line to the server: the client stays in the channel, the user's JOIN of it opens it.
        const bool asked = JoinsAsked.erase(channel) > 0;
        if (ChannelsJoined.size() < MaxJoinsAsked)
            ChannelsJoined.insert(channel);
        if (!Ui.FindChatWindow(channel, window, false) && !asked
            && !ChannelWindowsFull.Room(Channels.size(), MaxChannelWindows, [&] {
                   Ui.ShowStatus(Lang(Text::ChannelWindowsFull, channel, std::to_string(Channels.size())),
                                 NamedColor("Error"));
               })) {
            if (HeldChannels.size() < MaxJoinsAsked)
                HeldChannels.try_emplace(channel, false);
            return;
        }
        HeldChannels.erase(channel);
        const bool existed = Ui.FindChatWindow(channel, window, true);
        if (!window || window->Kind() != wkChannel)
            return;
        if (existed) {
            // Back in a channel whose window stayed (rejoin after a kick or a reconnect): what it
            // knew of the channel is asked for again. The topic starts empty: a channel without
            // one gets no topic reply, so the old one would stay.
            window->ClearModeState();
            window->SetTopic("");
            const TChanModes &modes = ChanModes;
            if (!modes[1].empty() || !modes[2].empty() || !modes[3].empty()) {
                QueryLines query(*this);
                Ui.ProcessCommand("MODE " + CommandText::Literal(window->WindowName));
            }
        }
        BackInChannel(window);
    } else {
        window = ChannelWindow(*this, channel);
        if (!window)
            return;
    }
    QPointer<TMDIChild> guard(window);

    ShowEvent(*this, window, Lang(Text::UserJoined, nick, user, host, window->WindowName), "Join");

    // Auto-op: every mask of the channel's entry that the joining member matches sends one line,
    // an answer to what others do: members can join as often as they like.
    const std::string section = Profile.Name + ".op";
    const std::string name = window->WindowName;
    if (SettingsStore::IsValidSectionName(section) && SettingsStore::IsValidKeyName(name)) {
        AnswerLines answers(*this);
        for (const std::string &mask : SplitCommaText(Profile.ReadSetting(section, name)))
            if (!mask.empty() && MaskMatch(nick, user, host, mask))
                Ui.ProcessCommand("MODE " + CommandText::Literal(name) + " +o " + CommandText::Literal(nick));
    }

    if (guard) {
        NickListAdd(guard->NickList, "", nick, user, host);
        if (user.empty() || host.empty())
            AddressesMayBeMissing();
    }
}

void TServerConnection::OpenHeldChannel(const std::string &channel)
{
    // The server has the client in the channel already, so it may not answer the JOIN: the
    // window opens now and asks for what a join would have brought.
    JoinsAsked.erase(channel);
    TMDIChild *window = nullptr;
    Ui.FindChatWindow(channel, window, true);
    if (!window || window->Kind() != wkChannel)
        return;
    BackInChannel(window);
    QueryLines query(*this);
    Ui.ProcessCommand("NAMES " + CommandText::Literal(channel));
    Ui.ProcessCommand("TOPIC " + CommandText::Literal(channel));
}

void TServerConnection::OnJoinForwarded(const ServerLine &line)
{
    // :srv 470 me #asked #other :Forwarding to another channel
    const std::string &from = line.Arg(1), &to = line.Arg(2); // after the own nick
    if (!JoinableChannel(to, ChanTypes) || JoinsAsked.erase(from) == 0)
        return;
    if (HeldChannels.erase(to) > 0)
        OpenHeldChannel(to); // in it already: no join will come
    else if (JoinsAsked.size() < MaxJoinsAsked)
        JoinsAsked.insert(to);
}

void TServerConnection::OnPart(const ServerLine &line)
{
    const std::string &nick = line.Sender.Nick, &user = line.Sender.User, &host = line.Sender.Host;
    if (SameNick(nick, CurrentNick))
        HeldChannels.erase(line.Arg(0)); // left: nothing is held for it any more
    TMDIChild *window = ChannelWindow(*this, line.Arg(0));
    if (!window)
        return;
    ShowEvent(*this, window, Lang(Text::UserLeft, nick, user, host, window->WindowName), "Part");
    NickListRemove(window->NickList, nick);
    if (SameNick(nick, CurrentNick)) {
        window->LeftChannel = true; // the server has parted us already
        window->CloseAndFree();
    }
}

void TServerConnection::OnQuit(const ServerLine &line)
{
    const std::string &nick = line.Sender.Nick;
    const std::string &message = line.Arg(0);
    const WindowRefs windows = OpenWindows(*this);
    for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
        TMDIChild *window = *it;
        if (!window)
            continue;
        if (window->Kind() == wkQuery && SameNick(window->WindowName, nick)) {
            window->SetOffLine(true);
        } else if (window->Kind() == wkChannel && NickListFind(window->NickList, nick)) {
            ShowEvent(*this, window, Lang(Text::UserQuit, nick, message), "Part");
            NickListRemove(window->NickList, nick);
        }
    }
}

// ---------------------------------------------------------------- nick changes

void TServerConnection::OnNick(const ServerLine &line)
{
    const std::string &nick = line.Sender.Nick;
    const std::string newNick = line.Arg(0); // a copy: the own nick takes it at the end
    if (!UsableNick(newNick, ChanTypes) || nick.empty())
        return;

    // The windows of the old nick take the new nick's names; no two windows ever share a name. A
    // DCC chat of the new name that is not connected closes first.
    bool dccNameTaken = false;
    if (!SameNick(newNick, nick)) {
        TMDIChild *window = nullptr;
        if (Ui.FindChatWindow("!" + newNick, window, false) && window && window->Kind() == wkDccChat) {
            if (window->DccChatConnected())
                dccNameTaken = true; // a live chat with someone else stays, under its name
            else
                window->CloseAndFree();
        }
    }

    AddressesMayBeMissing(); // the new nick's windows and members carry the old nick's address
    const WindowRefs windows = OpenWindows(*this);
    for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
        TMDIChild *window = *it;
        if (!window)
            continue;
        switch (window->Kind()) {
        case wkChannel:
            if (NickListFind(window->NickList, nick)) {
                ShowEvent(*this, window, Lang(Text::NickChanged, nick, newNick), "Nick");
                NickListRename(window->NickList, nick, newNick);
            }
            break;
        case wkQuery:
            if (SameNick(window->WindowName, nick))
                RenameQuery(window, nick, newNick);
            break;
        case wkDccChat:
            if (SameNick(window->WindowName, nick) && !dccNameTaken)
                window->SetWindowName("!" + newNick);
            break;
        default:
            break;
        }
    }
    Ui.RenameDccPeer(nick, newNick);
    MoveHeldLines(nick, newNick);

    if (SameNick(nick, CurrentNick)) {
        CurrentNick = newNick;
        NickChangeAnswered(newNick);
        Ui.ShowStatus(Lang(Text::OwnNickChanged, newNick), NamedColor("Nick"));
    }
}

void TServerConnection::RenameQuery(TMDIChild *query, const std::string &nick, const std::string &newNick)
{
    TMDIChild *holder = nullptr;
    if (SameNick(newNick, nick) || !Ui.FindChatWindow(newNick, holder, false) || holder == query) {
        query->SetWindowName(newNick);
        return;
    }
    const std::string event = Lang(Text::NickChanged, nick, newNick);
    if (holder->Kind() == wkQuery) {
        // The conversation goes on in the query that has the name already: the text of this one
        // moves there, the partner's address too, and this one closes.
        holder->TakeTextOf(*query);
        holder->AddLine(event, NamedColor("Nick"), true, true);
        holder->SetUser(query->User);
        holder->SetHost(query->Host);
        holder->SetOffLine(false);
        query->CloseAndFree();
    } else {
        // The name is the status window's (or another kind's): the query keeps its name, and says
        // where its partner went.
        query->AddLine(event, NamedColor("Nick"), true, true);
        query->SetOffLine(true);
    }
}

// ---------------------------------------------------------------- kicks

void TServerConnection::OnKick(const ServerLine &line)
{
    const std::string &nick = line.Sender.Nick;
    const std::string &channel = line.Arg(0), &kicked = line.Arg(1), &reason = line.Arg(2);
    if (SameNick(kicked, CurrentNick))
        HeldChannels.erase(channel); // out of it: nothing is held for it any more
    TMDIChild *window = ChannelWindow(*this, channel);
    if (!window)
        return;
    NickListRemove(window->NickList, kicked);
    const bool own = SameNick(kicked, CurrentNick);
    const std::string text = Lang(Text::UserKicked, kicked, channel, nick, reason);
    if (!ProfileBool("ChatOnly", false)) {
        window->AddLine(text, NamedColor("Kick"), true, true);
        if (own)
            Ui.ShowStatus(text, NamedColor("Kick"));
    } else {
        Ui.ShowStatus(text, NamedColor("Kick"));
    }
    if (!own)
        return;

    window->SetOffLine(true);
    if (ProfileBool("ReJoin", false)) {
        // The rejoin carries the channel's key, read before the modes go.
        const CommandText rejoin = RejoinCommand(channel);
        // The window stays for the rejoin: nothing of the old membership may linger in it.
        NickListClear(window->NickList);
        ChannelState &state = window->Channel();
        state.NamesBuffer.clear();
        state.NamesReplace = true;
        window->ClearModeState();
        FollowOnLines followOn(*this); // the user's setting: it waits its turn, never dropped
        Ui.ProcessCommand(rejoin);
    } else {
        window->LeftChannel = true;
        window->CloseAndFree();
    }
}

// ---------------------------------------------------------------- topics

void TServerConnection::OnTopic(const ServerLine &line)
{
    const std::string &nick = line.Sender.Nick;
    const std::string &channel = line.Arg(0), &topic = line.Arg(1);
    TMDIChild *window = ChannelWindow(*this, channel);
    if (!window)
        return;
    ShowEvent(*this, window, Lang(Text::TopicChanged, nick, channel, topic), "Topic", true);
    window->SetTopic(topic);
}

void TServerConnection::OnTopicReply(const ServerLine &line)
{
    const std::string &channel = line.Arg(1), &topic = line.Arg(2); // after the own nick
    TMDIChild *window = ChannelWindow(*this, channel);
    if (!window) {
        // The answer to a topic query for a channel not joined.
        Ui.ShowStatus(Lang(Text::TopicIs, channel, topic), NamedColor("Topic"));
        return;
    }
    ShowEvent(*this, window, Lang(Text::TopicIs, channel, topic), "Topic", true);
    window->SetTopic(topic);
}

void TServerConnection::OnNoTopic(const ServerLine &line)
{
    const std::string &channel = line.Arg(1); // after the own nick
    TMDIChild *window = ChannelWindow(*this, channel);
    if (!window)
        return;
    ShowEvent(*this, window, Lang(Text::NoTopic, channel), "Topic");
    window->SetTopic("");
}

// ---------------------------------------------------------------- names list

void TServerConnection::OnNamesReply(const ServerLine &line)
{
    // After the own nick and the channel's type symbol.
    const std::string &channel = line.Arg(2), &names = line.Arg(3);
    TMDIChild *window = ChannelWindow(*this, channel);
    if (!window)
        return;
    std::string &buffer = window->Channel().NamesBuffer;
    buffer += names;
    buffer += ' ';
    if (buffer.size() > kMaxNamesBuffer)
        ApplyNames(*this, window);
}

void TServerConnection::OnEndOfNames(const ServerLine &line)
{
    TMDIChild *window = ChannelWindow(*this, line.Arg(1)); // after the own nick
    if (!window)
        return;
    window->Channel().NamesRequested = false;
    ApplyNames(*this, window);
}

// ---------------------------------------------------------------- modes

void TServerConnection::OnMode(const ServerLine &line)
{
    const std::string &nick = line.Sender.Nick;
    const std::string &target = line.Arg(0);
    const std::string modes = line.JoinArgs(1); // "+o-v bob amy"
    if (!IsChannelName(target)) {
        // A user mode: the own modes are asked for again, the 221 answer records them.
        Ui.ShowStatus(Lang(Text::ModeSet, nick, modes), NamedColor("Mode"));
        if (SameNick(nick, CurrentNick)) {
            QueryLines query(*this); // merged with the same query still waiting
            Ui.ProcessCommand("mode " + CommandText::Literal(CurrentNick));
        }
        return;
    }
    TMDIChild *window = ChannelWindow(*this, target);
    if (!window)
        return;
    if (ProfileBool("ChatOnly", false))
        Ui.ShowStatus(Lang(Text::ModeSet, nick, target + " " + modes), NamedColor("Mode"));
    else
        window->AddLine(Lang(Text::ModeSet, nick, modes), NamedColor("Mode"), true, true);
    // List entries being gathered for the channel stay: their end numeric applies them.
    window->ProcessModeChange(modes);
}

void TServerConnection::OnChannelModeIs(const ServerLine &line)
{
    const std::string &channel = line.Arg(1); // after the own nick
    TMDIChild *window = ChannelWindow(*this, channel);
    if (!window)
        return;
    QPointer<TMDIChild> guard(window);
    window->ResetChannelModes();
    window->ProcessModeChange(line.JoinArgs(2));
    if (guard)
        guard->StartListModeFetch();
}

// ---------------------------------------------------------------- invitations

void TServerConnection::OnInvite(const ServerLine &line)
{
    const std::string &nick = line.Sender.Nick;
    if (IsIgnored(nick, line.Sender.User, line.Sender.Host, "INVITE"))
        return;
    const std::string &channel = line.Arg(1); // after the own nick
    if (!JoinableChannel(channel, ChanTypes))
        return;

    if (ProfileBool("AutoJoin", false)) {
        Ui.ShowStatus(Lang(Text::Invited, nick, channel), NamedColor("Text"));
        // The user's setting: the join waits its turn; the same join still waiting is not queued
        // twice, and ever new channels meet the bound of follow-on lines.
        FollowOnLines followOn(*this);
        Ui.ProcessCommand("JOIN " + CommandText::Literal(channel));
        return;
    }

    if (Ui.ApplicationActive()) {
        // One question per channel at a time, up to the cap; it is asked once this handler has
        // returned.
        PendingInvites.Offer({nick, channel, ConnectionSerial}, [&] {
            Ui.ShowStatus(Lang(Text::TooManyUnansweredInvitations, nick, channel), NamedColor("Error"));
        });
        return;
    }

    // In the background the invitation waits for the next activation, once per channel and up to
    // the cap (the few held lines are looked through).
    for (const std::string &held : HeldLines) {
        const ServerLine parsed = ParseServerLine(held);
        if (parsed.Command == "INVITE" && SameText(parsed.Arg(1), channel))
            return;
    }
    if (!HeldInvitesFull.Room(HeldLines.size(), MaxHeldLines, [&] {
            Ui.ShowStatus(Lang(Text::TooManyInvitations, nick, channel), NamedColor("Error"));
        }))
        return;
    NewActivity = true;
    Ui.PlayBeepSound();
    if (ProfileBool("ShowBalloonHints", true) && Ui.TrayIconVisible() && !Ui.ApplicationActive())
        Ui.ShowBalloon(Lang(Text::ProgramName), Lang(Text::Invited, nick, channel));
    HeldLines.push_back(line.Line);
}

bool TServerConnection::AskInvite(const PendingInvite &invite)
{
    // An invitation of a connection that has ended is dropped unasked.
    return invite.Serial == ConnectionSerial
           && Ui.prompts().AskYesNo(Lang(Text::ProgramName), Lang(Text::JoinInvitedChannel, invite.Nick, invite.Channel));
}

void TServerConnection::AcceptInvite(const PendingInvite &invite)
{
    if (invite.Serial == ConnectionSerial) // the connection may have ended while it was asked
        Ui.ProcessCommand("JOIN " + CommandText::Literal(invite.Channel));
}

void TServerConnection::OnInviting(const ServerLine &line)
{
    Ui.ShowStatus(Lang(Text::YouInvited, line.Arg(1), line.Arg(2)), NamedColor("System")); // after the own nick
}

// ---------------------------------------------------------------- addresses

void TServerConnection::UpdateAddress(const std::string &nick, const std::string &user, const std::string &host)
{
    AppliedAddress &applied = m_appliedAddresses[nick];
    if (applied.Epoch == m_addressEpoch && applied.User == user && applied.Host == host)
        return;
    applied = {user, host, m_addressEpoch};
    if (m_appliedAddresses.size() > MaxAppliedAddresses)
        m_appliedAddresses = {}; // forgotten entries only cost a walk again
    GiveAddress(nick, user, host);
}

void TServerConnection::UpdateAddressOnce(const std::string &nick, const std::string &user, const std::string &host)
{
    AddressesMayBeMissing(); // what is kept for a line of the nick may differ now
    GiveAddress(nick, user, host);
}

void TServerConnection::GiveAddress(const std::string &nick, const std::string &user, const std::string &host)
{
    ++AddressWalks;
    // The channel windows' member lists, and the nick's own query and DCC chat windows found by
    // their names: no other window can show the nick, so the many query windows of others are
    // not walked.
    auto visit = [&](const std::string &name, bool channel) {
        TMDIChild *window = nullptr;
        if (!Ui.FindChatWindow(name, window, false) || !window)
            return;
        const TWindowKind kind = window->Kind();
        if (channel != (kind == wkChannel))
            return;
        ++AddressWindowVisits;
        if (channel)
            NickListSetAddress(window->NickList, nick, user, host);
        else if ((kind == wkQuery || kind == wkDccChat) && SameNick(window->TargetNick, nick) &&
                 (window->Host != host || window->User != user)) {
            window->SetHost(host);
            window->SetUser(user);
        }
    };
    std::vector<std::string> channels;
    channels.reserve(Channels.size());
    for (const auto &entry : Channels)
        channels.push_back(entry.first);
    for (const std::string &name : channels)
        visit(name, true);
    // A window's partner is its name without a leading "!" (DCC chat) and one prefix symbol.
    const std::string bare = BareNick(nick);
    for (const std::string &chat : {std::string(), std::string("!")}) {
        visit(chat + bare, false);
        for (const char symbol : Prefix[1])
            visit(chat + symbol + bare, false);
    }
}
