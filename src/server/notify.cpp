// The notify list: rounds of ISON or WATCH from the main timer, the change of the online set, and
// the WATCH entries of the query windows' partners.
#include "server/serverconnection.h"

#include "chat/childwin.h"
#include "shared/commirc.h"
#include "shared/settingsstore.h"
#include "shared/texts.h"

#include <algorithm>

namespace {

// An ISON line's nicks stay well inside the 512 bytes of a line.
constexpr size_t MaxIsonText = 400;
// A WATCH request goes out when its text grows past this; the rest waits for the next round.
constexpr size_t MaxWatchText = 255;
// The changes of the query partners' watch: as many as fit in a line well inside 512 bytes.
constexpr size_t MaxWatchChangeText = 400;

// Whether two sets hold the same nicks, case aside.
bool SameNicks(const TServerConnection::NickSet &a, const TServerConnection::NickSet &b)
{
    const FoldedLess less;
    return a.size() == b.size()
           && std::equal(a.begin(), a.end(), b.begin(), [&](const std::string &x, const std::string &y) {
                  return !less(x, y) && !less(y, x);
              });
}

} // namespace

const std::vector<std::string> &TServerConnection::NotifyNicks() const
{
    const SettingsStore *settings = Profile.Store();
    const unsigned long long version = settings ? settings->Version() : 0;
    if (!m_notifyRead || settings != m_notifyStore || version != m_notifyVersion || Profile.Name != m_notifyProfile) {
        std::vector<std::string> nicks = SplitCommaText(Profile.Read("NotifyList"));
        if (m_notifyRead && nicks != m_notifyNicks)
            m_notifyEdited = true;
        m_notifyRead = true;
        m_notifyStore = settings;
        m_notifyVersion = version;
        m_notifyProfile = Profile.Name;
        m_notifyNicks = std::move(nicks);
        m_notifySet = NickSet(m_notifyNicks.begin(), m_notifyNicks.end());
    }
    return m_notifyNicks;
}

bool TServerConnection::IsNotifyNick(const std::string &nick) const
{
    NotifyNicks();
    return m_notifySet.contains(nick);
}

void TServerConnection::CheckNotifyList()
{
    NotifyNicks();
    if (!m_notifyEdited)
        return;
    m_notifyEdited = false;
    // Taken off the list: no departure (the nick did not leave, the user stopped following it).
    const auto unlisted = [this](const std::string &nick) { return !IsNotifyNick(nick); };
    if (std::erase_if(NotifyOnline, unlisted) > 0)
        Ui.ShowNotifyOnline(std::vector<std::string>(NotifyOnline.begin(), NotifyOnline.end()));
    // A round under way counts only the nicks still listed.
    std::erase_if(IsonAsked, unlisted);
    std::erase_if(IsonOnline, unlisted);
    for (const std::string &nick : WatchedNicks)
        if (!WatchWanted(nick))
            WatchChanges.insert(nick);
    FlushWatchChanges();
}

void TServerConnection::NotifyRound()
{
    const std::vector<std::string> nicks = NotifyNicks();
    const int interval = ProfileInteger("NotifyInterval") * 2;
    // The rounds follow from the user's notify list: they wait their turn behind the own lines.
    FollowOnLines followOn(*this);
    if (WatchSupported) {
        // Only the nicks the server does not watch yet; they count as watched once the request
        // was queued.
        std::string request;
        NickSet asked;
        for (const std::string &nick : nicks) {
            if (WatchedNicks.contains(nick) || !asked.insert(nick).second)
                continue;
            request += "+" + nick + " ";
            if (request.size() > MaxWatchText)
                break;
        }
        request = TrimBlanks(request);
        const unsigned long long dropped = LinesDropped;
        if (!request.empty())
            Ui.ProcessCommand("/WATCH " + CommandText::Own(request)); // the profile's notify list
        if (LinesDropped == dropped)
            WatchedNicks.insert(asked.begin(), asked.end());
        NotifyTicks = interval;
        return;
    }
    // ISON: every notify nick, in as many lines as it takes; the round's replies are gathered in
    // IsonOnline and applied once the last has come (OnIsonReply).
    IsonOnline.clear();
    IsonAsked.clear();
    IsonRepliesPending = 0;
    std::string line;
    auto send = [&] {
        const unsigned long long dropped = LinesDropped;
        Ui.ProcessCommand("/ISON " + CommandText::Own(line)); // the profile's notify list
        if (LinesDropped == dropped) // a request that was not queued gets no reply to wait for
            ++IsonRepliesPending;
        line.clear();
    };
    for (const std::string &nick : nicks) {
        if (!line.empty() && line.size() + 1 + nick.size() > MaxIsonText)
            send();
        line += (line.empty() ? "" : " ") + nick;
        IsonAsked.insert(nick);
    }
    if (!line.empty())
        send();
    // Nothing to ask: the next round comes after the interval all the same, so nicks added to
    // the list later are asked for.
    if (IsonRepliesPending == 0)
        NotifyTicks = interval;
}

