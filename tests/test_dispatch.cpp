// Receiving and dispatching server lines: the parts of a server line, the receive buffer's framing
// (split reads, line ends, NUL bytes, over-long lines), the dispatcher's rows and the handlers of
// PING, ERROR, 421, the error numerics and the default display; over a loopback connection the
// framing of real reads, a failing handler, and a handler that ends the connection.
#include "app/mainform.h"
#include "support/linetakingform.h"
#include "chat/childwin.h"
#include "chat/nicklist.h"
#include "net/wsocket.h"
#include "server/serverline.h"
#include "shared/language.h"
#include "shared/texts.h"
#include "support/fakeserver.h"
#include "support/ircsession.h"
#include "support/multitest.h"
#include "support/recordingmainform.h"
#include "support/scriptedprompts.h"
#include "support/testhome.h"

#include <QtTest>
#include <memory>
#include <stdexcept>

using Strings = std::vector<std::string>;
// Checks in two layers how lines from an IRC server are framed, split into their parts and routed
// to handlers. TestDispatch drives a fresh RecordingMainForm per test by calling
// DispatchServerLine directly and reads back what it recorded: the last status text, the lines
// sent at once, the send queue and the queued commands. TestReceiving instead starts one
// FakeServer for all its tests and a new IrcSession per test, and writes real bytes to the
// client's socket. Its tests learn that earlier lines were handled by waiting for the PONG to a
// closing marker PING. Frame, FailingForm and ResettingForm are helpers that copy reads into a
// ReceiveBuffer, make a handler fail, or make a handler end the connection.
Q_DECLARE_METATYPE(Strings)
Q_DECLARE_METATYPE(std::string)

namespace {

// Feeds the chunks into a receive buffer as reads would, and collects the lines it hands out.
Strings Frame(const std::vector<QByteArray> &chunks)
{
    // A fresh buffer per call, so no bytes from one table row carry over into the next.
    ReceiveBuffer buffer;
    Strings lines;
    for (const QByteArray &chunk : chunks) {
        qsizetype pos = 0;
        while (pos < chunk.size()) {
            // Copies no more than the buffer has room for. The rest of the chunk waits until the
            // inner loop has taken finished lines out and freed space.
            const int count = static_cast<int>(std::min<qsizetype>(buffer.Room(), chunk.size() - pos));
            std::memcpy(buffer.Space(), chunk.constData() + pos, static_cast<size_t>(count));
            // Commit is what makes the copied bytes part of the buffer. TakeLine only sees bytes
            // that have been committed.
            buffer.Commit(count);
            pos += count;
            std::string line;
            // Drains every complete line after each copy, as the real read path would, so a chunk
            // holding several lines yields all of them in order.
            while (buffer.TakeLine(line))
                lines.push_back(line);
        }
    }
    return lines;
}

// Fails to send a line that holds the marker, as a handler that raises an error.
class FailingForm : public LineTakingForm
{
public:
    using LineTakingForm::LineTakingForm;
    // The PING handler answers through SendLine. So "PING :FAILHERE" makes the handler throw while
    // that server line is still being handled.
    void SendLine(const std::string &line) override
    {
        if (line.find("FAILHERE") != std::string::npos)
            throw std::runtime_error("handler failed");
        // Every other line is handed on unchanged.
        SendQueued(line);
    }
};

// Gives the connection up from inside the handler of "PING :RESETHERE", as a handler that ends
// the connection does.
class ResettingForm : public LineTakingForm
{
public:
    using LineTakingForm::LineTakingForm;
    // The PONG for "PING :RESETHERE" is never sent. The connection is reset from inside the
    // handler, before the dispatcher moves on to the next line of the same read.
    void SendLine(const std::string &line) override
    {
        if (line.find("RESETHERE") != std::string::npos) {
            // Marks the disconnect as asked for before the reset runs.
            Connection.DisconnectRequested = 1;
            ResetToDisconnected();
            return;
        }
        SendQueued(line);
    }
};

} // namespace

