// The server connection: a profile's connect through a name look-up, directly or through an HTTP
// proxy or a SOCKS 4/5 server; registration; the nick retry while logging in; the end of a
// connection with its optional reconnect; the main window's close request; the application's
// activation with the held lines; the socket's state trace.
#include "server/serverconnection.h"
#include "chat/childwin.h"
#include "commands/commandtext.h"
#include "net/wsocket.h"
#include "platform/prompts.h"
#include "shared/language.h"
#include "shared/settingsstore.h"
#include "shared/textcodec.h"
#include "shared/texts.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <exception>

namespace {

// Without the first activation, the start-up timer is armed after this long.
constexpr int kStartUpWithoutActivationMs = 1500;

enum class Firewall { Direct, HttpProxy, Socks4, Socks5 };

Firewall FirewallKind(const std::string &value)
{
    const std::string kind = UpperCase(TrimText(value));
    if (kind == "PROXY")
        return Firewall::HttpProxy;
    if (kind == "SOCKS4")
        return Firewall::Socks4;
    if (kind == "SOCKS5")
        return Firewall::Socks5;
    return Firewall::Direct;
}

// The server socket's SOCKS server and credentials for the profile's firewall kind: the firewall
// host for SOCKS 4 and 5, none for the others.
void ApplySocksFirewall(TServerConnection &form, Firewall firewall)
{
    TWSocket &sock = *form.ServerSocket;
    sock.SocksServer.clear();
    sock.SocksPort.clear();
    if (firewall == Firewall::Socks4 || firewall == Firewall::Socks5) {
        sock.SocksServer = form.FirewallHost;
        sock.SocksPort = form.FirewallPort;
        sock.SocksUsercode = form.Profile.Read("FWUser");
        sock.SocksPassword = form.Profile.Read("FWPassword");
        sock.SocksLevel = firewall == Firewall::Socks4 ? "4" : "5";
    }
}

// A stored nick setting as the retry uses it: variables expanded, cut to the server's nick length.
std::string ExpandedNick(TServerConnection &form, const char *key)
{
    std::string nick = form.Profile.Read(key);
    form.Ui.ExpandVariables(nick, form.NickLen);
    if (form.NickLen > 0 && nick.size() > static_cast<size_t>(form.NickLen))
        nick.resize(static_cast<size_t>(form.NickLen));
    return nick;
}

// A random number from 0 to max, both included, in decimal.
std::string RandomDigits(int max)
{
    return std::to_string(std::rand() % (max + 1));
}

bool SocketOpen(const TWSocket *socket)
{
    if (!socket)
        return false;
    const int state = socket->State();
    return state == wsOpened || state == wsConnecting || state == wsConnected;
}

// Each failed reconnect attempt doubles the wait before the next, from the profile's delay up to
// five minutes (or the profile's delay, when that is longer).
constexpr int kMaxReconnectWait = 300;

int ReconnectWait(int delay, int failedAttempts)
{
    const long long bound = std::max(delay, kMaxReconnectWait);
    long long wait = delay;
    for (int i = 0; i < failedAttempts && wait < bound; ++i)
        wait *= 2;
    return static_cast<int>(std::min(wait, bound));
}

// The socket library's text for an error the socket reported with code.
std::string SocketErrorText(const TWSocket *socket, int code)
{
    if (socket && socket->LastErrorCode() == code && !socket->LastError().empty())
        return socket->LastError();
    return WSocketErrorDesc(code);
}

} // namespace

// ---------------------------------------------------------------- starting a connection

