// The paste filter: conversion of the edited document into IRC codes, the text tools, and the
// editor form driven as the user drives it.
#include "tools/filters.h"

#include "platform/prompts.h"
#include "shared/language.h"
#include "shared/textcodec.h"
#include "shared/texts.h"
#include "support/scriptedprompts.h"
#include "support/testhome.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QMenu>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextImageFormat>
#include <QToolButton>
#include <QtTest>

namespace {

// Single-byte codes the expected outputs are built from: as the rows below use them, O opens every
// styled run and follows the end of one, C comes before a colour number, B marks bold and U
// underline.
const std::string O = "\x0F";
const std::string C = "\x03";
const std::string B = "\x02";
const std::string U = "\x1F";

// Copies every byte of the std::string, embedded control bytes included, so expected and actual
// outputs are compared as raw bytes by QCOMPARE.
QByteArray qb(const std::string &s)
{
    return QByteArray(s.data(), static_cast<qsizetype>(s.size()));
}

// Builds a document from a small markup: "{look}" starts a run with that look until the next
// "{...}"; "{}" returns to the plain look. Look letters: "b" bold, "u" underline, "i" italic,
// "c<n>" palette colour n, "#rrggbb" any colour. "\n" starts a new paragraph.
void fillDocument(QTextDocument &document, const QString &markup)
{
    // The cursor starts at the start of the empty document, and every insertion below moves it on,
    // so the markup is written in order.
    QTextCursor cursor(&document);
    QTextCharFormat format;
    for (qsizetype i = 0; i < markup.size(); ++i) {
        const QChar c = markup[i];
        if (c == QLatin1Char('{')) {
            // The look text lies between this brace and the next '}'; after it is read, i is set
            // to that '}' so the loop goes on with the character after it.
            const qsizetype close = markup.indexOf(QLatin1Char('}'), i);
            const QString look = markup.mid(i + 1, close - i - 1);
            // Each look replaces the previous one entirely rather than adding to it, so
            // "{c4}a{c4i}b" gives b both colour 4 and italic, and "{}" leaves the default format.
            format = QTextCharFormat();
            for (qsizetype k = 0; k < look.size(); ++k) {
                if (look[k] == QLatin1Char('b'))
                    format.setFontWeight(QFont::Bold);
                else if (look[k] == QLatin1Char('u'))
                    format.setFontUnderline(true);
                else if (look[k] == QLatin1Char('i'))
                    format.setFontItalic(true);
                else if (look[k] == QLatin1Char('c')) {
                    // Reads the run of digits after 'c': for "c12b" the number is 12 and k is left
                    // on the '2', so the loop's ++k goes on with 'b'.
                    qsizetype end = k + 1;
                    while (end < look.size() && look[end].isDigit())
                        ++end;
                    // A 'c' with no digits after it yields toInt() of an empty string, which is 0.
                    format.setForeground(ToQColor(PaletteColor(look.mid(k + 1, end - k - 1).toInt())));
                    k = end - 1;
                } else if (look[k] == QLatin1Char('#')) {
                    // Takes the '#' and the six hex digits after it; k skips the six so the loop
                    // resumes after them.
                    format.setForeground(QColor(look.mid(k, 7)));
                    k += 6;
                }
            }
            i = close;
        } else if (c == QLatin1Char('\n')) {
            // Each '\n' starts a new block; the conversion rows show that every block boundary
            // becomes CR LF.
            cursor.insertBlock();
        } else {
            // Characters are inserted one by one, each with the look in force at that point.
            cursor.insertText(QString(c), format);
        }
    }
}

// Builds a throwaway document from markup and returns what the converter under test makes of it.
std::string convert(const QString &markup)
{
    QTextDocument document;
    fillDocument(document, markup);
    return DocumentToIrcCodes(document);
}

// Selects characters [from, to) of the editor.
void select(QTextEdit *edit, int from, int to)
{
    QTextCursor cursor = edit->textCursor();
    cursor.setPosition(from);
    cursor.setPosition(to, QTextCursor::KeepAnchor);
    edit->setTextCursor(cursor);
}

// Puts a collapsed cursor at position, with no selection, so the bold and underline buttons follow
// the character just before it, as buttonsFollowSelection checks.
void place(QTextEdit *edit, int position)
{
    QTextCursor cursor = edit->textCursor();
    cursor.setPosition(position);
    edit->setTextCursor(cursor);
}

// Builds a QStringList from UTF-8 literals, so rows can hold text beyond ASCII without
// QString::fromUtf8 on each line.
QStringList lines(std::initializer_list<const char *> list)
{
    QStringList result;
    for (const char *line : list)
        result.append(QString::fromUtf8(line));
    return result;
}

} // namespace

