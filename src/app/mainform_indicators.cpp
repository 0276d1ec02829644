// What the main timer and the notify list show in the main window: the status-bar panels, the
// transfer buttons, the tray icon's flashing, and the notify button with its menu.
#include "app/mainform.h"

#include "dcc/dccservice.h"
#include "shared/controlcommand.h"
#include "shared/textcodec.h"
#include "shared/texts.h"

#include <QApplication>
#include <QFileInfo>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QToolButton>

void TMainForm::ClearStatusHint()
{
    if (StatusPanels[2])
        StatusPanels[2]->clear();
}

void TMainForm::ShowStatusHint(const std::string &text)
{
    StatusHintTicks = 15;
    if (!StatusPanels[2])
        return;
    m_pendingHint = text;
    if (m_hintScheduled)
        return;
    m_hintScheduled = true;
    m_hintShown = StatusPanels[2]->text();
    QTimer::singleShot(0, this, [this] {
        m_hintScheduled = false;
        // A status line shown meanwhile has the panel now.
        if (StatusPanels[2] && StatusPanels[2]->text() == m_hintShown)
            StatusPanels[2]->setText(toQ(m_pendingHint));
    });
}

void TMainForm::ShowOnlineTime(const std::string &text)
{
    m_onlineTime = text;
    // Minimised or hidden to the tray nothing is drawn: the panel catches up when the window is back.
    const bool putAway = m_shownOnce && (isHidden() || isMinimized());
    if (StatusPanels[0] && !putAway)
        StatusPanels[0]->setText(toQ(text));
}

bool TMainForm::TickBlinks() const
{
    return (Dcc && (Dcc->OutgoingTransferActive || Dcc->IncomingTransferActive)) || (files_none && files_none->isHidden()) ||
           (TrayIconVisible() && (TrayBorder || (Connection.NewActivity && !ApplicationActive())));
}

bool TMainForm::MainTimerMayRest() const
{
    return StatusHintTicks != 1 && !TickBlinks() && Connection.NextTickMayWait();
}

void TMainForm::MainTimerWake()
{
    if (!Maintimer)
        return;
    if (Maintimer->interval() > MainTickMs) {
        Connection.MaintimerTimer(); // the tick that waited
        if (TickBlinks()) {
            // Something began to blink on it: the next tick follows in half a second.
            Maintimer->setInterval(MainTickMs);
            return;
        }
    }
    Connection.MaintimerTimer();
    const int interval = MainTimerMayRest() ? 2 * MainTickMs : MainTickMs;
    if (Maintimer->interval() != interval)
        Maintimer->setInterval(interval);
}

void TMainForm::StepTransferButtons()
{
    if (!files_none || !files_in || !files_out)
        return;
    QToolButton *next = files_none;
    const bool outgoing = Dcc && Dcc->OutgoingTransferActive, incoming = Dcc && Dcc->IncomingTransferActive;
    if (outgoing || incoming) {
        if (!files_none->isHidden())
            next = incoming ? files_in : files_out;
        else if (!files_in->isHidden())
            next = outgoing ? files_out : files_none;
    } else if (!files_none->isHidden()) {
        return;
    }
    for (QToolButton *button : {files_none, files_in, files_out})
        button->setHidden(button != next);
}

void TMainForm::FlashForActivity(bool flashing)
{
    const bool border = flashing && !TrayBorder;
    if (border != TrayBorder) {
        TrayBorder = border;
        if (TextTrayIcon)
            TextTrayIcon->setIcon(TrayIcon(TrayBorder));
    }
    // The desktop marks the window until it is activated; one request per unseen episode.
    if (flashing && !m_attentionAsked) {
        m_attentionAsked = true;
        QApplication::alert(this);
    } else if (!flashing) {
        m_attentionAsked = false;
    }
}

QIcon TMainForm::TrayIcon(bool border)
{
    // Flashing swaps two pictures of the same text: each is painted once.
    if (m_trayIconText != TrayText) {
        m_trayIconText = TrayText;
        m_trayIcons[0] = m_trayIcons[1] = QIcon();
    }
    QIcon &icon = m_trayIcons[border ? 1 : 0];
    if (icon.isNull())
        icon = PaintTrayIcon(TrayText, border);
    return icon;
}

void TMainForm::ShowNotifyOnline(const std::vector<std::string> &nicks)
{
    if (Notifybutton)
        Notifybutton->setText(toQ(Profile.Lang(Text::NotifyButton, std::to_string(nicks.size()))));
    ResetNotifyMenu();
    if (!NotifyMenu)
        return;
    for (const std::string &nick : nicks) {
        QAction *item = NotifyMenu->addAction(toQ(nick));
        SetControlHint(item, ".|/QUERY " + nick);
        // The nick came from the server: it reaches the command as a literal value.
        connect(item, &QAction::triggered, this, [this, nick] { ProcessCommand("/QUERY " + CommandText::Literal(nick)); });
    }
}

void TMainForm::TickStatusHint()
{
    if (CountDown(StatusHintTicks))
        ClearStatusHint();
}

void TMainForm::CheckSettingsFile()
{
    if (!Settings)
        return;
    const QFileInfo file(toQ(Settings->fileName()));
    const qint64 age = file.exists() ? file.lastModified().toMSecsSinceEpoch() : -1;
    if (age == SettingsFileAge)
        return;
    if (age == -1) {
        // Removed or renamed outside the program: the memory copy is all there is, so it is
        // written again instead of being replaced by an empty store.
        Settings->flush();
        const QFileInfo written(toQ(Settings->fileName()));
        SettingsFileAge = written.exists() ? written.lastModified().toMSecsSinceEpoch() : -1;
        return;
    }
    SettingsFileAge = age;
    Settings->ReloadSettings();
    ApplySettingsToAll();
}
