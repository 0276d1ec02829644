// The chat window: its widgets, its kinds, its button on the window bar with the activity light,
// activation, minimising and closing.
#include "chat/childwin.h"
#include "chat/chatlog.h"

#include "chat/chathost.h"
#include "chat/nicklistview.h"
#include "dcc/dccchatsession.h"
#include "net/wsocket.h"
#include "platform/memory.h"
#include "platform/shell.h"
#include "server/serverconnection.h"
#include "server/serverwindows.h"
#include "shared/commirc.h"
#include "shared/guarded.h"
#include "shared/language.h"
#include "shared/settingsstore.h"
#include "shared/textcodec.h"
#include "shared/texts.h"

#include <QCloseEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPixmap>
#include <QScrollBar>
#include <QSplitter>
#include <QStyleHints>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <QWindowStateChangeEvent>
#include <algorithm>
#include <exception>
#include <map>

namespace {

// The window's icons, each made once and shared by every window (a QIcon is a shared handle):
// even a look-up in the pixmap cache by file name cost more than the rest of a new window's button.
QIcon AppIcon(const char *name)
{
    // Never freed: a QIcon must not be destroyed after the application object.
    static auto *const made = new std::map<std::string, QIcon>;
    const auto found = made->find(name);
    if (found != made->end())
        return found->second;
    QIcon icon;
    for (const char *size : {"16", "24"})
        icon.addPixmap(QPixmap(QStringLiteral(":/icons/%1/%2.png").arg(QLatin1String(size), QLatin1String(name))));
    made->emplace(name, icon);
    return icon;
}

// The link pattern, compiled once: every window's copy shares it.
const QRegularExpression &SharedLinkRegex()
{
    static const QRegularExpression pattern = [] {
        QRegularExpression regex(QStringLiteral(
            "[_a-zA-Z\\d\\-\\.]+@[_a-zA-Z\\d\\-]+(\\.[_a-zA-Z\\d\\-]+)+|(?i)((FTP|HTTP|HTTPS)://"
            "([~+%\\w\\d\\-]+(:[~+%\\w\\d\\-]+)?@)?|ftp\\.|www?\\.)([\\w]+)([\\.\\w+]+)"
            "([\\x21-\\x3B\\x3D-\\x7E]*)"));
        regex.optimize();
        return regex;
    }();
    return pattern;
}

QFrame *NewPanel(QWidget *parent, const char *name)
{
    auto *panel = new QFrame(parent);
    panel->setObjectName(QLatin1String(name));
    panel->setFrameShape(QFrame::NoFrame);
    return panel;
}

// A panel's row or column of widgets: no margins unless given, spacing between them.
template <class Layout> Layout *NewPanelLayout(QWidget *panel, int spacing, const QMargins &margins = {})
{
    auto *layout = new Layout(panel);
    layout->setContentsMargins(margins);
    layout->setSpacing(spacing);
    return layout;
}

QToolButton *NewSpeedButton(QWidget *parent, const char *name, const char *hint)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setAutoRaise(true);
    button->setToolTip(QString::fromLatin1(hint));
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

} // namespace

std::string PickLocalAddress(const std::vector<std::string> &addresses)
{
    std::string lastPublic, lastPrivate;
    for (const std::string &address : addresses) {
        std::uint32_t ip = 0;
        if (!ParseIPv4(address, ip))
            continue;
        const unsigned p[2] = {ip >> 24, ip >> 16 & 0xFF}; // the first two parts
        if (p[0] == 127 || (p[0] == 169 && p[1] == 254))
            continue; // loopback and link-local reach nobody else
        const bool isPrivate = p[0] == 10 || (p[0] == 172 && p[1] >= 16 && p[1] <= 31) ||
                               (p[0] == 192 && p[1] == 168);
        (isPrivate ? lastPrivate : lastPublic) = address;
    }
    return lastPublic.empty() ? lastPrivate : lastPublic;
}

// ---------------------------------------------------------------- creation and destruction

TMDIChild::TMDIChild(TServerConnection &connection, ChatHost &host)
    : QWidget(nullptr), m_connection(connection), m_ui(connection.Ui), m_profile(connection.Profile), m_host(host)
{
    FormCreate();
    m_host.RegisterChatWindow(this);
    m_connection.AddressesMayBeMissing(); // a query or chat starts without its partner's address
    ++m_connection.WindowsMadeOrFreed;
}

TMDIChild::~TMDIChild()
{
    m_host.UnregisterChatWindow(this);
    FormDestroy();
    ReturnFreedMemorySoon(); // a channel's members and a window's text can be large
    ++m_connection.WindowsMadeOrFreed;
}

