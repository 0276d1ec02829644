// The chat window's text view: adding lines with their time stamp, formatting, highlights and
// links; clicking links, copying a selection, the scroll lock.
#include "app/mainform.h"
#include "chat/childwin.h"
#include "shared/commirc.h"
#include "shared/settingsstore.h"
#include "shared/textcodec.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTime>
#include <QTimer>
#include <QToolButton>
#include <cstdio>

namespace {

constexpr TColor LinkColour = 0xFF0000; // blue

bool IsUpperLetter(char c)
{
    return c >= 'A' && c <= 'Z';
}

// The look of a line with no formatting applied: the window's font name and size, no style,
// the line colour.
QTextCharFormat PlainFormat(const QFont &font, TColor colour)
{
    QTextCharFormat format;
    format.setFontFamilies({font.family()});
    if (font.pointSizeF() > 0)
        format.setFontPointSize(font.pointSizeF());
    format.setFontWeight(QFont::Normal);
    format.setFontItalic(false);
    format.setFontUnderline(false);
    format.setFontStrikeOut(false);
    format.setForeground(ToQColor(colour));
    return format;
}

// Whether a byte of incoming text goes into the view: every byte from the blank up except DEL, the
// tab, and the formatting codes that the view renders or drops itself (bold, colour, reset,
// underline, reverse, 0x11). Link marks (0x04, 0x05) are the program's own.
bool Shown(char c)
{
    const unsigned char b = static_cast<unsigned char>(c);
    if (b >= 0x20)
        return b != 0x7F;
    switch (b) {
    case '\t': case 0x02: case 0x03: case 0x0F: case 0x1F: case 0x16: case 0x11:
        return true;
    default:
        return false;
    }
}

} // namespace

std::string TMDIChild::MarkLinks(const std::string &text, bool &changed) const
{
    // Each byte is one character here, so match positions are byte positions; \w and \d
    // match ASCII only, and bytes above 126 end an address.
    const QString subject = QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
    std::string result;
    size_t position = 0;
    QRegularExpressionMatchIterator it = LinkRegex.globalMatch(subject);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        const size_t start = static_cast<size_t>(match.capturedStart());
        const size_t length = static_cast<size_t>(match.capturedLength());
        if (length == 0 || start < position)
            continue;
        result.append(text, position, start - position);
        result += '\x04';
        result.append(text, start, length);
        result += '\x05';
        position = start + length;
    }
    if (position == 0 && result.empty()) {
        changed = false;
        return text;
    }
    result.append(text, position, std::string::npos);
    changed = result != text;
    return result;
}

std::string TMDIChild::CompleteLinkAddress(const std::string &url)
{
    const std::string upper = UpperCase(url);
    if (upper.starts_with("HTTP://") || upper.starts_with("FTP://") || upper.starts_with("HTTPS://"))
        return url;
    if (upper.starts_with("WWW"))
        return "HTTP://" + url;
    if (upper.starts_with("FTP"))
        return "FTP://" + url;
    return "MAILTO:" + url;
}

bool TMDIChild::ScrollLocked() const
{
    return SpeedButton1 && SpeedButton1->isChecked();
}

void TMDIChild::BeginUpdate()
{
    if (m_updateDepth++ == 0)
        m_append.beginEditBlock();
}

void TMDIChild::EndUpdate()
{
    if (m_updateDepth <= 0)
        return;
    if (--m_updateDepth == 0) {
        m_append.endEditBlock();
        if (m_followPending)
            m_followTimer->start();
    }
}

void TMDIChild::AppendTextOf(const TMDIChild &other)
{
    if (m_closing || !other.m_hasLines || &other == this)
        return;
    ScheduleFollow();
    if (m_updateDepth == 0)
        m_append.beginEditBlock();
    if (!m_append.atEnd())
        m_append.movePosition(QTextCursor::End);
    if (m_hasLines)
        m_append.insertBlock();
    m_append.insertFragment(QTextDocumentFragment(other.Memo1->document()));
    m_hasLines = true;
    if (m_updateDepth == 0)
        m_append.endEditBlock();
    ThrottlePaint();
}

void TMDIChild::ClearText()
{
    Memo1->clear();
    m_hasLines = false;
}

void TMDIChild::PrintText(QPrinter &printer)
{
    Memo1->print(&printer);
}

