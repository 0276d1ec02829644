// The main timer, stepped tick by tick: the countdown rule, the status hint, the settings file
// edited outside the program, the lag probe, the clocks and the online time, the send budget,
// automatic away, the transfer buttons, the flashing, and the notify rounds (ISON and WATCH).
// (The reconnect and the quit time-out are stepped in the connection tests.)
#include "app/mainform.h"
#include "dcc/dccservice.h"
#include "net/wsocket.h"
#include "shared/settingsstore.h"
#include "shared/textcodec.h"
#include "support/recordingmainform.h"
#include "support/scriptedprompts.h"
#include "support/testhome.h"

#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>
#include <QtTest>
#include <memory>

// Counts the paint events of the status bar and its panels, and the status bar's layout requests.
class PaintCounter : public QObject
{
public:
    QMap<QString, int> paints;
    int layoutRequests = 0;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints[watched->objectName()];
        else if (event->type() == QEvent::LayoutRequest)
            ++layoutRequests;
        return false;
    }
};

class TestMainTimer : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestHome> m_home;
    std::unique_ptr<RecordingMainForm> m_form;

    void set(const std::string &key, const std::string &value)
    {
        m_form->Settings->WriteString(m_form->Profile.Name, key, value);
    }
    void tick(int count = 1)
    {
        for (int i = 0; i < count; ++i)
            m_form->Connection.MaintimerTimer();
    }
    // Another program writes a key of [Default] to the settings file, its time a few seconds
    // later than the one this instance read.
    void writeOutside(const std::string &key, const std::string &value)
    {
        SettingsStore outside(m_form->Settings->fileName());
        QVERIFY(outside.WriteString("Default", key, value));
        QVERIFY(outside.flush());
        QFile file(toQ(m_form->Settings->fileName()));
        QVERIFY(file.open(QIODevice::ReadWrite));
        const QDateTime later = QDateTime::fromMSecsSinceEpoch(m_form->SettingsFileAge).addSecs(5);
        QVERIFY(file.setFileTime(later, QFileDevice::FileModificationTime));
    }
    // The commands that start with prefix.
    int commandsStartingWith(const std::string &prefix) const
    {
        int count = 0;
        for (const std::string &command : m_form->Commands)
            count += command.rfind(prefix, 0) == 0;
        return count;
    }