void TMDIChild::FormCreate()
{
    m_ledOn = AppIcon("LEDON");
    m_ledOff = AppIcon("LEDOFF");

    auto *root = NewPanelLayout<QVBoxLayout>(this, 2);

    // Top: topic line and the channel buttons, a channel window's only (MakeTopicPanel).

    // Middle: the text view and, behind the splitter, the nick list.
    ViewPanel = NewPanel(this, "Panel2");
    auto *midLayout = new QHBoxLayout(ViewPanel);
    midLayout->setContentsMargins(0, 0, 0, 0);
    NickListSplitter = new QSplitter(Qt::Horizontal, ViewPanel);
    NickListSplitter->setObjectName(QStringLiteral("Splitter1"));
    NickListSplitter->setChildrenCollapsible(false);
    TextView = new TChatView(NickListSplitter); // keeps every line
    TextView->setObjectName(QStringLiteral("Memo1"));
    TextView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    TextView->setFont(QFont(QStringLiteral("Verdana")));
    TextView->viewport()->setMouseTracking(true);
    TextView->viewport()->installEventFilter(this);
    TextView->setContextMenuPolicy(Qt::CustomContextMenu);
    // The members' model is the window's from the start (the protocol fills it); the list's
    // widgets are made for a channel window only (MakeNickListView).
    NickList = new TNickListModel(this);
    NickList->UseConnection(m_connection, m_host);
    NickListSplitter->addWidget(TextView);
    NickListSplitter->setStretchFactor(0, 1);
    midLayout->addWidget(NickListSplitter);
    root->addWidget(ViewPanel, 1);

    // Bottom: the input line and the editor and scroll-lock buttons.
    InputPanel = NewPanel(this, "Panel3");
    auto *bottomLayout = NewPanelLayout<QHBoxLayout>(InputPanel, 2);
    InputLine = new QLineEdit(InputPanel);
    InputLine->setObjectName(QStringLiteral("edit1"));
    bottomLayout->addWidget(InputLine, 1);
    InputButtonPanel = NewPanel(InputPanel, "Panel6");
    auto *buttonLayout = NewPanelLayout<QHBoxLayout>(InputButtonPanel, 1);
    MultilineButton = NewSpeedButton(InputButtonPanel, "RxSpeedButton1", "Starts the multiline editor");
    MultilineButton->setIcon(AppIcon("Logfiles1"));
    ScrollLockButton = NewSpeedButton(InputButtonPanel, "SpeedButton1", "Lock window scrolling");
    ScrollLockButton->setIcon(AppIcon("Lock1"));
    ScrollLockButton->setCheckable(true);
    buttonLayout->addWidget(MultilineButton);
    buttonLayout->addWidget(ScrollLockButton);
    bottomLayout->addWidget(InputButtonPanel);
    InputButtonPanel->hide();
    root->addWidget(InputPanel);
    setFocusProxy(InputLine);

    connect(ScrollLockButton, &QToolButton::clicked, this,
            [this] { Guarded("scroll lock", [this] { ScrollLockClick(); }); });
    connect(TextView, &TChatView::selectionChanged, this, [this] { TextViewSelectionChange(); });
    connect(TextView, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        if (QMenu *menu = KindMenu())
            menu->popup(TextView->mapToGlobal(pos));
    });

    // The form previews keys: Alt+1..9 work wherever the focus is inside the window.
    for (QWidget *w : {static_cast<QWidget *>(InputLine), static_cast<QWidget *>(TextView)})
        w->installEventFilter(this);

    LedBlink = true;
    Host = "*";
    User = "*";

    LinkRegex = SharedLinkRegex();
    LinkIndex = 1;
    PreloadingLog = false;
    OpenLink = [](const std::string &url) { OpenWithDefaultAction(url); };

    BlinkTimer = new QTimer(this);
    BlinkTimer->setInterval(500);
    connect(BlinkTimer, &QTimer::timeout, this, [this] { Guarded("light", [this] { BlinkLight(); }); });
    connect(QGuiApplication::styleHints(), &QStyleHints::cursorFlashTimeChanged, this,
            [this] { Guarded("light", [this] { FollowBlinkingAllowed(); }); });
    DragHoverTimer = new QTimer(this); // drag hover over the window-bar button
    DragHoverTimer->setInterval(500);
    DragHoverTimer->setSingleShot(true);
    m_followTimer = new QTimer(this);
    m_followTimer->setSingleShot(true);
    m_followTimer->setInterval(0);
    connect(m_followTimer, &QTimer::timeout, this, [this] { Guarded("scroll", [this] { FollowEnd(); }); });
    m_paintTimer = new QTimer(this);
    m_paintTimer->setSingleShot(true);
    m_paintTimer->setInterval(40);
    connect(m_paintTimer, &QTimer::timeout, this, [this] { Guarded("paint", [this] { PaintTimerTimer(); }); });

    // The window has no frame in the MDI area until it is first shown (MakeSubWindow): a frame
    // with its title bar and system menu cost more than the rest of the window. Until then it is
    // a hidden window of its own, whose close never ends the program.
    setAttribute(Qt::WA_QuitOnClose, false);

    SetUpInputLine(); // history, completion, paste routes, drops (childwin_input.cpp)
    CreateSwitchButton();
    SetUpMenus();     // drags of files over the window's button (childwin_menus.cpp)

    // Last, when every control and menu item is made.
    if (m_profile.Language)
        TranslateForm(this, *m_profile.Language);
}

