// Program start, the main window's frame and its hint commands, window geometry, the command
// table and the program lock.
#include "app/caretblink.h"
#include "app/mainform.h"
#include "chat/childwin.h"
#include "platform/screenplace.h"
#include "platform/singleinstance.h"
#include "shared/controlcommand.h"
#include "shared/language.h"
#include "shared/paths.h"
#include "shared/textcodec.h"
#include "shared/texts.h"
#include "support/recordingmainform.h"
#include "support/scriptedprompts.h"
#include "support/shownwindow.h"
#include "support/fakeserver.h"
#include "support/testfiles.h"
#include "support/testhome.h"
#include "support/windowtext.h"
#include "support/wire.h"

#include <QDir>
#include <QFile>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QDialog>
#include <QListWidget>
#include <QStyleHints>
#include <QLockFile>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <QtTest>
#include <limits>
#include <memory>
#include <stdexcept>

namespace {

// A main window whose commands are recorded instead of run.
class RecordingForm : public TMainForm
{
public:
    // Each command the form hands to ProcessCommand, in the order received. Tests compare this
    // list with the exact commands a control should produce. A control that runs nothing leaves it
    // empty.
    std::vector<std::string> commands;
    // When set, ProcessCommand still records the command and then throws.
    // aFailingCommandIsReportedNotThrown uses this to check that a click turns the exception into
    // an error message instead of letting it escape.
    bool failCommands = false;
    // Counts calls to StartProgramInstance. The "new session" row expects 1 and every other
    // control expects 0.
    int instances = 0;
    // Counts the request instead of starting another program. It returns true, so the form
    // proceeds as if the start succeeded.
    bool StartProgramInstance() override
    {
        ++instances;
        return true;
    }
    // The text is pushed before the optional throw, so a failing command still appears once in
    // commands; aFailingCommandIsReportedNotThrown checks for a size of 1.
    void ProcessCommand(const CommandText &command) override
    {
        commands.push_back(command.text());
        if (failCommands)
            throw std::runtime_error("the command failed");
    }
};

// Ends every line with "\n", the last one too, so the result can be compared with the byte-array
// columns of commandTable. For example, {"", "/A"} gives "\n/A\n", and an empty vector gives an
// empty string.
std::string joined(const std::vector<std::string> &lines)
{
    std::string result;
    for (const std::string &line : lines)
        result += line + "\n";
    return result;
}

// The environment of the program started by a test: home folders of its own, no display.
QProcessEnvironment ProgramEnvironment(const QString &home)
{
    // Starts from the system environment so PATH and the rest stay usable. It then points HOME and
    // the three XDG folders into the given folder, so the started program writes its settings
    // under home/.config, where twoInstancesRunSideBySide looks for them. The offscreen platform
    // lets the program run without a display.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return env;
}

// Where a stored place is expected along a side: the window's frame at the area's left or top
// edge, or at its right or bottom edge.
constexpr int AtEdge = std::numeric_limits<int>::min();
// Neither the smallest nor the largest int can be a real coordinate on a screen, so the data rows
// can use them as markers. storedPlaceLiesInsideTheAreaForWindows compares the reckoned frame edge
// instead of the stored value when it meets one.
constexpr int AtFarEdge = std::numeric_limits<int>::max();

} // namespace

// init gives every test a fresh TestHome and cleanup drops it. Settings files, folders and
// language files therefore never carry over from one test to the next.
class TestMainForm : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestHome> m_home;

    // The settings file inside the current test home. writeIni puts it in place before a form is
    // built, and storedInteger reads it back after the form has written it.
    QString iniPath() const { return m_home->settingsFile(); }
    // Puts a settings file in place before the program starts.
    void writeIni(const QByteArray &text) { QVERIFY(writeFile(iniPath(), text)); }
    // Opens a new SettingsStore on the file rather than using a form's store, so a value found
    // here proves it reached the disk. The default -12345 makes an absent key fail a comparison
    // instead of passing as 0.
    int storedInteger(const char *key)
    {
        SettingsStore store(fromQ(iniPath()));
        return store.ReadInteger("Global", key, -12345);
    }
    // Everything shown in the Status chat window. Start problems such as folders that could not be
    // made or unreadable files are reported there.
    static std::string statusText(TMainForm &form) { return windowText(form, "Status"); }

