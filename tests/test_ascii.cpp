/*
 * Tests the byte-level text helpers: case mapping of single bytes and strings, case-insensitive
 * comparison, the all-digits check, decimal integer parsing into int and uint32, and IPv4 parsing
 * in its dotted-quad and short forms. Most tests are data-driven: each row gives the expected
 * results, and the test slot runs the helper once for each form or type. Parse results come back
 * as QVariants. An invalid QVariant means the parse failed and left its output alone; the string
 * "changed on failure" means it failed but wrote to its output, so it cannot match any expected
 * value.
 */
#include "shared/ascii.h"

#include <QtTest>

#include <cstdint>

namespace {
// Copies with an explicit length so embedded NUL bytes survive, as in the "nul inside" rows; sb
// does the same in the other direction.
QByteArray qb(const std::string &s)
{
    return QByteArray(s.data(), static_cast<qsizetype>(s.size()));
}
std::string sb(const QByteArray &b)
{
    return std::string(b.constData(), static_cast<size_t>(b.size()));
}

// The parse of text as T: the number, or an invalid QVariant on failure. On failure the value
// passed in must be left as it was.
template <typename T>
QVariant parsed(const QByteArray &text)
{
    // The output starts at 77 so that a failed parse that wrote to it can be seen when the result
    // is compared.
    const T untouched = 77;
    T value = untouched;
    // The view is built from data and size, so an empty QByteArray gives an empty view rather than
    // relying on a terminator.
    if (ParseDecimalInteger(std::string_view(text.constData(), static_cast<size_t>(text.size())), value))
        return QVariant::fromValue(static_cast<qlonglong>(value));
    return value == untouched ? QVariant() : QVariant(QStringLiteral("changed on failure"));
}

QVariant parsedAddress(const QByteArray &text, IPv4Text form)
{
    // Same sentinel check as parsed(), with a 32-bit pattern as the starting value.
    const std::uint32_t untouched = 0x07070707;
    std::uint32_t address = untouched;
    if (ParseIPv4(sb(text), address, form))
        return QVariant::fromValue(static_cast<qulonglong>(address));
    return address == untouched ? QVariant() : QVariant(QStringLiteral("changed on failure"));
}

QVariant none()
{
    return {};
}
// number() and address() build qlonglong and qulonglong, the same types parsed() and
// parsedAddress() return, so QVariant comparison matches them.
QVariant number(qlonglong value)
{
    return QVariant::fromValue(value);
}
QVariant address(qulonglong value)
{
    return QVariant::fromValue(value);
}
} // namespace

class TestAscii : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void byteRules();
    void caseOfText_data();
    void caseOfText();
    void sameText_data();
    void sameText();
    void allDigits_data();
    void allDigits();
    void decimalInteger_data();
    void decimalInteger();
    void ipv4_data();
    void ipv4();
};

// Every byte: only a-z and A-Z change case, only 0-9 are digits.
void TestAscii::byteRules()
{
    // All 256 values go through char, so bytes from 128 up (negative where char is signed) are
    // checked as well.
    for (int i = 0; i < 256; ++i) {
        const char c = static_cast<char>(i);
        const bool lower = i >= 'a' && i <= 'z', upper = i >= 'A' && i <= 'Z', digit = i >= '0' && i <= '9';
        // Lower and upper case differ by 32, e.g. 'a' (97) maps to 'A' (65).
        QCOMPARE(UpperCase(c), lower ? static_cast<char>(i - 32) : c);
        QCOMPARE(LowerCase(c), upper ? static_cast<char>(i + 32) : c);
        QCOMPARE(IsAsciiDigit(c), digit);
        QCOMPARE(IsAsciiLetterOrDigit(c), lower || upper || digit);
    }
}

void TestAscii::caseOfText_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("upper");
    QTest::addColumn<QByteArray>("lower");
    QTest::newRow("letters") << QByteArray("Nick_42") << QByteArray("NICK_42") << QByteArray("nick_42");
    // '@' and '[' sit just around A-Z, and '`' and '{' just around a-z, so an off-by-one range
    // would change them.
    QTest::newRow("neighbours of the letters")
        << QByteArray("@[`{") << QByteArray("@[`{") << QByteArray("@[`{");
    QTest::newRow("latin-1 bytes untouched")
        << QByteArray("\xe9\xc9z") << QByteArray("\xe9\xc9Z") << QByteArray("\xe9\xc9z");
    QTest::newRow("utf-8 untouched")
        << QByteArray("\xc3\xa9t\xc3\xa9") << QByteArray("\xc3\xa9T\xc3\xa9") << QByteArray("\xc3\xa9t\xc3\xa9");
    // Explicit length 3 keeps the middle NUL, which must pass through unchanged.
    QTest::newRow("nul inside") << QByteArray("a\0B", 3) << QByteArray("A\0B", 3) << QByteArray("a\0b", 3);
    QTest::newRow("empty") << QByteArray() << QByteArray() << QByteArray();
}

