// Channel benchmark, run by hand: feeds server lines through the dispatcher and the channel-event
// handlers into a shown channel window of the real main window: a 10,000-member names reply, 10,000
// joins, a mass "+o" of 1,000 members (four per MODE line) and a 5,000-member quit wave; then the
// channel is left, and the resident set is printed before the join, at its peak and a moment after
// the part (the window hands the heap's free pages back to the system). Lines go
// in bursts of 50, each burst one receive batch followed by a turn of the event loop, as socket
// reads would deliver them, so the text view's lines, the nick list's layout and the painting are
// part of the figures. Prints wall and CPU time per load; "lines" is the time in the handlers,
// "view" the time in the event loop.
//
//   QT_QPA_PLATFORM=offscreen build/bin/channel_bench
//
// It runs in a temporary home folder, so the user's own settings are never touched.
#include "app/mainform.h"
#include "chat/childwin.h"
#include "chat/nicklist.h"
#include "platform/prompts.h"
#include "benchform.h"
#include "benchtools.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using BenchForm = CountingForm;

// Answers every question with No, so no dialog ever waits.
class NoPrompts : public Prompts
{
public:
    bool InputQuery(const std::string &, const std::string &, std::string &) override { return false; }
    bool PasswordQuery(const std::string &, const std::string &, std::string &) override { return false; }
    bool AskYesNo(const std::string &, const std::string &) override { return false; }
    void ShowMessage(MessageKind, const std::string &, const std::string &text) override
    {
        std::printf("message: %s\n", text.c_str());
    }
    bool OpenFile(const std::string &, const std::string &, const std::string &, std::string &) override
    {
        return false;
    }
    bool SelectFolder(const std::string &, std::string &) override { return false; }
    bool SelectColor(TColor &) override { return false; }
    bool SelectFont(FontSpec &) override { return false; }
    int RunDialog(QDialog &) override { return 0; } // rejected
};

void Run(BenchForm &form, TMDIChild *window, const char *what, const std::vector<std::string> &lines, int ops)
{
    EventLoopMs = 0;
    const int sentBefore = form.Sent;
    QElapsedTimer wall;
    wall.start();
    const double cpu0 = CpuMs();
    FeedInBursts(form, lines);
    const double total = static_cast<double>(wall.nsecsElapsed()) / 1e6;
    std::printf("%-28s %6d ops %6zu lines  wall %7.1f ms  cpu %7.1f ms  (lines %7.1f ms, view %6.1f ms)  "
                "%5d members, %d sent\n",
                what, ops, lines.size(), total, CpuMs() - cpu0, total - EventLoopMs, EventLoopMs,
                window->NickList->Count(), form.Sent - sentBefore);
}

// The resident set of the process in megabytes.
double ResidentMb()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

} // namespace

int main(int argc, char **argv)
{
    // A private home before anything reads the environment.
    QTemporaryDir home;
    if (!UsePrivateHome(home))
        return 1;

    QApplication app(argc, argv);
    BenchForm form;
    form.setPrompts(std::make_unique<NoPrompts>());
    form.resize(1000, 800);
    form.show();
    Settle();
    std::printf("platform %s\n", qPrintable(QGuiApplication::platformName()));

    // The 005 values of a busy network, then the own join of the channel.
    form.Connection.CurrentNick = "me";
    form.Connection.DispatchServerLine(":srv 005 me PREFIX=(ohv)@%+ CHANMODES=beI,k,l,imnpst :are supported");
    const double residentBefore = ResidentMb();
    form.Connection.DispatchServerLine(":me!~me@my.host JOIN :#big");
    TMDIChild *window = nullptr;
    form.FindChatWindow("#big", window, false);
    if (!window)
        return 1;
    window->ShowWindow();
    Settle();

    const std::vector<std::string> names = MakeNicks(10000, 1, "");
    const std::vector<std::string> joiners = MakeNicks(10000, 2, "j");

    // 1. The names reply: 353 lines of about 400 bytes, then 366.
    {
        std::vector<std::string> lines;
        std::string list;
        for (size_t i = 0; i < names.size(); ++i) {
            const char *prefix = i % 20 == 0 ? "@" : i % 10 == 0 ? "+" : i % 50 == 1 ? "%" : "";
            list += (list.empty() ? "" : " ") + std::string(prefix) + names[i];
            if (list.size() > 400 || i + 1 == names.size()) {
                lines.push_back(":srv 353 me = #big :" + list);
                list.clear();
            }
        }
        lines.push_back(":srv 366 me #big :End of /NAMES list.");
        Run(form, window, "names reply (353/366)", lines, static_cast<int>(names.size()));
    }

    // 2. Joins, one line each (each shows its event line).
    {
        std::vector<std::string> lines;
        for (const std::string &nick : joiners)
            lines.push_back(":" + nick + "!~" + nick.substr(0, 8) + "@host" + nick.substr(0, 3) + ".example.org JOIN :#big");
        Run(form, window, "joins", lines, static_cast<int>(joiners.size()));
    }

    // 3. A mass "+o" of 1,000 joiners, four modes per line.
    {
        std::vector<std::string> lines;
        for (size_t i = 0; i < 1000; i += 4)
            lines.push_back(":op!~op@op.host MODE #big +oooo " + joiners[i * 7] + " " + joiners[(i + 1) * 7] + " " +
                            joiners[(i + 2) * 7] + " " + joiners[(i + 3) * 7]);
        Run(form, window, "mass +o (4 per line)", lines, 1000);
    }

    // 4. A quit wave of 5,000 members, half from the names reply and half joiners.
    {
        std::vector<std::string> lines;
        for (size_t i = 0; i < 2500; ++i) {
            lines.push_back(":" + names[i * 4] + "!~u@h.example.org QUIT :Ping timeout: 240 seconds");
            lines.push_back(":" + joiners[i * 4 + 3] + "!~u@h.example.org QUIT :*.net *.split");
        }
        Run(form, window, "quit wave", lines, 5000);
    }

    int operators = 0;
    for (int i = 0; i < window->NickList->Count(); ++i)
        operators += window->NickList->At(i).Prefix == "@";
    std::printf("text view: %d lines; %d operators listed\n", window->TextView->LineCount(), operators);

    // 5. The channel is left: its memory goes back to the system a moment later.
    const double residentPeak = ResidentMb();
    form.Connection.DispatchServerLine(":me!~me@my.host PART #big");
    QElapsedTimer wait;
    wait.start();
    while (wait.elapsed() < 1000)
        Settle();
    std::printf("resident set: %.1f MB before the join, %.1f MB at the peak, %.1f MB a second after the part\n",
                residentBefore, residentPeak, ResidentMb());
    return 0;
}
