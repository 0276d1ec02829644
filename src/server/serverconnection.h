#pragma once
// The connection to one IRC server: its state, the receive buffer and the dispatcher, the send
// queue, and the handlers of the protocol (connection and login, channel and user events,
// messages and CTCP, the list modes). It never draws: what it shows or asks goes through the named
// calls of TServerWindows, and chat windows through their own named operations. The main window
// holds it (TMainForm::Connection).
//
// Source files: connection.cpp (connect, login, close, reconnect), dispatch.cpp (receiving, the
// dispatch table), sendqueue.cpp, login.cpp (005, MOTD, 376, 221), channelevents.cpp,
// messages.cpp (PRIVMSG, NOTICE, CTCP), listmodes.cpp; channelstate.h (what it keeps of each channel).
#include "commands/commandtable.h"
#include "commands/commandtext.h"
#include "server/announcements.h"
#include "server/channelstate.h"
#include "server/ctcpguard.h"
#include "server/heldprivates.h"
#include "server/outstandingqueries.h"
#include "server/sendqueue.h"
#include "server/serverline.h"
#include "shared/askqueue.h"
#include "server/serverwindows.h"
#include "server/windowbudget.h"
#include "shared/commirc.h"
#include "shared/language.h"
#include "shared/palette.h"
#include "shared/profilesettings.h"

#include <QPointer>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class QObject;
class QTimer;
class TMDIChild;
class TWSocket;
class QuestionCloser;

// The server socket, named "Sock1", owned by owner (the main window).
TWSocket *NewServerSocket(QObject *owner);

class TServerConnection
{
public:
    // windows is what the connection shows and asks through; owner (the main window) owns the
    // socket and the timers and is the context of their connections. Neither is used here.
    TServerConnection(TServerWindows &windows, QObject *owner);
    virtual ~TServerConnection();
    TServerConnection(const TServerConnection &) = delete;
    TServerConnection &operator=(const TServerConnection &) = delete;

    TServerWindows &Ui;
    QObject *const Owner;

    // ---------------------------------------------------------------- settings of the profile
    // The settings, texts and folders the connection runs with; its Name is the profile connected.
    ProfileSettings Profile;
    // The reads of Profile that the handlers use all the time.
    TColor NamedColor(const std::string &name) const { return Profile.NamedColor(name); }
    bool ProfileBool(const std::string &key, bool def) const { return Profile.ProfileBool(key, def); }
    bool ProfileBool(const std::string &key) const { return Profile.ProfileBool(key); }
    int ProfileInteger(const std::string &key) const { return Profile.ProfileInteger(key); }
    // The command that marks the user away with the profile's away message. "/AWAY" without a
    // message is the way back, so a profile without one is away with the message "Away".
    CommandText AwayCommand() const;
    template <typename... Args> std::string Lang(TextNumber number, const Args &...args) const
    {
        return Profile.Lang(number, args...);
    }

    // ---------------------------------------------------------------- connection state
    TWSocket *ServerSocket;
    std::string CurrentNick, SavedNick, AwayNick, UserName, UserModes, LocalAddress;
    bool IsAway = false;
    bool Registered = false;
    bool Online = false;
    bool WatchSupported = false;
    bool ReconnectPending = false;
    bool NewActivity = false;
    bool FirstActivation = true;
    bool Quitting = false;
    int DisconnectRequested = 0;
    double IdleSeconds = 0;
    int QuitTimeoutTicks = -1, ReconnectTicks = -1;
    int PendingUserhost = 0;
    int NotifyTicks = 1, LagTicks = 1;
    // A lag probe sent while away makes the server answer with the own away message (301): that
    // one answer is not shown. It comes just before the probe's return or on the line after it.
    // The answer is due from the moment the probe leaves the queue, and only when the server has
    // the user away then; until then a 301 about the own nick answers something else.
    bool ProbeAwayReplyDue = false;
    unsigned long long ProbeReturnLine = 0; // the line that brought the probe back; 0 before
    std::vector<std::string> ProbeLinesWaiting; // the probe's lines while they wait in the queue
    void ProbeLeaves(); // the probe's line leaves the queue: its away reply is due now, or not
    // The lag probe's turn on the main timer: one minute after the last probe or its return.
    void LagProbe();
    static constexpr int LagProbeTicks = 120;
    // The probe's line as it leaves: addressed to the nick the server has confirmed then
    // (CurrentNick). It leaves only while no own nick change waits for its answer.
    void AddressProbe(std::string &line) const;
    // A NICK line leaves while logged in: it waits for its answer (NicksUnanswered).
    void NoteNickLeaving(const std::string &line);
    // The lines of automatic away (its nick change and AWAY) as they were queued, to take them
    // back while they still wait (TakeBackAwayLines).
    std::vector<std::string> AwayLinesQueued;
    // An away has changed the nick (queued its nick change) and the way back has not changed it
    // back yet. The way back from automatic away goes by this, not by CurrentNick: its nick change
    // may have left the queue without the server's answer yet.
    bool AwayNickChanged = false;
    double OnlineSeconds = 0; // seconds online (the main timer's clock), 0 at each login
    std::vector<std::string> HeldLines, ModeNames, ListModes;
    // Nicks without case, each once, in sorted order.
    using NickSet = std::set<std::string, FoldedLess>;
    // The notify nicks now online.
    NickSet NotifyOnline;
    // Nicks the server watches for the client (WATCH): the notify nicks and the partners of the
    // query windows.
    NickSet WatchedNicks;
    // The names of the open query windows, whose partners are watched where the server has WATCH.
    NickSet WatchedQueries;
    // Nicks whose watch may have to start or stop: they go out together (FlushWatchChanges).
    NickSet WatchChanges;
    // The notify list's ISON replies still due in this round, the nicks the round asked for, and
    // the online nicks its replies gave so far (only asked nicks count).
    int IsonRepliesPending = 0;
    NickSet IsonAsked, IsonOnline;
    // Protocol values from the server (005), this connection's own.
    std::string NetworkName = "generic";
    TChanModes ChanModes;
    int NickLen = 9;
    TPrefixSpec Prefix = DefaultPrefix;
    std::string ChanTypes = DefaultChanTypes;
    // Back to the protocol values before a server's 005; the channels' states go too.
    void SetProtocolDefaults();
    // The state of each channel that has a window, by the channel's name in ASCII upper case:
    // made on the own JOIN (or when its window first needs it), dropped when the window closes
    // and when the connection returns to the disconnected state.
    std::unordered_map<std::string, ChannelState> Channels;
    ChannelState &Channel(const std::string &name) { return Channels[UpperCase(name)]; }
    // (The window's close has taken back what waited for it: TakeBackLinesTo.)
    void DropChannel(const std::string &name)
    {
        Channels.erase(UpperCase(name));
        ForgetAppliedAddresses(); // its members' addresses need not be known
        SendQueue.WithdrawQueriesTo(name); // what it would have asked of the channel
    }
    // The lines that still wait for a channel whose window closes are taken back: its follow-on
    // JOINs (a rejoin after a kick or a reconnect would undo the close), and messages and notices
    // to it. When the user left it (userLeft), every JOIN of it goes, as ForgetJoinsOf says, and
    // of the messages only what is left of a paste: the lines the user typed leave before the
    // PART (QueuePart). When the server parted the client, a JOIN the user sent after the PART (a
    // cycle) stays, and every message to it goes: it would reach no one. Messages to several
    // targets at once stay. Returns how many messages were taken back.
    size_t TakeBackLinesTo(const std::string &channel, bool userLeft = true);
    // The PART of a channel whose window the user closes: the user's own line, so it leaves after
    // what the user typed before it (and before a JOIN typed after it). Not through the command
    // interpreter: no alias applies. When the user's lines fill the queue, it goes at once.
    void QueuePart(const std::string &channel);
    // The user has left channel (closed its window, or /PART of it): every JOIN of it that still
    // waits, of any class, is taken back (a comma list loses just that channel), and no later
    // login joins it: it leaves JoinsAsked, RejoinChannels and the rejoin still to be handed out.
    // Without own, the user's own JOIN lines of it and JoinsAsked stay (the server parted the
    // client: a JOIN the user sent after that PART still goes).
    // Returns how many waiting JOIN lines it changed or took back.
    size_t ForgetJoinsOf(const std::string &channel, bool own = true);
    // Automatic away's lines that still wait are taken back (the way back needs them no more);
    // true when none of them had left, so the server never saw that away.
    bool TakeBackAwayLines();
    // The nick and channel tests of shared/commirc.h with this connection's PREFIX and CHANTYPES.
    bool IsChannelName(const std::string &name) const { return ::IsChannelName(name, ChanTypes); }
    std::string BareNick(const std::string &name) const { return ::BareNick(name, Prefix[1]); }
    bool SameNick(const std::string &a, const std::string &b) const { return ::SameNick(a, b, Prefix[1]); }
    int ComparePrefixRank(const std::string &a, const std::string &b) const
    {
        return ::ComparePrefixRank(a, b, Prefix[1]);
    }

