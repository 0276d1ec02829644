#pragma once
// The text view of a chat window. It keeps the last lines it is given (up to a bound of lines and
// of bytes, and a bound on what the lines of all views cost together; beyond them the oldest go),
// and a kept line costs little:
// its bytes as the window shows them (formatting codes where colours are on, link marks 0x04 and
// 0x05 around addresses), its colour and its first position, in large shared blocks. Only the
// lines on screen are laid out (one QTextLayout each, kept while they stay near the screen), so
// neither the memory nor the work per line grows with the number of lines kept. A view that is not
// shown lays out nothing: it lays out what it shows when it is shown, at its width then, and lets
// its layouts go when it is hidden; the layouts of all views together have a bound of their own.
//
// A view that stands at its end stays there when its font or its width changes; new lines leave
// it where it is until it is scrolled to the end again (the window does that unless its scroll lock
// holds it).
//
// Positions count UTF-16 characters of the shown text, one more for each line break, as a
// QTextDocument does. The vertical scroll bar counts lines (its value is the top line); the view
// also keeps how many rows of a wrapped top line are scrolled off above, so that a line taller
// than the view can be read to its end: steps of the arrows, the keys and the wheel go row by
// row, and the end shows the last row of the last line at the bottom.
#include "shared/palette.h"

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QTextCharFormat>
#include <QTextLayout>
#include <QTextOption>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class QPagedPaintDevice;

// The look of a link: pure blue ($FF0000 in the BGR colour value) and underlined.
inline constexpr TColor LinkColour = 0xFF0000;

// "www..." gets "HTTP://" in front, "ftp..." "FTP://", anything else without an HTTP://,
// HTTPS:// or FTP:// start (a mail address) "MAILTO:".
std::string CompleteLinkAddress(const std::string &url);

// One stretch of a line's bytes that is shown with one look.
struct TTextRun
{
    enum : uint8_t { Bold = 1, Underline = 2, Link = 4, LinkStart = 8 };
    uint32_t offset = 0; // in the line's bytes
    uint32_t length = 0;
    TColor colour = 0;
    uint8_t flags = 0; // LinkStart: the first run of a link
};

// Splits a line's bytes into the runs of text that are shown, rendering the formatting codes:
// 0x02 bold and 0x1F underline toggle, 0x03 with up to two digits sets a palette colour (a bare
// one goes back to the line colour; a "," and up to two digits after it are dropped), 0x0F
// resets, 0x04 ... 0x05 is a link. 0x11, 0x16 and every other control byte but the tab are not
// shown.
void ParseLineRuns(std::string_view bytes, TColor lineColour, std::vector<TTextRun> &runs);

class TChatView : public QAbstractScrollArea
{
    Q_OBJECT

public:
    explicit TChatView(QWidget *parent = nullptr);
    ~TChatView() override;

    // The most lines, and bytes of them, that a view keeps for a session, on top of the room
    // for a preloaded log (SetLogRoom). Beyond either bound, the oldest lines go, down to three
    // quarters of both, so that this happens once per many lines. (A chat log writes every line
    // as it comes.)
    static constexpr size_t MaxKeptLines = 100000;
    static constexpr size_t MaxKeptBytes = 16 * 1024 * 1024;
    // What one line costs beside its bytes, for the bound over all views.
    static constexpr size_t LineCost = 24;

    // Makes room for a preloaded log of up to that many bytes of file on top of the session's
    // lines: the view keeps MaxKeptLines + bytes lines (a line of the log takes at least its line
    // feed) and MaxKeptBytes + bytes bytes, so a preload is never cut by the view's own bound.
    // Every kind of window gets the same room from its settings.
    void SetLogRoom(size_t bytes);
    size_t KeptLinesBound() const { return m_maxLines; }
    size_t KeptBytesBound() const { return m_maxBytes; }
    // What the view's lines cost in the bound over all views: their bytes and LineCost each.
    size_t Cost() const { return m_keptBytes + m_lines.size() * LineCost; }

    // Appends a line (bytes as described above) in the line colour; returns the position of its
    // first character. The selection and the scroll position stay as they are, unless the oldest
    // lines went to make room: positions then count from the first line kept.
    qint64 AppendLine(std::string_view bytes, TColor colour);
    // Moves every line of another view, with its look and its links, after the lines of this one;
    // the other view is left empty. The bytes are not copied.
    void TakeLinesOf(TChatView &other);
    // Drops every line.
    void Clear();
    // Drops the first count lines (every line when count is not below LineCount()) and frees
    // their bytes. The lines kept start again at position 0; the selection and the top line stay
    // on the text they were on (on the first kept line when theirs went).
    void DropFirstLines(int count);

