// The paste filter: editor, formatting and text tools, and the conversion of the edited document
// into IRC formatting codes.
#include "tools/filters.h"

#include "platform/prompts.h"
#include "platform/screenplace.h"
#include "shared/ascii.h"
#include "shared/language.h"
#include "shared/textcodec.h"
#include "shared/texts.h"
#include "tools/toolpanel.h"

#include <QAction>
#include <QFrame>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLinearGradient>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QProxyStyle>
#include <QRegularExpression>
#include <QScreen>
#include <QShortcut>
#include <QShowEvent>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextFragment>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <exception>
#include <string>
#include <utility>
#include <vector>

namespace {

// The IRC control characters: 0x0F resets all formatting, 0x03 starts a colour number, 0x02
// toggles bold and 0x1F toggles underline.
constexpr QChar kReset(0x0F);
constexpr QChar kColour(0x03);
constexpr QChar kBold(0x02);
constexpr QChar kUnderline(0x1F);

bool isLineBreak(QChar c)
{
    // Every character that ends an editor line: QTextDocument's raw text has U+2029 between blocks
    // and U+2028 for line breaks inside a block.
    return c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar::ParagraphSeparator
           || c == QChar::LineSeparator;
}

// The byte rules of shared/ascii.h on a character; a character beyond ASCII stays as it is.
bool isAsciiDigit(QChar c)
{
    // toLatin1 is only reached for ASCII, so the byte helper never sees a replaced character.
    return c.unicode() < 0x80 && IsAsciiDigit(c.toLatin1());
}

QChar upperAscii(QChar c)
{
    return c.unicode() < 0x80 ? QChar::fromLatin1(UpperCase(c.toLatin1())) : c;
}

QChar lowerAscii(QChar c)
{
    return c.unicode() < 0x80 ? QChar::fromLatin1(LowerCase(c.toLatin1())) : c;
}

QString upperAscii(QString text)
{
    // The parameter is a copy, changed in place and returned.
    for (QChar &c : text)
        c = upperAscii(c);
    return text;
}

QString lowerAscii(QString text)
{
    for (QChar &c : text)
        c = lowerAscii(c);
    return text;
}

bool equalsIgnoringAsciiCase(const QString &a, const QString &b)
{
    // Lengths in UTF-16 units must match, since characters are compared one unit at a time.
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (upperAscii(a[i]) != upperAscii(b[i]))
            return false;
    return true;
}

// Position of needle in text at or after from, letters compared ignoring ASCII case; -1 if none.
qsizetype indexOfIgnoringAsciiCase(const QString &text, const QString &needle, qsizetype from)
{
    const qsizetype n = needle.size();
    // An empty needle finds nothing; matching it would leave replaceName's position unmoved and
    // loop forever.
    if (n == 0)
        return -1;
    // For text "abcABC", needle "BC" and from 2, the scan fails at 2 and 3 and returns 4.
    for (qsizetype i = from; i + n <= text.size(); ++i) {
        qsizetype k = 0;
        while (k < n && upperAscii(text[i + k]) == upperAscii(needle[k]))
            ++k;
        if (k == n)
            return i;
    }
    return -1;
}

// Emits the codes for a change to `look`; next and after are the two characters that follow the
// codes in the line (null when there are none).
void appendCodes(QString &out, const IrcCharLook &look, QChar next, QChar after)
{
    // Starting with a reset means the new look never inherits anything from the previous one;
    // colour, bold and underline are then set from scratch.
    out += kReset;
    // A system colour, or a negative PaletteIndex, emits no colour code, so after the reset the
    // text shows in the reader's default colour.
    const int index = IsSystemColor(look.colour) ? -1 : PaletteIndex(look.colour);
    if (index >= 0) {
        out += kColour;
        // Another code right after the number ends it; only plain text can run into it.
        const bool textFollows = !look.bold && !look.underline;
        // Colour 4 before "5 apples" is written as "04", since a bare "4" followed by "5" would
        // read as colour 45; with bold or underline, their code already separates the number from
        // the text.
        if (textFollows && isAsciiDigit(next))
            out += QStringLiteral("%1").arg(index, 2, 10, QLatin1Char('0'));
        else
            out += QString::number(index);
        // For colour 4 before ",3" the output is 0x03, "4", 0x02, 0x02, then ",3", and the text
        // keeps its comma.
        if (textFollows && next == QLatin1Char(',') && isAsciiDigit(after)) {
            // "," and a digit would read as a background colour: an empty bold pair ends the code.
            out += kBold;
            out += kBold;
        }
    }
    if (look.bold)
        out += kBold;
    if (look.underline)
        out += kUnderline;
}

// One line of the document: its characters and where each look starts.
struct LookRun
{
    // Index in the line's text of the first character with this look.
    qsizetype start;
    IrcCharLook look;
};

void emitLine(QString &out, const QString &text, const std::vector<LookRun> &runs)
{
    // A line that starts plain gets no codes at all until its look first changes.
    IrcCharLook previous; // every line starts from the plain look
    for (size_t r = 0; r < runs.size(); ++r) {
        const qsizetype start = runs[r].start;
        const qsizetype end = r + 1 < runs.size() ? runs[r + 1].start : text.size();
        // A run of no characters emits nothing and leaves previous as it was.
        if (start >= end)
            continue;
        // Codes are written only on a change: runs plain, bold, plain give reset and bold before
        // the second, and a lone reset before the third.
        if (runs[r].look != previous) {
            const QChar next = text[start];
            // after is the null character when the run's first character ends the line.
            const QChar after = start + 1 < text.size() ? text[start + 1] : QChar();
            appendCodes(out, runs[r].look, next, after);
            previous = runs[r].look;
        }
        out += QStringView(text).mid(start, end - start);
    }
}

// ----------------------------------------------------------------------------- regular expressions

const QRegularExpression &nickAddressRegex()
{
    static const QRegularExpression re(
        QStringLiteral(R"( ([^ ]+) \([_a-zA-Z\d\-\.]+@[_a-zA-Z\d\-]+(\.[_a-zA-Z\d\-]+)+\))"));
    return re;
}

const QRegularExpression &angleNickRegex()
{
    // Capture 1 is the text between angle brackets, such as "Bob" from "<Bob> hi".
    static const QRegularExpression re(QStringLiteral("<([^>]+)>"));
    return re;
}

const QRegularExpression &mailRegex()
{
    // A mail address whose host part has at least one dot.
    static const QRegularExpression re(QStringLiteral(R"([_a-zA-Z\d\-\.]+@[_a-zA-Z\d\-]+(\.[_a-zA-Z\d\-]+)+)"));
    return re;
}

const QRegularExpression &webRegex()
{
    static const QRegularExpression re(QStringLiteral(
        R"((?i)((FTP|HTTP|HTTPS)://([~+%\w\d\-]+(:[~+%\w\d\-]+)?@)?|ftp\.|www?\.)([\w]+)([\.\w+]+)([\x21-\x3B\x3D-\x7E]*))"));
    return re;
}

const QRegularExpression &numberRegex()
{
    static const QRegularExpression re(QStringLiteral("[0-9][0-9][0-9][0-9][0-9]+"));
    return re;
}

// Replaces every occurrence of name (ignoring ASCII case) in the open parts of a line. Inserted
// replacements are closed parts: no later search looks into them.
struct LinePart
{
    QString text;
    // True for an inserted replacement, which later searches skip.
    bool replaced;
};

// With name "BOB" and replacement "Person_1", the open part "hi Bob, bob" becomes open "hi ",
// closed "Person_1", open ", ", closed "Person_1"; a later name such as "PERSON" then cannot touch
// the inserted text.
void replaceName(std::vector<LinePart> &parts, const QString &name, const QString &replacement)
{
    std::vector<LinePart> result;
    result.reserve(parts.size());
    for (LinePart &part : parts) {
        if (part.replaced) {
            result.push_back(std::move(part));
            continue;
        }
        qsizetype from = 0;
        for (;;) {
            const qsizetype at = indexOfIgnoringAsciiCase(part.text, name, from);
            if (at < 0)
                break;
            if (at > from)
                result.push_back({part.text.mid(from, at - from), false});
            result.push_back({replacement, true});
            from = at + name.size();
        }
        // Text after the last match stays open; a part that ends in a match leaves no empty piece.
        if (from < part.text.size())
            result.push_back({part.text.mid(from), false});
    }
    parts = std::move(result);
}

// ----------------------------------------------------------------------------- drawing

enum Glyph {
    // The picture of each toolbar button; drawGlyph switches on these values.
    gNumbered, gBorder, gColor, gBold, gUnderline, gLower, gUpper, gAnonymize, gNoWrap, gWrap, gTrim, gSend
};

void drawArrowHead(QPainter &p, QPointF tip, QPointF direction)
{
    // The direction is made unit length, so it must not be zero.
    const QPointF d = direction / std::hypot(direction.x(), direction.y());
    const QPointF n(-d.y(), d.x());
    QPolygonF head;
    // A triangle with its point at tip and its base 4.5 back along the direction, 3 to each side.
    head << tip << tip - d * 4.5 + n * 3.0 << tip - d * 4.5 - n * 3.0;
    // Filled in the pen colour; the brush is reset afterwards so later shapes are drawn unfilled.
    p.setBrush(p.pen().color());
    p.drawPolygon(head);
    p.setBrush(Qt::NoBrush);
}

void drawText(QPainter &p, const QRectF &box, const QString &text, qreal pixelSize, bool bold, bool serif = false)
{
    QFont font(serif ? QStringLiteral("Serif") : QStringLiteral("Sans"));
    font.setStyleHint(serif ? QFont::Serif : QFont::SansSerif);
    font.setPixelSize(static_cast<int>(pixelSize));
    font.setBold(bold);
    p.setFont(font);
    p.drawText(box, Qt::AlignCenter, text);
}

// The picture of one toolbar button, drawn on a 24 x 24 grid.
void drawGlyph(QPainter &p, int glyph, const QColor &ink)
{
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    QPen pen(ink, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    // The ink at 45 percent opacity, for the secondary strokes.
    const QColor soft = QColor::fromRgbF(ink.redF(), ink.greenF(), ink.blueF(), 0.45);
    switch (glyph) {
    case gNumbered:
        for (int i = 0; i < 3; ++i) {
            // Rows at y 5.5, 12 and 18.5; each digit takes a thin pen in the ink, then the
            // round-capped pen is restored for its line.
            const qreal y = 5.5 + i * 6.5;
            p.setPen(ink);
            drawText(p, QRectF(0, y - 4, 8, 8), QString::number(i + 1), 8, true);
            p.setPen(pen);
            p.drawLine(QPointF(10, y), QPointF(21, y));
        }
        break;
    case gBorder:
        p.setPen(QPen(ink, 1.6));
        p.drawRoundedRect(QRectF(3, 4, 18, 16), 1.5, 1.5);
        p.setPen(QPen(soft, 2.0, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(7, 10), QPointF(17, 10));
        p.drawLine(QPointF(7, 14.5), QPointF(14, 14.5));
        break;
    case gColor: {
        drawText(p, QRectF(2, 0, 20, 18), QStringLiteral("A"), 16, true, true);
        const QColor bars[] = {QColor(220, 40, 40), QColor(40, 160, 60), QColor(40, 90, 220)};
        for (int i = 0; i < 3; ++i)
            p.fillRect(QRectF(3 + i * 6, 18.5, 6, 3.5), bars[i]);
        break;
    }
    case gBold:
        drawText(p, QRectF(0, 0, 24, 24), QStringLiteral("B"), 17, true, true);
        break;
    case gUnderline:
        drawText(p, QRectF(0, -2, 24, 22), QStringLiteral("U"), 16, false, true);
        p.setPen(QPen(ink, 1.6));
        p.drawLine(QPointF(6, 20.5), QPointF(18, 20.5));
        break;
    case gLower:
        drawText(p, QRectF(0, 0, 24, 24), QStringLiteral("ab"), 13, true);
        break;
    case gUpper:
        drawText(p, QRectF(0, 0, 24, 24), QStringLiteral("AB"), 12, true);
        break;
    case gAnonymize: {
        // Head and shoulders in the soft ink, without outline.
        p.setPen(Qt::NoPen);
        p.setBrush(soft);
        p.drawEllipse(QPointF(12, 8.5), 5, 5.5);
        QPainterPath body;
        body.moveTo(3.5, 22);
        body.cubicTo(3.5, 15, 20.5, 15, 20.5, 22);
        body.closeSubpath();
        p.drawPath(body);
        // An eye mask over the face.
        p.setBrush(ink);
        p.drawRoundedRect(QRectF(5.5, 6.5, 13, 3.6), 1.6, 1.6);
        p.setBrush(Qt::NoBrush);
        break;
    }
    case gNoWrap:
        // A dashed margin at x 15.5 that both arrows cross.
        p.setPen(QPen(soft, 1.2, Qt::DashLine));
        p.drawLine(QPointF(15.5, 3), QPointF(15.5, 21));
        p.setPen(pen);
        p.drawLine(QPointF(3, 8), QPointF(19, 8));
        drawArrowHead(p, QPointF(22, 8), QPointF(1, 0));
        p.drawLine(QPointF(3, 16), QPointF(19, 16));
        drawArrowHead(p, QPointF(22, 16), QPointF(1, 0));
        break;
    case gWrap: {
        // The margin here is at x 20.5, and the line bends back before reaching it.
        p.setPen(QPen(soft, 1.2, Qt::DashLine));
        p.drawLine(QPointF(20.5, 3), QPointF(20.5, 21));
        p.setPen(pen);
        QPainterPath path;
        path.moveTo(3, 6);
        path.lineTo(13, 6);
        path.cubicTo(19.5, 6, 19.5, 14, 13, 14);
        path.lineTo(11, 14);
        p.drawPath(path);
        drawArrowHead(p, QPointF(8, 14), QPointF(-1, 0));
        p.drawLine(QPointF(3, 20), QPointF(9, 20));
        break;
    }
    case gTrim:
        // Two arrows pointing in at two vertical bars.
        p.drawLine(QPointF(2, 12), QPointF(5.5, 12));
        drawArrowHead(p, QPointF(9, 12), QPointF(1, 0));
        p.drawLine(QPointF(22, 12), QPointF(18.5, 12));
        drawArrowHead(p, QPointF(15, 12), QPointF(-1, 0));
        p.setPen(QPen(ink, 1.6));
        p.drawLine(QPointF(10.5, 5), QPointF(10.5, 19));
        p.drawLine(QPointF(13.5, 5), QPointF(13.5, 19));
        break;
    case gSend: {
        // A fixed blue paper plane, independent of the ink, with a white fold line.
        const QColor accent(36, 120, 210);
        QPolygonF plane;
        plane << QPointF(2.5, 11) << QPointF(21.5, 3) << QPointF(15, 21) << QPointF(11, 13.5);
        p.setPen(QPen(accent.darker(130), 1.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(accent);
        p.drawPolygon(plane);
        p.setPen(QPen(QColor(255, 255, 255, 200), 1.2, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(11, 13.5), QPointF(21.5, 3));
        break;
    }
    }
}

QIcon glyphIcon(int glyph, const QColor &ink)
{
    QIcon icon;
    // Pixmaps of 24 and 48 device pixels with matching device pixel ratios, so the icon stays
    // sharp on high-density screens.
    for (const qreal scale : {1.0, 2.0}) {
        QPixmap pixmap(QSize(24, 24) * scale);
        pixmap.setDevicePixelRatio(scale);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        drawGlyph(p, glyph, ink);
        // The painter must end before the pixmap is added to the icon.
        p.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

// The swatch of a colour-menu item: 20 pixels wide, framed in the menu text colour and filled
// inside the frame with the colour; "no colour" is white with a black cross.
constexpr int kSwatchWidth = 20;
constexpr int kSwatchHeight = 13;

QIcon swatchIcon(int tag, const QColor &frame)
{
    QIcon icon;
    for (const qreal scale : {1.0, 2.0}) {
        QPixmap pixmap(QSize(kSwatchWidth + 2, kSwatchHeight) * scale);
        pixmap.setDevicePixelRatio(scale);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        // The half-pixel offsets put the one-pixel frame on pixel centres; the frame spans x 1.5
        // to 20.5 in a pixmap 22 units wide.
        const QRectF outer(1.5, 0.5, kSwatchWidth - 1, kSwatchHeight - 1);
        const QRectF inner = outer.adjusted(1, 1, -1, -1);
        // The fill lies one unit inside the frame, which is drawn last.
        p.fillRect(inner, tag < 0 ? QColor(Qt::white) : ToQColor(PaletteColor(tag)));
        if (tag < 0) {
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(QPen(Qt::black, 1.0));
            p.drawLine(inner.topLeft(), inner.bottomRight());
            p.drawLine(inner.bottomLeft(), inner.topRight());
            p.setRenderHint(QPainter::Antialiasing, false);
        }
        p.setPen(QPen(frame, 1.0));
        p.drawRect(outer);
        p.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

// Gives the colour menu room for its wide swatches.
class SwatchMenuStyle : public QProxyStyle
{
public:
    int pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const override
    {
        // Menu items reserve 22 pixels of icon width, the full swatch pixmap, instead of the
        // style's usual small icon size.
        if (metric == PM_SmallIconSize)
            return kSwatchWidth + 2;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
};

// The button bar: a soft vertical gradient with a line below.
// The editor takes formatted text only from another Qt text editor (its own copies included);
// anything else, a web page for instance, arrives as plain text in the current format.
class PasteEdit : public QTextEdit
{
public:
    using QTextEdit::QTextEdit;

protected:
    void insertFromMimeData(const QMimeData *source) override
    {
        // Plain text from other sources is inserted with the format at the cursor, so the pasted
        // text takes the look the user has set; a null source or Qt rich text goes to QTextEdit's
        // own handling.
        if (source && source->hasText() && !source->hasFormat(QStringLiteral("application/x-qt-richtext"))) {
            textCursor().insertText(source->text());
            ensureCursorVisible();
            return;
        }
        QTextEdit::insertFromMimeData(source);
    }
};

bool isBold(const QTextCharFormat &format)
{
    // Through LookOfFormat, so the toggles follow the same rule as the conversion to IRC codes.
    return LookOfFormat(format).bold;
}

bool isUnderlined(const QTextCharFormat &format)
{
    return LookOfFormat(format).underline;
}

struct ColourItem
{
    const char *name;
    const char *caption;
    // Palette index, or -1 for no colour.
    int tag;
};

// Menu order: no colour first, then palette indexes 0 to 15.
constexpr ColourItem kColourItems[] = {
    {"None1", "None", -1},     {"White1", "White", 0},   {"Black1", "Black", 1},     {"Navy1", "Navy", 2},
    {"Green1", "Green", 3},    {"Red1", "Red", 4},       {"Maroon1", "Maroon", 5},   {"Purple1", "Purple", 6},
    {"Olive1", "Olive", 7},    {"Yellow1", "Yellow", 8}, {"Lime1", "Lime", 9},       {"Teal1", "Teal", 10},
    {"Aqua1", "Aqua", 11},     {"Blue1", "Blue", 12},    {"Fuchsia1", "Fuchsia", 13}, {"Gray1", "Gray", 14},
    {"Silver1", "Silver", 15},
};

} // namespace

// ================================================================================ conversion

IrcCharLook LookOfFormat(const QTextCharFormat &format)
{
    IrcCharLook look;
    // Any weight above Medium is bold, DemiBold included.
    look.bold = format.fontWeight() > QFont::Medium;
    look.underline = format.fontUnderline();
    // Only an explicit foreground brush gives a colour, so text in the editor's own black keeps
    // the default look and gets no colour code.
    if (format.hasProperty(QTextFormat::ForegroundBrush)) {
        const QBrush brush = format.foreground();
        if (brush.style() != Qt::NoBrush)
            look.colour = FromQColor(brush.color());
    }
    return look;
}

std::string DocumentToIrcCodes(const QTextDocument &document)
{
    // Walks the document's blocks and fragments character by character, gathers one line's text
    // and look runs, and hands each finished line to emitLine; lines are joined by CRLF and the
    // result is encoded as UTF-8.
    QString out;
    QString line;
    std::vector<LookRun> runs;
    bool firstLine = true;
    // CRLF goes before every line but the first, so the text has no trailing break; an empty line
    // is still written, keeping blank lines.
    auto endLine = [&] {
        if (!firstLine)
            out += QStringLiteral("\r\n");
        firstLine = false;
        emitLine(out, line, runs);
        line.clear();
        runs.clear();
    };

    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid())
                continue;
            const IrcCharLook look = LookOfFormat(fragment.charFormat());
            const QString text = fragment.text();
            for (const QChar c : text) {
                if (c == QChar::ObjectReplacementCharacter)
                    continue; // an image or other object has no text to send
                // A line separator inside a block ends a line just as the block's end does.
                if (isLineBreak(c)) {
                    endLine();
                    continue;
                }
                // For "ab" plain followed by "cd" bold the runs are {0, plain} and {2, bold}.
                if (runs.empty() || runs.back().look != look)
                    runs.push_back({line.size(), look});
                line += c;
            }
        }
        // Each block ends a line, so a document of one empty block yields an empty string.
        endLine();
    }
    return fromQ(out);
}

// ================================================================================ text tools

QStringList SplitEditorLines(const QString &text)
{
    // CRLF counts as one break and a final break adds no empty line: "a\nb\n" gives ["a", "b"],
    // "a\n\nb" gives ["a", "", "b"], "\n" gives [""] and "" gives no lines.
    QStringList lines;
    QString current;
    bool pending = false; // a line has begun since the last break
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (isLineBreak(c)) {
            if (c == QLatin1Char('\r') && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n'))
                ++i;
            lines.append(current);
            current.clear();
            pending = false;
        } else {
            current += c;
            pending = true;
        }
    }
    if (pending)
        lines.append(current);
    return lines;
}

QStringList TrimLines(const QStringList &lines)
{
    // Blanks, ASCII controls and DEL are trimmed; blanks beyond ASCII stay.
    auto blankOrControl = [](QChar c) { return c.unicode() <= 0x20 || c.unicode() == 0x7F; };
    QStringList result;
    result.reserve(lines.size());
    for (const QString &line : lines) {
        qsizetype start = 0;
        qsizetype end = line.size();
        while (start < end && blankOrControl(line[start]))
            ++start;
        while (end > start && blankOrControl(line[end - 1]))
            --end;
        result.append(line.mid(start, end - start));
    }
    return result;
}

QStringList UpperCaseLines(const QStringList &lines)
{
    QStringList result;
    result.reserve(lines.size());
    for (const QString &line : lines)
        result.append(upperAscii(line));
    return result;
}

QStringList LowerCaseLines(const QStringList &lines)
{
    QStringList result;
    result.reserve(lines.size());
    for (const QString &line : lines)
        result.append(lowerAscii(line));
    return result;
}

QStringList NumberLines(const QStringList &lines)
{
    // One column for each digit of the line count plus one for ")": with 12 lines the width is 3,
    // so "1)" is padded to "1) " and every text starts in the same column.
    const qsizetype width = QString::number(lines.size()).size() + 1;
    QStringList result;
    result.reserve(lines.size());
    for (qsizetype i = 0; i < lines.size(); ++i)
        result.append((QString::number(i + 1) + QLatin1Char(')')).leftJustified(width) + QLatin1Char(' ') + lines[i]);
    return result;
}

QStringList BorderLines(const QStringList &lines)
{
    // Widths in characters: a letter outside the Basic Multilingual Plane is one, not two.
    std::vector<qsizetype> lengths;
    lengths.reserve(static_cast<size_t>(lines.size()));
    qsizetype width = 0;
    for (const QString &line : lines) {
        lengths.push_back(static_cast<qsizetype>(line.toStdU32String().size()));
        width = std::max(width, lengths.back());
    }
    // For "ab" and "abcd" the width is 4: ".------.", "| ab   |", "| abcd |", "'------'"; an empty
    // list gives just the two rules.
    const QString rule(width + 2, QLatin1Char('-'));
    QStringList result;
    result.reserve(lines.size() + 2);
    result.append(QLatin1Char('.') + rule + QLatin1Char('.'));
    for (qsizetype i = 0; i < lines.size(); ++i)
        result.append(QStringLiteral("| ") + lines[i] + QString(width - lengths[static_cast<size_t>(i)], QLatin1Char(' '))
                      + QStringLiteral(" |"));
    result.append(QLatin1Char('\'') + rule + QLatin1Char('\''));
    return result;
}

QStringList JoinLines(const QStringList &lines)
{
    // Each line is followed by one blank, the last included, and the result is a single line; no
    // lines give one empty line.
    QString joined;
    for (const QString &line : lines) {
        joined += line;
        joined += QLatin1Char(' ');
    }
    return {joined};
}

QStringList WrapLines(const QStringList &lines)
{
    // Widths count code points, so a character outside the Basic Multilingual Plane counts once.
    constexpr size_t kWidth = 50;
    QStringList result;
    for (const QString &line : lines) {
        const std::u32string text = line.toStdU32String();
        size_t start = 0; // the rest of the line begins here
        while (text.size() - start > kWidth) {
            // The last blank at positions 50 down to 2 of the rest ends the cut-off line.
            size_t blank = std::u32string::npos;
            // Positions 50 down to 2 are rest indexes 49 to 1; a blank at index 0 is never a
            // break, which would give an empty line. For a 60-character rest with a blank at index
            // 30, the first 30 characters make a line, the blank is dropped and the rest starts at
            // 31.
            for (size_t p = kWidth; p >= 2; --p)
                if (text[start + p - 1] == U' ') {
                    blank = start + p - 1;
                    break;
                }
            if (blank != std::u32string::npos) {
                result.append(QString::fromStdU32String(text.substr(start, blank - start)));
                start = blank + 1;
            } else {
                // With no blank, the line is cut hard at 50 characters.
                result.append(QString::fromStdU32String(text.substr(start, kWidth)));
                start += kWidth;
            }
        }
        // The remaining 50 or fewer characters always make a line, so an empty input line stays
        // one empty line.
        result.append(QString::fromStdU32String(text.substr(start)));
    }
    return result;
}

QStringList AnonymizeNames(const QStringList &lines)
{
    // Names are gathered in upper case from the last line to the first, each once; within a line
    // the nick-address matches come before the angle-bracket ones.
    QStringList names;
    auto collect = [&names](const QString &line, const QRegularExpression &re) {
        auto it = re.globalMatch(line);
        while (it.hasNext()) {
            const QString name = upperAscii(it.next().captured(1));
            if (!name.isEmpty() && !names.contains(name))
                names.append(name);
        }
    };
    for (qsizetype i = lines.size() - 1; i >= 0; --i) {
        collect(lines[i], nickAddressRegex());
        collect(lines[i], angleNickRegex());
    }
    return names;
}

QStringList AnonymizeLines(const QStringList &lines)
{
    const QStringList names = AnonymizeNames(lines);
    QStringList replacements;
    // The name at index j becomes Person_(j+1), so Person_1 is the first name met in the last
    // line.
    for (qsizetype j = 0; j < names.size(); ++j)
        replacements.append(QStringLiteral("Person_") + QString::number(j + 1));

    QStringList result = lines;
    for (QString &line : result) {
        std::vector<LinePart> parts{{line, false}};
        // Names are replaced from the last index to the first.
        for (qsizetype j = names.size() - 1; j >= 0; --j) {
            // A log that was anonymised before keeps its names.
            if (equalsIgnoringAsciiCase(names[j], replacements[j]))
                continue;
            replaceName(parts, names[j], replacements[j]);
        }
        line.clear();
        for (const LinePart &part : parts)
            line += part.text;
        // Mail addresses, web addresses and long numbers are replaced in that order across the
        // rebuilt line, inserted names included.
        line.replace(mailRegex(), QStringLiteral("user@example.com"));
        line.replace(webRegex(), QStringLiteral("http://xxx.xxx.xxx"));
        line.replace(numberRegex(), QStringLiteral("xxxxx"));
    }
    return result;
}

// ================================================================================ the form

TPastefilter::TPastefilter(const LanguageFile &language, Prompts &prompts, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint
                          | Qt::WindowCloseButtonHint),
      m_language(language), m_prompts(prompts)
{
    // Builds the button bar above the editor, the colour menu and the keyboard shortcuts, connects
    // each control to its handler, then passes the form to TranslateForm.
    setObjectName(QStringLiteral("Pastefilter"));
    setWindowTitle(QStringLiteral("Multiline editor"));
    resize(680, 440);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    buttonPanel = new GradientPanel(this);
    buttonPanel->setObjectName(QStringLiteral("GradientPanel1"));
    // addButton puts buttons into this panel's layout, so the layout must be set before the first
    // addButton call.
    auto *bar = new QHBoxLayout(buttonPanel);
    bar->setContentsMargins(6, 4, 6, 5);
    bar->setSpacing(2);
    layout->addWidget(buttonPanel);

    auto separator = [this, bar] {
        // A sunken vertical line with 4 pixels of space on each side.
        auto *line = new QFrame(buttonPanel);
        line->setFrameShape(QFrame::VLine);
        line->setFrameShadow(QFrame::Sunken);
        line->setFixedHeight(22);
        bar->addSpacing(4);
        bar->addWidget(line);
        bar->addSpacing(4);
    };

    // Buttons appear in the bar in the order of these calls.
    boldButton = addButton("RxSpeedButton6", "Bold", gBold);
    underlineButton = addButton("RxSpeedButton7", "Underline", gUnderline);
    colourButton = addButton("RxSpeedButton5", "Color", gColor);
    separator();
    numberedListButton = addButton("RxSpeedButton1", "Numbered list", gNumbered);
    borderButton = addButton("RxSpeedButton4", "Border", gBorder);
    separator();
    wrapButton = addButton("RxSpeedButton12", "Word wrap", gWrap);
    joinLinesButton = addButton("RxSpeedButton11", "No word wrap", gNoWrap);
    trimButton = addButton("RxSpeedButton13", "Trim", gTrim);
    separator();
    upperCaseButton = addButton("RxSpeedButton9", "Convert to uppercase", gUpper);
    lowerCaseButton = addButton("RxSpeedButton8", "Convert to lowercase", gLower);
    separator();
    anonymizeButton = addButton("RxSpeedButton10", "Anonymize log", gAnonymize);
    // The stretch pushes the send button to the right end.
    bar->addStretch(1);
    sendButton = addButton("RxSpeedButton14", "Send text", gSend);
    sendButton->setText(QStringLiteral("Send text"));
    sendButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    QFont sendFont = sendButton->font();
    sendFont.setBold(true);
    sendButton->setFont(sendFont);

    // Only bold and underline hold a checked state, which applyBold and applyUnderline read and
    // editorSelectionChanged sets.
    boldButton->setCheckable(true);
    underlineButton->setCheckable(true);

    editor = new PasteEdit(this);
    editor->setObjectName(QStringLiteral("memo1"));
    QFont font(QStringLiteral("Courier"));
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    font.setPointSize(10);
    editor->setFont(font);
    // No soft wrapping: each line on screen is one line of the sent text; wrapLines breaks lines
    // for real.
    editor->setLineWrapMode(QTextEdit::NoWrap);
    editor->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    editor->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    editor->setFrameShape(QFrame::NoFrame);
    // The editor's own look stays the plain one whatever the desktop's palette: the colours the
    // user picks are IRC colours, shown on the white that IRC clients mostly use.
    QPalette editorPalette = editor->palette();
    editorPalette.setColor(QPalette::Base, Qt::white);
    editorPalette.setColor(QPalette::Text, Qt::black);
    editor->setPalette(editorPalette);
    layout->addWidget(editor, 1);

    colormenu = new QMenu(this);
    colormenu->setObjectName(QStringLiteral("colormenu"));
    auto *menuStyle = new SwatchMenuStyle;
    // QWidget::setStyle does not take ownership, so the menu as parent deletes the style with it.
    menuStyle->setParent(colormenu);
    colormenu->setStyle(menuStyle);
    const QColor frame = colormenu->palette().color(QPalette::WindowText);
    for (const ColourItem &item : kColourItems) {
        // Each action's swatch is framed in the menu's text colour, and the action carries its
        // tag.
        QAction *action = colormenu->addAction(swatchIcon(item.tag, frame), QString::fromLatin1(item.caption));
        action->setObjectName(QString::fromLatin1(item.name));
        action->setData(item.tag);
        connect(action, &QAction::triggered, this, [this, tag = item.tag] {
            Guarded("colour", [this, tag] { colourSelection(tag); });
        });
    }

    // Each handler runs inside Guarded with a name for the action.
    connect(numberedListButton, &QToolButton::clicked, this, [this] { Guarded("numbered list", [this] { numberLines(); }); });
    connect(borderButton, &QToolButton::clicked, this, [this] { Guarded("border", [this] { borderLines(); }); });
    connect(colourButton, &QToolButton::clicked, this, [this] { Guarded("colour menu", [this] { dropColourMenu(); }); });
    connect(boldButton, &QToolButton::clicked, this, [this] { Guarded("bold", [this] { applyBold(); }); });
    connect(underlineButton, &QToolButton::clicked, this, [this] { Guarded("underline", [this] { applyUnderline(); }); });
    connect(lowerCaseButton, &QToolButton::clicked, this, [this] { Guarded("lower case", [this] { lowerCaseLines(); }); });
    connect(upperCaseButton, &QToolButton::clicked, this, [this] { Guarded("upper case", [this] { upperCaseLines(); }); });
    connect(anonymizeButton, &QToolButton::clicked, this, [this] { Guarded("anonymize", [this] { anonymizeLines(); }); });
    connect(joinLinesButton, &QToolButton::clicked, this, [this] { Guarded("join", [this] { joinLines(); }); });
    connect(wrapButton, &QToolButton::clicked, this, [this] { Guarded("wrap", [this] { wrapLines(); }); });
    connect(trimButton, &QToolButton::clicked, this, [this] { Guarded("trim", [this] { trimLines(); }); });
    connect(sendButton, &QToolButton::clicked, this, [this] { Guarded("send", [this] { sendText(); }); });

    auto followSelection = [this] { Guarded("selection", [this] { editorSelectionChanged(); }); };
    // The toggles are refreshed when the selection, the cursor or the current format changes; the
    // last covers a format change without cursor movement.
    connect(editor, &QTextEdit::selectionChanged, this, followSelection);
    connect(editor, &QTextEdit::cursorPositionChanged, this, followSelection);
    connect(editor, &QTextEdit::currentCharFormatChanged, this, followSelection);

    // Keyboard ways to the toggles and to sending; the editor keeps the focus.
    auto shortcut = [this](QKeySequence keys, QToolButton *button) {
        auto *s = new QShortcut(keys, this);
        // The shortcut clicks the button, so a checkable toggle flips its state before its clicked
        // handler reads it, exactly as with the mouse.
        connect(s, &QShortcut::activated, button, &QToolButton::click);
    };
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_B), boldButton);
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_U), underlineButton);
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_Return), sendButton);
    // Ctrl with Return or with the keypad's Enter both send.
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_Enter), sendButton);

    TranslateForm(this, m_language);
    editor->setFocus();
}

