#pragma once
// The text caret blinks while the user works and then rests lit: after a spell without a key, a
// click or a turn of the wheel the blinking stops (the caret stays shown), so a program left
// alone does not wake twice a second only to blink it. The next key, click or activation of the
// program brings the desktop's blinking back.
#include <QObject>
#include <QTimer>

class CaretBlinkLimit : public QObject
{
public:
    // Watches the whole application's input; blinking rests after idleMs without any.
    explicit CaretBlinkLimit(int idleMs, QObject *parent = nullptr);
    ~CaretBlinkLimit() override; // the blinking comes back
    // One limit for the application (parented to it), made on the first call.
    static void InstallForApplication();
    bool Resting() const { return m_resting; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void Wake();
    void Rest();

    QTimer m_idle;
    int m_flashTime = 0; // the desktop's blink period while resting
    bool m_resting = false;
};
