// Unshown-windows benchmark, run by hand: channel lines into windows that the server opened and the
// user has not opened yet (a bouncer's replay, forced joins), against the same lines into one
// shown channel window. Server lines go through the dispatcher of the real main window, in bursts
// of 50 with the event loop between them (as the socket delivers them). Prints the wall and CPU
// time of the lines, per line, and the memory (resident set) before and after them and at its
// peak; then opens a few of the windows as the user would and checks that each shows its last
// line whole.
//
//   QT_QPA_PLATFORM=offscreen build/bin/unshown_bench [unshown|shown [windows [lines [bytes]]]]
//
// Defaults: unshown, 200 windows, 32,000 lines of 1,900 bytes of text (61 MB), spread over the
// windows. "shown" opens the same windows, shows the first and sends every line to it, so the
// two runs differ only in where the lines go: as whole processes they compare line for line. A
// line into a window not shown should cost no more than a line into a shown one, and the memory
// should follow the text.
//
// It runs in a temporary home folder, so the user's own settings are never touched.
#include "app/mainform.h"
#include "benchform.h"
#include "benchtools.h"
#include "chat/chatview.h"
#include "chat/childwin.h"
#include "shared/textcodec.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

using BenchForm = CountingForm;

// A figure of /proc/self/status in MB (VmRSS, VmHWM).
double StatusMb(const char *key)
{
    std::ifstream status("/proc/self/status");
    std::string row;
    while (std::getline(status, row))
        if (row.rfind(key, 0) == 0)
            return std::atof(row.c_str() + std::strlen(key) + 1) / 1024.0;
    return 0;
}

// Words of a few letters and digits, so a line wraps at word ends as chat does.
std::string LineText(int line, int bytes)
{
    std::string text = "line " + std::to_string(line);
    for (int word = 0; text.size() < static_cast<size_t>(bytes); ++word)
        text += " w" + std::to_string((line * 7 + word) % 100000);
    text.resize(static_cast<size_t>(bytes));
    if (text.back() == ' ')
        text.back() = 'x'; // a trailing blank does not reach the window
    return text;
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    if (!UsePrivateHome(home))
        return 1;
    QApplication app(argc, argv);
    const bool shown = argc > 1 && std::strcmp(argv[1], "shown") == 0;
    const int windows = argc > 2 ? std::atoi(argv[2]) : 200;
    const int lines = argc > 3 ? std::atoi(argv[3]) : 32000;
    const int bytes = argc > 4 ? std::atoi(argv[4]) : 1900;
    if (windows <= 0 || lines <= 0 || bytes <= 0)
        return 2;

    BenchForm form;
    ShowStill(form);
    form.Connection.CurrentNick = "me";
    form.Connection.Registered = true;
    std::vector<std::string> joins;
    for (int w = 0; w < windows; ++w)
        joins.push_back(":me!u@own.host JOIN #c" + std::to_string(w));
    FeedInBursts(form, joins);
    if (shown) {
        TMDIChild *window = nullptr;
        form.FindChatWindow("#c0", window, false);
        window->ShowWindow();
        for (int i = 0; i < 5; ++i)
            Settle();
    }

    std::vector<std::string> feed;
    feed.reserve(static_cast<size_t>(lines));
    const int into = shown ? 1 : windows; // the windows that get the lines
    for (int i = 0; i < lines; ++i)
        feed.push_back(":n" + std::to_string(i % 50) + "!u@h PRIVMSG #c" + std::to_string(i % into) + " :" +
                       LineText(i, bytes));
    const double before = StatusMb("VmRSS:");
    QElapsedTimer wall;
    wall.start();
    const double cpu0 = CpuMs();
    FeedInBursts(form, feed);
    const double ms = static_cast<double>(wall.nsecsElapsed()) / 1e6;
    const double cpu = CpuMs() - cpu0;
    const double after = StatusMb("VmRSS:");
    std::printf("into %-7s %3d window%s %6d lines of %4d bytes (%5.1f MB): wall %8.1f ms  cpu %8.1f ms  "
                "%6.1f us a line  MB %6.1f -> %6.1f, peak %6.1f, views' lines %.1f MB counted\n",
                shown ? "shown" : "unshown", into, into == 1 ? " " : "s", lines, bytes,
                double(lines) * bytes / 1e6, ms, cpu, cpu * 1000.0 / lines, before, after, StatusMb("VmHWM:"),
                double(TChatViewAccount::Shared().Total()) / (1024.0 * 1024.0));
    std::fflush(stdout);

    {
        // The user opens a few of them: each shows its last line whole.
        for (const int w : {0, windows / 2, windows - 1}) {
            TMDIChild *window = nullptr;
            if (!form.FindChatWindow("#c" + std::to_string(w), window, false) || !window)
                return 1;
            QElapsedTimer open;
            open.start();
            window->ShowWindow();
            for (int i = 0; i < 5; ++i)
                Settle();
            const TChatView &view = *window->TextView;
            const int last = w < into ? lines - 1 - ((lines - 1 - w) % into) : -1;
            const bool whole = view.LineCount() > 0 && (last < 0 || view.LineText(view.LineCount() - 1).endsWith(toQ(LineText(last, bytes))));
            std::printf("opened #c%-4d %7.1f ms  %d lines, the last %s\n", w,
                        static_cast<double>(open.nsecsElapsed()) / 1e6, view.LineCount(), whole ? "whole" : "WRONG");
        }
        std::printf("MB after opening them %6.1f, peak %6.1f\n", StatusMb("VmRSS:"), StatusMb("VmHWM:"));
    }
    return 0;
}
