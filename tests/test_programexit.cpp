// The end of the program and the questions under the lock: Exit from the File menu or the tray
// ends the application's event loop in every state of the window and of the connection, locked or
// not, and the program's questions take their answers while the lock keeps its windows out of
// reach. The questions are real dialogs, answered by key presses and clicks as a user gives them,
// and the event loop is the application's own, which Exit has to end.
#include "app/mainform.h"
#include "chat/childwin.h"
#include "platform/prompts.h"
#include "shared/texts.h"
#include "support/fakeserver.h"
#include "support/ircsession.h"
#include "support/scriptedprompts.h"
#include "support/shownwindow.h"
#include "support/testhome.h"

#include <QApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <deque>
#include <functional>
#include <memory>

namespace {

// A main window on a desktop that has a tray, or none.
class TrayForm : public TMainForm
{
public:
    bool SystemTrayAvailable() const override { return Tray; }
    bool Tray = false;
};

// Answers the modal dialogs as they come on the screen, one action each, in order. A dialog
// that its action did not close is not acted on again; one that finds no action stays open.
class DialogAnswerer : public QObject
{
public:
    using Action = std::function<void(QWidget &dialog)>;

    DialogAnswerer()
    {
        connect(&m_poll, &QTimer::timeout, this, [this] {
            QWidget *dialog = QApplication::activeModalWidget();
            if (!dialog || !dialog->isVisible() || dialog == m_last || actions.empty())
                return;
            m_last = dialog;
            const Action action = std::move(actions.front());
            actions.pop_front();
            seen.push_back(dialog->windowTitle() + QLatin1Char('|') + DialogText(*dialog));
            action(*dialog);
        });
        m_poll.start(20);
    }

    std::deque<Action> actions;
    QStringList seen; // "title|text" of each dialog acted on

    static QString DialogText(QWidget &dialog)
    {
        if (auto *box = qobject_cast<QMessageBox *>(&dialog))
            return box->text();
        if (auto *input = qobject_cast<QInputDialog *>(&dialog))
            return input->labelText();
        return {};
    }

private:
    QTimer m_poll;
    QPointer<QWidget> m_last;
};

// What a user does in a dialog: a key pressed where the keyboard's focus is, a button clicked,
// a text typed into its line and Return.
DialogAnswerer::Action Press(Qt::Key key, const QString &text = {})
{
    return [key, text](QWidget &dialog) {
        QWidget *focus = QApplication::focusWidget();
        QWidget *target = focus && focus->window() == &dialog ? focus : &dialog;
        if (!text.isEmpty())
            QTest::keyClicks(target, text);
        else
            QTest::keyClick(target, key);
    };
}

DialogAnswerer::Action Click(QMessageBox::StandardButton which)
{
    return [which](QWidget &dialog) {
        auto *box = qobject_cast<QMessageBox *>(&dialog);
        QVERIFY(box);
        QAbstractButton *button = box->button(which);
        QVERIFY(button);
        QTest::mouseClick(button, Qt::LeftButton);
    };
}

DialogAnswerer::Action TypeAndReturn(const QString &text)
{
    return [text](QWidget &dialog) {
        auto *edit = dialog.findChild<QLineEdit *>();
        QVERIFY(edit);
        QTest::keyClicks(edit, text);
        QTest::keyClick(edit, Qt::Key_Return);
    };
}

enum class WindowState { Shown, Minimised, InTray };
enum class LinkState { None, Registering, WaitingToReconnect, LoggedIn };

} // namespace

Q_DECLARE_METATYPE(WindowState)
Q_DECLARE_METATYPE(LinkState)
Q_DECLARE_METATYPE(DialogAnswerer::Action)

