// The conversation and channel commands: messages with their local echo and the split of long
// text, notices, actions, DCC chat lines, queries, the same text to every conversation, CTCP ping
// and sound, WHOIS, WHO, LIST and USERHOST requests, kicks, bans and the other list modes, away,
// leaving a channel, and the notify and ignore lists of the profile.
//
// Parameters are final values (see CommandCall): put into further command text they go as
// CommandText::Literal, and finished protocol lines go to SendRaw, so a nick, mask or text is
// never split at ";;" or expanded a second time.
#include "commands/builtins_conversation.h"
#include "chat/childwin.h"
#include "chat/nicklist.h"
#include "commands/commandhost.h"
#include "commands/conversation.h"
#include "server/serverconnection.h"
#include "server/serverwindows.h"
#include "shared/ascii.h"
#include "shared/commirc.h"
#include "shared/settingsstore.h"
#include "shared/texts.h"

#include <QFont>
#include <QPointer>
#include <QToolButton>
#include <algorithm>
#include <cstdio>
#include <utility>

// ---------------------------------------------------------------- text rules

namespace {

bool IsContinuationByte(unsigned char c)
{
    return (c & 0xC0) == 0x80;
}

// The length of the UTF-8 sequence that a lead byte starts; 0 for a byte that starts none.
size_t SequenceLength(unsigned char c)
{
    if (c >= 0xC2 && c <= 0xDF)
        return 2;
    if (c >= 0xE0 && c <= 0xEF)
        return 3;
    if (c >= 0xF0 && c <= 0xF4)
        return 4;
    return 0;
}

// The end of a hard cut at end, moved back to the start of a UTF-8 sequence that the cut would
// split, but never to start or before. Bytes that are not valid UTF-8 (Latin-1 text) are cut where
// the limit falls.
size_t Utf8CutPoint(const std::string &text, size_t start, size_t end)
{
    if (end >= text.size() || !IsContinuationByte(static_cast<unsigned char>(text[end])))
        return end;
    size_t lead = end;
    while (lead > start && end - lead < 3 && IsContinuationByte(static_cast<unsigned char>(text[lead])))
        --lead;
    const size_t length = SequenceLength(static_cast<unsigned char>(text[lead]));
    if (lead <= start || length == 0 || lead + length <= end || lead + length > text.size())
        return end;
    for (size_t i = lead + 1; i < lead + length; ++i)
        if (!IsContinuationByte(static_cast<unsigned char>(text[i])))
            return end;
    return lead;
}

} // namespace

std::vector<std::string> SplitMessageText(const std::string &text, size_t limit)
{
    std::vector<std::string> pieces;
    if (limit < 2) // no room for the rule below; never the case for MessageTextLimit
        limit = 2;
    size_t pos = 0;
    while (text.size() - pos > limit) {
        // The last blank among the first limit bytes, not counting the first byte.
        size_t blank = std::string::npos;
        for (size_t i = pos + limit - 1; i > pos; --i) {
            if (text[i] == ' ') {
                blank = i;
                break;
            }
        }
        if (blank != std::string::npos) {
            pieces.push_back(text.substr(pos, blank - pos));
            pos = blank + 1;
        } else {
            const size_t end = Utf8CutPoint(text, pos, pos + limit);
            pieces.push_back(text.substr(pos, end - pos));
            pos = end;
        }
    }
    pieces.push_back(text.substr(pos));
    return pieces;
}

std::vector<std::string> MessageLines(const std::string &text)
{
    if (text.find_first_of("\r\n") == std::string::npos)
        return {text};
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find_first_of("\r\n", start);
        const size_t stop = end == std::string::npos ? text.size() : end;
        if (stop > start)
            lines.push_back(text.substr(start, stop - start));
        start = stop + 1;
    }
    return lines;
}

std::string OneLine(const std::string &text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            continue; // the LF of the pair gives the blank
        out += (text[i] == '\r' || text[i] == '\n') ? ' ' : text[i];
    }
    return out;
}

