#pragma once
// Pieces the tool windows share: the button panel with its soft gradient and the flat buttons with
// a picture above their caption. Their event handlers run inside Guarded (shared/guarded.h).
#include "shared/guarded.h"

#include <QFrame>

class QIcon;
class QToolButton;
class QWidget;

// A panel along the top of a tool window, shaded from light to a little darker, with a line at
// its bottom edge.
class GradientPanel : public QFrame
{
public:
    using QFrame::QFrame;

protected:
    void paintEvent(QPaintEvent *event) override;
};

// A flat button of a tool window's panel: the picture above the caption, the hint as tool tip.
QToolButton *NewPanelButton(QWidget *panel, const char *name, const char *caption, const char *hint,
                            const QIcon &icon);
