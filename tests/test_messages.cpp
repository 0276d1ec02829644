// Private messages, notices and CTCP: where lines are shown and in which colour, the ignore masks,
// the spam filters, the automatic CTCP answers and their flood guard (per host and overall),
// actions, the lag probe's return, PING replies and sound requests. TestMessages calls the
// handlers directly, as the dispatcher calls them, and reads answers from the send queue, which
// the recording main window never drains. TestMessagesLive logs the program in to ngircd and
// talks to it through a second client of the tests' own.
#include "app/mainform.h"
#include "dcc/dccservice.h"
#include "chat/childwin.h"
#include "platform/sound.h"
#include "shared/textcodec.h"
#include "shared/texts.h"
#include "support/irctestclient.h"
#include "support/logonfailure.h"
#include "support/multitest.h"
#include "support/ngircdpeerfixture.h"
#include "support/ngircdserver.h"
#include "support/recordingmainform.h"
#include "support/scriptedprompts.h"
#include "support/testhome.h"
#include "support/wire.h"
#include "support/windowtext.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QLabel>
#include <QTextDocument>
#include <QToolButton>
#include <QtTest>
#include <functional>
#include <memory>

Q_DECLARE_METATYPE(std::string)
using Strings = std::vector<std::string>;
Q_DECLARE_METATYPE(Strings)

namespace {

// Records the built-in commands the handlers run (the sound request's "/PLAY") instead of
// carrying them out; /QUERY runs, for the user's own queries.
class MessageForm : public RecordingMainForm
{
public:
    using RecordingMainForm::RecordingMainForm;
    std::vector<CommandCall> BuiltIns;

    // The user types /QUERY nick.
    void Query(const std::string &nick) { TMainForm::ProcessCommand(CommandText::Own("/QUERY " + nick)); }

protected:
    bool RunBuiltInCommand(const CommandCall &call) override
    {
        if (call.Name == "/QUERY") // opens the window, as a double click in a nick list does
            return RecordingMainForm::RunBuiltInCommand(call);
        BuiltIns.push_back(call);
        return true;
    }
};

const std::string Ctcp(1, '\x01');

std::string Framed(const std::string &body)
{
    return Ctcp + body + Ctcp;
}

} // namespace

class TestMessages : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestHome> m_home;
    std::unique_ptr<MessageForm> m_form;
    ScriptedPrompts *m_prompts = nullptr;

    SettingsStore &settings() { return *m_form->Settings; }
    void setBool(const std::string &key, bool on) { settings().WriteBool("Default", key, on); }
    // Mentions announced with balloons (flashing as flash says), the own JOIN of #c already seen,
    // and the program in the background with its tray icon shown.
    void inChannelInTheBackground(bool flash = true)
    {
        setBool("HighLightNick", true);
        setBool("FlashHighLight", flash);
        setBool("ShowBalloonHints", true);
        m_form->Active = true;
        feedLine(*m_form, ":me!~me@my.host JOIN #c");
        m_form->Connection.MaintimerTimer(); // nothing of it is announced
        m_form->Active = false;
        m_form->TrayVisible = true;
    }
    void setText(const std::string &key, const std::string &value) { m_form->Profile.WriteSetting("Default", key, value); }
    // "key=value" entries: "1"/"0" for the filter switches, anything else a text setting.
    void applySettings(const Strings &entries)
    {
        for (const std::string &entry : entries) {
            const size_t eq = entry.find('=');
            const std::string key = entry.substr(0, eq), value = entry.substr(eq + 1);
            if (key.starts_with("Spam") && key != "SpamWords")
                setBool(key, value == "1");
            else
                setText(key, value);
        }
    }

    TMDIChild *window(const std::string &name) { return findWindow(*m_form, name); }
    QStringList lines(const std::string &name) { return windowLines(*m_form, name); }
    QStringList statusLines() { return lines("Status"); }
    // The colour of the first character of the window's last line.
    TColor lastColour(const std::string &name) { return lastLineColour(*m_form, name); }
    TColor colour(const char *name) { return m_form->Profile.NamedColor(name); }
    TColor lineColour(const std::string &name, int line)
    {
        const TChatView *view = window(name)->TextView;
        return FromQColor(view->CharFormatAt(view->LinePosition(line)).foreground().color());
    }

    void privmsg(const std::string &nick, const std::string &params, const std::string &host = "host.example",
                 const std::string &user = "~u")
    {
        feedLine(*m_form, ":" + nick + "!" + user + "@" + host + " PRIVMSG " + params);
    }
    void notice(const std::string &nick, const std::string &params, const std::string &host = "host.example",
                const std::string &user = "~u")
    {
        feedLine(*m_form, ":" + nick + "!" + user + "@" + host + " NOTICE " + params);
    }
    Strings queued() { return Strings(m_form->Connection.SendQueue.begin(), m_form->Connection.SendQueue.end()); }
    // The flood guard's clock stands still unless a test moves it.
    long long m_now = 0;
    const CtcpFloodGuard &guard() { return m_form->Connection.CtcpIgnoredHosts; }
    bool blocked(const std::string &host) { return guard().Blocked(host, m_now); }