void TMDIChild::MakeTopicPanel()
{
    if (TopicPanel)
        return;
    TopicPanel = NewPanel(this, "Panel4");
    auto *topLayout = NewPanelLayout<QHBoxLayout>(TopicPanel, 2, QMargins(2, 2, 2, 0));
    TopicEdit = new QLineEdit(TopicPanel);
    TopicEdit->setObjectName(QStringLiteral("Edit6"));
    topLayout->addWidget(TopicEdit, 1);
    ModeButtonPanel = NewPanel(TopicPanel, "Panel7");
    auto *modeLayout = NewPanelLayout<QHBoxLayout>(ModeButtonPanel, 1);
    FavouritesButton = NewSpeedButton(ModeButtonPanel, "SpeedButton3", "Add to favorites");
    FavouritesButton->setIcon(AppIcon("SpeedButton1"));
    ChannelModesButton = NewSpeedButton(ModeButtonPanel, "SpeedButton2", "Channel modes");
    ChannelModesButton->setText(QStringLiteral("Chan modes"));
    ChannelModesButton->setEnabled(false); // until the channel's list modes are known
    modeLayout->addWidget(FavouritesButton);
    modeLayout->addWidget(ChannelModesButton);
    topLayout->addWidget(ModeButtonPanel);
    TopicPanel->hide(); // shown by ApplySettings as the settings say
    static_cast<QBoxLayout *>(layout())->insertWidget(0, TopicPanel);
    TopicEdit->installEventFilter(this); // Alt+1..9
    if (m_inputFilter)
        TopicEdit->installEventFilter(m_inputFilter); // Tab
    SetUpModes(); // topic edit, modes button and mode menu (childwin_modes.cpp)
    connect(FavouritesButton, &QToolButton::clicked, this, [this] { Guarded("favourites", [this] { favclick(); }); });
    if (m_profile.Language) {
        TranslateFormPart(this, TopicPanel, *m_profile.Language);
        TranslateFormPart(this, ModeMenu, *m_profile.Language);
    }
}

void TMDIChild::MakeNickListView()
{
    if (NickListPanel)
        return;
    NickListPanel = NewPanel(NickListSplitter, "Panel1");
    auto *nickLayout = NewPanelLayout<QVBoxLayout>(NickListPanel, 0);
    NickCountLabel = new QLabel(NickListPanel);
    NickCountLabel->setObjectName(QStringLiteral("Panel11"));
    NickCountLabel->setAlignment(Qt::AlignCenter);
    NickCountLabel->setFrameShape(QFrame::Panel);
    NickCountLabel->setFrameShadow(QFrame::Raised);
    nickLayout->addWidget(NickCountLabel);
    NickListTree = new QTreeView(NickListPanel);
    NickListTree->setObjectName(QStringLiteral("VirtualStringTree1"));
    NickListTree->setHeaderHidden(true);
    NickListTree->setRootIsDecorated(false);
    NickListTree->setUniformRowHeights(true);
    NickListTree->setMinimumWidth(60);
    nickLayout->addWidget(NickListTree);
    // The members in the view, its look from the host's nick-list style and the profile's
    // ".colors" section.
    NickListView = new TNickListController(NickListTree, NickList, SelectedUser, this);
    NickListView->RunCommand = [this](const CommandText &command) { m_ui.ProcessCommand(command); };
    NickListView->FocusInput = [this] {
        if (IsActiveForm())
            InputLine->setFocus();
    };
    NickListView->HeaderWord = [this] { return m_profile.Language ? m_profile.Lang(Text::UsersHeader, nullptr) : std::string(); };
    NickListView->SetHeader(NickCountLabel);
    NickListView->PopupMenu = [this](const QPoint &globalPos) { UserListMenu()->popup(globalPos); };
    NickListSplitter->addWidget(NickListPanel);
    NickListSplitter->setStretchFactor(1, 0);
    NickListTree->installEventFilter(this); // Alt+1..9
    if (m_inputFilter)
        NickListTree->installEventFilter(m_inputFilter); // Tab
    if (m_profile.Language)
        TranslateFormPart(this, NickListPanel, *m_profile.Language);
}

