// The main window's frame: menus, toolbar, window bar, status bar, tray icon, popup menus and
// timers, and the shared click handler of the controls that carry a command in their hint.
#include "app/mainform.h"

#include "chat/childwin.h"
#include "platform/prompts.h"
#include "shared/controlcommand.h"
#include "shared/textcodec.h"
#include "shared/texts.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QAction>
#include <QEvent>
#include <QFont>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QScreen>
#include <QScrollBar>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <limits>

namespace {

// Builds an icon from the 16- and 24-pixel images that share one name, so Qt can pick the nearer
// size for a menu (16) or a toolbar button (24). Menu items and toolbar buttons pass their own
// object name, so an icon file has to carry that name exactly.
QIcon FrameIcon(const QString &name)
{
    QIcon icon;
    icon.addFile(QStringLiteral(":/icons/16/") + name + QStringLiteral(".png"));
    icon.addFile(QStringLiteral(":/icons/24/") + name + QStringLiteral(".png"));
    return icon;
}

// A check mark that only the program sets: clicking the item leaves it as it was, so the mark
// keeps following the state it shows (a setting, a user mode, the lock).
void KeepCheckOnClick(QAction *item)
{
    // By the time triggered fires, Qt has already flipped the mark, and `checked` is the new
    // state. Setting it back to `!checked` restores the old one: clicking an unchecked item makes
    // Qt check it, the slot gets true and clears it again.
    QObject::connect(item, &QAction::triggered, item, [item](bool checked) { item->setChecked(!checked); });
}

// Least height, in pixels, of the window bar's scroll area. UpdatePageScroller raises it when the
// buttons need more.
constexpr int WindowBarHeight = 28;

// A panel that shows its content at the content's natural size and clips what does not fit, as
// a toolbar panel does: the buttons never decide how narrow the main window may be.
class ClipPanel : public QFrame
{
public:
    explicit ClipPanel(QWidget *parent) : QFrame(parent) {}

    // Takes the content as a child and filters its events, so a change to the content's size hint
    // reaches eventFilter. It places the content at once.
    void setContent(QWidget *content)
    {
        m_content = content;
        content->setParent(this);
        content->installEventFilter(this);
        place();
    }
    // The content's own size hint plus the frame margins. For example, content of 500×34 inside
    // 1-pixel margins gives 502×36.
    QSize sizeHint() const override
    {
        const QMargins m = contentsMargins();
        const QSize inner = m_content ? m_content->sizeHint() : QSize(0, 0);
        return inner + QSize(m.left() + m.right(), m.top() + m.bottom());
    }
    // A minimum width of 0 lets the parent layout squeeze the panel to nothing. The height stays
    // the natural one, so rows are never cut vertically.
    QSize minimumSizeHint() const override { return QSize(0, sizeHint().height()); }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QFrame::resizeEvent(event);
        place();
    }
    // A LayoutRequest from the content (a button shown, hidden or renamed) changes its size hint.
    // updateGeometry passes the new hint on to the parent layout, and place resizes the content.
    // The event still goes on to the base class.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_content && event->type() == QEvent::LayoutRequest) {
            updateGeometry();
            place();
        }
        return QFrame::eventFilter(watched, event);
    }

private:
    // The content gets the panel's full height and the larger of the panel's width and its own
    // hinted width. With a 300-pixel panel and a 500-pixel hint, it is 500 wide and its right 200
    // pixels are clipped. With a wider panel it stretches to fill.
    void place()
    {
        if (!m_content)
            return;
        const QRect area = contentsRect();
        m_content->setGeometry(area.x(), area.y(), std::max(area.width(), m_content->sizeHint().width()),
                               area.height());
    }
    QWidget *m_content = nullptr;
};

} // namespace