void TServerConnection::ConnectProfile(const std::string &profile)
{
    ReconnectPending = false;
    if (Registered && !Ui.prompts().AskYesNo(Ui.QuestionCaption(), Lang(Text::ConfirmProfileSwitch)))
        return;

    DisconnectRequested = 1;
    Ui.ResetToDisconnected();

    // A login of its own: a question of the last one no longer applies, and it joins what its
    // profile asks for, nothing of the last one.
    ++LoginSerial;
    AutoJoinDue = true;
    RejoinChannels.clear();
    JoinKeys.clear();
    DropPendingRejoins(false);
    CloseStaleNickQuestion();

    Ui.ShowConnectionWanted(true);
    Profile.Name = profile;
    Registered = false;

    Online = false;

    TMDIChild *status = nullptr;
    Ui.FindChatWindow("Status", status, true);
    if (status)
        status->SetServerName(Lang(Text::NotConnected));
    Ui.ApplySettingsToAll();

    FirewallHost = Profile.Read("FWHost");
    FirewallPort = Profile.Read("FWPort");
    ServerHost = Profile.Read("HostName");
    ServerPort = Profile.Read("PortName");

    const Firewall firewall = FirewallKind(Profile.Read("FWType"));
    ServerSocket->Port = firewall == Firewall::HttpProxy ? FirewallPort : ServerPort;

    if (ServerHost.empty()) {
        std::string host;
        if (!Ui.prompts().InputQuery(Lang(Text::ServerCaption), Lang(Text::EnterServer), host) || TrimText(host).empty()) {
            Ui.ShowStatus(Lang(Text::NoServerCancelled), NamedColor("Error"));
            return;
        }
        ServerHost = host;
    }

    ApplySocksFirewall(*this, firewall);
    ServerSocket->SocksAuthentication = ServerSocket->SocksUsercode.empty() ? socksNoAuthentication : socksAuthenticateUsercode;

    // With SOCKS the server's name is looked up here and the SOCKS server gets its address.
    ServerSocket->DnsLookup(firewall == Firewall::HttpProxy ? FirewallHost : ServerHost);
}

void TServerConnection::ServerLookupDone(int errorCode)
{
    if (errorCode != 0) {
        Ui.ShowStatus(Lang(Text::CannotReachServer, ServerHost, SocketErrorText(ServerSocket, errorCode)), NamedColor("Error"));
        Ui.ResetToDisconnected();
        return;
    }
    ServerSocket->Addr = ServerSocket->DnsResult();
    StartConnect();
}

void TServerConnection::StartConnect()
{
    if (!ReconnectPending) {
        // The stored nick is the user's own text: its variables are expanded here, once, and the
        // registration sends the result as it is (as it sends a nick the server gave after a
        // reconnect).
        CurrentNick = Profile.Read("NickName");
        Ui.ExpandVariables(CurrentNick, 0);
        UserName = Profile.Read("UserName");
        Ui.ExpandVariables(UserName, 0);
    }
    RealName = Profile.Read("RealName");

    // An empty identity value gets a proposal the user may edit; cancelling ends the attempt.
    const auto askIdentity = [this](std::string &value, const std::string &proposal, Text caption,
                                    Text prompt, Text cancelled) {
        if (!value.empty())
            return true;
        value = proposal;
        if (Ui.prompts().InputQuery(Lang(caption), Lang(prompt), value))
            return true;
        Ui.ShowStatus(Lang(cancelled), NamedColor("Error"));
        Ui.ResetToDisconnected();
        return false;
    };
    const bool nickStored = !CurrentNick.empty() || !Profile.Read("NickName").empty();
    if (!askIdentity(CurrentNick, "GUEST" + RandomDigits(9998), Text::NicknameCaption, Text::EnterNickname, Text::NoNickCancelled))
        return;
    // A profile without a nick keeps the one typed here, so the question is not asked again.
    if (!nickStored && !TrimText(CurrentNick).empty())
        if (SettingsStore *settings = Profile.Store())
            settings->WriteSetting(Profile.Name, "NickName", CurrentNick);
    if (!askIdentity(UserName, "%%NICKNAME%%", Text::UserNameCaption, Text::EnterUserName, Text::NoUserNameCancelled)
        || !askIdentity(RealName, "%%NICKNAME%%", Text::RealNameCaption, Text::EnterRealName, Text::NoRealNameCancelled))
        return;
    Ui.StartIdentServer();

    // A new connection starts with an empty receive buffer and nothing of the last one pending.
    ++ConnectionSerial;
    CloseStaleStoredQuestions();
    RecvBuffer.Clear();
    RecvLen = 0;
    // The server's WATCH list is empty for every new connection, reconnects included, so the
    // notify nicks go out with WATCH again; no ISON reply of the last connection is due.
    WatchedNicks.clear();
    WatchChanges.clear();
    IsonRepliesPending = 0;
    IsonAsked.clear();
    IsonOnline.clear();
    WhoisTwiceNicks.clear();
    WhoAsked.clear();
    WhoRowsWaiting.clear();
    WhoRowsOver = false;
    DropPendingRejoins(false); // a lost connection's carried them on (onSockClose)
    JoinsAsked.clear();
    ChannelsJoined.clear();
    HeldChannels.clear();
    NicksUnanswered.clear();
    Tunnelling = false;
    if (SocketOpen(ServerSocket))
        ServerSocket->Abort(); // a connection left over from before goes without a close event
    if (!ServerSocket->Connect())
        onSockConnect(ServerSocket->LastErrorCode() ? ServerSocket->LastErrorCode() : wsErrInUse);
}

