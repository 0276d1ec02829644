// The main timer: all periodic work of the client, one tick every 500 ms.
#include "server/serverconnection.h"
#include "server/targetnick.h"

#include "shared/textcodec.h"

#include <algorithm>
#include <cstdio>

bool CountDown(int &ticks)
{
    if (ticks <= -1)
        return false;
    return --ticks == 0;
}

std::string OnlineTimeText(double seconds)
{
    const long long whole = seconds > 0 ? static_cast<long long>(seconds) : 0;
    char text[48];
    std::snprintf(text, sizeof text, "%.2lld:%.2lld:%.2lld", whole / 3600, whole % 3600 / 60, whole % 60);
    return text;
}

void TServerConnection::MaintimerTimer()
{
    // The copy of the last status line in the status bar expires.
    Ui.TickStatusHint();
    // Reconnect after a lost connection; the end of a quit the server does not answer.
    ReconnectCountdown();
    QuitTimeoutCountdown();
    Ui.StepTransferButtons();
    Ui.CheckSettingsFile();
    // An edit of the notify list (here, in the options, in the file) shows on the notify button.
    CheckNotifyList();
    // Notify and the lag probe count only while logged in.
    const TickSettings &settings = CurrentTickSettings();
    if (Registered && CountDown(NotifyTicks) && settings.EnableNotify)
        NotifyRound();
    // The probe is a PING to the own nick: a nick that cannot be a target gets none.
    if (Registered && CountDown(LagTicks))
        LagProbe();
    // Clocks, the send budget and automatic away run while online.
    if (Online) {
        OnlineSeconds += 0.5;
        IdleSeconds += 0.5;
        RefillSendBudget();
        FlushWatchChanges(); // once the queue has caught up
        if (AutoAwayDue(IdleSeconds)) {
            // The user's setting: the away line and its nick change wait their turn, and are
            // kept so that a return before they leave takes them back.
            AwayLinesQueued.clear();
            FollowOnLines followOn(*this, &AwayLinesQueued);
            Ui.ProcessCommand(AwayCommand());
        }
        Ui.ShowOnlineTime(OnlineTimeText(OnlineSeconds));
    }
    // New query windows whose announcement waited for a flood to show.
    AnnouncePendingWindows();
    // Highlights and other new windows, once for each burst.
    AnnounceGathered();
    Ui.FlashForActivity(NewActivity && !Ui.ApplicationActive());
    // Hosts whose CTCP delay has run out leave the flood guard now and then.
    CtcpIgnoredHosts.Tick(SteadyMs());
}

void TServerConnection::LagProbe()
{
    // While an own nick change waits for its answer the server may know the client by another
    // nick than the confirmed one: the probe waits for the answer, trying again each tick.
    if (NickChangeUnanswered()) {
        LagTicks = 1;
        return;
    }
    // A probe that does not come back (lost, or held back by the server) is followed by a new
    // one a cycle later; its return starts the cycle anew.
    LagTicks = LagProbeTicks;
    // A probe still waiting in the queue (a long backlog) goes first; a nick that cannot be a
    // target gets none.
    const auto waiting = [this](const std::string &line) { return SendQueue.FollowOnWaiting(line); };
    if (std::any_of(ProbeLinesWaiting.begin(), ProbeLinesWaiting.end(), waiting) || !UsableAsTarget(CurrentNick))
        return;
    // The user's setting: waits behind the own lines. Its away reply is due once it leaves.
    ProbeLinesWaiting.clear();
    ProbeAwayReplyDue = false;
    ProbeReturnLine = 0;
    FollowOnLines followOn(*this, &ProbeLinesWaiting);
    Ui.ProcessCommand("/PING %%NICKNAME%%");
}

bool TServerConnection::NextTickMayWait() const
{
    // A countdown that ends on the next tick fires then.
    if (ReconnectTicks == 1 || QuitTimeoutTicks == 1)
        return false;
    if (Registered && (NotifyTicks == 1 || LagTicks == 1))
        return false;
    if (!PendingNewWindows.empty() || !Announcements.Empty())
        return false;
    if (!Online)
        return true;
    // Queued lines go out with each tick's budget; the online time shows a new second, or
    // automatic away falls due, on the next tick.
    if (!SendQueue.empty() || !WatchChanges.empty() || !PendingRejoins.empty())
        return false;
    if (static_cast<long long>(OnlineSeconds + 0.5) != static_cast<long long>(OnlineSeconds))
        return false;
    return !AutoAwayDue(IdleSeconds + 0.5);
}

bool TServerConnection::AutoAwayDue(double idleSeconds) const
{
    const TickSettings &settings = CurrentTickSettings();
    return settings.EnableAutoAway && !IsAway && settings.AutoAwayAfter > 0 && idleSeconds >= settings.AutoAwayAfter;
}
