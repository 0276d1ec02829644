#include "chat/chatview.h"

#include "shared/commirc.h"
#include "shared/textcodec.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QScrollBar>
#include <QTextLine>
#include <QWheelEvent>
#include <QtMath>
#include <algorithm>
#include <cstring>
#include <utility>

namespace {

// The room left free around the text, as a text document leaves it.
constexpr int Margin = 4;
// The lines' bytes go into blocks that start at FirstBlockSize and double up to BlockSize, so a
// view of a few lines costs little; a line of more than an eighth of BlockSize gets a block of its
// own.
constexpr size_t FirstBlockSize = 512;
constexpr size_t BlockSize = 64 * 1024;

// Layouts of lines that are neither on screen nor in the last page are dropped once there are
// more than this many.
constexpr size_t KeptLayouts = 300;

// What a laid-out line costs in memory, about (as measured for Qt's text layouts): a fixed part,
// a part for each character and one for each row.
size_t LayoutCostOf(const QTextLayout &layout)
{
    return 2600 + 38 * static_cast<size_t>(layout.text().size()) + 80 * static_cast<size_t>(layout.lineCount());
}

const QEvent::Type RangeEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

bool IsWordCharacter(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_');
}

} // namespace

std::string CompleteLinkAddress(const std::string &url)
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

void ParseLineRuns(std::string_view bytes, TColor lineColour, std::vector<TTextRun> &runs)
{
    runs.clear();
    TColor colour = lineColour;
    bool bold = false, underline = false, link = false, linkStart = false;
    // What the end of a link goes back to.
    TColor savedColour = lineColour;
    bool savedBold = false, savedUnderline = false;
    const size_t n = bytes.size();
    size_t textStart = 0;
    auto flush = [&](size_t end) {
        if (end <= textStart)
            return;
        uint8_t flags = 0;
        if (bold)
            flags |= TTextRun::Bold;
        if (underline)
            flags |= TTextRun::Underline;
        if (link)
            flags |= TTextRun::Link;
        if (linkStart)
            flags |= TTextRun::LinkStart;
        runs.push_back({static_cast<uint32_t>(textStart), static_cast<uint32_t>(end - textStart), colour, flags});
        linkStart = false;
    };
    size_t i = 0;
    while (i < n) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c >= 0x20 || c == '\t') {
            ++i;
            continue;
        }
        flush(i);
        size_t next = i + 1;
        switch (c) {
        case 0x02:
            bold = !bold;
            break;
        case 0x1F:
            underline = !underline;
            break;
        case 0x0F:
            colour = lineColour;
            bold = underline = false;
            break;
        case 0x03: {
            // Up to two digits of foreground, then a "," and up to two digits of background,
            // which is not shown. Without a foreground the line colour comes back.
            size_t j = i + 1;
            int number = -1;
            if (j < n && IsAsciiDigit(bytes[j])) {
                number = bytes[j++] - '0';
                if (j < n && IsAsciiDigit(bytes[j]))
                    number = number * 10 + (bytes[j++] - '0');
            }
            if (j + 1 < n && bytes[j] == ',' && IsAsciiDigit(bytes[j + 1])) {
                j += 2;
                if (j < n && IsAsciiDigit(bytes[j]))
                    ++j;
            }
            colour = number < 0 ? lineColour : PaletteColor(number);
            next = j;
            break;
        }
        case 0x04:
            savedColour = colour;
            savedBold = bold;
            savedUnderline = underline;
            colour = LinkColour;
            underline = true;
            link = linkStart = true;
            break;
        case 0x05:
            if (link) {
                colour = savedColour;
                bold = savedBold;
                underline = savedUnderline;
                link = linkStart = false;
            }
            break;
        default:
            break; // 0x11, 0x16 and the other control bytes are not shown
        }
        i = next;
        textStart = i;
    }
    flush(n);
}

// ---------------------------------------------------------------- the lines

TChatView::TChatView(QWidget *parent) : QAbstractScrollArea(parent)
{
    m_option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::ClickFocus);
    viewport()->setCursor(Qt::IBeamCursor);
    verticalScrollBar()->setSingleStep(1);
    verticalScrollBar()->setRange(0, 0);
    connect(verticalScrollBar(), &QAbstractSlider::actionTriggered, this, &TChatView::ScrollAction);
    TChatViewAccount::Shared().Join(*this);
}

TChatView::~TChatView()
{
    DropLayouts();
    TChatViewAccount &account = TChatViewAccount::Shared();
    account.Remove(Cost());
    account.Leave(*this);
}

void TChatView::SetLogRoom(size_t bytes)
{
    m_maxLines = MaxKeptLines + bytes;
    m_maxBytes = MaxKeptBytes + bytes;
}

