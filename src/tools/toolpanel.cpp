// The tool windows' button panel and buttons.
#include "tools/toolpanel.h"

#include <QIcon>
#include <QLinearGradient>
#include <QPainter>
#include <QToolButton>

void GradientPanel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QColor base = palette().color(QPalette::Window);
    // The gradient spans the panel's current height and is built on every paint, so it follows
    // resizes. Its colours come from the palette's Window colour, so it follows the theme.
    QLinearGradient gradient(0, 0, 0, height());
    gradient.setColorAt(0, base.lighter(108));
    gradient.setColorAt(1, base.darker(104));
    p.fillRect(rect(), gradient);
    p.setPen(palette().color(QPalette::Mid));
    // height() - 1 is the last pixel row inside the widget; a line at height() would fall outside
    // it.
    p.drawLine(0, height() - 1, width(), height() - 1);
}

QToolButton *NewPanelButton(QWidget *panel, const char *name, const char *caption, const char *hint,
                            const QIcon &icon)
{
    auto *button = new QToolButton(panel);
    button->setObjectName(QString::fromLatin1(name));
    button->setText(QString::fromLatin1(caption));
    button->setToolTip(QString::fromLatin1(hint));
    button->setIcon(icon);
    button->setIconSize(QSize(20, 20));
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setAutoRaise(true);
    // A click on a panel button leaves keyboard focus where it was.
    button->setFocusPolicy(Qt::NoFocus);
    button->setMinimumWidth(52);
    return button;
}