void TServerConnection::onSockConnect(int errorCode)
{
    if (errorCode != 0) {
        Ui.ShowStatus(Lang(Text::CannotConnect, SocketErrorText(ServerSocket, errorCode)), NamedColor("Error"));
        Ui.ShowConnectionWanted(false);
        Registered = false;
        // A reconnect attempt that failed is followed by the next one.
        if (ReconnectPending && ProfileBool("ReconnectOnDisconnect", false))
            ScheduleReconnect();
        CloseStaleNickQuestion();
        return;
    }
    if (FirewallKind(Profile.Read("FWType")) == Firewall::HttpProxy) {
        // Straight onto the socket: no queue, no count, no echo. The reply comes to the dispatcher.
        Tunnelling = true;
        ServerSocket->Send("CONNECT " + ServerHost + ":" + ServerPort + " HTTP/1.0\r\n\r\n");
        return;
    }
    SendRegistration();
}

void TServerConnection::SendRegistration()
{
    Tunnelling = false;
    Online = true;
    NickTriedPreferred = false;
    NickTriedAlternative = false;

    const std::string password = Profile.Read("Password");
    if (!password.empty())
        SendRaw("PASS " + password); // as stored: no variables, no ";;"

    // The nick is final (it may be one the server gave): it goes out as it is. The user and real
    // names are the user's own text, whose variables ("%%NICKNAME%%") the interpreter expands.
    if (ProfileBool("ParaChat", false)) {
        ChanModes = TChanModes{};
        Ui.ProcessCommand("MODE paraver 206");
        Ui.ProcessCommand("USER " + CommandText::Literal(CurrentNick) + " LOCALHOST :" + CommandText::Own(RealName));
    } else {
        Ui.ProcessCommand("NICK " + CommandText::Literal(CurrentNick));
        Ui.ProcessCommand("USER " + CommandText::Own(UserName) + " LOCALHOST " + CommandText::Literal(ServerHost) + " :"
                       + CommandText::Own(RealName));
    }
    Ui.ShowStatus(Lang(Text::Connecting, ServerHost), NamedColor("System"));

    // Which of the stored nicks this login has tried already.
    const std::string preferred = ExpandedNick(*this, "NickName");
    const std::string alternative = ExpandedNick(*this, "Alternative");
    NickTriedPreferred = CurrentNick == Profile.Read("NickName") || CurrentNick == preferred;
    NickTriedAlternative = !alternative.empty() && CurrentNick == alternative;
}

void TServerConnection::OnNickRejectedDuringLogin()
{
    const std::string preferred = ExpandedNick(*this, "NickName");
    const std::string alternative = ExpandedNick(*this, "Alternative");

    // Preferred, then the alternative, then the user: every step is taken once per login.
    std::string next;
    if (!NickTriedPreferred && !preferred.empty() && preferred != CurrentNick) {
        NickTriedPreferred = true;
        next = preferred;
    } else if (!NickTriedAlternative && !alternative.empty() && alternative != preferred && alternative != CurrentNick) {
        NickTriedAlternative = true;
        next = alternative;
    }
    if (!next.empty()) {
        // The user's own settings, already expanded: the command only carries them, so the server
        // gets the nick that CurrentNick holds.
        CurrentNick = next;
        Ui.ShowStatus(Lang(Text::NickTakenTrying, CurrentNick), NamedColor("Error"));
        Ui.ProcessCommand("/NICK " + CommandText::Literal(CurrentNick));
        return;
    }
    NickTriedPreferred = NickTriedAlternative = true;

    // Asked once this handler has returned. A question of this login that waits or is open
    // (asked during an earlier attempt, say) takes this refusal too: its answer comes here.
    for (const NickQuestion &waiting : NickQuestions.Items)
        if (waiting.Login == LoginSerial)
            return;
    NickQuestions.Push({LoginSerial});
}