    // ---------------------------------------------------------------- send queue
    // (server/sendqueue.cpp) Raw protocol lines without CR LF waiting to be sent: the user's own
    // first, then the lines that follow from them, then the client's own queries, then the answers
    // to others (server/sendqueue.h).
    SendQueueLines SendQueue;
    int SentBytes = 0;
    // The queries that have left and wait for their answer (server/outstandingqueries.h): while
    // OutstandingQueries::MaxOut of them are out, waiting queries do not leave, budget or none.
    // The dispatcher gives them every line, the main timer's refill its ticks.
    OutstandingQueries QueriesOut;
    unsigned long long QueriesOutSerial = 0; // the connection they went out on
    // Whether waiting queries are held back now (those of an ended connection count no more).
    bool QueriesHeld();
    // Sends line (when not empty) at once, then as many queued lines as the flood budget allows.
    // A line ends at its first CR, LF or NUL. Not connected: language text 40 per line, dropped.
    virtual void SendLine(const std::string &line);
    // Queues a finished protocol line as it is (no ";;", no "%%", no "\001") and sends what the
    // budget allows: for lines built from outside text, such as a CTCP answer. The class of the
    // line (server/sendqueue.h) is that of the innermost FollowOnLines, QueryLines or AnswerLines
    // scope open at this event-loop level; without one it is the user's own. An own line is dropped
    // only when MaxOwnQueueBytes wait already; a follow-on line or a query is merged into the same
    // line still waiting, and dropped only when MaxFollowOnQueueBytes of follow-on lines and
    // queries together wait; an answer is dropped when answers
    // are behind (AnswersBehind). Each kind of drop is told once in the status window, until the
    // queue has emptied, and counted in LinesDropped.
    enum class Queued { Dropped, Added, Merged };
    Queued QueueRaw(const std::string &line);
    // QueueRaw: false when the line was dropped.
    bool SendRaw(const std::string &line) { return QueueRaw(line) != Queued::Dropped; }
    using LineClass = SendLineClass;
    struct ScopeOfLines
    {
        int LoopLevel = 0;
        LineClass Class = LineClass::Own;
        std::vector<std::string> *Record = nullptr;
        // Its JOIN lines ask for channels as the user's own do (JoinsAsked): the windows open
        // whatever the cap of windows the server opens says. Always so for the user's own lines.
        bool AsksJoins = true;
        // Own lines of a multi-line paste (PastedLines).
        bool Pasted = false;
    };
    // While one lives, the lines queued at its event-loop level are of its class, and, when it has
    // a record, are also added to that record as they are queued (before any of them leaves). A
    // command typed in a dialog's event loop opened meanwhile stays the user's own.
    class LineScope
    {
    public:
        LineScope(TServerConnection &connection, LineClass lineClass, std::vector<std::string> *record = nullptr,
                  bool asksJoins = false, bool pasted = false);
        ~LineScope();
        LineScope(const LineScope &) = delete;
        LineScope &operator=(const LineScope &) = delete;

