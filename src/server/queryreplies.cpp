// The replies to the user's queries and their errors: WHOIS and WHOWAS into the WHOIS dialog,
// LIST into the channel list, WHO into the WHO window, the away replies, USERHOST answers (the
// addresses of channel members), and 401 and 402. Every reply begins with the own nick (Arg(0)).
// A reply without the fields it needs, or with a field that cannot be what it claims, changes
// nothing.
#include "server/serverconnection.h"

#include "chat/childwin.h"
#include "server/replyfields.h"
#include "shared/commirc.h"
#include "shared/textcodec.h"
#include "shared/texts.h"
#include "tools/listwindows.h"
#include "tools/whoisdlg.h"

#include <algorithm>
#include <utility>

namespace {

// The query window of that name, or nullptr.
TMDIChild *QueryWindow(TServerWindows &ui, const std::string &name)
{
    TMDIChild *window = nullptr;
    if (!ui.FindChatWindow(name, window, false) || window->Kind() != wkQuery)
        return nullptr;
    return window;
}

// A WHO target as the 315 names it: "WHO" and "WHO 0" (everyone) are answered with "*".
std::string WhoTarget(std::string target)
{
    return target.empty() || target == "0" ? std::string("*") : target;
}

} // namespace

// ---------------------------------------------------------------- WHOIS and WHOWAS

void TServerConnection::OnWhoisUser(const ServerLine &line)
{
    // :srv 311 me nick user host * :real name
    if (line.Args.size() < 6 || line.Arg(1).empty())
        return;
    Ui.OpenWhoisDialog().ShowUser(BareNick(line.Arg(1)), line.Arg(2), line.Arg(3), line.Arg(5));
}

void TServerConnection::OnWhowasUser(const ServerLine &line)
{
    OnWhoisUser(line); // the same fields
}

void TServerConnection::OnWhoisServer(const ServerLine &line)
{
    // :srv 312 me nick server :description
    if (line.Args.size() < 3 || line.Arg(1).empty())
        return;
    Ui.OpenWhoisDialog().ShowServer(line.Arg(1), line.Arg(2), line.Arg(3));
}

void TServerConnection::OnWhoisOperator(const ServerLine &line)
{
    // :srv 313 me nick :is an IRC operator
    if (line.Args.size() < 3 || line.Arg(1).empty())
        return;
    Ui.OpenWhoisDialog().ShowOperator(line.Arg(1), line.Arg(2));
}

void TServerConnection::OnWhoisIdle(const ServerLine &line)
{
    // :srv 317 me nick 3725 1700000000 :seconds idle, signon time
    std::string idle;
    if (line.Arg(1).empty() || !WhoisIdleText(line.Arg(2), idle))
        return;
    // The sign-on text stays as it was when the field or the pattern is of no use.
    std::string signOn;
    QDateTime when;
    const QString pattern = toQ(Lang(Text::SignOnTimeFormat));
    if (WhoisSignOnTime(line.Arg(3), when) && !pattern.trimmed().isEmpty())
        signOn = Lang(Text::SignedOn) + fromQ(when.toString(pattern));
    Ui.OpenWhoisDialog().ShowIdle(line.Arg(1), idle, signOn);
}

void TServerConnection::OnWhoisChannels(const ServerLine &line)
{
    // :srv 319 me nick :@#ops +#voice #plain
    if (line.Args.size() < 3 || line.Arg(1).empty())
        return;
    std::vector<std::string> channels;
    std::string rest = line.Arg(2);
    while (!rest.empty()) {
        const size_t blank = std::min(rest.find(' '), rest.size());
        const std::string channel = StripNickPrefix(rest.substr(0, blank), Prefix[1]);
        if (!channel.empty())
            channels.push_back(channel);
        rest.erase(0, blank + 1);
    }
    Ui.OpenWhoisDialog().AddChannels(line.Arg(1), channels);
}