// Qt Test runs each private slot as a test function; a slot named X_data fills a table whose rows
// X then runs one by one.
class TestPasteFilter : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    // conversion
    void conversion_data();
    void conversion();
    void conversionSkipsObjectsAndBreaksAtLineSeparators();

    // text tools
    void splitLines_data();
    void splitLines();
    void trimAndCase();
    void numberLines_data();
    void numberLines();
    void border();
    void joinLines();
    void wrapLines_data();
    void wrapLines();
    void anonymize_data();
    void anonymize();
    void anonymizeNamesInOrder();
    void anonymizeLargeLogEnds();

    // the form
    void formShape();
    void showFillsEditorAndSendReturnsCodes();
    void closingWithoutSendIsNoOk();
    void keyboardShortcuts();
    void colourMenuColoursSelection();
    void noneColourRemovesColour();
    void boldAndUnderlineButtons();
    void buttonsFollowSelection();
    void toolButtonsReplaceTextWithoutFormatting();
    void anonymizeButtonWarns();
    void foreignRichPasteArrivesPlain();
    void formIsTranslated();

private:
    // Constructed with the test object, so it lasts through every test function.
    TestHome m_home;
    // Loaded once in initTestCase and shared by the form tests; the English captions and tool tips
    // they compare come from this file.
    std::unique_ptr<LanguageFile> m_language;
};

void TestPasteFilter::initTestCase()
{
    // The language file is read from the source tree; if it fails to load, QVERIFY fails in
    // initTestCase and Qt Test then runs none of the other test functions.
    m_language = std::make_unique<LanguageFile>(std::string(TOVA_SOURCE_DIR) + "/data/language.ini");
    QVERIFY(m_language->Loaded());
}

// ======================================================================== conversion

void TestPasteFilter::conversion_data()
{
    QTest::addColumn<QString>("markup");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("plain text gives no codes") << "hello world" << qb("hello world");
    QTest::newRow("plain lines joined by CR LF") << "one\n\nthree" << qb("one\r\n\r\nthree");
    // A styled run is opened with O and its codes, and the return to plain text is marked by a
    // lone O.
    QTest::newRow("red word in a plain line")
        << "a {c4}red{} b" << qb("a " + O + C + "4red" + O + " b");
    QTest::newRow("bold underlined red word")
        << "{c4bu}word" << qb(O + C + "4" + B + U + "word");
    QTest::newRow("bold only") << "x{b}y{}z" << qb("x" + O + B + "y" + O + "z");
    QTest::newRow("underline only") << "{u}x" << qb(O + U + "x");
    // A change of colour starts again with O and the new colour rather than a bare second colour
    // code.
    QTest::newRow("adjacent colours") << "{c4}a{c12}b" << qb(O + C + "4a" + O + C + "12b");
    QTest::newRow("white and black are palette colours")
        << "{c0}w{c1}k" << qb(O + C + "0w" + O + C + "1k");
    // Looks do not carry over a line break: each line reopens its run with O and all its codes.
    QTest::newRow("colour runs across a line break get their codes again")
        << "{c4}ab\ncd" << qb(O + C + "4ab\r\n" + O + C + "4cd");
    QTest::newRow("bold across a line break") << "{b}a\nb" << qb(O + B + "a\r\n" + O + B + "b");
    QTest::newRow("a plain line after a coloured one starts plain")
        << "{c4}a\n{}b" << qb(O + C + "4a\r\nb");
    // #123456 matches no palette entry, so the run still gets O but no colour code.
    QTest::newRow("colour outside the palette gives only the reset")
        << "a{#123456}x{}y" << qb("a" + O + "x" + O + "y");
    // Italic alone is not a look the converter writes, so not even a reset appears.
    QTest::newRow("italic is not carried") << "a{i}b{}c" << qb("abc");
    // c4 and c4i differ only in italic, so 'b' continues the run of 'a' without new codes.
    QTest::newRow("same look after italic emits nothing new")
        << "{c4}a{c4i}b" << qb(O + C + "4ab");
    // A colour number runs into a following digit: other clients would read "45".
    QTest::newRow("red word starting with a digit")
        << "{c4}5 apples" << qb(O + C + "045 apples");
    // A colour number that already has two digits cannot run into the next digit, so 12 is not
    // padded before the '7'.
    QTest::newRow("two-digit colour before a digit stays two digits")
        << "{c12}7" << qb(O + C + "127");
    // Here the bold code stands between the number and the digit, so colour 4 keeps one digit.
    QTest::newRow("bold after the colour already separates the digit")
        << "{c4b}5" << qb(O + C + "4" + B + "5");
    // A comma and a digit right after a colour number would continue the colour code, so two bold
    // codes are put between them; the pair leaves the look unchanged.
    QTest::newRow("comma and digit after the colour")
        << "{c3},5" << qb(O + C + "3" + B + B + ",5");
    QTest::newRow("comma without digit needs nothing")
        << "{c3}, x" << qb(O + C + "3, x");
    // The bold run starts with O and B, so the digit follows a bold code and no padding is needed.
    QTest::newRow("bold digit after a coloured run")
        << "{c4}a{b}5" << qb(O + C + "4a" + O + B + "5");
    // Text beyond ASCII is written as its UTF-8 bytes, the same bytes the expected literal holds.
    QTest::newRow("text beyond ASCII kept as UTF-8")
        << QString::fromUtf8("{c4}ü€😀{} é") << qb(O + C + "4" + "ü€😀" + O + " é");
    // An empty document gives an empty byte array, not even a reset.
    QTest::newRow("empty document") << "" << QByteArray();
}

