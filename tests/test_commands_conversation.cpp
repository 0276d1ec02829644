// The conversation and channel commands: what reaches the server as bytes on a scripted loopback
// server, the local echo, the split of long messages, actions, bans and kicks, away, the notify and
// ignore lists in the settings file, and windows that close while a command runs.
#include "app/mainform.h"
#include "chat/childwin.h"
#include "chat/nicklist.h"
#include "dcc/dccchatsession.h"
#include "dcc/dccservice.h"
#include "commands/conversation.h"
#include "net/wsocket.h"
#include "shared/commirc.h"
#include "platform/sound.h"
#include "shared/textcodec.h"
#include "shared/texts.h"
#include "support/builtinrecordingform.h"
#include "support/fakeserver.h"
#include "support/irctestclient.h"
#include "support/multitest.h"
#include "support/ngircdpeerfixture.h"
#include "support/ngircdserver.h"
#include "support/scriptedprompts.h"
#include "support/shownwindow.h"
#include "support/testhome.h"

#include <QApplication>
#include <QLineEdit>
#include <QFile>
#include <QMdiArea>
#include <QRegularExpression>
#include <QToolButton>
#include <QtTest>
#include <functional>
#include <memory>
#include <set>

namespace {

// Short helper that turns a std::string result into a QByteArray, so split results compare
// directly with the QByteArray table columns.
QByteArray B(const std::string &s)
{
    return QByteArray::fromStdString(s);
}

bool ValidUtf8(const std::string &text)
{
    // Decodes the whole text in one pass; hasError() is then set by any malformed or truncated
    // sequence, so a piece cut inside a multi-byte letter fails the check.
    QStringDecoder decoder(QStringDecoder::Utf8);
    (void)decoder.decode(QByteArray::fromStdString(text));
    return !decoder.hasError();
}

// bob's user and host go into the nick list in init() and into MakeBanMask for the expected bytes,
// so the ban cases follow whatever mask form MakeBanMask builds.
const char *const BobUser = "~bob";
const char *const BobHost = "dialup-12.example.net";

} // namespace

