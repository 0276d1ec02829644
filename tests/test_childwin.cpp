// The chat window: kinds and their set-up, captions and the window-bar button, closing rules,
// Alt+1..9, the activity light, minimising, and the choice of the local address.
#include "chat/childwin.h"
#include "net/wsocket.h"
#include "shared/textcodec.h"
#include "support/recordingmainform.h"
#include "support/shownwindow.h"
#include "support/testhome.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QLayout>
#include <QSpacerItem>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QStyleHints>
#include <QGuiApplication>
#include <QtTest>
#include <memory>

Q_DECLARE_METATYPE(std::string)
using Strings = std::vector<std::string>;
Q_DECLARE_METATYPE(Strings)

class TestChildWin : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestHome> m_home;
    std::unique_ptr<RecordingMainForm> m_main;

    SettingsStore &settings() { return *m_main->Settings; }

    // Lets deferred deletions and queued calls run.
    static void settle()
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // The commands the windows handed on, then the protocol lines they queued (a channel's mode
    // request carries its name as a literal value, so it goes through the interpreter).
    Strings issued() const
    {
        Strings all = m_main->Commands;
        all.insert(all.end(), m_main->Connection.SendQueue.begin(), m_main->Connection.SendQueue.end());
        return all;
    }

    bool exists(const std::string &name)
    {
        TMDIChild *window = nullptr;
        return m_main->FindChatWindow(name, window, false);
    }

