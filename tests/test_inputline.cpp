// The chat window's input line, driven by key presses on a real window: history, nick completion,
// paging, cancelling away, the first capital, every paste route with the paste filter, the road
// from a typed line to command text, nick drops, and windows that close while their own input
// is being handled.
#include "app/mainform.h"
#include "chat/childwin.h"
#include "chat/inputline.h"
#include "chat/nicklist.h"
#include "chat/nicklistview.h"
#include "shared/textcodec.h"
#include "shared/texts.h"
#include "support/recordingmainform.h"
#include "support/scriptedprompts.h"
#include "support/shownwindow.h"
#include "support/testhome.h"
#include "tools/filters.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QtTest>
#include <functional>
#include <memory>
#include <stdexcept>

// Lets QFETCH and the data columns use std::string and Strings as column types; without these
// declarations addColumn<std::string> and addColumn<Strings> would not compile.
Q_DECLARE_METATYPE(std::string)
using Strings = std::vector<std::string>;
Q_DECLARE_METATYPE(Strings)

namespace {

// Records the command texts handed to ProcessCommand as text (RecordingMainForm's Commands) and
// runs them through the real interpreter; the commands it carries out are recorded in Calls as
// "NAME p1|p2|..." instead of being sent.
class InputMainForm : public RecordingMainForm
{
public:
    using RecordingMainForm::RecordingMainForm;

    // Each built-in command the interpreter carried out, in order; window() clears it, so it holds
    // only what a test's own keys or pastes caused.
    Strings Calls;
    // Tests use this to sample the redraw lock and cursor during each call, or to delete the
    // window in the middle of a paste.
    std::function<void(const std::string &call)> OnCall; // runs after a call is recorded
    // Empty means no command ever throws.
    std::string ThrowOn; // a command text whose ProcessCommand raises an error

    // Records a command only when every character of its text is CommandText::Own. In sendInput,
    // the rows that send a typed message expect no Commands but still show a PRIVMSG in Calls, so
    // that PRIVMSG text is not wholly own.
    void ProcessCommand(const CommandText &command) override
    {
        if (command.allOwn(0, command.size()))
            Commands.push_back(command.text());
        // Throws before the interpreter runs, so the failing command never reaches
        // RunBuiltInCommand; errorWhilePastingReleasesEverything relies on this when it expects
        // Calls to stop at the line before "/fail".
        if (!ThrowOn.empty() && command.text() == ThrowOn)
            throw std::runtime_error("stopped on purpose");
        // Calls TMainForm's interpreter directly, so Commands is filled only by the own-text check
        // above.
        TMainForm::ProcessCommand(command);
    }

protected:
    // Name "/PRIVMSG" with Params {"#c", "hi"} becomes "/PRIVMSG #c|hi"; a command with no
    // parameters, such as "/AWAY", is recorded as its name alone.
    bool RunBuiltInCommand(const CommandCall &call) override
    {
        std::string text = call.Name;
        for (size_t i = 0; i < call.Params.size(); ++i)
            text += (i == 0 ? " " : "|") + call.Params[i];
        Calls.push_back(text);
        // The call is recorded before the hook runs, so a hook that deletes the window still
        // leaves that call in Calls.
        if (OnCall)
            OnCall(text);
        // Returning true reports the command as handled, so it never reaches the connection.
        return true;
    }
};

// Lets deferred deletions and queued calls run.
void settle()
{
    // Deletions are flushed both before and after processEvents. processEvents alone does not run
    // DeferredDelete events posted at the current loop level, and the events it handles may queue
    // further deletions.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Sends a drop of mime data at a point of the widget.
bool sendDrop(QWidget *target, QMimeData *mime, QPoint at = QPoint(2, 2))
{
    // The widget sees the drag enter first, as a real drag would, and then the drop at the same
    // point. The return value is whether the drop was accepted.
    QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    QDropEvent drop(QPointF(at), Qt::CopyAction | Qt::MoveAction, mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &drop);
    return drop.isAccepted();
}

// The caller owns the returned data. The nick is carried as plain text and also under
// NickDragMimeType with the same bytes, so a drop can tell a nick apart from ordinary text.
QMimeData *nickDrag(const std::string &nick)
{
    auto *mime = new QMimeData;
    mime->setText(toQ(nick));
    mime->setData(QLatin1String(NickDragMimeType), QByteArray::fromStdString(nick));
    return mime;
}

} // namespace

// Each test builds a new InputMainForm with scripted prompts, shows it on screen so that focus and
// key events behave as they do for a user, and opens its chat windows through window(). window()
// puts a recording paste filter in place of the real one.
class TestInputLine : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestHome> m_home;
    std::unique_ptr<InputMainForm> m_main;
    ScriptedPrompts *m_prompts = nullptr;
    // What the test's paste filter was opened with, in order; its answer and its edited text.
    Strings m_editorTexts;
    // The filter's return value: true sends the text, false cancels the paste.
    bool m_editorAnswer = true;
    // When set, this may rewrite the text in place; the rewritten text is what gets sent.
    std::function<void(std::string &)> m_editorEdit;

