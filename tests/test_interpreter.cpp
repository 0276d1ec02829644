// The command interpreter: chaining, variables, the command table and its lookup, parameters from
// the typed text, the active window, the file dialog and the prompt, aliases, the generic send, raw
// lines, literal values from outside, the bounds that stop endless commands, and the error report.
// What reaches the server is checked as bytes on a scripted loopback server.
#include "app/mainform.h"
#include "chat/childwin.h"
#include "commands/commandtable.h"
#include "commands/commandtext.h"
#include "net/wsocket.h"
#include "shared/language.h"
#include "shared/textcodec.h"
#include "shared/texts.h"
#include "support/builtinrecordingform.h"
#include "support/fakeserver.h"
#include "support/scriptedprompts.h"
#include "support/shownwindow.h"
#include "support/stdstrings.h"
#include "support/testhome.h"
#include "support/windowtext.h"

#include <QDir>
#include <QEventLoop>
#include <QTimer>
#include <QtTest>
#include <functional>
#include <memory>
#include <set>
#include <stdexcept>

namespace {

// Turns a std::string into the bytes the server is expected to receive. It uses the string's
// length, so the expected value keeps every byte the string holds.
QByteArray B(const std::string &s)
{
    return QByteArray::fromStdString(s);
}

} // namespace

// Runs every case against a real main window whose server socket talks to the scripted loopback
// server. Most cases compare the exact bytes that arrive there. Others read the calls that
// built-ins recorded, the prompts the window asked, or the status window's text.
class TestInterpreter : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestHome> m_home;
    // Started once in initTestCase and kept for the whole run. Its received bytes therefore pile
    // up over all cases, which is why wire slices from a saved offset.
    std::unique_ptr<FakeServer> m_server;
    // Recreated by init for each case, so command tables, recorded calls and hooks set by one case
    // do not reach the next.
    std::unique_ptr<BuiltInRecordingForm> m_form;
    // Points at the prompts the current form holds. cleanup clears it, because it would dangle
    // once the form is destroyed.
    ScriptedPrompts *m_prompts = nullptr;
    // Filled once, from the first form, before any case replaces its CommandList. It is kept only
    // to check the size of that table.
    std::vector<std::string> m_stockTable;

    // The whole text of the window named "Status", read fresh on each call.
    std::string statusText() { return windowText(*m_form, "Status"); }
    // Substring test, so a message counts as shown wherever it appears in the status text.
    bool statusHas(const std::string &text) { return statusText().find(text) != std::string::npos; }

    // Everything the server receives while act runs: a marker line sent after it ends the wait.
    QByteArray wire(const std::function<void()> &act)
    {
        // Offset into the accumulated bytes, so only what this act sends is returned.
        const qsizetype before = m_server->received().size();
        act();
        // A counter that is never reset makes each marker unique. A marker from an earlier case
        // can then never end this wait.
        const QByteArray marker = "END-OF-CASE-" + QByteArray::number(++m_markers);
        // The marker goes out on the same connection after act's bytes, so its arrival means
        // everything act sent has arrived before it.
        m_form->SendLine(marker.toStdString());
        // On timeout this returns a text that can never equal an expected value, so the comparison
        // fails with a readable message.
        if (!m_server->waitForLine(marker))
            return "(the marker never arrived)";
        const QByteArray all = m_server->received();
        // Drops the marker and its two-byte line end from the slice. Example: before 10, 40 bytes
        // received and marker "END-OF-CASE-3" (13 bytes) gives mid(10, 40 - 10 - 13 - 2), which is
        // 15 bytes of act's output.
        return all.mid(before, all.size() - before - marker.size() - 2);
    }
    int m_markers = 0;

    // Makes the chat window of that name the active one ("" for none but the status window).
    void activate(const std::string &name)
    {
        TMDIChild *window = nullptr;
        // An empty name is mapped to "Status", so the status window becomes the active one.
        m_form->FindChatWindow(name.empty() ? std::string("Status") : name, window, true);
        // QVERIFY returns only from this helper. The failure is still recorded for the running
        // case.
        QVERIFY(window);
        window->ShowWindow();
        // Activation happens through the event loop, so this polls until the window reports itself
        // active.
        QTRY_VERIFY(window->IsActiveForm());
        // Drains whatever showing the window sent, so the next wire sees only the case's own
        // bytes.
        wire([] {}); // what opening the window sent has arrived
    }

    // An empty list keeps the stock table the new form loaded. Any other list replaces the whole
    // table.
    void useTable(const QStringList &entries)
    {
        // Rows leave entries empty to mean the stock table, so only a non-empty list overrides it.
        if (!entries.isEmpty())
            m_form->CommandList = StdStrings(entries);
    }

    // Queues prompt answers in the given order. "<cancel>" queues a cancel in place of text, so
    // one list can mix cancels and answers.
    void queueAnswers(const QStringList &answers)
    {
        // Each answer is taken by the next prompt the command raises, whether it is an input box
        // or the file dialog.
        for (const QString &a : answers) {
            if (a == QLatin1String("<cancel>"))
                m_prompts->cancel();
            else
                m_prompts->answerText(a.toStdString());
        }
    }

