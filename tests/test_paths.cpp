/*
 * Checks the helpers that turn user-given folder and file names into paths on disk.
 * NormalizeFolder cleans a folder string, MakeFilePath joins a cleaned folder with a cleaned name,
 * and PathIsInside decides whether a path stays under a folder; the hostile-name test ties the
 * last two together. SafeFileName is checked for cutting long names to MaxFileNameBytes.
 * IsFolderWritable is run against real temporary folders, a missing one, a plain file, /proc and a
 * read-only folder, and each of these tests checks afterwards that no scratch file was left
 * behind. GetShellFolder is compared with the folders of a TestHome.
 */
#include "shared/paths.h"
#include "shared/textcodec.h"
#include "support/testhome.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

// Lets std::string be used as a column type in QTest data tables.
Q_DECLARE_METATYPE(std::string)

namespace {

// Lists everything in dir, hidden and system entries included, so a left-over scratch file of any
// kind would show.
QStringList entries(const QString &dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

} // namespace

class TestPaths : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void normalizeFolder_data()
    {
        QTest::addColumn<std::string>("folder");
        QTest::addColumn<std::string>("normalized");
        // Surrounding quotes are removed; every row here ends with exactly one slash.
        QTest::newRow("quoted") << std::string("\"/Program Files/x\"") << std::string("/Program Files/x/");
        // '..' elements are dropped rather than resolved, so /a/../b keeps 'a'.
        QTest::newRow("dot-dot dropped, not resolved") << std::string("/a/../b") << std::string("/a/b/");
        // Colons become '_', as the other forbidden characters below do.
        QTest::newRow("colon") << std::string("a:b") << std::string("a_b/");
        // An empty folder gives the root "/".
        QTest::newRow("empty") << std::string() << std::string("/");
        QTest::newRow("already normal") << std::string("/x/y/") << std::string("/x/y/");
        // A leading '..' is dropped too, which leaves a relative result.
        QTest::newRow("leading dot-dot") << std::string("../x") << std::string("x/");
        QTest::newRow("repeated leading dot-dot") << std::string("../../x") << std::string("x/");
        QTest::newRow("trailing dot-dot") << std::string("/a/..") << std::string("/a/");
        QTest::newRow("trailing dot") << std::string("/a/.") << std::string("/a/");
        QTest::newRow("only dot-dot") << std::string("..") << std::string("/");
        QTest::newRow("dot element") << std::string("a/./b") << std::string("a/b/");
        // Doubled slashes collapse, also at the start.
        QTest::newRow("doubled slashes") << std::string("//server//share") << std::string("/server/share/");
        // Collapsing the slashes leaves '.' and '..' elements, and both are dropped.
        QTest::newRow("elements that form others") << std::string("a/.//../b") << std::string("a/b/");
        QTest::newRow("dot-dot hidden by slashes") << std::string("a//..//b") << std::string("a/b/");
        // Backslash is not a separator here but a forbidden character turned into '_', so its dots
        // stay part of the name.
        QTest::newRow("backslash is a character") << std::string("a\\..\\b") << std::string("a_.._b/");
        QTest::newRow("forbidden characters") << std::string("a<b>c?d*e|f") << std::string("a_b_c_d_e_f/");
        QTest::newRow("control bytes") << std::string("a\tb\nc") << std::string("a_b_c/");
        // Only '.' and '..' are special elements; '...' is an ordinary name.
        QTest::newRow("three dots are a name") << std::string("/a/.../b") << std::string("/a/.../b/");
        // A lone quote is removed, leaving an empty folder and so "/".
        QTest::newRow("one quote only") << std::string("\"") << std::string("/");
    }
    void normalizeFolder()
    {
        QFETCH(std::string, folder);
        QFETCH(std::string, normalized);
        QCOMPARE(NormalizeFolder(folder), normalized);
    }

    // A leading "./" stands for the program's folder, which is applicationDirPath with a slash
    // added; a '..' after it is dropped as anywhere else.
    void programFolderPrefix()
    {
        const std::string program = ProgramFolder();
        QCOMPARE(program, fromQ(QCoreApplication::applicationDirPath()) + "/");
        QCOMPARE(NormalizeFolder("./logs"), program + "logs/");
        QCOMPARE(NormalizeFolder("."), program);
        QCOMPARE(NormalizeFolder("\"./\""), program);
        QCOMPARE(NormalizeFolder("./../logs"), program + "logs/");
        // MakeFilePath applies the same prefix to its folder.
        QCOMPARE(MakeFilePath("./", "commands.txt"), program + "commands.txt");
    }