const std::vector<std::string> &IgnoreKindNames()
{
    static const std::vector<std::string> kinds{"INVITE", "QUERY", "CTCP", "CHANNEL", "NOTICE"};
    return kinds;
}

std::vector<std::string> ChangeIgnoreKinds(std::vector<std::string> current, const std::string &change)
{
    std::string words = UpperCase(change);
    if (words.empty() || words.find("+ALL") != std::string::npos)
        words = "+INVITE +QUERY +CTCP +CHANNEL +NOTICE";
    if (words.find("-ALL") != std::string::npos)
        words = "-INVITE -QUERY -CTCP -CHANNEL -NOTICE";

    const std::vector<std::string> &known = IgnoreKindNames();
    size_t start = 0;
    while (start < words.size()) {
        size_t end = words.find(' ', start);
        if (end == std::string::npos)
            end = words.size();
        if (end > start) {
            const char sign = words[start];
            const std::string kind = words.substr(start + 1, end - start - 1);
            if (std::find(known.begin(), known.end(), kind) != known.end()) {
                const auto present = std::find_if(current.begin(), current.end(),
                                                  [&](const std::string &k) { return SameText(k, kind); });
                if (sign == '-' && present != current.end())
                    current.erase(present);
                else if (sign == '+' && present == current.end())
                    current.push_back(kind);
            }
        }
        start = end + 1;
    }
    return current;
}

bool IsStorableName(const std::string &name)
{
    return SettingsStore::IsValidKeyName(name);
}

std::string PrintableName(const std::string &name)
{
    std::string out;
    out.reserve(name.size());
    for (char c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 32 || u == 127) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\%03u", static_cast<unsigned>(u));
            out += buf;
        } else {
            out += c;
        }
    }
    return out;
}

// ---------------------------------------------------------------- helpers of the commands

