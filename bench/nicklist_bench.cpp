// Nick-list benchmark, run by hand: feeds a 10,000-member names reply (one burst), 10,000 joins,
// a mass "+o" of 1,000 members and a 5,000-member quit wave into a nick list shown in a tree
// view, and prints wall and CPU time for each load. The view gets the event loop every 50 lines,
// as it would between socket reads, so layout and painting are part of the figures; "list" is
// the time spent in the nick-list operations, "view" the time spent in the event loop. Then renames,
// prefix changes and look-ups after a new PREFIX, each on n and on 16n members.
//
//   QT_QPA_PLATFORM=offscreen build/bin/nicklist_bench
#include "chat/nicklist.h"
#include "shared/commirc.h"
#include "benchtools.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTreeView>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

struct Stopwatch
{
    QElapsedTimer wall;
    double cpu0 = CpuMs();
    Stopwatch()
    {
        EventLoopMs = 0;
        wall.start();
    }
    void Print(const char *what, int count, const TNickListModel &model) const
    {
        const double total = static_cast<double>(wall.nsecsElapsed()) / 1e6;
        std::printf("%-26s %6d ops  wall %7.1f ms  cpu %7.1f ms  (list %6.1f ms, view %6.1f ms)  %5d members\n",
                    what, count, total, CpuMs() - cpu0, total - EventLoopMs, EventLoopMs, model.Count());
    }
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const std::string symbols = "@%+";
    TNickListModel model;
    model.PrefixSymbols = [&symbols]() -> const std::string & { return symbols; };
    // Colours and prefixes on, as a user with "COLPREF" sees them; the entries as seeded at login.
    const std::map<std::string, std::string> colors{
        {"@", "0,$0000FF"}, {"%", "0,$008080"}, {"+", "0,$008000"}, {"!!", "8,$1FFFFFFF"}};
    model.UserlistStyle = [] { return static_cast<unsigned char>(2); };
    model.ColorsEntry = [&](const std::string &key) {
        const auto it = colors.find(key);
        return it == colors.end() ? std::string() : it->second;
    };
    QTreeView view;
    view.setHeaderHidden(true);
    view.setRootIsDecorated(false);
    view.setUniformRowHeights(true);
    view.setModel(&model);
    view.resize(200, 800);
    view.show();
    Settle();
    std::printf("platform %s\n", qPrintable(QGuiApplication::platformName()));

    const std::vector<std::string> names = MakeNicks(10000, 1);
    std::vector<std::string> joiners = MakeNicks(10000, 2);
    for (std::string &nick : joiners)
        nick += "j"; // never one of the names above

    // 1. The names reply: the 353 lines' text gathered, then cut and added as one burst, as the
    //    end-of-names handler does.
    std::string namesText;
    for (size_t i = 0; i < names.size(); ++i) {
        const char *prefix = i % 20 == 0 ? "@" : i % 10 == 0 ? "+" : i % 50 == 1 ? "%" : "";
        namesText += prefix + names[i] + " ";
    }
    {
        Stopwatch watch;
        std::vector<TNickRecord> burst;
        std::string rest = namesText;
        while (!rest.empty()) {
            const std::string token = CutToken(rest, ' ');
            if (token.empty())
                continue;
            const std::string nick = BareNick(token, symbols);
            burst.push_back({nick.size() < token.size() ? token.substr(0, 1) : std::string(), {}, nick, {}, {}});
        }
        NickListAddBulk(&model, burst, true);
        Settle();
        watch.Print("names reply (one burst)", static_cast<int>(names.size()), model);
    }

    // 2. Joins, one member each.
    {
        Stopwatch watch;
        int n = 0;
        for (const std::string &nick : joiners) {
            NickListAdd(&model, "", nick, "user", "host.example.org");
            if (++n % 50 == 0)
                Settle();
        }
        Settle();
        watch.Print("joins (single adds)", n, model);
    }

    // 3. A mass "+o" of 1,000 members.
    {
        Stopwatch watch;
        int n = 0;
        for (size_t i = 1; n < 1000; i += 10) {
            NickListSetPrefix(&model, joiners[i], "@");
            if (++n % 50 == 0)
                Settle();
        }
        Settle();
        watch.Print("mass +o (set prefix)", n, model);
    }

    // 4. A quit wave of 5,000 members, half from the names reply and half joiners.
    {
        Stopwatch watch;
        int n = 0;
        for (size_t i = 0; i < 2500; ++i) {
            NickListRemove(&model, names[i * 4]);
            NickListRemove(&model, joiners[i * 4 + 3]);
            n += 2;
            if (n % 50 == 0)
                Settle();
        }
        Settle();
        watch.Print("quit wave (removes)", n, model);
    }

    // 5. Look-ups as the quit and nick handlers make them, one per channel member.
    {
        Stopwatch watch;
        int found = 0;
        for (const std::string &nick : joiners)
            found += NickListFind(&model, nick) != nullptr;
        watch.Print("look-ups", static_cast<int>(joiners.size()), model);
        std::printf("  (%d found)\n", found);
    }

    // 6. What a server can make the list do once per line, on n and on 16n members (lists without
    //    a view): renames, prefix changes, and look-ups each after a new PREFIX. The larger list
    //    may take a few times as long (the tree's logarithm, caches), not sixteen.
    {
        struct Burst
        {
            const char *name;
            int members;
            int lines;
        };
        for (const Burst &burst : {Burst{"renames", 5000, 5000}, Burst{"prefix changes", 5000, 5000},
                                   Burst{"a new PREFIX before each look-up", 2000, 600}}) {
            double best[2] = {0, 0};
            for (int size = 0; size < 2; ++size) {
                const int n = size == 0 ? burst.members : 16 * burst.members;
                for (int round = 0; round < 3; ++round) {
                    std::string burstSymbols = "@+";
                    TNickListModel list;
                    list.PrefixSymbols = [&burstSymbols]() -> const std::string & { return burstSymbols; };
                    std::vector<TNickRecord> members;
                    for (int i = 0; i < n; ++i)
                        members.push_back({"", "", "m" + std::to_string(i), "", ""});
                    NickListAddBulk(&list, members);
                    QElapsedTimer timer;
                    timer.start();
                    for (int i = 0; i < burst.lines; ++i) {
                        const std::string nick = "m" + std::to_string(static_cast<long long>(i) * 7919 % n);
                        if (burst.name[0] == 'r') {
                            NickListRename(&list, nick, "z" + std::to_string(i));
                        } else if (burst.name[0] == 'p') {
                            NickListSetPrefix(&list, nick, "@");
                        } else {
                            burstSymbols = i % 2 ? "@+" : "@%+";
                            NickListFind(&list, nick);
                        }
                    }
                    const double ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
                    best[size] = round == 0 ? ms : std::min(best[size], ms);
                }
            }
            std::printf("%-34s %5d lines  n=%6d: %7.2f ms  16n: %7.2f ms  (%.1fx)\n", burst.name, burst.lines,
                        burst.members, best[0], best[1], best[0] > 0 ? best[1] / best[0] : 0.0);
        }
    }
    return 0;
}