void TMDIChild::MakeSubWindow()
{
    if (SubWindow || m_closing)
        return;
    SubWindow = m_host.ChatWindowArea().addSubWindow(this);
    SubWindow->setAttribute(Qt::WA_DeleteOnClose);
    SubWindow->setWindowIcon(AppIcon("tova"));
    SubWindow->setWindowTitle(windowTitle());
    SubWindow->hide();
    SubWindow->installEventFilter(this);
    m_frame = SubWindow.data();
    connect(&m_host.ChatWindowArea(), &QMdiArea::subWindowActivated, this,
            [this](QMdiSubWindow *window) { Guarded("activation", [&] { OnSubWindowActivated(window); }); });
}

void TMDIChild::CreateSwitchButton()
{
    TRedrawGuard lock(m_ui);
    SwitchPanel = new QFrame;
    SwitchPanel->setFrameShape(QFrame::NoFrame);
    auto *layout = new QHBoxLayout(SwitchPanel);
    layout->setContentsMargins(0, 0, 0, 0);
    SwitchButton = new QToolButton(SwitchPanel);
    SwitchButton->setAutoRaise(true);
    SwitchButton->setCheckable(true);
    SwitchButton->setFocusPolicy(Qt::NoFocus);
    SwitchButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    SwitchButton->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    SwitchButton->setIcon(m_ledOff);
    SwitchButton->setText(QString(toQ(WindowName)).replace(QLatin1Char('&'), QStringLiteral("&&")));
    SwitchButton->setToolTip(PlainToolTip(toQ(WindowName)));
    layout->addWidget(SwitchButton);
    connect(SwitchButton, &QToolButton::clicked, this, [this] { Guarded("window button", [this] { onStatusBarClick(); }); });
    // The button's menu is the window's; dragged files hover and drop on it.
    SwitchButton->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(SwitchButton, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        if (QMenu *menu = KindMenu())
            menu->popup(SwitchButton->mapToGlobal(pos));
    });
    SwitchButton->setAcceptDrops(true);
    SwitchButton->installEventFilter(this);
    m_host.AddSwitchPanel(SwitchPanel);
    UpdateSwitchPanelWidth();
}

void TMDIChild::FormDestroy()
{
    // Selecting text never pauses the server socket (see TextViewSelectionChange), so there is
    // nothing to resume here.
    m_closing = true;
    if (BlinkTimer)
        BlinkTimer->stop();
    if (m_frame)
        m_frame->removeEventFilter(this);
    // The base class destroys the child widgets after this; their last events must no longer
    // reach the handlers of a window that is already gone.
    for (QObject *filter : findChildren<QObject *>(QString::fromLatin1(WindowEventFilterName),
                                                   Qt::FindDirectChildrenOnly))
        delete filter;
    for (QWidget *widget : findChildren<QWidget *>()) {
        widget->removeEventFilter(this);
        if (NickListView)
            widget->removeEventFilter(NickListView);
    }
    if (SwitchButton)
        SwitchButton->removeEventFilter(this);
    delete SwitchPanel.data(); // holds SwitchButton
}

// ---------------------------------------------------------------- set-up by kind

std::string TMDIChild::FontKey() const
{
    switch (Tag) {
    case wkStatus:
        return "Statusfont";
    case wkChannel:
        return "Channelfont";
    case wkQuery:
        return "Queryfont";
    default:
        return "DCCfont";
    }
}

std::string TMDIChild::FlashKey() const
{
    switch (Tag) {
    case wkStatus:
        return "FlashStatus";
    case wkChannel:
        return "FlashChannel";
    case wkQuery:
        return "FlashQuery";
    default:
        return "FlashDCC";
    }
}

void TMDIChild::FollowFlashSetting(bool setUp)
{
    const bool setting = m_profile.ProfileBool(FlashKey());
    if (setUp || setting != m_flashSetting)
        FlashOnActivity = setting;
    m_flashSetting = setting;
}

void TMDIChild::InitStatus()
{
    Tag = wkStatus;
    SetWindowName("Status");
    FollowFlashSetting(true);
    {
        TRedrawGuard lock(m_ui);
        ApplySettings();
    }
    SetActivity(true);
}

void TMDIChild::InitChannel(const std::string &channel)
{
    Tag = wkChannel;
    MakeTopicPanel();
    MakeNickListView();
    SetWindowName(channel);
    Channel() = ChannelState(); // a new window knows nothing of the channel yet
    InputButtonPanel->show();
    const TChanModes &modes = m_connection.ChanModes;
    if (!modes[1].empty() || !modes[2].empty() || !modes[3].empty()) {
        TServerConnection::QueryLines query(m_connection); // follows from the join, paced
        m_ui.ProcessCommand("MODE " + CommandText::Literal(WindowName));
    }
    FollowFlashSetting(true);
    {
        TRedrawGuard lock(m_ui);
        ApplySettings();
    }
    OpenLogSession();
    SetActivity(true);
}