namespace {

// A query partner who answers is there again: the window-bar button loses its strike-out. Only
// when the server cannot tell us itself (no WATCH).
void ShowPartnerPresent(const TServerConnection &connection, TMDIChild *window)
{
    if (!window || connection.WatchSupported || !window->SwitchButton)
        return;
    QFont font = window->SwitchButton->font();
    font.setStrikeOut(false);
    window->SwitchButton->setFont(font);
}

// Sends each line over the DCC chat of window (to nick) and shows it there as sent, as an action
// or as text. While no chat is connected a line is refused with a message instead and the lines
// after it are not tried: nothing is shown or logged as sent that the partner did not get.
void SendDccChatLines(TServerConnection &connection, TMDIChild *found, const std::string &nick,
                      const std::vector<std::string> &lines, bool action)
{
    QPointer<TMDIChild> window = found && found->Kind() == wkDccChat ? found : nullptr;
    for (const std::string &line : lines) {
        if (!window || !window->DccChatSend(action ? "\x01" "ACTION " + line + "\x01" : line)) {
            const std::string text = connection.Profile.Lang(Text::NoDccChat, nick);
            if (window)
                window->AddLine(text, connection.Profile.NamedColor("Error"), true, true);
            else
                connection.Ui.ShowStatus(text, connection.Profile.NamedColor("Error"));
            return;
        }
        window->AddLine(action ? "* " + connection.CurrentNick + " " + line : "<" + connection.CurrentNick + "> " + line,
                        connection.Profile.NamedColor(action ? "Actions" : "Text"), true, false);
    }
}

// The file name of a path, without its folder.
std::string FileNameOf(const std::string &path)
{
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

// ---------------------------------------------------------------- messages

void ConversationCommands::CmdPrivmsg(const CommandCall &call)
{
    const std::string target = call.Param(1);
    const std::string text = call.Param(2);

    // Each line of a text with line breaks, and each piece of a long text, is a message of its own,
    // carried out as "/PRIVMSG" again. One loop here, so any length costs no deeper nesting.
    const std::vector<std::string> lines = MessageLines(text);
    if (lines.size() > 1) {
        for (const std::string &line : lines)
            m_windows.ProcessCommand("/PRIVMSG " + CommandText::Quoted(target) + " " + CommandText::Literal(line));
        return;
    }
    if (text.size() > MessageTextLimit) {
        for (const std::string &piece : SplitMessageText(text))
            m_windows.ProcessCommand("/PRIVMSG " + CommandText::Quoted(target) + " " + CommandText::Literal(piece));
        return;
    }

    TMDIChild *window = nullptr;
    if (m_windows.FindChatWindow(target, window, false) && window) {
        if (!m_connection.IsChannelName(target))
            ShowPartnerPresent(m_connection, window);
        window->AddLine("<" + m_connection.CurrentNick + "> " + text, m_profile.NamedColor("Text"), true, false);
    } else {
        m_windows.ShowStatus("-> " + target + ": " + text, m_profile.NamedColor("Text"));
    }
    m_connection.SendRaw("PRIVMSG " + target + " :" + text);
}

void ConversationCommands::CmdNotice(const CommandCall &call)
{
    const std::string target = call.Param(1);
    TMDIChild *window = nullptr;
    if (m_windows.FindChatWindow(target, window, false))
        ShowPartnerPresent(m_connection, window);
    for (const std::string &line : MessageLines(call.Param(2)))
        m_connection.SendRaw("NOTICE " + target + " :" + line);
}

void ConversationCommands::CmdMe(const CommandCall &call)
{
    const std::string &name = call.CurrentWindow;
    TMDIChild *found = nullptr;
    if (name.empty() || !m_windows.FindChatWindow(name, found, false) || !found)
        return; // no chat window is active
    QPointer<TMDIChild> window = found;
    const std::vector<std::string> lines = MessageLines(call.Param(1));

    if (window->Kind() == wkDccChat) {
        SendDccChatLines(m_connection, window, window->TargetNick, lines, true);
        return;
    }
    if (window->Kind() == wkStatus) {
        // The status window's name is no one to talk to.
        m_windows.ShowStatus(m_profile.Lang(Text::MeNeedsConversation), m_profile.NamedColor("Error"));
        return;
    }
    for (const std::string &line : lines)
        m_connection.SendRaw("PRIVMSG " + name + " :\x01" "ACTION " + line + "\x01");
    for (const std::string &line : lines) {
        if (!window)
            return;
        window->AddLine("* " + m_connection.CurrentNick + " " + line, m_profile.NamedColor("Actions"), true, false);
    }
}

void ConversationCommands::CmdDmsg(const CommandCall &call)
{
    TMDIChild *found = nullptr;
    m_windows.FindChatWindow("!" + call.Param(1), found, false);
    SendDccChatLines(m_connection, found, call.Param(1), MessageLines(call.Param(2)), false);
}

void ConversationCommands::CmdQuery(const CommandCall &call)
{
    TMDIChild *found = nullptr;
    m_windows.FindChatWindow(call.Param(1), found, true);
    if (!found)
        return; // creation is refused while a disconnect is requested
    QPointer<TMDIChild> window = found;
    if (!window->IsMdiChild() && window->SwitchButton) {
        window->SwitchButton->setChecked(true);
        window->onStatusBarClick();
    }
    const std::string text = call.Param(2);
    if (!text.empty() && window)
        window->SendInput(text);
}

void ConversationCommands::CmdAll(const CommandCall &call)
{
    // Sending may close windows (a line that is a "/part", a lost connection): every window is
    // held by a guarded pointer and looked for again among the open ones before its turn.
    std::vector<QPointer<TMDIChild>> targets;
    const std::vector<TMDIChild *> windows = m_windows.ChatWindows();
    for (auto it = windows.rbegin(); it != windows.rend(); ++it)
        if ((*it)->Kind() == wkChannel || (*it)->Kind() == wkQuery || (*it)->Kind() == wkDccChat)
            targets.emplace_back(*it);

    TRedrawGuard lock(m_windows);
    const std::string text = call.Param(1);
    for (const QPointer<TMDIChild> &window : targets) {
        if (!window)
            continue;
        const std::vector<TMDIChild *> open = m_windows.ChatWindows();
        if (std::find(open.begin(), open.end(), window.data()) == open.end())
            continue; // closing
        window->SendInput(text);
    }
}

void ConversationCommands::CmdEcho(const CommandCall &call)
{
    m_windows.ShowStatus(call.Param(1), m_profile.NamedColor("Text"));
}

void ConversationCommands::CmdPing(const CommandCall &call)
{
    m_connection.SendRaw("PRIVMSG " + call.Param(1) + " :\x01PING " + std::to_string(TServerConnection::TickCount()) + "\x01");
}

void ConversationCommands::CmdSound(const CommandCall &call)
{
    const std::string file = call.Param(2);
    m_connection.SendRaw("PRIVMSG " + call.Param(1) + " :\x01SOUND " + FileNameOf(file) + "\x01");
    m_windows.ProcessCommand("/PLAY " + CommandText::Literal(file));
}

// ---------------------------------------------------------------- requests

void ConversationCommands::CmdWhois(const CommandCall &call)
{
    if (m_windows.WhoisDialog()) {
        m_windows.ShowStatus(m_profile.Lang(Text::WhoisWindowOpen), m_profile.NamedColor("Error"));
        return;
    }
    const std::string nick = call.Param(1);
    TMDIChild *window = nullptr;
    if (m_windows.FindChatWindow(nick, window, false))
        ShowPartnerPresent(m_connection, window);
    if (!m_profile.ProfileBool("EnhancedWhoIs")) {
        m_connection.SendRaw("WHOIS " + nick);
        return;
    }
    m_connection.NoteWhoisTwice(nick);
    m_connection.SendRaw("WHOIS " + nick + " " + nick);
}

void ConversationCommands::CmdWho(const CommandCall &call)
{
    if (m_host.WhoWindowOpen()) {
        m_windows.ShowStatus(m_profile.Lang(Text::WhoWindowOpen), m_profile.NamedColor("Error"));
        return;
    }
    const std::string line = "WHO " + call.Param(1);
    if (m_connection.SendRaw(line))
        m_connection.NoteWhoAsked(line);
}

void ConversationCommands::CmdList(const CommandCall &call)
{
    if (m_host.ChannelListOpen()) {
        m_windows.ShowStatus(m_profile.Lang(Text::ChannelListOpen), m_profile.NamedColor("Error"));
        return;
    }
    m_connection.SendRaw("LIST " + call.Param(1));
}

void ConversationCommands::CmdUserhost(const CommandCall &call)
{
    std::string line = "USERHOST ";
    for (const std::string &nick : call.Params)
        line += nick + " ";
    // A request that was dropped gets no reply to wait for, nor one merged into the same request
    // still waiting: that one is counted already.
    if (m_connection.QueueRaw(line) == TServerConnection::Queued::Added)
        ++m_connection.PendingUserhost;
}

// ---------------------------------------------------------------- channels

void ConversationCommands::CmdKick(const CommandCall &call)
{
    const CommandText head = "KICK " + CommandText::Literal(call.Param(1)) + " " + CommandText::Literal(call.Param(2)) + " :";
    const std::string reason = OneLine(call.Param(3));
    if (!reason.empty()) {
        m_connection.SendRaw(head.text() + reason);
        return;
    }
    // The profile's reason is the user's own text: its variables are expanded.
    m_windows.ProcessCommand(head + CommandText::Own(OneLine(m_profile.Read("StandardKickReason"))));
}

void ConversationCommands::CmdChannelListMode(const CommandCall &call)
{
    const std::string mode = call.Name == "/INVITATION" ? "+I" : call.Name == "/EXCEPTION" ? "+e" : "+b";
    const std::string channel = call.Param(1);
    const std::string target = call.Param(2);
    std::string mask = target;
    if (target.find('!') == std::string::npos) {
        TMDIChild *window = nullptr;
        if (!m_windows.FindChatWindow(channel, window, false) || !window)
            return;
        TNickRecord record;
        NickListGet(window->NickList, target, record);
        if (!record.User.empty())
            mask = MakeBanMask(record.User, record.Host);
    }
    m_connection.SendRaw("MODE " + channel + " " + mode + " " + mask);
}

void ConversationCommands::CmdKickBan(const CommandCall &call)
{
    const std::string channel = call.Param(1);
    const std::string nick = call.Param(2);
    if (nick.find('!') != std::string::npos) {
        // A mask names no one to kick: it is banned as /BAN does, and the user is told why
        // nobody was kicked.
        m_connection.SendRaw("MODE " + channel + " +b " + nick);
        m_windows.ShowStatus(m_profile.Lang(Text::BannedMaskNotKicked, nick, channel), m_profile.NamedColor("Error"));
        return;
    }
    TMDIChild *window = nullptr;
    if (!m_windows.FindChatWindow(channel, window, false) || !window)
        return;
    TNickRecord record;
    NickListGet(window->NickList, nick, record);
    // Without a known address the nick itself is the mask, as /BAN does.
    const std::string mask = record.User.empty() ? nick : MakeBanMask(record.User, record.Host);
    m_connection.SendRaw("MODE " + channel + " -o+b " + nick + " " + mask);
    m_windows.ProcessCommand("/KICK " + CommandText::Literal(channel) + " " + CommandText::Literal(nick));
}

void ConversationCommands::CmdPart(const CommandCall &call)
{
    const std::string &channel = call.Param(1);
    TMDIChild *window = nullptr;
    if (m_windows.FindChatWindow(channel, window, false) && window) {
        if (window->Kind() == wkChannel)
            window->CloseWindow(); // its close handler sends the PART
        return;
    }
    if (channel.empty())
        return;
    // No window: a JOIN of it that still waits is taken back, and that is enough. Otherwise the
    // PART goes: the JOIN has left and the answer may still come, the channel is held back
    // without a window (and forgotten now), or the server's answer says why it fails.
    const bool held = m_connection.HeldChannels.erase(channel) > 0;
    if (m_connection.ForgetJoinsOf(channel) > 0 && !held)
        return;
    m_windows.ProcessCommand("PART " + CommandText::Literal(channel));
}

// ---------------------------------------------------------------- away

void ConversationCommands::CmdAway(const CommandCall &call)
{
    const std::string message = OneLine(call.Param(1));
    if (!message.empty()) {
        m_connection.IdleSeconds = 0;
        m_connection.AwayNick = m_profile.Read("ChangeNickTo");
        m_windows.ExpandVariables(m_connection.AwayNick, m_connection.NickLen);
        // An empty away nick would make "/NICK" ask for one: no nick change then.
        if (m_profile.ProfileBool("ChangeNickOnAway") && !m_connection.IsAway && !m_connection.AwayNick.empty()) {
            m_connection.SavedNick = m_connection.CurrentNick;
            m_connection.AwayNickChanged = true;
            m_windows.ProcessCommand("/NICK " + CommandText::Literal(m_connection.AwayNick));
        }
        // Away only once the line was queued: a dropped one is tried again (automatic away on
        // its next tick).
        if (!m_connection.SendRaw("AWAY :" + message))
            return;
        m_connection.IsAway = true;
        m_host.ShowAwayChecked(true);
        return;
    }
    m_connection.IsAway = false;
    m_host.ShowAwayChecked(false);
    // Automatic away whose lines all still wait is taken back whole: the server never learns of
    // it, and the nick never changed. Otherwise what still waits is taken back and the rest undone.
    const bool nickChanged = std::exchange(m_connection.AwayNickChanged, false);
    if (m_connection.TakeBackAwayLines())
        return;
    m_connection.SendRaw("AWAY");
    // The away's nick change has gone out (automatic away's left before its away line) or waits
    // ahead of these lines; the server may not have answered it yet (CurrentNick is still the own
    // nick), and its answer would leave the user under the away nick. The nick change back goes
    // out after it all the same.
    if (!m_connection.SavedNick.empty() && (m_connection.SavedNick != m_connection.CurrentNick || nickChanged))
        m_windows.ProcessCommand("/NICK " + CommandText::Literal(m_connection.SavedNick));
}

// ---------------------------------------------------------------- notify and ignore lists

void ConversationCommands::CmdNotify(const CommandCall &call)
{
    const std::string nick = TrimBlanks(call.Param(1));
    if (nick.empty()) {
        m_windows.ShowStatus(m_profile.Lang(Text::NoNotifyNick), m_profile.NamedColor("Error"));
        return;
    }
    if (!IsStorableName(nick)) {
        m_windows.ShowStatus(m_profile.Lang(Text::BadNotifyNick, PrintableName(nick)), m_profile.NamedColor("Error"));
        return;
    }
    std::vector<std::string> list = SplitCommaText(m_profile.Read("NotifyList"));
    for (const std::string &entry : list) {
        if (SameText(entry, nick)) {
            m_windows.ShowStatus(m_profile.Lang(Text::NotifyAlreadyListed, nick), m_profile.NamedColor("Error"));
            return;
        }
    }
    list.push_back(nick);
    m_profile.WriteSetting(m_profile.Name, "NotifyList", CommaText(list));
    m_connection.CheckNotifyList();
    m_windows.ShowStatus(m_profile.Lang(Text::NotifyAdded, nick), m_profile.NamedColor("Text"));
}

void ConversationCommands::CmdUnnotify(const CommandCall &call)
{
    const std::string nick = TrimBlanks(call.Param(1));
    std::vector<std::string> list = SplitCommaText(m_profile.Read("NotifyList"));
    const auto it = std::find_if(list.begin(), list.end(), [&](const std::string &e) { return SameText(e, nick); });
    if (it == list.end()) {
        m_windows.ShowStatus(m_profile.Lang(Text::NotifyNotListed, PrintableName(nick)), m_profile.NamedColor("Error"));
        return;
    }
    list.erase(it);
    m_profile.WriteSetting(m_profile.Name, "NotifyList", CommaText(list));
    m_connection.CheckNotifyList();
    m_windows.ShowStatus(m_profile.Lang(Text::NotifyRemoved, nick), m_profile.NamedColor("Text"));
}

void ConversationCommands::CmdIgnore(const CommandCall &call)
{
    const std::string mask = TrimBlanks(call.Param(1));
    if (mask.empty()) {
        m_windows.ShowStatus(m_profile.Lang(Text::NoIgnoreMask), m_profile.NamedColor("Error"));
        return;
    }
    if (!IsStorableName(mask)) {
        m_windows.ShowStatus(m_profile.Lang(Text::BadIgnoreMask, PrintableName(mask)), m_profile.NamedColor("Error"));
        return;
    }
    const std::string section = m_profile.Name + ".ignore";
    const std::vector<std::string> kinds =
        ChangeIgnoreKinds(SplitCommaText(m_profile.ReadSetting(section, mask)), call.Param(2));
    if (kinds.empty()) {
        if (SettingsStore *store = m_profile.Store(); store && store->DeleteKey(section, mask))
            m_profile.ReloadSettings();
        m_windows.ShowStatus(m_profile.Lang(Text::NoLongerIgnored, mask), m_profile.NamedColor("Text"));
    } else {
        m_profile.WriteSetting(section, mask, CommaText(kinds));
        std::string joined;
        for (const std::string &kind : kinds)
            joined += (joined.empty() ? "" : " ") + kind;
        m_windows.ShowStatus(m_profile.Lang(Text::Ignoring, joined, mask), m_profile.NamedColor("Text"));
    }
    m_windows.ApplySettingsToAll();
}