void TMainForm::CreateFrame()
{
    // Registers the compiled-in icon resource. This has to come before the first FrameIcon call or
    // PaintTrayIcon, which read ":/icons/..." paths.
    Q_INIT_RESOURCE(icons);
    setWindowIcon(FrameIcon(QStringLiteral("tova")));

    // ------------------------------------------------------------ menus
    MainMenuBar = menuBar();
    MainMenuBar->setObjectName(QStringLiteral("MainMenu1"));

    // Generic on the parent, so one helper serves both the menu bar and submenus.
    auto menu = [](auto *parent, const char *name, const QString &title) {
        QMenu *m = parent->addMenu(title);
        m->setObjectName(QLatin1String(name));
        return m;
    };
    // A menu item; with a hint it runs that hint's command when clicked.
    auto item = [this](QMenu *parent, const char *name, const QString &caption, const char *hint = nullptr,
                       const QKeySequence &shortcut = {}, bool withIcon = true) {
        // With `withIcon` on, the item's icon is looked up by its object name. Check items pass
        // false unless they ask for one.
        QAction *a = parent->addAction(caption);
        a->setObjectName(QLatin1String(name));
        if (withIcon)
            a->setIcon(FrameIcon(QLatin1String(name)));
        if (!shortcut.isEmpty())
            a->setShortcut(shortcut);
        // SetControlHint stores the command on the control and WireHintCommand makes a click run
        // it. SendHintOnClick reads the command back through ControlCommand.
        if (hint) {
            SetControlHint(a, hint);
            WireHintCommand(a);
        }
        return a;
    };
    // A check mark that follows a state: the command or handler reads the mark as it was.
    auto checkItem = [&item](QMenu *parent, const char *name, const QString &caption, bool withIcon = false) {
        // No hint is passed here, so no command is connected before the check keeper. Any command
        // added later runs after the mark has been put back.
        QAction *a = item(parent, name, caption, nullptr, {}, withIcon);
        a->setCheckable(true);
        KeepCheckOnClick(a); // connected before any command, so it runs first
        return a;
    };

    FileMenu = menu(MainMenuBar, "File1", QStringLiteral("&File"));
    NewSessionItem = item(FileMenu, "Newsession1", QStringLiteral("Start a new session"), nullptr, QKeySequence(Qt::CTRL | Qt::Key_N));
    FileMenu->addSeparator();
    NewProfileItem = item(FileMenu, "Newprofile1", QStringLiteral("Add a new profile"), "/NEW");
    ConnectItem = item(FileMenu, "Connect2", QStringLiteral("Connect to server"), "/PROFILES");
    DisconnectItem = item(FileMenu, "Disconnect2", QStringLiteral("Disconnect from server"), "/QUIT");
    EditProfileItem = item(FileMenu, "Options1", QStringLiteral("Edit current profile"), "/PREFERENCES \"%%PROFILE%%\" 12");
    FileMenu->addSeparator();
    ExitItem = item(FileMenu, "Exit1", QStringLiteral("Exit"));

    EditMenu = menu(MainMenuBar, "Edit1", QStringLiteral("&Edit"));
    CopyAllItem = item(EditMenu, "Copyall1", QStringLiteral("Copy all"), nullptr, QKeySequence(Qt::CTRL | Qt::Key_A));

    ViewMenu = menu(MainMenuBar, "View1", QStringLiteral("&View"));
    ToolbarItem = checkItem(ViewMenu, "Toolbar3", QStringLiteral("Toolbar"));
    StatusBarItem = checkItem(ViewMenu, "Statusbar2", QStringLiteral("Status bar"));
    ModeBarItem = checkItem(ViewMenu, "Channelmodebar1", QStringLiteral("Channel mode bar"));
    // The toolbar and status bar are shown from the start, so their marks start set. The mode
    // bar's mark starts clear.
    ToolbarItem->setChecked(true);
    StatusBarItem->setChecked(true);
    // The toggle commands are wired only after checkItem made these items, so on a click the mark
    // is restored first and then the command runs. The mark changes only when the program itself
    // sets it.
    for (const auto &[a, hint] : {std::pair{ToolbarItem, "/TOGGLE Global ShowToolBar"},
                                  std::pair{StatusBarItem, "/TOGGLE Global ShowStatusBar"},
                                  std::pair{ModeBarItem, "/TOGGLE \"%%PROFILE%%\" ShowModeWindow"}}) {
        SetControlHint(a, hint);
        WireHintCommand(a);
    }

    CommandsMenu = menu(MainMenuBar, "Commands1", QStringLiteral("&Commands"));
    ChannelListItem = item(CommandsMenu, "List1", QStringLiteral("List"), "/LIST");
    JoinItem = item(CommandsMenu, "Join1", QStringLiteral("Join"), "/JOIN");
    QueryItem = item(CommandsMenu, "Query1", QStringLiteral("Query"), "/QUERY");
    WhoisItem = item(CommandsMenu, "WhoIs1", QStringLiteral("WhoIs"), "/WHOIS");
    NotifyItem = item(CommandsMenu, "Notify1", QStringLiteral("Notify"), "/NOTIFY");
    SendToAllItem = item(CommandsMenu, "Sendtoall1", QStringLiteral("Send to all"), "/ALL");
    NickItem = item(CommandsMenu, "Nick1", QStringLiteral("Nickname"), "/NICK");
    CommandsMenu->addSeparator();
    // The mode items carry no command. ShowUserModes sets their marks from the user modes the
    // program reports.
    ModesMenu = menu(CommandsMenu, "Modes1", QStringLiteral("Modes"));
    InvisibleItem = checkItem(ModesMenu, "Invisible1", QStringLiteral("Invisible"));
    WallopsItem = checkItem(ModesMenu, "Servernotices1", QStringLiteral("Wallops"));
    ServerNoticesItem = checkItem(ModesMenu, "Servernotices2", QStringLiteral("Server notices"));
    AwayItem = checkItem(CommandsMenu, "Away1", QStringLiteral("Away"));

    WindowMenu = menu(MainMenuBar, "Window1", QStringLiteral("&Window"));
    SpecialMenu = menu(WindowMenu, "Special1", QStringLiteral("Special"));
    LogFilesItem = item(SpecialMenu, "Logfiles1", QStringLiteral("Logfiles"), "/LOGFILES");
    DownloadsItem = item(SpecialMenu, "Downloads1", QStringLiteral("Downloads"), "/DOWNLOADS");
    // Has no hint. SetUpDcc connects it to the DCC service's transfers window once that service
    // exists.
    FileTransfersItem = item(SpecialMenu, "Filetransfers1", QStringLiteral("File transfers"));
    WindowMenu->addSeparator();
    WindowCascadeItem = item(WindowMenu, "WindowCascadeItem", QStringLiteral("Cascade"));
    WindowTileItem = item(WindowMenu, "WindowTileItem", QStringLiteral("Tile"));
    MinimizeAllItem = item(WindowMenu, "Minimizeall1", QStringLiteral("Minimize all"));
    // Everything after this separator is the window list, which UpdateWindowList deletes and
    // rebuilds each time the menu opens. Any fixed item added to this menu must sit before it. It
    // stays hidden while no chat window is open.
    m_windowListStart = WindowMenu->addSeparator();
    m_windowListStart->setVisible(false);
    connect(WindowMenu, &QMenu::aboutToShow, this, &TMainForm::UpdateWindowList);

    HelpMenu = menu(MainMenuBar, "Help1", QStringLiteral("&Help"));
    WebsiteItem = item(HelpMenu, "VisittheWebsite1", QStringLiteral("Website"), "/WEBSITE");
    HelpAboutItem = item(HelpMenu, "HelpAboutItem", QStringLiteral("About"), "/ABOUT", QKeySequence(Qt::Key_F1));

    // Controls that need a logged-in connection start disabled.
    for (QAction *a : {ModeBarItem, LogFilesItem, DownloadsItem, FileTransfersItem})
        a->setEnabled(false);

    // Stacks, top to bottom, the toolbar, the chat windows (which take all spare height) and the
    // window bar.
    auto *central = new QWidget(this);
    central->setObjectName(QStringLiteral("ClientArea"));
    auto *layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // ------------------------------------------------------------ toolbar
    auto *toolbar = new ClipPanel(central);
    toolbar->setFrameShape(QFrame::StyledPanel);
    toolbar->setFrameShadow(QFrame::Raised);
    // Ignored width means the main window's width never follows the toolbar. Fixed height takes
    // the panel's sizeHint height.
    toolbar->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    ToolbarPanel = toolbar;
    ToolbarPanel->setObjectName(QStringLiteral("Panel1"));
    // Made without a parent; setContent reparents it into the panel.
    auto *strip = new QWidget;
    auto *tools = new QHBoxLayout(strip);
    tools->setContentsMargins(4, 2, 4, 2);
    tools->setSpacing(2);
    // Toolbar hints have the form "text|command", unlike the bare commands of the menu items.
    // Buttons made without a hint get their clicks wired elsewhere.
    auto button = [this, strip, tools](const char *name, const QString &caption, const char *hint = nullptr) {
        auto *b = new QToolButton(strip);
        b->setObjectName(QLatin1String(name));
        b->setText(caption);
        b->setIcon(FrameIcon(QLatin1String(name)));
        b->setIconSize(QSize(24, 24));
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        b->setAutoRaise(true);
        b->setFocusPolicy(Qt::NoFocus);
        if (hint) {
            SetControlHint(b, hint);
            WireHintCommand(b);
        }
        tools->addWidget(b);
        return b;
    };
    auto separator = [strip, tools] {
        auto *line = new QFrame(strip);
        line->setFrameShape(QFrame::VLine);
        line->setFrameShadow(QFrame::Sunken);
        tools->addWidget(line);
    };
    stopbutton = button("stopbutton", QStringLiteral("Disconnect"), "Disconnect from server|/QUIT");
    Connectbutton = button("Connectbutton", QStringLiteral("Connect"), "Connect to server|/PROFILES");
    Newbutton = button("Newbutton", QStringLiteral("New profile"), "Add a new profile|/NEW");
    optionsbutton = button("optionsbutton", QStringLiteral("Preferences"), "Edit current profile|/PREFERENCES \"%%PROFILE%%\" 12");
    separator();
    downloadsbutton = button("downloadsbutton", QStringLiteral("Downloads"), "Jump to download folder|/DOWNLOADS");
    // The three transfer buttons have no hint. SetUpDcc sets the same caption on all three and
    // connects each click to the transfers window.
    files_none = button("files_none", QStringLiteral("Files (0)"));
    files_in = button("files_in", QStringLiteral("Files (0)"));
    files_out = button("files_out", QStringLiteral("Files (0)"));
    separator();
    Notifybutton = button("Notifybutton", QStringLiteral("Notify (0)"));
    Favoritesbutton = button("SpeedButton1", QStringLiteral("Favorites"));
    // When ClipPanel makes the strip wider than its hint, this stretch takes the extra room, so
    // the buttons stay at the left.
    tools->addStretch(1);
    toolbar->setContent(strip);
    // ShowConnectionWanted switches between the Disconnect and Connect buttons.
    stopbutton->hide(); // shown while a connection is wanted
    files_in->hide();   // one of the three transfer buttons shows at a time
    files_out->hide();
    for (QToolButton *b : {files_none, files_in, files_out, Notifybutton, Favoritesbutton, downloadsbutton})
        b->setEnabled(false);

    // ------------------------------------------------------------ chat windows
    MdiArea = new QMdiArea(central);
    MdiArea->setObjectName(QStringLiteral("MdiArea"));
    MdiArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    MdiArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);

    // ------------------------------------------------------------ window bar
    auto *windowBar = new QFrame(central);
    windowBar->setFrameShape(QFrame::StyledPanel);
    windowBar->setFrameShadow(QFrame::Raised);
    WindowBar = windowBar;
    WindowBar->setObjectName(QStringLiteral("Panel2"));
    auto *barLayout = new QHBoxLayout(WindowBar);
    barLayout->setContentsMargins(2, 1, 2, 1);
    barLayout->setSpacing(0);
    // Auto-repeat keeps a held arrow scrolling. The arrows stay hidden until UpdatePageScroller
    // finds that the buttons overflow.
    auto arrow = [this](Qt::ArrowType type, int direction) {
        auto *b = new QToolButton(WindowBar);
        b->setArrowType(type);
        b->setAutoRaise(true);
        b->setAutoRepeat(true);
        b->setFocusPolicy(Qt::NoFocus);
        b->hide();
        connect(b, &QToolButton::clicked, this, [this, direction] { ScrollWindowBar(direction); });
        return b;
    };
    m_scrollLeft = arrow(Qt::LeftArrow, -1);
    WindowBarScroller = new QScrollArea(WindowBar);
    WindowBarScroller->setObjectName(QStringLiteral("PageScroller1"));
    WindowBarScroller->setFrameShape(QFrame::NoFrame);
    // The strip is widened to the viewport but never squeezed below its minimum size. Buttons that
    // do not fit stay off to the side, and the arrow buttons reach them.
    WindowBarScroller->setWidgetResizable(true);
    WindowBarScroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    WindowBarScroller->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    WindowBarScroller->setFixedHeight(WindowBarHeight);
    SwitchPanelStrip = new QWidget;
    SwitchPanelStrip->setObjectName(QStringLiteral("ToolBar2"));
    auto *buttons = new QHBoxLayout(SwitchPanelStrip);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(2);
    // The trailing stretch keeps the switch buttons packed to the left. AddSwitchPanel inserts
    // before it, and SwitchPanelAt never returns it.
    buttons->addStretch(1);
    WindowBarScroller->setWidget(SwitchPanelStrip);
    m_scrollRight = arrow(Qt::RightArrow, 1);
    barLayout->addWidget(m_scrollLeft);
    barLayout->addWidget(WindowBarScroller, 1);
    barLayout->addWidget(m_scrollRight);
    // Layout and size changes of the strip and resizes of the viewport reach eventFilter, which
    // recomputes whether the arrows are needed.
    SwitchPanelStrip->installEventFilter(this);
    WindowBarScroller->viewport()->installEventFilter(this);

    layout->addWidget(ToolbarPanel);
    layout->addWidget(MdiArea, 1);
    layout->addWidget(WindowBar);
    setCentralWidget(central);

    // ------------------------------------------------------------ status bar
    MainStatusBar = statusBar();
    MainStatusBar->setObjectName(QStringLiteral("StatusBar1"));
    // Panels 0 and 1 get least widths of 110 and 90 pixels. Panel 2 has no least width, takes
    // stretch 1 and fills the rest of the bar. Panel 1 holds the lag that ShowLag shows.
    const int widths[3] = {110, 90, 0};
    for (int i = 0; i < 3; ++i) {
        StatusPanels[i] = new StatusPanel(MainStatusBar);
        StatusPanels[i]->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        StatusPanels[i]->setMinimumWidth(widths[i]);
        MainStatusBar->addWidget(StatusPanels[i], i == 2 ? 1 : 0);
    }

    // ------------------------------------------------------------ tray icon and popup menus
    TrayMenu = new QMenu(this);
    TrayMenu->setObjectName(QStringLiteral("PopupMenu1"));
    TrayOpenItem = item(TrayMenu, "Open1", QStringLiteral("Open"));
    // The only check item made with an icon.
    LockItem = checkItem(TrayMenu, "Lock1", QStringLiteral("Lock"), true);
    TrayMenu->addSeparator();
    TrayExitItem = item(TrayMenu, "Exit2", QStringLiteral("Exit"));
    // The lock is in the Window menu too: a desktop without a tray never shows the tray's menu.
    const QList<QAction *> windowItems = WindowMenu->actions();
    // The item just before Cascade is the separator added after the Special submenu, so Lock goes
    // in above that separator. That keeps it before m_windowListStart, where the list rebuild
    // never removes it. The same QAction now appears in both menus and keeps one checked state.
    WindowMenu->insertAction(windowItems.at(windowItems.indexOf(WindowCascadeItem) - 1), LockItem);
    NotifyMenu = new QMenu(this);
    NotifyMenu->setObjectName(QStringLiteral("PopupMenu4"));
    favorites = new QMenu(this);
    favorites->setObjectName(QStringLiteral("favorites"));

    TextTrayIcon = new QSystemTrayIcon(this);
    TextTrayIcon->setObjectName(QStringLiteral("TextTrayIcon1"));
    TextTrayIcon->setContextMenu(TrayMenu);
    // Paints the first tray icon. Nothing here shows the tray icon.
    SetTrayText(QStringLiteral("NC"));

    // ------------------------------------------------------------ timers
    Maintimer = new QTimer(this);
    Maintimer->setObjectName(QStringLiteral("Maintimer"));
    Maintimer->setInterval(MainTickMs);
    Maintimer->start();
    // Only a std::exception's message is shown in the status output; other exceptions are dropped.
    // Either way nothing escapes into Qt's event loop, and the timer keeps firing.
    connect(Maintimer, &QTimer::timeout, this, [this] {
        try {
            MainTimerWake();
        } catch (const std::exception &e) {
            ShowStatus(e.what(), Profile.NamedColor("Error"));
        } catch (...) {
        }
    });
    AutoJoinTimer = new QTimer(this);
    AutoJoinTimer->setObjectName(QStringLiteral("Timer1"));
    // Repeats every 100 ms once started, calling JoinAfterLogin on each tick until
    // StopAutoJoinTimer stops it.
    AutoJoinTimer->setInterval(100);
    connect(AutoJoinTimer, &QTimer::timeout, this, [this] { Connection.JoinAfterLogin(); });
    StartUpTimer = new QTimer(this);
    StartUpTimer->setObjectName(QStringLiteral("Timer2"));
    StartUpTimer->setInterval(100);
    // Not started here: StartStartUpTimer starts it, and it repeats every 100 ms while it runs.
    connect(StartUpTimer, &QTimer::timeout, this, &TMainForm::FinishStartUp);
    // The state of the connection's controls follows whichever chat window is active.
    connect(MdiArea, &QMdiArea::subWindowActivated, this, &TMainForm::UpdateConnectedControls);
    // Runs last, once every control above exists.
    WireControls();
}