// Dispatcher-level tests. Each test gets its own form from init and never opens a socket, so every
// outcome is read from the fields the recording form fills in.
class TestDispatch : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestHome> m_home;
    // Recreated in init and dropped in cleanup, so that status text, sent lines, nick state and
    // timers never leak from one test into another.
    std::unique_ptr<RecordingMainForm> m_form;

    // Dispatches one line and returns the status line it showed ("" for none).
    std::string statusOf(const std::string &line)
    {
        // Cleared first, so a line that shows nothing returns "" instead of the text of an earlier
        // line.
        m_form->LastStatusText.clear();
        m_form->Connection.DispatchServerLine(line);
        return m_form->LastStatusText;
    }

private Q_SLOTS:
    // A single TestHome lives for the whole test object and is created before any form exists.
    void initTestCase() { m_home = std::make_unique<TestHome>(); }
    void init()
    {
        m_form = std::make_unique<RecordingMainForm>();
        m_form->setPrompts(std::make_unique<ScriptedPrompts>());
        // Stopping the main timer means only the dispatched line changes the form during a test.
        m_form->Maintimer->stop();
    }
    void cleanup() { m_form.reset(); }

    // ------------------------------------------------------------------ parts of a line
    void partsOfALine_data()
    {
        QTest::addColumn<std::string>("line");
        // Each row's expected parts are listed in the order that partsOfALine reads them from the
        // parsed line.
        QTest::addColumn<Strings>("parts"); // nick, user, host, command, params

        QTest::newRow("full prefix") << std::string(":bob!~b@host.example PRIVMSG #c :hi there")
                                     << Strings{"bob", "~b", "host.example", "PRIVMSG", "#c :hi there"};
        // The host is everything after '@' up to the first blank, so the colons of "::1" stay in
        // it.
        QTest::newRow("IPv6 host keeps its colons") << std::string(":bob!b@::1 NOTICE me :x")
                                                    << Strings{"bob", "b", "::1", "NOTICE", "me :x"};
        // A prefix with neither '!' nor '@' goes entirely into the nick slot, and user and host
        // stay empty.
        QTest::newRow("server prefix") << std::string(":irc.example 001 me :Welcome")
                                       << Strings{"irc.example", "", "", "001", "me :Welcome"};
        QTest::newRow("no prefix") << std::string("PING :abc") << Strings{"", "", "", "PING", ":abc"};
        QTest::newRow("nick and user only") << std::string(":bob!b QUIT") << Strings{"bob", "b", "", "QUIT", ""};
        // Only the single blank after the command is removed. The double blanks inside the
        // parameters come through untouched.
        QTest::newRow("blanks kept in the parameters")
            << std::string(":s 004 me  a  b") << Strings{"s", "", "", "004", "me  a  b"};
        QTest::newRow("quotes are plain bytes") << std::string(":a!b@c PRIVMSG me \"x y\" z")
                                                << Strings{"a", "b", "c", "PRIVMSG", "me \"x y\" z"};
    }
    void partsOfALine()
    {
        QFETCH(std::string, line);
        QFETCH(Strings, parts);
        const ServerLine parsed = ParseServerLine(line);
        // Compared as one vector, so a failure prints all five parts side by side.
        QCOMPARE((Strings{parsed.Sender.Nick, parsed.Sender.User, parsed.Sender.Host, parsed.Command, parsed.Params}),
                 parts);
    }

    void parametersAreCutWithoutQuotes_data()
    {
        QTest::addColumn<std::string>("params");
        QTest::addColumn<Strings>("cut");
        QTest::newRow("trailing takes the rest") << std::string("me :a b  c") << Strings{"me", "a b  c"};
        // A quote is an ordinary byte here: "\"a b\" c" is cut at each blank into three words.
        QTest::newRow("quotes do not group") << std::string("\"a b\" c") << Strings{"\"a", "b\"", "c"};
        QTest::newRow("leading blanks skipped") << std::string("   x   y") << Strings{"x", "y"};
        // A colon only marks the trailing parameter at the start of a word, so "a:b" is a plain
        // word.
        QTest::newRow("colon inside a word") << std::string("a:b :c:d") << Strings{"a:b", "c:d"};
        // The trailing parameter after "me :" is an empty string. It still counts as a parameter,
        // and cutting it leaves rest empty, which ends the loop.
        QTest::newRow("empty trailing") << std::string("me :") << Strings{"me", ""};
    }
    void parametersAreCutWithoutQuotes()
    {
        QFETCH(std::string, params);
        QFETCH(Strings, cut);
        Strings got;
        std::string rest = params;
        // Each CutServerParam call removes one parameter from the front of rest. The loop stops
        // once nothing is left.
        while (!rest.empty())
            got.push_back(CutServerParam(rest));
        QCOMPARE(got, cut);
    }

    // ------------------------------------------------------------------ the receive buffer
    void framing_data()
    {
        QTest::addColumn<std::vector<QByteArray>>("chunks");
        QTest::addColumn<Strings>("lines");

        using Chunks = std::vector<QByteArray>;
        // The unfinished "d" stays in the buffer and is not handed out.
        QTest::newRow("three lines and the start of a fourth")
            << Chunks{"a\r\nb\r\nc\r\nd"} << Strings{"a", "b", "c"};
        QTest::newRow("the fourth completed by the next read")
            << Chunks{"a\r\nb\r\nc\r\nd", "e\r\n"} << Strings{"a", "b", "c", "de"};
        QTest::newRow("a line split across reads") << Chunks{"PI", "NG :x", "\r", "\n"} << Strings{"PING :x"};
        // LF alone ends a line. CRs just before the LF are dropped, so "c\r\r\n" yields "c".
        QTest::newRow("CR LF, bare LF and CR CR LF") << Chunks{"a\r\nb\nc\r\r\n"} << Strings{"a", "b", "c"};
        // Leading CRs are removed, but a CR between other bytes is kept in the line.
        QTest::newRow("CR inside stays, leading CRs go") << Chunks{"\r\ra\rb\r\n"} << Strings{"a\rb"};
        // The QByteArray is built with an explicit length of 12 so the NUL really reaches the
        // buffer. The text stops at the NUL, while the LF after "cd" still ends the line.
        QTest::newRow("NUL ends the text, the LF is still found")
            << Chunks{QByteArray("ab\0cd\r\nnext\n", 12)} << Strings{"ab", "next"};
        QTest::newRow("a line of only a NUL") << Chunks{QByteArray("\0\nx\n", 4)} << Strings{"", "x"};
        QTest::newRow("over-long line dropped up to its LF")
            << Chunks{QByteArray(3000, 'x') + "\r\nafter\r\n"} << Strings{"after"};
        QTest::newRow("over-long line spread over reads")
            << Chunks{QByteArray(2047, 'x'), QByteArray(2047, 'y'), "zz\nok\n"} << Strings{"ok"};
        QTest::newRow("longest line that fits") << Chunks{QByteArray(2046, 'x') + "\nok\n"}
                                                << Strings{std::string(2046, 'x'), "ok"};
        QTest::newRow("one byte too long") << Chunks{QByteArray(2047, 'x') + "\nok\n"} << Strings{"ok"};
        // An empty line and a line of blanks are both handed out as lines. The framing layer does
        // not filter them.
        QTest::newRow("a blank line is a line") << Chunks{"\r\n  \r\n"} << Strings{"", "  "};
    }
    void framing()
    {
        QFETCH(std::vector<QByteArray>, chunks);
        QFETCH(Strings, lines);
        QCOMPARE(Frame(chunks), lines);
    }

    // ------------------------------------------------------------------ the dispatcher's rows
    void handlersShowTheseLines_data()
    {
        QTest::addColumn<std::string>("line");
        QTest::addColumn<bool>("registered");
        // The prefix is a number of at most three digits before the colon. In "68::Unknown MODE
        // flag" the text is ":Unknown MODE flag".
        QTest::addColumn<std::string>("status"); // "" for nothing; "68:x" for language text 68 with x

        QTest::newRow("welcome: default display") << std::string(":srv 001 me :Welcome to the network") << true
                                                  << std::string("Welcome to the network   ");
        QTest::newRow("default display, trailing with a colon")
            << std::string(":srv 250 me :Highest connection count: 12 (11 clients)") << true
            << std::string("Highest connection count: 12 (11 clients)   ");
        QTest::newRow("default display, four after the nick")
            << std::string(":srv 004 me server1 v1 iow biklmnopstv") << true
            << std::string("server1 v1 iow biklmnopstv");
        // "a b c d" fill the four shown slots and the further parameters are not displayed.
        QTest::newRow("default display drops the sixth") << std::string(":srv 005x me a b c d e f") << true
                                                         << std::string("a b c d");
        // "ping" misses the upper-case PING row and falls to the default display. ":abc" is the
        // only parameter, so the four shown slots are empty and the result is three blanks.
        QTest::newRow("lower-case ping is no ping") << std::string("ping :abc") << true << std::string("   ");
        QTest::newRow("433 after registration: error numeric")
            << std::string(":srv 433 * Nick :Nickname is already in use") << true
            << std::string("68:Nick :Nickname is already in use");
        QTest::newRow("any 4xx") << std::string(":srv 482 me #c :You're not channel operator") << true
                                 << std::string("68:#c :You're not channel operator");
        QTest::newRow("501") << std::string(":srv 501 me :Unknown MODE flag") << true
                             << std::string("68::Unknown MODE flag");
        QTest::newRow("502") << std::string(":srv 502 me :Cant change mode for other users") << true
                             << std::string("68::Cant change mode for other users");
        QTest::newRow("422 after registration is shown") << std::string(":srv 422 me :MOTD File is missing") << true
                                                         << std::string("68::MOTD File is missing");
        // 421 for WATCH shows nothing, whatever the case of the command. Any other unknown command
        // is reported with language text 155.
        QTest::newRow("421 WATCH is quiet") << std::string(":srv 421 me WATCH :Unknown command") << true
                                            << std::string();
        QTest::newRow("421 watch in any case") << std::string(":srv 421 me watch :Unknown command") << true
                                               << std::string();
        QTest::newRow("421 another command") << std::string(":srv 421 me FOO :Unknown command") << true
                                             << std::string("155:FOO");
        QTest::newRow("ERROR shows its text") << std::string("ERROR :Closing link: (x@y) [Quit: bye]") << true
                                              << std::string("Closing link: (x@y) [Quit: bye]");
        // registered is false for the rows that reach the dispatcher before the login ends.
        QTest::newRow("proxy header line ignored") << std::string("Proxy-agent: tinyproxy/1.11") << false
                                                   << std::string();
        QTest::newRow("HTTP status line without a tunnel: default display")
            << std::string("HTTP/1.0 200 Connection established") << false << std::string("Connection established  ");
        QTest::newRow("blank line ignored") << std::string(" \t ") << false << std::string();
    }
    void handlersShowTheseLines()
    {
        QFETCH(std::string, line);
        QFETCH(bool, registered);
        QFETCH(std::string, status);
        m_form->Connection.Registered = registered;
        std::string expected = status;
        const size_t colon = status.find(':');
        // Only a prefix of one to three digits followed by a colon means a language text. In
        // "Closing link: ..." the first colon is at index 7, and "Highest..." does not start with
        // a digit, so both are compared as literal text.
        if (colon != std::string::npos && colon > 0 && colon <= 3 && std::isdigit(static_cast<unsigned char>(status[0])))
            expected = m_form->Profile.Lang(std::stoi(status.substr(0, colon)), status.substr(colon + 1));
        QCOMPARE(statusOf(line), expected);
        // No row sends anything or queues a command. Each only changes what is shown.
        QVERIFY(m_form->SentLines.empty());
        QVERIFY(m_form->Commands.empty());
    }

    void pingIsAnsweredAtOnce_data()
    {
        QTest::addColumn<std::string>("line");
        QTest::addColumn<std::string>("answer");
        QTest::newRow("trailing token") << std::string("PING :abc") << std::string("PONG abc");
        QTest::newRow("plain token") << std::string("PING irc.example") << std::string("PONG irc.example");
        QTest::newRow("with a prefix") << std::string(":irc.example PING :12345") << std::string("PONG 12345");
        // A token with a blank is sent back with its colon so the server gets it as one parameter.
        // A single-word token goes back bare.
        QTest::newRow("a token with a blank stays one parameter") << std::string("PING :a b")
                                                                  << std::string("PONG :a b");
    }
    void pingIsAnsweredAtOnce()
    {
        QFETCH(std::string, line);
        QFETCH(std::string, answer);
        m_form->Connection.DispatchServerLine(line);
        // SentLines holds what went straight out, which sets the PONG apart from anything placed
        // in the send queue.
        QCOMPARE(m_form->SentLines, Strings{answer}); // straight to the send path, not queued
        QVERIFY(m_form->Commands.empty());
    }

    void nickRejectedDuringLoginRetries()
    {
        m_form->Profile.Name = "P";
        m_form->Profile.WriteSetting("P", "NickName", "first");
        m_form->Profile.WriteSetting("P", "Alternative", "second");
        m_form->Connection.CurrentNick = "first";
        // The preferred nick counts as tried already and the login is not finished. That sends a
        // rejection on to the alternative nick.
        m_form->Connection.NickTriedPreferred = true;
        m_form->Connection.Registered = false;
        for (const char *numeric : {"431", "432", "433", "436"}) {
            // State is reset on each pass so all four numerics start from the same point: the
            // queue empty, "first" in use, and the alternative not yet tried.
            m_form->Connection.SendQueue.clear();
            m_form->Connection.CurrentNick = "first";
            m_form->Connection.NickTriedAlternative = false;
            m_form->Connection.DispatchServerLine(std::string(":srv ") + numeric + " * first :Nickname is already in use");
            // The expected queued line ends in a blank.
            QCOMPARE(Strings(m_form->Connection.SendQueue.begin(), m_form->Connection.SendQueue.end()), Strings{"NICK second "});
            QCOMPARE(m_form->Connection.CurrentNick, std::string("second"));
        }
    }

    void proxyStatusWhileTunnelling_data()
    {
        QTest::addColumn<std::string>("line");
        QTest::addColumn<bool>("registers");
        QTest::addColumn<std::string>("status");
        QTest::newRow("200 starts the registration") << std::string("HTTP/1.0 200 Connection established") << true
                                                     << std::string();
        QTest::newRow("HTTP/1.1 as well") << std::string("HTTP/1.1 200 OK") << true << std::string();
        QTest::newRow("407 is shown") << std::string("HTTP/1.1 407 Proxy Authentication Required") << false
                                      << std::string("PROXY: 407 Proxy Authentication Required");
        QTest::newRow("403 is shown") << std::string("HTTP/1.0 403 Access violation") << false
                                      << std::string("PROXY: 403 Access violation");
    }
    void proxyStatusWhileTunnelling()
    {
        QFETCH(std::string, line);
        QFETCH(bool, registers);
        QFETCH(std::string, status);
        m_form->Connection.Tunnelling = true;
        m_form->Connection.CurrentNick = "tova";
        m_form->Connection.UserName = "u";
        m_form->Connection.RealName = "r";
        m_form->Connection.ServerHost = "irc.example";
        const std::string shown = statusOf(line);
        if (registers) {
            // A 200 reply from the proxy queues the NICK and USER lines for the IRC login, using
            // ServerHost in USER. It also sets Online and clears Tunnelling.
            QCOMPARE(std::vector<std::string>(m_form->Connection.SendQueue.begin(), m_form->Connection.SendQueue.end()),
                     (Strings{"NICK tova", "USER u LOCALHOST irc.example :r"}));
            QVERIFY(m_form->Connection.Online);
            QVERIFY(!m_form->Connection.Tunnelling);
        } else {
            // Any other proxy status is shown with a "PROXY:" prefix and queues nothing.
            QCOMPARE(shown, status);
            QVERIFY(m_form->Connection.SendQueue.empty());
            QVERIFY(m_form->Connection.Tunnelling); // stays until the proxy closes
        }
    }

    void loginEndsWith376Or422()
    {
        // Before registration, a 422 reply (no MOTD) ends the login just as 376 does, so
        // Registered becomes true.
        m_form->Connection.DispatchServerLine(":srv 422 me :MOTD File is missing");
        QVERIFY(m_form->Connection.Registered);
    }

    void listModeNumericsFollowTheEarlierRows()
    {
        m_form->Connection.Registered = true;
        // Each entry pairs a mode letter with a list numeric and an end-of-list numeric:
        // "b=367,368" ties ban list entries to 367 and the end of the list to 368.
        m_form->Connection.ListModes = {"b=367,368", "e=348,349"};
        // The list rows reach the list-mode handlers with the letter of their line.
        TMDIChild *channel = m_form->Window("#c");
        // A list entry shows nothing. It is held as pending under its letter and mask until the
        // end of its list.
        QCOMPARE(statusOf(":srv 367 me #c *!*@bad.example op 1700000000"), std::string());
        QCOMPARE(channel->Channel().PendingListEntries, std::set<std::string>{"b *!*@bad.example"});
        // The end of the e list leaves the pending b entry untouched.
        QCOMPARE(statusOf(":srv 349 me #c :End of Channel Exception List"), std::string());
        QCOMPARE(statusOf(":srv 368 me #c :End of Channel Ban List"), std::string());
        // The end of the b list moves the pending entry into the channel's modes, where it is
        // written as "letter=mask".
        QCOMPARE(channel->Channel().Modes, std::vector<std::string>{"b=*!*@bad.example"});
        // A numeric an earlier row claims never reaches the list rows: 482 is an error reply.
        m_form->Connection.ListModes = {"x=482,483"};
        // Even with 482 configured as a list numeric, the error-numeric row gets it first and
        // shows it as a server error.
        QCOMPARE(statusOf(":srv 482 me #c :not op"), m_form->Profile.Lang(Text::ServerError, "#c :not op"));
    }

    void theSendersAddressIsStoredFirst()
    {
        TMDIChild *query = m_form->Window("bob");
        TMDIChild *channel = m_form->Window("#c");
        // bob is in the channel's nick list and has a query window, so both places can receive his
        // address.
        NickListAdd(channel->NickList, "", "bob", "", "");
        // FOO has no handler. The address is stored anyway, before the command is looked up.
        m_form->Connection.DispatchServerLine(":bob!~b@::1 FOO me :x");
        QCOMPARE(query->Host, std::string("::1"));
        QCOMPARE(query->User, std::string("~b"));
        TNickRecord record;
        NickListGet(channel->NickList, "bob", record);
        QCOMPARE(record.User, std::string("~b"));
        QCOMPARE(record.Host, std::string("::1"));
        // A server prefix or a prefix without host stores nothing.
        m_form->Connection.DispatchServerLine(":bob!x FOO me :y");
        // A prefix without '@' has no host, so the ::1 stored before is still there.
        QCOMPARE(query->Host, std::string("::1"));
    }

    void heldLinesAreDispatchedOnActivation()
    {
        m_form->Connection.HeldLines = {"PING :one", "PING :two"};
        m_form->Connection.NewActivity = true;
        m_form->Connection.FirstActivation = false;
        // Activation with new activity pending dispatches the held lines in their stored order and
        // clears both the list and the flag.
        m_form->Connection.OnAppActivate();
        QCOMPARE(m_form->SentLines, (Strings{"PONG one", "PONG two"}));
        QVERIFY(m_form->Connection.HeldLines.empty());
        QVERIFY(!m_form->Connection.NewActivity);
        // FirstActivation is already false here, so the start-up timer has to stay idle.
        QVERIFY(!m_form->StartUpTimer->isActive()); // only the first activation starts the start-up
    }

    void firstActivationArmsTheStartUpTimer()
    {
        QVERIFY(m_form->Connection.FirstActivation);
        m_form->Connection.OnAppActivate();
        QVERIFY(!m_form->Connection.FirstActivation);
        QVERIFY(m_form->StartUpTimer->isActive());
        // The start-up delay is 100 ms.
        QCOMPARE(m_form->StartUpTimer->interval(), 100);
        // Stopped so the start-up never runs during a later test.
        m_form->StartUpTimer->stop();
    }
};

