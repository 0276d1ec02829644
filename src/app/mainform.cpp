#include "app/mainform.h"

#include "app/caretblink.h"
#include "chat/childwin.h"
#include "dcc/dccservice.h"
#include "net/wsocket.h"
#include "platform/prompts.h"
#include "platform/screenplace.h"
#include "platform/sound.h"
#include "shared/catalogue.h"
#include "shared/commirc.h"
#include "shared/language.h"
#include "shared/paths.h"
#include "shared/textcodec.h"
#include "shared/texts.h"
#include "tools/listwindows.h"
#include "tools/whoisdlg.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScreen>
#include <QTimer>
#include <QShowEvent>
#include <QSystemTrayIcon>
#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <numeric>

TMainForm *MainForm = nullptr;

TMainForm::TMainForm(const QStringList &arguments, QWidget *parent, const ConnectionFactory &makeConnection)
    : QMainWindow(parent),
      m_connection(makeConnection ? makeConnection(*this, this) : std::make_unique<TServerConnection>(*this, this)),
      Connection(*m_connection), Arguments(arguments)
{
    MainForm = this;
    setObjectName(QStringLiteral("MainForm"));
    CaretBlinkLimit::InstallForApplication();
    m_prompts = std::make_unique<QtPrompts>(this);
    SetUpCommands();
    CreateFrame();
    onFormCreate();
    Connection.WireServerConnection();
}

TMainForm::~TMainForm()
{
    SetLockFilter(false); // the application's events no longer reach this window
    // A window destroyed while still shown (the event loop was left without closing it) keeps
    // its geometry all the same.
    if (isVisible() && !m_hiddenSaved)
        FormHide();
    FormDestroy();
    // The tool windows go while the main window is whole: their last signals reach it.
    delete WhoIsdlg.data();
    delete Who.data();
    delete Listing.data();
    if (MainForm == this)
        MainForm = nullptr;
}