void TServerConnection::NotifyChanged(const NickSet &now, const NickSet &before)
{
    Ui.ShowNotifyOnline(std::vector<std::string>(now.begin(), now.end()));
    for (const std::string &nick : now) {
        if (before.contains(nick))
            continue;
        if (ProfileBool("FlashNotify") && !Ui.ApplicationActive()) {
            NewActivity = true;
            Ui.PlayBeepSound();
            if (ProfileBool("ShowBalloonHints", true) && Ui.TrayIconVisible() && !Ui.ApplicationActive())
                Ui.ShowBalloon("Notify", Lang(Text::NotifyOnline, nick));
        }
        Ui.ShowStatus(Lang(Text::NotifyOnline, nick), NamedColor("Join"));
    }
    for (const std::string &nick : before)
        if (!now.contains(nick))
            Ui.ShowStatus(Lang(Text::NotifyOffline, nick), NamedColor("Quit"));
}

// ---------------------------------------------------------------- replies

void TServerConnection::OnIsonReply(const ServerLine &line)
{
    // :srv 303 me :alice bob
    // Only the replies of a round count; an ISON the user sent by hand is shown as it came.
    if (IsonRepliesPending <= 0)
        return ShowUnhandled(line);
    // Only the nicks the round asked for: a server cannot put others on the list.
    std::string rest = line.Arg(1);
    while (!rest.empty()) {
        const std::string nick = CutToken(rest, ' ');
        if (IsonAsked.contains(nick))
            IsonOnline.insert(nick);
    }
    // A long notify list went out in several lines: nothing is announced before the last reply.
    if (--IsonRepliesPending > 0)
        return;
    NickSet online = std::move(IsonOnline);
    IsonOnline.clear();
    if (!SameNicks(online, NotifyOnline))
        NotifyChanged(online, NotifyOnline);
    NotifyOnline = std::move(online);
    NotifyTicks = ProfileInteger("NotifyInterval") * 2;
}

void TServerConnection::NoteWatchedNick(const std::string &nick)
{
    // The client watches the notify nicks and the partners of its query windows. A reply about
    // any other nick was not asked for by the client: it adds nothing, so a flood of such replies
    // cannot grow the list.
    if (WatchWanted(nick))
        WatchedNicks.insert(nick);
}

void TServerConnection::OnWatchOnline(const ServerLine &line)
{
    // :srv 604 me nick user host 1700000000 :is online      (600: has come on line)
    const std::string &nick = line.Arg(1), &user = line.Arg(2), &host = line.Arg(3);
    if (nick.empty())
        return;
    NoteWatchedNick(nick);
    if (IsNotifyNick(nick) && !NotifyOnline.contains(nick)) {
        const NickSet before = NotifyOnline;
        NotifyOnline.insert(nick);
        NotifyChanged(NotifyOnline, before);
    }
    if (!user.empty() && !host.empty() && user != "*" && host != "*")
        UpdateAddressOnce(nick, user, host);
    TMDIChild *window = nullptr;
    if (Ui.FindChatWindow(nick, window, false))
        window->SetOffLine(false);
}