const char *TChatView::Store(std::string_view bytes)
{
    if (bytes.empty())
        return nullptr;
    if (bytes.size() > BlockSize / 8) {
        // A long line gets a block of its own; the shared block stays open for the next lines.
        m_blocks.emplace_back(new char[bytes.size()]);
        std::memcpy(m_blocks.back().get(), bytes.data(), bytes.size());
        return m_blocks.back().get();
    }
    if (!m_block || m_blockUsed + bytes.size() > m_blockSize) {
        m_blockSize = std::max(std::clamp(m_blockSize * 2, FirstBlockSize, BlockSize), bytes.size());
        m_blocks.emplace_back(new char[m_blockSize]);
        m_block = m_blocks.back().get();
        m_blockUsed = 0;
    }
    char *at = m_block + m_blockUsed;
    std::memcpy(at, bytes.data(), bytes.size());
    m_blockUsed += bytes.size();
    return at;
}

qint64 TChatView::AppendLine(std::string_view bytes, TColor colour)
{
    // Printable ASCII shows byte for byte; anything else is measured through its runs.
    bool plain = true;
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b >= 0x80) {
            plain = false;
            break;
        }
    }
    qint64 length = 0;
    if (plain) {
        length = static_cast<qint64>(bytes.size());
    } else {
        ParseLineRuns(bytes, colour, m_runs);
        for (const TTextRun &run : m_runs)
            length += static_cast<qint64>(DecodedLength(bytes.data() + run.offset, run.length));
    }
    const qint64 start = m_lines.empty() ? 0 : m_end + 1;
    m_lines.push_back({Store(bytes), static_cast<uint32_t>(bytes.size()), colour, start});
    m_keptBytes += bytes.size();
    m_end = start + length;
    if (m_lines.size() > m_maxLines || m_keptBytes > m_maxBytes)
        DropOldestLines();
    TChatViewAccount::Shared().Add(bytes.size() + LineCost);
    m_atEnd = false; // until the view is scrolled to its end again
    RequestRange();
    // The new line is never dropped; its position counts from the first line kept.
    return m_lines.back().start;
}

void TChatView::TakeLinesOf(TChatView &other)
{
    if (&other == this || other.m_lines.empty())
        return;
    // The lines keep their bytes where they are: the blocks that hold them become this view's.
    const size_t moved = other.Cost();
    const qint64 shift = m_lines.empty() ? 0 : m_end + 1;
    m_lines.reserve(m_lines.size() + other.m_lines.size());
    for (const Line &line : other.m_lines)
        m_lines.push_back({line.bytes, line.size, line.colour, line.start + shift});
    for (std::unique_ptr<char[]> &block : other.m_blocks)
        m_blocks.push_back(std::move(block));
    m_keptBytes += other.m_keptBytes;
    m_end = shift + other.m_end;
    other.m_block = nullptr; // its blocks are gone: its next line starts a new one
    other.Clear();                         // its lines leave the account with it ...
    TChatViewAccount::Shared().Add(moved); // ... and come back with this view
    if (m_lines.size() > m_maxLines || m_keptBytes > m_maxBytes)
        DropOldestLines();
    m_atEnd = false;
    RequestRange();
}

void TChatView::DropOldestLines()
{
    size_t drop = 0;
    size_t bytes = m_keptBytes;
    while (drop + 1 < m_lines.size() && (m_lines.size() - drop > m_maxLines / 4 * 3 || bytes > m_maxBytes / 4 * 3))
        bytes -= m_lines[drop++].size;
    DropFirstLines(static_cast<int>(drop));
}

void TChatView::DropDownTo(size_t level)
{
    size_t drop = 0;
    size_t cost = Cost();
    while (drop + 1 < m_lines.size() && cost > level)
        cost -= m_lines[drop++].size + LineCost;
    DropFirstLines(static_cast<int>(drop));
}

void TChatView::Clear()
{
    const bool hadSelection = HasSelection();
    TChatViewAccount::Shared().Remove(Cost());
    m_lines.clear();
    m_lines.shrink_to_fit();
    m_blocks.clear();
    m_block = nullptr;
    m_blockUsed = m_blockSize = 0;
    m_keptBytes = 0;
    m_end = 0;
    m_anchor = m_position = 0;
    DropLayouts();
    m_rangeLines = 0;
    m_lastShown = -1;
    m_top = m_topRow = m_endLine = m_endRow = 0;
    m_atEnd = true;
    verticalScrollBar()->setRange(0, 0);
    m_rangeDirty = false;
    viewport()->update();
    if (hadSelection)
        Q_EMIT selectionChanged();
}

void TChatView::DropFirstLines(int count)
{
    if (count <= 0)
        return;
    if (count >= LineCount()) {
        Clear();
        return;
    }
    const qint64 shift = m_lines[static_cast<size_t>(count)].start;
    // The kept lines' bytes move into new blocks, so the old blocks go whole.
    std::vector<Line> kept(m_lines.begin() + count, m_lines.end());
    const std::vector<std::unique_ptr<char[]>> old = std::move(m_blocks);
    m_blocks.clear();
    m_block = nullptr;
    m_blockUsed = m_blockSize = 0;
    size_t dropped = 0;
    for (auto line = m_lines.begin(); line != m_lines.begin() + count; ++line)
        dropped += line->size;
    m_keptBytes -= dropped;
    TChatViewAccount::Shared().Remove(dropped + static_cast<size_t>(count) * LineCost);
    for (Line &line : kept) {
        line.bytes = Store(std::string_view(line.bytes ? line.bytes : "", line.size));
        line.start -= shift;
    }
    m_lines = std::move(kept);
    m_end -= shift;

    const bool clipped = HasSelection() && std::min(m_anchor, m_position) < shift;
    m_anchor = std::max<qint64>(m_anchor - shift, 0);
    m_position = std::max<qint64>(m_position - shift, 0);

    DropLayouts();
    m_lastShown = -1;
    m_rangeLines = std::max(m_rangeLines - count, 0);
    if (m_top >= count) {
        m_top -= count;
    } else {
        m_top = 0;
        m_topRow = 0;
    }
    m_endLine = std::max(m_endLine - count, m_top);
    // The value first (the top is never below the end), then the range, so neither is clamped.
    verticalScrollBar()->setValue(m_top);
    verticalScrollBar()->setRange(0, m_endLine);
    RequestRange();
    viewport()->update();
    if (clipped)
        Q_EMIT selectionChanged();
}