// ---------------------------------------------------------------- hint commands

void TMainForm::SendHintOnClick(QObject *sender)
{
    // An empty command means the control carries no command, and the click does nothing.
    const std::string command = ControlCommand(sender);
    if (command.empty())
        return;
    // The interpreter reports its own errors; nothing may escape into the click's event handler.
    try {
        ProcessCommand(CommandText::Own(command)); // the program's or the user's own hint
    } catch (const std::exception &e) {
        prompts().ShowMessage(Prompts::MessageKind::Error, fromQ(windowTitle()), e.what());
    } catch (...) {
        prompts().ShowMessage(Prompts::MessageKind::Error, fromQ(windowTitle()), "Unknown error");
    }
}

// Actions are wired through triggered and buttons through clicked. Any other kind of object gets
// no connection and no error. The connections live as long as both the control and the main
// window.
void TMainForm::WireHintCommand(QObject *control)
{
    if (auto *action = qobject_cast<QAction *>(control)) {
        connect(action, &QAction::triggered, this, [this, action] { SendHintOnClick(action); });
    } else if (auto *button = qobject_cast<QAbstractButton *>(control)) {
        connect(button, &QAbstractButton::clicked, this, [this, button] { SendHintOnClick(button); });
    }
}

// ---------------------------------------------------------------- events of the frame