private Q_SLOTS:
    void initTestCase()
    {
        m_home = std::make_unique<TestHome>();
        SetSoundPlayer([](const std::string &) { return true; }); // new windows in the background beep
    }
    void cleanupTestCase() { SetSoundPlayer({}); }

    void init()
    {
        m_form = std::make_unique<MessageForm>();
        m_prompts = installScriptedPrompts(*m_form);
        m_form->Connection.CurrentNick = "me";
        m_now = 1000000;
        m_form->Connection.SteadyMs = [this] { return m_now; };
        setBool("TimeStamps", false); // lines are compared without the shipped time stamps
        m_form->ShowStatus("start", clBlack); // the status window exists; its first line is this
    }
    void cleanup()
    {
        m_form.reset();
        // Removes the profile's settings for the next case.
        m_home->removeSettingsFile();
    }

    // ------------------------------------------------------------------ ignore test

    void ignoreTest_data()
    {
        QTest::addColumn<Strings>("entries"); // mask=kinds, in section order
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("ignored");
        const Strings both{"bad!*@*=QUERY NOTICE"};
        QTest::newRow("named kind") << both << "QUERY" << true;
        QTest::newRow("second named kind") << both << "NOTICE" << true;
        QTest::newRow("kind not named") << both << "CHANNEL" << false;
        QTest::newRow("ctcp not named") << both << "CTCP" << false;
        QTest::newRow("any with kinds") << both << "ANY" << true;
        QTest::newRow("any with an empty value") << Strings{"bad!*@*="} << "ANY" << false;
        QTest::newRow("kind words are case-sensitive") << Strings{"bad!*@*=query"} << "QUERY" << false;
        QTest::newRow("later matching key decides")
            << Strings{"bad!*@*=NOTICE", "*!*@host.example=INVITE,CTCP"} << "CTCP" << true;
        QTest::newRow("mask matches by host") << Strings{"*!*@*.example=CHANNEL"} << "CHANNEL" << true;
        QTest::newRow("mask of someone else") << Strings{"other!*@*=QUERY"} << "QUERY" << false;
        // The server takes nicks and host names in any letter case, so the masks do too; the user
        // name stays exact.
        QTest::newRow("nick entry in other letters") << Strings{"BAD=QUERY"} << "QUERY" << true;
        QTest::newRow("nick part in other letters") << Strings{"Bad!*@*=QUERY"} << "QUERY" << true;
        QTest::newRow("host part in other letters") << Strings{"*!*@Host.Example=QUERY"} << "QUERY" << true;
        QTest::newRow("user part in other letters") << Strings{"*!~U@*=QUERY"} << "QUERY" << false;
        QTest::newRow("no section") << Strings{} << "ANY" << false;
    }
    void ignoreTest()
    {
        QFETCH(Strings, entries);
        QFETCH(QString, kind);
        QFETCH(bool, ignored);
        for (const std::string &entry : entries) {
            const size_t eq = entry.find('=');
            m_form->Profile.WriteSetting("Default.ignore", entry.substr(0, eq), entry.substr(eq + 1));
        }
        QCOMPARE(m_form->Connection.IsIgnored("bad", "~u", "host.example", kind.toStdString()), ignored);
    }

    void ignoredSenderLosesOnlyTheNamedKinds()
    {
        m_form->Profile.WriteSetting("Default.ignore", "bad!*@*", "QUERY NOTICE");
        setBool("EnableVersionReply", true);
        m_form->Window("#chan");
        m_form->Connection.SendQueue.clear(); // the new channel window's mode request

        privmsg("bad", "me :hello");
        QVERIFY(!window("bad"));
        privmsg("bad", "me :" + Framed("ACTION waves"));
        QVERIFY(!window("bad"));
        notice("bad", "me :psst");
        QCOMPARE(statusLines(), QStringList{"start"});

        privmsg("bad", "#chan :in public");
        QCOMPARE(lines("#chan").last(), QStringLiteral("<bad> in public"));
        privmsg("bad", "me :" + Framed("VERSION"));
        QCOMPARE(queued().size(), size_t(1));
    }

    // ------------------------------------------------------------------ plain messages

    void privateMessageOpensAQueryWindow()
    {
        privmsg("bob", "me :hello there");
        QVERIFY(window("bob"));
        QCOMPARE(window("bob")->Kind(), wkQuery);
        QCOMPARE(lines("bob"), QStringList{"<bob> hello there"});
        QCOMPARE(lastColour("bob"), colour("Text"));

        privmsg("bob", "me :second");
        QCOMPARE(lines("bob"), (QStringList{"<bob> hello there", "<bob> second"}));
        QCOMPARE(statusLines(), QStringList{"start"});
        QVERIFY(queued().empty());
    }

    void parametersKeepTheirBytes_data()
    {
        QTest::addColumn<std::string>("params");
        QTest::addColumn<QString>("shown");
        QTest::newRow("trailing parameter") << std::string("me :two  words") << "<bob> two  words";
        QTest::newRow("trailing blanks cut") << std::string("me :hi   ") << "<bob> hi";
        QTest::newRow("single word without colon") << std::string("me word") << "<bob> word";
        QTest::newRow("quotes are plain bytes") << std::string("me \"quoted") << "<bob> \"quoted";
        QTest::newRow("quotes in the text") << std::string("me :\"a b\" c") << "<bob> \"a b\" c";
    }
    void parametersKeepTheirBytes()
    {
        QFETCH(std::string, params);
        QFETCH(QString, shown);
        privmsg("bob", params);
        QCOMPARE(lines("bob"), QStringList{shown});
    }

    void channelMessageGoesToAnOpenChannelWindowOnly()
    {
        m_form->Window("#chan");
        privmsg("bob", "#Chan :hi all");
        QCOMPARE(lines("#chan"), QStringList{"<bob> hi all"});
        QCOMPARE(lastColour("#chan"), colour("Text"));

        privmsg("bob", "#elsewhere :nobody sees this");
        QVERIFY(!window("#elsewhere"));
        QVERIFY(!window("bob"));
        QCOMPARE(statusLines(), QStringList{"start"});
    }

    void messageWithoutSenderGoesToTheStatusWindow()
    {
        setBool("EnableVersionReply", true);
        feedLine(*m_form, "PRIVMSG me :from nowhere");
        QCOMPARE(statusLines().last(), QStringLiteral("<> from nowhere"));
        QCOMPARE(lastColour("Status"), colour("Text"));
        feedLine(*m_form, "PRIVMSG me :" + Framed("VERSION"));
        QCOMPARE(statusLines().last(), QStringLiteral("CTCP [ VERSION] "));
        QVERIFY(queued().empty()); // nobody to answer
        QCOMPARE(m_form->ChatWindows().size(), size_t(1));
    }

    void noWindowIsMadeWhileADisconnectIsUnderWay()
    {
        m_form->Connection.DisconnectRequested = 1;
        privmsg("bob", "me :hello");
        privmsg("bob", "me :" + Framed("ACTION waves"));
        QVERIFY(!window("bob"));
    }

    void aMessageOrNoticeRestoresTheWindowButtonFont()
    {
        TMDIChild *query = m_form->Window("bob");
        auto strike = [query] {
            QFont font = query->SwitchButton->font();
            font.setStrikeOut(true);
            query->SwitchButton->setFont(font);
        };
        strike();
        privmsg("bob", "me :back");
        QVERIFY(!query->SwitchButton->font().strikeOut());
        strike();
        notice("bob", "me :back too");
        QVERIFY(!query->SwitchButton->font().strikeOut());
        // Also when the line itself is then ignored.
        m_form->Profile.WriteSetting("Default.ignore", "bob!*@*", "QUERY");
        strike();
        privmsg("bob", "me :ignored");
        QVERIFY(!query->SwitchButton->font().strikeOut());
    }

    // ------------------------------------------------------------------ spam filters

    void spamFiltersJudgeFirstMessages_data()
    {
        QTest::addColumn<Strings>("setup");
        QTest::addColumn<std::string>("text");
        QTest::addColumn<bool>("blocked");
        const Strings caps{"SpamUppercaseFilter=1"};
        QTest::newRow("capitals") << caps << std::string("BUY NOW!") << true;
        QTest::newRow("digits only have no letter") << caps << std::string("12345 678") << false;
        QTest::newRow("mixed case") << caps << std::string("Buy now") << false;
        QTest::newRow("capitals, filter off") << Strings{} << std::string("BUY NOW!") << false;
        const Strings words{"SpamWords=viagra,Casino"};
        QTest::newRow("second word in another case") << words << std::string("visit my cAsInO today") << true;
        QTest::newRow("word inside a word") << words << std::string("casinos") << true;
        QTest::newRow("no spam word") << words << std::string("hello") << false;
        QTest::newRow("empty words never fire") << Strings{"SpamWords=\"\",,"} << std::string("hello") << false;
        QTest::newRow("blank separates words") << Strings{"SpamWords=free money"} << std::string("MONEY back") << true;
        const Strings colours{"SpamColorFilter=1"};
        QTest::newRow("colour code") << colours << std::string("\x03" "4red") << true;
        QTest::newRow("bold code") << colours << std::string("\x02" "bold" "\x02") << true;
        QTest::newRow("plain text") << colours << std::string("plain") << false;
        QTest::newRow("codes, filter off") << Strings{} << std::string("\x03" "4red") << false;
    }
    void spamFiltersJudgeFirstMessages()
    {
        QFETCH(Strings, setup);
        QFETCH(std::string, text);
        QFETCH(bool, blocked);
        applySettings(setup);
        privmsg("bob", "me :" + text);
        QCOMPARE(window("bob") == nullptr, blocked);
        QCOMPARE(statusLines(), QStringList{"start"}); // no echo without SpamStatuswindow
    }

    void aBlockedMessageCanBeEchoedToTheStatusWindow()
    {
        applySettings({"SpamWords=foo,Casino", "SpamStatuswindow=1"});
        privmsg("bob", "me :big CASINO win");
        QVERIFY(!window("bob"));
        QCOMPARE(statusLines().last(), QStringLiteral("<bob> big CASINO win"));
        QCOMPARE(lastColour("Status"), colour("Text"));
    }

    void anOpenQueryWindowBypassesTheFilters()
    {
        applySettings({"SpamWords=casino", "SpamColorFilter=1", "SpamUppercaseFilter=1"});
        m_form->Window("bob");
        privmsg("bob", "me :CASINO");
        privmsg("bob", "me :\x03" "4red");
        QCOMPARE(lines("bob").size(), 2);
        QCOMPARE(lines("bob").first(), QStringLiteral("<bob> CASINO"));
    }

    // Query windows for private messages and actions from new nicks: a person who asks a big
    // channel a question gets a window for every answer; only a flood of new nicks meets the
    // budget, which then holds the rest back (each shown in the status window, marked private)
    // and says so once for the whole flood, however long it lasts.
    void queryWindowBudget_data()
    {
        QTest::addColumn<std::string>("text");
        QTest::addColumn<std::string>("before"); // the nick as shown
        QTest::addColumn<std::string>("after");
        QTest::addColumn<int>("nicks");
        QTest::addColumn<int>("spacing"); // milliseconds between two new nicks
        QTest::addColumn<int>("windows");
        QTest::addColumn<int>("notices");
        const std::string hi = "hi", wave = Framed("ACTION waves");
        QTest::newRow("twenty answers within ten seconds") << hi << std::string("<") << std::string("> hi") << 20 << 500 << 20 << 0;
        QTest::newRow("twenty actions within ten seconds") << wave << std::string("* ") << std::string(" waves") << 20 << 500 << 20 << 0;
        QTest::newRow("sixty new partners in a minute") << hi << std::string("<") << std::string("> hi") << 60 << 1000 << 60 << 0;
        QTest::newRow("a flood at once") << hi << std::string("<") << std::string("> hi") << 100 << 0 << 60 << 1;
        QTest::newRow("an action flood at once") << wave << std::string("* ") << std::string(" waves") << 100 << 0 << 60 << 1;
        // Each minute the budget opens sixty windows again; the hold is said once.
        QTest::newRow("a flood of three minutes") << hi << std::string("<") << std::string("> hi") << 1800 << 100 << 180 << 1;
    }
    void queryWindowBudget()
    {
        QFETCH(std::string, text);
        QFETCH(std::string, before);
        QFETCH(std::string, after);
        QFETCH(int, nicks);
        QFETCH(int, spacing);
        QFETCH(int, windows);
        QFETCH(int, notices);
        const QString held = toQ(m_form->Profile.Lang(Text::QueryWindowsHeldBack));
        for (int i = 0; i < nicks; ++i, m_now += spacing)
            privmsg("n" + std::to_string(i), "me :" + text);
        QCOMPARE(int(m_form->ChatWindows().size()), 1 + windows); // the status window and the queries
        QCOMPARE(statusLines().count(held), notices);
        int shownHeld = 0;
        for (int i = 0; i < nicks; ++i) {
            const std::string nick = "n" + std::to_string(i);
            const QString line = toQ(m_form->Profile.Lang(Text::PrivateMessageInStatus, before + nick + after));
            if (window(nick))
                QCOMPARE(lines(nick), QStringList{toQ(before + nick + after)});
            else if (statusLines().contains(line))
                ++shownHeld;
        }
        QCOMPARE(shownHeld, nicks - windows); // every held message is shown
    }

    // The partners with a window, and the queries the user opens, are never held back; once the
    // rate falls, windows open again.
    void aFloodHoldsBackOnlyNewNicks()
    {
        for (int i = 0; i < 70; ++i)
            privmsg("n" + std::to_string(i), "me :hi");
        QVERIFY(window("n59") && !window("n60"));
        privmsg("n0", "me :again"); // has a window
        QCOMPARE(lines("n0").size(), 2);
        m_form->ProcessCommand("/QUERY " + CommandText::Literal("mine")); // the user's own query
        QVERIFY(window("mine"));
        // The spam filters judge a first message only: a held partner's next one is not first.
        applySettings({"SpamUppercaseFilter=1"});
        privmsg("n65", "me :SHOUTING");
        m_now += 60000;
        privmsg("n65", "me :later");
        QVERIFY(window("n65"));
        QCOMPARE(lines("n65"), (QStringList{"<n65> hi", "<n65> SHOUTING", "<n65> later"}));
    }

    // Over a long time the budget alone would let a server open query windows without end: at the
    // most that the server may have open, further new nicks are held back, said once; the user's
    // own queries are neither refused nor counted, a window the server opened stays counted under
    // a new name, and closing one makes room.
    void serverQueryWindowsHaveATotalCap()
    {
        const size_t most = TServerConnection::DefaultMaxServerQueries;
        QCOMPARE(m_form->Connection.MaxServerQueries, most);
        for (size_t i = 0; i < most + 3; ++i, m_now += 10000) // always within the budget
            privmsg("n" + std::to_string(i), "me :hi");
        QCOMPARE(m_form->ChatWindows().size(), 1 + most);
        const std::string first = "n" + std::to_string(most);
        QVERIFY(!window(first));
        const QString full = toQ(m_form->Profile.Lang(Text::QueryWindowsFull, std::to_string(most)));
        QCOMPARE(statusLines().count(full), 1);
        QVERIFY(statusLines().contains(toQ(m_form->Profile.Lang(Text::PrivateMessageInStatus, "<" + first + "> hi"))));

        m_form->ProcessCommand("/QUERY " + CommandText::Literal("mine"));
        QVERIFY(window("mine"));
        feedLine(*m_form, ":n0!~u@host.example NICK :renamed");
        QVERIFY(window("renamed"));
        privmsg("late", "me :hi");
        QVERIFY(!window("late"));

        QVERIFY(window("renamed")->CloseAndFree());
        privmsg("late", "me :again");
        QVERIFY(window("late"));
        QCOMPARE(statusLines().count(full), 1);
    }

    // What the budget holds back is the nick's: logged in the nick's log file as its window would
    // log it, every line (a repeat too) shown in the status window even during a WHOIS, and shown
    // once in the nick's window when that opens, whoever opens it, after the part of the log that
    // the window preloads and with the session stamp the log has.
    void heldWhileLoggingWasOffIsLoggedWhenItComesOn()
    {
        QTemporaryDir logs;
        m_form->Settings->WriteString("Global", "LogDir", "<" + logs.path().toStdString() + ">");
        setBool("Logging", false);
        m_form->Connection.QueryWindows = WindowBudget(1, 60000);
        privmsg("first", "me :hi"); // takes the budget
        privmsg("late", "me :held");
        QVERIFY(!window("late"));
        m_form->ProcessCommand("/QUERY " + CommandText::Literal("late"));
        QVERIFY(window("late"));
        setBool("Logging", true);
        m_form->ApplySettingsToAll();
        auto logged = [&] {
            QFile file(logs.path() + "/Default/late.txt");
            return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).split('\n') : QStringList();
        };
        QTRY_COMPARE(logged().count("<late> held"), 1);
        m_form.reset(); // the windows go while their log folder is there
    }

    void heldMessagesReachTheNicksWindowAndLog_data()
    {
        QTest::addColumn<QString>("opener");
        QTest::newRow("the user's query") << "query";
        QTest::newRow("a later message") << "message";
        QTest::newRow("a later action") << "action";
    }
    void heldMessagesReachTheNicksWindowAndLog()
    {
        QFETCH(QString, opener);
        QTemporaryDir logs;
        m_form->Settings->WriteString("Global", "LogDir", "<" + logs.path().toStdString() + ">");
        setBool("Logging", true);
        settings().WriteInteger("Default", "PreloadLog", 100000);
        const QString path = logs.path() + "/Default/late.txt";
        QVERIFY(QDir().mkpath(logs.path() + "/Default"));
        {
            QFile old(path);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("an old line\n");
        }
        m_form->Connection.QueryWindows = WindowBudget(1, 60000);
        privmsg("first", "me :hi"); // takes the budget
        const std::string whois = ":srv 311 me bob ~bob bob.example * :Bob";
        feedLine(*m_form, whois); // a WHOIS answer begins: status lines go to its dialog
        QVERIFY(m_form->WhoisCapture);
        privmsg("late", "me :hello");
        privmsg("late", "me :hello"); // a repeat
        privmsg("late", "me :" + Framed("ACTION waves"));
        QVERIFY(!window("late"));
        feedLine(*m_form, ":srv 318 me bob :End of /WHOIS list.");
        const QString inStatus = toQ(m_form->Profile.Lang(Text::PrivateMessageInStatus, "<late> hello"));
        QCOMPARE(statusLines().count(inStatus), 2);
        QVERIFY(statusLines().contains(toQ(m_form->Profile.Lang(Text::PrivateMessageInStatus, "* late waves"))));
        QCoreApplication::processEvents();
        auto logged = [&] {
            QFile file(path);
            return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).split('\n') : QStringList();
        };
        const QStringList heldLog = logged();
        QCOMPARE(heldLog.size(), 7); // the old line, the stamp and a blank, three lines, the end
        QCOMPARE(heldLog[0], QStringLiteral("an old line"));
        QVERIFY(heldLog[1].startsWith(toQ(m_form->Profile.Lang(Text::SessionStarted, "", "").substr(0, 10))));
        QCOMPARE(heldLog.mid(2), (QStringList{"", "<late> hello", "<late> hello", "* late waves", ""}));

        if (opener == "query") {
            m_form->ProcessCommand("/QUERY " + CommandText::Literal("late"));
        } else {
            m_now += 60000;
            privmsg("late", opener == "message" ? "me :now" : "me :" + Framed("ACTION now"));
        }
        QVERIFY(window("late"));
        const QStringList shown = lines("late");
        QCOMPARE(shown.count("an old line"), 1);
        QCOMPARE(shown.count("<late> hello"), 2);
        QCOMPARE(shown.count("* late waves"), 1);
        QCOMPARE(shown.indexOf("an old line"), 0);
        QCOMPARE(shown[1], heldLog[1]); // the stamp the log has
        QCOMPARE(shown.mid(2, 4), (QStringList{"", "<late> hello", "<late> hello", "* late waves"}));
        window("late")->AddLine("after", clBlack, true, true);
        QCoreApplication::processEvents();
        QStringList expected = heldLog.mid(0, 6);
        if (opener != "query")
            expected << (opener == "message" ? "<late> now" : "* late now");
        expected << "after" << "";
        QCOMPARE(logged(), expected); // nothing written twice
        m_form.reset(); // the windows go while their log folder is there
    }

    // A held message is announced as in its window: a highlight word or the own nick in its
    // colour, with a balloon and the beep while the program is in the background. The hold that
    // keeps the window from opening is announced instead of a new window.
    void heldMessagesAreAnnounced_data()
    {
        QTest::addColumn<std::string>("highlights");
        QTest::addColumn<bool>("ownNick"); // the own nick is highlighted
        QTest::addColumn<std::string>("text");
        QTest::addColumn<QString>("colourName");
        QTest::addColumn<int>("balloons"); // beyond the new window's
        QTest::newRow("highlight word") << std::string("urgent") << false << std::string("an URGENT matter") << "Highlight" << 1;
        QTest::newRow("own nick") << std::string() << true << std::string("hey me, look") << "Highlight" << 1;
        QTest::newRow("plain") << std::string("urgent") << true << std::string("hello") << "Text" << 0;
    }
    void heldMessagesAreAnnounced()
    {
        QFETCH(std::string, highlights);
        QFETCH(bool, ownNick);
        QFETCH(std::string, text);
        QFETCH(QString, colourName);
        QFETCH(int, balloons);
        setText("HighLightList", highlights);
        setBool("HighLightNick", ownNick);
        setBool("FlashHighLight", true);
        setBool("ShowBalloonHints", true);
        m_form->Active = false;
        m_form->TrayVisible = true;
        int beeps = 0;
        SetSoundPlayer([&beeps](const std::string &) { ++beeps; return true; });
        m_form->Connection.QueryWindows = WindowBudget(0, 60000);
        privmsg("late", "me :" + text);
        m_now += 500; // a highlight is announced on the main timer's tick after its burst
        m_form->Connection.MaintimerTimer();
        m_now += 500;
        m_form->Connection.MaintimerTimer();
        SetSoundPlayer([](const std::string &) { return true; });
        QVERIFY(!window("late"));
        QCOMPARE(lastColour("Status"), colour(colourName.toLatin1().constData()));
        QCOMPARE(int(m_form->Balloons.size()), 1 + balloons);
        QCOMPARE(m_form->Balloons[0].second, m_form->Profile.Lang(Text::QueryWindowsHeldBack)); // the hold's
        QCOMPARE(beeps, 1 + balloons);

        m_now += 60000;
        m_form->Connection.QueryWindows = WindowBudget(1, 60000);
        privmsg("late", "me :now");
        QCOMPARE(lines("late").first(), toQ("<late> " + text));
        QCOMPARE(lineColour("late", 0), colour(colourName.toLatin1().constData()));
    }

    // A flood of new nicks in the background is announced once, with the notice of its hold: the
    // windows that open within it share that announcement, and no balloon names a window that
    // did not open. New windows that are no flood are announced each, a moment later. The main
    // timer ticks every half second meanwhile.
    void aFloodIsAnnouncedOnce_data()
    {
        QTest::addColumn<int>("nicks");
        QTest::addColumn<int>("spacing"); // milliseconds between two new nicks
        QTest::addColumn<int>("announced"); // windows announced each
        QTest::addColumn<int>("holds");     // floods announced
        QTest::newRow("twenty answers within ten seconds") << 20 << 500 << 20 << 0;
        QTest::newRow("four hundred at once") << 400 << 0 << 0 << 1;
        QTest::newRow("four hundred within a second") << 400 << 2 << 0 << 1;
        // The windows that opened the announcement's delay before the flood showed (its sixty-
        // first nick, after six seconds) were no flood yet; those that open in its second and
        // third minute share its announcement.
        const int early = static_cast<int>((6000 - TServerConnection::NewWindowAnnounceDelayMs) / 100) + 1;
        QTest::newRow("ten a second for three minutes") << 1800 << 100 << early << 1;
    }
    void aFloodIsAnnouncedOnce()
    {
        QFETCH(int, nicks);
        QFETCH(int, spacing);
        QFETCH(int, announced);
        QFETCH(int, holds);
        setBool("ShowBalloonHints", true);
        m_form->Active = false;
        m_form->TrayVisible = true;
        int beeps = 0;
        SetSoundPlayer([&beeps](const std::string &) { ++beeps; return true; });
        const long long start = m_now;
        long long tick = start;
        auto tickUntil = [&](long long until) {
            for (; tick + 500 <= until; tick += 500) {
                m_now = tick + 500;
                m_form->Connection.MaintimerTimer();
            }
        };
        for (int i = 0; i < nicks; ++i) {
            tickUntil(start + static_cast<long long>(i) * spacing);
            m_now = start + static_cast<long long>(i) * spacing;
            privmsg("n" + std::to_string(i), "me :hi");
        }
        tickUntil(m_now + 5000);
        SetSoundPlayer([](const std::string &) { return true; });

        const std::string hold = m_form->Profile.Lang(Text::QueryWindowsHeldBack);
        int holdBalloons = 0, windowBalloons = 0;
        for (const auto &[title, text] : m_form->Balloons) {
            if (text == hold) {
                ++holdBalloons;
                continue;
            }
            const std::string prefix = m_form->Profile.Lang(Text::NewWindow, "");
            QVERIFY2(text.starts_with(prefix), text.c_str());
            const std::string name = text.substr(prefix.size());
            QVERIFY2(window(name), text.c_str()); // only windows that opened
            ++windowBalloons;
        }
        QCOMPARE(holdBalloons, holds);
        QCOMPARE(windowBalloons, announced);
        QCOMPARE(beeps, holds + announced);
        // The flood holds its nicks back, and each of its windows stays open.
        if (holds)
            QVERIFY(!window("n" + std::to_string(nicks - 1)));
    }

    // Highlights (the own nick, a word of the list) and new channel windows in the background
    // are announced once for each burst, naming how many: one balloon and one beep for what comes
    // within a main-timer tick, and for a burst that runs across one. A highlight a few seconds
    // after the last announcement gets its own. The channel #c is open before the program goes
    // into the background.
    void aBurstIsAnnouncedOnce_data()
    {
        QTest::addColumn<Strings>("burst"); // server lines; "wait N": N milliseconds, ticking
        QTest::addColumn<bool>("flash");    // beep and flash on highlighted lines
        QTest::addColumn<QStringList>("balloons"); // title|text
        const auto repeat = [](int times, const std::function<Strings(int)> &lines) {
            Strings burst;
            for (int i = 0; i < times; ++i)
                for (std::string &line : lines(i))
                    burst.push_back(std::move(line));
            return burst;
        };
        const auto mentions = [&](int times) {
            return repeat(times, [](int i) { return Strings{":n" + std::to_string(i) + "!~u@h PRIVMSG #c :me: hi"}; });
        };
        const Strings replay = repeat(300, [](int i) {
            const std::string channel = "#r" + std::to_string(i);
            return Strings{":me!~me@my.host JOIN " + channel, ":bob!~b@h PRIVMSG " + channel + " :me: welcome back"};
        });
        QTest::newRow("four hundred nicks mention the user")
            << mentions(400) << true << QStringList{"Highlight|400 highlighted messages"};
        QTest::newRow("one nick writes two hundred highlighted lines")
            << repeat(200, [](int i) { return Strings{":bob!~b@h PRIVMSG #c :urgent " + std::to_string(i)}; }) << true
            << QStringList{"Highlight|200 highlighted messages"};
        QTest::newRow("a replay of three hundred channels with a mention in each")
            << replay << true << QStringList{"Tova|New windows: 300. Highlighted messages: 300."};
        QTest::newRow("the replay with highlights off") << replay << false << QStringList{"Tova|300 new windows"};
        QTest::newRow("one mention") << mentions(1) << true << QStringList{"Highlight|Someone mentioned your nick."};
        QTest::newRow("a line with a word of the list and the own nick")
            << Strings{":bob!~b@h PRIVMSG #c :urgent, me"} << true << QStringList{"Highlight|A message contains \"urgent\""};
        QTest::newRow("one new channel") << Strings{":me!~me@my.host JOIN #new"} << true
                                         << QStringList{"Tova|New window: #new"};
        Strings across = mentions(100);
        across.push_back("wait 400");
        for (const std::string &line : mentions(100))
            across.push_back(line);
        QTest::newRow("a burst across a tick") << across << true << QStringList{"Highlight|200 highlighted messages"};
        QTest::newRow("a mention a few seconds later")
            << Strings{mentions(1)[0], "wait 3000", mentions(1)[0]} << true
            << QStringList{"Highlight|Someone mentioned your nick.", "Highlight|Someone mentioned your nick."};
    }
    void aBurstIsAnnouncedOnce()
    {
        QFETCH(Strings, burst);
        QFETCH(bool, flash);
        QFETCH(QStringList, balloons);
        setText("HighLightList", "urgent");
        inChannelInTheBackground(flash);
        int beeps = 0;
        SetSoundPlayer([&beeps](const std::string &) { ++beeps; return true; });
        long long tick = m_now;
        auto tickUntil = [&](long long until) {
            for (; tick + 500 <= until; tick += 500) {
                m_now = tick + 500;
                m_form->Connection.MaintimerTimer();
            }
            m_now = until;
        };
        tickUntil(m_now + 100); // the lines come between two ticks
        for (const std::string &line : burst)
            if (line.starts_with("wait "))
                tickUntil(m_now + std::stoi(line.substr(5)));
            else
                feedLine(*m_form, line);
        QVERIFY(m_form->Connection.NewActivity); // the tray shows the activity at once
        tickUntil(m_now + 10000);
        SetSoundPlayer([](const std::string &) { return true; });
        QStringList shown;
        for (const auto &[title, text] : m_form->Balloons)
            shown << toQ(title + "|" + text);
        QCOMPARE(shown, balloons);
        QCOMPARE(beeps, balloons.size());
    }

    // A flood that goes on is announced every few seconds, each announcement naming how many
    // came since the last; nothing is left unannounced.
    void aLongFloodIsAnnouncedEveryFewSeconds()
    {
        inChannelInTheBackground();
        std::vector<long long> announced; // when
        SetSoundPlayer([&](const std::string &) { announced.push_back(m_now); return true; });
        const long long start = m_now;
        constexpr int lines = 200, spacing = 50; // ten seconds
        for (int i = 0; i < lines; ++i) {
            m_now = start + static_cast<long long>(i) * spacing;
            if (i % 10 == 0)
                m_form->Connection.MaintimerTimer();
            feedLine(*m_form, ":n" + std::to_string(i) + "!~u@h PRIVMSG #c :me: hi");
        }
        for (int i = 0; i < 10; ++i) {
            m_now += 500;
            m_form->Connection.MaintimerTimer();
        }
        SetSoundPlayer([](const std::string &) { return true; });
        QCOMPARE(m_form->Balloons.size(), announced.size());
        size_t named = 0;
        const std::string suffix = m_form->Profile.Lang(Text::HighlightsCount, "");
        for (const auto &[title, text] : m_form->Balloons) {
            QVERIFY2(text.ends_with(suffix), text.c_str());
            named += std::stoul(text);
        }
        QCOMPARE(named, size_t(lines));
        const long long gap = AnnouncementBurst::GatherMs;
        QVERIFY2(announced.size() >= size_t(lines * spacing / gap), qPrintable(QString::number(announced.size())));
        QVERIFY2(announced.size() <= size_t(lines * spacing / gap + 1), qPrintable(QString::number(announced.size())));
        for (size_t i = 1; i < announced.size(); ++i)
            QVERIFY(announced[i] - announced[i - 1] >= gap);
    }

    // After an announcement the next waits GatherMs: a mention right after one is announced that
    // long after it, not at the first tick that brings nothing new.
    void aMentionRightAfterAnAnnouncementWaitsForIt()
    {
        inChannelInTheBackground();
        std::vector<long long> announced; // when
        SetSoundPlayer([&](const std::string &) { announced.push_back(m_now); return true; });
        const auto ticks = [&](int count) {
            for (int i = 0; i < count; ++i) {
                m_now += 500;
                m_form->Connection.MaintimerTimer();
            }
        };
        m_now += 100;
        feedLine(*m_form, ":ann!~u@h PRIVMSG #c :me: one");
        for (int i = 0; i < 20 && announced.empty(); ++i)
            ticks(1);
        QCOMPARE(announced.size(), size_t(1));
        m_now += 100;
        feedLine(*m_form, ":bob!~u@h PRIVMSG #c :me: two");
        ticks(20);
        SetSoundPlayer([](const std::string &) { return true; });
        QCOMPARE(announced.size(), size_t(2));
        QCOMPARE(m_form->Balloons.size(), size_t(2));
        QVERIFY2(announced[1] - announced[0] >= AnnouncementBurst::GatherMs, qPrintable(QString::number(announced[1] - announced[0])));
    }

    // Nothing is announced for what comes while the program is active, nor when the user comes
    // back before the burst's announcement.
    void aBurstSeenIsNotAnnounced()
    {
        setBool("HighLightNick", true);
        setBool("FlashHighLight", true);
        setBool("ShowBalloonHints", true);
        feedLine(*m_form, ":me!~me@my.host JOIN #c");
        m_form->TrayVisible = true;
        int beeps = 0;
        SetSoundPlayer([&beeps](const std::string &) { ++beeps; return true; });
        m_form->Active = true;
        feedLine(*m_form, ":bob!~b@h PRIVMSG #c :me: hi");
        feedLine(*m_form, ":me!~me@my.host JOIN #new");
        m_form->Active = false;
        feedLine(*m_form, ":bob!~b@h PRIVMSG #c :me: hi again");
        m_form->Active = true;
        for (int i = 0; i < 10; ++i) {
            m_now += 500;
            m_form->Connection.MaintimerTimer();
        }
        SetSoundPlayer([](const std::string &) { return true; });
        QVERIFY(m_form->Balloons.empty());
        QCOMPARE(beeps, 0);
    }

    // The hold notice says how to open a held nick's window, and that way opens it with what
    // was held.
    void theHoldNoticeSaysHowToOpenAWindow()
    {
        m_form->Connection.QueryWindows = WindowBudget(0, 60000);
        privmsg("late", "me :held");
        const std::string notice = m_form->Profile.Lang(Text::QueryWindowsHeldBack);
        QVERIFY(statusLines().contains(toQ(notice)));
        const size_t at = notice.find("/QUERY nick");
        QVERIFY2(at != std::string::npos, notice.c_str());
        m_form->Query("late");
        QVERIFY(window("late"));
        QCOMPARE(lines("late"), QStringList{"<late> held"});
    }

    // Held lines follow the nick: a NICK moves them (a change of letter case too), and they reach
    // the window of the new name; a query window renamed onto a held nick takes them. Each stays
    // logged in the file of the name it came under: the window's log file has those that came
    // under its name, once, in order, and the window's later lines after them.
    void heldLinesFollowTheNick_data()
    {
        QTest::addColumn<Strings>("before"); // lines before the rename (the user's query, messages)
        QTest::addColumn<std::string>("rename");
        QTest::addColumn<std::string>("opener"); // "" when the rename leaves the window open
        QTest::addColumn<std::string>("name");   // the window that shows them
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QStringList>("written"); // what the window's log file has of them
        const Strings held{":late!~u@h PRIVMSG me :one", ":late!~u@h PRIVMSG me :two"};
        QTest::newRow("a new nick") << held << std::string(":late!~u@h NICK :later")
                                    << std::string(":later!~u@h PRIVMSG me :three") << std::string("later")
                                    << QStringList{"<late> one", "<late> two", "<later> three"}
                                    << QStringList{"<later> three"};
        QTest::newRow("a new letter case") << held << std::string(":late!~u@h NICK :LATE")
                                           << std::string(":LATE!~u@h PRIVMSG me :three") << std::string("LATE")
                                           << QStringList{"<late> one", "<late> two", "<LATE> three"}
                                           << QStringList{"<LATE> three"};
        QTest::newRow("held after the rename") << held << std::string(":late!~u@h NICK :later")
                                               << std::string("") << std::string("later")
                                               << QStringList{"<late> one", "<late> two"}
                                               << QStringList{};
        QTest::newRow("a query renamed onto a held nick")
            << Strings{"/QUERY mine", ":mine!~u@h PRIVMSG me :mine here", ":late!~u@h PRIVMSG me :one",
                       ":late!~u@h PRIVMSG me :two", ":late!~u@h QUIT :bye"}
            << std::string(":mine!~u@h NICK :late") << std::string("") << std::string("late")
            << QStringList{"<mine> mine here", "<late> one", "<late> two"}
            << QStringList{"<late> one", "<late> two"}; // the window's earlier lines are in mine's
    }
    void heldLinesFollowTheNick()
    {
        QFETCH(Strings, before);
        QFETCH(std::string, rename);
        QFETCH(std::string, opener);
        QFETCH(std::string, name);
        QFETCH(QStringList, shown);
        QFETCH(QStringList, written);
        QTemporaryDir logs;
        m_form->Settings->WriteString("Global", "LogDir", "<" + logs.path().toStdString() + ">");
        setBool("Logging", true);
        settings().WriteInteger("Default", "PreloadLog", 0);
        m_form->Connection.QueryWindows = WindowBudget(0, 60000);
        for (const std::string &text : before)
            if (text.starts_with("/QUERY "))
                m_form->Query(text.substr(7));
            else
                feedLine(*m_form, text);
        feedLine(*m_form, rename);
        if (!opener.empty()) {
            m_now += 60000;
            m_form->Connection.QueryWindows = WindowBudget(1, 60000);
            feedLine(*m_form, opener);
        } else if (!window(name)) {
            m_form->Query(name);
        }
        QVERIFY(window(name));
        QCOMPARE(lines(name), shown);
        QCOMPARE(m_form->Connection.HeldQueries.Nicks(), size_t(0));
        window(name)->AddLine("after", clBlack, true, true);
        QCoreApplication::processEvents();
        QFile file(toQ(window(name)->LogPath()));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QStringList logged = QString::fromUtf8(file.readAll()).split('\n');
        QCOMPARE(logged, written + (QStringList{"after", QString()}));
        m_form.reset(); // the windows go while their log folder is there
    }

    // A held nick that changes its name back and forth: each held line stands once in the logs,
    // in the file of the name it came under, and once in the window when it opens with the log
    // preloaded, under one session stamp. The renames write nothing.
    void heldLinesAreLoggedOnceAcrossRenames_data()
    {
        QTest::addColumn<std::string>("opener"); // a server line, or "/QUERY nick"
        QTest::addColumn<std::string>("name");   // the window it opens, the nick's last name
        QTest::newRow("the user's query, the first name") << std::string("/QUERY h1") << std::string("h1");
        QTest::newRow("the user's query, the second name") << std::string("/QUERY k1") << std::string("k1");
        QTest::newRow("a message, the first name") << std::string(":h1!~u@h PRIVMSG me :now") << std::string("h1");
    }
    void heldLinesAreLoggedOnceAcrossRenames()
    {
        QFETCH(std::string, opener);
        QFETCH(std::string, name);
        QTemporaryDir logs;
        m_form->Settings->WriteString("Global", "LogDir", "<" + logs.path().toStdString() + ">");
        setBool("Logging", true);
        settings().WriteInteger("Default", "PreloadLog", 100000);
        m_form->Connection.QueryWindows = WindowBudget(0, 60000);
        const auto read = [&](const std::string &nick) {
            QFile file(logs.path() + "/Default/" + toQ(nick) + ".txt");
            return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).split('\n') : QStringList();
        };
        const QString stamp = toQ(m_form->Profile.Lang(Text::SessionStarted, "", "").substr(0, 10));
        const auto stamps = [&](const QStringList &lines) {
            return std::count_if(lines.begin(), lines.end(), [&](const QString &line) { return line.startsWith(stamp); });
        };

        privmsg("h1", "me :held one");
        feedLine(*m_form, ":h1!~u@h NICK :k1");
        privmsg("k1", "me :held two");
        QCoreApplication::processEvents();
        const QStringList h1 = read("h1"), k1 = read("k1");
        for (int i = 0; i < 100; ++i) {
            feedLine(*m_form, ":k1!~u@h NICK :h1");
            if (name == "h1" && i == 99)
                break;
            feedLine(*m_form, ":h1!~u@h NICK :k1");
        }
        QCoreApplication::processEvents();
        QCOMPARE(read("h1"), h1); // nothing written again
        QCOMPARE(read("k1"), k1);
        QCOMPARE(h1.count("<h1> held one"), 1);
        QCOMPARE(k1.count("<k1> held two"), 1);
        QVERIFY(!h1.contains("<k1> held two"));
        QVERIFY(!k1.contains("<h1> held one"));
        QCOMPARE(stamps(h1), 1);
        QCOMPARE(stamps(k1), 1);

        if (opener.starts_with("/QUERY ")) {
            m_form->Query(opener.substr(7));
        } else {
            m_now += 60000;
            m_form->Connection.QueryWindows = WindowBudget(1, 60000);
            feedLine(*m_form, opener);
        }
        QVERIFY(window(name));
        const QStringList shown = lines(name);
        QCOMPARE(shown.count("<h1> held one"), 1);
        QCOMPARE(shown.count("<k1> held two"), 1);
        QCOMPARE(stamps(shown), 1);
        QVERIFY(shown.indexOf("<h1> held one") < shown.indexOf("<k1> held two"));
        window(name)->AddLine("after", clBlack, true, true);
        QCoreApplication::processEvents();
        const QStringList own = read(name);
        QCOMPARE(own.count("<h1> held one") + own.count("<k1> held two"), 1); // the one that came under it
        QCOMPARE(stamps(own), 1);
        QCOMPARE(own.count("after"), 1);
        m_form.reset(); // the windows go while their log folder is there
    }

    // Lines that are not logged yet stay so until logging comes on, whatever comes after them:
    // a held line logged when held does not make the window forget the ones before it, and
    // nothing is logged twice.
    void heldLinesKeepWhatIsNotLoggedYet_data()
    {
        QTest::addColumn<Strings>("steps"); // "log on", "log off", a server line, "/QUERY nick"
        QTest::addColumn<std::string>("name");
        QTest::addColumn<QStringList>("logged"); // the window's log file at the end, logging on
        QTest::newRow("held while logging was off, then on")
            << Strings{"log off", ":late!~u@h PRIVMSG me :one", "log on", ":late!~u@h PRIVMSG me :two",
                       "log off", "/QUERY late", "log on"}
            << std::string("late") << QStringList{"<late> one", "<late> two"};
        QTest::newRow("a window with unlogged lines takes logged held lines")
            << Strings{"log on", ":late!~u@h PRIVMSG me :one", ":late!~u@h QUIT :bye", "log off", "/QUERY mine",
                       ":mine!~u@h PRIVMSG me :mine here", ":mine!~u@h NICK :late", "log on"}
            << std::string("late") << QStringList{"<late> one", "<mine> mine here"};
    }
    void heldLinesKeepWhatIsNotLoggedYet()
    {
        QFETCH(Strings, steps);
        QFETCH(std::string, name);
        QFETCH(QStringList, logged);
        QTemporaryDir logs;
        m_form->Settings->WriteString("Global", "LogDir", "<" + logs.path().toStdString() + ">");
        settings().WriteInteger("Default", "PreloadLog", 0);
        m_form->Connection.QueryWindows = WindowBudget(0, 60000);
        for (const std::string &step : steps) {
            if (step == "log on" || step == "log off") {
                setBool("Logging", step == "log on");
                m_form->ApplySettingsToAll();
            } else if (step.starts_with("/QUERY ")) {
                m_form->Query(step.substr(7));
            } else {
                feedLine(*m_form, step);
            }
        }
        QVERIFY(window(name));
        QCOMPARE(m_form->Connection.HeldQueries.Nicks(), size_t(0)); // the window took them
        QCoreApplication::processEvents();
        QFile file(logs.path() + "/Default/" + toQ(name) + ".txt");
        QVERIFY(file.open(QIODevice::ReadOnly));
        QStringList written = QString::fromUtf8(file.readAll()).split('\n');
        written.removeAll(QString());
        QCOMPARE(written, logged);
        m_form.reset(); // the windows go while their log folder is there
    }

    // The hold is bounded: a nick keeps its newest lines (the window says how many older ones it
    // does not show), and beyond the most nicks the messages are shown in the status window only,
    // said once.
    void theHoldIsBounded()
    {
        m_form->Connection.QueryWindows = WindowBudget(0, 60000);
        const size_t lines = HeldPrivates::MaxLines;
        for (size_t i = 0; i < lines + 5; ++i)
            privmsg("talker", "me :line " + std::to_string(i));
        for (size_t i = 1; i < HeldPrivates::MaxNicks + 2; ++i)
            privmsg("n" + std::to_string(i), "me :hi");
        const QString full = toQ(m_form->Profile.Lang(Text::HeldPrivatesFull, std::to_string(HeldPrivates::MaxNicks)));
        QCOMPARE(statusLines().count(full), 1);
        QCOMPARE(m_form->Connection.HeldQueries.Nicks(), HeldPrivates::MaxNicks);
        QVERIFY(statusLines().contains(toQ(m_form->Profile.Lang(Text::PrivateMessageInStatus, "<n250> hi"))));

        m_form->ProcessCommand("/QUERY " + CommandText::Literal("talker"));
        const QStringList shown = this->lines("talker");
        QCOMPARE(size_t(shown.size()), lines + 1);
        QCOMPARE(shown[0], toQ(m_form->Profile.Lang(Text::HeldPrivatesDropped, "5")));
        QCOMPARE(shown[1], QStringLiteral("<talker> line 5"));
        QCOMPARE(shown.last(), toQ("<talker> line " + std::to_string(lines + 4)));
        m_form->ProcessCommand("/QUERY " + CommandText::Literal("n250"));
        QCOMPARE(this->lines("n250"), QStringList{});
    }

    // A nick that changes its name between its held lines has each logged in the file of the name
    // it came under; the entry that remembers a file goes with the last of its lines beyond the
    // bound, so the entries stay as few as the lines kept.
    void heldLinesLogEntriesAreBounded()
    {
        QTemporaryDir logs;
        m_form->Settings->WriteString("Global", "LogDir", "<" + logs.path().toStdString() + ">");
        setBool("Logging", true);
        settings().WriteInteger("Default", "PreloadLog", 0);
        m_form->Connection.QueryWindows = WindowBudget(0, 60000);
        const size_t names = HeldPrivates::MaxLines * 3;
        for (size_t i = 0; i < names; ++i) {
            const std::string nick = "r" + std::to_string(i);
            privmsg(nick, "me :line " + std::to_string(i));
            feedLine(*m_form, ":" + nick + "!~u@host.example NICK :r" + std::to_string(i + 1));
        }
        HeldQuery held;
        QVERIFY(m_form->Connection.HeldQueries.Take("r" + std::to_string(names), held));
        QCOMPARE(held.Lines.size(), HeldPrivates::MaxLines);
        QCOMPARE(held.Logs.size(), HeldPrivates::MaxLines); // the files of the kept lines' names
        for (const HeldLine &line : held.Lines)
            QVERIFY(line.Logged && held.LogOf(line.LogPath));
        m_form.reset(); // the windows go while their log folder is there
    }

    // The queries the user opens are never held back and take nothing from the budget of the
    // windows that messages open. The budget's size is found by spending it, in a form of its own.
    void theUsersQueriesAreNeitherCountedNorRefused()
    {
        const std::string held = m_form->Profile.Lang(Text::QueryWindowsHeldBack);
        // Messages from new nicks, the clock standing still, until one is held back.
        int budget = 0;
        while (budget < 1000) {
            privmsg("s" + std::to_string(budget), "me :hi");
            if (!window("s" + std::to_string(budget)))
                break;
            ++budget;
        }
        QVERIFY(budget > 0 && budget < 1000);
        QCOMPARE(statusLines().count(toQ(held)), 1);

        cleanup();
        init();
        // More queries of the user's than the budget holds: each opens its window ...
        for (int i = 0; i <= budget; ++i) {
            m_form->Query("own" + std::to_string(i));
            QVERIFY(window("own" + std::to_string(i)));
        }
        // ... and the messages of as many new nicks as the budget holds still open theirs.
        for (int i = 0; i < budget; ++i) {
            privmsg("n" + std::to_string(i), "me :hi");
            QVERIFY2(window("n" + std::to_string(i)), ("n" + std::to_string(i)).c_str());
        }
        QVERIFY(!statusLines().contains(toQ(held)));
        // Now the budget is spent: the next new nick is held back, the user's query is not.
        privmsg("late", "me :hi");
        QVERIFY(!window("late"));
        QCOMPARE(statusLines().count(toQ(held)), 1);
        m_form->Query("mine");
        QVERIFY(window("mine"));
        QCOMPARE(window("mine")->Kind(), wkQuery);
        QCOMPARE(int(m_form->ChatWindows().size()), 1 + (budget + 1) + budget + 1);
    }

    // ------------------------------------------------------------------ actions

    void actions()
    {
        applySettings({"SpamUppercaseFilter=1"});
        privmsg("bob", "me :" + Framed("ACTION WAVES"));
        QCOMPARE(lines("bob"), QStringList{"* bob WAVES"}); // never spam-filtered
        QCOMPARE(lastColour("bob"), colour("Actions"));

        m_form->Window("#chan");
        privmsg("ann", "#chan :" + Framed("ACTION nods"));
        QCOMPARE(lines("#chan"), QStringList{"* ann nods"});
        QVERIFY(!window("ann"));

        privmsg("ann", "#gone :" + Framed("ACTION nods"));
        QVERIFY(!window("#gone"));

        m_form->Profile.WriteSetting("Default.ignore", "eve!*@*", "CHANNEL");
        privmsg("eve", "#chan :" + Framed("ACTION lurks"));
        QCOMPARE(lines("#chan").size(), 1);
        privmsg("eve", "me :" + Framed("ACTION lurks"));
        QCOMPARE(lines("eve"), QStringList{"* eve lurks"});
        QCOMPARE(statusLines(), QStringList{"start"});
    }

    // ------------------------------------------------------------------ CTCP requests

    void versionAnswerAndFloodGuard()
    {
        setBool("EnableVersionReply", true);
        setBool("EnableTimeReply", true);
        setText("CTCPTimeReply", "TIME now");
        settings().WriteInteger("Default", "CTCPDelay", 0);
        privmsg("bob", "me :" + Framed("version"));
        QCOMPARE(statusLines().last(), QStringLiteral("CTCP [bob VERSION] ")); // ends in a blank
        QCOMPARE(lastColour("Status"), colour("System"));
        QCOMPARE(queued(), Strings{"NOTICE bob :" + Framed("VERSION Tovarel Version 5.10 https://tovarel.example.org/")});
        QVERIFY(!window("bob"));

        // The same host, by another nick and in another letter case: dropped silently.
        m_form->Connection.SendQueue.clear();
        const int statusCount = statusLines().size();
        privmsg("bob2", "me :" + Framed("VERSION"), "HOST.example");
        privmsg("bob", "me :" + Framed("TIME"));
        QCOMPARE(statusLines().size(), statusCount);
        QVERIFY(queued().empty());

        // Actions and DCC offers from that host still come through.
        privmsg("bob", "me :" + Framed("ACTION smiles"));
        QCOMPARE(lines("bob"), QStringList{"* bob smiles"});
        // (The offer waits for its question, or for the activation in the background.)
        m_form->Settings->WriteString("Default", "EnableDCCFileTransfer", "1");
        m_form->Settings->WriteString("Default", "AutoAcceptFileTransfer", "0");
        privmsg("bob", "me :" + Framed("DCC SEND file 2130706433 5000 12"));
        QCOMPARE(m_form->Dcc->PendingDccOffers.Items.size() + m_form->Connection.HeldLines.size(), size_t(1));

        // Another host is answered.
        privmsg("ann", "me :" + Framed("TIME"), "other.example");
        QCOMPARE(queued(), Strings{"NOTICE ann :" + Framed("TIME now")});
        QCOMPARE(guard().size(), size_t(2));
        // A delay of 0 keeps the hosts out for the run.
        m_now += 24LL * 3600 * 1000;
        m_form->Connection.CtcpIgnoredHosts.Prune(m_now);
        QVERIFY(blocked("host.example") && blocked("OTHER.example"));
    }

    void aRequestWithoutTheClosingByteIsHandled()
    {
        setBool("EnableClientInfoReply", true);
        privmsg("bob", "me :" + Ctcp + "CLIENTINFO");
        QCOMPARE(statusLines().last(), QStringLiteral("CTCP [bob CLIENTINFO] "));
        QCOMPARE(queued().size(), size_t(1));
    }

    void theGuardOpensAgainAfterTheDelay()
    {
        setBool("EnableVersionReply", true);
        settings().WriteInteger("Default", "CTCPDelay", 5000);
        privmsg("bob", "me :" + Framed("VERSION"));
        m_now += 4999;
        privmsg("bob", "me :" + Framed("VERSION"));
        QCOMPARE(queued().size(), size_t(1));

        m_now += 1; // the delay has run out
        privmsg("bob", "me :" + Framed("VERSION"));
        QCOMPARE(queued().size(), size_t(2));
        // Six seconds later the host is answered again, and a tick prunes the host once its
        // delay has run out.
        m_now += 6000;
        privmsg("bob", "me :" + Framed("VERSION"));
        QCOMPARE(queued().size(), size_t(3));
        QCOMPARE(guard().size(), size_t(1));
        m_now += CtcpFloodGuard::PruneEveryMs;
        m_form->Connection.MaintimerTimer();
        QVERIFY(guard().empty());
    }

    // A crowd of hosts, one CTCP request each: a burst of them is taken (shown and answered), then
    // one every few seconds. The status window says once that requests are ignored, and the
    // guard keeps only the hosts it took.
    void aCrowdOfHostsMeetsTheOverallBudget_data()
    {
        QTest::addColumn<std::string>("target");
        QTest::addColumn<std::string>("word");
        QTest::addColumn<int>("statusPerRequest"); // status lines a taken request shows
        QTest::addColumn<int>("answerPerRequest"); // answers a taken request queues
        QTest::addColumn<int>("delay");
        QTest::addColumn<long long>("refill"); // the time one more request is taken after
        const long long refill = CtcpFloodGuard::RefillMs;
        QTest::newRow("VERSION to me") << std::string("me") << std::string("VERSION") << 1 << 1 << 0 << refill;
        QTest::newRow("VERSION to the channel") << std::string("#chan") << std::string("VERSION") << 1 << 1 << 0 << refill;
        QTest::newRow("PING") << std::string("me") << std::string("PING 1") << 0 << 1 << 0 << refill;
        QTest::newRow("a word without an answer") << std::string("me") << std::string("ERRMSG x") << 1 << 0 << 0 << refill;
        // All hosts together are answered as often as one host alone may be.
        QTest::newRow("a short delay") << std::string("me") << std::string("VERSION") << 1 << 1 << 250 << 250LL;
        QTest::newRow("a long delay") << std::string("me") << std::string("VERSION") << 1 << 1 << 60000 << refill;
    }
    void aCrowdOfHostsMeetsTheOverallBudget()
    {
        QFETCH(std::string, target);
        QFETCH(std::string, word);
        QFETCH(int, statusPerRequest);
        QFETCH(int, answerPerRequest);
        QFETCH(int, delay);
        QFETCH(long long, refill);
        setBool("EnableVersionReply", true);
        setBool("EnablePingReply", true);
        settings().WriteInteger("Default", "CTCPDelay", delay);
        const QString flood = toQ(m_form->Profile.Lang(Text::CtcpFlood));
        const int statusBefore = statusLines().size();
        int next = 0;
        const auto crowd = [&](int hosts) {
            for (int i = 0; i < hosts; ++i, ++next)
                privmsg("n" + std::to_string(next), target + " :" + Framed(word), "h" + std::to_string(next) + ".example");
        };
        const int burst = CtcpFloodGuard::Burst;

        crowd(400);
        QCOMPARE(statusLines().size() - statusBefore, burst * statusPerRequest + 1);
        QCOMPARE(statusLines().count(flood), 1);
        QCOMPARE(queued().size(), size_t(burst * answerPerRequest));
        QCOMPARE(guard().size(), size_t(burst));

        // A refill's time later one more is taken; the flood goes on without a second notice.
        m_now += refill - 1;
        crowd(10);
        QCOMPARE(queued().size(), size_t(burst * answerPerRequest));
        m_now += 1;
        crowd(50);
        QCOMPARE(queued().size(), size_t((burst + 1) * answerPerRequest));
        QCOMPARE(statusLines().count(flood), 1);
        QCOMPARE(guard().size(), size_t(burst + 1));

        // Once the budget is full again, a new flood is told again.
        m_form->ShowStatus("between", clBlack); // (a repeated status line is not shown twice)
        m_now += refill * burst;
        crowd(burst + 1);
        QCOMPARE(statusLines().count(flood), 2);
        if (delay == 0)
            QCOMPARE(guard().size(), size_t(2 * burst + 1));
    }

    // The guard itself, with the time stepped: per host it keeps the behaviour of one timer per
    // host (a delay of 0 keeps the host out for good), and the set it keeps stays bounded.
    void floodGuardPerHost_data()
    {
        QTest::addColumn<int>("delay");
        QTest::addColumn<Strings>("requests"); // "ms host", in time order
        QTest::addColumn<QString>("verdicts"); // T taken, B host blocked
        QTest::newRow("no delay: once per run")
            << 0 << Strings{"0 a.example", "1 A.EXAMPLE", "86400000 a.example", "86400000 b.example"} << "TBBT";
        QTest::newRow("delay: again once it has run out")
            << 5000 << Strings{"0 a.example", "4999 a.example", "5000 a.example", "11000 A.example"} << "TBTT";
        QTest::newRow("hosts apart") << 5000 << Strings{"0 a.example", "1 b.example", "2 a.example"} << "TTB";
    }
    void floodGuardPerHost()
    {
        QFETCH(int, delay);
        QFETCH(Strings, requests);
        QFETCH(QString, verdicts);
        CtcpFloodGuard guard;
        QString got;
        for (const std::string &request : requests) {
            const size_t blank = request.find(' ');
            const long long at = std::stoll(request.substr(0, blank));
            const auto verdict = guard.Admit(request.substr(blank + 1), at, delay);
            got += verdict == CtcpFloodGuard::Verdict::Take ? 'T' : verdict == CtcpFloodGuard::Verdict::HostBlocked ? 'B' : '?';
        }
        QCOMPARE(got, verdicts);
    }

    void floodGuardStaysBounded()
    {
        // Hosts one refill apart, so the overall budget never runs dry: without a delay the set
        // stops at its bound, the oldest host going first.
        CtcpFloodGuard guard;
        long long now = 0;
        const int hosts = int(CtcpFloodGuard::MaxHosts) + 100;
        for (int i = 0; i < hosts; ++i, now += CtcpFloodGuard::RefillMs)
            QVERIFY(guard.Admit("h" + std::to_string(i), now, 0) == CtcpFloodGuard::Verdict::Take);
        QCOMPARE(guard.size(), CtcpFloodGuard::MaxHosts);
        QVERIFY(!guard.Blocked("h0", now));
        QVERIFY(guard.Blocked("h" + std::to_string(hosts - 1), now));

        // With a delay, the hosts whose time has run out leave with the next prune.
        CtcpFloodGuard delayed;
        now = 0;
        for (int i = 0; i < 200; ++i, now += CtcpFloodGuard::RefillMs)
            delayed.Admit("h" + std::to_string(i), now, 10000);
        QVERIFY(delayed.size() < size_t(100)); // pruned as it grows
        delayed.Tick(now + CtcpFloodGuard::PruneEveryMs);
        QCOMPARE(delayed.size(), size_t(0));
    }

    void automaticAnswers_data()
    {
        QTest::addColumn<std::string>("request");
        QTest::addColumn<Strings>("setup");
        QTest::addColumn<Strings>("answers");
        QTest::newRow("version, built-in text")
            << std::string("VERSION") << Strings{"EnableVersionReply=1"}
            << Strings{"NOTICE bob :" + Framed("VERSION Tovarel Version 5.10 https://tovarel.example.org/")};
        QTest::newRow("version, blank text")
            << std::string("VERSION") << Strings{"EnableVersionReply=1", "CTCPVersionReply=   "}
            << Strings{"NOTICE bob :" + Framed("VERSION Tovarel Version 5.10 https://tovarel.example.org/")};
        QTest::newRow("version, own text with variables")
            << std::string("VERSION") << Strings{"EnableVersionReply=1", "CTCPversionReply=VERSION mine as %%NICKNAME%%"}
            << Strings{"NOTICE bob :" + Framed("VERSION mine as me")};
        QTest::newRow("version off") << std::string("VERSION") << Strings{"EnableVersionReply=0", "CTCPVersionReply=VERSION x"}
                                     << Strings{};
        QTest::newRow("time") << std::string("TIME") << Strings{"EnableTimeReply=1", "CTCPTimeReply=TIME noon"}
                              << Strings{"NOTICE bob :" + Framed("TIME noon")};
        QTest::newRow("time with an empty text") << std::string("TIME") << Strings{"EnableTimeReply=1", "CTCPTimeReply="}
                                                 << Strings{};
        QTest::newRow("finger") << std::string("FINGER")
                                << Strings{"EnableFingerReply=1", "CTCPFingerReply=FINGER away"}
                                << Strings{"NOTICE bob :" + Framed("FINGER away")};
        QTest::newRow("finger off") << std::string("FINGER") << Strings{"CTCPFingerReply=FINGER away"} << Strings{};
        QTest::newRow("userinfo") << std::string("USERINFO")
                                  << Strings{"EnableUserInfoReply=1", "CTCPUserInfoReply=USERINFO me"}
                                  << Strings{"NOTICE bob :" + Framed("USERINFO me")};
        QTest::newRow("clientinfo") << std::string("CLIENTINFO") << Strings{"EnableClientInfoReply=1"}
                                    << Strings{"NOTICE bob :" + Framed("CLIENTINFO ACTION CLIENTINFO DCC FINGER PING "
                                                                       "SOUND TIME USERINFO VERSION")};
        QTest::newRow("clientinfo off") << std::string("CLIENTINFO") << Strings{"EnableClientInfoReply=0"} << Strings{};
        QTest::newRow("unknown word") << std::string("FOO") << Strings{"EnableVersionReply=1"} << Strings{};
    }
    void automaticAnswers()
    {
        QFETCH(std::string, request);
        QFETCH(Strings, setup);
        QFETCH(Strings, answers);
        for (const std::string &entry : setup) {
            const size_t eq = entry.find('=');
            const std::string key = entry.substr(0, eq), value = entry.substr(eq + 1);
            if (key.starts_with("Enable"))
                setBool(key, value == "1");
            else
                setText(key, value);
        }
        privmsg("bob", "me :" + Framed(request));
        QCOMPARE(queued(), answers);
        QCOMPARE(statusLines().last(), toQ("CTCP [bob " + request + "] "));
        // Answered or not, the request took the host's slot.
        QCOMPARE(guard().size(), size_t(1));
        QVERIFY(blocked("host.example"));
    }

    void pingAnswerCarriesThePeersBytesUnchanged_data()
    {
        QTest::addColumn<std::string>("nick");
        QTest::addColumn<std::string>("args");
        QTest::newRow("number") << std::string("bob") << std::string("12345");
        QTest::newRow("variables and chaining") << std::string("bob") << std::string("%%NICKNAME%% ;;QUIT :x \\001");
        QTest::newRow("nick with percent signs") << std::string("%%PROFILE%%") << std::string("1");
        QTest::newRow("own nick in other case") << std::string("ME") << std::string("7");
    }
    void pingAnswerCarriesThePeersBytesUnchanged()
    {
        QFETCH(std::string, nick);
        QFETCH(std::string, args);
        setBool("EnablePingReply", true);
        privmsg(nick, "me :" + Framed("PING " + args));
        QCOMPARE(queued(), Strings{"NOTICE " + nick + " :" + Framed("PING " + args)});
        QCOMPARE(statusLines(), QStringList{"start"}); // no status line for a PING
    }

    void pingIsNotAnsweredWhenOff()
    {
        setBool("EnablePingReply", false);
        privmsg("bob", "me :" + Framed("PING 1"));
        QVERIFY(queued().empty());
        QVERIFY(blocked("host.example"));
    }

    void theOwnLagProbeComesBack_data()
    {
        QTest::addColumn<std::string>("args");
        QTest::addColumn<QString>("panel");
        const uint32_t now = TServerConnection::TickCount();
        QTest::newRow("2.6 seconds") << std::to_string(now - 2600) << "Lag: 3s";
        QTest::newRow("0.2 seconds") << std::to_string(now - 200) << "Lag: 0s";
        QTest::newRow("beyond 32 bits wraps")
            << std::to_string(static_cast<uint64_t>(now - 1000u) + (1ULL << 32)) << "Lag: 1s";
        QTest::newRow("blanks around") << " " + std::to_string(now - 5000) + " " << "Lag: 5s";
        QTest::newRow("not a number") << std::string("abc") << "unchanged";
        QTest::newRow("number and text") << std::to_string(now) + "x" << "unchanged";
        QTest::newRow("empty") << std::string() << "unchanged";
    }
    void theOwnLagProbeComesBack()
    {
        QFETCH(std::string, args);
        QFETCH(QString, panel);
        setBool("EnablePingReply", true);
        m_form->StatusPanels[1]->setText(QStringLiteral("unchanged"));
        m_form->Connection.LagTicks = -1;
        privmsg("me", "me :" + Framed("PING " + args), "own.example");
        QCOMPARE(m_form->StatusPanels[1]->text(), panel);
        QCOMPARE(m_form->Connection.LagTicks, 120);
        QVERIFY(queued().empty());
        QCOMPARE(statusLines(), QStringList{"start"});
    }

    // The own probe's return is not a peer's request: even with the guard shutting a host out for
    // the whole run (delay 0), every probe is measured, and a peer behind the own host is answered.
    void everyProbeIsMeasuredAndTheOwnHostStaysOpen()
    {
        setBool("EnableVersionReply", true);
        settings().WriteInteger("Default", "CTCPDelay", 0);
        for (int probe = 0; probe < 2; ++probe) {
            m_form->Connection.LagTicks = -1;
            m_form->StatusPanels[1]->setText(QString());
            privmsg("me", "me :" + Framed("PING " + std::to_string(TServerConnection::TickCount())), "own.example");
            QCOMPARE(m_form->Connection.LagTicks, 120);
            QCOMPARE(m_form->StatusPanels[1]->text(), QStringLiteral("Lag: 0s"));
        }
        QVERIFY(guard().empty());
        privmsg("bob", "me :" + Framed("VERSION"), "own.example");
        QCOMPARE(queued().size(), size_t(1));
    }

    void soundRequests_data()
    {
        QTest::addColumn<std::string>("args");
        QTest::addColumn<std::string>("played"); // "" when refused
        QTest::newRow("bare name") << std::string("ding.wav") << std::string("ding.wav");
        QTest::newRow("blanks around") << std::string("  ding.wav ") << std::string("ding.wav");
        QTest::newRow("name with a blank") << std::string("my song.wav") << std::string("my song.wav");
        QTest::newRow("drive part dropped") << std::string("C:ding.wav") << std::string("ding.wav");
        QTest::newRow("variables stay text") << std::string("%%PROFILE%%;;x.wav") << std::string("%%PROFILE%%;;x.wav");
        QTest::newRow("folder dropped") << std::string("sounds/ding.wav") << std::string("ding.wav");
        QTest::newRow("absolute path dropped") << std::string("/etc/passwd") << std::string("passwd");
        QTest::newRow("windows folder dropped") << std::string("C:\\sounds\\ding.wav") << std::string("ding.wav");
        QTest::newRow("parent folders dropped") << std::string("../../ding.wav") << std::string("ding.wav");
        QTest::newRow("dots inside") << std::string("a..wav") << std::string("a..wav");
        QTest::newRow("dots only") << std::string("...") << std::string("...");
        QTest::newRow("parent") << std::string("..") << std::string();
        QTest::newRow("this folder") << std::string(".") << std::string();
        QTest::newRow("parent after a folder") << std::string("sounds/..") << std::string();
        QTest::newRow("folder alone") << std::string("sounds/") << std::string();
        QTest::newRow("parent after a drive") << std::string("C:..") << std::string();
        QTest::newRow("control byte") << std::string("a\tb.wav") << std::string();
        QTest::newRow("empty") << std::string() << std::string();
        QTest::newRow("blank") << std::string("   ") << std::string();
        QTest::newRow("only a drive") << std::string("C:") << std::string();
    }
    void soundRequests()
    {
        QFETCH(std::string, args);
        QFETCH(std::string, played);
        setBool("EnableSoundRequests", true);
        privmsg("bob", "me :" + Framed("SOUND " + args));
        QCOMPARE(statusLines().last(), toQ("CTCP [bob SOUND] " + args));
        if (played.empty()) {
            QVERIFY(m_form->BuiltIns.empty());
        } else {
            QCOMPARE(m_form->BuiltIns.size(), size_t(1));
            QCOMPARE(m_form->BuiltIns[0].Name, std::string("/PLAY"));
            QCOMPARE(m_form->BuiltIns[0].Params, Strings{played});
        }
        QVERIFY(m_prompts->asked.empty()); // a peer's request never opens a prompt
        QVERIFY(queued().empty());
    }

    void soundRequestsAreOffByDefault()
    {
        privmsg("bob", "me :" + Framed("SOUND ding.wav"));
        QVERIFY(m_form->BuiltIns.empty());
    }

    // ------------------------------------------------------------------ notices

    void noticesGoToTheStatusWindowAndTheirConversation()
    {
        m_form->Window("#chan");
        m_form->Window("bob");
        notice("bob", "#chan :to the channel");
        QCOMPARE(statusLines().last(), QStringLiteral("[bob] to the channel"));
        QCOMPARE(lastColour("Status"), colour("Notice"));
        QCOMPARE(lines("#chan"), QStringList{"[bob] to the channel"});
        QCOMPARE(lastColour("#chan"), colour("Notice"));
        QVERIFY(lines("bob").isEmpty()); // never the query window for a channel notice

        notice("bob", "me :to you");
        QCOMPARE(statusLines().last(), QStringLiteral("[bob] to you"));
        QCOMPARE(lines("bob"), QStringList{"[bob] to you"});

        notice("ann", "me :no window");
        QCOMPARE(statusLines().last(), QStringLiteral("[ann] no window"));
        QVERIFY(!window("ann"));
        notice("ann", "#other :no channel window");
        QCOMPARE(statusLines().last(), QStringLiteral("[ann] no channel window"));
        QVERIFY(!window("#other"));
    }

    void serverNotices()
    {
        feedLine(*m_form, ":irc.tova.test NOTICE * :*** Looking up your hostname");
        QCOMPARE(statusLines().last(), QStringLiteral("[irc.tova.test] *** Looking up your hostname"));
        feedLine(*m_form, "NOTICE AUTH :*** no prefix");
        QCOMPARE(statusLines().last(), QStringLiteral("[] *** no prefix"));
        QCOMPARE(m_form->ChatWindows().size(), size_t(1));
    }

    void aSenderNamedStatusGetsOneLine()
    {
        notice("status", "me :hi");
        QCOMPARE(statusLines(), (QStringList{"start", "[status] hi"}));
    }

    void ctcpReplies_data()
    {
        QTest::addColumn<std::string>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("version") << Framed("VERSION someclient 1.0") << "VERSION: [bob VERSION REPLY] someclient 1.0";
        QTest::newRow("word kept as sent") << Framed("version x") << "version: [bob version REPLY] x";
        QTest::newRow("no closing byte") << Ctcp + "TIME noon" << "TIME: [bob TIME REPLY] noon";
        QTest::newRow("word only") << Framed("FINGER") << "FINGER: [bob FINGER REPLY] ";
    }
    void ctcpReplies()
    {
        QFETCH(std::string, text);
        QFETCH(QString, shown);
        m_form->Profile.WriteSetting("Default.ignore", "bob!*@*", "NOTICE CTCP"); // replies are never ignored
        notice("bob", "me :" + text);
        QCOMPARE(statusLines().last(), shown);
        QCOMPARE(lastColour("Status"), colour("System"));
    }

    void pingReplies()
    {
        notice("bob", "me :" + Framed("PING " + std::to_string(TServerConnection::TickCount() - 2000)));
        QCOMPARE(statusLines().last(), toQ(m_form->Profile.Lang(Text::PingReply, std::string("bob"), std::string("2"))));
        QCOMPARE(lastColour("Status"), colour("System"));
        notice("bob", "me :" + Framed("PING soon"));
        QCOMPARE(statusLines().last(), toQ(m_form->Profile.Lang(Text::InvalidPingReply, std::string("bob"))));
        QCOMPARE(lastColour("Status"), colour("Error"));
    }
};

