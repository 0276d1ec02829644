/*
 * Tests the language layer of the program in four parts. The first is FormatLangText, which fills
 * placeholders from typed arguments and is driven row by row from a table. The second is
 * LanguageFile, which reads and writes sectioned key files and holds writes in memory until it is
 * destroyed or updated. The third is LangStr and LangStrArgs, which look up numbered messages in
 * [Strings] and fall back to fixed texts. The fourth is TranslateForm and TranslateProperty, which
 * apply "Name.property" entries from the section named like a form's class to its components. Each
 * test writes language.ini into one temporary folder, opens a LanguageFile on it and checks the
 * returned text, the file's bytes or widget properties.
 */
#include "shared/controlcommand.h"
#include "shared/language.h"
#include "shared/textcodec.h"

#include <QAction>
#include <QCheckBox>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <climits>
#include <cstdint>
#include <vector>


namespace {

// Table arguments: QByteArray is a text, int / qlonglong / uint an integer of that width, an
// invalid QVariant a nil argument.
std::vector<LangArg> toArgs(const QVariantList &list)
{
    // Arguments keep the table's order, so an index placeholder such as %1:s picks the second
    // entry of the row's list.
    std::vector<LangArg> args;
    for (const QVariant &v : list) {
        // The QVariant's own type chooses the LangArg constructor. A table value 12 is an int and
        // qlonglong(-1) is 64-bit, and the hex and unsigned rows depend on that difference in
        // width.
        switch (v.typeId()) {
        case QMetaType::QByteArray: args.emplace_back(v.toByteArray().toStdString()); break;
        case QMetaType::Int: args.emplace_back(v.toInt()); break;
        case QMetaType::UInt: args.emplace_back(v.toUInt()); break;
        case QMetaType::LongLong: args.emplace_back(v.toLongLong()); break;
        // Any type not listed above would also become a nil argument, not only an invalid
        // QVariant.
        default: args.emplace_back(nullptr); break;
        }
    }
    return args;
}

// QVERIFY and QCOMPARE only return from this helper when they fail. The calling test goes on, but
// the failure is still recorded for it.
void writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    // Truncate replaces whatever an earlier test row left in the file.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(data), data.size());
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened reads as an empty array, so an unreadable file and an empty
    // file compare equal.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// A small form with named components of the kinds the translation knows.
class TTestForm : public QWidget
{
    Q_OBJECT
public:
    // The object names set here are the keys that translatesForm's file addresses. The texts are
    // the design values that any untranslated or refused entry must leave in place.
    TTestForm()
    {
        setWindowTitle("Design title");
        setToolTip("Design hint");
        button = make<QPushButton>("Button1", "OK");
        button->setToolTip("Press");
        label = make<QLabel>("Label1", "Label");
        // The design text is empty, and translatesForm expects it to stay empty even though the
        // file has an entry for EmptyLabel.
        emptyLabel = make<QLabel>("EmptyLabel", "");
        // This label has no object name, so no "Name.caption" key can reach it and it keeps
        // "Unnamed".
        unnamed = new QLabel("Unnamed", this);
        edit = make<QLineEdit>("Edit1", "typed");
        emptyEdit = make<QLineEdit>("Edit2", "");
        group = new QGroupBox("Options", this);
        group->setObjectName("Group1");
        // The check box's parent is the group box, so translation must walk past the form's direct
        // children to reach it.
        check = new QCheckBox("Check", group); // a grandchild of the form
        check->setObjectName("Check1");
        hinted = new QAction("Connect", this);
        hinted->setObjectName("Action1");
        // The design hint carries text and a command separated by '|'. translatesForm later reads
        // the command back through ControlCommand as "/SERVER".
        SetControlHint(hinted, "Connect|/SERVER");
        // No hint is set on this action. Its tool tip is QAction's default, taken from its text,
        // which translatesForm expects to survive an Action2.hint entry.
        plain = new QAction("Plain", this);
        plain->setObjectName("Action2");
        menu = new QMenu("File", this);
        menu->setObjectName("File1");
        dialog = new QFileDialog(this);
        dialog->setObjectName("OpenDialog1");
        // With the Qt-drawn dialog, the name filters and title are properties of this QFileDialog
        // object, and the test reads them back from it.
        dialog->setOption(QFileDialog::DontUseNativeDialog);
        dialog->setWindowTitle("Open");
        dialog->setNameFilter("All (*)");
    }