bool TMainForm::event(QEvent *event)
{
    // Status-bar panel 2 belongs to the status output; menu items' status tips are not shown there.
    if (event->type() == QEvent::StatusTip)
        return true;
    // Returning true above marks the status tip as handled, so the base class never writes it into
    // the status bar.
    return QMainWindow::event(event);
}

bool TMainForm::eventFilter(QObject *watched, QEvent *event)
{
    // Both adding or removing switch buttons and resizing the bar can change whether the buttons
    // fit. The event is always passed on afterwards.
    if ((watched == SwitchPanelStrip && (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Resize))
        || (WindowBarScroller && watched == WindowBarScroller->viewport() && event->type() == QEvent::Resize))
        UpdatePageScroller();
    return QMainWindow::eventFilter(watched, event);
}

// ---------------------------------------------------------------- window bar

void TMainForm::AddSwitchPanel(QWidget *panel)
{
    // The cast relies on CreateFrame having given the strip a QHBoxLayout.
    auto *buttons = static_cast<QHBoxLayout *>(SwitchPanelStrip->layout());
    panel->setParent(SwitchPanelStrip);
    // Showing a widget lays its parent out at once, which sets the place of every button on the
    // bar: a burst of new windows would cost more with every window open. With the layout off
    // meanwhile, the bar is laid out once, from the event loop (the request is posted anyway).
    buttons->setEnabled(false);
    // Insertion goes before the trailing stretch. With three buttons and the stretch, count() is
    // 4, so the new panel goes in at index 3, after the last button.
    buttons->insertWidget(buttons->count() - 1, panel);
    panel->show();
    buttons->setEnabled(true);
}

