// Channel and user events, fed through the dispatcher as the server sends them: where each event
// line shows and in which colour, the nick lists (order, prefixes, addresses, the header count),
// names lists and their replacement after the own join, nick changes and the windows they rename
// or close, kicks with and without rejoin, topics, modes and the lines they send, invitations and
// their questions, and the auto-op list. Lines that the handlers send are read from the send
// queue, which the recording main window never drains.
#include "app/mainform.h"
#include "chat/childwin.h"
#include "chat/nicklist.h"
#include "dcc/dccchatsession.h"
#include "dcc/dccservice.h"
#include "net/wsocket.h"
#include "platform/memory.h"
#include "platform/sound.h"
#include "shared/ascii.h"
#include "shared/textcodec.h"
#include "shared/texts.h"
#include "support/recordingmainform.h"
#include "support/scriptedprompts.h"
#include "support/testhome.h"
#include "support/windowtext.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QMdiArea>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTextDocument>
#include <QToolButton>
#include <QtTest>
#include <algorithm>
#include <fstream>
#include <memory>

Q_DECLARE_METATYPE(std::string)
using Strings = std::vector<std::string>;
Q_DECLARE_METATYPE(Strings)

namespace QTest {
// Lists in failure messages: each item quoted.
template <> char *toString(const Strings &list)
{
    QByteArray text = "{";
    for (size_t i = 0; i < list.size(); ++i)
        text += (i ? ", \"" : "\"") + QByteArray::fromStdString(list[i]) + "\"";
    return qstrdup(text + "}");
}
template <> char *toString(const std::string &text)
{
    return qstrdup(("\"" + text + "\"").c_str());
}
} // namespace QTest

