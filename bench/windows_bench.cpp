// Chat-window benchmark, run by hand: bursts of server lines that open and close chat windows, fed
// through the dispatcher of the real main window at N and at 4N, each twice: as one burst (the
// window budgets hold windows back) and paced (the budgets' clock moves on a period per line, so
// every window opens: what a window costs). Prints the wall and CPU time until the burst and the
// event loop after it are done, the windows left open and the memory (resident set) before, right
// after the burst, after the event loop ran and with the allocator's free memory handed back. A
// load whose time grows much more than 4x from N to 4N, or whose memory does not come back, is a
// fault.
//
//   QT_QPA_PLATFORM=offscreen build/bin/windows_bench [N [load]]
//
// With a load number (1 to 5), only that load runs.
//
// It runs in a temporary home folder, so the user's own settings are never touched.
#include "app/mainform.h"
#include "chat/childwin.h"
#include "benchform.h"
#include "benchtools.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <malloc.h>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using BenchForm = CountingForm;

double ResidentMb(bool trim = false)
{
    if (trim)
        malloc_trim(0); // what the allocator keeps for reuse is not counted

    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// The budgets' clock: frozen during a burst (it arrives within moments), a long time on between
// the loads, and, for the loads that measure what a window costs, on by a period per line, so the
// budgets never hold a window back.
int64_t Clock = 0;

// Closes every window but the status window and runs the event loop, so each burst starts alike.
void Reset(BenchForm &form)
{
    CloseAllButStatus(form);
    Clock += 3600 * 1000;
}

int Only = 0; // run only this load (1-based), 0 for all
int LoadNumber = 0;

void Run(BenchForm &form, const char *what, int n, const std::vector<std::string> &setup,
         const std::vector<std::string> &lines)
{
    if (Only && ++LoadNumber != Only)
        return;
    for (const bool paced : {false, true}) {
        Reset(form);
        for (const std::string &line : setup)
            form.Connection.DispatchServerLine(line);
        Settle();
        const double before = ResidentMb();
        QElapsedTimer wall;
        wall.start();
        const double cpu0 = CpuMs();
        form.Connection.BeginReceiveBatch();
        for (const std::string &line : lines) {
            if (paced)
                Clock += 10000;
            form.Connection.DispatchServerLine(line);
        }
        form.Connection.EndReceiveBatch();
        const double afterBurst = ResidentMb();
        const double burstMs = static_cast<double>(wall.nsecsElapsed()) / 1e6;
        Settle();
        const double totalMs = static_cast<double>(wall.nsecsElapsed()) / 1e6;
        const double cpu = CpuMs() - cpu0;
        const size_t open = form.ChatWindows().size();
        Reset(form);
        std::printf("%-34s %-6s N=%5d  burst %8.1f ms  total %8.1f ms  cpu %8.1f ms  windows %5zu  "
                    "MB %6.1f -> %6.1f -> %6.1f (trimmed %6.1f)\n",
                    what, paced ? "paced" : "burst", n, burstMs, totalMs, cpu, open, before, afterBurst,
                    ResidentMb(), ResidentMb(true));
        std::fflush(stdout);
    }
}

void Loads(BenchForm &form, int n)
{
    {
        std::vector<std::string> lines;
        for (int i = 0; i < n; ++i)
            lines.push_back(":n" + std::to_string(i) + "!u@h" + std::to_string(i) + " PRIVMSG me :hello there");
        Run(form, "private messages from new nicks", n, {}, lines);
    }
    {
        std::vector<std::string> lines;
        for (int i = 0; i < n; ++i) {
            lines.push_back(":me!u@h JOIN #c" + std::to_string(i));
            lines.push_back(":me!u@h PART #c" + std::to_string(i));
        }
        Run(form, "own JOIN + PART pairs", n, {}, lines);
    }
    {
        std::vector<std::string> lines;
        for (int i = 0; i < n; ++i)
            lines.push_back(":me!u@h JOIN #f" + std::to_string(i));
        Run(form, "forced JOINs", n, {}, lines);
    }
    {
        std::vector<std::string> lines;
        for (int i = 0; i < n; ++i) {
            lines.push_back(":op!u@h KICK #k me :out");
            lines.push_back(":me!u@h JOIN #k");
        }
        Run(form, "KICK of the client + JOIN", n, {":me!u@h JOIN #k"}, lines);
    }
    {
        // A long conversation with alice, who renames onto bob's query again and again (a message
        // from bob opens it each time) and back.
        std::vector<std::string> setup{":alice!u@h PRIVMSG me :first"};
        for (int i = 0; i < 100000; ++i)
            setup.push_back(":alice!u@h PRIVMSG me :line " + std::to_string(i) + " of a long talk");
        std::vector<std::string> lines;
        for (int i = 0; i < n / 4; ++i) {
            lines.push_back(":bob!u@h PRIVMSG me :hi");
            lines.push_back(":alice!u@h NICK :bob");
            lines.push_back(":bob!u@h NICK :alice");
        }
        Run(form, "query merges (N/4, 100,000 lines)", n, setup, lines);
    }
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    if (!UsePrivateHome(home))
        return 1;
    QApplication app(argc, argv);
    const int n = argc > 1 ? std::atoi(argv[1]) : 250;
    Only = argc > 2 ? std::atoi(argv[2]) : 0;
    BenchForm form;
    form.resize(1000, 800);
    form.show();
    Settle();
    form.Connection.CurrentNick = "me";
    form.Connection.SteadyMs = [] { return Clock; };
    form.Connection.MaxServerQueries = 1000000; // every window opens, at any N
    form.ShowStatus("start", clBlack);
    Settle();
    std::printf("platform %s\n", qPrintable(QGuiApplication::platformName()));
    Loads(form, n);
    LoadNumber = 0;
    Loads(form, 4 * n);
    return 0;
}
