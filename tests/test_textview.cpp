// The text view of a chat window: what AddLine puts into the view (text, colours, bold,
// underline, links with their positions, highlights, time stamps), link clicks, copying a
// selection, and the view keeping the user's selection and scroll position.
#include "chat/childwin.h"
#include "shared/textcodec.h"
#include "support/recordingmainform.h"
#include "support/shownwindow.h"
#include "support/testhome.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QFontDatabase>
#include <QImage>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSplitter>
#include <QToolButton>
#include <QWheelEvent>
#include <QtTest>
#include <algorithm>
#include <climits>
#include <memory>

// Data columns hold raw byte strings with control codes and embedded NULs, so std::string must be
// a metatype before QFETCH and addColumn can carry it.
Q_DECLARE_METATYPE(std::string)
using Strings = std::vector<std::string>;

namespace {

// What a stretch of a line looks like: its text and the format of its characters.
struct Span
{
    // The text as it should read in the view, with the control bytes already gone; its length sets
    // how many characters checkSpans compares for this span.
    QString text;
    TColor colour;
    // Bold and underline default to off, so a row written as {"x", clRed} expects plain,
    // non-underlined characters in red.
    bool bold = false;
    bool underline = false;
};
using Spans = QList<Span>;

// One line of the view: its text and the view position of its first character.
struct ViewLine
{
    // The view is not owned; index is read again on each call, so text() and position() report the
    // line as the view holds it at that moment.
    const TChatView *view;
    int index;
    QString text() const { return view->LineText(index); }
    qint64 position() const { return view->LinePosition(index); }
};

// The last line is LineCount() - 1, which is -1 on an empty view, so each caller adds a line
// before asking for it.
ViewLine LastBlock(const TMDIChild *w)
{
    return {w->TextView, w->TextView->LineCount() - 1};
}

// The format of the character at offset inside the line.
QTextCharFormat FormatAt(const ViewLine &block, int offset)
{
    // The offset counts from the line's start; adding the line's view position gives the absolute
    // position that CharFormatAt takes, e.g. a line at 11 and offset 3 ask for position 14.
    return block.view->CharFormatAt(block.position() + offset);
}

} // namespace

// Spans, Strings and point lists are used as data-row columns, which QTest only accepts for
// registered metatypes.
Q_DECLARE_METATYPE(Spans)
Q_DECLARE_METATYPE(Strings)
Q_DECLARE_METATYPE(QList<QPoint>)

class TestTextView : public QObject
{
    Q_OBJECT

private:
    // Created once in initTestCase and kept for every test; each init only removes its settings
    // file.
    std::unique_ptr<TestHome> m_home;
    std::unique_ptr<RecordingMainForm> m_main;
    // One channel window of m_main, fetched again in each init; it goes away with m_main in
    // cleanup, so it is never used across tests.
    TMDIChild *m_window = nullptr;
    // Collects each address handed to OpenLink, so link clicks are checked without anything being
    // opened.
    std::vector<std::string> m_opened;

    SettingsStore &settings() { return *m_main->Settings; }
    // Every switch the tests set lives in the "Default" section of the settings.
    void setBool(const char *key, bool on) { settings().WriteBool("Default", key, on); }

    // Checks every character of each span of the last line.
    void checkSpans(const Spans &spans)
    {
        const ViewLine block = LastBlock(m_window);
        QString whole;
        for (const Span &s : spans)
            whole += s.text;
        // The whole line is compared first, so a length mismatch fails here before the
        // per-character loop reads formats past the spans.
        QCOMPARE(block.text(), whole);
        int offset = 0;
        for (const Span &s : spans) {
            // offset runs across all spans while i restarts in each one: with spans "a" and "b",
            // the "b" is checked at offset 1 and reported as index 0.
            for (int i = 0; i < s.text.size(); ++i, ++offset) {
                const QTextCharFormat f = FormatAt(block, offset);
                const QString where = QStringLiteral("'%1' at %2").arg(s.text).arg(i);
                QVERIFY2(f.foreground().color() == ToQColor(s.colour), qPrintable(where));
                // Any weight above normal counts as bold, so the check does not depend on the
                // exact weight the view picks.
                QVERIFY2((f.fontWeight() > QFont::Normal) == s.bold, qPrintable(where));
                QVERIFY2(f.fontUnderline() == s.underline, qPrintable(where));
                // No character may carry a background brush, which is what the "background
                // ignored" row relies on for the number after the comma.
                QVERIFY2(f.background().style() == Qt::NoBrush, qPrintable(where));
            }
        }
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The icons resource bundle is registered once for the whole run, before any main form is
        // built.
        Q_INIT_RESOURCE(icons);
        m_home = std::make_unique<TestHome>();
    }

    void init()
    {
        // Each test starts from the shipped settings; switches written by an earlier test would
        // otherwise carry over.
        m_home->removeSettingsFile();
        m_main = std::make_unique<RecordingMainForm>();
        // The main form must be shown and exposed at 800 by 600 before windows are laid out and
        // PositionRect gives screen rectangles.
        QVERIFY(showExposed(*m_main, 800, 600));
        setBool("EnableColors", true);
        setBool("TimeStamps", false); // lines are compared without the shipped time stamps
        m_window = m_main->Window("#view");
        m_window->ShowWindow();
        m_opened.clear();
        // OpenLink is replaced so a click only records the completed address in m_opened.
        m_window->OpenLink = [this](const std::string &url) { m_opened.push_back(url); };
    }