bool TMDIChild::AtBottom() const
{
    const QScrollBar *bar = Memo1->verticalScrollBar();
    return bar->value() >= bar->maximum();
}

// New lines keep the view at its end only when it was there before they came and the scroll
// lock is off; the scroll itself waits for the event loop, so a burst scrolls once.
void TMDIChild::ScheduleFollow()
{
    if (m_followPending)
        return;
    m_follow = !ScrollLocked() && AtBottom();
    m_followPending = true;
    if (m_updateDepth == 0)
        m_followTimer->start();
}

void TMDIChild::FollowEnd()
{
    if (m_updateDepth > 0)
        return; // EndUpdate starts the timer again
    m_followPending = false;
    if (m_follow && !ScrollLocked()) {
        QScrollBar *bar = Memo1->verticalScrollBar();
        bar->setValue(bar->maximum());
    }
}

// A flood of lines repaints the view at most every 40 ms: the first line after a quiet spell
// shows at once; lines that follow within the interval hold the repaint until it ends.
void TMDIChild::ThrottlePaint()
{
    if (!m_paintTimer->isActive()) {
        m_paintTimer->start();
        return;
    }
    for (QWidget *part : {Memo1->viewport(), static_cast<QWidget *>(Memo1->verticalScrollBar())})
        if (part->updatesEnabled())
            part->setUpdatesEnabled(false);
}

void TMDIChild::PaintTimerTimer()
{
    bool held = false;
    for (QWidget *part : {Memo1->viewport(), static_cast<QWidget *>(Memo1->verticalScrollBar())}) {
        if (!part->updatesEnabled()) {
            part->setUpdatesEnabled(true); // repaints it whole
            held = true;
        }
    }
    if (held)
        m_paintTimer->start();
}

void TMDIChild::ScrollToEnd()
{
    Memo1->horizontalScrollBar()->setValue(Memo1->horizontalScrollBar()->minimum());
    QScrollBar *bar = Memo1->verticalScrollBar();
    bar->setValue(bar->maximum());
    if (m_updateDepth > 0 || m_followPending) {
        // The lines of an open burst are not laid out yet: scroll again once they are.
        m_follow = true;
        m_followPending = true;
        if (m_updateDepth == 0)
            m_followTimer->start();
    }
}