    // Writes the value under the current profile's name in the form's settings.
    void setProfileBool(const char *key, bool value) { m_main->Settings->WriteBool(m_main->Profile.Name, key, value); }

    // A chat window of that name, shown, with the test's paste filter in place.
    TMDIChild *window(const std::string &name)
    {
        TMDIChild *w = m_main->Window(name);
        w->ShowWindow();
        // Replaces the window's paste filter. It records the text as the filter received it,
        // before any edit, then applies m_editorEdit and returns m_editorAnswer.
        w->EditPasteText = [this](std::string &text) {
            m_editorTexts.push_back(text);
            if (m_editorEdit)
                m_editorEdit(text);
            return m_editorAnswer;
        };
        // Settles first and then clears the records, so whatever opening and showing the window
        // logged does not count against the test.
        settle();
        m_main->Commands.clear();
        m_main->Calls.clear();
        return w;
    }

    static void type(TMDIChild *w, const QString &text)
    {
        // Sends each character as its own key press, so completion, the first capital and
        // cancelling away react as they would to typing.
        QTest::keyClicks(w->InputLine, text);
    }

    static void enter(TMDIChild *w)
    {
        // Return sends the line through the same path a user's Enter takes.
        QTest::keyClick(w->InputLine, Qt::Key_Return);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Registers the icons resource, which a test executable must initialise itself before
        // icons can be loaded.
        Q_INIT_RESOURCE(icons);
        m_home = std::make_unique<TestHome>();
    }

    void init()
    {
        // The settings file is removed here rather than in cleanup, so every test starts with no
        // settings file.
        m_home->removeSettingsFile();
        m_main = std::make_unique<InputMainForm>();
        m_prompts = installScriptedPrompts(*m_main);
        // The form must be shown and exposed; key clicks, focus and drops depend on a visible
        // widget.
        QVERIFY(showExposed(*m_main, 900, 600));
        settle();
        m_editorTexts.clear();
        m_editorAnswer = true;
        m_editorEdit = nullptr;
        // Each test starts with an empty clipboard, which the empty-clipboard paste row relies on.
        QGuiApplication::clipboard()->clear();
    }

    void cleanup()
    {
        // After the form is destroyed, no override cursor may remain; every paste path, including
        // the failing ones, has to restore the cursor.
        m_main.reset();
        settle();
        QCOMPARE(QApplication::overrideCursor(), nullptr);
    }

    // ------------------------------------------------------------ history

    void historyKeepsSixteenLinesAndBrowsesBothWays()
    {
        TMDIChild *w = window("#c");
        for (int i = 1; i <= 17; ++i) {
            type(w, QStringLiteral("line %1").arg(i));
            enter(w);
            QVERIFY(w->InputLine->text().isEmpty());
        }
        QCOMPARE(w->InputHistory.size(), size_t(16));
        QCOMPARE(w->InputHistory.front(), std::string("line 2"));
        QCOMPARE(w->InputHistory.back(), std::string("line 17"));
        // History only keeps sixteen lines, but all seventeen were sent.
        QCOMPARE(m_main->Calls.size(), size_t(17));

        // Up shows the newest line, wholly selected, so Up goes on browsing.
        QTest::keyClick(w->InputLine, Qt::Key_Up);
        QCOMPARE(w->InputLine->text(), QStringLiteral("line 17"));
        QCOMPARE(w->InputLine->selectedText(), QStringLiteral("line 17"));
        QTest::keyClick(w->InputLine, Qt::Key_Up);
        QCOMPARE(w->InputLine->text(), QStringLiteral("line 16"));
        QTest::keyClick(w->InputLine, Qt::Key_Down);
        QTest::keyClick(w->InputLine, Qt::Key_Down); // past the newest: wraps to the oldest
        QCOMPARE(w->InputLine->text(), QStringLiteral("line 2"));
        QTest::keyClick(w->InputLine, Qt::Key_Up); // before the oldest: wraps to the newest
        QCOMPARE(w->InputLine->text(), QStringLiteral("line 17"));

        // Typing replaces the recalled text; with a text that is not wholly selected Up does nothing.
        type(w, QStringLiteral("x"));
        // "x" replaced the selected recall and is not wholly selected, so Up leaves it alone.
        QTest::keyClick(w->InputLine, Qt::Key_Up);
        QCOMPARE(w->InputLine->text(), QStringLiteral("x"));

        // After a send, Down shows the oldest line.
        enter(w);
        QTest::keyClick(w->InputLine, Qt::Key_Down);
        QCOMPARE(w->InputLine->text(), QStringLiteral("line 3"));
    }

    void historyKeepsDuplicatesTrimmedButSendsAsTyped()
    {
        TMDIChild *w = window("#c");
        type(w, QStringLiteral("  same  "));
        enter(w);
        type(w, QStringLiteral("  same  "));
        enter(w);
        // History stores each line trimmed and keeps duplicates; the message itself is sent with
        // its blanks.
        QCOMPARE(w->InputHistory, (Strings{"same", "same"}));
        QCOMPARE(m_main->Calls, (Strings{"/PRIVMSG #c|  same  ", "/PRIVMSG #c|  same  "}));
    }