void TServerConnection::OnWatchOffline(const ServerLine &line)
{
    // :srv 605 me nick * * 0 :is offline      (601: has left)
    const std::string &nick = line.Arg(1);
    if (nick.empty())
        return;
    NoteWatchedNick(nick);
    TMDIChild *window = nullptr;
    if (Ui.FindChatWindow(nick, window, false))
        window->SetOffLine(true);
    if (!NotifyOnline.contains(nick))
        return;
    const NickSet before = NotifyOnline;
    NotifyOnline.erase(nick);
    NotifyChanged(NotifyOnline, before);
}

void TServerConnection::OnWatchStopped(const ServerLine &line)
{
    // :srv 602 me nick user host 0 :stopped watching
    WatchedNicks.erase(line.Arg(1));
}

// ---------------------------------------------------------------- the query partners' watch

bool TServerConnection::WatchWanted(const std::string &nick) const
{
    return IsNotifyNick(nick) || WatchedQueries.contains(nick);
}

void TServerConnection::QueryNameChanged(const std::string &oldName, const std::string &newName)
{
    // A window the server opened stays counted under its new name until it closes.
    if (!oldName.empty() && ServerQueries.erase(oldName) && !newName.empty())
        ServerQueries.insert(newName);
    if (!oldName.empty())
        WatchedQueries.erase(oldName);
    if (!newName.empty())
        WatchedQueries.insert(newName);
    if (!WatchSupported)
        return;
    if (!oldName.empty())
        WatchChanges.insert(oldName);
    if (!newName.empty())
        WatchChanges.insert(newName);
    FlushWatchChanges();
}

void TServerConnection::WatchChanged(const std::string &nick)
{
    if (!WatchSupported || nick.empty())
        return;
    WatchChanges.insert(nick);
    FlushWatchChanges();
}

void TServerConnection::FlushWatchChanges()
{
    if (!WatchSupported) {
        WatchChanges.clear();
        return;
    }
    // A nick whose watch is as wanted needs nothing: the gathered changes stay within the query
    // windows and the watched nicks, however often the partners are renamed meanwhile.
    std::erase_if(WatchChanges, [this](const std::string &nick) { return WatchWanted(nick) == WatchedNicks.contains(nick); });
    // While the flood budget holds the user's lines or the lines that follow from them back in
    // the queue, the changes keep gathering (answers to others that wait do not hold them).
    if (WatchChanges.empty() || (BudgetApplies() && SendQueue.OwnOrFollowOnWaiting()))
        return;
    NickSet changes = std::move(WatchChanges);
    WatchChanges.clear();
    FollowOnLines followOn(*this); // follows from the notify list and the query windows
    CommandText request;
    size_t length = 0;
    std::vector<std::pair<char, std::string>> inRequest; // the changes the request carries
    const auto send = [&] {
        if (!request.empty()) {
            const unsigned long long dropped = LinesDropped;
            Ui.ProcessCommand("/WATCH" + request); // nicks from the server: literal values
            // A nick counts as watched, or no longer watched, only when its request was queued;
            // otherwise its change gathers again.
            for (auto &[sign, nick] : inRequest) {
                if (LinesDropped != dropped)
                    WatchChanges.insert(std::move(nick));
                else if (sign == '+')
                    WatchedNicks.insert(std::move(nick));
                else
                    WatchedNicks.erase(nick);
            }
        }
        request = CommandText();
        length = 0;
        inRequest.clear();
    };
    const auto add = [&](char sign, const std::string &nick) {
        if (length + nick.size() + 2 > MaxWatchChangeText)
            send();
        request += " " + CommandText::Literal(std::string(1, sign) + nick);
        length += nick.size() + 2;
        inRequest.emplace_back(sign, nick);
    };
    // Removals first: they make room on a server that limits the entries of its list.
    for (const std::string &nick : changes)
        if (!WatchWanted(nick) && WatchedNicks.contains(nick))
            add('-', nick);
    for (const std::string &nick : changes)
        if (WatchWanted(nick) && !WatchedNicks.contains(nick))
            add('+', nick);
    send();
}