    void makeFilePath_data()
    {
        QTest::addColumn<std::string>("folder");
        QTest::addColumn<std::string>("name");
        QTest::addColumn<std::string>("path");
        // Forbidden characters in the name become '_', while '#' stays.
        QTest::newRow("channel log") << std::string("/logs") << std::string("#chan|x?.txt") << std::string("/logs/#chan_x_.txt");
        // A slash inside the name becomes '_', so the name adds only one element to the folder;
        // its dots stay.
        QTest::newRow("dot-dot and separator") << std::string("/d") << std::string("../x") << std::string("/d/.._x");
        QTest::newRow("backslash") << std::string("/d") << std::string("..\\x") << std::string("/d/.._x");
        // A name made only of dots and blanks, quoted or not, becomes a single '_'.
        QTest::newRow("only dot-dot") << std::string("/d") << std::string("..") << std::string("/d/_");
        QTest::newRow("only dot") << std::string("/d") << std::string(".") << std::string("/d/_");
        QTest::newRow("dots and blanks") << std::string("/d") << std::string(" . . ") << std::string("/d/_");
        QTest::newRow("quoted dots") << std::string("/d") << std::string("\"..\"") << std::string("/d/_");
        QTest::newRow("leading dots kept") << std::string("/d") << std::string("...x") << std::string("/d/...x");
        // An empty name, or one of only quotes, leaves the folder with its slash.
        QTest::newRow("empty name") << std::string("/d") << std::string() << std::string("/d/");
        QTest::newRow("only quotes") << std::string("/d") << std::string("\"\"") << std::string("/d/");
        QTest::newRow("quoted name") << std::string("/d") << std::string("\"a b.txt\"") << std::string("/d/a b.txt");
        QTest::newRow("colon") << std::string("/d") << std::string("a:b") << std::string("/d/a_b");
        QTest::newRow("line break") << std::string("/d") << std::string("x\r\ny") << std::string("/d/x__y");
        // A leading slash becomes '_' too, so an absolute name still lands in the folder.
        QTest::newRow("absolute name") << std::string("/d") << std::string("/etc/passwd") << std::string("/d/_etc_passwd");
        // The folder is cleaned the same way, dropping its '..'.
        QTest::newRow("folder cleaned too") << std::string("/d/../e") << std::string("f") << std::string("/d/e/f");
    }
    void makeFilePath()
    {
        QFETCH(std::string, folder);
        QFETCH(std::string, name);
        QFETCH(std::string, path);
        QCOMPARE(MakeFilePath(folder, name), path);
    }

    void longNamesAreCut_data()
    {
        QTest::addColumn<std::string>("name");
        QTest::addColumn<std::string>("ending");
        // Each name is longer than MaxFileNameBytes; ending is what the cut name must still end
        // with: the extension when it fits, otherwise the tail of the name.
        QTest::newRow("ascii with extension") << std::string(300, 'a') + ".txt" << std::string(".txt");
        QTest::newRow("no extension") << std::string(300, 'b') << std::string("bbb");
        std::string accents;
        for (int i = 0; i < 200; ++i)
            accents += "\xc3\xa9";
        QTest::newRow("utf-8") << accents + ".log" << std::string(".log");
        QTest::newRow("latin-1 bytes") << std::string(200, '\xe9') + ".log" << std::string(".log");
        // An extension that alone passes the limit is not kept whole; the name ends in its tail.
        QTest::newRow("huge extension") << "x." + std::string(300, 'e') << std::string("eee");
    }
    void longNamesAreCut()
    {
        QFETCH(std::string, name);
        QFETCH(std::string, ending);
        const std::string file = SafeFileName(name);
        QVERIFY(file.size() <= MaxFileNameBytes);
        // The cut loses at most three bytes beyond the limit, room for dropping a multi-byte UTF-8
        // character rather than splitting it.
        QVERIFY(file.size() >= MaxFileNameBytes - 3);
        QVERIFY(file.size() >= ending.size() && file.compare(file.size() - ending.size(), ending.size(), ending) == 0);
        QCOMPARE(fromQ(toQ(file)), file); // no UTF-8 sequence cut in two
        // The name really fits the file system.
        QTemporaryDir dir;
        // The uncut name, passed through MakeFilePath, must create a real file in a temporary
        // folder.
        QFile created(toQ(MakeFilePath(fromQ(dir.path()), name)));
        QVERIFY2(created.open(QIODevice::WriteOnly), qPrintable(created.errorString()));
    }

    void hostileNamesStayInside()
    {
        const std::string folder = "/srv/downloads/";
        const std::vector<std::string> names = {"..", "../../etc/passwd", "./x", "a/../../b", "..\\..\\x", "~/x",
                                                "\"../\"", "x\n../y", " .. ", "...", ".\x01.", "//x",
                                                std::string("..\0/..", 6)};
        for (const std::string &name : names) {
            const std::string path = MakeFilePath(folder, name);
            // Each result must lie in the folder and have no slash after it, so it is exactly one
            // element deep.
            QVERIFY2(PathIsInside(folder, path), path.c_str());
            QVERIFY2(path.find('/', folder.size()) == std::string::npos, path.c_str());
        }
    }