    private:
        std::vector<ScopeOfLines> &m_scopes;
    };
    // Lines that follow from the user's own actions or settings: a rejoin, the queries of a joined
    // channel, the address walk, notify, automatic away, the lag probe, invitation auto-join.
    struct FollowOnLines : LineScope
    {
        explicit FollowOnLines(TServerConnection &connection, std::vector<std::string> *record = nullptr)
            : LineScope(connection, LineClass::FollowOn, record)
        {
        }
    };
    // Follow-on lines whose JOINs carry on what the user asked for: the auto-join, and the joins
    // a lost connection asked for and never got. They wait their turn, but their channels' windows
    // open as the user's own.
    struct AskedJoinLines : LineScope
    {
        explicit AskedJoinLines(TServerConnection &connection)
            : LineScope(connection, LineClass::FollowOn, nullptr, true)
        {
        }
    };
    // The lines of a multi-line paste: the user's own, marked in the queue, so that what still
    // waits of them when the window of their channel closes is taken back (TakeBackLinesTo),
    // while the lines the user typed one by one leave before the PART.
    struct PastedLines : LineScope
    {
        explicit PastedLines(TServerConnection &connection)
            : LineScope(connection, LineClass::Own, nullptr, true, true)
        {
        }
    };
    // The client's own queries, which follow from a join or a new window: a channel's modes, its
    // list modes, the members' addresses, a query partner's address. They wait behind the
    // follow-on lines and leave only while few of them are out unanswered (QueriesOut).
    struct QueryLines : LineScope
    {
        explicit QueryLines(TServerConnection &connection) : LineScope(connection, LineClass::Query) {}
    };
    // Answers to what others send: CTCP answers, auto-op of joiners.
    struct AnswerLines : LineScope
    {
        explicit AnswerLines(TServerConnection &connection) : LineScope(connection, LineClass::Answer) {}
    };
    std::vector<ScopeOfLines> LineScopes; // innermost last
    LineClass QueuingClass() const { return QueuingScope().Class; }
    // The innermost scope open at this event-loop level; without one, the user's own lines.
    ScopeOfLines QueuingScope() const;
    // Answers are dropped while they are behind: the answers waiting would take the budget more
    // than AutomaticWaitTicks ticks, or the socket has more than MaxUnsentSocketBytes that the
    // server has not taken yet. Own and follow-on lines that wait do not count.
    bool AnswersBehind() const;
    static constexpr int AutomaticWaitTicks = 8;                   // 4 seconds of the budget
    static constexpr long long MaxUnsentSocketBytes = 256 * 1024;
    // The user's own lines wait up to 1 MiB (more than half an hour at 512 bytes a second).
    static constexpr size_t DefaultMaxOwnQueueBytes = 1024 * 1024;
    // Follow-on lines are merged, so only a server that makes them without end (invitations to
    // ever new channels with auto-join on) meets this.
    static constexpr size_t DefaultMaxFollowOnQueueBytes = 256 * 1024;
    // (A test that needs a bound met with fewer lines lowers these.)
    size_t MaxOwnQueueBytes = DefaultMaxOwnQueueBytes, MaxFollowOnQueueBytes = DefaultMaxFollowOnQueueBytes;
    // Told since the queue was last empty.
    bool OwnLinesDropped = false, FollowOnLinesDropped = false, AnswersDropped = false;
    // Every line dropped so far: what a caller records as done only when its line was queued.
    unsigned long long LinesDropped = 0;
    // The main timer's refill, once per tick while online: pays the tick's budget off SentBytes,
    // then sends what the budget allows.
    void RefillSendBudget();
    // Bytes per 500 ms tick: "MaxBytesPerSec" / 2; 0 means no budget.
    int SendBudget() const;
    // Whether queued lines wait for the budget: flood protection on, logged in, a budget above 0.
    bool BudgetApplies() const;
    bool ServerConnected() const; // ServerSocket is connected

