#pragma once
// Windows the program places lie on the screen: inside the area the desktop leaves for windows
// (the screen less its panels), title bar included, never partly below or beside it.
#include <QMargins>
#include <QRect>

#include <functional>

class QScreen;
class QWidget;

// The rectangle moved, and shrunk where it is larger than the area, so that it lies inside.
QRect FitIntoArea(const QRect &frame, const QRect &area);

// The area for windows on the screen of the window (its owner's while it has none of its own
// yet, else the primary screen); empty without a screen.
QRect WindowArea(const QWidget *window);

// Tests stand in for a desktop with panels: the function gives a screen's area for windows in
// place of the desktop's; an empty function restores the desktop's own.
using WindowAreaSource = std::function<QRect(const QScreen &screen)>;
void SetWindowAreaSource(WindowAreaSource source);

// The window's frame beside its client area. Before the window is first shown the desktop has
// not framed it yet: then its owner's frame stands in, or a title bar's height.
QMargins WindowFrameMargins(const QWidget *window);

// Centres a top-level window over the given window (the screen's area when that is null or
// hidden) and keeps it on the screen.
void PlaceOnScreen(QWidget *window, const QWidget *over = nullptr);

// Moves (and, where it is larger, shrinks) a top-level window so that it lies on the screen.
void KeepOnScreen(QWidget *window);