TPastefilter::~TPastefilter() = default;

QToolButton *TPastefilter::addButton(const char *name, const char *hint, int glyph)
{
    auto *button = new QToolButton(buttonPanel);
    button->setObjectName(QString::fromLatin1(name));
    button->setToolTip(QString::fromLatin1(hint));
    button->setAutoRaise(true);
    // NoFocus keeps the focus and the selection in the editor when a button is clicked.
    button->setFocusPolicy(Qt::NoFocus);
    button->setIconSize(QSize(20, 20));
    // The icon is drawn in the dialog's button text colour.
    button->setIcon(glyphIcon(glyph, palette().color(QPalette::ButtonText)));
    buttonPanel->layout()->addWidget(button);
    return button;
}

QStringList TPastefilter::editorLines() const
{
    // The raw text keeps the U+2029 and U+2028 separators, which SplitEditorLines treats as
    // breaks; formatting is dropped, so every text tool leaves plain text.
    return SplitEditorLines(editor->document()->toRawText());
}

void TPastefilter::replaceLines(const QStringList &lines)
{
    // One undo step; the new text carries no formatting.
    QTextCursor cursor(editor->document());
    cursor.beginEditBlock();
    cursor.select(QTextCursor::Document);
    cursor.removeSelectedText();
    // The block's own character format is reset too, so the new text picks up no look left from
    // the removed text.
    cursor.setBlockCharFormat(QTextCharFormat());
    // Each "\n" in the joined text starts a new block, so the lines come back as separate
    // paragraphs.
    cursor.insertText(lines.join(QLatin1Char('\n')), QTextCharFormat());
    cursor.endEditBlock();
    QTextCursor start(editor->document());
    // The cursor goes to the start and the typing format is reset, so new typing is plain.
    editor->setTextCursor(start);
    editor->setCurrentCharFormat(QTextCharFormat());
}