void TServerConnection::NoteWhoisTwice(const std::string &nick)
{
    WhoisTwiceNicks.push_back(nick);
    if (WhoisTwiceNicks.size() > MaxWhoisTwiceNicks)
        WhoisTwiceNicks.pop_front();
}

namespace {

// Takes nick out of the unanswered WHOIS requests; whether it was one of them.
bool TakeWhoisTwice(TServerConnection &form, const std::string &nick)
{
    std::deque<std::string> &nicks = form.WhoisTwiceNicks;
    const auto it = std::find_if(nicks.begin(), nicks.end(), [&](const std::string &n) { return form.SameNick(n, nick); });
    if (it == nicks.end())
        return false;
    nicks.erase(it);
    return true;
}

} // namespace

void TServerConnection::OnEndOfWhois(const ServerLine &line)
{
    // :srv 318 me nick :End of /WHOIS list.
    TakeWhoisTwice(*this, line.Arg(1));
    if (TWhoIsdlg *dialog = Ui.WhoisDialog()) {
        dialog->ShowWhoisOnlyParts(); // hidden by a WHOWAS answer before
        dialog->ShowAnswer();
    }
    Ui.EndWhoisCapture();
}

void TServerConnection::OnEndOfWhowas(const ServerLine &)
{
    // :srv 369 me nick :End of WHOWAS
    if (TWhoIsdlg *dialog = Ui.WhoisDialog()) {
        dialog->HideWhoisOnlyParts();
        dialog->ShowAnswer();
    }
    Ui.EndWhoisCapture();
}

// ---------------------------------------------------------------- away

void TServerConnection::OnAwayReply(const ServerLine &line)
{
    // :srv 301 me nick :away message
    if (line.Arg(1).empty())
        return;
    if (ProbeAwayReplyDue && SameNick(line.Arg(1), CurrentNick)) {
        // The first one about the own nick after a probe answers the probe, unless the probe came
        // back earlier than the line before this one.
        ProbeAwayReplyDue = false;
        if (!ProbeReturnLine || ProbeReturnLine + 1 == LinesDispatched)
            return;
    }
    Ui.ShowStatus(Lang(Text::UserAway, line.Arg(1), line.Arg(2)), NamedColor("Away"));
}

void TServerConnection::OnUnaway(const ServerLine &)
{
    Ui.ShowStatus(Lang(Text::NoLongerAway), NamedColor("Away"));
}

void TServerConnection::OnNowAway(const ServerLine &)
{
    Ui.ShowStatus(Lang(Text::MarkedAway), NamedColor("Away"));
}

// ---------------------------------------------------------------- USERHOST

void TServerConnection::OnUserhostReply(const ServerLine &line)
{
    // :srv 302 me :bob*=-~bob@h1.example amy=+amy@h2.example
    // An answer nobody asked for (a USERHOST sent by hand) leaves the count at 0, so the fetch
    // of the members' addresses still goes on.
    PendingUserhost = std::max(0, PendingUserhost - 1);
    for (const UserhostEntry &entry : ParseUserhostReply(line.Arg(1)))
        UpdateAddressOnce(entry.Nick, entry.User, entry.Host);
    RequestNextUserhost();
}

// ---------------------------------------------------------------- LIST

void TServerConnection::OnListEntry(const ServerLine &line)
{
    // :srv 322 me #channel 12 :topic
    if (line.Arg(1).empty() || !IsUserCount(line.Arg(2)))
        return;
    TListing &listing = Ui.OpenChannelList();
    if (!listing.AddChannel(line.Arg(1), line.Arg(2), line.Arg(3))) {
        if (listing.FirstDrop())
            Ui.ShowStatus(Lang(Text::ChannelListFull, std::to_string(TReportModel::MaxRows)), NamedColor("Error"));
        return;
    }
    Ui.ShowStatusHint(" " + Lang(Text::ChannelsListed, std::to_string(listing.RowCount())));
}