// ---------------------------------------------------------------------- against ngircd

class TestMessagesLive : public QObject
{
    Q_OBJECT

    NgircdPeerFixture m_live;
    std::unique_ptr<ScriptedMainForm> m_form;

    QStringList lines(const std::string &name)
    {
        TMDIChild *w = nullptr;
        if (!m_form->FindChatWindow(name, w, false))
            return {};
        return w->TextView->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    bool windowHasLine(const std::string &name, const QString &line) { return lines(name).contains(line); }
    void set(const std::string &key, const std::string &value) { m_form->Profile.WriteSetting("Live", key, value); }
    void setBool(const std::string &key, bool on) { m_form->Settings->WriteBool("Live", key, on); }
    // The peer's CTCP request and, right behind it, a message: once the message shows, the request
    // has been handled.
    void ctcpThenMarker(const std::string &command, const std::string &marker)
    {
        m_live.peer->sendCtcp("tova", command);
        m_live.peer->privmsg("tova", marker);
        QTRY_VERIFY(windowHasLine("peer", toQ("<peer> " + marker)));
    }
    // Whether every host's CTCP delay has run out (the guard pruned now).
    bool guardOpen()
    {
        TServerConnection &connection = m_form->Connection;
        connection.CtcpIgnoredHosts.Prune(connection.SteadyMs());
        return connection.CtcpIgnoredHosts.empty();
    }
    bool peerGotCtcpReply(const std::string &command)
    {
        return m_live.peer->hasLine(contains("NOTICE peer :\x01" + command));
    }

private Q_SLOTS:
    void initTestCase()
    {
        NgircdConfig config;
        config.motd = "Welcome to the test network";
        QString error;
        QVERIFY2(m_live.start(config, &error), qPrintable(error));
    }
    void cleanupTestCase() { m_live.finish(); }

    // A fresh program logged in as "tova" and a peer logged in as "peer" for every case.
    void init()
    {
        m_form = std::make_unique<ScriptedMainForm>();
        writeLiveProfile(*m_form, "Live", m_live.server);
        m_form->Connection.ConnectProfile("Live");
        QTRY_VERIFY_WITH_TIMEOUT(m_form->Connection.Registered, 10000);
        QVERIFY(m_live.loginPeer("peer"));
    }
    void cleanup()
    {
        m_live.quitPeer();
        m_form.reset();
        m_live.home->removeSettingsFile();
    }

    void privateMessagesActionsAndNoticesBothWays()
    {
        LogOnFailure log(m_live.server);
        m_live.peer->privmsg("tova", "hello there");
        QTRY_VERIFY(windowHasLine("peer", "<peer> hello there"));

        m_form->ProcessCommand("PRIVMSG peer :hi back");
        QVERIFY(m_live.peer->waitForLine(contains("PRIVMSG peer :hi back")));

        m_live.peer->sendCtcp("tova", "ACTION", "waves");
        QTRY_VERIFY(windowHasLine("peer", "* peer waves"));

        m_live.peer->notice("tova", "a notice");
        QTRY_VERIFY(windowHasLine("peer", "[peer] a notice"));
        QVERIFY(windowHasLine("Status", "[peer] a notice"));
    }

    void channelMessagesReachAnOpenChannelWindow()
    {
        LogOnFailure log(m_live.server);
        m_form->ProcessCommand("JOIN #room");
        TMDIChild *room = nullptr;
        m_form->FindChatWindow("#room", room, true);
        QVERIFY(room);
        QVERIFY(m_live.peer->join("#room"));
        m_live.peer->privmsg("#room", "hi all");
        QTRY_VERIFY(windowHasLine("#room", "<peer> hi all"));
        m_live.peer->notice("#room", "channel notice");
        QTRY_VERIFY(windowHasLine("#room", "[peer] channel notice"));
        QVERIFY(windowHasLine("Status", "[peer] channel notice"));
        QVERIFY(lines("peer").isEmpty()); // no query window for channel traffic
    }

    void ignoredSenderOpensNoWindow()
    {
        LogOnFailure log(m_live.server);
        m_form->Profile.WriteSetting("Live.ignore", "peer!*@*", "QUERY");
        m_live.peer->privmsg("tova", "you cannot see me");
        m_live.peer->notice("tova", "but this");
        QTRY_VERIFY(windowHasLine("Status", "[peer] but this"));
        QVERIFY(lines("peer").isEmpty());
    }

    void ctcpAnswersUnderTheFloodGuard()
    {
        LogOnFailure log(m_live.server);
        setBool("EnableVersionReply", true);
        setBool("EnableTimeReply", true);
        set("CTCPTimeReply", "TIME %%TIME%%");
        setBool("EnablePingReply", true);
        setBool("EnableClientInfoReply", true);
        m_form->Settings->WriteInteger("Live", "CTCPDelay", 2000);

        std::string args;
        m_live.peer->sendCtcp("tova", "VERSION");
        QVERIFY(m_live.peer->waitForCtcpReply("tova", "VERSION", &args));
        QCOMPARE(args, std::string("Tovarel Version 5.10 https://tovarel.example.org/"));
        QVERIFY(windowHasLine("Status", "CTCP [peer VERSION] "));

        // Within the delay a second request from the same host goes unanswered and unshown.
        ctcpThenMarker("TIME", "after the time request");
        QVERIFY(!peerGotCtcpReply("TIME"));
        QVERIFY(!windowHasLine("Status", "CTCP [peer TIME] "));

        // Once the delay has passed, the host is answered again.
        m_form->Settings->WriteInteger("Live", "CTCPDelay", 100);
        QTRY_VERIFY_WITH_TIMEOUT(guardOpen(), 5000);
        m_live.peer->sendCtcp("tova", "TIME");
        QVERIFY(m_live.peer->waitForCtcpReply("tova", "TIME", &args));
        QVERIFY(!args.empty());
        QVERIFY(args.find("%%") == std::string::npos);

        QTRY_VERIFY(guardOpen());
        m_live.peer->sendCtcp("tova", "PING", "1234 ;;QUIT");
        QVERIFY(m_live.peer->waitForCtcpReply("tova", "PING", &args));
        QCOMPARE(args, std::string("1234 ;;QUIT"));

        QTRY_VERIFY(guardOpen());
        m_live.peer->sendCtcp("tova", "CLIENTINFO");
        QVERIFY(m_live.peer->waitForCtcpReply("tova", "CLIENTINFO", &args));
        QCOMPARE(args, std::string("ACTION CLIENTINFO DCC FINGER PING SOUND TIME USERINFO VERSION"));
        QVERIFY(m_form->Connection.Registered); // still logged in: nothing of the peer's became a command
    }

    void withoutDelayAHostIsAnsweredOncePerRun()
    {
        LogOnFailure log(m_live.server);
        setBool("EnableVersionReply", true);
        m_live.peer->sendCtcp("tova", "VERSION");
        QVERIFY(m_live.peer->waitForCtcpReply("tova", "VERSION"));
        QTest::qWait(300);
        ctcpThenMarker("VERSION", "second version request sent");
        m_live.peer->mark();
        QVERIFY(!m_live.peer->waitForCtcpReply("tova", "VERSION", nullptr, 500));
    }

    void lagAndPingReplies()
    {
        LogOnFailure log(m_live.server);
        // The lag probe: a CTCP PING to the own nick comes back through the server.
        m_form->Connection.LagTicks = -1;
        m_form->ProcessCommand(CommandText::Own("PRIVMSG %%NICKNAME%% :\\001PING " + std::to_string(TServerConnection::TickCount()) + "\\001"));
        QTRY_COMPARE(m_form->Connection.LagTicks, 120);
        // Loopback answers within half a second; a loaded machine may round up to one.
        QVERIFY(QRegularExpression(QStringLiteral("^Lag: [01]s$")).match(m_form->StatusPanels[1]->text()).hasMatch());

        // A PING to the peer, answered by it, shows how long the answer took.
        m_live.peer->setCtcpReply("PING", "");
        m_form->ProcessCommand(CommandText::Own("PRIVMSG peer :\\001PING " + std::to_string(TServerConnection::TickCount()) + "\\001"));
        QTRY_VERIFY(windowHasLine("Status", toQ(m_form->Profile.Lang(Text::PingReply, std::string("peer"), std::string("0"))))
                    || windowHasLine("Status", toQ(m_form->Profile.Lang(Text::PingReply, std::string("peer"), std::string("1")))));
    }
};

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    return RunEachTestObject<TestMessages, TestMessagesLive>(argc, argv);
}
#include "test_messages.moc"