// ---------------------------------------------------------------- the bound over all views

TChatViewAccount &TChatViewAccount::Shared()
{
    static_assert(sizeof(TChatView::Line) <= TChatView::LineCost);
    static TChatViewAccount account;
    return account;
}

void TChatViewAccount::SetBound(size_t bound)
{
    m_bound = bound;
    if (m_total > m_bound)
        Sweep();
}

void TChatViewAccount::Join(TChatView &view)
{
    view.m_accountSlot = m_views.size();
    m_views.push_back(&view);
}

void TChatViewAccount::Leave(TChatView &view)
{
    TChatView *last = m_views.back();
    m_views[view.m_accountSlot] = last;
    last->m_accountSlot = view.m_accountSlot;
    m_views.pop_back();
}

void TChatViewAccount::Add(size_t cost)
{
    m_total += cost;
    if (m_total > m_bound)
        Sweep();
}

void TChatViewAccount::SetLayoutBound(size_t bound)
{
    m_layoutBound = m_layoutLimit = bound;
    if (m_layoutTotal > m_layoutLimit)
        SweepLayouts();
}

void TChatViewAccount::AddLayout(size_t cost)
{
    m_layoutTotal += cost;
    if (m_layoutTotal > m_layoutLimit)
        SweepLayouts();
}

void TChatViewAccount::RemoveLayout(size_t cost)
{
    m_layoutTotal -= cost;
    m_layoutLimit = std::max(m_layoutBound, std::min(m_layoutLimit, m_layoutTotal + m_layoutBound / 4));
}

void TChatViewAccount::SweepLayouts()
{
    if (m_sweepingLayouts)
        return;
    m_sweepingLayouts = true;
    for (TChatView *view : m_views)
        if (view->m_layoutCost > 0)
            view->TrimLayouts(true);
    // What the views show stays laid out, however much it is: the next sweep comes once a quarter
    // of the bound more has been laid out, so that a sweep happens once per many layouts.
    m_layoutLimit = std::max(m_layoutBound, m_layoutTotal + m_layoutBound / 4);
    m_sweepingLayouts = false;
}

