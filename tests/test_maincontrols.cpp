// The main window's own handlers: the favourites menu, the tray lock, copy all and minimise all.
#include "app/mainform.h"
#include "chat/childwin.h"
#include "platform/sound.h"
#include "shared/language.h"
#include "shared/texts.h"
#include "support/builtinrecordingform.h"
#include "support/scriptedprompts.h"
#include "support/shownwindow.h"
#include "support/testhome.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QToolButton>
#include <QtTest>
#include <memory>

namespace {

// A main window on a desktop that has a tray, or none.
class TrayForm : public BuiltInRecordingForm
{
public:
    using BuiltInRecordingForm::BuiltInRecordingForm;
    bool SystemTrayAvailable() const override { return Tray; }
    bool Tray = false;
};

} // namespace

class TestMainControls : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestHome> m_home;
    std::unique_ptr<TrayForm> m_form;
    ScriptedPrompts *m_prompts = nullptr;

    TMDIChild *window(const std::string &name)
    {
        TMDIChild *w = nullptr;
        m_form->FindChatWindow(name, w, true);
        return w;
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_home = std::make_unique<TestHome>();
        SetSoundPlayer([](const std::string &) { return true; });
    }
    void init()
    {
        // A window left locked by a test is stored as minimised: each test starts from the
        // shipped settings, with the window shown.
        m_home->removeSettingsFile();
        m_form = std::make_unique<TrayForm>();
        m_form->RecordedBuiltIns = {"/JOIN", "/PREFERENCES"};
        m_prompts = installScriptedPrompts(*m_form);
        m_form->Settings->WriteBool(m_form->Profile.Name, "TimeStamps", false);
        QVERIFY(showExposed(*m_form, 800, 600));
        window("Status");
    }
    void cleanup()
    {
        m_form.reset();
        m_prompts = nullptr;
    }

    void favouritesMenuJoinsItsChannelsLiterally()
    {
        m_form->Settings->WriteString(m_form->Profile.Name, "Favorites", "<#a,#x;;/quit%%PROFILE%%>");
        m_form->Favoritesbutton->setEnabled(true);
        m_form->Favoritesbutton->click();
        QMenu *menu = m_form->favorites;
        QVERIFY(menu);
        const QList<QAction *> items = menu->actions();
        QCOMPARE(items.size(), 4);
        QCOMPARE(items[0]->text().toStdString(), m_form->Profile.Lang(Text::EditFavorites));
        QVERIFY(items[1]->isSeparator());
        QCOMPARE(items[2]->text(), QStringLiteral("#a"));
        QCOMPARE(items[3]->text(), QStringLiteral("#x;;/quit%%PROFILE%%"));
        menu->hide();

        items[3]->trigger();
        QCOMPARE(m_form->Calls.size(), size_t(1));
        QCOMPARE(m_form->Calls[0].Name, std::string("/JOIN"));
        QCOMPARE(m_form->Calls[0].Param(1), std::string("#x;;/quit%%PROFILE%%"));

        items[0]->trigger();
        QCOMPARE(m_form->Calls.size(), size_t(2));
        QCOMPARE(m_form->Calls[1].Name, std::string("/PREFERENCES"));
        QCOMPARE(m_form->Calls[1].Param(2), std::string("8"));

        // Opened again, the menu is built anew from the setting.
        m_form->Settings->WriteString(m_form->Profile.Name, "Favorites", "<#b>");
        m_form->Favoritesbutton->click();
        QCOMPARE(m_form->favorites->actions().size(), 3);
        m_form->favorites->hide();
    }

    // The lock's password is typed unseen, so it is asked twice; an empty one or two that differ
    // lock nothing and say why.
    void lockingAsksTwiceForAHiddenPassword_data()
    {
        QTest::addColumn<QStringList>("answers"); // "<cancel>" for Cancel
        QTest::addColumn<int>("questions");
        QTest::addColumn<int>("message"); // the warning's text number, 0 for none
        QTest::addColumn<bool>("locked");
        QTest::newRow("same twice") << QStringList{"secret", "secret"} << 2 << 0 << true;
        QTest::newRow("two that differ") << QStringList{"secret", "Secret"} << 2 << int(Text::LockPasswordsDiffer) << false;
        QTest::newRow("empty") << QStringList{""} << 1 << int(Text::EmptyLockPassword) << false;
        QTest::newRow("cancelled") << QStringList{"<cancel>"} << 1 << 0 << false;
        QTest::newRow("second cancelled") << QStringList{"secret", "<cancel>"} << 2 << 0 << false;
    }
    void lockingAsksTwiceForAHiddenPassword()
    {
        QFETCH(QStringList, answers);
        QFETCH(int, questions);
        QFETCH(int, message);
        QFETCH(bool, locked);
        for (const QString &answer : answers) {
            if (answer == QLatin1String("<cancel>"))
                m_prompts->cancel();
            else
                m_prompts->answerText(answer.toStdString());
        }
        m_form->LockItem->trigger();
        QCOMPARE(m_form->LockItem->isChecked(), locked);
        QCOMPARE(m_form->LockPassword, std::string(locked ? "secret" : ""));
        QCOMPARE(m_prompts->pendingAnswers(), size_t(0));

        // Every question is a password question with an empty field, never a plain input box.
        QVERIFY(m_prompts->askedOf(ScriptedPrompts::Kind::Input).empty());
        const auto asked = m_prompts->askedOf(ScriptedPrompts::Kind::Password);
        QCOMPARE(int(asked.size()), questions);
        for (size_t i = 0; i < asked.size(); ++i) {
            QCOMPARE(asked[i].caption, m_form->Profile.Lang(Text::LockCaption));
            QCOMPARE(asked[i].text, m_form->Profile.Lang(i == 0 ? Text::PasswordPrompt : Text::PasswordAgainPrompt));
            QCOMPARE(asked[i].initial, std::string());
        }
        const auto messages = m_prompts->askedOf(ScriptedPrompts::Kind::Message);
        QCOMPARE(messages.size(), size_t(message ? 1 : 0));
        if (message)
            QCOMPARE(messages[0].text, m_form->Profile.Lang(Text(message)));
        if (locked)
            QTRY_VERIFY(m_form->isMinimized());
    }

    // Locked, the window stays down whatever asks to show it. The lock item, the tray's Open and
    // the icon's double click ask for the password: a wrong one says so and keeps it locked,
    // the right one brings the window back.
    void unlockingAsksForThePassword_data()
    {
        QTest::addColumn<int>("way");
        QTest::newRow("lock item") << 0;
        QTest::newRow("tray Open") << 1;
        QTest::newRow("double click") << 2;
    }
    void unlockingAsksForThePassword()
    {
        QFETCH(int, way);
        m_form->Tray = true;
        m_form->Settings->WriteBool(m_form->Profile.Name, "MinimizeToTray", true);
        m_prompts->answerText("secret");
        m_prompts->answerText("secret");
        m_form->LockItem->trigger();
        QVERIFY(m_form->LockItem->isChecked());
        QTRY_VERIFY(m_form->InTray());
        QVERIFY(!m_form->isVisible());

        // Nothing brings it back by itself while locked.
        m_form->show();
        QTest::qWait(20);
        QVERIFY(!m_form->isVisible() || m_form->isMinimized());

        const auto unlock = [&] {
            if (way == 0)
                m_form->LockItem->trigger();
            else if (way == 1)
                m_form->TrayOpenItem->trigger();
            else
                Q_EMIT m_form->TextTrayIcon->activated(QSystemTrayIcon::DoubleClick);
        };
        const auto passwordQuestions = [&] { return m_prompts->askedOf(ScriptedPrompts::Kind::Password); };

        m_prompts->cancel();
        unlock();
        QCOMPARE(passwordQuestions().size(), size_t(3));
        QVERIFY(m_prompts->askedOf(ScriptedPrompts::Kind::Message).empty());
        QCOMPARE(m_form->LockPassword, std::string("secret"));

        m_prompts->answerText("Secret");
        unlock();
        QCOMPARE(passwordQuestions().size(), size_t(4));
        const auto messages = m_prompts->askedOf(ScriptedPrompts::Kind::Message);
        QCOMPARE(messages.size(), size_t(1));
        QCOMPARE(messages[0].text, m_form->Profile.Lang(Text::WrongLockPassword));
        QVERIFY(m_form->LockItem->isChecked());
        QTest::qWait(20);
        QVERIFY(!m_form->isVisible() || m_form->isMinimized());

        m_prompts->answerText("secret");
        unlock();
        QVERIFY(!m_form->LockItem->isChecked());
        QVERIFY(m_form->LockPassword.empty());
        QTRY_VERIFY(m_form->isVisible() && !m_form->isMinimized());
        const auto asked = passwordQuestions();
        QCOMPARE(asked.size(), size_t(5));
        for (size_t i = 2; i < asked.size(); ++i) {
            QCOMPARE(asked[i].caption, m_form->Profile.Lang(Text::UnlockCaption));
            QCOMPARE(asked[i].text, m_form->Profile.Lang(Text::PasswordPrompt));
        }
        QVERIFY(m_prompts->askedOf(ScriptedPrompts::Kind::Input).empty());
        QCOMPARE(m_prompts->unanswered, 0);
    }

    // Locked, nothing reaches the program's windows from the keyboard or the mouse, however they
    // came on the screen (another program may map a window that is in the tray): no line typed
    // into a chat window goes out, no button runs its command. Unlocked, both work again.
    void nothingReachesALockedWindow_data()
    {
        QTest::addColumn<bool>("typed"); // a line typed into a chat window, or a toolbar button clicked
        QTest::newRow("typed line") << true;
        QTest::newRow("clicked button") << false;
    }
    void nothingReachesALockedWindow()
    {
        QFETCH(bool, typed);
        m_form->RecordedBuiltIns = {"/PRIVMSG", "/PROFILES"};
        TMDIChild *chan = window("#a");
        chan->ShowWindow();
        const auto reach = [&] {
            if (typed) {
                chan->InputLine->clear();
                QTest::keyClicks(chan->InputLine, QStringLiteral("/MSG peer locktest"));
                QTest::keyClick(chan->InputLine, Qt::Key_Return);
            } else {
                QTest::mouseClick(m_form->Connectbutton, Qt::LeftButton);
            }
        };
        m_form->Tray = true;
        m_form->Settings->WriteBool(m_form->Profile.Name, "MinimizeToTray", true);
        m_prompts->answerText("secret");
        m_prompts->answerText("secret");
        m_form->LockItem->trigger();
        QTRY_VERIFY(m_form->InTray());

        reach();
        QTest::qWait(20);
        QVERIFY(m_form->Calls.empty());
        QVERIFY(!m_form->isVisible() || m_form->isMinimized());

        m_prompts->answerText("secret");
        m_form->TrayOpenItem->trigger();
        QVERIFY(m_form->LockPassword.empty());
        reach();
        QCOMPARE(m_form->Calls.size(), size_t(1));
        QCOMPARE(m_form->Calls[0].Name, std::string(typed ? "/PRIVMSG" : "/PROFILES"));
    }

    // Minimised with MinimizeToTray on, the window goes into the tray where the desktop has one,
    // and Open or a double click brings it back; without a tray it is minimised as usual.
    void minimisingGoesIntoTheTray_data()
    {
        QTest::addColumn<bool>("tray");
        QTest::addColumn<bool>("option");
        QTest::addColumn<bool>("intoTray");
        QTest::newRow("tray, option on") << true << true << true;
        QTest::newRow("tray, option off") << true << false << false;
        QTest::newRow("no tray") << false << true << false;
    }
    void minimisingGoesIntoTheTray()
    {
        QFETCH(bool, tray);
        QFETCH(bool, option);
        QFETCH(bool, intoTray);
        m_form->Tray = tray;
        m_form->Settings->WriteBool(m_form->Profile.Name, "MinimizeToTray", option);
        m_form->showMaximized();
        QTRY_VERIFY(m_form->isMaximized());
        m_form->setWindowState(m_form->windowState() | Qt::WindowMinimized);
        QTRY_VERIFY(m_form->isMinimized());
        QTest::qWait(20);
        QCOMPARE(m_form->isVisible(), !intoTray);
        QCOMPARE(m_form->InTray(), intoTray);
        QCOMPARE(m_form->TrayIconVisible(), intoTray); // so balloons can show
        if (!intoTray)
            return;
        // The tray's menu and the icon's double click bring it back as it was.
        for (int way = 0; way < 2; ++way) {
            if (way == 0)
                m_form->TrayOpenItem->trigger();
            else
                Q_EMIT m_form->TextTrayIcon->activated(QSystemTrayIcon::DoubleClick);
            QTRY_VERIFY(m_form->isVisible() && !m_form->isMinimized());
            QVERIFY(m_form->isMaximized());
            QTRY_VERIFY(!m_form->TextTrayIcon->isVisible());
            m_form->setWindowState(m_form->windowState() | Qt::WindowMinimized);
            QTRY_VERIFY(!m_form->isVisible());
        }
    }

    // The lock is in the Window menu too; where no tray icon shows, showing the locked window
    // asks for the password, and only the right one brings it back.
    void theLockWorksWithoutATray()
    {
        QVERIFY(m_form->WindowMenu->actions().contains(m_form->LockItem));
        m_prompts->answerText("secret");
        m_prompts->answerText("secret");
        m_form->LockItem->trigger();
        QTRY_VERIFY(m_form->isMinimized());
        QVERIFY(m_form->isVisible()); // never hidden without a tray to come back from

        // The desktop restores it (from its task bar).
        m_prompts->answerText("wrong");
        m_form->setWindowState(m_form->windowState() & ~Qt::WindowMinimized);
        QTRY_COMPARE(m_prompts->askedOf(ScriptedPrompts::Kind::Password).size(), size_t(3));
        QTRY_VERIFY(m_form->isMinimized());
        QCOMPARE(m_form->LockPassword, std::string("secret"));
        QCOMPARE(m_prompts->askedOf(ScriptedPrompts::Kind::Message).size(), size_t(1));
        QVERIFY(m_form->centralWidget()->isVisibleTo(m_form.get()));

        m_prompts->answerText("secret");
        m_form->setWindowState(m_form->windowState() & ~Qt::WindowMinimized);
        QTRY_VERIFY(m_form->LockPassword.empty());
        QTRY_VERIFY(!m_form->isMinimized());
        QCOMPARE(m_prompts->askedOf(ScriptedPrompts::Kind::Password).back().caption, m_form->Profile.Lang(Text::UnlockCaption));
        QCOMPARE(m_prompts->unanswered, 0);
    }

    void copyAllTakesTheActiveWindowsText()
    {
        QApplication::clipboard()->setText(QStringLiteral("before"));
        TMDIChild *chan = window("#a");
        chan->AddLine("first line", clBlack, true, true);
        chan->AddLine("second line", clBlack, true, true);
        chan->ShowWindow();
        QTRY_VERIFY(chan->IsActiveForm());
        m_form->CopyAllItem->trigger();
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("first line\nsecond line"));
    }

    void minimiseAllHidesEveryChatWindow()
    {
        TMDIChild *a = window("#a");
        TMDIChild *b = window("#b");
        a->ShowWindow();
        b->ShowWindow();
        QTRY_VERIFY(b->IsActiveForm());
        m_form->MinimizeAllItem->trigger();
        QTRY_VERIFY(!a->isVisible() && !b->isVisible());
    }
};

QTEST_MAIN(TestMainControls)
#include "test_maincontrols.moc"
