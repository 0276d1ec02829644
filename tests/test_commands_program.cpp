// The commands that act on the program itself: settings written and toggled, the command list,
// name look-ups, sounds, pauses, clearing and printing windows, files and folders opened through
// the desktop, ending the program; none of them ever reaches the server.
#include "app/mainform.h"
#include "commands/builtins_program.h"
#include "support/linetakingform.h"
#include "chat/childwin.h"
#include "net/wsocket.h"
#include "platform/sound.h"
#include "shared/textcodec.h"
#include "support/scriptedprompts.h"
#include "support/shownwindow.h"
#include "support/stdstrings.h"
#include "support/tableresolver.h"
#include "support/testhome.h"
#include "support/windowtext.h"

#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QTextDocument>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QtTest>
#include <functional>
#include <memory>

namespace {

// Records the lines that would go to the server and prints into a PDF file when asked to.
class ProgramForm : public LineTakingForm
{
public:
    using LineTakingForm::LineTakingForm;

    // When Sending is set every line goes to it and Sent is left untouched; otherwise only
    // non-empty lines are kept, so the check in cleanup that Sent is empty does not count empty
    // lines.
    void SendLine(const std::string &line) override
    {
        if (Sending) {
            Sending(line);
            return;
        }
        if (!line.empty())
            Sent.push_back(line);
    }
    // Returns null while PdfFile is empty, which the "no printer" row of printFailuresAreReported
    // relies on; otherwise the printer writes a PDF file to PdfFile, so /PRINT can be checked
    // without a real printer.
    std::unique_ptr<QPrinter> MakePrinter() override
    {
        if (PdfFile.isEmpty())
            return nullptr;
        auto printer = std::make_unique<QPrinter>();
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(PdfFile);
        return printer;
    }

    // The lines in the order SendLine received them; cleanup fails the test and shows the first
    // one if any are left.
    std::vector<std::string> Sent;
    // Empty means MakePrinter reports no printer; each test starts with a new form, so it starts
    // empty.
    QString PdfFile;
    // Takes the lines instead of Sent when set: a handler's answer can run a command.
    std::function<void(const std::string &)> Sending;
};

// Catches what the program asks the desktop to open.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    // Every URL passed to handle, in order; init clears it before each test, so a test can compare
    // its size with 1.
    QList<QUrl> opened;
public Q_SLOTS:
    // setUrlHandler in initTestCase looks this slot up by its name as a string, so renaming it
    // breaks the link without a compile error.
    void handle(const QUrl &url) { opened.append(url); }
};

} // namespace

// init creates a new form for each test and cleanup destroys it, while m_home and the file URL
// handler are set up once for the whole run.
class TestCommandsProgram : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestHome> m_home;
    // Recreated in init and reset in cleanup, so windows, settings changes in memory and Sent
    // never carry over from one test to the next.
    std::unique_ptr<ProgramForm> m_form;
    // Set from installScriptedPrompts in init and used only between init and cleanup, while the
    // form it was installed on exists.
    ScriptedPrompts *m_prompts = nullptr;
    UrlCatcher m_urls;

    // The Status window's text as one string, searched with find() for expected messages.
    std::string status() { return windowText(*m_form, "Status"); }
    // FindChatWindow is called with true, and the tests use the result at once for names that are
    // not open yet, such as #a. clearOfAnUnknownWindowCreatesNone therefore checks with
    // findWindow, not with this helper.
    TMDIChild *window(const std::string &name)
    {
        TMDIChild *w = nullptr;
        m_form->FindChatWindow(name, w, true);
        return w;
    }

