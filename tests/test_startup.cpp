// The start-up connection (the command-line connection file and the start-up timer), the return
// to the disconnected state, the notify menu's reset and the controls that need a login.
#include "app/mainform.h"
#include "chat/childwin.h"
#include "commands/commandtable.h"
#include "net/wsocket.h"
#include "platform/sound.h"
#include "shared/controlcommand.h"
#include "shared/language.h"
#include "shared/texts.h"
#include "support/builtinrecordingform.h"
#include "support/fakeserver.h"
#include "support/scriptedprompts.h"
#include "support/shownwindow.h"
#include "support/stdstrings.h"
#include "support/testhome.h"
#include "support/windowtext.h"

#include <QAction>
#include <QFile>
#include <QMdiArea>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QtTest>
#include <memory>
#include <set>

// Tests the main form's start-up command choice, its reset to the disconnected state, the notify
// menu reset and the login-dependent controls. Built-in commands are recorded instead of run.
class TestStartup : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestHome> m_home;
    // Recreated in init for each test. Calls collects every command named in RecordedBuiltIns,
    // with its name and parameters, instead of carrying it out.
    std::unique_ptr<BuiltInRecordingForm> m_form;
    // One temporary folder is shared by the whole test case. writeFile overwrites files of the
    // same name from row to row.
    QTemporaryDir m_files;

    // Returns an empty path if the file cannot be opened or is written short. Otherwise it returns
    // the file's full path inside m_files.
    QString writeFile(const QString &name, const QByteArray &content)
    {
        const QString path = m_files.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
            return {};
        return path;
    }

    // Finds a chat window of the form by its name.
    TMDIChild *window(const std::string &name) { return findWindow(*m_form, name); }
    // The text shown in the status window. The start-up and reset tests search it for localized
    // messages.
    std::string statusText() { return windowText(*m_form, "Status"); }

