// The conversation and channel commands: messages with their local echo and the split of long
// text, notices, actions, DCC chat lines, queries, the same text to every conversation, CTCP ping
// and sound, WHOIS, WHO, LIST and USERHOST requests, kicks, bans and the other list modes, away,
// leaving a channel, and the notify and ignore lists of the profile.
//
// Parameters are final values (see CommandCall): put into further command text they go as
// CommandText::Literal, and finished protocol lines go to SendRaw, so a nick, mask or text is
// never split at ";;" or expanded a second time.
#include "app/mainform.h"
#include "chat/childwin.h"
#include "chat/nicklist.h"
#include "commands/conversation.h"
#include "net/wsocket.h"

#include <QFont>
#include <QPointer>
#include <QToolButton>
#include <algorithm>
#include <cstdio>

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
void ShowPartnerPresent(TMainForm &form, TMDIChild *window)
{
    if (!window || form.WatchSupported || !window->SwitchButton)
        return;
    QFont font = window->SwitchButton->font();
    font.setStrikeOut(false);
    window->SwitchButton->setFont(font);
}

// Sends each line over the DCC chat of window (to nick) and shows it there as sent, as an action
// or as text. While no chat is connected a line is refused with a message instead and the lines
// after it are not tried: nothing is shown or logged as sent that the partner did not get.
void SendDccChatLines(TMainForm &form, TMDIChild *found, const std::string &nick,
                      const std::vector<std::string> &lines, bool action)
{
    QPointer<TMDIChild> window = found && found->Kind() == wkDccChat ? found : nullptr;
    for (const std::string &line : lines) {
        if (!window || !window->DccChatSend(action ? "\x01" "ACTION " + line + "\x01" : line)) {
            const std::string text = form.Lang(494, nick);
            if (window)
                window->AddLine(text, form.NamedColor("Error"), true, true);
            else
                form.ShowStatus(text, form.NamedColor("Error"));
            return;
        }
        window->AddLine(action ? "* " + form.CurrentNick + " " + line : "<" + form.CurrentNick + "> " + line,
                        form.NamedColor(action ? "Actions" : "Text"), true, false);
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

void TMainForm::CmdPrivmsg(const CommandCall &call)
{
    const std::string target = call.Param(1);
    const std::string text = call.Param(2);

    // Each line of a text with line breaks, and each piece of a long text, is a message of its own,
    // carried out as "/PRIVMSG" again. One loop here, so any length costs no deeper nesting.
    const std::vector<std::string> lines = MessageLines(text);
    if (lines.size() > 1) {
        for (const std::string &line : lines)
            ProcessCommand("/PRIVMSG " + CommandText::Quoted(target) + " " + CommandText::Literal(line));
        return;
    }
    if (text.size() > MessageTextLimit) {
        for (const std::string &piece : SplitMessageText(text))
            ProcessCommand("/PRIVMSG " + CommandText::Quoted(target) + " " + CommandText::Literal(piece));
        return;
    }

    TMDIChild *window = nullptr;
    if (FindChatWindow(target, window, false) && window) {
        if (!IsChannelName(target))
            ShowPartnerPresent(*this, window);
        window->AddLine("<" + CurrentNick + "> " + text, NamedColor("Text"), true, false);
    } else {
        ShowStatus("-> " + target + ": " + text, NamedColor("Text"));
    }
    SendRaw("PRIVMSG " + target + " :" + text);
}

void TMainForm::CmdNotice(const CommandCall &call)
{
    const std::string target = call.Param(1);
    TMDIChild *window = nullptr;
    if (FindChatWindow(target, window, false))
        ShowPartnerPresent(*this, window);
    for (const std::string &line : MessageLines(call.Param(2)))
        SendRaw("NOTICE " + target + " :" + line);
}

void TMainForm::CmdMe(const CommandCall &call)
{
    const std::string &name = call.CurrentWindow;
    TMDIChild *found = nullptr;
    if (name.empty() || !FindChatWindow(name, found, false) || !found)
        return; // no chat window is active
    QPointer<TMDIChild> window = found;
    const std::vector<std::string> lines = MessageLines(call.Param(1));

    if (window->Kind() == wkDccChat) {
        SendDccChatLines(*this, window, window->TargetNick, lines, true);
        return;
    }
    if (window->Kind() == wkStatus) {
        // The status window's name is no one to talk to.
        ShowStatus(Lang(340), NamedColor("Error"));
        return;
    }
    for (const std::string &line : lines)
        SendRaw("PRIVMSG " + name + " :\x01" "ACTION " + line + "\x01");
    for (const std::string &line : lines) {
        if (!window)
            return;
        window->AddLine("* " + CurrentNick + " " + line, NamedColor("Actions"), true, false);
    }
}

void TMainForm::CmdDmsg(const CommandCall &call)
{
    TMDIChild *found = nullptr;
    FindChatWindow("!" + call.Param(1), found, false);
    SendDccChatLines(*this, found, call.Param(1), MessageLines(call.Param(2)), false);
}

void TMainForm::CmdQuery(const CommandCall &call)
{
    TMDIChild *found = nullptr;
    FindChatWindow(call.Param(1), found, true);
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

void TMainForm::CmdAll(const CommandCall &call)
{
    // Sending may close windows (a line that is a "/part", a lost connection): every window is
    // held by a guarded pointer and looked for again among the open ones before its turn.
    std::vector<QPointer<TMDIChild>> targets;
    const std::vector<TMDIChild *> windows = ChatWindows();
    for (auto it = windows.rbegin(); it != windows.rend(); ++it)
        if ((*it)->Kind() == wkChannel || (*it)->Kind() == wkQuery || (*it)->Kind() == wkDccChat)
            targets.emplace_back(*it);

    RedrawGuard lock(this);
    const std::string text = call.Param(1);
    for (const QPointer<TMDIChild> &window : targets) {
        if (!window)
            continue;
        const std::vector<TMDIChild *> open = ChatWindows();
        if (std::find(open.begin(), open.end(), window.data()) == open.end())
            continue; // closing
        window->SendInput(text);
    }
}

void TMainForm::CmdEcho(const CommandCall &call)
{
    ShowStatus(call.Param(1), NamedColor("Text"));
}

void TMainForm::CmdPing(const CommandCall &call)
{
    SendRaw("PRIVMSG " + call.Param(1) + " :\x01PING " + std::to_string(TickCount()) + "\x01");
}

void TMainForm::CmdSound(const CommandCall &call)
{
    const std::string file = call.Param(2);
    SendRaw("PRIVMSG " + call.Param(1) + " :\x01SOUND " + FileNameOf(file) + "\x01");
    ProcessCommand("/PLAY " + CommandText::Literal(file));
}

// ---------------------------------------------------------------- requests

void TMainForm::CmdWhois(const CommandCall &call)
{
    if (!WhoIsdlg.isNull()) {
        ShowStatus(Lang(29), NamedColor("Error"));
        return;
    }
    const std::string nick = call.Param(1);
    TMDIChild *window = nullptr;
    if (FindChatWindow(nick, window, false))
        ShowPartnerPresent(*this, window);
    SendRaw(ProfileBool("EnhancedWhoIs") ? "WHOIS " + nick + " " + nick : "WHOIS " + nick);
}

void TMainForm::CmdWho(const CommandCall &call)
{
    if (!Who.isNull()) {
        ShowStatus(Lang(160), NamedColor("Error"));
        return;
    }
    SendRaw("WHO " + call.Param(1));
}

void TMainForm::CmdList(const CommandCall &call)
{
    if (!Listing.isNull()) {
        ShowStatus(Lang(30), NamedColor("Error"));
        return;
    }
    SendRaw("LIST " + call.Param(1));
}

void TMainForm::CmdUserhost(const CommandCall &call)
{
    ++PendingUserhost;
    std::string line = "USERHOST ";
    for (const std::string &nick : call.Params)
        line += nick + " ";
    SendRaw(line);
}

// ---------------------------------------------------------------- channels

void TMainForm::CmdKick(const CommandCall &call)
{
    const CommandText head = "KICK " + CommandText::Literal(call.Param(1)) + " " + CommandText::Literal(call.Param(2)) + " :";
    const std::string reason = OneLine(call.Param(3));
    if (!reason.empty()) {
        SendRaw(head.text() + reason);
        return;
    }
    // The profile's reason is the user's own text: its variables are expanded.
    ProcessCommand(head + CommandText::Own(OneLine(Profile.Read("StandardKickReason"))));
}

void TMainForm::CmdChannelListMode(const CommandCall &call)
{
    const std::string mode = call.Name == "/INVITATION" ? "+I" : call.Name == "/EXCEPTION" ? "+e" : "+b";
    const std::string channel = call.Param(1);
    const std::string target = call.Param(2);
    std::string mask = target;
    if (target.find('!') == std::string::npos) {
        TMDIChild *window = nullptr;
        if (!FindChatWindow(channel, window, false) || !window)
            return;
        TNickRecord record;
        NickListGet(window->NickList, target, record);
        if (!record.User.empty())
            mask = MakeBanMask(record.User, record.Host);
    }
    SendRaw("MODE " + channel + " " + mode + " " + mask);
}

void TMainForm::CmdKickBan(const CommandCall &call)
{
    const std::string channel = call.Param(1);
    const std::string nick = call.Param(2);
    if (nick.find('!') != std::string::npos) {
        // A mask names no one to kick: it is banned as /BAN does, and the user is told why
        // nobody was kicked.
        SendRaw("MODE " + channel + " +b " + nick);
        ShowStatus(Lang(341, nick, channel), NamedColor("Error"));
        return;
    }
    TMDIChild *window = nullptr;
    if (!FindChatWindow(channel, window, false) || !window)
        return;
    TNickRecord record;
    NickListGet(window->NickList, nick, record);
    // Without a known address the nick itself is the mask, as /BAN does.
    const std::string mask = record.User.empty() ? nick : MakeBanMask(record.User, record.Host);
    SendRaw("MODE " + channel + " -o+b " + nick + " " + mask);
    ProcessCommand("/KICK " + CommandText::Literal(channel) + " " + CommandText::Literal(nick));
}

void TMainForm::CmdPart(const CommandCall &call)
{
    TMDIChild *window = nullptr;
    if (FindChatWindow(call.Param(1), window, false) && window && window->Kind() == wkChannel)
        window->CloseWindow(); // its close handler sends the PART
}

// ---------------------------------------------------------------- away

void TMainForm::CmdAway(const CommandCall &call)
{
    const std::string message = OneLine(call.Param(1));
    if (!message.empty()) {
        IdleSeconds = 0;
        AwayNick = Profile.Read("ChangeNickTo");
        ExpandVariables(AwayNick, NickLen);
        // An empty away nick would make "/NICK" ask for one: no nick change then.
        if (ProfileBool("ChangeNickOnAway") && !IsAway && !AwayNick.empty()) {
            SavedNick = CurrentNick;
            ProcessCommand("/NICK " + CommandText::Literal(AwayNick));
        }
        IsAway = true;
        if (AwayItem)
            AwayItem->setChecked(true);
        SendRaw("AWAY :" + message);
        return;
    }
    IsAway = false;
    if (AwayItem)
        AwayItem->setChecked(false);
    SendRaw("AWAY");
    if (!SavedNick.empty() && SavedNick != CurrentNick)
        ProcessCommand("/NICK " + CommandText::Literal(SavedNick));
}

// ---------------------------------------------------------------- notify and ignore lists

void TMainForm::CmdNotify(const CommandCall &call)
{
    const std::string nick = TrimBlanks(call.Param(1));
    if (nick.empty()) {
        ShowStatus(Lang(344), NamedColor("Error"));
        return;
    }
    if (!IsStorableName(nick)) {
        ShowStatus(Lang(345, PrintableName(nick)), NamedColor("Error"));
        return;
    }
    std::vector<std::string> list = SplitCommaText(Profile.Read("NotifyList"));
    for (const std::string &entry : list) {
        if (SameText(entry, nick)) {
            ShowStatus(Lang(14, nick), NamedColor("Error"));
            return;
        }
    }
    list.push_back(nick);
    Profile.WriteSetting(Profile.Name, "NotifyList", CommaText(list));
    ShowStatus(Lang(13, nick), NamedColor("Text"));
}

void TMainForm::CmdUnnotify(const CommandCall &call)
{
    const std::string nick = TrimBlanks(call.Param(1));
    std::vector<std::string> list = SplitCommaText(Profile.Read("NotifyList"));
    const auto it = std::find_if(list.begin(), list.end(), [&](const std::string &e) { return SameText(e, nick); });
    if (it == list.end()) {
        ShowStatus(Lang(15, PrintableName(nick)), NamedColor("Error"));
        return;
    }
    list.erase(it);
    Profile.WriteSetting(Profile.Name, "NotifyList", CommaText(list));
    ShowStatus(Lang(16, nick), NamedColor("Text"));
}

void TMainForm::CmdIgnore(const CommandCall &call)
{
    const std::string mask = TrimBlanks(call.Param(1));
    if (mask.empty()) {
        ShowStatus(Lang(342), NamedColor("Error"));
        return;
    }
    if (!IsStorableName(mask)) {
        ShowStatus(Lang(343, PrintableName(mask)), NamedColor("Error"));
        return;
    }
    const std::string section = Profile.Name + ".ignore";
    const std::vector<std::string> kinds =
        ChangeIgnoreKinds(SplitCommaText(Profile.ReadSetting(section, mask)), call.Param(2));
    if (kinds.empty()) {
        if (Settings && Settings->DeleteKey(section, mask))
            ReloadSettings();
        ShowStatus(Lang(23, mask), NamedColor("Text"));
    } else {
        Profile.WriteSetting(section, mask, CommaText(kinds));
        std::string joined;
        for (const std::string &kind : kinds)
            joined += (joined.empty() ? "" : " ") + kind;
        ShowStatus(Lang(24, joined, mask), NamedColor("Text"));
    }
    ApplySettingsToAll();
}
