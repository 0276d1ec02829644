// The notify list: rounds of ISON or WATCH from the main timer, and the change of the online set.
#include "server/serverconnection.h"

#include "shared/commirc.h"
#include "shared/settingsstore.h"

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

bool FoldedLess(const std::string &a, const std::string &b)
{
    return CompareFolded(a, b) < 0;
}

} // namespace

bool TServerConnection::IsNotifyNick(const std::string &nick) const
{
    return ListHas(SplitCommaText(Ui.ReadSetting(ProfileName, "NotifyList")), nick);
}

void TServerConnection::NotifyRound()
{
    const std::vector<std::string> nicks = SplitCommaText(Ui.ReadSetting(ProfileName, "NotifyList"));
    const int interval = ProfileInteger("NotifyInterval") * 2;
    if (WatchSupported) {
        // Only the nicks the server does not watch yet; WatchedNicks stays sorted without case.
        std::string request;
        for (const std::string &nick : nicks) {
            auto at = std::lower_bound(WatchedNicks.begin(), WatchedNicks.end(), nick, FoldedLess);
            if (at == WatchedNicks.end() || CompareFolded(*at, nick) != 0) {
                request += "+" + nick + " ";
                WatchedNicks.insert(at, nick);
            }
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
    std::stable_sort(now.begin(), now.end(), FoldedLess);
    const std::vector<std::string> before = SplitCommaText(oldOnline);
    Ui.ShowNotifyOnline(now);
    for (const std::string &nick : now) {
        if (ListHas(before, nick))
            continue;
        if (ProfileBool("FlashNotify") && !Ui.ApplicationActive()) {
            NewActivity = true;
            Ui.PlayBeepSound();
            if (ProfileBool("ShowBalloonHints", true) && Ui.TrayIconVisible() && !Ui.ApplicationActive())
                Ui.ShowBalloon("Notify", Lang(66, nick));
        }
        Ui.ShowStatus(Lang(66, nick), NamedColor("Join"));
    }
    for (const std::string &nick : before)
        if (!ListHas(now, nick))
            Ui.ShowStatus(Lang(67, nick), NamedColor("Quit"));
}