// Offline cases against the scripted FakeServer on loopback. The server lives for the whole run
// and its connections accumulate, while init() builds a new form and socket for every case. m_irc
// therefore names the connection of the current case, and wire() reads only that connection's
// bytes.
class TestCommandsConversation : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestHome> m_home;
    // Started once in initTestCase and shared by all cases; each case's form opens one more
    // connection to it.
    std::unique_ptr<FakeServer> m_server;
    // Rebuilt in init() and destroyed in cleanup(), so no window, nick or queue state carries over
    // from one case to the next.
    std::unique_ptr<BuiltInRecordingForm> m_form;
    // Points into the current form's prompt hook; it is cleared in cleanup() when the form goes,
    // so it is only used between init() and cleanup().
    ScriptedPrompts *m_prompts = nullptr;
    // Counts the markers sent so far, so every marker text is unique and a late marker from an
    // earlier wait cannot end a later one.
    int m_markers = 0;
    // Set in init() to the count of connections before this case connected, which is the index the
    // new connection gets.
    int m_irc = -1; // the server connection's number on the scripted server

    // With create true, FindChatWindow may make the window. Callers that only test whether a
    // window exists pass false so the check does not create it.
    TMDIChild *window(const std::string &name, bool create = true)
    {
        TMDIChild *w = nullptr;
        m_form->FindChatWindow(name, w, create);
        return w;
    }
    // Returns the window's plain text, or empty when no such window exists. has() on a missing
    // window is then false instead of dereferencing null.
    std::string textOf(const std::string &name)
    {
        TMDIChild *w = window(name, false);
        return w ? w->TextView->toPlainText().toStdString() : std::string();
    }
    bool has(const std::string &name, const std::string &text) { return textOf(name).find(text) != std::string::npos; }
    // Flushes first so the file on disk holds what the commands just wrote. An unopenable file
    // reads as empty.
    std::string settingsFile()
    {
        m_form->Settings->flush();
        QFile file(QString::fromStdString(m_form->Settings->fileName()));
        return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
    }

    // Everything the server receives while act runs: a marker line sent after it ends the wait.
    QByteArray wire(const std::function<void()> &act)
    {
        // The bytes already received belong to earlier steps; this count is where the slice for
        // act starts.
        const qsizetype before = m_server->received(m_irc).size();
        act();
        const QByteArray marker = "END-OF-CASE-" + QByteArray::number(++m_markers);
        // The marker goes out on the same socket after whatever act sent. TCP keeps order, so by
        // the time the marker arrives every byte of act has arrived before it.
        m_form->SendLine(marker.toStdString());
        if (!m_server->waitForLine(marker, m_irc, 20000))
            return "(the marker never arrived)";
        const QByteArray all = m_server->received(m_irc);
        // Cuts off the marker and the two bytes of CR LF after it. Example: before 10, act sends
        // 20 bytes, marker "END-OF-CASE-1" is 13 bytes; all is 45 bytes, and mid(10, 45-10-13-2)
        // gives the 20 bytes of act.
        return all.mid(before, all.size() - before - marker.size() - 2);
    }

    // Makes the chat window of that name the active one.
    void activate(const std::string &name)
    {
        // Creates the window if needed, since tests activate windows such as "bob" or "Status"
        // that init() did not open.
        TMDIChild *w = window(name);
        QVERIFY(w);
        w->ShowWindow();
        // Showing is asynchronous, so this polls until the window is really the active form before
        // the command runs against it.
        QTRY_VERIFY(w->IsActiveForm());
        // Opening a window can send lines, such as USERHOST for a new query; draining them here
        // keeps them out of the next wire() result.
        wire([] {}); // what opening the window sent has arrived
    }

    void setSettings(const QStringList &settings)
    {
        // Splits "KEY=value" at the first '='. section('=', 1) keeps the rest, so a value holding
        // '=' stays whole.
        for (const QString &s : settings)
            m_form->Settings->WriteString("Default", s.section('=', 0, 0).toStdString(), s.section('=', 1).toStdString());
        // The profile caches settings; without a reload the command would still see the old
        // values.
        m_form->Profile.ReloadSettings();
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_home = std::make_unique<TestHome>();
        // A player that plays nothing and reports success, so windows opening in the background do
        // not make real sound during the run.
        SetSoundPlayer([](const std::string &) { return true; }); // new windows in the background beep
        m_server = std::make_unique<FakeServer>();
        QVERIFY(m_server->start());
    }
    // An empty function restores the player the program uses by default.
    void cleanupTestCase() { SetSoundPlayer({}); }

    // A fresh main window for every case, shown, its server socket connected to the scripted
    // server, the nick "me", and a channel window "#a" whose nick list knows bob's address but
    // not noaddr's.
    void init()
    {
        // A recording form; tests below use its RecordedBuiltIns, Calls and OnBuiltIn to watch
        // built-in commands.
        m_form = std::make_unique<BuiltInRecordingForm>();
        // Questions the form would ask go to the scripted prompts and are counted in asked, which
        // sendsTheseBytes requires to stay empty.
        m_prompts = installScriptedPrompts(*m_form);
        QVERIFY(showExposed(*m_form, 800, 600));

        // The count taken before connecting is the index the new connection will get, which
        // becomes m_irc below.
        const int connections = m_server->connectionCount();
        m_form->Connection.ServerSocket->Addr = "127.0.0.1";
        m_form->Connection.ServerSocket->Port = m_server->portText();
        QVERIFY(m_form->Connection.ServerSocket->Connect());
        // Connecting is asynchronous: the socket state is polled, then the server side must also
        // have accepted before lines are read from it.
        QTRY_COMPARE(m_form->Connection.ServerSocket->State(), int(wsConnected));
        QVERIFY(m_server->waitForConnections(connections + 1));
        m_irc = connections;
        // Set directly, with no registration exchange, so expansions like %%NICKNAME%% and the
        // echo prefix read "me".
        m_form->Connection.CurrentNick = "me";

        // The settings file outlives the window: the keys these tests write start absent.
        for (const char *key : {"StandardKickReason", "ChangeNickOnAway", "ChangeNickTo", "EnhancedWhoIs", "NotifyList"})
            m_form->Settings->DeleteKey("Default", key);
        // Drops the whole ignore section, not single keys, since ignore entries are keyed by mask.
        m_form->Settings->EraseSection("Default.ignore");
        m_form->Profile.ReloadSettings();

        // Creates "#a" if missing; its nick list must exist before nicks are added.
        TMDIChild *channel = window("#a");
        QVERIFY(channel && channel->NickList);
        // bob is listed as an operator with user and host, so bans on bob can build an address
        // mask and the kickban removes his operator status first.
        NickListAdd(channel->NickList, "@", "bob", BobUser, BobHost);
        // noaddr has empty user and host, which makes bans fall back to the bare nick.
        NickListAdd(channel->NickList, "", "noaddr", "", "");
        activate("#a");
    }
    void cleanup()
    {
        // Destroying the form closes its socket; the server keeps the old connection in its count,
        // which is why m_irc moves forward each case.
        m_form.reset();
        m_prompts = nullptr;
    }

    // ------------------------------------------------------------------ the split of long text
    void splitPieces_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QList<QByteArray>>("pieces");

        // MessageTextLimit-sized text: 471 bytes is the largest piece, so exactly 471 stays one
        // piece.
        const QByteArray a471(471, 'a');
        QTest::newRow("exactly the limit: one piece") << a471 << QList<QByteArray>{a471};
        // Empty text still gives one empty piece, not an empty list.
        QTest::newRow("empty") << QByteArray() << QList<QByteArray>{QByteArray()};

        QByteArray blanks(600, 'b');
        // Blanks at index 199 and 399. The cut uses the last blank within the first 471 bytes, so
        // the pieces are 399 and 200 bytes and the blank itself is dropped.
        blanks[199] = ' ';
        blanks[399] = ' ';
        QTest::newRow("blanks at 200 and 400: cut at the later, blank dropped")
            << blanks << QList<QByteArray>{blanks.left(399), blanks.mid(400)};

        const QByteArray hard(600, 'c');
        // No blank at all: a hard cut at 471 leaves 129 bytes.
        QTest::newRow("no blank: 471 then 129") << hard << QList<QByteArray>{hard.left(471), hard.mid(471)};

        QByteArray firstOnly(600, 'd');
        // A cut at index 0 would give an empty first piece, so a blank at the very start does not
        // count and the cut is hard at 471.
        firstOnly[0] = ' ';
        QTest::newRow("only blank is the first byte: hard cut")
            << firstOnly << QList<QByteArray>{firstOnly.left(471), firstOnly.mid(471)};

        QByteArray blank472(600, 'e');
        // Index 471 is the 472nd byte, outside the first piece, so it cannot serve as a cut point.
        blank472[471] = ' ';
        QTest::newRow("a blank just past the limit does not count")
            << blank472 << QList<QByteArray>{blank472.left(471), blank472.mid(471)};

        // "é" (C3 A9) on bytes 471 and 472: the cut moves before it.
        const QByteArray two = QByteArray(470, 'f') + "\xC3\xA9" + QByteArray(100, 'f');
        // The two bytes sit at index 470 and 471; a cut at 471 would split them, so the first
        // piece ends at 470 bytes.
        QTest::newRow("two-byte sequence across the limit") << two << QList<QByteArray>{two.left(470), two.mid(470)};
        // "€" (E2 82 AC) on bytes 470 to 472.
        const QByteArray three = QByteArray(469, 'g') + "\xE2\x82\xAC" + QByteArray(100, 'g');
        // The three bytes sit at index 469 to 471, so the first piece stops at 469 bytes.
        QTest::newRow("three-byte sequence across the limit")
            << three << QList<QByteArray>{three.left(469), three.mid(469)};
        // A four-byte sequence on bytes 471 to 474.
        const QByteArray four = QByteArray(470, 'h') + "\xF0\x9F\x98\x80" + QByteArray(10, 'h');
        // The four bytes sit at index 470 to 473, so the cut moves back to 470.
        QTest::newRow("four-byte sequence across the limit")
            << four << QList<QByteArray>{four.left(470), four.mid(470)};
        // A sequence that ends exactly at the limit is whole.
        const QByteArray fits = QByteArray(469, 'i') + "\xC3\xA9" + QByteArray(10, 'i');
        // The sequence sits at index 469 and 470 and ends the 471st byte, so the full 471 bytes
        // form one piece.
        QTest::newRow("sequence ending at the limit stays") << fits << QList<QByteArray>{fits.left(471), fits.mid(471)};
        // Latin-1 bytes are no UTF-8: cut where the limit falls.
        const QByteArray latin = QByteArray(470, 'j') + "\xE9\xE9\xE9" + QByteArray(10, 'j');
        // 0xE9 bytes are not followed by continuation bytes here, so there is no whole sequence to
        // keep and the cut falls at 471.
        QTest::newRow("latin-1 cut at the limit") << latin << QList<QByteArray>{latin.left(471), latin.mid(471)};
        // Only continuation bytes with no lead byte: nothing forms a sequence, so the split does
        // not search backwards and cuts at 471.
        const QByteArray stray = QByteArray(600, '\x80');
        QTest::newRow("stray continuation bytes cut at the limit")
            << stray << QList<QByteArray>{stray.left(471), stray.mid(471)};
    }
    void splitPieces()
    {
        QFETCH(QByteArray, text);
        QFETCH(QList<QByteArray>, pieces);
        QList<QByteArray> got;
        // SplitMessageText works on bytes; each piece is turned back into a QByteArray for the
        // list compare.
        for (const std::string &piece : SplitMessageText(text.toStdString()))
            got << B(piece);
        QCOMPARE(got, pieces);
    }

    void splitOfMegabytesIsLinearAndWhole()
    {
        // Multi-byte letters and no blank at all: every piece a hard cut that must land between
        // sequences. Then words of every length.
        std::string text;
        // Each 6-byte round holds a two-byte and a three-byte letter and no blank, so every cut
        // over 4 MB must step back to a sequence boundary.
        while (text.size() < 4 * 1024 * 1024)
            text += "\xC3\xA9\xE2\x82\xAC" "a";
        // (What the split of 4 MB costs: growth_bench.)
        const std::vector<std::string> pieces = SplitMessageText(text);
        std::string joined;
        for (const std::string &piece : pieces) {
            // No piece may be empty; an empty piece would mean a cut that made no progress.
            QVERIFY(!piece.empty() && piece.size() <= MessageTextLimit);
            QVERIFY(ValidUtf8(piece));
            joined += piece;
        }
        // With no blank to drop, joining the pieces must give back the input byte for byte.
        QVERIFY(joined == text);

        std::string words;
        // Word lengths run 1 to 700, so some words exceed 471 bytes and need hard cuts inside
        // them, while the others end at blanks.
        for (int i = 0; words.size() < 1024 * 1024; ++i)
            words += std::string(static_cast<size_t>(i % 700) + 1, 'w') + " ";
        size_t total = 0;
        for (const std::string &piece : SplitMessageText(words)) {
            QVERIFY(piece.size() <= MessageTextLimit);
            total += piece.size();
        }
        // Only blanks at cuts are dropped, so the pieces total at most the input size, and the
        // second bound checks that no more than half the input disappears.
        QVERIFY(total <= words.size() && total + words.size() / 2 >= words.size());
    }

    void messageLines_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QList<QByteArray>>("lines");
        // No line break at all: even empty text stays one (empty) line.
        QTest::newRow("no break, empty stays one line") << QByteArray() << QList<QByteArray>{QByteArray()};
        QTest::newRow("no break") << QByteArray("a b") << QList<QByteArray>{"a b"};
        // CR LF, lone CR and lone LF each end a line. The empty line between "c\n" and "\r\n" and
        // the one after the final "\n" are dropped.
        QTest::newRow("every kind of break, empty lines dropped") << QByteArray("a\r\nb\rc\n\r\nd\n")
                                                                   << QList<QByteArray>{"a", "b", "c", "d"};
        // Text made of breaks only yields no line at all, unlike empty text.
        QTest::newRow("only breaks") << QByteArray("\r\n\n") << QList<QByteArray>{};
    }
    void messageLines()
    {
        QFETCH(QByteArray, text);
        QFETCH(QList<QByteArray>, lines);
        QList<QByteArray> got;
        for (const std::string &line : MessageLines(text.toStdString()))
            got << B(line);
        QCOMPARE(got, lines);
        // OneLine joins instead of splitting: each kind of break becomes one blank, CR LF counting
        // as one break.
        QCOMPARE(B(OneLine("a\r\nb\rc\nd")), QByteArray("a b c d"));
    }

    // ------------------------------------------------------------------ bytes on the wire
    void sendsTheseBytes_data()
    {
        // The chat window made active before the command, which decides targets like /ME and /ban
        // without a channel.
        QTest::addColumn<QByteArray>("window");    // the active chat window
        QTest::addColumn<QStringList>("settings"); // KEY=stored value in the profile
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QByteArray>("expected");

        const QStringList none;
        const QByteArray a471(471, 'a');
        QTest::newRow("privmsg of 471 bytes is one line")
            << QByteArray("#a") << none << "/PRIVMSG bob " + a471 << "PRIVMSG bob :" + a471 + "\r\n";
        QByteArray blanks(600, 'b');
        blanks[199] = ' ';
        blanks[399] = ' ';
        QTest::newRow("privmsg of 600 bytes split at the blank at 400")
            << QByteArray("#a") << none << "/PRIVMSG bob " + blanks
            << "PRIVMSG bob :" + blanks.left(399) + "\r\nPRIVMSG bob :" + blanks.mid(400) + "\r\n";
        const QByteArray hard(600, 'c');
        QTest::newRow("privmsg of 600 bytes without a blank")
            << QByteArray("#a") << none << "/PRIVMSG bob " + hard
            << "PRIVMSG bob :" + hard.left(471) + "\r\nPRIVMSG bob :" + hard.mid(471) + "\r\n";
        QByteArray firstBlank(600, 'd');
        firstBlank[0] = ' ';
        QTest::newRow("privmsg whose only blank is the first byte")
            << QByteArray("#a") << none << "/PRIVMSG bob " + firstBlank
            << "PRIVMSG bob :" + firstBlank.left(471) + "\r\nPRIVMSG bob :" + firstBlank.mid(471) + "\r\n";
        const QByteArray utf = QByteArray(470, 'f') + "\xC3\xA9" + QByteArray(10, 'f');
        QTest::newRow("privmsg split before a UTF-8 sequence")
            << QByteArray("#a") << none << "/PRIVMSG bob " + utf
            << "PRIVMSG bob :" + utf.left(470) + "\r\nPRIVMSG bob :" + utf.mid(470) + "\r\n";
        QTest::newRow("notice") << QByteArray("#a") << none << QByteArray("/NOTICE bob hi there")
                                << QByteArray("NOTICE bob :hi there\r\n");
        QTest::newRow("me in a channel") << QByteArray("#a") << none << QByteArray("/ME waves")
                                         << QByteArray("PRIVMSG #a :\x01" "ACTION waves\x01\r\n");
        QTest::newRow("me in a query") << QByteArray("bob") << none << QByteArray("/me waves back")
                                       << QByteArray("PRIVMSG bob :\x01" "ACTION waves back\x01\r\n");
        // The status window is no conversation, so /ME has no target; meEchoAndStatusWindow checks
        // the message shown instead.
        QTest::newRow("me in the status window sends nothing") << QByteArray("Status") << none
                                                               << QByteArray("/ME waves") << QByteArray();

        // Built from the same address the nick list holds for bob, so these rows expect whatever
        // mask form MakeBanMask gives.
        const QByteArray mask = B(MakeBanMask(BobUser, BobHost));
        QTest::newRow("ban by the address in the nick list") << QByteArray("#a") << none << QByteArray("/BAN #a bob")
                                                             << "MODE #a +b " + mask + "\r\n";
        QTest::newRow("ban in the active channel") << QByteArray("#a") << none << QByteArray("/ban bob")
                                                   << "MODE #a +b " + mask + "\r\n";
        // With no address in the nick list the bare nick is banned.
        QTest::newRow("ban without a known address") << QByteArray("#a") << none << QByteArray("/BAN #a noaddr")
                                                     << QByteArray("MODE #a +b noaddr\r\n");
        // A nick absent from the nick list is also banned as typed.
        QTest::newRow("ban of a nick not listed") << QByteArray("#a") << none << QByteArray("/BAN #a ghost")
                                                  << QByteArray("MODE #a +b ghost\r\n");
        // A text with '!' is taken as a mask and sent as is; no channel window is needed, so #zz
        // works without one.
        QTest::newRow("ban of a full mask looks at no window") << QByteArray("#a") << none
                                                               << QByteArray("/BAN #zz bad!*")
                                                               << QByteArray("MODE #zz +b bad!*\r\n");
        // A bare nick needs the channel's nick list to look up an address; without a window for
        // #zz nothing is sent.
        QTest::newRow("ban of a nick without the channel window") << QByteArray("#a") << none
                                                                  << QByteArray("/BAN #zz bob") << QByteArray();
        // /INVITATION follows the same address lookup as /BAN but sets mode +I.
        QTest::newRow("invitation") << QByteArray("#a") << none << QByteArray("/INVITATION #a bob")
                                    << "MODE #a +I " + mask + "\r\n";
        QTest::newRow("exception of a mask") << QByteArray("#a") << none << QByteArray("/EXCEPTION #a *!*@h.net")
                                             << QByteArray("MODE #a +e *!*@h.net\r\n");

        // The stored value is written in angle brackets; the expected reason "bye now" shows they
        // are not sent.
        const QStringList reason{"StandardKickReason=<bye now>"};
        QTest::newRow("kickban by the address, then the kick with the standard reason")
            << QByteArray("#a") << reason << QByteArray("/KICKBAN #a bob")
            << "MODE #a -o+b bob " + mask + "\r\nKICK #a bob :bye now\r\n";
        QTest::newRow("kickban without a known address bans the nick")
            << QByteArray("#a") << reason << QByteArray("/kickban noaddr")
            << QByteArray("MODE #a -o+b noaddr noaddr\r\nKICK #a noaddr :bye now\r\n");
        QTest::newRow("kickban of a full mask bans it and kicks nobody")
            << QByteArray("#a") << reason << QByteArray("/KICKBAN #a bad!*@*") << QByteArray("MODE #a +b bad!*@*\r\n");
        QTest::newRow("kick with a reason") << QByteArray("#a") << reason << QByteArray("/KICK #a bob go  away ")
                                            << QByteArray("KICK #a bob :go  away \r\n");
        QTest::newRow("standard kick reason expands its variables")
            << QByteArray("#a") << QStringList{"StandardKickReason=<from %%NICKNAME%%>"} << QByteArray("/kick bob")
            << QByteArray("KICK #a bob :from me\r\n");
        QTest::newRow("kick without any reason") << QByteArray("#a") << none << QByteArray("/kick bob")
                                                 << QByteArray("KICK #a bob :\r\n");

        QTest::newRow("away with a message") << QByteArray("#a") << none << QByteArray("/AWAY gone  fishing")
                                             << QByteArray("AWAY :gone  fishing\r\n");
        QTest::newRow("back") << QByteArray("#a") << none << QByteArray("/BACK") << QByteArray("AWAY\r\n");
        // ChangeNickOnAway is on but ChangeNickTo is absent: no NICK goes out and the user is not
        // asked for one.
        QTest::newRow("away nick, but none set: no nick change, no prompt")
            << QByteArray("#a") << QStringList{"ChangeNickOnAway=1"} << QByteArray("/AWAY gone")
            << QByteArray("AWAY :gone\r\n");

        QTest::newRow("whois enhanced by default") << QByteArray("#a") << none << QByteArray("/WHOIS bob")
                                                   << QByteArray("WHOIS bob bob\r\n");
        QTest::newRow("whois plain") << QByteArray("#a") << QStringList{"EnhancedWhoIs=0"} << QByteArray("/whois bob")
                                     << QByteArray("WHOIS bob\r\n");
        QTest::newRow("who") << QByteArray("#a") << none << QByteArray("/WHO #a o") << QByteArray("WHO #a o\r\n");
        QTest::newRow("list alone keeps its blank") << QByteArray("#a") << none << QByteArray("/LIST")
                                                    << QByteArray("LIST \r\n");
        QTest::newRow("userhost") << QByteArray("#a") << none << QByteArray("/USERHOST bob noaddr")
                                  << QByteArray("USERHOST bob noaddr \r\n");
        QTest::newRow("part of a channel without a window goes as typed")
            << QByteArray("bob") << none << QByteArray("/PART bob") << QByteArray("PART #bob\r\n");
        QTest::newRow("notify and ignore send nothing") << QByteArray("#a") << none
                                                        << QByteArray("/NOTIFY bob;;/IGNORE bob;;/UNNOTIFY bob")
                                                        << QByteArray();
    }
    void sendsTheseBytes()
    {
        QFETCH(QByteArray, window);
        QFETCH(QStringList, settings);
        QFETCH(QByteArray, line);
        QFETCH(QByteArray, expected);

        // Settings go in before the window is activated, so the profile is already reloaded when
        // the command runs.
        setSettings(settings);
        activate(window.toStdString());
        // CommandText::Own marks the line as typed by the user, the form in which it reaches
        // ProcessCommand.
        QCOMPARE(wire([&] { m_form->ProcessCommand(CommandText::Own(line.toStdString())); }), expected);
        // No row may lead to a question, even the away row with no away nick set.
        QCOMPARE(m_prompts->asked.size(), size_t(0));
        // Every line must have gone straight to the socket, not be left waiting in the send queue.
        QVERIFY(m_form->Connection.SendQueue.empty());
    }

    void splitPiecesStayLiteral()
    {
        // The nick is a value from the server: its ";;" and "%%" reach the server in every piece.
        m_form->Connection.CurrentNick = "n;;%%PROFILE%%";
        const QByteArray text = "n;;%%PROFILE%% " + QByteArray(600, 'g');
        // %%NICKNAME%% gives "n;;%%PROFILE%%" (14 bytes), then a blank and 600 'g'. The only blank
        // in the first 471 bytes is at index 14, so piece one is the nick; the blank is dropped,
        // then 600 'g' give 471 and 129.
        QCOMPARE(wire([&] { m_form->ProcessCommand(CommandText::Own("/PRIVMSG bob %%NICKNAME%% " + std::string(600, 'g'))); }),
                 "PRIVMSG bob :" + text.left(14) + "\r\nPRIVMSG bob :" + text.mid(15, 471) + "\r\nPRIVMSG bob :" +
                     text.mid(15 + 471) + "\r\n");
    }

    // ------------------------------------------------------------------ echo and errors
    void privmsgEcho()
    {
        // No window of the target: the echo goes to the status window.
        QCOMPARE(wire([&] { m_form->ProcessCommand("/PRIVMSG carol hi"); }), QByteArray("PRIVMSG carol :hi\r\n"));
        // The status window shows "-> carol: hi", a different form from the "<me>" echo in a
        // conversation window.
        QVERIFY(has("Status", "-> carol: hi"));
        // A query window of the target: the echo is there, and its struck-out button is plain again.
        TMDIChild *query = window("carol");
        // Opening the query window may send lines; drained so the next wire() only holds the
        // PRIVMSG.
        wire([] {});
        QFont struck = query->SwitchButton->font();
        struck.setStrikeOut(true);
        // The button's font is struck out by hand here; the message to carol must turn it plain
        // again.
        query->SwitchButton->setFont(struck);
        QCOMPARE(wire([&] { m_form->ProcessCommand("/PRIVMSG carol there"); }), QByteArray("PRIVMSG carol :there\r\n"));
        QVERIFY(has("carol", "<me> there"));
        QVERIFY(!has("Status", "-> carol: there"));
        QVERIFY(!query->SwitchButton->font().strikeOut());
        // A channel: the echo in the channel window.
        wire([&] { m_form->ProcessCommand("/PRIVMSG #a all"); });
        QVERIFY(has("#a", "<me> all"));
        // A long text is echoed piece by piece.
        wire([&] { m_form->ProcessCommand(CommandText::Own("/PRIVMSG #a " + std::string(500, 'x'))); });
        // 500 bytes without a blank give 471 and 29; each piece is its own echo line, so the first
        // ends with a line break.
        QVERIFY(has("#a", "<me> " + std::string(471, 'x') + "\n"));
        QVERIFY(has("#a", "<me> " + std::string(29, 'x')));
    }

    void noticeHasNoEcho()
    {
        window("carol");
        // Both texts are taken before the notice so any added line shows up as a difference.
        const std::string status = textOf("Status"), query = textOf("carol");
        wire([&] { m_form->ProcessCommand("/NOTICE carol psst"); });
        QCOMPARE(textOf("Status"), status);
        QCOMPARE(textOf("carol"), query);
    }

    void lineBreaksNeverReachTheServer()
    {
        using L = CommandText;
        // Each line of the literal text becomes its own PRIVMSG, so a CR or LF inside the text can
        // never end a line on the wire early.
        QCOMPARE(wire([&] { m_form->ProcessCommand("/PRIVMSG bob " + L::Literal("one\r\ntwo\rthree\n")); }),
                 QByteArray("PRIVMSG bob :one\r\nPRIVMSG bob :two\r\nPRIVMSG bob :three\r\n"));
        QCOMPARE(wire([&] { m_form->ProcessCommand("/NOTICE bob " + L::Literal("a\nb")); }),
                 QByteArray("NOTICE bob :a\r\nNOTICE bob :b\r\n"));
        // /ME splits the same way, each line wrapped in its own CTCP ACTION.
        QCOMPARE(wire([&] { m_form->ProcessCommand("/ME " + L::Literal("a\nb")); }),
                 QByteArray("PRIVMSG #a :\x01" "ACTION a\x01\r\nPRIVMSG #a :\x01" "ACTION b\x01\r\n"));
        // /AWAY and /KICK take one line only: breaks turn into blanks, so the injected "QUIT"
        // stays part of the away text.
        QCOMPARE(wire([&] { m_form->ProcessCommand("/AWAY " + L::Literal("out\r\nQUIT")); }),
                 QByteArray("AWAY :out QUIT\r\n"));
        QCOMPARE(wire([&] { m_form->ProcessCommand("/KICK #a bob " + L::Literal("x\ny")); }),
                 QByteArray("KICK #a bob :x y\r\n"));
    }

    void megabytePasteIsSentWhole()
    {
        // A recursive split would nest a command per piece and stop at the nesting bound.
        std::string text;
        // Every 97th word (i % 97 == 0) is followed by "é" instead of a blank, so some stretches
        // join two words and the cuts must still find blanks.
        for (int i = 0; text.size() < 1024 * 1024; ++i)
            text += "word" + std::to_string(i) + (i % 97 ? " " : "\xC3\xA9");
        const QByteArray got = wire([&] { m_form->ProcessCommand("/PRIVMSG bob " + CommandText::Literal(text)); });
        // The marker must arrive, so the whole paste went out within the wait.
        QVERIFY(!got.startsWith("(the marker"));
        const QList<QByteArray> lines = got.split('\n');
        std::string joined;
        for (const QByteArray &line : lines) {
            if (line.isEmpty())
                continue;
            // Each line is "PRIVMSG bob :" (13 bytes), the piece, then '\r'; split('\n') left the
            // '\r' at the end.
            QVERIFY(line.startsWith("PRIVMSG bob :") && line.endsWith('\r'));
            // Skips the 13-byte prefix and the trailing '\r', so the length is size minus 14.
            const QByteArray piece = line.mid(13, line.size() - 14);
            QVERIFY(piece.size() <= 471);
            // Pieces are joined with one blank, putting back the single blank that each cut
            // dropped.
            joined += (joined.empty() ? "" : " ") + piece.toStdString();
        }
        // At most 471 bytes per piece over 1 MB needs more than 2000 lines.
        QVERIFY(lines.size() > 2000);
        QVERIFY(joined == text); // every cut fell on a blank, and only the blank was dropped
        // Had the split nested a command per piece, the nesting error would appear in the status
        // window.
        QVERIFY(!has("Status", m_form->Profile.Lang(Text::CommandsNestedTooDeeply, "/PRIVMSG")));
    }

    void meEchoAndStatusWindow()
    {
        wire([&] { m_form->ProcessCommand("/ME waves"); });
        QVERIFY(has("#a", "* me waves"));

        activate("Status");
        QCOMPARE(wire([&] { m_form->ProcessCommand("/ME waves"); }), QByteArray());
        // The message comes from the profile's language text, so the check follows the language in
        // use.
        QVERIFY(has("Status", m_form->Profile.Lang(Text::MeNeedsConversation)));
        QVERIFY(!has("Status", "* me waves"));
    }

    void kickbanOfAMaskSaysWhy()
    {
        wire([&] { m_form->ProcessCommand("/KICKBAN #a bad!*@*"); });
        // The message names the mask and the channel, in that order.
        QVERIFY(has("Status", m_form->Profile.Lang(Text::BannedMaskNotKicked, "bad!*@*", "#a")));
    }

    void awayChangesTheNickOnce()
    {
        // The away nick is cut to the server's nick length: only the inserted nick gives way.
        setSettings({"ChangeNickOnAway=1", "ChangeNickTo=<%%NICKNAME%%_away>"});
        m_form->Connection.NickLen = 6;
        // With NickLen 6 the away nick must lose one byte; only the inserted "me" gives way,
        // becoming "m", so "_away" stays whole: "m_away". NICK goes before AWAY.
        QCOMPARE(wire([&] { m_form->ProcessCommand("/AWAY gone"); }), QByteArray("NICK m_away \r\nAWAY :gone\r\n"));
        QVERIFY(m_form->Connection.IsAway);
        QVERIFY(m_form->AwayItem->isChecked());
        // The nick before going away is kept so the return can restore it.
        QCOMPARE(m_form->Connection.SavedNick, std::string("me"));
        QCOMPARE(m_form->Connection.AwayNick, std::string("m_away"));
        m_form->Connection.CurrentNick = "m_away"; // the server's answer
        // The current nick already is the away nick, so a second /AWAY with text changes only the
        // away text.
        QCOMPARE(wire([&] { m_form->ProcessCommand("/AWAY still gone"); }), QByteArray("AWAY :still gone\r\n"));
        // /AWAY without text returns: AWAY goes first, then NICK back to the saved "me".
        QCOMPARE(wire([&] { m_form->ProcessCommand("/AWAY"); }), QByteArray("AWAY\r\nNICK me \r\n"));
        QVERIFY(!m_form->Connection.IsAway);
        QVERIFY(!m_form->AwayItem->isChecked());
        QCOMPARE(m_form->Connection.SavedNick, std::string("me"));
        m_form->Connection.CurrentNick = "me";
        // Not away and the nick is already "me", so no NICK goes out.
        QCOMPARE(wire([&] { m_form->ProcessCommand("/AWAY"); }), QByteArray("AWAY\r\n"));
    }

    void pingCarriesTheClock()
    {
        const QByteArray got = wire([&] { m_form->ProcessCommand("/PING bob"); });
        // The ping text must be digits only between the two CTCP 0x01 bytes.
        const QRegularExpression form(QStringLiteral("^PRIVMSG bob :\\x01PING (\\d+)\\x01\\r\\n$"));
        const auto match = form.match(QString::fromLatin1(got));
        QVERIFY2(match.hasMatch(), got.constData());
        const quint64 sent = match.captured(1).toULongLong();
        // The stamp must fit in 32 bits, the width of the tick value.
        QVERIFY(sent <= 0xFFFFFFFFull);
        // The unsigned 32-bit subtraction stays correct even when the tick counter wraps between
        // send and check; the stamp must be under 5000 ticks old.
        QVERIFY(static_cast<uint32_t>(TServerConnection::TickCount() - static_cast<uint32_t>(sent)) < 5000);
    }

    void soundSendsTheBareNameAndPlays()
    {
        // /PLAY is recorded in Calls, so the test sees the path that would be played.
        m_form->RecordedBuiltIns = {"/PLAY"};
        // The first /SOUND also records a /PLAY call; it is cleared so the count below covers the
        // second command only.
        QCOMPARE(wire([&] { m_form->ProcessCommand("/SOUND bob ding.wav"); }),
                 QByteArray("PRIVMSG bob :\x01SOUND ding.wav\x01\r\n"));
        m_form->Calls.clear();
        // Only the bare file name is sent, blank included, while /PLAY receives the full path
        // "sub/ding dong.wav".
        QCOMPARE(wire([&] { m_form->ProcessCommand("/SOUND bob sub/ding dong.wav"); }),
                 QByteArray("PRIVMSG bob :\x01SOUND ding dong.wav\x01\r\n"));
        QCOMPARE(m_form->Calls.size(), size_t(1));
        QCOMPARE(m_form->Calls[0].Params, std::vector<std::string>{"sub/ding dong.wav"});
    }

    void userhostCountsTheRequest()
    {
        // Starts at zero so the count below is exactly the requests of this command.
        m_form->Connection.PendingUserhost = 0;
        wire([&] { m_form->ProcessCommand("/USERHOST a b"); });
        // One /USERHOST line with two nicks counts as one pending request.
        QCOMPARE(m_form->Connection.PendingUserhost, 1);
    }

    void echoShowsInTheStatusWindow()
    {
        // /ECHO only writes to the status window and sends nothing; the double blank is kept.
        QCOMPARE(wire([&] { m_form->ProcessCommand("/ECHO hello  world"); }), QByteArray());
        QVERIFY(has("Status", "hello  world"));
    }

    // ------------------------------------------------------------------ windows
    void queryOpensShowsAndSends()
    {
        QVERIFY(!window("bob", false));
        QCOMPARE(wire([&] { m_form->ProcessCommand("/QUERY bob hello there"); }),
                 QByteArray("USERHOST bob \r\nPRIVMSG bob :hello there\r\n")); // the new query asks for bob's address
        TMDIChild *query = window("bob", false);
        QVERIFY(query);
        QVERIFY(query->IsMdiChild());
        QVERIFY(query->SwitchButton->isChecked());
        QVERIFY(has("bob", "<me> hello there"));
        // Without text: nothing sent; a window already shown stays where it is.
        activate("#a");
        // Without text nothing is sent, and the existing query window is not brought to the front.
        QCOMPARE(wire([&] { m_form->ProcessCommand("/QUERY bob"); }), QByteArray());
        QVERIFY(window("#a")->IsActiveForm());
        // While a disconnect is requested no window is made.
        m_form->Connection.DisconnectRequested = 1;
        QCOMPARE(wire([&] { m_form->ProcessCommand("/QUERY carol hi"); }), QByteArray());
        QVERIFY(!window("carol", false));
    }

    void allReachesEveryConversation()
    {
        window("bob");
        window("#c");
        window("Status");
        // Opening "bob" and "#c" may send lines; drained before the /ALL.
        wire([] {}); // what opening the windows sent
        QCOMPARE(wire([&] { m_form->ProcessCommand("/ALL hi all"); }),
                 QByteArray("PRIVMSG #c :hi all\r\nPRIVMSG bob :hi all\r\nPRIVMSG #a :hi all\r\n"));
        // /ALL locks redrawing while it runs and must release the lock when done.
        QCOMPARE(m_form->RedrawLockCount, 0);
    }

    void allSurvivesWindowsClosingUnderIt()
    {
        // "/ZAP name" destroys that window at once, in the middle of /ALL.
        m_form->CommandList.push_back("/ZAP:NAME");
        m_form->RecordedBuiltIns = {"/ZAP"};
        // The handler deletes the window named by the first parameter right away, in the middle of
        // the command that runs.
        m_form->OnBuiltIn = [this](const CommandCall &call) { delete window(call.Param(1), false); };
        window("bob");
        window("#c");
        wire([] {});
        // From the last window to the first: #c, the first to send, destroys bob, itself and #a;
        // the windows that are gone get nothing.
        const std::string text = "/zap bob;;/zap #c;;/zap #a;;PRIVMSG x :once";
        // Running in #c, the three /zap lines close bob, #c and #a, then the PRIVMSG goes once;
        // since bob and #a are gone, /ALL sends nothing for them.
        QCOMPARE(wire([&] { m_form->ProcessCommand("/ALL " + CommandText::Literal(text)); }),
                 QByteArray("PRIVMSG x :once\r\n"));
        // One call for each of the three /zap lines.
        QCOMPARE(m_form->Calls.size(), size_t(3));
        QVERIFY(!window("bob", false) && !window("#a", false) && !window("#c", false));
        // Windows destroyed inside /ALL still leave the redraw lock at zero.
        QCOMPARE(m_form->RedrawLockCount, 0);
    }

    void allReleasesTheRedrawLockOnAnError()
    {
        // A command /LOOP that runs itself, so the nesting bound stops it.
        m_form->CommandList.push_back("/LOOP>/LOOP");
        m_form->ProcessCommand("/ALL /loop");
        QCOMPARE(m_form->RedrawLockCount, 0);
        // The MDI area must redraw again after the command ends in error.
        QVERIFY(m_form->MdiArea->updatesEnabled());
        // The nesting message may name the command as defined or as typed, so either form is
        // accepted.
        QVERIFY(has("Status", m_form->Profile.Lang(Text::CommandsNestedTooDeeply, "/LOOP")) || has("Status", m_form->Profile.Lang(Text::CommandsNestedTooDeeply, "/loop")));
    }

    void partClosesTheChannelWindow()
    {
        m_form->ProcessCommand("/PART #a");
        // The window closes after PART without the server answering, but not at once, so the check
        // polls.
        QTRY_VERIFY(!window("#a", false));
    }

    void dccChatLines()
    {
        // A DCC chat window whose connection is a socket to the scripted server.
        TMDIChild *chat = window("!bob");
        QVERIFY(chat);
        wire([] {});
        // The session is created here if the window has none, so the test can point its socket at
        // the scripted server.
        if (!chat->DccChat)
            chat->DccChat = new DccChatSession(*m_form->Dcc, chat);
        TWSocket *socket = chat->DccChat->Socket;
        const int connections = m_server->connectionCount();
        socket->Addr = "127.0.0.1";
        socket->Port = m_server->portText();
        QVERIFY(socket->Connect());
        QTRY_COMPARE(socket->State(), int(wsConnected));
        QVERIFY(m_server->waitForConnections(connections + 1));
        // The DCC socket's connection is the newest one on the server.
        const int dcc = m_server->connectionCount() - 1;

        // /DMSG goes over the DCC socket, so the server connection (m_irc) gets nothing.
        QCOMPARE(wire([&] { m_form->ProcessCommand("/DMSG bob hi there"); }), QByteArray());
        QVERIFY(m_server->waitForLine("hi there", dcc));
        QVERIFY(has("!bob", "<me> hi there"));

        activate("!bob");
        QCOMPARE(wire([&] { m_form->ProcessCommand("/ME waves"); }), QByteArray());
        // In a DCC chat window /ME goes as a CTCP ACTION without PRIVMSG.
        QVERIFY(m_server->waitForLine("\x01" "ACTION waves\x01", dcc));
        QVERIFY(has("!bob", "* me waves"));
        // DCC chat lines end without CR; none of the lines sent here contain '\r'.
        QVERIFY(!m_server->received(dcc).contains('\r'));

        // No DCC chat with that nick: nothing is sent, and the status window says so.
        const QByteArray before = m_server->received(dcc);
        QCOMPARE(wire([&] { m_form->ProcessCommand("/DMSG carol hi"); }), QByteArray());
        QCOMPARE(m_server->received(dcc), before);
        // Checked as plain text.
        QVERIFY(has("Status", "Not sent: no DCC chat with carol is connected."));
    }

    // ------------------------------------------------------------------ notify list
    void notifyList()
    {
        m_form->ProcessCommand("/NOTIFY bob");
        QCOMPARE(m_form->Profile.ReadSetting("Default", "NotifyList"), std::string("bob"));
        // The profile keeps the list in the "NotifyList" key of "Default".
        QVERIFY(has("Status", m_form->Profile.Lang(Text::NotifyAdded, "bob")));
        m_form->ProcessCommand("/NOTIFY Al Bundy");
        // A name with a blank is stored in double quotes, the whole list in angle brackets.
        QVERIFY(settingsFile().find("NotifyList=<bob,\"Al Bundy\">") != std::string::npos);
        m_form->ProcessCommand("/NOTIFY Bob");
        // Names compare without regard to case: "Bob" is already there as "bob", and the message
        // shows the name as typed.
        QVERIFY(has("Status", m_form->Profile.Lang(Text::NotifyAlreadyListed, "Bob")));
        QCOMPARE(SplitCommaText(m_form->Profile.ReadSetting("Default", "NotifyList")),
                 (std::vector<std::string>{"bob", "Al Bundy"}));
        // "BOB" removes "bob" for the same reason.
        m_form->ProcessCommand("/UNNOTIFY BOB");
        QVERIFY(has("Status", m_form->Profile.Lang(Text::NotifyRemoved, "BOB")));
        QCOMPARE(SplitCommaText(m_form->Profile.ReadSetting("Default", "NotifyList")), std::vector<std::string>{"Al Bundy"});
        m_form->ProcessCommand("/UNNOTIFY bob");
        // The message again shows the name as typed.
        QVERIFY(has("Status", m_form->Profile.Lang(Text::NotifyNotListed, "bob")));
    }

    void refusedNames_data()
    {
        QTest::addColumn<QByteArray>("name");  // the value as it arrives
        // An empty expected value selects the message for a missing name instead of the one for a
        // bad name.
        QTest::addColumn<QByteArray>("shown"); // as the error line shows it; empty: the empty-name text
        QTest::newRow("empty") << QByteArray() << QByteArray();
        // Blanks alone count as no name, like the empty row.
        QTest::newRow("blanks") << QByteArray("   ") << QByteArray();
        QTest::newRow("equals sign") << QByteArray("a=b") << QByteArray("a=b");
        QTest::newRow("leading semicolon") << QByteArray(";x") << QByteArray(";x");
        QTest::newRow("leading bracket") << QByteArray("[x]") << QByteArray("[x]");
        // A control byte is shown as a backslash and three digits, so the message stays printable.
        QTest::newRow("control byte") << QByteArray("a\x01" "b") << QByteArray("a\\001b");
        // LF is shown as \010; the '=' after it would otherwise break the settings line.
        QTest::newRow("line break in a mask") << QByteArray("*!*@a\nb=c") << QByteArray("*!*@a\\010b=c");
    }
    void refusedNames()
    {
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, shown);
        const std::string value = name.toStdString();
        const std::string before = settingsFile();

        // An empty nick would be asked for; blanks alone arrive.
        m_form->ProcessCommand("/NOTIFY " + CommandText::Literal(value.empty() ? " " : value));
        QVERIFY2(has("Status", shown.isEmpty() ? m_form->Profile.Lang(Text::NoNotifyNick) : m_form->Profile.Lang(Text::BadNotifyNick, shown.toStdString())),
                 textOf("Status").c_str());
        // The mask is quoted so blanks and control bytes reach /IGNORE as one argument.
        m_form->ProcessCommand("/IGNORE " + CommandText::Quoted(value) + " +CTCP");
        QVERIFY2(has("Status", shown.isEmpty() ? m_form->Profile.Lang(Text::NoIgnoreMask) : m_form->Profile.Lang(Text::BadIgnoreMask, shown.toStdString())),
                 textOf("Status").c_str());
        // Typed, a control byte comes from "\001".
        if (value == "a\x01" "b") {
            // Typed as text, "\001" becomes the control byte, and the bad name is refused with no
            // question asked.
            m_form->ProcessCommand("/NOTIFY a\\001b;;/IGNORE a\\001b");
            QCOMPARE(m_prompts->asked.size(), size_t(0));
        }

        // A refused name must leave the settings file exactly as before.
        QCOMPARE(settingsFile(), before);
        QVERIFY(!has("Status", "Settings problem"));
        QVERIFY(!has("Status", m_form->Profile.Lang(Text::NotifyAdded, value)));
    }

    // ------------------------------------------------------------------ ignore list
    void ignoreKinds_data()
    {
        QTest::addColumn<QStringList>("current");
        QTest::addColumn<QByteArray>("change");
        QTest::addColumn<QStringList>("result");
        const QStringList all{"INVITE", "QUERY", "CTCP", "CHANNEL", "NOTICE"};
        // With no change given, the result is every kind in this order.
        QTest::newRow("empty means all") << QStringList{} << QByteArray() << all;
        // Kinds already present stay first; the missing ones are added after them in the standard
        // order.
        QTest::newRow("+all") << QStringList{"CTCP"} << QByteArray("+all") << QStringList{"CTCP", "INVITE", "QUERY", "CHANNEL", "NOTICE"};
        QTest::newRow("-all") << all << QByteArray("-all") << QStringList{};
        QTest::newRow("remove one") << all << QByteArray("-ctcp") << QStringList{"INVITE", "QUERY", "CHANNEL", "NOTICE"};
        // A word without '+' or '-' is ignored.
        QTest::newRow("word without a sign changes nothing") << QStringList{} << QByteArray("QUERY") << QStringList{};
        // "+DCC" is no known kind and "*CTCP" has no known sign, so both do nothing; "+query" adds
        // nothing already there.
        QTest::newRow("unknown kind and sign") << QStringList{"QUERY"} << QByteArray("+DCC *CTCP  +query")
                                               << QStringList{"QUERY"};
        // A kind stored in lower case is matched by "-QUERY" and removed.
        QTest::newRow("stored in lower case counts") << QStringList{"query"} << QByteArray("-QUERY +NOTICE")
                                                     << QStringList{"NOTICE"};
    }
    void ignoreKinds()
    {
        QFETCH(QStringList, current);
        QFETCH(QByteArray, change);
        QFETCH(QStringList, result);
        std::vector<std::string> in;
        for (const QString &k : current)
            in.push_back(k.toStdString());
        QStringList got;
        for (const std::string &k : ChangeIgnoreKinds(in, change.toStdString()))
            got << QString::fromStdString(k);
        QCOMPARE(got, result);
    }

    void ignoreList()
    {
        m_form->ProcessCommand("/IGNORE bob");
        // /IGNORE with no kinds ignores everything; the message lists the kinds separated by
        // blanks.
        QVERIFY(has("Status", m_form->Profile.Lang(Text::Ignoring, "INVITE QUERY CTCP CHANNEL NOTICE", "bob")));
        // The file may end lines with LF or CR LF, so both forms are accepted.
        QVERIFY(settingsFile().find("[Default.ignore]\nbob=<INVITE,QUERY,CTCP,CHANNEL,NOTICE>") != std::string::npos
                || settingsFile().find("[Default.ignore]\r\nbob=<INVITE,QUERY,CTCP,CHANNEL,NOTICE>") != std::string::npos);

        m_form->ProcessCommand("/IGNORE bob -CTCP");
        // Stored without angle brackets when read back through the profile; the CTCP entry is
        // gone.
        QCOMPARE(m_form->Profile.ReadSetting("Default.ignore", "bob"), std::string("INVITE,QUERY,CHANNEL,NOTICE"));
        QVERIFY(has("Status", m_form->Profile.Lang(Text::Ignoring, "INVITE QUERY CHANNEL NOTICE", "bob")));

        m_form->ProcessCommand("/IGNORE bob QUERY"); // no sign: nothing changes
        QCOMPARE(m_form->Profile.ReadSetting("Default.ignore", "bob"), std::string("INVITE,QUERY,CHANNEL,NOTICE"));

        // The command name's case does not matter; -R removes the entry entirely.
        m_form->ProcessCommand("/Ignore -R bob");
        QVERIFY(!m_form->Settings->ValueExists("Default.ignore", "bob"));
        // The key is gone from the file as well, not just its value emptied.
        QVERIFY(settingsFile().find("bob=") == std::string::npos);
        QVERIFY(has("Status", m_form->Profile.Lang(Text::NoLongerIgnored, "bob")));

        // A mask with a blank inside is stored and read back whole.
        m_form->ProcessCommand("/IGNORE \"*!*@a b\" +CTCP");
        // The quoted mask keeps its inner blank as part of the key.
        QCOMPARE(m_form->Profile.ReadSetting("Default.ignore", "*!*@a b"), std::string("CTCP"));
    }
};