void TestPasteFilter::conversion()
{
    QFETCH(QString, markup);
    QFETCH(QByteArray, expected);
    QCOMPARE(qb(convert(markup)), expected);
}

// An inline image inside the red run adds nothing to the output, so 'a' and 'b' stay one colour
// run. A Unicode line separator inside the block is written as CR LF, and the colour is reopened
// after it.
void TestPasteFilter::conversionSkipsObjectsAndBreaksAtLineSeparators()
{
    QTextDocument document;
    QTextCursor cursor(&document);
    QTextCharFormat red;
    red.setForeground(ToQColor(PaletteColor(4)));
    cursor.insertText(QStringLiteral("a"), red);
    QTextImageFormat image;
    // The image file name points to nothing; only the object character the image puts into the
    // text matters here.
    image.setName(QStringLiteral("nothing.png"));
    cursor.insertImage(image);
    cursor.insertText(QStringLiteral("b") + QChar(QChar::LineSeparator) + QStringLiteral("c"), red);
    QCOMPARE(qb(DocumentToIrcCodes(document)), qb(O + C + "4ab\r\n" + O + C + "4c"));
}

// ======================================================================== text tools

void TestPasteFilter::splitLines_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("empty") << "" << QStringList();
    QTest::newRow("one line") << "a" << lines({"a"});
    // All three break styles count, and CR LF is one break, not two.
    QTest::newRow("CR LF, LF and CR") << "a\r\nb\nc\rd" << lines({"a", "b", "c", "d"});
    // A final break ends the last line without adding an empty one, yet a lone break (the last
    // row) still gives one empty line.
    QTest::newRow("final break ends the last line") << "a\nb\n" << lines({"a", "b"});
    QTest::newRow("empty lines kept") << "a\n\n\nb" << lines({"a", "", "", "b"});
    // The Unicode paragraph separator splits lines like the other breaks.
    QTest::newRow("paragraph separators")
        << QStringLiteral("a") + QChar(QChar::ParagraphSeparator) + QStringLiteral("b") << lines({"a", "b"});
    QTest::newRow("only a break") << "\n" << lines({""});
}

void TestPasteFilter::splitLines()
{
    QFETCH(QString, text);
    QFETCH(QStringList, expected);
    QCOMPARE(SplitEditorLines(text), expected);
}

void TestPasteFilter::trimAndCase()
{
    const QStringList input = lines({"  Hello World\t", "\x02 bold\x7f ", "", "Ünïcode Äb z"});
    // Trimming drops blanks, tabs and control bytes such as \x02 and \x7f at both ends of each
    // line, but keeps inner text and empty lines.
    QCOMPARE(TrimLines(input), lines({"Hello World", "bold", "", "Ünïcode Äb z"}));
    // Only ASCII letters change case.
    QCOMPARE(UpperCaseLines(input), lines({"  HELLO WORLD\t", "\x02 BOLD\x7f ", "", "ÜNïCODE ÄB Z"}));
    // Lower-casing leaves Ü and Ä as they are, and keeps the blanks and control bytes around the
    // text.
    QCOMPARE(LowerCaseLines(input), lines({"  hello world\t", "\x02 bold\x7f ", "", "Ünïcode Äb z"}));
}

void TestPasteFilter::numberLines_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("last");
    // The padding after ")" depends on the number of digits in the line count: with 9 lines every
    // number has one digit and gets one blank.
    QTest::newRow("9 lines") << 9 << "1) x" << "9) x";
    // With 12 lines, "1)" gets two blanks and "12)" one, so the text starts in one column.
    QTest::newRow("12 lines") << 12 << "1)  x" << "12) x";
    QTest::newRow("100 lines") << 100 << "1)   x" << "100) x";
    QTest::newRow("1 line") << 1 << "1) x" << "1) x";
}

void TestPasteFilter::numberLines()
{
    QFETCH(int, count);
    QFETCH(QString, first);
    QFETCH(QString, last);
    // count identical lines of "x"; only the first and last show the padding.
    const QStringList result = NumberLines(QStringList(count, QStringLiteral("x")));
    QCOMPARE(result.size(), count);
    QCOMPARE(result.first(), first);
    QCOMPARE(result.last(), last);
    // An empty list gives an empty result; the check runs again for each row.
    QVERIFY(NumberLines({}).isEmpty());
}