private Q_SLOTS:
    // Created once, before any form exists.
    void initTestCase()
    {
        m_home = std::make_unique<TestHome>();
        // Every file URL the program opens through QDesktopServices goes to m_urls instead of the
        // desktop, so /DOWNLOADS, /LOGFILES and /EXEC open nothing real and can be checked.
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &m_urls, "handle");
    }
    // Removes the handler so that QDesktopServices keeps no pointer to m_urls once the test object
    // is gone.
    void cleanupTestCase() { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }

    void init()
    {
        m_form = std::make_unique<ProgramForm>();
        // The prompts are installed before the form is shown, so any question asked while the form
        // opens is already scripted.
        m_prompts = installScriptedPrompts(*m_form);
        // Lines are compared without the shipped time stamps.
        m_form->Settings->WriteBool(m_form->Profile.Name, "TimeStamps", false);
        // The form must be shown and exposed at 800 by 600 before any command runs;
        // window("Status") then makes sure the Status window exists for status().
        QVERIFY(showExposed(*m_form, 800, 600));
        window("Status");
        m_urls.opened.clear();
    }
    // Runs after every test, even when the test fails.
    void cleanup()
    {
        // Nothing these commands do is a line for the server.
        QVERIFY2(m_form->Sent.empty(), m_form->Sent.empty() ? "" : m_form->Sent.front().c_str());
        m_form.reset();
        // Restores the default sound player and pause, so that a lambda that captured a test's
        // local variables is never called after that test has ended.
        SetSoundPlayer({});
        SetProgramPause({});
    }

    // ------------------------------------------------------------------ settings
    void setAndToggleWriteTheSettingsFile_data()
    {
        // "<absent>" means the key is deleted and not written again before the command runs.
        QTest::addColumn<QString>("before"); // "<absent>" for no key
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("after");
        QTest::newRow("set as typed") << "0" << "/SET Global ShowToolBar 1" << "1";
        QTest::newRow("set a text in brackets") << "<absent>" << "/SET Global ShowToolBar <a b>" << "<a b>";
        QTest::newRow("toggle on") << "1" << "/TOGGLE Global ShowToolBar" << "0";
        QTest::newRow("toggle off") << "0" << "/TOGGLE Global ShowToolBar" << "1";
        // Toggle turns "1" into "0" and "0" into "1", and a missing key is treated as off, so it
        // becomes "1".
        QTest::newRow("toggle absent") << "<absent>" << "/TOGGLE Global ShowToolBar" << "1";
    }
    void setAndToggleWriteTheSettingsFile()
    {
        QFETCH(QString, before);
        QFETCH(QString, command);
        QFETCH(QString, after);
        // Deleting the key first makes each row start from its own "before" value and not from the
        // previous row's result.
        m_form->Settings->DeleteKey("Global", "ShowToolBar");
        if (before != QLatin1String("<absent>"))
            m_form->Settings->WriteString("Global", "ShowToolBar", before.toStdString());
        m_form->ProcessCommand(CommandText::Own(command.toStdString()));
        QCOMPARE(QString::fromStdString(m_form->Settings->ReadString("Global", "ShowToolBar")), after);
        // The change is in the file at once: a crash or a kill right now loses nothing.
        QVERIFY(!m_form->Settings->isModified());
        QFile file(QString::fromStdString(m_form->Settings->fileName()));
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Both sides are lower-cased, so the key matches however its case is written in the file;
        // the bracketed row expects the text "<a b>" as it was given.
        QVERIFY(file.readAll().toLower().contains("showtoolbar=" + after.toUtf8().toLower()));
    }

    void viewMenuTogglesWriteTheSettingsFile()
    {
        // Writing true and flushing first puts "1" in the file, so reading "0" afterwards proves
        // the menu item wrote its toggle at once.
        QVERIFY(m_form->Settings->WriteBool("Global", "ShowStatusBar", true));
        QVERIFY(m_form->Settings->flush());
        m_form->StatusBarItem->trigger();
        QVERIFY(!m_form->Settings->isModified());
        QFile file(QString::fromStdString(m_form->Settings->fileName()));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll().toLower().contains("showstatusbar=0"));
    }

    // ------------------------------------------------------------------ /HELP
    void helpListsTheTable()
    {
        // Only the part before '>' is listed ("/AAA:NICK"), and each CommandHelp entry matches the
        // command at the same index. It is shown after "* ", with an empty line between entries.
        m_form->CommandList = {"/AAA:NICK>PRIVMSG %%1 :hi", "/BBB", "/HELP"};
        m_form->CommandHelp = {"Greets a nick", "Does nothing", "Lists the commands"};
        window("Status")->ClearText();
        m_form->ProcessCommand("/HELP");
        const QStringList lines = windowLines(*m_form, "Status");
        const QStringList expected{"The following commands are recognized by Tova:",
                                   "/AAA:NICK", "* Greets a nick", "", "/BBB", "* Does nothing", "",
                                   "/HELP", "* Lists the commands"};
        // Only the last lines are compared, because the Status window can hold lines from before
        // the clear, such as the session's opening line.
        QCOMPARE(lines.mid(lines.size() - expected.size()), expected);

        window("Status")->ClearText();
        // With an argument /HELP does not print the command list.
        m_form->ProcessCommand("/HELP JOIN");
        QVERIFY(status().find("recognized") == std::string::npos);
    }

    // ------------------------------------------------------------------ /CLEAR
    void clearEmptiesAWindow_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<bool>("active"); // #a is the active window
        QTest::newRow("named") << "/CLEAR #a" << false;
        QTest::newRow("the active window") << "/CLEAR" << true;
    }
    void clearEmptiesAWindow()
    {
        QFETCH(QString, command);
        QFETCH(bool, active);
        TMDIChild *chan = window("#a");
        chan->AddLine("old line one", clBlack, true, true);
        chan->AddLine("old line two", clBlack, true, true);
        // After the clear this must drop from 5 to 0, together with the old lines.
        chan->PreloadedLines = 5;
        if (active) {
            // The active row waits until #a really is the active form, since /CLEAR without a name
            // acts on whichever window is active.
            chan->ShowWindow();
            QTRY_VERIFY(chan->IsActiveForm());
        }
        m_form->ProcessCommand(CommandText::Own(command.toStdString()));
        // Text 110 and an empty line after it.
        QCOMPARE(chan->TextView->LineCount(), 2);
        const QStringList lines = windowLines(*m_form, "#a");
        QCOMPARE(lines.size(), 1);
        QVERIFY(lines[0].contains(QLatin1String("Session started")));
        QCOMPARE(chan->PreloadedLines, 0);
    }
    void clearOfAnUnknownWindowCreatesNone()
    {
        // findWindow only looks the name up; window() could not be used here.
        m_form->ProcessCommand("/CLEAR #nowhere");
        QVERIFY(!findWindow(*m_form, "#nowhere"));
    }

    // ------------------------------------------------------------------ /SLEEP
    // The waits asked for are recorded instead of waited.
    void sleepWaitsOnlyForAWholeNumber_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QList<qulonglong>>("waits");
        using Waits = QList<qulonglong>;
        // Only plain decimal digits from 0 up to 60000 are accepted; 60001, fractions, signs,
        // trailing text, an overflowing number and an empty value ask for no pause at all.
        QTest::newRow("whole") << "800" << Waits{800};
        QTest::newRow("none") << "0" << Waits{0};
        QTest::newRow("a minute") << "60000" << Waits{60000};
        QTest::newRow("more than a minute") << "60001" << Waits{};
        QTest::newRow("text") << "abc" << Waits{};
        QTest::newRow("fraction") << "800.5" << Waits{};
        QTest::newRow("negative") << "-800" << Waits{};
        QTest::newRow("trailing text") << "800x" << Waits{};
        QTest::newRow("huge") << "99999999999999999999" << Waits{};
        QTest::newRow("missing") << "" << Waits{};
    }
    void sleepWaitsOnlyForAWholeNumber()
    {
        QFETCH(QString, value);
        QFETCH(QList<qulonglong>, waits);
        QList<qulonglong> asked;
        // The lambda records the pause instead of sleeping. It is removed right after the command
        // because it captures the local list asked.
        SetProgramPause([&asked](unsigned long ms) { asked << ms; });
        m_form->ProcessCommand(CommandText::Own("/SLEEP " + value.toStdString()));
        SetProgramPause({});
        QCOMPARE(asked, waits);
    }
    // Without a replacement the pause lasts its time (a lower bound: no machine is too fast). Run
    // by the user (typed, an alias, the login's commands) it waits in a loop of its own, so the
    // program goes on meanwhile: timers run and the socket is read. Run by a server line's
    // handler it blocks: a loop there would handle the lines after that one before it has ended.
    void sleepLetsTheProgramRunUnlessALineIsBeingHandled_data()
    {
        QTest::addColumn<bool>("inHandler");
        QTest::newRow("typed") << false;
        QTest::newRow("from a server line's handler") << true;
    }
    void sleepLetsTheProgramRunUnlessALineIsBeingHandled()
    {
        QFETCH(bool, inHandler);
        bool timerRan = false, ranDuringThePause = false;
        // A zero-delay single shot runs only when an event loop turns, so ranDuringThePause shows
        // whether one turned while /SLEEP was running.
        QTimer::singleShot(0, m_form.get(), [&timerRan] { timerRan = true; });
        QElapsedTimer timer;
        timer.start();
        const auto pause = [&] {
            m_form->ProcessCommand(CommandText::Own("/SLEEP 100"));
            ranDuringThePause = timerRan;
        };
        if (inHandler) {
            // The handler for PING answers with PONG through SendLine. Sending catches that answer
            // and runs /SLEEP from inside the handler, and Sent stays empty.
            m_form->Sending = [&](const std::string &line) {
                QCOMPARE(line, std::string("PONG sleepy"));
                pause();
            };
            m_form->Connection.DispatchServerLine("PING :sleepy");
            // Cleared so later lines are kept in Sent again and the lambda with its captured
            // locals is not called after this test.
            m_form->Sending = {};
        } else {
            pause();
        }
        QVERIFY(timer.elapsed() >= 100);
        QCOMPARE(ranDuringThePause, !inHandler);
        // In both rows the timer must run eventually, once the test's own event loop turns.
        QTRY_VERIFY(timerRan);
    }

    // ------------------------------------------------------------------ sounds
    void playTakesFilesFromTheMediaFolder()
    {
        QTemporaryDir media;
        // Folder settings are stored between angle brackets, as in the other folder tests.
        m_form->Settings->WriteString("Global", "MediaDir", "<" + media.path().toStdString() + ">");
        std::vector<std::string> played;
        // The player reports success only if the file exists. A false result makes the command
        // print its error line.
        SetSoundPlayer([&](const std::string &path) {
            played.push_back(path);
            return QFileInfo::exists(QString::fromStdString(path));
        });
        // Creates an empty ding.wav, so the first /PLAY finds its file.
        QFile(media.filePath("ding.wav")).open(QIODevice::WriteOnly);
        m_form->ProcessCommand("/PLAY ding.wav");
        QCOMPARE(played.size(), size_t(1));
        QCOMPARE(QString::fromStdString(played[0]), media.filePath("ding.wav"));

        // Even a name that climbs with ".." is resolved inside the media folder. The player gets a
        // path under it with no "/../", the file does not exist, and the error appears in the
        // Error colour.
        m_form->ProcessCommand("/PLAY ../../etc/missing.wav");
        QCOMPARE(played.size(), size_t(2));
        QVERIFY(QString::fromStdString(played[1]).startsWith(media.path() + "/"));
        QVERIFY(!QString::fromStdString(played[1]).contains(QLatin1String("/../")));
        QVERIFY(status().find("Cannot play the sound file ../../etc/missing.wav") != std::string::npos);
        QCOMPARE(lastLineColour(*m_form, "Status"), m_form->Profile.NamedColor("Error"));
    }
    void beepPlaysTheBeep()
    {
        std::vector<std::string> played;
        SetSoundPlayer([&](const std::string &path) {
            played.push_back(path);
            return true;
        });
        m_form->ProcessCommand("/BEEP");
        QCOMPARE(played.size(), size_t(1));
        QVERIFY(QString::fromStdString(played[0]).endsWith(QLatin1String("beep.wav")));
    }

    // ------------------------------------------------------------------ /DNS
    // The look-ups are answered by the table below, not by the machine's name server.
    void dnsShowsTheAnswer_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("expected");
        QTest::newRow("forward, IPv4 first") << "irc.test" << "DNS: the address is 127.0.0.7";
        QTest::newRow("forward, IPv6 only") << "six.test" << "DNS: the address is ::1";
        QTest::newRow("reverse") << "127.0.0.7" << "DNS: the host name is irc.test";
        QTest::newRow("reverse without a name") << "127.0.0.9" << "DNS look-up failed: Host not found";
        QTest::newRow("unknown") << "no-such-host.test" << "DNS look-up failed: Host not found";
        QTest::newRow("resolver failing") << "broken.test" << "DNS look-up failed: Name look-up failed";
    }
    void dnsShowsTheAnswer()
    {
        QFETCH(QString, host);
        QFETCH(QString, expected);
        TableResolver resolver({{"irc.test", {"::1", "127.0.0.7"}},
                                {"six.test", {"::1"}},
                                {"127.0.0.7", {"irc.test"}},
                                {"127.0.0.9", {"127.0.0.9"}},
                                {"broken.test", {"!fail"}}});
        // The number of sockets before the command; the look-up socket must be gone again
        // afterwards.
        const qsizetype sockets = m_form->findChildren<TWSocket *>().size();
        m_form->ProcessCommand(CommandText::Own("/DNS " + host.toStdString()));
        QCOMPARE(resolver.asked, QStringList{host});
        // The answer is not in Status when ProcessCommand returns, because the look-up finishes
        // later.
        QVERIFY(status().find(expected.toStdString()) == std::string::npos); // the answer comes later
        QTRY_VERIFY(status().find(expected.toStdString()) != std::string::npos);
        // The look-up socket is gone once its answer has been shown.
        QTRY_COMPARE(m_form->findChildren<TWSocket *>().size(), sockets);
    }

    // ------------------------------------------------------------------ files and folders
    void foldersStayInsideTheirFolder_data()
    {
        QTest::addColumn<QString>("profile");
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("setting"); // the Global folder setting
        QTest::addColumn<QString>("expected"); // relative to that folder
        QTest::addColumn<bool>("created");
        // The path is the folder setting, then the profile name, then the nick. '/' in a nick or
        // profile becomes '_', so "../../x" turns into ".._.._x". Log files gain ".txt"; only
        // download folders are created.
        QTest::newRow("downloads") << "Net" << "/DOWNLOADS" << "DownloadDir" << "Net/" << true;
        QTest::newRow("downloads of a nick") << "Net" << "/DOWNLOADS bob" << "DownloadDir" << "Net/bob" << true;
        QTest::newRow("nick climbing out") << "Net" << "/DOWNLOADS ../../x" << "DownloadDir" << "Net/.._.._x" << true;
        QTest::newRow("profile climbing out") << "../.." << "/DOWNLOADS bob" << "DownloadDir" << ".._../bob" << true;
        QTest::newRow("log folder") << "Net" << "/LOGFILES" << "LogDir" << "Net/" << false;
        QTest::newRow("log file") << "Net" << "/LOGFILES #chan" << "LogDir" << "Net/#chan.txt" << false;
        QTest::newRow("log file climbing out") << "Net" << "/LOGFILES ../../etc/passwd" << "LogDir"
                                               << "Net/.._.._etc_passwd.txt" << false;
    }
    void foldersStayInsideTheirFolder()
    {
        QFETCH(QString, profile);
        QFETCH(QString, command);
        QFETCH(QString, setting);
        QFETCH(QString, expected);
        QFETCH(bool, created);
        QTemporaryDir base;
        m_form->Settings->WriteString("Global", setting.toStdString(), "<" + base.path().toStdString() + ">");
        m_form->Profile.Name = profile.toStdString();
        m_form->ProcessCommand(CommandText::Own(command.toStdString()));
        // Exactly one file URL must be opened, with no second try.
        QCOMPARE(m_urls.opened.size(), 1);
        const QString path = m_urls.opened[0].toLocalFile();
        QCOMPARE(QDir::cleanPath(path), QDir::cleanPath(base.path() + "/" + expected));
        // Whatever the profile or nick, the cleaned path must stay below the base folder.
        QVERIFY(QDir::cleanPath(path).startsWith(base.path() + "/"));
        if (created)
            QVERIFY(QFileInfo(path).isDir());
    }
    // An emptied folder setting is its default folder, never the root.
    void emptyFoldersAreTheirDefault_data()
    {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("command");
        QTest::newRow("downloads") << "DownloadDir" << "<>" << "/DOWNLOADS";
        // Blanks inside the brackets count as empty too.
        QTest::newRow("logs") << "LogDir" << "<  >" << "/LOGFILES #chan";
        QTest::newRow("media") << "MediaDir" << "<>" << "/PLAY ding.wav";
    }
    void emptyFoldersAreTheirDefault()
    {
        QFETCH(QString, setting);
        QFETCH(QString, stored);
        QFETCH(QString, command);
        std::vector<std::string> played;
        SetSoundPlayer([&](const std::string &path) {
            played.push_back(path);
            return true;
        });
        m_form->Settings->WriteString("Global", setting.toStdString(), stored.toStdString());
        m_form->Profile.Name = "Net";
        m_form->ProcessCommand(CommandText::Own(command.toStdString()));
        // /PLAY reports its path through the player, the others through an opened URL; value(0)
        // gives an empty URL when nothing was opened, so the check fails without crashing.
        const QString path = played.empty() ? m_urls.opened.value(0).toLocalFile() : QString::fromStdString(played[0]);
        const QString folder = QString::fromStdString(m_form->Profile.DefaultFolder(setting.toStdString()));
        // The size check rules out a folder of "/" or nothing, which startsWith would accept for
        // any path.
        QVERIFY2(folder.size() > 1 && path.startsWith(folder), qPrintable(path));
    }

    void execOpensTheFile_data()
    {
        QTest::addColumn<QString>("typed"); // %1 is the file's path
        // The file name contains spaces. Bare and quoted, the whole path must be opened as one
        // file. The file is never created, so it does not need to exist to be opened.
        QTest::newRow("bare") << "/EXEC %1";
        QTest::newRow("in quotes") << "/EXEC \"%1\"";
    }
    void execOpensTheFile()
    {
        QFETCH(QString, typed);
        QTemporaryDir dir;
        const QString file = dir.filePath("a b c.txt");
        m_form->ProcessCommand(CommandText::Own(typed.arg(file).toStdString()));
        QCOMPARE(m_urls.opened.size(), 1);
        QCOMPARE(m_urls.opened[0].toLocalFile(), file);
    }

    // ------------------------------------------------------------------ /PRINT
    void printWritesTheWindowsText()
    {
        QTemporaryDir dir;
        // Setting PdfFile makes MakePrinter return a printer that writes a PDF file.
        m_form->PdfFile = dir.filePath("out.pdf");
        window("#a")->AddLine("a line to print", clBlack, true, true);
        m_form->ProcessCommand("/PRINT #a");
        QVERIFY(QFileInfo(m_form->PdfFile).size() > 0);
        QFile pdf(m_form->PdfFile);
        QVERIFY(pdf.open(QIODevice::ReadOnly));
        // A PDF file begins with "%PDF", which shows the printer wrote a real document and not
        // just some bytes.
        QVERIFY(pdf.readAll().startsWith("%PDF"));
    }
    void printFailuresAreReported_data()
    {
        QTest::addColumn<bool>("printer");
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("expected");
        QTest::newRow("no such window") << true << "#none" << "There is no window named #none.";
        QTest::newRow("no printer") << false << "#a" << "The window #a was not printed: no printer is set up.";
    }
    void printFailuresAreReported()
    {
        QFETCH(bool, printer);
        QFETCH(QString, window);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        if (printer)
            m_form->PdfFile = dir.filePath("out.pdf");
        // Makes #a exist, so the "no printer" row fails only because no printer is set up.
        this->window("#a");
        m_form->ProcessCommand(CommandText::Own("/PRINT " + window.toStdString()));
        QVERIFY(status().find(expected.toStdString()) != std::string::npos);
        QCOMPARE(lastLineColour(*m_form, "Status"), m_form->Profile.NamedColor("Error"));
        QVERIFY(!findWindow(*m_form, "#none"));
        // Neither failure may leave an output file behind.
        QVERIFY(!QFileInfo::exists(dir.filePath("out.pdf")));
    }

    // ------------------------------------------------------------------ dialogs
    // The commands that open a dialog of the program's own: closed without a choice, nothing
    // follows (and, as for every command here, no line goes to the server).
    void dialogCommandsOpenTheirDialog_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("dialog"); // its class
        // /PREFERENCES takes a profile in quotes and a number, and still opens the options dialog.
        QTest::newRow("preferences") << "/PREFERENCES \"Default\" 12" << "Toptions";
        QTest::newRow("profiles") << "/PROFILES" << "TProfiles";
        QTest::newRow("new") << "/NEW" << "TWizard";
        QTest::newRow("website") << "/WEBSITE" << "TAboutBox";
    }
    void dialogCommandsOpenTheirDialog()
    {
        QFETCH(QString, command);
        QFETCH(QString, dialog);
        QString shown;
        // Each dialog shown goes to this callback, which records its class and closes it with
        // Rejected.
        m_prompts->answerDialog([&](QDialog &d) {
            shown = QString::fromLatin1(d.metaObject()->className());
            return int(QDialog::Rejected);
        });
        m_form->ProcessCommand(CommandText::Own(command.toStdString()));
        QCOMPARE(shown, dialog);
        // No dialog is left open or unanswered after the command.
        QCOMPARE(m_prompts->pendingDialogs(), size_t(0));
    }

    // ------------------------------------------------------------------ /ABORT
    void abortClosesTheProgram()
    {
        QVERIFY(m_form->isVisible());
        m_form->ProcessCommand("/ABORT");
        // The form may close later than ProcessCommand returns, so the check is retried until it
        // passes or times out.
        QTRY_VERIFY(!m_form->isVisible());
    }
};

// Creates the application and runs every private slot as a test. The moc include is needed because
// the Q_OBJECT classes are declared in this .cpp file.
QTEST_MAIN(TestCommandsProgram)
#include "test_commands_program.moc"