void TMDIChild::InitQuery(const std::string &nick)
{
    {
        TServerConnection::QueryLines query(m_connection); // the partner's address, paced
        m_ui.ProcessCommand("/USERHOST " + CommandText::Literal(nick));
    }
    Tag = wkQuery;
    SetWindowName(nick);
    InputButtonPanel->show();
    FollowFlashSetting(true);
    {
        TRedrawGuard lock(m_ui);
        ApplySettings();
    }
    // The private messages held back while the window could not open: the logs have them
    // already, each in the file of the name it came under; those in this window's file come
    // after the part that the preload shows, with the session stamp they came with.
    HeldQuery held;
    const bool hasHeld = m_connection.HeldQueries.Take(nick, held);
    const HeldLog *log = hasHeld ? held.LogOf(LogPath()) : nullptr;
    OpenLogSession(log ? log->Start : -1, !log || log->Stamp.empty(), log != nullptr);
    if (hasHeld)
        ShowHeldLines(held, true);
    SetActivity(true);
}

void TMDIChild::ShowHeldLines(const HeldQuery &held, bool opening)
{
    UpdateGuard update(this);
    if (const HeldLog *log = held.LogOf(LogPath()); opening && log)
        for (const HeldLine &line : log->Stamp) {
            NoteLineNotToLog();
            ShowLine(line.Text, line.Colour, line.Plain, false);
        }
    if (held.Dropped != 0) {
        NoteLineNotToLog(); // the window's note, not the conversation's
        ShowLine(LineAsShown(m_profile, m_profile.Lang(Text::HeldPrivatesDropped, std::to_string(held.Dropped)), false),
                 m_profile.NamedColor("System"), true, false);
    }
    // A line that is logged (in the file of the name it came under) is not logged again.
    for (const HeldLine &line : held.Lines) {
        if (line.Logged)
            NoteLineNotToLog();
        else
            LogLine(line.Text);
        ShowLine(line.Text, line.Colour, line.Plain, false);
    }
}

void TMDIChild::SetOffLine(bool offLine)
{
    if (!SwitchButton)
        return;
    const QFont font = SwitchButton->font();
    QFont wanted = font;
    if (offLine) {
        wanted.setStrikeOut(true);
    } else {
        wanted.setBold(false);
        wanted.setItalic(false);
        wanted.setUnderline(false);
        wanted.setStrikeOut(false);
    }
    if (wanted != font)
        SwitchButton->setFont(wanted);
}

bool TMDIChild::DccChatConnected() const
{
    return DccChat && DccChat->Connected();
}

void TMDIChild::InitDccChat(const std::string &name)
{
    {
        TServerConnection::QueryLines query(m_connection); // the partner's address, paced
        m_ui.ProcessCommand("/USERHOST " + CommandText::Literal(m_connection.BareNick(name)));
    }
    SetOffLine(true); // until the DCC connection is up
    Tag = wkDccChat;
    SetWindowName(name);
    InputButtonPanel->show();
    FollowFlashSetting(true);
    ApplySettings();
    OpenLogSession();
    SetActivity(true);
}

QString TMDIChild::Caption() const
{
    switch (Tag) {
    case wkStatus:
        return toQ(WindowName + ": " + ServerName);
    case wkChannel:
        return toQ(WindowName + ": " + Topic);
    default:
        return toQ(WindowName + " (" + User + "@" + Host + ")");
    }
}

void TMDIChild::SetWindowName(const std::string &name)
{
    if (Tag == wkQuery && name != WindowName)
        m_connection.QueryNameChanged(WindowName, name); // the partner's watch follows the name
    // The registry's index follows a new name (name may be WindowName itself).
    const bool renamed = !SameText(name, WindowName);
    WindowName = name;
    if (renamed)
        m_host.ChatWindowChanged(this);
    TargetNick = m_connection.BareNick(name);

    const QString caption = Caption();
    setWindowTitle(caption);
    if (SubWindow)
        SubWindow->setWindowTitle(caption);
    if (SwitchButton) {
        SwitchButton->setToolTip(PlainToolTip(caption));
        SwitchButton->setText(QString(toQ(name)).replace(QLatin1Char('&'), QStringLiteral("&&")));
    }
    UpdateSwitchPanelWidth();
}

void TMDIChild::SetServerName(const std::string &text)
{
    ServerName = text;
    SetWindowName("Status");
}