void TChatViewAccount::Sweep()
{
    if (m_sweeping)
        return;
    m_sweeping = true;
    ++m_sweeps;
    const size_t target = m_bound / 4 * 3;
    std::vector<std::pair<size_t, TChatView *>> views;
    views.reserve(m_views.size());
    size_t rest = 0;
    for (TChatView *view : m_views) {
        views.emplace_back(view->Cost(), view);
        rest += views.back().first;
    }
    std::sort(views.begin(), views.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    // The first cut views, the fullest, go down to one level; rest is what the others hold. The
    // level is right once no view left uncut holds more than it.
    size_t cut = 0, level = 0;
    while (cut < views.size()) {
        rest -= views[cut++].first;
        if (rest >= target)
            continue;
        level = (target - rest) / cut;
        if (cut == views.size() || level >= views[cut].first)
            break;
    }
    for (size_t i = 0; i < cut; ++i)
        views[i].second->DropDownTo(level);
    m_sweeping = false;
}

// ---------------------------------------------------------------- reading the lines

std::string_view TChatView::Bytes(int index) const
{
    const Line &line = m_lines[static_cast<size_t>(index)];
    return line.bytes ? std::string_view(line.bytes, line.size) : std::string_view();
}

qint64 TChatView::LineLength(int index) const
{
    const size_t next = static_cast<size_t>(index) + 1;
    const qint64 end = next < m_lines.size() ? m_lines[next].start - 1 : m_end;
    return end - m_lines[static_cast<size_t>(index)].start;
}

QString TChatView::LineText(int index) const
{
    if (index < 0 || index >= LineCount())
        return {};
    QString text;
    BuildText(index, text, nullptr);
    return text;
}

std::string TChatView::LineBytes(int index) const
{
    if (index < 0 || index >= LineCount())
        return {};
    std::string bytes;
    for (const char c : Bytes(index))
        if (c != '\x04' && c != '\x05')
            bytes += c;
    return bytes;
}

TColor TChatView::LineColour(int index) const
{
    return index >= 0 && index < LineCount() ? m_lines[static_cast<size_t>(index)].colour : clWindowText;
}

qint64 TChatView::LinePosition(int index) const
{
    return index >= 0 && index < LineCount() ? m_lines[static_cast<size_t>(index)].start : m_end;
}

int TChatView::LineAt(qint64 position) const
{
    if (m_lines.empty() || position < 0 || position > m_end)
        return -1;
    const auto after = std::upper_bound(m_lines.begin(), m_lines.end(), position,
                                        [](qint64 p, const Line &line) { return p < line.start; });
    return static_cast<int>(after - m_lines.begin()) - 1;
}

QString TChatView::toPlainText() const
{
    QString text;
    text.reserve(static_cast<qsizetype>(m_end));
    QString line;
    for (int i = 0; i < LineCount(); ++i) {
        if (i > 0)
            text += QLatin1Char('\n');
        BuildText(i, line, nullptr);
        text += line;
    }
    return text;
}

void TChatView::BuildText(int index, QString &text, QList<QTextLayout::FormatRange> *formats) const
{
    const std::string_view bytes = Bytes(index);
    ParseLineRuns(bytes, m_lines[static_cast<size_t>(index)].colour, m_runs);
    text.clear();
    text.reserve(static_cast<qsizetype>(bytes.size()));
    const TTextRun *previous = nullptr;
    for (const TTextRun &run : m_runs) {
        const qsizetype at = text.size();
        AppendDecoded(text, bytes.data() + run.offset, run.length);
        if (!formats)
            continue;
        constexpr uint8_t look = TTextRun::Bold | TTextRun::Underline;
        if (previous && previous->colour == run.colour && (previous->flags & look) == (run.flags & look)) {
            formats->last().length += static_cast<int>(text.size() - at);
        } else {
            formats->append({static_cast<int>(at), static_cast<int>(text.size() - at), RunFormat(run)});
        }
        previous = &run;
    }
}

QTextCharFormat TChatView::RunFormat(const TTextRun &run) const
{
    QTextCharFormat format;
    format.setForeground(ToQColor(run.colour));
    if (run.flags & TTextRun::Bold)
        format.setFontWeight(QFont::Bold);
    if (run.flags & TTextRun::Underline)
        format.setFontUnderline(true);
    return format;
}

bool TChatView::RunAt(int index, qint64 offset, TTextRun &found, std::string *url) const
{
    const std::string_view bytes = Bytes(index);
    ParseLineRuns(bytes, m_lines[static_cast<size_t>(index)].colour, m_runs);
    qint64 at = 0;
    size_t linkFirst = 0;
    for (size_t k = 0; k < m_runs.size(); ++k) {
        const TTextRun &run = m_runs[k];
        if (run.flags & TTextRun::LinkStart)
            linkFirst = k;
        const auto length = static_cast<qint64>(DecodedLength(bytes.data() + run.offset, run.length));
        if (offset >= at && offset < at + length) {
            found = run;
            if (url && (run.flags & TTextRun::Link)) {
                // The whole link: its runs from the first up to the next that is no part of it.
                url->clear();
                for (size_t j = linkFirst; j < m_runs.size(); ++j) {
                    const TTextRun &part = m_runs[j];
                    if (!(part.flags & TTextRun::Link) || (j > linkFirst && (part.flags & TTextRun::LinkStart)))
                        break;
                    url->append(bytes.data() + part.offset, part.length);
                }
            }
            return true;
        }
        at += length;
    }
    return false;
}

QTextCharFormat TChatView::CharFormatAt(qint64 position) const
{
    const int index = LineAt(position);
    TTextRun run;
    std::string url;
    if (index < 0 || !RunAt(index, position - m_lines[static_cast<size_t>(index)].start, run, &url))
        return {};
    QTextCharFormat format = RunFormat(run);
    format.setFontFamilies({font().family()});
    if (font().pointSizeF() > 0)
        format.setFontPointSize(font().pointSizeF());
    if (run.flags & TTextRun::Link) {
        format.setAnchor(true);
        format.setAnchorHref(toQ(CompleteLinkAddress(url)));
    }
    return format;
}

std::string TChatView::LinkAt(qint64 position) const
{
    const int index = LineAt(position);
    TTextRun run;
    std::string url;
    if (index < 0 || !RunAt(index, position - m_lines[static_cast<size_t>(index)].start, run, &url) ||
        !(run.flags & TTextRun::Link))
        return {};
    return CompleteLinkAddress(url);
}

// ---------------------------------------------------------------- layout

qreal TChatView::LayOut(QTextLayout &layout, qreal width, qreal left) const
{
    qreal height = 0;
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLeadingIncluded(true);
        line.setLineWidth(width);
        line.setPosition(QPointF(left, height));
        height += line.height();
        if (line.leading() < 0)
            height += qCeil(line.leading());
    }
    layout.endLayout();
    return height;
}