void TestPasteFilter::border()
{
    // The frame is the longest line plus a blank on each side: "abcd" is 4 characters, so it has 6
    // dashes. Shorter and empty lines are padded to that width.
    QCOMPARE(BorderLines(lines({"ab", "", "abcd"})),
             lines({".------.", "| ab   |", "|      |", "| abcd |", "'------'"}));
    // Widths count characters, not bytes or UTF-16 units.
    QCOMPARE(BorderLines(lines({"äö😀", "abc"})),
             lines({".-----.", "| äö😀 |", "| abc |", "'-----'"}));
}

void TestPasteFilter::joinLines()
{
    // Every line, the empty one included, is followed by one blank and all end in a single line,
    // hence the double blank before "three" and the blank at the end.
    QCOMPARE(JoinLines(lines({"one", "two", "", "three"})), lines({"one two  three "}));
}

void TestPasteFilter::wrapLines_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QStringList>("expected");
    const QString a50(50, QLatin1Char('a'));
    // With no blank to cut at, a line is cut hard every 50 characters: 120 gives 50, 50 and 20.
    QTest::newRow("120 characters without a blank")
        << QString(120, QLatin1Char('x'))
        << QStringList{QString(50, QLatin1Char('x')), QString(50, QLatin1Char('x')), QString(20, QLatin1Char('x'))};
    QTest::newRow("exactly 50 stays") << a50 << QStringList{a50};
    QTest::newRow("short line stays") << "short line" << lines({"short line"});
    // A blank at or before position 50 is the cut point and is dropped: here the blank is at 46,
    // so the lines are the 45 a's and the 10 b's.
    QTest::newRow("cut at the last blank up to position 50")
        << QString(45, QLatin1Char('a')) + " " + QString(10, QLatin1Char('b'))
        << QStringList{QString(45, QLatin1Char('a')), QString(10, QLatin1Char('b'))};
    QTest::newRow("blank at position 50")
        << QString(49, QLatin1Char('a')) + " " + QString(5, QLatin1Char('b'))
        << QStringList{QString(49, QLatin1Char('a')), QString(5, QLatin1Char('b'))};
    // The blank at 51 is not used: the first 50 characters form a line, and the rest, blank
    // included, starts the next.
    QTest::newRow("blank at position 51 is too far")
        << a50 + " " + QString(5, QLatin1Char('b')) << QStringList{a50, " bbbbb"};
    // A blank at position 1 is not a cut point, so the line is cut hard at 50 and the leading
    // blank stays in the first part.
    QTest::newRow("blank at position 1 does not count")
        << " " + QString(60, QLatin1Char('a'))
        << QStringList{" " + QString(49, QLatin1Char('a')), QString(11, QLatin1Char('a'))};
    // The first line is 47 characters; adding " keeps" would pass 50, so the cut falls on the
    // blank before "keeps".
    QTest::newRow("words")
        << "the quick brown fox jumps over the lazy dog and keeps running far away"
        << lines({"the quick brown fox jumps over the lazy dog and", "keeps running far away"});
    // 49 a's plus one emoji make 50 characters but 51 UTF-16 units; the limit counts characters,
    // and the surrogate pair of the second emoji moves whole to the next line.
    QTest::newRow("a character outside the BMP is never split")
        << QString(49, QLatin1Char('a')) + QString::fromUtf8("😀😀")
        << QStringList{QString(49, QLatin1Char('a')) + QString::fromUtf8("😀"), QString::fromUtf8("😀")};
}

void TestPasteFilter::wrapLines()
{
    QFETCH(QString, line);
    QFETCH(QStringList, expected);
    QCOMPARE(WrapLines({line}), expected);
    // Lines are wrapped each on their own.
    QCOMPARE(WrapLines({line, QStringLiteral("z")}), expected + QStringList{QStringLiteral("z")});
}