void TMDIChild::SetHost(const std::string &host)
{
    Host = host;
    SetWindowName(WindowName);
}

void TMDIChild::SetUser(const std::string &user)
{
    User = user;
    SetWindowName(WindowName);
}

void TMDIChild::UpdateSwitchPanelWidth()
{
    if (!SwitchPanel || !SwitchButton)
        return;
    // The name's width in the main window's font plus room for the light; never narrower than
    // the button needs for its light and text.
    int width = m_host.FrameFontMetrics().horizontalAdvance(toQ(WindowName)) + 24;
    width = std::max(width, SwitchButton->sizeHint().width());
    SwitchPanel->setFixedWidth(width);
}

void TMDIChild::ApplySettings()
{
    if (!m_profile.Store())
        return;
    SettingsStore &settings = *m_profile.Store();
    const std::string &profile = m_profile.Name;
    if (NickListTree)
        NickListTree->viewport()->update();
    FollowFlashSetting(false);

    if (Tag == wkStatus) {
        m_host.ApplyFrameSettings();
        if (m_profile.ProfileBool("GetLocalIP"))
            m_connection.LocalAddress = PickLocalAddress(TWSocket::LocalAddresses());
        else
            m_connection.LocalAddress = m_profile.ReadSetting(profile, "LocalIP");
    }

    UpdateSwitchPanelWidth();
    if (Tag == wkChannel && TopicPanel)
        TopicPanel->setVisible(m_profile.ProfileBool("ShowModeWindow"));

    // The text font, for the lines shown and the lines to come.
    UseTextFont(settings.ReadFont(profile, FontKey()));
    // Every kind of window keeps what its preloaded log shows beside the session's lines.
    TextView->SetLogRoom(static_cast<size_t>(std::max(m_profile.ProfileInteger("PreloadLog"), 0)));

    const QColor background = ToQColor(m_profile.NamedColor("Background"));
    const QColor text = ToQColor(m_profile.NamedColor("Text"));
    for (QWidget *w : {static_cast<QWidget *>(TextView), static_cast<QWidget *>(NickListTree),
                       static_cast<QWidget *>(InputLine)}) {
        if (!w)
            continue;
        QPalette pal = w->palette();
        pal.setColor(QPalette::Base, background);
        if (w != TextView)
            pal.setColor(QPalette::Text, text);
        w->setPalette(pal);
    }
    // Logging switched on: what the window shows goes to its log now.
    LogShownLines();
}

// ---------------------------------------------------------------- activity light

void TMDIChild::SetLedGlyph(bool on)
{
    if (SwitchButton)
        SwitchButton->setIcon(on ? m_ledOn : m_ledOff);
}

namespace {
// Lights blink only while the desktop lets things blink: its caret blink time is not 0. The
// caret's limit (app/caretblink.h) sets it to 0 while the program is left alone, so an idle
// program does not wake to blink; a blinking light then rests lit.
bool BlinkingAllowed()
{
    return QGuiApplication::styleHints()->cursorFlashTime() > 0;
}
} // namespace

void TMDIChild::FollowBlinkingAllowed()
{
    if (!Activity || !LedBlink)
        return;
    if (BlinkingAllowed()) {
        if (!BlinkTimer->isActive())
            BlinkTimer->start();
    } else {
        BlinkTimer->stop();
        SwitchButtonTag = 1;
        SetLedGlyph(true);
    }
}

void TMDIChild::SetActivity(bool on)
{
    if (on && Activity && SwitchButtonTag == 1 && !LedBlink)
        return; // already lit steadily
    if (on && Activity && LedBlink && (BlinkTimer->isActive() || (!BlinkingAllowed() && SwitchButtonTag == 1)))
        return; // already blinking (a restart would keep it from ever blinking in a busy window), or resting lit
    BlinkTimer->stop();
    Activity = on;
    if (on) {
        SwitchButtonTag = 1;
        SetLedGlyph(true);
        if (LedBlink && BlinkingAllowed())
            BlinkTimer->start();
    } else {
        LedBlink = false;
        if (SwitchButtonTag != 0) {
            SwitchButtonTag = 0;
            SetLedGlyph(false);
        }
    }
}

void TMDIChild::BlinkLight()
{
    if (Activity && LedBlink) {
        SwitchButtonTag = SwitchButtonTag == 1 ? 0 : 1;
        SetLedGlyph(SwitchButtonTag == 1);
    }
}

// ---------------------------------------------------------------- showing and activation

bool TMDIChild::IsActiveForm() const
{
    return SubWindow && !SubWindow->isHidden() && m_host.ChatWindowArea().currentSubWindow() == SubWindow;
}