    // ---------------------------------------------------------------- server connection
    // (server/connection.cpp) Profile connection, name look-up, proxy and SOCKS, registration,
    // nick retry during login, close and reconnect, activation with held lines, state trace.
    std::string ServerHost, ServerPort, FirewallHost, FirewallPort, RealName;
    void ConnectProfile(const std::string &profile);
    void ServerLookupDone(int errorCode);
    void StartConnect();
    void onSockConnect(int errorCode);
    void SendRegistration();
    void OnNickRejectedDuringLogin();
    void onSockClose(int errorCode);
    void OnAppActivate();
    void ServerSocketStateChanged(int oldState, int newState);
    void ServerSocketException(const std::string &message);
    // The main window's close request: while logged in it quits the server first and closes when
    // the connection has ended (at once when the link has gone by the quit question's Yes);
    // otherwise any connection attempt is given up and it closes at once. false keeps the window
    // open.
    bool onFormClose();
    // Connects the events of ServerSocket to their handlers (from the main window's constructor).
    void WireServerConnection();
    // Connects the application's activation to OnAppActivate, and arms the start-up timer after a
    // while when no activation comes (a desktop that starts the program inactive, the offscreen
    // platform). main() calls it for the program's window.
    void HookApplicationActivation();
    // The main timer's countdowns of the connection, one tick each: the reconnect after a lost
    // connection (ReconnectTicks) and the forced end of a quit (QuitTimeoutTicks).
    void ReconnectCountdown();
    void QuitTimeoutCountdown();
    // Connects again with the stored hosts and ports after a lost connection; each attempt is
    // counted and shown in the status window.
    void Reconnect();
    // After a lost connection, and after every reconnect attempt that fails (the connect fails, or
    // the server closes before the login ends): the next attempt waits "ReconnectDelay", doubled
    // for every attempt that failed, up to a few minutes. Until a login ends, the user disconnects,
    // quits or connects elsewhere.
    void ScheduleReconnect();
    int ReconnectAttempts = 0; // attempts since the connection was lost
    // The built-in commands "/CONNECTPROFILE" and "/QUIT".
    void CmdConnectProfile(const CommandCall &call);
    // The confirmation of "/QUIT" lets the event loop run: when the link has gone by the answer,
    // Yes has no QUIT to send and returns to the disconnected state at once (a reconnect waiting
    // or under way is given up).
    void CmdQuit(const CommandCall &call);
    bool QuitConfirmed = false; // the last /QUIT was answered Yes (or asked nothing)
    // A QUIT line, from any road (/QUIT, Exit, a raw QUIT): it leaves at once, ahead of every
    // waiting line and whatever the budget; what waits is given up, as the link ends after the
    // QUIT, and the user is told how many of their own lines were not sent.
    static bool IsQuitLine(const std::string &line);
    void SendQuitAhead(const std::string &line);
    bool Tunnelling = false; // the HTTP proxy's CONNECT went out and its "200" has not come yet
    // Grows whenever a connection ends or a new one starts: work that belongs to a connection
    // (buffered lines, the commands of the end of the login) checks that it is still the same one.
    unsigned long long ConnectionSerial = 0;
    // The nicks already tried in this login (preferred, alternative), so the retry always ends.
    bool NickTriedPreferred = false, NickTriedAlternative = false;
    // Grows whenever the user starts a connection (ConnectProfile): the attempts of one login, its
    // automatic reconnects included, share it.
    unsigned long long LoginSerial = 0;
    // What the end of a login joins. The auto-join of the login that the user started has not
    // gone out yet (it was due when an attempt ended): the end of each attempt, reconnects
    // included, starts the auto-join timer until it has.
    bool AutoJoinDue = true;
    // The channels that the attempts before this one set out to join and never got into: the own
    // JOIN lines that had no answer when their connection was lost (JoinsAsked, the auto-join and
    // forwarded joins among them). The end of the next login joins them with the open windows.
    // At most MaxJoinsAsked; a new login starts with none.
    NickSet RejoinChannels;
    // The channels the server has joined the client to on this connection: the end of the login
    // joins none of them again.
    NickSet ChannelsJoined;
    // The rejoin of a reconnect, still to be queued: the open channel windows (last to first),
    // then the channels carried from the connections before (RejoinChannels), each once. It is
    // handed to the send queue as the queue drains (FeedRejoins), so a rejoin of thousands of
    // channels is never cut at the queue's bound and never holds back what the user types. A
    // channel leaves it when the user leaves it, joins it by hand, or the server joins the client
    // to it; a lost connection carries the carried channels still in it on to the next login.
    struct PendingRejoin
    {
        std::string Channel;
        bool Carried = false; // from RejoinChannels: it asks again for what the user asked for
    };
    std::deque<PendingRejoin> PendingRejoins;
    NickSet PendingRejoinSet; // the channels of PendingRejoins that are still to go
    // Queues the next rejoin JOINs as follow-on lines while the follow-on lines waiting are
    // fewer than about RejoinFeedTicks ticks of the budget (all of them without a budget). A
    // window's rejoin asks for nothing new: where the server forwards it, the window of the
    // forward is one the server opens, counted against MaxChannelWindows. Called at the end of
    // the login and on every refill of the budget.
    void FeedRejoins();
    static constexpr int RejoinFeedTicks = 4;
    bool FeedingRejoins = false;
    // Ends the rejoin still to be handed out; with carry, its carried channels go back to
    // RejoinChannels for the next login.
    void DropPendingRejoins(bool carry);
    // The own NICK lines sent while logged in whose answer has not come, oldest first, each with
    // the time it left (SteadyMs). While one waits the server may know the client by a nick it
    // has not confirmed yet, so the lag probe (a PING to the own nick) waits too. The server
    // answers in order: its NICK for the client with the asked nick (or the asked nick cut to its
    // length) ends that change and any older one; a refusal ends the oldest. A server that never
    // answers (or answers with a notice) stops holding the probe after NickAnswerWaitMs: far
    // beyond any answer of a working server, even a lagging one, and within one probe cycle.
    struct NickUnanswered
    {
        std::string Nick;
        int64_t LeftMs = 0;
    };
    std::deque<NickUnanswered> NicksUnanswered;
    static constexpr int64_t NickAnswerWaitMs = 30000;
    static constexpr size_t MaxNicksUnanswered = 16;
    // Whether an own nick change still waits for its answer (those waited for too long dropped).
    bool NickChangeUnanswered();
    // The server's NICK for the client, with its new nick.
    void NickChangeAnswered(const std::string &newNick);
    // A refusal of a nick change (any of them: not all name the nick).
    void NickChangeRefused();
    // Both stored nicks refused during the login: the user is asked for another one from the
    // event loop, once the line handler has returned, so the socket keeps being read (PINGs
    // answered, a close noticed) while the question is open. One question per login waits or is
    // open at a time, over its reconnects: its answer goes to the attempt that is registering
    // then, or to the next attempt while the client waits to reconnect. A question whose login
    // has ended (logged in, given up, another connection started) is closed.
    struct NickQuestion
    {
        unsigned long long Login = 0; // LoginSerial of the login that asked
    };
    AskQueue<NickQuestion> NickQuestions;
    bool AskLoginNick(const NickQuestion &question);
    // Whether the login that asked is still going on and not logged in: an attempt of it is
    // connected or under way, or the next one is waiting.
    bool NickQuestionApplies(const NickQuestion &question) const;
    // Closes the open nick question when it no longer applies (called where a login ends).
    void CloseStaleNickQuestion();
    QuestionCloser *OpenNickQuestion = nullptr; // while the question is open

    // ---------------------------------------------------------------- main timer
    // (server/maintimer.cpp) One tick every 500 ms does all periodic work in this order: the status
    // hint's expiry, the reconnect and quit countdowns, the transfer buttons, the settings-file
    // check, the notify round and the lag probe (while registered), the clocks, send budget,
    // automatic away and online time (while online), and the flashing for unseen activity. Each
    // step guards itself, so a tick is harmless while disconnected. Tests call it to step ticks.
    void MaintimerTimer();
    // Whether the next tick may run half a second late, just before the one after it, without a
    // difference the user could see: no countdown ends on it, no queued line waits for its budget,
    // and neither the online time's second nor automatic away changes on it. (The window side adds
    // its own: TMainForm::MainTimerMayRest.)
    bool NextTickMayWait() const;
    // The profile's settings that the tick and the send budget use, read again only when the
    // settings or the profile have changed since they were last read: a tick reads no setting.
    struct TickSettings
    {
        bool EnableNotify = false, EnableAutoAway = false, EnableFloodProtection = false;
        int AutoAwayAfter = 0, MaxBytesPerSec = 0;
    };
    const TickSettings &CurrentTickSettings() const;
    // Whether automatic away is due once the user has been idle for idleSeconds.
    bool AutoAwayDue(double idleSeconds) const;

