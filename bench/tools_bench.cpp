// Tool-window benchmark, run by hand: a channel list of 50,000 channels filled into the hidden
// window, shown, then sorted by users and by name (each twice: ascending, descending); a WHO list
// of 10,000 users filled and shown. Rows go in bursts of 50 with a turn of the event loop between
// bursts, as socket reads would deliver them. Prints wall and CPU time per step and the time
// spent in the event loop (layout and painting).
//
//   QT_QPA_PLATFORM=offscreen build/bin/tools_bench
//
// It runs in a temporary home folder, so the user's own settings are never touched.
#include "benchtools.h"
#include "shared/language.h"
#include "tools/listwindows.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTreeView>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

void Measure(const char *what, const std::function<void()> &work)
{
    EventLoopMs = 0;
    QElapsedTimer wall;
    wall.start();
    const double cpu0 = CpuMs();
    work();
    Settle();
    const double total = static_cast<double>(wall.nsecsElapsed()) / 1e6;
    std::printf("%-36s wall %8.1f ms  cpu %8.1f ms  (event loop %7.1f ms)\n", what, total, CpuMs() - cpu0, EventLoopMs);
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    if (!UsePrivateHome(home))
        return 1;
    QApplication app(argc, argv);
    std::printf("platform %s\n", qPrintable(QGuiApplication::platformName()));
    const LanguageFile language;

    const std::vector<std::string> channels = MakeNicks(50000, 7, "");
    std::mt19937 random(11);
    auto *listing = new TListing(language);
    Measure("LIST: 50,000 rows into the hidden list", [&] {
        for (size_t i = 0; i < channels.size(); ++i) {
            listing->AddChannel("#" + channels[i], std::to_string(random() % 5000),
                                "\x02Topic\x02 of the channel number " + std::to_string(i) + ", \x03" "4with colours");
            if (i % 50 == 49)
                Settle();
        }
    });
    Measure("LIST: show the window", [&] { listing->show(); });
    Measure("LIST: sort by users (ascending)", [&] { listing->ListView1ColumnClick(1); });
    Measure("LIST: sort by name (descending)", [&] { listing->ListView1ColumnClick(0); });
    Measure("LIST: sort by users (ascending)", [&] { listing->ListView1ColumnClick(1); });
    Measure("LIST: sort by name (descending)", [&] { listing->ListView1ColumnClick(0); });

    const std::vector<std::string> nicks = MakeNicks(10000, 3, "");
    auto *who = new TWho(language);
    Measure("WHO: 10,000 rows into the hidden window", [&] {
        for (size_t i = 0; i < nicks.size(); ++i) {
            who->AddUser(nicks[i], "~" + nicks[i].substr(0, 8), "host-" + std::to_string(i) + ".example.org",
                         "Real Name " + std::to_string(i), "#big", "irc.example.org", std::to_string(random() % 4));
            if (i % 50 == 49)
                Settle();
        }
    });
    Measure("WHO: show the window", [&] { who->show(); });
    Measure("WHO: sort by hops", [&] { who->ListView1ColumnClick(6); });
    std::printf("rows: %d channels, %d users\n", listing->RowCount(), who->RowCount());
    delete listing;
    delete who;
    return 0;
}