TChatView::Layout &TChatView::LayoutOf(int index) const
{
    const auto found = m_layouts.find(index);
    if (found != m_layouts.end()) {
        found->second.used = m_pass;
        return found->second;
    }
    QString text;
    QList<QTextLayout::FormatRange> formats;
    BuildText(index, text, &formats);
    Layout &entry = m_layouts[index];
    entry.layout = std::make_unique<QTextLayout>(text, font(), viewport());
    entry.layout->setTextOption(m_option);
    entry.layout->setFormats(formats);
    entry.layout->setCacheEnabled(true);
    const int room = viewport()->width() - 2 * Margin;
    entry.height = LayOut(*entry.layout, room > 0 ? room : QWIDGETSIZE_MAX, Margin);
    entry.used = m_pass;
    entry.cost = LayoutCostOf(*entry.layout);
    m_layoutCost += entry.cost;
    // Over the bound, the views drop what they did not need lately; this pass's layouts stay.
    TChatViewAccount::Shared().AddLayout(entry.cost);
    return entry;
}

void TChatView::DropLayouts()
{
    TChatViewAccount::Shared().RemoveLayout(m_layoutCost);
    m_layoutCost = 0;
    m_layouts.clear();
}

void TChatView::TrimLayouts(bool always) const
{
    if (!always && m_layouts.size() <= KeptLayouts)
        return;
    // Keep what this pass and the one before needed (the screen and the last page).
    size_t dropped = 0;
    for (auto it = m_layouts.begin(); it != m_layouts.end();) {
        if (it->second.used + 1 < m_pass) {
            dropped += it->second.cost;
            it = m_layouts.erase(it);
        } else {
            ++it;
        }
    }
    m_layoutCost -= dropped;
    TChatViewAccount::Shared().RemoveLayout(dropped);
}

std::vector<TChatView::Shown> TChatView::ShownLines() const
{
    std::vector<Shown> shown;
    const int top = std::max(m_top, 0);
    const int height = viewport()->height();
    // The first line keeps the margin above it; a view scrolled down starts at its top row.
    qreal y = top == 0 && m_topRow == 0 ? Margin : 0;
    if (top < LineCount() && m_topRow > 0)
        y -= RowTop(top, std::min(m_topRow, Rows(top) - 1));
    for (int i = top; i < LineCount() && y < height; ++i) {
        shown.push_back({i, y});
        y += LayoutOf(i).height;
    }
    return shown;
}

bool TChatView::ShownLineAt(qreal y, Shown &found) const
{
    const std::vector<Shown> shown = ShownLines();
    if (shown.empty())
        return false;
    found = shown.back();
    for (const Shown &line : shown) {
        if (y < line.top + LayoutOf(line.index).height) {
            found = line;
            break;
        }
    }
    return true;
}

// ---------------------------------------------------------------- scrolling

void TChatView::RequestRange()
{
    m_rangeDirty = true;
    if (!m_rangeRequested) {
        m_rangeRequested = true;
        QCoreApplication::postEvent(this, new QEvent(RangeEvent));
    }
}

int TChatView::Rows(int index) const
{
    return std::max(LayoutOf(index).layout->lineCount(), 1);
}

qreal TChatView::RowTop(int index, int row) const
{
    const QTextLayout &layout = *LayoutOf(index).layout;
    return row > 0 && row < layout.lineCount() ? layout.lineAt(row).y() : 0;
}

qreal TChatView::RowHeight(int index, int row) const
{
    const Layout &entry = LayoutOf(index);
    const qreal next = row + 1 < entry.layout->lineCount() ? entry.layout->lineAt(row + 1).y() : entry.height;
    return next - RowTop(index, row);
}

bool TChatView::NextRow(int &index, int &row) const
{
    if (row + 1 < Rows(index)) {
        ++row;
        return true;
    }
    if (index + 1 >= LineCount())
        return false;
    ++index;
    row = 0;
    return true;
}

bool TChatView::PreviousRow(int &index, int &row) const
{
    if (row > 0) {
        row = std::min(row, Rows(index)) - 1;
        return true;
    }
    if (index <= 0)
        return false;
    --index;
    row = Rows(index) - 1;
    return true;
}

void TChatView::UpdateScrollRange()
{
    if (!isVisible()) {
        // Nothing is laid out before the view is shown, at its width then.
        m_rangeDirty = true;
        return;
    }
    m_rangeDirty = false;
    ++m_pass;
    const int count = LineCount();
    // The end: as many whole lines from the end as fit, then as many of the last rows of the
    // line before them; a line taller than the view is shown from one of its rows.
    const qreal room = viewport()->height() - Margin - 1;
    int fit = 0;
    qreal y = 0;
    m_endLine = m_endRow = 0;
    for (int i = count - 1; i >= 0; --i) {
        const qreal height = LayoutOf(i).height;
        if (y + height <= room) {
            y += height;
            ++fit;
            continue;
        }
        const int rows = Rows(i);
        int row = rows;
        while (row > 0 && y + height - RowTop(i, row - 1) <= room)
            --row;
        if (row < rows) {
            m_endLine = i;
            m_endRow = row;
        } else if (i + 1 < count) {
            m_endLine = i + 1; // not one row of this line fits below the ones after it
        } else {
            m_endLine = i; // a view lower than a row shows the last one from its top
            m_endRow = rows - 1;
        }
        break;
    }
    TrimLayouts();
    const int page = std::max(fit, 1);
    if (m_atEnd && (m_top != m_endLine || m_topRow != m_endRow)) {
        // A view at its end stays there, however its lines are laid out now (another font, another
        // width, first shown).
        m_top = m_endLine;
        m_topRow = m_endRow;
        viewport()->update();
    }
    QScrollBar *bar = verticalScrollBar();
    bar->setRange(0, m_endLine);
    bar->setValue(m_top);
    bar->setPageStep(page);
    // The top stays no further down than the end (the range's new maximum moved a top below it).
    if (m_top == m_endLine && m_topRow > m_endRow) {
        m_topRow = m_endRow;
        viewport()->update();
    }
    m_atEnd = TopAtEnd();
    // Lines after the last one drawn may now be on screen.
    if (m_lastShown + 1 >= m_rangeLines || count < m_rangeLines)
        viewport()->update();
    m_rangeLines = count;
}

