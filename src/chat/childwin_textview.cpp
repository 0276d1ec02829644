// The chat window's text view: adding lines with their time stamp, formatting, highlights and
// links; clicking links, copying a selection, the scroll lock. The view itself (TChatView) keeps
// the lines and draws them.
#include "chat/childwin.h"
#include "server/serverconnection.h"
#include "server/serverwindows.h"
#include "shared/commirc.h"
#include "shared/settingsstore.h"
#include "shared/textcodec.h"
#include "shared/texts.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QPrinter>
#include <QScrollBar>
#include <QTime>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <cstdio>

namespace {

bool IsUpperLetter(char c)
{
    return c >= 'A' && c <= 'Z';
}

// Whether the link pattern can match at all: a mail address needs "@", an address with a scheme
// "://", one without "ftp." or "ww." (in any case). Most lines have none of these, and skip the
// regular expression.
bool MayHoldLink(const std::string &text)
{
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '@')
            return true;
        if (c == ':' && i + 2 < text.size() && text[i + 1] == '/' && text[i + 2] == '/')
            return true;
        if (c == '.' && i >= 2) {
            if (LowerCase(text[i - 1]) == 'w' && LowerCase(text[i - 2]) == 'w')
                return true;
            if (i >= 3 && LowerCase(text[i - 1]) == 'p' && LowerCase(text[i - 2]) == 't' &&
                LowerCase(text[i - 3]) == 'f')
                return true;
        }
    }
    return false;
}

