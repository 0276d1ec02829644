// The main window's controls that are small handlers rather than hint commands: a new session,
// exit, copy all, away, the user modes, the notify and favourites menus, window arrangement, and
// the tray icon with its lock.
#include "app/mainform.h"
#include "chat/childwin.h"
#include "platform/prompts.h"
#include "shared/commirc.h"
#include "shared/controlcommand.h"
#include "shared/textcodec.h"
#include "shared/texts.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QProcess>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QToolButton>
#include <QWindow>
#include <algorithm>
#include <functional>
#include <utility>

void TMainForm::WireControls()
{
    auto onClick = [this](QAction *item, void (TMainForm::*handler)()) {
        connect(item, &QAction::triggered, this, [this, handler] { (this->*handler)(); });
    };
    onClick(NewSessionItem, &TMainForm::StartNewSession);
    onClick(ExitItem, &TMainForm::ExitProgram);
    onClick(TrayExitItem, &TMainForm::ExitProgram);
    onClick(CopyAllItem, &TMainForm::CopyAll);
    onClick(AwayItem, &TMainForm::ToggleAway);
    onClick(InvisibleItem, &TMainForm::ToggleInvisible);
    onClick(WallopsItem, &TMainForm::ToggleWallops);
    onClick(ServerNoticesItem, &TMainForm::ToggleServerNotices);
    onClick(WindowCascadeItem, &TMainForm::WindowCascadeItemClick);
    onClick(WindowTileItem, &TMainForm::WindowTileItemClick);
    onClick(MinimizeAllItem, &TMainForm::MinimizeAll);
    onClick(TrayOpenItem, &TMainForm::RestoreFromTray);
    onClick(LockItem, &TMainForm::ToggleLock);
    connect(Notifybutton, &QToolButton::clicked, this, [this] { PopUpBelow(Notifybutton, NotifyMenu); });
    connect(Favoritesbutton, &QToolButton::clicked, this, [this] {
        favoritesPopup();
        PopUpBelow(Favoritesbutton, favorites);
    });
    connect(TextTrayIcon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::DoubleClick)
            RestoreFromTray();
    });
}

void TMainForm::PopUpBelow(QToolButton *button, QMenu *menu)
{
    if (button && menu)
        menu->popup(button->mapToGlobal(QPoint(0, button->height())));
}

bool TMainForm::StartProgramInstance()
{
    return QProcess::startDetached(QCoreApplication::applicationFilePath(), {});
}

void TMainForm::StartNewSession()
{
    StartProgramInstance();
}

void TMainForm::ExitProgram()
{
    Connection.Quitting = true;
    ProcessCommand("/QUIT");
}

void TMainForm::CopyAll()
{
    for (TMDIChild *window : ChatWindows()) {
        if (window->IsActiveForm()) {
            QApplication::clipboard()->setText(toQ(window->AllText()));
            return;
        }
    }
}

void TMainForm::ToggleAway()
{
    if (!Connection.IsAway)
        ProcessCommand(Connection.AwayCommand());
    else
        ProcessCommand("/AWAY");
}

void TMainForm::SendUserModeChange(QAction *item, char mode)
{
    // The check mark follows the modes the server reports; the click only asks for the change.
    const std::string change = std::string(item->isChecked() ? " -" : " +") + mode;
    ProcessCommand("mode " + CommandText::Literal(Connection.CurrentNick) + change.c_str());
}

void TMainForm::ToggleInvisible()
{
    SendUserModeChange(InvisibleItem, 'i');
}

void TMainForm::ToggleWallops()
{
    SendUserModeChange(WallopsItem, 'w');
}

void TMainForm::ToggleServerNotices()
{
    SendUserModeChange(ServerNoticesItem, 's');
}

void TMainForm::favoritesPopup()
{
    if (!favorites) {
        favorites = new QMenu(this);
        favorites->setObjectName(QStringLiteral("favorites"));
    }
    favorites->clear();
    QAction *edit = favorites->addAction(toQ(Profile.Lang(Text::EditFavorites)));
    SetControlHint(edit, ".|/PREFERENCES \"%%PROFILE%%\" 8");
    WireHintCommand(edit);
    favorites->addSeparator();
    for (const std::string &channel : SplitCommaText(Profile.Read("Favorites"))) {
        if (channel.empty())
            continue;
        QAction *item = favorites->addAction(toQ(channel));
        SetControlHint(item, ".|/JOIN " + channel);
        // The channel's name is a value, whatever it holds: it is never split or expanded.
        connect(item, &QAction::triggered, this,
                [this, channel] { ProcessCommand("/JOIN " + CommandText::Literal(channel)); });
    }
}