    // ---------------------------------------------------------------- notify list
    // (server/notify.cpp) The profile's "NotifyList" followed with ISON rounds or, where the server
    // offers it, WATCH. NotifyOnline holds the notify nicks now online.
    bool IsNotifyNick(const std::string &nick) const;
    // The notify list, read again only when the settings have changed.
    const std::vector<std::string> &NotifyNicks() const;
    // Takes an edit of the notify list into account (the main timer looks on every tick; /NOTIFY
    // and /UNNOTIFY at once): a nick taken off the list leaves the online set, the button and its
    // menu without a departure being announced, and the server stops watching it unless a query
    // window follows it.
    void CheckNotifyList();
    // One round: WATCH for the notify nicks not yet watched, or ISON for all of them (in as many
    // lines as needed; their replies are merged before anything is announced).
    void NotifyRound();
    // Applies a change of the online set: button caption and menu, arrivals and departures.
    void NotifyChanged(const NickSet &now, const NickSet &before);
    // A query window's name changed from oldName to newName (either empty: opened or closed):
    // where the server has WATCH, the partner's watch follows it.
    void QueryNameChanged(const std::string &oldName, const std::string &newName);
    // Whether the client wants the server to watch nick: a notify nick or a query partner.
    bool WatchWanted(const std::string &nick) const;
    // Notes that nick's watch may have to start or stop, then sends what has changed.
    void WatchChanged(const std::string &nick);
    // Sends the changes of WatchChanges in as few WATCH lines as fit, removals first. While the
    // flood budget holds lines back in the send queue nothing is added to it: the changes gather
    // (a nick renamed back and forth comes to nothing) and the main timer sends them once the
    // queue has emptied, so renames never pile up WATCH lines.
    void FlushWatchChanges();
    // The replies: a 303 counts only as a reply of a round (merged with the round's other
    // replies); the WATCH numerics keep WatchedNicks, the online set and the query windows' marks.
    void OnIsonReply(const ServerLine &line);    // 303
    void OnWatchOnline(const ServerLine &line);  // 604, 600
    void OnWatchOffline(const ServerLine &line); // 605, 601
    void OnWatchStopped(const ServerLine &line); // 602
    // A WATCH reply names nick as watched: kept when the client watches it itself.
    void NoteWatchedNick(const std::string &nick);

    // ---------------------------------------------------------------- query replies and errors
    // (server/queryreplies.cpp) WHOIS and WHOWAS into the WHOIS dialog, LIST into the channel
    // list, WHO into the WHO window, away, USERHOST, 401 and 402. A reply without the fields it
    // needs, or with one that cannot be what it claims, changes nothing.
    void OnWhoisUser(const ServerLine &line);     // 311: the user line and the host's country
    void OnWhowasUser(const ServerLine &line);    // 314: the same for WHOWAS
    void OnWhoisServer(const ServerLine &line);   // 312
    void OnWhoisOperator(const ServerLine &line); // 313
    void OnWhoisIdle(const ServerLine &line);     // 317
    void OnWhoisChannels(const ServerLine &line); // 319
    void OnEndOfWhois(const ServerLine &line);    // 318: shows the dialog, ends the capture
    void OnEndOfWhowas(const ServerLine &line);   // 369: the same without the WHOIS-only parts
    void OnAwayReply(const ServerLine &line);     // 301
    void OnUnaway(const ServerLine &line);        // 305
    void OnNowAway(const ServerLine &line);       // 306
    // 302: stores the address of every entry, then asks for the next member's address.
    void OnUserhostReply(const ServerLine &line);
    void OnListEntry(const ServerLine &line);     // 322: a row of the channel list
    void OnListEnd(const ServerLine &line);       // 323: shows the channel list
    void OnWhoReply(const ServerLine &line);      // 352: a row of the WHO window
    void OnEndOfWho(const ServerLine &line);      // 315: shows the WHO window
    void OnNoSuchNick(const ServerLine &line);    // 401
    // 402; for a nick of WhoisTwiceNicks it says, as 401 does, that the nick is not on line.
    void OnNoSuchServer(const ServerLine &line);
    // The nicks of this connection's WHOIS requests that name the nick twice (asking the nick's
    // own server for the idle time) and have not been answered: the server takes the first name
    // for a server, so an absent nick is answered with 402. The latest few are kept.
    std::deque<std::string> WhoisTwiceNicks;
    void NoteWhoisTwice(const std::string &nick);
    static constexpr size_t MaxWhoisTwiceNicks = 8;
    // The targets of the user's WHO requests (typed, from a menu, an alias) that have not been
    // answered; the latest few are kept. A server answers a WHO with its rows and then 315 naming
    // the target, one answer after the other, so the rows since the last 315 belong to the WHO
    // that the next 315 ends: they wait in WhoRowsWaiting and reach the WHO window only when that
    // 315 ends one of the user's. A WHO that no one here asked for (a bouncer's of the own nick at
    // its reconnect) only tells addresses.
    std::deque<std::string> WhoAsked;
    // A WHO line of the user's that was queued: its target (the first parameter) is asked for.
    void NoteWhoAsked(const std::string &line);
    static constexpr size_t MaxWhoAsked = 8;
    struct WhoRow
    {
        std::string Nick, User, Host, Realname, Channel, Server, Hops;
    };
    std::vector<WhoRow> WhoRowsWaiting; // at most the WHO window's rows
    bool WhoRowsOver = false;           // rows were dropped beyond them

