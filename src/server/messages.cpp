// Private messages, notices and CTCP: where PRIVMSG and NOTICE lines are shown, the ignore masks,
// the spam filters for first private messages, the automatic CTCP answers with their per-host
// flood guard, actions and the lag measured by a CTCP PING to the own nick.
#include "server/serverconnection.h"
#include "server/targetnick.h"
#include "chat/chatlog.h"
#include "chat/childwin.h"
#include "commands/commandtext.h"
#include "server/serverline.h"
#include "shared/settingsstore.h"
#include "shared/textcodec.h"
#include "shared/texts.h"

#include <QFileInfo>
#include <QScopedValueRollback>
#include <chrono>

namespace {

constexpr char CtcpByte = '\x01';

// A clock value as a PING carries it: optional blanks around an optionally signed decimal number.
// Taken modulo 2^32, as the clock wraps there.
bool ParseClockValue(const std::string &text, uint32_t &value)
{
    const std::string number = TrimBlanks(text);
    size_t pos = 0;
    bool negative = false;
    if (pos < number.size() && (number[pos] == '-' || number[pos] == '+'))
        negative = number[pos++] == '-';
    if (pos >= number.size() || number.size() - pos > 18)
        return false;
    unsigned long long magnitude = 0;
    for (; pos < number.size(); ++pos) {
        if (!IsAsciiDigit(number[pos]))
            return false;
        magnitude = magnitude * 10 + static_cast<unsigned>(number[pos] - '0');
    }
    value = static_cast<uint32_t>(negative ? 0ULL - magnitude : magnitude);
    return true;
}

// Whole seconds from the clock value sent to now, rounded to the nearest.
uint32_t SecondsSince(uint32_t sent)
{
    const uint32_t elapsed = TServerConnection::TickCount() - sent;
    return static_cast<uint32_t>((static_cast<uint64_t>(elapsed) + 500) / 1000);
}

// A peer's sound name that may be played: a bare file name of the media folder. Everything up to
// the last "\\", "/" or ":" (folders, a drive) is dropped; what is left must name a file there, so
// an empty name, "." and ".." are refused, and so are control bytes.
bool SoundFileName(const std::string &args, std::string &name)
{
    name = TrimBlanks(args);
    const size_t cut = name.find_last_of("\\/:");
    if (cut != std::string::npos)
        name.erase(0, cut + 1);
    if (name.empty() || name == "." || name == "..")
        return false;
    for (const char c : name)
        if (static_cast<unsigned char>(c) < 32 || c == 127)
            return false;
    return true;
}

} // namespace