bool TPastefilter::selectionHas(bool (*test)(const QTextCharFormat &)) const
{
    // Without a selection the test is the format for the next typed text. With one, every fragment
    // overlapping the selection must pass: a half-bold selection gives false, and the first
    // failing fragment ends the search.
    const QTextCursor cursor = editor->textCursor();
    if (!cursor.hasSelection())
        return test(editor->currentCharFormat());
    const int start = cursor.selectionStart();
    const int end = cursor.selectionEnd();
    bool any = false;
    for (QTextBlock block = editor->document()->findBlock(start); block.isValid() && block.position() < end;
         block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (fragment.position() + fragment.length() <= start || fragment.position() >= end)
                continue;
            any = true;
            if (!test(fragment.charFormat()))
                return false;
        }
    }
    // A selection that overlaps no fragment falls back to the current format.
    return any || test(editor->currentCharFormat());
}

// ------------------------------------------------------------------------ show and hide

void TPastefilter::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (event->spontaneous())
        return; // the window system restoring the window is no new opening
    // Placed on the screen only on the first opening; later openings keep where the window was.
    if (!m_centred) {
        m_centred = true;
        PlaceOnScreen(this);
    }
    Guarded("show", [this] { FormShow(); });
}

void TPastefilter::hideEvent(QHideEvent *event)
{
    QDialog::hideEvent(event);
    // Only a hide by the program runs FormHide, so a hide from the window system, such as
    // minimising, leaves the text in place.
    if (!event->spontaneous())
        Guarded("hide", [this] { FormHide(); });
}