    QPushButton *button;
    QLabel *label, *emptyLabel, *unnamed;
    QLineEdit *edit, *emptyEdit;
    QGroupBox *group;
    QCheckBox *check;
    QAction *hinted, *plain;
    QMenu *menu;
    QFileDialog *dialog;

private:
    // This works for every type that has a (text, parent) constructor, here QPushButton, QLabel
    // and QLineEdit. The form owns each widget through the parent and deletes it with itself.
    template <typename W> W *make(const char *name, const char *text)
    {
        auto *w = new W(text, this);
        w->setObjectName(name);
        return w;
    }
};

class TestLanguage : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void format_data();
    void format();
    void argumentsAreNotFormattedAgain();
    void langStrReadsTheFile_data();
    void langStrReadsTheFile();
    void langStrTakesMixedArguments();
    void missingFileGivesFallBacks();
    void writesReachTheFileAndKeepTheRest();
    void refusesWritesThatBreakLines();
    void failedWriteKeepsChangesPending();
    void translatesForm();
    void otherSectionChangesNothing();
    void translatePropertyIgnoresCaseOfNames();
    void translatesHintsOfControlsWithCommands_data();
    void translatesHintsOfControlsWithCommands();

private:
    // Every test uses the same file name in m_dir. The folder lives as long as the test object.
    QString languagePath() const { return m_dir.filePath("language.ini"); }
    QTemporaryDir m_dir;
};

// QtTest runs init before each test function and before each of its data rows, so no row sees a
// file left by the previous one.
void TestLanguage::init()
{
    QVERIFY(m_dir.isValid());
    QFile::remove(languagePath());
}

