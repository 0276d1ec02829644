// The main window's frame: menus, toolbar, window bar, status bar and tray icon.
#include "app/mainform.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMdiArea>
#include <QScrollArea>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QVBoxLayout>

void TMainForm::CreateFrame()
{
    auto *central = new QWidget(this);
    auto *layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    Panel2 = new QWidget(central);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    auto *barLayout = new QHBoxLayout(Panel2);
    barLayout->setContentsMargins(0, 0, 0, 0);
    PageScroller1 = new QScrollArea(Panel2);
    PageScroller1->setObjectName(QStringLiteral("PageScroller1"));
    PageScroller1->setWidgetResizable(true);
    PageScroller1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ToolBar2 = new QWidget;
    ToolBar2->setObjectName(QStringLiteral("ToolBar2"));
    auto *buttons = new QHBoxLayout(ToolBar2);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(2);
    buttons->addStretch(1);
    PageScroller1->setWidget(ToolBar2);
    barLayout->addWidget(PageScroller1);

    MdiArea = new QMdiArea(central);
    MdiArea->setObjectName(QStringLiteral("MdiArea"));
    layout->addWidget(Panel2);
    layout->addWidget(MdiArea, 1);
    setCentralWidget(central);

    for (int i = 0; i < 3; ++i) {
        StatusPanels[i] = new QLabel(this);
        statusBar()->addWidget(StatusPanels[i], i == 2 ? 1 : 0);
    }
    TextTrayIcon1 = new QSystemTrayIcon(this);
    Maintimer = new QTimer(this);
    Maintimer->setInterval(500);
    Timer1 = new QTimer(this);
    Timer1->setInterval(100);
    Timer2 = new QTimer(this);
    Timer2->setSingleShot(true);
}

void TMainForm::AddSwitchPanel(QWidget *panel)
{
    auto *buttons = static_cast<QHBoxLayout *>(ToolBar2->layout());
    buttons->insertWidget(buttons->count() - 1, panel);
}

QWidget *TMainForm::SwitchPanelAt(int position) const
{
    auto *buttons = static_cast<QHBoxLayout *>(ToolBar2->layout());
    if (position < 0 || position >= buttons->count() - 1)
        return nullptr;
    return buttons->itemAt(position)->widget();
}

void TMainForm::SetTrayText(const QString &text)
{
    TrayText = text;
}

bool TMainForm::TrayIconVisible() const
{
    return TextTrayIcon1 && TextTrayIcon1->isVisible() && QSystemTrayIcon::isSystemTrayAvailable();
}

void TMainForm::ShowBalloon(const std::string &, const std::string &) {}