// ---------------------------------------------------------------------- against ngircd

// Lines typed into the input line of a channel window reach a second client through a real server.
class TestCommandsConversationLive : public QObject
{
    Q_OBJECT

    NgircdPeerFixture m_live;
    // Rebuilt for every case; it connects to the ngircd server through a profile written in
    // init().
    std::unique_ptr<ScriptedMainForm> m_form;

    // Puts the text in the input line and presses Return, the same path a user's typing takes.
    void type(TMDIChild *window, const std::string &text)
    {
        window->InputLine->setText(toQ(text));
        QTest::keyClick(window->InputLine, Qt::Key_Return);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QString error;
        // Starts the ngircd server and its peer fixture once for the whole class; the error text
        // says why a start failed.
        QVERIFY2(m_live.start({}, &error), qPrintable(error));
    }
    void cleanupTestCase() { m_live.finish(); }

    void init()
    {
        m_form = std::make_unique<ScriptedMainForm>();
        QVERIFY(showExposed(*m_form, 800, 600));
        // Writes a profile named "Live" that points at the running server.
        writeLiveProfile(*m_form, "Live", m_live.server);
        m_form->Connection.ConnectProfile("Live");
        // Registration with a real server takes a moment; the test waits up to 10 seconds.
        QTRY_VERIFY_WITH_TIMEOUT(m_form->Connection.Registered, 10000);
        // The second client, the one that must receive the typed lines.
        QVERIFY(m_live.loginPeer("peer"));
    }
    void cleanup()
    {
        m_live.quitPeer();
        // The form goes before the settings file is removed, so it cannot write the file back
        // afterwards.
        m_form.reset();
        m_live.home->removeSettingsFile();
    }

