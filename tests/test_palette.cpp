/*
 * Checks how IRC colour numbers, stored colours and Qt colours convert into each other, and how
 * mIRC-style format codes are found and cut from raw bytes. Palette indices 0 to 15 map to fixed
 * colours and any other index falls back to the window-text system colour. The byte filter is
 * checked against expected output and against the shared regular expression, row by row. System
 * colours are resolved through the application palette at the time of conversion.
 */
#include "shared/palette.h"

#include <QGuiApplication>
#include <QPalette>
#include <QtTest>

namespace {
// Both helpers copy by size rather than by terminator, so control and high bytes pass unchanged
// between the two string types.
QByteArray qb(const std::string &s)
{
    return QByteArray(s.data(), static_cast<qsizetype>(s.size()));
}
std::string sb(const QByteArray &b)
{
    return std::string(b.constData(), static_cast<size_t>(b.size()));
}
} // namespace

class TestPalette : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void paletteColor_data();
    void paletteColor();
    void paletteIndexRoundTrips();
    void paletteIndexOutside_data();
    void paletteIndexOutside();
    void filter_data();
    void filter();
    void filterAgreesWithRegex_data();
    void filterAgreesWithRegex();
    void plainColoursToQColor();
    void systemColoursFollowApplicationPalette();
    void fromQColor();
};

void TestPalette::paletteColor_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<uint>("colour");
    // The stored colour keeps red in the low byte, so red is 0x0000FF and navy is 0x800000.
    QTest::newRow("red") << 4 << uint(0x0000FF);
    QTest::newRow("white") << 0 << uint(0xFFFFFF);
    QTest::newRow("black") << 1 << uint(0x000000);
    QTest::newRow("navy") << 2 << uint(0x800000);
    QTest::newRow("blue") << 12 << uint(0xFF0000);
    QTest::newRow("silver") << 15 << uint(0xC0C0C0);
    // Any index outside 0 to 15, negative or large, gives window text, through both the function
    // and the array-style lookup.
    QTest::newRow("-1 is window text") << -1 << uint(clWindowText);
    QTest::newRow("16 is window text") << 16 << uint(clWindowText);
    QTest::newRow("99 is window text") << 99 << uint(clWindowText);
    QTest::newRow("-2 is window text") << -2 << uint(clWindowText);
}

void TestPalette::paletteColor()
{
    QFETCH(int, index);
    QFETCH(uint, colour);
    QCOMPARE(PaletteColor(index), TColor(colour));
    QCOMPARE(IrcPalette[index], TColor(colour));
}

void TestPalette::paletteIndexRoundTrips()
{
    // Each of the 16 palette colours is distinct, so the reverse lookup finds its own index.
    for (int i = 0; i <= 15; ++i)
        QCOMPARE(PaletteIndex(PaletteColor(i)), i);
}

void TestPalette::paletteIndexOutside_data()
{
    QTest::addColumn<uint>("colour");
    QTest::newRow("window text") << uint(clWindowText);
    QTest::newRow("window") << uint(clWindow);
    // Only exact matches count: 0x0000FE is one step from red yet is outside the palette.
    QTest::newRow("near red") << uint(0x0000FE);
    QTest::newRow("orange") << uint(0x0080FF);
}

void TestPalette::paletteIndexOutside()
{
    QFETCH(uint, colour);
    QCOMPARE(PaletteIndex(colour), -1);
}

void TestPalette::filter_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("stripped");
    QTest::addColumn<bool>("found");
    QTest::newRow("colour with background") << QByteArray("\x03" "4,12red\x0f") << QByteArray("red") << true;
    // A colour number takes at most two digits: "\x03" "123" reads colour 12 and leaves "3" as
    // text.
    QTest::newRow("two digits only") << QByteArray("\x03" "123") << QByteArray("3") << true;
    QTest::newRow("comma without foreground") << QByteArray("\x03" ",5x") << QByteArray(",5x") << true;
    // The comma is cut only when a digit follows it, so ",x" stays.
    QTest::newRow("comma without digit") << QByteArray("\x03" "4,x") << QByteArray(",x") << true;
    // The background also stops at two digits: "1,234" reads 1 on 23 and leaves "4".
    QTest::newRow("three-digit background") << QByteArray("\x03" "1,234") << QByteArray("4") << true;
    QTest::newRow("bare colour") << QByteArray("a\x03" "b") << QByteArray("ab") << true;
    QTest::newRow("colour at end") << QByteArray("a\x03") << QByteArray("a") << true;
    QTest::newRow("colour, digit, comma at end") << QByteArray("\x03" "4,") << QByteArray(",") << true;
    QTest::newRow("single bytes") << QByteArray("\x02" "b\x1f" "u\x16" "r\x11" "x\x04" "l\x05") << QByteArray("burxl") << true;
    // Bytes other than the listed format codes are kept and do not count as found.
    QTest::newRow("other controls kept") << QByteArray("a\x01" "b\x07" "c\x1d") << QByteArray("a\x01" "b\x07" "c\x1d") << false;
    QTest::newRow("plain") << QByteArray("no codes here, 4,12") << QByteArray("no codes here, 4,12") << false;
    QTest::newRow("empty") << QByteArray() << QByteArray() << false;
    QTest::newRow("high bytes kept") << QByteArray("\xe9\x03" "3\xff") << QByteArray("\xe9\xff") << true;
}