    void blankLineIsNotSent()
    {
        TMDIChild *w = window("#c");
        type(w, QStringLiteral("   "));
        enter(w);
        QVERIFY(m_main->Calls.empty());
        QVERIFY(m_main->Commands.empty());
        QVERIFY(w->InputHistory.empty());
        // -1 is the history index when no entry is being browsed; a blank line leaves it there.
        QCOMPARE(w->HistoryIndex, -1);
    }

    // ------------------------------------------------------------ the road to command text

    void sendInput_data()
    {
        QTest::addColumn<std::string>("windowName");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<Strings>("commands"); // handed to ProcessCommand as text
        QTest::addColumn<Strings>("calls");    // carried out by the interpreter
        // In the status window, typed text without a slash is taken as a command: "join #x" is
        // handed over as "/join #x" and runs as JOIN.
        QTest::newRow("status: plain text is a command")
            << std::string("Status") << QStringLiteral("join #x") << Strings{"/join #x"} << Strings{"/JOIN #x"};
        QTest::newRow("status: command") << std::string("Status") << QStringLiteral("/join #x") << Strings{"/join #x"}
                                         << Strings{"/JOIN #x"};
        QTest::newRow("channel: message") << std::string("#c") << QStringLiteral("hello there") << Strings{}
                                          << Strings{"/PRIVMSG #c|hello there"};
        QTest::newRow("channel: command") << std::string("#c") << QStringLiteral("/join #x") << Strings{"/join #x"}
                                          << Strings{"/JOIN #x"};
        // ";;" in typed text splits it into two commands: a message to the channel, then an AWAY.
        QTest::newRow("channel: typed text is chained")
            << std::string("#c") << QStringLiteral("hello;;/away gone") << Strings{}
            << Strings{"/PRIVMSG #c|hello", "/AWAY gone"};
        QTest::newRow("query: message") << std::string("bob") << QStringLiteral("hi") << Strings{}
                                        << Strings{"/PRIVMSG bob|hi"};
        QTest::newRow("dcc chat: message to the partner")
            << std::string("!bob") << QStringLiteral("hi") << Strings{} << Strings{"/DMSG bob|hi"};
        // A channel's name is the server's: it is never split or expanded.
        QTest::newRow("channel name is data") << std::string("#a;;b%%NICKNAME%%") << QStringLiteral("hi")
                                              << Strings{} << Strings{"/PRIVMSG #a;;b%%NICKNAME%%|hi"};
        // Typed text is the user's own, so "%%GREET%%" is handed over whole and expands to the
        // profile's GREET value, "/JOIN #x", which sendInput writes before opening the window.
        QTest::newRow("variable that expands to a command")
            << std::string("#c") << QStringLiteral("%%GREET%%") << Strings{"%%GREET%%"} << Strings{"/JOIN #x"};
    }

    void sendInput()
    {
        QFETCH(std::string, windowName);
        QFETCH(QString, typed);
        QFETCH(Strings, commands);
        QFETCH(Strings, calls);
        // Only the variable row reads GREET; writing it for every row is harmless.
        m_main->Profile.WriteSetting(m_main->Profile.Name, "GREET", "/JOIN #x");
        TMDIChild *w = window(windowName);
        type(w, typed);
        enter(w);
        QCOMPARE(m_main->Commands, commands);
        QCOMPARE(m_main->Calls, calls);
        QVERIFY(w->InputLine->text().isEmpty());
    }

    // ------------------------------------------------------------ nick completion

