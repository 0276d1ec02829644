// The nick list: member records and their operations, the list's order and ranks, names bursts,
// row text and styles from the ".colors" entries, the header count, and the view's mouse, menu,
// focus and drop handling.
#include "chat/nicklist.h"
#include "chat/nicklistview.h"
#include "shared/commirc.h"
#include "shared/textcodec.h"
#include "support/recordingmainform.h"
#include "support/shownwindow.h"
#include "support/testhome.h"

#include <QAbstractItemModelTester>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QScrollBar>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>
#include <QtTest>
#include <algorithm>
#include <bit>
#include <map>
#include <random>

Q_DECLARE_METATYPE(std::string)

namespace {

using Strings = std::vector<std::string>;

Strings Nicks(const TNickListModel &model)
{
    Strings nicks;
    for (int row = 0; row < model.Count(); ++row)
        nicks.push_back(model.At(row).Prefix + model.At(row).Nick);
    return nicks;
}

// The PREFIX symbols of the connection a test plays; models take them through UseSymbols.
std::string &Symbols()
{
    static std::string symbols = DefaultPrefix[1];
    return symbols;
}
void UseSymbols(TNickListModel &model)
{
    model.PrefixSymbols = []() -> const std::string & { return Symbols(); };
}

// The list as the plain description has it: a linear walk for every look-up and a stable sort
// of the whole list after every change. The model must always hold the same rows.
class ReferenceList
{
public:
    std::vector<TNickRecord> rows;

    int Find(const std::string &nick) const
    {
        for (size_t i = 0; i < rows.size(); ++i)
            if (SameNick(rows[i].Nick, nick, Symbols()))
                return static_cast<int>(i);
        return -1;
    }
    void Sort()
    {
        std::stable_sort(rows.begin(), rows.end(), [](const TNickRecord &a, const TNickRecord &b) {
            return CompareNickRecords(a, b) < 0;
        });
    }
    void Add(const std::string &prefix, const std::string &nick, const std::string &user = {},
             const std::string &host = {})
    {
        if (BareNick(nick, Symbols()).empty() || Find(nick) >= 0)
            return;
        TNickRecord r{prefix.substr(0, 1), NickSortKey(prefix.substr(0, 1), Symbols()), nick, user, host};
        rows.push_back(r);
        Sort();
    }
    // The member renamed replaces any other listed under the new nick.
    void Rename(const std::string &from, const std::string &to)
    {
        int i = Find(from);
        const std::string bare = BareNick(to, Symbols());
        if (i < 0 || bare.empty())
            return;
        for (int j = static_cast<int>(rows.size()) - 1; j >= 0; --j) {
            if (j != i && SameNick(rows[static_cast<size_t>(j)].Nick, bare, Symbols())) {
                rows.erase(rows.begin() + j);
                i -= j < i;
            }
        }
        rows[static_cast<size_t>(i)].Nick = bare;
        Sort();
    }
    void SetPrefix(const std::string &nick, const std::string &prefix)
    {
        const int i = Find(nick);
        if (i < 0)
            return;
        rows[static_cast<size_t>(i)].Prefix = prefix.substr(0, 1);
        rows[static_cast<size_t>(i)].SortKey = NickSortKey(prefix.substr(0, 1), Symbols());
        Sort();
    }
    void SetAddress(const std::string &nick, const std::string &user, const std::string &host)
    {
        const int i = Find(nick);
        if (i >= 0) {
            rows[static_cast<size_t>(i)].User = user;
            rows[static_cast<size_t>(i)].Host = host;
        }
    }
    void Remove(const std::string &nick)
    {
        const int i = Find(BareNick(nick, Symbols()));
        if (i >= 0)
            rows.erase(rows.begin() + i);
    }
};

std::vector<TNickRecord> ModelRows(const TNickListModel &model)
{
    std::vector<TNickRecord> rows;
    for (int row = 0; row < model.Count(); ++row)
        rows.push_back(model.At(row));
    return rows;
}

// 0x21 onward, skipping letters: n distinct prefix symbols.
std::string ManySymbols(int n)
{
    std::string symbols;
    for (int c = 0x21; static_cast<int>(symbols.size()) < n; ++c)
        if (!std::isalpha(c))
            symbols += static_cast<char>(c);
    return symbols;
}

} // namespace

