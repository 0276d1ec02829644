// Growth benchmark, run by hand: what a server (or a peer) that floods costs, line by line, where
// each line must cost the same however large the flood or the program's state has grown. Server
// lines go through the dispatcher of the real main window:
//   - WHOIS floods into the dialog (an unanswered 311 and then status lines; 311 and a status line
//     again and again; endless channel lists);
//   - 60,000 WATCH replies about nicks nobody asked for, each sorting before the last;
//   - 3,000 WATCH replies with N and with 4N notify nicks on line;
//   - 60,000 ban and exception list entries into a channel, each sorting before the last;
//   - members who rejoin without an address, each followed by an empty USERHOST answer, on
//     channels of N and of 4N members;
// and two pure functions: the split of a 4 MB message and a wildcard mask that makes a
// backtracking matcher explode. Prints wall and CPU time per load; a pair of N and 4N loads
// whose time grows much more than 4x is a fault.
//
//   QT_QPA_PLATFORM=offscreen build/bin/growth_bench [N]
//
// It runs in a temporary home folder, so the user's own settings are never touched.
#include "app/mainform.h"
#include "benchform.h"
#include "benchtools.h"
#include "chat/childwin.h"
#include "commands/conversation.h"
#include "shared/commirc.h"
#include "shared/settingsstore.h"
#include "tools/whoisdlg.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

using BenchForm = CountingForm;

// Runs work once and prints its wall and CPU time; returns the wall time in milliseconds.
double Measure(const std::string &what, const std::function<void()> &work)
{
    QElapsedTimer wall;
    wall.start();
    const double cpu0 = CpuMs();
    work();
    const double ms = static_cast<double>(wall.nsecsElapsed()) / 1e6;
    std::printf("%-58s wall %8.1f ms  cpu %8.1f ms\n", what.c_str(), ms, CpuMs() - cpu0);
    std::fflush(stdout);
    return ms;
}

void Growth(const char *what, double small, double large)
{
    std::printf("%-58s %.1fx for 4x\n", what, small > 0 ? large / small : 0.0);
}

void Line(BenchForm &form, const std::string &line)
{
    form.Connection.DispatchServerLine(line);
}

void SetProfile(BenchForm &form, const std::string &key, const std::string &value)
{
    form.Settings->WriteString(form.Profile.Name, key, value);
}


void WhoisFloods(BenchForm &form)
{
    const char *names[] = {"WHOIS: 311, then 12,000 status lines", "WHOIS: 3,000 times 311 and a status line",
                           "WHOIS: 400 lines of 40 channels"};
    for (int kind = 0; kind < 3; ++kind) {
        Measure(names[kind], [&] {
            if (kind == 0) {
                Line(form, ":srv 311 me bob ~bob h.example * :Bob");
                for (int i = 0; i < 12000; ++i)
                    Line(form, ":srv 301 me away" + std::to_string(i) + " :out");
            } else if (kind == 1) {
                for (int i = 0; i < 3000; ++i) {
                    Line(form, ":srv 311 me bob ~bob h.example * :Bob");
                    Line(form, ":srv 301 me away" + std::to_string(i) + " :out");
                }
            } else {
                for (int line = 1; line <= 400; ++line) {
                    std::string channels;
                    for (int i = 0; i < 40; ++i)
                        channels += " #c" + std::to_string(1000000 + line * 100 + i);
                    Line(form, ":srv 319 me bob :" + channels);
                }
            }
        });
        Line(form, ":srv 318 me bob :End of /WHOIS list.");
        if (form.WhoIsdlg)
            form.WhoIsdlg->close();
        Settle();
    }
}

void WatchFloods(BenchForm &form, int n)
{
    form.Connection.WatchSupported = true;
    SetProfile(form, "NotifyList", "<alice>");
    Measure("WATCH: 60,000 replies nobody asked for", [&] {
        for (int i = 60000; i > 0; --i)
            Line(form, ":srv " + std::string(i % 2 ? "604" : "605") + " me n" + std::to_string(100000 + i) +
                           " ~u h.example 1700000000 :is online");
    });
    double times[2] = {0, 0};
    for (int round = 0; round < 2; ++round) {
        const int onLine = round == 0 ? n : 4 * n;
        std::vector<std::string> nicks;
        for (int i = 0; i < onLine; ++i)
            nicks.push_back("friend" + std::to_string(i));
        SetProfile(form, "NotifyList", "<" + CommaText(nicks) + ">");
        form.Connection.NotifyOnline = TServerConnection::NickSet(nicks.begin(), nicks.end());
        times[round] = Measure("WATCH: 3,000 replies, " + std::to_string(onLine) + " notify nicks on line", [&] {
            for (int i = 0; i < 3000; ++i)
                Line(form, i % 2 ? ":srv 605 me nobody" + std::to_string(i) + " * * 0 :is offline"
                                 : ":srv 604 me friend0 ~u h.example 1700000000 :is online");
        });
    }
    Growth("WATCH replies, N to 4N on line", times[0], times[1]);
    SetProfile(form, "NotifyList", "");
    form.Connection.NotifyOnline.clear();
    form.Connection.WatchSupported = false;
}