void TMainForm::onFormCreate()
{
    // Windows made while starting (the status window) are not announced as news, and problems
    // are shown once the texts are loaded and the start values are set.
    m_startingUp = true;
    m_startUpProblems.clear();

    // Folders.
    Folders.ProgramDir = ProgramFolder();
    TempDir = NormalizeFolder(fromQ(QDir::tempPath()));
    struct Wanted
    {
        int csidl;
        std::string *field;
    } wanted[] = {{CSIDL_PERSONAL, &DocumentsDir}, {CSIDL_APPDATA, &ConfigDir}, {CSIDL_COMMON_APPDATA, &DataDir}};
    for (const Wanted &w : wanted) {
        std::string path;
        GetShellFolder(w.csidl, path);
        *w.field = path.empty() ? Folders.ProgramDir : NormalizeFolder(path + "/Tovarel/");
        if (!QDir().mkpath(toQ(*w.field)))
            ReportProblem(Text::FolderNotCreated, *w.field);
    }

    // The settings store, seeded from the program's default file on first start.
    const std::string iniPath = ConfigDir + "tovachat.ini";
    if (!QFileInfo::exists(toQ(iniPath))) {
        // A failed copy leaves the store empty: every setting takes its default and the first
        // write creates the file. The copy must be the user's to write, whatever the default's mode.
        if (QFile::copy(toQ(MakeFilePath(Folders.ProgramDir, "tovachat.ini")), toQ(iniPath)))
            QFile::setPermissions(toQ(iniPath), QFile::permissions(toQ(iniPath)) | QFile::ReadOwner | QFile::WriteOwner);
    }
    const QFileInfo iniInfo(toQ(iniPath));
    SettingsFileAge = iniInfo.exists() ? iniInfo.lastModified().toMSecsSinceEpoch() : -1;
    Settings = std::make_unique<SettingsStore>();
    Settings->setErrorHandler([this](const std::string &message) { ReportProblem(Text::SettingsProblem, message); });
    Settings->open(iniPath);

    // Download and log folders.
    for (const char *key : {"DownloadDir", "LogDir"}) {
        const std::string current = Profile.ReadSetting("Global", key);
        if (current.empty() || !IsFolderWritable(current)) {
            Profile.WriteSetting("Global", key, Profile.DefaultFolder(key));
            const std::string folder = NormalizeFolder(Profile.ReadSetting("Global", key));
            if (!QDir().mkpath(toQ(folder)))
                ReportProblem(Text::FolderNotCreated, folder);
        }
    }

    RedrawLockCount = 0;
    UseFusionStyle = QFileInfo::exists(toQ(Folders.ProgramDir + "tovachat.exe.manifest"));
    if (UseFusionStyle)
        QApplication::setStyle(QStringLiteral("Fusion"));
    RichEditVersion = GetRichEditVersion();
    Connection.ModeNames.clear();
    Connection.ListModes.clear();
    Connection.WatchedNicks.clear();
    LockPassword.clear();

    // Language texts and the form's translation.
    Language = std::make_unique<LanguageFile>(DataDir + "language.ini");
    TranslateForm(this, *Language);

    Connection.SendQueue.clear();
    Connection.HeldLines.clear();
    Connection.CtcpIgnoredHosts.clear();
    SetUpDcc();
    Connection.NotifyTicks = 1;
    Connection.LagTicks = 1;

    // Command table.
    LoadCommandTable();

    Connection.IsAway = false;
    WhoisCapture = false;
    Connection.UserModes.clear();
    for (QAction *item : {InvisibleItem, WallopsItem, ServerNoticesItem, AwayItem})
        if (item)
            item->setChecked(false);
    LastStatusText.clear();
    Profile.Name = "Default";
    StartUpFlash = Profile.GlobalBool("StartUpFlash");
    Connection.NotifyOnline.clear();
    Connection.RecvLen = 0;

    Connection.Quitting = false;
    UpdateTitle();
    Connection.DisconnectRequested = 0;
    Connection.FirstActivation = true;
    Connection.SentBytes = 0;
    Connection.NewActivity = false;
    Connection.IdleSeconds = 0;
    Connection.Online = false;
    Connection.WatchSupported = false;
    Connection.QuitTimeoutTicks = Connection.ReconnectTicks = StatusHintTicks = -1;
    Connection.PendingUserhost = 0;

    Connection.SetProtocolDefaults();

    // The tray icon tells the state it starts in (the return to the disconnected state keeps it so).
    if (TextTrayIcon)
        TextTrayIcon->setToolTip(toQ(Profile.Lang(Text::TrayNotConnected)));

    std::srand(static_cast<unsigned>(std::time(nullptr)));

    const auto problems = std::move(m_startUpProblems);
    m_startUpProblems.clear();
    for (const auto &[number, argument] : problems)
        ShowStatus(Profile.Lang(number, argument), Profile.NamedColor("Error"));
    m_startingUp = false;
}

void TMainForm::ReportProblem(Text number, const std::string &argument)
{
    if (m_startingUp || !Language) {
        m_startUpProblems.emplace_back(number, argument);
        return;
    }
    // Showing the message may itself write a setting (a new status window): report it only once.
    if (m_reportingProblem)
        return;
    m_reportingProblem = true;
    ShowStatus(Profile.Lang(number, argument), Profile.NamedColor("Error"));
    m_reportingProblem = false;
}

void TMainForm::EnsureStartUpStatusWindow()
{
    // The start-up timer, armed by the first activation, opens the status window and brings it
    // forward; without an activation that is done here, so the user always sees it.
    if (m_destroyed || !Connection.FirstActivation)
        return;
    m_startingUp = true;
    TMDIChild *status = nullptr;
    FindChatWindow("Status", status, true);
    m_startingUp = false;
    if (status && !status->IsMdiChild())
        status->ShowWindow();
}