private Q_SLOTS:
    void initTestCase() { m_home = std::make_unique<TestHome>(); }

    // A fresh main window for every case, its timer stopped: the case steps the ticks.
    void init()
    {
        m_home->removeSettingsFile();
        m_form = std::make_unique<RecordingMainForm>();
        m_form->Maintimer->stop();
        m_form->Active = true;
        // Nothing of the shipped profile runs unless a case asks for it.
        set("EnableNotify", "0");
        set("MaxBytesPerSec", "0");
        m_form->Settings->flush();
        tick(); // the flush changed the file: this tick takes it in
        m_form->Commands.clear();
    }
    void cleanup() { m_form.reset(); }

    void onlineTimeText_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("nothing") << 0.0 << "00:00:00";
        QTest::newRow("half a second") << 0.5 << "00:00:00";
        QTest::newRow("an hour and a bit") << 3725.5 << "01:02:05";
        QTest::newRow("a hundred hours") << 360000.0 << "100:00:00";
        QTest::newRow("below zero") << -4.0 << "00:00:00";
    }
    void onlineTimeText()
    {
        QFETCH(double, seconds);
        QFETCH(QString, text);
        QCOMPARE(toQ(OnlineTimeText(seconds)), text);
    }

    void statusHintFollowsTheCountdownRule()
    {
        m_form->ShowStatus("a status line", clBlack);
        QCOMPARE(m_form->StatusHintTicks, 15);
        tick(14);
        QCOMPARE(m_form->StatusPanels[2]->text(), QStringLiteral(" a status line"));
        tick(); // the 15th tick: 7.5 s after the line
        QVERIFY(m_form->StatusPanels[2]->text().isEmpty());
        QCOMPARE(m_form->StatusHintTicks, 0);
        tick();
        QCOMPARE(m_form->StatusHintTicks, -1); // idle from now on
        // A counter set to 0 never fires.
        m_form->StatusPanels[2]->setText(QStringLiteral("kept"));
        m_form->StatusHintTicks = 0;
        tick(3);
        QCOMPARE(m_form->StatusPanels[2]->text(), QStringLiteral("kept"));
    }

    void settingsEditedOutsideAreTakenIn()
    {
        const QString path = toQ(m_form->Settings->fileName());
        QVERIFY(QFileInfo::exists(path));
        const qint64 age = m_form->SettingsFileAge;
        tick(3);
        QCOMPARE(m_form->SettingsFileAge, age); // no change, no reload
        writeOutside("AwayMessage", "<written outside>");
        QCOMPARE(m_form->Profile.ReadSetting("Default", "AwayMessage"), std::string());
        tick();
        QCOMPARE(m_form->Profile.ReadSetting("Default", "AwayMessage"), std::string("written outside"));
        QCOMPARE(m_form->SettingsFileAge, QFileInfo(path).lastModified().toMSecsSinceEpoch());

        // A file removed outside the program is written again from memory, settings intact.
        QVERIFY(QFile::remove(path));
        tick();
        QVERIFY(QFileInfo::exists(path));
        QCOMPARE(m_form->Profile.ReadSetting("Default", "AwayMessage"), std::string("written outside"));
        SettingsStore reread(m_form->Settings->fileName());
        QCOMPARE(reread.ReadSetting("Default", "AwayMessage"), std::string("written outside"));
    }

    void reloadKeepsWhatAnotherInstanceWrote()
    {
        // This instance holds a change that has not reached the file yet; a second instance
        // saves its options.
        set("QuitMessage", "<kept here>");
        writeOutside("AwayMessage", "<written outside>");
        tick();
        SettingsStore reread(m_form->Settings->fileName());
        for (const SettingsStore *store : {m_form->Settings.get(), &reread}) {
            QCOMPARE(store->ReadSetting("Default", "AwayMessage"), std::string("written outside"));
            QCOMPARE(store->ReadSetting("Default", "QuitMessage"), std::string("kept here"));
        }
    }

    void lagProbeOnlyWhileRegistered()
    {
        tick(3);
        QCOMPARE(commandsStartingWith("/PING"), 0); // not logged in: the counter waits at 1
        QCOMPARE(m_form->Connection.LagTicks, 1);
        m_form->Connection.Registered = true;
        m_form->Connection.CurrentNick = "me";
        tick();
        QCOMPARE(m_form->Commands, std::vector<std::string>{"/PING %%NICKNAME%%"});
        // Without an answer the next probe goes a minute later all the same.
        tick(119);
        QCOMPARE(commandsStartingWith("/PING"), 1);
        tick();
        QCOMPARE(commandsStartingWith("/PING"), 2);
        // An answer sets the next probe a minute after it.
        tick(30);
        m_form->Connection.LagTicks = 120;
        tick(119);
        QCOMPARE(commandsStartingWith("/PING"), 2);
        tick();
        QCOMPARE(commandsStartingWith("/PING"), 3);
    }

    void clocksBudgetAndAwayWhileOnline()
    {
        set("MaxBytesPerSec", "300");
        set("EnableAutoAway", "1");
        set("AutoAwayAfter", "60");
        set("AwayMessage", "<out for lunch>");
        m_form->Connection.SentBytes = 1000;
        tick(4);
        QCOMPARE(m_form->Connection.OnlineSeconds, 0.0); // offline: no clocks
        QCOMPARE(m_form->Connection.SentBytes, 1000);

        m_form->Connection.Online = true;
        tick();
        QCOMPARE(m_form->Connection.OnlineSeconds, 0.5);
        QCOMPARE(m_form->Connection.IdleSeconds, 0.5);
        QCOMPARE(m_form->Connection.SentBytes, 850);
        tick(6);
        QCOMPARE(m_form->Connection.SentBytes, 0); // never below 0
        QCOMPARE(m_form->StatusPanels[0]->text(), QStringLiteral("00:00:03"));

        m_form->Connection.IdleSeconds = 0; // a key in an input line
        tick(119);
        QCOMPARE(commandsStartingWith("/AWAY"), 0);
        tick();
        QCOMPARE(m_form->Commands, std::vector<std::string>{"/AWAY out for lunch"});
        m_form->Connection.IsAway = true; // what the command does
        tick(10);
        QCOMPARE(commandsStartingWith("/AWAY"), 1);
        m_form->Connection.OnlineSeconds = 3724.5;
        tick();
        QCOMPARE(m_form->StatusPanels[0]->text(), QStringLiteral("01:02:05"));
    }

    void tickReadsNoSetting()
    {
        set("EnableNotify", "1");
        set("NotifyInterval", "60");
        set("MaxBytesPerSec", "300");
        set("EnableFloodProtection", "1");
        set("EnableAutoAway", "1");
        set("AutoAwayAfter", "600");
        set("AwayMessage", "<gone>");
        m_form->Connection.Online = m_form->Connection.Registered = true;
        m_form->Connection.LagTicks = m_form->Connection.NotifyTicks = -1;
        m_form->Connection.SentBytes = 1000;
        tick(); // what the ticks need is read here, once
        const unsigned long long lookups = m_form->Settings->Lookups();
        tick(40);
        QCOMPARE(m_form->Settings->Lookups(), lookups);
        QCOMPARE(m_form->Connection.SentBytes, 0); // the budget was paid off all the same
        // A changed setting is taken in by the next tick.
        set("AutoAwayAfter", "1");
        tick();
        QCOMPARE(m_form->Commands, std::vector<std::string>{"/AWAY gone"});
    }

    void onlineTimeRepaintsItsPanelAlone()
    {
        m_form->resize(800, 500);
        m_form->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
        m_form->Connection.Online = true;
        m_form->Connection.OnlineSeconds = 4.5;
        tick(); // 00:00:05
        QTest::qWait(50);
        PaintCounter counter;
        m_form->MainStatusBar->installEventFilter(&counter);
        for (StatusPanel *panel : m_form->StatusPanels)
            panel->installEventFilter(&counter);
        tick(); // 5.5 s: the same text, nothing to draw
        QTest::qWait(50);
        QVERIFY2(counter.paints.isEmpty(), qPrintable(counter.paints.keys().join(',')));
        tick(); // 6 s: a new text in panel 0 only
        QCOMPARE(m_form->StatusPanels[0]->text(), QStringLiteral("00:00:06"));
        QTRY_COMPARE(counter.paints.value(QStringLiteral("StatusPanel0")), 1);
        QTest::qWait(50);
        QCOMPARE(counter.paints.value(QStringLiteral("StatusBar1")), 0);
        QCOMPARE(counter.paints.size(), 1);
        QCOMPARE(counter.layoutRequests, 0);
    }

    void minimisedWindowDoesNotTakeTheOnlineTime()
    {
        m_form->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
        m_form->Connection.Online = true;
        tick(2);
        QCOMPARE(m_form->StatusPanels[0]->text(), QStringLiteral("00:00:01"));
        m_form->showMinimized();
        QTRY_VERIFY(m_form->isMinimized());
        tick(4);
        QCOMPARE(m_form->StatusPanels[0]->text(), QStringLiteral("00:00:01"));
        m_form->showNormal();
        QTRY_VERIFY(!m_form->isMinimized());
        QCOMPARE(m_form->StatusPanels[0]->text(), QStringLiteral("00:00:03"));
        m_form->hide(); // hidden to the tray: the same
        tick(2);
        QCOMPARE(m_form->StatusPanels[0]->text(), QStringLiteral("00:00:03"));
        m_form->show();
        QCOMPARE(m_form->StatusPanels[0]->text(), QStringLiteral("00:00:04"));
    }

    // At rest the main timer wakes once a second and runs two ticks; whatever must happen on the
    // next tick keeps it at half a second.
    void mainTimerRests_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("rests");
        QTest::newRow("online, nothing due") << "idle" << true;
        QTest::newRow("offline") << "offline" << true;
        QTest::newRow("status hint counting") << "hint 5" << true;
        QTest::newRow("status hint ends next") << "hint 2" << false;
        QTest::newRow("reconnect ends next") << "reconnect 2" << false;
        QTest::newRow("lag probe ends next") << "lag 2" << false;
        QTest::newRow("online time shows a new second next") << "half second" << false;
        QTest::newRow("a queued line") << "queue" << false;
        QTest::newRow("a transfer") << "transfer" << false;
        QTest::newRow("flashing a seen tray icon") << "flash" << false;
        QTest::newRow("flashing without a tray icon") << "flash unseen" << true;
        QTest::newRow("automatic away due next") << "away" << false;
    }
    void mainTimerRests()
    {
        QFETCH(QString, state);
        QFETCH(bool, rests);
        m_form->Connection.Online = state != "offline";
        m_form->Connection.Registered = m_form->Connection.Online;
        m_form->Connection.LagTicks = m_form->Connection.NotifyTicks = -1;
        m_form->Connection.OnlineSeconds = state == "half second" ? 4.0 : 4.5;
        if (state.startsWith("hint"))
            m_form->StatusHintTicks = state.section(' ', 1).toInt();
        if (state == "reconnect 2")
            m_form->Connection.ReconnectTicks = 2;
        if (state == "lag 2")
            m_form->Connection.LagTicks = 2;
        if (state == "queue") {
            set("EnableFloodProtection", "1");
            set("MaxBytesPerSec", "2");
            m_form->Connection.SentBytes = 1000;
            m_form->Connection.SendQueue.push_back("PRIVMSG #a :waiting");
        }
        m_form->Dcc->IncomingTransferActive = state == "transfer";
        if (state.startsWith("flash")) {
            m_form->Active = false;
            m_form->Connection.NewActivity = true;
            m_form->TrayVisible = state == "flash";
        }
        if (state == "away") {
            set("EnableAutoAway", "1");
            set("AutoAwayAfter", "3");
            m_form->Connection.IdleSeconds = 2.0;
        }
        m_form->Maintimer->setInterval(RecordingMainForm::MainTickMs);
        m_form->MainTimerWake();
        QCOMPARE(m_form->Maintimer->interval(), rests ? 2 * RecordingMainForm::MainTickMs : RecordingMainForm::MainTickMs);
        if (!rests)
            return;
        // The next wake runs two ticks: the clocks and the countdowns count both.
        const double online = m_form->Connection.OnlineSeconds;
        const int hint = m_form->StatusHintTicks;
        m_form->MainTimerWake();
        if (m_form->Connection.Online)
            QCOMPARE(m_form->Connection.OnlineSeconds, online + 1.0);
        if (hint > 0)
            QCOMPARE(m_form->StatusHintTicks, hint - 2);
    }

    void autoAwayWithoutAMessage()
    {
        // "/AWAY" alone would be the way back: the user would never be away, and the command
        // would go out again on every tick.
        set("EnableAutoAway", "1");
        set("AutoAwayAfter", "1");
        m_form->Connection.Online = true;
        tick(2);
        QCOMPARE(m_form->Commands, std::vector<std::string>{"/AWAY Away"});
    }

    void transferButtonsBlink_data()
    {
        QTest::addColumn<bool>("incoming");
        QTest::addColumn<bool>("outgoing");
        QTest::addColumn<QString>("shown"); // the visible button after each of six ticks
        QTest::newRow("none") << false << false << "nnnnnn";
        QTest::newRow("incoming") << true << false << "ininin";
        QTest::newRow("outgoing") << false << true << "ononon";
        QTest::newRow("both") << true << true << "ionion";
    }
    void transferButtonsBlink()
    {
        QFETCH(bool, incoming);
        QFETCH(bool, outgoing);
        QFETCH(QString, shown);
        m_form->Dcc->IncomingTransferActive = incoming;
        m_form->Dcc->OutgoingTransferActive = outgoing;
        QString seen;
        for (int i = 0; i < 6; ++i) {
            tick();
            const int visible = !m_form->files_none->isHidden() + !m_form->files_in->isHidden() + !m_form->files_out->isHidden();
            QCOMPARE(visible, 1);
            seen += !m_form->files_none->isHidden() ? 'n' : !m_form->files_in->isHidden() ? 'i' : 'o';
        }
        QCOMPARE(seen, shown);
        m_form->Dcc->IncomingTransferActive = m_form->Dcc->OutgoingTransferActive = false;
        tick();
        QVERIFY(!m_form->files_none->isHidden());
    }

    void flashesWhileSomethingNewWaitsUnseen()
    {
        tick();
        QVERIFY(!m_form->TrayBorder);
        m_form->Connection.NewActivity = true;
        tick();
        QVERIFY(!m_form->TrayBorder); // active: nothing to flash
        m_form->Active = false;
        QString borders;
        for (int i = 0; i < 4; ++i) {
            tick();
            borders += m_form->TrayBorder ? '1' : '0';
        }
        QCOMPARE(borders, QStringLiteral("1010"));
        tick(); // border on
        m_form->Active = true;
        m_form->Connection.OnAppActivate();
        tick();
        QVERIFY(!m_form->TrayBorder);
        QVERIFY(!m_form->Connection.NewActivity);
    }

    // ------------------------------------------------------------------ notify rounds
    // (Each case stops the lag probe first, so the commands are the round's alone.)
    void isonRounds()
    {
        set("EnableNotify", "1");
        set("NotifyInterval", "30");
        set("NotifyList", "<alice,bob>");
        tick(2);
        QVERIFY(m_form->Commands.empty()); // not logged in
        m_form->Connection.LagTicks = -1;
        m_form->Connection.Registered = true;
        tick();
        QCOMPARE(m_form->Commands, std::vector<std::string>{"/ISON alice bob"});
        QCOMPARE(m_form->Connection.IsonRepliesPending, 1);
        tick(100);
        QCOMPARE(m_form->Commands.size(), size_t(1)); // the reply sets the next round
    }

    void isonRoundWithNothingToAskComesAgain()
    {
        set("EnableNotify", "1");
        set("NotifyInterval", "5");
        set("NotifyList", "<>");
        m_form->Connection.LagTicks = -1;
        m_form->Connection.Registered = true;
        tick();
        QVERIFY(m_form->Commands.empty());
        QCOMPARE(m_form->Connection.NotifyTicks, 10);
        set("NotifyList", "<carol>"); // added later: asked for in the next round
        tick(10);
        QCOMPARE(m_form->Commands, std::vector<std::string>{"/ISON carol"});
    }

    // The largest interval the file may hold still gives a round that comes again.
    void notifyIntervalIsBounded_data()
    {
        QTest::addColumn<QString>("interval");
        QTest::addColumn<int>("ticks");
        QTest::newRow("the largest number") << "2147483647" << 2 * 86400;
        QTest::newRow("a day and a second") << "86401" << 2 * 86400;
        QTest::newRow("below zero") << "-4" << 0;
    }
    void notifyIntervalIsBounded()
    {
        QFETCH(QString, interval);
        QFETCH(int, ticks);
        set("EnableNotify", "1");
        set("NotifyInterval", interval.toStdString());
        set("NotifyList", "<>");
        m_form->Connection.LagTicks = -1;
        m_form->Connection.Registered = true;
        tick();
        QCOMPARE(m_form->Connection.NotifyTicks, ticks);
    }

    void longNotifyListGoesOutInSeveralIsonLines()
    {
        std::vector<std::string> nicks;
        for (int i = 0; i < 60; ++i)
            nicks.push_back("friend_number_" + std::to_string(i));
        set("EnableNotify", "1");
        set("NotifyList", "<" + CommaText(nicks) + ">");
        m_form->Connection.LagTicks = -1;
        m_form->Connection.Registered = true;
        tick();
        QVERIFY(m_form->Commands.size() > 1);
        QCOMPARE(m_form->Connection.IsonRepliesPending, int(m_form->Commands.size()));
        std::vector<std::string> asked;
        for (const std::string &command : m_form->Commands) {
            QVERIFY(command.rfind("/ISON ", 0) == 0);
            QVERIFY(command.size() <= 6 + 400);
            std::string rest = command.substr(6);
            while (!rest.empty())
                asked.push_back(CutToken(rest, ' '));
        }
        QCOMPARE(asked, nicks);
    }

    void watchRounds()
    {
        std::vector<std::string> nicks;
        for (int i = 0; i < 40; ++i)
            nicks.push_back("a_rather_long_nick_" + std::to_string(i));
        set("EnableNotify", "1");
        set("NotifyInterval", "1");
        set("NotifyList", "<" + CommaText(nicks) + ">");
        m_form->Connection.WatchSupported = true;
        m_form->Connection.WatchedNicks = {"A_RATHER_LONG_NICK_0"}; // watched already, in another case
        m_form->Connection.LagTicks = -1;
        m_form->Connection.Registered = true;
        tick();
        QCOMPARE(m_form->Commands.size(), size_t(1));
        const std::string first = m_form->Commands[0];
        QVERIFY(first.rfind("/WATCH +a_rather_long_nick_1 +a_rather_long_nick_2 ", 0) == 0);
        QVERIFY(first.size() - 7 > 255);
        QVERIFY(first.size() - 7 < 255 + 25);
        QCOMPARE(m_form->Connection.NotifyTicks, 2);
        // The next round sends the rest, and then there is nothing left to send.
        tick(2);
        QCOMPARE(m_form->Commands.size(), size_t(2));
        tick(20);
        QCOMPARE(m_form->Connection.WatchedNicks.size(), size_t(40));
        std::string all = m_form->Commands[0].substr(7);
        for (size_t i = 1; i < m_form->Commands.size(); ++i)
            all += " " + m_form->Commands[i].substr(7);
        int plus = 0;
        for (char c : all)
            plus += c == '+';
        QCOMPARE(plus, 39);
    }

    void newConnectionEmptiesTheWatchList()
    {
        m_form->Connection.WatchedNicks = {"alice"};
        m_form->Connection.IsonRepliesPending = 2;
        set("HostName", "<127.0.0.1>");
        set("PortName", "<1>");
        set("NickName", "<me>");
        set("UserName", "<me>");
        set("RealName", "<me>");
        installScriptedPrompts(*m_form); // nothing is asked; should it be, it is not answered
        m_form->Connection.ReconnectPending = true; // a reconnect, as the lost connection's countdown starts it
        m_form->Connection.CurrentNick = m_form->Connection.UserName = "me";
        m_form->Connection.ServerSocket->Addr = "127.0.0.1";
        m_form->Connection.ServerSocket->Port = "1";
        m_form->Connection.StartConnect();
        QVERIFY(m_form->Connection.WatchedNicks.empty());
        QCOMPARE(m_form->Connection.IsonRepliesPending, 0);
        m_form->ResetToDisconnected();
    }

    void isNotifyNickIgnoresCase()
    {
        set("NotifyList", "<alice,\"Bob\" carol>");
        QVERIFY(m_form->Connection.IsNotifyNick("Alice"));
        QVERIFY(m_form->Connection.IsNotifyNick("BOB"));
        QVERIFY(m_form->Connection.IsNotifyNick("carol"));
        QVERIFY(!m_form->Connection.IsNotifyNick("dave"));
    }
};

QTEST_MAIN(TestMainTimer)
#include "test_maintimer.moc"