void TestPasteFilter::anonymize_data()
{
    QTest::addColumn<QStringList>("input");
    QTest::addColumn<QStringList>("expected");

    // A nick seen in angle brackets is replaced wherever it appears, in any letter case and even
    // inside a longer word such as CAROLINE.
    QTest::newRow("nick in angle brackets, elsewhere too, any case")
        << lines({"<Carol> hi", "I told carol and CAROLINE"})
        << lines({"<Person_1> hi", "I told Person_1 and Person_1INE"});
    QTest::newRow("nick with address, then the mail address")
        << lines({"*** Joins: Alice (alice@host.example.com)", "<bob> hey alice"})
        << lines({"*** Joins: Person_2 (user@example.com)", "<Person_1> hey Person_2"});
    // The one-letter nick "e" is everywhere, also inside the replacement texts: the work ends.
    QTest::newRow("one-letter nick")
        << lines({"<e> hello there", "<bob> see you"})
        << lines({"<Person_2> hPerson_2llo thPerson_2rPerson_2", "<Person_1> sPerson_2Person_2 you"});
    // An inserted name is never searched again, not even for another name.
    QTest::newRow("replacements are not touched by later names")
        << lines({"<bob> hi", "<e> yo"}) << lines({"<Person_2> hi", "<Person_1> yo"});
    // The output equals the input: a log that already uses the replacement names comes out
    // unchanged.
    QTest::newRow("already anonymised log keeps its names")
        << lines({"<Person_1> hi"}) << lines({"<Person_1> hi"});
    QTest::newRow("web addresses")
        << lines({"see http://www.example.org/page?x=1 now", "or www.test.net and FTP://a.b.c"})
        << lines({"see http://xxx.xxx.xxx now", "or http://xxx.xxx.xxx and http://xxx.xxx.xxx"});
    // 1234 and the time stay as they are, while 123456 becomes five x's.
    QTest::newRow("long numbers only")
        << lines({"call 1234 or 123456 at 12:00"}) << lines({"call 1234 or xxxxx at 12:00"});
    // Case folding covers only ASCII letters: jürgen matches Jürgen, but JÜRGEN does not.
    QTest::newRow("names beyond ASCII")
        << lines({"<Jürgen> hallo", "JÜRGEN und jürgen"})
        << lines({"<Person_1> hallo", "JÜRGEN und Person_1"});
    QTest::newRow("nothing to do") << lines({"plain words", ""}) << lines({"plain words", ""});
}

void TestPasteFilter::anonymize()
{
    QFETCH(QStringList, input);
    QFETCH(QStringList, expected);
    QCOMPARE(AnonymizeLines(input), expected);
}

// Names come back upper-cased and without duplicates, so <a> and <A> give one entry A. The nick
// before an address is the word just before the parenthesis, here dave and y.
void TestPasteFilter::anonymizeNamesInOrder()
{
    // Lines from the last to the first; in a line nicks with an address before bracketed ones.
    QCOMPARE(AnonymizeNames(lines({"<a> x", "<b> y (c@d.org) <A>", "-!- q dave (d@h.net) joined"})),
             lines({"DAVE", "Y", "B", "A"}));
}

// 2000 lines naming 50 nicks must all come back with no nick left and every long number masked.
void TestPasteFilter::anonymizeLargeLogEnds()
{
    QStringList log;
    for (int i = 0; i < 2000; ++i)
        log.append(QStringLiteral("<nick%1> message %2 to nick%3 with e and 1234567").arg(i % 50).arg(i).arg((i + 1) % 50));
    const QStringList result = AnonymizeLines(log);
    QCOMPARE(result.size(), log.size());
    for (const QString &line : result) {
        QVERIFY2(!line.contains(QStringLiteral("nick")), qPrintable(line));
        QVERIFY(line.contains(QStringLiteral("xxxxx")));
    }
}

// ======================================================================== the form

void TestPasteFilter::formShape()
{
    ScriptedPrompts prompts;
    // The form reads its captions from the loaded language file, so the English texts below are
    // what data/language.ini holds.
    TPastefilter form(*m_language, prompts);
    QCOMPARE(form.windowTitle(), QStringLiteral("Multiline editor"));
    QVERIFY(form.windowFlags() & Qt::WindowMaximizeButtonHint);
    QCOMPARE(form.editor->objectName(), QStringLiteral("memo1"));
    // No line wrapping and a fixed-pitch font, so borders and numbered lists from the tools line
    // up in the editor.
    QCOMPARE(form.editor->lineWrapMode(), QTextEdit::NoWrap);
    QVERIFY(form.editor->font().fixedPitch());
    QCOMPARE(form.buttonPanel->objectName(), QStringLiteral("GradientPanel1"));

    // Each tool button must exist and have this English tool tip and an icon.
    const std::pair<QToolButton *, const char *> hints[] = {
        {form.numberedListButton, "Numbered list"},  {form.borderButton, "Border"},
        {form.colourButton, "Color"},          {form.boldButton, "Bold"},
        {form.underlineButton, "Underline"},      {form.lowerCaseButton, "Convert to lowercase"},
        {form.upperCaseButton, "Convert to uppercase"}, {form.anonymizeButton, "Anonymize log"},
        {form.joinLinesButton, "No word wrap"},  {form.wrapButton, "Word wrap"},
        {form.trimButton, "Trim"},          {form.sendButton, "Send text"},
    };
    for (const auto &[button, hint] : hints) {
        QVERIFY(button);
        QCOMPARE(button->toolTip(), QString::fromLatin1(hint));
        QVERIFY(!button->icon().isNull());
    }
    // Bold and underline are the toggle buttons, whose checked state follows the text.
    QVERIFY(form.boldButton->isCheckable());
    QVERIFY(form.underlineButton->isCheckable());

    // 17 items: "None", whose data is -1, then palette colours 0 to 15 in this order, each with an
    // icon.
    const QList<QAction *> items = form.colormenu->actions();
    QCOMPARE(items.size(), 17);
    const char *names[] = {"None", "White", "Black", "Navy", "Green", "Red", "Maroon", "Purple", "Olive",
                           "Yellow", "Lime", "Teal", "Aqua", "Blue", "Fuchsia", "Gray", "Silver"};
    for (int i = 0; i < 17; ++i) {
        QCOMPARE(items[i]->text(), QString::fromLatin1(names[i]));
        QCOMPARE(items[i]->data().toInt(), i - 1);
        QVERIFY(!items[i]->icon().isNull());
    }

    // The colour button drops the menu down at its lower-left corner.
    form.show();
    form.colourButton->click();
    // QTRY_VERIFY keeps processing events until the menu is visible or the timeout passes.
    QTRY_VERIFY(form.colormenu->isVisible());
    // The button's lower-left corner in screen coordinates.
    const QPoint corner = form.colourButton->mapToGlobal(QPoint(0, form.colourButton->height()));
    QCOMPARE(form.colormenu->pos(), corner);
    form.colormenu->hide();
    // Closes the form without sending, so the next test starts from a closed form.
    form.reject();
}