    // ---------------------------------------------------------------- receiving and dispatching
    // (server/dispatch.cpp) The receive buffer, the dispatcher with its table of rows, and the
    // handlers that need no state of their own.
    void OnSockDataAvailable(int errorCode);
    // Parses one line (without its line end) and hands it to the first row of the table that
    // takes it.
    void DispatchServerLine(const std::string &line);
    // Whether a line's handler runs at this event-loop level: the command text it runs asks the
    // user nothing (a missing parameter is an error line), so the socket keeps being read. A
    // dialog that a handler opens runs a deeper loop, where a typed command may ask again.
    bool InsideLineHandler() const;
    std::vector<int> LineHandlerLevels; // the loop level of each line being dispatched, innermost last
    unsigned long long LinesDispatched = 0; // counts the lines handed to the table
    ReceiveBuffer RecvBuffer;
    int RecvLen = 0; // follows RecvBuffer's length
    // The lines of one socket read share one update of every chat window's view (BeginUpdate), so
    // a flood does not lay out and repaint per line. Nested calls count. (No question opens while
    // lines are handled: questions wait in an ask queue, so a batch never spans a dialog.)
    void BeginReceiveBatch();
    void EndReceiveBatch();
    int ReceiveBatchDepth = 0;
    std::vector<QPointer<TMDIChild>> ReceiveBatchWindows;
    // Chat windows made and freed so far. Each leaves entries in Qt's list of posted events that
    // every later one made or freed scans, and the list is only cleaned up between turns of the
    // event loop: a read batch that has made or freed MaxBatchWindowChanges windows leaves its
    // remaining lines to the next turn, so a server that joins and parts the client to hundreds
    // of channels at once costs time in proportion.
    unsigned long long WindowsMadeOrFreed = 0;
    static constexpr unsigned long long MaxBatchWindowChanges = 16;
    bool ReceiveResumePosted = false;
    // The rows' handlers each take the line as the dispatcher parsed it.
    void OnProxyReply(const ServerLine &line); // the HTTP proxy's status line while tunnelling
    void OnPing(const ServerLine &line);
    void OnServerError(const ServerLine &line);
    void OnErrorNumeric(const ServerLine &line);
    void OnUnknownCommand(const ServerLine &line);
    void ShowUnhandled(const ServerLine &line);
    // Whether numeric is the entry or end numeric of a list mode of the network file's [Lists]
    // lines (the first line that names it), with that line's letter and which of the two it is.
    bool FindListMode(const std::string &numeric, std::string *letter = nullptr, bool *isEnd = nullptr) const;
    // An entry or end numeric of a list mode: OnListModeEntry or OnListModeEnd with its letter.
    void OnListModeReply(const ServerLine &line);
    // Stores a member's user and host in the nick lists and query windows (channel events).
    void UpdateAddress(const std::string &nick, const std::string &user, const std::string &host);
    // The same for an address that a reply names (WHO, USERHOST, WATCH): each nick comes once, so
    // nothing is kept for its next line.
    void UpdateAddressOnce(const std::string &nick, const std::string &user, const std::string &host);
    // A window or member may have come that lacks an address given before: the next line of
    // each nick gives its address to every window again (windows and handlers that add members
    // call this).
    void AddressesMayBeMissing() { ++m_addressEpoch; }
    // Lets go of what UpdateAddress knows (a channel with many members left): the next line of
    // each nick walks the windows again.
    void ForgetAppliedAddresses() { m_appliedAddresses = {}; }
    // How many times an address was given to every window (a line whose sender's address every
    // window has already costs one look-up, not a walk over the windows).
    uint64_t AddressWalks = 0;
    // How many windows those walks gave the address to or looked at.
    uint64_t AddressWindowVisits = 0;

    // ---------------------------------------------------------------- login and capabilities
    // (server/login.cpp) 005, the message of the day, the end of the login, user modes.
    void OnISupport(const ServerLine &line);
    void OnMotdStart(const ServerLine &line);
    void OnMotdLine(const ServerLine &line);
    void AfterMotd();
    void OnUserModeIs(const ServerLine &line);
    void JoinAfterLogin();
    // What the end of the login runs once its handler has returned, so the socket keeps being
    // read while a command opens a question or pauses: the profile's user modes, the perform list,
    // then after a reconnect (rejoin) RejoinAfterReconnect, and the auto-join timer after a first
    // login or while AutoJoinDue. Nothing of it runs when the connection of serial has ended
    // meanwhile, nor on the connection after it.
    void RunLoginCommands(unsigned long long serial, bool rejoin);
    // Sets out to join the open channel windows (from the last to the first; a query window's
    // partner is watched again) and then RejoinChannels, each channel once and none that this
    // connection is in or has asked for already: they go into PendingRejoins, which FeedRejoins
    // hands to the send queue as it drains.
    void RejoinAfterReconnect();
    // While one lives, the command text run at its event-loop level is the user's stored commands
    // for the connection of serial (the perform list): an error that ends it is said in the status
    // window, not in a message box, and what is left of it is not run once that connection has
    // ended (a /SLEEP lets the event loop run meanwhile).
    class StoredCommands
    {
    public:
        StoredCommands(TServerConnection &connection, unsigned long long serial);
        ~StoredCommands();
        StoredCommands(const StoredCommands &) = delete;
        StoredCommands &operator=(const StoredCommands &) = delete;

    private:
        TServerConnection &m_connection;
    };
    struct StoredCommandRun
    {
        int Level = 0;
        unsigned long long Serial = 0;
        QuestionCloser *OpenQuestion = nullptr; // while one of its questions is open
    };
    std::vector<StoredCommandRun> StoredCommandRuns; // innermost last
    // Whether the command text running now (at this event-loop level) is stored commands, and
    // whether their connection has ended.
    bool RunningStoredCommands() const;
    bool StoredCommandsStale() const;
    // Asks for what the stored commands running now lack (a missing parameter) with a question
    // that closes, as Cancel, when their connection ends: the next connection's commands ask
    // again, so one question is open per attempt. false when not answered.
    bool AskForStoredCommands(const std::string &caption, const std::string &prompt, std::string &value);
    // Closes the open questions of stored commands whose connection has ended (called where
    // ConnectionSerial grows).
    void CloseStaleStoredQuestions();
    int ActiveSends = 0; // DCC sends under way; a new login starts counting from 0

    // ---------------------------------------------------------------- messages, notices, CTCP
    // (server/messages.cpp)
    void OnMessage(const ServerLine &line);
    void OnNotice(const ServerLine &line);
    bool IsIgnored(const std::string &nick, const std::string &user, const std::string &host,
                   const std::string &kind);
    // The entries of the ignore list (nicks and masks) that ignore the nick, of any kind.
    std::vector<std::string> IgnoringEntries(const std::string &nick, const std::string &user,
                                             const std::string &host) const;
    // The CTCP flood guard: the hosts whose requests are dropped for now, and the budget of all
    // hosts together (server/ctcpguard.h). Kept for the run, not emptied by a reconnect.
    CtcpFloodGuard CtcpIgnoredHosts; // on the SteadyMs clock
    // One automatic CTCP answer each, sent to nick when its setting allows it.
    void CtcpVersion(const std::string &nick);
    void CtcpTime(const std::string &nick);
    void CtcpFinger(const std::string &nick);
    void CtcpUserInfo(const std::string &nick);
    void CtcpClientInfo(const std::string &nick);
    // Answers a PING from someone else, or measures the lag when it is the own probe coming back.
    void CtcpPing(const std::string &nick, const std::string &args);
    // Plays a sound a peer asked for: a bare file name of the media folder, nothing else.
    void CtcpSound(const std::string &args);
    // How long an answered PING took: args is the clock value the request carried.
    void ShowPingReply(const std::string &nick, const std::string &args);
    // The millisecond clock that CTCP PING requests carry (a monotonic count that wraps at 32 bits).
    static uint32_t TickCount();
    // Ends the built-in VERSION answer.
    static constexpr const char *ProductWebPage = "https://tovarel.example.org/";