private Q_SLOTS:
    void initTestCase()
    {
        Q_INIT_RESOURCE(icons);
        m_home = std::make_unique<TestHome>();
    }

    void init()
    {
        // Every test starts from the shipped settings.
        m_home->removeSettingsFile();
        m_main = std::make_unique<RecordingMainForm>();
        QVERIFY(showExposed(*m_main, 900, 600));
        settle();
        m_main->Commands.clear();
        m_main->SentLines.clear();
    }

    void cleanup()
    {
        m_main.reset();
        settle();
    }

    void kinds_data()
    {
        QTest::addColumn<std::string>("name");
        QTest::addColumn<int>("kind");
        QTest::addColumn<std::string>("windowName");
        QTest::addColumn<std::string>("targetNick");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<bool>("nickList");
        QTest::addColumn<bool>("inputButtons");
        QTest::addColumn<Strings>("commands");
        QTest::newRow("status") << std::string("status") << int(wkStatus) << std::string("Status")
                                << std::string("Status") << QStringLiteral("Status: not connected") << false
                                << false << Strings{};
        QTest::newRow("channel") << std::string("#Chan") << int(wkChannel) << std::string("#Chan")
                                 << std::string("#Chan") << QStringLiteral("#Chan: ") << true << true
                                 << Strings{"MODE #Chan"};
        QTest::newRow("query") << std::string("bob") << int(wkQuery) << std::string("bob") << std::string("bob")
                               << QStringLiteral("bob (*@*)") << false << true << Strings{"USERHOST bob "};
        QTest::newRow("dcc chat") << std::string("!bob") << int(wkDccChat) << std::string("!bob")
                                  << std::string("bob") << QStringLiteral("!bob (*@*)") << false << true
                                  << Strings{"USERHOST bob "};
    }

    void kinds()
    {
        QFETCH(std::string, name);
        QFETCH(int, kind);
        QFETCH(std::string, windowName);
        QFETCH(std::string, targetNick);
        QFETCH(QString, caption);
        QFETCH(bool, nickList);
        QFETCH(bool, inputButtons);
        QFETCH(Strings, commands);

        // The status window exists from the start; it is looked up, not made again.
        if (kind != wkStatus)
            QVERIFY(!exists(name));
        TMDIChild *w = m_main->Window(name);
        QVERIFY(w);
        QCOMPARE(w->Kind(), TWindowKind(kind));
        QCOMPARE(w->WindowName, windowName);
        QCOMPARE(w->TargetNick, targetNick);
        QCOMPARE(w->Caption(), caption);
        QCOMPARE(w->windowTitle(), caption);
        QCOMPARE(w->SwitchButton->toolTip(), caption);
        QCOMPARE(w->NickListPanel && w->NickListPanel->isVisibleTo(w), nickList);
        QCOMPARE(w->InputButtonPanel->isVisibleTo(w), inputButtons);
        QCOMPARE(w->TopicPanel != nullptr, nickList); // a channel's, hidden: ShowModeWindow is off
        QVERIFY(!w->TopicPanel || !w->TopicPanel->isVisibleTo(w));
        if (kind != wkStatus)
            QCOMPARE(issued(), commands);
        QCOMPARE(w->SwitchButton->font().strikeOut(), kind == wkDccChat);
        // Created hidden: the button shows it.
        if (kind != wkStatus) {
            QVERIFY(!w->isVisible());
            QVERIFY(!w->IsMdiChild());
        }
        // Component names for the language file.
        for (const char *component : {"Panel2", "Memo1", "Splitter1", "Panel3", "edit1", "Panel6", "RxSpeedButton1",
                                      "SpeedButton1"})
            QVERIFY2(w->findChild<QWidget *>(QLatin1String(component)), component);
        // A channel's own: the nick list, the topic line and its buttons.
        for (const char *component : {"Panel1", "Panel11", "VirtualStringTree1", "Panel4", "Edit6", "Panel7",
                                      "SpeedButton3", "SpeedButton2"})
            QCOMPARE(w->findChild<QWidget *>(QLatin1String(component)) != nullptr, nickList);
        QVERIFY(w->ScrollLockButton->isCheckable());
        QVERIFY(!w->ChannelModesButton || !w->ChannelModesButton->isEnabled());
    }

    void channelModeRequestNeedsModeClasses()
    {
        m_main->Connection.ChanModes = SplitChanModes("beI,,,");
        m_main->Window("#quiet");
        QCOMPARE(issued(), Strings{});
        m_main->Connection.ChanModes = SplitChanModes(",,,n");
        m_main->Window("#loud");
        QCOMPARE(issued(), Strings{"MODE #loud"});
    }

    void renameSendsWatchLines_data()
    {
        QTest::addColumn<bool>("watch");
        QTest::addColumn<std::string>("newName");
        QTest::addColumn<Strings>("commands");
        QTest::newRow("renamed") << true << std::string("bobby") << Strings{"WATCH -bob +bobby "};
        QTest::newRow("same name") << true << std::string("bob") << Strings{};
        QTest::newRow("no WATCH on the server") << false << std::string("bobby") << Strings{};
    }

    void renameSendsWatchLines()
    {
        QFETCH(bool, watch);
        QFETCH(std::string, newName);
        QFETCH(Strings, commands);
        m_main->Connection.WatchSupported = watch;
        TMDIChild *w = m_main->Window("bob");
        // The query's first name comes from an empty one: only the "+" line. The address is the
        // client's own query: it waits behind the watch.
        QCOMPARE(issued(), watch ? Strings({"WATCH +bob ", "USERHOST bob "}) : Strings({"USERHOST bob "}));
        m_main->Connection.SendQueue.clear();
        w->SetWindowName(newName);
        QCOMPARE(issued(), commands);
        QCOMPARE(w->WindowName, newName);
        QCOMPARE(w->Caption(), toQ(newName + " (*@*)"));
    }

    void channelRenameSendsNoWatch()
    {
        m_main->Connection.WatchSupported = true;
        TMDIChild *w = m_main->Window("#a");
        m_main->Commands.clear();
        m_main->Connection.SendQueue.clear();
        w->SetWindowName("#b");
        QCOMPARE(issued(), Strings{});
    }

    void captionsFollowAddressAndServer()
    {
        TMDIChild *w = m_main->Window("bob");
        w->SetUser("~bob");
        w->SetHost("example.org");
        QCOMPARE(w->Caption(), QStringLiteral("bob (~bob@example.org)"));
        QCOMPARE(w->SwitchButton->toolTip(), QStringLiteral("bob (~bob@example.org)"));

        TMDIChild *status = m_main->Window("Status");
        status->SetServerName("net (me)");
        QCOMPARE(status->Caption(), QStringLiteral("Status: net (me)"));
        QCOMPARE(status->WindowName, std::string("Status"));

        TMDIChild *channel = m_main->Window("#x");
        channel->Topic = "news";
        channel->SetWindowName("#x");
        QCOMPARE(channel->Caption(), QStringLiteral("#x: news"));
    }

    void buttonShowsAmpersandLiterally()
    {
        TMDIChild *w = m_main->Window("a&b");
        QCOMPARE(w->SwitchButton->text(), QStringLiteral("a&&b"));
        // Wide enough for the whole name and the light.
        const int textWidth = m_main->fontMetrics().horizontalAdvance(QStringLiteral("a&b"));
        QVERIFY(w->SwitchPanel->width() >= textWidth + 24);
        QCOMPARE(w->SwitchPanel->parentWidget(), m_main->SwitchPanelStrip);
    }

    void tooltipWithMarkupShowsText()
    {
        TMDIChild *w = m_main->Window("#t");
        w->Topic = "<b>bold</b>";
        w->SetWindowName("#t");
        // Shown as typed, not as bold text.
        QVERIFY(w->SwitchButton->toolTip().contains(QStringLiteral("&lt;b&gt;")));
    }

    void statusWindowNeverCloses()
    {
        TMDIChild *status = m_main->Window("Status");
        QVERIFY(!status->CloseWindow());
        settle();
        QVERIFY(exists("Status"));
        QVERIFY(status->SwitchPanel);
    }

    void closingChannelWhileDisconnectedSendsNoPart()
    {
        TMDIChild *w = m_main->Window("#c");
        QPointer<QFrame> panel = w->SwitchPanel.data();
        QVERIFY(w->CloseWindow());
        // Gone from the registry at once, freed by the event loop.
        QVERIFY(!exists("#c"));
        settle();
        QVERIFY(!panel);
        QCOMPARE(m_main->SentLines, Strings{});
        // The window's mode query, still waiting, went with it.
        QCOMPARE(issued(), Strings{});
    }

    // The PART waits in the queue as the user's own line, behind what the user typed before.
    void closingChannelWhileConnectedQueuesPart()
    {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        TWSocket *socket = m_main->Connection.ServerSocket;
        QVERIFY(socket);
        socket->Addr = "127.0.0.1";
        socket->Port = std::to_string(server.serverPort());
        QSignalSpy connected(socket, &TWSocket::OnSessionConnected);
        // The bare socket: the main window's own connection handling stays out of this test.
        QObject::disconnect(socket, nullptr, m_main.get(), nullptr);
        QVERIFY(socket->Connect());
        QVERIFY(connected.wait(5000));
        QCOMPARE(socket->State(), int(wsConnected));

        TMDIChild *w = m_main->Window("#c");
        m_main->Commands.clear();
        m_main->Connection.SendQueue.clear(); // what opening the window asked for
        QVERIFY(m_main->Connection.SendRaw("PRIVMSG #c :typed"));
        QVERIFY(w->CloseWindow());
        settle();
        const SendQueueLines &queue = m_main->Connection.SendQueue;
        QCOMPARE(Strings(queue.begin(), queue.end()), (Strings{"PRIVMSG #c :typed", "PART #c"}));
        QCOMPARE(m_main->SentLines, Strings{});
        QCOMPARE(m_main->Commands, Strings{}); // not through the command interpreter
        socket->Abort();
    }

    void closingQueryRemovesWatch()
    {
        m_main->Connection.WatchSupported = true;
        TMDIChild *w = m_main->Window("bob");
        m_main->Connection.SendQueue.clear();
        QVERIFY(w->CloseWindow());
        settle();
        QCOMPARE(issued(), Strings{"WATCH -bob "});
        QCOMPARE(m_main->SentLines, Strings{});
        QVERIFY(!exists("bob"));
    }

    void closeButtonOfTheFrameClosesToo()
    {
        TMDIChild *w = m_main->Window("carol");
        w->ShowWindow();
        QPointer<QMdiSubWindow> frame = w->SubWindow.data();
        frame->close();
        settle();
        QVERIFY(!frame);
        QVERIFY(!exists("carol"));

        TMDIChild *status = m_main->Window("Status");
        status->ShowWindow();
        status->SubWindow->close();
        settle();
        QVERIFY(exists("Status"));
        QVERIFY(status->SubWindow);
    }

    // Every kind of chat window, closed every way, goes with its frame. The frame's last events
    // (and the window's own destruction) come while the frame is being destroyed; the sanitized
    // build of this test fails on any use of the frame as a QMdiSubWindow then.
    // A window costs little until it is shown: a new window has no frame in the window area and
    // no popup menu, and only a channel window has a nick list; each comes when first needed.
    void partsAreMadeWhenFirstNeeded_data()
    {
        QTest::addColumn<std::string>("name");
        QTest::addColumn<QString>("menu");
        QTest::addColumn<bool>("nickList");
        QTest::newRow("channel") << std::string("#a") << "channelmenu" << true;
        QTest::newRow("query") << std::string("bob") << "querymenu" << false;
        QTest::newRow("DCC chat") << std::string("!dan") << "querymenu" << false;
    }
    void partsAreMadeWhenFirstNeeded()
    {
        QFETCH(std::string, name);
        QFETCH(QString, menu);
        QFETCH(bool, nickList);
        const qsizetype frames = m_main->MdiArea->subWindowList().size();
        TMDIChild *w = m_main->Window(name);
        QVERIFY(!w->SubWindow);
        QCOMPARE(m_main->MdiArea->subWindowList().size(), frames);
        for (const char *popup : {"statusmenu", "channelmenu", "querymenu", "userlistmenu"})
            QVERIFY2(!w->findChild<QMenu *>(QLatin1String(popup)), popup);
        QCOMPARE(w->findChild<QTreeView *>() != nullptr, nickList);

        w->ShowWindow();
        QVERIFY(w->SubWindow);
        QCOMPARE(m_main->MdiArea->subWindowList().size(), frames + 1);
        QVERIFY(w->SubWindow->isVisible() && w->IsActiveForm());
        QCOMPARE(w->SubWindow->windowTitle(), w->Caption());
        QVERIFY(!w->findChild<QMenu *>(menu)); // no menu has opened yet

        QMenu *popup = w->KindMenu();
        QVERIFY(popup);
        QCOMPARE(popup->objectName(), menu);
        QCOMPARE(w->findChild<QMenu *>(menu), popup);
        QVERIFY(!popup->actions().isEmpty());
        QCOMPARE(w->KindMenu(), popup); // made once
    }

    // A new window's button goes on the window bar without laying the bar out at once: a burst of
    // new windows has the bar laid out from the event loop, not once for each window (each time
    // placing every button on the bar again).
    void newWindowsLayTheWindowBarOutFromTheEventLoop()
    {
        // Counts the bar's layout passes: each pass places every item of the bar, this one too.
        struct PassCounter : QSpacerItem
        {
            int &passes;
            explicit PassCounter(int &count) : QSpacerItem(0, 0), passes(count) {}
            void setGeometry(const QRect &rect) override
            {
                ++passes;
                QSpacerItem::setGeometry(rect);
            }
        };
        int passes = 0;
        m_main->SwitchPanelStrip->layout()->addItem(new PassCounter(passes));
        settle();
        QVERIFY(passes > 0);

        passes = 0;
        for (int i = 0; i < 20; ++i)
            QVERIFY(m_main->Window("nick" + std::to_string(i)));
        QCOMPARE(passes, 0);
        settle();
        QVERIFY(passes > 0);
        QVERIFY2(passes <= 2, std::to_string(passes).c_str());
    }

    void everyWayOfClosingFreesTheFrame_data()
    {
        QTest::addColumn<std::string>("name");
        QTest::addColumn<QString>("how");
        for (const char *name : {"#c", "bob", "!dan"})
            for (const char *how : {"close", "frame", "minimised", "hidden", "main window", "main window, never shown"})
                QTest::newRow((std::string(name) + ", " + how).c_str()) << std::string(name) << QString::fromLatin1(how);
    }
    void everyWayOfClosingFreesTheFrame()
    {
        QFETCH(std::string, name);
        QFETCH(QString, how);
        TMDIChild *w = m_main->Window(name);
        if (how != QLatin1String("main window, never shown"))
            w->ShowWindow();
        QPointer<TMDIChild> window = w;
        QPointer<QMdiSubWindow> frame = w->SubWindow.data();
        if (how == QLatin1String("close")) {
            QVERIFY(w->CloseWindow());
        } else if (how == QLatin1String("frame")) {
            frame->close();
        } else if (how == QLatin1String("minimised")) {
            frame->showMinimized();
            settle();
            QVERIFY(w->CloseWindow());
        } else if (how == QLatin1String("hidden")) {
            w->MinimizeWindow();
            QVERIFY(w->CloseWindow());
        } else {
            m_main.reset(); // the main window goes with its chat windows open
        }
        settle();
        QVERIFY(!window);
        QVERIFY(!frame);
    }

    void altDigitShowsWindowOfThatButton()
    {
        // The status window holds button 1; two more make three.
        TMDIChild *status = m_main->Window("Status");
        TMDIChild *a = m_main->Window("#a");
        TMDIChild *b = m_main->Window("bob");
        QCOMPARE(m_main->SwitchPanelAt(0), status->SwitchPanel.data());
        QCOMPARE(m_main->SwitchPanelAt(2), b->SwitchPanel.data());

        QVERIFY(!b->FormShortCut(Qt::Key_5, Qt::AltModifier));
        QVERIFY(!b->FormShortCut(Qt::Key_2, Qt::NoModifier));
        QVERIFY(!b->FormShortCut(Qt::Key_2, Qt::AltModifier | Qt::ControlModifier));
        QVERIFY(!a->isVisible());

        QVERIFY(b->FormShortCut(Qt::Key_2, Qt::AltModifier));
        QVERIFY(!a->SubWindow->isHidden());
        QVERIFY(a->IsActiveForm());
        QVERIFY(a->SwitchButton->isChecked());

        // Typed in the input line of the shown window.
        QTest::keyClick(a->InputLine, Qt::Key_1, Qt::AltModifier);
        QVERIFY(status->IsActiveForm());
        QVERIFY(status->SwitchButton->isChecked());
        QVERIFY(!a->SwitchButton->isChecked());
        QVERIFY(status->InputLine->text().isEmpty());
        // A digit without a window for it is swallowed, not typed.
        QTest::keyClick(status->InputLine, Qt::Key_7, Qt::AltModifier);
        QVERIFY(status->InputLine->text().isEmpty());
        QVERIFY(status->IsActiveForm());
    }

    // Ctrl+A is "Copy all" in the main menu. In the input line it copies the window's text, as
    // the menu shows; every other text field selects its own text with it, so typing replaces it.
    void ctrlAInTextFields_data()
    {
        QTest::addColumn<int>("field"); // 0 input line, 1 topic field, 2 a dialog's text field
        QTest::addColumn<bool>("copies");
        QTest::newRow("input line") << 0 << true;
        QTest::newRow("topic field") << 1 << false;
        QTest::newRow("dialog") << 2 << false;
    }
    void ctrlAInTextFields()
    {
        QFETCH(int, field);
        QFETCH(bool, copies);
        settings().WriteBool(m_main->Profile.Name, "ShowModeWindow", true);
        QApplication::clipboard()->setText(QStringLiteral("before"));
        TMDIChild *a = m_main->Window("#a");
        a->AddLine("one line", clBlack, true, true);
        a->SetTopic("old topic");
        a->ShowWindow();
        QTRY_VERIFY(a->IsActiveForm());
        QVERIFY(a->TopicEdit->isVisible());

        QDialog dialog(m_main.get());
        auto *dialogEdit = new QLineEdit(&dialog);
        QLineEdit *edit = field == 0 ? a->InputLine : field == 1 ? a->TopicEdit : dialogEdit;
        if (field == 2) {
            dialogEdit->setText(QStringLiteral("old text"));
            QVERIFY(showExposed(dialog, 200, 60));
            dialog.activateWindow();
            QTRY_VERIFY(dialog.isActiveWindow());
        } else if (field == 0) {
            QTest::keyClicks(edit, QStringLiteral("draft"));
        }
        edit->setFocus();
        QTRY_VERIFY(edit->hasFocus());
        const QString before = edit->text();
        edit->setCursorPosition(int(before.size()));
        m_main->Commands.clear();
        m_main->Connection.SendQueue.clear();

        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        if (copies) {
            QTRY_VERIFY(QApplication::clipboard()->text().endsWith(QStringLiteral("one line")));
            QVERIFY(edit->selectedText().isEmpty());
            QCOMPARE(edit->text(), before);
            return;
        }
        QCOMPARE(edit->selectedText(), before);
        QTest::keyClicks(edit, QStringLiteral("new"));
        QCOMPARE(edit->text(), QStringLiteral("new"));
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("before"));
        if (field == 1) {
            // The topic set is the new text alone.
            QTest::keyClick(edit, Qt::Key_Return);
            QCOMPARE(issued(), Strings{"TOPIC #a :new"});
        }
    }

    void activityLightRestsWhileBlinkingRests()
    {
        // The caret's limit sets the desktop's blink time to 0 while the program is left alone.
        QStyleHints *hints = QGuiApplication::styleHints();
        const int flashTime = hints->cursorFlashTime() > 0 ? hints->cursorFlashTime() : 1000;
        hints->setCursorFlashTime(0);
        TMDIChild *w = m_main->Window("#resting");
        QVERIFY(w->Activity);
        QVERIFY(w->LedBlink);
        QVERIFY(!w->BlinkTimer->isActive()); // lit, not blinking
        QCOMPARE(w->SwitchButtonTag, 1);
        w->AddLine("more", clBlack, true, true);
        QVERIFY(!w->BlinkTimer->isActive());
        QCOMPARE(w->SwitchButtonTag, 1);
        // Blinking comes back with the desktop's, and rests again lit.
        hints->setCursorFlashTime(flashTime);
        QVERIFY(w->BlinkTimer->isActive());
        w->BlinkLight();
        QCOMPARE(w->SwitchButtonTag, 0);
        hints->setCursorFlashTime(0);
        QVERIFY(!w->BlinkTimer->isActive());
        QCOMPARE(w->SwitchButtonTag, 1);
        hints->setCursorFlashTime(flashTime);
    }

    void activityLight()
    {
        TMDIChild *w = m_main->Window("#light");
        // New: lit and blinking.
        QVERIFY(w->Activity);
        QVERIFY(w->LedBlink);
        QVERIFY(w->BlinkTimer->isActive());
        QCOMPARE(w->SwitchButtonTag, 1);
        w->BlinkLight();
        QCOMPARE(w->SwitchButtonTag, 0);
        w->BlinkLight();
        QCOMPARE(w->SwitchButtonTag, 1);

        // Activated once: the light goes out and stops blinking for good.
        w->ShowWindow();
        QVERIFY(w->IsActiveForm());
        QVERIFY(!w->Activity);
        QVERIFY(!w->LedBlink);
        QCOMPARE(w->SwitchButtonTag, 0);

        // A line in the active window keeps it dark.
        w->AddLine("hello", clBlack, true, true);
        QVERIFY(!w->Activity);

        // Another window in front: new lines light it steadily.
        TMDIChild *other = m_main->Window("#other");
        other->ShowWindow();
        QVERIFY(!w->IsActiveForm());
        QVERIFY(!w->SwitchButton->isChecked());
        w->AddLine("again", clBlack, true, true);
        QVERIFY(w->Activity);
        QCOMPARE(w->SwitchButtonTag, 1);
        QVERIFY(!w->BlinkTimer->isActive());
        w->BlinkLight();
        QCOMPARE(w->SwitchButtonTag, 1);

        // With the scroll lock on, even the active window lights up.
        w->ShowWindow();
        QVERIFY(!w->Activity);
        w->ScrollLockButton->click();
        QVERIFY(w->ScrollLocked());
        w->AddLine("locked", clBlack, true, true);
        QVERIFY(w->Activity);
        // Releasing the lock puts the light out.
        w->ScrollLockButton->click();
        QVERIFY(!w->Activity);
    }

    void minimiseHidesAndButtonShowsAgain()
    {
        TMDIChild *w = m_main->Window("#min");
        QVERIFY(!w->IsMdiChild());
        w->SwitchButton->click(); // down: shown
        QVERIFY(w->IsMdiChild());
        QVERIFY(!w->SubWindow->isHidden());
        QVERIFY(w->SubWindow->isMaximized()); // windows start maximised
        QVERIFY(w->SwitchButton->isChecked());

        w->SubWindow->showMinimized();
        settle();
        QVERIFY(w->SubWindow->isHidden());
        QVERIFY(!w->SwitchButton->isChecked());

        w->SwitchButton->click();
        QVERIFY(!w->SubWindow->isHidden());
        QVERIFY(!w->SubWindow->isMinimized());
        QVERIFY(w->IsActiveForm());

        w->SwitchButton->click(); // up: minimised, hidden
        QVERIFY(w->SubWindow->isHidden());
        QVERIFY(!w->SwitchButton->isChecked());
        QVERIFY(!w->IsActiveForm());
    }

    void minimisingTheMaximisedWindowBringsUpTheLastOne()
    {
        TMDIChild *a = m_main->Window("#a");
        TMDIChild *b = m_main->Window("#b");
        TMDIChild *c = m_main->Window("#c");
        a->SwitchButton->click();
        c->SwitchButton->click();
        b->SwitchButton->click();
        QVERIFY(b->IsActiveForm() && b->SubWindow->isMaximized());

        // The window used before takes the place, maximised and active, its button down.
        b->SwitchButton->click();
        QVERIFY(b->SubWindow->isHidden());
        QVERIFY(c->IsActiveForm());
        QVERIFY(c->SubWindow->isMaximized());
        QVERIFY(c->SwitchButton->isChecked());
        QVERIFY(!a->SwitchButton->isChecked());

        // A window in its normal size leaves the others as they are.
        c->SubWindow->showNormal();
        c->MinimizeWindow();
        QVERIFY(!a->SubWindow->isMaximized());
    }

    void firstButtonClickClearsStartUpFlash()
    {
        m_main->StartUpFlash = true;
        settings().WriteBool("Global", "StartUpFlash", true);
        TMDIChild *w = m_main->Window("#f");
        w->SwitchButton->click();
        QVERIFY(!m_main->StartUpFlash);
        QVERIFY(!settings().ReadBool("Global", "StartUpFlash", true));
        QVERIFY(!settings().isModified()); // written to the file
    }

    void applySettings()
    {
        settings().WriteString("Default", "ShowModeWindow", "1");
        settings().WriteString("Default", "ColorBackground", "$E0E0E0");
        settings().WriteString("Default", "ColorText", "$000080");
        settings().WriteString("Default", "UserlistStyle", "<COLPREF>");
        settings().WriteString("Default", "Favorites", "<#a,#b,#c>");
        settings().WriteString("Default", "LocalIP", "<203.0.113.9>");
        settings().WriteString("Default", "Channelfont", "<\"Courier\",\"14\",\"1\",\"1\">");
        TMDIChild *channel = m_main->Window("#s");
        QVERIFY(channel->TopicPanel->isVisibleTo(channel));
        QCOMPARE(channel->TextView->palette().color(QPalette::Base), QColor(0xE0, 0xE0, 0xE0));
        QCOMPARE(channel->InputLine->palette().color(QPalette::Text), QColor(0x80, 0, 0));
        QCOMPARE(channel->NickListTree->palette().color(QPalette::Base), QColor(0xE0, 0xE0, 0xE0));
        QCOMPARE(channel->stdfont.pointSize(), 14);

        TMDIChild *status = m_main->Window("Status");
        status->ApplySettings();
        QCOMPARE(int(m_main->UserlistStyle), 2);
        QCOMPARE(m_main->Connection.LocalAddress, std::string("203.0.113.9"));
        if (m_main->Favoritesbutton)
            QCOMPARE(m_main->Favoritesbutton->text(), QStringLiteral("Favorites (3)"));

        // The lines already shown take a new font size.
        channel->AddLine("before", clBlack, true, true);
        settings().WriteString("Default", "Channelfont", "<\"Courier\",\"9\",\"1\",\"0\">");
        channel->ApplySettings();
        QCOMPARE(channel->TextView->CharFormatAt(2).fontPointSize(), 9.0);
    }

    void pickLocalAddress_data()
    {
        QTest::addColumn<Strings>("addresses");
        QTest::addColumn<std::string>("chosen");
        QTest::newRow("last public wins") << Strings{"192.168.1.5", "203.0.113.1", "198.51.100.7"}
                                          << std::string("198.51.100.7");
        QTest::newRow("only private: the last") << Strings{"10.0.0.1", "192.168.0.2", "172.16.4.4"}
                                                << std::string("172.16.4.4");
        QTest::newRow("172.15 and 172.32 are public") << Strings{"172.15.0.1", "10.1.1.1", "172.32.0.1", "172.20.0.1"}
                                                      << std::string("172.32.0.1");
        QTest::newRow("loopback and link-local never") << Strings{"127.0.0.1", "169.254.3.3"} << std::string();
        QTest::newRow("private beats loopback") << Strings{"10.9.9.9", "127.0.0.1"} << std::string("10.9.9.9");
        QTest::newRow("IPv6 and junk skipped") << Strings{"::1", "fe80::1", "2001:db8::1", "1.2.3", "1.2.3.4.5",
                                                          "256.1.1.1", "a.b.c.d", "", "10.0.0.7"}
                                               << std::string("10.0.0.7");
        QTest::newRow("nothing") << Strings{} << std::string();
    }

    void pickLocalAddress()
    {
        QFETCH(Strings, addresses);
        QFETCH(std::string, chosen);
        QCOMPARE(PickLocalAddress(addresses), chosen);
    }
};

QTEST_MAIN(TestChildWin)
#include "test_childwin.moc"