class TestChannelEvents : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestHome> m_home;
    std::unique_ptr<RecordingMainForm> m_form;
    ScriptedPrompts *m_prompts = nullptr;

    static void settle()
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void line(const std::string &text) { m_form->Connection.DispatchServerLine(text); }
    void setBool(const std::string &key, bool on) { m_form->Settings->WriteBool("Default", key, on); }

    TMDIChild *window(const std::string &name) { return findWindow(*m_form, name); }
    QStringList lines(const std::string &name) { return windowLines(*m_form, name); }
    QString lastLine(const std::string &name)
    {
        const QStringList all = lines(name);
        return all.isEmpty() ? QString() : all.last();
    }
    TColor lastColour(const std::string &name) { return lastLineColour(*m_form, name); }
    TColor colour(const char *name) { return m_form->Profile.NamedColor(name); }
    QString lang(int number, const std::string &a, const std::string &b = {}, const std::string &c = {},
                 const std::string &d = {})
    {
        switch (number) {
        case 37: case 39: case 41: case 46: case 60: case 71: case 174: case 280: case 281:
            return toQ(m_form->Profile.Lang(number, a, b));
        case 38:
            return toQ(m_form->Profile.Lang(number, a, b, c));
        case 45: case 47: case 61:
            return toQ(m_form->Profile.Lang(number, a, b, c, d));
        default:
            return toQ(m_form->Profile.Lang(number, a));
        }
    }

    // The members in list order, each as prefix and nick.
    std::string members(const std::string &channel)
    {
        std::string text;
        TMDIChild *w = window(channel);
        if (!w)
            return "(no window)";
        for (int i = 0; i < w->NickList->Count(); ++i)
            text += (i ? " " : "") + w->NickList->At(i).Prefix + w->NickList->At(i).Nick;
        return text;
    }
    TNickRecord member(const std::string &channel, const std::string &nick)
    {
        TNickRecord record;
        NickListGet(window(channel)->NickList, nick, record);
        return record;
    }
    // Every command and protocol line handed on since the last clear, in order of kind: the
    // command texts the recording window caught, then the queued protocol lines.
    Strings issued()
    {
        Strings all = m_form->Commands;
        all.insert(all.end(), m_form->Connection.SendQueue.begin(), m_form->Connection.SendQueue.end());
        return all;
    }
    void clearIssued()
    {
        m_form->Commands.clear();
        m_form->Connection.SendQueue.clear();
        m_form->SentLines.clear();
    }
    // Connects the main window's bare socket to server, so that a closing channel window would
    // send its PART (the window's own connection handling stays out of it).
    bool connectSocket(QTcpServer &server)
    {
        if (!server.listen(QHostAddress::LocalHost, 0))
            return false;
        TWSocket *socket = m_form->Connection.ServerSocket;
        socket->Addr = "127.0.0.1";
        socket->Port = std::to_string(server.serverPort());
        QSignalSpy connected(socket, &TWSocket::OnSessionConnected);
        QObject::disconnect(socket, nullptr, m_form.get(), nullptr);
        return socket->Connect() && connected.wait(5000) && m_form->Connection.ServerConnected();
    }
    bool struckOut(const std::string &name) { return window(name)->SwitchButton->font().strikeOut(); }

    // The own join of a channel with the given names list, as the server answers it.
    void joinWithNames(const std::string &channel, const std::string &names)
    {
        line(":me!~me@my.host JOIN :" + channel);
        line(":srv 353 me = " + channel + " :" + names);
        line(":srv 366 me " + channel + " :End of /NAMES list.");
        clearIssued();
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_home = std::make_unique<TestHome>();
        SetSoundPlayer([](const std::string &) { return true; });
    }
    void cleanupTestCase() { SetSoundPlayer({}); }

    void init()
    {
        m_form = std::make_unique<RecordingMainForm>();
        m_prompts = installScriptedPrompts(*m_form);
        m_form->Connection.CurrentNick = "me";
        m_form->Active = true;
        m_form->Connection.ListModes = {"b=367,368", "e=348,349", "I=346,347"};
        setBool("TimeStamps", false); // lines are compared without the shipped time stamps
        m_form->ShowStatus("start", clBlack);
        clearIssued();
    }
    void cleanup()
    {
        m_form.reset();
        settle();
        m_home->removeSettingsFile();
    }

    // ------------------------------------------------------------------ where events show

    void eventLines_data()
    {
        QTest::addColumn<bool>("chatOnly");
        QTest::addColumn<std::string>("serverLine");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("colourName");

        struct Row
        {
            const char *name, *line, *text, *textChatOnly, *colour;
        };
        const Row rows[] = {
            {"join", ":bob!~b@b.host JOIN #c", "*** bob (~b@b.host) has joined #c", nullptr, "Join"},
            {"part", ":amy!~a@a.host PART #c :see you", "*** amy (~a@a.host) has left #c", nullptr, "Part"},
            {"quit", ":amy!~a@a.host QUIT :Gone fishing", "*** amy has quit (Gone fishing)", nullptr, "Part"},
            {"nick", ":amy!~a@a.host NICK :amelia", "*** amy is now known as amelia", nullptr, "Nick"},
            {"kick", ":op!~o@o.host KICK #c amy :behave", "*** amy was kicked from #c by op (behave)", nullptr,
             "Kick"},
            {"topic", ":op!~o@o.host TOPIC #c :news at www.example.org",
             "*** op changes the topic of #c to: news at www.example.org", nullptr, "Topic"},
            {"topic reply", ":srv 332 me #c :the topic", "*** Topic of #c: the topic", nullptr, "Topic"},
            {"no topic", ":srv 331 me #c :No topic is set", "*** No topic is set for #c", nullptr, "Topic"},
            {"mode, the trailing colon is protocol", ":op!~o@o.host MODE #c +v :amy", "*** op sets mode +v amy",
             "*** op sets mode #c +v amy", "Mode"},
        };
        for (const Row &row : rows) {
            QTest::addRow("%s", row.name) << false << std::string(row.line) << QString::fromUtf8(row.text)
                                          << QString::fromLatin1(row.colour);
            QTest::addRow("%s, chat only", row.name)
                << true << std::string(row.line) << QString::fromUtf8(row.textChatOnly ? row.textChatOnly : row.text)
                << QString::fromLatin1(row.colour);
        }
    }
    void eventLines()
    {
        QFETCH(bool, chatOnly);
        QFETCH(std::string, serverLine);
        QFETCH(QString, text);
        QFETCH(QString, colourName);
        const TColor expected = colour(colourName.toLatin1().constData());

        setBool("ChatOnly", chatOnly);
        joinWithNames("#c", "me @op amy");
        const QStringList channelBefore = lines("#c");
        const QStringList statusBefore = lines("Status");
        line(serverLine);
        const std::string shownIn = chatOnly ? "Status" : "#c";
        QCOMPARE(lastLine(shownIn), text);
        QCOMPARE(lastColour(shownIn), expected);
        QCOMPARE(lines(chatOnly ? "#c" : "Status"), chatOnly ? channelBefore : statusBefore);
    }

    void eventsForOtherChannelsAreDropped_data()
    {
        QTest::addColumn<std::string>("serverLine");
        QTest::newRow("join") << std::string(":bob!~b@h JOIN #elsewhere");
        QTest::newRow("part") << std::string(":bob!~b@h PART #elsewhere");
        QTest::newRow("kick") << std::string(":op!~o@h KICK #elsewhere bob :x");
        QTest::newRow("topic") << std::string(":op!~o@h TOPIC #elsewhere :x");
        QTest::newRow("no topic") << std::string(":srv 331 me #elsewhere :none");
        QTest::newRow("names") << std::string(":srv 353 me = #elsewhere :a b c");
        QTest::newRow("end of names") << std::string(":srv 366 me #elsewhere :End");
        QTest::newRow("mode") << std::string(":op!~o@h MODE #elsewhere +o bob");
        QTest::newRow("channel modes") << std::string(":srv 324 me #elsewhere +nt");
        QTest::newRow("quit of a stranger") << std::string(":zed!~z@h QUIT :bye");
        QTest::newRow("nick of a stranger") << std::string(":zed!~z@h NICK zara");
    }
    void eventsForOtherChannelsAreDropped()
    {
        QFETCH(std::string, serverLine);
        joinWithNames("#c", "me bob");
        const QStringList before = lines("#c");
        line(serverLine);
        QVERIFY(!window("#elsewhere"));
        QCOMPARE(lines("#c"), before);
        QCOMPARE(lastLine("Status"), QStringLiteral("start"));
        QCOMPARE(issued(), Strings{});
        QCOMPARE(members("#c"), std::string("bob me"));
    }

    // ------------------------------------------------------------------ joins and parts

    void ownJoinOpensTheChannelWindow()
    {
        line(":me!~me@my.host JOIN :#new");
        TMDIChild *w = window("#new");
        QVERIFY(w);
        QCOMPARE(w->Kind(), wkChannel);
        QCOMPARE(lastLine("#new"), QStringLiteral("*** me (~me@my.host) has joined #new"));
        QCOMPARE(members("#new"), std::string("me"));
        QCOMPARE(member("#new", "me").Host, std::string("my.host"));
        QCOMPARE(issued(), Strings{"MODE #new"}); // the new window asks for the channel's modes
    }

    void ownJoinOfNoChannelIsDropped_data()
    {
        QTest::addColumn<std::string>("channel");
        QTest::newRow("nick") << std::string("somebody");
        QTest::newRow("empty") << std::string("");
        QTest::newRow("control byte") << std::string("#a\x01");
        QTest::newRow("comma") << std::string("#a,#b");
    }
    void ownJoinOfNoChannelIsDropped()
    {
        QFETCH(std::string, channel);
        const size_t before = m_form->ChatWindows().size();
        line(":me!~me@my.host JOIN :" + channel);
        QCOMPARE(m_form->ChatWindows().size(), before);
        QCOMPARE(issued(), Strings{});
    }

    void channelNameOfTheJoinStaysData()
    {
        // A channel name holding the interpreter's own syntax reaches the server as it is.
        line(":me!~me@my.host JOIN :#a;;QUIT%%NICKNAME%%");
        QVERIFY(window("#a;;QUIT%%NICKNAME%%"));
        QCOMPARE(issued(), Strings{"MODE #a;;QUIT%%NICKNAME%%"});
    }

    void joinOfAPartnerUnstrikesTheQuery()
    {
        TMDIChild *query = m_form->Window("bob");
        joinWithNames("#c", "me");
        line(":bob!~b@b.host QUIT :bye");
        QVERIFY(struckOut("bob"));
        line(":bob!~b@b.host JOIN #c");
        QVERIFY(!query->SwitchButton->font().strikeOut());
        QCOMPARE(members("#c"), std::string("bob me"));
        QCOMPARE(member("#c", "bob").User, std::string("~b"));
    }

    void partRemovesTheMember()
    {
        joinWithNames("#c", "me @bob amy");
        line(":bob!~b@b.host PART #c :later");
        QCOMPARE(members("#c"), std::string("amy me"));
        QCOMPARE(window("#c")->NickCountLabel->text(), toQ("2 " + m_form->Profile.Lang(Text::UsersHeader, nullptr)));
    }

    void ownPartOrKickClosesTheWindowWithoutASecondPart_data()
    {
        QTest::addColumn<std::string>("serverLine");
        QTest::newRow("part") << std::string(":me!~me@my.host PART #c");
        QTest::newRow("kick") << std::string(":op!~o@o.host KICK #c me :out");
    }
    void ownPartOrKickClosesTheWindowWithoutASecondPart()
    {
        QFETCH(std::string, serverLine);
        QTcpServer server;
        QVERIFY(connectSocket(server));
        joinWithNames("#c", "me bob");
        joinWithNames("#d", "me bob");
        QPointer<TMDIChild> w = window("#c");
        line(serverLine);
        QVERIFY(!window("#c"));
        settle();
        QVERIFY(!w);
        QCOMPARE(m_form->SentLines, Strings{});
        // A window the user closes still parts (its PART waits in the queue as the user's line).
        QVERIFY(window("#d")->CloseWindow());
        const SendQueueLines &queue = m_form->Connection.SendQueue;
        const Strings queued(queue.begin(), queue.end());
        QCOMPARE(std::count(queued.begin(), queued.end(), "PART #d"), 1);
        QCOMPARE(std::count(queued.begin(), queued.end(), "PART #c"), 0);
        QCOMPARE(m_form->SentLines, Strings{});
        m_form->Connection.ServerSocket->Abort();
    }

    // A window that a server line closes is gone when the handler returns, not when the event loop
    // next runs: a burst of such lines leaves no closed windows behind in the window area.
    void serverClosesFreeTheWindowAtOnce_data()
    {
        QTest::addColumn<std::string>("closed");
        QTest::addColumn<std::string>("serverLine");
        QTest::newRow("own part") << std::string("#c") << std::string(":me!~me@my.host PART #c");
        QTest::newRow("own kick") << std::string("#c") << std::string(":op!~o@o.host KICK #c me :out");
        QTest::newRow("query merge") << std::string("bob") << std::string(":bob!~b@b.host NICK :zed");
        QTest::newRow("dcc chat of the new nick") << std::string("!zed") << std::string(":bob!~b@b.host NICK :zed");
    }
    void serverClosesFreeTheWindowAtOnce()
    {
        QFETCH(std::string, closed);
        QFETCH(std::string, serverLine);
        joinWithNames("#c", "me bob");
        m_form->Window("bob");
        m_form->Window(closed == "bob" ? "zed" : "!zed");
        // Every chat window that still exists, with a frame in the window area or not yet shown.
        const auto alive = [] {
            const QWidgetList widgets = QApplication::allWidgets();
            return std::count_if(widgets.begin(), widgets.end(),
                                 [](QWidget *widget) { return qobject_cast<TMDIChild *>(widget); });
        };
        const auto windowsBefore = alive();
        QPointer<TMDIChild> w = window(closed);
        QVERIFY(w);
        line(serverLine);
        QVERIFY(!w);
        QCOMPARE(alive(), windowsBefore - 1);

        // Joins and parts in one burst: one window at a time.
        for (int i = 0; i < 20; ++i) {
            line(":me!~me@my.host JOIN #x");
            line(":me!~me@my.host PART #x");
        }
        QCOMPARE(alive(), windowsBefore - 1);
    }

    // The lines handed on since the last clear that begin with a word.
    Strings issuedStarting(const std::string &word)
    {
        Strings found;
        for (const std::string &sent : issued())
            if (sent.starts_with(word))
                found.push_back(sent);
        return found;
    }

    // A bouncer that replays its channels when the client attaches: they open at whatever rate
    // they come, and none is left.
    void aReplayOfManyChannelsOpensThemAll()
    {
        qint64 now = 1000000;
        m_form->Connection.SteadyMs = [&now] { return now; };
        const size_t before = m_form->ChatWindows().size();
        for (int i = 0; i < 150; ++i) {
            now += 8000 / 150;
            line(":me!~me@my.host JOIN #f" + std::to_string(i));
        }
        QCOMPARE(m_form->ChatWindows().size(), before + 150);
        QVERIFY(window("#f0") && window("#f149"));
        QCOMPARE(issuedStarting("PART"), Strings{});
        QCOMPARE(issuedStarting("MODE #f149"), Strings{"MODE #f149"}); // each window asks for its modes
    }

    // At the most channel windows open, a join the server makes by itself is held back: no line
    // goes to the server, the status window says so once, the channel's later lines open no
    // window, and the user's own JOIN of it opens its window at once.
    void beyondTheMostWindowsJoinsAreHeldNotLeft()
    {
        const size_t most = TServerConnection::DefaultMaxChannelWindows;
        for (size_t i = 0; i < most; ++i)
            line(":me!~me@my.host JOIN #f" + std::to_string(i));
        clearIssued();
        for (int i = 0; i < 3; ++i)
            line(":me!~me@my.host JOIN #held" + std::to_string(i));
        QCOMPARE(m_form->Connection.Channels.size(), most);
        QVERIFY(!window("#held0") && !window("#held2"));
        QCOMPARE(issued(), Strings{});
        const QString full = toQ(m_form->Profile.Lang(Text::ChannelWindowsFull, "#held0", std::to_string(most)));
        QCOMPARE(lines("Status").count(full), 1);

        // What the server sends about a held channel later opens nothing and sends nothing.
        line(":bob!b@b.host PRIVMSG #held0 :hello");
        line(":bob!b@b.host MODE #held0 +o me");
        line(":bob!b@b.host JOIN #held0");
        line(":bob!b@b.host PART #held0");
        line(":bob!b@b.host KICK #held1 me :out");
        line(":me!~me@my.host PART #held2");
        QCOMPARE(m_form->Connection.Channels.size(), most);
        QCOMPARE(issued(), Strings{});

        // The user asks for it: its window opens at once, although the server, which has the
        // client in it already, says nothing; its names and topic are asked for.
        m_form->Connection.SendRaw("JOIN #held0");
        QVERIFY(window("#held0"));
        QVERIFY(!struckOut("#held0"));
        const Strings sent = issued();
        for (const std::string wanted : {"JOIN #held0", "NAMES #held0", "TOPIC #held0"})
            QVERIFY2(std::count(sent.begin(), sent.end(), wanted) == 1, wanted.c_str());
        line(":srv 353 me = #held0 :me bob");
        line(":srv 366 me #held0 :End of /NAMES list.");
        QCOMPARE(members("#held0"), std::string("bob me"));
        // A channel the client was kicked out of or left is no longer held: its JOIN waits for
        // the server as any other.
        m_form->Connection.SendRaw("JOIN #held1");
        m_form->Connection.SendRaw("JOIN #held2");
        QVERIFY(!window("#held1") && !window("#held2"));
    }

    // What is said in a held channel is kept as its window would keep it: logged to the channel's
    // log where logging is on (after the session stamp the window writes where it preloads), a
    // mention of the own nick announced as mentions are, and nothing sent. The window that the
    // user opens later shows it from the log; the hold notice says where it is.
    void linesToAHeldChannelAreLoggedAndMentionsAnnounced_data()
    {
        QTest::addColumn<bool>("logging");
        QTest::newRow("logging on") << true;
        QTest::newRow("logging off") << false;
    }
    void linesToAHeldChannelAreLoggedAndMentionsAnnounced()
    {
        QFETCH(bool, logging);
        QTemporaryDir logs;
        m_form->Settings->WriteString("Global", "LogDir", "<" + logs.path().toStdString() + ">");
        setBool("Logging", logging);
        m_form->Settings->WriteInteger("Default", "PreloadLog", 100000);
        setBool("TimeStamps", false);
        setBool("HighLightNick", true);
        setBool("FlashHighLight", true);
        setBool("ShowBalloonHints", true);
        for (size_t i = 0; i < TServerConnection::DefaultMaxChannelWindows; ++i)
            line(":me!~me@my.host JOIN #f" + std::to_string(i));
        line(":me!~me@my.host JOIN #held");
        QVERIFY(!window("#held"));
        const std::string notice = m_form->Profile.Lang(Text::ChannelWindowsFull, "#held", "500");
        QVERIFY2(notice.find("log") != std::string::npos, notice.c_str());
        clearIssued();

        m_form->Balloons.clear();
        m_form->Active = false;
        m_form->TrayVisible = true;
        int beeps = 0;
        SetSoundPlayer([&beeps](const std::string &) { ++beeps; return true; });
        line(":bob!b@b.host PRIVMSG #held :hello");
        line(":bob!b@b.host PRIVMSG #held :\x01" "ACTION waves\x01");
        line(":bob!b@b.host NOTICE #held :a notice");
        line(":bob!b@b.host PRIVMSG #held :me: are you there?");
        // Announced with its burst: on the main timer's first tick after it.
        QCOMPARE(beeps, 0);
        m_form->Connection.MaintimerTimer();
        m_form->Connection.MaintimerTimer();
        SetSoundPlayer([](const std::string &) { return true; });
        QCOMPARE(beeps, 1);
        QCOMPARE(m_form->Balloons.size(), size_t(1));
        QCOMPARE(m_form->Balloons[0].second, m_form->Profile.Lang(Text::NickMentioned));
        QCOMPARE(issued(), Strings{});
        QCoreApplication::processEvents();

        const QStringList said{"<bob> hello", "* bob waves", "[bob] a notice", "<bob> me: are you there?"};
        QFile file(logs.path() + "/Default/#held.txt");
        if (!logging) {
            QVERIFY(!file.exists());
            return;
        }
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QStringList written = QString::fromUtf8(file.readAll()).split('\n');
        QCOMPARE(written.size(), 2 + said.size() + 1); // the stamp and a blank, the lines, the end
        QVERIFY(written[0].startsWith(toQ(m_form->Profile.Lang(Text::SessionStarted, "", "").substr(0, 10))));
        QCOMPARE(written.mid(1), QStringList{""} + said + QStringList{""});

        m_form->Active = true;
        m_form->Connection.SendRaw("JOIN #held");
        QVERIFY(window("#held"));
        QCOMPARE(lines("#held").mid(0, written.size() - 1), written.mid(0, written.size() - 1));
        m_form.reset(); // the windows go while their log folder is there
    }

    // Joins the user asked for open their windows at the most windows open too, and so does a
    // server's forward of such a join to another channel.
    void askedJoinsOpenBeyondTheMostWindows_data()
    {
        QTest::addColumn<Strings>("server"); // what the server answers the user's JOIN #asked
        QTest::addColumn<std::string>("opened");
        QTest::newRow("the join") << Strings{":me!~me@my.host JOIN #asked"} << std::string("#asked");
        QTest::newRow("in other letter case") << Strings{":me!~me@my.host JOIN #ASKED"} << std::string("#ASKED");
        QTest::newRow("a forward") << Strings{":srv 470 me #asked #other :Forwarding to another channel",
                                              ":me!~me@my.host JOIN #other"} << std::string("#other");
        QTest::newRow("a forward to a held channel") << Strings{":me!~me@my.host JOIN #other",
                                                                ":srv 470 me #asked #other :Forwarding to another channel"}
                                                     << std::string("#other");
    }
    void askedJoinsOpenBeyondTheMostWindows()
    {
        QFETCH(Strings, server);
        QFETCH(std::string, opened);
        for (size_t i = 0; i < TServerConnection::DefaultMaxChannelWindows; ++i)
            line(":me!~me@my.host JOIN #f" + std::to_string(i));
        m_form->Connection.SendRaw("JOIN #asked");
        for (const std::string &text : server)
            line(text);
        QVERIFY(window(opened));
        // A forward of a join nobody asked for is the server's own.
        line(":srv 470 me #never #elsewhere :Forwarding to another channel");
        line(":me!~me@my.host JOIN #elsewhere");
        QVERIFY(!window("#elsewhere"));
        QCOMPARE(issuedStarting("PART"), Strings{});
    }

    // Joins the user asked for open their windows: a long auto-join list is never cut, and the
    // joins the server makes by itself afterwards open as well.
    void askedJoinsAreNeverLeft()
    {
        qint64 now = 1000000;
        m_form->Connection.SteadyMs = [&now] { return now; };
        const size_t before = m_form->ChatWindows().size();
        std::string list;
        for (int i = 0; i < 150; ++i)
            list += (i ? "," : "") + std::string("#a") + std::to_string(i);
        m_form->Connection.SendRaw("JOIN " + list + " key");
        m_form->Connection.SendRaw("join :#Lower");
        line(":me!~me@my.host JOIN #lower");
        for (int i = 0; i < 150; ++i)
            line(":me!~me@my.host JOIN #a" + std::to_string(i));
        for (int i = 0; i < 101; ++i)
            line(":me!~me@my.host JOIN #f" + std::to_string(i));
        QCOMPARE(m_form->ChatWindows().size(), before + 252);
        QVERIFY(window("#a149") && window("#lower") && window("#f100"));
        QCOMPARE(issuedStarting("PART"), Strings{});
    }

    // The connection keeps a channel's modes, names and fetch while its window is open: the window
    // that closes takes them along, a new window of the channel starts from nothing, and the
    // return to the disconnected state forgets every channel.
    void channelStateGoesWithItsWindow()
    {
        joinWithNames("#c", "me bob");
        line(":srv 324 me #c +nt");
        QCOMPARE(m_form->Connection.Channels.count("#C"), size_t(1));
        QCOMPARE(window("#c")->Channel().Modes, (Strings{"n=", "t="}));
        line(":me!~me@my.host PART #c");
        QVERIFY(!window("#c"));
        QCOMPARE(m_form->Connection.Channels.count("#C"), size_t(0));
        settle();

        line(":me!~me@my.host JOIN :#c");
        QCOMPARE(window("#c")->Channel().Modes, Strings{});
        QVERIFY(window("#c")->Channel().NamesReplace);
        line(":srv 324 me #c +m");
        QCOMPARE(m_form->Connection.Channels.size(), size_t(1));
        m_form->ResetToDisconnected();
        QVERIFY(m_form->Connection.Channels.empty());
    }

    // The memory of a large channel goes back to the system a moment after the channel is left,
    // not only to the allocator for later use: once the window and its members are gone, the
    // heap's free pages are handed back. The hand-backs are counted; what one gives depends on the
    // allocator and the machine (channel_bench prints the resident set).
    void aLeftChannelsMemoryGoesBackToTheSystem_data()
    {
        QTest::addColumn<bool>("joins"); // the members come one join at a time, not in a names list
        QTest::newRow("a names list") << false;
        QTest::newRow("joins one by one") << true;
    }
    void aLeftChannelsMemoryGoesBackToTheSystem()
    {
        QFETCH(bool, joins);
        settle();
        // A hand-back asked for before this test (windows of the last one) has run.
        QTRY_VERIFY_WITH_TIMEOUT(!FreedMemoryReturnPending(), 20000);
        line(":me!~me@my.host JOIN :#big");
        if (joins)
            line(":srv 366 me #big :End of /NAMES list.");
        for (int start = 0; start < 4000; start += 40) {
            std::string names;
            for (int i = start; i < start + 40; ++i) {
                const std::string n = std::to_string(i);
                if (joins)
                    line(":member" + n + "!u" + n + "@h" + n + ".example JOIN #big");
                else
                    names += " member" + n;
            }
            if (!joins)
                line(":srv 353 me = #big :" + names.substr(1));
        }
        if (!joins)
            line(":srv 366 me #big :End of /NAMES list.");
        for (int i = 0; i < 200; ++i)
            line(":member" + std::to_string(i) + "!u@h PRIVMSG #big :line " + std::to_string(i));
        QPointer<TMDIChild> big = window("#big");
        QVERIFY(big);
        QCOMPARE(big->NickList->Count(), 4000);
        QPointer<TNickListModel> members = big->NickList;
        QVERIFY(!FreedMemoryReturnPending());
        unsigned long returnsWhenGone = 0;
        bool gone = false;
        connect(big.data(), &QObject::destroyed, this, [&] {
            returnsWhenGone = FreedMemoryReturns();
            gone = true;
        });

        line(":me!~me@my.host PART #big");
        QVERIFY(!window("#big"));
        settle();
        QVERIFY(gone);
        QVERIFY(!big);
        QVERIFY(!members);
        // The window asked for a hand-back as it went, and it runs a moment later.
        QVERIFY(FreedMemoryReturnPending());
        QTRY_COMPARE_WITH_TIMEOUT(FreedMemoryReturns(), returnsWhenGone + 1, 20000);
        QVERIFY(!FreedMemoryReturnPending());
    }

    // ------------------------------------------------------------------ auto-op

    void autoOp_data()
    {
        QTest::addColumn<std::string>("masks"); // the channel's entry in "Default.op"
        QTest::addColumn<std::string>("joiner"); // nick!user@host
        QTest::addColumn<int>("modeLines");
        QTest::newRow("one match") << std::string("bob!*@*") << std::string("bob!~b@b.host") << 1;
        QTest::newRow("two matching masks, two lines")
            << std::string("bob!*@*,*!*@b.host") << std::string("bob!~b@b.host") << 2;
        QTest::newRow("no match") << std::string("bob!*@*") << std::string("amy!~a@a.host") << 0;
        QTest::newRow("nick and host in other letters") << std::string("BOB!*@B.Host") << std::string("bob!~b@b.host") << 1;
        QTest::newRow("user in other letters") << std::string("bob!~B@*") << std::string("bob!~b@b.host") << 0;
        QTest::newRow("own join not excepted") << std::string("me!*@*") << std::string("me!~me@my.host") << 1;
        QTest::newRow("no entry") << std::string() << std::string("bob!~b@b.host") << 0;
    }
    void autoOp()
    {
        QFETCH(std::string, masks);
        QFETCH(std::string, joiner);
        QFETCH(int, modeLines);
        const std::string nick = joiner.substr(0, joiner.find('!'));
        if (!masks.empty())
            m_form->Profile.WriteSetting("Default.op", "#c", masks);
        if (nick != "me") {
            joinWithNames("#c", "me");
        } else {
            // The window exists before the own join, as after a kick with rejoin.
            m_form->Window("#c");
            clearIssued();
        }
        line(":" + joiner + " JOIN :#c");
        Strings expected;
        if (nick == "me")
            expected.push_back("MODE #c"); // the rejoined window asks for its modes again
        for (int i = 0; i < modeLines; ++i)
            expected.push_back("MODE #c +o " + nick);
        QCOMPARE(issued(), expected);
    }

    // ------------------------------------------------------------------ quits

    void quitLeavesEveryChannelAndStrikesTheQuery()
    {
        joinWithNames("#a", "me bob");
        joinWithNames("#b", "me +bob");
        joinWithNames("#c", "me amy");
        m_form->Window("bob");
        line(":bob!~b@b.host QUIT :Quit: gone");
        QCOMPARE(members("#a"), std::string("me"));
        QCOMPARE(members("#b"), std::string("me"));
        QCOMPARE(lastLine("#a"), QStringLiteral("*** bob has quit (Quit: gone)"));
        QCOMPARE(lastLine("#b"), QStringLiteral("*** bob has quit (Quit: gone)"));
        QVERIFY(lastLine("#c") != QStringLiteral("*** bob has quit (Quit: gone)"));
        QVERIFY(struckOut("bob"));
        QVERIFY(!struckOut("#a"));
    }

    void quitWithChatOnlyShowsOneStatusLine()
    {
        setBool("ChatOnly", true);
        for (const char *channel : {"#a", "#b", "#c"})
            joinWithNames(channel, "me bob");
        const int before = int(lines("Status").size());
        line(":bob!~b@b.host QUIT :bye");
        QCOMPARE(int(lines("Status").size()), before + 1);
        QCOMPARE(lastLine("Status"), QStringLiteral("*** bob has quit (bye)"));
        for (const char *channel : {"#a", "#b", "#c"})
            QCOMPARE(members(channel), std::string("me"));
    }

    // ------------------------------------------------------------------ nick changes

    void nickChangeRenamesMemberAndQuery()
    {
        joinWithNames("#c", "me @bob amy");
        m_form->Window("bob");
        line(":bob!~b@b.host NICK :zed");
        QCOMPARE(members("#c"), std::string("@zed amy me"));
        QCOMPARE(lastLine("#c"), QStringLiteral("*** bob is now known as zed"));
        QVERIFY(!window("bob"));
        QVERIFY(window("zed"));
        QCOMPARE(window("zed")->Kind(), wkQuery);
        QCOMPARE(window("zed")->TargetNick, std::string("zed"));
    }

    // The server knows one member of a nick: members renamed onto a listed nick replace it, one
    // after the other, so the list keeps one record of it (the last renamed, with its prefix and
    // address) and a line from that nick touches that record only.
    void renamesOntoAListedNickKeepOneMember()
    {
        std::string names = "me @victim";
        for (int i = 0; i < 50; ++i)
            names += " m" + std::to_string(i);
        joinWithNames("#c", names);
        for (int i = 0; i < 50; ++i)
            line(":m" + std::to_string(i) + "!~u" + std::to_string(i) + "@h NICK :victim");
        QCOMPARE(members("#c"), std::string("me victim"));
        QCOMPARE(member("#c", "victim").User, std::string("~u49"));
        line(":victim!~v@v.host PRIVMSG #c :hi");
        QCOMPARE(member("#c", "victim").Host, std::string("v.host"));
        QCOMPARE(window("#c")->NickList->Count(), 2);
    }

    void nickChangeInLetterCaseClosesNothing()
    {
        joinWithNames("#c", "me bob");
        TMDIChild *query = m_form->Window("bob");
        line(":bob!~b@b.host NICK :Bob");
        settle();
        QCOMPARE(window("bob"), query);
        QCOMPARE(query->WindowName, std::string("Bob"));
        QCOMPARE(members("#c"), std::string("Bob me"));
    }

    // A partner who takes the name of another open query: one window of that name stays, the one
    // that had it, with the text of both; the partner's address goes with the conversation.
    void nickChangeToAnOpenQueryMergesTheTwo()
    {
        joinWithNames("#c", "me bob");
        QPointer<TMDIChild> old = m_form->Window("bob");
        TMDIChild *kept = m_form->Window("zed");
        kept->AddLine("<zed> from the old zed", clBlack, true, true);
        old->AddLine("<bob> from \x02" "bob", clRed, true, false);
        old->AddLine("see www.example.org", clBlack, true, false);
        old->SetUser("~b");
        old->SetHost("b.host");
        QFont font = kept->SwitchButton->font();
        font.setStrikeOut(true); // the old zed had quit
        kept->SwitchButton->setFont(font);
        line(":bob!~b@b.host NICK :zed");
        settle();
        QVERIFY(!old);
        QCOMPARE(window("zed"), kept);
        QCOMPARE(kept->WindowName, std::string("zed"));
        QCOMPARE(lines("zed"), (QStringList{"<zed> from the old zed", "<bob> from bob", "see www.example.org",
                                             "*** bob is now known as zed"}));
        QCOMPARE(lastColour("zed"), colour("Nick"));
        // The moved lines keep their colour, bold and links.
        const TChatView *moved = kept->TextView;
        QCOMPARE(moved->CharFormatAt(moved->LinePosition(1)).foreground().color(), ToQColor(clRed));
        QCOMPARE(kept->LinkAt(moved->LinePosition(2) + 6), std::string("HTTP://www.example.org"));
        QCOMPARE(kept->User, std::string("~b"));
        QCOMPARE(kept->Host, std::string("b.host"));
        QVERIFY(!struckOut("zed"));
        QCOMPARE(int(m_form->ChatWindows().size()), 3); // status, #c, zed
    }

    void nickChangeNeverClosesOtherKinds()
    {
        // A new nick named like the status window must not take it away, nor rename a query to
        // the status window's name: the query keeps its own and says where its partner went.
        joinWithNames("#c", "me bob");
        TMDIChild *query = m_form->Window("bob");
        line(":bob!~b@b.host NICK :Status");
        settle();
        QVERIFY(window("Status"));
        QCOMPARE(window("Status")->Kind(), wkStatus);
        QCOMPARE(window("Status")->WindowName, std::string("Status"));
        QCOMPARE(window("bob"), query);
        QCOMPARE(query->WindowName, std::string("bob"));
        QCOMPARE(lastLine("bob"), QStringLiteral("*** bob is now known as Status"));
        QVERIFY(struckOut("bob"));
        QCOMPARE(members("#c"), std::string("me Status"));
        int named = 0;
        for (TMDIChild *w : m_form->ChatWindows())
            named += SameText(w->WindowName, "status") ? 1 : 0;
        QCOMPARE(named, 1);
        // The partner's messages now go to the status window; the query stays as it was.
        line(":Status!~b@b.host PRIVMSG me :hi");
        QCOMPARE(lastLine("bob"), QStringLiteral("*** bob is now known as Status"));
        line(":Status!~b@b.host NICK :STATUS");
        QCOMPARE(window("Status")->WindowName, std::string("Status"));
    }

    void nickChangeKeepsAConnectedDccChat()
    {
        // "!zed" is a live chat with whoever was zed when it began: it stays, under its name, and
        // bob's chat keeps its own name rather than take the same one.
        QTcpServer peer;
        QVERIFY(peer.listen(QHostAddress::LocalHost, 0));
        TMDIChild *live = m_form->Window("!zed");
        live->DccChat = new DccChatSession(*m_form->Dcc, live);
        TWSocket *socket = live->DccChat->Socket;
        socket->Addr = "127.0.0.1";
        socket->Port = std::to_string(peer.serverPort());
        QSignalSpy connected(socket, &TWSocket::OnSessionConnected);
        QVERIFY(socket->Connect());
        QVERIFY(connected.wait(5000));
        TMDIChild *chat = m_form->Window("!bob");
        QPointer<TMDIChild> idle = m_form->Window("!amy");

        line(":bob!~b@b.host NICK :zed");
        settle();
        QCOMPARE(window("!zed"), live);
        QCOMPARE(chat->WindowName, std::string("!bob"));

        // A chat that is not connected gives way.
        line(":zed!~b@b.host NICK :amy");
        settle();
        QVERIFY(!idle);
        socket->Abort();
    }

    void unusableNewNickIsIgnored_data()
    {
        QTest::addColumn<std::string>("params");
        QTest::newRow("empty") << std::string(":");
        QTest::newRow("nothing") << std::string("");
        QTest::newRow("channel name") << std::string(":#c");
        QTest::newRow("blank inside") << std::string(":a b");
        QTest::newRow("named like a DCC chat") << std::string(":!bob");
        QTest::newRow("an address") << std::string(":x!u@h");
    }
    void unusableNewNickIsIgnored()
    {
        QFETCH(std::string, params);
        joinWithNames("#c", "me bob");
        TMDIChild *query = m_form->Window("bob");
        const QStringList before = lines("#c");
        line(":bob!~b@b.host NICK " + params);
        settle();
        QCOMPARE(window("bob"), query);
        QVERIFY(window("#c"));
        QCOMPARE(members("#c"), std::string("bob me"));
        QCOMPARE(lines("#c"), before);
    }

    void ownNickChange()
    {
        joinWithNames("#c", "me bob");
        line(":me!~me@my.host NICK :newme");
        QCOMPARE(m_form->Connection.CurrentNick, std::string("newme"));
        QCOMPARE(lastLine("Status"), QStringLiteral("*** You are now known as newme"));
        QCOMPARE(lastColour("Status"), colour("Nick"));
        QCOMPARE(members("#c"), std::string("bob newme"));
        // Later events of the new nick are the own ones.
        line(":newme!~me@my.host PART #c");
        QVERIFY(!window("#c"));
    }

    // ------------------------------------------------------------------ kicks

    void kickOfAnother()
    {
        joinWithNames("#c", "me @op bob");
        line(":op!~o@o.host KICK #c bob :out");
        QCOMPARE(members("#c"), std::string("@op me"));
        QCOMPARE(lastLine("Status"), QStringLiteral("start"));
    }

    void ownKickWithoutRejoinClosesTheWindow()
    {
        joinWithNames("#c", "me @op");
        QPointer<TMDIChild> w = window("#c");
        line(":op!~o@o.host KICK #c me :out");
        QVERIFY(!window("#c"));
        QCOMPARE(lastLine("Status"), QStringLiteral("*** me was kicked from #c by op (out)"));
        QCOMPARE(lastColour("Status"), colour("Kick"));
        QCOMPARE(issued(), Strings{});
    }

    void ownKickWithRejoinKeepsAnEmptyWindow()
    {
        setBool("ReJoin", true);
        joinWithNames("#c", "me @op bob");
        TMDIChild *w = window("#c");
        line(":srv 324 me #c +nt");
        line(":srv 367 me #c *!*@bad.host op 1700000000");
        w->Channel().NamesBuffer = "left over ";
        clearIssued();
        line(":op!~o@o.host KICK #c me :out");
        QCOMPARE(window("#c"), w);
        QVERIFY(struckOut("#c"));
        QCOMPARE(lastLine("#c"), QStringLiteral("*** me was kicked from #c by op (out)"));
        QCOMPARE(lastLine("Status"), QStringLiteral("*** me was kicked from #c by op (out)"));
        QCOMPARE(w->NickList->Count(), 0);
        QCOMPARE(w->NickCountLabel->text(), toQ("0 " + m_form->Profile.Lang(Text::UsersHeader, nullptr)));
        QVERIFY(w->Channel().NamesBuffer.empty());
        QCOMPARE(w->Channel().Modes, Strings{});
        QVERIFY(w->Channel().PendingListEntries.empty());
        QVERIFY(!w->Channel().ListModesSynced);
        QCOMPARE(issued(), Strings{"JOIN #c "}); // "/JOIN", sent as the command table says

        // The rejoin: the button is plain again and the new names list is the whole list.
        clearIssued();
        line(":me!~me@my.host JOIN #c");
        QVERIFY(!struckOut("#c"));
        QCOMPARE(issued(), Strings{"MODE #c"});
        line(":srv 353 me = #c :me @op");
        line(":srv 366 me #c :End");
        QCOMPARE(members("#c"), std::string("@op me"));
        QVERIFY(!w->LeftChannel);
    }

    // ------------------------------------------------------------------ topics

    void topicReachesTheWindow()
    {
        joinWithNames("#c", "me");
        line(":op!~o@o.host TOPIC #c :\x02" "bold\x02 news");
        QCOMPARE(window("#c")->Topic, std::string("bold news"));
        line(":srv 332 me #c :from the reply");
        QCOMPARE(window("#c")->Topic, std::string("from the reply"));
        QCOMPARE(window("#c")->TopicEdit->text(), QStringLiteral("from the reply"));
        line(":srv 331 me #c :No topic is set");
        QCOMPARE(window("#c")->Topic, std::string());
    }

    void rejoinStartsWithoutTheOldTopic_data()
    {
        QTest::addColumn<bool>("kicked"); // the rejoin after an own kick, or after a reconnect
        QTest::newRow("reconnect") << false;
        QTest::newRow("kick with rejoin") << true;
    }
    void rejoinStartsWithoutTheOldTopic()
    {
        QFETCH(bool, kicked);
        setBool("ReJoin", true);
        joinWithNames("#c", "me @op");
        line(":srv 332 me #c :the old topic");
        TMDIChild *w = window("#c");
        QCOMPARE(w->Caption(), QStringLiteral("#c: the old topic"));
        if (kicked)
            line(":op!~o@o.host KICK #c me :out");
        // The topic was cleared meanwhile: the server sends no topic with the join.
        joinWithNames("#c", "me @op");
        QCOMPARE(window("#c"), w);
        QCOMPARE(w->Topic, std::string());
        QCOMPARE(w->TopicEdit->text(), QString());
        QCOMPARE(w->Caption(), QStringLiteral("#c: "));
        line(":srv 332 me #c :a new topic");
        QCOMPARE(w->TopicEdit->text(), QStringLiteral("a new topic"));
        QCOMPARE(w->Caption(), QStringLiteral("#c: a new topic"));
    }

    void topicReplyWithoutWindowGoesToStatus()
    {
        line(":srv 332 me #far :far away");
        QVERIFY(!window("#far"));
        QCOMPARE(lastLine("Status"), QStringLiteral("*** Topic of #far: far away"));
        QCOMPARE(lastColour("Status"), colour("Topic"));
    }

    // ------------------------------------------------------------------ names lists

    void namesList_data()
    {
        QTest::addColumn<Strings>("names");   // the 353 lines' name lists, before one 366
        QTest::addColumn<std::string>("expected");
        QTest::newRow("ranks then nicks") << Strings{"me bob @Zed +amy"} << std::string("@Zed +amy bob me");
        QTest::newRow("several lines gather") << Strings{"me @a", "+b c"} << std::string("@a +b c me");
        QTest::newRow("blanks between and around") << Strings{"  me   bob  "} << std::string("bob me");
        QTest::newRow("several symbols: the highest counts") << Strings{"me @+bob +amy"}
                                                           << std::string("@bob +amy me");
        QTest::newRow("full addresses") << Strings{"me @bob!~b@b.host"} << std::string("@bob me");
        QTest::newRow("unknown symbol is part of the nick") << Strings{"me ~bob"} << std::string("me ~bob");
        QTest::newRow("long nick kept whole")
            << Strings{"me " + std::string(40, 'x')} << std::string("me " + std::string(40, 'x'));
        QTest::newRow("a nick listed twice") << Strings{"me bob @bob"} << std::string("@bob me");
    }
    void namesList()
    {
        QFETCH(Strings, names);
        QFETCH(std::string, expected);
        line(":me!~me@my.host JOIN :#c");
        for (const std::string &list : names)
            line(":srv 353 me = #c :" + list);
        QCOMPARE(members("#c"), std::string("me")); // nothing changes before the end
        line(":srv 366 me #c :End of /NAMES list.");
        QCOMPARE(members("#c"), expected);
        QVERIFY(window("#c")->Channel().NamesBuffer.empty());
        const int count = window("#c")->NickList->Count();
        QCOMPARE(window("#c")->NickCountLabel->text(), toQ(std::to_string(count) + " " + m_form->Profile.Lang(Text::UsersHeader, nullptr)));
    }

    void laterNamesListUpdatesPrefixes()
    {
        joinWithNames("#c", "me @bob +amy carl");
        line(":carl!~c@c.host PRIVMSG #c :hi"); // the address comes with any line
        line(":srv 353 me = #c :me bob @amy carl");
        line(":srv 366 me #c :End");
        QCOMPARE(members("#c"), std::string("@amy bob carl me"));
        QCOMPARE(member("#c", "carl").Host, std::string("c.host"));
    }

    void namesAfterOwnJoinReplaceTheList()
    {
        TMDIChild *w = m_form->Window("#c");
        NickListAdd(w->NickList, "@", "ghost", "", "");
        NickListAdd(w->NickList, "", "bob", "~b", "b.host");
        line(":me!~me@my.host JOIN #c");
        line(":srv 353 me = #c :me +bob");
        line(":srv 366 me #c :End");
        QCOMPARE(members("#c"), std::string("+bob me"));
        QCOMPARE(member("#c", "bob").Host, std::string("b.host")); // known addresses stay
        QCOMPARE(member("#c", "me").Host, std::string("my.host"));
        // Only the first list replaces.
        NickListAdd(w->NickList, "", "late", "", "");
        line(":srv 353 me = #c :me bob");
        line(":srv 366 me #c :End");
        QCOMPARE(members("#c"), std::string("bob late me"));
    }

    void endlessNamesListIsAppliedOnTheWay()
    {
        // A server that never ends its names list cannot grow the buffer without bound: what has
        // gathered goes into the list, and the end still gives the whole list.
        TMDIChild *w = m_form->Window("#c");
        NickListAdd(w->NickList, "", "ghost", "", "");
        line(":me!~me@my.host JOIN #c");
        const std::string longNick(1000, 'n');
        size_t largest = 0;
        int sent = 0;
        for (int i = 0; i < 1200; ++i) {
            line(":srv 353 me = #c :" + longNick + std::to_string(i) + (i == 0 ? " me" : ""));
            largest = std::max(largest, w->Channel().NamesBuffer.size());
            ++sent;
        }
        QVERIFY(largest <= 1024 * 1024 + 1100);
        QVERIFY(w->NickList->Count() > 1000); // applied before the end
        QVERIFY(!NickListFind(w->NickList, "ghost"));
        line(":srv 366 me #c :End");
        QCOMPARE(w->NickList->Count(), sent + 1);
        QVERIFY(w->Channel().NamesBuffer.empty());
    }

    // ------------------------------------------------------------------ modes

    void channelModeChanges()
    {
        joinWithNames("#c", "me +bob amy");
        line(":op!~o@o.host MODE #c +o bob");
        QCOMPARE(members("#c"), std::string("@bob amy me"));
        line(":op!~o@o.host MODE #c +v bob");
        QCOMPARE(members("#c"), std::string("@bob amy me"));
        QCOMPARE(issued(), Strings{});
        line(":op!~o@o.host MODE #c -o bob");
        QCOMPARE(issued(), Strings{"NAMES #c "});
        line(":op!~o@o.host MODE #c +nt-l+k :sekrit");
        QCOMPARE(window("#c")->Channel().Modes, (Strings{"n=", "t=", "k=sekrit"}));
    }

    // A mass "-o" comes as many MODE lines: one names list is asked for while one is on its way,
    // since its answer already shows every change before it; after its end the next change asks.
    void massDeopAsksForNamesOnce()
    {
        std::string names = "me";
        for (int i = 0; i < 100; ++i)
            names += " @op" + std::to_string(i);
        joinWithNames("#c", names);
        joinWithNames("#d", "me @bob");
        for (int i = 0; i < 100; i += 4)
            line(":srv!~s@s.host MODE #c -oooo op" + std::to_string(i) + " op" + std::to_string(i + 1) + " op"
                 + std::to_string(i + 2) + " op" + std::to_string(i + 3));
        line(":srv!~s@s.host MODE #d -o bob");
        QCOMPARE(issued(), (Strings{"NAMES #c ", "NAMES #d "}));
        clearIssued();
        line(":srv 353 me = #c :me op0");
        line(":srv!~s@s.host MODE #c -o op0");
        QCOMPARE(issued(), Strings{});
        line(":srv 366 me #c :End of /NAMES list.");
        line(":srv!~s@s.host MODE #c -o op0");
        QCOMPARE(issued(), Strings{"NAMES #c "});
        // A new join of the channel (as after a reconnect) forgets the request in flight.
        clearIssued();
        joinWithNames("#d", "me @bob");
        line(":srv!~s@s.host MODE #d -o bob");
        QCOMPARE(issued(), Strings{"NAMES #d "});
    }

    void channelModeReplyStartsTheListFetch()
    {
        joinWithNames("#c", "me");
        TMDIChild *w = window("#c");
        line(":srv 324 me #c +ntl 50");
        QCOMPARE(w->Channel().Modes, (Strings{"n=", "t=", "l=50"}));
        QCOMPARE(issued(), Strings{"MODE #c +b"});
        // A mode change while bans are gathered keeps what is gathered.
        line(":srv 367 me #c *!*@one.host op 1700000000");
        line(":op!~o@o.host MODE #c +m");
        line(":srv 367 me #c *!*@two.host op 1700000000");
        line(":srv 368 me #c :End of Channel Ban List");
        QVERIFY(std::count(w->Channel().Modes.begin(), w->Channel().Modes.end(), "b=*!*@one.host") == 1);
        QVERIFY(std::count(w->Channel().Modes.begin(), w->Channel().Modes.end(), "b=*!*@two.host") == 1);
        QVERIFY(std::count(w->Channel().Modes.begin(), w->Channel().Modes.end(), "m=") == 1);
    }

    void emptyListModeClassSyncsAtOnce()
    {
        m_form->Connection.ChanModes = SplitChanModes(",k,l,imnpst");
        joinWithNames("#c", "me");
        line(":srv 324 me #c +n");
        QVERIFY(window("#c")->Channel().ListModesSynced);
        QVERIFY(window("#c")->ChannelModesButton->isEnabled());
        for (const std::string &sent : issued())
            QVERIFY2(sent.rfind("MODE #c +", 0) != 0, sent.c_str());
    }

    void userModeChange()
    {
        line(":me MODE me :+i");
        QCOMPARE(lastLine("Status"), QStringLiteral("*** me sets mode +i"));
        QCOMPARE(lastColour("Status"), colour("Mode"));
        QCOMPARE(issued(), Strings{"mode me"});
        clearIssued();
        line(":srv MODE someone +w");
        QCOMPARE(issued(), Strings{});
    }

    // ------------------------------------------------------------------ invitations

    void inviteAsksAfterTheHandlerReturns()
    {
        m_prompts->answerYes();
        line(":bob!~b@b.host INVITE me :#a;;QUIT");
        QVERIFY(m_prompts->asked.empty()); // not inside the line handler
        settle();
        QCOMPARE(m_prompts->asked.size(), size_t(1));
        QCOMPARE(m_prompts->asked[0].text, lang(174, "bob", "#a;;QUIT").toStdString());
        QCOMPARE(issued(), Strings{"JOIN #a;;QUIT"}); // never split or expanded
    }

    void inviteAnsweredNoJoinsNothing()
    {
        m_prompts->answerNo();
        line(":bob!~b@b.host INVITE me #c");
        settle();
        QCOMPARE(m_prompts->asked.size(), size_t(1));
        QCOMPARE(issued(), Strings{});
    }

    void oneQuestionPerChannelAtATime()
    {
        m_prompts->answerNo();
        m_prompts->answerYes();
        line(":bob!~b@b.host INVITE me #c");
        line(":amy!~a@a.host INVITE me #C");
        line(":amy!~a@a.host INVITE me #d");
        settle();
        QCOMPARE(m_prompts->asked.size(), size_t(2));
        QCOMPARE(issued(), Strings{"JOIN #d"});
        // Once answered, a new invitation to the channel is asked again.
        m_prompts->answerNo();
        line(":bob!~b@b.host INVITE me #c");
        settle();
        QCOMPARE(m_prompts->asked.size(), size_t(3));
    }

    void inviteOfAnEndedConnectionIsNotAsked()
    {
        line(":bob!~b@b.host INVITE me #c");
        ++m_form->Connection.ConnectionSerial;
        line(":bob!~b@b.host INVITE me #c"); // the same channel on the new connection is asked
        settle();
        QCOMPARE(m_prompts->asked.size(), size_t(1));
        QCOMPARE(issued(), Strings{});
    }

    void inviteWithAutoJoin()
    {
        setBool("AutoJoin", true);
        line(":bob!~b@b.host INVITE me :#c");
        QCOMPARE(lastLine("Status"), lang(60, "bob", "#c"));
        QCOMPARE(lastColour("Status"), colour("Text"));
        QCOMPARE(issued(), Strings{"JOIN #c"});
        settle();
        QVERIFY(m_prompts->asked.empty());
    }

    void ignoredInviteDoesNothing()
    {
        setBool("AutoJoin", true);
        m_form->Profile.WriteSetting("Default.ignore", "bob!*@*", "INVITE");
        line(":bob!~b@b.host INVITE me #c");
        settle();
        QCOMPARE(lastLine("Status"), QStringLiteral("start"));
        QCOMPARE(issued(), Strings{});
        QVERIFY(m_prompts->asked.empty());
    }

    void inviteWhileInactiveIsHeld()
    {
        m_form->Active = false;
        m_form->TrayVisible = true;
        const std::string invite = ":bob!~b@b.host INVITE me #c";
        line(invite);
        line(":amy!~a@a.host INVITE me #c"); // the same channel waits once
        QCOMPARE(m_form->Connection.HeldLines, Strings{invite});
        QVERIFY(m_form->Connection.NewActivity);
        QCOMPARE(m_form->Balloons.size(), size_t(1));
        QCOMPARE(m_form->Balloons[0].first, m_form->Profile.Lang(Text::ProgramName));
        QCOMPARE(m_form->Balloons[0].second, lang(60, "bob", "#c").toStdString());
        settle();
        QVERIFY(m_prompts->asked.empty());

        // On activation the held line is dispatched again and asked.
        m_form->Active = true;
        m_prompts->answerYes();
        m_form->Connection.OnAppActivate();
        QVERIFY(m_form->Connection.HeldLines.empty());
        settle();
        QCOMPARE(m_prompts->asked.size(), size_t(1));
        QCOMPARE(issued(), Strings{"JOIN #c"});
    }

    // A burst of invitations to ever new channels, each sent twice: what waits stays within the
    // cap, repeats are merged, and the drop beyond the cap is said once until there is room again.
    void invitationsBeyondTheCapAreSaidOnce_data()
    {
        QTest::addColumn<bool>("active");
        QTest::newRow("asked") << true;
        QTest::newRow("held while inactive") << false;
    }
    void invitationsBeyondTheCapAreSaidOnce()
    {
        QFETCH(bool, active);
        const size_t cap = TServerConnection::MaxHeldLines;
        const int refusal = active ? 281 : 280;
        const auto waiting = [&] {
            return active ? m_form->Connection.PendingInvites.Items.size() : m_form->Connection.HeldLines.size();
        };
        const auto refusals = [&] {
            return int(lines("Status").filter(lang(refusal, "bob", "#c").section(':', 0, 0)).size());
        };
        const auto burst = [&](const std::string &prefix) {
            for (size_t i = 0; i < cap + 20; ++i) {
                line(":bob!~b@b.host INVITE me #" + prefix + std::to_string(i));
                line(":amy!~a@a.host INVITE me #" + UpperCase(prefix) + std::to_string(i));
            }
        };
        m_form->Active = active;
        m_form->TrayVisible = false;
        burst("c");
        QCOMPARE(waiting(), cap);
        QCOMPARE(refusals(), 1);
        QCOMPARE(lastLine("Status"), lang(refusal, "bob", "#c" + std::to_string(cap)));
        QCOMPARE(lastColour("Status"), colour("Error"));

        // Once what waits is answered there is room again; the next burst is refused once more.
        m_form->Active = true;
        m_form->Connection.OnAppActivate();
        settle();
        QCOMPARE(m_prompts->asked.size(), cap); // the dropped invitations are never asked
        QCOMPARE(waiting(), size_t(0));
        m_form->Active = active;
        burst("d");
        QCOMPARE(waiting(), cap);
        QCOMPARE(refusals(), 2);
    }

    void inviting()
    {
        line(":srv 341 me bob #c");
        QCOMPARE(lastLine("Status"), lang(71, "bob", "#c"));
        QCOMPARE(lastColour("Status"), colour("System"));
    }

    // ------------------------------------------------------------------ addresses

    void everyPrefixUpdatesTheAddress()
    {
        joinWithNames("#a", "me bob");
        joinWithNames("#b", "me @bob");
        TMDIChild *query = m_form->Window("bob");
        line(":bob!~bob@new.host PRIVMSG me :hello");
        QCOMPARE(member("#a", "bob").Host, std::string("new.host"));
        QCOMPARE(member("#b", "bob").User, std::string("~bob"));
        QCOMPARE(query->Host, std::string("new.host"));
        QCOMPARE(query->User, std::string("~bob"));
        QVERIFY(query->Caption().contains(QStringLiteral("~bob@new.host")));
    }

    // A sender whose address every window has already costs no walk over the windows; a window or
    // member that came since without the address still gets it from the sender's next line.
    void anAddressKnownEverywhereIsNotGivenAgain()
    {
        for (int i = 0; i < 30; ++i)
            joinWithNames("#w" + std::to_string(i), "me bob");
        line(":bob!~bob@b.host PRIVMSG #w0 :first");
        const uint64_t walks = m_form->Connection.AddressWalks;
        for (int i = 0; i < 200; ++i)
            line(":bob!~bob@b.host PRIVMSG #w0 :again");
        QCOMPARE(m_form->Connection.AddressWalks, walks);
        QCOMPARE(member("#w29", "bob").Host, std::string("b.host"));
        line(":bob!~bob@other.host PRIVMSG #w0 :moved");
        QCOMPARE(m_form->Connection.AddressWalks, walks + 1);
        QCOMPARE(member("#w29", "bob").Host, std::string("other.host"));
    }

    // A sender's address goes to the channels' member lists and to the sender's own query and DCC
    // chat windows only, found by name: the registry's list of windows is not walked, so the
    // query windows of other partners are not looked at and the line that opens one more query
    // window costs the same however many are open.
    void anAddressSkipsOtherPartnersWindows()
    {
        joinWithNames("#c", "me bob");
        for (int i = 0; i < 30; ++i)
            QVERIFY(m_form->Window("amy" + std::to_string(i)));
        TMDIChild *query = m_form->Window("bob");
        TMDIChild *chat = m_form->Window("!bob");
        const uint64_t visits = m_form->Connection.AddressWindowVisits;
        const uint64_t walked = m_form->WindowsWalked;
        line(":bob!~bob@b.host PRIVMSG me :hello");
        QCOMPARE(m_form->WindowsWalked, walked);
        QCOMPARE(m_form->Connection.AddressWindowVisits - visits, uint64_t(3));
        QCOMPARE(member("#c", "bob").Host, std::string("b.host"));
        QCOMPARE(query->Host, std::string("b.host"));
        QCOMPARE(chat->User, std::string("~bob"));
        QCOMPARE(window("amy0")->Host, std::string("*"));
    }

    void anAddressReachesWhatCameSince_data()
    {
        QTest::addColumn<std::string>("came"); // the line that brings a window or member without it
        QTest::addColumn<std::string>("where"); // the window that must get the address
        QTest::newRow("a names list") << std::string(":srv 353 me = #n :bob|:srv 366 me #n :End") << std::string("#n");
        QTest::newRow("a join without address") << std::string(":bob JOIN #n") << std::string("#n");
        QTest::newRow("a rename onto the nick") << std::string(":carl NICK bob") << std::string("#c");
        QTest::newRow("a query window") << std::string() << std::string("bob");
        QTest::newRow("a WHO reply naming another address")
            << std::string(":bob!~bob@b.host JOIN #n|:srv 352 me #n ~w w.host srv bob H :0 Bob") << std::string("#n");
    }
    void anAddressReachesWhatCameSince()
    {
        QFETCH(std::string, came);
        QFETCH(std::string, where);
        joinWithNames("#c", "me carl");
        line(":me!~me@my.host JOIN :#n");
        line(":bob!~bob@b.host PRIVMSG #c :before");
        if (came.empty())
            m_form->Window("bob");
        for (const QString &each : toQ(came).split(u'|', Qt::SkipEmptyParts))
            line(each.toStdString());
        line(":bob!~bob@b.host PRIVMSG #c :after");
        if (where == "bob") {
            QCOMPARE(window("bob")->Host, std::string("b.host"));
            return;
        }
        QCOMPARE(member(where, "bob").Host, std::string("b.host"));
        QCOMPARE(member(where, "bob").User, std::string("~bob"));
    }
};

QTEST_MAIN(TestChannelEvents)
#include "test_channelevents.moc"