    // ---------------------------------------------------------------- list modes
    // (server/listmodes.cpp) The replies of the list modes that the network file's [Lists] lines
    // name, with the mode letter of the line: an entry is kept for its channel window; the end
    // applies the kept entries of that letter and goes on with the fetch after a join.
    void OnListModeEntry(const ServerLine &line, const std::string &letter);
    void OnListModeEnd(const ServerLine &line, const std::string &letter);
    // An error numeric (4xx) that answers a list-mode request of the fetch ends that letter's
    // fetch, so the fetch goes on; other errors change nothing. Called before the error is shown.
    void OnListModeError(const ServerLine &line);
    // Asks for the address ("/USERHOST") of the next channel member whose host is not known and
    // whom that channel's list has not asked for yet (NickListNextAddressRequest), when no
    // USERHOST answer is pending.
    void RequestNextUserhost();

    // ---------------------------------------------------------------- channel events
    // (server/channelevents.cpp) Joins, parts, quits, nick changes, kicks, topics, names lists,
    // mode changes and invitations keep the chat windows in step with the server. Each takes the
    // parsed line: the sender from its prefix, its parameters (numerics begin with the own nick).
    void OnJoin(const ServerLine &line);
    void OnPart(const ServerLine &line);
    void OnQuit(const ServerLine &line);
    void OnNick(const ServerLine &line);
    // A query partner's new nick: the query takes it as its name; when a query of that name is
    // open already, that one takes this one's text and this one closes; when another kind of
    // window has the name (the status window), the query keeps its own.
    void RenameQuery(TMDIChild *query, const std::string &nick, const std::string &newNick);
    void OnKick(const ServerLine &line);
    void OnTopic(const ServerLine &line);
    void OnMode(const ServerLine &line);
    // The whole line is held while the application is inactive.
    void OnInvite(const ServerLine &line);
    void OnTopicReply(const ServerLine &line);    // 332
    void OnNoTopic(const ServerLine &line);       // 331
    void OnNamesReply(const ServerLine &line);    // 353
    void OnEndOfNames(const ServerLine &line);    // 366
    void OnChannelModeIs(const ServerLine &line); // 324
    void OnInviting(const ServerLine &line);      // 341
    // Invitations waiting for their question, asked from the event loop one at a time; an
    // invitation to a channel that already waits (or is being asked) is dropped, and one of a
    // connection that has ended (ConnectionSerial changed) is dropped unasked. At most
    // MaxHeldLines wait; further ones are dropped, which the status window says once.
    struct PendingInvite
    {
        std::string Nick, Channel;
        unsigned long long Serial = 0;
    };
    AskQueue<PendingInvite> PendingInvites;
    bool AskInvite(const PendingInvite &invite);
    void AcceptInvite(const PendingInvite &invite);
    // At most this many lines wait in HeldLines while the application is inactive.
    static constexpr size_t MaxHeldLines = 50;
    // The invitations dropped beyond that cap are said once, until there is room again.
    CapNotice HeldInvitesFull;