void TPastefilter::FormShow()
{
    QString text = toQ(PasteText);
    // CRLF must become LF before lone CRs do, or each CRLF would give two breaks.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    editor->clear();
    // The current format is cleared before and after loading, so both the loaded text and what is
    // typed next are plain.
    editor->setCurrentCharFormat(QTextCharFormat());
    editor->setPlainText(text);
    editor->setCurrentCharFormat(QTextCharFormat());
    editor->moveCursor(QTextCursor::Start);
    editor->setFocus();
    editorSelectionChanged();
}

void TPastefilter::FormHide()
{
    // The edited text goes back to PasteText as UTF-8 with IRC codes; the editor is then emptied.
    PasteText = DocumentToIrcCodes(*editor->document());
    editor->clear();
    editor->setCurrentCharFormat(QTextCharFormat());
}

// ------------------------------------------------------------------------ formatting

void TPastefilter::dropColourMenu()
{
    colormenu->popup(colourButton->mapToGlobal(QPoint(0, colourButton->height())));
}

void TPastefilter::colourSelection(int tag)
{
    // A palette colour is merged into the selection or, with none, into the format for the next
    // typed text.
    if (tag >= 0 && tag <= TIrcPalette::High) {
        QTextCharFormat format;
        format.setForeground(ToQColor(PaletteColor(tag)));
        editor->mergeCurrentCharFormat(format);
        return;
    }
    // No colour: the text takes the editor's own text colour again.
    QTextCursor cursor = editor->textCursor();
    if (!cursor.hasSelection()) {
        QTextCharFormat format = editor->currentCharFormat();
        format.clearForeground();
        editor->setCurrentCharFormat(format);
        return;
    }
    const int start = cursor.selectionStart();
    const int end = cursor.selectionEnd();
    // Ranges are collected before any change, since setting formats would change the fragments
    // being walked.
    std::vector<std::pair<std::pair<int, int>, QTextCharFormat>> ranges;
    for (QTextBlock block = editor->document()->findBlock(start); block.isValid() && block.position() < end;
         block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const int from = std::max(start, fragment.position());
            const int to = std::min(end, fragment.position() + fragment.length());
            if (from < to)
                ranges.push_back({{from, to}, fragment.charFormat()});
        }
    }
    cursor.beginEditBlock();
    for (auto &[range, format] : ranges) {
        QTextCursor part(editor->document());
        part.setPosition(range.first);
        part.setPosition(range.second, QTextCursor::KeepAnchor);
        format.clearForeground();
        part.setCharFormat(format);
    }
    cursor.endEditBlock();
    editorSelectionChanged();
}