bool TServerConnection::NickQuestionApplies(const NickQuestion &question) const
{
    if (question.Login != LoginSerial || Registered)
        return false;
    // An attempt is under way (looked up, connecting, registering), or the next one waits.
    return SocketOpen(ServerSocket) || (ReconnectPending && ReconnectTicks > 0);
}

void TServerConnection::CloseStaleNickQuestion()
{
    if (!OpenNickQuestion || NickQuestions.Items.empty() || NickQuestionApplies(NickQuestions.Items.front()))
        return;
    OpenNickQuestion->Close();
}

bool TServerConnection::AskLoginNick(const NickQuestion &question)
{
    // The login that asked may have ended, or logged in, before the question came.
    if (!NickQuestionApplies(question))
        return false;
    std::string nick = "USER" + RandomDigits(99998);
    QuestionCloser closer;
    OpenNickQuestion = &closer;
    struct Opened
    {
        QuestionCloser *&open;
        ~Opened() { open = nullptr; }
    } opened{OpenNickQuestion};
    const bool accepted = Ui.prompts().ClosableInputQuery(Lang(Text::NickNotAccepted), Lang(Text::EnterAnotherNick), nick, closer)
                          && !TrimText(nick).empty();
    if (closer.Closed() || !NickQuestionApplies(question))
        return false;
    if (!accepted) {
        Ui.ShowStatus(Lang(Text::NoNickCancelled), NamedColor("Error"));
        ServerSocket->CancelDnsLookup();
        Ui.ResetToDisconnected();
        return false;
    }
    // The answer is a nick, not a command line: the server gets the nick that CurrentNick holds.
    // The attempt that is registering now takes it at once; otherwise the next attempt (waiting
    // to reconnect, or connecting) registers with it.
    CurrentNick = TrimText(nick);
    if (Online && ServerConnected())
        Ui.ProcessCommand("/NICK " + CommandText::Literal(CurrentNick));
    return false;
}

// ---------------------------------------------------------------- the end of a connection

void TServerConnection::onSockClose(int errorCode)
{
    // Whatever the reason, nothing of this connection goes on: buffered lines are not dispatched,
    // queued lines are dropped (each reported), and the send budget starts afresh.
    ++ConnectionSerial;
    CloseStaleStoredQuestions();
    RecvBuffer.Clear();
    RecvLen = 0;
    Tunnelling = false;
    Online = false;
    // The client's own queries were never the user's lines: they go unsaid (a new login asks again).
    SendQueue.ClearQueries();
    while (!SendQueue.empty()) {
        SendQueue.pop_front();
        Ui.ShowStatus(Lang(Text::LineNotSent), NamedColor("Error"));
    }
    SentBytes = 0;
    Ui.StopIdentServer();

    if (DisconnectRequested == 1 || Ui.ResettingToDisconnected()) {
        // Asked for, or caused by the return to the disconnected state itself: never a reconnect.
        Ui.ShowStatus(Lang(Text::Disconnected, ServerHost), NamedColor("System"));
        Ui.ResetToDisconnected();
        CloseStaleNickQuestion();
        return;
    }

    for (TMDIChild *window : Ui.ChatWindows()) {
        if (window->Kind() == wkChannel || window->Kind() == wkQuery)
            window->SetOffLine(true);
    }
    // The joins that this connection asked for and got no answer to are made after the next login,
    // with the carried ones its rejoin had not handed out yet.
    DropPendingRejoins(true);
    for (const std::string &channel : JoinsAsked)
        if (RejoinChannels.size() < MaxJoinsAsked)
            RejoinChannels.insert(channel);
    JoinsAsked.clear();
    if (errorCode != 0)
        Ui.ShowStatus(Lang(Text::ConnectionLost, ServerHost, SocketErrorText(ServerSocket, errorCode)), NamedColor("Error"));
    Ui.ShowConnectionWanted(false);
    Registered = false;
    Ui.UpdateConnectedControls();

    if (ProfileBool("ReconnectOnDisconnect", false))
        ScheduleReconnect();
    CloseStaleNickQuestion();
}