// Valid positions run from 0 to count()-2; the last layout item is the stretch. Anything else
// returns nullptr.
QWidget *TMainForm::SwitchPanelAt(int position) const
{
    auto *buttons = static_cast<QHBoxLayout *>(SwitchPanelStrip->layout());
    if (position < 0 || position >= buttons->count() - 1)
        return nullptr;
    return buttons->itemAt(position)->widget();
}

// Shows the arrows of the window bar only while its buttons do not fit.
void TMainForm::UpdatePageScroller()
{
    if (!WindowBarScroller || !SwitchPanelStrip)
        return;
    // When the arrows are showing they take up width, so their widths are added back to compare
    // against the full room without them. Example: a 500-pixel viewport with two 20-pixel arrows
    // compares against 540, so a 520-pixel strip hides them. Without this, the arrows would
    // flicker on and off.
    const int needed = SwitchPanelStrip->layout()->minimumSize().width();
    const int arrows = m_scrollLeft->isVisible() ? m_scrollLeft->width() + m_scrollRight->width() : 0;
    const bool overflow = needed > WindowBarScroller->viewport()->width() + arrows;
    // Visibility is touched only when it changes, since each change relays out the bar and calls
    // this again through the event filter.
    if (overflow != m_scrollLeft->isVisible()) {
        m_scrollLeft->setVisible(overflow);
        m_scrollRight->setVisible(overflow);
    }
    // If the buttons need more than 28 pixels of height, the bar grows to fit them.
    const int height = std::max(WindowBarHeight, SwitchPanelStrip->layout()->minimumSize().height());
    if (WindowBarScroller->height() != height)
        WindowBarScroller->setFixedHeight(height);
}