bool TChatView::TopAtEnd() const
{
    return m_top > m_endLine || (m_top == m_endLine && m_topRow >= m_endRow);
}

void TChatView::ScrollToEnd()
{
    m_atEnd = true;
    if (!isVisible()) {
        // Shown, the view lays out its end and stands there.
        m_rangeDirty = true;
        return;
    }
    if (m_rangeDirty)
        UpdateScrollRange();
    ScrollTo(m_endLine, m_endRow);
}

void TChatView::ScrollTo(int index, int row)
{
    if (m_rangeDirty)
        UpdateScrollRange();
    if (index > m_endLine || (index == m_endLine && row > m_endRow)) {
        index = m_endLine;
        row = m_endRow;
    }
    if (index < 0)
        index = row = 0;
    m_atEnd = index == m_endLine && row == m_endRow;
    if (index == m_top && row == m_topRow)
        return;
    m_top = index;
    m_topRow = row;
    // The value now matches the top, so scrollContentsBy keeps the row.
    verticalScrollBar()->setValue(index);
    viewport()->update();
}

void TChatView::ScrollRows(int rows)
{
    if (m_rangeDirty)
        UpdateScrollRange();
    int index = m_top, row = m_topRow;
    for (; rows > 0 && NextRow(index, row); --rows) {
    }
    for (; rows < 0 && PreviousRow(index, row); ++rows) {
    }
    ScrollTo(index, row);
}

void TChatView::ScrollPage(bool down)
{
    if (m_rangeDirty)
        UpdateScrollRange();
    // A view's height of rows, at least one: the row that was at the edge stays in sight.
    const qreal room = viewport()->height() - Margin - 1;
    int index = m_top, row = m_topRow;
    qreal moved = 0;
    for (;;) {
        int nextIndex = index, nextRow = row;
        if (!(down ? NextRow(nextIndex, nextRow) : PreviousRow(nextIndex, nextRow)))
            break;
        const qreal height = down ? RowHeight(index, row) : RowHeight(nextIndex, nextRow);
        if (moved > 0 && moved + height > room)
            break;
        moved += height;
        index = nextIndex;
        row = nextRow;
    }
    ScrollTo(index, row);
}

void TChatView::ScrollAction(int action)
{
    QScrollBar *bar = verticalScrollBar();
    switch (action) {
    case QAbstractSlider::SliderSingleStepAdd:
    case QAbstractSlider::SliderSingleStepSub:
        bar->setSliderPosition(m_top);
        ScrollRows(action == QAbstractSlider::SliderSingleStepAdd ? 1 : -1);
        break;
    case QAbstractSlider::SliderPageStepAdd:
    case QAbstractSlider::SliderPageStepSub:
        bar->setSliderPosition(m_top);
        ScrollPage(action == QAbstractSlider::SliderPageStepAdd);
        break;
    case QAbstractSlider::SliderToMaximum:
        ScrollTo(m_endLine, m_endRow);
        break;
    case QAbstractSlider::SliderToMinimum:
        ScrollTo(0, 0);
        break;
    case QAbstractSlider::SliderMove:
        // The thumb at the bottom shows the end, even from a row of the last top line.
        if (bar->sliderPosition() >= bar->maximum() && bar->maximum() > bar->minimum())
            ScrollTo(m_endLine, m_endRow);
        break;
    default:
        break;
    }
}

void TChatView::scrollContentsBy(int, int)
{
    // The value moved other than through a row step (the thumb, a program): the top line starts
    // at its first row, or, at the end, at the end's row.
    const QScrollBar *bar = verticalScrollBar();
    if (bar->value() != m_top) {
        m_top = bar->value();
        m_topRow = m_top >= bar->maximum() && m_top == m_endLine ? m_endRow : 0;
        m_atEnd = TopAtEnd();
    }
    viewport()->update();
}

void TChatView::wheelEvent(QWheelEvent *event)
{
    if (event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier) || event->angleDelta().y() == 0) {
        QAbstractScrollArea::wheelEvent(event);
        return;
    }
    // A notch scrolls the desktop's number of rows; a touchpad's small steps add up to them.
    const int unit = std::max(120 / std::max(QApplication::wheelScrollLines(), 1), 1);
    m_wheelDelta += event->angleDelta().y();
    const int rows = m_wheelDelta / unit;
    m_wheelDelta -= rows * unit;
    ScrollRows(-rows);
    event->accept();
}

