// The send queue and its byte budget, over a real loopback connection to a scripted server: which
// lines leave at once and which wait for the main timer's refill, direct lines, the budget of 0,
// the user's own lines ahead of automatic ones and the bounds of both (bursts from a crowd on the
// server), line ends inside a line, the debug echo, and sending without a connection.
#include "app/mainform.h"
#include "chat/childwin.h"
#include "chat/nicklist.h"
#include "net/wsocket.h"
#include "shared/language.h"
#include "shared/texts.h"
#include "dcc/dccservice.h"
#include "dcc/transfer.h"
#include "shared/textcodec.h"
#include "support/dccpeers.h"
#include "support/fakeserver.h"
#include "support/scriptedprompts.h"
#include "support/testfiles.h"
#include "support/testhome.h"
#include "support/windowtext.h"

#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <memory>

class TestSendQueue : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestHome> m_home;
    std::unique_ptr<FakeServer> m_server;
    std::unique_ptr<TMainForm> m_form;
    int m_markers = 0;

    // Sends a marker line directly (it is never held back) and waits for it: every line sent
    // before it has arrived then. Returns the lines that arrived before the marker since `from`.
    QList<QByteArray> linesUpToMarker(qsizetype from)
    {
        const QByteArray marker = "PONG :marker" + QByteArray::number(++m_markers);
        m_form->Connection.SendLine(marker.toStdString());
        if (!m_server->waitForLine(marker))
            return {"(the marker never arrived)"};
        QList<QByteArray> lines = m_server->lines().mid(from);
        lines.removeLast();
        return lines;
    }

    void configure(bool flood, int maxBytesPerSec, bool debugging = false)
    {
        m_form->Settings->WriteBool("Default", "EnableFloodProtection", flood);
        m_form->Settings->WriteInteger("Default", "MaxBytesPerSec", maxBytesPerSec);
        m_form->Settings->WriteBool("Default", "Debugging", debugging);
    }

    // Ten queued lines of 98 characters each (100 bytes on the wire), through the interpreter.
    static std::string tenLines()
    {
        std::string text;
        for (int i = 0; i < 10; ++i) {
            if (i)
                text += ";;";
            text += "PRIVMSG #c :" + std::to_string(i) + std::string(98 - 13, 'x');
        }
        return text;
    }

    std::string statusText() { return windowText(*m_form, "Status"); }
    // How often the status window holds text.
    int timesShown(const std::string &text) { return timesInWindow(*m_form, "Status", text); }

