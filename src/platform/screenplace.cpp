/*
 * Keeps top-level windows inside the part of a screen left for windows, measuring windows by their
 * outer frame rather than their client area. WindowArea picks a screen and reads its area from the
 * desktop or from a source installed by tests. PlaceOnScreen and KeepOnScreen add
 * WindowFrameMargins to the client geometry to get the frame and fit it with FitIntoArea. SetFrame
 * then turns the fitted frame back into a client size and a frame position.
 */
#include "platform/screenplace.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QStyle>
#include <QWidget>
#include <algorithm>
#include <utility>

// QRect's right and bottom are inclusive, hence the +1. Example: in area 0,0 1024x768, a 400-wide
// frame at x 900 is clamped to x 624 (1023−400+1). A frame 1200 wide first shrinks to 1024, which
// leaves only x 0.
QRect FitIntoArea(const QRect &frame, const QRect &area)
{
    // Without an area there is nothing to fit into, so the frame is returned as it is.
    if (area.isEmpty())
        return frame;
    QRect fitted(frame.topLeft(), frame.size().boundedTo(area.size()));
    fitted.moveLeft(std::clamp(fitted.left(), area.left(), area.right() - fitted.width() + 1));
    fitted.moveTop(std::clamp(fitted.top(), area.top(), area.bottom() - fitted.height() + 1));
    return fitted;
}

namespace {

WindowAreaSource &replacementArea()
{
    // Starts empty, which means the desktop's own areas; a function-local static is built on first
    // use.
    static WindowAreaSource source;
    return source;
}

} // namespace

void SetWindowAreaSource(WindowAreaSource source)
{
    replacementArea() = std::move(source);
}

QRect WindowArea(const QWidget *window)
{
    QScreen *screen = nullptr;
    if (window) {
        // A window not yet shown belongs to no screen of its own: its owner's counts.
        const QWidget *owner = window->isVisible() || !window->parentWidget() ? window : window->parentWidget()->window();
        // The screen may still be null here; the primary screen is used then.
        screen = owner->screen();
    }
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return QRect();
    // When a replacement source is set, it alone decides the area for every screen.
    return replacementArea() ? replacementArea()(*screen) : screen->availableGeometry();
}

QMargins WindowFrameMargins(const QWidget *window)
{
    const auto margins = [](const QWidget *w) {
        const QRect frame = w->frameGeometry();
        const QRect client = w->geometry();
        // Each side is the frame's extent beyond the client rectangle, taken from the inclusive
        // corners.
        return QMargins(client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
                        frame.bottom() - client.bottom());
    };
    if (!window)
        return {};
    QMargins own = margins(window);
    // A window the desktop has not framed yet has frame equal to client, which gives null margins
    // and leads to the fallbacks.
    if (!own.isNull())
        return own;
    if (const QWidget *owner = window->parentWidget() ? window->parentWidget()->window() : nullptr) {
        // A hidden owner is unframed too, so only a visible one can lend its margins.
        if (owner->isVisible()) {
            const QMargins theirs = margins(owner);
            if (!theirs.isNull())
                return theirs;
        }
    }
    // A title bar and thin borders, taken generously: a window a little away from the edge is
    // better than one whose edge is cut off.
    constexpr int border = 4;
    const int titleBar = window->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, window);
    return QMargins(border, titleBar + border, border, border);
}

namespace {

// Sets the window's frame to the rectangle (its client area follows inside the margins).
void SetFrame(QWidget *window, const QRect &frame, const QMargins &margins)
{
    const QRect client = frame.marginsRemoved(margins);
    // The resize is kept from going below the window's minimum size, so the client may end up
    // larger than the fitted frame allows.
    if (client.size() != window->size())
        window->resize(client.size().expandedTo(window->minimumSize()));
    // For a top-level window the position is its frame's.
    if (frame.topLeft() != window->pos())
        window->move(frame.topLeft());
}

} // namespace

void PlaceOnScreen(QWidget *window, const QWidget *over)
{
    if (!window)
        return;
    const QRect area = WindowArea(window);
    if (area.isEmpty())
        return;
    const QMargins margins = WindowFrameMargins(window);
    QRect frame = window->geometry().marginsAdded(margins);
    // A minimized or hidden window to centre over has no useful frame, so the area's centre is
    // used instead.
    const QRect around = over && over->isVisible() && !over->isMinimized() ? over->frameGeometry() : area;
    frame.moveCenter(around.center());
    SetFrame(window, FitIntoArea(frame, area), margins);
}

void KeepOnScreen(QWidget *window)
{
    if (!window)
        return;
    const QRect area = WindowArea(window);
    if (area.isEmpty())
        return;
    const QMargins margins = WindowFrameMargins(window);
    const QRect frame = window->geometry().marginsAdded(margins);
    const QRect fitted = FitIntoArea(frame, area);
    // A window that already lies inside the area is left untouched.
    if (fitted != frame)
        SetFrame(window, fitted, margins);
}
