// The trash, opening with the desktop, notification sounds and the scripted prompts they use.
#include "platform/shell.h"
#include "platform/sound.h"
#include "shared/settingsstore.h"
#include "shared/textcodec.h"
#include "support/scriptedprompts.h"
#include "support/testhome.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QUrl>
#include <QtTest>

// Registers std::string with Qt's meta-type system so that urlForTarget_data can use it as a QTest
// column type and urlForTarget can read it back with QFETCH.
Q_DECLARE_METATYPE(std::string)

namespace {

// Writes content to path and returns the same path converted with fromQ. If the file cannot be
// opened it returns an empty string and writes nothing, so a test that compares against the result
// would then be comparing against "".
std::string makeFile(const QString &path, const QByteArray &content = "data")
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write(content);
    return fromQ(path);
}

} // namespace

// Keeps every URL passed to handle, in the order received. QDesktopServices calls handle by the
// slot name given to setUrlHandler, so it has to stay a slot that takes a const QUrl reference.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> urls;
public Q_SLOTS:
    void handle(const QUrl &url) { urls.append(url); }
};

class TestShell : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestHome> m_home;
    // The trash's files folder under the test home. The trash tests look for each moved file here
    // under its base name.
    QString trashFiles() const { return m_home->path() + QStringLiteral("/.local/share/Trash/files"); }