private Q_SLOTS:
    // Runs once before all cases.
    void initTestCase()
    {
        // One test home for the whole run.
        m_home = std::make_unique<TestHome>();
        // The scripted server also lives for the whole run. Each case's form opens a new
        // connection to it.
        m_server = std::make_unique<FakeServer>();
        // Without a listening server no case could connect, so the run stops here.
        QVERIFY(m_server->start());
    }

    // A fresh main window for every case, shown (so chat windows can be active), its server
    // socket connected to the scripted server.
    void init()
    {
        // The recording form lets built-in commands be listed so that their calls are stored in
        // Calls.
        m_form = std::make_unique<BuiltInRecordingForm>();
        // The form asks its questions through these scripted prompts, so no real dialog blocks a
        // case.
        m_prompts = installScriptedPrompts(*m_form);
        // Only the first form's table is saved. Later cases may replace CommandList before the
        // next init.
        if (m_stockTable.empty())
            m_stockTable = m_form->CommandList;
        // The window must be shown and exposed before chat windows can become active.
        QVERIFY(showExposed(*m_form, 800, 600));

        // Saved before connecting, so the wait below counts only this form's connection.
        const int connections = m_server->connectionCount();
        m_form->Connection.ServerSocket->Addr = "127.0.0.1";
        m_form->Connection.ServerSocket->Port = m_server->portText();
        // The bare socket: the main window's own connection handling stays out of these tests.
        QObject::disconnect(m_form->Connection.ServerSocket, nullptr, m_form.get(), nullptr);
        // Connect must succeed at once. The state check below then waits for the connection to
        // finish.
        QVERIFY(m_form->Connection.ServerSocket->Connect());
        // Polls until the socket reports wsConnected.
        QTRY_COMPARE(m_form->Connection.ServerSocket->State(), int(wsConnected));
        // Waits until the server side has accepted the connection, so nothing sent afterwards is
        // lost.
        QVERIFY(m_server->waitForConnections(connections + 1));
    }
    // Destroys the form after each case. The prompts it holds go with it, so m_prompts is cleared.
    void cleanup()
    {
        m_form.reset();
        m_prompts = nullptr;
    }

    // The stock table is the one loaded at the first init, before any case replaced it.
    void theStockTableLoads()
    {
        // A loose lower bound that only proves the stock table loaded.
        QVERIFY(m_stockTable.size() > 50);
        // Help texts run parallel to table entries, one for each, so both lists must have the same
        // size.
        QCOMPARE(m_form->CommandHelp.size(), m_form->CommandList.size());
    }

    // ------------------------------------------------------------------ bytes on the wire
    void sendsTheseBytes_data()
    {
        // Each row names the command table, active window, prompt answers, profile settings, the
        // typed line and the exact bytes expected.
        QTest::addColumn<QStringList>("entries"); // the command table; empty: the stock table
        QTest::addColumn<QByteArray>("window");   // the active chat window
        QTest::addColumn<QStringList>("answers"); // prompt answers, "<cancel>" cancels
        QTest::addColumn<QStringList>("settings"); // KEY=VALUE in the profile
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QByteArray>("expected");

        // An entry is "/NAME" followed by one spec per parameter, each after a ':'. A CHANNEL spec
        // can come from the active channel window or from a prompt.
        const QStringList join{"/JOIN:CHANNEL"};
        // A '>' starts an alias body. %%1%% and %%2%% are replaced by the first and second
        // parameters before the body runs.
        const QStringList topic{"/TOPIC:CHANNEL:TEXT>TOPIC %%1%% :%%2%%"};
        const QStringList none;
        QTest::newRow("upper-case word, trailing blank") << join << QByteArray() << none << none
                                                         << QByteArray("/join #a") << QByteArray("JOIN #a \r\n");
        // A CHANNEL parameter without a leading '#' gets one, so "a" goes out as "#a".
        QTest::newRow("# added to a last channel") << join << QByteArray() << none << none << QByteArray("/join a")
                                                   << QByteArray("JOIN #a \r\n");
        // No channel typed, and the active window is a channel, so its name "#b" fills the spec.
        QTest::newRow("channel from the active window") << join << QByteArray("#b") << none << none
                                                        << QByteArray("/join") << QByteArray("JOIN #b \r\n");
        // "bob" is a query window, not a channel, so the CHANNEL spec is asked for and answered
        // "#z".
        QTest::newRow("channel asked for in a query") << join << QByteArray("bob") << QStringList{"#z"} << none
                                                      << QByteArray("/join") << QByteArray("JOIN #z \r\n");
        // A cancelled prompt drops the command, so the expected bytes are empty.
        QTest::newRow("cancelled prompt sends nothing") << join << QByteArray("bob") << QStringList{"<cancel>"}
                                                        << none << QByteArray("/join") << QByteArray();
        // An answer of only blanks counts as no answer for CHANNEL, and nothing is sent.
        QTest::newRow("blank answer sends nothing") << join << QByteArray("bob") << QStringList{"   "} << none
                                                    << QByteArray("/join") << QByteArray();
        // In the channel window "#b" the first word "new" is not taken as the channel. The window
        // supplies it and both words become TEXT.
        QTest::newRow("alias, channel from the window") << topic << QByteArray("#b") << none << none
                                                        << QByteArray("/topic new words")
                                                        << QByteArray("TOPIC #b :new words\r\n");
        // A typed first word starting with '#' is taken as the channel even when a channel window
        // is active.
        QTest::newRow("alias, channel typed") << topic << QByteArray("#b") << none << none
                                              << QByteArray("/topic #c new words") << QByteArray("TOPIC #c :new words\r\n");
        // An entry with no specs appends the typed words after the command name.
        QTest::newRow("entry without specs takes typed text") << QStringList{"/MOTD"} << QByteArray() << none << none
                                                              << QByteArray("/motd server1")
                                                              << QByteArray("MOTD server1 \r\n");
        QTest::newRow("entry without specs alone") << QStringList{"/MOTD"} << QByteArray() << none << none
                                                   << QByteArray("/MOTD") << QByteArray("MOTD \r\n");
        // Lookup ignores case on both sides. The command goes out in upper case, and the optional
        // MODES takes "+o x".
        QTest::newRow("lower-case entry, upper-case word") << QStringList{"/mode:TARGET:[MODES]"} << QByteArray()
                                                           << none << none << QByteArray("/MoDe #a +o x")
                                                           << QByteArray("MODE #a +o x \r\n");
        // The last spec takes the rest of the line with its inner double blanks. It is sent after
        // a ':' because it is a text that may hold blanks.
        QTest::newRow("last parameter keeps its blanks") << QStringList{"/KICK:CHANNEL:NICK:REASON"} << QByteArray()
                                                         << none << none << QByteArray("/kick #a bob go  away now ")
                                                         << QByteArray("KICK #a bob :go  away now \r\n");
        // "/XDCC" stands for any command without built-in behaviour ("/DCC SEND" has its own).
        QTest::newRow("longer name wins") << QStringList{"/XDCC:WHAT", "/XDCC SEND:NICK:FILE"} << QByteArray() << none
                                          << none << QByteArray("/xdcc send bob f.txt")
                                          << QByteArray("XDCC SEND bob f.txt \r\n");
        // Only a second word "send" selects the longer "/XDCC SEND". Otherwise "/XDCC" matches and
        // WHAT takes "chat bob" as typed, not upper-cased.
        QTest::newRow("shorter name for other words") << QStringList{"/XDCC:WHAT", "/XDCC SEND:NICK:FILE"}
                                                      << QByteArray() << none << none << QByteArray("/xdcc chat bob")
                                                      << QByteArray("XDCC chat bob \r\n");
        // ";;" splits typed text into separate lines. Lines that do not start with '/' go out as
        // they are.
        QTest::newRow("raw lines chained") << join << QByteArray() << none << none << QByteArray("a;;b;;c")
                                           << QByteArray("a\r\nb\r\nc\r\n");
        // Empty parts between or after separators are skipped and send no line.
        QTest::newRow("empty chained part sends nothing") << join << QByteArray() << none << none
                                                          << QByteArray("a;;;;b;;") << QByteArray("a\r\nb\r\n");
        // Commands and raw lines can be mixed in one chain. Each part is handled on its own.
        QTest::newRow("commands chained") << join << QByteArray() << none << none
                                          << QByteArray("/join #x;;PART #y;;/join z")
                                          << QByteArray("JOIN #x \r\nPART #y\r\nJOIN #z \r\n");
        // A raw line keeps its leading, inner and trailing blanks and its quotes byte for byte.
        QTest::newRow("raw line unchanged") << join << QByteArray() << none << none
                                            << QByteArray(" privmsg  x :\"a\"  ") << QByteArray(" privmsg  x :\"a\"  \r\n");
        // Variable names match regardless of case. Both spellings give the nick set at the start
        // of sendsTheseBytes.
        QTest::newRow("nick variable") << join << QByteArray() << none << none
                                       << QByteArray("PRIVMSG x :%%NICKNAME%%/%%nickname%%")
                                       << QByteArray("PRIVMSG x :me/me\r\n");
        // An unknown variable becomes empty instead of staying as text.
        QTest::newRow("unknown variable empty") << join << QByteArray() << none << none
                                                << QByteArray("PRIVMSG x :[%%NOSUCH%%]") << QByteArray("PRIVMSG x :[]\r\n");
        // The first two %% pairs enclose " and 60" as a variable name. It is unknown, so it
        // expands to nothing and only "50" is left.
        QTest::newRow("two lone pairs make a name") << join << QByteArray() << none << none
                                                    << QByteArray("50%% and 60%%") << QByteArray("50\r\n");
        // A single %% pair has no closing partner and stays in the text.
        QTest::newRow("one lone pair stays") << join << QByteArray() << none << none << QByteArray("100%%")
                                             << QByteArray("100%%\r\n");
        // The four characters \001 in typed text become byte 1, the delimiter used for CTCP.
        QTest::newRow("ctcp byte") << join << QByteArray() << none << none
                                   << QByteArray("PRIVMSG x :\\001VERSION\\001")
                                   << QByteArray("PRIVMSG x :\x01VERSION\x01\r\n");
        // A profile setting in the "Default" section is readable as a variable, whatever the case
        // of its name.
        QTest::newRow("setting variable") << join << QByteArray() << none << QStringList{"Quit1=bye now"}
                                          << QByteArray("QUIT :%%quit1%%") << QByteArray("QUIT :bye now\r\n");
        // A setting's value is expanded again, so Outer takes Inner's value even though Inner is
        // written after it.
        QTest::newRow("setting expanded further") << join << QByteArray() << none
                                                  << QStringList{"Outer=<%%Inner%%>", "Inner=in"}
                                                  << QByteArray("X %%Outer%%") << QByteArray("X <in>\r\n");
        // When an expanded line starts with '/', it is run as a command instead of being sent raw.
        QTest::newRow("expansion that begins with / is a command") << join << QByteArray() << none
                                                                   << QStringList{"GREET=/JOIN #x"}
                                                                   << QByteArray("%%GREET%%") << QByteArray("JOIN #x \r\n");
        // ";;" splits only the typed text. A value that holds ";;" is sent as one line.
        QTest::newRow(";; from a variable does not split") << join << QByteArray() << none
                                                           << QStringList{"Two=a;;b"} << QByteArray("X %%Two%%")
                                                           << QByteArray("X a;;b\r\n");
        // A placeholder can appear more than once in a body, and each appearance gets the same
        // parameter.
        QTest::newRow("alias placeholder twice") << QStringList{"/TWICE:A>PRIVMSG %%1%% :%%1%%!"} << QByteArray()
                                                 << none << none << QByteArray("/twice bob")
                                                 << QByteArray("PRIVMSG bob :bob!\r\n");
        // An optional parameter left out makes its placeholder empty, as the "[]" shows.
        QTest::newRow("alias placeholder not given") << QStringList{"/TWO:A:[B]>PRIVMSG %%1%% :[%%2%%]"}
                                                     << QByteArray() << none << none << QByteArray("/two bob")
                                                     << QByteArray("PRIVMSG bob :[]\r\n");
        // The alias body is split on ";;" after the placeholders are filled, so one alias sends
        // two lines.
        QTest::newRow("alias body chains") << QStringList{"/BOTH:A>A %%1%%;;B %%1%%"} << QByteArray() << none << none
                                           << QByteArray("/both x") << QByteArray("A x\r\nB x\r\n");
        // A body starting with '/' runs another alias. The outer parameter arrives in the inner
        // one wrapped in brackets.
        QTest::newRow("alias of an alias") << QStringList{"/INNER:A>IN %%1%%", "/OUTER:A>/INNER [%%1%%]"}
                                           << QByteArray() << none << none << QByteArray("/outer x")
                                           << QByteArray("IN [x]\r\n");
        // Quotes join "a b" into one token and are not sent. The last spec B then takes "c d".
        QTest::newRow("quoted token keeps blanks") << QStringList{"/PAIR:A:B"} << QByteArray() << none << none
                                                   << QByteArray("/pair \"a b\" c d") << QByteArray("PAIR a b c d \r\n");
        // A token starting with ':' takes the rest of the line as TARGET. TEXT is then asked for,
        // and the answer is sent after ':'.
        QTest::newRow("colon token takes the rest, then a prompt") << QStringList{"/NOTICE:TARGET:TEXT"}
                                                                   << QByteArray() << QStringList{"hi there"} << none
                                                                   << QByteArray("/notice :a b")
                                                                   << QByteArray("NOTICE a b :hi there\r\n");
        // A path from the file dialog is data. Its ";;" and %%x%% reach the server without being
        // split or expanded.
        QTest::newRow("file from the dialog") << QStringList{"/UPLOAD:FILE"} << QByteArray()
                                              << QStringList{"/tmp/a;;b %%x%%.txt"} << none << QByteArray("/upload")
                                              << QByteArray("UPLOAD /tmp/a;;b %%x%%.txt \r\n");
        // Cancelling the dialog drops only that command. The chained "AFTER" is still sent, unlike
        // after a thrown error.
        QTest::newRow("file dialog cancelled") << QStringList{"/UPLOAD:FILE"} << QByteArray()
                                               << QStringList{"<cancel>"} << none << QByteArray("/upload;;AFTER")
                                               << QByteArray("AFTER\r\n");
        // An optional spec with nothing typed sends the name alone.
        QTest::newRow("optional spec left out") << QStringList{"/LIST:[ARGUMENTS]"} << QByteArray() << none << none
                                                << QByteArray("/list") << QByteArray("LIST \r\n");
        // A carriage return in typed text ends the line. Nothing after it is sent.
        QTest::newRow("line ends at a line break") << join << QByteArray() << none << none
                                                   << QByteArray("PRIVMSG a :b\rQUIT")
                                                   << QByteArray("PRIVMSG a :b\r\n");

        // The stock table, with commands that other parts of the program issue.
        QTest::newRow("stock topic") << none << QByteArray() << none << none << QByteArray("/TOPIC #c a new topic")
                                     << QByteArray("TOPIC #c :a new topic\r\n");
        // The stock entries wrap these commands as CTCP requests inside PRIVMSG.
        QTest::newRow("stock versionof") << none << QByteArray() << none << none << QByteArray("/Versionof bob")
                                         << QByteArray("PRIVMSG bob :\x01VERSION\x01\r\n");
        // The literal is split because F is a hex digit: "\x01F" would be read as the single byte
        // 0x1F.
        QTest::newRow("stock finger") << none << QByteArray() << none << none << QByteArray("/Finger bob")
                                      << QByteArray("PRIVMSG bob :\x01" "FINGER\x01\r\n");
        QTest::newRow("stock timeof") << none << QByteArray() << none << none << QByteArray("/Timeof bob")
                                      << QByteArray("PRIVMSG bob :\x01TIME\x01\r\n");
        QTest::newRow("stock invite") << none << QByteArray() << none << none << QByteArray("/invite bob #c")
                                      << QByteArray("INVITE bob #c \r\n");
        // The channel the invite leaves out is taken from the active channel window.
        QTest::newRow("stock invite to the active channel") << none << QByteArray("#b") << none << none
                                                            << QByteArray("/invite bob") << QByteArray("INVITE bob #b \r\n");
        // A typed target "me" is kept even though the active window is the channel "#b".
        QTest::newRow("stock mode") << none << QByteArray("#b") << none << none << QByteArray("/mode me +i")
                                    << QByteArray("MODE me +i \r\n");
        QTest::newRow("stock join with key") << none << QByteArray() << none << none << QByteArray("/Join #c key")
                                             << QByteArray("JOIN #c key \r\n");
        QTest::newRow("stock names, nick, ison, watch")
            << none << QByteArray() << none << none << QByteArray("/NAMES #c;;/NICK new;;/ISON a b c;;/WATCH +bob")
            << QByteArray("NAMES #c \r\nNICK new \r\nISON a b c \r\nWATCH +bob \r\n");
        QTest::newRow("stock everyday commands")
            << none << QByteArray() << none << none << QByteArray("/motd;;/whowas bob 2;;/version;;/time;;/lusers")
            << QByteArray("MOTD \r\nWHOWAS bob 2 \r\nVERSION \r\nTIME \r\nLUSERS \r\n");
        QTest::newRow("stock raw") << none << QByteArray() << none << none << QByteArray("/RAW PRIVMSG x :a  b")
                                   << QByteArray("PRIVMSG x :a  b\r\n");
        QTest::newRow("stock ctcp") << none << QByteArray() << none << none << QByteArray("/ctcp bob PING 123")
                                    << QByteArray("PRIVMSG bob :\x01PING 123\x01\r\n");
        QTest::newRow("stock kill") << none << QByteArray() << none << none << QByteArray("/kill bob go away")
                                    << QByteArray("KILL bob :go away\r\n");
        // The stock op alias puts the active channel into a MODE line. Alias output gets no
        // trailing blank.
        QTest::newRow("stock op in the active channel") << none << QByteArray("#b") << none << none
                                                        << QByteArray("/op bob") << QByteArray("MODE #b +o bob\r\n");
        // umode targets the current nick "me" set for these cases.
        QTest::newRow("stock umode") << none << QByteArray() << none << none << QByteArray("/umode +i")
                                     << QByteArray("MODE me +i\r\n");
        QTest::newRow("stock list alone") << none << QByteArray() << none << none << QByteArray("/LIST")
                                          << QByteArray("LIST \r\n");
        QTest::newRow("stock topic from the window") << none << QByteArray("#b") << none << none
                                                     << QByteArray("/topic hello there")
                                                     << QByteArray("TOPIC #b :hello there\r\n");
    }
    // Runs one row: it loads the table, sets the nick and settings, activates the window, queues
    // answers, then compares what the typed line sent.
    void sendsTheseBytes()
    {
        QFETCH(QStringList, entries);
        QFETCH(QByteArray, window);
        QFETCH(QStringList, answers);
        QFETCH(QStringList, settings);
        QFETCH(QByteArray, line);
        QFETCH(QByteArray, expected);

        useTable(entries);
        m_form->Connection.CurrentNick = "me";
        // Each setting is split at its first '='. section('=', 1) keeps the rest whole, so a value
        // may itself contain '='.
        for (const QString &s : settings)
            m_form->Profile.WriteSetting("Default", s.section('=', 0, 0).toStdString(), s.section('=', 1).toStdString());
        // An empty window name leaves only the status window active.
        activate(window.toStdString());
        queueAnswers(answers);

        // CommandText::Own marks the line as typed by the user, so it is split, expanded and
        // unescaped. Literal text is not.
        QCOMPARE(wire([&] { m_form->ProcessCommand(CommandText::Own(line.toStdString())); }), expected);
        // Every queued answer was used. An unused answer would mean a prompt the row expected was
        // never asked.
        QCOMPARE(m_prompts->pendingAnswers(), size_t(0));
        // No prompt was asked beyond the queued answers.
        QCOMPARE(m_prompts->unanswered, 0);
        // Nothing was left waiting in the send queue. Everything the command produced went out
        // before the marker.
        QVERIFY(m_form->Connection.SendQueue.empty());
        // The line must not be reported as unknown. On failure the status text is printed to help
        // find why.
        QVERIFY2(!statusHas(m_form->Profile.Lang(Text::UnknownCommand, line.toStdString())), statusText().c_str());
    }

    void unknownCommandIsReported()
    {
        // A table with only "/JOIN" makes "/JOINX" unknown.
        useTable({"/JOIN:CHANNEL"});
        // The unknown part is reported, but the chain goes on and the second part is still sent.
        QCOMPARE(wire([&] { m_form->ProcessCommand("/JOINX #a;;/join b"); }), QByteArray("JOIN #b \r\n"));
        // The report quotes the unknown part of the chain, not the whole text.
        QVERIFY(statusHas(m_form->Profile.Lang(Text::UnknownCommand, "/JOINX #a")));
    }

    // Checks that a cancelled prompt adds nothing to the status window, and that the prompt was
    // worded from the language texts for the command and spec.
    void cancelledPromptShowsNothing()
    {
        useTable({"/JOIN:CHANNEL"});
        // In a query window the CHANNEL spec cannot come from the window, so a prompt is needed.
        activate("bob");
        m_prompts->cancel();
        const std::string before = statusText();
        QCOMPARE(wire([&] { m_form->ProcessCommand("/join"); }), QByteArray());
        // Compared against the text saved before the command, so any added line fails.
        QCOMPARE(statusText(), before);
        const auto asked = m_prompts->askedOf(ScriptedPrompts::Kind::Input);
        QCOMPARE(asked.size(), size_t(1));
        QCOMPARE(asked[0].caption, m_form->Profile.Lang(Text::ParameterFor, "/JOIN"));
        QCOMPARE(asked[0].text, m_form->Profile.Lang(Text::EnterParameter, "CHANNEL"));
        // The prompt starts with an empty value.
        QCOMPARE(asked[0].initial, std::string());
    }

    // The FILE spec opens the file dialog once, captioned from the language texts, starting in the
    // home directory and with an empty filter.
    void fileDialogAsksAsTheCommandSays()
    {
        useTable({"/EXEC:FILE"});
        // The dialog takes its path from the same queue as text prompts.
        m_prompts->answerText("/x/y");
        m_form->ProcessCommand("/exec");
        const auto asked = m_prompts->askedOf(ScriptedPrompts::Kind::OpenFile);
        QCOMPARE(asked.size(), size_t(1));
        QCOMPARE(asked[0].caption, m_form->Profile.Lang(Text::ChooseFile));
        QCOMPARE(asked[0].initial, fromQ(QDir::homePath()));
        QCOMPARE(asked[0].text, std::string()); // no filter
    }

    // ------------------------------------------------------------------ parameters
    void collectsTheseParameters_data()
    {
        // Each row gives the table, active window, answers, typed line, the built-in name that
        // must be reached, and the parameters it must receive.
        QTest::addColumn<QStringList>("entries"); // empty: the stock table
        QTest::addColumn<QByteArray>("window");
        QTest::addColumn<QStringList>("answers");
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QStringList>("params");

        const QStringList none;
        // Quotes are stripped from each token. The optional fifth parameter is not passed at all,
        // so only four arrive.
        QTest::newRow("quoted tokens, optional fifth left out")
            << none << QByteArray() << none << QByteArray("/NEW \"My Net\" \"server1\" \"6667\" \"#chan\"")
            << QByteArray("/NEW") << QStringList{"My Net", "server1", "6667", "#chan"};
        // "/NEW" alone reaches the built-in with no parameters and asks nothing, even in the
        // channel window "#b".
        QTest::newRow("new alone asks nothing") << none << QByteArray("#b") << none << QByteArray("/NEW")
                                                << QByteArray("/NEW") << QStringList{};
        QTest::newRow("colon token then prompt") << none << QByteArray() << QStringList{"text"}
                                                 << QByteArray("/notice :a b") << QByteArray("/NOTICE")
                                                 << QStringList{"a b", "text"};
        QTest::newRow("kick reason keeps the rest") << none << QByteArray() << none
                                                    << QByteArray("/kick #a bob go away now") << QByteArray("/KICK")
                                                    << QStringList{"#a", "bob", "go away now"};
        QTest::newRow("kick without reason asks nothing") << none << QByteArray() << none
                                                          << QByteArray("/KICK #a bob") << QByteArray("/KICK")
                                                          << QStringList{"#a", "bob"};
        QTest::newRow("kick in the active channel") << none << QByteArray("#b") << none << QByteArray("/kick bob")
                                                    << QByteArray("/KICK") << QStringList{"#b", "bob"};
        // Here an empty answer is accepted and passed on as an empty channel. In the join row a
        // blank answer dropped the command.
        QTest::newRow("channel not typed, not in a channel: asked, empty accepted")
            << none << QByteArray("bob") << QStringList{""} << QByteArray("/kick bob") << QByteArray("/KICK")
            << QStringList{"", "bob"};
        // "/Notify -R" is redirected to the "/UNNOTIFY" built-in with the nick alone.
        QTest::newRow("notify -r alias") << none << QByteArray() << none << QByteArray("/Notify -R bob")
                                         << QByteArray("/UNNOTIFY") << QStringList{"bob"};
        // "/Ignore -R" keeps "/IGNORE" and passes the mask followed by "-ALL".
        QTest::newRow("ignore -r alias") << none << QByteArray() << none << QByteArray("/Ignore -R *!*@h")
                                         << QByteArray("/IGNORE") << QStringList{"*!*@h", "-ALL"};
        QTest::newRow("ignore with the nick only") << none << QByteArray() << none << QByteArray("/Ignore bob")
                                                   << QByteArray("/IGNORE") << QStringList{"bob"};
        // The last spec keeps the file path with its blank as one parameter.
        QTest::newRow("dcc send keeps a path with blanks")
            << none << QByteArray() << none << QByteArray("/DCC SEND bob /home/u/my file.txt")
            << QByteArray("/DCC SEND") << QStringList{"bob", "/home/u/my file.txt"};
        // Variables are expanded inside quotes, and the quoted result stays one parameter.
        QTest::newRow("toggle with a quoted profile") << none << QByteArray() << none
                                                      << QByteArray("/TOGGLE \"%%PROFILE%%\" ShowModeWindow")
                                                      << QByteArray("/TOGGLE") << QStringList{"Default", "ShowModeWindow"};
        QTest::newRow("preferences") << none << QByteArray() << none << QByteArray("/PREFERENCES \"%%PROFILE%%\" 8")
                                     << QByteArray("/PREFERENCES") << QStringList{"Default", "8"};
        QTest::newRow("quit alone asks nothing") << none << QByteArray() << none << QByteArray("/QUIT")
                                                 << QByteArray("/QUIT") << QStringList{};
        // "/back" reaches "/AWAY" with no parameters.
        QTest::newRow("away alone asks nothing") << none << QByteArray() << none << QByteArray("/back")
                                                 << QByteArray("/AWAY") << QStringList{};
        QTest::newRow("part the active channel") << none << QByteArray("#b") << none << QByteArray("/part")
                                                 << QByteArray("/PART") << QStringList{"#b"};
        QTest::newRow("connectprofile takes blanks") << none << QByteArray() << none
                                                     << QByteArray("/CONNECTPROFILE My Net") << QByteArray("/CONNECTPROFILE")
                                                     << QStringList{"My Net"};
        QTest::newRow("msg alias reaches privmsg") << none << QByteArray() << none << QByteArray("/msg bob hi there")
                                                   << QByteArray("/PRIVMSG") << QStringList{"bob", "hi there"};
        // With one spec, everything after the name becomes that single parameter.
        QTest::newRow("text beyond the only spec") << QStringList{"/X:A"} << QByteArray() << none
                                                   << QByteArray("/x a b c") << QByteArray("/X") << QStringList{"a b c"};
        // Empty specs between "::" are skipped, and a quoted spec name still counts, so two specs
        // take "1" and "2".
        QTest::newRow("empty specs skipped, quoted spec") << QStringList{"/X::\"A\"::B"} << QByteArray() << none
                                                          << QByteArray("/x 1 2") << QByteArray("/X") << QStringList{"1", "2"};
        // Of two entries with the same name, "/X:A:B" is used. A single spec would have given "1
        // 2" as one parameter, as in the row above.
        QTest::newRow("the user's own entry wins") << QStringList{"/X:A", "/X:A:B"} << QByteArray() << none
                                                   << QByteArray("/x 1 2") << QByteArray("/X") << QStringList{"1", "2"};
    }
    // Runs the line with only the expected built-in recorded, then checks the single call's name,
    // parameters and the active channel it saw.
    void collectsTheseParameters()
    {
        QFETCH(QStringList, entries);
        QFETCH(QByteArray, window);
        QFETCH(QStringList, answers);
        QFETCH(QByteArray, line);
        QFETCH(QByteArray, name);
        QFETCH(QStringList, params);

        useTable(entries);
        activate(window.toStdString());
        queueAnswers(answers);
        // Only this name is listed, so exactly one entry in Calls proves the line reached that
        // built-in once.
        m_form->RecordedBuiltIns = {name.toStdString()};
        m_form->ProcessCommand(CommandText::Own(line.toStdString()));
        QCOMPARE(m_form->Calls.size(), size_t(1));
        QCOMPARE(m_form->Calls[0].Name, name.toStdString());
        QCOMPARE(m_form->Calls[0].Params, StdStrings(params));
        // The call sees the active window as its channel only when that window's name starts with
        // '#'. Otherwise it sees an empty name.
        QCOMPARE(m_form->Calls[0].CurrentChannel, window.startsWith('#') ? window.toStdString() : std::string());
        QCOMPARE(m_prompts->pendingAnswers(), size_t(0));
        QCOMPARE(m_prompts->unanswered, 0);
    }

    // ------------------------------------------------------------------ literal values
    void literalValuesReachTheServerUnchanged()
    {
        // Checks that text wrapped by CommandText::Literal passes as data, while text around it is
        // still handled as typed.
        m_form->Connection.CurrentNick = "me";
        m_form->RecordedBuiltIns = {"/NEW"};
        using L = CommandText;
        // Holds a chain separator, a command slash, a variable, a CTCP escape, quotes and a colon.
        // Every one of them must reach the server as written.
        const std::string evil = "a;;/QUIT %%NICKNAME%% \\001x \"q\" :c";
        struct Case
        {
            const char *what;
            std::function<void()> act;
            QByteArray expected;
        } cases[] = {
            {"raw line with a literal", [&] { m_form->ProcessCommand("PRIVMSG x :" + L::Literal(evil)); },
             B("PRIVMSG x :" + evil + "\r\n")},
            {"own text beside it still expands",
             [&] { m_form->ProcessCommand("PRIVMSG %%NICKNAME%% :" + L::Literal(evil) + " %%NICKNAME%%;;B"); },
             B("PRIVMSG me :" + evil + " me\r\nB\r\n")},
            {"literal channel in a command", [&] { m_form->ProcessCommand("/JOIN " + L::Literal("#a;;b")); },
             QByteArray("JOIN #a;;b \r\n")},
            {"literal that is no channel gets #", [&] { m_form->ProcessCommand("/JOIN " + L::Literal("a b")); },
             QByteArray("JOIN #a b \r\n")},
            {"literals through an alias",
             [&] { m_form->ProcessCommand("/TOPIC " + L::Literal("#c") + " " + L::Literal(evil)); },
             B("TOPIC #c :" + evil + "\r\n")},
            {"literal parameter is one token, also with blanks",
             [&] { m_form->ProcessCommand("/INVITE " + L::Literal("a b") + " " + L::Literal("#c")); },
             QByteArray("INVITE a b #c \r\n")},
            {"literal leading slash is no command", [&] { m_form->ProcessCommand(L::Literal("/JOIN #x")); },
             QByteArray("/JOIN #x\r\n")},
            {"literal never names a command", [&] { m_form->ProcessCommand("/" + L::Literal("JOIN #x")); },
             QByteArray()},
            {"send raw", [&] { m_form->Connection.SendRaw("PRIVMSG x :" + evil); }, B("PRIVMSG x :" + evil + "\r\n")},
            {"send raw stops at a line break", [&] { m_form->Connection.SendRaw("PRIVMSG x :a\r\nQUIT"); },
             QByteArray("PRIVMSG x :a\r\n")},
            {"send raw stops at NUL", [&] { m_form->Connection.SendRaw(std::string("PRIVMSG x :a\0QUIT", 17)); },
             QByteArray("PRIVMSG x :a\r\n")},
            {"literal line break cut", [&] { m_form->ProcessCommand("/JOIN " + L::Literal("#a\nQUIT")); },
             QByteArray("JOIN #a\r\n")},
        };
        // QVERIFY2 names the failing case, since one loop runs them all.
        for (const Case &c : cases)
            QVERIFY2(wire(c.act) == c.expected, c.what);

        // Quoted values keep their place as parameters, even when empty.
        m_form->ProcessCommand("/NEW " + L::Quoted("My \"Net\"") + " " + L::Quoted("") + " " + L::Quoted("66;;67") +
                               " " + L::Quoted("#c %%NICKNAME%%"));
        QCOMPARE(m_form->Calls.size(), size_t(1));
        // The empty second value still fills its slot, so four parameters arrive.
        QCOMPARE(m_form->Calls[0].Params,
                 (std::vector<std::string>{"My \"Net\"", "", "66;;67", "#c %%NICKNAME%%"}));
    }

    void commandTextTokens_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QStringList>("tokens");
        QTest::newRow("blanks") << QByteArray("  a  b c ") << QStringList{"a", "b", "c"};
        QTest::newRow("quoted") << QByteArray("\"a b\" c") << QStringList{"a b", "c"};
        QTest::newRow("colon takes the rest") << QByteArray("a :b c ") << QStringList{"a", "b c"};
        // The expected token for an unclosed quote is taken from the tokenizer itself.
        QTest::newRow("unclosed quote at the end") << QByteArray("\"ab") << QStringList{"a"};
    }
    // Cuts the same text token by token as a CommandText with CutCommandToken and as a plain
    // string with CutToken. Each token and each remainder must match, and the loop ends when the
    // remainder is empty.
    void commandTextTokens()
    {
        // Own text is cut exactly as the tokenizer cuts it.
        QFETCH(QByteArray, text);
        QFETCH(QStringList, tokens);
        CommandText rest = CommandText::Own(text.toStdString());
        std::string plain = text.toStdString();
        QStringList got;
        while (!rest.empty()) {
            const std::string expected = CutToken(plain, ' ');
            const CommandText token = CutCommandToken(rest);
            QCOMPARE(token.text(), expected);
            // The remainders are compared after every cut, so the two cutters never drift apart.
            QCOMPARE(rest.text(), plain);
            got << QString::fromStdString(token.text());
        }
        QCOMPARE(got, tokens);
    }

    // ------------------------------------------------------------------ expansion
    void expandVariables_data()
    {
        // Each row gives a text, the length limit passed to ExpandVariables (0 for none) and the
        // expected result.
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("maxLen");
        QTest::addColumn<QByteArray>("expected");
        // The limit applies to the whole result: the 11-letter nick is cut to 8 so that, with the
        // "x", the total is 9.
        QTest::newRow("value cut to the limit") << QByteArray("%%NICKNAME%%x") << 9 << QByteArray("abcdefghx");
        QTest::newRow("no limit") << QByteArray("%%NICKNAME%%x") << 0 << QByteArray("abcdefghijkx");
        // The text outside variables is kept even past the limit of 5. The nick's value is dropped
        // entirely.
        QTest::newRow("outside text never cut") << QByteArray("0123456789%%NICKNAME%%") << 5
                                                << QByteArray("0123456789");
        QTest::newRow("profile and program") << QByteArray("%%Profile%% %%PROGNAME%%") << 0
                                             << QByteArray("Default Tovarel Version 5.10");
        // Idle time 12.9 seconds is shown as whole seconds, "12", not rounded up.
        QTest::newRow("idle seconds whole") << QByteArray("%%IDLETIME%%") << 0 << QByteArray("12");
        // The literal is split because 'a' is a hex digit and would otherwise join the escape.
        QTest::newRow("byte 1 each") << QByteArray("\\001a\\001") << 0 << QByteArray("\x01" "a\x01");
        // The setting "Nested" holds %%NICKNAME%%, which is expanded in its turn.
        QTest::newRow("value's variables later") << QByteArray("%%Nested%%") << 0 << QByteArray("[abcdefghijk]");
    }
    void expandVariables()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, maxLen);
        QFETCH(QByteArray, expected);
        // Eleven letters, so the limit rows show exactly where the value is cut.
        m_form->Connection.CurrentNick = "abcdefghijk";
        m_form->Connection.IdleSeconds = 12.9;
        m_form->Profile.WriteSetting("Default", "Nested", "[%%NICKNAME%%]");
        std::string t = text.toStdString();
        // ExpandVariables changes t in place and returns true when the expansion succeeded.
        QVERIFY(m_form->ExpandVariables(t, maxLen));
        QCOMPARE(B(t), expected);
    }

    // ReplaceVariable replaces only the first match, finding it regardless of case. The last
    // argument limits the length of the whole text.
    void replaceVariableFindsIgnoringCase()
    {
        std::string text = "a %%x%% b %%X%%";
        // The pattern "%%X%%" matches the lower-case "%%x%%" first, and the later "%%X%%" is left
        // as it is.
        CommandProcessor::ReplaceVariable(text, "%%X%%", "1", 0);
        QCOMPARE(text, std::string("a 1 b %%X%%"));
        // A name that does not occur leaves the text unchanged.
        CommandProcessor::ReplaceVariable(text, "%%none%%", "1", 0);
        QCOMPARE(text, std::string("a 1 b %%X%%"));
        // With a limit of 14 the result is cut after "a 1 b " (6 characters) plus the first 8 of
        // "long value".
        CommandProcessor::ReplaceVariable(text, "%%x%%", "long value", 14);
        QCOMPARE(text, std::string("a 1 b long val"));
    }

    // A nick set from outside is sent as data: its %%PROFILE%% is not expanded and its ";;" does
    // not split the line.
    void theNickFromTheServerIsData()
    {
        // A nick given by the server is never expanded or split.
        m_form->Connection.CurrentNick = "n%%PROFILE%%;;QUIT";
        QCOMPARE(wire([&] { m_form->ProcessCommand("PRIVMSG x :%%NICKNAME%%"); }),
                 QByteArray("PRIVMSG x :n%%PROFILE%%;;QUIT\r\n"));
    }

    // ------------------------------------------------------------------ bounds and errors
    void endlessCommandsStopWithAnErrorLine_data()
    {
        // Rows give the table, settings and answers that make a command or variable loop, the
        // message number expected in the status line, and the name that message must show.
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<QStringList>("settings");
        QTest::addColumn<QStringList>("answers");
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<int>("message");
        QTest::addColumn<QByteArray>("named");
        const QStringList none;
        QTest::newRow("alias calls itself") << QStringList{"/LOOP:[A]>/LOOP %%1%%"} << none << none
                                            << QByteArray("/loop") << 240 << QByteArray("/LOOP");
        QTest::newRow("alias forks") << QStringList{"/FORK>/FORK;;/FORK"} << none << none << QByteArray("/fork")
                                     << 240 << QByteArray("/FORK");
        // "/P" is the start of both "/PING" and "/PONG", so the check holds whichever one the loop
        // stops in.
        QTest::newRow("aliases call each other") << QStringList{"/PING>/PONG", "/PONG>/PING"} << none << none
                                                 << QByteArray("/ping") << 240 << QByteArray("/P");
        QTest::newRow("variable holds itself") << none << QStringList{"Grow=x%%GROW%%"} << none
                                               << QByteArray("PRIVMSG a :%%grow%%") << 241 << QByteArray("PRIVMSG");
        QTest::newRow("variables hold each other") << none << QStringList{"V1=%%V2%%", "V2=%%V1%%"} << none
                                                   << QByteArray("X %%V1%%") << 241 << QByteArray("X");
        // The prompt's answer holds the body's own placeholder, so filling it in would never end.
        QTest::newRow("parameter holds its placeholder") << QStringList{"/SELF:A>PRIVMSG x :%%1%%"} << none
                                                         << QStringList{"a%%1%%"} << QByteArray("/self") << 241
                                                         << QByteArray("/SELF");
    }
    // Each loop must stop without sending anything, report itself in the status line, and end the
    // whole text.
    void endlessCommandsStopWithAnErrorLine()
    {
        QFETCH(QStringList, entries);
        QFETCH(QStringList, settings);
        QFETCH(QStringList, answers);
        QFETCH(QByteArray, line);
        QFETCH(int, message);
        QFETCH(QByteArray, named);
        useTable(entries);
        for (const QString &s : settings)
            m_form->Profile.WriteSetting("Default", s.section('=', 0, 0).toStdString(), s.section('=', 1).toStdString());
        queueAnswers(answers);
        // The whole command text ends: the chained part after it does not run.
        QCOMPARE(wire([&] { m_form->ProcessCommand(CommandText::Own((line + ";;AFTER").toStdString())); }), QByteArray());
        // The form's last status line is read here.
        const std::string shown = m_form->LastStatusText;
        // The error line names the command.
        const std::string text = m_form->Profile.Lang(message, named.toStdString());
        // Keeps the message only up to and including the command name, so whatever the message
        // shows after the name does not matter.
        const std::string prefix = text.substr(0, text.find(named.toStdString()) + size_t(named.size()));
        // rfind from position 0 is a starts-with test: the status line must begin with that
        // prefix.
        QVERIFY2(shown.rfind(prefix, 0) == 0, shown.c_str());
        // These bounds are reported in the status line only, with no message box, unlike thrown
        // errors.
        QVERIFY(m_prompts->askedOf(ScriptedPrompts::Kind::Message).empty());
        QVERIFY(m_form->Connection.SendQueue.empty());
    }

    void anErrorEndsTheWholeTextAndIsReported()
    {
        // "/BOOM" throws from its built-in. "/OK" is recorded, so it is visible whether it ran.
        m_form->CommandList = {"/BOOM:[A]", "/OK"};
        m_form->RecordedBuiltIns = {"/BOOM", "/OK"};
        // The hook runs for each recorded built-in. Only "/BOOM" throws.
        m_form->OnBuiltIn = [](const CommandCall &call) {
            if (call.Name == "/BOOM")
                throw std::runtime_error("the file cannot be opened");
        };
        // "BEFORE" has already gone out when "/boom" throws. "AFTER" and "/ok" never run.
        QCOMPARE(wire([&] { m_form->ProcessCommand("BEFORE;;/boom;;AFTER;;/ok"); }), QByteArray("BEFORE\r\n"));
        const auto messages = m_prompts->askedOf(ScriptedPrompts::Kind::Message);
        QCOMPARE(messages.size(), size_t(1));
        // The exception's text is shown unchanged as an error message box.
        QCOMPARE(messages[0].text, std::string("the file cannot be opened"));
        QCOMPARE(messages[0].caption, m_form->Profile.Lang(Text::ErrorCaption));
        QVERIFY(messages[0].messageKind == Prompts::MessageKind::Error);
        // Only "/BOOM" was recorded, so "/ok" never ran.
        QCOMPARE(m_form->Calls.size(), size_t(1)); // "/ok" never ran

        // Also from inside an alias: the outer text stops, the error is shown once.
        m_form->CommandList = {"/BOOM:[A]", "/OK", "/WRAP>/OK;;/BOOM;;/OK"};
        // Cleared so the count below covers only this text.
        m_form->Calls.clear();
        m_form->ProcessCommand("/wrap;;/ok");
        // The body's second "/OK" and the outer "/ok" never run.
        QCOMPARE(m_form->Calls.size(), size_t(2)); // "/OK" then "/BOOM"
        // The count includes the earlier message, so this text added exactly one.
        QCOMPARE(m_prompts->askedOf(ScriptedPrompts::Kind::Message).size(), size_t(2));

        // The program goes on: the next command runs.
        QCOMPARE(wire([&] { m_form->ProcessCommand("NEXT"); }), QByteArray("NEXT\r\n"));
    }

    // A command started while another waits in a prompt fails on its own, and the waiting command
    // then finishes normally.
    void aCommandFromADialogsEventLoopIsOutermost()
    {
        // While a prompt of a command waits (its event loop runs), a timer runs another command
        // that fails: that one is reported on its own and the waiting command carries on.
        class LoopingPrompts : public ScriptedPrompts
        {
        public:
            std::function<void()> whileOpen;
            // Runs a nested event loop before answering, as a modal dialog would. A zero timer
            // fires inside that loop.
            bool InputQuery(const std::string &caption, const std::string &prompt, std::string &value) override
            {
                QEventLoop loop;
                // The loop is the timer's context, so the callback cannot outlive it.
                QTimer::singleShot(0, &loop, [&] {
                    if (whileOpen)
                        whileOpen();
                    loop.quit();
                });
                // Blocks until the timer's callback has run whileOpen and quit the loop.
                loop.exec();
                // The answer still comes from the script after the nested command has run.
                return ScriptedPrompts::InputQuery(caption, prompt, value);
            }
        };
        auto prompts = std::make_unique<LoopingPrompts>();
        LoopingPrompts *looping = prompts.get();
        // The form takes ownership of the prompts. The raw pointer is kept only for scripting
        // them.
        m_form->setPrompts(std::move(prompts));
        m_prompts = looping;
        m_form->CommandList = {"/BOOM", "/ASK:WHAT"};
        m_form->RecordedBuiltIns = {"/BOOM"};
        // The only recorded built-in is "/BOOM", so only it throws.
        m_form->OnBuiltIn = [](const CommandCall &) { throw std::runtime_error("inner failure"); };
        // Runs from inside the nested loop. Its error ends its own text, so "NOT SENT" is never
        // sent.
        looping->whileOpen = [this] { m_form->ProcessCommand("/boom;;NOT SENT"); };
        looping->answerText("x");
        // The outer command carries on after the inner failure: "ASK x" is sent, then "AFTER".
        QCOMPARE(wire([&] { m_form->ProcessCommand("/ask;;AFTER"); }), QByteArray("ASK x \r\nAFTER\r\n"));
        // Only the inner failure was shown.
        QCOMPARE(looping->askedOf(ScriptedPrompts::Kind::Message).size(), size_t(1));
    }

    // Checks that entries with too many specs are refused and their help texts removed with them.
    void oversizedEntriesAreRefused()
    {
        // "/A" has 15 specs and is kept. "/B" and "/D" have 16 and are refused, "/D" despite its
        // alias body. The empty specs of "/C" are not counted against it.
        std::vector<std::string> list{"/A:1:2:3:4:5:6:7:8:9:10:11:12:13:14:15", "/B:1:2:3:4:5:6:7:8:9:10:11:12:13:14:15:16",
                                      "/C::::x", "/D:1:2:3:4:5:6:7:8:9:10:11:12:13:14:15:16>X"};
        std::vector<std::string> help{"a", "b", "c", "d"};
        // The returned names are the refused entries, in table order.
        QCOMPARE(RefuseOversizedEntries(list, help), (std::vector<std::string>{"/B", "/D"}));
        QCOMPARE(list, (std::vector<std::string>{"/A:1:2:3:4:5:6:7:8:9:10:11:12:13:14:15", "/C::::x"}));
        // Help texts are removed at the same positions, so the list and help stay parallel.
        QCOMPARE(help, (std::vector<std::string>{"a", "c"}));
    }
};

QTEST_MAIN(TestInterpreter)
#include "test_interpreter.moc"