    // ---------------------------------------------------------------- windows the server opens
    // Query windows for private messages from new nicks: sixty a minute, so that a person who asks
    // a big channel a question gets a window for every answer, and only a flood of new nicks
    // meets the budget. Beyond it the messages are held (HoldPrivate): a nick's window opens with
    // its next message that the budget lets through, or when the user opens it. Queries the user
    // opens are not counted.
    WindowBudget QueryWindows{60, 60000};
    // Beside the budget, the most query windows that the server's lines may have open at once
    // (over a long time the budget alone would open windows without end); the names of those that
    // are open, which follow a rename and leave when the window closes. Queries the user opens are
    // neither counted nor refused. (A bench that measures many windows raises the cap.)
    static constexpr size_t DefaultMaxServerQueries = 200;
    size_t MaxServerQueries = DefaultMaxServerQueries;
    NickSet ServerQueries;
    CapNotice ServerQueriesFull;
    // What the two hold back, kept for the nicks' windows.
    HeldPrivates HeldQueries;
    // Channels that the user's own JOIN lines asked for and the server has not joined the client
    // to yet (a server's forward of such a join counts for the channel it forwards to): their
    // windows open whatever the cap below says (a long auto-join list is never cut). At most
    // MaxJoinsAsked; a new connection starts with none.
    NickSet JoinsAsked;
    static constexpr size_t MaxJoinsAsked = 2000;
    // A join the server makes by itself (a bouncer replaying its channels) opens its window at
    // whatever rate it comes, up to this many channel windows open: beyond them the window is held
    // back, which the status window says once, and no line goes to the server (the client stays
    // in the channel). The user's own JOIN of a held channel opens its window at once.
    // (A test or bench that needs the cap reached with fewer or more windows sets MaxChannelWindows.)
    static constexpr size_t DefaultMaxChannelWindows = 500;
    size_t MaxChannelWindows = DefaultMaxChannelWindows;
    CapNotice ChannelWindowsFull;
    // The channels held back so, at most MaxJoinsAsked; a new connection starts with none. Each
    // with whether its log has this session's stamp.
    std::map<std::string, bool, FoldedLess> HeldChannels;
    // A message, action or notice to a held channel: logged where its window would log it (after
    // the session stamp the window would write first, where it preloads the log), and a
    // highlight or a mention of the own nick announced as in the window. False when the channel
    // is not held.
    bool KeepHeldChannelLine(const std::string &channel, const std::string &shown, TColor colour);
    // Opens the window of a held channel the user asked for; the server, which has the client in
    // the channel already, is asked for its names and topic.
    void OpenHeldChannel(const std::string &channel);
    // 470: the server forwards a join to another channel.
    void OnJoinForwarded(const ServerLine &line);
    // A JOIN line queued as the user's own or a follow-on line: its keys go into JoinKeys; when it
    // asks (the user's own, or a scope that AsksJoins), its channels go into JoinsAsked, and those
    // that are held go into held, to be opened once the line is queued. Other lines: nothing.
    void NoteJoinLine(const std::string &line, bool asks, std::vector<std::string> &held);
    // The key last given for each channel that a queued JOIN line named with one (the user's, the
    // auto-join's, a rejoin's): the JOINs the client makes again by itself carry it when the
    // server has shown none. It goes when the user leaves the channel, or the server parts the
    // client and no JOIN of the user's waits for it. At most MaxJoinsAsked; a new login starts
    // with none.
    std::map<std::string, std::string, FoldedLess> JoinKeys;
    void RememberJoinKey(const std::string &channel, const std::string &key);
    // The key a JOIN of channel made again carries: the channel's "k" mode as the server last
    // showed it, else the one last given (JoinKeys); empty when there is none that can stand in a
    // JOIN line.
    std::string RejoinKey(const std::string &channel) const;
    // "/JOIN channel", with RejoinKey after it when there is one, both literal values.
    CommandText RejoinCommand(const std::string &channel) const;
    // The most bytes of a protocol line without its CR LF: a longer JOIN list goes as several
    // JOIN lines (QueueRaw).
    static constexpr size_t MaxLineBytes = 510;
    // Milliseconds of a steady clock, for the budgets and the CTCP flood guard; a test puts a clock
    // of its own in.
    static int64_t SteadyClockMs();
    std::function<int64_t()> SteadyMs = &SteadyClockMs;
    // Opens the query window of a sender that has none when MaxServerQueries and QueryWindows
    // allow; otherwise says once that query windows are held back and returns false.
    bool OpenQueryWindow(const std::string &nick, TMDIChild *&window);
    // A private message or action (shown: the line as the window would take it) of a sender whose
    // query window is held back: kept for the window in HeldQueries, logged where the window would
    // log it, announced as the window would announce it (highlight, balloon, beep), and shown in
    // the status window, marked private, where neither the repeat filter nor a WHOIS capture
    // takes it.
    void HoldPrivate(const std::string &nick, const std::string &shown, TColor colour);
    // Where logging is on, writes the held lines that are not logged yet, each to the log file
    // of the nick's window under the name it came under (HeldLine::LogPath).
    void LogHeldLines(HeldQuery &held);
    // A nick change: the held lines go with the nick, to the query window that has the new name
    // when there is one. Nothing is logged again.
    void MoveHeldLines(const std::string &nick, const std::string &newNick);
    // The session stamp as a window that opens now would show and log it.
    std::vector<std::string> SessionStampAsShown() const;

    // A query window that a message opens while the program is in the background is announced
    // (balloon and beep) on the first main-timer tick NewWindowAnnounceDelayMs after it opened,
    // so that a flood of new nicks that begins meanwhile takes it into the flood's one
    // announcement (AnnounceHold); a window that opens while the flood lasts shares it too.
    static constexpr int64_t NewWindowAnnounceDelayMs = 2000;
    struct PendingAnnouncement
    {
        QPointer<TMDIChild> Window;
        int64_t Since = 0;
    };
    std::deque<PendingAnnouncement> PendingNewWindows;
    // Set while a message opens its query window.
    bool OpeningServerQuery = false;
    // Called by the window registry for each window it creates: true when the announcement of
    // the window is taken here (made later, or shared with a flood's).
    bool TakeNewWindowAnnouncement(TMDIChild *window);
    // The announcements whose delay has passed (the main timer).
    void AnnouncePendingWindows();
    // A hold of new query windows begins: its notice in the status window and, in the
    // background, the one balloon and beep of the flood, which the windows waiting for theirs
    // share.
    void AnnounceHold(const std::string &notice);
    // Highlighted lines and other new windows in the background, announced together once per
    // burst (server/announcements.h). Gathering one marks the activity in the tray at once;
    // nothing is gathered while the program is active.
    AnnouncementBurst Announcements;
    void GatherAnnouncement(AnnouncementBurst::Kind kind, const std::string &title, const std::string &text);
    // The gathered announcement when it is due (the main timer): one balloon and one beep.
    void AnnounceGathered();
    // A balloon (where balloons are on and the tray icon shows) and the beep, now.
    void AnnounceNow(const std::string &title, const std::string &text);

private:
    // The address each nick last gave to every window, and the moment (epoch) it did: the entry
    // holds until a window or member came since. At most MaxAppliedAddresses nicks.
    struct AppliedAddress
    {
        std::string User, Host;
        uint64_t Epoch = 0;
    };
    static constexpr size_t MaxAppliedAddresses = 32768;
    std::unordered_map<std::string, AppliedAddress> m_appliedAddresses;
    uint64_t m_addressEpoch = 1;
    // Gives the address to every window that shows the nick.
    void GiveAddress(const std::string &nick, const std::string &user, const std::string &host);

    // NotifyNicks() and what they were read from; whether the list changed since CheckNotifyList.
    mutable std::vector<std::string> m_notifyNicks;
    mutable NickSet m_notifySet;
    mutable const SettingsStore *m_notifyStore = nullptr;
    mutable unsigned long long m_notifyVersion = 0;
    mutable std::string m_notifyProfile;
    mutable bool m_notifyRead = false, m_notifyEdited = false;
    // CurrentTickSettings() and what they were read from.
    mutable TickSettings m_tickSettings;
    mutable const SettingsStore *m_tickSettingsStore = nullptr;
    mutable unsigned long long m_tickSettingsVersion = 0;
    mutable std::string m_tickSettingsProfile;
};

// The countdown rule of every counter of the main timer: above -1 it goes down by one, and its
// action fires when it is then exactly 0. So N fires on the N-th tick, 0 never fires, and -1 is idle.
bool CountDown(int &ticks);

// The online time as the status bar shows it: whole seconds as "hh:mm:ss", the hours with as
// many digits as they need ("100:00:00").
std::string OnlineTimeText(double seconds);
