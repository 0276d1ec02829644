// The server connection: a profile's connect through a name look-up, directly or through an HTTP
// proxy or a SOCKS 4/5 server; registration; the nick retry while logging in; the end of a
// connection with its optional reconnect; the main window's close request; the application's
// activation with the held lines; the socket's state trace.
#include "app/mainform.h"
#include "chat/childwin.h"
#include "commands/commandtext.h"
#include "net/wsocket.h"
#include "platform/prompts.h"
#include "shared/language.h"
#include "shared/textcodec.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QToolButton>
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
void ApplySocksFirewall(TMainForm &form, Firewall firewall)
{
    TWSocket &sock = *form.Sock1;
    sock.SocksServer.clear();
    sock.SocksPort.clear();
    if (firewall == Firewall::Socks4 || firewall == Firewall::Socks5) {
        sock.SocksServer = form.FirewallHost;
        sock.SocksPort = form.FirewallPort;
        sock.SocksUsercode = form.ReadSetting(form.ProfileName, "FWUser");
        sock.SocksPassword = form.ReadSetting(form.ProfileName, "FWPassword");
        sock.SocksLevel = firewall == Firewall::Socks4 ? "4" : "5";
    }
}

// A stored nick setting as the retry uses it: variables expanded, cut to the server's nick length.
std::string ExpandedNick(TMainForm &form, const char *key)
{
    std::string nick = form.ReadSetting(form.ProfileName, key);
    form.ExpandVariables(nick, form.NickLen);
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

void TMainForm::ConnectProfile(const std::string &profile)
{
    ReconnectPending = false;
    if (Registered && !prompts().AskYesNo(fromQ(windowTitle()), Lang(94)))
        return;

    DisconnectRequested = 1;
    ResetToDisconnected();

    if (stopbutton)
        stopbutton->show();
    if (Connectbutton)
        Connectbutton->hide();
    ProfileName = profile;
    Registered = false;

    Online = false;

    TMDIChild *status = nullptr;
    FindChatWindow("Status", status, true);
    if (status)
        status->SetServerName(Lang(35));
    ApplySettingsToAll();

    FirewallHost = ReadSetting(ProfileName, "FWHost");
    FirewallPort = ReadSetting(ProfileName, "FWPort");
    ServerHost = ReadSetting(ProfileName, "HostName");
    ServerPort = ReadSetting(ProfileName, "PortName");

    const Firewall firewall = FirewallKind(ReadSetting(ProfileName, "FWType"));
    Sock1->Port = firewall == Firewall::HttpProxy ? FirewallPort : ServerPort;

    if (ServerHost.empty()) {
        std::string host;
        if (!prompts().InputQuery(Lang(95), Lang(96), host) || TrimText(host).empty()) {
            ShowStatus(Lang(97), NamedColor("Error"));
            return;
        }
        ServerHost = host;
    }

    ApplySocksFirewall(*this, firewall);
    Sock1->SocksAuthentication = Sock1->SocksUsercode.empty() ? socksNoAuthentication : socksAuthenticateUsercode;

    // With SOCKS the server's name is looked up here and the SOCKS server gets its address.
    Sock1->DnsLookup(firewall == Firewall::HttpProxy ? FirewallHost : ServerHost);
}

void TMainForm::Sock1DnsLookupDone(int errorCode)
{
    if (errorCode != 0) {
        ShowStatus(Lang(93, ServerHost, SocketErrorText(Sock1, errorCode)), NamedColor("Error"));
        ResetToDisconnected();
        return;
    }
    Sock1->Addr = Sock1->DnsResult();
    StartConnect();
}

void TMainForm::StartConnect()
{
    if (!ReconnectPending) {
        CurrentNick = ReadSetting(ProfileName, "NickName");
        UserName = ReadSetting(ProfileName, "UserName");
        ExpandVariables(UserName, 0);
    }
    RealName = ReadSetting(ProfileName, "RealName");

    // An empty identity value gets a proposal the user may edit; cancelling ends the attempt.
    const auto askIdentity = [this](std::string &value, const std::string &proposal, int caption,
                                    int prompt, int cancelled) {
        if (!value.empty())
            return true;
        value = proposal;
        if (prompts().InputQuery(Lang(caption), Lang(prompt), value))
            return true;
        ShowStatus(Lang(cancelled), NamedColor("Error"));
        ResetToDisconnected();
        return false;
    };
    if (!askIdentity(CurrentNick, "GUEST" + RandomDigits(9998), 83, 84, 78)
        || !askIdentity(UserName, "%%NICKNAME%%", 85, 86, 87)
        || !askIdentity(RealName, "%%NICKNAME%%", 88, 89, 90))
        return;
    // The ident listener is started here (language texts 91 and 92) once the ident server exists.

    // A new connection starts with an empty receive buffer and nothing of the last one pending.
    ++ConnectionSerial;
    RecvBuffer.Clear();
    RecvLen = 0;
    // The server's WATCH list is empty for every new connection, reconnects included, so the
    // notify nicks go out with WATCH again; no ISON reply of the last connection is due.
    WatchedNicks.clear();
    IsonRepliesPending = 0;
    IsonOnline.clear();
    Tunnelling = false;
    if (SocketOpen(Sock1))
        Sock1->Abort(); // a connection left over from before goes without a close event
    if (!Sock1->Connect())
        onSockConnect(Sock1->LastErrorCode() ? Sock1->LastErrorCode() : wsErrInUse);
}

void TMainForm::onSockConnect(int errorCode)
{
    if (errorCode != 0) {
        ShowStatus(Lang(157, SocketErrorText(Sock1, errorCode)), NamedColor("Error"));
        if (stopbutton)
            stopbutton->hide();
        if (Connectbutton)
            Connectbutton->show();
        Registered = false;
        // A reconnect attempt that failed is followed by the next one.
        if (ReconnectPending && ProfileBool("ReconnectOnDisconnect", false))
            ScheduleReconnect();
        return;
    }
    if (FirewallKind(ReadSetting(ProfileName, "FWType")) == Firewall::HttpProxy) {
        // Straight onto the socket: no queue, no count, no echo. The reply comes to the dispatcher.
        Tunnelling = true;
        Sock1->Send("CONNECT " + ServerHost + ":" + ServerPort + " HTTP/1.0\r\n\r\n");
        return;
    }
    SendRegistration();
}

void TMainForm::SendRegistration()
{
    Tunnelling = false;
    Online = true;
    NickTriedPreferred = false;
    NickTriedAlternative = false;

    const std::string password = ReadSetting(ProfileName, "Password");
    if (!password.empty())
        SendRaw("PASS " + password); // as stored: no variables, no ";;"

    // The nick is final (it may be one the server gave): it goes out as it is. The user and real
    // names are the user's own text, whose variables ("%%NICKNAME%%") the interpreter expands.
    if (ProfileBool("ParaChat", false)) {
        ChanModes = TChanModes{};
        ProcessCommand("MODE paraver 206");
        ProcessCommand("USER " + CommandText::Literal(CurrentNick) + " LOCALHOST :" + CommandText::Own(RealName));
    } else {
        ProcessCommand("NICK " + CommandText::Literal(CurrentNick));
        ProcessCommand("USER " + CommandText::Own(UserName) + " LOCALHOST " + CommandText::Literal(ServerHost) + " :"
                       + CommandText::Own(RealName));
    }
    ShowStatus(Lang(79, ServerHost), NamedColor("System"));

    // Which of the stored nicks this login has tried already.
    const std::string preferred = ExpandedNick(*this, "NickName");
    const std::string alternative = ExpandedNick(*this, "Alternative");
    NickTriedPreferred = CurrentNick == ReadSetting(ProfileName, "NickName") || CurrentNick == preferred;
    NickTriedAlternative = !alternative.empty() && CurrentNick == alternative;
}

void TMainForm::OnNickRejectedDuringLogin()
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
        ShowStatus(Lang(75, CurrentNick), NamedColor("Error"));
        ProcessCommand("/NICK " + CommandText::Literal(CurrentNick));
        return;
    }
    NickTriedPreferred = NickTriedAlternative = true;

    // The prompt's event loop runs while it is open: the views of this read are updated first, and
    // the answer is used only for the connection that asked.
    EndReceiveBatch(true);
    const unsigned long long serial = ConnectionSerial;
    std::string nick = "USER" + RandomDigits(99998);
    const bool accepted = prompts().InputQuery(Lang(76), Lang(77), nick) && !TrimText(nick).empty();
    if (serial != ConnectionSerial || !ServerConnected() || Registered)
        return;
    if (!accepted) {
        ShowStatus(Lang(78), NamedColor("Error"));
        Sock1->CancelDnsLookup();
        ResetToDisconnected();
        return;
    }
    // The answer is a nick, not a command line: the server gets the nick that CurrentNick holds.
    CurrentNick = TrimText(nick);
    ProcessCommand("/NICK " + CommandText::Literal(CurrentNick));
}

