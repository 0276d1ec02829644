// Tool-window benchmark, run by hand. Server lines go through the dispatcher and the reply handlers
// of the real main window, in bursts of 50 (one receive batch each, a turn of the event loop
// between bursts, as socket reads would deliver them):
//   - a LIST answer of 50,000 channels (322 lines, then 323) into the channel list window, then
//     sorts by users and by name (each twice: ascending, then descending);
//   - a WHO answer of 10,000 members (352 lines, then 315) into the WHO window;
//   - the address fetch after the own join of a 10,000-member channel: every USERHOST the
//     program sends is answered with one 302 line, until every member has an address.
// Prints wall and CPU time per step and the time spent in the event loop (layout and painting).
//
//   QT_QPA_PLATFORM=offscreen build/bin/tools_bench
//
// It runs in a temporary home folder, so the user's own settings are never touched.
#include "app/mainform.h"
#include "../tests/support/linetakingform.h"
#include "benchtools.h"
#include "chat/childwin.h"
#include "chat/nicklist.h"
#include "platform/prompts.h"
#include "tools/listwindows.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <deque>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

// Nothing leaves the program: the lines it sends are kept, so the bench can answer them.
class BenchForm : public LineTakingForm
{
public:
    void SendLine(const std::string &line) override
    {
        if (!line.empty())
            Sent.push_back(line);
        for (const std::string &queued : Connection.SendQueue)
            Sent.push_back(queued);
        Connection.SendQueue.clear();
    }
    bool ApplicationActive() const override { return true; }
    std::deque<std::string> Sent;
};

void Measure(const char *what, const std::function<void()> &work)
{
    EventLoopMs = 0;
    QElapsedTimer wall;
    wall.start();
    const double cpu0 = CpuMs();
    work();
    Settle();
    const double total = static_cast<double>(wall.nsecsElapsed()) / 1e6;
    std::printf("%-44s wall %8.1f ms  cpu %8.1f ms  (event loop %7.1f ms)\n", what, total, CpuMs() - cpu0,
                EventLoopMs);
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    if (!UsePrivateHome(home))
        return 1;
    QApplication app(argc, argv);
    BenchForm form;
    ShowStill(form);
    std::printf("platform %s\n", qPrintable(QGuiApplication::platformName()));
    form.Connection.CurrentNick = "me";
    form.Connection.Registered = true;
    std::mt19937 random(11);

    // 1. LIST.
    {
        const std::vector<std::string> channels = MakeNicks(50000, 7, "");
        std::vector<std::string> lines;
        for (size_t i = 0; i < channels.size(); ++i)
            lines.push_back(":srv 322 me #" + channels[i] + " " + std::to_string(random() % 5000) +
                            " :\x02Topic\x02 of the channel number " + std::to_string(i) + ", \x03" "4with colours");
        lines.push_back(":srv 323 me :End of /LIST");
        Measure("LIST: 50,000 rows (322) and the end (323)", [&] { FeedInBursts(form, lines); });
        TListing *listing = form.Listing;
        if (!listing || !listing->isVisible())
            return 1;
        Measure("LIST: sort by users (ascending)", [&] { listing->sortByColumn(1); });
        Measure("LIST: sort by name (descending)", [&] { listing->sortByColumn(0); });
        Measure("LIST: sort by users (ascending)", [&] { listing->sortByColumn(1); });
        Measure("LIST: sort by name (descending)", [&] { listing->sortByColumn(0); });
        std::printf("channel list: %d rows\n", listing->RowCount());
    }

    // 2. WHO.
    {
        const std::vector<std::string> nicks = MakeNicks(10000, 3, "");
        std::vector<std::string> lines;
        for (size_t i = 0; i < nicks.size(); ++i)
            lines.push_back(":srv 352 me #big ~" + nicks[i].substr(0, 8) + " host-" + std::to_string(i) +
                            ".example.org irc.example.org " + nicks[i] + " H :" + std::to_string(random() % 4) +
                            " Real Name " + std::to_string(i));
        lines.push_back(":srv 315 me #big :End of /WHO list.");
        Measure("WHO: 10,000 rows (352) and the end (315)", [&] { FeedInBursts(form, lines); });
        TWho *who = form.Who;
        if (!who || !who->isVisible())
            return 1;
        Measure("WHO: sort by hops", [&] { who->sortByColumn(6); });
        std::printf("WHO window: %d rows\n", who->RowCount());
    }

    // 3. The address fetch after a 10,000-member join.
    {
        const std::vector<std::string> members = MakeNicks(10000, 5, "m");
        std::vector<std::string> lines{":me!~me@my.host JOIN :#big"};
        std::string list;
        for (size_t i = 0; i < members.size(); ++i) {
            list += (list.empty() ? "" : " ") + std::string(i % 20 == 0 ? "@" : "") + members[i];
            if (list.size() > 400 || i + 1 == members.size()) {
                lines.push_back(":srv 353 me = #big :" + list);
                list.clear();
            }
        }
        lines.push_back(":srv 366 me #big :End of /NAMES list.");
        FeedInBursts(form, lines);
        TMDIChild *window = nullptr;
        form.FindChatWindow("#big", window, false);
        if (!window)
            return 1;
        form.Sent.clear();
        int answered = 0;
        Measure("address fetch: 10,000 USERHOST and 302", [&] {
            form.Connection.RequestNextUserhost();
            // Each USERHOST the program sends gets its 302; answers go in bursts as they would come.
            while (!form.Sent.empty()) {
                form.Connection.BeginReceiveBatch();
                for (int n = 0; n < 50 && !form.Sent.empty(); ++n) {
                    const std::string sent = form.Sent.front();
                    form.Sent.pop_front();
                    if (sent.rfind("USERHOST ", 0) != 0)
                        continue;
                    std::string nick = sent.substr(9);
                    while (!nick.empty() && nick.back() == ' ')
                        nick.pop_back();
                    form.Connection.DispatchServerLine(":srv 302 me :" + nick + "=+~" + nick.substr(0, 8) + "@h-" +
                                            std::to_string(++answered) + ".example.org");
                }
                form.Connection.EndReceiveBatch();
                Settle();
            }
        });
        std::printf("address fetch: %d answers, %d members without an address left\n", answered,
                    window->NickList->MissingHosts());
    }
    return 0;
}
