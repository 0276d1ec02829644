// A conversation held by typing, end to end against ngircd: the program logged in as "tova" with
// nick completion on, a second client of the test's own ("peregrine") in the channel, keys pressed
// into the input line of the channel window and of a query window. What the second client receives
// is compared line by line: typed text, completed nicks, lines recalled from the history and a
// multi-line coloured paste, whose editor is the paste filter's conversion to IRC codes.
#include "app/mainform.h"
#include "chat/childwin.h"
#include "chat/nicklist.h"
#include "shared/palette.h"
#include "shared/textcodec.h"
#include "shared/texts.h"
#include "support/ircsession.h"
#include "support/irctestclient.h"
#include "support/logonfailure.h"
#include "support/ngircdpeerfixture.h"
#include "support/ngircdserver.h"
#include "support/scriptedprompts.h"
#include "support/testhome.h"
#include "tools/filters.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QTextCursor>
#include <QTextDocument>
#include <QtTest>
#include <memory>

using Strings = std::vector<std::string>;
Q_DECLARE_METATYPE(std::string)
Q_DECLARE_METATYPE(Strings)

namespace QTest {
// The lines of a failed comparison, readable, control bytes escaped.
template <> char *toString(const Strings &lines)
{
    QByteArray text;
    for (const std::string &line : lines)
        text += "\n    \"" + QByteArray::fromStdString(line).toPercentEncoding(" :#,!?-@.~") + "\"";
    return qstrdup(text.constData());
}
} // namespace QTest

namespace {

const std::string Peer = "peregrine";
const std::string Channel = "#room";
const std::string EndMark = "-- end of case --";

const std::string Reset = "\x0F", Colour = "\x03", Bold = "\x02";

// Presses keys into a window's input line. In the script (UTF-8), "\t" is Tab, "\n" Return and
// "^" Up; every other character is typed as it is.
void press(TMDIChild *window, const std::string &script)
{
    std::string typed;
    auto flush = [&] {
        for (const QChar c : toQ(typed)) {
            if (c.unicode() < 0x80)
                QTest::keyClick(window->InputLine, char(c.unicode()));
            else // a key of a keyboard layout that has the letter: its code is the upper case
                QTest::sendKeyEvent(QTest::Click, window->InputLine, Qt::Key(c.toUpper().unicode()), QString(c),
                                    Qt::NoModifier);
        }
        typed.clear();
    };
    for (const char c : script) {
        const Qt::Key key = c == '\t' ? Qt::Key_Tab : c == '\n' ? Qt::Key_Return : c == '^' ? Qt::Key_Up : Qt::Key(0);
        if (key == Qt::Key(0)) {
            typed += c;
            continue;
        }
        flush();
        QTest::keyClick(window->InputLine, key);
    }
    flush();
}

// The paste filter as the user works it: the text shown as the editor shows it, the word "red"
// coloured red and bold and "12" coloured green, then the editor's own conversion to IRC codes.
bool colourEditor(std::string &text)
{
    QString shown = toQ(text);
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QTextDocument document;
    document.setPlainText(shown);
    struct Span
    {
        const char *word;
        int colour;
        bool bold;
    };
    for (const Span &span : {Span{"red", 4, true}, Span{"12", 3, false}}) {
        QTextCursor found = document.find(QString::fromLatin1(span.word));
        if (found.isNull())
            continue;
        QTextCharFormat format;
        format.setForeground(ToQColor(PaletteColor(span.colour)));
        if (span.bold)
            format.setFontWeight(QFont::Bold);
        found.mergeCharFormat(format);
    }
    text = DocumentToIrcCodes(document);
    return true;
}

} // namespace

class TestE2eConversation : public QObject
{
    Q_OBJECT

    NgircdPeerFixture m_live;
    std::unique_ptr<IrcSession> m_session;
    size_t m_seen = 0; // lines the peer had received when the case began

    TMDIChild *window(const std::string &name) { return m_session->window(name); }