// The window's font as the lines show it: name and size, no style of its own.
QFont PlainFont(const QFont &font)
{
    QFont plain = font;
    plain.setBold(false);
    plain.setItalic(false);
    plain.setUnderline(false);
    plain.setStrikeOut(false);
    return plain;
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
    changed = false;
    if (!MayHoldLink(text))
        return text;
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

bool TMDIChild::ScrollLocked() const
{
    return ScrollLockButton && ScrollLockButton->isChecked();
}

void TMDIChild::BeginUpdate()
{
    ++m_updateDepth;
}

void TMDIChild::EndUpdate()
{
    if (m_updateDepth <= 0)
        return;
    if (--m_updateDepth == 0 && m_followPending)
        m_followTimer->start();
}

void TMDIChild::TakeTextOf(TMDIChild &other)
{
    if (m_closing || &other == this || other.TextView->LineCount() == 0)
        return;
    ScheduleFollow();
    // The lines move with what of them is not logged yet; lines of this window that are not
    // logged stay so only while they and the moved ones are the unlogged end of the view.
    const int moved = other.TextView->LineCount();
    other.TrimUnlogged();
    TrimUnlogged();
    if (other.m_unloggedLines == moved) {
        if (m_unloggedLines == 0)
            m_unloggedSince = other.m_unloggedSince;
        for (const auto &[begin, end] : other.m_notToLog)
            m_notToLog.emplace_back(begin + m_unloggedLines, end + m_unloggedLines);
        m_unloggedLines += moved;
    } else {
        m_unloggedLines = other.m_unloggedLines;
        m_notToLog = std::move(other.m_notToLog);
        m_unloggedSince = other.m_unloggedSince;
    }
    other.m_unloggedLines = 0;
    other.m_notToLog.clear();
    TextView->TakeLinesOf(*other.TextView);
    ThrottlePaint();
}

void TMDIChild::ClearText()
{
    TextView->Clear();
}

std::string TMDIChild::AllText() const
{
    return fromQ(TextView->toPlainText());
}

void TMDIChild::PrintText(QPrinter &printer)
{
    TextView->print(&printer);
}

bool TMDIChild::AtBottom() const
{
    return TextView->AtEnd();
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
    if (m_follow && !ScrollLocked())
        TextView->ScrollToEnd();
}

// A flood of lines repaints the view at most every 40 ms: the first line after a quiet spell
// shows at once; lines that follow within the interval hold the repaint until it ends.
void TMDIChild::ThrottlePaint()
{
    if (!m_paintTimer->isActive()) {
        m_paintTimer->start();
        return;
    }
    for (QWidget *part : {TextView->viewport(), static_cast<QWidget *>(TextView->verticalScrollBar())})
        if (part->updatesEnabled())
            part->setUpdatesEnabled(false);
}

void TMDIChild::PaintTimerTimer()
{
    bool held = false;
    for (QWidget *part : {TextView->viewport(), static_cast<QWidget *>(TextView->verticalScrollBar())}) {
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
    TextView->ScrollToEnd();
    if (m_updateDepth > 0 || m_followPending) {
        // Lines of an open burst are still coming: scroll again after the last.
        m_follow = true;
        m_followPending = true;
        if (m_updateDepth == 0)
            m_followTimer->start();
    }
}

std::string TMDIChild::LineAsShown(const ProfileSettings &profileSettings, const std::string &input, bool preloading,
                                   const QTime *at)
{
    const SettingsStore &settings = *profileSettings.Store();
    const std::string &profile = profileSettings.Name;
    // Only the program marks links: link bytes that came with the text are dropped, and so are
    // the control bytes that the view has no rendering for (they would show as boxes).
    std::string text;
    text.reserve(input.size() + 8);
    for (char c : input)
        if (Shown(c))
            text += c;

    if (!preloading && settings.ReadBool(profile, "TimeStamps", false)) {
        const QTime time = at ? *at : Now().time();
        char stamp[16];
        std::snprintf(stamp, sizeof stamp, "%2.2d:%2.2d ", time.hour(), time.minute());
        text.insert(0, stamp);
    }

    bool hasCodes = false;
    std::string filtered;
    FilterFormatCodes(text, preloading || !settings.ReadBool(profile, "EnableColors", false), hasCodes, filtered);
    return filtered;
}

TColor TMDIChild::HighlightColour(TServerConnection &connection, const std::string &text, TColor colour, bool announce)
{
    const ProfileSettings &profileSettings = connection.Profile;
    const SettingsStore &settings = *profileSettings.Store();
    const std::string &profile = profileSettings.Name;
    TColor lineColour = colour;
    // A highlighted line is announced once, with the first reason found: its balloon and beep
    // come with the others of its burst.
    bool announced = !(announce && settings.ReadBool(profile, "FlashHighLight", false));
    auto highlight = [&](const std::string &reason) {
        lineColour = profileSettings.NamedColor("Highlight");
        if (!std::exchange(announced, true))
            connection.GatherAnnouncement(AnnouncementBurst::Highlight, profileSettings.Lang(Text::HighlightCaption),
                                          reason);
    };
    const std::vector<std::string> entries = SplitCommaText(profileSettings.ReadSetting(profile, "HighLightList"));
    std::string upper;
    if (!entries.empty())
        upper = UpperCase(text);
    for (auto it = entries.rbegin(); it != entries.rend(); ++it)
        if (!it->empty() && upper.find(UpperCase(*it)) != std::string::npos)
            highlight(profileSettings.Lang(Text::MessageContains, *it));

    const std::string &nick = connection.CurrentNick;
    if (!nick.empty() && settings.ReadBool(profile, "HighLightNick", false)) {
        if (upper.empty())
            upper = UpperCase(text);
        const std::string upperNick = UpperCase(nick);
        const size_t at = upper.find(upperNick);
        if (at != std::string::npos) {
            const char before = at == 0 ? ' ' : upper[at - 1];
            const size_t end = at + upperNick.size();
            const char after = end >= upper.size() ? ' ' : upper[end];
            if (!IsUpperLetter(before) && !IsUpperLetter(after))
                highlight(profileSettings.Lang(Text::NickMentioned));
        }
    }
    return lineColour;
}

void TMDIChild::AnnounceActivity(TServerConnection &connection, const std::string &name, bool flashOnActivity)
{
    TServerWindows &ui = connection.Ui;
    if (ui.ApplicationActive() || !flashOnActivity || connection.NewActivity)
        return;
    const ProfileSettings &profile = connection.Profile;
    if (profile.Store()->ReadBool(profile.Name, "ShowBalloonHints", true) && ui.TrayIconVisible() &&
        !ui.ApplicationActive())
        ui.ShowBalloon(profile.Lang(Text::ProgramName), profile.Lang(Text::NewMessageIn, name));
    connection.NewActivity = true;
    ui.PlayBeepSound();
}

void TMDIChild::AddLine(const std::string &input, TColor colour, bool noHighlight, bool noLinks)
{
    if (!m_profile.Store() || m_closing)
        return;
    const std::string text = LineAsShown(m_profile, input, PreloadingLog);
    // The log keeps the line as the view shows it: stamp and codes as displayed, links unmarked.
    LogLine(text);
    ShowLine(text, noHighlight ? colour : HighlightColour(m_connection, text, colour, true), noLinks, true);
}

void TMDIChild::ShowLine(std::string text, TColor lineColour, bool noLinks, bool announce)
{
    if (!m_profile.Store() || m_closing)
        return;
    bool hasLinks = false;
    if (!PreloadingLog && !noLinks)
        text = MarkLinks(text, hasLinks);

    // The font is read for every line; only a changed setting builds a new font.
    UseTextFont(m_profile.Store()->ReadFont(m_profile.Name, FontKey()));

    // New lines never move the user's selection, nor the view when it is scrolled up or locked.
    ScheduleFollow();
    const qint64 start = TextView->AppendLine(text, lineColour);
    if (hasLinks)
        RecordLinks(text, lineColour, start);
    ThrottlePaint();

    if (!IsActiveForm() || ScrollLocked())
        SetActivity(true);
    else
        SetActivity(false);

    if (announce)
        AnnounceActivity(m_connection, WindowName, FlashOnActivity);
}

void TMDIChild::UseTextFont(const FontSpec &spec)
{
    if (spec == m_fontSpec && m_fontSpecRead)
        return;
    m_fontSpec = spec;
    m_fontSpecRead = true;
    stdfont = ToQFont(spec);
    // The whole view shows it, by name and size (the lines of a view share one font).
    const QFont plain = PlainFont(stdfont);
    if (!(plain == TextView->font()))
        TextView->setFont(plain);
}

// The links of a new line go into the ring of the last ten drawn, with their view positions.
void TMDIChild::RecordLinks(const std::string &text, TColor lineColour, qint64 start)
{
    std::vector<TTextRun> runs;
    ParseLineRuns(text, lineColour, runs);
    qint64 position = start;
    TLinkRecord *slot = nullptr;
    auto close = [&] {
        if (!slot)
            return;
        slot->EndPos = position;
        slot = nullptr;
        LinkIndex = LinkIndex >= 10 || LinkIndex < 1 ? 1 : LinkIndex + 1;
    };
    for (const TTextRun &run : runs) {
        if (!(run.flags & TTextRun::Link) || (run.flags & TTextRun::LinkStart))
            close();
        if (run.flags & TTextRun::LinkStart) {
            slot = &Links[(LinkIndex >= 1 && LinkIndex <= 10 ? LinkIndex : 1) - 1];
            slot->StartPos = position;
            slot->Url.clear();
        }
        if (slot)
            slot->Url.append(text, run.offset, run.length);
        position += static_cast<qint64>(DecodedLength(text.data() + run.offset, run.length));
    }
    close();
}

std::string TMDIChild::LinkAt(qint64 position) const
{
    return TextView->LinkAt(position);
}

void TMDIChild::TextViewMouseMove(const QPoint &pos)
{
    const bool overLink = !TextView->anchorAt(pos).isEmpty();
    if (overLink != m_handCursor) {
        m_handCursor = overLink;
        TextView->viewport()->setCursor(overLink ? Qt::PointingHandCursor : Qt::IBeamCursor);
    }
}

void TMDIChild::LinkClick(const QPoint &pos, Qt::MouseButton button)
{
    // A link opens on a click (press and release on the same link), not at the end of a drag
    // that selected text.
    const QString href = TextView->anchorAt(pos);
    if (button == Qt::LeftButton && !href.isEmpty() && href == m_pressAnchor && !TextView->HasSelection() && OpenLink)
        OpenLink(fromQ(href));
    m_pressAnchor.clear();

    if (TextView->HasSelection()) {
        QApplication::clipboard()->setText(TextView->SelectedText());
        TextView->ClearSelection();
    }
    InputLine->setFocus();
}

void TMDIChild::TextViewSelectionChange()
{
    // A selection does not pause the server socket: reading stops long enough for the server
    // to drop the connection. New lines leave the selection as the user made it.
}

void TMDIChild::ScrollLockClick()
{
    if (!ScrollLocked()) {
        ScrollToEnd();
        SetActivity(false);
    }
}
