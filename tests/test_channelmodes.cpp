// A channel window's modes and topic: mode changes by class (prefix, list, always, when set,
// never a parameter), the 324 reset, the fetch of the list modes through the dispatcher with its
// error and end cases, the channel-mode menu and its commands, and the topic edit.
#include "app/mainform.h"
#include "chat/childwin.h"
#include "chat/nicklist.h"
#include "server/channelstate.h"
#include "shared/texts.h"
#include "support/recordingmainform.h"
#include "support/scriptedprompts.h"
#include "support/shownwindow.h"
#include "support/testhome.h"

#include <QAction>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QMenu>
#include <QToolButton>
#include <QtTest>
#include <memory>

// Drives a channel window of a freshly built main form through its mode, list-mode and topic code,
// and checks the results through the recorded protocol lines, the window's channel state, its nick
// list and its menu items. init gives every test a new form with scripted prompts, the nick "me",
// the protocol defaults and a window for "#c", and it drains whatever opening that window sent.
// Server lines go through the connection's dispatcher as if they had arrived, while direct calls
// such as ProcessModeChange and StartListModeFetch start the window's own handling. The sent
// helper returns and clears the record, so each comparison covers only the lines sent since the
// previous one. cleanup destroys the form and delivers deferred deletions before the next test
// builds another.
Q_DECLARE_METATYPE(std::string)
using Strings = std::vector<std::string>;
// The macro is needed before QTest::addColumn and QFETCH can carry a whole list of strings in one
// column of a data row.
Q_DECLARE_METATYPE(Strings)

namespace QTest {
// Lets QCOMPARE print a failing list as { "a" "b" }. The text is copied with qstrdup because QTest
// deletes the returned buffer with delete[].
template <> char *toString(const Strings &lines)
{
    QByteArray text = "{";
    for (const std::string &line : lines)
        text += " \"" + QByteArray::fromStdString(line) + "\"";
    return qstrdup(text + " }");
}
} // namespace QTest

namespace {

// Records every protocol line that reaches the send path, queued or not.
class ModesForm : public RecordingMainForm
{
public:
    using RecordingMainForm::RecordingMainForm;
    // Appends the line itself, then moves the connection's whole send queue into the record front
    // to back, so queued lines appear right after the direct one. An empty line only drains the
    // queue.
    void SendLine(const std::string &line) override
    {
        if (!line.empty())
            SentLines.push_back(line);
        while (!Connection.SendQueue.empty()) {
            SentLines.push_back(Connection.SendQueue.front());
            Connection.SendQueue.pop_front();
        }
    }
};

// One item of a menu as the test reads it: caption, enabled, checked, or "-" for a separator.
std::string Describe(const QAction *action)
{
    if (action->isSeparator())
        return "-";
    std::string text = action->text().toStdString();
    // The marks come in a fixed order, so an item that is both disabled and checked reads "x
    // [disabled] [checked]".
    if (!action->isEnabled())
        text += " [disabled]";
    if (action->isChecked())
        text += " [checked]";
    return text;
}

// Keeps menu order, so every expected list in the menu tests also checks the order of the items
// and separators.
Strings Describe(const QMenu *menu)
{
    Strings items;
    for (const QAction *action : menu->actions())
        items.push_back(Describe(action));
    return items;
}

// Returns the first item whose caption starts with the text, or null. Captions begin with the mode
// letter, so "k" finds "k - Channel key ...", and a prefix that two captions share finds the
// earlier one.
QAction *FindItem(const QMenu *menu, const QString &startsWith)
{
    for (QAction *action : menu->actions())
        if (action->text().startsWith(startsWith))
            return action;
    return nullptr;
}

} // namespace