// ---------------------------------------------------------------- events

bool TChatView::event(QEvent *event)
{
    if (event->type() == RangeEvent) {
        m_rangeRequested = false;
        // A hidden view catches up when it is shown.
        if (m_rangeDirty && isVisible())
            UpdateScrollRange();
        return true;
    }
    return QAbstractScrollArea::event(event);
}

void TChatView::showEvent(QShowEvent *event)
{
    QAbstractScrollArea::showEvent(event);
    // The first layouts since the view was hidden, at its width now.
    UpdateScrollRange();
}

void TChatView::hideEvent(QHideEvent *event)
{
    QAbstractScrollArea::hideEvent(event);
    // A view that is not shown keeps no layouts; shown again, it lays out its screen anew.
    DropLayouts();
}

void TChatView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    if (viewport()->width() != m_layoutWidth) {
        m_layoutWidth = viewport()->width();
        DropLayouts();
    }
    UpdateScrollRange(); // a view not shown does it when it is shown
}

void TChatView::changeEvent(QEvent *event)
{
    QAbstractScrollArea::changeEvent(event);
    switch (event->type()) {
    case QEvent::FontChange:
    case QEvent::PaletteChange:
    case QEvent::StyleChange:
        // Layouts hold the font and the colours (system colours come from the palette).
        DropLayouts();
        RequestRange();
        viewport()->update();
        break;
    default:
        break;
    }
}

void TChatView::paintEvent(QPaintEvent *event)
{
    QPainter painter(viewport());
    ++m_pass;
    const QRectF clip = event->rect();
    const qint64 from = std::min(m_anchor, m_position), to = std::max(m_anchor, m_position);
    QTextCharFormat selected;
    selected.setBackground(palette().brush(QPalette::Highlight));
    selected.setForeground(palette().brush(QPalette::HighlightedText));
    m_lastShown = -1;
    for (const Shown &shown : ShownLines()) {
        m_lastShown = shown.index;
        Layout &entry = LayoutOf(shown.index);
        if (shown.top + entry.height < clip.top() || shown.top > clip.bottom())
            continue;
        QList<QTextLayout::FormatRange> selections;
        if (from < to) {
            const qint64 start = m_lines[static_cast<size_t>(shown.index)].start;
            const qint64 first = std::max(from, start), last = std::min(to, start + LineLength(shown.index));
            if (first < last)
                selections.append({static_cast<int>(first - start), static_cast<int>(last - first), selected});
        }
        entry.layout->draw(&painter, QPointF(0, shown.top), selections, clip);
    }
    TrimLayouts();
}

// ---------------------------------------------------------------- pointer and selection

qint64 TChatView::PositionAt(const QPoint &point) const
{
    Shown shown{};
    if (!ShownLineAt(point.y(), shown))
        return 0;
    const Layout &entry = LayoutOf(shown.index);
    const qreal y = point.y() - shown.top;
    const int lines = entry.layout->lineCount();
    if (lines == 0)
        return m_lines[static_cast<size_t>(shown.index)].start;
    // Below the last line of the text: its end.
    if (y >= entry.height && shown.index == LineCount() - 1)
        return m_end;
    QTextLine line = entry.layout->lineAt(lines - 1);
    for (int k = 0; k < lines; ++k) {
        const QTextLine candidate = entry.layout->lineAt(k);
        if (y < candidate.y() + candidate.height()) {
            line = candidate;
            break;
        }
    }
    return m_lines[static_cast<size_t>(shown.index)].start + line.xToCursor(point.x(), QTextLine::CursorBetweenCharacters);
}

QString TChatView::anchorAt(const QPoint &point) const
{
    for (const Shown &shown : ShownLines()) {
        const Layout &entry = LayoutOf(shown.index);
        const qreal y = point.y() - shown.top;
        if (y < 0 || y >= entry.height)
            continue;
        for (int k = 0; k < entry.layout->lineCount(); ++k) {
            const QTextLine line = entry.layout->lineAt(k);
            if (y < line.y() || y >= line.y() + line.height())
                continue;
            if (point.x() < line.x() || point.x() >= line.x() + line.naturalTextWidth())
                return {};
            const int offset = line.xToCursor(point.x(), QTextLine::CursorOnCharacter);
            TTextRun run;
            std::string url;
            if (RunAt(shown.index, offset, run, &url) && (run.flags & TTextRun::Link))
                return toQ(CompleteLinkAddress(url));
            return {};
        }
        return {};
    }
    return {};
}

QRect TChatView::PositionRect(qint64 position) const
{
    const int index = LineAt(position);
    if (index < 0)
        return {};
    for (const Shown &shown : ShownLines()) {
        if (shown.index != index)
            continue;
        const Layout &entry = LayoutOf(index);
        const int offset = static_cast<int>(position - m_lines[static_cast<size_t>(index)].start);
        const QTextLine line = entry.layout->lineForTextPosition(offset);
        if (!line.isValid())
            return {};
        const qreal x = line.cursorToX(offset);
        return QRectF(x, shown.top + line.y(), 1, line.height()).toRect();
    }
    return {};
}