// Rows with ok false expect FormatLangText to return false. Their expected column is never
// compared.
void TestLanguage::format_data()
{
    QTest::addColumn<QByteArray>("format");
    QTest::addColumn<QVariantList>("args");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QByteArray>("expected");
    // An invalid QVariant is the nil argument. The t lambda wraps text as QByteArray so that
    // toArgs passes it as text and not as an integer.
    const QVariant nil;
    const auto t = [](const char *s) { return QVariant(QByteArray(s)); };

    QTest::newRow("no placeholders") << QByteArray("plain text") << QVariantList{} << true << QByteArray("plain text");
    QTest::newRow("empty") << QByteArray("") << QVariantList{} << true << QByteArray("");
    QTest::newRow("string") << QByteArray("Hello %s!") << QVariantList{t("bob")} << true << QByteArray("Hello bob!");
    QTest::newRow("string and integer") << QByteArray("%s has %d users") << QVariantList{t("#c"), 12} << true
                                        << QByteArray("#c has 12 users");
    QTest::newRow("negative integer") << QByteArray("%d") << QVariantList{-42} << true << QByteArray("-42");
    // The full magnitude of the most negative 64-bit value is printed, so negating it for output
    // does not overflow.
    QTest::newRow("64-bit minimum") << QByteArray("%d") << QVariantList{qlonglong(LLONG_MIN)} << true
                                    << QByteArray("-9223372036854775808");
    QTest::newRow("percent") << QByteArray("100%% of %d%%") << QVariantList{5} << true << QByteArray("100% of 5%");
    QTest::newRow("upper-case type") << QByteArray("%S/%D") << QVariantList{t("a"), 1} << true << QByteArray("a/1");
    QTest::newRow("unsigned") << QByteArray("%u") << QVariantList{uint(4000000000u)} << true << QByteArray("4000000000");
    // A 32-bit -1 read as unsigned gives 4294967295, because the argument's width is kept. The
    // 64-bit row below shows the same for hex.
    QTest::newRow("unsigned of negative 32-bit") << QByteArray("%u") << QVariantList{-1} << true << QByteArray("4294967295");
    // Hex digits come out in upper case with no prefix.
    QTest::newRow("hex") << QByteArray("%x") << QVariantList{255} << true << QByteArray("FF");
    QTest::newRow("hex of negative 32-bit") << QByteArray("%x") << QVariantList{-1} << true << QByteArray("FFFFFFFF");
    // The same -1, given as qlonglong, fills all 16 hex digits.
    QTest::newRow("hex of negative 64-bit") << QByteArray("%x") << QVariantList{qlonglong(-1)} << true
                                            << QByteArray("FFFFFFFFFFFFFFFF");
    QTest::newRow("index") << QByteArray("%1:s before %0:s") << QVariantList{t("a"), t("b")} << true
                           << QByteArray("b before a");
    // After %1:s, a plain %s goes on with index 2 and so takes "c". The later %0:s then goes back
    // to "a".
    QTest::newRow("index then next") << QByteArray("%1:s %s %0:s") << QVariantList{t("a"), t("b"), t("c")} << true
                                     << QByteArray("b c a");
    QTest::newRow("argument used twice") << QByteArray("%0:s=%0:s") << QVariantList{t("x")} << true << QByteArray("x=x");
    // A width pads on the left with spaces and a '-' flag pads on the right. A text longer than
    // the width is not cut.
    QTest::newRow("width") << QByteArray("[%5s]") << QVariantList{t("ab")} << true << QByteArray("[   ab]");
    QTest::newRow("left justified") << QByteArray("[%-5s]") << QVariantList{t("ab")} << true << QByteArray("[ab   ]");
    QTest::newRow("width smaller than text") << QByteArray("[%2s]") << QVariantList{t("abcd")} << true
                                             << QByteArray("[abcd]");
    QTest::newRow("integer width") << QByteArray("[%5d|%-4d]") << QVariantList{42, 7} << true << QByteArray("[   42|7   ]");
    // The index comes before the flag and the width, in the order % index : flag width . precision
    // type. The "flag after width" row fails for breaking this order.
    QTest::newRow("index with width") << QByteArray("[%0:-3s]") << QVariantList{t("a")} << true << QByteArray("[a  ]");
    // On texts, precision cuts to that many bytes, and "%.s" counts as precision 0. On integers it
    // pads with zeros after the sign.
    QTest::newRow("string precision") << QByteArray("%.3s") << QVariantList{t("abcdef")} << true << QByteArray("abc");
    QTest::newRow("empty precision") << QByteArray("[%.s]") << QVariantList{t("abc")} << true << QByteArray("[]");
    QTest::newRow("integer precision") << QByteArray("%.3d") << QVariantList{7} << true << QByteArray("007");
    QTest::newRow("negative precision") << QByteArray("%.3d") << QVariantList{-7} << true << QByteArray("-007");
    // The width counts the sign and the zeros: "-007" is four characters, padded to six.
    QTest::newRow("width and precision") << QByteArray("[%6.3d]") << QVariantList{-7} << true << QByteArray("[  -007]");
    QTest::newRow("hex precision") << QByteArray("%.4x") << QVariantList{255} << true << QByteArray("00FF");
    // Arguments no placeholder uses are ignored and do not make the call fail.
    QTest::newRow("extra arguments") << QByteArray("only %s") << QVariantList{t("one"), t("two"), 3} << true
                                     << QByteArray("only one");
    QTest::newRow("nil argument unused") << QByteArray("no placeholder") << QVariantList{nil} << true
                                         << QByteArray("no placeholder");
    // The bytes of a text argument are copied unchanged, including bytes that are not valid text.
    QTest::newRow("bytes pass through") << QByteArray("<%s>") << QVariantList{QVariant(QByteArray("\x02\xff", 2))}
                                        << true << QByteArray("<\x02\xff>");

    // From here on each row makes the call fail. The causes are too few arguments, an index out of
    // range, a text for an integer and the reverse, nil where text is needed, unsupported types,
    // malformed specifications and oversized width or precision.
    QTest::newRow("missing argument") << QByteArray("Hello %s") << QVariantList{} << false << QByteArray();
    QTest::newRow("too few arguments") << QByteArray("%s %s") << QVariantList{t("a")} << false << QByteArray();
    QTest::newRow("index out of range") << QByteArray("%2:s") << QVariantList{t("a"), t("b")} << false << QByteArray();
    QTest::newRow("string for integer") << QByteArray("%d") << QVariantList{t("5")} << false << QByteArray();
    QTest::newRow("integer for string") << QByteArray("%s") << QVariantList{5} << false << QByteArray();
    QTest::newRow("nil for string") << QByteArray("%s") << QVariantList{nil} << false << QByteArray();
    QTest::newRow("float type") << QByteArray("%f") << QVariantList{1} << false << QByteArray();
    QTest::newRow("pointer type") << QByteArray("%p") << QVariantList{1} << false << QByteArray();
    QTest::newRow("unknown type") << QByteArray("%y") << QVariantList{t("a")} << false << QByteArray();
    // A '%' at the end, or one followed by a blank, is an error and not a literal percent sign.
    // Only "%%" gives one.
    QTest::newRow("lone percent at end") << QByteArray("50%") << QVariantList{} << false << QByteArray();
    QTest::newRow("percent blank") << QByteArray("50% off") << QVariantList{t("a")} << false << QByteArray();
    QTest::newRow("index without number") << QByteArray("%:s") << QVariantList{t("a")} << false << QByteArray();
    QTest::newRow("flag after width") << QByteArray("%5-s") << QVariantList{t("a")} << false << QByteArray();
    QTest::newRow("star width") << QByteArray("%*d") << QVariantList{3, 4} << false << QByteArray();
    QTest::newRow("cut after precision") << QByteArray("%.3") << QVariantList{t("a")} << false << QByteArray();
    // Both an oversized width and an oversized precision make the call fail. The values
    // 999999999999 and 2000000000 are both beyond the accepted range.
    QTest::newRow("huge width") << QByteArray("%999999999999s") << QVariantList{t("a")} << false << QByteArray();
    QTest::newRow("huge precision") << QByteArray("%.2000000000d") << QVariantList{1} << false << QByteArray();
}