void TServerConnection::ScheduleReconnect()
{
    Ui.ShowConnectionWanted(true);
    if (!ReconnectPending)
        ReconnectAttempts = 0; // the connection was logged in: the first attempt waits the delay
    ReconnectPending = true;
    Registered = false;
    Online = false;
    const int delay = ProfileInteger("ReconnectDelay");
    const int wait = delay > 0 ? ReconnectWait(delay, ReconnectAttempts) : 0;
    Ui.ShowStatus(Lang(Text::ReconnectingIn, std::to_string(wait)), NamedColor("System"));
    ReconnectTicks = wait * 2;
}

void TServerConnection::ReconnectCountdown()
{
    if (CountDown(ReconnectTicks))
        Reconnect();
}

void TServerConnection::QuitTimeoutCountdown()
{
    if (CountDown(QuitTimeoutTicks)) {
        if (SocketOpen(ServerSocket))
            ServerSocket->Close(); // its close event does the rest
        else
            Ui.ResetToDisconnected();
    }
}

void TServerConnection::Reconnect()
{
    ++ReconnectAttempts;
    Ui.ShowStatus(Lang(Text::ReconnectAttempt, ServerHost, ReconnectAttempts), NamedColor("System"));
    const Firewall firewall = FirewallKind(Profile.Read("FWType"));
    if (firewall == Firewall::HttpProxy) {
        ServerSocket->Port = FirewallPort;
        ServerSocket->Addr = FirewallHost;
    } else {
        ServerSocket->Port = ServerPort;
        ServerSocket->Addr = ServerHost;
    }
    ApplySocksFirewall(*this, firewall);
    NotifyTicks = 1;
    LagTicks = 1;
    StartConnect();
    Ui.ApplySettingsToAll();
}

// ---------------------------------------------------------------- closing, activation

bool TServerConnection::onFormClose()
{
    if (Registered && SocketOpen(ServerSocket)) {
        if (DisconnectRequested == 1) {
            Quitting = true; // a quit is under way already: the window goes when it has ended
            return false;
        }
        Quitting = true;
        QuitConfirmed = false;
        Ui.ProcessCommand("/QUIT");
        if (DisconnectRequested == 1)
            return false; // the quit is under way: the window goes when the connection has ended
        if (QuitConfirmed)
            return true; // the link had gone by the answer: nothing is left to wait for
        Quitting = false; // the quit was declined: the window stays, and later ends do not close it
        return false;
    }
    // Resolving, connecting, tunnelling, logging in or waiting to reconnect: given up at once.
    if (SocketOpen(ServerSocket) || ReconnectPending || ReconnectTicks > -1 || Online || Ui.ConnectionWantedShown()) {
        const bool quitting = Quitting;
        Quitting = false; // this close is the one that ends the program
        DisconnectRequested = 1;
        Ui.ResetToDisconnected();
        Quitting = quitting;
    }
    return true;
}

void TServerConnection::OnAppActivate()
{
    // Lines held while the application was inactive (invitations, DCC offers) are dispatched now,
    // in their order of arrival.
    const std::vector<std::string> held = HeldLines;
    for (const std::string &line : held) {
        DispatchServerLine(line);
        if (!HeldLines.empty())
            HeldLines.erase(HeldLines.begin());
    }
    NewActivity = false;
    // The window stops flashing by itself on activation; the tray icon has no border to clear.
    if (FirstActivation) {
        FirstActivation = false;
        Ui.StartStartUpTimer();
    }
}

void TServerConnection::WireServerConnection()
{
    // The socket reports exceptions of these handlers itself (ServerSocketException).
    QObject::connect(ServerSocket, &TWSocket::OnDnsLookupDone, Owner, [this](int error) { ServerLookupDone(error); });
    QObject::connect(ServerSocket, &TWSocket::OnSessionConnected, Owner, [this](int error) { onSockConnect(error); });
    QObject::connect(ServerSocket, &TWSocket::OnSessionClosed, Owner, [this](int error) { onSockClose(error); });
    QObject::connect(ServerSocket, &TWSocket::OnDataAvailable, Owner, [this](int error) { OnSockDataAvailable(error); });
    QObject::connect(ServerSocket, &TWSocket::OnChangeState, Owner,
                     [this](int oldState, int newState) { ServerSocketStateChanged(oldState, newState); });
    QObject::connect(ServerSocket, &TWSocket::OnBgException, Owner,
                     [this](const std::string &message, bool *) { ServerSocketException(message); });
}