private Q_SLOTS:
    // Each test function gets a fresh TestHome, so the files and trash from one test are not seen
    // by the next.
    void init() { m_home = std::make_unique<TestHome>(); }
    void cleanup()
    {
        // The sound tests install player lambdas that capture their own local variables by
        // reference. Resetting the player here, before the next test, keeps a lambda from
        // outliving the locals it captured.
        SetSoundPlayer({});
        m_home.reset();
    }

    // ------------------------------------------------------------ trash
    void trashAsksFirstAndMoves()
    {
        // Both files are created under the test home, and both of the returned paths are passed to
        // DeleteFilesToRecycleBin in the order a, b.
        const std::string a = makeFile(m_home->path() + QStringLiteral("/a.txt"));
        const std::string b = makeFile(m_home->path() + QStringLiteral("/b.txt"));
        ScriptedPrompts prompts;
        prompts.answerYes();
        // A single queued Yes answers the one confirmation. That question covers both files, and
        // the moved list keeps the order of the input.
        const TrashResult result = DeleteFilesToRecycleBin({a, b}, prompts);
        QVERIFY(result.confirmed);
        QCOMPARE(result.moved, (std::vector<std::string>{a, b}));
        QVERIFY(result.failed.empty());
        QCOMPARE(prompts.asked.size(), size_t(1));
        QVERIFY(prompts.asked[0].kind == ScriptedPrompts::Kind::YesNo);
        QVERIFY(!QFile::exists(toQ(a)) && !QFile::exists(toQ(b)));
        QVERIFY(QFile::exists(trashFiles() + QStringLiteral("/a.txt")));
        QVERIFY(QFile::exists(trashFiles() + QStringLiteral("/b.txt")));
    }

    void trashDeclinedTouchesNothing()
    {
        const std::string a = makeFile(m_home->path() + QStringLiteral("/keep.txt"));
        ScriptedPrompts prompts;
        prompts.answerNo();
        const TrashResult result = DeleteFilesToRecycleBin({a}, prompts);
        QVERIFY(!result.confirmed);
        QVERIFY(result.moved.empty() && result.failed.empty());
        // The confirmation text names the file by its base name. Declining it leaves the result's
        // confirmed flag false and both of its lists empty.
        QVERIFY(prompts.asked[0].text.find("keep.txt") != std::string::npos);
        QVERIFY(QFile::exists(toQ(a)));
    }

    void trashFailureIsReportedAndNothingDeleted()
    {
        // The trash folder cannot be made: a plain file stands where it belongs.
        QVERIFY(QDir().mkpath(m_home->path() + QStringLiteral("/.local/share")));
        // A plain file sits where the Trash folder belongs, so the trash cannot be created beneath
        // it.
        makeFile(m_home->path() + QStringLiteral("/.local/share/Trash"));
        const std::string a = makeFile(m_home->path() + QStringLiteral("/precious.txt"), "precious");
        // The path is only built and never written. The missing file and the blocked trash both
        // end up in failed.
        const std::string missing = fromQ(m_home->path() + QStringLiteral("/missing.txt"));
        ScriptedPrompts prompts;
        prompts.answerYes();
        const TrashResult result = DeleteFilesToRecycleBin({a, missing}, prompts);
        QVERIFY(result.confirmed);
        QVERIFY(result.moved.empty());
        // Failed keeps the order of the input. Moved stays empty, even though the user confirmed.
        QCOMPARE(result.failed, (std::vector<std::string>{a, missing}));
        QFile kept(toQ(a));
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("precious"));
        // One warning message covers the failure and contains the full path of the file that was
        // kept.
        const auto messages = prompts.askedOf(ScriptedPrompts::Kind::Message);
        QCOMPARE(messages.size(), size_t(1));
        QVERIFY(messages[0].messageKind == Prompts::MessageKind::Warning);
        QVERIFY(messages[0].text.find(a) != std::string::npos);
        // This checks that no files/precious.txt appeared relative to the working directory,
        // meaning nothing was written outside the test home.
        QVERIFY(!QFileInfo::exists(QStringLiteral("files/precious.txt")));
    }

    void trashMadeWhenMissing()
    {
        // A new user has no ~/.local/share yet; the trash is made rather than missed.
        QVERIFY(QDir(m_home->path() + QStringLiteral("/.local")).removeRecursively());
        // The file is made after .local has been removed, so DeleteFilesToRecycleBin must create
        // the whole trash tree itself.
        const std::string a = makeFile(m_home->path() + QStringLiteral("/new.txt"));
        ScriptedPrompts prompts;
        prompts.answerYes();
        const TrashResult result = DeleteFilesToRecycleBin({a}, prompts);
        QCOMPARE(result.moved, std::vector<std::string>{a});
        QVERIFY(QFile::exists(trashFiles() + QStringLiteral("/new.txt")));
        // Besides the moved file, a matching info entry is written, named after the file's base
        // name with ".trashinfo" added.
        QVERIFY(QFile::exists(m_home->path() + QStringLiteral("/.local/share/Trash/info/new.txt.trashinfo")));
    }

    void trashOfNothingAsksNothing()
    {
        ScriptedPrompts prompts;
        // The list holds an empty path and a one-character string made of a NUL byte. Neither
        // entry produces a question, and the result is not confirmed.
        const TrashResult result = DeleteFilesToRecycleBin({std::string(), std::string("\0", 1)}, prompts);
        QVERIFY(!result.confirmed);
        QVERIFY(prompts.asked.empty());
        // Unanswered counts the questions that found no queued answer (see
        // scriptedPromptsAnswerInOrder). A value of zero matches that no question was asked.
        QCOMPARE(prompts.unanswered, 0);
    }

    // ------------------------------------------------------------ opening
    void urlForTarget_data()
    {
        // The rows show the expected mapping. A scheme is matched in any case and comes out in
        // lower case (MAILTO becomes mailto). An absolute path keeps its space and '#' as part of
        // the file name. A relative name is resolved against the current directory, and a folder
        // keeps its trailing slash.
        QTest::addColumn<std::string>("target");
        QTest::addColumn<QUrl>("url");
        QTest::newRow("web link") << std::string("http://example.org/a?b=c") << QUrl(QStringLiteral("http://example.org/a?b=c"));
        QTest::newRow("upper-case mail link") << std::string("MAILTO:joe@example.org") << QUrl(QStringLiteral("mailto:joe@example.org"));
        QTest::newRow("absolute file") << std::string("/tmp/a b#1.txt") << QUrl::fromLocalFile(QStringLiteral("/tmp/a b#1.txt"));
        QTest::newRow("relative file") << std::string("notes.txt") << QUrl::fromLocalFile(QDir::current().absoluteFilePath(QStringLiteral("notes.txt")));
        QTest::newRow("folder") << std::string("/tmp/logs/") << QUrl::fromLocalFile(QStringLiteral("/tmp/logs/"));
    }
    void urlForTarget()
    {
        QFETCH(std::string, target);
        QFETCH(QUrl, url);
        QCOMPARE(UrlForTarget(target), url);
    }

    // A private URL scheme is routed to UrlCatcher, so the test sees what OpenWithDefaultAction
    // hands to QDesktopServices and no outside application is started.
    void openGoesThroughTheDesktop()
    {
        UrlCatcher catcher;
        QDesktopServices::setUrlHandler(QStringLiteral("tovatest"), &catcher, "handle");
        QVERIFY(OpenWithDefaultAction("tovatest://host/x"));
        // The handler is removed right after the call, before any check that could end the test
        // early.
        QDesktopServices::unsetUrlHandler(QStringLiteral("tovatest"));
        QCOMPARE(catcher.urls, QList<QUrl>{QUrl(QStringLiteral("tovatest://host/x"))});
        // An empty target is refused and returns false.
        QVERIFY(!OpenWithDefaultAction(""));
    }

    // ------------------------------------------------------------ sound
    void beepFollowsTheProfile_data()
    {
        // MediaDir is given in angle brackets. The rows show that section and key names match in
        // any case ([p], enablebeep), that a missing key means on, and that a non-numeric value
        // also falls back to on.
        QTest::addColumn<QByteArray>("settings");
        QTest::addColumn<bool>("plays");
        QTest::newRow("no setting: on") << QByteArray("[Global]\nMediaDir=</media>\n") << true;
        QTest::newRow("on") << QByteArray("[Global]\nMediaDir=</media>\n[P]\nEnableBeep=1\n") << true;
        QTest::newRow("off") << QByteArray("[Global]\nMediaDir=</media>\n[p]\nenablebeep=0\n") << false;
        QTest::newRow("not a number: default on") << QByteArray("[Global]\nMediaDir=</media>\n[P]\nEnableBeep=x\n") << true;
    }
    void beepFollowsTheProfile()
    {
        QFETCH(QByteArray, settings);
        QFETCH(bool, plays);
        const QString path = m_home->path() + QStringLiteral("/tovachat.ini");
        makeFile(path, settings);
        SettingsStore store(fromQ(path));
        std::vector<std::string> played;
        // The player only records the path it receives and reports success, so no audio is played.
        // The expected path is MediaDir followed by "/beep.wav".
        SetSoundPlayer([&played](const std::string &file) {
            played.push_back(file);
            return true;
        });
        QCOMPARE(PlayBeep(store, "P"), plays);
        QCOMPARE(played, plays ? std::vector<std::string>{"/media/beep.wav"} : std::vector<std::string>{});
    }

    void beepPathCannotLeaveMediaDir()
    {
        const QString path = m_home->path() + QStringLiteral("/tovachat.ini");
        // The quoted MediaDir tries to climb out with "..". The expected result,
        // /media/etc/beep.wav, shows the ".." parts are dropped rather than resolved:
        // "/media/../../etc" becomes "/media/etc".
        makeFile(path, "[Global]\nMediaDir=<\"/media/../../etc\">\n");
        SettingsStore store(fromQ(path));
        std::string played;
        SetSoundPlayer([&played](const std::string &file) {
            played = file;
            return true;
        });
        PlayBeep(store, "Default");
        QCOMPARE(played, std::string("/media/etc/beep.wav"));
    }

    void realPlayerWithoutAudioDevice()
    {
        // The shipped sound is handed to Qt Multimedia; with no device nothing is heard and
        // nothing fails. A missing file is reported.
        const std::string beep = TOVA_DATA_DIR "/beep.wav";
        // TOVA_DATA_DIR is a compile-time definition that points at the shipped data folder.
        QVERIFY(QFile::exists(toQ(beep)));
        QVERIFY(PlaySoundFile(beep));
        // A second call, made while the first sound may still be playing, also reports success.
        QVERIFY(PlaySoundFile(beep));
        // Waits 200 ms so the real player can run its asynchronous work before the failing calls.
        QTest::qWait(200);
        QVERIFY(!PlaySoundFile(fromQ(m_home->path()) + "/none.wav"));
        // A folder path is refused just like a missing file.
        QVERIFY(!PlaySoundFile(fromQ(m_home->path())));
    }

    // ------------------------------------------------------------ scripted prompts
    void scriptedPromptsAnswerInOrder()
    {
        // The answers are queued and taken one per question, in order. ShowMessage is recorded but
        // takes no answer, so the color and font answers still reach SelectColor and SelectFont.
        ScriptedPrompts prompts;
        prompts.answerText("newnick");
        prompts.cancel();
        prompts.answerColor(clRed);
        prompts.answerFont(FontSpec{"Serif", 9, 0, 1});
        std::string nick = "GUEST1";
        QVERIFY(prompts.InputQuery("Nick", "Your nick:", nick));
        QCOMPARE(nick, std::string("newnick"));
        std::string host = "irc.example.org";
        QVERIFY(!prompts.InputQuery("Server", "Host:", host));
        // A cancelled input returns false and leaves the caller's string unchanged.
        QCOMPARE(host, std::string("irc.example.org"));
        prompts.ShowMessage(Prompts::MessageKind::Error, "Error", "boom"); // takes no answer
        TColor colour = clBlack;
        QVERIFY(prompts.SelectColor(colour));
        QCOMPARE(colour, clRed);
        FontSpec font;
        QVERIFY(prompts.SelectFont(font));
        QVERIFY((font == FontSpec{"Serif", 9, 0, 1}));
        QVERIFY(!prompts.AskYesNo("Quit", "Really?")); // queue empty: No
        // AskYesNo found the queue empty, answered No and was counted once in unanswered.
        QCOMPARE(prompts.unanswered, 1);
        // Asked records all six calls, including the message. Index 3 is the color question, whose
        // start value clBlack is recorded as "$000000". Index 4 is the font question, recorded as
        // FontText of the default FontSpec.
        QCOMPARE(prompts.asked.size(), size_t(6));
        QCOMPARE(prompts.asked[0].initial, std::string("GUEST1"));
        QCOMPARE(prompts.asked[1].caption, std::string("Server"));
        QCOMPARE(prompts.asked[3].initial, std::string("$000000"));
        QCOMPARE(prompts.asked[4].initial, FontText(FontSpec()));
    }
};

QTEST_MAIN(TestShell)
#include "test_shell.moc"