// ---------------------------------------------------------------- the end of a connection

void TMainForm::onSockClose(int errorCode)
{
    // Whatever the reason, nothing of this connection goes on: buffered lines are not dispatched,
    // queued lines are dropped (each reported), and the send budget starts afresh.
    ++ConnectionSerial;
    RecvBuffer.Clear();
    RecvLen = 0;
    Tunnelling = false;
    Online = false;
    while (!SendQueue.empty()) {
        SendQueue.pop_front();
        ShowStatus(Lang(40), NamedColor("Error"));
    }
    SentBytes = 0;
    // The ident listener is stopped here (language text 34) once the ident server exists.

    if (DisconnectRequested == 1 || m_resettingToDisconnected) {
        // Asked for, or caused by the return to the disconnected state itself: never a reconnect.
        ShowStatus(Lang(82, ServerHost), NamedColor("System"));
        ResetToDisconnected();
        return;
    }

    for (TMDIChild *window : ChatWindows()) {
        if ((window->Kind() == wkChannel || window->Kind() == wkQuery) && window->SwitchButton) {
            QFont font = window->SwitchButton->font();
            font.setStrikeOut(true);
            window->SwitchButton->setFont(font);
        }
    }
    if (errorCode != 0)
        ShowStatus(Lang(80, ServerHost, SocketErrorText(Sock1, errorCode)), NamedColor("Error"));
    if (stopbutton)
        stopbutton->hide();
    if (Connectbutton)
        Connectbutton->show();
    Registered = false;
    UpdateConnectedControls();

    if (ProfileBool("ReconnectOnDisconnect", false))
        ScheduleReconnect();
}