// Each slot runs between init and cleanup on its own form. The fields below are replaced on every
// init, so no state passes from one test to the next.
class TestChannelModes : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestHome> m_home;
    std::unique_ptr<ModesForm> m_main;
    // Set by init from installScriptedPrompts and used to script answers and read the questions
    // that were asked.
    ScriptedPrompts *m_prompts = nullptr;
    // The window for "#c". It is cleared in cleanup before the form is destroyed, and a test that
    // closes the window clears it itself.
    TMDIChild *m_chan = nullptr;

    static void settle()
    {
        // Deferred deletions go first, then the other posted events, so windows closed with
        // deleteLater are gone before the next check or the next test.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }

    // The protocol lines sent since the last call.
    Strings sent()
    {
        // The record is copied before it is cleared, so the caller keeps the lines and the next
        // call starts from nothing.
        Strings lines = m_main->SentLines;
        m_main->SentLines.clear();
        return lines;
    }

    // The dispatcher's road for one server line.
    void receive(const std::string &line) { m_main->Connection.DispatchServerLine(line); }

    std::string prefixOf(const std::string &nick)
    {
        TNickRecord record;
        // The result of NickListGet is not checked, so the tests only ask about nicks they added
        // themselves.
        NickListGet(m_chan->NickList, nick, record);
        return record.Prefix;
    }

    void useGenericLists()
    {
        // Classes in order: list modes, modes that always take a parameter, modes that take one
        // only when set, and modes that never take one. Each [Lists] line pairs a list letter with
        // its entry numeric and its end numeric, for example b with 367 and 368.
        m_main->Connection.ChanModes = {"beI", "k", "l", "imnpst"};
        m_main->Connection.ListModes = {"b=367,368", "e=348,349", "I=346,347"};
    }

    std::string statusText()
    {
        TMDIChild *status = nullptr;
        // If no status window is found the text is empty. A search for a message then fails the
        // check instead of dereferencing null.
        m_main->FindChatWindow("Status", status, true);
        return status ? status->TextView->toPlainText().toStdString() : std::string();
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The icon resource and the test home are set up once for the whole run. Forms come and go
        // with each test.
        Q_INIT_RESOURCE(icons);
        m_home = std::make_unique<TestHome>();
    }

    void init()
    {
        // Removing the settings file keeps settings written by one test, such as the Debugging
        // flag, from reaching the next.
        m_home->removeSettingsFile();
        m_main = std::make_unique<ModesForm>();
        m_prompts = installScriptedPrompts(*m_main);
        QVERIFY(showExposed(*m_main, 900, 600));
        settle();
        m_main->Connection.CurrentNick = "me";
        m_main->Connection.SetProtocolDefaults();
        // A second entry for b, "bx&more", is expected in the menu as a second part of b's
        // caption, " - &&more", with its ampersand doubled so it shows literally.
        m_main->Connection.ModeNames = {"b Ban mask", "e Ban exception", "k Channel key", "l User limit", "n No messages from outside",
                             "bx&more"};
        m_chan = m_main->Window("#c");
        QVERIFY(m_chan);
        // Opening the window may have recorded commands and sent lines. Both are discarded so each
        // test sees only its own.
        m_main->Commands.clear();
        sent();
    }

    void cleanup()
    {
        m_chan = nullptr;
        m_main.reset();
        settle();
    }

    // ---------------------------------------------------------------- mode changes

    void modeChange_data()
    {
        // changes are applied in order. entries is the expected Modes as "letter=parameter".
        // namesRequests counts the "NAMES #c " lines the changes should send.
        QTest::addColumn<Strings>("changes");
        QTest::addColumn<Strings>("entries");
        QTest::addColumn<std::string>("bob"); // bob's prefix afterwards (he starts with "+")
        QTest::addColumn<std::string>("amy"); // amy's prefix afterwards (she starts with "@")
        QTest::addColumn<int>("namesRequests");

        // A member with + who gets +o shows the higher rank, @.
        QTest::newRow("+o raises") << Strings{"+o bob"} << Strings{} << std::string("@") << std::string("@") << 0;
        // +v for someone who already has @ leaves the highest symbol shown.
        QTest::newRow("+v under @ keeps @") << Strings{"+v amy"} << Strings{} << std::string("+") << std::string("@")
                                            << 0;
        // Removing o does not lower the prefixes locally. The window asks the server for the names
        // instead, once for the whole mode string even though it removes two ops, and both
        // prefixes stay as they were.
        QTest::newRow("-o asks for names once") << Strings{"-oo bob amy"} << Strings{} << std::string("+")
                                                << std::string("@") << 1;
        // +o for a nick that is not in the list changes no member and sends nothing.
        QTest::newRow("prefix of a stranger") << Strings{"+o zed"} << Strings{} << std::string("+") << std::string("@")
                                              << 0;
        QTest::newRow("ban added and removed") << Strings{"+b-b m1 m1"} << Strings{} << std::string("+")
                                               << std::string("@") << 0;
        // Entries from MODE lines are not deduplicated, unlike the gathered entries of a list
        // fetch.
        QTest::newRow("the same ban twice") << Strings{"+bb m1 m1"} << Strings{"b=m1", "b=m1"} << std::string("+")
                                            << std::string("@") << 0;
        // Removal compares masks exactly, case included, so -b m1!*@* does not remove M1!*@*.
        QTest::newRow("removing a ban is exact") << Strings{"+b M1!*@*", "-b m1!*@*"} << Strings{"b=M1!*@*"}
                                                 << std::string("+") << std::string("@") << 0;
        QTest::newRow("key replaced") << Strings{"+k one", "+k two"} << Strings{"k=two"} << std::string("+")
                                      << std::string("@") << 0;
        // A key is removed by its letter alone, whatever parameter comes with the removal.
        QTest::newRow("key removed with any parameter")
            << Strings{"+k one", "-k whatever"} << Strings{} << std::string("+") << std::string("@") << 0;
        // -l consumes no parameter, so "bob" goes to the following +o and bob becomes @.
        QTest::newRow("-l takes no parameter") << Strings{"+l 50", "-l+o bob"} << Strings{} << std::string("@")
                                               << std::string("@") << 0;
        QTest::newRow("flags") << Strings{"+nt", "-n"} << Strings{"t="} << std::string("+") << std::string("@") << 0;
        // A mode string without a leading sign is handled as a removal, so "n" removes n.
        QTest::newRow("no sign removes") << Strings{"+nt", "n"} << Strings{"t="} << std::string("+")
                                         << std::string("@") << 0;
        QTest::newRow("missing parameters are empty")
            << Strings{"+bkl"} << Strings{"b=", "k=", "l="} << std::string("+") << std::string("@") << 0;
        // x is in no class, so it takes no parameter and "key" goes to k.
        QTest::newRow("unknown letter takes nothing")
            << Strings{"+xk key"} << Strings{"k=key"} << std::string("+") << std::string("@") << 0;
        // Trace: +n and +t take nothing; +k takes "key"; -o takes amy, which asks for names once
        // and keeps her @; +l takes "12"; +b takes "*!*@x".
        QTest::newRow("mixed") << Strings{"+ntk-o+lb key amy 12 *!*@x"} << Strings{"n=", "t=", "k=key", "l=12", "b=*!*@x"}
                               << std::string("+") << std::string("@") << 1;
        // Server text: a double quote or a colon in a mask is a plain byte, never a grouping.
        QTest::newRow("quote in a mask") << Strings{"+bo \"x!*@* bob"} << Strings{"b=\"x!*@*"} << std::string("@")
                                         << std::string("@") << 0;
        // Parameters split at every blank, so "\"a" and "b\"" go to the two b modes and bob goes
        // to o.
        QTest::newRow("quoted blank in masks") << Strings{"+bbo \"a b\" bob"} << Strings{"b=\"a", "b=b\""}
                                               << std::string("@") << std::string("@") << 0;
        QTest::newRow("colon in a mask") << Strings{"+bo :x!*@* bob"} << Strings{"b=:x!*@*"} << std::string("@")
                                         << std::string("@") << 0;
    }

    void modeChange()
    {
        QFETCH(Strings, changes);
        QFETCH(Strings, entries);
        QFETCH(std::string, bob);
        QFETCH(std::string, amy);
        QFETCH(int, namesRequests);

        // bob starts with + and amy with @, which the prefix columns of the data rows assume.
        NickListAdd(m_chan->NickList, "+", "bob", "", "");
        NickListAdd(m_chan->NickList, "@", "amy", "", "");
        for (const std::string &change : changes)
            m_chan->ProcessModeChange(change);
        QCOMPARE(m_chan->Channel().Modes, entries);
        QCOMPARE(prefixOf("bob"), bob);
        QCOMPARE(prefixOf("amy"), amy);
        // One expected "NAMES #c " line per request, each with its trailing blank, as SendLine
        // records them.
        Strings names(static_cast<size_t>(namesRequests), "NAMES #c ");
        QCOMPARE(sent(), names);
    }

    void prefixTablesOfDifferentLength()
    {
        // More letters than symbols: "h" has no symbol and ranks nothing; nothing reads past the table.
        m_main->Connection.Prefix = {"ovh", "@+"};
        NickListAdd(m_chan->NickList, "", "bob", "", "");
        m_chan->ProcessModeChange("+h bob");
        QCOMPARE(prefixOf("bob"), std::string());
        m_chan->ProcessModeChange("+v bob");
        QCOMPARE(prefixOf("bob"), std::string("+"));
        // More symbols than letters.
        m_main->Connection.Prefix = {"o", "~&@%+"};
        m_chan->ProcessModeChange("+o bob");
        QCOMPARE(prefixOf("bob"), std::string("~"));
        // Prefix modes change nick records only; they never become entries in Modes.
        QVERIFY(m_chan->Channel().Modes.empty());
    }

    void channelModeListingKeepsListEntries()
    {
        m_chan->ProcessModeChange("+mkbb key m1 m2");
        // After the reset, only the list entries of b survive. m and k are gone, and the +nt that
        // follows adds to what is kept.
        m_chan->ResetChannelModes();
        m_chan->ProcessModeChange("+nt");
        QCOMPARE(m_chan->Channel().Modes, (Strings{"b=m1", "b=m2", "n=", "t="}));
    }

    void debugTrace()
    {
        // The Debugging flag is read under the current profile's name, so writing it there turns
        // on the trace for the next mode change.
        m_main->Settings->WriteBool(m_main->Profile.Name, "Debugging", true);
        m_chan->ProcessModeChange("+nk-l key");
        const std::string text = statusText();
        // The trace names each mode with the parameter it took. -l shows none, because a removal
        // of l takes no parameter.
        for (const char *line : {"Parsing mode string: +n", "Parsing mode string: +k key", "Parsing mode string: -l",
                                 "n=", "k=key"})
            QVERIFY2(text.find(line) != std::string::npos, line);
    }

    // ---------------------------------------------------------------- list-mode fetch

    void fetchAllListModes()
    {
        useGenericLists();
        NickListAdd(m_chan->NickList, "@", "amy", "a", "host.example");
        NickListAdd(m_chan->NickList, "", "bob", "", "");
        // Only the first list letter is requested. The next one goes out only after the end
        // numeric of the current one, and the modes button stays disabled until the whole fetch is
        // done.
        m_chan->StartListModeFetch();
        QCOMPARE(sent(), Strings{"MODE #c +b"});
        QVERIFY(!m_chan->ChannelModesButton->isEnabled());

        receive(":srv 367 me #c m2!*@* op 1700000000");
        receive(":srv 367 me #c m1!*@* op 1700000000");
        receive(":srv 367 me #c m1!*@* op 1700000000"); // a repeat is kept once
        receive(":srv 367 me #other x!*@* op 1"); // a channel without a window
        // A mode change while the entries are gathered leaves them in place.
        m_chan->ProcessModeChange("+t");
        // Gathered entries are held as "letter blank mask" and read back sorted, m1 before m2,
        // with the repeat held once.
        QCOMPARE(Strings(m_chan->Channel().PendingListEntries.begin(), m_chan->Channel().PendingListEntries.end()), (Strings{"b m1!*@*", "b m2!*@*"}));
        QVERIFY(sent().empty());
        receive(":srv 368 me #c :End of Channel Ban List");
        // At the end the entries join Modes after t= in the order they arrived, m2 before m1, not
        // in the sorted order they were held in.
        QCOMPARE(m_chan->Channel().Modes, (Strings{"t=", "b=m2!*@*", "b=m1!*@*"}));
        QVERIFY(m_chan->Channel().PendingListEntries.empty());
        QCOMPARE(sent(), Strings{"MODE #c +e"});

        receive(":srv 348 me #c ex!*@*");
        receive(":srv 349 me #c :End of Channel Exception List");
        QCOMPARE(sent(), Strings{"MODE #c +I"});
        QVERIFY(!m_chan->Channel().ListModesSynced);
        receive(":srv 347 me #c :End of Channel Invite List");
        QVERIFY(m_chan->Channel().ListModesSynced);
        QVERIFY(m_chan->ChannelModesButton->isEnabled());
        // The addresses: the first member without a host.
        QCOMPARE(sent(), Strings{"USERHOST bob "});
        QCOMPARE(m_main->Connection.PendingUserhost, 1);
        QCOMPARE(m_chan->Channel().Modes, (Strings{"t=", "b=m2!*@*", "b=m1!*@*", "e=ex!*@*"}));

        // Synced once: a later 324 asks for nothing; a list the user asks for refreshes its letter.
        m_chan->StartListModeFetch();
        QVERIFY(sent().empty());
        receive(":srv 367 me #c new!*@* op 1");
        receive(":srv 368 me #c :End");
        // A fresh b list replaces all the old b entries. The new entry goes after e, because
        // entries are added at the end.
        QCOMPARE(m_chan->Channel().Modes, (Strings{"t=", "e=ex!*@*", "b=new!*@*"}));
        QVERIFY(sent().empty()); // USERHOST is still pending
    }

    void endlessListsAreBounded_data()
    {
        QTest::addColumn<std::string>("entry"); // the entry numeric
        QTest::addColumn<std::string>("end");
        QTest::newRow("bans") << std::string("367") << std::string("368");
        QTest::newRow("exceptions") << std::string("348") << std::string("349");
    }
    void endlessListsAreBounded()
    {
        QFETCH(std::string, entry);
        QFETCH(std::string, end);
        useGenericLists();
        // Only 367 and 368 belong to b in the data rows; the other row is the exception list, e.
        const char letter = entry == "367" ? 'b' : 'e';
        // Each mask sorts before the last: a sorted list that shifts its entries pays the most
        // (growth_bench times it).
        for (int i = 60000; i > 0; --i)
            receive(":srv " + entry + " me #c m" + std::to_string(100000 + i) + "!*@* op 1700000000");
        // The held entries stop growing at the pending bound, however many replies follow.
        QCOMPARE(m_chan->Channel().PendingListEntries.size(), ChannelState::MaxPendingListEntries);
        // The end still applies what was kept, the first masks that came, up to the bound of a list.
        receive(":srv " + end + " me #c :End of list");
        QVERIFY(m_chan->Channel().PendingListEntries.empty());
        QCOMPARE(m_chan->Channel().Modes.size(), ChannelState::MaxListEntries);
        // m160000 was the first mask to arrive, so it is among those kept, and it is kept once.
        QVERIFY(std::count(m_chan->Channel().Modes.begin(), m_chan->Channel().Modes.end(),
                           std::string(1, letter) + "=m160000!*@*") == 1);
    }

    // A server that adds list entries without end (MODE lines, or list replies) fills one list
    // mode of a channel up to its bound; further entries are dropped and the status window says
    // so once, until the list is fetched again. The other lists and modes go on as before.
    void listModeEntriesAreBounded_data()
    {
        QTest::addColumn<bool>("modeLines"); // or the replies of a list fetch
        QTest::newRow("MODE lines") << true;
        QTest::newRow("list replies") << false;
    }
    void listModeEntriesAreBounded()
    {
        QFETCH(bool, modeLines);
        useGenericLists();
        const size_t bound = ChannelState::MaxListEntries;
        // Twenty more entries than the list bound, either as MODE lines or as list replies.
        for (size_t i = 0; i < bound + 20; ++i) {
            const std::string mask = "m" + std::to_string(10000 + i) + "!*@*";
            receive(modeLines ? ":op!o@h MODE #c +b " + mask : ":srv 367 me #c " + mask + " op 1700000000");
        }
        // List replies are only applied when their end numeric arrives, so that path needs the 368
        // before counting.
        if (!modeLines)
            receive(":srv 368 me #c :End of Channel Ban List");
        // Once b is full, other list letters and plain modes are still accepted.
        receive(":op!o@h MODE #c +e ex!*@*");
        receive(":op!o@h MODE #c +k key");
        const std::vector<std::string> &modes = m_chan->Channel().Modes;
        auto count = [&modes](char letter) {
            return static_cast<size_t>(std::count_if(modes.begin(), modes.end(),
                                                     [letter](const std::string &e) { return e[0] == letter; }));
        };
        QCOMPARE(count('b'), bound);
        QCOMPARE(count('e'), size_t(1));
        QCOMPARE(count('k'), size_t(1));
        // The expected notice is built from the same text table with the letter, the channel and
        // the bound, so the check follows whatever the table says.
        const std::string said = m_main->Profile.Lang(Text::ListEntriesDropped, std::string("b"), std::string("#c"),
                                                     std::to_string(bound));
        auto saidTimes = [&] {
            const std::string status = statusText();
            size_t times = 0;
            // Counts every occurrence of the notice in the whole status text, searching again from
            // one byte past each match.
            for (size_t at = status.find(said); at != std::string::npos; at = status.find(said, at + 1))
                ++times;
            return times;
        };
        QCOMPARE(saidTimes(), size_t(1));
        // A removed entry makes room for one more; the next drop is not said again.
        receive(":op!o@h MODE #c -b m10500!*@*");
        // One removal makes room for new1 only. new2 is dropped without a second notice.
        receive(":op!o@h MODE #c +bb new1!*@* new2!*@*");
        QCOMPARE(count('b'), bound);
        QVERIFY(std::find(modes.begin(), modes.end(), "b=new1!*@*") != modes.end());
        QCOMPARE(saidTimes(), size_t(1));
        // A new fetch of the list starts afresh: a drop is said again.
        m_main->ShowStatus("between", clBlack);
        // bound + 1 replies followed by an end replace the b list: bound entries are kept, one is
        // dropped, and the notice appears a second time.
        for (size_t i = 0; i < bound + 1; ++i)
            receive(":srv 367 me #c r" + std::to_string(i) + "!*@* op 1");
        receive(":srv 368 me #c :End of Channel Ban List");
        QCOMPARE(count('b'), bound);
        QCOMPARE(saidTimes(), size_t(2));
    }

    void fetchSkipsWhatCannotEnd_data()
    {
        QTest::addColumn<std::string>("listClass");
        QTest::addColumn<Strings>("lists");
        QTest::addColumn<Strings>("requests"); // the MODE requests, each answered by its end numeric

        // With no list letters in the class, nothing is requested and the fetch ends at once.
        QTest::newRow("empty class") << std::string() << Strings{"b=367,368"} << Strings{};
        // A letter with no [Lists] line has no end numeric to wait for, so it is never requested.
        QTest::newRow("no [Lists] lines") << std::string("beI") << Strings{} << Strings{};
        QTest::newRow("letters without numerics")
            << std::string("qbZe") << Strings{"b=367,368", "x=1,2", "e=348,349"} << Strings{"MODE #c +b", "MODE #c +e"};
    }

    void fetchSkipsWhatCannotEnd()
    {
        QFETCH(std::string, listClass);
        QFETCH(Strings, lists);
        QFETCH(Strings, requests);
        // Only the list class is replaced; the other three classes keep the protocol defaults.
        m_main->Connection.ChanModes[0] = listClass;
        m_main->Connection.ListModes = lists;
        m_chan->StartListModeFetch();
        for (const std::string &request : requests) {
            QCOMPARE(sent(), Strings{request});
            QVERIFY(!m_chan->Channel().ListModesSynced);
            const char letter = request.back();
            // The data rows only request b or e, so the last character of the request picks 368 or
            // 349.
            const std::string end = letter == 'b' ? "368" : "349";
            receive(":srv " + end + " me #c :End of list");
        }
        QVERIFY(sent().empty());
        // After the last end, or at once when nothing can end, the fetch is marked synced and the
        // button comes back.
        QVERIFY(m_chan->Channel().ListModesSynced);
        QVERIFY(m_chan->ChannelModesButton->isEnabled());
    }

    void fetchGoesOnAfterAnError()
    {
        useGenericLists();
        m_chan->StartListModeFetch();
        QCOMPARE(sent(), Strings{"MODE #c +b"});
        // A second 324 while the fetch runs asks for nothing more.
        m_chan->StartListModeFetch();
        QVERIFY(sent().empty());
        // An error about another channel changes nothing.
        receive(":srv 482 me #d :You're not channel operator");
        QVERIFY(sent().empty());
        // A 482 for the fetching channel gives up on the current letter, b, and moves on to e.
        receive(":srv 482 me #c :You're not channel operator");
        QCOMPARE(sent(), Strings{"MODE #c +e"});
        receive(":srv 472 me e :is unknown mode char to me");
        QCOMPARE(sent(), Strings{"MODE #c +I"});
        // Unknown mode letter that nobody waits for.
        receive(":srv 472 me b :is unknown mode char to me");
        QVERIFY(sent().empty());
        receive(":srv 347 me #c :End");
        QVERIFY(m_chan->Channel().ListModesSynced);
        // After the fetch, errors leave the channel alone.
        receive(":srv 482 me #c :You're not channel operator");
        QVERIFY(sent().empty());
    }

    void otherListEndDuringFetch()
    {
        useGenericLists();
        m_chan->StartListModeFetch();
        QCOMPARE(sent(), Strings{"MODE #c +b"});
        // The user asked for the invitation list meanwhile: it is applied, the fetch still waits for b.
        receive(":srv 346 me #c inv!*@*");
        receive(":srv 347 me #c :End");
        QCOMPARE(m_chan->Channel().Modes, Strings{"I=inv!*@*"});
        QVERIFY(sent().empty());
        // The letter the fetch waits for stays b until b's own end numeric arrives.
        QCOMPARE(m_chan->Channel().ListModeFetchLetter, 'b');
        receive(":srv 368 me #c :End");
        QCOMPARE(sent(), Strings{"MODE #c +e"});
    }

    void listRepliesWithoutChannelWindow()
    {
        useGenericLists();
        // A query window: replies that name "bob" instead of a channel are not gathered into it.
        TMDIChild *query = m_main->Window("bob");
        sent();
        m_main->Commands.clear();
        receive(":srv 367 me bob m!*@* op 1");
        receive(":srv 368 me bob :End");
        // Replies too short to carry a channel or a mask are ignored without a crash and without a
        // line sent.
        receive(":srv 367 me");
        receive(":srv 368");
        QVERIFY(query->Channel().PendingListEntries.empty());
        QVERIFY(query->Channel().Modes.empty());
        QVERIFY(sent().empty());
        // A [Lists] line without a single letter names no mode.
        m_main->Connection.ListModes = {"=367,368", "bb=348,349"};
        receive(":srv 367 me #c m!*@* op 1");
        receive(":srv 348 me #c m!*@* op 1");
        QVERIFY(m_chan->Channel().PendingListEntries.empty());
    }

    void clearModeState()
    {
        useGenericLists();
        // A set mode, a set list entry and an unfinished fetch with one gathered entry, all to be
        // cleared at once.
        m_chan->ProcessModeChange("+nb m1");
        m_chan->StartListModeFetch();
        receive(":srv 367 me #c m2!*@* op 1");
        m_chan->ClearModeState();
        QVERIFY(m_chan->Channel().Modes.empty());
        QVERIFY(m_chan->Channel().PendingListEntries.empty());
        QVERIFY(!m_chan->Channel().ListModesSynced);
        // ClearModeState also ends the fetch, so the button stays disabled until a new one
        // completes.
        QVERIFY(!m_chan->ChannelModesButton->isEnabled());
        sent();
        // After clearing, a new fetch starts again from the first list letter.
        m_chan->StartListModeFetch();
        QCOMPARE(sent(), Strings{"MODE #c +b"});
    }

    // ---------------------------------------------------------------- the channel-mode menu

    void menuOfAnEmptyChannel()
    {
        m_main->Connection.ChanModes = {"b", "k", "l", "in"};
        m_chan->ModeMenuPopup();
        const QMenu *menu = m_chan->ModeMenu;
        // Classes are separated by separator items; modes of one class are not. A letter with no
        // name, such as i, shows the bare letter, and the doubled ampersand shows one literal &.
        QCOMPARE(Describe(menu), (Strings{"b - Ban mask - &&more", "-", "k - Channel key", "-", "l - User limit", "-",
                                          "i", "n - No messages from outside"}));
        const QMenu *bans = menu->actions().at(0)->menu();
        QVERIFY(bans);
        // A list mode is a submenu: remove-all, disabled while the list is empty, then add, then
        // the entries, or a disabled {none}.
        QCOMPARE(Describe(bans), (Strings{"Remove all [disabled]", "Add...", "-", "{none} [disabled]"}));
        // The add item of a list gives "/MODE" in capitals, while the other items give "/mode".
        QCOMPARE(m_chan->ModeMenuCommand(bans->actions().at(1)).text(), std::string("/MODE #c +b"));
        QCOMPARE(m_chan->ModeMenuCommand(FindItem(menu, "k")).text(), std::string("/mode #c +k"));
        QCOMPARE(m_chan->ModeMenuCommand(FindItem(menu, "l")).text(), std::string("/mode #c +l"));
        QCOMPARE(m_chan->ModeMenuCommand(FindItem(menu, "i")).text(), std::string("/mode #c +i"));
        // Rebuilt on every opening: the same menu again, not twice the items.
        m_chan->ModeMenuPopup();
        // Eight items again, so the menu is cleared before it is rebuilt, not appended to.
        QCOMPARE(menu->actions().size(), 8);
    }

    void menuOfSetModes()
    {
        m_main->Connection.ChanModes = {"b", "k", "l", "in"};
        m_chan->ProcessModeChange("+bbnkl a&b!*@* m2!*@* secret 50");
        m_chan->ModeMenuPopup();
        const QMenu *menu = m_chan->ModeMenu;
        // Set modes are checked, and a mode with a parameter shows it after " : ".
        QCOMPARE(Describe(menu), (Strings{"b - Ban mask - &&more", "-", "k - Channel key : secret [checked]", "-",
                                          "l - User limit : 50 [checked]", "-", "i",
                                          "n - No messages from outside [checked]"}));
        const QMenu *bans = menu->actions().at(0)->menu();
        // The ampersand is doubled only in the caption; the command at the next step carries the
        // mask unchanged.
        QCOMPARE(Describe(bans), (Strings{"Remove all", "Add...", "-", "a&&b!*@* [checked]", "m2!*@* [checked]"}));
        QCOMPARE(m_chan->ModeMenuCommand(bans->actions().at(3)).text(), std::string("/MODE #c -b a&b!*@*"));
        QCOMPARE(m_chan->ModeMenuCommand(FindItem(menu, "k")).text(), std::string("/mode #c -k secret"));
        // -l takes no parameter, but -k repeats the key it removes.
        QCOMPARE(m_chan->ModeMenuCommand(FindItem(menu, "l")).text(), std::string("/mode #c -l"));
        QCOMPARE(m_chan->ModeMenuCommand(FindItem(menu, "n")).text(), std::string("/mode #c -n"));

        // The items run their commands; masks reach the server as they are.
        bans->actions().at(3)->trigger();
        // The sent line keeps the trailing blank seen on every line that SendLine records for a
        // command.
        QCOMPARE(sent(), Strings{"MODE #c -b a&b!*@* "});
        FindItem(menu, "n")->trigger();
        QCOMPARE(sent(), Strings{"MODE #c -n "});
    }

    void menuCommandsWithParameter()
    {
        m_main->Connection.ChanModes = {"b", "k", "l", "in"};
        m_chan->ModeMenuPopup();
        QMenu *menu = m_chan->ModeMenu;
        QMenu *bans = menu->actions().at(0)->menu();
        // The add item asks for its parameter through the prompts, so an answer is queued before
        // it is triggered.
        m_prompts->answerText("bad!*@*");
        bans->actions().at(1)->trigger();
        QCOMPARE(sent(), Strings{"MODE #c +b bad!*@* "});
        QCOMPARE(m_prompts->asked.back().caption, std::string("Channel mode"));
        QCOMPARE(m_prompts->asked.back().text, std::string("Parameter for this mode:"));
        // A cancelled question sends nothing for k.
        m_prompts->cancel();
        FindItem(menu, "k")->trigger();
        QVERIFY(sent().empty());
        m_prompts->answerText("");
        FindItem(menu, "l")->trigger();
        // An empty answer is still sent, leaving two blanks at the end.
        QCOMPARE(sent(), Strings{"MODE #c +l  "}); // the empty answer after the blank
        // Class D asks nothing.
        FindItem(menu, "i")->trigger();
        QCOMPARE(sent(), Strings{"MODE #c +i "});
        // Every scripted answer was used up, so no item asked more questions than expected.
        QCOMPARE(m_prompts->unanswered, 0);
    }

    void windowClosedWhileAskingForTheParameter()
    {
        // The question stays open while a kick closes the window; the answer is still sent.
        class ClosingPrompts : public ScriptedPrompts
        {
        public:
            QPointer<TMDIChild> window;
            bool InputQuery(const std::string &caption, const std::string &prompt, std::string &value) override
            {
                // Closes the window while the question is open, as a kick would.
                window->CloseWindow();
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                // Delivering deferred deletions twice also covers any deletion posted while the
                // first round runs.
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                return ScriptedPrompts::InputQuery(caption, prompt, value);
            }
        };
        auto prompts = std::make_unique<ClosingPrompts>();
        prompts->window = m_chan;
        prompts->answerText("x!*@*");
        ClosingPrompts *closing = prompts.get();
        m_main->setPrompts(std::move(prompts));
        m_chan->ModeMenuPopup();
        // QPointer turns to null when the action is deleted, so the test can check that the window
        // and its menu are gone.
        QPointer<QAction> add = m_chan->ModeMenu->actions().at(0)->menu()->actions().at(1);
        add->trigger();
        QVERIFY(!closing->window);
        QVERIFY(!add);
        // The window no longer exists, so the pointer is cleared.
        m_chan = nullptr;
        QCOMPARE(sent(), Strings{"MODE #c +b x!*@* "});
    }

    void removeAllInThrees()
    {
        m_main->Connection.ChanModes = {"be", "k", "l", "in"};
        // b gets m1 to m4, e gets x, and b then gets m5, m6 and the last mask, whose ;; and %%
        // pass through as plain text.
        m_chan->ProcessModeChange("+bbbbebbb m1 m2 m3 m4 x m5 m6 m7;;%%NICKNAME%%");
        m_chan->ModeMenuPopup();
        QMenu *bans = m_chan->ModeMenu->actions().at(0)->menu();
        QAction *removeAll = bans->actions().at(0);
        QVERIFY(removeAll->isEnabled());
        removeAll->trigger();
        // Remove-all works from the last entry to the first, three masks per line, with one mask
        // left for the last line.
        QCOMPARE(sent(), (Strings{"MODE #c -bbb m7;;%%NICKNAME%% m6 m5 ", "MODE #c -bbb m4 m3 m2 ", "MODE #c -b m1 "}));
        // The exception list is a submenu of its own, with its own remove-all.
        QMenu *exceptions = m_chan->ModeMenu->actions().at(1)->menu();
        QVERIFY(exceptions);
        exceptions->actions().at(0)->trigger();
        QCOMPARE(sent(), Strings{"MODE #c -e x "});
    }

    void modesButtonOpensTheMenu()
    {
        m_chan->ShowWindow();
        m_main->Connection.ChanModes = {"b", "k", "l", "in"};
        // Marking the lists synced enables the button without a fetch.
        m_chan->MarkListModesSynced();
        QVERIFY(m_chan->ChannelModesButton->isEnabled());
        m_chan->ChannelModesButton->click();
        // The popup may appear only after events are processed, so the check retries.
        QTRY_VERIFY(m_chan->ModeMenu->isVisible());
        QCOMPARE(m_chan->ModeMenu->actions().size(), 8);
        const QPoint below = m_chan->ChannelModesButton->mapToGlobal(QPoint(0, m_chan->ChannelModesButton->height()));
        // The menu opens at the button's bottom-left corner in global coordinates.
        QCOMPARE(m_chan->ModeMenu->pos(), below);
        m_chan->ModeMenu->close();
    }

    // ---------------------------------------------------------------- topic

    void setTopic()
    {
        // The bold, colour and underline codes are stripped, including the colour's "4,2" digits.
        m_chan->SetTopic("\x02" "Welcome\x02 to \x03" "4,2red\x03 and \x1fmore");
        QCOMPARE(m_chan->Topic, std::string("Welcome to red and more"));
        QCOMPARE(m_chan->TopicEdit->text(), QStringLiteral("Welcome to red and more"));
        QCOMPARE(m_chan->TopicEdit->toolTip(), QStringLiteral("Welcome to red and more"));
        QCOMPARE(m_chan->Caption(), QStringLiteral("#c: Welcome to red and more"));
        QCOMPARE(m_chan->windowTitle(), QStringLiteral("#c: Welcome to red and more"));
        m_chan->SetTopic("");
        QCOMPARE(m_chan->TopicEdit->text(), QString());
        // An empty topic still leaves the channel name with its colon and blank in the caption.
        QCOMPARE(m_chan->Caption(), QStringLiteral("#c: "));
    }

    void topicEdit()
    {
        m_chan->SetTopic("old topic");
        // Unchanged: leaving sends nothing.
        m_chan->TopicEditExit();
        QTest::keyClick(m_chan->TopicEdit, Qt::Key_Return);
        QVERIFY(sent().empty());
        // Changed and Enter: sent once, the old topic shown until the server confirms.
        m_chan->TopicEdit->setText(QStringLiteral("new ;; topic %%NICKNAME%%"));
        QTest::keyClick(m_chan->TopicEdit, Qt::Key_Return);
        // ;; and %%NICKNAME%% go out literally, with no splitting or expansion.
        QCOMPARE(sent(), Strings{"TOPIC #c :new ;; topic %%NICKNAME%%"});
        // The edit goes back to the current topic; only a later SetTopic shows the new text.
        QCOMPARE(m_chan->TopicEdit->text(), QStringLiteral("old topic"));
        m_chan->TopicEditExit();
        // After Return has sent the text, leaving the edit does not send it again.
        QVERIFY(sent().empty());
        m_chan->SetTopic("new ;; topic %%NICKNAME%%");
        QCOMPARE(m_chan->TopicEdit->text(), QStringLiteral("new ;; topic %%NICKNAME%%"));
        // Leaving a changed edit sends it too.
        m_chan->TopicEdit->setText(QStringLiteral("third"));
        m_chan->TopicEditExit();
        QCOMPARE(sent(), Strings{"TOPIC #c :third"});
    }

    void topicEditWithFocus()
    {
        m_chan->ShowWindow();
        m_main->activateWindow();
        // The main window must be active for the edit to take keyboard focus.
        QVERIFY(QTest::qWaitForWindowActive(m_main.get()));
        m_chan->SetTopic("old");
        m_chan->TopicEdit->setFocus();
        QTRY_VERIFY(m_chan->TopicEdit->hasFocus());
        QTest::keyClicks(m_chan->TopicEdit, " and new");
        // A topic that arrives while the user types does not overwrite the typing.
        m_chan->SetTopic("someone else's");
        QCOMPARE(m_chan->TopicEdit->text(), QStringLiteral("old and new"));
        // The stored topic follows the server while the edit keeps what the user typed.
        QCOMPARE(m_chan->Topic, std::string("someone else's"));
        QTest::keyClick(m_chan->TopicEdit, Qt::Key_Return);
        // Return sends the typed text and moves focus to the input line.
        QTRY_VERIFY(m_chan->InputLine->hasFocus());
        QCOMPARE(sent(), Strings{"TOPIC #c :old and new"});
        // Once the edit loses focus it shows the newest topic, the one that arrived during the
        // typing.
        QCOMPARE(m_chan->TopicEdit->text(), QStringLiteral("someone else's"));
    }
};

// QTEST_MAIN provides main with an application object. The moc include is needed because the
// Q_OBJECT class is defined in this .cpp.
QTEST_MAIN(TestChannelModes)
#include "test_channelmodes.moc"
