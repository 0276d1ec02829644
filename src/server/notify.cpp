// The notify list: rounds of ISON or WATCH from the main timer, and the change of the online set.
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

bool ListHas(const std::vector<std::string> &list, const std::string &nick)
{
    return std::any_of(list.begin(), list.end(), [&](const std::string &item) { return SameText(item, nick); });
}

} // namespace

bool TServerConnection::IsNotifyNick(const std::string &nick) const
{
    return ListHas(SplitCommaText(Profile.Read("NotifyList")), nick);
}

void TServerConnection::NotifyRound()
{
    const std::vector<std::string> nicks = SplitCommaText(Profile.Read("NotifyList"));
    const int interval = ProfileInteger("NotifyInterval") * 2;
    if (WatchSupported) {
        // Only the nicks the server does not watch yet.
        std::string request;
        for (const std::string &nick : nicks) {
            if (WatchedNicks.insert(nick).second)
                request += "+" + nick + " ";
            if (request.size() > MaxWatchText)
                break;
        }
        request = TrimBlanks(request);
        if (!request.empty())
            Ui.ProcessCommand("/WATCH " + CommandText::Own(request)); // the profile's notify list
        NotifyTicks = interval;
        return;
    }
    // ISON: every notify nick, in as many lines as it takes; the round's replies are gathered in
    // IsonOnline and applied once the last has come (OnIsonReply).
    IsonOnline.clear();
    IsonRepliesPending = 0;
    std::string line;
    auto send = [&] {
        Ui.ProcessCommand("/ISON " + CommandText::Own(line)); // the profile's notify list
        ++IsonRepliesPending;
        line.clear();
    };
    for (const std::string &nick : nicks) {
        if (!line.empty() && line.size() + 1 + nick.size() > MaxIsonText)
            send();
        line += (line.empty() ? "" : " ") + nick;
    }
    if (!line.empty())
        send();
    // Nothing to ask: the next round comes after the interval all the same, so nicks added to
    // the list later are asked for.
    if (IsonRepliesPending == 0)
        NotifyTicks = interval;
}

void TServerConnection::NotifyChanged(const std::string &newOnline, const std::string &oldOnline)
{
    std::vector<std::string> now = SplitCommaText(newOnline);
    std::stable_sort(now.begin(), now.end(), FoldedLess{});
    const std::vector<std::string> before = SplitCommaText(oldOnline);
    Ui.ShowNotifyOnline(now);
    for (const std::string &nick : now) {
        if (ListHas(before, nick))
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
        if (!ListHas(now, nick))
            Ui.ShowStatus(Lang(Text::NotifyOffline, nick), NamedColor("Quit"));
}

// ---------------------------------------------------------------- replies

namespace {

// The nicks of a comma text as a list sorted without case, each once.
std::vector<std::string> OnlineSet(const std::string &commaText)
{
    std::vector<std::string> set;
    for (const std::string &nick : SplitCommaText(commaText))
        if (!ListHas(set, nick))
            set.push_back(nick);
    std::stable_sort(set.begin(), set.end(), FoldedLess{});
    return set;
}

bool SameSet(const std::vector<std::string> &a, const std::vector<std::string> &b)
{
    if (a.size() != b.size())
        return false;
    for (const std::string &nick : a)
        if (!ListHas(b, nick))
            return false;
    return true;
}

} // namespace

void TServerConnection::OnIsonReply(const ServerLine &line)
{
    // :srv 303 me :alice bob
    // Only the replies of a round count; an ISON the user sent by hand is shown as it came.
    if (IsonRepliesPending <= 0)
        return ShowUnhandled(line);
    std::string rest = line.Arg(1);
    while (!rest.empty()) {
        const std::string nick = CutToken(rest, ' ');
        if (!nick.empty() && !ListHas(IsonOnline, nick))
            IsonOnline.push_back(nick);
    }
    // A long notify list went out in several lines: nothing is announced before the last reply.
    if (--IsonRepliesPending > 0)
        return;
    const std::string online = CommaText(IsonOnline);
    IsonOnline.clear();
    if (!SameSet(OnlineSet(online), OnlineSet(NotifyOnline)))
        NotifyChanged(online, NotifyOnline);
    NotifyOnline = online;
    NotifyTicks = ProfileInteger("NotifyInterval") * 2;
}

void TServerConnection::NoteWatchedNick(const std::string &nick)
{
    // The client watches the notify nicks and the partners of its chat windows (which register
    // their names). A reply about any other nick was not asked for by the client: it adds
    // nothing, so a flood of such replies cannot grow the list.
    TMDIChild *window = nullptr;
    if (IsNotifyNick(nick) || Ui.FindChatWindow(nick, window, false))
        WatchedNicks.insert(nick);
}

void TServerConnection::OnWatchOnline(const ServerLine &line)
{
    // :srv 604 me nick user host 1700000000 :is online      (600: has come on line)
    const std::string &nick = line.Arg(1), &user = line.Arg(2), &host = line.Arg(3);
    if (nick.empty())
        return;
    NoteWatchedNick(nick);
    if (IsNotifyNick(nick)) {
        std::vector<std::string> online = OnlineSet(NotifyOnline);
        if (!ListHas(online, nick)) {
            online.push_back(nick);
            const std::string text = CommaText(online);
            NotifyChanged(text, NotifyOnline);
            NotifyOnline = text;
        }
    }
    if (!user.empty() && !host.empty() && user != "*" && host != "*")
        UpdateAddress(nick, user, host);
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
    std::vector<std::string> online = OnlineSet(NotifyOnline);
    const auto gone = std::find_if(online.begin(), online.end(), [&](const std::string &n) { return SameText(n, nick); });
    if (gone == online.end())
        return;
    online.erase(gone);
    const std::string text = CommaText(online);
    NotifyChanged(text, NotifyOnline);
    NotifyOnline = text;
}

void TServerConnection::OnWatchStopped(const ServerLine &line)
{
    // :srv 602 me nick user host 0 :stopped watching
    WatchedNicks.erase(line.Arg(1));
}