void TChatView::SetSelection(qint64 anchor, qint64 position)
{
    anchor = std::clamp<qint64>(anchor, 0, m_end);
    position = std::clamp<qint64>(position, 0, m_end);
    if (anchor == m_anchor && position == m_position)
        return;
    const bool had = HasSelection();
    m_anchor = anchor;
    m_position = position;
    viewport()->update();
    if (had || HasSelection())
        Q_EMIT selectionChanged();
}

void TChatView::ClearSelection()
{
    SetSelection(m_end, m_end);
}

QString TChatView::SelectedText() const
{
    const qint64 from = std::min(m_anchor, m_position), to = std::max(m_anchor, m_position);
    if (from == to)
        return {};
    const int first = LineAt(from), last = LineAt(to);
    QString text, line;
    for (int i = first; i >= 0 && i <= last; ++i) {
        const qint64 start = m_lines[static_cast<size_t>(i)].start;
        BuildText(i, line, nullptr);
        const qint64 begin = std::max(from, start) - start;
        const qint64 end = std::min(to, start + line.size()) - start;
        if (i > first)
            text += QLatin1Char('\n');
        if (end > begin)
            text += line.mid(begin, end - begin);
    }
    return text;
}

void TChatView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    const qint64 at = PositionAt(event->position().toPoint());
    SetSelection((event->modifiers() & Qt::ShiftModifier) ? m_anchor : at, at);
    m_dragging = true;
    event->accept();
}

void TChatView::DragTo(const QPoint &point)
{
    SetSelection(m_anchor, PositionAt(point));
}

void TChatView::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_dragging || !(event->buttons() & Qt::LeftButton)) {
        QAbstractScrollArea::mouseMoveEvent(event);
        return;
    }
    m_dragPoint = event->position().toPoint();
    DragTo(m_dragPoint);
    // Above or below the view the text scrolls under the pointer while it stays there.
    if (m_dragPoint.y() < 0 || m_dragPoint.y() >= viewport()->height()) {
        if (!m_dragScroll.isActive())
            m_dragScroll.start(50, this);
    } else {
        m_dragScroll.stop();
    }
    event->accept();
}

void TChatView::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_dragScroll.timerId()) {
        QAbstractScrollArea::timerEvent(event);
        return;
    }
    if (!m_dragging) {
        m_dragScroll.stop();
        return;
    }
    verticalScrollBar()->triggerAction(m_dragPoint.y() < 0 ? QAbstractSlider::SliderSingleStepSub
                                                           : QAbstractSlider::SliderSingleStepAdd);
    DragTo(m_dragPoint);
}

void TChatView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        m_dragging = false;
        m_dragScroll.stop();
        event->accept();
        return;
    }
    QAbstractScrollArea::mouseReleaseEvent(event);
}

void TChatView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mouseDoubleClickEvent(event);
        return;
    }
    // The word under the pointer: letters, digits and "_" around it, or the one other character.
    const qint64 at = PositionAt(event->position().toPoint());
    const int index = LineAt(at);
    if (index < 0)
        return;
    const qint64 start = m_lines[static_cast<size_t>(index)].start;
    const QString text = LineText(index);
    qsizetype from = at - start, to = from;
    while (from > 0 && IsWordCharacter(text.at(from - 1)))
        --from;
    while (to < text.size() && IsWordCharacter(text.at(to)))
        ++to;
    if (from == to && to < text.size())
        ++to;
    SetSelection(start + from, start + to);
    event->accept();
}

void TChatView::keyPressEvent(QKeyEvent *event)
{
    if (event == QKeySequence::Copy) {
        if (HasSelection())
            QApplication::clipboard()->setText(SelectedText());
        event->accept();
        return;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

// ---------------------------------------------------------------- printing

void TChatView::print(QPagedPaintDevice *device) const
{
    QPainter painter;
    if (!device || !painter.begin(device))
        return;
    const qreal width = device->width(), height = device->height();
    const QFont printFont(font(), device);
    qreal y = 0;
    QString text;
    QList<QTextLayout::FormatRange> formats;
    for (int i = 0; i < LineCount(); ++i) {
        formats.clear();
        BuildText(i, text, &formats);
        QTextLayout layout(text, printFont, device);
        layout.setTextOption(m_option);
        layout.setFormats(formats);
        LayOut(layout, width, 0);
        // A long line may go on over a page break, between two of its lines on paper: each
        // page shows the part that fits, clipped to it.
        for (int k = 0; k < layout.lineCount();) {
            if (y > 0 && y + layout.lineAt(k).height() > height) {
                device->newPage();
                y = 0;
            }
            const qreal top = layout.lineAt(k).y();
            qreal used = 0;
            int next = k;
            while (next < layout.lineCount() && (next == k || y + used + layout.lineAt(next).height() <= height))
                used += layout.lineAt(next++).height();
            const QRectF area(0, y, width, used);
            painter.save();
            painter.setClipRect(area);
            layout.draw(&painter, QPointF(0, y - top), {}, area);
            painter.restore();
            y += used;
            k = next;
        }
    }
}