void TServerConnection::OnListEnd(const ServerLine &)
{
    // :srv 323 me :End of /LIST
    Ui.OpenChannelList().ShowAnswer();
}

// ---------------------------------------------------------------- WHO

void TServerConnection::NoteWhoAsked(const std::string &line)
{
    // "WHO <target> [flags]": the server's 315 names the target.
    if (line.size() < 3 || !SameText(std::string_view(line).substr(0, 3), "WHO")
        || (line.size() > 3 && line[3] != ' '))
        return;
    std::string params = line.substr(3);
    WhoAsked.push_back(WhoTarget(CutServerParam(params)));
    if (WhoAsked.size() > MaxWhoAsked)
        WhoAsked.pop_front();
}

void TServerConnection::OnWhoReply(const ServerLine &line)
{
    // :srv 352 me #channel user host server nick H@ :0 real name
    if (line.Args.size() < 8 || line.Arg(5).empty())
        return;
    const std::string &nick = line.Arg(5);
    UpdateAddressOnce(nick, line.Arg(2), line.Arg(3));
    if (WhoAsked.empty())
        return; // no WHO of the user's waits: the row is no one's here
    if (WhoRowsWaiting.size() >= static_cast<size_t>(TReportModel::MaxRows)) {
        WhoRowsOver = true;
        return;
    }
    WhoRow row{nick, line.Arg(2), line.Arg(3), {}, line.Arg(1), line.Arg(4), {}};
    SplitWhoTrailing(line.Arg(7), row.Hops, row.Realname);
    WhoRowsWaiting.push_back(std::move(row));
}

void TServerConnection::OnEndOfWho(const ServerLine &line)
{
    // :srv 315 me #channel :End of /WHO list.
    std::vector<WhoRow> rows = std::exchange(WhoRowsWaiting, {});
    const bool over = std::exchange(WhoRowsOver, false);
    const std::string target = WhoTarget(line.Arg(1));
    const auto asked = std::find_if(WhoAsked.begin(), WhoAsked.end(), [&](const std::string &t) { return SameText(t, target); });
    if (asked == WhoAsked.end())
        return; // the end of a WHO that no one here asked for: no window, no line
    WhoAsked.erase(asked);
    TWho &who = Ui.OpenWhoWindow();
    bool dropped = over;
    for (const WhoRow &row : rows)
        dropped = !who.AddUser(row.Nick, row.User, row.Host, row.Realname, row.Channel, row.Server, row.Hops) || dropped;
    if (dropped && who.FirstDrop())
        Ui.ShowStatus(Lang(Text::WhoListFull, std::to_string(TReportModel::MaxRows)), NamedColor("Error"));
    who.ShowAnswer();
}

// ---------------------------------------------------------------- errors

void TServerConnection::OnNoSuchNick(const ServerLine &line)
{
    // :srv 401 me nick :No such nick/channel
    const std::string &nick = line.Arg(1);
    if (nick.empty())
        return;
    Ui.ShowStatus(Lang(Text::NoSuchNick, nick), NamedColor("Error"));
    const std::vector<TMDIChild *> windows = Ui.ChatWindows();
    for (auto it = windows.rbegin(); it != windows.rend(); ++it)
        if ((*it)->Kind() == wkQuery && SameNick((*it)->WindowName, nick))
            (*it)->SetOffLine(true);
    Ui.AbortDccSendsTo(nick);
}

void TServerConnection::OnNoSuchServer(const ServerLine &line)
{
    // :srv 402 me name :No such server   (also "WHOIS nick nick" for a nick that is not on line)
    const std::string &name = line.Arg(1);
    if (name.empty())
        return;
    Ui.ShowStatus(Lang(TakeWhoisTwice(*this, name) ? Text::NoSuchNick : Text::NoSuchServer, name), NamedColor("Error"));
    if (TMDIChild *query = QueryWindow(Ui, name))
        query->SetOffLine(true);
}