void TMDIChild::ShowWindow()
{
    if (m_closing)
        return;
    MakeSubWindow();
    m_becameChild = true;
    if (SubWindow->isHidden() || SubWindow->isMinimized()) {
        if (m_restoreState & Qt::WindowMaximized)
            SubWindow->showMaximized();
        else
            SubWindow->showNormal();
    }
    m_host.ChatWindowArea().setActiveSubWindow(SubWindow);
    if (SwitchButton)
        SwitchButton->setChecked(true);
}

void TMDIChild::MinimizeWindow()
{
    if (SubWindow) {
        const bool shown = !SubWindow->isHidden() && !SubWindow->isMinimized();
        if (shown)
            m_restoreState = SubWindow->isMaximized() ? Qt::WindowMaximized : Qt::WindowNoState;
        const bool activeMaximized =
            shown && SubWindow->isMaximized() && m_host.ChatWindowArea().activeSubWindow() == SubWindow;
        SubWindow->hide();
        // As in an MDI frame: the window used before this one takes its place, maximised,
        // instead of showing at its small normal size behind no active window.
        if (activeMaximized) {
            const QList<QMdiSubWindow *> used = m_host.ChatWindowArea().subWindowList(QMdiArea::ActivationHistoryOrder);
            for (auto it = used.crbegin(); it != used.crend(); ++it) {
                if (*it == SubWindow || (*it)->isHidden() || (*it)->isMinimized())
                    continue;
                (*it)->showMaximized();
                m_host.ChatWindowArea().setActiveSubWindow(*it);
                break;
            }
        }
    }
    if (SwitchButton)
        SwitchButton->setChecked(false);
    if (m_activeTracked) {
        m_activeTracked = false;
        onFormDeactivate();
    }
}

void TMDIChild::OnSubWindowActivated(QMdiSubWindow *window)
{
    if (m_closing)
        return;
    if (window && window == SubWindow) {
        if (!m_activeTracked) {
            m_activeTracked = true;
            onFormActivate();
        }
    } else if (m_activeTracked) {
        // No window at all is active when the application loses the focus; this window stays
        // the current one then.
        if (!window && IsActiveForm())
            return;
        m_activeTracked = false;
        onFormDeactivate();
    }
}

void TMDIChild::onFormActivate()
{
    if (SwitchButton)
        SwitchButton->setChecked(true);
    if (!ScrollLocked())
        SetActivity(false);
    InputLine->setFocus();
    if (!ScrollLocked())
        ScrollToEnd();
}

void TMDIChild::onFormDeactivate()
{
    if (SwitchButton)
        SwitchButton->setChecked(false);
}

void TMDIChild::onStatusBarClick()
{
    m_host.EndStartUpFlash();
    {
        TRedrawGuard lock(m_ui);
        if (SwitchButton && SwitchButton->isChecked()) {
            ShowWindow();
        } else {
            MinimizeWindow();
            m_host.RepaintFrame();
        }
    }
    RegisterDropTargets();
}

void TMDIChild::RegisterDropTargets()
{
    // File drops on the view and on the window-bar button are attached by the drop handling.
}