    bool listed(const std::string &channel, const std::string &nick)
    {
        TMDIChild *w = window(channel);
        if (!w || !w->NickList)
            return false;
        for (int i = 0; i < w->NickList->Count(); ++i)
            if (w->NickList->At(i).Nick == nick)
                return true;
        return false;
    }

    // The program's messages that reached the peer since the case began, each as
    // "PRIVMSG <target> :<text>" (no prefix), up to a mark the program sends after them.
    Strings received()
    {
        m_session->form().ProcessCommand(CommandText::Own("PRIVMSG " + Peer + " :" + EndMark));
        if (!m_live.peer->waitForLine(contains(EndMark)))
            return {"(the end mark never came)"};
        Strings messages;
        const Strings &lines = m_live.peer->lines();
        for (size_t i = m_seen; i < lines.size() && lines[i].find(EndMark) == std::string::npos; ++i) {
            const std::string &line = lines[i];
            if (line.rfind(":tova!", 0) == 0 && hasCommand("PRIVMSG")(line))
                messages.push_back(line.substr(line.find(' ') + 1));
        }
        return messages;
    }

    static Strings privmsgs(const std::string &target, const Strings &texts)
    {
        Strings lines;
        for (const std::string &text : texts)
            lines.push_back("PRIVMSG " + target + " :" + text);
        return lines;
    }

    // A window of the conversation, shown, with the editor of the test in the paste filter's place.
    TMDIChild *conversation(const std::string &name)
    {
        TMDIChild *w = window(name);
        if (!w)
            return nullptr;
        w->ShowWindow();
        w->EditPasteText = colourEditor;
        m_seen = m_live.peer->lines().size();
        return w;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QString error;
        QVERIFY2(m_live.start({}, &error), qPrintable(error));
    }
    void cleanupTestCase() { m_live.finish(); }

    // The program in the channel with the peer, and a query window with it, both opened by typing.
    void init()
    {
        m_session = std::make_unique<IrcSession>();
        m_session->writeDirectProfile("Live", m_live.server.portText(), "tova", {{"NickCompletion", "1"}},
                                      {"NickCompletion"});
        m_session->form().resize(900, 600);
        m_session->form().show();
        QVERIFY(m_session->login("Live"));
        QVERIFY(m_live.loginPeer(Peer));

        TMDIChild *status = window("Status");
        QVERIFY(status);
        press(status, "join " + Channel + "\n");
        QVERIFY(QTest::qWaitFor([&] { return listed(Channel, "tova"); }, 5000));
        QVERIFY(m_live.peer->join(Channel));
        QVERIFY(QTest::qWaitFor([&] { return listed(Channel, Peer); }, 5000));
        press(window(Channel), "/query " + Peer + "\n");
        QVERIFY(window(Peer));
        QCOMPARE(window(Peer)->Kind(), wkQuery);
    }
    void cleanup()
    {
        m_live.quitPeer();
        m_session.reset();
        QGuiApplication::clipboard()->clear();
    }

    // Typed lines with completion and history, in the channel and in the query.
    void typing_data()
    {
        QTest::addColumn<std::string>("window");
        QTest::addColumn<std::string>("keys");
        QTest::addColumn<Strings>("expected");
        for (const std::string &name : {Channel, Peer}) {
            auto row = [&](const char *what, const std::string &keys, const Strings &texts) {
                QTest::newRow((name + ": " + what).c_str()) << name << keys << texts;
            };
            row("a typed line", "hello there, how are you?\n", {"hello there, how are you?"});
            row("typed text goes as UTF-8", "gr\u00fc\u00dfe, \u00e7a va? \u2713\n",
                {"gr\u00fc\u00dfe, \u00e7a va? \u2713"});
            row("completion first in the line", "per\tare you there?\n", {Peer + ": are you there?"});
            row("completion inside the line", "ask PER\tnow\n", {"ask " + Peer + " now"});
            // Enter on blanks sends nothing and leaves them; a line goes as typed, not trimmed.
            row("blanks are not sent", "   \nstill here\n", {"   still here"});
            row("Up sends the last line again", "once more\n^\n", {"once more", "once more"});
            row("Up twice goes one further back", "one\ntwo\n^^\n", {"one", "two", "one"});
            row("a recalled completion", "per\thi\n^\n", {Peer + ": hi", Peer + ": hi"});
        }
        // The case of a fully typed nick is corrected from the nick list.
        QTest::newRow("#room: nick case corrected")
            << Channel << std::string("thanks PEREGRINE\n") << Strings{"thanks " + Peer};
    }
    void typing()
    {
        QFETCH(std::string, window);
        QFETCH(std::string, keys);
        QFETCH(Strings, expected);
        LogOnFailure log(m_live.server);

        TMDIChild *w = conversation(window);
        QVERIFY(w);
        press(w, keys);
        QCOMPARE(received(), privmsgs(window, expected));
        QVERIFY(w->InputLine->text().isEmpty());
    }