void TestLanguage::format()
{
    QFETCH(QByteArray, format);
    QFETCH(QVariantList, args);
    QFETCH(bool, ok);
    QFETCH(QByteArray, expected);
    const std::vector<LangArg> list = toArgs(args);
    std::string result;
    // The result string is compared only when the call succeeds. After a failure its contents are
    // left unchecked.
    QCOMPARE(FormatLangText(format.toStdString(), list, result), ok);
    if (ok)
        QCOMPARE(QByteArray::fromStdString(result), expected);
}

// A text argument is inserted once and not scanned again. Its own "%s%d%n%%" appears verbatim
// after the message's text.
void TestLanguage::argumentsAreNotFormattedAgain()
{
    writeFile(languagePath(), "[Strings]\nstring8=Unknown command: %s\n");
    LanguageFile file(languagePath().toStdString());
    QCOMPARE(LangStr(file, 8, std::string("%s%d%n%%")), std::string("Unknown command: %s%d%n%%"));
}

void TestLanguage::langStrReadsTheFile_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("number");
    QTest::addColumn<QVariantList>("args");
    QTest::addColumn<QByteArray>("expected");
    // One file serves most rows. It holds a ';' comment, a key in mixed case, decimal three-digit
    // escapes, padded and empty values, and a string that exists only in another section.
    const QByteArray file = "; comment line\n"
                            "[Strings]\n"
                            "string1=Hello %s\n"
                            "String12=%s has %d users\n"
                            "string20=\\002bold\\002 and \\092\n"
                            "string21=\\032 padded \\032\n"
                            "string22=  trimmed  \n"
                            "string23=\n"
                            "string24=\\037s escaped into a placeholder\n"
                            "string25=gr\xc3\xbc\xc3\x9f\n"
                            "[TMainForm]\n"
                            "string26=not in Strings\n";
    const QVariant bob(QByteArray("bob"));

    // A number that is absent gives this fixed text whatever arguments are passed. string26 exists
    // only under [TMainForm], so only [Strings] is searched.
    QTest::newRow("absent number") << file << 99 << QVariantList{}
                                   << QByteArray("string99 not found! Check your language file!");
    QTest::newRow("absent number with arguments") << file << 26 << QVariantList{bob}
                                                  << QByteArray("string26 not found! Check your language file!");
    QTest::newRow("one argument") << file << 1 << QVariantList{bob} << QByteArray("Hello bob");
    // When formatting fails, through too few arguments or one of the wrong kind, the result is
    // "Not enough parameters for message N" and not the raw text.
    QTest::newRow("placeholder without argument") << file << 1 << QVariantList{}
                                                  << QByteArray("Not enough parameters for message 1");
    // The file spells the key "String12", so key lookup ignores letter case.
    QTest::newRow("key case ignored") << file << 12 << QVariantList{QVariant(QByteArray("#c")), 3}
                                      << QByteArray("#c has 3 users");
    QTest::newRow("wrong argument kind") << file << 12 << QVariantList{3, QVariant(QByteArray("#c"))}
                                         << QByteArray("Not enough parameters for message 12");
    // Each \NNN is a decimal byte: \002 gives byte 2 and \092 gives a backslash.
    QTest::newRow("escapes") << file << 20 << QVariantList{} << QByteArray("\x02" "bold\x02 and \\");
    // The raw value is trimmed before escapes are decoded. "\032 padded \032" therefore keeps the
    // escaped space and the literal space on each side, which gives two spaces.
    QTest::newRow("escaped blanks survive trimming") << file << 21 << QVariantList{} << QByteArray("  padded  ");
    QTest::newRow("blanks around a value dropped") << file << 22 << QVariantList{} << QByteArray("trimmed");
    // An empty value gives an empty text and not the not-found message.
    QTest::newRow("empty value") << file << 23 << QVariantList{} << QByteArray("");
    // Escapes are decoded before formatting, so an escaped "%" is a placeholder like any other.
    QTest::newRow("escaped percent") << file << 24 << QVariantList{bob} << QByteArray("bob escaped into a placeholder");
    // The value's UTF-8 bytes reach the result unchanged.
    QTest::newRow("utf-8 kept as bytes") << file << 25 << QVariantList{} << QByteArray("gr\xc3\xbc\xc3\x9f");
    // Section names are matched without regard to letter case, like keys.
    QTest::newRow("section header in upper case") << QByteArray("[STRINGS]\nSTRING5=Choose a file\n") << 5
                                                  << QVariantList{} << QByteArray("Choose a file");
    // A UTF-8 byte-order mark before the first header does not stop "[Strings]" from being
    // recognised.
    QTest::newRow("byte-order mark") << QByteArray("\xef\xbb\xbf[Strings]\nstring5=Choose a file\n") << 5
                                     << QVariantList{} << QByteArray("Choose a file");
}