void TestPasteFilter::showFillsEditorAndSendReturnsCodes()
{
    ScriptedPrompts prompts;
    TPastefilter form(*m_language, prompts);
    // PasteText is loaded into the editor when the form is shown; CR LF, a lone CR and LF each end
    // an editor line.
    form.PasteText = "hello red world\r\nsecond\rthird\nfourth";
    form.show();
    QCOMPARE(form.editor->toPlainText(), QStringLiteral("hello red world\nsecond\nthird\nfourth"));

    // Characters 6 to 9 are "red".
    select(form.editor, 6, 9);
    form.colourSelection(4);
    form.sendButton->click();
    // Send accepts the dialog and writes the document back into PasteText as codes, with lines
    // joined by CR LF.
    QCOMPARE(form.result(), int(QDialog::Accepted));
    QVERIFY(!form.isVisible());
    QCOMPARE(qb(form.PasteText), qb("hello " + O + C + "4red" + O + " world\r\nsecond\r\nthird\r\nfourth"));
    // The editor is emptied; the next opening starts again from PasteText.
    QVERIFY(form.editor->toPlainText().isEmpty());

    // Showing again loads the new PasteText, and Bold starts unchecked because nothing in it is
    // bold.
    form.PasteText = "again";
    form.show();
    QCOMPARE(form.editor->toPlainText(), QStringLiteral("again"));
    QVERIFY(!form.boldButton->isChecked());
    form.sendButton->click();
    QCOMPARE(qb(form.PasteText), qb("again"));
}

void TestPasteFilter::closingWithoutSendIsNoOk()
{
    ScriptedPrompts prompts;
    TPastefilter form(*m_language, prompts);
    form.PasteText = "text";
    form.show();
    // close() returns true once the window has closed; the dialog then reports Rejected, as Escape
    // does below.
    QVERIFY(form.close());
    QCOMPARE(form.result(), int(QDialog::Rejected));
    form.show();
    QTest::keyClick(&form, Qt::Key_Escape);
    QVERIFY(!form.isVisible());
    QCOMPARE(form.result(), int(QDialog::Rejected));
}

void TestPasteFilter::keyboardShortcuts()
{
    ScriptedPrompts prompts;
    TPastefilter form(*m_language, prompts);
    form.PasteText = "ab";
    form.show();
    // Key events go to the active window, so the test waits until the form is active before
    // sending shortcuts.
    QVERIFY(QTest::qWaitForWindowActive(&form));
    select(form.editor, 0, 1);
    // Ctrl+B makes the selected 'a' bold, and the Bold button follows.
    QTest::keyClick(form.editor, Qt::Key_B, Qt::ControlModifier);
    QVERIFY(form.boldButton->isChecked());
    select(form.editor, 1, 2);
    QTest::keyClick(form.editor, Qt::Key_U, Qt::ControlModifier);
    QVERIFY(form.underlineButton->isChecked());
    // Ctrl+Return sends the text, as the Send button does.
    QTest::keyClick(form.editor, Qt::Key_Return, Qt::ControlModifier);
    QCOMPARE(form.result(), int(QDialog::Accepted));
    QVERIFY(!form.isVisible());
    // 'a' is bold only and 'b' underlined only, so each run starts again from O.
    QCOMPARE(qb(form.PasteText), qb(O + B + "a" + O + U + "b"));
}