bool TMainForm::IsMenuShortcut(const QKeyEvent &key) const
{
    const QKeySequence pressed(key.keyCombination());
    for (const QAction *item : {NewSessionItem, CopyAllItem, HelpAboutItem})
        if (item && item->isEnabled() && !item->shortcut().isEmpty() && item->shortcut() == pressed)
            return true;
    return false;
}

void TMainForm::WindowCascadeItemClick()
{
    MdiArea->cascadeSubWindows();
    // The area cascades each window at its size hint, which leaves chat windows too small to
    // read: each gets two thirds of the area, as far as it fits from its place.
    const QRect area = MdiArea->viewport()->rect();
    for (QMdiSubWindow *sub : MdiArea->subWindowList()) {
        if (!sub->isVisible() || sub->isMinimized())
            continue;
        const QSize wanted(std::min(area.width() * 2 / 3, area.right() - sub->x()),
                           std::min(area.height() * 2 / 3, area.bottom() - sub->y()));
        sub->resize(wanted.expandedTo(sub->minimumSizeHint()));
    }
}

void TMainForm::WindowTileItemClick()
{
    MdiArea->tileSubWindows();
}

void TMainForm::MinimizeAll()
{
    for (TMDIChild *window : ChatWindows())
        window->MinimizeWindow();
}

void TMainForm::RestoreFromTray()
{
    // While locked, the way back is the password.
    if (!LockPassword.empty()) {
        AskToUnlock();
        return;
    }
    // Back in the state it had before it went down (a maximised window comes back maximised).
    m_inTray = false;
    setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    show();
    raise();
    activateWindow();
    QTimer::singleShot(200, this, [this] {
        if (TextTrayIcon && LockPassword.empty())
            TextTrayIcon->hide();
    });
}

namespace {

// Hands the application's events to the locked main window.
class LockFilter : public QObject
{
public:
    LockFilter(QObject *parent, std::function<bool(QObject *, QEvent *)> take)
        : QObject(parent)
        , m_take(std::move(take))
    {
    }
    bool eventFilter(QObject *watched, QEvent *event) override { return m_take(watched, event); }

private:
    std::function<bool(QObject *, QEvent *)> m_take;
};

// Events by which the keyboard, the mouse, a pen or a drop reach a window, or it tells what is
// under the pointer.
bool IsInputEvent(QEvent::Type type)
{
    switch (type) {
    case QEvent::KeyPress: case QEvent::KeyRelease: case QEvent::ShortcutOverride: case QEvent::Shortcut:
    case QEvent::InputMethod:
    case QEvent::MouseButtonPress: case QEvent::MouseButtonRelease: case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove: case QEvent::Wheel: case QEvent::ContextMenu:
    case QEvent::NonClientAreaMouseButtonPress: case QEvent::NonClientAreaMouseButtonRelease:
    case QEvent::NonClientAreaMouseButtonDblClick: case QEvent::NonClientAreaMouseMove:
    case QEvent::TouchBegin: case QEvent::TouchUpdate: case QEvent::TouchEnd: case QEvent::TouchCancel:
    case QEvent::TabletPress: case QEvent::TabletRelease: case QEvent::TabletMove:
    case QEvent::DragEnter: case QEvent::DragMove: case QEvent::Drop:
    case QEvent::ToolTip: case QEvent::WhatsThis:
        return true;
    default:
        return false;
    }
}

} // namespace

void TMainForm::SetLockFilter(bool on)
{
    if (on && !m_lockFilter) {
        m_lockFilter = new LockFilter(this, [this](QObject *receiver, QEvent *event) {
            return LockedInput(receiver, event);
        });
        qApp->installEventFilter(m_lockFilter);
    } else if (!on && m_lockFilter) {
        delete m_lockFilter; // leaves the application's filters
        m_lockFilter = nullptr;
    }
}

bool TMainForm::LockedInput(QObject *receiver, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (LockPassword.empty())
        return false;
    // Coming up, however it came (another program mapped or raised it): down again.
    if ((receiver == this || receiver == static_cast<QObject *>(windowHandle()))
        && (type == QEvent::WindowActivate || type == QEvent::Expose || type == QEvent::Show
            || type == QEvent::FocusIn)) {
        KeepDownWhileLocked();
        return false;
    }
    if (!IsInputEvent(type))
        return false;
    auto *widget = qobject_cast<QWidget *>(receiver);
    if (!widget) {
        // The program's shortcuts (its actions' keys) go to the action, not to a window. A
        // window of Qt's own (QWindow) hands its input on to the widgets, checked below.
        return type == QEvent::Shortcut;
    }
    // The program's questions stay answerable (the unlock question, the Exit question, those that
    // a server's or a peer's line raises): input for the modal dialog on top, and for what it
    // opens, gets through. The windows below it stay out of reach.
    QWidget *question = QApplication::activeModalWidget();
    if (question == this)
        question = nullptr;
    for (QWidget *w = widget; w; w = w->parentWidget()) {
        if (w == TrayMenu || (question && w == question))
            return false;
        if (w == this) {
            KeepDownWhileLocked();
            return true;
        }
    }
    return false; // not one of the program's windows (the tray icon's own)
}