void TestLanguage::langStrReadsTheFile()
{
    QFETCH(QByteArray, content);
    QFETCH(int, number);
    QFETCH(QVariantList, args);
    QFETCH(QByteArray, expected);
    writeFile(languagePath(), content);
    LanguageFile file(languagePath().toStdString());
    // Every row's file loads, so each expected text comes from lookup and formatting, never from a
    // failure to load.
    QVERIFY(file.Loaded());
    const std::vector<LangArg> list = toArgs(args);
    QCOMPARE(QByteArray::fromStdString(LangStrArgs(file, number, list)), expected);
}

void TestLanguage::langStrTakesMixedArguments()
{
    // The same message takes seven arguments of different C++ types, which LangStr converts to
    // LangArg values itself.
    writeFile(languagePath(), "[Strings]\nstring4=%s|%s|%s|%d|%d|%u|%s\n");
    LanguageFile file(languagePath().toStdString());
    const std::string nick = "bob";
    const std::string_view view = "view";
    const size_t count = 3;
    const qint64 big = -5000000000;
    const unsigned short small = 7;
    // The single char 'c' fills a %s as a one-character text. -5000000000 needs the 64-bit path,
    // and size_t and unsigned short reach %d and %u as integers.
    QCOMPARE(LangStr(file, 4, nick, "literal", view, count, big, small, 'c'),
             std::string("bob|literal|view|3|-5000000000|7|c"));
    // With no arguments the three %s placeholders cannot be filled, so the not-enough-parameters
    // text comes back. A negative number is simply not found.
    QCOMPARE(LangStr(file, 4), std::string("Not enough parameters for message 4"));
    QCOMPARE(LangStr(file, -1), std::string("string-1 not found! Check your language file!"));
}

// A file that does not exist leaves Loaded false. Lookups then give their fallback texts, and
// translating a form leaves every design value in place.
void TestLanguage::missingFileGivesFallBacks()
{
    LanguageFile file(m_dir.filePath("absent/language.ini").toStdString());
    QVERIFY(!file.Loaded());
    QCOMPARE(LangStr(file, 35), std::string("string35 not found! Check your language file!"));

    // A folder where the file should be is no file either.
    QVERIFY(QDir(m_dir.path()).mkpath("folder.ini"));
    LanguageFile folder(m_dir.filePath("folder.ini").toStdString());
    QVERIFY(!folder.Loaded());
    // ReadString on an unloaded file returns the caller's default.
    QCOMPARE(folder.ReadString("Strings", "string1", "default"), std::string("default"));

    TTestForm form;
    TranslateForm(&form, file);
    QCOMPARE(form.windowTitle(), QString("Design title"));
    QCOMPARE(form.button->text(), QString("OK"));
}