void TMainForm::ScheduleReconnect()
{
    if (stopbutton)
        stopbutton->show();
    if (Connectbutton)
        Connectbutton->hide();
    if (!ReconnectPending)
        ReconnectAttempts = 0; // the connection was logged in: the first attempt waits the delay
    ReconnectPending = true;
    Registered = false;
    Online = false;
    const int delay = Settings ? Settings->ReadInteger(ProfileName, "ReconnectDelay", 0) : 0;
    const int wait = delay > 0 ? ReconnectWait(delay, ReconnectAttempts) : 0;
    ShowStatus(Lang(81, std::to_string(wait)), NamedColor("System"));
    ReconnectTicks = wait * 2;
}

void TMainForm::ReconnectCountdown()
{
    if (ReconnectTicks > -1 && --ReconnectTicks == 0)
        Reconnect();
}

void TMainForm::QuitTimeoutCountdown()
{
    if (QuitTimeoutTicks > -1 && --QuitTimeoutTicks == 0) {
        if (SocketOpen(Sock1))
            Sock1->Close(); // its close event does the rest
        else
            ResetToDisconnected();
    }
}

void TMainForm::Reconnect()
{
    ++ReconnectAttempts;
    ShowStatus(Lang(380, ServerHost, ReconnectAttempts), NamedColor("System"));
    const Firewall firewall = FirewallKind(ReadSetting(ProfileName, "FWType"));
    if (firewall == Firewall::HttpProxy) {
        Sock1->Port = FirewallPort;
        Sock1->Addr = FirewallHost;
    } else {
        Sock1->Port = ServerPort;
        Sock1->Addr = ServerHost;
    }
    ApplySocksFirewall(*this, firewall);
    NotifyTicks = 1;
    LagTicks = 1;
    StartConnect();
    ApplySettingsToAll();
}

// ---------------------------------------------------------------- closing, activation