// Lines that really come over a socket: each test has a form logged in (as far as the fake server
// lets it) to a scripted server.
class TestReceiving : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestHome> m_home;
    // A single server started in initTestCase serves every test. Each test opens a new connection
    // to it, and pongs() reads the lines that server recorded.
    std::unique_ptr<FakeServer> m_server;
    // Reset in cleanup, which closes the form and its connection before the next test starts.
    std::unique_ptr<IrcSession> m_session;

    // Connects the session's form and waits for its registration at the server.
    bool connectForm(std::unique_ptr<TMainForm> form = nullptr, const IrcSession::Settings &extra = {},
                     std::initializer_list<const char *> plain = {})
    {
        m_session = std::make_unique<IrcSession>(std::move(form));
        // plain is passed on next to the extra settings for writeDirectProfile.
        m_session->writeDirectProfile("Fake", m_server->portText(), "tova", extra, plain);
        const int before = m_server->connectionCount();
        m_session->connect("Fake");
        // Returns false if the new connection never comes in, or if the client never sends its
        // USER line.
        return m_server->waitForConnections(before + 1) && m_server->waitForLine("USER ");
    }
    // Sends bytes to the client and waits until the PONG for marker arrives: everything sent before
    // it has been handled then.
    bool sendAndSettle(const QByteArray &bytes, const QByteArray &marker = "settled")
    {
        // Lines are handled in arrival order. Once the PONG for the marker arrives, every byte
        // sent before it has been handled.
        m_server->send(bytes + "PING :" + marker + "\r\n");
        return m_server->waitForLine("PONG " + marker);
    }
    QList<QByteArray> pongs()
    {
        QList<QByteArray> result;
        for (const QByteArray &line : m_server->lines())
            if (line.startsWith("PONG ") && line != "PONG settled")
                result.push_back(line);
        return result;
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_home = std::make_unique<TestHome>();
        m_server = std::make_unique<FakeServer>();
        QVERIFY(m_server->start());
    }
    void cleanup() { m_session.reset(); }

    void readsEverythingThatIsThere()
    {
        QVERIFY(connectForm());
        // Many lines in one write and a line split over writes: each is answered once, in order.
        QByteArray burst;
        // 200 numbered PINGs in a single write check that one read yields many lines and that none
        // is lost.
        for (int i = 0; i < 200; ++i)
            burst += "PING :n" + QByteArray::number(i) + "\r\n";
        // "PING :sp" has no line end. It is only finished by the "lit\r\n" sent later, which makes
        // "PING :split".
        m_server->send(burst + "PING :sp");
        // The pause gives the client a chance to read the burst with its unfinished last line
        // before the rest is sent.
        QTest::qWait(50);
        QVERIFY(sendAndSettle("lit\r\n"));
        const QList<QByteArray> got = pongs();
        // 200 numbered answers and one for the split line, in the order they were sent.
        QCOMPARE(got.size(), 201);
        QCOMPARE(got[0], QByteArray("PONG n0"));
        QCOMPARE(got[199], QByteArray("PONG n199"));
        QCOMPARE(got[200], QByteArray("PONG split"));
    }

    // A read that opens and closes many windows leaves the rest of its lines to later turns of the
    // event loop: the read returns with lines still waiting, and later turns handle them all, once
    // and in order.
    void aReadThatMakesManyWindowsGoesOnInLaterTurns()
    {
        QVERIFY(connectForm());
        TServerConnection &connection = m_session->form().Connection;
        const unsigned long long before = connection.WindowsMadeOrFreed;
        QByteArray burst;
        // 200 JOIN and PART pairs for the user's own nick make 400 window changes. A PING after
        // every twentieth pair gives 10 PONGs, from p19 to p199.
        for (int i = 0; i < 200; ++i) {
            const QByteArray channel = "#j" + QByteArray::number(i);
            burst += ":tova!u@h JOIN " + channel + "\r\n:tova!u@h PART " + channel + "\r\n";
            if (i % 20 == 19)
                burst += "PING :p" + QByteArray::number(i) + "\r\n";
        }
        // The whole burst waits at the socket before one read of it runs.
        connection.ServerSocket->PauseReading();
        m_server->send(burst);
        // The test waits until the whole burst sits at the socket, so that the single read below
        // sees all of it.
        QTRY_VERIFY(connection.ServerSocket->BytesAvailable() >= burst.size());
        // Calls the read handler directly to get exactly one read. It stops once
        // MaxBatchWindowChanges windows have been made or freed.
        connection.OnSockDataAvailable(0);
        QCOMPARE(connection.WindowsMadeOrFreed - before, TServerConnection::MaxBatchWindowChanges);
        // The read has posted a resume for a later turn of the event loop, and bytes are still
        // waiting at the socket or in the receive buffer.
        QVERIFY(connection.ReceiveResumePosted);
        QVERIFY(connection.ServerSocket->BytesAvailable() + connection.RecvBuffer.Length() > 0);
        connection.ServerSocket->ResumeReading();
        // Settling with no extra bytes still lets the posted later turns handle the rest of the
        // burst before the marker PONG.
        QVERIFY(sendAndSettle(""));
        QList<QByteArray> expected;
        for (int i = 19; i < 200; i += 20)
            expected.push_back("PONG p" + QByteArray::number(i));
        QCOMPARE(pongs(), expected);
        // All 400 changes happen exactly once. No channel is left open and no resume is still
        // pending.
        QCOMPARE(connection.WindowsMadeOrFreed - before, 400ULL);
        QVERIFY(connection.Channels.empty());
        QVERIFY(!connection.ReceiveResumePosted);
    }

    void oddBytesOnTheWire()
    {
        QVERIFY(connectForm());
        // The 15-byte length keeps the NUL. The 5000-byte line exceeds the buffer and is dropped
        // up to its LF, without taking "PING :c" with it.
        QVERIFY(sendAndSettle(QByteArray("PING :a\r\r\n") + QByteArray("PING :b\0junk\r\n", 15) + QByteArray(5000, 'x')
                              + "\r\nPING :c\n"));
        QCOMPARE(pongs(), (QList<QByteArray>{"PONG a", "PONG b", "PONG c"}));
        // A dropped over-long line does not close the connection.
        QVERIFY(m_session->form().Connection.ServerConnected());
    }

    void debuggingEchoesEachLineFirst()
    {
        // The profile gets the Debugging setting, so each received line is echoed to the status
        // window.
        QVERIFY(connectForm(nullptr, {{"Debugging", "1"}}, {"Debugging"}));
        QVERIFY(sendAndSettle(":srv 001 tova :Hi\x01there\r\n"));
        const std::string text = m_session->statusText();
        // The echo writes the control byte 0x01 as "\001".
        const size_t echo = text.find(":srv 001 tova :Hi\\001there");
        const size_t shown = text.find("Hi\x01there   ");
        QVERIFY2(echo != std::string::npos, text.c_str());
        // If the default display shows the line, the echo must come earlier in the status text.
        QVERIFY(shown == std::string::npos || echo < shown);
    }

    void aFailingHandlerConsumesItsLine()
    {
        QVERIFY(connectForm(std::make_unique<FailingForm>()));
        // FAILHERE makes the PING handler throw. The next line in the same read must still be
        // handled.
        QVERIFY(sendAndSettle("PING :FAILHERE\r\nPING :after\r\n"));
        QCOMPARE(pongs(), QList<QByteArray>{"PONG after"});
        // The error is shown with the ServerLineFailed text and the exception's message as the
        // insert.
        QVERIFY(m_session->statusText().find(m_session->form().Profile.Lang(Text::ServerLineFailed, "handler failed")) != std::string::npos);
        QVERIFY(m_session->form().Connection.ServerConnected()); // the socket was not closed over it
    }

    void linesAfterAResetAreNotDispatched()
    {
        QVERIFY(connectForm(std::make_unique<ResettingForm>()));
        // A handler gives the connection up: the PING behind its line in the same read is not
        // answered.
        m_server->send("PING :RESETHERE\r\nPING :late\r\n");
        // The reset closes the connection from the client side, so first the session and then the
        // server see it closed.
        QVERIFY(m_session->waitForClosed());
        QVERIFY(m_server->waitForDisconnect());
        QVERIFY(!m_server->lines().contains("PONG late"));
        // The reset empties the receive buffer, which also discards "PING :late".
        QCOMPARE(m_session->form().Connection.RecvBuffer.Length(), 0);
    }

    void aNewConnectionStartsWithAnEmptyBuffer()
    {
        QVERIFY(connectForm());
        // Half a line is left in the client's buffer before the server closes the connection.
        m_server->send("PING :half-of-a-li");
        QTest::qWait(100);
        m_server->closeConnection();
        QVERIFY(m_session->waitForClosed());
        const int before = m_server->connectionCount();
        m_session->connect("Fake");
        QVERIFY(m_server->waitForConnections(before + 1));
        QVERIFY(m_server->waitForLine("USER "));
        // "ne" is only the end of the old fragment. Had the buffer survived the reconnect, "PING
        // :half-of-a-line" would be answered.
        QVERIFY(sendAndSettle("ne\r\n"));
        QVERIFY(pongs().isEmpty()); // "ne" alone is no command that answers
    }
};

int main(int argc, char *argv[])
{
    // The forms are widgets, so a QApplication has to exist before any test object creates one.
    QApplication app(argc, argv);
    TestDispatch dispatch;
    TestReceiving receiving;
    // Both test objects are run with the command-line arguments, and its result is the exit code.
    return RunTestObjects({&dispatch, &receiving}, argc, argv);
}

#include "test_dispatch.moc"
