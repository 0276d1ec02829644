#include "app/statuspanel.h"

#include <QPainter>
#include <QStyle>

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
    const bool grows = TextWidth(text) > width() && TextWidth(text) > TextWidth(m_text);
    m_text = text;
    if (grows)
        updateGeometry();
    update();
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