void TMainForm::ScrollWindowBar(int direction)
{
    QScrollBar *bar = WindowBarScroller->horizontalScrollBar();
    // Each step is three quarters of the visible width, at least 20 pixels: a 400-pixel viewport
    // scrolls by 300. The scroll bar clamps the value to its own range.
    bar->setValue(bar->value() + direction * std::max(20, WindowBarScroller->viewport()->width() * 3 / 4));
}

// ---------------------------------------------------------------- Window menu

int TMainForm::WindowListRoom() const
{
    const QScreen *place = screen();
    // The row height of a fixed item stands in for one list entry. Before the menu is laid out it
    // may be 0, and then the list is left unlimited.
    const int row = WindowMenu->actionGeometry(MinimizeAllItem).height();
    if (!place || row <= 0)
        return std::numeric_limits<int>::max();
    // One row to spare, for the frame and the place where the menu opens.
    const int free = place->availableGeometry().height() - WindowMenu->sizeHint().height();
    return std::max(2, free / row - 1);
}

void TMainForm::UpdateWindowList()
{
    const QList<QAction *> actions = WindowMenu->actions();
    // The old entries were added with addAction, which made the menu their parent. Removing them
    // does not free them, so they are deleted outright.
    const qsizetype start = actions.indexOf(m_windowListStart);
    for (qsizetype i = start + 1; i < actions.size(); ++i) {
        WindowMenu->removeAction(actions[i]);
        delete actions[i];
    }
    const std::vector<TMDIChild *> windows = ChatWindows();
    m_windowListStart->setVisible(!windows.empty());
    // A list longer than the screen would spread the menu into columns past its edge.
    const size_t room = static_cast<size_t>(WindowListRoom());
    // If the windows do not all fit, one row is kept for the "more" entry. With room 34 and 50
    // windows, 33 are listed and the "more" entry makes 34.
    const size_t listed = windows.size() > room ? room - 1 : windows.size();
    QMdiSubWindow *active = MdiArea->activeSubWindow();
    for (size_t i = 0; i < listed; ++i) {
        TMDIChild *child = windows[i];
        QString caption = child->Caption();
        // A single '&' would turn into a keyboard mnemonic, so the caption's '&' characters are
        // doubled to show as text.
        caption.replace(QLatin1Char('&'), QStringLiteral("&&"));
        // Only the first nine entries get the mnemonics &1 to &9.
        if (i < 9)
            caption = QStringLiteral("&%1 %2").arg(i + 1).arg(caption);
        QAction *entry = WindowMenu->addAction(caption);
        entry->setCheckable(true);
        entry->setChecked(active && child->SubWindow == active);
        // A window can close while its entry still exists. The guarded pointer then turns null,
        // and clicking does nothing.
        QPointer<TMDIChild> target(child);
        connect(entry, &QAction::triggered, this, [target] {
            if (target)
                target->ShowWindow();
        });
    }
    if (listed < windows.size()) {
        QAction *more = WindowMenu->addAction(toQ(Profile.Lang(Text::MoreWindows)));
        more->setObjectName(QStringLiteral("MoreWindows"));
        connect(more, &QAction::triggered, this, &TMainForm::ChooseWindow);
    }
}