void TestPalette::filter()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, stripped);
    QFETCH(bool, found);

    // The flag starts opposite to the expected value and the result holds junk, so the test proves
    // the call writes both rather than leaving or appending to them.
    bool f = !found;
    std::string result = "stale";
    FilterFormatCodes(sb(text), true, f, result);
    QCOMPARE(qb(result), stripped);
    QCOMPARE(f, found);

    f = !found;
    result = "stale";
    // With stripping off, the text comes back unchanged but the flag still reports the codes.
    FilterFormatCodes(sb(text), false, f, result);
    QCOMPARE(qb(result), text);
    QCOMPARE(f, found);

    QCOMPARE(qb(StripFormatCodes(sb(text))), stripped);
    QCOMPARE(HasFormatCodes(sb(text)), found);
}

void TestPalette::filterAgreesWithRegex_data()
{
    QTest::addColumn<QByteArray>("text");
    const char *const samples[] = {
        "\x03" "4,12red\x0f", "\x03" "123", "\x03" ",5x", "\x03" "4,x", "\x03" "1,234", "\x03" "99,99,99",
        "\x03\x03" "1\x03" "2,", "a\x02\x02" "b", "\x03" "0", "\x03" "00,0", "x\x03", "\x03" ",", "plain",
        "\x1f\x16\x11\x04\x05\x0f\x02", "\x03" "4,5\x03" ",6", "\x03" "7\x03" "8,9\x03" "10,11" "12",
    };
    // Samples hold control bytes, so the hex form serves as a readable row name.
    for (const char *s : samples)
        QTest::newRow(QByteArray(s).toHex().constData()) << QByteArray(s);
}

void TestPalette::filterAgreesWithRegex()
{
    // The byte filter must cut exactly what the shared expression finds (the samples are ASCII,
    // so string positions and byte positions are the same).
    QFETCH(QByteArray, text);
    // Latin-1 maps each byte to one character, so the regex works on the same positions the byte
    // filter does.
    QString viaRegex = QString::fromLatin1(text);
    viaRegex.remove(FormatCodeRegex());
    QCOMPARE(qb(StripFormatCodes(sb(text))), viaRegex.toLatin1());
    QCOMPARE(HasFormatCodes(sb(text)), FormatCodeRegex().match(QString::fromLatin1(text)).hasMatch());
}

void TestPalette::plainColoursToQColor()
{
    QCOMPARE(ToQColor(clRed), QColor(255, 0, 0));
    QCOMPARE(ToQColor(clNavy), QColor(0, 0, 128));
    QCOMPARE(ToQColor(0x123456), QColor(0x56, 0x34, 0x12));
    for (int i = 0; i <= 15; ++i)
        QCOMPARE(FromQColor(ToQColor(PaletteColor(i))), PaletteColor(i));
}

void TestPalette::systemColoursFollowApplicationPalette()
{
    // The application palette is saved and restored at the end, so later tests see the original
    // colours.
    const QPalette saved = QGuiApplication::palette();
    QPalette pal = saved;
    pal.setColor(QPalette::Text, QColor(1, 2, 3));
    pal.setColor(QPalette::Base, QColor(4, 5, 6));
    pal.setColor(QPalette::Highlight, QColor(7, 8, 9));
    pal.setColor(QPalette::HighlightedText, QColor(10, 11, 12));
    QGuiApplication::setPalette(pal);
    QCOMPARE(ToQColor(clWindowText), QColor(1, 2, 3));
    QCOMPARE(ToQColor(clWindow), QColor(4, 5, 6));
    QCOMPARE(ToQColor(clHighlight), QColor(7, 8, 9));
    QCOMPARE(ToQColor(clHighlightText), QColor(10, 11, 12));
    // Index 99 resolves to window text, which itself follows the palette set above.
    QCOMPARE(ToQColor(PaletteColor(99)), QColor(1, 2, 3));
    // A system colour number with no named entry still converts to a valid colour.
    QVERIFY(ToQColor(clSystemColor | 200).isValid());
    QGuiApplication::setPalette(saved);
}

void TestPalette::fromQColor()
{
    QCOMPARE(FromQColor(QColor(255, 0, 0)), clRed);
    QCOMPARE(FromQColor(QColor(0x56, 0x34, 0x12)), TColor(0x123456));
    // Alpha is ignored: fully transparent white still maps to white.
    QCOMPARE(FromQColor(QColor(255, 255, 255, 0)), clWhite);
    // An invalid colour maps to window text.
    QCOMPARE(FromQColor(QColor()), clWindowText);
}

QTEST_MAIN(TestPalette)
#include "test_palette.moc"
