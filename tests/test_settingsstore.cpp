/*
 * Tests SettingsStore, which keeps an INI file in memory and writes it back. Strings are stored
 * between angle brackets, integers and Booleans as plain numbers, colours as "$" hex under a
 * "Color" prefix, and fonts as bracketed comma text. Section and key names match without regard to
 * case, and names that could break the file's syntax are refused with one message to the error
 * handler. WriteSetting, WriteString, WriteColor and WriteFont reach the file at once. Integer,
 * Boolean, delete and erase changes wait for flush, ReloadSettings or the destructor, and each
 * write is merged over the file as it is on disk at that moment. Every test builds its store
 * through storeWith on a file in a temporary folder, and cleanup destroys the store and removes
 * the file.
 */
#include "shared/settingsstore.h"

#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QTemporaryDir>
#include <QtTest>

#include <climits>
#include <csignal>
#include <sys/resource.h>

using Lines = std::vector<std::string>;
// QTest data columns can only hold registered types, so std::string and Lines must be declared
// here before the _data functions can use them.
Q_DECLARE_METATYPE(std::string)
Q_DECLARE_METATYPE(Lines)

namespace {

// Returns an empty array when the file cannot be opened, so a missing file compares equal to an
// empty expected content.
QByteArray readBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// QVERIFY and QCOMPARE inside a void helper only return from the helper. A failed write is
// recorded as a failure, but the calling test carries on.
void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

// Builds a string from an explicit length, so embedded NUL bytes are kept. Building it from a
// plain const char* would stop at the first NUL.
std::string bytes(const char *data, size_t size)
{
    return std::string(data, size);
}

} // namespace

// Test case for SettingsStore. Each test gets a fresh file path from init and a store from
// storeWith, and the store's error messages are collected in m_errors.
class TestSettingsStore : public QObject
{
    Q_OBJECT

private:
    // Holds the settings file for every test. The folder is removed when the test object is
    // destroyed.
    QTemporaryDir m_dir;
    // Set in init to tovachat.ini inside m_dir.
    QString m_path;
    // The store under test. It is reset in cleanup so that its destructor runs before the file is
    // removed.
    std::unique_ptr<SettingsStore> m_store;
    // Messages the store passed to its error handler since the last storeWith call.
    std::vector<std::string> m_errors;

    // A store on a file holding the given bytes (no file for a null array).
    SettingsStore &storeWith(const QByteArray &content = QByteArray())
    {
        // The file is removed first so that nothing from an earlier test reaches the new store. A
        // null array leaves no file at all. An empty but non-null array, such as QByteArray(""),
        // writes an empty file.
        QFile::remove(m_path);
        if (!content.isNull())
            writeBytes(m_path, content);
        m_errors.clear();
        m_store = std::make_unique<SettingsStore>();
        // The handler is set before open, so a message raised while the file is read is also
        // collected.
        m_store->setErrorHandler([this](const std::string &message) { m_errors.push_back(message); });
        // The result of open is ignored here. Tests that care about a failed open build their
        // store by hand.
        m_store->open(m_path.toStdString());
        return *m_store;
    }
    QByteArray fileBytes() const { return readBytes(m_path); }

private Q_SLOTS:
    // Runs before each test, giving every test the same path in the same folder.
    void init()
    {
        QVERIFY(m_dir.isValid());
        m_path = m_dir.filePath(QStringLiteral("tovachat.ini"));
    }
    // Resetting the store before removing the file lets any pending changes be written first. The
    // file is then removed, so the next test starts without it.
    void cleanup()
    {
        m_store.reset();
        QFile::remove(m_path);
    }

    // ------------------------------------------------------------ strings
    void stringValues_data()
    {
        QTest::addColumn<std::string>("value");
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<std::string>("readBack");
        // Each row gives the value written, the exact line expected in the file and the text read
        // back. The angle brackets let blanks and INI syntax such as "=", "[" and ";" survive
        // inside a value.
        QTest::newRow("plain") << std::string("abc") << QByteArray("Key=<abc>\n") << std::string("abc");
        QTest::newRow("empty") << std::string() << QByteArray("Key=<>\n") << std::string();
        QTest::newRow("blanks kept") << std::string(" a b ") << QByteArray("Key=< a b >\n") << std::string(" a b ");
        QTest::newRow("ini syntax inside") << std::string("x=[y];#z") << QByteArray("Key=<x=[y];#z>\n")
                                           << std::string("x=[y];#z");
        QTest::newRow("utf8 and latin1") << std::string("gr\xc3\xbc\xdf") << QByteArray("Key=<gr\xc3\xbc\xdf>\n")
                                         << std::string("gr\xc3\xbc\xdf");
        QTest::newRow("formatting bytes") << std::string("\x02" "bold\x03" "4red") << QByteArray("Key=<\x02" "bold\x03" "4red>\n")
                                          << std::string("\x02" "bold\x03" "4red");
        // A value is cut at its first LF, CR or NUL. "bye\n[Global]\nEvil=1" therefore stores only
        // "bye" and cannot start a new section or key.
        QTest::newRow("ends at LF") << std::string("bye\n[Global]\nEvil=1") << QByteArray("Key=<bye>\n") << std::string("bye");
        QTest::newRow("ends at CR") << std::string("bye\r\nEvil=1") << QByteArray("Key=<bye>\n") << std::string("bye");
        QTest::newRow("ends at NUL") << bytes("ab\0cd", 5) << QByteArray("Key=<ab>\n") << std::string("ab");
        // "<<<END" is stored as ordinary text inside the brackets, giving "<<<<END>".
        QTest::newRow("multi-line tag is text") << std::string("<<<END") << QByteArray("Key=<<<<END>\n")
                                                << std::string("<<<END");
    }
    // The value is checked four ways: the file bytes right after WriteSetting, a read from the
    // same store, a read from a store opened fresh on the file, and the section list. No error may
    // be reported.
    void stringValues()
    {
        QFETCH(std::string, value);
        QFETCH(QByteArray, line);
        QFETCH(std::string, readBack);
        SettingsStore &store = storeWith();
        QVERIFY(store.WriteSetting("Profile", "Key", value));
        QCOMPARE(fileBytes(), QByteArray("[Profile]\n") + line);
        QCOMPARE(store.ReadSetting("Profile", "Key"), readBack);
        SettingsStore fresh(m_path.toStdString());
        QCOMPARE(fresh.ReadSetting("Profile", "Key"), readBack);
        QCOMPARE(fresh.ReadSections(), Lines{"Profile"});
        QVERIFY(m_errors.empty());
    }