void TMainForm::ChooseWindow()
{
    QDialog dialog(this);
    dialog.setObjectName(QStringLiteral("WindowList"));
    dialog.setWindowTitle(toQ(Profile.Lang(Text::ChooseWindowCaption)));
    auto *list = new QListWidget(&dialog);
    list->setObjectName(QStringLiteral("Windows"));
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    auto *layout = new QVBoxLayout(&dialog);
    layout->addWidget(list);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    connect(list, &QListWidget::itemActivated, &dialog, &QDialog::accept);

    // Kept row for row with the list, so the chosen row maps back to its window.
    std::vector<QPointer<TMDIChild>> windows;
    QMdiSubWindow *active = MdiArea->activeSubWindow();
    for (TMDIChild *child : ChatWindows()) {
        list->addItem(child->Caption());
        if (active && child->SubWindow == active)
            list->setCurrentRow(list->count() - 1);
        windows.emplace_back(child);
    }
    // With no active window, the first row is preselected (a no-op on an empty list).
    if (list->currentRow() < 0)
        list->setCurrentRow(0);
    dialog.resize(420, 360);
    if (prompts().RunDialog(dialog) != QDialog::Accepted)
        return;
    // A window may have closed while the list was open.
    const int row = list->currentRow();
    if (row >= 0 && static_cast<size_t>(row) < windows.size() && windows[row])
        windows[row]->ShowWindow();
}

// ---------------------------------------------------------------- tray icon

