#pragma once
// A panel of the main window's status bar: one line of plain text. A new text repaints this panel
// alone: the panel paints its own background, so the status bar and the window behind it are not
// drawn again, and it asks the status bar for room only when the text no longer fits (a label
// would ask the status bar to lay out, and so to repaint itself wholly, on every new text).
#include <QString>
#include <QWidget>

class StatusPanel : public QWidget
{
public:
    explicit StatusPanel(QWidget *parent = nullptr);

    QString text() const { return m_text; }
    // Nothing happens when the text is the one shown.
    void setText(const QString &text);
    void clear() { setText(QString()); }

    // As wide as the minimum width or the text, whichever is wider; the minimum width alone is
    // the least the panel needs.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // How many times a text was measured for the room it needs (a test counts them).
    int Measured = 0;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int TextWidth(const QString &text) const;
    // Asks the status bar for room when the text shown no longer fits: once per turn of the
    // event loop, however many texts came meanwhile (measuring a long text costs more than
    // the rest of a status line).
    void MeasureText();

    QString m_text;
    int m_measuredWidth = 0; // of the text measured last
    bool m_measurePending = false;
};