    int LineCount() const { return static_cast<int>(m_lines.size()); }
    // The line's text as shown.
    QString LineText(int index) const;
    // The line's bytes as the window holds them: time stamp, text and the formatting codes that
    // are shown, without the link marks (what a chat log writes).
    std::string LineBytes(int index) const;
    TColor LineColour(int index) const;
    qint64 LinePosition(int index) const;
    // The line that holds the position (a line break counts to the line before it); -1 when
    // there is none.
    int LineAt(qint64 position) const;
    // The position after the last character.
    qint64 EndPosition() const { return m_end; }
    // The whole text as shown, a "\n" between lines (copy all).
    QString toPlainText() const;

    // The look of the character at the position: the view's font, colour, bold, underline and,
    // for a link, the address a click opens. An empty format where no character is.
    QTextCharFormat CharFormatAt(qint64 position) const;
    // The address that a click on the character at the position opens; "" when it is no link.
    std::string LinkAt(qint64 position) const;
    // The address of the link under a point of the viewport; empty when there is none.
    QString anchorAt(const QPoint &point) const;
    // The position nearest to a point of the viewport (between characters).
    qint64 PositionAt(const QPoint &point) const;
    // Where the position is drawn in the viewport (a rectangle one pixel wide and one line
    // high); an empty rectangle when it is off screen.
    QRect PositionRect(qint64 position) const;

    // The selection runs from its anchor to its position; the position is the caret.
    bool HasSelection() const { return m_anchor != m_position; }
    qint64 SelectionAnchor() const { return m_anchor; }
    qint64 SelectionPosition() const { return m_position; }
    void SetSelection(qint64 anchor, qint64 position);
    // No selection; the caret goes to the end. The view stays where it is.
    void ClearSelection();
    bool CaretAtEnd() const { return m_position == m_end && !HasSelection(); }
    // The selected text, a "\n" at each line break.
    QString SelectedText() const;

    // Brings the scroll bar's range up to date with the lines added since (it follows them
    // lazily, from the event loop). A view that is not shown does this when it is shown.
    void UpdateScrollRange();
    // Whether the view stands at its end (the last row of the last line on screen), as it was
    // put there: lines added since leave it where it was until the next scroll.
    bool AtEnd() const { return m_atEnd; }
    // Shows the last lines (a view that is not shown shows them once it is).
    void ScrollToEnd();
    // The rows of the top line that are scrolled off above.
    int TopRow() const { return m_topRow; }
    // The lines the view holds laid out (a view not shown holds none).
    int LaidOutLines() const { return static_cast<int>(m_layouts.size()); }