    // Several lines on the clipboard (CR LF, LF and CR breaks, a blank line, a tab), pasted with
    // the keyboard: the editor colours them, each non-blank line arrives in order as one message
    // with its IRC codes and no line break; a line that begins with "/" runs as a command.
    void colouredPaste_data()
    {
        QTest::addColumn<std::string>("window");
        QTest::newRow("channel") << Channel;
        QTest::newRow("query") << Peer;
    }
    void colouredPaste()
    {
        QFETCH(std::string, window);
        LogOnFailure log(m_live.server);

        TMDIChild *w = conversation(window);
        QVERIFY(w);
        QGuiApplication::clipboard()->setText(
            QStringLiteral("first line\r\nsecond red bold\n\nscore 12 points\r/me pastes too\nlast\tone\r\n"));
        QTest::keyClick(w->InputLine, Qt::Key_V, Qt::ControlModifier);
        const Strings messages = received();
        QCOMPARE(messages, privmsgs(window, {"first line",
                                             "second " + Reset + Colour + "4" + Bold + "red" + Reset + " bold",
                                             "score " + Reset + Colour + "0312" + Reset + " points",
                                             "\x01" "ACTION pastes too\x01",
                                             "last        one"}));
        for (size_t i = m_seen; i < m_live.peer->lines().size(); ++i)
            QVERIFY2(m_live.peer->lines()[i].find('\r') == std::string::npos, m_live.peer->lines()[i].c_str());
        QVERIFY(w->InputLine->text().isEmpty());
        // The busy cursor and the redraw lock of the paste are released.
        QCOMPARE(QApplication::overrideCursor(), nullptr);
        QCOMPARE(m_session->form().RedrawLockCount, 0);
    }

    // /QUIT in the middle of a long paste, with the budget at 100 bytes a second: the QUIT
    // leaves ahead of the lines that wait, so the peer sees the quit message at once (long before
    // the quit time-out would close the link), and the user is told that the rest was not sent.
    void quitDuringAPaste()
    {
        LogOnFailure log(m_live.server);
        TMainForm &form = m_session->form();
        form.Settings->WriteBool("Live", "EnableFloodProtection", true);
        form.Settings->WriteInteger("Live", "MaxBytesPerSec", 100);
        TMDIChild *w = conversation(Channel);
        QVERIFY(w);
        QString text;
        for (int i = 0; i < 30; ++i)
            text += QStringLiteral("pasted line %1 with a few more words to make it longer\n").arg(i);
        QGuiApplication::clipboard()->setText(text);
        QTest::keyClick(w->InputLine, Qt::Key_V, Qt::ControlModifier);
        QVERIFY(form.Connection.SendQueue.OwnCount() > 20); // the paste waits for the budget
        m_session->prompts().answerYes();
        press(w, "/quit so long\n");
        QVERIFY(m_live.peer->waitForLine(
            [](const std::string &line) { return line.starts_with(":tova!") && line.find(" QUIT :") != std::string::npos
                                                 && line.find("so long") != std::string::npos; },
            3000));
        const std::string told = form.Profile.Lang(Text::LinesGivenUpForQuit, "");
        QVERIFY(m_session->waitForStatus(told));
    }
};

QTEST_MAIN(TestE2eConversation)
#include "test_e2e_conversation.moc"