    void cleanup()
    {
        m_main.reset();
        // Destroying the main form may leave deleteLater calls pending; running them now makes
        // sure no window of this test lives on into the next one's init.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void formatting_data()
    {
        QTest::addColumn<std::string>("text");
        QTest::addColumn<Spans>("spans");
        // The line colour matches the clGreen that formatting() passes to AddLine, so spans that
        // keep it show no colour code took effect.
        const TColor line = clGreen;
        QTest::newRow("plain") << std::string("hello world") << Spans{{"hello world", line}};
        QTest::newRow("bold toggles") << std::string("a\x02" "b\x02" "c")
                                      << Spans{{"a", line}, {"b", line, true}, {"c", line}};
        QTest::newRow("underline toggles") << std::string("\x1Fu\x1Fv")
                                           << Spans{{"u", line, false, true}, {"v", line}};
        // The literal is split after "\x03" because a hex escape goes on taking hex digits, so
        // "\x0304" would be read as one character.
        QTest::newRow("colour then bare colour code") << std::string("\x03" "04word\x03 second")
                                                      << Spans{{"word", clRed}, {" second", line}};
        QTest::newRow("background ignored") << std::string("\x03" "04,01word") << Spans{{"word", clRed}};
        // A colour number the palette does not have gives clWindowText, not the line colour.
        QTest::newRow("number beyond the palette") << std::string("\x03" "42word") << Spans{{"word", clWindowText}};
        QTest::newRow("comma without digits stays") << std::string("\x03" "4,a") << Spans{{",a", clRed}};
        // A bare colour code followed by a comma and a number drops the colour back to the line
        // colour and swallows ",5", so only "y" is left.
        QTest::newRow("comma and background only") << std::string("\x03" "12x\x03,5y")
                                                   << Spans{{"x", clBlue}, {"y", line}};
        // One reset byte ends bold, underline and colour together, so "y" has only the line
        // colour.
        QTest::newRow("reset") << std::string("\x02\x1F\x03" "04x\x0Fy")
                               << Spans{{"x", clRed, true, true}, {"y", line}};
        QTest::newRow("reverse and 0x11 dropped") << std::string("a\x16" "b\x11" "c") << Spans{{"abc", line}};
        QTest::newRow("palette 0 and 15") << std::string("\x03" "0w\x03" "15s")
                                          << Spans{{"w", clWhite}, {"s", clSilver}};
        QTest::newRow("UTF-8 text between codes") << std::string("\x02\xC3\xA9t\xC3\xA9\x02!")
                                                  << Spans{{QStringLiteral("\u00E9t\u00E9"), line, true}, {"!", line}};
        // Text that is not valid UTF-8 is read byte by byte as Latin-1, the same rule toQ follows.
        QTest::newRow("invalid UTF-8 as Latin-1") << std::string("\x03" "4\xE9t\xE9")
                                                  << Spans{{QStringLiteral("\u00E9t\u00E9"), clRed}};
        // Control bytes that the view has no rendering for would be drawn as boxes: they go.
        QTest::newRow("italic and 0x1E dropped") << std::string("\x1Di\x1D \x1Es\x1E") << Spans{{"i s", line}};
        QTest::newRow("other controls dropped") << std::string("a\x01\x07\x08\x0B\x0C\x0D\x1B\x7F" "b")
                                                << Spans{{"ab", line}};
        // The NUL is appended as a one-character std::string, since building from a C literal
        // would end the string at it.
        QTest::newRow("line feed and NUL dropped") << std::string("a\nb", 3) + std::string(1, '\0') + "c"
                                                   << Spans{{"abc", line}};
        QTest::newRow("controls between codes") << std::string("\x02" "a\x1D" "b\x02" "c")
                                                << Spans{{"ab", line, true}, {"c", line}};
        // Unlike the control bytes dropped above, a tab reaches the view unchanged.
        QTest::newRow("tab kept") << std::string("a\tb") << Spans{{"a\tb", line}};
    }

    void formatting()
    {
        QFETCH(std::string, text);
        QFETCH(Spans, spans);
        // The two trues switch off highlighting and link marking, as the highlightList and
        // linkMarkingOffForEvents cases show, so only control codes decide the spans.
        m_window->AddLine(text, clGreen, true, true);
        checkSpans(spans);
    }

    void colorsOffShowsPlainText()
    {
        setBool("EnableColors", false);
        // With colours off every code is removed and the whole line takes the colour passed to
        // AddLine, clNavy, with no bold.
        m_window->AddLine("\x02" "bold\x02 \x03" "4red", clNavy, true, true);
        checkSpans({{"bold red", clNavy}});
    }

    void eachLineIsOneBlock()
    {
        // An empty line still makes a line of its own, which is why three lines give two newlines
        // in the plain text.
        m_window->AddLine("", clBlack, true, true);
        m_window->AddLine("two", clBlack, true, true);
        m_window->AddLine("", clBlack, true, true);
        TChatView *doc = m_window->TextView;
        QCOMPARE(doc->LineCount(), 3);
        // Lines are joined by a single newline with none after the last, so "", "two", "" read as
        // "\ntwo\n".
        QCOMPARE(doc->toPlainText(), QStringLiteral("\ntwo\n"));
        m_window->ClearText();
        m_window->AddLine("after", clBlack, true, true);
        // ClearText leaves no empty first line behind: the next line is the whole text.
        QCOMPARE(doc->toPlainText(), QStringLiteral("after"));
    }

    void lineUsesTheWindowFont()
    {
        settings().WriteString("Default", "Channelfont", "<\"Courier\",\"13\",\"1\",\"3\">");
        m_window->AddLine("x", clBlack, true, true);
        const QTextCharFormat f = FormatAt(LastBlock(m_window), 0);
        // The size comes from the stored font string; only the point size, 13, is checked against
        // what was stored.
        QCOMPARE(f.fontPointSize(), 13.0);
        // The font's own style is not used for lines.
        QVERIFY(f.fontWeight() <= QFont::Normal);
        QVERIFY(!f.fontItalic());
    }

    // A stored face this desktop does not have (the shipped "Fixedsys") shows in the system's
    // fixed-width font, an installed one as itself; the setting keeps what was stored.
    void aMissingFontFaceShowsTheFixedFont_data()
    {
        QTest::addColumn<QString>("face");
        QTest::addColumn<bool>("installed");
        QTest::newRow("shipped Fixedsys") << QStringLiteral("Fixedsys") << false;
        QTest::newRow("unknown face") << QStringLiteral("No Such Face") << false;
        QTest::newRow("installed face") << QStringLiteral("DejaVu Sans") << true;
    }
    void aMissingFontFaceShowsTheFixedFont()
    {
        QFETCH(QString, face);
        QFETCH(bool, installed);
        // The stored value follows the same quoted form as in lineUsesTheWindowFont, with size 12
        // for every row.
        const std::string stored = "<\"" + face.toStdString() + "\",\"12\",\"1\",\"0\">";
        settings().WriteString("Default", "Channelfont", stored);
        m_window->AddLine("x", clBlack, true, true);
        // The family the system names as its fixed-width font is taken at run time, so the case
        // does not depend on which fixed font a desktop has.
        const QString fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
        QCOMPARE(m_window->TextView->font().family(), installed ? face : fixed);
        QCOMPARE(m_window->TextView->font().pointSize(), 12);
        // Only the view falls back; reading the setting back gives the face exactly as it was
        // written.
        QCOMPARE(settings().ReadFont("Default", "Channelfont").name, face.toStdString());
    }

    void timeStamps()
    {
        setBool("TimeStamps", true);
        // An empty line still gets its stamp: two digits, a colon, two digits and one blank, with
        // nothing after.
        const QRegularExpression stamp(QStringLiteral("^\\d\\d:\\d\\d $"));
        m_window->AddLine("", clBlack, true, true);
        QVERIFY2(stamp.match(LastBlock(m_window).text()).hasMatch(), qPrintable(LastBlock(m_window).text()));
        m_window->AddLine("hi", clBlack, true, true);
        QVERIFY(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d hi$")).match(LastBlock(m_window).text()).hasMatch());
        // Lines from the log tail keep their own stamps and get no new one, nor formatting or links.
        m_window->PreloadingLog = true;
        // The last argument false would normally mark links; while preloading the line is still
        // left plain, as the anchor check below shows.
        m_window->AddLine("12:00 old \x02" "www.example.com", clBlack, true, false);
        m_window->PreloadingLog = false;
        QCOMPARE(LastBlock(m_window).text(), QStringLiteral("12:00 old www.example.com"));
        // "12:00 old " takes 10 characters, so offset 12 is the third "w" of the address, which
        // must not be an anchor.
        QVERIFY(!FormatAt(LastBlock(m_window), 12).isAnchor());
    }

    void markLinks_data()
    {
        QTest::addColumn<std::string>("text");
        QTest::addColumn<std::string>("marked");
        QTest::newRow("none") << std::string("nothing here") << std::string("nothing here");
        // Byte 0x04 opens a marked link and 0x05 closes it; everything outside the pair is left as
        // it was.
        QTest::newRow("www") << std::string("see www.example.com now")
                             << std::string("see \x04www.example.com\x05 now");
        QTest::newRow("scheme any case") << std::string("hTTpS://a.org/x?y=1") << std::string("\x04hTTpS://a.org/x?y=1\x05");
        QTest::newRow("stops at <") << std::string("<http://a.org/p>") << std::string("<\x04http://a.org/p>\x05");
        QTest::newRow("mail") << std::string("mail bob@mail.example.org!") << std::string("mail \x04" "bob@mail.example.org\x05!");
        QTest::newRow("two links") << std::string("ftp.x.org and http://y.net")
                                   << std::string("\x04" "ftp.x.org\x05 and \x04http://y.net\x05");
        QTest::newRow("user and password") << std::string("ftp://me:pw@host.org/f")
                                           << std::string("\x04" "ftp://me:pw@host.org/f\x05");
        // Marking ends before the first byte above 126, so both UTF-8 bytes of the accented letter
        // stay after the closing mark.
        QTest::newRow("stops at a byte above 126") << std::string("www.a.com/\xC3\xA9x")
                                                   << std::string("\x04www.a.com/\x05\xC3\xA9x");
        // A word with a dot but no www or ftp start, no scheme and no @ is not taken for a link.
        QTest::newRow("bare word with dot") << std::string("example.com") << std::string("example.com");
    }

    void markLinks()
    {
        QFETCH(std::string, text);
        QFETCH(std::string, marked);
        // changed starts true so the "none" row proves MarkLinks sets it to false, and not only to
        // true.
        bool changed = true;
        QCOMPARE(m_window->MarkLinks(text, changed), marked);
        QCOMPARE(changed, text != marked);
    }

    void completeLinkAddress_data()
    {
        QTest::addColumn<std::string>("url");
        QTest::addColumn<std::string>("opened");
        QTest::newRow("www") << std::string("www.example.com") << std::string("HTTP://www.example.com");
        QTest::newRow("ww") << std::string("ww.example.com") << std::string("MAILTO:ww.example.com");
        QTest::newRow("ftp host") << std::string("ftp.example.com") << std::string("FTP://ftp.example.com");
        QTest::newRow("mail") << std::string("bob@example.org") << std::string("MAILTO:bob@example.org");
        // An address that already has a scheme is kept exactly as written, case and all.
        QTest::newRow("https any case") << std::string("hTTps://x.org") << std::string("hTTps://x.org");
        QTest::newRow("http") << std::string("http://x.org") << std::string("http://x.org");
        QTest::newRow("ftp scheme") << std::string("FTP://x.org") << std::string("FTP://x.org");
    }

    void completeLinkAddress()
    {
        QFETCH(std::string, url);
        QFETCH(std::string, opened);
        QCOMPARE(CompleteLinkAddress(url), opened);
    }

    void linksInTheView()
    {
        // A line before the link line makes block.position() non-zero, so the link positions
        // checked below are view positions, not offsets in the line.
        m_window->AddLine("first line", clBlack, true, false);
        // With both flags false the line is highlighted and its links marked, which is what puts
        // the addresses into the ring.
        m_window->AddLine("go to www.example.com or mail bob@example.org", clGreen, false, false);
        const ViewLine block = LastBlock(m_window);
        QCOMPARE(block.text(), QStringLiteral("go to www.example.com or mail bob@example.org"));
        // Links are drawn in clBlue and underlined, which overrides the clGreen of the line around
        // them.
        checkSpans({{"go to ", clGreen},
                    {"www.example.com", clBlue, false, true},
                    {" or mail ", clGreen},
                    {"bob@example.org", clBlue, false, true}});

        // The ring records both, with view positions.
        QCOMPARE(m_window->LinkIndex, 3);
        QCOMPARE(m_window->Links[0].Url, std::string("www.example.com"));
        QCOMPARE(m_window->Links[0].StartPos, block.position() + 6);
        QCOMPARE(m_window->Links[0].EndPos, block.position() + 21);
        QCOMPARE(m_window->Links[1].Url, std::string("bob@example.org"));

        // The text carries the address that a click opens.
        QCOMPARE(m_window->LinkAt(block.position() + 6), std::string("HTTP://www.example.com"));
        // Position 20 is the last character of the address and still opens it; 21 is the blank
        // after it and opens nothing.
        QCOMPARE(m_window->LinkAt(block.position() + 20), std::string("HTTP://www.example.com"));
        QCOMPARE(m_window->LinkAt(block.position() + 21), std::string());
        // The mail address starts at 6 + 15 + 9 = 30 and runs 15 characters, so position 40 falls
        // inside it.
        QCOMPARE(m_window->LinkAt(block.position() + 40), std::string("MAILTO:bob@example.org"));
        // Position 0 lies in "first line", which has no link, and 1 << 20 is far past the end:
        // both give an empty string rather than failing.
        QCOMPARE(m_window->LinkAt(0), std::string());
        QCOMPARE(m_window->LinkAt(1 << 20), std::string());
    }

    void linkMarkingOffForEvents()
    {
        m_window->AddLine("www.example.com", clBlack, true, true);
        QVERIFY(!FormatAt(LastBlock(m_window), 2).isAnchor());
        // No link was marked, so LinkIndex, which starts at 1, has not moved.
        QCOMPARE(m_window->LinkIndex, 1);
    }

    void incomingLinkBytesAreDropped()
    {
        // A server cannot make its own text a link, nor point a link elsewhere.
        m_window->AddLine("\x04" "click me\x05 www.real.org", clBlack, false, false);
        // The 0x04 and 0x05 bytes from the incoming text are removed, so "click me" is plain text
        // and not an anchor.
        QCOMPARE(LastBlock(m_window).text(), QStringLiteral("click me www.real.org"));
        QVERIFY(!FormatAt(LastBlock(m_window), 0).isAnchor());
        // "click me " is 9 characters, so position 10 lies in the address that the view marked on
        // its own.
        QCOMPARE(m_window->LinkAt(LastBlock(m_window).position() + 10), std::string("HTTP://www.real.org"));
        // With link marking switched off, even a real address wrapped in incoming marks shows as
        // plain text.
        m_window->AddLine("\x04http://a.org\x05", clBlack, true, true);
        QCOMPARE(LastBlock(m_window).text(), QStringLiteral("http://a.org"));
        QVERIFY(!FormatAt(LastBlock(m_window), 2).isAnchor());
    }

    void eleventhLinkOverwritesSlotOne()
    {
        for (int i = 1; i <= 11; ++i)
            m_window->AddLine("link www.n" + std::to_string(i) + ".org", clBlack, true, false);
        // The ring has ten slots: links 1 to 10 fill Links[0] to Links[9] and the eleventh wraps
        // to Links[0], leaving the second link in Links[1]. LinkIndex counts from 1 and names the
        // next slot, 2.
        QCOMPARE(m_window->Links[0].Url, std::string("www.n11.org"));
        QCOMPARE(m_window->Links[1].Url, std::string("www.n2.org"));
        QCOMPARE(m_window->LinkIndex, 2);
        // Each line still opens its own address.
        const ViewLine second{m_window->TextView, 1};
        QCOMPARE(m_window->LinkAt(second.position() + 6), std::string("HTTP://www.n2.org"));
    }

    void clearedLinksOpenNothing()
    {
        m_window->AddLine("www.gone.org", clBlack, true, false);
        m_window->ClearText();
        // The new line is long enough to cover the positions of the old record, so LinkAt looks at
        // real text that simply has no link there.
        m_window->AddLine("plain text that is long enough", clBlack, true, false);
        // The ring still holds the old record, but the text there is no link.
        QCOMPARE(m_window->Links[0].Url, std::string("www.gone.org"));
        // The ring is not cleared by ClearText; LinkAt goes by what the text at the position
        // carries, not by the ring.
        QCOMPARE(m_window->LinkAt(m_window->Links[0].StartPos + 1), std::string());
    }

    void clickOpensLinkAndHandCursor()
    {
        m_window->AddLine("x www.example.com y", clBlack, true, false);
        // Pending layout is run first, so PositionRect returns the rectangles that are on the
        // screen.
        QCoreApplication::processEvents();
        // "x " is 2 characters, so position 6 lies inside the address while position 1 is the
        // blank before it.
        const QPoint onLink = m_window->TextView->PositionRect(LastBlock(m_window).position() + 6).center();
        const QPoint offLink = m_window->TextView->PositionRect(LastBlock(m_window).position() + 1).center();
        QWidget *viewport = m_window->TextView->viewport();

        QTest::mouseMove(viewport, onLink);
        // Hovering a link shows the pointing hand; any other text shows the text cursor.
        QCOMPARE(viewport->cursor().shape(), Qt::PointingHandCursor);
        QTest::mouseMove(viewport, offLink);
        QCOMPARE(viewport->cursor().shape(), Qt::IBeamCursor);

        // Neither a right click on the link nor a left click beside it opens anything.
        QTest::mouseClick(viewport, Qt::RightButton, {}, onLink);
        QCOMPARE(m_opened, Strings{});
        QTest::mouseClick(viewport, Qt::LeftButton, {}, offLink);
        QCOMPARE(m_opened, Strings{});
        QTest::mouseClick(viewport, Qt::LeftButton, {}, onLink);
        QCOMPARE(m_opened, Strings{"HTTP://www.example.com"});
        // A press elsewhere and a release on the link is a drag, not a click.
        QTest::mousePress(viewport, Qt::LeftButton, {}, offLink);
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, onLink);
        QCOMPARE(m_opened.size(), size_t(1));
        // After a click in the view, keyboard focus goes back to the input line.
        QVERIFY(m_window->InputLine->hasFocus());
    }

    void dragSelectsAndReleaseCopies()
    {
        m_window->AddLine("alpha beta", clBlack, true, true);
        m_window->AddLine("gamma delta", clBlack, true, true);
        QCoreApplication::processEvents();
        TChatView *view = m_window->TextView;
        // Position 6 is the "b" of "beta"; one pixel right of the centre keeps the press on that
        // character.
        const QPoint from = view->PositionRect(6).center() + QPoint(1, 0);  // at "b" of beta
        // The first line "alpha beta" is 10 characters plus one separator, so the second line
        // starts at 11 and 11 + 3 is just after "gam".
        const QPoint to = view->PositionRect(11 + 3).center() + QPoint(1, 0); // after "gam"
        QApplication::clipboard()->clear();
        QTest::mousePress(view->viewport(), Qt::LeftButton, {}, from);
        QTest::mouseMove(view->viewport(), to);
        QCOMPARE(view->SelectionAnchor(), 6);
        QCOMPARE(view->SelectionPosition(), 14);
        QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, to);
        // The release copies the selection with a newline between the lines and then clears it.
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("beta\ngam"));
        QVERIFY(!view->HasSelection());
        QVERIFY(m_window->InputLine->hasFocus());
    }

    void doubleClickCopiesTheWord()
    {
        m_window->AddLine("one two_2 three", clBlack, true, true);
        QCoreApplication::processEvents();
        TChatView *view = m_window->TextView;
        QApplication::clipboard()->clear();
        const QPoint word = view->PositionRect(6).center();
        // A double click selects the word under the pointer; "two_2" shows that underscores and
        // digits count as part of a word.
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, word);
        QVERIFY(view->HasSelection());
        QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, word); // the button comes up
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("two_2"));
    }

    void linesAsTheLogWritesThem()
    {
        setBool("TimeStamps", false);
        m_window->AddLine("\x02" "bold\x02 www.x.org \x03" "4red", clBlack, true, false);
        TChatView *view = m_window->TextView;
        // The codes that are shown stay, the link marks go.
        QCOMPARE(view->LineBytes(0), std::string("\x02" "bold\x02 www.x.org \x03" "4red"));
        // The shown text drops all codes, while LineBytes keeps bold and colour codes and removes
        // only the link marks.
        QCOMPARE(view->LineText(0), QStringLiteral("bold www.x.org red"));
        setBool("EnableColors", false);
        m_window->AddLine("\x02" "plain\x02", clBlack, true, true);
        // With colours off the codes are removed before the line is stored, so LineBytes holds
        // only "plain".
        QCOMPARE(view->LineBytes(1), std::string("plain"));
        QCOMPARE(view->toPlainText(), QStringLiteral("bold www.x.org red\nplain"));
    }

    void linesReachTheScreenInTheirColours()
    {
        m_window->AddLine("\x03" "4red words and a link www.example.com", clBlack, true, false);
        QCoreApplication::processEvents();
        const QImage shot = m_window->TextView->viewport()->grab().toImage();
        int red = 0, blue = 0;
        for (int y = 0; y < shot.height(); ++y) {
            for (int x = 0; x < shot.width(); ++x) {
                // Alpha is masked off so only the colour is compared.
                const QRgb pixel = shot.pixel(x, y) & 0xFFFFFF;
                // Only exact pure red and pure blue pixels are counted, so smoothed edges never
                // count; 20 pixels is a low floor that any drawn word passes.
                red += pixel == 0xFF0000;
                blue += pixel == 0x0000FF;
            }
        }
        QVERIFY2(red > 20, qPrintable(QString::number(red)));
        QVERIFY2(blue > 20, qPrintable(QString::number(blue))); // the link and its underline
    }

    void printsEveryLineOnPages()
    {
        for (int i = 0; i < 300; ++i)
            m_window->AddLine("line " + std::to_string(i) + " \x03" "4red www.example.com", clBlack, true, false);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        auto pages = [&](const QString &name) {
            const QString path = folder.filePath(name);
            {
                QPdfWriter writer(path);
                writer.setPageSize(QPageSize(QPageSize::A4));
                m_window->TextView->print(&writer);
            }
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly))
                return -1;
            // The trailing newline keeps "/Type /Pages" from being counted; -1 for a file that
            // cannot be read fails both page checks.
            return static_cast<int>(file.readAll().count("/Type /Page\n"));
        };
        const int full = pages(QStringLiteral("full.pdf"));
        QVERIFY2(full >= 3, qPrintable(QString::number(full))); // 300 lines do not fit on one page
        m_window->ClearText();
        m_window->AddLine("one line", clBlack, true, true);
        QCOMPARE(pages(QStringLiteral("short.pdf")), 1);
    }

    void releaseCopiesSelection()
    {
        m_window->AddLine("one two", clBlack, true, true);
        m_window->AddLine("three", clBlack, true, true);
        QCoreApplication::processEvents();
        // "one two" plus its separator is 8 characters, so positions 4 to 11 select "two", the
        // newline and "thr".
        m_window->TextView->SetSelection(4, 11);
        QApplication::clipboard()->clear();
        QTest::mouseRelease(m_window->TextView->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
        // A release anywhere in the view copies a selection that already exists, even one not made
        // with the mouse.
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("two\nthr"));
        QVERIFY(!m_window->TextView->HasSelection());
    }

    void newLinesLeaveSelectionAlone()
    {
        for (int i = 0; i < 5; ++i)
            m_window->AddLine("line " + std::to_string(i), clBlack, true, true);
        // A selection that reaches the very end of the text.
        const qint64 end = m_window->TextView->EndPosition();
        // The selection reaches the very end, so a view that grew it with new text would show it
        // here.
        m_window->TextView->SetSelection(3, end);
        m_window->AddLine("arrives", clBlack, true, true);
        m_window->AddLine("www.more.org", clBlack, true, false);
        // Neither a plain line nor a line with a marked link moves either end of the selection.
        QCOMPARE(m_window->TextView->SelectionAnchor(), 3);
        QCOMPARE(m_window->TextView->SelectionPosition(), end);
        QCOMPARE(LastBlock(m_window).text(), QStringLiteral("www.more.org"));
    }

    // A view keeps its last lines up to a bound of lines and of bytes: beyond either the oldest go
    // at once, positions count from the first line kept, and a view scrolled up keeps its top
    // line in sight.
    void theViewKeepsItsLastLines_data()
    {
        QTest::addColumn<int>("length"); // of each line
        QTest::addColumn<int>("count");  // lines added
        // One line more than MaxKeptLines makes the line bound cut, with lines far too short to
        // reach the byte bound.
        QTest::newRow("many short lines") << 8 << int(TChatView::MaxKeptLines) + 1;
        // Lines of 4000 bytes, one more than MaxKeptBytes holds, make the byte bound cut first.
        QTest::newRow("long lines") << 4000 << int(TChatView::MaxKeptBytes / 4000) + 1;
    }
    void theViewKeepsItsLastLines()
    {
        QFETCH(int, length);
        QFETCH(int, count);
        TChatView view;
        view.resize(400, 300);
        view.show(); // a view lays out and scrolls once it is shown
        auto text = [length](int i) {
            std::string line = std::to_string(i);
            // Each line starts with its own number and is padded with "x" to exactly length bytes,
            // e.g. length 8 and i 12 give "12xxxxxx".
            return line + std::string(static_cast<size_t>(length) - line.size(), 'x');
        };
        const int scrolledTo = count / 2;
        for (int i = 0; i < count; ++i) {
            // Just before the last line, whose arrival makes the view drop lines, the view is
            // scrolled up to the middle.
            if (i == count - 1) {
                // The scroll range is brought up to date first so the bar accepts a value in the
                // middle of the lines.
                view.UpdateScrollRange();
                view.verticalScrollBar()->setValue(scrolledTo);
            }
            view.AppendLine(text(i), clBlack);
        }
        QVERIFY(view.LineCount() < count);
        QVERIFY(size_t(view.LineCount()) <= TChatView::MaxKeptLines);
        QVERIFY(size_t(view.LineCount()) * size_t(length) <= TChatView::MaxKeptBytes);
        // The first kept line is the one whose number is the lines added minus the lines kept.
        const int first = count - view.LineCount();
        QCOMPARE(view.LineText(0), toQ(text(first)));
        QCOMPARE(view.LineText(view.LineCount() - 1), toQ(text(count - 1)));
        QCOMPARE(view.LinePosition(0), 0);
        // Each line takes its length plus one separator, with none after the last: 3 lines of 8
        // bytes end at 3 * 9 - 1 = 26.
        QCOMPARE(view.EndPosition(), qint64(view.LineCount()) * (length + 1) - 1);
        QCOMPARE(view.LineAt(view.LinePosition(7) + 1), 7);
        // The bar counts lines: after first lines are dropped, the top line it showed is now at
        // scrolledTo - first.
        QCOMPARE(view.verticalScrollBar()->value(), scrolledTo - first);
    }

    // The lines of all views together stay under one bound: when a line takes the sum over it,
    // the fullest views lose their oldest lines and the views that hold little keep all of
    // theirs. Every view keeps its newest lines in order, and the sum is brought down once per
    // many lines, not looked at view by view for each line.
    void allViewsTogetherStayUnderTheirBound_data()
    {
        QTest::addColumn<int>("views");
        QTest::addColumn<QList<QPoint>>("steps"); // x: the view, y: the lines it gets
        QTest::addColumn<QList<int>>("whole");    // the views that keep every line
        // Lines of 100 bytes; the bound holds about 8,400 of them.
        QList<QPoint> quietThenFlood;
        QList<int> quiet;
        for (int v = 1; v <= 20; ++v) {
            quietThenFlood << QPoint(v, 50);
            quiet << v;
        }
        // Twenty quiet views each get 50 lines before view 0 gets 30,000, far more than the bound
        // holds.
        quietThenFlood << QPoint(0, 30000);
        QTest::newRow("one view floods beside quiet ones") << 21 << quietThenFlood << quiet;
        // View 0 fills most of the bound on its own; when views 1 and 2 add their lines the sum
        // goes over, and it is view 0 that loses lines.
        QTest::newRow("a small view's lines take the sum over: the fullest pays")
            << 3 << QList<QPoint>{{0, 8000}, {1, 30}, {2, 600}} << QList<int>{1, 2};
        QList<QPoint> evenly;
        // Forty views get 60 lines each, ten rounds over: 24,000 lines, far over the bound, shared
        // alike so no view keeps every line.
        for (int round = 0; round < 10; ++round)
            for (int v = 0; v < 40; ++v)
                evenly << QPoint(v, 60);
        QTest::newRow("many views fill alike") << 40 << evenly << QList<int>{};
    }
    void allViewsTogetherStayUnderTheirBound()
    {
        QFETCH(int, views);
        QFETCH(QList<QPoint>, steps);
        QFETCH(QList<int>, whole);
        // One account is shared by every view, so the bound set here applies to all the views made
        // below.
        TChatViewAccount &account = TChatViewAccount::Shared();
        const size_t bound = 1024 * 1024;
        account.SetBound(bound);
        // The default bound comes back when the function returns, even early through a failed
        // QVERIFY, so later tests see the usual bound.
        const auto restore = qScopeGuard([&account] { account.SetBound(TChatViewAccount::DefaultBound); });
        std::vector<std::unique_ptr<TChatView>> view;
        for (int v = 0; v < views; ++v)
            view.push_back(std::make_unique<TChatView>());
        auto text = [](int v, int i) {
            std::string line = std::to_string(v) + " " + std::to_string(i) + " ";
            return line + std::string(100 - line.size(), 'x');
        };
        // given counts the lines handed to each view; it also numbers the lines, so the kept ones
        // can be checked by their text.
        std::vector<int> given(size_t(views), 0);
        const int sweeps = account.Sweeps();
        size_t added = 0;
        for (const QPoint &step : steps) {
            for (int i = 0; i < step.y(); ++i) {
                const int v = step.x();
                view[size_t(v)]->AppendLine(text(v, given[size_t(v)]++), clBlack);
                // Each line costs its 100 bytes plus LineCost in the account; added sums what was
                // charged.
                added += 100 + TChatView::LineCost;
                // The sum is checked after every single line, not only at the end.
                QVERIFY2(account.Total() <= bound, std::to_string(account.Total()).c_str());
            }
        }
        // At least one sweep must have happened since the count was read.
        QVERIFY(account.Sweeps() > sweeps);
        // At most one sweep per quarter of the bound added, plus one: with a 1 MiB bound and
        // 1,000,000 bytes added, 1000000 / 262144 + 1 = 4 sweeps at most.
        QVERIFY(size_t(account.Sweeps() - sweeps) <= added / (bound / 4) + 1);
        for (int v = 0; v < views; ++v) {
            const TChatView &shown = *view[size_t(v)];
            const int kept = shown.LineCount();
            const QString where = QStringLiteral("view %1 keeps %2 of %3").arg(v).arg(kept).arg(given[size_t(v)]);
            QVERIFY2(kept > 0, qPrintable(where));
            if (whole.contains(v))
                QVERIFY2(kept == given[size_t(v)], qPrintable(where));
            // The kept lines are the newest ones in order: the first one kept is line given minus
            // kept of that view.
            QCOMPARE(shown.LineText(0), toQ(text(v, given[size_t(v)] - kept)));
            QCOMPARE(shown.LineText(kept - 1), toQ(text(v, given[size_t(v)] - 1)));
            QCOMPARE(shown.LinePosition(0), 0);
            // Each line is 100 bytes plus a separator, so kept lines end at kept * 101 - 1.
            QCOMPARE(shown.EndPosition(), qint64(kept) * 101 - 1);
        }
        if (whole.isEmpty()) {
            // Alike views are cut alike: none holds much more than another.
            int fewest = INT_MAX, most = 0;
            for (const auto &shown : view) {
                fewest = std::min(fewest, shown->LineCount());
                most = std::max(most, shown->LineCount());
            }
            // Alike views may differ by at most 60 lines, one step of this row.
            QVERIFY2(most - fewest <= 60, qPrintable(QStringLiteral("%1 to %2").arg(fewest).arg(most)));
        }
    }

    // A window that the server opened and the user has not opened yet lays out none of its lines,
    // however many come. Opened, it lays out what it shows at its own width and shows its last
    // line whole at its end; hidden again, it lets its layouts go.
    void aWindowNotShownLaysOutNothing()
    {
        TChatViewAccount &account = TChatViewAccount::Shared();
        std::string words;
        // Words are added until the text passes 1900 bytes, then it is cut to exactly 1900 so
        // every line has the same length.
        for (int i = 0; words.size() < 1900; ++i)
            words += " word" + std::to_string(i);
        words.resize(1900);
        std::vector<TMDIChild *> windows;
        for (int i = 0; i < 20; ++i) {
            windows.push_back(m_main->Window("#unshown" + std::to_string(i)));
            // A window the server opened is not shown until ShowWindow is called on it.
            QVERIFY(!windows.back()->TextView->isVisible());
        }
        const size_t before = account.LayoutTotal();
        for (int round = 0; round < 30; ++round) {
            for (TMDIChild *window : windows)
                window->AddLine("line " + std::to_string(round) + words, clBlack, true, true);
            QCoreApplication::processEvents();
        }
        for (TMDIChild *window : windows)
            QCOMPARE(window->TextView->LaidOutLines(), 0);
        // The account's layout total has not moved, so no layout was made for any of the twenty
        // views.
        QCOMPARE(account.LayoutTotal(), before);

        TMDIChild *opened = windows[7];
        opened->ShowWindow();
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        TChatView *view = opened->TextView;
        QVERIFY(view->isVisible());
        QCOMPARE(view->LineCount(), 30);
        QCOMPARE(view->LineText(29), toQ("line 29" + words));
        QVERIFY(view->AtEnd());
        QVERIFY(view->LaidOutLines() > 0);
        // The last line wraps at the view's width: its rows reach across the view, not past it.
        const QRect shown = view->viewport()->rect();
        // The last character's rectangle must be non-empty and inside the viewport, so the end of
        // the line is really on the screen.
        const QRect last = view->PositionRect(view->EndPosition() - 1);
        QVERIFY(!last.isEmpty() && shown.contains(last));
        int widest = 0;
        // The rightmost edge over all characters of the last line must reach past three quarters
        // of the width but not beyond it, showing it wrapped at the view's width.
        for (qint64 p = view->LinePosition(29); p < view->EndPosition(); ++p) {
            const QRect at = view->PositionRect(p);
            if (!at.isEmpty())
                widest = std::max(widest, at.right());
        }
        QVERIFY2(widest > shown.width() * 3 / 4 && widest <= shown.width(),
                 qPrintable(QStringLiteral("rows %1 wide in a view of %2").arg(widest).arg(shown.width())));

        // Minimizing hides the window, which must give back every layout the view made.
        opened->MinimizeWindow();
        QCoreApplication::processEvents();
        // The layout count and the account total both return to where they were before the window
        // was shown.
        QCOMPARE(view->LaidOutLines(), 0);
        QCOMPARE(account.LayoutTotal(), before);
    }

    // The layouts of all views together stay under their own bound: views shown side by side and
    // read from top to end drop the layouts of lines they no longer show, and each still shows
    // its lines.
    void layoutsOfAllViewsStayUnderTheirBound()
    {
        TChatViewAccount &account = TChatViewAccount::Shared();
        const size_t bound = 2 * 1024 * 1024;
        // A 2 MiB layout bound, restored to the default on return, forces views to drop layouts
        // while being read.
        account.SetLayoutBound(bound);
        const auto restore = qScopeGuard([&account] { account.SetLayoutBound(TChatViewAccount::DefaultLayoutBound); });
        std::string words;
        for (int i = 0; words.size() < 600; ++i)
            words += " word" + std::to_string(i);
        std::vector<std::unique_ptr<TChatView>> views;
        for (int v = 0; v < 10; ++v) {
            views.push_back(std::make_unique<TChatView>());
            views.back()->resize(300, 200);
            views.back()->show();
            // Ten views of 200 lines each of some 600 bytes, all shown at once, need more layout
            // than the bound holds.
            for (int i = 0; i < 200; ++i)
                views.back()->AppendLine(std::to_string(v) + " " + std::to_string(i) + words, clBlack);
        }
        for (auto &view : views) {
            QScrollBar *bar = view->verticalScrollBar();
            bar->triggerAction(QAbstractSlider::SliderToMinimum);
            // Paging stops at the end or after 2000 steps, so a view that never reaches its end
            // fails rather than loops for ever.
            for (int steps = 0; !view->AtEnd() && steps < 2000; ++steps) {
                bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
                QCoreApplication::processEvents(); // painted
                // The total is checked after each page is painted, not only at the end.
                QVERIFY2(account.LayoutTotal() <= bound, std::to_string(account.LayoutTotal()).c_str());
            }
            QVERIFY(view->AtEnd());
        }
        for (auto &view : views) {
            const QRect last = view->PositionRect(view->EndPosition() - 1);
            QVERIFY(!last.isEmpty() && view->viewport()->rect().contains(last));
        }
    }

    // Taking over another view's lines moves them with their looks and links; the other view is
    // left empty and takes new lines again.
    void takingLinesMovesThem()
    {
        TChatView from, to;
        to.AppendLine("kept", clBlack);
        from.AppendLine("\x02" "bold", clRed);
        // AppendLine takes the text with the 0x04 and 0x05 marks as written, so this line gets a
        // real link.
        from.AppendLine("see \x04www.example.org\x05", clBlack);
        to.TakeLinesOf(from);
        QCOMPARE(from.LineCount(), 0);
        QCOMPARE(from.EndPosition(), 0);
        QCOMPARE(to.LineCount(), 3);
        QCOMPARE(to.LineText(1), QStringLiteral("bold"));
        // "kept" is 4 characters plus a separator, so the first taken line starts at 5.
        QCOMPARE(to.LinePosition(1), 5);
        QVERIFY(to.CharFormatAt(to.LinePosition(1)).fontWeight() > QFont::Normal);
        // "see " is 4 characters, so position 5 is inside the moved link, which still opens the
        // completed address.
        QCOMPARE(to.LinkAt(to.LinePosition(2) + 5), std::string("HTTP://www.example.org"));
        // The emptied view and the receiving view both go on taking lines after the move.
        from.AppendLine("again", clBlack);
        to.AppendLine("more", clBlack);
        QCOMPARE(from.LineText(0), QStringLiteral("again"));
        QCOMPARE(to.LineText(3), QStringLiteral("more"));
    }

    void scrolling()
    {
        QScrollBar *bar = m_window->TextView->verticalScrollBar();
        for (int i = 0; i < 300; ++i)
            m_window->AddLine("filler " + std::to_string(i), clBlack, true, true);
        QCoreApplication::processEvents();
        QVERIFY(bar->maximum() > 0);
        QCOMPARE(bar->value(), bar->maximum()); // follows the end

        // Scrolled up by the user: stays there.
        bar->setValue(10);
        m_window->AddLine("more", clBlack, true, true);
        QCoreApplication::processEvents();
        QCOMPARE(bar->value(), 10);

        // At the end but locked: stays too.
        bar->setValue(bar->maximum());
        const int before = bar->value();
        // The scroll lock button toggles; the first click locks and the second click below
        // releases.
        m_window->ScrollLockButton->click();
        for (int i = 0; i < 20; ++i)
            m_window->AddLine("locked", clBlack, true, true);
        QCoreApplication::processEvents();
        QCOMPARE(bar->value(), before);
        // The maximum grew while the value held, so the lock kept the view from following.
        QVERIFY(bar->maximum() > before);

        // Releasing the lock goes to the end.
        m_window->ScrollLockButton->click();
        QCoreApplication::processEvents();
        // Releasing the lock follows the end at once, without waiting for another line.
        QCOMPARE(bar->value(), bar->maximum());
    }

    // A view at its end stays at its end when its font or its size changes, and goes on following
    // new lines. The font comes with the next line (it is read for every line), from the settings
    // (the options dialog applies them to every window, as /SET does), or the view gets narrower
    // or wider inside its window (the nick list's splitter), or lower (the topic bar appears).
    void theEndStaysInViewThroughFontAndSize_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<QString>("how");
        // Each target size is reached three ways: with the next line, from the settings, and by
        // /SET.
        for (const int to : {16, 20, 8}) {
            const QByteArray size = QByteArray::number(to);
            QTest::newRow("12 to " + size + " with the next line") << 12 << to << QStringLiteral("line");
            QTest::newRow("12 to " + size + " from the settings") << 12 << to << QStringLiteral("settings");
            QTest::newRow("12 to " + size + " by /SET") << 12 << to << QStringLiteral("/SET");
        }
        // In these rows the font stays at 12 and the view changes size instead.
        QTest::newRow("the view narrower") << 12 << 12 << QStringLiteral("narrower");
        QTest::newRow("the view wider") << 12 << 12 << QStringLiteral("wider");
        QTest::newRow("the view lower (the topic bar shown)") << 12 << 12 << QStringLiteral("lower");
    }
    void theEndStaysInViewThroughFontAndSize()
    {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(QString, how);
        const auto font = [](int size) { return "<\"DejaVu Sans\",\"" + std::to_string(size) + "\",\"1\",\"0\">"; };
        settings().WriteString("Default", "Channelfont", font(from));
        // The starting size takes effect before any lines are added, so the change below is a real
        // change.
        m_window->ApplySettings();
        TChatView *view = m_window->TextView;
        QScrollBar *bar = view->verticalScrollBar();
        // Short lines and lines that wrap, more than the view shows.
        std::string wrapped;
        for (int i = 0; i < 30; ++i)
            wrapped += " and more";
        for (int i = 0; i < 120; ++i)
            m_window->AddLine("line " + std::to_string(i) + (i % 3 ? "" : wrapped), clBlack, true, true);
        QCoreApplication::processEvents();
        QVERIFY(bar->maximum() > 0);
        QVERIFY(view->AtEnd());
        const QRect shown = view->viewport()->rect();
        // The end is in view only if the view reports AtEnd, the bar is at its maximum and the
        // last character's rectangle is non-empty and inside the viewport.
        const auto endInView = [&] {
            const QRect at = view->PositionRect(view->EndPosition() - 1);
            return view->AtEnd() && bar->value() == bar->maximum() && !at.isEmpty() && shown.contains(at);
        };

        if (how == QLatin1String("line")) {
            settings().WriteString("Default", "Channelfont", font(to));
            m_window->AddLine("with the new font", clBlack, true, true);
        } else if (how == QLatin1String("settings")) {
            settings().WriteString("Default", "Channelfont", font(to));
            m_main->ApplySettingsToAll();
        } else if (how == QLatin1String("/SET")) {
            // The qualified call runs TMainForm's own ProcessCommand even if RecordingMainForm has
            // its own version.
            m_main->TMainForm::ProcessCommand(CommandText::Own("/SET Default Channelfont " + font(to)));
        } else if (how == QLatin1String("lower")) {
            // Turning on ShowModeWindow and applying it shows the topic bar, which makes the view
            // lower.
            settings().WriteString("Default", "ShowModeWindow", "1");
            m_main->ApplySettingsToAll();
        } else {
            const int total = m_window->NickListSplitter->width();
            // "narrower" gives the nick list half the splitter; "wider" leaves it 20 pixels, so
            // the view grows.
            const int list = how == QLatin1String("narrower") ? total / 2 : 20;
            m_window->NickListSplitter->setSizes({total - list, list});
        }
        QCoreApplication::processEvents();
        // For the size rows, to equals from, so the font must still be 12.
        QCOMPARE(view->font().pointSize(), to);
        QVERIFY2(endInView(), qPrintable(QStringLiteral("top %1 of %2").arg(bar->value()).arg(bar->maximum())));

        for (int i = 0; i < 30; ++i)
            m_window->AddLine("after " + std::to_string(i), clBlack, true, true);
        QCoreApplication::processEvents();
        QCOMPARE(view->LineText(view->LineCount() - 1), QStringLiteral("after 29"));
        QVERIFY2(endInView(), qPrintable(QStringLiteral("top %1 of %2").arg(bar->value()).arg(bar->maximum())));
    }

    // A wrapped line taller than the view can be read to its end: at the end its last character
    // is inside the view, and row steps from the top reach every part of every line on the way.
    void aLineTallerThanTheViewCanBeReadToItsEnd_data()
    {
        QTest::addColumn<Strings>("lines");
        std::string tall;
        // 300 numbered words and "END" make one line much taller than the 200-pixel window below.
        for (int i = 0; i < 300; ++i)
            tall += "word" + std::to_string(i) + " ";
        tall += "END";
        QTest::newRow("the last line") << Strings{"before", tall};
        QTest::newRow("short lines after it") << Strings{"before", tall, "after one", "after two"};
        QTest::newRow("the only line") << Strings{tall};
        QTest::newRow("two of them") << Strings{tall, "between", tall};
    }
    void aLineTallerThanTheViewCanBeReadToItsEnd()
    {
        QFETCH(Strings, lines);
        TChatView *view = m_window->TextView;
        // The window's parent is resized, as the window sits inside a sub-window.
        m_window->parentWidget()->resize(320, 200); // a small window
        QCoreApplication::processEvents();
        for (const std::string &line : lines)
            m_window->AddLine(line, clBlack, true, true);
        QCoreApplication::processEvents();
        const QRect shown = view->viewport()->rect();
        // A position counts as shown only if its rectangle is non-empty and lies wholly inside the
        // viewport.
        const auto inView = [&](qint64 position) {
            const QRect at = view->PositionRect(position);
            return !at.isEmpty() && shown.contains(at);
        };
        QVERIFY(view->AtEnd());
        QVERIFY2(inView(view->EndPosition() - 1), qPrintable(QStringLiteral("last character at %1,%2 in a view of %3")
                                                                .arg(view->PositionRect(view->EndPosition() - 1).y())
                                                                .arg(view->PositionRect(view->EndPosition() - 1).height())
                                                                .arg(shown.height())));
        // The wheel and the arrows go row by row from the top to the end.
        QScrollBar *bar = view->verticalScrollBar();
        bar->triggerAction(QAbstractSlider::SliderToMinimum);
        QVERIFY(!view->AtEnd());
        // One flag per position, set once the position has been inside the view at any step.
        std::vector<bool> seen(size_t(view->EndPosition()), false);
        int steps = 0;
        for (;;) {
            for (qint64 p = 0; p < view->EndPosition(); ++p)
                if (!seen[size_t(p)] && inView(p))
                    seen[size_t(p)] = true;
            // At most 2000 steps, so a view that never reaches its end fails rather than loops.
            if (view->AtEnd() || ++steps > 2000)
                break;
            bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        }
        QVERIFY(view->AtEnd());
        const auto missed = std::find(seen.begin(), seen.end(), false);
        QVERIFY2(missed == seen.end(), qPrintable(QStringLiteral("position %1 never shown").arg(missed - seen.begin())));
        // Back up a row at a time, and the end again from the thumb at the bottom.
        bar->triggerAction(QAbstractSlider::SliderSingleStepSub);
        // One row up from the end is no longer AtEnd.
        QVERIFY(!view->AtEnd());
        // An angle delta of -120 is one notch of the wheel downward, which must bring the view
        // back to its end.
        QWheelEvent wheel(QPointF(10, 10), view->viewport()->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, -120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view->viewport(), &wheel);
        QVERIFY(view->AtEnd());
        QVERIFY(inView(view->EndPosition() - 1));
    }

    void batchedLines()
    {
        QScrollBar *bar = m_window->TextView->verticalScrollBar();
        // Updates nest: two begins need two ends, and the last line is added while one begin is
        // still open.
        m_window->BeginUpdate();
        m_window->BeginUpdate();
        for (int i = 0; i < 200; ++i)
            m_window->AddLine("\x02" "burst\x02 " + std::to_string(i), clBlack, true, false);
        m_window->EndUpdate();
        m_window->AddLine("last www.x.org", clBlack, true, false);
        m_window->EndUpdate();
        m_window->EndUpdate(); // unpaired: ignored
        QCoreApplication::processEvents();
        TChatView *doc = m_window->TextView;
        // Held lines are not lost: all 200 and the last one are in the view once updates end.
        QCOMPARE(doc->LineCount(), 200 + 1);
        QCOMPARE(doc->LineText(7), QStringLiteral("burst 7"));
        // After the batch ends, the view is at its end.
        QCOMPARE(bar->value(), bar->maximum());
        // "last " is 5 characters, so position 6 is inside the link marked during the batch.
        QCOMPARE(m_window->LinkAt(LastBlock(m_window).position() + 6), std::string("HTTP://www.x.org"));
    }

    void floodRepaintsLaterButAlways()
    {
        QWidget *viewport = m_window->TextView->viewport();
        QCoreApplication::processEvents();
        // 60 ms with no lines counts as a quiet spell, so the next line is drawn at once.
        QTest::qWait(60);
        m_window->AddLine("first", clBlack, true, true);
        QVERIFY(viewport->updatesEnabled()); // a line after a quiet spell shows at once
        for (int i = 0; i < 50; ++i)
            m_window->AddLine("flood", clBlack, true, true);
        // Fifty lines in a row count as a flood, so repaints of the viewport are held.
        QVERIFY(!viewport->updatesEnabled());
        // The held repaint comes when the flood pauses.
        QTRY_VERIFY_WITH_TIMEOUT(viewport->updatesEnabled() && m_window->TextView->verticalScrollBar()->updatesEnabled(), 1000);
    }

    void highlightList_data()
    {
        QTest::addColumn<std::string>("list");
        QTest::addColumn<std::string>("text");
        QTest::addColumn<bool>("noHighlight");
        QTest::addColumn<bool>("highlighted");
        QTest::newRow("entry anywhere, any case") << std::string("foo,bar") << std::string("xBARx") << false << true;
        QTest::newRow("quoted entry with blank") << std::string("\"good news\"") << std::string("GOOD NEWS!")
                                                 << false << true;
        QTest::newRow("no entry matches") << std::string("foo,bar") << std::string("baz") << false << false;
        // Quoted empty entries and empty places between commas never match.
        QTest::newRow("empty entries match nothing") << std::string("\"\",,\"\"") << std::string("anything")
                                                     << false << false;
        QTest::newRow("empty list") << std::string("") << std::string("anything") << false << false;
        // With noHighlight true the entry is not looked for, even though it matches.
        QTest::newRow("skipped for events") << std::string("foo") << std::string("foo") << true << false;
    }

    void highlightList()
    {
        QFETCH(std::string, list);
        QFETCH(std::string, text);
        QFETCH(bool, noHighlight);
        QFETCH(bool, highlighted);
        m_main->Profile.WriteSetting("Default", "HighLightList", list);
        // The third argument is the noHighlight flag of the row; links are not marked.
        m_window->AddLine(text, clGreen, noHighlight, true);
        // A highlight colours the line with the profile's "Highlight" colour instead of the line
        // colour.
        const TColor expected = highlighted ? m_main->Profile.NamedColor("Highlight") : clGreen;
        QCOMPARE(FormatAt(LastBlock(m_window), 0).foreground().color(), ToQColor(expected));
    }

    void ownNick_data()
    {
        QTest::addColumn<std::string>("nick");
        QTest::addColumn<std::string>("text");
        QTest::addColumn<bool>("highlighted");
        QTest::newRow("followed by a colon") << std::string("Tova") << std::string("tova: hi") << true;
        QTest::newRow("between @ and !") << std::string("Tova") << std::string("x @TOVA! y") << true;
        // A digit right after the nick still counts as a separate mention.
        QTest::newRow("followed by a digit") << std::string("Tova") << std::string("tova2 hi") << true;
        QTest::newRow("start of a longer word") << std::string("Tova") << std::string("tovarel hi") << false;
        QTest::newRow("end of a longer word") << std::string("Tova") << std::string("mytova hi") << false;
        // Only the first occurrence is checked: "tovarel" fails, so the later "tova" never gets
        // looked at.
        QTest::newRow("only the first occurrence counts") << std::string("Tova")
                                                          << std::string("tovarel and tova") << false;
        QTest::newRow("whole text") << std::string("Tova") << std::string("TOVA") << true;
        // Symbols in the nick are matched as written, while letters match in any case.
        QTest::newRow("nick with symbols") << std::string("[x]") << std::string("hi [X]") << true;
        // An empty nick never highlights anything.
        QTest::newRow("empty nick") << std::string("") << std::string("anything") << false;
    }

    void ownNick()
    {
        QFETCH(std::string, nick);
        QFETCH(std::string, text);
        QFETCH(bool, highlighted);
        setBool("HighLightNick", true);
        // The nick is set directly on the connection, so no server is needed.
        m_main->Connection.CurrentNick = nick;
        m_window->AddLine(text, clGreen, false, true);
        const TColor expected = highlighted ? m_main->Profile.NamedColor("Highlight") : clGreen;
        QCOMPARE(FormatAt(LastBlock(m_window), 0).foreground().color(), ToQColor(expected));
    }

    void ownNickNeedsTheSetting()
    {
        setBool("HighLightNick", false); // the shipped settings turn it on
        m_main->Connection.CurrentNick = "Tova";
        m_window->AddLine("tova: hi", clGreen, false, true);
        QCOMPARE(FormatAt(LastBlock(m_window), 0).foreground().color(), ToQColor(clGreen));
    }

    void notifications_data()
    {
        QTest::addColumn<QString>("settings"); // keys switched on, blank-separated
        QTest::addColumn<bool>("tray");
        QTest::addColumn<std::string>("text");
        QTest::addColumn<bool>("activity");
        QTest::addColumn<QStringList>("balloons");
        QTest::newRow("nothing asked for") << "" << true << std::string("an alarm for Tova") << false << QStringList{};
        QTest::newRow("list entry") << "FlashHighLight" << true << std::string("an alarm") << true
                                    << QStringList{"Highlight|A message contains \"alarm\""};
        // Two entries match but there is one balloon, and it names only "bell".
        QTest::newRow("several matching entries: one line") << "FlashHighLight" << true << std::string("alarm and bell") << true
                                                            << QStringList{"Highlight|A message contains \"bell\""};
        QTest::newRow("own nick") << "FlashHighLight HighLightNick" << true << std::string("hey tova") << true
                                  << QStringList{"Highlight|Someone mentioned your nick."};
        // The line still sets the activity flag, but with no tray icon no balloon is shown.
        QTest::newRow("no balloon without a tray icon") << "FlashHighLight" << false << std::string("alarm") << true
                                                        << QStringList{};
        // Window flashing alone gives a balloon for the first line, titled with the current nick
        // and naming the channel.
        QTest::newRow("window flashing, first line") << "FlashChannel" << true << std::string("plain") << true
                                                     << QStringList{"Tova|New message in #view"};
    }

    void notifications()
    {
        QFETCH(QString, settings);
        QFETCH(bool, tray);
        QFETCH(std::string, text);
        QFETCH(bool, activity);
        QFETCH(QStringList, balloons);
        m_main->Profile.WriteSetting("Default", "HighLightList", "alarm,bell");
        m_main->Connection.CurrentNick = "Tova";
        // Each key named in the row is switched on; all other keys keep their shipped values.
        for (const QString &key : settings.split(QLatin1Char(' '), Qt::SkipEmptyParts))
            setBool(qPrintable(key), true);
        m_window->ApplySettings();
        // The main form counts as in the background, which is when lines set activity and announce
        // themselves.
        m_main->Active = false;
        // Balloons need a tray icon, so the row decides whether one is shown.
        m_main->TrayVisible = tray;
        m_main->Connection.NewActivity = false;
        m_window->AddLine(text, clBlack, false, true);
        QCOMPARE(m_main->Connection.NewActivity, activity);
        // A highlight is announced with its burst, on the main timer's tick after it.
        m_main->Connection.MaintimerTimer();
        // The timer is ticked twice so the burst has ended and its highlight is announced before
        // the balloons are read.
        m_main->Connection.MaintimerTimer();
        QStringList shown;
        for (const auto &[title, body] : m_main->Balloons)
            shown << toQ(title + "|" + body);
        QCOMPARE(shown, balloons);

        // Only the first line in the background announces itself; none while active.
        m_main->Balloons.clear();
        // A second line while still in the background brings no new balloon.
        m_window->AddLine("plain", clBlack, false, true);
        QVERIFY(m_main->Balloons.empty());
        // Once the main form is active, a line sets no activity flag and shows no balloon.
        m_main->Active = true;
        m_main->Connection.NewActivity = false;
        m_window->AddLine(text, clBlack, false, true);
        QVERIFY(!m_main->Connection.NewActivity);
        QVERIFY(m_main->Balloons.empty());
    }

    // Dropping the first lines: the kept ones start at position 0 with their text and links,
    // and the selection and the top line stay on the text they were on.
    void droppingTheFirstLines()
    {
        TChatView &view = *m_window->TextView;
        QScrollBar *bar = view.verticalScrollBar();
        for (int i = 0; i < 300; ++i)
            m_window->AddLine("line " + std::to_string(i) + (i % 7 == 0 ? std::string(3000, 'w') : ""), clBlack, true, true);
        m_window->AddLine("see www.kept.org", clBlack, true, false);
        QCoreApplication::processEvents();
        bar->setValue(150);
        const qint64 from = view.LinePosition(200) + 2, to = view.LinePosition(210) + 4;
        view.SetSelection(from, to);
        const QString selected = view.SelectedText();
        const qint64 shift = view.LinePosition(100);

        view.DropFirstLines(100);
        // 301 lines less 100 dropped leave 201.
        QCOMPARE(view.LineCount(), 201);
        QCOMPARE(view.LinePosition(0), 0);
        QCOMPARE(view.LineText(0), QStringLiteral("line 100"));
        QCOMPARE(view.LineText(5), QStringLiteral("line 105") + QString(3000, QLatin1Char('w')));
        QCOMPARE(view.SelectionAnchor(), from - shift);
        QCOMPARE(view.SelectedText(), selected);
        QCOMPARE(bar->value(), 50);
        QCOMPARE(view.LinkAt(view.LinePosition(200) + 5), std::string("HTTP://www.kept.org"));
        QCoreApplication::processEvents();
        // Pending events do not move the scroll position afterwards.
        QCOMPARE(bar->value(), 50);
        m_window->AddLine("after", clBlack, true, true);
        QCOMPARE(view.LineText(201), QStringLiteral("after"));
        // A new line starts right after the last line's text and one separator.
        QCOMPARE(view.LinePosition(201), view.LinePosition(200) + view.LineText(200).size() + 1);

        // The top and the selection inside the dropped lines move to the first kept line.
        view.DropFirstLines(150);
        QCOMPARE(view.LineText(0), QStringLiteral("line 250"));
        QCOMPARE(bar->value(), 0);
        QCOMPARE(view.SelectionAnchor(), 0);
        // Asking to drop more lines than the view holds empties it.
        view.DropFirstLines(1000);
        QCOMPARE(view.LineCount(), 0);
        QCOMPARE(view.EndPosition(), 0);
    }
};

QTEST_MAIN(TestTextView)
#include "test_textview.moc"