void TMDIChild::AddLine(const std::string &input, TColor colour, bool noHighlight, bool noLinks)
{
    if (!m_main->Settings || m_closing)
        return;
    const SettingsStore &settings = *m_main->Settings;
    const std::string &profile = m_main->ProfileName;

    // Only the program marks links: link bytes that came with the text are dropped, and so are
    // the control bytes that the view has no rendering for (they would show as boxes).
    std::string text;
    text.reserve(input.size() + 8);
    for (char c : input)
        if (Shown(c))
            text += c;

    if (!PreloadingLog && settings.ReadBool(profile, "TimeStamps", false)) {
        const QTime now = QTime::currentTime();
        char stamp[16];
        std::snprintf(stamp, sizeof stamp, "%2.2d:%2.2d ", now.hour(), now.minute());
        text.insert(0, stamp);
    }

    bool hasCodes = false;
    {
        std::string filtered;
        FilterFormatCodes(text, PreloadingLog || !settings.ReadBool(profile, "EnableColors", false), hasCodes, filtered);
        text.swap(filtered);
    }
    // The log keeps the line as the view shows it: stamp and codes as displayed, links unmarked.
    LogLine(text);

    TColor lineColour = colour;
    if (!noHighlight) {
        const bool flash = settings.ReadBool(profile, "FlashHighLight", false);
        const std::vector<std::string> entries = SplitCommaText(m_main->ReadSetting(profile, "HighLightList"));
        std::string upper;
        if (!entries.empty())
            upper = UpperCase(text);
        for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
            if (it->empty() || upper.find(UpperCase(*it)) == std::string::npos)
                continue;
            lineColour = m_main->NamedColor("Highlight");
            if (flash && !m_main->ApplicationActive()) {
                m_main->NewActivity = true;
                m_main->PlayBeepSound();
                if (settings.ReadBool(profile, "ShowBalloonHints", true) && m_main->TrayIconVisible() &&
                    !m_main->ApplicationActive())
                    m_main->ShowBalloon(m_main->Lang(162), m_main->Lang(163, *it));
            }
        }

        const std::string &nick = m_main->CurrentNick;
        if (!nick.empty() && settings.ReadBool(profile, "HighLightNick", false)) {
            if (upper.empty())
                upper = UpperCase(text);
            const std::string upperNick = UpperCase(nick);
            const size_t at = upper.find(upperNick);
            if (at != std::string::npos) {
                const char before = at == 0 ? ' ' : upper[at - 1];
                const size_t end = at + upperNick.size();
                const char after = end >= upper.size() ? ' ' : upper[end];
                if (!IsUpperLetter(before) && !IsUpperLetter(after)) {
                    lineColour = m_main->NamedColor("Highlight");
                    if (flash && !m_main->ApplicationActive()) {
                        if (settings.ReadBool(profile, "ShowBalloonHints", true) && m_main->TrayIconVisible() &&
                            !m_main->ApplicationActive())
                            m_main->ShowBalloon(m_main->Lang(162), m_main->Lang(164));
                        m_main->NewActivity = true;
                        m_main->PlayBeepSound();
                    }
                }
            }
        }
    }

    bool hasLinks = false;
    if (!PreloadingLog && !noLinks)
        text = MarkLinks(text, hasLinks);

    // The font is read for every line; only a changed setting builds a new font.
    const FontSpec spec = settings.ReadFont(profile, FontKey());
    if (!(spec == m_fontSpec) || !m_fontSpecRead) {
        m_fontSpec = spec;
        m_fontSpecRead = true;
        stdfont = ToQFont(spec);
    }
    const QTextCharFormat base = PlainFormat(stdfont, lineColour);

    // New text goes in through a cursor of its own at the end: the user's selection and (when
    // scrolled up or locked) the view's position stay as they are.
    ScheduleFollow();
    const QTextCursor viewCursor = Memo1->textCursor();
    const bool hadSelection = viewCursor.hasSelection();
    const int selectionAnchor = viewCursor.anchor(), selectionPosition = viewCursor.position();
    // One edit block per line at least: the cursor then needs no layout of the line while it
    // inserts, and the view lays the line out once, when it is shown.
    if (m_updateDepth == 0)
        m_append.beginEditBlock();
    if (!m_append.atEnd())
        m_append.movePosition(QTextCursor::End);
    if (m_hasLines)
        m_append.insertBlock(QTextBlockFormat(), base);
    m_hasLines = true;

    if (!hasCodes && !hasLinks) {
        m_append.insertText(toQ(text), base);
    } else {
        QTextCharFormat format = base;
        bool bold = false, underline = false;
        bool inLink = false;
        QTextCharFormat saved;
        bool savedBold = false, savedUnderline = false;
        std::string run;
        const QString latin = QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
        auto flush = [&] {
            if (!run.empty()) {
                m_append.insertText(toQ(run), format);
                run.clear();
            }
        };
        TLinkRecord *slot = nullptr;
        size_t i = 0;
        while (i < text.size()) {
            const unsigned char c = static_cast<unsigned char>(text[i]);
            switch (c) {
            case 0x02:
                flush();
                bold = !bold;
                format.setFontWeight(bold ? QFont::Bold : QFont::Normal);
                ++i;
                break;
            case 0x1F:
                flush();
                underline = !underline;
                format.setFontUnderline(underline);
                ++i;
                break;
            case 0x16:
            case 0x11:
                ++i;
                break;
            case 0x0F:
                flush();
                format = base;
                bold = underline = false;
                if (inLink) {
                    format.setAnchor(true);
                    format.setAnchorHref(saved.anchorHref());
                }
                ++i;
                break;
            case 0x03: {
                flush();
                const QRegularExpressionMatch match = ColorCodeRegex.match(
                    latin, static_cast<qsizetype>(i), QRegularExpression::NormalMatch,
                    QRegularExpression::AnchorAtOffsetMatchOption);
                const size_t length = match.hasMatch() ? static_cast<size_t>(match.capturedLength(1)) : 1;
                const QString number = match.captured(2);
                format.setForeground(ToQColor(number.isEmpty() ? lineColour : PaletteColor(number.toInt())));
                i += std::max<size_t>(length, 1);
                break;
            }
            case 0x04: {
                flush();
                const size_t end = text.find('\x05', i + 1);
                const std::string url = text.substr(i + 1, end == std::string::npos ? std::string::npos : end - i - 1);
                inLink = true;
                saved = format;
                savedBold = bold;
                savedUnderline = underline;
                format.setForeground(ToQColor(LinkColour));
                format.setFontUnderline(true);
                format.setAnchor(true);
                format.setAnchorHref(toQ(CompleteLinkAddress(url)));
                slot = &Links[(LinkIndex >= 1 && LinkIndex <= 10 ? LinkIndex : 1) - 1];
                slot->StartPos = m_append.position();
                slot->Url.clear();
                ++i;
                break;
            }
            case 0x05:
                flush();
                if (inLink) {
                    inLink = false;
                    format = saved;
                    bold = savedBold;
                    underline = savedUnderline;
                    if (slot)
                        slot->EndPos = m_append.position();
                    slot = nullptr;
                    LinkIndex = LinkIndex >= 10 || LinkIndex < 1 ? 1 : LinkIndex + 1;
                }
                ++i;
                break;
            default:
                run += static_cast<char>(c);
                if (inLink && slot)
                    slot->Url += static_cast<char>(c);
                ++i;
                break;
            }
        }
        flush();
    }
    if (m_updateDepth == 0)
        m_append.endEditBlock();
    ThrottlePaint();

    // A selection that reached the end would grow with the new text: put it back as it was.
    if (hadSelection) {
        const QTextCursor now = Memo1->textCursor();
        if (now.anchor() != selectionAnchor || now.position() != selectionPosition) {
            QScrollBar *v = Memo1->verticalScrollBar();
            QScrollBar *h = Memo1->horizontalScrollBar();
            const int vValue = v->value(), hValue = h->value();
            QTextCursor restored(Memo1->document());
            restored.setPosition(selectionAnchor);
            restored.setPosition(selectionPosition, QTextCursor::KeepAnchor);
            Memo1->setTextCursor(restored);
            v->setValue(vValue);
            h->setValue(hValue);
        }
    }

    if (!IsActiveForm() || ScrollLocked())
        SetActivity(true);
    else
        SetActivity(false);

    if (!m_main->ApplicationActive() && FlashOnActivity && !m_main->NewActivity) {
        if (settings.ReadBool(profile, "ShowBalloonHints", true) && m_main->TrayIconVisible() &&
            !m_main->ApplicationActive())
            m_main->ShowBalloon(m_main->Lang(165), m_main->Lang(167, WindowName));
        m_main->NewActivity = true;
        m_main->PlayBeepSound();
    }
}