void TServerConnection::HookApplicationActivation()
{
    QObject::connect(qApp, &QGuiApplication::applicationStateChanged, Owner, [this](Qt::ApplicationState state) {
        if (state != Qt::ApplicationActive)
            return;
        try {
            OnAppActivate();
        } catch (const std::exception &e) {
            Ui.ShowStatus(e.what(), NamedColor("Error"));
        } catch (...) {
        }
    });
    // Some desktops start the program inactive and the offscreen platform never activates it: the
    // start-up actions must not wait for an activation that may never come.
    QTimer::singleShot(kStartUpWithoutActivationMs, Owner, [this] {
        if (!FirstActivation)
            return;
        FirstActivation = false;
        Ui.StartStartUpTimer();
    });
    if (QGuiApplication::applicationState() == Qt::ApplicationActive)
        QTimer::singleShot(0, Owner, [this] { OnAppActivate(); });
}

// ---------------------------------------------------------------- traces

void TServerConnection::ServerSocketStateChanged(int oldState, int newState)
{
    if (ProfileBool("Debugging", false))
        Ui.ShowStatusEscaped(StateTrace("Main socket [", *ServerSocket, oldState, newState), NamedColor("Debug"));
}

void TServerConnection::ServerSocketException(const std::string &message)
{
    Ui.ShowStatus("Socket Exception: " + message, NamedColor("Debug"));
}

// ---------------------------------------------------------------- built-in commands

void TServerConnection::CmdConnectProfile(const CommandCall &call)
{
    const std::string profile = call.Param(1);
    if (TrimText(profile).empty())
        return;
    ConnectProfile(profile);
}

void TServerConnection::CmdQuit(const CommandCall &call)
{
    QuitConfirmed = false;
    const auto giveUp = [this] {
        QuitConfirmed = true;
        DisconnectRequested = 1;
        Ui.ResetToDisconnected();
    };
    if (!Registered) {
        giveUp();
        return;
    }
    const unsigned long long serial = ConnectionSerial;
    if (!Ui.prompts().AskYesNo(Ui.QuestionCaption(), Lang(Text::ConfirmDisconnect))) {
        // Declined: an Exit that asked goes no further, and a later end of the connection does
        // not end the program. A quit already under way still does.
        if (DisconnectRequested != 1)
            Quitting = false;
        return;
    }
    // The server may have closed the link while the question was open.
    if (serial != ConnectionSerial || !Registered) {
        giveUp();
        return;
    }
    QuitConfirmed = true;
    Ui.ShowStatus(Lang(Text::Disconnecting), NamedColor("System"));
    QuitTimeoutTicks = ProfileInteger("ServerTimeOut") * 2;
    DisconnectRequested = 1;
    const std::string message = call.Param(1);
    if (message.empty())
        Ui.ProcessCommand("QUIT :" + CommandText::Own(Profile.Read("QuitMessage")));
    else
        Ui.ProcessCommand("QUIT :" + CommandText::Literal(message));
}

bool TServerConnection::IsQuitLine(const std::string &line)
{
    return line.size() >= 4 && SameText(std::string_view(line).substr(0, 4), "QUIT")
           && (line.size() == 4 || line[4] == ' ');
}

void TServerConnection::SendQuitAhead(const std::string &line)
{
    // The server ends the link after the QUIT, so nothing behind it would leave; waiting behind
    // the queue under the budget let the quit time-out close the link before the QUIT (and its
    // message) had left.
    const size_t own = SendQueue.OwnCount();
    SendQueue.clear();
    SendLine(line); // a line handed over directly is never held back by the budget
    if (own > 0)
        Ui.ShowStatus(Lang(Text::LinesGivenUpForQuit, std::to_string(own)), NamedColor("Error"));
}