class TestNickList : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { Symbols() = DefaultPrefix[1]; }
    void cleanup() { Symbols() = DefaultPrefix[1]; }

    void sortKey_data()
    {
        QTest::addColumn<std::string>("prefixValue");
        QTest::addColumn<std::string>("prefix");
        QTest::addColumn<std::string>("key");
        QTest::newRow("op") << std::string("(ov)@+") << std::string("@") << std::string("a");
        QTest::newRow("voice") << std::string("(ov)@+") << std::string("+") << std::string("b");
        QTest::newRow("none") << std::string("(ov)@+") << std::string("") << std::string("z");
        QTest::newRow("absent") << std::string("(ov)@+") << std::string("%") << std::string("z");
        QTest::newRow("five ranks") << std::string("(qaohv)~&@%+") << std::string("%") << std::string("d");
        QTest::newRow("more letters than symbols") << std::string("(qaohv)@+") << std::string("+") << std::string("b");
        QTest::newRow("more symbols than letters") << std::string("(o)@%+") << std::string("+") << std::string("c");
        QTest::newRow("no prefix at all") << std::string("") << std::string("@") << std::string("z");
        const std::string many = "(o)" + ManySymbols(60);
        QTest::newRow("25th") << many << ManySymbols(25).substr(24) << std::string("y");
        QTest::newRow("26th") << many << ManySymbols(26).substr(25) << std::string("ya");
        QTest::newRow("50th") << many << ManySymbols(50).substr(49) << std::string("yy");
        QTest::newRow("51st") << many << ManySymbols(51).substr(50) << std::string("yya");
    }
    void sortKey()
    {
        QFETCH(std::string, prefixValue);
        QFETCH(std::string, prefix);
        QFETCH(std::string, key);
        QCOMPARE(NickSortKey(prefix, SplitPrefixSpec(prefixValue)[1]), key);
    }

    // Every rank of a long PREFIX sorts after the ones before it, and all before no prefix.
    void ranksBeyondTheLetters()
    {
        const std::string symbols = ManySymbols(60);
        Symbols() = symbols;
        TNickListModel model;
        UseSymbols(model);
        NickListAdd(&model, "", "plain", "", "");
        for (int i = 59; i >= 0; --i)
            NickListAdd(&model, std::string(1, symbols[static_cast<size_t>(i)]), "n" + std::to_string(i), "", "");
        QCOMPARE(model.Count(), 61);
        for (int i = 0; i < 60; ++i)
            QCOMPARE(model.At(i).Nick, "n" + std::to_string(i));
        QCOMPARE(model.At(60).Nick, std::string("plain"));
    }

    void order_data()
    {
        QTest::addColumn<std::string>("a");
        QTest::addColumn<std::string>("b");
        QTest::addColumn<int>("sign");
        QTest::newRow("case folded") << std::string("alice") << std::string("Alice") << 0;
        QTest::newRow("shorter first") << std::string("Al") << std::string("Alice") << -1;
        QTest::newRow("brackets by value") << std::string("a[") << std::string("A{") << -1;
        QTest::newRow("underscore after letters") << std::string("_x") << std::string("zz") << 1;
    }
    void order()
    {
        QFETCH(std::string, a);
        QFETCH(std::string, b);
        QFETCH(int, sign);
        const TNickRecord x{"", "z", a, "", ""}, y{"", "z", b, "", ""};
        const int result = CompareNickRecords(x, y);
        QCOMPARE((result > 0) - (result < 0), sign);
        QCOMPARE(-((CompareNickRecords(y, x) > 0) - (CompareNickRecords(y, x) < 0)), sign);
    }

    void ranksThenNicks()
    {
        TNickListModel model;
        NickListAdd(&model, "", "bob", "", "");
        NickListAdd(&model, "@", "Zed", "", "");
        NickListAdd(&model, "+", "amy", "", "");
        QCOMPARE(Nicks(model), (Strings{"@Zed", "+amy", "bob"}));
        QCOMPARE(model.At(0).SortKey, std::string("a"));
        QCOMPARE(model.At(1).SortKey, std::string("b"));
        QCOMPARE(model.At(2).SortKey, std::string("z"));
    }

    void addFindGet()
    {
        TNickListModel model;
        NickListAdd(&model, "@", "bob", "u", "h");
        NickListAdd(&model, "+", "Bob", "x", "y"); // listed already: nothing changes
        QCOMPARE(model.Count(), 1);
        TNickRecord record;
        NickListGet(&model, "BOB", record);
        QCOMPARE(record, (TNickRecord{"@", "a", "bob", "u", "h"}));
        for (const char *form : {"bob", "@bob", "bob!user@host", "BoB"})
            QVERIFY2(NickListFind(&model, form) == &model.At(0), form);
        QVERIFY(!NickListFind(&model, "bobby"));
        QVERIFY(!NickListFind(nullptr, "bob"));

        NickListGet(&model, "nobody", record);
        QCOMPARE(record, TNickRecord());

        // Long values are kept whole: a 40-character nick stays findable under its own name.
        const std::string longNick(40, 'n');
        const std::string longHost(300, 'h');
        NickListAdd(&model, "", longNick, std::string(40, 'u'), longHost);
        NickListGet(&model, longNick, record);
        QCOMPARE(record.Nick, longNick);
        QCOMPARE(record.Host, longHost);
        QCOMPARE(record.User, std::string(40, 'u'));
        QVERIFY(!NickListFind(&model, longNick.substr(0, 32)));
        NickListRemove(&model, longNick);
        QVERIFY(!NickListFind(&model, longNick));

        // Nothing is added for a name without a nick.
        NickListAdd(&model, "", "@", "", "");
        NickListAdd(&model, "", "", "", "");
        QCOMPARE(model.Count(), 1);
    }

    void renamePrefixAddressRemove()
    {
        TNickListModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        NickListAdd(&model, "", "amy", "", "");
        NickListAdd(&model, "", "bob", "", "");
        NickListAdd(&model, "", "carl", "", "");
        NickListRename(&model, "bob", "@robert");
        QCOMPARE(Nicks(model), (Strings{"amy", "carl", "robert"}));
        NickListRename(&model, "robert", "ROBERT"); // letter case only
        QCOMPARE(Nicks(model), (Strings{"amy", "carl", "ROBERT"}));
        NickListRename(&model, "ROBERT", ""); // an empty new nick changes nothing
        QCOMPARE(Nicks(model), (Strings{"amy", "carl", "ROBERT"}));
        NickListRename(&model, "zoe", "zed"); // absent
        QCOMPARE(model.Count(), 3);

        NickListSetPrefix(&model, "carl", "@");
        NickListSetPrefix(&model, "robert", "+");
        QCOMPARE(Nicks(model), (Strings{"@carl", "+ROBERT", "amy"}));
        NickListSetPrefix(&model, "carl", "");
        QCOMPARE(Nicks(model), (Strings{"+ROBERT", "amy", "carl"}));

        NickListSetAddress(&model, "amy", "user", "host.example");
        TNickRecord record;
        NickListGet(&model, "amy", record);
        QCOMPARE(record.User, std::string("user"));
        QCOMPARE(record.Host, std::string("host.example"));

        NickListRemove(&model, "@amy");
        QCOMPARE(Nicks(model), (Strings{"+ROBERT", "carl"}));
        NickListRemove(&model, "amy");
        QCOMPARE(model.Count(), 2);
        NickListClear(&model);
        QCOMPARE(model.Count(), 0);
    }

    // The server has one member of a nick: a rename onto a listed nick replaces that record (the
    // renamed member keeps its own prefix and address), also when only the letter case differs.
    void renameOntoAListedNick()
    {
        TNickListModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        NickListAdd(&model, "+", "ann", "u1", "h1");
        NickListAdd(&model, "", "bea", "u2", "");
        NickListAdd(&model, "", "cy", "u3", "h3");
        NickListRename(&model, "bea", "ANN");
        QCOMPARE(Nicks(model), (Strings{"ANN", "cy"}));
        QCOMPARE(NickListFind(&model, "ann")->User, std::string("u2"));
        QCOMPARE(model.MissingHosts(), 1);
        NickListRename(&model, "ann", "Ann"); // only the letter case: the same member
        QCOMPARE(Nicks(model), (Strings{"Ann", "cy"}));
        NickListRemove(&model, "ann");
        QVERIFY(!NickListFind(&model, "ann"));
        QCOMPARE(Nicks(model), Strings{"cy"});
        QCOMPARE(model.MissingHosts(), 0);
    }

    // A new PREFIX can make two listed members the same nick: the operations act on the first in
    // list order, and removing it uncovers the other.
    void sameNickTwice()
    {
        TNickListModel model;
        UseSymbols(model);
        NickListAdd(&model, "+", "%ann", "u1", "");
        NickListAdd(&model, "", "ann", "u2", "");
        Symbols() = "@%+";
        QCOMPARE(Nicks(model), (Strings{"+%ann", "ann"}));
        QCOMPARE(NickListFind(&model, "ann")->User, std::string("u1"));
        NickListSetPrefix(&model, "ann", "");
        QCOMPARE(Nicks(model), (Strings{"%ann", "ann"}));
        QCOMPARE(NickListFind(&model, "ann")->User, std::string("u1"));
        NickListRemove(&model, "ann");
        QCOMPARE(NickListFind(&model, "ann")->User, std::string("u2"));
    }

    // A PREFIX that gains a symbol makes a stored nick beginning with it the same nick as the
    // name without it, as SameNick says.
    void newPrefixRefoldsNicks()
    {
        TNickListModel model;
        UseSymbols(model);
        NickListAdd(&model, "", "%bob", "", "");
        QVERIFY(!NickListFind(&model, "bob"));
        Symbols() = "@%+";
        QVERIFY(NickListFind(&model, "bob"));
        NickListRemove(&model, "bob");
        QCOMPARE(model.Count(), 0);
    }

    // What a server can make the list do once per line touches the rows of that line, on n and
    // on 16n members, in the store and in the views: no reset and no relayout of the whole list,
    // which would make each line cost the size of the list in every view, and no shifting of the
    // other rows in the store. (What the bursts take on n and 16n members: nicklist_bench.)
    void burstsTouchOnlyTheirRows_data()
    {
        QTest::addColumn<QString>("burst");
        QTest::addColumn<int>("members"); // n
        QTest::addColumn<int>("lines");   // the length of the burst
        QTest::newRow("nick changes") << QStringLiteral("rename") << 5000 << 5000;
        QTest::newRow("prefix changes") << QStringLiteral("prefix") << 5000 << 5000;
        QTest::newRow("a new PREFIX before each look-up") << QStringLiteral("symbols") << 2000 << 600;
    }
    void burstsTouchOnlyTheirRows()
    {
        QFETCH(QString, burst);
        QFETCH(int, members);
        QFETCH(int, lines);
        for (const int n : {members, 16 * members}) {
            TNickListModel model;
            UseSymbols(model);
            std::vector<TNickRecord> names;
            for (int i = 0; i < n; ++i)
                names.push_back({"", "", "m" + std::to_string(i), "", ""});
            NickListAddBulk(&model, names);
            QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
            QSignalSpy layouts(&model, &QAbstractItemModel::layoutChanged);
            QSignalSpy moves(&model, &QAbstractItemModel::rowsMoved);
            QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
            QSignalSpy inserts(&model, &QAbstractItemModel::rowsInserted);
            QSignalSpy removes(&model, &QAbstractItemModel::rowsRemoved);
            const unsigned long long stepsBefore = model.RowStoreSteps();
            int found = 0;
            for (int i = 0; i < lines; ++i) {
                const std::string nick = "m" + std::to_string(static_cast<long long>(i) * 7919 % n);
                if (burst == QLatin1String("rename")) {
                    NickListRename(&model, nick, "z" + std::to_string(i));
                } else if (burst == QLatin1String("prefix")) {
                    NickListSetPrefix(&model, nick, "@");
                } else {
                    Symbols() = i % 2 ? "@+" : "@%+";
                    found += NickListFind(&model, nick) != nullptr;
                }
            }
            QCOMPARE(model.Count(), n);
            // The store's own work: a line recounts the nodes on the paths of its one row, two
            // root-to-leaf paths of a balanced tree and a few rotations; a store that shifts or
            // re-sorts the other rows does work in proportion to n.
            const unsigned long long steps = model.RowStoreSteps() - stepsBefore;
            const unsigned long long depth = std::bit_width(static_cast<unsigned>(n));
            QVERIFY2(steps <= static_cast<unsigned long long>(lines) * 8 * depth,
                     qPrintable(QStringLiteral("%1 steps for %2 lines on %3 members").arg(steps).arg(lines).arg(n)));
            QCOMPARE(resets.count(), 0);
            QCOMPARE(layouts.count(), 0);
            // A line moves or changes its one row (a move may tell the view of the new text too).
            const qsizetype signalled = moves.count() + changes.count() + inserts.count() + removes.count();
            QVERIFY2(signalled <= 2 * lines,
                     qPrintable(QStringLiteral("%1 moves, %2 changes, %3 inserts, %4 removes")
                                    .arg(moves.count()).arg(changes.count()).arg(inserts.count()).arg(removes.count())));
            for (const QList<QVariant> &change : std::as_const(changes))
                QCOMPARE(change.at(0).toModelIndex().row(), change.at(1).toModelIndex().row());
            for (const QSignalSpy *spy : {&moves, &inserts, &removes})
                for (const QList<QVariant> &rows : *spy)
                    QCOMPARE(rows.at(1).toInt(), rows.at(2).toInt()); // first and last row: one row
            if (burst == QLatin1String("symbols")) {
                QCOMPARE(found, lines);
                QCOMPARE(signalled, 0);
            }
        }
    }

    // Random operations on a handful of clashing nicks, checked row by row against the plain
    // walk-and-sort list, with the model's signals checked by Qt's model tester.
    void matchesPlainList()
    {
        TNickListModel model;
        UseSymbols(model);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        ReferenceList reference;
        std::mt19937 random(20261212);
        const Strings nicks{"al", "AL", "Al", "bob", "BOB", "cy", "dee", "Dee", "eve", "%eve", "@al", "fay!u@h"};
        const Strings prefixes{"", "@", "+", "%"};
        auto pick = [&](const Strings &from) { return from[random() % from.size()]; };
        for (int step = 0; step < 3000; ++step) {
            const std::string nick = pick(nicks), other = pick(nicks), prefix = pick(prefixes);
            switch (random() % 9) {
            case 0:
            case 1:
                NickListAdd(&model, prefix, nick, "u", "h");
                reference.Add(prefix, nick, "u", "h");
                break;
            case 2:
                NickListRename(&model, nick, other);
                reference.Rename(nick, other);
                break;
            case 3:
            case 4:
                NickListSetPrefix(&model, nick, prefix);
                reference.SetPrefix(nick, prefix);
                break;
            case 5:
                NickListSetAddress(&model, nick, other, prefix);
                reference.SetAddress(nick, other, prefix);
                break;
            case 6:
                NickListRemove(&model, nick);
                reference.Remove(nick);
                break;
            case 7: {
                std::vector<TNickRecord> burst;
                const int size = static_cast<int>(random() % 60);
                for (int i = 0; i < size; ++i)
                    burst.push_back({pick(prefixes), "", pick(nicks) + std::to_string(random() % 8), "", ""});
                const bool update = random() % 2;
                NickListAddBulk(&model, burst, update);
                for (const TNickRecord &r : burst) {
                    if (update && reference.Find(r.Nick) >= 0)
                        reference.SetPrefix(r.Nick, r.Prefix);
                    else
                        reference.Add(r.Prefix, r.Nick, r.User, r.Host);
                }
                break;
            }
            case 8:
                Symbols() = random() % 2 ? "@+" : "@%+";
                break;
            }
            QVERIFY2(ModelRows(model) == reference.rows, qPrintable(QString::number(step)));
            for (const std::string &n : nicks) {
                const int at = reference.Find(n);
                const TNickRecord *found = NickListFind(&model, n);
                QCOMPARE(found ? model.RowOf(found) : -1, at);
            }
        }
    }

    // A names burst gives the list that adding the names one by one gives, and a picked row of
    // a shown view stays on its member while the burst is sorted in.
    void namesBurst()
    {
        TNickListModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QTreeView view;
        view.setModel(&model);
        view.show();
        NickListAdd(&model, "", "mia", "", "");
        NickListAdd(&model, "+", "kim", "", "");
        view.setCurrentIndex(model.index(1)); // mia
        std::vector<TNickRecord> burst;
        for (int i = 0; i < 200; ++i)
            burst.push_back({i % 7 == 0 ? "@" : "", "", "n" + std::to_string(i * 37 % 200), "", ""});
        burst.push_back({"@", "", "MIA", "", ""});  // listed: prefix set
        burst.push_back({"+", "", "n3", "", ""});   // met earlier in the burst: prefix set
        NickListAddBulk(&model, burst, true);

        ReferenceList reference;
        reference.Add("", "mia");
        reference.Add("+", "kim");
        for (const TNickRecord &r : burst) {
            if (reference.Find(r.Nick) >= 0)
                reference.SetPrefix(r.Nick, r.Prefix);
            else
                reference.Add(r.Prefix, r.Nick);
        }
        QCOMPARE(ModelRows(model), reference.rows);
        QCOMPARE(model.Count(), 202);
        QCOMPARE(model.At(view.currentIndex().row()).Nick, std::string("mia"));

        // Without updatePrefix listed nicks keep their records.
        NickListAddBulk(&model, {{"", "", "mia", "", ""}, {"+", "", "new", "", ""}});
        QCOMPARE(NickListFind(&model, "mia")->Prefix, std::string("@"));
        QCOMPARE(NickListFind(&model, "new")->Prefix, std::string("+"));
    }

    void rowLook_data()
    {
        QTest::addColumn<int>("userlistStyle");
        QTest::addColumn<std::string>("prefix");
        QTest::addColumn<std::string>("entry"); // the prefix symbol's ".colors" value
        QTest::addColumn<bool>("ignored");
        QTest::addColumn<std::string>("text");
        QTest::addColumn<int>("styleSet");
        QTest::addColumn<int>("style");
        QTest::addColumn<qint64>("colour"); // -1: the view's own colour
        QTest::newRow("colours and prefix") << 2 << std::string("@") << std::string("0,$0000FF") << false
                                            << std::string("@Nick") << 15 << 0 << qint64(0x0000FF);
        QTest::newRow("prefix without colours") << 4 << std::string("@") << std::string("0,$0000FF") << false
                                                << std::string("@Nick") << 0 << 0 << qint64(-1);
        QTest::newRow("colours without prefix") << 1 << std::string("@") << std::string("0,$0000FF") << false
                                                << std::string("Nick") << 15 << 0 << qint64(0x0000FF);
        QTest::newRow("bold, colour kept") << 1 << std::string("+") << std::string("1,$1FFFFFFF") << false
                                           << std::string("Nick") << 15 << 1 << qint64(-1);
        QTest::newRow("ignored op") << 1 << std::string("@") << std::string("0,$0000FF") << true
                                    << std::string("Nick") << 15 << 8 << qint64(0x0000FF);
        QTest::newRow("ignored plain member") << 1 << std::string("") << std::string() << true
                                              << std::string("Nick") << 8 << 8 << qint64(-1);
        QTest::newRow("plain member") << 2 << std::string("") << std::string() << false
                                      << std::string("Nick") << 0 << 0 << qint64(-1);
        QTest::newRow("missing entry") << 1 << std::string("%") << std::string() << false
                                       << std::string("Nick") << 0 << 0 << qint64(-1);
        QTest::newRow("bad style") << 1 << std::string("@") << std::string("x,$0000FF") << false
                                   << std::string("Nick") << 0 << 0 << qint64(-1);
        QTest::newRow("style only") << 1 << std::string("@") << std::string("3") << false
                                    << std::string("Nick") << 15 << 3 << qint64(-1);
        QTest::newRow("bad colour") << 1 << std::string("@") << std::string("4,blue") << false
                                    << std::string("Nick") << 15 << 4 << qint64(-1);
        QTest::newRow("style bits beyond the four") << 1 << std::string("@") << std::string("17,$FF00") << false
                                                    << std::string("Nick") << 15 << 1 << qint64(0xFF00);
    }
    void rowLook()
    {
        QFETCH(int, userlistStyle);
        QFETCH(std::string, prefix);
        QFETCH(std::string, entry);
        QFETCH(bool, ignored);
        QFETCH(std::string, text);
        QFETCH(int, styleSet);
        QFETCH(int, style);
        QFETCH(qint64, colour);
        std::map<std::string, std::string> colors{{"!!", "8,$1FFFFFFF"}};
        if (!entry.empty())
            colors[prefix] = entry;
        TNickListModel model;
        model.UserlistStyle = [&] { return static_cast<unsigned char>(userlistStyle); };
        model.ColorsEntry = [&](const std::string &key) {
            const auto it = colors.find(key);
            return it == colors.end() ? std::string() : it->second;
        };
        model.IsIgnored = [&](const TNickRecord &r) { return ignored && r.Nick == "Nick"; };
        NickListAdd(&model, prefix, "Nick", "", "");
        const TNickRowLook look = model.RowLook(model.At(0));
        QCOMPARE(model.RowText(model.At(0)), text);
        QCOMPARE(look.StyleSet, styleSet);
        QCOMPARE(look.Style & look.StyleSet, style);
        QCOMPARE(look.HasColour ? qint64(look.Colour) : qint64(-1), colour);

        // What the view is given.
        const QModelIndex index = model.index(0);
        QCOMPARE(index.data(Qt::DisplayRole).toString(), toQ(text));
        const QVariant font = index.data(Qt::FontRole);
        QCOMPARE(font.isValid(), styleSet != 0);
        if (font.isValid()) {
            const QFont f = font.value<QFont>();
            QCOMPARE(f.bold(), bool(style & 1));
            QCOMPARE(f.italic(), bool(style & 2));
            QCOMPARE(f.underline(), bool(style & 4));
            QCOMPARE(f.strikeOut(), bool(style & 8));
        }
        const QVariant brush = index.data(Qt::ForegroundRole);
        QCOMPARE(brush.isValid(), colour >= 0);
        if (colour >= 0)
            QCOMPARE(brush.value<QBrush>().color(), ToQColor(static_cast<TColor>(colour)));
    }

    // The header shows the member count after every change of the list, down to none.
    void headerCount()
    {
        TNickListModel model;
        QTreeView view;
        TNickRecord selected;
        TNickListController controller(&view, &model, selected);
        controller.HeaderWord = [] { return std::string("users"); };
        QLabel header;
        controller.SetHeader(&header);
        QCOMPARE(header.text(), QStringLiteral("0 users"));
        NickListAdd(&model, "", "a", "", "");
        QCOMPARE(header.text(), QStringLiteral("1 users"));
        std::vector<TNickRecord> burst;
        for (int i = 0; i < 100; ++i)
            burst.push_back({"", "", "n" + std::to_string(i), "", ""});
        NickListAddBulk(&model, burst);
        QCOMPARE(header.text(), QStringLiteral("101 users"));
        NickListRemove(&model, "a");
        QCOMPARE(header.text(), QStringLiteral("100 users"));
        NickListClear(&model);
        QCOMPARE(header.text(), QStringLiteral("0 users"));
        NickListAdd(&model, "", "b", "", "");
        NickListRemove(&model, "b");
        QCOMPARE(header.text(), QStringLiteral("0 users"));
    }

    // A picked member keeps the colour of its row: the selection only changes the background.
    void pickedRowKeepsItsColour()
    {
        TNickListModel model;
        model.UserlistStyle = [] { return static_cast<unsigned char>(1); };
        model.ColorsEntry = [](const std::string &key) { return key == "@" ? std::string("1,$0000FF") : std::string(); };
        QTreeView view;
        TNickRecord selected;
        TNickListController controller(&view, &model, selected);
        NickListAdd(&model, "@", "Nick", "", "");
        QVERIFY(showExposed(view, 200, 100));
        const QModelIndex index = model.index(0);
        view.selectionModel()->select(index, QItemSelectionModel::ClearAndSelect);
        QVERIFY(view.selectionModel()->isSelected(index));

        QCOMPARE(ToQColor(static_cast<TColor>(0x0000FF)), QColor(Qt::red));
        const QImage row = view.viewport()->grab(view.visualRect(index)).toImage();
        int hits = 0;
        for (int y = 0; y < row.height(); ++y)
            for (int x = 0; x < row.width(); ++x)
                // Smoothed glyph edges blend into the background: the core of a stroke is the colour.
                if (const QColor c = row.pixelColor(x, y); c.red() > 200 && c.green() < 60 && c.blue() < 60)
                    ++hits;
        QVERIFY2(hits > 0, "the picked row's nick is not drawn in its colour");
    }

    // Picking with the mouse, the menu, the double click, focus and drops on a shown list.
    void viewHandling()
    {
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        auto *input = new QLineEdit(&window);
        auto *view = new QTreeView(&window);
        layout->addWidget(view);
        layout->addWidget(input);
        TNickListModel model;
        TNickRecord selected;
        TNickListController controller(view, &model, selected);
        std::vector<CommandText> commands;
        controller.RunCommand = [&](const CommandText &command) { commands.push_back(command); };
        // The parts of command text: [own text, literal value, own text, literal value ...].
        auto parts = [](const CommandText &command) {
            Strings out;
            for (size_t i = 0; i < command.size(); ++i) {
                const bool literal = command.isLiteral(i);
                if (out.empty() || literal != (out.size() % 2 == 0))
                    out.emplace_back();
                out.back() += command.text()[i];
            }
            return out;
        };
        int menus = 0;
        controller.PopupMenu = [&](const QPoint &) { ++menus; };
        controller.FocusInput = [&] { input->setFocus(); };
        window.resize(300, 400);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        input->setFocus();

        NickListAdd(&model, "@", "Bob", "bu", "bh");
        NickListAdd(&model, "", "carl", "", "");
        auto rowCentre = [&](int row) { return view->visualRect(model.index(row)).center(); };
        const QPoint empty(10, view->viewport()->height() - 5);
        QVERIFY(!view->indexAt(empty).isValid());

        // Picking a member copies its whole record; the focus stays in the input line.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, rowCentre(0));
        QCOMPARE(selected, (TNickRecord{"@", "a", "Bob", "bu", "bh"}));
        QCOMPARE(view->currentIndex().row(), 0);
        QCOMPARE(QApplication::focusWidget(), input);

        // A right click on a member opens the menu; on the empty part it clears the pick and
        // opens nothing.
        QTest::mousePress(view->viewport(), Qt::RightButton, {}, rowCentre(1));
        QContextMenuEvent onRow(QContextMenuEvent::Mouse, rowCentre(1), view->viewport()->mapToGlobal(rowCentre(1)));
        QCoreApplication::sendEvent(view->viewport(), &onRow);
        QCOMPARE(selected.Nick, std::string("carl"));
        QCOMPARE(menus, 1);
        QTest::mousePress(view->viewport(), Qt::RightButton, {}, empty);
        QContextMenuEvent offRow(QContextMenuEvent::Mouse, empty, view->viewport()->mapToGlobal(empty));
        QCoreApplication::sendEvent(view->viewport(), &offRow);
        QCOMPARE(selected, TNickRecord());
        QCOMPARE(menus, 1);
        QVERIFY(view->selectionModel()->selectedIndexes().isEmpty());

        // A double click queries the member (the nick as a literal argument); on nothing it does
        // nothing.
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, rowCentre(0));
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, empty);
        QCOMPARE(commands.size(), size_t(1));
        QCOMPARE(parts(commands[0]), (Strings{"/QUERY ", "Bob"}));
        commands.clear();

        // The picked member stays picked when it leaves.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, rowCentre(1));
        NickListRemove(&model, "carl");
        QCOMPARE(selected.Nick, std::string("carl"));
        NickListAdd(&model, "", "carl", "", "");

        // Scrolling the list hands the focus back too.
        for (int i = 0; i < 100; ++i)
            NickListAdd(&model, "", "m" + std::to_string(i), "", "");
        view->setFocus();
        QCOMPARE(QApplication::focusWidget(), input);
        int focusCalls = 0;
        controller.FocusInput = [&] { ++focusCalls; };
        view->verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        QCOMPARE(focusCalls, 1);
        for (int i = 0; i < 100; ++i)
            NickListRemove(&model, "m" + std::to_string(i));
        QVERIFY(!view->indexAt(empty).isValid());

        // Files dropped on a member: one DCC offer per file, in order, each path whole.
        const std::string spaced = "/tmp/my files/a b;;c %me.txt";
        const std::string longPath = "/tmp/" + std::string(300, 'x') + "/f";
        auto files = [&](const Strings &paths, const QList<QUrl> &extra = {}) {
            auto *mime = new QMimeData;
            QList<QUrl> urls;
            for (const std::string &p : paths)
                urls.push_back(QUrl::fromLocalFile(toQ(p)));
            urls += extra;
            mime->setUrls(urls);
            return mime;
        };
        auto drop = [&](QMimeData *mime, const QPoint &at) {
            // Qt delivers moves and the drop only after an entry.
            QDragEnterEvent enter(at, Qt::CopyAction, mime, Qt::LeftButton, {});
            QCoreApplication::sendEvent(view->viewport(), &enter);
            QDragMoveEvent move(at, Qt::CopyAction, mime, Qt::LeftButton, {});
            QCoreApplication::sendEvent(view->viewport(), &move);
            QDropEvent dropEvent(QPointF(at), Qt::CopyAction, mime, Qt::LeftButton, {});
            QCoreApplication::sendEvent(view->viewport(), &dropEvent);
            const bool accepted = move.isAccepted();
            delete mime;
            return accepted;
        };
        QVERIFY(drop(files({spaced, longPath}), rowCentre(0)));
        QCOMPARE(commands.size(), size_t(2));
        QCOMPARE(parts(commands[0]), (Strings{"/DCC SEND ", "Bob", " ", spaced}));
        QCOMPARE(parts(commands[1]), (Strings{"/DCC SEND ", "Bob", " ", longPath}));
        commands.clear();

        // Not on a row, not files, or a nick dragged out of the list: nothing.
        QVERIFY(!drop(files({spaced}), empty));
        QVERIFY(!drop(files({}, {QUrl(QStringLiteral("https://example.org/x"))}), rowCentre(0)));
        QMimeData *nickDrag = files({spaced});
        nickDrag->setData(QLatin1String(NickDragMimeType), "Bob");
        QVERIFY(!drop(nickDrag, rowCentre(0)));
        QCOMPARE(commands.size(), size_t(0));
    }

    // A channel window's list: header with the language text, the profile's colour entries,
    // UserlistStyle, and the picked member in the window's SelectedUser.
    void inChannelWindow()
    {
        Q_INIT_RESOURCE(icons);
        TestHome home;
        RecordingMainForm main;
        QVERIFY(showExposed(main, 900, 600));
        TMDIChild *window = main.Window("#c");
        QVERIFY(window && window->NickList && window->NickCountLabel);
        QCOMPARE(window->NickListTree->model(), window->NickList);
        window->ShowWindow();
        QCoreApplication::processEvents();
        QCOMPARE(window->NickCountLabel->text(), QStringLiteral("0 users"));

        main.Profile.WriteSetting(main.Profile.Name + ".colors", "@", "1,$0000FF");
        main.UserlistStyle = 2;
        NickListAdd(window->NickList, "@", "Bob", "b", "h");
        NickListAdd(window->NickList, "", "amy", "", "");
        QCOMPARE(window->NickCountLabel->text(), QStringLiteral("2 users"));
        const QModelIndex bob = window->NickList->index(0);
        QCOMPARE(bob.data().toString(), QStringLiteral("@Bob"));
        QVERIFY(bob.data(Qt::FontRole).value<QFont>().bold());
        QCOMPARE(bob.data(Qt::ForegroundRole).value<QBrush>().color(), QColor(Qt::red));
        const QModelIndex amy = window->NickList->index(1);
        QVERIFY(!amy.data(Qt::FontRole).value<QFont>().strikeOut());

        // Members that the profile's ignore list matches get the "!!" style on top of their own.
        main.Profile.WriteSetting(main.Profile.Name + ".colors", "!!", "8,$1FFFFFFF");
        main.Profile.WriteSetting(main.Profile.Name + ".ignore", "Bob!*@*", "QUERY");
        QVERIFY(bob.data(Qt::FontRole).value<QFont>().strikeOut());
        QVERIFY(bob.data(Qt::FontRole).value<QFont>().bold());
        QCOMPARE(bob.data(Qt::ForegroundRole).value<QBrush>().color(), QColor(Qt::red));
        QVERIFY(!amy.data(Qt::FontRole).value<QFont>().strikeOut());

        main.UserlistStyle = 4;
        QVERIFY(!bob.data(Qt::FontRole).isValid());

        QTreeView *view = window->NickListTree;
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(bob).center());
        QCOMPARE(window->SelectedUser, (TNickRecord{"@", "a", "Bob", "b", "h"}));
    }
};

QTEST_MAIN(TestNickList)
#include "test_nicklist.moc"
