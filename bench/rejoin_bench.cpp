// Rejoin benchmark, run by hand: the real main window with its real socket to a scripted server on
// 127.0.0.1 that joins the client to many channels, drops the link and lets it reconnect. The main
// timer is stopped and stepped by hand (a tick stands for 500 ms of real use).
//
//   QT_QPA_PLATFORM=offscreen build/bin/rejoin_bench [load]
//
// 1. 500 channels rejoined without flood protection: wall and CPU time from the server's 376 until
//    the server has every channel's JOIN, and the bytes and lines sent meanwhile. The CPU time is
//    the whole process's: the scripted server runs in it too.
// 2. The same at 512 bytes a second: the user types "/MSG bob hello" as the first rejoin JOIN
//    arrives; the ticks until that PRIVMSG reaches the server, and until every JOIN has.
// 3. A server that forwards every rejoined channel to a new one (470, then its JOIN of the new
//    channel), five reconnects after 600 channels (500 windows, 100 held): per reconnect the
//    channels joined, the channel windows open, the channels held back, the resident memory, and
//    how long a PING sent right behind the burst of forwards waits for its PONG.
//
// With a load number (1 to 3), only that load runs. It runs in a temporary home folder, so the
// user's own settings are never touched. The server is the tests' scripted one (FakeServer), and
// the window is an IrcSession's (scripted prompts, the main timer stopped).
#include "app/mainform.h"
#include "benchtools.h"
#include "chat/childwin.h"
#include "server/serverconnection.h"
#include "support/fakeserver.h"
#include "support/ircsession.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

const char *const Nick = "tova";