// Writes stay in memory until the LanguageFile goes out of scope, which is why the inner braces
// exist. Reading the file inside them must not yet show the new key.
void TestLanguage::writesReachTheFileAndKeepTheRest()
{
    writeFile(languagePath(), "[Strings]\nstring1=Hello %s\n[Treeview]\nItem0=Connection\n");
    {
        LanguageFile file(languagePath().toStdString());
        QVERIFY(file.WriteString("Treeview", "Item1", "IdentD"));
        // Section and key are matched without regard to case, so this overwrites Item0 instead of
        // adding a second key.
        QVERIFY(file.WriteString("treeview", "ITEM0", "Verbindung")); // same key, other letter case
        // ReadString sees the pending value at once, under a key spelled in another case.
        QCOMPARE(file.ReadString("Treeview", "item1", ""), std::string("IdentD"));
        QVERIFY(!readFile(languagePath()).contains("IdentD")); // pending until freed
    }
    const QByteArray written = readFile(languagePath());
    QVERIFY(written.contains("Item1=IdentD\n"));
    // After the rewrite, no file with the ".new" suffix is left beside language.ini.
    QVERIFY(!QFile::exists(languagePath() + ".new"));
    LanguageFile again(languagePath().toStdString());
    QCOMPARE(again.ReadString("Treeview", "Item0", ""), std::string("Verbindung"));
    QCOMPARE(again.ReadString("Treeview", "Item1", ""), std::string("IdentD"));
    // The [Strings] section survives the rewrite of [Treeview] and still formats.
    QCOMPARE(LangStr(again, 1, std::string("x")), std::string("Hello x"));
}

// Each refused write would add a line or a section, or end one early. The cases are a value with
// CR or LF, a section with ']' and a newline, a key with '=', and an empty key or section. Every
// call returns false and the stored value stays.
void TestLanguage::refusesWritesThatBreakLines()
{
    writeFile(languagePath(), "[Treeview]\nItem0=Connection\n");
    const QByteArray before = readFile(languagePath());
    {
        LanguageFile file(languagePath().toStdString());
        QVERIFY(!file.WriteString("Treeview", "Item0", "a\nItem1=b"));
        QVERIFY(!file.WriteString("Treeview", "Item0", "a\rb"));
        QVERIFY(!file.WriteString("Tree]\n[view", "Item0", "x"));
        QVERIFY(!file.WriteString("Treeview", "Item=0", "x"));
        QVERIFY(!file.WriteString("Treeview", "", "x"));
        QVERIFY(!file.WriteString("", "Item0", "x"));
        QCOMPARE(file.ReadString("Treeview", "Item0", ""), std::string("Connection"));
    }
    // Because every write was refused, nothing is pending and destroying the LanguageFile leaves
    // the file's bytes identical.
    QCOMPARE(readFile(languagePath()), before); // nothing was pending, nothing written
}

void TestLanguage::failedWriteKeepsChangesPending()
{
    // The file's folder does not exist: the write fails, reports it and leaves the change in memory.
    LanguageFile file(m_dir.filePath("absent/language.ini").toStdString());
    // WriteString only changes memory, so it succeeds even though the folder for the file does not
    // exist.
    QVERIFY(file.WriteString("Treeview", "Item0", "Connection"));
    // UpdateFile reports the failed write with false, and the change remains readable afterwards.
    QVERIFY(!file.UpdateFile());
    QCOMPARE(file.ReadString("Treeview", "Item0", ""), std::string("Connection"));

    // A default-constructed LanguageFile has no path. It accepts writes but cannot save them.
    LanguageFile nameless;
    QVERIFY(nameless.WriteString("Treeview", "Item0", "Connection"));
    QVERIFY(!nameless.UpdateFile());
}