    void typedCommandsReachThePeer()
    {
        // The program opens the channel (so it is its operator); the message behind the JOIN
        // shows the server has taken it before the peer joins.
        m_form->ProcessCommand("/JOIN #room;;PRIVMSG peer :joined");
        QVERIFY(m_live.peer->waitForLine(contains("PRIVMSG peer :joined")));
        QVERIFY(m_live.peer->join("#room"));
        TMDIChild *room = nullptr;
        // Creates the window if the JOIN has not opened it yet.
        m_form->FindChatWindow("#room", room, true);
        QVERIFY(room);
        room->ShowWindow();
        QTRY_VERIFY(room->IsActiveForm());

        type(room, "hello room");
        QVERIFY(m_live.peer->waitForLine(contains("PRIVMSG #room :hello room")));
        type(room, "/me waves");
        QVERIFY(m_live.peer->waitForLine(contains("PRIVMSG #room :\x01" "ACTION waves\x01")));
        type(room, "/notice peer psst");
        QVERIFY(m_live.peer->waitForLine(contains("NOTICE peer :psst")));
        type(room, "/query peer a word in private");
        // The query's text arrives as a PRIVMSG to peer; the checks allow any prefix the server
        // adds.
        QVERIFY(m_live.peer->waitForLine(allOf({hasCommand("PRIVMSG"), contains("peer :a word in private")})));
        TMDIChild *query = nullptr;
        // /query opened the query window inside the MDI area.
        QVERIFY(m_form->FindChatWindow("peer", query, false) && query->IsMdiChild());

        // The query took the focus, so the channel window is made active again before /away is
        // typed.
        room->ShowWindow();
        QTRY_VERIFY(room->IsActiveForm());
        type(room, "/away gone fishing");
        // Sent after /away on the same connection, so once the peer sees it the AWAY has been
        // processed.
        m_form->ProcessCommand("PRIVMSG peer :away set"); // the server takes the lines in order
        QVERIFY(m_live.peer->waitForLine(contains("PRIVMSG peer :away set")));
        m_live.peer->sendLine("WHOIS tova");
        // 301 is the away reply to WHOIS; it must carry the away text.
        QVERIFY(m_live.peer->waitForLine(allOf({numeric("301"), contains("gone fishing")})));
        QVERIFY(m_form->Connection.IsAway);

        // The ban takes the address the nick list holds.
        NickListAdd(room->NickList, "", "peer", "", "");
        // The address is set by hand, so the ban mask does not depend on a WHO or USERHOST reply.
        NickListSetAddress(room->NickList, "peer", "~peer", "127.0.0.1");
        type(room, "/ban peer");
        // The expected mask is built by MakeBanMask from the same user and host.
        QVERIFY(m_live.peer->waitForLine(contains("MODE #room +b " + MakeBanMask("~peer", "127.0.0.1"))));
        type(room, "/kick peer go away");
        // Being the one who opened the channel, the program can kick; the reason keeps its blank.
        QVERIFY(m_live.peer->waitForLine(allOf({hasCommand("KICK"), contains("#room peer :go away")})));
    }
};

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    // Runs the offline class first, then the ngircd class, in the one QApplication.
    return RunEachTestObject<TestCommandsConversation, TestCommandsConversationLive>(argc, argv);
}
#include "test_commands_conversation.moc"