private Q_SLOTS:
    // Unlike init, this runs once, so the whole case shares one TestHome. The sound player is
    // replaced by a lambda that reports success, so nothing is heard.
    void initTestCase()
    {
        m_home = std::make_unique<TestHome>();
        QVERIFY(m_files.isValid());
        SetSoundPlayer([](const std::string &) { return true; });
    }
    // Restores the sound player with an empty function once the case is done.
    void cleanupTestCase() { SetSoundPlayer({}); }

    void init()
    {
        m_form = std::make_unique<BuiltInRecordingForm>();
        // The start-up's commands are recorded instead of carried out.
        m_form->RecordedBuiltIns = {"/NEW", "/PROFILES", "/CONNECTPROFILE", "/PREFERENCES"};
        // Scripted prompts with an empty queue, so any question the form asks is answered
        // negatively and no dialog blocks the test.
        m_form->setPrompts(std::make_unique<ScriptedPrompts>());
        // Rows add their own server profiles and ShowServerWindow value, so any left by an earlier
        // row are removed first.
        m_form->Settings->EraseSection("Servers");
        m_form->Settings->DeleteKey("Global", "ShowServerWindow");
        // The form must be shown and exposed at 800x600 so that the checks of the active window
        // can succeed.
        QVERIFY(showExposed(*m_form, 800, 600));
    }
    void cleanup() { m_form.reset(); }

    // ------------------------------------------------------------------ the connection file
    void readsAConnectionFile_data()
    {
        // The rows show the parsing rules. Keywords match in any case. Only the single separator
        // after the keyword is dropped, so the rest of the value keeps its blanks. A later line
        // replaces an earlier one. Unknown keywords, including TITLEX, are ignored. Only one
        // trailing CR is removed, so "a\r\r\n" gives "a\r".
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QStringList>("values"); // title, server, channel, port
        QTest::newRow("keywords in any case") << QByteArray("title My Net\nSeRvEr irc.example\nCHANNEL #c\nport 6667\n")
                                              << QStringList{"My Net", "irc.example", "#c", "6667"};
        QTest::newRow("Windows line ends") << QByteArray("TITLE a\r\nSERVER b\r\nPORT 7\r\n")
                                           << QStringList{"a", "b", "", "7"};
        QTest::newRow("value keeps its blanks") << QByteArray("TITLE  a  b \nSERVER\n")
                                                << QStringList{" a  b ", "", "", ""};
        QTest::newRow("later line wins, others ignored")
            << QByteArray("TITLE a\n# note\nNICK x\nTITLEX y\nTITLE b") << QStringList{"b", "", "", ""};
        QTest::newRow("empty file") << QByteArray() << QStringList{"", "", "", ""};
        QTest::newRow("only the first CR goes") << QByteArray("TITLE a\r\r\n") << QStringList{"a\r", "", "", ""};
    }
    void readsAConnectionFile()
    {
        QFETCH(QByteArray, content);
        QFETCH(QStringList, values);
        ConnectionFile file;
        // Even an empty file reads successfully and leaves all four values empty.
        QVERIFY(ReadConnectionFile(writeFile("read.tova", content), file));
        QCOMPARE((std::vector<std::string>{file.Title, file.Server, file.Channel, file.Port}), StdStrings(values));
    }

    void aMissingConnectionFileReadsNothing()
    {
        ConnectionFile file;
        file.Title = "old";
        QVERIFY(!ReadConnectionFile(m_files.filePath("none.tova"), file));
        // A failed read still clears the values: Title, set to "old" beforehand, comes back empty.
        QCOMPARE(file.Title, std::string());
        // A folder cannot be read as a connection file, so this also returns false.
        QVERIFY(!ReadConnectionFile(m_files.path(), file)); // a folder
    }

    // ------------------------------------------------------------------ the start-up timer
    void startUpRunsTheRightCommand_data()
    {
        // Each row gives the saved profiles, the ShowServerWindow setting, how the file is passed,
        // the file content, and the single expected command with its parameters.
        QTest::addColumn<QStringList>("profiles");
        QTest::addColumn<int>("showServerWindow"); // -1: not set
        QTest::addColumn<int>("arguments");        // 0, 1 (the file) or 2; -1 a missing file, -2 a folder
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QByteArray>("command"); // "" for none
        QTest::addColumn<QStringList>("params");

        // Taken together, the rows show these rules. Without a file argument, the form runs /NEW
        // when there are no profiles, /PROFILES when there are, and nothing when the profile list
        // is switched off. Two arguments count as none. A file whose title is unknown opens /NEW
        // with the values in the order title, server, port, channel. A known title, matched in any
        // case, runs /CONNECTPROFILE with the title as written in the file, even when
        // ShowServerWindow is 0.
        const QStringList none;
        QTest::newRow("no profile: the wizard") << none << -1 << 0 << QByteArray() << QByteArray("/NEW") << none;
        QTest::newRow("profiles: the profile list") << QStringList{"Net"} << -1 << 0 << QByteArray()
                                                    << QByteArray("/PROFILES") << none;
        QTest::newRow("profile list switched off") << QStringList{"Net"} << 0 << 0 << QByteArray() << QByteArray()
                                                   << none;
        QTest::newRow("two arguments are like none") << QStringList{"Net"} << 1 << 2 << QByteArray("TITLE Net\n")
                                                     << QByteArray("/PROFILES") << none;
        QTest::newRow("unknown title: the wizard with the values")
            << QStringList{"Net"} << -1 << 1 << QByteArray("title Other\nserver irc.example\n") << QByteArray("/NEW")
            << QStringList{"Other", "irc.example", "", ""};
        QTest::newRow("every value, in wizard order")
            << none << -1 << 1 << QByteArray("CHANNEL #c\r\nPORT 6667\r\nSERVER s\r\nTITLE t\r\n") << QByteArray("/NEW")
            << QStringList{"t", "s", "6667", "#c"};
        QTest::newRow("known title in another case") << QStringList{"My Net"} << 0 << 1
                                                     << QByteArray("TITLE my NET\r\n") << QByteArray("/CONNECTPROFILE")
                                                     << QStringList{"my NET"};
        // Quotes, ";;", %%NICKNAME%% and backslashes arrive unchanged as separate parameters; they
        // are never read as command text.
        QTest::newRow("values are data") << none << -1 << 1
                                         << QByteArray("TITLE a\"b;;/QUIT\nSERVER %%NICKNAME%%\nPORT :1 2\nCHANNEL \\001")
                                         << QByteArray("/NEW") << QStringList{"a\"b;;/QUIT", "%%NICKNAME%%", ":1 2", "\\001"};
        QTest::newRow("known title with ;; is data") << QStringList{"a;;b"} << -1 << 1 << QByteArray("TITLE A;;B")
                                                     << QByteArray("/CONNECTPROFILE") << QStringList{"A;;B"};
        // A file that cannot be read is named in the status window; the start goes on as without one.
        QTest::newRow("missing file: the profile list") << QStringList{"Net"} << -1 << -1 << QByteArray()
                                                        << QByteArray("/PROFILES") << none;
        // A missing file behaves as if no file was given, and the status window also gets the
        // unreadable-file message.
        QTest::newRow("missing file, no profile: the wizard") << none << -1 << -1 << QByteArray()
                                                              << QByteArray("/NEW") << none;
        QTest::newRow("a folder: nothing more") << QStringList{"Net"} << 0 << -2 << QByteArray() << QByteArray()
                                                << none;
    }
    void startUpRunsTheRightCommand()
    {
        QFETCH(QStringList, profiles);
        QFETCH(int, showServerWindow);
        QFETCH(int, arguments);
        QFETCH(QByteArray, file);
        QFETCH(QByteArray, command);
        QFETCH(QStringList, params);

        // Each profile is saved as a key of the Servers section, with its own name as the value.
        for (const QString &p : profiles)
            m_form->Profile.WriteSetting("Servers", p.toStdString(), p.toStdString());
        if (showServerWindow >= 0)
            m_form->Settings->WriteBool("Global", "ShowServerWindow", showServerWindow != 0);
        // The file is written even for 0 and 2 arguments. With 0 it is simply not passed; with 2
        // it is passed twice, and both cases count as no argument.
        const QString path = arguments == -1   ? m_files.filePath("missing.tova")
                             : arguments == -2 ? m_files.path()
                                               : writeFile("start.tova", file);
        if (arguments < 0 || arguments == 1)
            m_form->Arguments = QStringList{path};
        else if (arguments == 2)
            m_form->Arguments = QStringList{path, path};
        else
            m_form->Arguments.clear();

        // The timer is started and then FinishStartUp is called directly. The check after it shows
        // that FinishStartUp stops the timer, so it cannot fire again later.
        m_form->StartUpTimer->start();
        m_form->FinishStartUp();
        QVERIFY(!m_form->StartUpTimer->isActive());

        if (command.isEmpty()) {
            QVERIFY(m_form->Calls.empty());
        } else {
            QCOMPARE(m_form->Calls.size(), size_t(1));
            QCOMPARE(m_form->Calls[0].Name, command.toStdString());
            QCOMPARE(m_form->Calls[0].Params, StdStrings(params));
        }
        // The status window is open, in front, and says "not connected".
        TMDIChild *status = window("Status");
        // Every row, whatever its command, ends with the status window open, active and showing
        // the not-connected name, and with no other chat window.
        QVERIFY(status);
        QTRY_VERIFY(status->IsActiveForm());
        QCOMPARE(status->ServerName, m_form->Profile.Lang(Text::NotConnected));
        QCOMPARE(m_form->ChatWindows().size(), size_t(1));
        // The unreadable-file message is expected exactly for the missing file and the folder, the
        // negative argument values.
        const std::string unreadable = m_form->Profile.Lang(Text::ConnectionFileUnreadable, path.toStdString());
        QCOMPARE(statusText().find(unreadable) != std::string::npos, arguments < 0);
    }

    void theStartUpTimerFiresOnce()
    {
        m_form->Arguments.clear();
        // Here the real timer runs. QTRY waits for its first command, and the 300 ms wait then
        // shows that no second one follows.
        m_form->StartUpTimer->start();
        QTRY_COMPARE(m_form->Calls.size(), size_t(1));
        QCOMPARE(m_form->Calls[0].Name, std::string("/NEW"));
        QVERIFY(!m_form->StartUpTimer->isActive());
        QTest::qWait(300);
        QCOMPARE(m_form->Calls.size(), size_t(1));
    }

    // ------------------------------------------------------------------ back to disconnected
    void resetReturnsEverythingToTheDisconnectedState()
    {
        // A local fake server gives the socket a real connection for the reset to close.
        FakeServer server;
        QVERIFY(server.start());
        m_form->Connection.ServerSocket->Addr = "127.0.0.1";
        m_form->Connection.ServerSocket->Port = server.portText();
        QVERIFY(m_form->Connection.ServerSocket->Connect());
        QTRY_VERIFY(m_form->Connection.ServerConnected());
        QVERIFY(server.waitForConnections(1));

        // A connected, logged-in state.
        m_form->Connection.Online = m_form->Connection.Registered = m_form->Connection.IsAway = m_form->WhoisCapture = true;
        // These fields, the menu checks and the buttons below are all set to non-default values,
        // so each one the reset restores is visible in the checks that follow.
        m_form->Connection.WatchSupported = true;
        m_form->Profile.Name = "Net";
        m_form->Connection.CurrentNick = "me";
        m_form->Connection.UserModes = "+i";
        m_form->Connection.NotifyOnline = {"bob"};
        m_form->Connection.WatchedNicks = {"bob"};
        m_form->Connection.HeldLines = {":x PRIVMSG me :hi"};
        m_form->Connection.ReconnectTicks = 5;
        m_form->Connection.QuitTimeoutTicks = 3;
        m_form->Connection.NotifyTicks = m_form->Connection.LagTicks = 9;
        m_form->Connection.OnlineSeconds = 100;
        m_form->Connection.PendingUserhost = 2;
        m_form->Connection.DisconnectRequested = 2;
        m_form->Connection.ChanTypes = "#&!+";
        m_form->Connection.NetworkName = "othernet";
        m_form->Connection.NickLen = 30;
        // A wider prefix and mode set than the defaults, which the reset must replace with
        // "(ov)@+" and "b,k,l,imnpst".
        m_form->Connection.Prefix = SplitPrefixSpec("(qaohv)~&@%+");
        m_form->Connection.ChanModes = SplitChanModes("beI,k,l,imnpstr");
        for (QAction *item : {m_form->InvisibleItem, m_form->WallopsItem, m_form->ServerNoticesItem, m_form->AwayItem})
            item->setChecked(true);
        m_form->stopbutton->show();
        m_form->Connectbutton->hide();
        // With Registered true this enables the login-dependent controls, so the reset's disabling
        // of Notifybutton and LogFilesItem can be seen.
        m_form->UpdateConnectedControls();
        m_form->NotifyMenu->addAction(QStringLiteral("bob"));
        TMDIChild *w = nullptr;
        // The final true lets FindChatWindow create each missing window. Together with the status
        // window this makes the five windows counted below.
        for (const char *name : {"#c", "bob", "!peer", "&local"})
            m_form->FindChatWindow(name, w, true);
        m_form->ShowStatus("marker before the reset", clBlack);
        QCOMPARE(m_form->ChatWindows().size(), size_t(5));

        // A close of the socket leads back into the reset, as the connection's own handling does.
        int reentered = 0;
        // Closing the socket calls ResetToDisconnected again from inside the running reset. The
        // reset must survive this, and the count of 1 shows the close was signalled only once.
        connect(m_form->Connection.ServerSocket, &TWSocket::OnSessionClosed, m_form.get(), [&](int) {
            ++reentered;
            m_form->ResetToDisconnected();
        });
        m_form->ResetToDisconnected();
        QCOMPARE(reentered, 1);

        // The socket is closed, and the fake server sees the disconnect.
        QCOMPARE(m_form->Connection.ServerSocket->State(), int(wsClosed));
        QVERIFY(server.waitForDisconnect());
        QVERIFY(!m_form->Connection.Online);
        QVERIFY(!m_form->Connection.Registered);
        QVERIFY(!m_form->Connection.IsAway);
        QVERIFY(!m_form->WhoisCapture);
        QVERIFY(!m_form->Connection.WatchSupported);
        // The profile name and all server-given settings return to their defaults, and the tick
        // counters return to -1, 1 or 0.
        QCOMPARE(m_form->Profile.Name, std::string("Default"));
        QCOMPARE(m_form->Connection.UserModes, std::string());
        QVERIFY(m_form->Connection.NotifyOnline.empty());
        QVERIFY(m_form->Connection.WatchedNicks.empty());
        QVERIFY(m_form->Connection.HeldLines.empty());
        QCOMPARE(m_form->Connection.ReconnectTicks, -1);
        QCOMPARE(m_form->Connection.QuitTimeoutTicks, -1);
        QCOMPARE(m_form->Connection.NotifyTicks, 1);
        QCOMPARE(m_form->Connection.LagTicks, 1);
        QCOMPARE(m_form->Connection.OnlineSeconds, 0);
        QCOMPARE(m_form->Connection.PendingUserhost, 0);
        QCOMPARE(m_form->Connection.DisconnectRequested, 0);
        QCOMPARE(m_form->Connection.ChanTypes, std::string("#&"));
        QCOMPARE(m_form->Connection.NetworkName, std::string("generic"));
        QCOMPARE(m_form->Connection.NickLen, 9);
        QCOMPARE(m_form->Connection.Prefix, SplitPrefixSpec("(ov)@+"));
        QCOMPARE(m_form->Connection.ChanModes, SplitChanModes("b,k,l,imnpst"));
        // With ChanTypes back to "#&", a name starting with '!' is no longer a channel name.
        QVERIFY(!m_form->Connection.IsChannelName("!x")); // the tests of channel names follow the defaults again
        for (QAction *item : {m_form->InvisibleItem, m_form->WallopsItem, m_form->ServerNoticesItem, m_form->AwayItem})
            QVERIFY(!item->isChecked());
        QVERIFY(m_form->stopbutton->isHidden());
        QVERIFY(!m_form->Connectbutton->isHidden());
        QVERIFY(!m_form->Notifybutton->isEnabled());
        QVERIFY(!m_form->LogFilesItem->isEnabled());
        // Only the edit item and its separator remain in the notify menu, as ResetNotifyMenu
        // leaves it.
        QCOMPARE(m_form->NotifyMenu->actions().size(), 2);
        QCOMPARE(m_form->TrayText, QStringLiteral("NC"));
        QCOMPARE(m_form->TextTrayIcon->toolTip().toStdString(), m_form->Profile.Lang(Text::TrayNotConnected));

        // Only the status window stays, and closing the others told nobody anything.
        QTRY_COMPARE(m_form->ChatWindows().size(), size_t(1));
        TMDIChild *status = window("Status");
        QVERIFY(status);
        QCOMPARE(status->ServerName, m_form->Profile.Lang(Text::NotConnected));
        const std::string text = statusText();
        // The status text is printed if this check fails, to show which message appeared.
        QVERIFY2(text.find(m_form->Profile.Lang(Text::LineNotSent)) == std::string::npos, text.c_str());
        // The form stays visible, unlike the quitting case that follows.
        QVERIFY(m_form->isVisible());
    }

    void resetWhileQuittingClosesTheWindow()
    {
        m_form->Connection.Quitting = true;
        // With Quitting set, the reset ends by hiding the main form.
        m_form->ResetToDisconnected();
        QVERIFY(!m_form->isVisible());
    }

    void resetWithoutASocket()
    {
        // A closed socket is left alone and the reset still completes.
        m_form->Connection.Registered = true;
        // No connection was made, so the socket is already closed. The reset still clears
        // Registered.
        m_form->ResetToDisconnected();
        QVERIFY(!m_form->Connection.Registered);
        QCOMPARE(m_form->Connection.ServerSocket->State(), int(wsClosed));
    }

    void notifyMenuKeepsOnlyItsEditItem()
    {
        // Three extra nick items that the reset must remove.
        for (int i = 0; i < 3; ++i)
            m_form->NotifyMenu->addAction(QStringLiteral("nick%1").arg(i));
        m_form->ResetNotifyMenu();
        // Calling it twice adds no second edit item or separator, so the reset does not depend on
        // the menu's earlier contents.
        m_form->ResetNotifyMenu(); // twice: still one item and one separator
        const QList<QAction *> items = m_form->NotifyMenu->actions();
        QCOMPARE(items.size(), 2);
        QCOMPARE(items[0]->text().toStdString(), m_form->Profile.Lang(Text::EditNotifyList));
        // The hint holds %%PROFILE%%, not a name. It is filled in when the item is clicked, so the
        // name set after the reset ("My Net") is the one used, and it arrives as a single
        // parameter with page "8".
        QCOMPARE(ControlHint(items[0]), std::string(".|/PREFERENCES \"%%PROFILE%%\" 8"));
        QVERIFY(items[1]->isSeparator());

        // Its click opens the options of the current profile on page 8.
        m_form->Profile.Name = "My Net";
        items[0]->trigger();
        QCOMPARE(m_form->Calls.size(), size_t(1));
        QCOMPARE(m_form->Calls[0].Name, std::string("/PREFERENCES"));
        QCOMPARE(m_form->Calls[0].Params, (std::vector<std::string>{"My Net", "8"}));
    }

    void controlsFollowTheLogin()
    {
        // Every control that depends on the login, checked together after each call of
        // UpdateConnectedControls.
        const auto controls = [this] {
            return std::vector<QObject *>{m_form->ModeBarItem,     m_form->LogFilesItem, m_form->DownloadsItem,
                                          m_form->FileTransfersItem, m_form->Notifybutton, m_form->files_none,
                                          m_form->files_in,          m_form->files_out,    m_form->downloadsbutton,
                                          m_form->Favoritesbutton};
        };
        // Actions report their own enabled state. Any other object in the list is treated as a
        // QWidget.
        const auto enabled = [](QObject *o) {
            if (auto *a = qobject_cast<QAction *>(o))
                return a->isEnabled();
            return static_cast<QWidget *>(o)->isEnabled();
        };
        m_form->Connection.Registered = true;
        m_form->UpdateConnectedControls();
        for (QObject *o : controls())
            QVERIFY2(enabled(o), qPrintable(o->objectName()));
        m_form->Connection.Registered = false;
        m_form->UpdateConnectedControls();
        for (QObject *o : controls())
            QVERIFY2(!enabled(o), qPrintable(o->objectName()));

        // A change of the active chat window runs it too.
        m_form->Connection.Registered = true;
        // Registered is set without calling UpdateConnectedControls here. Only activating a new
        // window should enable the controls.
        TMDIChild *w = nullptr;
        m_form->FindChatWindow("bob", w, true);
        // Showing the created "bob" window makes it active, and QTRY waits until the activation
        // has updated the controls.
        w->ShowWindow();
        QTRY_VERIFY(m_form->Notifybutton->isEnabled());
    }
};

QTEST_MAIN(TestStartup)
#include "test_startup.moc"