void TestPasteFilter::colourMenuColoursSelection()
{
    ScriptedPrompts prompts;
    TPastefilter form(*m_language, prompts);
    form.PasteText = "a b c";
    form.show();
    // Selects 'b'.
    select(form.editor, 2, 3);
    // Through the menu item, as the user picks it.
    form.colormenu->actions().at(13)->trigger(); // Blue, index 12
    // Selects 'c'.
    select(form.editor, 4, 5);
    form.colourSelection(1); // explicit black is a palette colour
    // accept() alone also writes the codes into PasteText, as the expected output shows.
    form.accept();
    // The blank between 'b' and 'c' is plain, so it follows the reset; 'c' then opens its own run.
    QCOMPARE(qb(form.PasteText), qb("a " + O + C + "12b" + O + " " + O + C + "1c"));
}

void TestPasteFilter::noneColourRemovesColour()
{
    ScriptedPrompts prompts;
    TPastefilter form(*m_language, prompts);
    form.PasteText = "abcd";
    form.show();
    select(form.editor, 0, 4);
    form.colourSelection(4);
    form.boldButton->click(); // bold
    // Characters 1 to 3 are "bc"; the None item removes their colour only.
    select(form.editor, 1, 3);
    form.colormenu->actions().at(0)->trigger(); // None
    form.accept();
    // The colour is gone from "bc"; bold stays.
    QCOMPARE(qb(form.PasteText), qb(O + C + "4" + B + "a" + O + B + "bc" + O + C + "4" + B + "d"));
}

void TestPasteFilter::boldAndUnderlineButtons()
{
    ScriptedPrompts prompts;
    TPastefilter form(*m_language, prompts);
    form.PasteText = "one two";
    form.show();
    select(form.editor, 0, 3);
    form.boldButton->click();
    QVERIFY(form.boldButton->isChecked());
    // Characters 2 to 5 are "e t", so 'e' ends up both bold and underlined.
    select(form.editor, 2, 5);
    form.underlineButton->click();

    // Typing with Bold down and no selection writes bold text.
    place(form.editor, 7);
    // At the end of the text the character before the cursor is the plain 'o' of "two", so Bold is
    // up.
    QVERIFY(!form.boldButton->isChecked());
    form.boldButton->click();
    // Typed characters take the look set by the button, so "XY" is bold and the 'z' after the
    // second click is plain.
    QTest::keyClicks(form.editor, QStringLiteral("XY"));
    form.boldButton->click(); // up again
    QTest::keyClicks(form.editor, QStringLiteral("z"));
    // Bold off through the button on a selection.
    select(form.editor, 0, 1);
    // 'o' is bold, so the button is down before the click takes the bold off.
    QVERIFY(form.boldButton->isChecked());
    form.boldButton->click();
    form.accept();
    // Only 'n' stays bold alone, 'e' keeps bold and underline, " t" keeps only underline, and the
    // typed text follows at the end.
    QCOMPARE(qb(form.PasteText), qb("o" + O + B + "n" + O + B + U + "e" + O + U + " t" + O + "wo" + O + B + "XY" + O + "z"));
}

void TestPasteFilter::buttonsFollowSelection()
{
    ScriptedPrompts prompts;
    TPastefilter form(*m_language, prompts);
    form.PasteText = "abcdef";
    form.show();
    select(form.editor, 0, 3);
    form.boldButton->click();
    form.underlineButton->click();

    // One flag serves both buttons, because bold and underline were set on the same range.
    struct Case
    {
        int from, to;
        bool bold;
    };
    const Case cases[] = {
        {0, 3, true},  // wholly bold
        {1, 2, true},  // inside
        {2, 4, false}, // mixed
        {4, 6, false}, // plain
    };
    for (const Case &c : cases) {
        select(form.editor, c.from, c.to);
        QCOMPARE(form.boldButton->isChecked(), c.bold);
        QCOMPARE(form.underlineButton->isChecked(), c.bold);
    }
    place(form.editor, 2); // after a bold character
    QVERIFY(form.boldButton->isChecked());
    // Position 5 follows the plain 'e', so Bold is up.
    place(form.editor, 5);
    QVERIFY(!form.boldButton->isChecked());
    form.reject();
}