uint32_t TServerConnection::TickCount()
{
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

int64_t TServerConnection::SteadyClockMs()
{
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
}

bool TServerConnection::OpenQueryWindow(const std::string &nick, TMDIChild *&window)
{
    window = nullptr;
    if (!ServerQueriesFull.Room(ServerQueries.size(), MaxServerQueries,
                               [this] { AnnounceHold(Lang(Text::QueryWindowsFull, std::to_string(MaxServerQueries))); }))
        return false;
    if (!QueryWindows.Take(SteadyMs(), [this] { AnnounceHold(Lang(Text::QueryWindowsHeldBack)); }))
        return false;
    // What a new query asks of the server (the partner's address, its watch) follows from it; the
    // budget of query windows bounds it.
    FollowOnLines followOn(*this);
    const QScopedValueRollback<bool> opening(OpeningServerQuery, true);
    Ui.FindChatWindow(nick, window, true);
    if (window)
        ServerQueries.insert(window->WindowName);
    return true;
}

bool TServerConnection::TakeNewWindowAnnouncement(TMDIChild *window)
{
    if (!OpeningServerQuery || window->Kind() != wkQuery)
        return false; // not the query a message opens (the status window it may make first)
    if (Ui.ApplicationActive())
        return true; // nothing to announce
    // The tray shows the activity at once; the balloon and the beep wait for a flood to show.
    NewActivity = true;
    if (!QueryWindows.Flooding(SteadyMs()))
        PendingNewWindows.push_back({window, SteadyMs()});
    return true;
}

void TServerConnection::AnnouncePendingWindows()
{
    const int64_t now = SteadyMs();
    while (!PendingNewWindows.empty() && now - PendingNewWindows.front().Since >= NewWindowAnnounceDelayMs) {
        const QPointer<TMDIChild> window = PendingNewWindows.front().Window;
        PendingNewWindows.pop_front();
        if (window && !window->IsClosing() && !Ui.ApplicationActive())
            AnnounceNow(Lang(Text::ProgramName), Lang(Text::NewWindow, window->WindowName));
    }
}

void TServerConnection::AnnounceNow(const std::string &title, const std::string &text)
{
    if (ProfileBool("ShowBalloonHints") && Ui.TrayIconVisible() && !Ui.ApplicationActive())
        Ui.ShowBalloon(title, text);
    NewActivity = true;
    Ui.PlayBeepSound();
}

void TServerConnection::GatherAnnouncement(AnnouncementBurst::Kind kind, const std::string &title,
                                           const std::string &text)
{
    if (Ui.ApplicationActive())
        return;
    NewActivity = true;
    Announcements.Add(kind, title, text, SteadyMs());
}

void TServerConnection::AnnounceGathered()
{
    if (Ui.ApplicationActive()) {
        Announcements.Drop(); // the user is back and sees it all
        return;
    }
    AnnouncementBurst::Gathered burst;
    if (!Announcements.TakeDue(SteadyMs(), burst))
        return;
    using Kind = AnnouncementBurst::Kind;
    const size_t windows = burst.Count[Kind::NewWindow], highlights = burst.Count[Kind::Highlight];
    if (burst.Total() == 1) {
        const Kind kind = windows ? Kind::NewWindow : Kind::Highlight;
        AnnounceNow(burst.Title[kind], burst.Text[kind]);
    } else if (highlights == 0) {
        AnnounceNow(Lang(Text::ProgramName), Lang(Text::NewWindowsCount, std::to_string(windows)));
    } else if (windows == 0) {
        AnnounceNow(Lang(Text::HighlightCaption), Lang(Text::HighlightsCount, std::to_string(highlights)));
    } else {
        AnnounceNow(Lang(Text::ProgramName),
                    Lang(Text::NewWindowsAndHighlights, std::to_string(windows), std::to_string(highlights)));
    }
}

void TServerConnection::AnnounceHold(const std::string &notice)
{
    PendingNewWindows.clear();
    if (!Ui.ApplicationActive())
        AnnounceNow(Lang(Text::ProgramName), notice);
    Ui.ShowStatus(notice, NamedColor("System"));
}

namespace {

// Appends lines to the log file of a window that is not open, so nothing else writes to it
// meanwhile.
void AppendToLog(TServerConnection &form, const std::string &path, const std::vector<std::string> &lines)
{
    if (lines.empty())
        return;
    ChatLog log(path);
    log.OnError = [&form](const std::string &file) {
        form.Ui.ShowStatus(form.Lang(Text::CannotWriteFile, file), form.NamedColor("Error"));
    };
    for (const std::string &line : lines)
        log.Append(line);
    log.Flush();
}

} // namespace

std::vector<std::string> TServerConnection::SessionStampAsShown() const
{
    std::vector<std::string> stamp;
    for (const std::string &line : TMDIChild::SessionStamp(Profile, TMDIChild::Now()))
        stamp.push_back(TMDIChild::LineAsShown(Profile, line, false));
    return stamp;
}

void TServerConnection::HoldPrivate(const std::string &nick, const std::string &shown, TColor colour)
{
    const std::string inStatus = Lang(Text::PrivateMessageInStatus, shown);
    if (!Profile.Store()) {
        Ui.ShowHeldPrivate(inStatus, colour);
        return;
    }
    bool created = false;
    HeldQuery *held = HeldQueries.Entry(nick, created, [this] {
        Ui.ShowStatus(Lang(Text::HeldPrivatesFull, std::to_string(HeldPrivates::MaxNicks)), NamedColor("System"));
    });
    const std::string text = TMDIChild::LineAsShown(Profile, shown, false);

    // Announced as a line of the window would be: a highlight, a new line where query windows
    // flash on activity. The window has not opened: the balloon names the status window, which
    // shows the line. (The flood that holds it back was announced with its notice.)
    const TColor shownColour = TMDIChild::HighlightColour(*this, text, colour, true);
    TMDIChild::AnnounceActivity(*this, "Status", ProfileBool("FlashQuery"));
    if (held) {
        HeldPrivates::Add(*held, {text, shownColour, false, false, TMDIChild::LogPathOf(Profile, nick)});
        LogHeldLines(*held);
    } else if (ProfileBool("Logging")) {
        AppendToLog(*this, TMDIChild::LogPathOf(Profile, nick), {text});
    }
    Ui.ShowHeldPrivate(inStatus, shownColour);
}

void TServerConnection::LogHeldLines(HeldQuery &held)
{
    if (!ProfileBool("Logging"))
        return;
    // Each line goes to the file of the name it came under, as that window would log it: a
    // window that opened now would write its session stamp first (where it preloads the log),
    // and the lines held while logging was off come before the new one, as a window logs the
    // lines it shows when logging comes on.
    std::string path;
    std::vector<std::string> lines;
    for (HeldLine &line : held.Lines) {
        if (line.Logged)
            continue;
        if (line.LogPath != path) {
            AppendToLog(*this, path, lines);
            lines.clear();
            path = line.LogPath;
        }
        const auto [log, first] = held.Logs.try_emplace(path);
        if (first) {
            log->second.Start = QFileInfo(toQ(path)).size();
            if (ProfileInteger("PreloadLog") != 0)
                for (std::string &stamp : SessionStampAsShown()) {
                    lines.push_back(stamp);
                    log->second.Stamp.push_back({std::move(stamp), NamedColor("System"), true, true, path});
                }
        }
        ++log->second.Lines;
        line.Logged = true;
        lines.push_back(line.Text);
    }
    AppendToLog(*this, path, lines);
}

bool TServerConnection::KeepHeldChannelLine(const std::string &channel, const std::string &shown, TColor colour)
{
    const auto held = HeldChannels.find(channel);
    if (held == HeldChannels.end() || !Profile.Store())
        return false;
    const std::string text = TMDIChild::LineAsShown(Profile, shown, false);
    TMDIChild::HighlightColour(*this, text, colour, true);
    if (!ProfileBool("Logging"))
        return true;
    std::vector<std::string> lines;
    if (!std::exchange(held->second, true) && ProfileInteger("PreloadLog") != 0)
        lines = SessionStampAsShown();
    lines.push_back(text);
    AppendToLog(*this, TMDIChild::LogPathOf(Profile, held->first), lines);
    return true;
}

void TServerConnection::MoveHeldLines(const std::string &nick, const std::string &newNick)
{
    TMDIChild *window = nullptr;
    if (Ui.FindChatWindow(newNick, window, false) && window && window->Kind() == wkQuery) {
        // The query that has the new name now (renamed, or the one whose name it was) goes on
        // with what is held for either name.
        HeldQuery held;
        if (HeldQueries.Take(newNick, held))
            window->ShowHeldLines(held, false);
        if (!SameNick(nick, newNick) && HeldQueries.Take(nick, held))
            window->ShowHeldLines(held, false);
        return;
    }
    // Nothing is written: each line is in the log of the name it came under already, or goes
    // there when logging comes on.
    HeldQueries.Rename(nick, newNick);
}

namespace {

// Walks the entries of the profile's ignore list that match the nick, in the list's order, with
// their kinds, until take says so; returns whether it did.
template <class Take>
bool FindIgnoreEntry(const ProfileSettings &profile, const std::string &nick, const std::string &user,
                     const std::string &host, Take take)
{
    const SettingsStore *settings = profile.Store();
    if (!settings)
        return false;
    const std::string section = profile.Name + ".ignore";
    for (const std::string &mask : settings->ReadSection(section))
        if (MaskMatch(nick, user, host, mask) && take(mask, settings->ReadSetting(section, mask)))
            return true;
    return false;
}

} // namespace

bool TServerConnection::IsIgnored(const std::string &nick, const std::string &user, const std::string &host,
                          const std::string &kind)
{
    if (kind.empty())
        return false;
    return FindIgnoreEntry(Profile, nick, user, host, [&kind](const std::string &, const std::string &kinds) {
        return kinds.find(kind) != std::string::npos || (kind == "ANY" && !kinds.empty());
    });
}

std::vector<std::string> TServerConnection::IgnoringEntries(const std::string &nick, const std::string &user,
                                                            const std::string &host) const
{
    std::vector<std::string> entries;
    FindIgnoreEntry(Profile, nick, user, host, [&entries](const std::string &mask, const std::string &kinds) {
        if (!kinds.empty())
            entries.push_back(mask);
        return false;
    });
    return entries;
}

namespace {

// The window-bar button of a window named nick back to the plain font: the partner is on line.
void MarkPartnerOnLine(TServerConnection &form, const std::string &nick)
{
    TMDIChild *window = nullptr;
    if (form.Ui.FindChatWindow(nick, window, false) && window)
        window->SetOffLine(false);
}

// Whether a sender may have a query window: a channel name cannot be a nick, only a hostile
// server's prefix, and would open a channel window; nor can a nick that no line could name as its
// target (":x"). Their private messages and notices go to the status window, and nothing is asked
// of the server for them.
bool QuerySender(const TServerConnection &form, const std::string &nick)
{
    return !form.IsChannelName(nick) && UsableAsTarget(nick);
}

// Whether one of the spam filters blocks a first private message.
bool SpamBlocked(const TServerConnection &form, const std::string &text)
{
    const std::string upper = UpperCase(text);
    for (const std::string &word : SplitCommaText(form.Profile.Read("SpamWords")))
        if (!word.empty() && upper.find(UpperCase(word)) != std::string::npos)
            return true;
    if (form.ProfileBool("SpamColorFilter", false) && !SameText(StripFormatCodes(text), text))
        return true;
    return form.ProfileBool("SpamUppercaseFilter", false) && text == upper && text != LowerCase(text);
}

} // namespace

void TServerConnection::OnMessage(const ServerLine &line)
{
    const std::string &nick = line.Sender.Nick, &user = line.Sender.User, &host = line.Sender.Host;
    MarkPartnerOnLine(*this, nick);
    const std::string &target = line.Arg(0), &text = line.Arg(1);
    const bool toChannel = IsChannelName(target);
    const bool ctcp = !text.empty() && text[0] == CtcpByte;
    std::string word, args;
    if (ctcp) {
        SplitCtcp(text, word, args);
        word = UpperCase(word);
    }

    // Without a sender there is no window to show it in and nobody to answer.
    if (nick.empty()) {
        if (!ctcp)
            Ui.ShowStatus("<> " + text, NamedColor("Text"));
        else if (word == "ACTION")
            Ui.ShowStatus("*  " + args, NamedColor("Actions"));
        else
            Ui.ShowStatus("CTCP [ " + word + "] " + args, NamedColor("System"));
        return;
    }

    TMDIChild *window = nullptr;
    if (!ctcp) {
        if (toChannel) {
            if (IsIgnored(nick, user, host, "CHANNEL"))
                return;
            if (!Ui.FindChatWindow(target, window, false))
                KeepHeldChannelLine(target, "<" + nick + "> " + text, NamedColor("Text"));
        } else {
            if (IsIgnored(nick, user, host, "QUERY"))
                return;
            if (!QuerySender(*this, nick)) {
                Ui.ShowStatus("<" + nick + "> " + text, NamedColor("Text"));
                return;
            }
            // The spam filters judge only a first message: a partner with an open window, or with
            // messages held for one, gets through.
            if (!Ui.FindChatWindow(nick, window, false)) {
                if (!HeldQueries.Holds(nick) && SpamBlocked(*this, text)) {
                    if (ProfileBool("SpamStatuswindow", false))
                        Ui.ShowStatus("<" + nick + "> " + text, NamedColor("Text"));
                    return;
                }
                if (!OpenQueryWindow(nick, window)) {
                    HoldPrivate(nick, "<" + nick + "> " + text, NamedColor("Text"));
                    return;
                }
            }
        }
        if (window)
            window->AddLine("<" + nick + "> " + text, NamedColor("Text"), false, false);
        return;
    }

    if (word == "ACTION") {
        if (IsIgnored(nick, user, host, toChannel ? "CHANNEL" : "QUERY"))
            return;
        if (!toChannel && !QuerySender(*this, nick)) {
            Ui.ShowStatus("* " + nick + " " + args, NamedColor("Actions"));
            return;
        }
        if (toChannel) {
            if (!Ui.FindChatWindow(target, window, false))
                KeepHeldChannelLine(target, "* " + nick + " " + args, NamedColor("Actions"));
        } else if (!Ui.FindChatWindow(nick, window, false) && !OpenQueryWindow(nick, window)) {
            HoldPrivate(nick, "* " + nick + " " + args, NamedColor("Actions"));
            return;
        }
        if (window)
            window->AddLine("* " + nick + " " + args, NamedColor("Actions"), false, false);
        return;
    }

    if (IsIgnored(nick, user, host, "CTCP"))
        return;

    if (word == "DCC") {
        // DCC requests are not flood-guarded; the DCC part of the windows takes them. A sender
        // that no line can name could never be answered.
        if (UsableAsTarget(nick))
            Ui.OnDccRequest(line.Line, host, nick, args);
        return;
    }

    // The return of the own lag probe is no request of a peer: it never meets the flood guard, so
    // every probe is measured and the own host is not shut out (with it, every user behind it).
    if (word == "PING" && nick == CurrentNick) {
        CtcpPing(nick, args);
        return;
    }

    // Flood guard: one request taken per host and "CTCPDelay" milliseconds (a delay of 0 or less
    // keeps the host out for the rest of the run), and a budget of all hosts together, so a crowd
    // of hosts cannot make the client answer (and show) without end.
    switch (CtcpIgnoredHosts.Admit(host, SteadyMs(), ProfileInteger("CTCPDelay"))) {
    case CtcpFloodGuard::Verdict::Take:
        break;
    case CtcpFloodGuard::Verdict::FloodStarts:
        Ui.ShowStatus(Lang(Text::CtcpFlood), NamedColor("Error"));
        return;
    case CtcpFloodGuard::Verdict::HostBlocked:
    case CtcpFloodGuard::Verdict::Flooding:
        return;
    }

    if (word == "PING") {
        CtcpPing(nick, args);
        return;
    }
    Ui.ShowStatus("CTCP [" + nick + " " + word + "] " + args, NamedColor("System"));
    if (word == "VERSION")
        CtcpVersion(nick);
    else if (word == "SOUND")
        CtcpSound(args);
    else if (word == "CLIENTINFO")
        CtcpClientInfo(nick);
    else if (word == "FINGER")
        CtcpFinger(nick);
    else if (word == "TIME")
        CtcpTime(nick);
    else if (word == "USERINFO")
        CtcpUserInfo(nick);
}

namespace {

// "NOTICE nick :" + byte 1 + body + byte 1 through the interpreter: the body is the user's own
// text (its variables are expanded), the nick is data. A blank body is no answer, and neither is
// anything to a nick that cannot be the line's target. The answer waits behind the user's own
// lines and the lines that follow from them, or is dropped when the answers waiting are behind.
void SendCtcpAnswer(TServerConnection &form, const std::string &nick, const CommandText &body)
{
    if (TrimBlanks(body.text()).empty() || !UsableAsTarget(nick))
        return;
    TServerConnection::AnswerLines answers(form);
    form.Ui.ProcessCommand("NOTICE " + CommandText::Literal(nick) + " :\x01" + body + "\x01");
}

// The answer whose text is a profile setting, when its enable key is on.
void AnswerFromSetting(TServerConnection &form, const std::string &nick, const char *enableKey, const char *textKey)
{
    if (form.ProfileBool(enableKey, false))
        SendCtcpAnswer(form, nick, CommandText::Own(form.Profile.Read(textKey)));
}

} // namespace

void TServerConnection::CtcpVersion(const std::string &nick)
{
    if (!ProfileBool("EnableVersionReply", false))
        return;
    std::string reply = Profile.Read("CTCPversionReply");
    if (TrimBlanks(reply).empty())
        reply = std::string("VERSION %%PROGNAME%% ") + ProductWebPage;
    SendCtcpAnswer(*this, nick, CommandText::Own(reply));
}

void TServerConnection::CtcpTime(const std::string &nick)
{
    AnswerFromSetting(*this, nick, "EnableTimeReply", "CTCPTimeReply");
}

void TServerConnection::CtcpFinger(const std::string &nick)
{
    AnswerFromSetting(*this, nick, "EnableFingerReply", "CTCPFingerReply");
}

void TServerConnection::CtcpUserInfo(const std::string &nick)
{
    AnswerFromSetting(*this, nick, "EnableUserInfoReply", "CTCPUserInfoReply");
}

void TServerConnection::CtcpClientInfo(const std::string &nick)
{
    if (ProfileBool("EnableClientInfoReply", false))
        SendCtcpAnswer(*this, nick,
                       "CLIENTINFO ACTION CLIENTINFO DCC FINGER PING SOUND TIME USERINFO VERSION");
}

void TServerConnection::CtcpPing(const std::string &nick, const std::string &args)
{
    if (nick != CurrentNick) {
        // The peer's argument goes back as it came: data, never command syntax.
        if (ProfileBool("EnablePingReply", false))
            SendCtcpAnswer(*this, nick, "PING " + CommandText::Literal(args));
        return;
    }
    uint32_t sent = 0;
    if (ParseClockValue(args, sent))
        Ui.ShowLag("Lag: " + std::to_string(SecondsSince(sent)) + "s");
    LagTicks = LagProbeTicks;
    if (ProbeAwayReplyDue && !ProbeReturnLine)
        ProbeReturnLine = LinesDispatched;
}

void TServerConnection::CtcpSound(const std::string &args)
{
    if (!ProfileBool("EnableSoundRequests", false))
        return;
    std::string name;
    if (SoundFileName(args, name))
        Ui.ProcessCommand("/PLAY " + CommandText::Literal(name));
}

void TServerConnection::ShowPingReply(const std::string &nick, const std::string &args)
{
    uint32_t sent = 0;
    if (ParseClockValue(args, sent))
        Ui.ShowStatus(Lang(Text::PingReply, nick, std::to_string(SecondsSince(sent))), NamedColor("System"));
    else
        Ui.ShowStatus(Lang(Text::InvalidPingReply, nick), NamedColor("Error"));
}

void TServerConnection::OnNotice(const ServerLine &line)
{
    const std::string &nick = line.Sender.Nick, &user = line.Sender.User, &host = line.Sender.Host;
    MarkPartnerOnLine(*this, nick);
    const std::string &target = line.Arg(0), &text = line.Arg(1);

    if (!text.empty() && text[0] == CtcpByte) {
        // A CTCP reply; never ignore-tested.
        std::string word, args;
        SplitCtcp(text, word, args);
        if (word == "PING")
            ShowPingReply(nick, args);
        else
            Ui.ShowStatus(word + ": [" + nick + " " + word + " REPLY] " + args, NamedColor("System"));
        return;
    }

    if (IsIgnored(nick, user, host, "NOTICE"))
        return;
    const std::string shown = "[" + nick + "] " + text;
    const TColor colour = NamedColor("Notice");
    Ui.ShowStatus(shown, colour);
    TMDIChild *window = nullptr;
    if (IsChannelName(target)) {
        if (!Ui.FindChatWindow(target, window, false))
            KeepHeldChannelLine(target, shown, colour);
    } else if (QuerySender(*this, nick))
        Ui.FindChatWindow(nick, window, false);
    // The status window has the line already (a sender that calls itself "Status").
    if (window && window->Kind() != wkStatus)
        window->AddLine(shown, colour, false, false);
}
