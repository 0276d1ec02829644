// The window registry, the status output and the redraw lock of the main window.
#include "app/mainform.h"
#include "chat/childwin.h"
#include "platform/sound.h"
#include "shared/language.h"
#include "shared/texts.h"
#include "support/recordingmainform.h"
#include "support/testhome.h"
#include "support/windowtext.h"
#include "support/wire.h"

#include <QLabel>
#include <QMdiArea>
#include <QPointer>
#include <QtTest>
#include <algorithm>
#include <limits>
#include <memory>
#include <stdexcept>

// Each case gets a fresh RecordingMainForm, while the test home and the sound recorder live for
// the whole run. Most checks go through FindChatWindow, which returns true when it finds a window
// and false when it creates one or refuses the name.
class TestRegistry : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestHome> m_home;
    // Owns the main window under test. init replaces it and cleanup destroys it, so its windows
    // never carry over into the next case.
    std::unique_ptr<TMainForm> m_form;
    // Every path handed to the sound player, in order. Each entry counts one beep.
    std::vector<std::string> m_played;

    TMDIChild *statusWindow()
    {
        TMDIChild *status = nullptr;
        // The last argument is false, so this only looks the window up. A case can then check
        // whether status output created a window at all.
        m_form->FindChatWindow("Status", status, false);
        return status;
    }
    // How often text appears in the status window.
    int statusCount(const QString &text)
    {
        TMDIChild *status = statusWindow();
        // Counts over the window's plain text, so formatting codes do not get in the way. With no
        // status window the count is 0.
        return status ? static_cast<int>(status->TextView->toPlainText().count(text)) : 0;
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_home = std::make_unique<TestHome>();
        // The recorder stands in for real playback. It returns true, so each beep counts as
        // played.
        SetSoundPlayer([this](const std::string &path) {
            m_played.push_back(path);
            return true;
        });
    }
    // An empty function takes the recorder out again after the last case.
    void cleanupTestCase() { SetSoundPlayer({}); }

    // A fresh main window for every case; it is never shown, so the application is inactive.
    void init()
    {
        // Windows made here send no commands: creating one must not show a "not connected" line.
        m_form = std::make_unique<RecordingMainForm>();
        // The recorder outlives each form, so beeps from the previous case are cleared here.
        m_played.clear();
    }
    void cleanup() { m_form.reset(); }

    void aFreshWindowHasNoChatWindows()
    {
        QVERIFY(m_form->ChatWindows().empty());
        QVERIFY(m_form->LastStatusText.empty());
        // -1 means no status hint is being timed yet.
        QCOMPARE(m_form->StatusHintTicks, -1);
    }

    void createsTheKindTheNameAsksFor_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QByteArray>("windowName");
        // Any case of "status" gives the status window, under the fixed name "Status".
        QTest::newRow("status in any case") << QByteArray("sTaTuS") << int(wkStatus) << QByteArray("Status");
        QTest::newRow("channel #") << QByteArray("#x") << int(wkChannel) << QByteArray("#x");
        QTest::newRow("channel &") << QByteArray("&local") << int(wkChannel) << QByteArray("&local");
        QTest::newRow("dcc chat") << QByteArray("!bob") << int(wkDccChat) << QByteArray("!bob");
        QTest::newRow("query") << QByteArray("bob") << int(wkQuery) << QByteArray("bob");
        // The "\ao" suffix is stripped, so the window is named after the channel alone.
        QTest::newRow("op marker removed") << QByteArray("#chan\ao") << int(wkChannel) << QByteArray("#chan");
        // Only # and & are channel prefixes here, so "+x" opens a query.
        QTest::newRow("+ is no channel type by default") << QByteArray("+x") << int(wkQuery) << QByteArray("+x");
    }
    void createsTheKindTheNameAsksFor()
    {
        QFETCH(QByteArray, name);
        QFETCH(int, kind);
        QFETCH(QByteArray, windowName);
        TMDIChild *window = nullptr;
        QVERIFY(!m_form->FindChatWindow(name.toStdString(), window, true)); // false: it was created
        QVERIFY(window);
        QCOMPARE(window->Kind(), kind);
        QCOMPARE(window->WindowName, windowName.toStdString());
        QCOMPARE(m_form->ChatWindows().size(), size_t(1));

        // Found again, also without create, and nothing new is made.
        TMDIChild *again = nullptr;
        QVERIFY(m_form->FindChatWindow(name.toStdString(), again, false));
        QCOMPARE(again, window);
        // With create set, an existing window is returned and the result is true, as for a plain
        // lookup.
        QVERIFY(m_form->FindChatWindow(name.toStdString(), again, true));
        QCOMPARE(again, window);
        QCOMPARE(m_form->ChatWindows().size(), size_t(1));
    }

    void findsIgnoringCaseAndTheOpMarker_data()
    {
        QTest::addColumn<QByteArray>("created");
        QTest::addColumn<QByteArray>("looked");
        QTest::newRow("channel case") << QByteArray("#chan") << QByteArray("#Chan");
        QTest::newRow("query case") << QByteArray("Bob") << QByteArray("BOB");
        QTest::newRow("op marker") << QByteArray("#chan") << QByteArray("#CHAN\ao");
        QTest::newRow("dcc case") << QByteArray("!Bob") << QByteArray("!bob");
    }
    void findsIgnoringCaseAndTheOpMarker()
    {
        QFETCH(QByteArray, created);
        QFETCH(QByteArray, looked);
        TMDIChild *window = nullptr;
        m_form->FindChatWindow(created.toStdString(), window, true);
        TMDIChild *found = nullptr;
        QVERIFY(m_form->FindChatWindow(looked.toStdString(), found, false));
        QCOMPARE(found, window);
        // A lookup in another case keeps the window's name as it was spelled at creation.
        QCOMPARE(found->WindowName, created.toStdString()); // the name as first created
    }

    void onlyASCIILettersFoldCase()
    {
        TMDIChild *window = nullptr;
        // The names differ only in letters that fold and in non-ASCII bytes. Only ASCII letters
        // fold, so different trailing bytes mean no match, while the same trailing bytes with an
        // upper-case "CAF" do match.
        m_form->FindChatWindow("#caf\xc3\xa9", window, true);
        TMDIChild *found = nullptr;
        QVERIFY(!m_form->FindChatWindow("#CAF\xc3\x89", found, false));
        // On a miss the result is set to nullptr.
        QVERIFY(!found);
        QVERIFY(m_form->FindChatWindow("#CAF\xc3\xa9", found, false));
    }

    // Look-ups follow a window's new name, a name taken again while its old window is still
    // closing, and a window freed without a close.
    void lookupsFollowRenamesAndReusedNames()
    {
        TMDIChild *channel = nullptr, *query = nullptr, *chat = nullptr, *found = nullptr;
        m_form->FindChatWindow("#a", channel, true);
        m_form->FindChatWindow("bob", query, true);
        m_form->FindChatWindow("!carl", chat, true);

        // A rename moves the window's lookup key: the old name misses and the new name, in any
        // case, hits.
        query->SetWindowName("Zed");
        QVERIFY(!m_form->FindChatWindow("bob", found, false));
        QVERIFY(m_form->FindChatWindow("ZED", found, false));
        QCOMPARE(found, query);
        // Setting the host leaves the name as it was, so the lookup under it must still work.
        query->SetHost("h.example"); // the same name again
        QVERIFY(m_form->FindChatWindow("zed", found, false));
        QCOMPARE(found, query);

        QPointer<TMDIChild> closing = channel;
        // CloseWindow succeeds, but the window is only freed later by a deferred delete.
        QVERIFY(channel->CloseWindow());
        TMDIChild *again = nullptr;
        // While the old "#a" is still closing, asking for "#A" creates a new window, so the result
        // is false.
        QVERIFY(!m_form->FindChatWindow("#A", again, true));
        QVERIFY(closing);
        QVERIFY(m_form->FindChatWindow("#a", found, false));
        QCOMPARE(found, again);
        // Delivering the deferred deletes frees the old window, and the name still leads to the
        // new one.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!closing);
        QVERIFY(m_form->FindChatWindow("#a", found, false));
        QCOMPARE(found, again);

        // A window deleted without CloseWindow also drops out of the lookup and the list.
        delete chat;
        QVERIFY(!m_form->FindChatWindow("!carl", found, false));
        // The list keeps creation order: the query was made before the second "#a".
        QCOMPARE(m_form->ChatWindows(), (std::vector<TMDIChild *>{query, again}));
    }

    // A lookup by name costs the same however many windows are open: it walks no window.
    void aLookupDoesNotGrowWithTheWindows()
    {
        TMDIChild *probe = nullptr;
        m_form->FindChatWindow("#probe", probe, true);
        TMDIChild *window = nullptr;
        for (int i = 0; i < 300; ++i)
            m_form->FindChatWindow("nick" + std::to_string(i), window, true);
        QCOMPARE(m_form->ChatWindows().size(), size_t(301));
        // WindowsWalked counts windows visited by walks. It must not change across 5000 lookups
        // that alternate a hit on "#PROBE" with a miss on "nobody".
        const uint64_t walked = m_form->WindowsWalked;
        TMDIChild *found = nullptr;
        for (int i = 0; i < 5000; ++i) {
            QCOMPARE(m_form->FindChatWindow(i % 2 ? "#PROBE" : "nobody", found, false), i % 2 == 1);
            QCOMPARE(found, i % 2 ? probe : nullptr);
        }
        QCOMPARE(m_form->WindowsWalked, walked);
    }

    // One window per sender: a private message from a new nick opens its window, however many
    // are open. The registry's walks for a new window are a few passes over the open windows (a
    // new sender's address is given to every window), never a pass for each window. (What a new
    // window takes with N and with 4N open: windows_bench.)
    void openingAWindowDoesNotGrowWithTheWindows()
    {
        // The messages come slowly enough for every sender to get a window.
        qint64 now = 0;
        // Each read of the clock adds 10000 ms, so two messages in a row look ten seconds apart.
        m_form->Connection.SteadyMs = [&now] { return now += 10000; };
        // 1000 is above the 750 windows made here.
        m_form->Connection.MaxServerQueries = 1000; // more windows than the server may open
        int next = 0;
        const auto batch = [&](int count) {
            uint64_t mostWalked = 0; // the most windows walked for one new window, per open window
            // Each line in a turn of the event loop of its own, as lines from the socket come.
            for (int i = 0; i < count; ++i, ++next) {
                // Clamped to 1, so the first message, with no window open, does not divide by zero
                // and counts its whole walk.
                const uint64_t open = std::max<uint64_t>(1, m_form->ChatWindows().size());
                const uint64_t walked = m_form->WindowsWalked;
                feedLine(*m_form, ":nick" + std::to_string(next) + "!u@h PRIVMSG me :hello");
                QCoreApplication::processEvents();
                // Integer passes per open window. For example, 120 windows walked with 40 open
                // gives 3.
                mostWalked = std::max(mostWalked, (m_form->WindowsWalked - walked) / open);
            }
            return mostWalked;
        };
        // The first 70 messages are measured with few windows open, then 630 grow the list. The
        // last 50 are measured with more than 700 open.
        const uint64_t first = batch(70);
        batch(630);
        const uint64_t last = batch(50);
        QCOMPARE(m_form->ChatWindows().size(), size_t(750));
        for (int i = 0; i < 750; ++i)
            QVERIFY(findWindow(*m_form, "nick" + std::to_string(i)));
        // Four passes is the bound both ends must keep. A pass per window would give numbers near
        // the window count.
        QVERIFY2(first <= 4 && last <= 4, qPrintable(QStringLiteral("passes over the open windows for a new window: "
                                                                   "%1 with few open, %2 with many")
                                                          .arg(first).arg(last)));
    }

    void refusesNamesAWindowCannotHave_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::newRow("empty") << QByteArray("");
        QTest::newRow("only the op marker") << QByteArray("\ao");
        // Blanks, commas, control bytes and DEL all make a name that no window may take.
        QTest::newRow("blank") << QByteArray("some one");
        QTest::newRow("channel with blank") << QByteArray("#a b");
        QTest::newRow("comma") << QByteArray("#a,#b");
        QTest::newRow("control byte") << QByteArray("bob\x01");
        QTest::newRow("line break") << QByteArray("bob\r\nQUIT");
        QTest::newRow("tab") << QByteArray("\tbob");
        QTest::newRow("delete byte") << QByteArray("bob\x7f");
        QTest::newRow("bell inside") << QByteArray("b\aob");
    }
    void refusesNamesAWindowCannotHave()
    {
        QFETCH(QByteArray, name);
        TMDIChild *window = nullptr;
        m_form->FindChatWindow("#open", window, true);
        m_form->Connection.NewActivity = false;
        m_played.clear();
        // The window is non-null here, so the null check after the refused call shows that the
        // result was reset.
        QVERIFY(window); // the result is reset, not left as it was
        QVERIFY(!m_form->FindChatWindow(name.toStdString(), window, true));
        QVERIFY(!window);
        QCOMPARE(m_form->ChatWindows().size(), size_t(1));
        // A refused name neither beeps nor marks new activity.
        QVERIFY(m_played.empty());
        QVERIFY(!m_form->Connection.NewActivity);
    }

    void windowsAreListedInCreationOrderUntilTheyClose()
    {
        std::vector<TMDIChild *> made;
        for (const char *name : {"#a", "#b", "carol"}) {
            TMDIChild *window = nullptr;
            m_form->FindChatWindow(name, window, true);
            made.push_back(window);
        }
        // Showing and raising a window does not move it in the list.
        made.front()->ShowWindow();
        made.back()->ShowWindow();
        made.front()->ShowWindow();
        // The list order stays the creation order, whatever order the windows were shown in.
        QCOMPARE(m_form->ChatWindows(), made);
        // A closing window is gone from the list at once, before it is freed.
        QPointer<TMDIChild> closing = made[1];
        QVERIFY(closing->CloseWindow());
        QVERIFY(closing);
        // The closing window has already left the list, and its name already misses, although the
        // QPointer shows it still exists.
        QCOMPARE(m_form->ChatWindows(), (std::vector<TMDIChild *>{made[0], made[2]}));
        TMDIChild *found = nullptr;
        QVERIFY(!m_form->FindChatWindow("#b", found, false));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!closing);
        QCOMPARE(m_form->ChatWindows(), (std::vector<TMDIChild *>{made[0], made[2]}));
    }

    void noWindowWhileADisconnectIsUnderWay()
    {
        TMDIChild *existing = nullptr;
        m_form->FindChatWindow("#open", existing, true);
        // Only the value 1 blocks creating new windows. The case ends by showing that 2 does not.
        m_form->Connection.DisconnectRequested = 1;

        TMDIChild *window = nullptr;
        QVERIFY(!m_form->FindChatWindow("#new", window, true));
        QVERIFY(!window);
        // An open window is still found.
        QVERIFY(m_form->FindChatWindow("#OPEN", window, true));
        QCOMPARE(window, existing);

        // Status output then shows its text in the status bar but touches no window.
        m_form->ShowStatus("while quitting", clBlack);
        QVERIFY(!statusWindow());
        // The panel text carries a leading space.
        QCOMPARE(m_form->StatusPanels[2]->text(), QStringLiteral(" while quitting"));
        m_form->UpdateStatusCaption();
        QVERIFY(!statusWindow());

        // Any other value creates as usual.
        m_form->Connection.DisconnectRequested = 2;
        QVERIFY(!m_form->FindChatWindow("#new", window, true));
        QVERIFY(window);
    }

    void aWindowMadeInTheBackgroundIsAnnounced()
    {
        // The form is never shown, so the application counts as inactive and a new window counts
        // as background activity.
        QVERIFY(!m_form->ApplicationActive());
        TMDIChild *window = nullptr;
        m_form->FindChatWindow("bob", window, true);
        QVERIFY(m_form->Connection.NewActivity);
        // The beep comes with the main timer's tick after the window's burst.
        QVERIFY(m_played.empty());
        m_form->Connection.MaintimerTimer();
        m_form->Connection.MaintimerTimer();
        // After two ticks exactly one beep has been recorded.
        QCOMPARE(m_played.size(), size_t(1));

        // Finding it again is no news.
        m_form->Connection.NewActivity = false;
        m_form->FindChatWindow("bob", window, true);
        QVERIFY(!m_form->Connection.NewActivity);
        m_form->Connection.MaintimerTimer();
        m_form->Connection.MaintimerTimer();
        // Still one beep: finding the window again set no activity, so the ticks play nothing.
        QCOMPARE(m_played.size(), size_t(1));
    }

    void theBeepFollowsTheProfile()
    {
        // With EnableBeep off in the "Default" section, activity is still flagged but nothing is
        // played.
        m_form->Settings->WriteBool("Default", "EnableBeep", false);
        TMDIChild *window = nullptr;
        m_form->FindChatWindow("bob", window, true);
        QVERIFY(m_form->Connection.NewActivity);
        m_form->Connection.MaintimerTimer();
        m_form->Connection.MaintimerTimer();
        QVERIFY(m_played.empty());
    }

    // ------------------------------------------------------------ status output

    void statusOutputDropsAnImmediateRepeat_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<int>("firstShown");
        QTest::addColumn<int>("secondShown");
        // The second, identical line is dropped right after the first.
        QTest::newRow("same twice") << QStringList{"first line", "first line"} << 1 << 0;
        // Only an immediate repeat is dropped, so the first line shows twice.
        QTest::newRow("a b a") << QStringList{"first line", "second line", "first line"} << 2 << 1;
        // The text with a leading \x02 differs from the plain one, so it is shown too, and both
        // contain "first line".
        QTest::newRow("codes count") << QStringList{"first line", "\x02" "first line"} << 2 << 0;
    }
    void statusOutputDropsAnImmediateRepeat()
    {
        QFETCH(QStringList, lines);
        QFETCH(int, firstShown);
        QFETCH(int, secondShown);
        for (const QString &line : lines)
            m_form->ShowStatus(line.toStdString(), clBlack);
        QCOMPARE(statusCount(QStringLiteral("first line")), firstShown);
        QCOMPARE(statusCount(QStringLiteral("second line")), secondShown);
        // LastStatusText takes the last text given, even when that text was dropped as a repeat.
        QCOMPARE(m_form->LastStatusText, lines.last().toStdString());
    }

    void theFirstStatusLineOfTheRunMayNotBeEmpty()
    {
        m_form->ShowStatus("", clBlack);
        QVERIFY(!statusWindow()); // equal to the empty last text: dropped
    }

    void statusOutputFillsThePanelAndTheStatusWindow()
    {
        // \x02 toggles bold, and \x03 with the digit 4 sets a colour. Both codes are stripped from
        // the shown text.
        m_form->ShowStatus("\x02" "bold\x02 and \x03" "4red", clBlack);
        QCOMPARE(m_form->StatusPanels[2]->text(), QStringLiteral(" bold and red"));
        // The status hint is set to 15 ticks.
        QCOMPARE(m_form->StatusHintTicks, 15);
        TMDIChild *status = statusWindow();
        QVERIFY(status);
        QCOMPARE(status->Kind(), wkStatus);
        QCOMPARE(statusCount(QStringLiteral("bold and red")), 1);
        QCOMPARE(status->ServerName, m_form->Profile.Lang(Text::NotConnected)); // the caption is refreshed
    }

    void theStatusCaptionNamesProfileAndNick()
    {
        m_form->Profile.Name = "Freenode";
        m_form->Connection.CurrentNick = "tova";
        m_form->UpdateStatusCaption();
        QVERIFY(statusWindow());
        // With a profile name and a nick, the caption names both.
        QCOMPARE(statusWindow()->ServerName, m_form->Profile.Lang(Text::ServerNameAndNick, "Freenode", "tova"));

        m_form->Connection.CurrentNick.clear();
        m_form->UpdateStatusCaption();
        // Without a nick, the caption falls back to NotConnected.
        QCOMPARE(statusWindow()->ServerName, m_form->Profile.Lang(Text::NotConnected));

        m_form->Connection.CurrentNick = "tova";
        m_form->Profile.Name = "Default";
        m_form->UpdateStatusCaption();
        // The profile "Default" counts as no profile name, so NotConnected appears even with a
        // nick.
        QCOMPARE(statusWindow()->ServerName, m_form->Profile.Lang(Text::NotConnected));
    }

    void escapedStatusOutput_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("shown");
        // A CR is shown as a backslash and its three-digit decimal code, here \013, and a
        // backslash is doubled.
        QTest::newRow("CR and backslash") << QByteArray("a\r\\") << QByteArray("a\\013\\\\");
        QTest::newRow("NUL and LF") << QByteArray("x\0\ny", 4) << QByteArray("x\\000\\010y");
        // Bytes above 127 are escaped one by one, so a multibyte character becomes several
        // escapes.
        QTest::newRow("high bytes") << QByteArray("\xc3\xa9\xff") << QByteArray("\\195\\169\\255");
        QTest::newRow("plain") << QByteArray("PING :abc") << QByteArray("PING :abc");
        // DEL is not escaped.
        QTest::newRow("delete byte stays") << QByteArray("\x7f") << QByteArray("\x7f");
    }
    void escapedStatusOutput()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, shown);
        m_form->ShowStatusEscaped(text.toStdString(), clBlack);
        QCOMPARE(QByteArray::fromStdString(m_form->LastStatusText), shown);
    }

    void whoisCaptureGoesToTheSink()
    {
        std::vector<std::string> captured;
        m_form->ShowStatus("before", clBlack);
        // While capturing, lines go to the sink with formatting stripped and never reach the
        // status window.
        m_form->WhoisSink = [&captured](const std::string &line) { captured.push_back(line); };
        m_form->WhoisCapture = true;
        m_form->ShowStatus("\x02nick\x02 is here", clBlack);
        m_form->ShowStatus("\x02nick\x02 is here", clBlack); // no repeat test while capturing
        QCOMPARE(captured, (std::vector<std::string>{"nick is here", "nick is here"}));
        QCOMPARE(statusCount(QStringLiteral("is here")), 0);
        // LastStatusText and the panel keep "before", because captured lines do not count as
        // status output.
        QCOMPARE(m_form->LastStatusText, std::string("before"));
        QCOMPARE(m_form->StatusPanels[2]->text(), QStringLiteral(" before"));
    }

    void whoisCaptureWithoutADialogShowsInTheStatusWindow()
    {
        m_form->WhoisCapture = true; // the dialog was closed: no sink
        m_form->ShowStatus("is still shown", clBlack);
        // WhoisCapture alone is not enough: with no sink set, the line is shown as usual.
        QCOMPARE(statusCount(QStringLiteral("is still shown")), 1);
    }

    // ------------------------------------------------------------ redraw lock

    void redrawLockNests()
    {
        m_form->LockRedraw();
        m_form->LockRedraw();
        QCOMPARE(m_form->RedrawLockCount, 2);
        m_form->UnlockRedraw();
        QCOMPARE(m_form->RedrawLockCount, 1); // still held once
        m_form->UnlockRedraw();
        QCOMPARE(m_form->RedrawLockCount, 0);
        // Once the count is back at 0, the MDI area takes updates again.
        QVERIFY(m_form->MdiArea->updatesEnabled());
    }

    void aStrayUnlockLeavesTheCountAtZero()
    {
        m_form->UnlockRedraw();
        m_form->UnlockRedraw();
        // Unlocking more often than locking leaves the count at 0, never below.
        QCOMPARE(m_form->RedrawLockCount, 0);
        // The next lock still works as the first one.
        m_form->LockRedraw();
        QCOMPARE(m_form->RedrawLockCount, 1);
        m_form->UnlockRedraw();
        QCOMPARE(m_form->RedrawLockCount, 0);
    }

    void theGuardReleasesOnEveryPath()
    {
        try {
            // Each guard locks on construction and unlocks in its destructor, so unwinding from
            // the throw releases both.
            TMainForm::RedrawGuard outer(m_form.get());
            TMainForm::RedrawGuard inner(m_form.get());
            QCOMPARE(m_form->RedrawLockCount, 2);
            throw std::runtime_error("bulk work failed");
        } catch (const std::runtime_error &) {
        }
        QCOMPARE(m_form->RedrawLockCount, 0);
        QVERIFY(m_form->MdiArea->updatesEnabled());
    }

    void applyingSettingsToAllLeavesTheLockFree()
    {
        TMDIChild *window = nullptr;
        for (const char *name : {"Status", "#a", "bob", "!carol"})
            m_form->FindChatWindow(name, window, true);
        // Settings are applied with every kind of window open, and the lock must be fully released
        // afterwards.
        m_form->ApplySettingsToAll();
        QCOMPARE(m_form->RedrawLockCount, 0);
        QVERIFY(m_form->MdiArea->updatesEnabled());
    }
};

// QTEST_MAIN gives the form's widgets the GUI application they need.
QTEST_MAIN(TestRegistry)
#include "test_registry.moc"