void ListModeFloods(BenchForm &form)
{
    form.Connection.ChanModes = {"beI", "k", "l", "imnpst"};
    form.Connection.ListModes = {"b=367,368", "e=348,349", "I=346,347"};
    const char *entries[][2] = {{"367", "368"}, {"348", "349"}};
    for (const auto &numerics : entries) {
        Line(form, ":me!~me@my.host JOIN :#c");
        Measure(std::string("list modes: 60,000 entries (") + numerics[0] + ")", [&] {
            for (int i = 60000; i > 0; --i)
                Line(form, ":srv " + std::string(numerics[0]) + " me #c m" + std::to_string(100000 + i) +
                               "!*@* op 1700000000");
        });
        Line(form, ":srv " + std::string(numerics[1]) + " me #c :End of list");
        Line(form, ":me!~me@my.host PART #c");
        CloseAllButStatus(form);
    }
}

void UserhostRejoins(BenchForm &form, int n)
{
    double times[2] = {0, 0};
    for (int round = 0; round < 2; ++round) {
        const int members = round == 0 ? n : 4 * n;
        const std::string channel = "#n" + std::to_string(members);
        std::string names;
        for (int i = 0; i < members; ++i)
            names += " m" + std::to_string(i);
        Line(form, ":me!me@my.host JOIN " + channel);
        Line(form, ":srv 353 me = " + channel + " :" + names.substr(1));
        Line(form, ":srv 366 me " + channel + " :End of /NAMES list.");
        form.Connection.RequestNextUserhost();
        for (int i = 0; i < members; ++i)
            Line(form, ":srv 302 me :m" + std::to_string(i) + "=+u@h");
        times[round] = Measure("USERHOST: " + std::to_string(members) + " rejoins on " + std::to_string(members) +
                                   " members",
                               [&] {
                                   for (int i = 0; i < members; ++i) {
                                       const std::string nick = "m" + std::to_string(i);
                                       Line(form, ":" + nick + "!u@h PART " + channel);
                                       Line(form, ":" + nick + " JOIN " + channel);
                                       Line(form, ":srv 302 me :");
                                   }
                               });
        Line(form, ":me!me@my.host PART " + channel);
        CloseAllButStatus(form);
    }
    Growth("USERHOST rejoins, N to 4N members", times[0], times[1]);
}

void PureFunctions()
{
    std::string text;
    while (text.size() < 4 * 1024 * 1024)
        text += "\xC3\xA9\xE2\x82\xAC" "a";
    size_t pieces = 0;
    Measure("split of a 4 MB message", [&] { pieces = SplitMessageText(text).size(); });
    std::printf("  %zu pieces\n", pieces);

    const std::string as(5000, 'a');
    std::string mask;
    for (int i = 0; i < 40; ++i)
        mask += "*a";
    mask += "*b";
    bool matched = false;
    Measure("wildcard: 41 stars against 5,000 letters, twice",
            [&] { matched = !WildcardMatch(as, mask) && WildcardMatch(as + "b", mask); });
    std::printf("  answers %s\n", matched ? "right" : "WRONG");
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    if (!UsePrivateHome(home))
        return 1;
    const int n = argc > 1 ? std::atoi(argv[1]) : 1000;
    if (n <= 0)
        return 2;
    QApplication app(argc, argv);
    BenchForm form;
    ShowStill(form);
    std::printf("platform %s, N=%d\n", qPrintable(QGuiApplication::platformName()), n);
    form.Connection.CurrentNick = "me";
    form.Connection.Registered = true;

    WhoisFloods(form);
    WatchFloods(form, n);
    ListModeFloods(form);
    UserhostRejoins(form, n);
    PureFunctions();
    return 0;
}