    // Prints every line with its look, page after page, on the device's paintable area.
    void print(QPagedPaintDevice *device) const;

Q_SIGNALS:
    void selectionChanged();

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void changeEvent(QEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void wheelEvent(QWheelEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void timerEvent(QTimerEvent *event) override;

private:
    struct Line
    {
        const char *bytes; // in one of the blocks; nullptr for an empty line
        uint32_t size;
        TColor colour;
        qint64 start; // position of the first character
    };
    struct Layout
    {
        std::unique_ptr<QTextLayout> layout;
        qreal height = 0;
        uint64_t used = 0; // the pass that last needed it
        size_t cost = 0;   // in the bound over all views' layouts
    };
    // One line on screen: its index and the top of its layout in the viewport.
    struct Shown
    {
        int index;
        qreal top;
    };

    friend class TChatViewAccount;

    std::string_view Bytes(int index) const;
    qint64 LineLength(int index) const;
    const char *Store(std::string_view bytes);
    // Drops the oldest lines once the view holds more than it keeps.
    void DropOldestLines();
    // Drops the oldest lines until the view costs no more than level (the last line stays).
    void DropDownTo(size_t level);
    // The line's shown text and, when asked for, the formats of its stretches.
    void BuildText(int index, QString &text, QList<QTextLayout::FormatRange> *formats) const;
    // The run that shows the character at offset (in the line's text); false when none does.
    // url receives the whole link's bytes when the run is part of a link.
    bool RunAt(int index, qint64 offset, TTextRun &run, std::string *url) const;
    QTextCharFormat RunFormat(const TTextRun &run) const;
    Layout &LayoutOf(int index) const;
    qreal LayOut(QTextLayout &layout, qreal width, qreal left) const;
    void DropLayouts();
    // Whether the top line and row are at the end, as the lines are laid out now.
    bool TopAtEnd() const;
    // Drops the layouts that neither this pass nor the one before needed (the screen and the
    // last page), when there are more than a view keeps or when all views' layouts are too many.
    void TrimLayouts(bool always = false) const;
    // The lines on screen from the top line down, with their tops.
    std::vector<Shown> ShownLines() const;
    // The line on screen at a height of the viewport (the nearest one above or below when the
    // point is off the lines); false without lines.
    bool ShownLineAt(qreal y, Shown &shown) const;
    void SetCaret(qint64 position, bool keepAnchor);
    void RequestRange();
    // Rows of a laid-out line, and where one of them starts and how high it is.
    int Rows(int index) const;
    qreal RowTop(int index, int row) const;
    qreal RowHeight(int index, int row) const;
    // One row on or back; false at the last, respectively the first, row of the text.
    bool NextRow(int &index, int &row) const;
    bool PreviousRow(int &index, int &row) const;
    // Puts the top at a line and row, no further than the end; the scroll bar follows.
    void ScrollTo(int index, int row);
    // Moves the top by rows (down when positive), or by a view's height of rows.
    void ScrollRows(int rows);
    void ScrollPage(bool down);
    void ScrollAction(int action);
    void DragTo(const QPoint &point);

    std::vector<Line> m_lines;
    std::vector<std::unique_ptr<char[]>> m_blocks; // the lines' bytes
    size_t m_blockUsed = 0;                        // bytes used of the last regular block
    size_t m_blockSize = 0;                        // the size of the last regular block
    size_t m_keptBytes = 0;                        // the bytes of all lines
    size_t m_maxLines = MaxKeptLines;              // the bounds of this view
    size_t m_maxBytes = MaxKeptBytes;
    size_t m_accountSlot = 0;                      // its place in the account's list of views
    char *m_block = nullptr;                       // the last regular block
    qint64 m_end = 0;
    mutable std::vector<TTextRun> m_runs; // scratch for parsing

    mutable std::unordered_map<int, Layout> m_layouts;
    mutable size_t m_layoutCost = 0; // of the layouts kept
    mutable uint64_t m_pass = 0;
    QTextOption m_option;
    bool m_rangeDirty = false;     // lines came since the scroll range was last brought up to date
    bool m_rangeRequested = false; // the event that does it is on its way
    int m_rangeLines = 0;          // the lines the scroll range counted
    int m_lastShown = -1;          // the last line that the last paint drew
    int m_layoutWidth = -1;        // the viewport width the layouts were made for
    int m_top = 0;                 // the top line (the scroll bar's value)
    int m_topRow = 0;              // its rows scrolled off above
    int m_endLine = 0, m_endRow = 0; // the top line and row at the end
    bool m_atEnd = true;           // the top is at the end (and stays there when the layouts change)
    int m_wheelDelta = 0;          // wheel movement not yet turned into rows

    qint64 m_anchor = 0, m_position = 0;
    bool m_dragging = false;
    QPoint m_dragPoint;
    QBasicTimer m_dragScroll; // scrolls while a drag holds the pointer above or below the view
};

// What the lines of all views cost together, with a bound on the sum, so that many windows each
// filled to their own bound still hold no more than this. Each view reports the lines it adds and
// drops, so a line costs the same at any number of views. When the sum goes over the bound, the
// fullest views lose their oldest lines: they are cut to one level, chosen so that the sum comes
// down to three quarters of the bound (so this happens once per many lines); views below that
// level keep every line.
//
// The layouts of the lines that views show are counted apart, by what they cost in memory, with a
// bound of their own: over it, every view drops the layouts that its last two passes did not need
// (what a view shows is always laid out, so the layouts of the screens alone may be more).
class TChatViewAccount
{
public:
    // About 8 million lines of chat, as many as 80 windows each filled to MaxKeptLines, or 16
    // windows each holding the largest preload of its log and as much again: more than a session
    // shows, and memory a desktop still has.
    static constexpr size_t DefaultBound = size_t(512) * 1024 * 1024;
    // Layouts for several screens full of the longest lines, on the largest screens.
    static constexpr size_t DefaultLayoutBound = size_t(32) * 1024 * 1024;

    // The account of every view in the program.
    static TChatViewAccount &Shared();

    size_t Bound() const { return m_bound; }
    // A new bound; a sum over it is brought down at once.
    void SetBound(size_t bound);
    size_t Total() const { return m_total; }
    // How often the sum went over the bound and the fullest views were cut.
    int Sweeps() const { return m_sweeps; }

    size_t LayoutBound() const { return m_layoutBound; }
    void SetLayoutBound(size_t bound);
    // What the layouts of all views cost.
    size_t LayoutTotal() const { return m_layoutTotal; }

private:
    friend class TChatView;

    void Join(TChatView &view);
    void Leave(TChatView &view);
    void Add(size_t cost);
    void Remove(size_t cost) { m_total -= cost; }
    void Sweep();
    void AddLayout(size_t cost);
    void RemoveLayout(size_t cost);
    void SweepLayouts();

    std::vector<TChatView *> m_views;
    size_t m_total = 0;
    size_t m_bound = DefaultBound;
    int m_sweeps = 0;
    bool m_sweeping = false;
    size_t m_layoutTotal = 0;
    size_t m_layoutBound = DefaultLayoutBound;
    size_t m_layoutLimit = DefaultLayoutBound; // the total at which the layouts are swept next
    bool m_sweepingLayouts = false;
};