    // ReadSetting trims blanks and then drops the first and last character, whatever they are. So
    // "abc" reads as "b", a single "x" reads as empty, and "  <a b>  " reads as "a b".
    void readSettingDropsFirstAndLast_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<std::string>("read");
        QTest::newRow("bracketed") << QByteArray("<abc>") << std::string("abc");
        QTest::newRow("one character") << QByteArray("x") << std::string();
        QTest::newRow("no brackets") << QByteArray("abc") << std::string("b");
        QTest::newRow("empty") << QByteArray("") << std::string();
        QTest::newRow("blanks around brackets") << QByteArray("  <a b>  ") << std::string("a b");
    }
    void readSettingDropsFirstAndLast()
    {
        QFETCH(QByteArray, stored);
        QFETCH(std::string, read);
        SettingsStore &store = storeWith("[Global]\nKey=" + stored + "\n");
        QCOMPARE(store.ReadSetting("Global", "Key"), read);
        // A key that is not in the section reads as an empty string.
        QCOMPARE(store.ReadSetting("Global", "Missing"), std::string());
    }

    // ------------------------------------------------------------ integers and Booleans
    void integers_data()
    {
        // Every row reads with a default of 77, which is returned when the text is not a whole
        // number.
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<int>("value"); // with default 77
        QTest::newRow("decimal") << QByteArray("12") << 12;
        QTest::newRow("negative") << QByteArray("-5") << -5;
        QTest::newRow("plus") << QByteArray("+5") << 5;
        // "$" and "0x" both start hex. Hex is read as 32 bits, so $FFFFFFFF wraps round to -1.
        QTest::newRow("dollar hex") << QByteArray("$1F") << 31;
        QTest::newRow("0x hex") << QByteArray("0x1f") << 31;
        QTest::newRow("full 32-bit hex") << QByteArray("$FFFFFFFF") << -1;
        QTest::newRow("int max") << QByteArray("2147483647") << INT_MAX;
        QTest::newRow("int min") << QByteArray("-2147483648") << INT_MIN;
        // Leading zeros are read as decimal, not octal, so "010" is 10.
        QTest::newRow("leading zeros not octal") << QByteArray("010") << 10;
        // Decimal text past INT_MAX, and hex with more than 8 digits, fall back to the default
        // rather than wrapping.
        QTest::newRow("too big") << QByteArray("2147483648") << 77;
        QTest::newRow("too many hex digits") << QByteArray("$100000000") << 77;
        QTest::newRow("word") << QByteArray("abc") << 77;
        QTest::newRow("trailing text") << QByteArray("12abc") << 77;
        QTest::newRow("bare dollar") << QByteArray("$") << 77;
        QTest::newRow("bare 0x") << QByteArray("0x") << 77;
        QTest::newRow("empty") << QByteArray("") << 77;
        // Angle brackets are not stripped for integers, so "<5>" is not a number and gives the
        // default.
        QTest::newRow("bracketed") << QByteArray("<5>") << 77;
    }
    void integers()
    {
        QFETCH(QByteArray, stored);
        QFETCH(int, value);
        SettingsStore &store = storeWith("[P]\nN=" + stored + "\n");
        QCOMPARE(store.ReadInteger("P", "N", 77), value);
        QCOMPARE(store.ReadInteger("P", "Absent", 77), 77);
    }

    // Any stored number that is not zero reads as true, and 0 reads as false. Text that is not a
    // number, or empty text, gives back the default passed in.
    void booleans_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<bool>("withDefaultFalse");
        QTest::addColumn<bool>("withDefaultTrue");
        QTest::newRow("1") << QByteArray("1") << true << true;
        QTest::newRow("0") << QByteArray("0") << false << false;
        QTest::newRow("any non-zero") << QByteArray("-7") << true << true;
        QTest::newRow("hex") << QByteArray("$10") << true << true;
        QTest::newRow("word") << QByteArray("yes") << false << true;
        QTest::newRow("empty") << QByteArray("") << false << true;
    }
    void booleans()
    {
        QFETCH(QByteArray, stored);
        QFETCH(bool, withDefaultFalse);
        QFETCH(bool, withDefaultTrue);
        SettingsStore &store = storeWith("[P]\nB=" + stored + "\n");
        QCOMPARE(store.ReadBool("P", "B", false), withDefaultFalse);
        QCOMPARE(store.ReadBool("P", "B", true), withDefaultTrue);
    }

    // WriteInteger and WriteBool only change memory and set isModified; the file keeps its old
    // bytes. ReloadSettings writes the pending changes and rereads the file. Booleans are written
    // as 1 and 0, in the order they were set.
    void integerAndBooleanWritesWaitForFlush()
    {
        SettingsStore &store = storeWith("[P]\n");
        QVERIFY(store.WriteInteger("P", "Count", -42));
        QVERIFY(store.WriteBool("P", "On", true));
        QVERIFY(store.WriteBool("P", "Off", false));
        QVERIFY(store.isModified());
        QCOMPARE(fileBytes(), QByteArray("[P]\n"));
        QVERIFY(store.ReloadSettings());
        QCOMPARE(fileBytes(), QByteArray("[P]\nCount=-42\nOn=1\nOff=0\n"));
        QCOMPARE(store.ReadInteger("P", "Count", 0), -42);
        QVERIFY(store.ReadBool("P", "On", false));
        QVERIFY(!store.ReadBool("P", "Off", true));
    }

    // ------------------------------------------------------------ colours
    void colourRoundTrip_data()
    {
        // Colours are written as "$" followed by upper-case hex. Six digits are used for ordinary
        // colours and eight when the high byte is set, as in $80000008.
        QTest::addColumn<uint>("colour");
        QTest::addColumn<QByteArray>("stored");
        QTest::newRow("red") << uint(clRed) << QByteArray("$0000FF");
        QTest::newRow("black") << uint(clBlack) << QByteArray("$000000");
        QTest::newRow("mixed case digits") << 0xABCDEFu << QByteArray("$ABCDEF");
        QTest::newRow("window text") << uint(clWindowText) << QByteArray("$80000008");
        QTest::newRow("keep colour marker") << 0x1FFFFFFFu << QByteArray("$1FFFFFFF");
    }
    // The key gets a "Color" prefix, so "Text" is stored as ColorText. A store opened fresh on the
    // file finds it again with the section and key in other cases.
    void colourRoundTrip()
    {
        QFETCH(uint, colour);
        QFETCH(QByteArray, stored);
        SettingsStore &store = storeWith();
        QVERIFY(store.WriteColor("Profile", "Text", colour));
        QCOMPARE(fileBytes(), "[Profile]\nColorText=" + stored + "\n");
        QCOMPARE(store.ReadColor("Profile", "Text"), TColor(colour));
        QCOMPARE(SettingsStore(m_path.toStdString()).ReadColor("PROFILE", "text"), TColor(colour));
    }

    void colourFallbacks_data()
    {
        // ReadColor tries the profile section first, then the same key in the [Default] section,
        // then clBlack. A value that is missing, NONE or not a colour moves on to the next step.
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<uint>("colour");
        QTest::newRow("absent everywhere") << QByteArray("[P]\n") << uint(clBlack);
        QTest::newRow("from profile") << QByteArray("[P]\nColorJoin=$00FF00\n[Default]\nColorJoin=$FF0000\n") << 0x00FF00u;
        QTest::newRow("absent: default section") << QByteArray("[P]\n[Default]\nColorJoin=$FF0000\n") << 0xFF0000u;
        QTest::newRow("NONE: default section") << QByteArray("[P]\nColorJoin=NONE\n[Default]\nColorJoin=$800000\n") << 0x800000u;
        // Plain decimal and short hex are accepted. More than 8 hex digits, decimals past 32 bits,
        // and values in angle brackets are not colours.
        QTest::newRow("decimal") << QByteArray("[P]\nColorJoin=255\n") << 255u;
        QTest::newRow("short hex") << QByteArray("[P]\nColorJoin=$FF\n") << 0xFFu;
        QTest::newRow("malformed: default section") << QByteArray("[P]\nColorJoin=red\n[Default]\nColorJoin=$0000FF\n") << 0x0000FFu;
        QTest::newRow("malformed everywhere") << QByteArray("[P]\nColorJoin=red\n[Default]\nColorJoin=$GG\n") << uint(clBlack);
        QTest::newRow("nine hex digits") << QByteArray("[P]\nColorJoin=$123456789\n") << uint(clBlack);
        QTest::newRow("beyond 32 bits decimal") << QByteArray("[P]\nColorJoin=4294967296\n") << uint(clBlack);
        QTest::newRow("bracketed") << QByteArray("[P]\nColorJoin=<$0000FF>\n") << uint(clBlack);
    }
    void colourFallbacks()
    {
        QFETCH(QByteArray, file);
        QFETCH(uint, colour);
        SettingsStore &store = storeWith(file);
        QCOMPARE(store.ReadColor("P", "Join"), TColor(colour));
    }

    // ------------------------------------------------------------ fonts
    void fontDefault()
    {
        SettingsStore &store = storeWith();
        const FontSpec font = store.ReadFont("P", "Channelfont");
        QCOMPARE(font.name, std::string("Fixedsys"));
        QCOMPARE(font.size, 11);
        QCOMPARE(font.charset, 1);
        QCOMPARE(font.style, 0);
    }

    void fontRoundTrip_data()
    {
        // Fonts are stored as "<name,size,charset,style>". The name is quoted when it holds a
        // blank, comma or quote, and any quote inside it is doubled.
        QTest::addColumn<std::string>("name");
        QTest::addColumn<int>("style");
        QTest::addColumn<QByteArray>("stored");
        QTest::newRow("plain name") << std::string("Fixedsys") << 0 << QByteArray("<Fixedsys,11,1,0>");
        QTest::newRow("blank in name") << std::string("Courier New") << 3 << QByteArray("<\"Courier New\",11,1,3>");
        QTest::newRow("comma and quote") << std::string("a \"b\",c") << 15 << QByteArray("<\"a \"\"b\"\",c\",11,1,15>");
    }
    void fontRoundTrip()
    {
        QFETCH(std::string, name);
        QFETCH(int, style);
        QFETCH(QByteArray, stored);
        SettingsStore &store = storeWith();
        const FontSpec font{name, 11, 1, style};
        QVERIFY(store.WriteFont("P", "Queryfont", font));
        QCOMPARE(fileBytes(), "[P]\nQueryfont=" + stored + "\n");
        // A store opened fresh on the file must read back the same FontSpec that was written.
        QVERIFY(SettingsStore(m_path.toStdString()).ReadFont("P", "Queryfont") == font);
    }

    void fontParsing_data()
    {
        // Each row gives the stored text and the FontSpec expected. An empty expected name means
        // the stored text is refused and ReadFont gives FontSpec().
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<std::string>("name"); // "" when the default font is expected
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("charset");
        QTest::addColumn<int>("style");
        QTest::newRow("all quoted") << QByteArray("<\"Arial\",\"9\",\"0\",\"2\">") << std::string("Arial") << 9 << 0 << 2;
        // Items may be quoted and may be split by blanks as well as commas. Items after the fourth
        // are ignored.
        QTest::newRow("blank separated") << QByteArray("<Arial 12 0 1>") << std::string("Arial") << 12 << 0 << 1;
        QTest::newRow("extra items") << QByteArray("<Arial,12,0,1,x>") << std::string("Arial") << 12 << 0 << 1;
        // Only the four style bits are kept, so 255 reads as 15.
        QTest::newRow("unknown style bits dropped") << QByteArray("<Arial,12,0,255>") << std::string("Arial") << 12 << 0 << 15;
        // The whole font is refused if any of these holds: fewer than four items, a size that is
        // zero, negative or too large, a size or style that is not a number, a charset past its
        // range, an empty name, missing brackets, or an unterminated quote.
        QTest::newRow("three items") << QByteArray("<Arial,10,1>") << std::string() << 0 << 0 << 0;
        QTest::newRow("empty") << QByteArray("<>") << std::string() << 0 << 0 << 0;
        QTest::newRow("size zero") << QByteArray("<Arial,0,1,0>") << std::string() << 0 << 0 << 0;
        QTest::newRow("negative size") << QByteArray("<Arial,-3,1,0>") << std::string() << 0 << 0 << 0;
        QTest::newRow("huge size") << QByteArray("<Arial,99999,1,0>") << std::string() << 0 << 0 << 0;
        QTest::newRow("size not a number") << QByteArray("<Arial,ten,1,0>") << std::string() << 0 << 0 << 0;
        QTest::newRow("style not a number") << QByteArray("<Arial,10,1,bold>") << std::string() << 0 << 0 << 0;
        QTest::newRow("charset out of range") << QByteArray("<Arial,10,300,0>") << std::string() << 0 << 0 << 0;
        QTest::newRow("empty name") << QByteArray("<\"\",10,1,0>") << std::string() << 0 << 0 << 0;
        QTest::newRow("no brackets") << QByteArray("Arial,10,1,0") << std::string() << 0 << 0 << 0;
        QTest::newRow("unterminated quote") << QByteArray("<\"Arial,10,1,0>") << std::string() << 0 << 0 << 0;
    }
    void fontParsing()
    {
        QFETCH(QByteArray, stored);
        QFETCH(std::string, name);
        QFETCH(int, size);
        QFETCH(int, charset);
        QFETCH(int, style);
        SettingsStore &store = storeWith("[P]\nF=" + stored + "\n");
        const FontSpec expected = name.empty() ? FontSpec() : FontSpec{name, size, charset, style};
        QVERIFY(store.ReadFont("P", "F") == expected);
    }

    // FontSpec() maps to the system fixed font family, not to a font named Fixedsys, at 11 points
    // with no style. The style bits map one to one onto bold, italic, underline and strikeout.
    // FromQFont always reports charset 1, as both checks below expect.
    void qfontConversion()
    {
        const QFont fixed = ToQFont(FontSpec());
        QCOMPARE(fixed.family(), QFontDatabase::systemFont(QFontDatabase::FixedFont).family());
        QCOMPARE(fixed.pointSize(), 11);
        QVERIFY(!fixed.bold() && !fixed.italic() && !fixed.underline() && !fixed.strikeOut());

        const FontSpec styled{"DejaVu Sans", 14, 1, FontSpec::Bold | FontSpec::StrikeOut};
        const QFont font = ToQFont(styled);
        QCOMPARE(font.family(), QStringLiteral("DejaVu Sans"));
        QVERIFY(font.bold() && !font.italic() && !font.underline() && font.strikeOut());
        QVERIFY(FromQFont(font) == styled);

        QFont italic(QStringLiteral("Serif"));
        italic.setPointSize(9);
        italic.setItalic(true);
        italic.setUnderline(true);
        QVERIFY((FromQFont(italic) == FontSpec{"Serif", 9, 1, FontSpec::Italic | FontSpec::Underline}));
    }

    // ------------------------------------------------------------ comma text
    void commaText_data()
    {
        // Blanks and commas both separate items unless they are inside quotes. An empty item
        // between two commas is kept, and so is one after a trailing comma. Empty text gives no
        // items, while "" gives one empty item.
        QTest::addColumn<std::string>("text");
        QTest::addColumn<Lines>("items");
        QTest::newRow("plain") << std::string("a,b,c") << Lines{"a", "b", "c"};
        QTest::newRow("blanks separate") << std::string("a b  c") << Lines{"a", "b", "c"};
        QTest::newRow("blanks around commas") << std::string(" a , b ") << Lines{"a", "b"};
        QTest::newRow("quoted blank") << std::string("\"a b\",c") << Lines{"a b", "c"};
        QTest::newRow("doubled quote") << std::string("\"say \"\"hi\"\"\"") << Lines{"say \"hi\""};
        QTest::newRow("empty middle") << std::string("a,,b") << Lines{"a", "", "b"};
        QTest::newRow("trailing comma") << std::string("a,") << Lines{"a", ""};
        QTest::newRow("empty quoted") << std::string("\"\"") << Lines{""};
        QTest::newRow("empty") << std::string() << Lines{};
        // An unterminated quote runs to the end of the text, and text after a closing quote starts
        // a new item, so "\"a\"b,c" gives a, b and c.
        QTest::newRow("unterminated quote") << std::string("\"a,b") << Lines{"a,b"};
        QTest::newRow("text after closing quote") << std::string("\"a\"b,c") << Lines{"a", "b", "c"};
    }
    void commaText()
    {
        QFETCH(std::string, text);
        QFETCH(Lines, items);
        QCOMPARE(SplitCommaText(text), items);
    }

    // CommaText quotes any item that is empty or that holds a blank, comma, quote or tab.
    // Splitting the result therefore gives back the same list, for example {"a", "b c", ""}
    // becomes a,"b c","".
    void commaTextRoundTrip()
    {
        const std::vector<Lines> lists = {
            {}, {""}, {"", ""}, {"a"}, {"a b", "c,d", "e\"f", "\tg"}, {"#chan", "nick!user@host"}, {"\"", ","}};
        for (const Lines &list : lists)
            QCOMPARE(SplitCommaText(CommaText(list)), list);
        QCOMPARE(CommaText({"a", "b c", ""}), std::string("a,\"b c\",\"\""));
    }

    // ------------------------------------------------------------ names
    void namesIgnoreCase()
    {
        // Names match without regard to case. Writing again under another spelling updates the
        // value but keeps the first spelling of both the section and the key in the file.
        SettingsStore &store = storeWith();
        QVERIFY(store.WriteSetting("MyProfile", "NickName", "joe"));
        QCOMPARE(store.ReadSetting("myprofile", "NICKNAME"), std::string("joe"));
        QVERIFY(store.WriteSetting("MYPROFILE", "nickname", "ann"));
        QCOMPARE(fileBytes(), QByteArray("[MyProfile]\nNickName=<ann>\n"));
        QVERIFY(store.ValueExists("myPROFILE", "nickNAME"));
        QVERIFY(store.SectionExists("MYPROFILE"));
    }

    void refusedNames_data()
    {
        // Refused section names: an empty name, or one holding brackets, line breaks or control
        // bytes, or starting with a blank. Refused keys: an empty key, or one holding "=", CR, LF
        // or NUL, starting with "[" or ";", or ending with a blank.
        QTest::addColumn<std::string>("section");
        QTest::addColumn<std::string>("key");
        QTest::newRow("section with ]") << std::string("a]b") << std::string("k");
        QTest::newRow("section with [") << std::string("[x") << std::string("k");
        QTest::newRow("section with line break") << std::string("x\n[Global]") << std::string("k");
        QTest::newRow("empty section") << std::string() << std::string("k");
        QTest::newRow("section with control byte") << std::string("a\x01") << std::string("k");
        QTest::newRow("section with leading blank") << std::string(" P") << std::string("k");
        QTest::newRow("key with =") << std::string("P") << std::string("a=b");
        QTest::newRow("key starting with [") << std::string("P") << std::string("[Global]");
        QTest::newRow("key starting with ;") << std::string("P") << std::string(";x");
        QTest::newRow("empty key") << std::string("P") << std::string();
        QTest::newRow("key with CR LF") << std::string("P") << std::string("x\r\ny");
        QTest::newRow("key with NUL") << std::string("P") << bytes("x\0y", 3);
        QTest::newRow("key with trailing blank") << std::string("P") << std::string("k ");
    }
    // Each of the three writes must fail and report one single-line message, giving exactly three.
    // The store must stay unmodified, so ReloadSettings writes nothing and the file and its
    // section list stay as they were.
    void refusedNames()
    {
        QFETCH(std::string, section);
        QFETCH(std::string, key);
        const QByteArray before("[P]\nOld=<1>\n");
        SettingsStore &store = storeWith(before);
        QVERIFY(!store.WriteSetting(section, key, "v"));
        QVERIFY(!store.WriteString(section, key, "v"));
        QVERIFY(!store.WriteFont(section, key, FontSpec()));
        QVERIFY(!store.isModified());
        QVERIFY(store.ReloadSettings());
        QCOMPARE(fileBytes(), before);
        QCOMPARE(store.ReadSections(), Lines{"P"});
        QCOMPARE(m_errors.size(), size_t(3));
        for (const std::string &message : m_errors)
            QVERIFY(!message.empty() && message.find('\n') == std::string::npos);
    }

    // A section or key name holding NUL matches nothing. Reads give their default and deletes
    // fail, while the real Global Key stays readable. The store is never marked as modified.
    void namesWithNulReachNothing()
    {
        SettingsStore &store = storeWith("[Global]\nKey=<v>\n");
        QCOMPARE(store.ReadString(bytes("Global\0x", 8), "Key", "def"), std::string("def"));
        QCOMPARE(store.ReadString("Global", bytes("Key\0x", 5), "def"), std::string("def"));
        QVERIFY(!store.ValueExists("Global", bytes("Key\0", 4)));
        QVERIFY(!store.DeleteKey("Global", bytes("Key\0x", 5)));
        QVERIFY(!store.EraseSection(bytes("Global\0", 7)));
        QCOMPARE(store.ReadSetting("Global", "Key"), std::string("v"));
        QVERIFY(!store.isModified());
    }

    // A key may start with "#" or hold brackets, and it is kept as a key. The leading "; comment
    // line" stays as it is. Each section the store adds is preceded by two blank lines, which
    // gives the "\n\n\n[" below.
    void hashAndBracketKeysKept()
    {
        // Auto-op keys are channel names and ignore keys are masks: "#" first, brackets inside.
        SettingsStore &store = storeWith("; comment line\n[P.op]\n");
        QVERIFY(store.WriteSetting("P.op", "#chan", "a!b@c,d"));
        QVERIFY(store.WriteSetting("P.ignore", "nick[m]!*@*", "QUERY"));
        QCOMPARE(fileBytes(), QByteArray("; comment line\n\n\n[P.op]\n#chan=<a!b@c,d>\n\n\n[P.ignore]\nnick[m]!*@*=<QUERY>\n"));
        SettingsStore fresh(m_path.toStdString());
        QCOMPARE(fresh.ReadSection("P.op"), Lines{"#chan"});
        QCOMPARE(fresh.ReadSetting("P.op", "#CHAN"), std::string("a!b@c,d"));
        QCOMPARE(fresh.ReadSectionValues("P.ignore"), Lines{"nick[m]!*@*=<QUERY>"});
        QVERIFY(fresh.DeleteKey("P.op", "#chan"));
        QVERIFY(fresh.ReadSection("P.op").empty());
    }

    // In a file written by another program, a "#" line before any section is kept as text. Inside
    // a section, "#a" and the indented "&b" are read as keys, and the leading blanks of "&b" are
    // dropped when the file is rewritten.
    void fileWrittenElsewhereReadsAsKeys()
    {
        SettingsStore &store = storeWith("# note without value\n[P.op]\n#a=<x>\n  &b=<y>\n");
        QCOMPARE(store.ReadSection("P.op"), (Lines{"#a", "&b"}));
        QVERIFY(store.WriteSetting("P.op", "#c", "z"));
        QCOMPARE(fileBytes(), QByteArray("# note without value\n\n\n[P.op]\n#a=<x>\n&b=<y>\n#c=<z>\n"));
    }

    // The content is given with an explicit length of 17 so that the NUL is kept. The NUL ends its
    // line: K reads as "ab", and "cd" is gone once the file is rewritten. The next line, L=2, is
    // still read.
    void nulInFileEndsItsLine()
    {
        SettingsStore &store = storeWith(QByteArray("[A]\nK=ab\0cd\nL=2\n", 17));
        QCOMPARE(store.ReadString("A", "K"), std::string("ab"));
        QCOMPARE(store.ReadInteger("A", "L", 0), 2);
        QVERIFY(store.WriteSetting("A", "M", "3"));
        QCOMPARE(fileBytes(), QByteArray("[A]\nK=ab\nL=2\nM=<3>\n"));
    }

    // ------------------------------------------------------------ sections and profiles
    void sectionListing()
    {
        SettingsStore &store = storeWith("[Global]\nB=1\nA=2\n[Servers]\n[Zeta]\nX=<y>\n");
        QCOMPARE(store.ReadSections(), (Lines{"Global", "Servers", "Zeta"}));
        QCOMPARE(store.ReadSection("global"), (Lines{"B", "A"}));
        QCOMPARE(store.ReadSectionValues("Zeta"), Lines{"X=<y>"});
        QVERIFY(store.ReadSection("Missing").empty());
        QVERIFY(store.EraseSection("ZETA"));
        QVERIFY(!store.EraseSection("Zeta"));
        QVERIFY(store.DeleteKey("Global", "b"));
        QVERIFY(!store.DeleteKey("Global", "b"));
        QVERIFY(store.flush());
        QCOMPARE(fileBytes(), QByteArray("[Global]\nA=2\n\n\n[Servers]\n"));
    }

    // CopyProfile merges A into B. Keys already in B are overwritten, B's own keys stay, and new
    // keys are appended. The A.op, A.ignore and A.colors sections are copied to B's matching
    // sections, and a B=<B> entry is added to Servers. The source sections stay as they were. The
    // store opened fresh afterwards shows that all of this reached the file.
    void copyProfile()
    {
        SettingsStore &store = storeWith("[Servers]\nA=<A>\n"
                                         "[A]\nNick=<joe>\nColorText=$0000FF\n"
                                         "[A.op]\n#chan=<x!y@z>\n"
                                         "[A.ignore]\nbad!*@*=<QUERY>\n"
                                         "[A.colors]\n@=<0,$0000FF>\n"
                                         "[B]\nNick=<old>\nOnlyB=1\n");
        store.CopyProfile("A", "B");
        SettingsStore fresh(m_path.toStdString());
        QCOMPARE(fresh.ReadString("Servers", "B"), std::string("<B>"));
        QCOMPARE(fresh.ReadSectionValues("B"), (Lines{"Nick=<joe>", "OnlyB=1", "ColorText=$0000FF"}));
        QCOMPARE(fresh.ReadSectionValues("B.op"), Lines{"#chan=<x!y@z>"});
        QCOMPARE(fresh.ReadSectionValues("B.ignore"), Lines{"bad!*@*=<QUERY>"});
        QCOMPARE(fresh.ReadSectionValues("B.colors"), Lines{"@=<0,$0000FF>"});
        QCOMPARE(fresh.ReadSectionValues("A.op"), Lines{"#chan=<x!y@z>"});
        QVERIFY(fileBytes().contains("[Servers]\nA=<A>\nB=<B>\n"));
        QVERIFY(m_errors.empty());
    }

    // A target name that is refused leaves no new section and no change to the file, and reports
    // an error.
    void copySectionToRefusedName()
    {
        SettingsStore &store = storeWith("[A]\nK=1\n");
        store.CopyProfile("A", "B]x");
        QCOMPARE(store.ReadSections(), Lines{"A"});
        QCOMPARE(fileBytes(), QByteArray("[A]\nK=1\n"));
        QVERIFY(!m_errors.empty());
    }

    // DeleteProfile matches the name without regard to case. It removes the profile, its .op,
    // .ignore and .colors sections and its Servers entry from memory, and the file changes only on
    // flush. For a missing profile no step reports an error.
    void deleteProfileWaitsForFlush()
    {
        const QByteArray content("[Servers]\nA=<A>\nB=<B>\n[A]\nK=1\n[A.op]\n#c=<m>\n[A.ignore]\nm=<x>\n[A.colors]\n+=<0,$0>\n[B]\nK=2\n");
        SettingsStore &store = storeWith(content);
        store.DeleteProfile("a");
        QCOMPARE(store.ReadSections(), (Lines{"Servers", "B"}));
        QCOMPARE(store.ReadSection("Servers"), Lines{"B"});
        QCOMPARE(fileBytes(), content);
        QVERIFY(store.flush());
        QCOMPARE(fileBytes(), QByteArray("[Servers]\nB=<B>\n\n\n[B]\nK=2\n"));
        store.DeleteProfile("NoSuchProfile"); // every step ignores its failure
        QVERIFY(m_errors.empty());
    }

    // ------------------------------------------------------------ file life cycle
    void missingFileGivesEmptyStore()
    {
        SettingsStore &store = storeWith();
        QVERIFY(store.ReadSections().empty());
        QCOMPARE(store.ReadInteger("Global", "X", 5), 5);
        QVERIFY(!QFile::exists(m_path));
        QVERIFY(store.flush());
        QVERIFY(QFile::exists(m_path));
        QCOMPARE(fileBytes(), QByteArray());
    }

    // ReloadSettings rereads the file into the same object, so any pointer to the store held
    // elsewhere stays valid.
    void reloadKeepsTheSameObject()
    {
        SettingsStore &store = storeWith("[Global]\nX=<1>\n");
        SettingsStore *const held = &store;
        // Another program changes the file: a reload without pending changes reads it.
        writeBytes(m_path, "[Global]\nX=<2>\n");
        QVERIFY(held->ReloadSettings());
        QCOMPARE(held->ReadSetting("Global", "X"), std::string("2"));
        // Pending changes go on top of the file as it is now: the other program's X stays.
        QVERIFY(held->WriteString("Global", "Y", "<3>"));
        writeBytes(m_path, "[Global]\nX=<9>\n");
        QVERIFY(held->ReloadSettings());
        QCOMPARE(held->ReadSetting("Global", "X"), std::string("9"));
        QCOMPARE(fileBytes(), QByteArray("[Global]\nX=<9>\nY=<3>\n"));
        QCOMPARE(m_store.get(), held);
    }

    // Flush replays only this store's own changes over the file as it is on disk. Here that is
    // adding K2, overwriting K, erasing B and deleting C's M, while the other program's J, N and D
    // survive. Both the store itself and a fresh reader must see the same merged result.
    void flushKeepsChangesMadeElsewhere()
    {
        SettingsStore &store = storeWith("[A]\nK=1\n[B]\nL=1\n[C]\nM=1\n");
        QVERIFY(store.WriteString("a", "K2", "2"));
        QVERIFY(store.EraseSection("B"));
        QVERIFY(store.DeleteKey("C", "m"));
        QVERIFY(store.WriteString("A", "K", "3"));
        // A second instance saves its own changes before this store writes.
        writeBytes(m_path, "[A]\nK=5\nJ=6\n[B]\nL=1\n[C]\nM=1\nN=7\n[D]\nX=1\n");
        QVERIFY(store.flush());
        QVERIFY(!store.isModified());
        SettingsStore reread(m_path.toStdString());
        for (const SettingsStore *s : {&store, &reread}) {
            QCOMPARE(s->ReadSections(), (Lines{"A", "C", "D"}));
            QCOMPARE(s->ReadSectionValues("A"), (Lines{"K=3", "J=6", "K2=2"}));
            QCOMPARE(s->ReadSectionValues("C"), Lines{"N=7"});
            QCOMPARE(s->ReadSectionValues("D"), Lines{"X=1"});
        }
        // Once written, this store's changes are not replayed again over later edits.
        writeBytes(m_path, "[A]\nK=8\n");
        QVERIFY(store.WriteString("D", "Y", "2"));
        QVERIFY(store.flush());
        // After a flush the list of pending changes is empty, so the later flush applies only Y
        // over the replaced file.
        QCOMPARE(fileBytes(), QByteArray("[A]\nK=8\n\n\n[D]\nY=2\n"));
        QVERIFY(m_errors.empty());
    }

    // Destroying the store writes the pending integer that WriteInteger had kept in memory only.
    void destructorWritesPendingChanges()
    {
        storeWith("[Global]\n").WriteInteger("Global", "N", 7);
        m_store.reset();
        QCOMPARE(fileBytes(), QByteArray("[Global]\nN=7\n"));
    }

    // The folder does not exist, so open sees a missing file and succeeds. The write then fails
    // with one message that names the path.
    void failedWriteIsReportedAndKeepsOldFile()
    {
        // The folder of the file is gone: nothing can be written.
        SettingsStore store;
        std::vector<std::string> errors;
        store.setErrorHandler([&errors](const std::string &message) { errors.push_back(message); });
        const std::string path = m_dir.filePath(QStringLiteral("gone/tovachat.ini")).toStdString();
        QVERIFY(store.open(path));
        QVERIFY(!store.WriteSetting("Global", "X", "1"));
        QCOMPARE(errors.size(), size_t(1));
        QVERIFY(errors[0].find(path) != std::string::npos);
        // The memory copy stays, so nothing the user set is lost before the write can succeed.
        QCOMPARE(store.ReadSetting("Global", "X"), std::string("1"));
        QVERIFY(store.isModified());
        // Once the folder exists, ReloadSettings writes the kept value.
        QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("gone")));
        QVERIFY(store.ReloadSettings());
        QCOMPARE(readBytes(QString::fromStdString(path)), QByteArray("[Global]\nX=<1>\n"));
    }

    // With a 64-byte file size limit, writing 4000 bytes fails. SIGXFSZ is ignored so that the
    // write returns an error instead of ending the process.
    void fullDiskLeavesOldFileWhole()
    {
        // A file-size limit makes writes fail like a full disk does, also for root.
        const QByteArray before("[Global]\nX=<old>\n");
        SettingsStore &store = storeWith(before);
        rlimit saved{};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = saved;
        small.rlim_cur = 64;
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
        const bool written = store.WriteSetting("Global", "X", std::string(4000, 'n'));
        // The limit and the signal handler are restored before any check, because a failing
        // QVERIFY returns at once and would leave them in place.
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, oldHandler);
        QVERIFY(!written);
        QCOMPARE(m_errors.size(), size_t(1));
        QCOMPARE(fileBytes(), before);
        // The listing includes hidden files, so it shows that no temporary file was left beside
        // the settings file. The later flush, without the limit, then writes the full value.
        const QStringList left = QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden);
        QCOMPARE(left, QStringList{QStringLiteral("tovachat.ini")});
        QVERIFY(store.flush());
        QCOMPARE(fileBytes(), "[Global]\nX=<" + QByteArray(4000, 'n') + ">\n");
    }

    // A folder at the file's path makes open fail with exactly one message. Writes are then
    // refused, so the folder is not replaced.
    void unreadableFileIsNotWrittenOver()
    {
        // A folder where the file should be cannot be read; the store must not replace it.
        QVERIFY(QDir(m_dir.path()).mkdir(QStringLiteral("tovachat.ini")));
        SettingsStore store;
        std::vector<std::string> errors;
        store.setErrorHandler([&errors](const std::string &message) { errors.push_back(message); });
        QVERIFY(!store.open(m_path.toStdString()));
        QCOMPARE(errors.size(), size_t(1));
        QVERIFY(!store.WriteSetting("Global", "X", "1"));
        QVERIFY(QFileInfo(m_path).isDir());
        // errors is declared after store, so it is destroyed first. Clearing the handler keeps the
        // store from reaching errors after that point.
        store.setErrorHandler({});
        QVERIFY(QDir(m_path).removeRecursively());
    }

    // A comment before the first section survives the rewrite, followed by the two blank lines
    // placed before each section. Writing the same value again leaves the file byte for byte the
    // same.
    void commentsSurviveWrites()
    {
        SettingsStore &store = storeWith("; Tova settings\n[Global]\nShowToolBar=1\n");
        QVERIFY(store.WriteSetting("Global", "LogDir", "/tmp/logs/"));
        const QByteArray expected("; Tova settings\n\n\n[Global]\nShowToolBar=1\nLogDir=</tmp/logs/>\n");
        QCOMPARE(fileBytes(), expected);
        QVERIFY(store.WriteSetting("Global", "LogDir", "/tmp/logs/"));
        QCOMPARE(fileBytes(), expected); // writing again does not add lines
    }
};

QTEST_MAIN(TestSettingsStore)
#include "test_settingsstore.moc"