void ReadCommandTable(const std::vector<std::string> &paths, std::vector<std::string> &list,
                      std::vector<std::string> &help, std::vector<std::string> *unreadable)
{
    std::vector<std::string> lines;
    for (const std::string &path : paths) {
        QFile file(toQ(path));
        if (!file.open(QIODevice::ReadOnly)) {
            if (unreadable)
                unreadable->push_back(path);
            continue;
        }
        const QByteArray data = file.readAll();
        if (file.error() != QFileDevice::NoError) {
            if (unreadable)
                unreadable->push_back(path);
            continue;
        }
        std::string text(data.constData(), static_cast<size_t>(data.size()));
        for (std::string &line : SplitLines(text))
            if (!TrimText(line).empty() && line[0] != '#')
                lines.push_back(std::move(line));
    }
    // Sorted by name; a stable sort keeps entries of the same name in file order, so the lookup
    // (which searches from the end) finds the entry of "cmdlocal.txt" before the stock one.
    std::vector<int> order(lines.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&lines](int a, int b) { return CompareCommandLines(lines, a, b) < 0; });
    list.clear();
    help.clear();
    list.reserve(lines.size());
    help.reserve(lines.size());
    for (int index : order) {
        const std::string &entry = lines[static_cast<size_t>(index)];
        const size_t hash = entry.find('#');
        list.push_back(TrimText(entry.substr(0, hash)));
        help.push_back(hash == std::string::npos ? std::string() : TrimText(entry.substr(hash + 1)));
    }
}

void TMainForm::LoadCommandTable()
{
    std::vector<std::string> unreadable;
    ReadCommandTable({MakeFilePath(Folders.ProgramDir, "commands.txt"), MakeFilePath(Folders.ProgramDir, "cmdlocal.txt")},
                     CommandList, CommandHelp, &unreadable);
    for (const std::string &path : unreadable)
        ReportProblem(Text::CommandFileUnreadable, path);
    for (const std::string &name : RefuseOversizedEntries(CommandList, CommandHelp))
        ReportProblem(Text::TooManyParameters, name);
}

void TMainForm::FormShow()
{
    if (!Settings)
        return;
    int state = Settings->ReadInteger("Global", "Mainform.WindowState", 0);
    if (state < 0 || state > 2)
        state = 0; // a value the program never writes: a normal window
    if (state == 0) {
        const QScreen *primary = QGuiApplication::primaryScreen();
        const QRect screen = primary ? primary->geometry() : QRect(0, 0, 1024, 768);
        // The whole desktop bounds the size, so a damaged value cannot make a window of
        // thousands of screens.
        const QRect desktop = primary ? primary->virtualGeometry() : screen;
        const int width = std::clamp(Settings->ReadInteger("Global", "Mainform.Width", 0), 300,
                                     std::max(300, desktop.width()));
        const int height = std::clamp(Settings->ReadInteger("Global", "Mainform.Height", 0), 300,
                                      std::max(300, desktop.height()));
        // The whole window lies inside the screen's area for windows (the screen less its panels),
        // frame and title bar included, as the other windows do. A place beyond the area's right
        // or bottom edge (a screen that is gone) starts again at its left or top; otherwise the
        // window is moved in, and narrowed where it is wider than the area.
        QRect area = WindowArea(this);
        if (area.isEmpty())
            area = screen;
        int left = Settings->ReadInteger("Global", "Mainform.Left", 0);
        int top = Settings->ReadInteger("Global", "Mainform.Top", 0);
        if (left < area.left() || left > area.right())
            left = area.left();
        if (top < area.top() || top > area.bottom())
            top = area.top();
        const QMargins frame = WindowFrameMargins(this);
        QRect place = FitIntoArea(QRect(left, top, width, height).marginsAdded(frame), area).marginsRemoved(frame);
        place.setSize(place.size().expandedTo(QSize(300, 300)));
        setGeometry(place);
    } else if (state == 1) {
        setWindowState(Qt::WindowMinimized);
    } else {
        setWindowState(Qt::WindowMaximized);
    }
}

void TMainForm::FormHide()
{
    if (!Settings)
        return;
    // A window put away into the tray comes back as it was before it went down.
    const Qt::WindowStates shown = m_inTray ? windowState() & ~Qt::WindowMinimized : windowState();
    int state = 0;
    if (shown & Qt::WindowMinimized)
        state = 1;
    else if (shown & (Qt::WindowMaximized | Qt::WindowFullScreen))
        state = 2;
    if (state == 0) {
        const QRect g = geometry();
        Settings->WriteInteger("Global", "Mainform.Left", g.x());
        Settings->WriteInteger("Global", "Mainform.Top", g.y());
        Settings->WriteInteger("Global", "Mainform.Width", g.width());
        Settings->WriteInteger("Global", "Mainform.Height", g.height());
    }
    Settings->WriteInteger("Global", "Mainform.WindowState", state);
    Profile.ReloadSettings();
}