void TestLanguage::translatesForm()
{
    // The section is named like the form's class, and keys are "ObjectName.property" in any letter
    // case. Entries for a property a component does not have are ignored. Examples are text on a
    // button, caption on a line edit and caption on a file dialog.
    writeFile(languagePath(), "[TTestForm]\n"
                              "TTestForm.caption=Translated form\n"
                              "TTestForm.hint=Form hint\n"
                              "Button1.caption=&Translated\n"
                              "button1.HINT=Press\\032it\\032\n"
                              "Button1.text=not a property of buttons\n"
                              "Label1.caption=\\002Bold gr\xc3\xbc\xc3\x9f\n"
                              "EmptyLabel.caption=must stay empty\n"
                              "Unnamed.caption=no name, no key\n"
                              "Edit1.text=new text\n"
                              "Edit2.text=must stay empty\n"
                              "Edit1.caption=a line edit has no caption\n"
                              "Group1.caption=Group title\n"
                              "Check1.caption=\n"
                              "Action1.caption=Link\n"
                              "Action1.hint=Link up|/SERVER\n"
                              "Action2.hint=no hint in the form\n"
                              "File1.caption=&Datei\n"
                              "OpenDialog1.filter=Texts (*.txt);;All (*)\n"
                              "OpenDialog1.title=Pick a file\n"
                              "OpenDialog1.caption=a file dialog has no caption\n");
    LanguageFile file(languagePath().toStdString());
    TTestForm form;
    // TranslateForm reaches components at any depth below the form, such as Check1 inside Group1,
    // by their object names.
    TranslateForm(&form, file);

    QCOMPARE(form.windowTitle(), QString("Translated form"));
    QCOMPARE(form.toolTip(), QString("Form hint"));
    QCOMPARE(form.button->text(), QString("&Translated"));
    // "Press\032it\032" decodes its escaped spaces, so the trailing space is kept.
    QCOMPARE(form.button->toolTip(), QString("Press it "));
    QCOMPARE(form.label->text(), QString::fromUtf8("\x02" "Bold grüß"));
    // A component whose design text is empty keeps it empty, even though the file has a value for
    // it.
    QCOMPARE(form.emptyLabel->text(), QString());
    QCOMPARE(form.unnamed->text(), QString("Unnamed"));
    QCOMPARE(form.edit->text(), QString("new text"));
    // Edit1.caption did not land anywhere, not even in the line edit's window title.
    QCOMPARE(form.edit->windowTitle(), QString());
    QCOMPARE(form.emptyEdit->text(), QString());
    QCOMPARE(form.group->title(), QString("Group title"));
    // An empty value in the file leaves the design text unchanged.
    QCOMPARE(form.check->text(), QString("Check")); // empty value changes nothing
    QCOMPARE(form.hinted->text(), QString("Link"));
    // The translated hint "Link up|/SERVER" is split. The text goes to both the tool tip and the
    // status tip, and the command stays "/SERVER".
    QCOMPARE(form.hinted->toolTip(), QString("Link up"));
    QCOMPARE(form.hinted->statusTip(), QString("Link up"));
    QCOMPARE(ControlCommand(form.hinted), std::string("/SERVER"));
    QCOMPARE(form.plain->toolTip(), QString("Plain")); // its own default, not the file's text
    QCOMPARE(form.plain->statusTip(), QString());
    // A menu's caption sets both its title and the text of its menu action.
    QCOMPARE(form.menu->title(), QString("&Datei"));
    QCOMPARE(form.menu->menuAction()->text(), QString("&Datei"));
    // The file's filter value is split at ";;" into the dialog's name filters.
    QCOMPARE(form.dialog->nameFilters(), QStringList({"Texts (*.txt)", "All (*)"}));
    QCOMPARE(form.dialog->windowTitle(), QString("Pick a file"));
}

// Entries under another form's section, or under [Strings], do not apply even when their keys
// match this form's component names.
void TestLanguage::otherSectionChangesNothing()
{
    writeFile(languagePath(), "[TOtherForm]\nTTestForm.caption=Wrong\nButton1.caption=Wrong\n"
                              "[Strings]\nButton1.caption=Wrong\n");
    LanguageFile file(languagePath().toStdString());
    TTestForm form;
    TranslateForm(&form, file);
    QCOMPARE(form.windowTitle(), QString("Design title"));
    QCOMPARE(form.button->text(), QString("OK"));
}