void TestAscii::caseOfText()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, upper);
    QFETCH(QByteArray, lower);
    QCOMPARE(qb(UpperCase(sb(text))), upper);
    QCOMPARE(qb(LowerCase(sb(text))), lower);
}

void TestAscii::sameText_data()
{
    QTest::addColumn<QByteArray>("a");
    QTest::addColumn<QByteArray>("b");
    QTest::addColumn<bool>("same");
    QTest::newRow("case differs") << QByteArray("#Chan") << QByteArray("#cHAN") << true;
    QTest::newRow("equal") << QByteArray("x") << QByteArray("x") << true;
    QTest::newRow("both empty") << QByteArray() << QByteArray() << true;
    // Some IRC case mappings treat '[' and '{' as one letter; SameText compares by ASCII letters
    // only.
    QTest::newRow("no irc folding of brackets") << QByteArray("a[") << QByteArray("A{") << false;
    QTest::newRow("latin-1 letters not folded") << QByteArray("\xe9") << QByteArray("\xc9") << false;
    QTest::newRow("prefix") << QByteArray("ab") << QByteArray("ABC") << false;
    QTest::newRow("one empty") << QByteArray() << QByteArray("a") << false;
    QTest::newRow("nul is a byte") << QByteArray("a\0", 2) << QByteArray("a") << false;
}

void TestAscii::sameText()
{
    QFETCH(QByteArray, a);
    QFETCH(QByteArray, b);
    QFETCH(bool, same);
    QCOMPARE(SameText(sb(a), sb(b)), same);
    // Both argument orders are checked, so the comparison must give the same answer either way.
    QCOMPARE(SameText(sb(b), sb(a)), same);
}

void TestAscii::allDigits_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("digits");
    QTest::newRow("digits") << QByteArray("0123456789") << true;
    QTest::newRow("one") << QByteArray("7") << true;
    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("sign") << QByteArray("+1") << false;
    QTest::newRow("blank after") << QByteArray("1 ") << false;
    // Bytes outside '0'-'9', single or multi-byte, are not digits.
    QTest::newRow("latin-1 superscript two") << QByteArray("1\xb2") << false;
    QTest::newRow("arabic-indic digit") << QByteArray("\xd9\xa1") << false;
}

void TestAscii::allDigits()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, digits);
    QCOMPARE(AllAsciiDigits(sb(text)), digits);
}

void TestAscii::decimalInteger_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QVariant>("asInt");
    QTest::addColumn<QVariant>("asUint32");
    QTest::newRow("zero") << QByteArray("0") << number(0) << number(0);
    QTest::newRow("plain") << QByteArray("42") << number(42) << number(42);
    QTest::newRow("plus") << QByteArray("+42") << number(42) << number(42);
    QTest::newRow("minus") << QByteArray("-42") << number(-42) << none();
    // Twenty zeros before the 7 still parse, so the length of the text is no limit in itself; only
    // the value is.
    QTest::newRow("leading zeros") << QByteArray("000000000000000000007") << number(7) << number(7);
    QTest::newRow("int top") << QByteArray("2147483647") << number(2147483647) << number(2147483647);
    // The LL suffix keeps the literal 64-bit, matching the qlonglong that number() stores.
    QTest::newRow("int bottom") << QByteArray("-2147483648") << number(-2147483648LL) << none();
    // 2147483648 is one above the int maximum: it fails as int but fits uint32.
    QTest::newRow("above int") << QByteArray("2147483648") << none() << number(2147483648LL);
    QTest::newRow("below int") << QByteArray("-2147483649") << none() << none();
    // 4294967295 is the largest uint32, and 4294967296 in the next row is one past it.
    QTest::newRow("uint32 top") << QByteArray("4294967295") << none() << number(4294967295LL);
    QTest::newRow("above uint32") << QByteArray("4294967296") << none() << none();
    QTest::newRow("far too big") << QByteArray("99999999999999999999999") << none() << none();
    QTest::newRow("empty") << QByteArray() << none() << none();
    QTest::newRow("plus alone") << QByteArray("+") << none() << none();
    QTest::newRow("minus alone") << QByteArray("-") << none() << none();
    // Only one leading '+' is skipped; the second makes the rest unreadable as a number.
    QTest::newRow("two plus") << QByteArray("++5") << none() << none();
    // After the "+" the rest is read as std::from_chars reads it, as the parsers before did.
    QTest::newRow("plus then minus") << QByteArray("+-5") << number(-5) << none();
    QTest::newRow("blank before") << QByteArray(" 5") << none() << none();
    QTest::newRow("blank after") << QByteArray("5 ") << none() << none();
    QTest::newRow("trailing garbage") << QByteArray("12abc") << none() << none();
    QTest::newRow("fraction") << QByteArray("1.5") << none() << none();
    QTest::newRow("hexadecimal") << QByteArray("0x10") << none() << none();
}