    void pathIsInside_data()
    {
        QTest::addColumn<std::string>("folder");
        QTest::addColumn<std::string>("path");
        QTest::addColumn<bool>("inside");
        QTest::newRow("child") << std::string("/a") << std::string("/a/b") << true;
        QTest::newRow("child, folder with slash") << std::string("/a/") << std::string("/a/b") << true;
        QTest::newRow("grandchild") << std::string("/a") << std::string("/a/b/c") << true;
        // The folder itself does not count as inside.
        QTest::newRow("the folder itself") << std::string("/a/") << std::string("/a") << false;
        // A shared name prefix is not enough; the path must continue below the folder with a
        // slash.
        QTest::newRow("name prefix only") << std::string("/a") << std::string("/ab") << false;
        // Here '..' is resolved, unlike in NormalizeFolder: /a/../b leaves /a, while /a/b/../c
        // stays in it.
        QTest::newRow("climbs out") << std::string("/a") << std::string("/a/../b") << false;
        QTest::newRow("climbs and returns") << std::string("/a") << std::string("/a/b/../c") << true;
        QTest::newRow("root folder") << std::string("/") << std::string("/x") << true;
        QTest::newRow("folder with dot-dot") << std::string("/a/b/..") << std::string("/a/x") << true;
        // An empty folder contains nothing.
        QTest::newRow("empty folder") << std::string() << std::string("/x") << false;
    }
    void pathIsInside()
    {
        QFETCH(std::string, folder);
        QFETCH(std::string, path);
        QFETCH(bool, inside);
        QCOMPARE(PathIsInside(folder, path), inside);
    }

    void shellFolders()
    {
        // The three lookups are compared with the folders of this TestHome and the program folder.
        TestHome home;
        std::string path;
        QVERIFY(GetShellFolder(CSIDL_PERSONAL, path));
        QCOMPARE(path, fromQ(home.documentsDir()));
        QVERIFY(GetShellFolder(CSIDL_APPDATA, path));
        QCOMPARE(path, fromQ(home.configDir()));
        QVERIFY(GetShellFolder(CSIDL_COMMON_APPDATA, path));
        // The common application data folder is the share folder beside the program's folder.
        QCOMPARE(path, fromQ(QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../share"))));
        // An unknown id fails and leaves path empty, although it held the folder from the call
        // before.
        QVERIFY(!GetShellFolder(99, path));
        QVERIFY(path.empty());
    }

    void writableFolder()
    {
        QTemporaryDir dir;
        QVERIFY(IsFolderWritable(fromQ(dir.path())));
        // With or without a trailing slash; the check's scratch file must be gone afterwards.
        QVERIFY(IsFolderWritable(fromQ(dir.path()) + "/"));
        QVERIFY(entries(dir.path()).isEmpty());
    }

    // Candidate scratch names grow by one 'x' each time, so both names here are taken before a
    // free one is found.
    void scratchNameSkipsExistingFiles()
    {
        QTemporaryDir dir;
        QFile existing(dir.filePath(QStringLiteral("tovatestfilex")));
        QVERIFY(existing.open(QIODevice::WriteOnly));
        existing.write("keep me");
        existing.close();
        // A dangling link named like the next candidate must be skipped, not followed or removed.
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("nowhere")), dir.filePath(QStringLiteral("tovatestfilexx"))));
        QVERIFY(IsFolderWritable(fromQ(dir.path())));
        // Afterwards only the two entries remain, the file with its content unchanged and the link
        // still a link.
        QCOMPARE(entries(dir.path()), (QStringList{QStringLiteral("tovatestfilex"), QStringLiteral("tovatestfilexx")}));
        QVERIFY(existing.open(QIODevice::ReadOnly));
        QCOMPARE(existing.readAll(), QByteArray("keep me"));
        QVERIFY(QFileInfo(dir.filePath(QStringLiteral("tovatestfilexx"))).isSymLink());
    }

    void unwritableFolders()
    {
        QTemporaryDir dir;
        QVERIFY(!IsFolderWritable(fromQ(dir.filePath(QStringLiteral("missing")))));
        QFile file(dir.filePath(QStringLiteral("plain")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        // A plain file is not a writable folder.
        QVERIFY(!IsFolderWritable(fromQ(file.fileName())));
        // A file system that takes no new files, even from root.
        QVERIFY(!IsFolderWritable("/proc"));
        // No scratch file was left there.
        QVERIFY(!QFile::exists(QStringLiteral("/proc/tovatestfilex")));
    }

    void readOnlyFolder()
    {
        QTemporaryDir dir;
        const QString sub = dir.filePath(QStringLiteral("ro"));
        QVERIFY(QDir().mkdir(sub));
        // The owner can read and enter the folder but not write to it.
        QVERIFY(QFile::setPermissions(sub, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        const bool writable = IsFolderWritable(fromQ(sub));
        // Checked for everyone, root included, because the check must clean up whether or not the
        // write worked.
        QVERIFY(entries(sub).isEmpty()); // never a scratch file left behind
        // Permissions do not stop root, so only an ordinary user can see false here.
        if (geteuid() != 0)
            QVERIFY(!writable);
        // Gives write permission back before the temporary folder is removed.
        QFile::setPermissions(sub, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
};

// QTEST_MAIN creates the application object that applicationDirPath needs and runs the test
// functions in order.
QTEST_MAIN(TestPaths)
#include "test_paths.moc"