void TPastefilter::applyBold()
{
    QTextCharFormat format;
    // The click has already flipped the check state, so this applies the new state: Bold or Normal
    // weight for the selection or the next typing.
    format.setFontWeight(boldButton->isChecked() ? QFont::Bold : QFont::Normal);
    editor->mergeCurrentCharFormat(format);
}

void TPastefilter::applyUnderline()
{
    QTextCharFormat format;
    format.setFontUnderline(underlineButton->isChecked());
    editor->mergeCurrentCharFormat(format);
}

void TPastefilter::editorSelectionChanged()
{
    // setChecked does not emit clicked, so refreshing the toggles never changes the text.
    boldButton->setChecked(selectionHas(&isBold));
    underlineButton->setChecked(selectionHas(&isUnderlined));
}

// ------------------------------------------------------------------------ text tools

void TPastefilter::numberLines()
{
    // Each text tool reads the plain lines, transforms them and replaces the whole document in one
    // undo step, dropping all formatting.
    replaceLines(NumberLines(editorLines()));
}

void TPastefilter::borderLines()
{
    replaceLines(BorderLines(editorLines()));
}

void TPastefilter::lowerCaseLines()
{
    replaceLines(LowerCaseLines(editorLines()));
}

void TPastefilter::upperCaseLines()
{
    replaceLines(UpperCaseLines(editorLines()));
}

void TPastefilter::joinLines()
{
    replaceLines(JoinLines(editorLines()));
}

void TPastefilter::wrapLines()
{
    replaceLines(WrapLines(editorLines()));
}

void TPastefilter::trimLines()
{
    replaceLines(TrimLines(editorLines()));
}

void TPastefilter::anonymizeLines()
{
    replaceLines(AnonymizeLines(editorLines()));
    // After anonymizing, a warning titled with the window title shows the translated
    // PasteFilterReplaced text.
    m_prompts.ShowMessage(Prompts::MessageKind::Warning, fromQ(windowTitle()), LangStr(m_language, Text::PasteFilterReplaced));
}

void TPastefilter::sendText()
{
    // Accepting hides the dialog; that non-spontaneous hide runs FormHide, which writes the text
    // back into PasteText.
    accept();
}