    void completion_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("cursor"); // -1: at the end
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("expected");
        const int none = Qt::NoModifier;
        // With Bob, John, Jon and Z in the list, both John and Jon begin with "jo"; Tab picks Jon.
        // Completing the first word of the line appends ": ".
        QTest::newRow("tab: last nick that begins with the word")
            << true << QStringLiteral("jo") << -1 << int(Qt::Key_Tab) << none << QStringLiteral("Jon: ");
        QTest::newRow("tab: ignores case") << true << QStringLiteral("JO") << -1 << int(Qt::Key_Tab) << none
                                           << QStringLiteral("Jon: ");
        QTest::newRow("tab: first nick that contains the word")
            << true << QStringLiteral("ob") << -1 << int(Qt::Key_Tab) << none << QStringLiteral("Bob: ");
        // A completed word that is not the first of the line gets a trailing blank instead of ":
        // ".
        QTest::newRow("tab: not the first word") << true << QStringLiteral("hi jo") << -1 << int(Qt::Key_Tab) << none
                                                 << QStringLiteral("hi Jon ");
        QTest::newRow("right completes too") << true << QStringLiteral("jo") << -1 << int(Qt::Key_Right) << none
                                             << QStringLiteral("Jon: ");
        QTest::newRow("tab: no match") << true << QStringLiteral("xyz") << -1 << int(Qt::Key_Tab) << none
                                       << QStringLiteral("xyz");
        QTest::newRow("tab: empty word completes nothing")
            << true << QStringLiteral("hi ") << -1 << int(Qt::Key_Tab) << none << QStringLiteral("hi ");
        // With the caret inside the word, Tab completes nothing.
        QTest::newRow("tab: caret inside the line") << true << QStringLiteral("jo") << 1 << int(Qt::Key_Tab) << none
                                                    << QStringLiteral("jo");
        QTest::newRow("tab: completion off") << false << QStringLiteral("jo") << -1 << int(Qt::Key_Tab) << none
                                             << QStringLiteral("jo");
        // A comma after a whole nick typed in the wrong case ("john") replaces it with the list's
        // spelling ("John").
        QTest::newRow("comma corrects a typed nick")
            << true << QStringLiteral("john") << -1 << int(Qt::Key_Comma) << none << QStringLiteral("John,");
        QTest::newRow("period corrects a later word")
            << true << QStringLiteral("hi john") << -1 << int(Qt::Key_Period) << none << QStringLiteral("hi John.");
        QTest::newRow("blank corrects") << true << QStringLiteral("bob") << -1 << int(Qt::Key_Space) << none
                                        << QStringLiteral("Bob ");
        // Qt::Key_Exclam needs the Shift modifier, as on a keyboard, for the key to be delivered
        // as "!".
        QTest::newRow("exclamation mark corrects")
            << true << QStringLiteral("jon") << -1 << int(Qt::Key_Exclam) << int(Qt::ShiftModifier)
            << QStringLiteral("Jon!");
        // "jo" is only the start of a nick, so the comma leaves it unchanged.
        QTest::newRow("comma leaves a part of a nick alone")
            << true << QStringLiteral("jo") << -1 << int(Qt::Key_Comma) << none << QStringLiteral("jo,");
        // "z" matches the one-letter nick "Z" except for case, yet it is not corrected.
        QTest::newRow("one letter equal to a one-letter nick stays")
            << true << QStringLiteral("z") << -1 << int(Qt::Key_Comma) << none << QStringLiteral("z,");
        QTest::newRow("comma: completion off") << false << QStringLiteral("john") << -1 << int(Qt::Key_Comma) << none
                                               << QStringLiteral("john,");
    }

    void completion()
    {
        QFETCH(bool, enabled);
        QFETCH(QString, line);
        QFETCH(int, cursor);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, expected);
        setProfileBool("NickCompletion", enabled);
        TMDIChild *w = window("#c");
        // The nicks are added in this order; the Tab rows depend on it when two nicks share a
        // prefix.
        for (const char *nick : {"Bob", "John", "Jon", "Z"})
            NickListAdd(w->NickList, "", nick, "", "");
        QCOMPARE(w->NickList->Count(), 4);
        w->InputLine->setText(line);
        if (cursor >= 0)
            w->InputLine->setCursorPosition(cursor);
        QTest::keyClick(w->InputLine, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(w->InputLine->text(), expected);
        // The caret is checked only when the line changed and the caret started at the end: it
        // must then sit after the inserted text.
        if (cursor < 0 && expected != line)
            QCOMPARE(w->InputLine->cursorPosition(), int(expected.size()));
    }

    void enterCorrectsTheNickBeforeSending()
    {
        setProfileBool("NickCompletion", true);
        TMDIChild *w = window("#c");
        // The "@" prefix does not stop the bare nick from matching "john".
        NickListAdd(w->NickList, "@", "John", "", "");
        type(w, QStringLiteral("hi john"));
        enter(w);
        QCOMPARE(m_main->Calls, Strings{"/PRIVMSG #c|hi John"});
    }

    void tabInQueryCompletesThePartner()
    {
        setProfileBool("NickCompletion", true);
        TMDIChild *w = window("Alice");
        // A query window has an empty nick list, yet Tab completes "LI" to its partner "Alice",
        // ignoring case and matching inside the name; it is not the first word, so a blank
        // follows.
        QCOMPARE(w->NickList->Count(), 0);
        type(w, QStringLiteral("hi LI"));
        QTest::keyClick(w->InputLine, Qt::Key_Tab);
        QCOMPARE(w->InputLine->text(), QStringLiteral("hi Alice "));
    }

    void tabNeverMovesTheFocus()
    {
        setProfileBool("NickCompletion", true);
        TMDIChild *w = window("#c");
        // The form must be the active window, or setFocus would not move the focus and the checks
        // below would mean nothing.
        m_main->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_main.get()));
        w->InputLine->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(w->InputLine));
        w->InputLine->setText(QStringLiteral("jo"));
        // With nothing to complete, Tab would normally move the focus to the next widget, which is
        // what this test guards against.
        w->InputLine->setCursorPosition(1); // inside the line: nothing to complete
        for (auto modifiers : {Qt::NoModifier, Qt::ShiftModifier}) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, modifiers);
            QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(w->InputLine));
            QCOMPARE(w->InputLine->text(), QStringLiteral("jo"));
        }
        // Nor from the topic line.
        w->TopicPanel->show();
        w->TopicEdit->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(w->TopicEdit));
        QTest::keyClick(w->TopicEdit, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(w->TopicEdit));
    }

    // ------------------------------------------------------------ keys that do more

    void pagingScrollsTheViewAndLocksIt()
    {
        TMDIChild *w = window("#c");
        // Three hundred lines make the view scrollable, so that paging has room to move.
        for (int i = 0; i < 300; ++i)
            w->AddLine("line " + std::to_string(i), 0, true, true);
        settle();
        QScrollBar *bar = w->TextView->verticalScrollBar();
        bar->setValue(bar->maximum());
        const int bottom = bar->value();
        QVERIFY(bottom > 0);
        QVERIFY(!w->ScrollLockButton->isChecked());

        QTest::keyClick(w->InputLine, Qt::Key_PageUp);
        // Page Up moves the view back by one page step and switches the scroll lock on.
        QCOMPARE(bar->value(), bottom - bar->pageStep());
        QVERIFY(w->ScrollLockButton->isChecked());
        QTest::keyClick(w->InputLine, Qt::Key_PageDown);
        QCOMPARE(bar->value(), bottom);
        QVERIFY(w->ScrollLockButton->isChecked()); // Page Down leaves the lock as it was

        // With the lock off and the view at the bottom, Page Down does not switch it on, and no
        // paging key types text into the line.
        w->ScrollLockButton->setChecked(false);
        QTest::keyClick(w->InputLine, Qt::Key_PageDown);
        QVERIFY(!w->ScrollLockButton->isChecked());
        QVERIFY(w->InputLine->text().isEmpty());
    }

    void keyPressCancelsAway_data()
    {
        QTest::addColumn<bool>("away");
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<Strings>("commands");
        // /AWAY goes out only when the user is away and the option is on.
        QTest::newRow("away, cancel on") << true << true << Strings{"/AWAY"};
        QTest::newRow("away, cancel off") << true << false << Strings{};
        QTest::newRow("not away") << false << true << Strings{};
    }

    void keyPressCancelsAway()
    {
        QFETCH(bool, away);
        QFETCH(bool, cancel);
        QFETCH(Strings, commands);
        setProfileBool("CancelAwayOnKeypress", cancel);
        TMDIChild *w = window("#c");
        // Away state and idle time are set directly; no server is involved.
        m_main->Connection.IsAway = away;
        m_main->Connection.IdleSeconds = 42;
        QTest::keyClick(w->InputLine, Qt::Key_A);
        QCOMPARE(m_main->Commands, commands);
        // In every row the key press resets the idle time to zero, whether or not the user is
        // away.
        QCOMPARE(m_main->Connection.IdleSeconds, 0.0);
        // Cancelling away does not swallow the key itself.
        QCOMPARE(w->InputLine->text(), QStringLiteral("a"));
    }

    void firstCharUp_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty line") << true << QString() << QStringLiteral("hello") << QStringLiteral("Hello");
        // Only the first character typed into an empty line is capitalised; the line here already
        // holds "x".
        QTest::newRow("line not empty") << true << QStringLiteral("x") << QStringLiteral("hello")
                                        << QStringLiteral("xhello");
        QTest::newRow("not a letter") << true << QString() << QStringLiteral("1a") << QStringLiteral("1a");
        QTest::newRow("off") << false << QString() << QStringLiteral("hello") << QStringLiteral("hello");
    }

    void firstCharUp()
    {
        QFETCH(bool, enabled);
        QFETCH(QString, before);
        QFETCH(QString, typed);
        QFETCH(QString, expected);
        setProfileBool("FirstCharUp", enabled);
        TMDIChild *w = window("#c");
        w->InputLine->setText(before);
        type(w, typed);
        QCOMPARE(w->InputLine->text(), expected);
    }

    void returningToTheLineEndsTheViewSelection()
    {
        TMDIChild *w = window("#c");
        for (int i = 0; i < 200; ++i)
            w->AddLine("line " + std::to_string(i), 0, true, true);
        settle();
        QScrollBar *bar = w->TextView->verticalScrollBar();
        // The view has a selection and is scrolled to 10 rather than to the bottom, so the test
        // can see that focusing the input clears the selection without moving the view.
        w->TextView->SetSelection(5, 20);
        bar->setValue(10);
        // The FocusIn event is sent directly, so no click on the view is needed.
        QFocusEvent focus(QEvent::FocusIn, Qt::MouseFocusReason);
        QCoreApplication::sendEvent(w->InputLine, &focus);
        QVERIFY(!w->TextView->HasSelection());
        QVERIFY(w->TextView->CaretAtEnd());
        QCOMPARE(bar->value(), 10); // the view stays where the user scrolled it
    }

    // ------------------------------------------------------------ paste

    void paste_data()
    {
        QTest::addColumn<QString>("route");
        QTest::addColumn<QString>("clip");
        QTest::addColumn<Strings>("editor"); // the texts the paste filter opened with
        QTest::addColumn<QString>("line");   // the input line afterwards
        QTest::addColumn<Strings>("calls");
        // A text of two CR LF lines reaches the filter with its final break dropped ("a\r\nb"). A
        // single line with a CR LF goes straight into the input line without the filter.
        const QString lines = QStringLiteral("a\r\nb\r\n");
        const Strings sent{"/PRIVMSG #c|a", "/PRIVMSG #c|b"};
        // The two rows are repeated for each route: Ctrl+V, Shift+Insert, the context menu and a
        // text drop.
        for (const char *route : {"ctrl+v", "shift+insert", "menu", "drop"}) {
            const QString r = QLatin1String(route);
            QTest::addRow("%s: CR LF lines", route) << r << lines << Strings{"a\r\nb"} << QString() << sent;
            QTest::addRow("%s: one line with CR LF", route)
                << r << QStringLiteral("a\r\n") << Strings{} << QStringLiteral("a") << Strings{};
        }
        QTest::newRow("bare LF") << QStringLiteral("ctrl+v") << QStringLiteral("a\nb") << Strings{"a\nb"} << QString()
                                 << sent;
        QTest::newRow("bare CR") << QStringLiteral("ctrl+v") << QStringLiteral("a\rb") << Strings{"a\rb"} << QString()
                                 << sent;
        QTest::newRow("one line keeps its tabs") << QStringLiteral("ctrl+v") << QStringLiteral("a\tb") << Strings{}
                                                 << QStringLiteral("a\tb") << Strings{};
        // In text of several lines a tab becomes eight blanks ("a" then eight blanks then "b"); a
        // single pasted line keeps its tab.
        QTest::newRow("tabs of several lines become blanks")
            << QStringLiteral("ctrl+v") << QStringLiteral("a\tb\nc") << Strings{"a        b\nc"} << QString()
            << Strings{"/PRIVMSG #c|a        b", "/PRIVMSG #c|c"};
        // Lines that are empty or blank are skipped, and a pasted line that starts with "/" runs
        // as a command.
        QTest::newRow("blank lines are skipped, commands run")
            << QStringLiteral("ctrl+v") << QStringLiteral("a\n   \n/join #x\n\nb") << Strings{"a\n   \n/join #x\n\nb"}
            << QString() << Strings{"/PRIVMSG #c|a", "/JOIN #x", "/PRIVMSG #c|b"};
        QTest::newRow("empty clipboard") << QStringLiteral("ctrl+v") << QString() << Strings{} << QString()
                                         << Strings{};
    }

    void paste()
    {
        QFETCH(QString, route);
        QFETCH(QString, clip);
        QFETCH(Strings, editor);
        QFETCH(QString, line);
        QFETCH(Strings, calls);
        TMDIChild *w = window("#c");
        QGuiApplication::clipboard()->setText(clip);
        if (route == QLatin1String("ctrl+v")) {
            QTest::keyClick(w->InputLine, Qt::Key_V, Qt::ControlModifier);
        } else if (route == QLatin1String("shift+insert")) {
            QTest::keyClick(w->InputLine, Qt::Key_Insert, Qt::ShiftModifier);
        } else if (route == QLatin1String("menu")) {
            // The caller owns the menu. The paste action is found by its object name, not by its
            // caption.
            std::unique_ptr<QMenu> menu(w->CreateInputMenu());
            QAction *paste = nullptr;
            for (QAction *action : menu->actions())
                if (action->objectName() == QLatin1String("edit-paste"))
                    paste = action;
            QVERIFY(paste);
            QVERIFY(paste->isEnabled());
            paste->trigger();
            // Settles in case the triggered action queued work.
            settle();
        } else {
            // A plain-text drop with no nick type takes the paste route, not the nick-drop route.
            auto mime = std::make_unique<QMimeData>();
            mime->setText(clip);
            QVERIFY(sendDrop(w->InputLine, mime.get()));
            settle();
        }
        QCOMPARE(m_editorTexts, editor);
        QCOMPARE(w->InputLine->text(), line);
        QCOMPARE(m_main->Calls, calls);
        // Whatever happened, the paste leaves the redraw lock released.
        QCOMPARE(m_main->RedrawLockCount, 0);
    }

    void pasteSendsTheEditedText()
    {
        TMDIChild *w = window("#c");
        // Whatever the filter leaves behind is what gets sent: here control codes, split at CR LF,
        // with every byte kept.
        m_editorEdit = [](std::string &text) { text = "\x0f\x03" "4red\r\n\x02" "bold"; };
        QGuiApplication::clipboard()->setText(QStringLiteral("red\nbold"));
        QTest::keyClick(w->InputLine, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(m_main->Calls, (Strings{"/PRIVMSG #c|\x0f\x03" "4red", "/PRIVMSG #c|\x02" "bold"}));
    }

    void cancelledPasteSendsNothing()
    {
        TMDIChild *w = window("#c");
        // Cancelling from the filter: it opens once and nothing is sent.
        m_editorAnswer = false;
        QGuiApplication::clipboard()->setText(QStringLiteral("a\nb"));
        QTest::keyClick(w->InputLine, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(m_editorTexts.size(), size_t(1));
        QVERIFY(m_main->Calls.empty());
    }

    void pasteHoldsRedrawLockAndBusyCursorWhileSending()
    {
        TMDIChild *w = window("#c");
        std::vector<int> locks;
        std::vector<bool> busy;
        // Samples the state during each sent line. The expected values are one redraw lock and a
        // wait cursor while each line goes out, and both released afterwards.
        m_main->OnCall = [&](const std::string &) {
            locks.push_back(m_main->RedrawLockCount);
            busy.push_back(QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::WaitCursor);
        };
        QGuiApplication::clipboard()->setText(QStringLiteral("a\nb"));
        QTest::keyClick(w->InputLine, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(locks, (std::vector<int>{1, 1}));
        QCOMPARE(busy, (std::vector<bool>{true, true}));
        QCOMPARE(m_main->RedrawLockCount, 0);
        QCOMPARE(QApplication::overrideCursor(), nullptr);
    }

    void errorWhilePastingReleasesEverything()
    {
        TMDIChild *w = window("#c");
        // "/fail" is the second pasted line. The thrown error stops the paste before "b", and the
        // status window shows InputLineError with the error's message.
        m_main->ThrowOn = "/fail";
        QGuiApplication::clipboard()->setText(QStringLiteral("a\n/fail\nb"));
        QTest::keyClick(w->InputLine, Qt::Key_V, Qt::ControlModifier);
        // The error ends the paste; it is shown, and nothing stays locked.
        QCOMPARE(m_main->Calls, Strings{"/PRIVMSG #c|a"});
        QCOMPARE(m_main->LastStatusText, m_main->Profile.Lang(Text::InputLineError, "stopped on purpose"));
        QCOMPARE(m_main->RedrawLockCount, 0);
        QCOMPARE(QApplication::overrideCursor(), nullptr);
        // The window goes on working.
        type(w, QStringLiteral("later"));
        enter(w);
        QCOMPARE(m_main->Calls.back(), std::string("/PRIVMSG #c|later"));
    }

    void editorButtonPastesTheLineAndClearsIt_data()
    {
        QTest::addColumn<bool>("answer");
        QTest::addColumn<Strings>("calls");
        QTest::newRow("sent") << true << Strings{"/PRIVMSG #c|one line"};
        QTest::newRow("cancelled") << false << Strings{};
    }

    // The editor button sends the typed line through the paste filter; the input line is cleared
    // whether the filter sends or cancels.
    void editorButtonPastesTheLineAndClearsIt()
    {
        QFETCH(bool, answer);
        QFETCH(Strings, calls);
        TMDIChild *w = window("#c");
        m_editorAnswer = answer;
        type(w, QStringLiteral("one line"));
        w->MultilineButton->click();
        QCOMPARE(m_editorTexts, Strings{"one line"});
        QCOMPARE(m_main->Calls, calls);
        QVERIFY(w->InputLine->text().isEmpty());
    }

    // The shipped paste filter itself: opened modally, sent or cancelled from its buttons.
    void realPasteFilter_data()
    {
        QTest::addColumn<bool>("send");
        QTest::addColumn<Strings>("calls");
        QTest::newRow("send text") << true << Strings{"/PRIVMSG #c|first", "/PRIVMSG #c|second"};
        QTest::newRow("closed") << false << Strings{};
    }

    void realPasteFilter()
    {
        QFETCH(bool, send);
        QFETCH(Strings, calls);
        // Opens the window without window(), so the shipped TPastefilter stays in place rather
        // than the test's recording filter.
        TMDIChild *w = m_main->Window("#c");
        w->ShowWindow();
        settle();
        m_main->Calls.clear();
        bool seen = false;
        // The filter runs modally inside keyClick, so the test polls every 10 ms from a timer that
        // fires within the filter's nested event loop.
        QTimer answer;
        answer.setInterval(10);
        connect(&answer, &QTimer::timeout, this, [&] {
            auto *form = qobject_cast<TPastefilter *>(QApplication::activeModalWidget());
            // Ticks that fire before the filter is open are ignored.
            if (!form)
                return;
            seen = true;
            // Stops before answering, so the answer is given only once.
            answer.stop();
            if (send)
                form->sendButton->click();
            else
                form->reject();
        });
        answer.start();
        QGuiApplication::clipboard()->setText(QStringLiteral("first\r\nsecond\r\n"));
        QTest::keyClick(w->InputLine, Qt::Key_V, Qt::ControlModifier);
        QVERIFY(seen);
        QCOMPARE(m_main->Calls, calls);
        // After sending or closing, no modal dialog is left open.
        QVERIFY(!QApplication::activeModalWidget());
    }

    // ------------------------------------------------------------ windows that close meanwhile

    void pastedPartClosesTheWindow()
    {
        TMDIChild *w = window("#c");
        // The QPointer becomes null once the chat window is deleted; the test uses it both to
        // guard the deletion and to prove it happened.
        QPointer<TMDIChild> guard(w);
        m_main->OnCall = [&](const std::string &call) {
            if (call.starts_with("/PART") && guard)
                delete guard->SubWindow.data(); // at once, as a nested event loop could
        };
        QGuiApplication::clipboard()->setText(QStringLiteral("a\n/part\nb\n\nc"));
        QTest::keyClick(w->InputLine, Qt::Key_V, Qt::ControlModifier);
        QVERIFY(!guard);
        // The paste stops at the /PART that closed the window; "b" and "c" are never sent.
        QCOMPARE(m_main->Calls, (Strings{"/PRIVMSG #c|a", "/PART #c"}));
        // The 2 passed to PasteNotFinished matches the two non-blank lines, "b" and "c", left
        // after the /PART.
        QCOMPARE(m_main->LastStatusText, m_main->Profile.Lang(Text::PasteNotFinished, 2));
        QCOMPARE(m_main->RedrawLockCount, 0);
        QCOMPARE(QApplication::overrideCursor(), nullptr);
    }

    void typedPartClosesTheWindow()
    {
        TMDIChild *w = window("#c");
        QPointer<TMDIChild> guard(w);
        m_main->OnCall = [&](const std::string &call) {
            if (call.starts_with("/PART") && guard)
                delete guard->SubWindow.data();
        };
        type(w, QStringLiteral("/part"));
        enter(w);
        QVERIFY(!guard);
        // The window is gone by the time Enter's handling returns, and only the PART went out.
        QCOMPARE(m_main->Calls, Strings{"/PART #c"});
    }

    void windowClosesWhileThePasteFilterIsOpen()
    {
        TMDIChild *w = m_main->Window("#c");
        w->ShowWindow();
        settle();
        m_main->Calls.clear();
        QPointer<TMDIChild> guard(w);
        QTimer closer;
        closer.setInterval(10);
        // Waits until the filter is open, then deletes the window from inside the filter's modal
        // loop.
        connect(&closer, &QTimer::timeout, this, [&] {
            if (!qobject_cast<TPastefilter *>(QApplication::activeModalWidget()))
                return;
            closer.stop();
            delete guard->SubWindow.data();
        });
        closer.start();
        QGuiApplication::clipboard()->setText(QStringLiteral("a\nb"));
        QTest::keyClick(w->InputLine, Qt::Key_V, Qt::ControlModifier);
        QVERIFY(!guard);
        // Once the window is gone, the filter's text is not sent and the wait cursor is released.
        QVERIFY(m_main->Calls.empty());
        QCOMPARE(QApplication::overrideCursor(), nullptr);
    }

    // ------------------------------------------------------------ nick drops

    void nickDrop_data()
    {
        QTest::addColumn<bool>("onView");
        QTest::addColumn<QString>("before");
        QTest::addColumn<std::string>("nick");
        QTest::addColumn<QString>("expected");
        // Dropping onto an empty line writes the nick with ": "; dropping after text adds a single
        // separating blank and a trailing blank, even when the text already ends in a blank.
        QTest::newRow("empty line") << false << QString() << std::string("Bob") << QStringLiteral("Bob: ");
        QTest::newRow("after text") << false << QStringLiteral("hello") << std::string("Bob")
                                    << QStringLiteral("hello Bob ");
        QTest::newRow("after a blank") << false << QStringLiteral("hello ") << std::string("Bob")
                                       << QStringLiteral("hello Bob ");
        // A drop on the text view still inserts into the input line.
        QTest::newRow("on the text view") << true << QStringLiteral("hello") << std::string("Bob")
                                          << QStringLiteral("hello Bob ");
        // An empty nick leaves the line unchanged.
        QTest::newRow("empty nick") << false << QStringLiteral("hello") << std::string() << QStringLiteral("hello");
    }

    void nickDrop()
    {
        QFETCH(bool, onView);
        QFETCH(QString, before);
        QFETCH(std::string, nick);
        QFETCH(QString, expected);
        TMDIChild *w = window("#c");
        w->InputLine->setText(before);
        // The caret is put at 0, yet the expected text and caret show that the nick goes to the
        // end of the line.
        w->InputLine->setCursorPosition(0);
        std::unique_ptr<QMimeData> mime(nickDrag(nick));
        // The text view is a scroll area, so drops on it reach its viewport, not the view widget
        // itself.
        sendDrop(onView ? w->TextView->viewport() : static_cast<QWidget *>(w->InputLine), mime.get());
        QCOMPARE(w->InputLine->text(), expected);
        if (!nick.empty())
            QCOMPARE(w->InputLine->cursorPosition(), int(expected.size()));
        // A nick drop neither sends anything nor opens the paste filter.
        QVERIFY(m_main->Calls.empty());
        QVERIFY(m_editorTexts.empty());
    }

    // ------------------------------------------------------------ the text rules alone

    void splitPastedLines_data()
    {
        QTest::addColumn<std::string>("text");
        QTest::addColumn<Strings>("lines");
        // CR LF, LF and CR each end a line.
        QTest::newRow("mixed breaks") << std::string("a\r\nb\nc\rd") << Strings{"a", "b", "c", "d"};
        // "\r\r\n" is a CR followed by a CR LF, which gives one empty line between "a" and "b".
        QTest::newRow("CR CR LF") << std::string("a\r\r\nb") << Strings{"a", "", "b"};
        // A break at the very end does not produce an empty last line, and an empty text gives no
        // lines at all.
        QTest::newRow("final break") << std::string("a\n") << Strings{"a"};
        QTest::newRow("empty") << std::string() << Strings{};
    }

    void splitPastedLines()
    {
        QFETCH(std::string, text);
        QFETCH(Strings, lines);
        // SplitPastedLines is called on its own, with no window or paste filter involved.
        QCOMPARE(SplitPastedLines(text), lines);
    }
};

// With the widgets module linked, QTEST_MAIN creates a QApplication, which the shown windows and
// the clipboard need.
QTEST_MAIN(TestInputLine)
#include "test_inputline.moc"