void TMainForm::FormDestroy()
{
    if (m_destroyed)
        return;
    m_destroyed = true;
    if (Dcc)
        Dcc->TearDown();
    // Chat windows (and their sockets) go before the store and the texts they read. Freeing one
    // window may free others, so each is checked before it is freed.
    std::vector<QPointer<TMDIChild>> windows;
    for (TMDIChild *child : m_chatWindows) // those never shown have no parent
        windows.emplace_back(child);
    for (const QPointer<TMDIChild> &child : windows)
        delete child.data();
    if (MdiArea) {
        std::vector<QPointer<QMdiSubWindow>> frames;
        for (QMdiSubWindow *sub : MdiArea->subWindowList())
            frames.emplace_back(sub);
        for (const QPointer<QMdiSubWindow> &sub : frames)
            delete sub.data();
    }
    // The server socket is freed with the window's other children, after this: from now on none
    // of its events may reach handlers of a window that is going away.
    if (Connection.ServerSocket)
        Connection.ServerSocket->blockSignals(true);
    Connection.HeldLines.clear();
    CommandList.clear();
    CommandHelp.clear();
    Connection.SendQueue.clear();
    Connection.CtcpIgnoredHosts.clear();
    Settings.reset();
    Language.reset();
    Connection.ModeNames.clear();
    Connection.ListModes.clear();
    Connection.WatchedNicks.clear();
}

void TMainForm::setVisible(bool visible)
{
    // The stored geometry is applied before the window exists on the screen, so the desktop
    // neither shows it elsewhere first nor places it by itself.
    // While locked the window is not shown again: it stays down.
    if (visible && !LockPassword.empty()) {
        if (isVisible())
            setWindowState(windowState() | Qt::WindowMinimized);
        return;
    }
    const bool first = visible && !m_shownOnce && !isVisible();
    if (first) {
        m_shownOnce = true;
        FormShow();
    }
    QMainWindow::setVisible(visible);
    if (first)
        QTimer::singleShot(0, this, &TMainForm::EnsureStartUpStatusWindow);
}

void TMainForm::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (!event->spontaneous()) {
        m_hiddenSaved = false;
        m_inTray = false; // back on the screen, however it came
    }
    ShowOnlineTime(m_onlineTime);
}

void TMainForm::hideEvent(QHideEvent *event)
{
    QMainWindow::hideEvent(event);
    // Hidden by the program (closed, or put away into the tray), not iconified by the desktop.
    if (!event->spontaneous() && !m_hiddenSaved) {
        m_hiddenSaved = true;
        FormHide();
    }
}

// ---------------------------------------------------------------- settings operations

void TMainForm::ReadFont(const std::string &section, const std::string &key, QFont &font) const
{
    font = ToQFont(Settings ? Settings->ReadFont(section, key) : FontSpec());
}

void TMainForm::WriteFont(const std::string &section, const std::string &key, const QFont &font)
{
    if (Settings)
        Settings->WriteFont(section, key, FromQFont(font));
}

// ---------------------------------------------------------------- questions, sound

Prompts &TMainForm::prompts()
{
    return *m_prompts;
}

void TMainForm::setPrompts(std::unique_ptr<Prompts> prompts)
{
    if (prompts)
        m_prompts = std::move(prompts);
}

void TMainForm::PlayBeepSound()
{
    if (!Settings)
        return;
    // Without a media folder of the user's own, the beep that ships in the data folder plays.
    if (Profile.ReadSetting("Global", "MediaDir").empty()) {
        if (Profile.ProfileBool("EnableBeep"))
            PlaySoundFile(DataDir + "beep.wav");
        return;
    }
    PlayBeep(*Settings, Profile.Name);
}

bool TMainForm::ApplicationActive() const
{
    return QApplication::applicationState() == Qt::ApplicationActive;
}