bool TMDIChild::FormShortCut(int key, Qt::KeyboardModifiers modifiers)
{
    if (!(modifiers & Qt::AltModifier) || (modifiers & Qt::ControlModifier))
        return false;
    if (key < Qt::Key_1 || key > Qt::Key_9)
        return false;
    QWidget *panel = m_host.SwitchPanelAt(key - Qt::Key_1);
    if (!panel)
        return false;
    for (TMDIChild *window : m_ui.ChatWindows()) {
        if (window->SwitchPanel == panel && window->SwitchButton) {
            window->SwitchButton->setChecked(true);
            window->onStatusBarClick();
            return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------- closing

bool TMDIChild::CloseWindow()
{
    if (m_closing)
        return true;
    if (SubWindow)
        SubWindow->close();
    else
        close();
    return m_closing;
}

bool TMDIChild::CloseAndFree()
{
    if (!CloseWindow())
        return false;
    // Level 1 is the program's own event loop (0 in a test that runs none); a higher one is a
    // dialog's, opened by a handler that may belong to this window.
    if (QThread::currentThread()->loopLevel() > 1)
        return true;
    if (QMdiSubWindow *frame = SubWindow.data())
        delete frame; // holds this window
    else
        delete this;
    return true;
}

void TMDIChild::onFormClose(bool &accept)
{
    if (m_closing) {
        accept = true;
        return;
    }
    if (Tag < wkChannel || Tag > wkDccChat) {
        accept = false; // the status window stays until the program ends
        return;
    }
    // The chat's connection ends before the log's close stamp is written.
    if (DccChat)
        DccChat->Close();
    // What still waits for the channel is taken back before the log is written, which says so.
    if (Tag == wkChannel) {
        const size_t notSent = m_connection.TakeBackLinesTo(WindowName, !LeftChannel);
        if (notSent > 0) {
            const std::string text = m_profile.Lang(Text::ChannelLinesNotSent, WindowName, static_cast<int>(notSent));
            AddLine(text, m_profile.NamedColor("Error"), true, true);
            m_ui.ShowStatus(text, m_profile.NamedColor("Error"));
        }
    }
    if (m_profile.ProfileBool("Logging"))
        AppendLog();
    // Queued behind what the user typed before the close; no alias or command lookup applies.
    if (Tag == wkChannel && !LeftChannel && m_connection.ServerConnected())
        m_connection.QueuePart(WindowName);
    if (Tag == wkQuery)
        m_connection.QueryNameChanged(WindowName, std::string());
    accept = true;
}

void TMDIChild::closeEvent(QCloseEvent *event)
{
    bool accept = false;
    Guarded("close", [&] { onFormClose(accept); });
    if (!accept) {
        event->ignore();
        return;
    }
    event->accept();
    if (m_closing)
        return;
    // The window frees itself; until then the registry no longer finds it.
    m_closing = true;
    m_host.ChatWindowChanged(this);
    if (Tag == wkChannel)
        m_connection.DropChannel(WindowName);
    BlinkTimer->stop();
    if (SwitchPanel)
        SwitchPanel->hide();
    if (SubWindow)
        SubWindow->deleteLater();
    else
        deleteLater();
}

// ---------------------------------------------------------------- events

void TMDIChild::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    Guarded("resize", [this] {
        if (!m_splitterSized && width() > 300 && NickListPanel && NickListPanel->isVisibleTo(this)) {
            m_splitterSized = true;
            NickListSplitter->setSizes({width() - 170, 170});
        }
        if (!ScrollLocked())
            ScrollToEnd();
    });
}

bool TMDIChild::eventFilter(QObject *watched, QEvent *event)
{
    bool handled = false;
    Guarded("event", [&] {
        const QEvent::Type type = event->type();
        if (watched == m_frame) {
            if (type == QEvent::WindowStateChange && SubWindow->isMinimized()) {
                // A minimised window is hidden (no icon in the MDI area) with its button up.
                const auto *change = static_cast<QWindowStateChangeEvent *>(event);
                m_restoreState = (change->oldState() & Qt::WindowMaximized) ? Qt::WindowMaximized
                                                                             : Qt::WindowNoState;
                QTimer::singleShot(0, this, [this] {
                    if (SubWindow && SubWindow->isMinimized())
                        MinimizeWindow();
                });
            }
            return;
        }
        if (type == QEvent::ShortcutOverride || type == QEvent::KeyPress) {
            auto *key = static_cast<QKeyEvent *>(event);
            const bool altDigit = (key->modifiers() & Qt::AltModifier) && !(key->modifiers() & Qt::ControlModifier) &&
                                  key->key() >= Qt::Key_1 && key->key() <= Qt::Key_9;
            if (altDigit) {
                key->accept();
                if (type == QEvent::KeyPress)
                    FormShortCut(key->key(), key->modifiers());
                handled = true;
            } else if (type == QEvent::ShortcutOverride && watched != TopicEdit && m_host.IsMenuShortcut(*key)) {
                // In the input line the main menu's keys come first, as the menu shows them:
                // Ctrl+A copies all rather than selecting the line's text. Left unaccepted, the
                // override hands the key to the menu item. The topic field is a text field like
                // any other: there Ctrl+A selects its text.
                handled = true;
            }
            return;
        }
        if (SwitchButton && watched == SwitchButton) {
            handled = SwitchButtonDragEvent(event);
            return;
        }
        if (watched == TextView->viewport()) {
            switch (type) {
            case QEvent::MouseMove:
                TextViewMouseMove(static_cast<QMouseEvent *>(event)->position().toPoint());
                break;
            case QEvent::MouseButtonPress:
                m_pressAnchor = TextView->anchorAt(static_cast<QMouseEvent *>(event)->position().toPoint());
                break;
            case QEvent::MouseButtonRelease: {
                auto *mouse = static_cast<QMouseEvent *>(event);
                LinkClick(mouse->position().toPoint(), mouse->button());
                break;
            }
            default:
                break;
            }
        }
    });
    return handled || QWidget::eventFilter(watched, event);
}

// Tool tips take text that looks like markup as rich text; a caption is shown as it is.
QString PlainToolTip(const QString &text)
{
    if (Qt::mightBeRichText(text))
        return QStringLiteral("<qt>%1</qt>").arg(text.toHtmlEscaped());
    return text;
}
