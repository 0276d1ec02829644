/*
 * Draws one line of text on its own background and puts off measuring it. setText repaints at once
 * and queues one zero-delay MeasureText per turn of the event loop. MeasureText asks for a new
 * layout only when the text is wider than both the panel and the last measured text.
 */
#include "app/statuspanel.h"

#include <QPainter>
#include <QStyle>
#include <QTimer>
#include <utility>

StatusPanel::StatusPanel(QWidget *parent) : QWidget(parent)
{
    setAutoFillBackground(true);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

int StatusPanel::TextWidth(const QString &text) const
{
    return text.isEmpty() ? 0 : fontMetrics().horizontalAdvance(text);
}

void StatusPanel::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    // std::exchange sets the flag and returns its old value, so only the first text of a turn
    // queues a measurement.
    if (!std::exchange(m_measurePending, true))
        QTimer::singleShot(0, this, [this] { MeasureText(); });
    update();
}

void StatusPanel::MeasureText()
{
    m_measurePending = false;
    ++Measured;
    const int width = TextWidth(m_text);
    // Example: the panel is 200 px wide and the last text measured 250 px. A 240 px text asks for
    // nothing, while a 260 px text asks for a new layout.
    const bool grows = width > this->width() && width > m_measuredWidth;
    m_measuredWidth = width;
    if (grows)
        updateGeometry();
}

QSize StatusPanel::sizeHint() const
{
    return {std::max(minimumWidth(), TextWidth(m_text)), fontMetrics().height()};
}

QSize StatusPanel::minimumSizeHint() const
{
    return {minimumWidth(), fontMetrics().height()};
}

void StatusPanel::paintEvent(QPaintEvent *)
{
    if (m_text.isEmpty())
        return;
    QPainter painter(this);
    style()->drawItemText(&painter, contentsRect(), Qt::AlignLeft | Qt::AlignVCenter, palette(), isEnabled(), m_text,
                          foregroundRole());
}