class TestProgramExit : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestHome> m_home;
    std::unique_ptr<FakeServer> m_server;
    std::unique_ptr<IrcSession> m_session;
    TrayForm *m_form = nullptr;

    TrayForm &form() { return *m_form; }
    ScriptedPrompts &prompts() { return m_session->prompts(); }

    void makeSession(const IrcSession::Settings &extra = {}, std::initializer_list<const char *> plain = {})
    {
        auto form = std::make_unique<TrayForm>();
        m_form = form.get();
        m_session = std::make_unique<IrcSession>(std::move(form));
        m_session->writeDirectProfile("Fake", m_server->portText(), "tova", extra, plain);
        m_form->Settings->WriteBool(m_form->Profile.Name, "MinimizeToTray", true);
        // The server ends the link when the client quits, as a server does.
        m_server->setLineHandler([this](int connection, const QByteArray &line) {
            if (line.startsWith("QUIT"))
                QTimer::singleShot(0, m_server.get(), [this, connection] { m_server->closeConnection(connection); });
        });
    }
    bool connectAndRegister() { return m_session->registerWith(*m_server, "Fake"); }
    bool logIn() { return connectAndRegister() && m_session->endLogin(*m_server); }
    bool bringTo(LinkState link)
    {
        switch (link) {
        case LinkState::None:
            return true;
        case LinkState::Registering:
            return connectAndRegister();
        case LinkState::WaitingToReconnect:
            if (!logIn())
                return false;
            m_server->closeConnection();
            return m_session->waitForClosed() && form().Connection.ReconnectTicks > 0;
        case LinkState::LoggedIn:
            return logIn();
        }
        return false;
    }
    bool bringTo(WindowState window)
    {
        form().Tray = window == WindowState::InTray;
        if (!showExposed(form(), 800, 600))
            return false;
        if (window == WindowState::Shown)
            return true;
        form().setWindowState(form().windowState() | Qt::WindowMinimized);
        if (window == WindowState::Minimised)
            return QTest::qWaitFor([this] { return form().isMinimized() && form().isVisible(); }, 3000);
        return QTest::qWaitFor([this] { return form().InTray(); }, 3000);
    }
    // Locks with the password "secret" through the lock item (the window goes down as it was).
    bool lock()
    {
        prompts().answerText("secret");
        prompts().answerText("secret");
        form().LockItem->trigger();
        return form().LockPassword == "secret"
               && QTest::qWaitFor([this] { return form().InTray() || form().isMinimized(); }, 3000);
    }
    // From now on the questions are the real dialogs.
    void useRealDialogs() { form().setPrompts(std::make_unique<QtPrompts>(m_form)); }

    // How the application's event loop ended: by the program, because what the test waited for
    // came, or at the time limit.
    enum class LoopEnd { ByProgram, Done, TimedOut };
    bool m_questionLeftOpen = false; // a dialog was still open when the test ended the loop

    // Runs the application's event loop, with start run from it, until the program ends it, done
    // holds (when given) or timeoutMs have passed. A question still open then is closed with the
    // loop, so nothing waits on it.
    LoopEnd runProgram(const std::function<void()> &start, int timeoutMs,
                       const std::function<bool()> &done = nullptr)
    {
        LoopEnd end = LoopEnd::ByProgram;
        m_questionLeftOpen = false;
        const auto endLoop = [&](LoopEnd why) {
            end = why;
            m_questionLeftOpen = QApplication::activeModalWidget() != nullptr;
            QCoreApplication::exit(1); // every loop, a dialog's too
        };
        QTimer guard, poll;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [&] { endLoop(LoopEnd::TimedOut); });
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (done && done())
                endLoop(LoopEnd::Done);
        });
        guard.start(timeoutMs);
        poll.start(10);
        QTimer::singleShot(0, start);
        const int code = QCoreApplication::exec();
        if (end == LoopEnd::ByProgram && code != 0)
            return LoopEnd::TimedOut;
        return end;
    }

    // How many lines the server got on the latest connection that begin with prefix.
    int linesStarting(const QByteArray &prefix) const
    {
        int count = 0;
        for (const QByteArray &line : m_server->lines())
            count += line.startsWith(prefix) ? 1 : 0;
        return count;
    }
    // A line typed into the status window's input line: sent only when input reaches it.
    void typeIntoTheStatusWindow(const QString &line)
    {
        TMDIChild *status = m_session->window("Status");
        QVERIFY(status);
        QTest::keyClicks(status->InputLine, line);
        QTest::keyClick(status->InputLine, Qt::Key_Return);
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_home = std::make_unique<TestHome>();
        m_server = std::make_unique<FakeServer>();
        QVERIFY(m_server->start());
    }
    void init() { m_home->removeSettingsFile(); }
    void cleanup()
    {
        m_session.reset();
        m_form = nullptr;
        m_server->setLineHandler({});
    }

    // Exit ends the program from either menu, whatever the window and the connection are doing,
    // locked or not: Yes to the question where there is a login, the QUIT, then the end. (The
    // File menu is there while the window is on the screen, the tray's menu while it is in the
    // tray; locked, it is in the tray.)
    void exitEndsTheProgram_data()
    {
        QTest::addColumn<bool>("fromTray");
        QTest::addColumn<WindowState>("window");
        QTest::addColumn<bool>("locked");
        QTest::addColumn<LinkState>("link");
        const std::pair<LinkState, const char *> links[] = {{LinkState::None, "not connected"},
                                                            {LinkState::Registering, "registering"},
                                                            {LinkState::WaitingToReconnect, "waiting to reconnect"},
                                                            {LinkState::LoggedIn, "logged in"}};
        for (const auto &[link, name] : links) {
            QTest::addRow("File menu, window shown, %s", name) << false << WindowState::Shown << false << link;
            QTest::addRow("File menu, window minimised, %s", name) << false << WindowState::Minimised << false << link;
            QTest::addRow("tray, in the tray, %s", name) << true << WindowState::InTray << false << link;
            QTest::addRow("tray, in the tray, locked, %s", name) << true << WindowState::InTray << true << link;
        }
    }
    void exitEndsTheProgram()
    {
        QFETCH(bool, fromTray);
        QFETCH(WindowState, window);
        QFETCH(bool, locked);
        QFETCH(LinkState, link);
        makeSession({{"ReconnectOnDisconnect", "1"}, {"ReconnectDelay", "30"}},
                    {"ReconnectOnDisconnect", "ReconnectDelay"});
        QVERIFY(bringTo(window));
        QVERIFY(bringTo(link));
        if (locked)
            QVERIFY(lock());
        useRealDialogs();
        DialogAnswerer answerer;
        answerer.actions.push_back(Click(QMessageBox::Yes));

        QAction *exit = fromTray ? form().TrayExitItem : form().ExitItem;
        QCOMPARE(runProgram([exit] { exit->trigger(); }, 5000), LoopEnd::ByProgram);
        const bool asked = link == LinkState::LoggedIn;
        QCOMPARE(answerer.seen.size(), asked ? 1 : 0);
        if (asked) {
            QVERIFY(answerer.seen[0].endsWith(QString::fromStdString(form().Profile.Lang(Text::ConfirmDisconnect))));
            QCOMPARE(linesStarting("QUIT "), 1);
        }
        QVERIFY(!form().isVisible());
        QVERIFY(!form().Connection.ServerConnected());
        QCOMPARE(form().Connection.ReconnectTicks, -1);
    }

    // Locked in the tray and logged in, the Exit question takes each of the answers a user gives
    // it. Yes ends the program after the QUIT; No keeps it running and connected. While it is
    // open, what is typed into a chat window still goes nowhere.
    void theExitQuestionTakesItsAnswerUnderTheLock_data()
    {
        QTest::addColumn<DialogAnswerer::Action>("answer");
        QTest::addColumn<bool>("yes");
        QTest::newRow("y") << Press(Qt::Key_Y, QStringLiteral("y")) << true;
        QTest::newRow("Return") << Press(Qt::Key_Return) << true;
        QTest::newRow("click Yes") << Click(QMessageBox::Yes) << true;
        QTest::newRow("n") << Press(Qt::Key_N, QStringLiteral("n")) << false;
        QTest::newRow("Escape") << Press(Qt::Key_Escape) << false;
        QTest::newRow("click No") << Click(QMessageBox::No) << false;
    }
    void theExitQuestionTakesItsAnswerUnderTheLock()
    {
        QFETCH(DialogAnswerer::Action, answer);
        QFETCH(bool, yes);
        makeSession();
        QVERIFY(bringTo(WindowState::InTray));
        QVERIFY(logIn());
        QVERIFY(lock());
        useRealDialogs();
        DialogAnswerer answerer;
        answerer.actions.push_back([&](QWidget &dialog) {
            typeIntoTheStatusWindow(QStringLiteral("/QUOTE PRIVMSG peer :through the lock"));
            answer(dialog);
        });

        const LoopEnd end = runProgram([this] { form().TrayExitItem->trigger(); }, yes ? 5000 : 2000);
        QCOMPARE(end, yes ? LoopEnd::ByProgram : LoopEnd::TimedOut);
        QVERIFY(!m_questionLeftOpen); // answered, not left open
        QCOMPARE(answerer.seen.size(), 1);
        QCOMPARE(linesStarting("QUIT "), yes ? 1 : 0);
        QCOMPARE(linesStarting("PRIVMSG "), 0);
        QCOMPARE(form().Connection.ServerConnected(), !yes);
        QCOMPARE(form().LockPassword, std::string("secret"));
    }

    // A declined Exit leaves the program as it was: a later return to the disconnected state
    // (the link lost, then /QUIT) keeps the window.
    void aDeclinedExitLeavesTheProgramRunning()
    {
        makeSession({{"ReconnectOnDisconnect", "0"}}, {"ReconnectOnDisconnect"});
        QVERIFY(bringTo(WindowState::Shown));
        QVERIFY(logIn());
        prompts().answerNo();
        form().ExitItem->trigger();
        QCOMPARE(prompts().askedOf(ScriptedPrompts::Kind::YesNo).size(), size_t(1));
        QCOMPARE(linesStarting("QUIT "), 0);
        m_server->closeConnection();
        QVERIFY(m_session->waitForClosed());
        form().ProcessCommand("/QUIT");
        QTest::qWait(20);
        QVERIFY(form().isVisible());
        QCOMPARE(form().Profile.Name, std::string("Default"));
    }

    // Under the lock the unlock question and a question a server line raises (the nick it refused
    // during the login) take their answers as typed; input for the chat windows still goes
    // nowhere while they are open.
    void otherQuestionsTakeTheirAnswersUnderTheLock_data()
    {
        QTest::addColumn<bool>("unlock"); // the unlock question; otherwise the nick question
        QTest::newRow("unlock question") << true;
        QTest::newRow("nick question") << false;
    }
    void otherQuestionsTakeTheirAnswersUnderTheLock()
    {
        QFETCH(bool, unlock);
        makeSession();
        QVERIFY(bringTo(WindowState::InTray));
        QVERIFY(unlock ? logIn() : connectAndRegister());
        QVERIFY(lock());
        useRealDialogs();
        DialogAnswerer answerer;
        answerer.actions.push_back([&](QWidget &dialog) {
            typeIntoTheStatusWindow(QStringLiteral("/QUOTE PRIVMSG peer :through the lock"));
            TypeAndReturn(unlock ? QStringLiteral("secret") : QStringLiteral("picked"))(dialog);
        });
        const auto ask = [&] {
            if (unlock)
                form().TrayOpenItem->trigger();
            else
                m_server->send(":srv 433 * tova :in use\r\n:srv 433 * tova_ :in use\r\n");
        };
        const auto answered = [&] {
            return !QApplication::activeModalWidget()
                   && (unlock ? form().LockPassword.empty() : linesStarting("NICK picked") == 1);
        };
        QCOMPARE(runProgram(ask, 5000, answered), LoopEnd::Done);
        QCOMPARE(answerer.seen.size(), 1);
        const Text asked = unlock ? Text::PasswordPrompt : Text::EnterAnotherNick;
        QVERIFY(answerer.seen[0].endsWith(QString::fromStdString(form().Profile.Lang(asked))));
        if (unlock)
            QTRY_VERIFY(form().isVisible() && !form().isMinimized());
        else
            QCOMPARE(form().LockPassword, std::string("secret"));
        QTest::qWait(50);
        QCOMPARE(linesStarting("PRIVMSG "), 0);
    }
};

QTEST_MAIN(TestProgramExit)
#include "test_programexit.moc"