private Q_SLOTS:
    void initTestCase()
    {
        m_home = std::make_unique<TestHome>();
        m_server = std::make_unique<FakeServer>();
        QVERIFY(m_server->start());
    }

    void init()
    {
        m_form = std::make_unique<TMainForm>();
        m_form->setPrompts(std::make_unique<ScriptedPrompts>());
        QVERIFY(!m_form->Connection.ServerConnected());
        const int connections = m_server->connectionCount();
        m_form->Connection.ServerSocket->Addr = "127.0.0.1";
        m_form->Connection.ServerSocket->Port = m_server->portText();
        // The bare socket: the main window's own connection handling stays out of these tests.
        QObject::disconnect(m_form->Connection.ServerSocket, nullptr, m_form.get(), nullptr);
        QVERIFY(m_form->Connection.ServerSocket->Connect());
        QTRY_VERIFY(m_form->Connection.ServerConnected());
        QVERIFY(m_server->waitForConnections(connections + 1));
        QCOMPARE(m_form->Connection.ServerSocket->objectName(), QStringLiteral("Sock1"));
        QCOMPARE(m_form->Connection.ServerSocket->parent(), m_form.get());
    }
    void cleanup() { m_form.reset(); }

    void sixLeaveNowFourOnTheNextTick()
    {
        configure(true, 1000);
        m_form->Connection.Registered = true;
        QCOMPARE(m_form->Connection.SendBudget(), 500);
        m_form->ProcessCommand(CommandText::Own(tenLines()));
        // The sixth line is taken with 500 counted, so it still leaves whole.
        QCOMPARE(linesUpToMarker(0).size(), 6);
        QCOMPARE(m_form->Connection.SendQueue.size(), size_t(4));
        // The direct marker line left although the budget was used up, and it was counted.
        const int counted = 600 + int(sizeof("PONG :marker1") - 1) + 2;
        QCOMPARE(m_form->Connection.SentBytes, counted);

        m_form->Connection.RefillSendBudget();
        const QList<QByteArray> later = linesUpToMarker(7);
        QCOMPARE(later.size(), 4);
        QVERIFY(later[0].startsWith("PRIVMSG #c :6"));
        QVERIFY(later[3].startsWith("PRIVMSG #c :9"));
        QVERIFY(m_form->Connection.SendQueue.empty());
        QCOMPARE(m_server->lines()[0].size(), 98);
        QVERIFY(m_server->received().startsWith("PRIVMSG #c :0" + QByteArray(98 - 13, 'x') + "\r\nPRIVMSG #c :1"));
    }

    void withoutABudgetEverythingLeaves_data()
    {
        QTest::addColumn<bool>("flood");
        QTest::addColumn<int>("maxBytesPerSec");
        QTest::addColumn<bool>("registered");
        QTest::newRow("protection off, registered") << false << 1000 << true;
        QTest::newRow("protection off, not registered") << false << 1000 << false;
        QTest::newRow("protection on, not yet registered") << true << 1000 << false;
        QTest::newRow("budget 0 is no budget") << true << 0 << true;
        QTest::newRow("1 byte a second is no budget") << true << 1 << true;
        QTest::newRow("a negative rate is no budget") << true << -5 << true;
    }
    void withoutABudgetEverythingLeaves()
    {
        QFETCH(bool, flood);
        QFETCH(int, maxBytesPerSec);
        QFETCH(bool, registered);
        configure(flood, maxBytesPerSec);
        m_form->Connection.Registered = registered;
        m_form->Connection.SentBytes = 5000;
        m_form->ProcessCommand(CommandText::Own(tenLines()));
        m_form->ProcessCommand(CommandText::Own(tenLines()));
        QCOMPARE(linesUpToMarker(0).size(), 20);
        QVERIFY(m_form->Connection.SendQueue.empty());
    }

    void bytesBeforeRegistrationArePaidOffFirst()
    {
        configure(true, 1000);
        m_form->ProcessCommand(CommandText::Own(tenLines())); // registration lines leave at once, counted
        QCOMPARE(m_form->Connection.SentBytes, 1000);
        m_form->Connection.Registered = true;
        m_form->ProcessCommand("JOIN #c");
        QCOMPARE(linesUpToMarker(0).size(), 10);
        QCOMPARE(m_form->Connection.SendQueue.size(), size_t(1));
        m_form->Connection.RefillSendBudget(); // 1000 + the marker's bytes - 500: still owed
        QCOMPARE(m_form->Connection.SendQueue.size(), size_t(1));
        m_form->Connection.RefillSendBudget();
        QVERIFY(m_form->Connection.SendQueue.empty());
        QCOMPARE(linesUpToMarker(11), QList<QByteArray>{"JOIN #c"});
    }

    // The user's own lines leave first, then the lines that follow from them, then the answers
    // to others, each class in the order queued; a follow-on line is not queued twice.
    void ownLinesGoFirstThenFollowOnLinesThenAnswers()
    {
        configure(true, 1000);
        TServerConnection &connection = m_form->Connection;
        connection.Registered = true;
        connection.SentBytes = 600; // the budget of 500 is used up: everything waits
        const auto answer = [&](const std::string &line) {
            TServerConnection::AnswerLines scope(connection);
            return connection.QueueRaw(line);
        };
        const auto followOn = [&](const std::string &line) {
            TServerConnection::FollowOnLines scope(connection);
            return connection.QueueRaw(line);
        };
        using Queued = TServerConnection::Queued;
        QCOMPARE(answer("NOTICE a :1"), Queued::Added);
        QCOMPARE(followOn("JOIN #k"), Queued::Added);
        QVERIFY(connection.SendRaw("MODE #c +m"));
        QCOMPARE(answer("NOTICE a :2"), Queued::Added);
        QCOMPARE(followOn("MODE #k"), Queued::Added);
        QCOMPARE(followOn("JOIN #k"), Queued::Merged);
        m_form->ProcessCommand("JOIN #d");
        QVERIFY(connection.SendRaw("JOIN #d")); // own lines are the user's: never merged
        const std::vector<std::string> order{"MODE #c +m", "JOIN #d", "JOIN #d", "JOIN #k", "MODE #k", "NOTICE a :1", "NOTICE a :2"};
        QCOMPARE(std::vector<std::string>(connection.SendQueue.begin(), connection.SendQueue.end()), order);
        QCOMPARE(connection.SendQueue.Bytes(), size_t(10 + 2 + 2 * (7 + 2) + 7 + 2 + 7 + 2 + 2 * (11 + 2)));
        connection.SentBytes = 0;
        connection.SendLine(std::string());
        QCOMPARE(linesUpToMarker(0), (QList<QByteArray>{"MODE #c +m", "JOIN #d", "JOIN #d", "JOIN #k", "MODE #k",
                                                         "NOTICE a :1", "NOTICE a :2"}));
        QCOMPARE(connection.SendQueue.Bytes(), size_t(0));
        // A line that has left is queued again.
        connection.SentBytes = 600;
        QCOMPARE(followOn("JOIN #k"), Queued::Added);
    }

    // A session with flood protection at 512 bytes a second, in #c with the members a and b whose
    // addresses are not known, and a backlog: about 6 KB of the user's lines waiting (or, with
    // owed, bytes sent before that are still to be paid off).
    void behindSession(bool owed)
    {
        configure(true, 512);
        TServerConnection &connection = m_form->Connection;
        connection.Registered = true;
        connection.CurrentNick = "me";
        connection.ListModes = {"b=367,368"};
        m_form->Settings->WriteBool("Default", "ReJoin", true);
        m_form->Settings->WriteBool("Default", "AutoJoin", true);
        m_form->Settings->WriteBool("Default", "EnableVersionReply", true);
        m_form->Settings->WriteString("Default", "NotifyList", "<alice>");
        m_form->Settings->WriteBool("Default", "EnableAutoAway", true);
        m_form->Settings->WriteInteger("Default", "AutoAwayAfter", 60);
        m_form->Profile.WriteSetting("Default.op", "#c", "*!*@*.example");
        connection.DispatchServerLine(":me!u@h JOIN #c");
        connection.DispatchServerLine(":srv 353 me = #c :me a b");
        connection.DispatchServerLine(":srv 366 me #c :End of /NAMES list.");
        linesUpToMarker(0);
        connection.SentBytes = connection.SendBudget() * 100; // nothing leaves meanwhile
        if (!owed)
            for (int i = 0; i < 60; ++i) // 6 KB of a paste
                QVERIFY(connection.SendRaw("PRIVMSG #c :" + std::to_string(i) + std::string(98 - 15, 'x')));
    }

    // One step of a table row: a server line, or what the main timer does.
    void step(const QString &what)
    {
        TServerConnection &connection = m_form->Connection;
        if (what.startsWith(':')) {
            connection.DispatchServerLine(what.toStdString());
        } else if (what == "walk") {
            connection.RequestNextUserhost();
        } else if (what == "ison" || what == "watch") {
            connection.WatchSupported = what == "watch";
            connection.NotifyRound();
        } else if (what == "away") {
            connection.Online = true;
            connection.IdleSeconds = 1000;
            connection.MaintimerTimer();
        } else {
            QFAIL(qPrintable("no such step: " + what));
        }
    }

    int timesQueued(const std::string &line)
    {
        const SendQueueLines &queue = m_form->Connection.SendQueue;
        return int(std::count(queue.begin(), queue.end(), line));
    }

    // Lines that follow from the user's own actions or settings, made while the queue is behind:
    // each is queued, not dropped, once however often it is made, and it waits behind a line
    // the user sends later.
    void followOnLinesWaitTheirTurn_data()
    {
        QTest::addColumn<QString>("trigger"); // done twice
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("owed"); // no own lines wait
        QTest::addColumn<bool>("gathered"); // the line is made once the queue has caught up
        QTest::newRow("rejoin after a kick") << ":op!o@o.example KICK #c me :out" << "JOIN #c " << false << false;
        QTest::newRow("mode query of a channel joined again") << ":me!u@h JOIN #c" << "MODE #c" << false << false;
        QTest::newRow("mode query of a new channel") << ":me!u@h JOIN #new" << "MODE #new" << false << false;
        QTest::newRow("list-mode query") << ":srv 324 me #c +nt" << "MODE #c +b" << false << false;
        QTest::newRow("own user-mode query") << ":me!u@h MODE me +i" << "mode me" << false << false;
        QTest::newRow("invitation auto-join") << ":n!u@h.example INVITE me #inv" << "JOIN #inv" << false << false;
        QTest::newRow("address walk") << "walk" << "USERHOST a " << false << false;
        QTest::newRow("notify with ISON") << "ison" << "ISON alice " << false << false;
        QTest::newRow("notify with WATCH") << "watch" << "WATCH +alice " << false << false;
        QTest::newRow("automatic away") << "away" << "AWAY :Away" << false << false;
        QTest::newRow("a new query's address") << ":bob!u@h PRIVMSG me :hi" << "USERHOST bob " << true << false;
        // The query's address waits as a query, behind it: no own or follow-on line waits, so the
        // watch is not gathered.
        QTest::newRow("a new query's watch") << ":bob!u@h PRIVMSG me :hi" << "WATCH +bob " << true << false;
    }
    void followOnLinesWaitTheirTurn()
    {
        QFETCH(QString, trigger);
        QFETCH(QString, expected);
        QFETCH(bool, owed);
        QFETCH(bool, gathered);
        behindSession(owed);
        TServerConnection &connection = m_form->Connection;
        connection.WatchSupported = true;
        const qsizetype from = m_server->lines().size();
        step(trigger);
        step(trigger);
        QVERIFY(connection.SendRaw("PRIVMSG #c :later"));
        const std::vector<std::string> queued(connection.SendQueue.begin(), connection.SendQueue.end());
        QCOMPARE(timesQueued(expected.toStdString()), gathered ? 0 : 1);
        const auto at = [&](const std::string &line) { return std::find(queued.begin(), queued.end(), line) - queued.begin(); };
        QVERIFY(at("PRIVMSG #c :later") < at(expected.toStdString()));
        QVERIFY(!connection.FollowOnLinesDropped && !connection.AnswersDropped);

        // It goes out in turn, once, as the main timer drains the queue.
        connection.Online = true;
        connection.SentBytes = 0;
        for (int tick = 0; tick < 100 && !(connection.SendQueue.empty() && connection.WatchChanges.empty()); ++tick)
            connection.MaintimerTimer();
        QCOMPARE(linesUpToMarker(from).count(expected.toUtf8()), 1);
    }

    // A rejoin that waits behind the user's lines is taken back when the user closes the window
    // meanwhile: it would undo the close. The close's PART waits behind the user's lines.
    void closingAWindowTakesBackItsWaitingRejoin()
    {
        behindSession(false);
        TServerConnection &connection = m_form->Connection;
        step(":op!o@o.example KICK #c me :out");
        QCOMPARE(timesQueued("JOIN #c "), 1);
        QVERIFY(findWindow(*m_form, "#c")->CloseWindow());
        QCOMPARE(timesQueued("JOIN #c "), 0);
        QCOMPARE(connection.SendQueue.FollowOnBytes(), size_t(0));
        const std::vector<std::string> queued(connection.SendQueue.begin(), connection.SendQueue.end());
        QCOMPARE(queued.size(), size_t(61)); // the 60 lines typed before it, then the PART
        QCOMPARE(queued.back(), std::string("PART #c"));
    }

    // A JOIN of a channel that waits when its window closes: the user's close takes back every
    // JOIN of it; the server's PART takes back the follow-on ones (a rejoin would undo it) but not
    // one the user sent after the PART (a cycle: part and join again).
    void aWaitingJoinAndTheWindowsClose_data()
    {
        QTest::addColumn<bool>("own"); // the JOIN is the user's own line, not a follow-on one
        QTest::addColumn<QString>("close"); // "user", or the server's line
        QTest::addColumn<bool>("kept");
        QTest::newRow("the user closes it, a rejoin waits") << false << "user" << false;
        QTest::newRow("the user closes it, an own JOIN waits") << true << "user" << false;
        QTest::newRow("the server parts the client, a rejoin waits") << false << ":me!u@h PART #c" << false;
        QTest::newRow("the server parts the client, an own JOIN waits") << true << ":me!u@h PART #c" << true;
        QTest::newRow("the server kicks the client, an own JOIN waits")
            << true << ":op!o@o.example KICK #c me :out" << true;
    }
    void aWaitingJoinAndTheWindowsClose()
    {
        QFETCH(bool, own);
        QFETCH(QString, close);
        QFETCH(bool, kept);
        behindSession(false);
        m_form->Settings->WriteBool("Default", "ReJoin", false); // a kick closes the window
        TServerConnection &connection = m_form->Connection;
        if (own) {
            QVERIFY(connection.SendRaw("JOIN #c"));
        } else {
            TServerConnection::FollowOnLines followOn(connection);
            QVERIFY(connection.SendRaw("JOIN #c"));
        }
        QCOMPARE(timesQueued("JOIN #c"), 1);
        if (close == "user")
            QVERIFY(findWindow(*m_form, "#c")->CloseWindow());
        else
            connection.DispatchServerLine(close.toStdString());
        QVERIFY(!findWindow(*m_form, "#c"));
        QCOMPARE(timesQueued("JOIN #c"), kept ? 1 : 0);
        QCOMPARE(connection.JoinsAsked.count("#c") > 0, own && kept);
    }

    // A channel taken out of a JOIN list that waits (the user's /PART of it) takes its own key
    // with it; the other channels keep theirs, an empty entry of the list keeps its key away from
    // the channels, and the channel is found written in other letters. (The channels have no
    // window: the /PART of a channel with one closes it and sends its PART.)
    void takingAChannelOutOfAJoinListKeepsTheKeys_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("channel");
        QTest::addColumn<QString>("left"); // "" : the line went
        QTest::newRow("an empty entry, the first taken") << "JOIN #a,,#e ka,x,kc" << "#a" << "JOIN #e kc";
        QTest::newRow("an empty entry, the last taken") << "JOIN #a,,#e ka,x,kc" << "#e" << "JOIN #a ka";
        QTest::newRow("other letters, keyed") << "JOIN #Chan,#b kc,kb" << "#chan" << "JOIN #b kb";
        QTest::newRow("other letters, the middle one") << "JOIN #a,#B,#e ka,kb,kc" << "#b" << "JOIN #a,#e ka,kc";
        QTest::newRow("keys fewer than channels") << "JOIN #a,#b,#e ka" << "#A" << "JOIN #b,#e";
        QTest::newRow("an unkeyed channel between keyed ones") << "JOIN #a,#b,#e ka,,kc" << "#a" << "JOIN #b,#e ,kc";
        QTest::newRow("one trailing parameter") << "JOIN :#a,#b ka,kb" << "#A" << "JOIN #b kb";
        QTest::newRow("the only channel") << "JOIN #Only key" << "#only" << "";
    }
    void takingAChannelOutOfAJoinListKeepsTheKeys()
    {
        QFETCH(QString, line);
        QFETCH(QString, channel);
        QFETCH(QString, left);
        behindSession(true);
        TServerConnection &connection = m_form->Connection;
        QVERIFY(connection.SendRaw(line.toStdString()));
        QVERIFY(connection.SendRaw("PRIVMSG #d :after"));
        m_form->ProcessCommand("/PART " + CommandText::Literal(channel.toStdString()));
        QStringList waiting;
        for (const std::string &queued : connection.SendQueue)
            waiting << toQ(queued);
        QStringList expected{"PRIVMSG #d :after"};
        if (!left.isEmpty())
            expected.prepend(left);
        QCOMPARE(waiting, expected);
    }

    // A join list longer than a line (the user's /JOIN, the auto-join) goes as several JOIN lines,
    // each within 512 bytes with CR LF, every channel once and with its key.
    void longJoinListsGoAsSeveralLines_data()
    {
        QTest::addColumn<int>("channels");
        QTest::addColumn<QString>("keys"); // "all", "none", "some" (every third, others empty)
        QTest::addColumn<bool>("followOn"); // queued as the auto-join is
        QTest::newRow("40 channels, no keys") << 40 << "none" << false;
        QTest::newRow("40 channels, each with a key") << 40 << "all" << false;
        QTest::newRow("60 channels, some with a key") << 60 << "some" << false;
        QTest::newRow("an auto-join of 40 channels, some with a key") << 40 << "some" << true;
        QTest::newRow("300 channels, each with a key") << 300 << "all" << false;
    }
    void longJoinListsGoAsSeveralLines()
    {
        QFETCH(int, channels);
        QFETCH(QString, keys);
        QFETCH(bool, followOn);
        configure(false, 0);
        TServerConnection &connection = m_form->Connection;
        connection.Registered = true;
        connection.CurrentNick = "me";
        QStringList names, keyList;
        QMap<QString, QString> expected; // channel -> key ("" none)
        for (int i = 0; i < channels; ++i) {
            const QString name = QStringLiteral("#channel-number-%1").arg(i, 3, 10, QChar('0'));
            const bool keyed = keys == "all" || (keys == "some" && i % 3 == 0);
            const QString key = keyed ? QStringLiteral("key%1").arg(i) : QString();
            names << name;
            keyList << key;
            expected[name] = key;
        }
        while (!keyList.isEmpty() && keyList.last().isEmpty())
            keyList.removeLast();
        const std::string command = "/JOIN " + fromQ(names.join(',') + (keyList.isEmpty() ? "" : " " + keyList.join(',')));
        QVERIFY(command.size() > 600);
        const qsizetype from = m_server->lines().size();
        if (followOn) {
            TServerConnection::AskedJoinLines asked(connection);
            m_form->ProcessCommand(CommandText::Own(command));
        } else {
            m_form->ProcessCommand(CommandText::Own(command));
        }
        const QList<QByteArray> lines = linesUpToMarker(from);
        QVERIFY(lines.size() > 1);
        QMap<QString, QString> joined;
        for (const QByteArray &line : lines) {
            QVERIFY2(line.size() + 2 <= 512, line.constData());
            QVERIFY(line.startsWith("JOIN "));
            const QList<QByteArray> params = line.mid(5).trimmed().split(' ');
            const QList<QByteArray> lineNames = params[0].split(','), lineKeys = params.size() > 1 ? params[1].split(',') : QList<QByteArray>();
            for (qsizetype i = 0; i < lineNames.size(); ++i) {
                QVERIFY2(!joined.contains(lineNames[i]), lineNames[i].constData());
                joined[lineNames[i]] = i < lineKeys.size() ? QString(lineKeys[i]) : QString();
            }
        }
        QCOMPARE(joined, expected);
        for (const QString &name : names) // asked for, each of them
            QVERIFY(connection.JoinsAsked.count(name.toStdString()) > 0);
    }

    // The user leaves a channel (closes its window, or /PART of it) while lines wait: the lines
    // typed into it before leave before the PART; what is left of a paste to it is taken back
    // (nothing of it would reach the channel after the PART), which the status window and the
    // channel's log say. Lines of the paste to other targets, and other commands, still go.
    void leavingAChannelTakesBackWhatIsLeftOfAPaste_data()
    {
        QTest::addColumn<QString>("leave"); // "close", or the typed command
        QTest::addColumn<QString>("line");  // one line of the paste
        QTest::addColumn<bool>("kept");
        struct Row
        {
            const char *name, *line;
            bool kept;
        };
        const Row rows[] = {
            {"message", "PRIVMSG #c :more", false},
            {"notice", "NOTICE #c :note", false},
            {"action", "PRIVMSG #c :\x01" "ACTION waves\x01", false},
            {"other letter case", "privmsg #C :typed", false},
            {"another channel", "PRIVMSG #d :elsewhere", true},
            {"a nick", "PRIVMSG bob :hi", true},
            {"a channel whose name starts the same", "PRIVMSG #cc :hi", true},
            {"several targets", "PRIVMSG #c,#d :both", true},
            {"another command", "MODE #c +m", true},
        };
        for (const char *leave : {"close", "/PART #c"})
            for (const Row &row : rows)
                QTest::addRow("%s, %s", leave, row.name) << QString(leave) << QString(row.line) << row.kept;
    }
    void leavingAChannelTakesBackWhatIsLeftOfAPaste()
    {
        QFETCH(QString, leave);
        QFETCH(QString, line);
        QFETCH(bool, kept);
        QTemporaryDir logs;
        m_form->Settings->WriteString("Global", "LogDir", "<" + logs.path().toStdString() + ">");
        m_form->Settings->WriteBool("Default", "Logging", true);
        behindSession(true); // nothing leaves meanwhile
        TServerConnection &connection = m_form->Connection;
        QVERIFY(connection.SendRaw("PRIVMSG #c :typed before"));
        {
            TServerConnection::PastedLines paste(connection);
            QVERIFY(connection.SendRaw("PRIVMSG #c :pasted 1"));
            QVERIFY(connection.SendRaw(line.toStdString()));
            QVERIFY(connection.SendRaw("PRIVMSG #c :pasted 2"));
        }
        QVERIFY(connection.SendRaw("NOTICE #c :typed after the paste"));
        QVERIFY(connection.SendRaw("PRIVMSG #d :after"));
        const qsizetype from = m_server->lines().size();
        if (leave == "close")
            QVERIFY(findWindow(*m_form, "#c")->CloseWindow());
        else
            m_form->ProcessCommand(CommandText::Own(leave.toStdString()));
        QVERIFY(!findWindow(*m_form, "#c"));
        QList<QByteArray> expected{"PRIVMSG #c :typed before"};
        if (kept)
            expected << line.toUtf8();
        expected << "NOTICE #c :typed after the paste" << "PRIVMSG #d :after" << "PART #c";
        size_t bytes = 0;
        for (const QByteArray &waiting : expected)
            bytes += size_t(waiting.size()) + 2;
        QCOMPARE(connection.SendQueue.OwnBytes(), bytes);
        // A JOIN typed after the close (a cycle) goes after the PART.
        QVERIFY(connection.SendRaw("JOIN #c"));
        expected << "JOIN #c";
        connection.SentBytes = 0;
        m_form->Settings->WriteBool("Default", "EnableFloodProtection", false);
        connection.SendLine(std::string());
        QCOMPARE(linesUpToMarker(from), expected);

        const std::string said = m_form->Profile.Lang(Text::ChannelLinesNotSent, "#c", kept ? 2 : 3);
        QCOMPARE(timesShown(said), 1);
        QDirIterator found(logs.path(), {"#c.txt"}, QDir::Files, QDirIterator::Subdirectories);
        QVERIFY(found.hasNext());
        QFile log(found.next());
        QVERIFY(log.open(QIODevice::ReadOnly));
        QVERIFY(log.readAll().contains(QByteArray::fromStdString(said)));
    }

    // A multi-line paste into a channel window marks its lines as a paste's: closing the window
    // takes back what still waits of it, and a line typed after it still leaves, before the PART.
    void aPasteIntoTheWindowIsTakenBackByItsClose()
    {
        behindSession(true);
        TServerConnection &connection = m_form->Connection;
        TMDIChild *w = findWindow(*m_form, "#c");
        w->EditPasteText = [](std::string &) { return true; }; // the editor sends the text unchanged
        w->PasteMultiline("one\ntwo\n/notice #c three");
        w->SendInput("typed");
        QCOMPARE(timesQueued("PRIVMSG #c :one"), 1);
        QVERIFY(w->CloseWindow());
        const std::vector<std::string> queued(connection.SendQueue.begin(), connection.SendQueue.end());
        QCOMPARE(queued, (std::vector<std::string>{"PRIVMSG #c :typed", "PART #c"}));
        QCOMPARE(timesShown(m_form->Profile.Lang(Text::ChannelLinesNotSent, "#c", 3)), 1);
    }

    // /PART of a channel without a window takes the user out of it: a JOIN of it that still
    // waits is taken back, and nothing goes; a JOIN that has left unanswered, a channel held back
    // without a window, and a channel the client knows nothing of get the PART.
    void partOfAChannelWithoutAWindow_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QList<QByteArray>>("expected"); // after what "before" sent
        QTest::newRow("its JOIN waits") << "waiting JOIN" << QList<QByteArray>{};
        QTest::newRow("its JOIN has left, no answer yet") << "JOIN left" << QList<QByteArray>{"PART #x"};
        QTest::newRow("held back without a window") << "held" << QList<QByteArray>{"PART #x"};
        QTest::newRow("unknown to the client") << "nothing" << QList<QByteArray>{"PART #x"};
    }
    void partOfAChannelWithoutAWindow()
    {
        QFETCH(QString, before);
        QFETCH(QList<QByteArray>, expected);
        configure(true, 512);
        TServerConnection &connection = m_form->Connection;
        connection.Registered = true;
        connection.CurrentNick = "me";
        if (before == "waiting JOIN") {
            connection.SentBytes = connection.SendBudget() * 100;
            m_form->ProcessCommand("JOIN #x");
            QCOMPARE(timesQueued("JOIN #x"), 1);
        } else if (before == "JOIN left") {
            m_form->ProcessCommand("JOIN #x");
        } else if (before == "held") {
            connection.MaxChannelWindows = 0;
            connection.DispatchServerLine(":me!u@h JOIN #x"); // the server joins the client by itself
            QCOMPARE(connection.HeldChannels.count("#x"), size_t(1));
        }
        QVERIFY(!findWindow(*m_form, "#x"));
        linesUpToMarker(0);
        const qsizetype from = m_server->lines().size();
        m_form->ProcessCommand(CommandText::Own("/PART #x"));
        QCOMPARE(connection.HeldChannels.count("#x"), size_t(0));
        QVERIFY(connection.SendQueue.empty());
        connection.SentBytes = 0;
        connection.RefillSendBudget();
        QCOMPARE(linesUpToMarker(from), expected);
        if (before == "JOIN left") {
            // The answers come in the order sent: the window the JOIN opens goes with the PART.
            connection.DispatchServerLine(":me!u@h JOIN #x");
            connection.DispatchServerLine(":me!u@h PART #x");
            QVERIFY(!findWindow(*m_form, "#x"));
            QCOMPARE(linesUpToMarker(from).count("PART #x"), 1); // and no second one
        }
    }

    // Automatic away (with a nick change) waits behind a paste, and the user comes back after
    // none, one or both of its lines have left, before or after the server answered the nick
    // change: on the wire the user ends present under the own nick, and once the server has
    // answered every nick change the client shows the same. Away lines that still wait are taken
    // back; when none had left, nothing needs undoing.
    void comingBackWhileAwayWaits_data()
    {
        QTest::addColumn<bool>("manual"); // the user's own /AWAY instead of automatic away
        QTest::addColumn<bool>("nickChange"); // the profile changes the nick while away
        QTest::addColumn<int>("left"); // away lines that left before the return
        QTest::addColumn<bool>("answered"); // the server answered the nick change before the return
        QTest::addColumn<QStringList>("wire"); // the nick and away lines that went out, in order
        QTest::newRow("none left") << false << true << 0 << false << QStringList{};
        QTest::newRow("the nick change left, answered")
            << false << true << 1 << true << QStringList{"NICK me_away", "AWAY", "NICK me"};
        QTest::newRow("the nick change left, not answered")
            << false << true << 1 << false << QStringList{"NICK me_away", "AWAY", "NICK me"};
        QTest::newRow("both left, answered")
            << false << true << 2 << true << QStringList{"NICK me_away", "AWAY :Away", "AWAY", "NICK me"};
        QTest::newRow("both left, not answered")
            << false << true << 2 << false << QStringList{"NICK me_away", "AWAY :Away", "AWAY", "NICK me"};
        QTest::newRow("without a nick change") << false << false << 1 << false << QStringList{"AWAY :Away", "AWAY"};
        // The user's own away: its lines are the user's and wait in turn; the way back goes after.
        QTest::newRow("own away, the nick change left, not answered")
            << true << true << 1 << false << QStringList{"NICK me_away", "AWAY :gone", "AWAY", "NICK me"};
        QTest::newRow("own away, both left, not answered")
            << true << true << 2 << false << QStringList{"NICK me_away", "AWAY :gone", "AWAY", "NICK me"};
    }
    void comingBackWhileAwayWaits()
    {
        QFETCH(bool, manual);
        QFETCH(bool, nickChange);
        QFETCH(int, left);
        QFETCH(bool, answered);
        QFETCH(QStringList, wire);
        m_form->Settings->WriteBool("Default", "ChangeNickOnAway", nickChange);
        m_form->Settings->WriteString("Default", "ChangeNickTo", "<me_away>");
        behindSession(false);
        TServerConnection &connection = m_form->Connection;
        const qsizetype from = m_server->lines().size();
        if (manual)
            m_form->ProcessCommand("/AWAY gone");
        else
            step("away");
        QVERIFY(connection.IsAway);
        std::vector<std::string> awayLines;
        std::copy_if(connection.SendQueue.begin(), connection.SendQueue.end(), std::back_inserter(awayLines),
                     [](const std::string &line) { return line.starts_with("NICK ") || line.starts_with("AWAY "); });
        QCOMPARE(int(awayLines.size()), nickChange ? 2 : 1);
        // The paste goes out, then as many of the away lines as the row says.
        const auto waiting = [&](const std::string &line) { return timesQueued(line) > 0; };
        while (int(std::count_if(awayLines.begin(), awayLines.end(), waiting)) > int(awayLines.size()) - left) {
            connection.SentBytes = connection.SendBudget(); // one line leaves
            connection.SendLine(std::string());
        }
        // The server answers each nick change in turn, as it takes them.
        std::string serverNick = "me";
        int answers = 0;
        const auto answerNickChanges = [&](const QList<QByteArray> &lines) {
            QStringList nicks;
            for (const QByteArray &line : lines)
                if (line.startsWith("NICK "))
                    nicks << QString::fromUtf8(line.mid(5).trimmed());
            for (; answers < nicks.size(); ++answers) {
                connection.DispatchServerLine(":" + serverNick + "!u@h NICK " + nicks[answers].toStdString());
                serverNick = nicks[answers].toStdString();
            }
        };
        if (answered)
            answerNickChanges(linesUpToMarker(from));

        m_form->ProcessCommand("/AWAY");
        QVERIFY(!connection.IsAway);
        for (int tick = 0; tick < 100 && !connection.SendQueue.empty(); ++tick)
            connection.SentBytes = 0, connection.SendLine(std::string());
        const QList<QByteArray> lines = linesUpToMarker(from);
        QStringList sent;
        for (const QByteArray &line : lines)
            if (line.startsWith("NICK") || line.startsWith("AWAY"))
                sent << QString::fromUtf8(line.trimmed());
        QCOMPARE(sent, wire);
        answerNickChanges(lines);
        QCOMPARE(serverNick, std::string("me"));
        QCOMPARE(connection.CurrentNick, std::string("me"));
        QVERIFY(!connection.IsAway);
        QVERIFY(NickListFind(findWindow(*m_form, "#c")->NickList, "me"));
        QVERIFY(!NickListFind(findWindow(*m_form, "#c")->NickList, "me_away"));
    }

    // The lag probe waits behind a paste while the own nick changes: it goes only to the nick the
    // server has confirmed. While an own nick change has gone out without an answer it does not
    // leave (the server may know the client by the new nick, or refuse it and leave the nick to
    // someone else); any answer ends the wait (a refusal that does not name the nick, a cut nick),
    // a rename by the server does not, and a change never answered stops holding it after a while.
    // Its return measures the lag.
    void theProbeGoesOnlyToTheConfirmedNick_data()
    {
        QTest::addColumn<QString>("change"); // after the probe was queued
        QTest::addColumn<QStringList>("replies"); // the server's lines once the NICK line has left
        QTest::addColumn<bool>("answered"); // the probe leaves before the wait runs out
        QTest::addColumn<QString>("probeTo");
        const QString inUse = ":srv 433 me other :Nickname is already in use";
        QTest::newRow("the change answered while it waited") << ":me!u@h NICK other" << QStringList() << true << "other";
        QTest::newRow("the change gone ahead, not answered") << "NICK other" << QStringList() << false << "me";
        QTest::newRow("the change answered") << "NICK other" << QStringList{":me!u@h NICK other"} << true << "other";
        QTest::newRow("the change refused") << "NICK other" << QStringList{inUse} << true << "me";
        QTest::newRow("a refusal naming another nick")
            << "NICK other" << QStringList{":srv 433 me third :Nickname is already in use"} << true << "me";
        QTest::newRow("banned on a channel (435)")
            << "NICK other" << QStringList{":srv 435 me other #c :Cannot change nickname while banned on channel"}
            << true << "me";
        QTest::newRow("447 without the nick")
            << "NICK other" << QStringList{":srv 447 me :Can't change nickname while on #n (+N is set)"} << true << "me";
        QTest::newRow("restricted (484)") << "NICK other" << QStringList{":srv 484 me :Your connection is restricted!"}
                                          << true << "me";
        QTest::newRow("a 437 about a channel answers a join")
            << "NICK other" << QStringList{":srv 437 me #c :Channel is temporarily unavailable"} << false << "me";
        QTest::newRow("cut to the server's length")
            << "NICK averyveryverylongnick" << QStringList{":me!u@h NICK averyvery"} << true << "averyvery";
        QTest::newRow("renamed by the server, then answered")
            << "NICK other" << QStringList{":me!u@h NICK Guest1", ":Guest1!u@h NICK other"} << true << "other";
        QTest::newRow("renamed by the server, then refused")
            << "NICK other" << QStringList{":me!u@h NICK Guest1", ":srv 433 Guest1 other :Nickname is already in use"}
            << true << "Guest1";
        QTest::newRow("renamed by the server, the change not answered")
            << "NICK other" << QStringList{":me!u@h NICK Guest1"} << false << "Guest1";
    }
    void theProbeGoesOnlyToTheConfirmedNick()
    {
        QFETCH(QString, change);
        QFETCH(QStringList, replies);
        QFETCH(bool, answered);
        QFETCH(QString, probeTo);
        behindSession(false);
        TServerConnection &connection = m_form->Connection;
        int64_t now = 1000000;
        connection.SteadyMs = [&now] { return now; };
        const qsizetype from = m_server->lines().size();
        connection.LagTicks = 1;
        connection.MaintimerTimer();
        QCOMPARE(connection.ProbeLinesWaiting.size(), size_t(1));
        if (change.startsWith(':')) {
            connection.DispatchServerLine(change.toStdString());
        } else {
            QVERIFY(connection.SendRaw(change.toStdString())); // the user's own: ahead of the probe
            // One line at a time, until the nick change has left.
            while (timesQueued(change.toStdString()) > 0) {
                connection.SentBytes = connection.SendBudget();
                connection.SendLine(std::string());
            }
        }
        // The main timer's ticks with the budget paid off, until the queue is empty.
        const auto ticks = [&] {
            for (int tick = 0; tick < 100 && (tick < 4 || !connection.SendQueue.empty()); ++tick) {
                connection.SentBytes = 0;
                connection.MaintimerTimer();
                connection.SendLine(std::string());
            }
        };
        // The probes that went out: none to any nick but probeTo.
        const auto probes = [&] {
            QList<QByteArray> sent;
            for (const QByteArray &line : linesUpToMarker(from))
                if (line.contains("\x01PING "))
                    sent.append(line);
            return sent;
        };
        const QByteArray wanted = "PRIVMSG " + probeTo.toUtf8() + " :\x01PING ";
        ticks();
        for (const QString &reply : replies) {
            connection.DispatchServerLine(reply.toStdString());
            ticks();
            for (const QByteArray &probe : probes())
                QVERIFY2(probe.startsWith(wanted), probe.constData());
        }
        QCOMPARE(probes().size(), answered ? 1 : 0);
        // A change without an answer holds the probe no longer than a while.
        now += TServerConnection::NickAnswerWaitMs;
        ticks();
        const QList<QByteArray> sent = probes();
        QCOMPARE(sent.size(), 1);
        QVERIFY2(sent.front().startsWith(wanted), sent.front().constData());

        // The server has the nick the probe went to; its return measures the lag.
        QCOMPARE(connection.CurrentNick, probeTo.toStdString());
        connection.LagTicks = 5;
        connection.DispatchServerLine(":" + probeTo.toStdString() + "!u@h " + sent.front().toStdString());
        QCOMPARE(connection.LagTicks, 120);
    }

    // The lag probe's away reply is due from the moment the probe leaves the queue, and only when
    // the server has the user away by then: a 301 about the own nick before (the user's WHOIS of
    // oneself) is shown.
    void theProbesAwayReplyIsDueWhenTheProbeLeaves_data()
    {
        QTest::addColumn<bool>("automatic"); // away comes from automatic away in the probe's tick
        QTest::addColumn<bool>("probeLeft"); // the queue has drained before the 301 comes
        QTest::addColumn<bool>("shown");
        QTest::newRow("the probe still waits") << false << false << true;
        QTest::newRow("the probe has left") << false << true << false;
        QTest::newRow("away went out after the probe") << true << true << true;
    }
    void theProbesAwayReplyIsDueWhenTheProbeLeaves()
    {
        QFETCH(bool, automatic);
        QFETCH(bool, probeLeft);
        QFETCH(bool, shown);
        behindSession(false);
        TServerConnection &connection = m_form->Connection;
        connection.IsAway = !automatic;
        connection.Online = automatic;
        connection.IdleSeconds = automatic ? 1000 : 0;
        connection.LagTicks = 1;
        connection.MaintimerTimer();
        QCOMPARE(connection.IsAway, true);
        QCOMPARE(std::count_if(connection.SendQueue.begin(), connection.SendQueue.end(),
                               [](const std::string &line) { return line.starts_with("PRIVMSG me :\x01PING "); }),
                 1);
        if (probeLeft)
            for (int tick = 0; tick < 100 && !connection.SendQueue.empty(); ++tick)
                connection.SentBytes = 0, connection.SendLine(std::string());
        connection.DispatchServerLine(":srv 301 me me :gone");
        QCOMPARE(timesShown(m_form->Profile.Lang(Text::UserAway, "me", "gone")), shown ? 1 : 0);
    }

    // Answers to others are not dropped because the user's own lines wait: only their own
    // backlog counts.
    void answersAreNotDroppedForTheUsersLines_data()
    {
        QTest::addColumn<QString>("trigger");
        QTest::addColumn<QString>("expected");
        QTest::newRow("CTCP answer") << ":n1!u@h1.example PRIVMSG me :\x01VERSION\x01" << "NOTICE n1 :\x01VERSION";
        QTest::newRow("auto-op of a joiner") << ":n1!u@h1.example JOIN #c" << "MODE #c +o n1";
    }
    void answersAreNotDroppedForTheUsersLines()
    {
        QFETCH(QString, trigger);
        QFETCH(QString, expected);
        behindSession(false);
        TServerConnection &connection = m_form->Connection;
        connection.SteadyMs = [] { return int64_t(1000000); };
        step(trigger);
        const std::string wanted = expected.toStdString();
        QVERIFY(std::any_of(connection.SendQueue.begin(), connection.SendQueue.end(),
                            [&](const std::string &line) { return line.starts_with(wanted); }));
        QVERIFY(!connection.AnswersDropped);
    }

    // Follow-on lines beyond their bound (a server that invites to ever new channels with
    // auto-join on): what was not queued does not count as done, and is made again once there
    // is room.
    void followOnLinesNotQueuedAreNotDone_data()
    {
        QTest::addColumn<QString>("trigger");
        QTest::addColumn<QString>("expected");
        QTest::newRow("address walk") << "walk" << "USERHOST a ";
        QTest::newRow("notify with ISON") << "ison" << "ISON alice ";
        QTest::newRow("notify with WATCH") << "watch" << "WATCH +alice ";
        QTest::newRow("automatic away") << "away" << "AWAY :Away";
        QTest::newRow("list-mode query") << ":srv 324 me #c +nt" << "MODE #c +b";
    }
    void followOnLinesNotQueuedAreNotDone()
    {
        QFETCH(QString, trigger);
        QFETCH(QString, expected);
        behindSession(true);
        TServerConnection &connection = m_form->Connection;
        for (int i = 0; connection.SendQueue.FollowOnBytes() < TServerConnection::DefaultMaxFollowOnQueueBytes; ++i) {
            TServerConnection::FollowOnLines followOn(connection);
            std::string line = "JOIN #f" + std::to_string(i);
            QVERIFY(connection.SendRaw(line + std::string(1022 - line.size(), 'x'))); // 1 KiB on the wire
        }
        const size_t full = connection.SendQueue.size();
        step(trigger);
        QCOMPARE(connection.SendQueue.size(), full);
        QVERIFY(connection.FollowOnLinesDropped);
        step(trigger);
        const std::string told = m_form->Profile.Lang(Text::FollowOnLinesDropped, std::string()).substr(0, 40);
        QCOMPARE(timesShown(told), 1);
        QCOMPARE(connection.PendingUserhost + connection.IsonRepliesPending, 0); // no reply awaited
        QVERIFY(!connection.IsAway);

        // Once there is room, the same step makes the line again.
        connection.SendQueue.clear();
        step(trigger);
        QCOMPARE(timesQueued(expected.toStdString()), 1);
    }

    // Bursts from a crowd on the server that each make the client answer on its own, with flood
    // protection on at 512 bytes a second: what waits stays within a few seconds of the budget,
    // the status window says once what was dropped, the server's PING is answered at once, and a
    // line the user types afterwards leaves before every automatic one still waiting.
    void automaticAnswersStayBounded_data()
    {
        QTest::addColumn<QString>("burst"); // %1 is the burst's counter
        QTest::addColumn<int>("maxAnswers"); // automatic lines at most, sent or waiting; 0: any
        QTest::addColumn<int>("notice");
        const int ctcp = CtcpFloodGuard::Burst, flood = int(Text::CtcpFlood), dropped = int(Text::AutomaticLinesDropped);
        QTest::newRow("CTCP PING from many hosts") << ":n%1!u@h%1.example PRIVMSG me :\x01PING %1\x01" << ctcp << flood;
        QTest::newRow("CTCP VERSION to the channel") << ":n%1!u@h%1.example PRIVMSG #c :\x01VERSION\x01" << ctcp << flood;
        QTest::newRow("joins of auto-op members") << ":n%1!u@h%1.example JOIN #c" << 0 << dropped;
    }
    void automaticAnswersStayBounded()
    {
        QFETCH(QString, burst);
        QFETCH(int, maxAnswers);
        QFETCH(int, notice);
        configure(true, 512);
        TServerConnection &connection = m_form->Connection;
        const int budget = connection.SendBudget();
        connection.SteadyMs = [] { return int64_t(1000000); }; // the CTCP budget does not refill meanwhile
        connection.Registered = true;
        connection.CurrentNick = "me";
        m_form->Settings->WriteBool("Default", "EnablePingReply", true);
        m_form->Settings->WriteBool("Default", "EnableVersionReply", true);
        m_form->Settings->WriteBool("Default", "AutoJoin", true);
        m_form->Profile.WriteSetting("Default.op", "#c", "*!*@*.example");
        connection.DispatchServerLine(":me!u@h JOIN #c");
        linesUpToMarker(0); // what the join sent has arrived
        const qsizetype from = m_server->lines().size();

        for (int i = 0; i < 400; ++i)
            connection.DispatchServerLine(burst.arg(i).toStdString());
        size_t waiting = 0;
        for (const std::string &line : connection.SendQueue)
            waiting += line.size() + 2;
        QVERIFY2(waiting <= size_t(budget * TServerConnection::AutomaticWaitTicks + 100), std::to_string(waiting).c_str());
        const QList<QByteArray> before = linesUpToMarker(from); // the marker is a PONG: it left at once
        if (maxAnswers > 0)
            QVERIFY2(before.size() + qsizetype(connection.SendQueue.size()) <= maxAnswers,
                     (before.join('|') + " queued " + QByteArray::number(qsizetype(connection.SendQueue.size()))).constData());
        const std::string told = m_form->Profile.Lang(TextNumber(notice), std::string()).substr(0, 40);
        QCOMPARE(timesShown(told), 1);

        // The user's own line goes ahead of what still waits.
        connection.SentBytes = budget * 4;
        m_form->ProcessCommand("MODE #c +m");
        QCOMPARE(connection.SendQueue.front(), std::string("MODE #c +m"));
        for (int tick = 0; tick < 100 && !connection.SendQueue.empty(); ++tick)
            connection.RefillSendBudget();
        QVERIFY(connection.SendQueue.empty());
        const QList<QByteArray> after = linesUpToMarker(from + before.size() + 1);
        QVERIFY(!after.isEmpty());
        QCOMPARE(after.first(), QByteArray("MODE #c +m"));
    }

    // A peer that is offered a file answers with thousands of DCC RESUME lines for the offered
    // port, with flood protection on at 512 bytes a second: a repeat of the position accepted
    // gets no second ACCEPT and no second status line, the ACCEPTs are answers (dropped while
    // their own backlog is behind, never ahead of the user's lines), and the /MSG and /JOIN the
    // user types afterwards leave at once (after the first refill, when the answers that went
    // out before them have used up this tick's budget).
    void resumeFloodHoldsBackNothingTheUserTypes_data()
    {
        QTest::addColumn<bool>("samePosition");
        QTest::addColumn<int>("refills"); // before the user's lines have left
        QTest::newRow("the same position") << true << 0;
        QTest::newRow("a new position each time") << false << 1;
    }
    void resumeFloodHoldsBackNothingTheUserTypes()
    {
        QFETCH(bool, samePosition);
        QFETCH(int, refills);
        configure(true, 512);
        writeDccProfile(*m_form, m_form->Profile.Name);
        TServerConnection &connection = m_form->Connection;
        connection.Registered = true;
        connection.CurrentNick = "me";
        QTemporaryDir files;
        const QString path = files.filePath(QStringLiteral("offered.bin"));
        QVERIFY(writeFile(path, QByteArray(100000, 'f')));
        m_form->ProcessCommand("/DCC SEND carol " + CommandText::Literal(fromQ(path)));
        QCOMPARE(m_form->Dcc->OpenTransfers().size(), size_t(1));
        const std::string port = m_form->Dcc->OpenTransfers()[0]->PortText;
        const qsizetype from = m_server->lines().size();

        for (int i = 0; i < 5000; ++i)
            connection.DispatchServerLine(":carol!u@h.example PRIVMSG me :\x01" "DCC RESUME offered.bin " + port + " "
                                          + std::to_string(samePosition ? 1000 : 1000 + i) + "\x01");
        QVERIFY2(connection.SendQueue.AnswerBytes() <= size_t(connection.SendBudget() * TServerConnection::AutomaticWaitTicks + 100),
                 std::to_string(connection.SendQueue.AnswerBytes()).c_str());
        QCOMPARE(connection.SendQueue.OwnBytes(), size_t(0));
        if (samePosition) {
            QCOMPARE(timesShown("Resuming offered.bin at byte"), 1);
            QCOMPARE(connection.SendQueue.size(), size_t(0));
        }

        m_form->ProcessCommand("/MSG carol still there?");
        m_form->ProcessCommand("/JOIN #x");
        for (int i = 0; i < refills; ++i)
            connection.RefillSendBudget();
        const QList<QByteArray> sent = linesUpToMarker(from);
        const auto at = [&](const QByteArray &line) {
            return std::find_if(sent.begin(), sent.end(), [&](const QByteArray &s) { return s.trimmed() == line; }) - sent.begin();
        };
        QVERIFY2(at("PRIVMSG carol :still there?") < sent.size() && at("JOIN #x") < sent.size(),
                 sent.join('|').left(2000).constData());
        const qsizetype accepts = std::count_if(sent.begin(), sent.end(), [](const QByteArray &line) {
            return line.contains("DCC ACCEPT");
        });
        QVERIFY(accepts >= 1);
        if (samePosition)
            QCOMPARE(accepts, qsizetype(1));
        // No ACCEPT still waiting went ahead of them.
        for (const std::string &line : connection.SendQueue)
            QVERIFY2(line.find("DCC ACCEPT") != std::string::npos, line.c_str());
    }

    // The user's own lines are never dropped unannounced: they wait up to a large bound, and
    // beyond it the status window says once that lines are not sent.
    void ownLinesWaitUpToTheirBound()
    {
        configure(true, 512);
        TServerConnection &connection = m_form->Connection;
        connection.Registered = true;
        connection.SentBytes = 1 << 30; // nothing leaves
        const std::string line = "PRIVMSG #c :" + std::string(1022 - 12, 'x'); // 1 KiB on the wire
        const size_t fit = TServerConnection::DefaultMaxOwnQueueBytes / 1024;
        int dropped = 0;
        for (size_t i = 0; i < fit + 20; ++i)
            dropped += connection.SendRaw(line) ? 0 : 1;
        QCOMPARE(connection.SendQueue.size(), fit);
        QCOMPARE(dropped, 20);
        const std::string told = m_form->Profile.Lang(Text::SendQueueFull, std::to_string(TServerConnection::DefaultMaxOwnQueueBytes));
        QCOMPARE(timesShown(told), 1);
        // Once the queue has drained, lines are taken again and an overflow is told again.
        connection.SentBytes = 0;
        while (!connection.SendQueue.empty())
            connection.RefillSendBudget(), connection.SentBytes = 0;
        QVERIFY(connection.SendRaw(line));
        QVERIFY(!connection.OwnLinesDropped);
    }

    // A QUIT leaves at once, ahead of every waiting line and whatever the budget: the link ends
    // after it, and behind the queue the quit time-out closed the link before the QUIT (with its
    // message) had left. What waits is given up, and the user is told how many of their own
    // lines were not sent.
    void aQuitLeavesAheadOfTheQueue_data()
    {
        QTest::addColumn<QByteArray>("quit"); // typed, or "Exit"
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<int>("own"); // the user's lines waiting
        QTest::newRow("/QUIT during a paste") << QByteArray("/QUIT bye") << QByteArray("QUIT :bye") << 30;
        QTest::newRow("Exit") << QByteArray("Exit") << QByteArray("QUIT :see you") << 30;
        QTest::newRow("a raw QUIT") << QByteArray("quit :bye") << QByteArray("quit :bye") << 1;
        QTest::newRow("only the client's lines wait") << QByteArray("/QUIT") << QByteArray("QUIT :see you") << 0;
    }
    void aQuitLeavesAheadOfTheQueue()
    {
        QFETCH(QByteArray, quit);
        QFETCH(QByteArray, sent);
        QFETCH(int, own);
        configure(true, 512);
        m_form->Settings->WriteString("Default", "QuitMessage", "<see you>");
        TServerConnection &connection = m_form->Connection;
        connection.Registered = true;
        connection.SentBytes = 1 << 20; // nothing leaves for a long time
        for (int i = 0; i < own; ++i)
            m_form->ProcessCommand(CommandText::Own("PRIVMSG #c :" + std::to_string(i) + std::string(400, 'x')));
        connection.SendQueue.PushFollowOn("MODE #c");
        connection.SendQueue.PushAnswer("NOTICE bob :\x01VERSION Tova\x01");
        QCOMPARE(connection.SendQueue.size(), size_t(own + 2));
        const qsizetype from = m_server->lines().size();

        if (!quit.startsWith("quit"))
            static_cast<ScriptedPrompts &>(m_form->prompts()).answerYes(); // the quit question
        if (quit == "Exit")
            m_form->ExitProgram();
        else
            m_form->ProcessCommand(CommandText::Own(quit.toStdString()));
        QCOMPARE(linesUpToMarker(from), QList<QByteArray>{sent});
        QVERIFY(connection.SendQueue.empty());
        const std::string told = m_form->Profile.Lang(Text::LinesGivenUpForQuit, std::to_string(own));
        QCOMPARE(timesShown(told), own > 0 ? 1 : 0);
    }

    void refillPaysOffAndStopsAtZero_data()
    {
        QTest::addColumn<int>("maxBytesPerSec");
        QTest::addColumn<int>("owed");
        QTest::addColumn<int>("left");
        QTest::newRow("pays one tick") << 1000 << 1200 << 700;
        QTest::newRow("never below 0") << 1000 << 300 << 0;
        QTest::newRow("odd rate cut") << 5 << 10 << 8;
        QTest::newRow("no budget owes nothing") << 0 << 123456 << 0;
    }
    void refillPaysOffAndStopsAtZero()
    {
        QFETCH(int, maxBytesPerSec);
        QFETCH(int, owed);
        QFETCH(int, left);
        configure(false, maxBytesPerSec);
        m_form->Connection.SentBytes = owed;
        m_form->Connection.RefillSendBudget();
        QCOMPARE(m_form->Connection.SentBytes, left);
    }

    void aLineEndsAtItsFirstLineBreakOrNul_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QByteArray>("sent");
        QTest::newRow("CR LF") << QByteArray("PRIVMSG a :b\r\nQUIT") << QByteArray("PRIVMSG a :b");
        QTest::newRow("LF") << QByteArray("PRIVMSG a :b\nQUIT") << QByteArray("PRIVMSG a :b");
        QTest::newRow("CR") << QByteArray("PRIVMSG a :b\rQUIT") << QByteArray("PRIVMSG a :b");
        QTest::newRow("NUL") << QByteArray("PRIVMSG a :b\0QUIT", 17) << QByteArray("PRIVMSG a :b");
        QTest::newRow("other bytes pass") << QByteArray("PRIVMSG a :\x01\x02\xff\x7f") << QByteArray("PRIVMSG a :\x01\x02\xff\x7f");
    }
    void aLineEndsAtItsFirstLineBreakOrNul()
    {
        QFETCH(QByteArray, line);
        QFETCH(QByteArray, sent);
        configure(false, 0);
        m_form->Connection.SentBytes = 0;
        m_form->Connection.SendLine(line.toStdString());
        QCOMPARE(m_form->Connection.SentBytes, int(sent.size()) + 2);
        m_form->Connection.SendRaw(line.toStdString());
        QCOMPARE(linesUpToMarker(0), (QList<QByteArray>{sent, sent}));
        QCOMPARE(m_server->received().left(sent.size() + 2), sent + "\r\n");
    }

    void anEmptyQueuedLineHoldsNothingBack()
    {
        m_form->Connection.SendQueue = {"", "\r\nQUIT", "AFTER"};
        m_form->Connection.SendLine(std::string());
        QCOMPARE(linesUpToMarker(0), QList<QByteArray>{"AFTER"});
    }

    void notConnectedDropsEveryLine()
    {
        m_form->Connection.ServerSocket->Close();
        QVERIFY(!m_form->Connection.ServerConnected());
        m_form->Connection.SendQueue = {"A", "B", "C"};
        m_form->Connection.SendLine(std::string());
        QVERIFY(m_form->Connection.SendQueue.empty());
        QCOMPARE(m_form->LastStatusText, m_form->Profile.Lang(Text::LineNotSent));
        QVERIFY(statusText().find(m_form->Profile.Lang(Text::LineNotSent)) != std::string::npos);
        QCOMPARE(m_form->Connection.SentBytes, 0);
    }

    void notConnectedThroughTheInterpreter()
    {
        m_form->Connection.ServerSocket->Close();
        m_form->ProcessCommand("/JOIN #a");
        QVERIFY(m_form->Connection.SendQueue.empty());
        QCOMPARE(m_form->LastStatusText, m_form->Profile.Lang(Text::LineNotSent));
    }

    void debuggingEchoesEachSentLineEscaped()
    {
        configure(false, 0, true);
        m_form->ProcessCommand("PRIVMSG x :\\001hi\\001 caf\xc3\xa9");
        linesUpToMarker(0);
        const std::string status = statusText();
        const std::string echo = "PRIVMSG x :\\001hi\\001 caf\\195\\169";
        size_t count = 0;
        for (size_t pos = status.find(echo); pos != std::string::npos; pos = status.find(echo, pos + 1))
            ++count;
        QCOMPARE(count, size_t(1));
    }
};

QTEST_MAIN(TestSendQueue)
#include "test_sendqueue.moc"