void TMainForm::KeepDownWhileLocked()
{
    // Hidden into the tray and yet reached: shown on the screen by another program, behind
    // Qt's back.
    if (!isVisible())
        m_shownBehindQt = true;
    if (m_keepDownPending)
        return;
    m_keepDownPending = true;
    QTimer::singleShot(0, this, [this] {
        m_keepDownPending = false;
        const bool behindQt = std::exchange(m_shownBehindQt, false);
        if (LockPassword.empty() || m_unlockAsked || m_askingToUnlock)
            return;
        if (!isVisible()) {
            if (!behindQt)
                return; // in the tray: down
            // Shown again the program's way, minimised, so that the tray takes it back.
            setWindowState(windowState() | Qt::WindowMinimized);
            QMainWindow::setVisible(true);
            QTimer::singleShot(0, this, &TMainForm::HideToTray);
            return;
        }
        if (isMinimized())
            return;
        // Without a tray icon to unlock from, showing it asks for the password instead.
        if (TrayIconVisible())
            setWindowState(windowState() | Qt::WindowMinimized);
        else
            AskToUnlock();
    });
}

void TMainForm::ToggleLock()
{
    std::string password;
    if (!LockItem->isChecked()) {
        const std::string caption = Profile.Lang(Text::LockCaption);
        if (!prompts().PasswordQuery(caption, Profile.Lang(Text::PasswordPrompt), password))
            return;
        if (password.empty()) {
            // Nothing would be locked: the item stays unchecked.
            prompts().ShowMessage(Prompts::MessageKind::Warning, caption, Profile.Lang(Text::EmptyLockPassword));
            return;
        }
        // Typed unseen, so typed twice: a slip of the finger would lock the user out.
        std::string again;
        if (!prompts().PasswordQuery(caption, Profile.Lang(Text::PasswordAgainPrompt), again))
            return;
        if (again != password) {
            prompts().ShowMessage(Prompts::MessageKind::Warning, caption, Profile.Lang(Text::LockPasswordsDiffer));
            return;
        }
        LockPassword = password;
        LockItem->setChecked(true);
        SetLockFilter(true);
        setWindowState(windowState() | Qt::WindowMinimized);
        return;
    }
    // The question and its answer are the only windows of the program that take input now.
    const std::string caption = Profile.Lang(Text::UnlockCaption);
    const bool nested = m_unlockAsked;
    m_unlockAsked = true;
    const bool answered = prompts().PasswordQuery(caption, Profile.Lang(Text::PasswordPrompt), password);
    const bool right = answered && password == LockPassword;
    if (answered && !right)
        prompts().ShowMessage(Prompts::MessageKind::Warning, caption, Profile.Lang(Text::WrongLockPassword));
    m_unlockAsked = nested;
    if (!right)
        return;
    LockPassword.clear();
    LockItem->setChecked(false);
    SetLockFilter(false);
    RestoreFromTray();
}

void TMainForm::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange)
        return;
    if (!isMinimized())
        ShowOnlineTime(m_onlineTime); // back from the taskbar: the time it missed
    // While locked the window stays down, whatever asks to show it.
    if (!LockPassword.empty() && !isMinimized() && isVisible())
        KeepDownWhileLocked();
    // Minimised with "MinimizeToTray" on, the window goes into the tray, where the desktop has
    // one; elsewhere it stays minimised as usual, so it is never hidden with no way back.
    if (isMinimized() && isVisible() && Profile.ProfileBool("MinimizeToTray") && SystemTrayAvailable())
        QTimer::singleShot(0, this, &TMainForm::HideToTray);
}

void TMainForm::HideToTray()
{
    if (!isMinimized() || !isVisible() || !TextTrayIcon || !SystemTrayAvailable())
        return;
    TextTrayIcon->show();
    m_inTray = true;
    hide();
}

void TMainForm::AskToUnlock()
{
    if (m_askingToUnlock)
        return;
    m_askingToUnlock = true;
    // The chat windows stay out of sight while the question is open.
    QWidget *content = centralWidget();
    if (content)
        content->hide();
    ToggleLock();
    if (content)
        content->show();
    m_askingToUnlock = false;
    if (!LockPassword.empty())
        setWindowState(windowState() | Qt::WindowMinimized);
}