std::string TMDIChild::LinkAt(int position) const
{
    const QTextBlock block = Memo1->document()->findBlock(position);
    if (!block.isValid())
        return {};
    for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        if (fragment.isValid() && fragment.contains(position)) {
            const QTextCharFormat format = fragment.charFormat();
            return format.isAnchor() ? fromQ(format.anchorHref()) : std::string();
        }
    }
    return {};
}

void TMDIChild::Memo1MouseMove(const QPoint &pos)
{
    const bool overLink = !Memo1->anchorAt(pos).isEmpty();
    if (overLink != m_handCursor) {
        m_handCursor = overLink;
        Memo1->viewport()->setCursor(overLink ? Qt::PointingHandCursor : Qt::IBeamCursor);
    }
}

void TMDIChild::LinkClick(const QPoint &pos, Qt::MouseButton button)
{
    QTextCursor cursor = Memo1->textCursor();
    // A link opens on a click (press and release on the same link), not at the end of a drag
    // that selected text.
    const QString href = Memo1->anchorAt(pos);
    if (button == Qt::LeftButton && !href.isEmpty() && href == m_pressAnchor && !cursor.hasSelection() && OpenLink)
        OpenLink(fromQ(href));
    m_pressAnchor.clear();

    if (cursor.hasSelection()) {
        QString selected = cursor.selectedText();
        selected.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
        selected.replace(QChar::LineSeparator, QLatin1Char('\n'));
        QApplication::clipboard()->setText(selected);
        cursor.clearSelection();
        Memo1->setTextCursor(cursor);
    }
    edit1->setFocus();
}

void TMDIChild::Memo1SelectionChange()
{
    // A selection does not pause the server socket: reading stops long enough for the server
    // to drop the connection. New lines go in through a cursor of their own and leave the
    // selection as the user made it.
}

void TMDIChild::SpeedButton1Click()
{
    if (!ScrollLocked()) {
        ScrollToEnd();
        SetActivity(false);
    }
}
