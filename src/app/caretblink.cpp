/*
 * Stops the caret blinking after a spell without input and brings it back on the next input. The
 * constructor watches every application event and starts a single-shot timer whose timeout calls
 * Rest, which saves the style hints' flash period and sets it to zero. Input events call Wake,
 * which restores the saved period, and restart the timer; destruction also wakes.
 */
#include "app/caretblink.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QStyleHints>

namespace {
// Like the GTK desktops: the caret blinks for ten seconds after the last input.
constexpr int ApplicationIdleMs = 10000;
} // namespace

CaretBlinkLimit::CaretBlinkLimit(int idleMs, QObject *parent) : QObject(parent)
{
    m_idle.setSingleShot(true);
    m_idle.setInterval(idleMs);
    connect(&m_idle, &QTimer::timeout, this, [this] { Rest(); });
    if (QCoreApplication *app = QCoreApplication::instance())
        app->installEventFilter(this);
    m_idle.start();
}

CaretBlinkLimit::~CaretBlinkLimit()
{
    Wake();
}

void CaretBlinkLimit::InstallForApplication()
{
    // The QPointer clears itself when the limit is freed, so a later call makes a new one; while
    // one lives, calls do nothing.
    static QPointer<CaretBlinkLimit> installed;
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || installed)
        return;
    installed = new CaretBlinkLimit(ApplicationIdleMs, app);
}

bool CaretBlinkLimit::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::Wheel:
    case QEvent::InputMethod:
    case QEvent::ApplicationActivate:
        Wake();
        // Restarting pushes the rest a full interval past each input: a key at time t rests at
        // t+10000 ms.
        m_idle.start();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void CaretBlinkLimit::Rest()
{
    // A second Rest would read the zero it set and lose the desktop's period.
    if (m_resting || !qGuiApp)
        return;
    QStyleHints *hints = QGuiApplication::styleHints();
    m_flashTime = hints->cursorFlashTime();
    if (m_flashTime <= 0)
        return; // it does not blink anyway
    m_resting = true;
    hints->setCursorFlashTime(0); // line edits stop their blink timers and show the caret
}

void CaretBlinkLimit::Wake()
{
    if (!m_resting)
        return;
    m_resting = false;
    if (qGuiApp)
        QGuiApplication::styleHints()->setCursorFlashTime(m_flashTime);
}
