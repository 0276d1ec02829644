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
#include <algorithm>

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
        setWindowState(windowState() | Qt::WindowMinimized);
        return;
    }
    const std::string caption = Profile.Lang(Text::UnlockCaption);
    if (!prompts().PasswordQuery(caption, Profile.Lang(Text::PasswordPrompt), password))
        return;
    if (password != LockPassword) {
        prompts().ShowMessage(Prompts::MessageKind::Warning, caption, Profile.Lang(Text::WrongLockPassword));
        return;
    }
    LockPassword.clear();
    LockItem->setChecked(false);
    RestoreFromTray();
}

void TMainForm::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange)
        return;
    if (!isMinimized())
        ShowOnlineTime(m_onlineTime); // back from the taskbar: the time it missed
    // While locked the window stays down, whatever asks to show it. Without a tray icon to
    // unlock from, showing it asks for the password instead.
    if (!LockPassword.empty() && !isMinimized())
        QTimer::singleShot(0, this, [this] {
            // Hidden into the tray is down too (hiding clears the minimised state).
            if (LockPassword.empty() || isMinimized() || !isVisible())
                return;
            if (TrayIconVisible())
                setWindowState(windowState() | Qt::WindowMinimized);
            else
                AskToUnlock();
        });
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