bool TMainForm::onFormClose()
{
    if (Registered && SocketOpen(Sock1)) {
        if (DisconnectRequested == 1) {
            Quitting = true; // a quit is under way already: the window goes when it has ended
            return false;
        }
        Quitting = true;
        ProcessCommand("/QUIT");
        if (DisconnectRequested != 1)
            Quitting = false; // the quit was declined: the window stays, and later ends do not close it
        return false;
    }
    // Resolving, connecting, tunnelling, logging in or waiting to reconnect: given up at once.
    if (SocketOpen(Sock1) || ReconnectPending || ReconnectTicks > -1 || Online || (stopbutton && !stopbutton->isHidden())) {
        const bool quitting = Quitting;
        Quitting = false; // this close is the one that ends the program
        DisconnectRequested = 1;
        ResetToDisconnected();
        Quitting = quitting;
    }
    return true;
}

void TMainForm::closeEvent(QCloseEvent *event)
{
    bool accept = true;
    try {
        accept = onFormClose();
    } catch (const std::exception &e) {
        ShowStatus(e.what(), NamedColor("Error"));
    } catch (...) {
    }
    if (accept)
        QMainWindow::closeEvent(event);
    else
        event->ignore();
}

void TMainForm::OnAppActivate()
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
        if (Timer2) {
            Timer2->setInterval(100);
            Timer2->start();
        }
    }
}

void TMainForm::WireServerConnection()
{
    // The socket reports exceptions of these handlers itself (Sock1BgException).
    connect(Sock1, &TWSocket::OnDnsLookupDone, this, &TMainForm::Sock1DnsLookupDone);
    connect(Sock1, &TWSocket::OnSessionConnected, this, &TMainForm::onSockConnect);
    connect(Sock1, &TWSocket::OnSessionClosed, this, &TMainForm::onSockClose);
    connect(Sock1, &TWSocket::OnDataAvailable, this, &TMainForm::OnSockDataAvailable);
    connect(Sock1, &TWSocket::OnChangeState, this, &TMainForm::Sock1ChangeState);
    connect(Sock1, &TWSocket::OnBgException, this,
            [this](const std::string &message, bool *) { Sock1BgException(message); });
    if (Maintimer) {
        connect(Maintimer, &QTimer::timeout, this, [this] {
            try {
                MaintimerTimer();
            } catch (const std::exception &e) {
                ShowStatus(e.what(), NamedColor("Error"));
            } catch (...) {
            }
        });
    }
}

void TMainForm::HookApplicationActivation()
{
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state != Qt::ApplicationActive)
            return;
        try {
            OnAppActivate();
        } catch (const std::exception &e) {
            ShowStatus(e.what(), NamedColor("Error"));
        } catch (...) {
        }
    });
    // Some desktops start the program inactive and the offscreen platform never activates it: the
    // start-up actions must not wait for an activation that may never come.
    QTimer::singleShot(kStartUpWithoutActivationMs, this, [this] {
        if (!FirstActivation)
            return;
        FirstActivation = false;
        if (Timer2) {
            Timer2->setInterval(100);
            Timer2->start();
        }
    });
    if (QGuiApplication::applicationState() == Qt::ApplicationActive)
        QTimer::singleShot(0, this, [this] { OnAppActivate(); });
}

// ---------------------------------------------------------------- traces

void TMainForm::Sock1ChangeState(int oldState, int newState)
{
    if (ProfileBool("Debugging", false))
        ShowStatusEscaped(StateTrace("Main socket [", *Sock1, oldState, newState), NamedColor("Debug"));
}

void TMainForm::Sock1BgException(const std::string &message)
{
    ShowStatus("Socket Exception: " + message, NamedColor("Debug"));
}

// ---------------------------------------------------------------- built-in commands

void TMainForm::CmdConnectProfile(const CommandCall &call)
{
    const std::string profile = call.Param(1);
    if (TrimText(profile).empty())
        return;
    ConnectProfile(profile);
}

void TMainForm::CmdQuit(const CommandCall &call)
{
    if (!Registered) {
        DisconnectRequested = 1;
        ResetToDisconnected();
        return;
    }
    if (!prompts().AskYesNo(fromQ(windowTitle()), Lang(25)))
        return;
    ShowStatus(Lang(26), NamedColor("System"));
    QuitTimeoutTicks = (Settings ? Settings->ReadInteger(ProfileName, "ServerTimeOut", 10) : 10) * 2;
    DisconnectRequested = 1;
    const std::string message = call.Param(1);
    if (message.empty())
        ProcessCommand("QUIT :" + CommandText::Own(ReadSetting(ProfileName, "QuitMessage")));
    else
        ProcessCommand("QUIT :" + CommandText::Literal(message));
}