void TestAscii::decimalInteger()
{
    QFETCH(QByteArray, text);
    QFETCH(QVariant, asInt);
    QFETCH(QVariant, asUint32);
    QCOMPARE(parsed<int>(text), asInt);
    QCOMPARE(parsed<std::uint32_t>(text), asUint32);
}

void TestAscii::ipv4_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QVariant>("dottedQuad");
    QTest::addColumn<QVariant>("shortForm");
    // The first part lands in the top byte: 192=0xC0, 168=0xA8, 0, 1 gives 0xC0A80001.
    QTest::newRow("lan") << QByteArray("192.168.0.1") << address(0xC0A80001) << address(0xC0A80001);
    QTest::newRow("zero") << QByteArray("0.0.0.0") << address(0) << address(0);
    QTest::newRow("top") << QByteArray("255.255.255.255") << address(0xFFFFFFFF) << address(0xFFFFFFFF);
    QTest::newRow("leading zeros in three digits")
        << QByteArray("010.001.000.4") << address(0x0A010004) << address(0x0A010004);
    // Dotted-quad rejects parts longer than three digits; short form accepts them, so 0001, 2, 3
    // and 0255 give 0x010203FF.
    QTest::newRow("four digits with leading zeros")
        << QByteArray("0001.2.3.0255") << none() << address(0x010203FF);
    QTest::newRow("first part above 255") << QByteArray("256.0.0.1") << none() << none();
    QTest::newRow("last part above 255") << QByteArray("1.2.3.300") << none() << none();
    QTest::newRow("huge part") << QByteArray("99999999999999999999.0.0.1") << none() << none();
    // Short form fills the missing parts with zero at the low end: "10.1.2" gives 0x0A010200 and
    // "10" gives 0x0A000000.
    QTest::newRow("three parts") << QByteArray("10.1.2") << none() << address(0x0A010200);
    QTest::newRow("one part") << QByteArray("10") << none() << address(0x0A000000);
    // More than four parts fail in both forms.
    QTest::newRow("five parts") << QByteArray("1.2.3.4.5") << none() << none();
    QTest::newRow("empty part") << QByteArray("1..3.4") << none() << none();
    QTest::newRow("leading dot") << QByteArray(".1.2.3") << none() << none();
    QTest::newRow("trailing dot") << QByteArray("1.2.3.4.") << none() << none();
    QTest::newRow("trailing dot short") << QByteArray("1.2.") << none() << none();
    QTest::newRow("empty") << QByteArray() << none() << none();
    QTest::newRow("trailing garbage") << QByteArray("1.2.3.4x") << none() << none();
    QTest::newRow("blank after") << QByteArray("1.2.3.4 ") << none() << none();
    QTest::newRow("blank before") << QByteArray(" 1.2.3.4") << none() << none();
    QTest::newRow("sign") << QByteArray("1.2.+3.4") << none() << none();
    QTest::newRow("negative") << QByteArray("-1.2.3.4") << none() << none();
    QTest::newRow("host name") << QByteArray("irc.example.org") << none() << none();
}

void TestAscii::ipv4()
{
    QFETCH(QByteArray, text);
    QFETCH(QVariant, dottedQuad);
    QFETCH(QVariant, shortForm);
    // Each text is parsed under both forms, and each result is compared with its own column.
    QCOMPARE(parsedAddress(text, IPv4Text::DottedQuad), dottedQuad);
    QCOMPARE(parsedAddress(text, IPv4Text::ShortForm), shortForm);
}

QTEST_MAIN(TestAscii)
#include "test_ascii.moc"