private Q_SLOTS:
    // A fresh home per test function, and per data row for data-driven tests.
    void init() { m_home = std::make_unique<TestHome>(); }
    void cleanup() { m_home.reset(); }

    // ------------------------------------------------------------ program start

    void firstStartOfANewUser()
    {
        // Both folders are expected with a trailing slash, as the form's folder fields are
        // compared with these strings.
        const QString config = m_home->configDir() + QStringLiteral("/Tovarel/");
        const QString documents = m_home->documentsDir() + QStringLiteral("/Tovarel/");
        // The config folder must not exist yet, so everything the assertions below find in it was
        // made by the form's constructor.
        QVERIFY(!QFileInfo::exists(config));

        // Construction alone does the start work checked below: folders, the settings copy, the
        // language file and the command table. The window is only shown later.
        TMainForm form;
        QCOMPARE(form.ConfigDir, fromQ(config));
        QCOMPARE(form.DocumentsDir, fromQ(documents));
        // The data and program folders come from build-time macros, cleaned of any "/./" or
        // doubled slashes and given one trailing slash.
        QCOMPARE(form.DataDir, fromQ(QDir::cleanPath(QStringLiteral(TOVA_DATA_DIR))) + "/");
        QCOMPARE(form.Folders.ProgramDir, fromQ(QDir::cleanPath(QStringLiteral(TOVA_BIN_DIR))) + "/");
        QVERIFY(!form.TempDir.empty() && form.TempDir.back() == '/');

        // The default settings were copied and completed with the two folders.
        const QByteArray ini = readFile(iniPath());
        // ColorText occurs in the shipped defaults, so finding it shows the defaults were copied.
        // anExistingSettingsFileIsKept checks the opposite case.
        QVERIFY(ini.contains("ColorText="));
        QCOMPARE(form.Profile.ReadSetting("Global", "DownloadDir"), fromQ(documents) + "Downloads/");
        QCOMPARE(form.Profile.ReadSetting("Global", "LogDir"), fromQ(documents) + "Logfiles/");
        // In the file the value is wrapped in angle brackets, as in
        // DownloadDir=</home/.../Downloads/>, while ReadSetting on the line above returns it
        // without them.
        QVERIFY(ini.contains("DownloadDir=<" + documents.toUtf8() + "Downloads/>"));
        QVERIFY(ini.contains("LogDir=<" + documents.toUtf8() + "Logfiles/>"));
        QVERIFY(QFileInfo(documents + QStringLiteral("Downloads")).isDir());
        QVERIFY(QFileInfo(documents + QStringLiteral("Logfiles")).isDir());
        // A positive age shows the form noted the settings file it just wrote.
        QVERIFY(form.SettingsFileAge > 0);

        // "not connected" in the title matches the start state checked below: no activation yet
        // and not quitting.
        QCOMPARE(form.windowTitle(), QStringLiteral("Tova - not connected"));
        QVERIFY(form.Language->Loaded());
        QCOMPARE(form.Profile.Name, std::string("Default"));
        // Defaults used before any server reports its own channel types and nick length.
        QCOMPARE(form.Connection.ChanTypes, std::string("#&"));
        QCOMPARE(form.Connection.NickLen, 9);
        QVERIFY(form.Connection.FirstActivation);
        QVERIFY(!form.Connection.Quitting);
        // The stock command table is loaded from the program folder.
        QVERIFY(std::any_of(form.CommandList.begin(), form.CommandList.end(),
                            [](const std::string &entry) { return entry.rfind("/QUIT", 0) == 0; }));
        // CommandHelp runs parallel to CommandList, one help string per entry at the same index,
        // even where the help is empty.
        QCOMPARE(form.CommandHelp.size(), form.CommandList.size());

        // Shown: the status window comes up although no activation arrives.
        form.show();
        // Filled by FindChatWindow when a window of that name exists.
        TMDIChild *status = nullptr;
        // QTRY because the status window is made from the event loop after show, not inside show
        // itself.
        QTRY_VERIFY(form.FindChatWindow("Status", status, false));
        QCOMPARE(status->Kind(), wkStatus);
        // Opening the status window at start must not raise the activity flag that new chat
        // traffic sets.
        QVERIFY(!form.Connection.NewActivity); // opening it at start is no news
        // No start problem was reported, since each report contains "could not".
        QVERIFY(statusText(form).find("could not") == std::string::npos);
    }

    // The shipped [Default] is the base of every new profile: such a profile answers the common
    // CTCP requests (a few seconds apart per host), completes nicks, stamps lines, reconnects after
    // a delay, paces its sending and polls its friends. A profile without those keys reads them as
    // off and 0.
    void aNewProfileStartsFromTheShippedDefaults()
    {
        // The queued lines stay in SendQueue instead of going to a server, so the CTCP replies
        // below can be read back.
        RecordingMainForm form; // keeps the queued lines
        // Fresh is a copy of the shipped Default section. Switching Profile.Name makes ProfileBool
        // and SendBudget read that section.
        form.Profile.CopyProfile("Default", "Fresh");
        form.Profile.Name = "Fresh";
        // Each key must read true even with a default of false, so the value really comes from the
        // copied section.
        for (const char *key : {"EnableVersionReply", "EnablePingReply", "EnableTimeReply", "EnableClientInfoReply",
                                "NickCompletion", "TimeStamps", "ReconnectOnDisconnect", "EnableFloodProtection",
                                "EnableNotify"})
            QVERIFY2(form.Profile.ProfileBool(key, false), key);
        // The delay is stored in milliseconds; the range 1000..10000 allows any value of one to
        // ten seconds.
        const int ctcpDelay = form.Settings->ReadInteger("Fresh", "CTCPDelay", 0);
        QVERIFY2(ctcpDelay >= 1000 && ctcpDelay <= 10000, "a few seconds, in milliseconds");
        QVERIFY(form.Settings->ReadInteger("Fresh", "ReconnectDelay", 0) > 0);
        // A positive budget means sending is paced, the effect of EnableFloodProtection.
        QVERIFY(form.Connection.SendBudget() > 0);
        QVERIFY(form.Settings->ReadInteger("Fresh", "NotifyInterval", 0) > 0);

        // The four requests from four hosts are answered; TIME with the date and time filled in.
        form.Connection.CurrentNick = "me";
        // CTCP requests are wrapped in \1 bytes at both ends of the PRIVMSG text.
        const std::string ctcp(1, '\1');
        const char *words[] = {"VERSION", "PING 42", "TIME", "CLIENTINFO"};
        for (const char *word : words) {
            // The first four letters of each word give distinct hosts, VERS.example, PING.example,
            // TIME.example and CLIE.example, so the per-host delay does not suppress any of the
            // four replies.
            const std::string host = std::string(word, 4) + ".example";
            // For PING 42 this builds "me :\1PING 42\1", a private message to our nick "me".
            const std::string params = "me :" + ctcp + word + ctcp;
            feedLine(form, ":bob!u@" + host + " PRIVMSG " + params);
        }
        // Copied into a vector so the replies can be indexed in the order they were queued.
        const std::vector<std::string> sent(form.Connection.SendQueue.begin(), form.Connection.SendQueue.end());
        QCOMPARE(sent.size(), size_t(4));
        // Only the prefix is fixed; the rest of the version reply is not checked.
        QVERIFY(sent[0].starts_with("NOTICE bob :\1VERSION Tovarel"));
        QCOMPARE(sent[1], std::string("NOTICE bob :\1PING 42\1"));
        // The reply must hold a time such as 9:05 or 14:30, and no '%' may appear anywhere in it,
        // so a format directive left unexpanded fails the match.
        QVERIFY2(QRegularExpression(QStringLiteral("^NOTICE bob :\x01TIME [^%]*\\d\\d?:\\d\\d[^%]*\x01$"))
                     .match(toQ(sent[2])).hasMatch(), sent[2].c_str());
        // CLIENTINFO lists the supported requests, starting with ACTION.
        QVERIFY(sent[3].starts_with("NOTICE bob :\1CLIENTINFO ACTION"));

        // No Bare section exists, so every key falls back to its default of false and the send
        // budget to 0.
        form.Profile.Name = "Bare";
        for (const char *key : {"EnableVersionReply", "EnablePingReply", "EnableTimeReply", "EnableClientInfoReply",
                                "NickCompletion", "TimeStamps", "ReconnectOnDisconnect", "EnableFloodProtection",
                                "EnableNotify"})
            QVERIFY2(!form.Profile.ProfileBool(key, false), key);
        QCOMPARE(form.Connection.SendBudget(), 0);
    }

    // A file already in place is used as it is and not merged with the shipped defaults.
    void anExistingSettingsFileIsKept()
    {
        writeIni("[Global]\nShowToolBar=0\nMine=<kept>\n");
        TMainForm form;
        QCOMPARE(form.Profile.ReadSetting("Global", "Mine"), std::string("kept"));
        // ColorText is in the shipped defaults only, so its absence shows nothing was added to the
        // user's file.
        QVERIFY(!readFile(iniPath()).contains("ColorText"));
    }

    // Two keys times five cases make ten rows. The fallback is the folder name below the documents
    // folder that replaces a rejected value.
    void foldersKeptOrReplaced_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("stored"); // "HOME" stands for the test's home folder
        QTest::addColumn<bool>("kept");
        QTest::addColumn<QString>("fallback");
        // Each key gets the same five cases; only the fallback folder differs.
        for (const char *key : {"DownloadDir", "LogDir"}) {
            const QString fallback = QString::fromLatin1(key) == QLatin1String("DownloadDir")
                                         ? QStringLiteral("Downloads/")
                                         : QStringLiteral("Logfiles/");
            const QByteArray k(key);
            // Only an existing, writable folder is kept. A missing one, an empty value, a path
            // that is a file, or no key at all are replaced.
            QTest::newRow(k + ": writable folder kept") << key << "HOME/mine/" << true << fallback;
            QTest::newRow(k + ": missing folder replaced") << key << "HOME/gone/" << false << fallback;
            QTest::newRow(k + ": empty replaced") << key << "" << false << fallback;
            QTest::newRow(k + ": a file replaced") << key << "HOME/afile/" << false << fallback;
            QTest::newRow(k + ": absent replaced") << key << "ABSENT" << false << fallback;
        }
    }
    void foldersKeptOrReplaced()
    {
        QFETCH(QString, key);
        QFETCH(QString, stored);
        QFETCH(bool, kept);
        QFETCH(QString, fallback);
        // "mine" is the writable folder, and "afile" is a plain file standing where a folder is
        // expected.
        QVERIFY(QDir(m_home->path()).mkpath(QStringLiteral("mine")));
        QVERIFY(writeFile(m_home->path() + QStringLiteral("/afile"), "x"));
        // Turns the HOME placeholder into this test's real home path.
        stored.replace(QStringLiteral("HOME"), m_home->path());
        // For the ABSENT row no settings file is written at all, so the key is missing entirely
        // and the form starts from the shipped defaults.
        if (stored != QLatin1String("ABSENT"))
            writeIni("[Global]\n" + key.toUtf8() + "=<" + stored.toUtf8() + ">\n");

        TMainForm form;
        const std::string value = form.Profile.ReadSetting("Global", fromQ(key));
        // A kept value comes back exactly as stored, including its trailing slash.
        if (kept) {
            QCOMPARE(value, fromQ(stored));
        } else {
            // A replaced value becomes the documents folder plus Downloads/ or Logfiles/, and that
            // folder must exist.
            QCOMPARE(value, form.DocumentsDir + fromQ(fallback));
            QVERIFY(QFileInfo(toQ(value)).isDir());
            // Written to the file at once.
            SettingsStore store(fromQ(iniPath()));
            QCOMPARE(store.ReadSetting("Global", fromQ(key)), value);
        }
    }

    // Reports each folder that could not be made and carries on with the start.
    void aFolderThatCannotBeMadeIsReported()
    {
        // A file stands where the documents folder should be: nothing can be made below it.
        QVERIFY(QDir(m_home->documentsDir()).removeRecursively());
        // A file at the documents path makes both the documents folder and its Downloads folder
        // impossible to create.
        QVERIFY(writeFile(m_home->documentsDir(), "not a folder"));
        TMainForm form;
        const std::string shown = statusText(form);
        // One report for the documents folder and a second for Downloads/ below it.
        QVERIFY2(shown.find(form.Profile.Lang(Text::FolderNotCreated, form.DocumentsDir)) != std::string::npos, shown.c_str());
        QVERIFY(shown.find(form.Profile.Lang(Text::FolderNotCreated, form.DocumentsDir + "Downloads/")) != std::string::npos);
        // Start reports do not raise the activity flag.
        QVERIFY(!form.Connection.NewActivity);
        // The settings store and the rest of the start are unaffected.
        QCOMPARE(form.Profile.ReadSetting("Global", "DownloadDir"), form.DocumentsDir + "Downloads/");
        QVERIFY(!form.CommandList.empty());
    }

    // A settings path that cannot be read is reported, and the thing standing there is left
    // untouched.
    void anUnreadableSettingsFileIsReportedAndKept()
    {
        // Something that cannot be read as a file stands where the settings file belongs.
        QVERIFY(QDir().mkpath(iniPath()));
        QVERIFY(writeFile(iniPath() + QStringLiteral("/inside"), "kept"));
        TMainForm form;
        const std::string shown = statusText(form);
        // Only the first ten characters of the message formatted with an empty argument are
        // searched for, so the check does not depend on where the path is inserted. The next line
        // checks the path itself.
        QVERIFY2(shown.find(form.Profile.Lang(Text::SettingsProblem, "").substr(0, 10)) != std::string::npos, shown.c_str());
        QVERIFY(shown.find(fromQ(iniPath())) != std::string::npos);
        // The start goes on with defaults and nothing is written over what stands there.
        QCOMPARE(form.windowTitle(), QStringLiteral("Tova - not connected"));
        QVERIFY(!form.CommandList.empty());
        // The file inside that folder is unchanged, so the form did not remove or overwrite the
        // folder to write its defaults.
        QCOMPARE(readFile(iniPath() + QStringLiteral("/inside")), QByteArray("kept"));
    }

    // RecordingForm keeps the form from running commands while the table is reloaded.
    void missingCommandFilesAreReported()
    {
        RecordingForm form;
        QTemporaryDir program;
        QVERIFY(writeFile(program.filePath(QStringLiteral("commands.txt")), "/ONE#first\n"));
        // cmdlocal.txt is made as a folder, so it exists but cannot be read as a file.
        QVERIFY(QDir(program.path()).mkpath(QStringLiteral("cmdlocal.txt"))); // a folder: unreadable
        // LoadCommandTable reads commands.txt and cmdlocal.txt from the program folder, which now
        // points at the temporary folder.
        form.Folders.ProgramDir = fromQ(program.path()) + "/";
        form.LoadCommandTable();
        // "/ONE#first" splits at the '#' into the entry "/ONE" and its help "first".
        QCOMPARE(form.CommandList, std::vector<std::string>{"/ONE"});
        QCOMPARE(form.CommandHelp, std::vector<std::string>{"first"});
        // The unreadable cmdlocal.txt is reported by its full path, while the stock file's entries
        // are still loaded.
        QVERIFY(statusText(form).find(form.Profile.Lang(Text::CommandFileUnreadable, form.Folders.ProgramDir + "cmdlocal.txt")) != std::string::npos);

        // With the stock file gone, a reload must empty both lists rather than keep the earlier
        // entry.
        QVERIFY(QFile::remove(program.filePath(QStringLiteral("commands.txt"))));
        form.LoadCommandTable();
        QVERIFY(form.CommandList.empty());
        QVERIFY(form.CommandHelp.empty());
        QVERIFY(statusText(form).find(form.Profile.Lang(Text::CommandFileUnreadable, form.Folders.ProgramDir + "commands.txt")) != std::string::npos);
    }

    // ------------------------------------------------------------ command table

    void commandTable_data()
    {
        // The stock file's text; the local column is cmdlocal.txt. Entries and help are the
        // expected lists joined with "\n" after every item.
        QTest::addColumn<QByteArray>("stock");
        QTest::addColumn<QByteArray>("local");
        QTest::addColumn<QByteArray>("entries"); // one per line
        QTest::addColumn<QByteArray>("help");
        // Lines starting with '#' and lines of only spaces or tabs are skipped, so the local
        // file's "#x" adds nothing. The two entries sort to /A, help "help a", then /B, help "".
        QTest::newRow("comments and blank lines") << QByteArray("# comment\n\n   \n\t\n/B\n/A#help a\n") << QByteArray("#x\n")
                                                  << QByteArray("/A\n/B\n") << QByteArray("help a\n\n");
        // Leading blanks make the line an entry, not a comment. Trimmed, it is the empty entry ""
        // with help "not a comment", which sorts before "/A" and gives "\n/A\n" and "not a
        // comment\n\n".
        QTest::newRow("blanks before # make an empty entry")
            << QByteArray("  # not a comment\n/A\n") << QByteArray() << QByteArray("\n/A\n") << QByteArray("not a comment\n\n");
        // Blanks around both the entry and the help are removed, and so are the blanks next to
        // '#'.
        QTest::newRow("entry and help trimmed") << QByteArray("  /X:NICK  #  say hi  \n") << QByteArray()
                                                << QByteArray("/X:NICK\n") << QByteArray("say hi\n");
        // The split happens at the first '#' only, so "help #2" keeps its own '#'.
        QTest::newRow("only the first # starts the help") << QByteArray("/A>/ECHO x#help #2\n") << QByteArray()
                                                          << QByteArray("/A>/ECHO x\n") << QByteArray("help #2\n");
        // The \r is dropped and the last line counts without a line end. Sorting gives /A, help
        // "", then /B, help "b", so the help column is "\nb\n".
        QTest::newRow("CRLF and no last line end") << QByteArray("/B#b\r\n/A") << QByteArray()
                                                   << QByteArray("/A\n/B\n") << QByteArray("\nb\n");
        // Byte order puts 'B' (0x42) before 'a' (0x61), so case is not folded.
        QTest::newRow("names sorted byte by byte") << QByteArray("/b\n/B\n/a\n") << QByteArray()
                                                   << QByteArray("/B\n/a\n/b\n") << QByteArray("\n\n\n");
        // A plain byte comparison of the whole lines would put the space (0x20) before ':' (0x3A).
        // Here "/DCC:WHAT" comes first, so lines are ordered by their name, and "/DCC" is a prefix
        // of "/DCC SEND".
        QTest::newRow("a longer name sorts after its prefix")
            << QByteArray("/DCC SEND:NICK:FILE\n/DCC:WHAT\n") << QByteArray() << QByteArray("/DCC:WHAT\n/DCC SEND:NICK:FILE\n")
            << QByteArray("\n\n");
        // Both JOIN lines share the name "/JOIN". The stock one stays ahead of the local one, and
        // each help stays with its entry: "", "stock", "mine", "".
        QTest::newRow("cmdlocal after the stock entry of its name")
            << QByteArray("/JOIN:CHANNEL#stock\n/ZZZ\n/AAA\n") << QByteArray("/JOIN>/ECHO mine#mine\n")
            << QByteArray("/AAA\n/JOIN:CHANNEL\n/JOIN>/ECHO mine\n/ZZZ\n") << QByteArray("\nstock\nmine\n\n");
    }
    // Reads the two files into the lists and compares the joined results with the row.
    void commandTable()
    {
        QFETCH(QByteArray, stock);
        QFETCH(QByteArray, local);
        QFETCH(QByteArray, entries);
        QFETCH(QByteArray, help);
        QTemporaryDir dir;
        QVERIFY(writeFile(dir.filePath(QStringLiteral("commands.txt")), stock));
        QVERIFY(writeFile(dir.filePath(QStringLiteral("cmdlocal.txt")), local));
        // Both lists start with "old", and the expected output has none, so ReadCommandTable
        // replaces the lists instead of appending to them.
        std::vector<std::string> list{"old"}, helps{"old"}, unreadable;
        // Files are passed in order, stock first, which is why local entries follow stock entries
        // of the same name.
        ReadCommandTable({fromQ(dir.filePath(QStringLiteral("commands.txt"))), fromQ(dir.filePath(QStringLiteral("cmdlocal.txt")))},
                         list, helps, &unreadable);
        QCOMPARE(QByteArray::fromStdString(joined(list)), entries);
        QCOMPARE(QByteArray::fromStdString(joined(helps)), help);
        // Every file in these rows exists and is readable.
        QVERIFY(unreadable.empty());
    }

    // Files that cannot be read add nothing, are listed in unreadable, and do not stop the
    // readable ones.
    void anUnreadableCommandFileCountsAsEmpty()
    {
        QTemporaryDir dir;
        const std::string stock = fromQ(dir.filePath(QStringLiteral("commands.txt")));
        const std::string missing = fromQ(dir.filePath(QStringLiteral("cmdlocal.txt")));
        QVERIFY(writeFile(toQ(stock), "/ONE\n"));
        std::vector<std::string> list, help, unreadable;
        // A missing file, a readable one and a folder, in that order. The unreadable list keeps
        // that order: missing first, then the folder.
        ReadCommandTable({missing, stock, fromQ(dir.path())}, list, help, &unreadable);
        QCOMPARE(list, std::vector<std::string>{"/ONE"});
        QCOMPARE(unreadable, (std::vector<std::string>{missing, fromQ(dir.path())}));
    }

    // ------------------------------------------------------------ geometry

    void geometryFromTheSettings_data()
    {
        // Values are split on commas and written as Mainform.Left and the following keys. The
        // state codes in the rows are 0 normal, 1 minimised and 2 maximised.
        QTest::addColumn<QByteArray>("stored"); // Left, Top, Width, Height, WindowState
        QTest::addColumn<QRect>("expected");
        QTest::addColumn<int>("state");
        QTest::newRow("as stored") << QByteArray("60,40,500,400,0") << QRect(60, 40, 500, 400) << int(Qt::WindowNoState);
        // Width 100 and height 20 both rise to the minimum of 300, while the position stays.
        QTest::newRow("small size grows to 300") << QByteArray("60,40,100,20,0") << QRect(60, 40, 300, 300)
                                                 << int(Qt::WindowNoState);
        // States other than 0, 1 and 2, here 7 and -1, are read as a normal window.
        QTest::newRow("unknown window state is normal") << QByteArray("60,40,500,400,7") << QRect(60, 40, 500, 400)
                                                        << int(Qt::WindowNoState);
        QTest::newRow("negative window state is normal") << QByteArray("60,40,500,400,-1") << QRect(60, 40, 500, 400)
                                                         << int(Qt::WindowNoState);
        // The odd position 61,41 lets the check below tell that a maximised window did not take
        // the stored position.
        QTest::newRow("maximised") << QByteArray("61,41,500,400,2") << QRect() << int(Qt::WindowMaximized);
        QTest::newRow("minimised") << QByteArray("61,41,500,400,1") << QRect() << int(Qt::WindowMinimized);
    }
    void geometryFromTheSettings()
    {
        QFETCH(QByteArray, stored);
        QFETCH(QRect, expected);
        QFETCH(int, state);
        QByteArray ini = "[Global]\n";
        const QList<QByteArray> values = stored.split(',');
        const char *keys[] = {"Left", "Top", "Width", "Height", "WindowState"};
        // Writes one key per value, in the order of keys.
        for (int i = 0; i < values.size() && !stored.isEmpty(); ++i)
            ini += QByteArray("Mainform.") + keys[i] + "=" + values[i] + "\n";
        writeIni(ini);

        TMainForm form;
        form.show();
        // Only the maximised and minimised bits are compared, because windowState may also carry
        // other flags such as active.
        QCOMPARE(int(form.windowState() & (Qt::WindowMaximized | Qt::WindowMinimized)), state);
        if (state == Qt::WindowNoState)
            QCOMPARE(form.geometry(), expected);
        else if (state == Qt::WindowMaximized)
            QVERIFY(form.geometry().topLeft() != QPoint(61, 41)); // the stored position is not applied
    }

    // A stored place outside the screen's area for windows (the screen less its panels) is moved
    // in, frame and title bar included: beside the screen or negative, it starts at the area's
    // edge; under a panel, it moves out from under it. A place inside the area stays.
    void storedPlaceLiesInsideTheAreaForWindows_data()
    {
        // Only the stored place and size are written; the window state is fixed at 0 below.
        QTest::addColumn<QByteArray>("stored"); // Left, Top, Width, Height
        QTest::addColumn<QMargins>("panels");   // what panels take off the screen's sides
        QTest::addColumn<QPoint>("place");      // of the client area; AtEdge, AtFarEdge: the frame's
        QTest::addColumn<QSize>("size");
        // Each margin names the panel width taken off one side. top is a 30 px panel at the top,
        // left a 48 px panel at the left, and farSides 40 px panels at the right and bottom.
        const QMargins none, top(0, 30, 0, 0), left(48, 0, 0, 0), both(48, 30, 0, 0), farSides(0, 0, 40, 40);
        // Left -20 moves the frame's left to the area's edge, while the top of 40 is kept.
        QTest::newRow("left below 0") << QByteArray("-20,40,500,400") << none << QPoint(AtEdge, 40) << QSize(500, 400);
        QTest::newRow("left beyond the screen") << QByteArray("5000,40,500,400") << none << QPoint(AtEdge, 40)
                                                << QSize(500, 400);
        QTest::newRow("top below 0") << QByteArray("60,-1,500,400") << none << QPoint(60, AtEdge) << QSize(500, 400);
        QTest::newRow("top beyond the screen") << QByteArray("60,5000,500,400") << none << QPoint(60, AtEdge)
                                               << QSize(500, 400);
        // With nothing stored, the window gets the 300x300 minimum and sits at the area's top-left
        // corner.
        QTest::newRow("nothing stored") << QByteArray() << none << QPoint(AtEdge, AtEdge) << QSize(300, 300);
        QTest::newRow("under a top panel") << QByteArray("60,0,500,400") << top << QPoint(60, AtEdge) << QSize(500, 400);
        // At 35 the client area clears the 30 px panel, but the frame and title bar above it would
        // not, so the window moves down to the area's top.
        QTest::newRow("title bar under a top panel") << QByteArray("60,35,500,400") << top << QPoint(60, AtEdge)
                                                     << QSize(500, 400);
        QTest::newRow("under a left panel") << QByteArray("0,60,500,400") << left << QPoint(AtEdge, 60)
                                            << QSize(500, 400);
        // At 30 the window starts inside the 48 px left panel, so it moves right to the area's
        // edge.
        QTest::newRow("partly under a left panel") << QByteArray("30,60,500,400") << left << QPoint(AtEdge, 60)
                                                   << QSize(500, 400);
        QTest::newRow("negative beside panels") << QByteArray("-300,-200,500,400") << both << QPoint(AtEdge, AtEdge)
                                                << QSize(500, 400);
        QTest::newRow("off screen beside panels") << QByteArray("5000,4000,500,400") << both
                                                  << QPoint(AtEdge, AtEdge) << QSize(500, 400);
        // 100,100 lies clear of both panels, so the stored client position is used as it is.
        QTest::newRow("inside the area") << QByteArray("100,100,500,400") << both << QPoint(100, 100)
                                         << QSize(500, 400);
        // Placed at 700,500 the window would reach under the right and bottom panels, so its
        // frame's right and bottom are put at the area's far edges instead.
        QTest::newRow("above a bottom and a right panel") << QByteArray("700,500,500,400") << farSides
                                                          << QPoint(AtFarEdge, AtFarEdge) << QSize(500, 400);
    }
    void storedPlaceLiesInsideTheAreaForWindows()
    {
        QFETCH(QByteArray, stored);
        QFETCH(QMargins, panels);
        QFETCH(QPoint, place);
        QFETCH(QSize, size);
        // The state is fixed at normal so the stored place is actually applied.
        QByteArray ini = "[Global]\nMainform.WindowState=0\n";
        const QList<QByteArray> values = stored.split(',');
        const char *keys[] = {"Left", "Top", "Width", "Height"};
        // Splitting an empty QByteArray still yields one empty element, so the emptiness check
        // keeps the "nothing stored" row from writing an empty Left key.
        for (int i = 0; i < values.size() && !stored.isEmpty(); ++i)
            ini += QByteArray("Mainform.") + keys[i] + "=" + values[i] + "\n";
        writeIni(ini);
        // Replaces the form's source of the area for windows with the screen less the row's
        // panels, so the result does not depend on the desktop the test runs on.
        SetWindowAreaSource([panels](const QScreen &screen) { return screen.geometry().marginsRemoved(panels); });
        struct Restore
        {
            // The destructor restores the default source even when a failing QCOMPARE returns
            // early, so later tests see the real area.
            ~Restore() { SetWindowAreaSource({}); }
        } restore;

        TMainForm form;
        // The frame that the window reckons with before the desktop has framed it.
        const QMargins frame = WindowFrameMargins(&form);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        const QRect area = form.screen()->geometry().marginsRemoved(panels);
        // Both the frame the desktop actually drew and the frame the form reckoned with must lie
        // inside the area.
        QVERIFY(area.contains(form.frameGeometry()));
        const QRect reckoned = form.geometry().marginsAdded(frame);
        QVERIFY(area.contains(reckoned));
        QCOMPARE(form.size(), size);
        // A marker compares the reckoned frame edge with the area's edge; a real value compares
        // the client position with the stored one.
        if (place.x() == AtEdge)
            QCOMPARE(reckoned.left(), area.left());
        else if (place.x() == AtFarEdge)
            QCOMPARE(reckoned.right(), area.right());
        else
            QCOMPARE(form.geometry().x(), place.x());
        if (place.y() == AtEdge)
            QCOMPARE(reckoned.top(), area.top());
        else if (place.y() == AtFarEdge)
            QCOMPARE(reckoned.bottom(), area.bottom());
        else
            QCOMPARE(form.geometry().y(), place.y());
    }

    // A stored geometry that reaches past the screen's area is moved, and shrunk where it is
    // larger, until the whole window lies on the screen, title bar included.
    void storedGeometryLiesOnTheScreen_data()
    {
        // Each stored rectangle reaches past the area, so the form must move it and, where needed,
        // shrink it.
        QTest::addColumn<QByteArray>("stored"); // Left, Top, Width, Height
        QTest::addColumn<QSize>("size");        // the window's size afterwards; empty: the area's
        QTest::newRow("below the bottom") << QByteArray("60,500,500,400") << QSize(500, 400);
        QTest::newRow("beside the right") << QByteArray("600,40,500,400") << QSize(500, 400);
        // 790,590 reaches past both the right and the bottom edge, so both coordinates move while
        // the size stays.
        QTest::newRow("both") << QByteArray("790,590,500,400") << QSize(500, 400);
        // 3000x3000 is larger than any test screen, so the size shrinks to about the area's size,
        // allowing up to 50 px wide and 80 px tall for the frame.
        QTest::newRow("larger than the screen") << QByteArray("0,0,3000,3000") << QSize();
    }
    void storedGeometryLiesOnTheScreen()
    {
        QFETCH(QByteArray, stored);
        QFETCH(QSize, size);
        // All rows hold four values, so indexes 0..3 exist.
        const QList<QByteArray> values = stored.split(',');
        writeIni("[Global]\nMainform.Left=" + values[0] + "\nMainform.Top=" + values[1] + "\nMainform.Width=" +
                 values[2] + "\nMainform.Height=" + values[3] + "\nMainform.WindowState=0\n");
        TMainForm form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // The real available area, since no window area source is installed here.
        const QRect area = form.screen()->availableGeometry();
        // On failure this prints the frame geometry as x,y WxH.
        QVERIFY2(area.contains(form.frameGeometry()), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                                      .arg(form.frameGeometry().x())
                                                                      .arg(form.frameGeometry().y())
                                                                      .arg(form.frameGeometry().width())
                                                                      .arg(form.frameGeometry().height())));
        if (size.isValid())
            QCOMPARE(form.size(), size);
        else
            QVERIFY(form.width() > area.width() - 50 && form.height() > area.height() - 80);
    }

    // Hiding writes the geometry; the form is destroyed at the end of the inner block before a
    // second form reads the same file.
    void geometryAcrossARestart()
    {
        {
            TMainForm form;
            form.show();
            form.setGeometry(111, 122, 633, 444);
            form.close(); // hiding writes the geometry
            // Read from the file itself, so these values were written on close and not only held
            // in memory.
            QCOMPARE(storedInteger("Mainform.Left"), 111);
            QCOMPARE(storedInteger("Mainform.WindowState"), 0);
        }
        TMainForm again;
        again.show();
        // A new form built on the same file restores exactly what the first one stored.
        QCOMPARE(again.geometry(), QRect(111, 122, 633, 444));
    }

    // The stored normal rectangle survives maximising, so restoring from maximised returns to the
    // earlier size.
    void aMaximisedWindowKeepsTheLastNormalGeometry()
    {
        writeIni("[Global]\nMainform.Left=10\nMainform.Top=20\nMainform.Width=700\nMainform.Height=500\n");
        {
            TMainForm form;
            form.show();
            // Shown normal first, so the stored 10,20,700,500 is the normal geometry before
            // maximising.
            form.showMaximized();
            form.close();
        }
        // 2 is the maximised code, matching the rows of geometryFromTheSettings.
        QCOMPARE(storedInteger("Mainform.WindowState"), 2);
        QCOMPARE(storedInteger("Mainform.Left"), 10);
        QCOMPARE(storedInteger("Mainform.Top"), 20);
        QCOMPARE(storedInteger("Mainform.Width"), 700);
        QCOMPARE(storedInteger("Mainform.Height"), 500);

        TMainForm again;
        again.show();
        // The next start comes up maximised again from WindowState=2.
        QVERIFY(again.windowState() & Qt::WindowMaximized);
    }

    // Destroying a shown form without close still writes its geometry.
    void aWindowFreedWhileShownKeepsItsGeometry()
    {
        auto form = std::make_unique<TMainForm>();
        form->show();
        form->setGeometry(33, 44, 555, 366);
        // Deleting the form directly is the only way it goes away here; no close event is sent
        // before.
        form.reset();
        QCOMPARE(storedInteger("Mainform.Left"), 33);
        QCOMPARE(storedInteger("Mainform.Height"), 366);
    }

    // FormDestroy deletes every chat window while the settings store and language are still there,
    // then releases the store.
    void shutdownFreesTheChatWindowsFirst()
    {
        auto form = std::make_unique<TMainForm>();
        TMDIChild *window = nullptr;
        // Status, a channel and a private window are made so each window kind is covered.
        for (const char *name : {"Status", "#a", "bob"})
            form->FindChatWindow(name, window, true);
        // QPointer goes null when its window is deleted, which the check after FormDestroy relies
        // on.
        std::vector<QPointer<TMDIChild>> windows;
        for (TMDIChild *child : form->ChatWindows())
            windows.emplace_back(child);
        bool storeAliveWhenFreed = true;
        for (const QPointer<TMDIChild> &child : windows)
            QObject::connect(child.data(), &QObject::destroyed, [&storeAliveWhenFreed, f = form.get()] {
                storeAliveWhenFreed = storeAliveWhenFreed && f->Settings && f->Language;
            });
        // Called directly, not through the destructor, so the state between the two steps can be
        // checked.
        form->FormDestroy();
        QVERIFY(storeAliveWhenFreed);
        for (const QPointer<TMDIChild> &child : windows)
            QVERIFY(!child);
        // The store is released after the windows, as the destroyed handlers above saw it still
        // set.
        QVERIFY(!form->Settings);
        form.reset(); // destroying after FormDestroy frees nothing twice
    }

    // ------------------------------------------------------------ the frame

    void menuItems_data()
    {
        // name is the action's object name, and menu is the object name of the menu that must hold
        // it.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("shortcut");
        QTest::addColumn<QString>("menu");
        // An empty shortcut string means the item has no shortcut, as QKeySequence of nothing
        // prints as "".
        const char *rows[][4] = {
            {"Newsession1", "Start a new session", "Ctrl+N", "File1"},
            {"Newprofile1", "Add a new profile", "", "File1"},
            {"Connect2", "Connect to server", "", "File1"},
            {"Disconnect2", "Disconnect from server", "", "File1"},
            {"Options1", "Edit current profile", "", "File1"},
            {"Exit1", "Exit", "", "File1"},
            {"Copyall1", "Copy all", "Ctrl+A", "Edit1"},
            {"Toolbar3", "Toolbar", "", "View1"},
            {"Statusbar2", "Status bar", "", "View1"},
            {"Channelmodebar1", "Channel mode bar", "", "View1"},
            {"List1", "List", "", "Commands1"},
            {"Join1", "Join", "", "Commands1"},
            {"Query1", "Query", "", "Commands1"},
            {"WhoIs1", "WhoIs", "", "Commands1"},
            {"Notify1", "Notify", "", "Commands1"},
            {"Sendtoall1", "Send to all", "", "Commands1"},
            {"Nick1", "Nickname", "", "Commands1"},
            {"Invisible1", "Invisible", "", "Modes1"},
            {"Servernotices1", "Wallops", "", "Modes1"},
            {"Servernotices2", "Server notices", "", "Modes1"},
            {"Away1", "Away", "", "Commands1"},
            {"Logfiles1", "Logfiles", "", "Special1"},
            {"Downloads1", "Downloads", "", "Special1"},
            {"Filetransfers1", "File transfers", "", "Special1"},
            {"WindowCascadeItem", "Cascade", "", "Window1"},
            {"WindowTileItem", "Tile", "", "Window1"},
            {"Minimizeall1", "Minimize all", "", "Window1"},
            {"VisittheWebsite1", "Website", "", "Help1"},
            {"HelpAboutItem", "About", "F1", "Help1"},
            {"Open1", "Open", "", "PopupMenu1"},
            {"Lock1", "Lock", "", "PopupMenu1"},
            {"Exit2", "Exit", "", "PopupMenu1"},
        };
        for (const auto &row : rows)
            QTest::newRow(row[0]) << row[0] << row[1] << row[2] << row[3];
    }
    void menuItems()
    {
        QFETCH(QString, name);
        QFETCH(QString, caption);
        QFETCH(QString, shortcut);
        QFETCH(QString, menu);
        TMainForm form;
        // Exactly one action of each name, so names can be used to find controls in the hint
        // tests.
        const QList<QAction *> found = form.findChildren<QAction *>(name);
        QCOMPARE(found.size(), 1);
        QAction *item = found.first();
        QCOMPARE(item->text(), caption);
        QCOMPARE(item->shortcut().toString(), shortcut);
        auto *owner = form.findChild<QMenu *>(menu);
        QVERIFY(owner);
        // The item must be in that menu's own action list, not just somewhere below the form.
        QVERIFY(owner->actions().contains(item));
    }

    void menusInTheirOrder()
    {
        TMainForm form;
        // MainMenuBar is the QMainWindow's own menu bar, not a second bar.
        QCOMPARE(form.MainMenuBar, form.menuBar());
        QStringList names;
        // An entry without a submenu adds an empty name, which would break the expected list.
        for (QAction *a : form.MainMenuBar->actions())
            names << (a->menu() ? a->menu()->objectName() : QString());
        QCOMPARE(names, (QStringList{"File1", "Edit1", "View1", "Commands1", "Window1", "Help1"}));
        // Modes is a submenu inside Commands, and Special a submenu inside Window.
        QVERIFY(form.CommandsMenu->actions().contains(form.ModesMenu->menuAction()));
        QVERIFY(form.WindowMenu->actions().contains(form.SpecialMenu->menuAction()));
    }

    void toolbarButtons_data()
    {
        // enabled and hidden are the button's state right after construction, before any
        // connection.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("hidden");
        // The disconnect button exists but starts hidden.
        QTest::newRow("stopbutton") << "stopbutton" << "Disconnect" << true << true;
        QTest::newRow("Connectbutton") << "Connectbutton" << "Connect" << true << false;
        QTest::newRow("Newbutton") << "Newbutton" << "New profile" << true << false;
        QTest::newRow("optionsbutton") << "optionsbutton" << "Preferences" << true << false;
        QTest::newRow("downloadsbutton") << "downloadsbutton" << "Downloads" << false << false;
        QTest::newRow("files_none") << "files_none" << "Files (0)" << false << false;
        // Of the three file transfer buttons only files_none starts shown; files_in and files_out
        // start hidden.
        QTest::newRow("files_in") << "files_in" << "Files (0)" << false << true;
        QTest::newRow("files_out") << "files_out" << "Files (0)" << false << true;
        QTest::newRow("Notifybutton") << "Notifybutton" << "Notify (0)" << false << false;
        QTest::newRow("SpeedButton1") << "SpeedButton1" << "Favorites" << false << false;
    }
    void toolbarButtons()
    {
        QFETCH(QString, name);
        QFETCH(QString, caption);
        QFETCH(bool, enabled);
        QFETCH(bool, hidden);
        TMainForm form;
        // Buttons are looked up only under the toolbar panel.
        auto *button = form.ToolbarPanel->findChild<QToolButton *>(name);
        QVERIFY(button);
        QCOMPARE(button->text(), caption);
        QCOMPARE(button->isEnabled(), enabled);
        QCOMPARE(button->isHidden(), hidden);
        QVERIFY(button->autoRaise());
        // The icon must also render at 24x24. An icon can be non-null and still have no pixmap of
        // a given size.
        QVERIFY(!button->icon().isNull());
        QVERIFY(!button->icon().pixmap(24, 24).isNull());
    }

    void theRestOfTheFrame()
    {
        TMainForm form;
        QCOMPARE(form.ToolbarPanel->objectName(), QStringLiteral("Panel1"));
        QCOMPARE(form.WindowBar->objectName(), QStringLiteral("Panel2"));
        // The window bar's scroller holds the strip that AddSwitchPanel fills.
        QCOMPARE(form.WindowBarScroller->widget(), form.SwitchPanelStrip);
        QVERIFY(form.WindowBar->isAncestorOf(form.WindowBarScroller));
        QCOMPARE(form.MainStatusBar, form.statusBar());
        // Every status panel sits directly on the main status bar.
        for (const StatusPanel *panel : form.StatusPanels)
            QCOMPARE(panel->parentWidget(), form.MainStatusBar);

        QCOMPARE(form.TextTrayIcon->objectName(), QStringLiteral("TextTrayIcon1"));
        // The tray text starts as NC, and the icon is painted from that text.
        QCOMPARE(form.TrayText, QStringLiteral("NC"));
        QVERIFY(!form.TextTrayIcon->icon().isNull());
        QCOMPARE(form.TextTrayIcon->contextMenu(), form.TrayMenu);
        // The tray icon stays hidden until the window goes into the tray.
        QVERIFY(!form.TrayIconVisible());
        // Different texts must give different images, so the icon is drawn from its text.
        QVERIFY(form.PaintTrayIcon(QStringLiteral("NC")).pixmap(32, 32).toImage()
                != form.PaintTrayIcon(QStringLiteral("3")).pixmap(32, 32).toImage());
        QCOMPARE(form.NotifyMenu->objectName(), QStringLiteral("PopupMenu4"));
        QCOMPARE(form.favorites->objectName(), QStringLiteral("favorites"));

        // The main timer runs at 500 ms from the start. The auto-join timer is set to 100 ms but
        // waits to be started, and the start-up timer is not running either.
        QCOMPARE(form.Maintimer->interval(), 500);
        QVERIFY(form.Maintimer->isActive());
        QCOMPARE(form.AutoJoinTimer->interval(), 100);
        QVERIFY(!form.AutoJoinTimer->isActive());
        QVERIFY(!form.StartUpTimer->isActive());
        // These items wait for something to enable them later and start disabled.
        for (QAction *item : {form.ModeBarItem, form.LogFilesItem, form.DownloadsItem, form.FileTransfersItem})
            QVERIFY(!item->isEnabled());
    }

    // AddSwitchPanel appends and reparents into the strip. SwitchPanelAt returns null for any
    // index outside 0..count-1, negative included.
    void theWindowBarHoldsTheSwitchPanels()
    {
        TMainForm form;
        auto *first = new QFrame;
        auto *second = new QFrame;
        form.AddSwitchPanel(first);
        form.AddSwitchPanel(second);
        QCOMPARE(form.SwitchPanelAt(0), first);
        QCOMPARE(form.SwitchPanelAt(1), second);
        // With two panels, index 2 is past the end.
        QVERIFY(!form.SwitchPanelAt(2));
        QVERIFY(!form.SwitchPanelAt(-1));
        QCOMPARE(first->parentWidget(), form.SwitchPanelStrip);
    }

    // The window bar has exactly two arrow buttons. They show only while the panels are wider than
    // the bar and scroll the strip sideways.
    void theWindowBarScrollsWhenItsButtonsDoNotFit()
    {
        TMainForm form;
        form.show();
        // 400 px is wide enough for one label but not for twenty-one.
        form.resize(400, 400);
        QList<QToolButton *> arrows;
        for (QToolButton *b : form.WindowBar->findChildren<QToolButton *>())
            if (b->arrowType() != Qt::NoArrow)
                arrows << b;
        QCOMPARE(arrows.size(), 2);
        auto *first = new QLabel(QStringLiteral("Status"));
        form.AddSwitchPanel(first);
        // One label fits, so both arrows stay hidden.
        QTRY_VERIFY(!arrows[0]->isVisible() && !arrows[1]->isVisible());
        for (int i = 0; i < 20; ++i)
            form.AddSwitchPanel(new QLabel(QStringLiteral("#channel-%1").arg(i)));
        QTRY_VERIFY(arrows[0]->isVisible() && arrows[1]->isVisible());
        QScrollBar *bar = form.WindowBarScroller->horizontalScrollBar();
        QCOMPARE(bar->value(), 0);
        // The second arrow scrolls right; the first arrow scrolls back by the same step, returning
        // to 0 after one click each.
        arrows[1]->click();
        QVERIFY(bar->value() > 0);
        arrows[0]->click();
        QCOMPARE(bar->value(), 0);
    }

    void theWindowMenuListsTheChatWindows()
    {
        TMainForm form;
        TMDIChild *window = nullptr;
        for (const char *name : {"Status", "#a&b", "bob"})
            form.FindChatWindow(name, window, true);
        // aboutToShow rebuilds the window list each time. The second emit would leave six entries
        // if it only appended.
        Q_EMIT form.WindowMenu->aboutToShow();
        Q_EMIT form.WindowMenu->aboutToShow(); // rebuilt, not added twice
        // After "Minimize all" comes a separator, then the list.
        const QList<QAction *> actions = form.WindowMenu->actions();
        // The list starts after MinimizeAllItem: first a visible separator, then one item per
        // window.
        const qsizetype last = actions.indexOf(form.MinimizeAllItem);
        QVERIFY(actions.value(last + 1) && actions[last + 1]->isSeparator() && actions[last + 1]->isVisible());
        QStringList listed;
        for (qsizetype i = last + 2; i < actions.size(); ++i)
            listed << actions[i]->text();
        QVERIFY2(listed.size() == 3, qPrintable(listed.join(QLatin1Char('|'))));
        QVERIFY2(listed[0].startsWith(QStringLiteral("&1 Status")), qPrintable(listed.join(QLatin1Char('|'))));
        // Each item starts with a numbered mnemonic such as "&1 ", and a '&' in a window name is
        // doubled so Qt shows it as text instead of making it a mnemonic.
        QVERIFY(listed[1].startsWith(QStringLiteral("&2 #a&&b"))); // "&" shown as itself
        QVERIFY(listed[2].startsWith(QStringLiteral("&3 bob")));
    }

    // A long list of windows stays one column on the screen: the first windows, then an item
    // that lists them all, from which any window is shown.
    void everyWindowIsReachedFromTheWindowMenu()
    {
        TMainForm form;
        ScriptedPrompts *prompts = installScriptedPrompts(form);
        TMDIChild *window = nullptr;
        form.FindChatWindow("Status", window, true);
        // Status plus channels 1..299 make 300 windows, far more than fit on a screen.
        for (int i = 1; i < 300; ++i)
            form.FindChatWindow("#channel-" + std::to_string(i), window, true);
        QMenu *menu = form.WindowMenu;
        Q_EMIT menu->aboutToShow();
        const QList<QAction *> actions = menu->actions();
        // One column, within the screen's height.
        const QRect first = menu->actionGeometry(actions.front());
        // Every item starts at the same left edge, so the menu did not spill into a second column.
        for (QAction *a : actions)
            QCOMPARE(menu->actionGeometry(a).left(), first.left());
        QVERIFY(menu->sizeHint().height() <= form.screen()->availableGeometry().height());
        QAction *more = menu->findChild<QAction *>(QStringLiteral("MoreWindows"));
        QVERIFY(more);
        QCOMPARE(actions.back(), more);
        // Items after MinimizeAllItem number size - index - 1. Taking away the separator and the
        // MoreWindows item leaves the listed windows. For example, index 10 and size 30 give 17.
        const qsizetype listed = actions.size() - actions.indexOf(form.MinimizeAllItem) - 3;
        QVERIFY(listed >= 8 && listed < 300);
        // Status is listed first, so the last listed window is #channel-(listed-1); with 8 listed
        // that is #channel-7.
        QVERIFY(actions[actions.size() - 2]->text().startsWith(QStringLiteral("#channel-%1").arg(listed - 1)));

        // The list holds every window; the one picked is shown.
        QStringList offered;
        // Stands in for the user: records every name the Windows list offers, picks row 299 and
        // accepts.
        prompts->answerDialog([&offered](QDialog &dialog) {
            auto *list = dialog.findChild<QListWidget *>(QStringLiteral("Windows"));
            for (int i = 0; list && i < list->count(); ++i)
                offered << list->item(i)->text();
            if (list)
                list->setCurrentRow(299);
            dialog.accept();
            return int(QDialog::Accepted);
        });
        // MoreWindows opens the dialog scripted above.
        more->trigger();
        QCOMPARE(offered.size(), 300);
        QVERIFY(offered[0].startsWith(QStringLiteral("Status")));
        QVERIFY(offered[299].startsWith(QStringLiteral("#channel-299")));
        // The picked window now has a subwindow in the MDI area, and that subwindow is the active
        // one.
        QVERIFY(findWindow(form, "#channel-299")->SubWindow);
        QCOMPARE(form.MdiArea->activeSubWindow(), findWindow(form, "#channel-299")->SubWindow);
    }

    // ------------------------------------------------------------ hint commands

    void hintCommandsOfTheControls_data()
    {
        // name is an action or button object name, and command the exact text it hands to
        // ProcessCommand.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("command");
        const char *rows[][2] = {
            {"Newprofile1", "/NEW"},
            {"Connect2", "/PROFILES"},
            {"Disconnect2", "/QUIT"},
            {"Options1", "/PREFERENCES \"%%PROFILE%%\" 12"},
            {"Toolbar3", "/TOGGLE Global ShowToolBar"},
            {"Statusbar2", "/TOGGLE Global ShowStatusBar"},
            {"Channelmodebar1", "/TOGGLE \"%%PROFILE%%\" ShowModeWindow"},
            {"List1", "/LIST"},
            {"Join1", "/JOIN"},
            {"Query1", "/QUERY"},
            {"WhoIs1", "/WHOIS"},
            {"Notify1", "/NOTIFY"},
            {"Sendtoall1", "/ALL"},
            {"Nick1", "/NICK"},
            {"Logfiles1", "/LOGFILES"},
            {"Downloads1", "/DOWNLOADS"},
            {"VisittheWebsite1", "/WEBSITE"},
            {"HelpAboutItem", "/ABOUT"},
            {"stopbutton", "/QUIT"},
            {"Connectbutton", "/PROFILES"},
            {"Newbutton", "/NEW"},
            {"optionsbutton", "/PREFERENCES \"%%PROFILE%%\" 12"},
            {"downloadsbutton", "/DOWNLOADS"},
        };
        for (const auto &row : rows)
            QTest::newRow(row[0]) << row[0] << QByteArray(row[1]);
    }
    void hintCommandsOfTheControls()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, command);
        RecordingForm form;
        // Actions are tried first, then tool buttons. Enabling first matters, because some of
        // these start disabled, and a disabled control would run nothing.
        if (auto *item = form.findChild<QAction *>(name)) {
            item->setEnabled(true);
            item->trigger();
        } else {
            auto *button = form.findChild<QToolButton *>(name);
            QVERIFY(button);
            button->setEnabled(true);
            button->click();
        }
        // Exactly one command per click.
        QCOMPARE(form.commands, std::vector<std::string>{command.toStdString()});
    }

    void controlsWithHandlersRunTheirOwnAction_data()
    {
        // These controls do their own work instead of running a hint command, or add to it.
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("checked"); // the item's check mark before the click
        QTest::addColumn<bool>("away");
        QTest::addColumn<QStringList>("commands");
        QTest::addColumn<int>("instances");
        // A new session starts another program instance and runs no command.
        QTest::newRow("new session") << "Newsession1" << false << false << QStringList{} << 1;
        QTest::newRow("exit") << "Exit1" << false << false << QStringList{"/QUIT"} << 0;
        QTest::newRow("tray exit") << "Exit2" << false << false << QStringList{"/QUIT"} << 0;
        // Copy all with no chat window open does nothing.
        QTest::newRow("copy all without a window") << "Copyall1" << false << false << QStringList{} << 0;
        // The away text comes from the profile's AwayMessage, written below as "<gone fishing>";
        // the brackets are not passed on.
        QTest::newRow("away") << "Away1" << false << false << QStringList{"/AWAY gone fishing"} << 0;
        // Already away, the same item sends "/AWAY" alone, which means back.
        QTest::newRow("back") << "Away1" << true << true << QStringList{"/AWAY"} << 0;
        // Mode changes go out as raw "mode <nick> +i" using CurrentNick. A check mark of true
        // sends the '-' form instead.
        QTest::newRow("invisible on") << "Invisible1" << false << false << QStringList{"mode me +i"} << 0;
        QTest::newRow("invisible off") << "Invisible1" << true << false << QStringList{"mode me -i"} << 0;
        QTest::newRow("wallops on") << "Servernotices1" << false << false << QStringList{"mode me +w"} << 0;
        QTest::newRow("server notices off") << "Servernotices2" << true << false << QStringList{"mode me -s"} << 0;
        // Open, the notify button and the favourites button run no command.
        QTest::newRow("tray open") << "Open1" << false << false << QStringList{} << 0;
        QTest::newRow("notify button") << "Notifybutton" << false << false << QStringList{} << 0;
        QTest::newRow("favourites button") << "SpeedButton1" << false << false << QStringList{} << 0;
    }
    void controlsWithHandlersRunTheirOwnAction()
    {
        QFETCH(QString, name);
        QFETCH(bool, checked);
        QFETCH(bool, away);
        QFETCH(QStringList, commands);
        QFETCH(int, instances);
        RecordingForm form;
        form.Connection.CurrentNick = "me";
        // IsAway decides whether the away item goes away or comes back.
        form.Connection.IsAway = away;
        form.Settings->WriteString(form.Profile.Name, "AwayMessage", "<gone fishing>");
        if (auto *item = form.findChild<QAction *>(name)) {
            item->setEnabled(true);
            item->setChecked(checked);
            item->trigger();
            // The mark follows what the server reports, not the click.
            QCOMPARE(item->isChecked(), checked);
        } else {
            auto *button = form.findChild<QToolButton *>(name);
            QVERIFY(button);
            button->setEnabled(true);
            button->click();
            // Some buttons open a menu. Hiding every menu afterwards keeps an open popup from
            // outliving the row.
            for (QMenu *menu : form.findChildren<QMenu *>())
                menu->hide();
        }
        QStringList ran;
        for (const std::string &c : form.commands)
            ran << QString::fromStdString(c);
        QCOMPARE(ran, commands);
        QCOMPARE(form.instances, instances);
    }

    void awayWithoutAMessage()
    {
        // A profile without an away message still goes away: "/AWAY" alone would mean back.
        RecordingForm form;
        form.Connection.CurrentNick = "me";
        auto *item = form.findChild<QAction *>(QStringLiteral("Away1"));
        QVERIFY(item);
        item->setEnabled(true);
        item->trigger();
        // With no message stored, the text "Away" is sent so the command still means away.
        QCOMPARE(form.commands, std::vector<std::string>{"/AWAY Away"});
    }

    void theCommandOfAHint_data()
    {
        // A hint is "tooltip|command", split at the first '|'. Without a bar the whole hint is the
        // command and the tool tip is empty.
        QTest::addColumn<QByteArray>("hint");
        QTest::addColumn<QByteArray>("command");
        QTest::addColumn<QString>("toolTip");
        QTest::newRow("tooltip and command") << QByteArray(".|/JOIN #x") << QByteArray("/JOIN #x") << QString(".");
        QTest::newRow("command alone") << QByteArray("/NEW") << QByteArray("/NEW") << QString();
        // Only the first bar splits, so the command keeps the later "|b".
        QTest::newRow("rest after the first bar") << QByteArray("tip|/ECHO a|b") << QByteArray("/ECHO a|b") << QString("tip");
        // A hint ending in the bar has an empty command, which runs nothing.
        QTest::newRow("empty command") << QByteArray("tip|") << QByteArray("") << QString("tip");
        QTest::newRow("tooltip starting with a colon") << QByteArray(":tip|/QUIT") << QByteArray("/QUIT") << QString(":tip");
        QTest::newRow("quoted tooltip") << QByteArray("\"Quit\" the server|/QUIT") << QByteArray("/QUIT")
                                        << QString("\"Quit\" the server");
        // The parts are not trimmed, so the command keeps its leading and trailing blanks.
        QTest::newRow("blanks kept") << QByteArray("tip| /ECHO x ") << QByteArray(" /ECHO x ") << QString("tip");
    }
    void theCommandOfAHint()
    {
        QFETCH(QByteArray, hint);
        QFETCH(QByteArray, command);
        QFETCH(QString, toolTip);

        // A menu item made at run time.
        RecordingForm form;
        // An action added after construction, as favourites items are, which must be wired
        // explicitly.
        QAction *item = form.favorites->addAction(QStringLiteral("#x"));
        // On an action the tool tip part becomes the status tip, and on a button the tool tip, as
        // the checks below show.
        SetControlHint(item, hint.toStdString());
        QCOMPARE(QByteArray::fromStdString(ControlCommand(item)), command);
        QCOMPARE(item->statusTip(), toolTip);
        // WireHintCommand connects the control so that triggering it runs ControlCommand's text.
        form.WireHintCommand(item);
        item->trigger();
        if (command.isEmpty())
            QVERIFY(form.commands.empty()); // nothing to run
        else
            QCOMPARE(form.commands, std::vector<std::string>{command.toStdString()});

        // A button shows only the tool tip part and runs the same command.
        form.commands.clear();
        QToolButton button;
        SetControlHint(&button, hint.toStdString());
        QCOMPARE(button.toolTip(), toolTip);
        form.WireHintCommand(&button);
        button.click();
        if (command.isEmpty())
            QVERIFY(form.commands.empty());
        else
            QCOMPARE(form.commands, std::vector<std::string>{command.toStdString()});
    }

    // An item without a hint runs nothing, even when its own text looks like a command.
    void anItemWithoutHintRunsNothing()
    {
        RecordingForm form;
        QAction *item = form.favorites->addAction(QStringLiteral("/NOT A COMMAND"));
        QCOMPARE(ControlHint(item), std::string());
        form.WireHintCommand(item);
        item->trigger();
        // The item's text is never taken as a command.
        QVERIFY(form.commands.empty());
    }

    // A click on a checkable item asks for a change; only the program's state moves the mark.
    void checkMarksFollowTheStateNotTheClick()
    {
        RecordingForm form;
        // The returned prompts are not needed here. Installing them makes the lock's password
        // question cancel instead of opening a real dialog.
        installScriptedPrompts(form); // the lock asks for its password: cancelled
        QVERIFY(form.ToolbarItem->isChecked());
        form.ToolbarItem->trigger();
        // The toolbar item stays checked, although its /TOGGLE command was recorded.
        QVERIFY(form.ToolbarItem->isChecked());
        QCOMPARE(form.commands, std::vector<std::string>{"/TOGGLE Global ShowToolBar"});
        // Each item keeps its mark through a trigger from unchecked and then from checked.
        for (QAction *item : {form.InvisibleItem, form.WallopsItem, form.ServerNoticesItem, form.AwayItem, form.LockItem}) {
            QVERIFY(item->isCheckable());
            item->trigger();
            QVERIFY(!item->isChecked());
            item->setChecked(true);
            item->trigger();
            QVERIFY(item->isChecked());
        }
    }

    // The exception from ProcessCommand is caught and shown as an error message with its text.
    void aFailingCommandIsReportedNotThrown()
    {
        RecordingForm form;
        ScriptedPrompts *asked = installScriptedPrompts(form);
        form.failCommands = true;
        // The connect button runs /PROFILES, which throws once recorded.
        form.Connectbutton->click();
        QCOMPARE(form.commands.size(), size_t(1));
        const auto messages = asked->askedOf(ScriptedPrompts::Kind::Message);
        QCOMPARE(messages.size(), size_t(1));
        QCOMPARE(messages[0].text, std::string("the command failed"));
        // Shown as an error, not as a plain message.
        QVERIFY(messages[0].messageKind == Prompts::MessageKind::Error);
    }

    // The options button's tool tip is only the part before the bar of its hint, not the command.
    void buttonsShowOnlyTheirTooltip()
    {
        TMainForm form;
        form.show();
        // The event is sent directly to the button, so no real mouse hover is needed.
        QHelpEvent help(QEvent::ToolTip, QPoint(2, 2), form.optionsbutton->mapToGlobal(QPoint(2, 2)));
        QApplication::sendEvent(form.optionsbutton, &help);
        QTRY_COMPARE(QToolTip::text(), QStringLiteral("Edit current profile"));
        // Hidden so the tip does not linger into later tests.
        QToolTip::hideText();
    }

    // A burst of status lines measures the status bar's text once per turn of the event loop
    // (each measure shapes the whole text), and the panel still asks for room for a wider text.
    void statusLinesMeasureTheirTextOncePerTurn()
    {
        TMainForm form;
        form.show();
        // Panel 2 holds the status line; it is the same panel menuHintsStayOutOfTheStatusBar
        // checks.
        StatusPanel *panel = form.StatusPanels[2];
        // Lets the measure caused by show happen first, so the baseline excludes it.
        QCoreApplication::processEvents();
        const int before = panel->Measured;
        for (int i = 0; i < 1000; ++i)
            form.ShowStatus("status line " + std::to_string(i), clBlack);
        // The text is set at once, with a leading blank, while measuring waits for the event loop.
        QCOMPARE(panel->text(), QStringLiteral(" status line 999"));
        QCoreApplication::processEvents();
        // A thousand lines set within one turn cause a single measure.
        QCOMPARE(panel->Measured, before + 1);
        const QString wide = QStringLiteral(" ") + QString(200, u'w');
        panel->setText(wide);
        QCoreApplication::processEvents();
        // The size hint is exactly the width of the text.
        QCOMPARE(panel->sizeHint().width(), panel->fontMetrics().horizontalAdvance(wide));
        // The panel grows wider than the old text needed, as the layout reacts to the new hint.
        QTRY_VERIFY(panel->width() > panel->fontMetrics().horizontalAdvance(QStringLiteral(" status line 999")));
    }

    // A status tip, as sent when the pointer passes over a menu item, would cover the status
    // panels with a temporary message. The form keeps it out.
    void menuHintsStayOutOfTheStatusBar()
    {
        TMainForm form;
        form.show();
        form.StatusPanels[2]->setText(QStringLiteral(" last status"));
        // "/NEW" is the kind of text a hint's command part holds.
        QStatusTipEvent tip(QStringLiteral("/NEW"));
        QApplication::sendEvent(&form, &tip);
        QVERIFY(form.MainStatusBar->currentMessage().isEmpty());
        QVERIFY(form.StatusPanels[2]->isVisible());
    }

    // The form's section of the language file sets both captions and hints, and a translated hint
    // still carries its command.
    void theLanguageFileTranslatesTheFrame()
    {
        const QString data = m_home->path() + QStringLiteral("/lang/");
        // Only the form's section matters; the rest comes from the shipped file.
        QByteArray text = readFile(QStringLiteral(TOVA_DATA_DIR "/language.ini"));
        text += "\n[TMainForm]\nConnect2.caption=Verbinden\nConnectbutton.hint=Mit dem Server verbinden|/PROFILES\n";
        QVERIFY(writeFile(data + QStringLiteral("language.ini"), text));
        RecordingForm form;
        // The form's language is replaced, then TranslateForm applies it to the form's controls.
        form.Language = std::make_unique<LanguageFile>(fromQ(data) + "language.ini");
        TranslateForm(&form, *form.Language);
        QCOMPARE(form.ConnectItem->text(), QStringLiteral("Verbinden"));
        // The translated hint's command part, /PROFILES, is what runs.
        form.Connectbutton->click();
        QCOMPARE(form.commands, std::vector<std::string>{"/PROFILES"});
    }

    // ------------------------------------------------------------ the program lock

    void theProgramLockNeverWaits()
    {
        // The process id in the name keeps concurrent test runs from sharing a lock.
        const std::string name = "TOVATEST" + std::to_string(QCoreApplication::applicationPid());
        QElapsedTimer clock;
        clock.start();
        {
            // The second lock is taken while the first is held and must fail at once rather than
            // wait for it.
            ProgramLock first(name);
            ProgramLock second(name);
            QVERIFY(first.held());
            QVERIFY(!second.held());
        }
        // Both attempts together finish well under two seconds.
        QVERIFY(clock.elapsed() < 2000);
        // The lock file is removed once the holder is destroyed.
        QVERIFY(!QFileInfo::exists(toQ(ProgramLock::LockPath(name)))); // released at the end
    }

    void aLockLeftByADeadProcessIsTakenOver()
    {
        // A separate name so this lock cannot collide with the one from theProgramLockNeverWaits.
        const std::string name = "TOVATEST" + std::to_string(QCoreApplication::applicationPid()) + "dead";
        const QString path = toQ(ProgramLock::LockPath(name));
        // The lock file of a process that has ended is still there.
        QProcess gone;
        // A short-lived process whose id is known to belong to a process that has ended.
        gone.start(QStringLiteral("/bin/true"), {});
        QVERIFY(gone.waitForStarted());
        const qint64 deadPid = gone.processId();
        QVERIFY(gone.waitForFinished());
        // A lock file as a holder leaves it: the process id, the program's name and the host name,
        // one per line.
        QVERIFY(writeFile(path, QByteArray::number(deadPid) + "\ntovachat\n" + QSysInfo::machineHostName().toUtf8() + "\n"));
        // The holder's process has ended, so the lock is taken over instead of refused.
        ProgramLock lock(name);
        QVERIFY(lock.held());
    }

    void aLockNameCannotLeaveTheTemporaryFolder()
    {
        // A name with ".." and slashes still gives a lock file directly in the temporary folder.
        const std::string path = ProgramLock::LockPath("../x/y");
        QVERIFY(path.find("/../") == std::string::npos);
        QCOMPARE(QFileInfo(toQ(path)).absolutePath(), QDir::tempPath());
    }

    void twoInstancesRunSideBySide()
    {
        // Runs the built program itself, so it must have been built first.
        const QString program = QStringLiteral(TOVA_BIN_DIR "/tovachat");
        QVERIFY2(QFileInfo(program).isExecutable(), "build the program first");
        QTemporaryDir homes[2];
        QProcess instances[2];
        for (int i = 0; i < 2; ++i) {
            const QString home = homes[i].path();
            // Each instance gets its own home, so both can make their own settings file.
            instances[i].setProcessEnvironment(ProgramEnvironment(home));
            instances[i].setProcessChannelMode(QProcess::ForwardedErrorChannel);
            instances[i].start(program, {});
            QVERIFY(instances[i].waitForStarted());
            // Each one gets as far as making its settings file, the second one too.
            const QString ini = home + QStringLiteral("/.config/Tovarel/tovachat.ini");
            // Waits up to 20 s per instance for its settings file.
            QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(ini), 20000);
        }
        // A short wait, then both must still be running: the second instance did not quit because
        // of the first.
        QTest::qWait(300);
        for (QProcess &instance : instances) {
            QCOMPARE(instance.state(), QProcess::Running);
            // Killed explicitly, so no instance outlives the test.
            instance.kill();
            instance.waitForFinished();
        }
    }

    // Started from a shell in another folder, the program reads the connection file named from
    // that folder, and connects to the profile it names.
    void theConnectionFileIsNamedFromTheStartFolder()
    {
        // Runs the built program against a local fake server to check it reads the connection
        // file.
        const QString program = QStringLiteral(TOVA_BIN_DIR "/tovachat");
        QVERIFY2(QFileInfo(program).isExecutable(), "build the program first");
        FakeServer server;
        QVERIFY(server.start());
        QTemporaryDir home, shellFolder;
        const QByteArray port = QByteArray::number(server.port());
        // The profile Local points at the fake server's port and nick "starter".
        QVERIFY(writeFile(home.path() + QStringLiteral("/.config/Tovarel/tovachat.ini"),
                          "[Servers]\nLocal=<Local>\n[Local]\nHostName=<127.0.0.1>\nPortName=<" + port +
                              ">\nNickName=<starter>\nUserName=<tova>\nRealName=<Tova>\n"));
        // The connection file names the Local profile.
        QVERIFY(writeFile(shellFolder.filePath(QStringLiteral("net.tova")), "TITLE Local\n"));

        QProcess tova;
        tova.setProcessEnvironment(ProgramEnvironment(home.path()));
        tova.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // The start folder is the shell folder, and the argument is a bare file name, so the file
        // is found only relative to that folder.
        tova.setWorkingDirectory(shellFolder.path());
        tova.start(program, {QStringLiteral("net.tova")});
        QVERIFY(tova.waitForStarted());
        // The program connected with the profile's nick once the server sees NICK starter within
        // 20 s.
        const bool connected = server.waitForLine("NICK starter", -1, 20000);
        // Killed before the verdict, so a failed check does not leave the program running.
        tova.kill();
        tova.waitForFinished();
        QVERIFY(connected);
    }

    // An idle program does not wake to blink the caret: the blinking rests after a spell without
    // input (the caret stays shown) and comes back with the next key.
    void caretBlinkRestsWhileIdle()
    {
        QWidget window;
        auto *edit = new QLineEdit(&window);
        QVERIFY(showExposed(window, 200, 60));
        window.activateWindow();
        edit->setFocus();
        QTRY_VERIFY(edit->hasFocus());
        // The main windows of earlier tests installed the application's own limit: a key wakes
        // it, so it is not resting (nor about to rest) while this test measures its own limit.
        QTest::keyClick(edit, Qt::Key_Shift);
        QStyleHints *hints = QGuiApplication::styleHints();
        // The platform's blink period in milliseconds; this test restores it at the end.
        const int flashTime = hints->cursorFlashTime();
        // Some platform set-ups (seen in the sanitizer build's environment) do not blink the
        // caret at all: then there is no blinking that could rest.
        if (flashTime <= 0)
            QSKIP("The platform does not blink the caret.");
        int blinks = 0;
        // Counts timer events for the line edit or its direct children; the blink timer shows up
        // as such events.
        struct TimerCount : QObject
        {
            QObject *edit;
            int &count;
            TimerCount(QObject *e, int &c) : edit(e), count(c) {}
            bool eventFilter(QObject *watched, QEvent *event) override
            {
                // The blink timer runs in the line edit's text control, a child of it.
                if (event->type() == QEvent::Timer && (watched == edit || watched->parent() == edit))
                    ++count;
                // Returning false lets every event go on to its target, so the filter only
                // observes.
                return false;
            }
        } counter(edit, blinks);
        // Installed on the application, since the blink timer's events may go to a child of the
        // edit.
        qApp->installEventFilter(&counter);
        QTRY_VERIFY(blinks > 0);

        {
            // While resting, the limit sets the flash time to 0 so the caret stops blinking; the
            // next key restores flashTime.
            CaretBlinkLimit limit(flashTime); // long enough for a blink after a key
            QTRY_VERIFY(limit.Resting());
            QCOMPARE(hints->cursorFlashTime(), 0);
            blinks = 0;
            // A whole period plus 100 ms without a single blink timer event.
            QTest::qWait(flashTime + 100);
            QCOMPARE(blinks, 0);
            // Any key ends the rest at once, before the event loop runs again.
            QTest::keyClick(edit, Qt::Key_A);
            QVERIFY(!limit.Resting());
            QCOMPARE(hints->cursorFlashTime(), flashTime);
            QTRY_VERIFY(blinks > 0);
            // Without further keys the limit goes back to resting.
            QTRY_VERIFY(limit.Resting()); // idle again
        }
        // Gone, the limit leaves the blinking as it found it.
        QCOMPARE(hints->cursorFlashTime(), flashTime);
    }
};

// QTEST_MAIN builds the application and runs each private slot in order, calling init before and
// cleanup after every test function.
QTEST_MAIN(TestMainForm)
#include "test_mainform.moc"