QIcon TMainForm::PaintTrayIcon(const QString &text, bool border)
{
    // The program's icon is drawn dimmed to 55% when there is text, so the outlined white text on
    // top stays readable. The font is 16 pixels for up to 2 characters, 12 for 3 and 9 for longer
    // text.
    constexpr int size = 32;
    QPixmap picture(size, size);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setOpacity(text.isEmpty() ? 1.0 : 0.55);
    painter.drawPixmap(0, 0, QIcon(QStringLiteral(":/icons/32/tova.png")).pixmap(size, size));
    painter.setOpacity(1.0);
    if (!text.isEmpty()) {
        QFont font;
        font.setBold(true);
        font.setPixelSize(text.size() <= 2 ? 16 : (text.size() <= 3 ? 12 : 9));
        QPainterPath path;
        path.addText(0, 0, font, text);
        const QRectF bounds = path.boundingRect();
        // addText puts the baseline at y 0, so the box's top is negative. Subtracting left and top
        // first, then adding half the leftover room, centres the box. A 20×12 box lands at (6,
        // 10).
        path.translate((size - bounds.width()) / 2 - bounds.left(), (size - bounds.height()) / 2 - bounds.top());
        painter.strokePath(path, QPen(QColor(0, 0, 0, 200), 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.fillPath(path, Qt::white);
    }
    if (border) {
        painter.setOpacity(1.0);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(QColor(230, 40, 40), 3));
        // The 3-pixel pen is centred on the path, so a rectangle inset by 1.5 keeps the whole line
        // inside the 32-pixel picture.
        painter.drawRect(QRectF(1.5, 1.5, size - 3, size - 3));
    }
    // The painter has to be finished before the pixmap is turned into an icon.
    painter.end();
    return QIcon(picture);
}

void TMainForm::SetTrayText(const QString &text)
{
    // Also reads TrayBorder, so a change to TrayBorder shows only after the next SetTrayText. The
    // text is stored even when there is no icon.
    TrayText = text;
    if (TextTrayIcon)
        TextTrayIcon->setIcon(PaintTrayIcon(text, TrayBorder));
}

bool TMainForm::SystemTrayAvailable() const
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

bool TMainForm::TrayIconVisible() const
{
    // True only if the icon exists, has been shown and the desktop offers a tray.
    return TextTrayIcon && TextTrayIcon->isVisible() && SystemTrayAvailable();
}

void TMainForm::ShowBalloon(const std::string &title, const std::string &text)
{
    // The balloon is shown for 10000 ms (10 seconds). On desktops without balloons, or with the
    // icon hidden, the call is skipped.
    if (TrayIconVisible() && QSystemTrayIcon::supportsMessages())
        TextTrayIcon->showMessage(toQ(title), toQ(text), QSystemTrayIcon::Information, 10000);
}

// ---------------------------------------------------------------- the connection's controls

void TMainForm::ShowConnectionWanted(bool wanted)
{
    if (stopbutton)
        stopbutton->setVisible(wanted);
    if (Connectbutton)
        Connectbutton->setVisible(!wanted);
}

bool TMainForm::ConnectionWantedShown() const
{
    // isHidden reflects the button's own setting, so the answer stays right while the main window
    // itself is hidden in the tray. isVisible would then report false.
    return stopbutton && !stopbutton->isHidden();
}

void TMainForm::ShowLag(const std::string &text)
{
    if (StatusPanels[1])
        StatusPanels[1]->setText(toQ(text));
}

void TMainForm::ShowUserModes(const std::string &modes)
{
    // Only the letters are searched for, so "+iw" sets Invisible and Wallops and clears Server
    // notices. The '+' is ignored.
    const std::pair<QAction *, char> items[] = {{InvisibleItem, 'i'}, {WallopsItem, 'w'}, {ServerNoticesItem, 's'}};
    for (const auto &[item, letter] : items)
        if (item)
            item->setChecked(modes.find(letter) != std::string::npos);
}

void TMainForm::StartAutoJoinTimer()
{
    if (!AutoJoinTimer)
        return;
    // start restarts the countdown if the timer is already running.
    AutoJoinTimer->start(100);
}

void TMainForm::StopAutoJoinTimer()
{
    if (AutoJoinTimer)
        AutoJoinTimer->stop();
}

void TMainForm::StartStartUpTimer()
{
    if (!StartUpTimer)
        return;
    StartUpTimer->setInterval(100);
    StartUpTimer->start();
}

std::string TMainForm::QuestionCaption() const
{
    return fromQ(windowTitle());
}

void TMainForm::closeEvent(QCloseEvent *event)
{
    bool accept = true;
    try {
        // If onFormClose throws, `accept` stays true: the error is shown and the window closes
        // anyway.
        accept = Connection.onFormClose();
    } catch (const std::exception &e) {
        ShowStatus(e.what(), Profile.NamedColor("Error"));
    } catch (...) {
    }
    if (!accept) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
    // The main window's close ends the program, also when it closes hidden in the tray: Qt ends
    // the event loop by itself only when the last window on the screen closes. Asked once this
    // close is over; outside the program's event loop (in tests) it does nothing.
    QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
}