void TestPasteFilter::toolButtonsReplaceTextWithoutFormatting()
{
    struct Case
    {
        // Pointer to a button member, so one loop drives each tool on a fresh form.
        QToolButton *TPastefilter::*button;
        const char *input;
        const char *expected;
    };
    const Case cases[] = {
        {&TPastefilter::numberedListButton, "a\nb", "1) a\n2) b"},
        {&TPastefilter::borderButton, "a\nbcd", ".-----.\n| a   |\n| bcd |\n'-----'"},
        {&TPastefilter::lowerCaseButton, "AbC\nD", "abc\nd"},
        {&TPastefilter::upperCaseButton, "AbC\nd", "ABC\nD"},
        {&TPastefilter::joinLinesButton, "a\nb", "a b "},
        {&TPastefilter::trimButton, "  a \n\tb", "a\nb"},
        {&TPastefilter::wrapButton, "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
         "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\naaaaaaaaaaaa"},
    };
    for (const Case &c : cases) {
        ScriptedPrompts prompts;
        TPastefilter form(*m_language, prompts);
        form.PasteText = c.input;
        form.show();
        // The first character is given a colour and bold before the tool runs, so the plain result
        // after send shows the tool dropped all formatting.
        select(form.editor, 0, 1);
        form.colourSelection(4);
        form.boldButton->click();
        (form.*c.button)->click();
        // Wrapping 62 a's gives 50 and 12; border pads "a" to the width of "bcd"; join leaves a
        // trailing blank.
        QCOMPARE(form.editor->toPlainText(), QString::fromLatin1(c.expected));
        // One undo step brings the old text back.
        form.editor->undo();
        QCOMPARE(form.editor->toPlainText(), QString::fromLatin1(c.input));
        // Redo brings the tool's result back before it is sent.
        form.editor->redo();
        form.accept();
        // No codes at all in the sent text, only the tool's lines joined by CR LF.
        QCOMPARE(qb(form.PasteText), QByteArray(c.expected).replace("\n", "\r\n"));
    }
}

void TestPasteFilter::anonymizeButtonWarns()
{
    ScriptedPrompts prompts;
    TPastefilter form(*m_language, prompts);
    form.PasteText = "<bob> mail me at bob@example.org\n<zed> ok bob";
    form.show();
    form.anonymizeButton->click();
    QCOMPARE(form.editor->toPlainText(), QStringLiteral("<Person_2> mail me at user@example.com\n<Person_1> ok Person_2"));
    // Exactly one prompt is recorded: a warning whose text is the PasteFilterReplaced string of
    // the language file.
    QCOMPARE(prompts.asked.size(), size_t(1));
    QCOMPARE(int(prompts.asked[0].kind), int(ScriptedPrompts::Kind::Message));
    QCOMPARE(int(prompts.asked[0].messageKind), int(Prompts::MessageKind::Warning));
    QCOMPARE(qb(prompts.asked[0].text), qb(LangStr(*m_language, Text::PasteFilterReplaced)));
    // The text must be non-empty and must not contain "not found", so an empty or missing entry in
    // the language file fails the test.
    QVERIFY(!prompts.asked[0].text.empty());
    QVERIFY(prompts.asked[0].text.find("not found") == std::string::npos);
    form.reject();
}

void TestPasteFilter::foreignRichPasteArrivesPlain()
{
    ScriptedPrompts prompts;
    TPastefilter form(*m_language, prompts);
    form.show();
    // The clipboard takes ownership of mime, so it is not deleted here.
    auto *mime = new QMimeData;
    // Both an HTML form with bold and a colour and a plain form are offered; the editor has to
    // insert only the plain text.
    mime->setHtml(QStringLiteral("<b style='color:#ff0000'>loud</b> <i>web</i>"));
    mime->setText(QStringLiteral("loud web"));
    QApplication::clipboard()->setMimeData(mime);
    form.editor->paste();
    QCOMPARE(form.editor->toPlainText(), QStringLiteral("loud web"));
    form.accept();
    // No codes: neither the bold nor the colour from the HTML reached the document.
    QCOMPARE(qb(form.PasteText), qb("loud web"));
}

void TestPasteFilter::formIsTranslated()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("language.ini"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // A minimal language file with one string, the caption, the bold hint, the send caption and
    // one colour item.
    file.write("[Strings]\nstring123=Ersetzt.\n[TPastefilter]\nTPastefilter.caption=Mehrzeiliger Editor\n"
               "RxSpeedButton6.hint=Fett\nRxSpeedButton14.caption=Senden\nRed1.caption=Rot\n");
    file.close();
    LanguageFile language(fromQ(path));
    ScriptedPrompts prompts;
    TPastefilter form(language, prompts);
    // The title, bold tip, Send caption and Red item take the texts from this file.
    QCOMPARE(form.windowTitle(), QStringLiteral("Mehrzeiliger Editor"));
    QCOMPARE(form.boldButton->toolTip(), QStringLiteral("Fett"));
    QCOMPARE(form.sendButton->text(), QStringLiteral("Senden"));
    // Item 5 is Red, after None, White, Black, Navy and Green.
    QCOMPARE(form.colormenu->actions().at(5)->text(), QStringLiteral("Rot"));
    // Underline has no entry in this file, so its English tip is expected.
    QCOMPARE(form.underlineButton->toolTip(), QStringLiteral("Underline"));
}

// QTEST_MAIN creates the application object the widgets need and runs the test functions in order.
QTEST_MAIN(TestPasteFilter)
#include "test_pastefilter.moc"