// TranslateProperty takes the component's name, the object, the property and the section, and
// returns whether it changed something. Property and section names ignore case here.
void TestLanguage::translatePropertyIgnoresCaseOfNames()
{
    writeFile(languagePath(), "[Sec]\nP.caption=Done\nP.hint=Tip\n");
    LanguageFile file(languagePath().toStdString());
    QPushButton button("Start");
    QVERIFY(TranslateProperty("P", &button, "CAPTION", "sec", file));
    QCOMPARE(button.text(), QString("Done"));
    // A hint is translated only when the design already has a tool tip. This button has none, so
    // the call returns false.
    QVERIFY(!TranslateProperty("P", &button, "Hint", "Sec", file)); // no tool tip in the design
    QVERIFY(!TranslateProperty("P", &button, "color", "Sec", file));
    // An unknown property and a null object both return false.
    QVERIFY(!TranslateProperty("P", nullptr, "caption", "Sec", file));
}

// Each case runs once for a QAction and once for a QPushButton. The design hint, the translated
// hint, the expected tool tip and the expected command are given per row.
void TestLanguage::translatesHintsOfControlsWithCommands_data()
{
    QTest::addColumn<bool>("action");
    QTest::addColumn<QByteArray>("design");
    QTest::addColumn<QByteArray>("translated");
    QTest::addColumn<QString>("toolTip");
    QTest::addColumn<QByteArray>("command");
    for (const bool action : {true, false}) {
        const char *kind = action ? "action: " : "button: ";
        // The row name is prefixed with the control kind so names stay unique across the two loop
        // passes. The QTestData reference lets the remaining columns be appended.
        auto row = [&](const char *name) -> QTestData & {
            return QTest::newRow((kind + std::string(name)).c_str()) << action;
        };
        row("tool tip and command") << QByteArray("Connect|/SERVER") << QByteArray("Link up|/CONNECT")
                                    << QString("Link up") << QByteArray("/CONNECT");
        // A translated hint without '|' replaces only the text, and the design's command is kept.
        row("text alone keeps the command") << QByteArray("Connect|/SERVER") << QByteArray("Link up")
                                            << QString("Link up") << QByteArray("/SERVER");
        // A design hint of only "/NEW" holds a command and no text. The translation then supplies
        // the text and a new command.
        row("command alone in the design") << QByteArray("/NEW") << QByteArray("New|/NEW 2") << QString("New")
                                           << QByteArray("/NEW 2");
        // An empty part after '|' clears the command.
        row("empty command") << QByteArray("Connect|/SERVER") << QByteArray("Nothing|") << QString("Nothing")
                             << QByteArray();
    }
    // A control without a command takes the whole text as its tool tip.
    QTest::newRow("button without command") << false << QByteArray() << QByteArray("Press|it") << QString("Press|it")
                                            << QByteArray();
}

void TestLanguage::translatesHintsOfControlsWithCommands()
{
    QFETCH(bool, action);
    QFETCH(QByteArray, design);
    QFETCH(QByteArray, translated);
    QFETCH(QString, toolTip);
    QFETCH(QByteArray, command);
    writeFile(languagePath(), "[Sec]\nP.hint=" + translated + "\n");
    LanguageFile file(languagePath().toStdString());
    QAction item("Connect");
    QPushButton button("Connect");
    // Both controls exist in every row, but only the chosen one is given a hint and translated.
    QObject *control = action ? static_cast<QObject *>(&item) : &button;
    // With no design hint the button gets a plain tool tip. TranslateProperty translates a hint
    // only when one is there, as translatePropertyIgnoresCaseOfNames shows, so this row would
    // otherwise return false.
    if (design.isEmpty())
        button.setToolTip("Press");
    else
        SetControlHint(control, design.toStdString());
    QVERIFY(TranslateProperty("P", control, "hint", "Sec", file));
    QCOMPARE(action ? item.toolTip() : button.toolTip(), toolTip);
    // Only actions also get the status tip.
    if (action)
        QCOMPARE(item.statusTip(), toolTip);
    QCOMPARE(QByteArray::fromStdString(ControlCommand(control)), command);
}

// QTEST_MAIN provides main for the single test object. The moc include is needed because both
// Q_OBJECT classes are defined in this .cpp file.
QTEST_MAIN(TestLanguage)
#include "test_language.moc"