// Runs the event loop until done() holds or timeoutMs have passed; false on time-out. A short
// timer wakes the loop, so the wait ends within about a millisecond of done() turning true.
bool WaitFor(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    QTimer wake;
    wake.start(1);
    while (!done()) {
        if (timer.elapsed() >= timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

void Pump(int ms)
{
    WaitFor([] { return false; }, ms);
}

double ResidentMb()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// The channels a JOIN line asks for ("JOIN #a,#b keys": two); empty for any other line.
std::vector<QByteArray> JoinedChannels(const QByteArray &line)
{
    if (!line.startsWith("JOIN "))
        return {};
    QByteArray list = line.mid(5);
    const qsizetype blank = list.indexOf(' ');
    if (blank >= 0)
        list.truncate(blank);
    if (list.startsWith(':'))
        list.remove(0, 1);
    std::vector<QByteArray> channels;
    for (const QByteArray &channel : list.split(','))
        if (!channel.isEmpty())
            channels.push_back(channel);
    return channels;
}

QByteArray Welcome()
{
    return QByteArray(":srv 001 ") + Nick + " :Welcome\r\n:srv 376 " + Nick + " :End of /MOTD command.\r\n";
}

// What the server got on one connection after its 376.
struct Tally
{
    int Channels = 0; // JOINed, a comma list counting each
    int Lines = 0;
    qint64 Bytes = 0; // with the line ends
    bool Privmsg = false;

    void Add(const QByteArray &line)
    {
        ++Lines;
        Bytes += line.size() + 2;
        Channels += static_cast<int>(JoinedChannels(line).size());
        if (line.startsWith("PRIVMSG bob "))
            Privmsg = true;
    }
};

// A session whose main window is shown, with a direct profile to the server that reconnects a
// second after a lost connection, plus numbers (stored as they are).
std::unique_ptr<IrcSession> MakeSession(const std::string &profile, const std::string &port,
                                        IrcSession::Settings numbers)
{
    auto session = std::make_unique<IrcSession>();
    ShowStill(session->form());
    numbers.insert(numbers.begin(), {{"ReconnectOnDisconnect", "1"}, {"ReconnectDelay", "1"}});
    session->writeDirectProfile(profile, port, Nick, numbers,
                                {"ReconnectOnDisconnect", "ReconnectDelay", "EnableFloodProtection", "MaxBytesPerSec"});
    return session;
}

int ChannelWindows(TMainForm &form)
{
    const std::vector<TMDIChild *> windows = form.ChatWindows();
    return static_cast<int>(std::count_if(windows.begin(), windows.end(),
                                          [](TMDIChild *w) { return w->Kind() == wkChannel; }));
}

// Logs in on the first connection and lets the server join the client to count channels; true
// once the client has handled them all (a PING after them is answered).
bool FirstLogin(TMainForm &form, FakeServer &server, const std::string &profile, int count)
{
    bool pong = false;
    server.setLineHandler([&](int, const QByteArray &line) {
        if (line.startsWith("USER "))
            server.send(Welcome());
        else if (line.startsWith("PONG") && line.contains("joined"))
            pong = true;
    });
    form.ProcessCommand("/CONNECTPROFILE " + CommandText::Literal(profile));
    if (!WaitFor([&] { return form.Connection.Registered; }, 10000))
        return false;
    Pump(50); // the end of the login runs its commands once its handler has returned
    QByteArray joins;
    for (int i = 0; i < count; ++i)
        joins += QByteArray(":") + Nick + "!u@h JOIN :#chan" + QByteArray::number(i) + "\r\n";
    server.send(joins + "PING :joined\r\n");
    return WaitFor([&] { return pong; }, 60000);
}

// Drops the link and steps the main timer until the client connects again; the reconnect's
// registration is answered by the load's own handler.
bool DropAndReconnect(TMainForm &form, FakeServer &server)
{
    const int next = server.connectionCount() + 1;
    server.closeConnection();
    if (!WaitFor([&] { return form.Connection.ReconnectTicks > 0; }, 10000))
        return false;
    while (form.Connection.ReconnectTicks > 0)
        form.Connection.MaintimerTimer();
    return WaitFor([&] { return server.connectionCount() >= next; }, 10000);
}

int Failures = 0;

void Fail(const char *what)
{
    std::printf("  FAILED: %s\n", what);
    ++Failures;
}

// Loads 1 and 2: the rejoin of 500 channels, without and with the budget.
void RejoinLoad(bool budget)
{
    constexpr int channels = 500;
    FakeServer server;
    if (!server.start())
        return Fail("cannot listen on 127.0.0.1");
    const std::string profile = budget ? "Budget" : "Direct";
    IrcSession::Settings numbers;
    if (budget)
        numbers.insert(numbers.end(), {{"EnableFloodProtection", "1"}, {"MaxBytesPerSec", "512"}});
    else
        numbers.push_back({"EnableFloodProtection", "0"});
    const auto session = MakeSession(profile, server.portText(), numbers);
    TMainForm *form = &session->form();
    if (!FirstLogin(*form, server, profile, channels))
        return Fail("first login and joins");
    const int windows = ChannelWindows(*form);

    Tally tally;
    bool welcomed = false;
    QElapsedTimer wall;
    double cpu0 = 0, wallMs = 0, cpuMs = 0;
    qint64 bytesDone = 0;
    int linesDone = 0;
    server.setLineHandler([&](int connection, const QByteArray &line) {
        if (connection == 0)
            return;
        if (line.startsWith("USER ") && !welcomed) {
            welcomed = true;
            wall.start();
            cpu0 = CpuMs();
            server.send(Welcome());
            return;
        }
        if (!welcomed)
            return;
        const int before = tally.Channels;
        tally.Add(line);
        if (before < channels && tally.Channels >= channels) {
            wallMs = static_cast<double>(wall.nsecsElapsed()) / 1e6;
            cpuMs = CpuMs() - cpu0;
            bytesDone = tally.Bytes;
            linesDone = tally.Lines;
        }
    });
    if (!DropAndReconnect(*form, server))
        return Fail("reconnect");

    if (!budget) {
        std::printf("1. rejoin of %d channels (%d windows), no flood protection\n", channels, windows);
        if (!WaitFor([&] { return tally.Channels >= channels; }, 60000))
            std::printf("  only %d channels JOINed within 60 s\n", tally.Channels);
        std::printf("  wall ms 376 -> all JOINs:     %.1f\n", wallMs);
        std::printf("  CPU ms 376 -> all JOINs:      %.1f\n", cpuMs);
        std::printf("  bytes sent:                   %lld\n", static_cast<long long>(bytesDone));
        std::printf("  lines sent:                   %d\n", linesDone);
        return;
    }

    std::printf("2. rejoin of %d channels (%d windows), 512 bytes/s, /MSG typed at the first JOIN\n", channels,
                windows);
    if (!WaitFor([&] { return tally.Channels >= 1; }, 10000))
        return Fail("no rejoin JOIN");
    form->ProcessCommand("/MSG bob hello");
    Pump(100);
    int ticks = 0, privmsgTicks = tally.Privmsg ? 0 : -1;
    constexpr int maxTicks = 600;
    while ((privmsgTicks < 0 || tally.Channels < channels) && ticks < maxTicks) {
        form->Connection.MaintimerTimer();
        ++ticks;
        // The tick's lines reach the server (a small write may wait for the ACK of the one before:
        // up to 40 ms on loopback).
        Pump(100);
        if (privmsgTicks < 0 && tally.Privmsg)
            privmsgTicks = ticks;
    }
    const int joinTicks = tally.Channels >= channels ? ticks : -1;
    std::printf("  ticks until the PRIVMSG:      %d\n", privmsgTicks);
    std::printf("  ticks until all JOINs:        %d\n", joinTicks);
    std::printf("  bytes sent:                   %lld\n", static_cast<long long>(tally.Bytes));
    std::printf("  lines sent:                   %d\n", tally.Lines);
    if (privmsgTicks < 0 || joinTicks < 0)
        std::printf("  (gave up after %d ticks: %d channels JOINed)\n", maxTicks, tally.Channels);
}

// Load 3: every reconnect's JOINs forwarded to channels of that round.
void ForwardLoad()
{
    constexpr int channels = 600, reconnects = 5, roundLimitMs = 90000;
    FakeServer server;
    if (!server.start())
        return Fail("cannot listen on 127.0.0.1");
    const std::string profile = "Forward";
    const auto session = MakeSession(profile, server.portText(), {{"EnableFloodProtection", "0"}});
    TMainForm *form = &session->form();
    if (!FirstLogin(*form, server, profile, channels))
        return Fail("first login and joins");
    std::printf("3. forwarding server, %d channels joined: %d windows, %zu held, %.1f MB resident\n", channels,
                ChannelWindows(*form), form->Connection.HeldChannels.size(), ResidentMb());

    for (int round = 1; round <= reconnects; ++round) {
        const int expected = ChannelWindows(*form); // each window is rejoined
        int joined = 0;
        bool welcomed = false, pinged = false, ponged = false;
        QElapsedTimer wall, lastJoin, ping;
        double pongMs = -1, lastJoinMs = -1;
        const QByteArray token = "burst" + QByteArray::number(round);
        const QByteArray suffix = "-" + QByteArray::number(round);
        const auto sendPing = [&] {
            pinged = true;
            ping.start();
            server.send("PING :" + token + "\r\n");
        };
        server.setLineHandler([&](int connection, const QByteArray &line) {
            if (connection != round)
                return;
            if (line.startsWith("USER ") && !welcomed) {
                welcomed = true;
                wall.start();
                lastJoin.start();
                server.send(Welcome());
                return;
            }
            if (line.startsWith("PONG") && line.contains(token)) {
                ponged = true;
                pongMs = static_cast<double>(ping.nsecsElapsed()) / 1e6;
                return;
            }
            const std::vector<QByteArray> asked = JoinedChannels(line);
            if (asked.empty())
                return;
            QByteArray replies;
            for (const QByteArray &channel : asked) {
                const QByteArray to = channel + suffix;
                replies += QByteArray(":srv 470 ") + Nick + " " + channel + " " + to + " :Forwarding\r\n";
                replies += QByteArray(":") + Nick + "!u@h JOIN :" + to + "\r\n";
            }
            server.send(replies);
            joined += static_cast<int>(asked.size());
            lastJoin.start();
            lastJoinMs = static_cast<double>(wall.nsecsElapsed()) / 1e6;
            if (!pinged && joined >= expected)
                sendPing(); // right behind the burst of forwards
        });
        if (!DropAndReconnect(*form, server))
            return Fail("reconnect");
        // Should fewer JOINs come than there are windows, the PING goes once none has come for 2 s.
        // Its PONG comes once the client has handled every forward before it.
        const bool answered = WaitFor(
            [&] {
                if (joined > 0 && !pinged && lastJoin.elapsed() >= 2000)
                    sendPing();
                return ponged && lastJoin.elapsed() >= 300;
            },
            roundLimitMs);
        std::printf("  reconnect %d: channels JOINed %d, channel windows %d, held %zu, resident %.1f MB, "
                    "PING -> PONG %.1f ms, 376 -> last JOIN %.0f ms\n",
                    round, joined, ChannelWindows(*form), form->Connection.HeldChannels.size(), ResidentMb(),
                    ponged ? pongMs : -1.0, lastJoinMs);
        std::fflush(stdout);
        if (!answered) {
            std::printf("  (no PONG within %d s: the load stops here)\n", roundLimitMs / 1000);
            return;
        }
    }
}

} // namespace

int main(int argc, char *argv[])
{
    QTemporaryDir home;
    if (!UsePrivateHome(home)) {
        std::fprintf(stderr, "cannot make a private home folder\n");
        return 1;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int only = argc > 1 ? std::atoi(argv[1]) : 0;
    if (only == 0 || only == 1)
        RejoinLoad(false);
    if (only == 0 || only == 2)
        RejoinLoad(true);
    if (only == 0 || only == 3)
        ForwardLoad();
    std::fflush(stdout);
    return Failures == 0 ? 0 : 1;
}
