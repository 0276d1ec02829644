#include "app/mainform.h"

#include "chat/childwin.h"
#include "platform/prompts.h"
#include "platform/sound.h"
#include "shared/language.h"
#include "shared/paths.h"
#include "shared/textcodec.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScreen>
#include <QTimer>
#include <algorithm>
#include <fstream>
#include <random>

TMainForm *MainForm = nullptr;

namespace {
std::string Trim(const std::string &s)
{
    size_t b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= ' ')
        ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ')
        --e;
    return s.substr(b, e - b);
}
} // namespace

TMainForm::TMainForm(const QStringList &arguments, QWidget *parent)
    : QMainWindow(parent), Arguments(arguments)
{
    MainForm = this;
    setObjectName(QStringLiteral("MainForm"));
    m_prompts = std::make_unique<QtPrompts>(this);
    CreateFrame();
    onFormCreate();
}

TMainForm::~TMainForm()
{
    FormDestroy();
    if (MainForm == this)
        MainForm = nullptr;
}

void TMainForm::onFormCreate()
{
    std::vector<std::string> problems; // shown in the status window once it can be shown

    // 1-2. Folders.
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
            problems.push_back(*w.field);
    }

    // 3-4. The settings store, seeded from the program's default file on first start.
    const std::string iniPath = ConfigDir + "tovachat.ini";
    if (!QFileInfo::exists(toQ(iniPath)))
        QFile::copy(toQ(MakeFilePath(Folders.ProgramDir, "tovachat.ini")), toQ(iniPath));
    Settings = std::make_unique<SettingsStore>();
    Settings->setErrorHandler([this](const std::string &message) {
        if (Language)
            ShowStatus(Lang(200, message), NamedColor("Error"));
    });
    Settings->open(iniPath);

    // 5-6. Download and log folders.
    const std::pair<const char *, const char *> folders[] = {{"DownloadDir", "Downloads/"},
                                                             {"LogDir", "Logfiles/"}};
    for (const auto &[key, sub] : folders) {
        const std::string current = ReadSetting("Global", key);
        if (current.empty() || !IsFolderWritable(current)) {
            WriteSetting("Global", key, DocumentsDir + sub);
            const std::string folder = NormalizeFolder(ReadSetting("Global", key));
            if (!QDir().mkpath(toQ(folder)))
                problems.push_back(folder);
        }
    }

    // 7-9.
    RedrawLockCount = 0;
    UseFusionStyle = QFileInfo::exists(toQ(Folders.ProgramDir + "tovachat.exe.manifest"));
    if (UseFusionStyle)
        QApplication::setStyle(QStringLiteral("Fusion"));
    RichEditVersion = GetRichEditVersion();
    ModeNames.clear();
    ListModes.clear();
    WatchedNicks.clear();
    LockPassword.clear();

    // 10. Language texts and the form's translation.
    Language = std::make_unique<LanguageFile>(DataDir + "language.ini");
    TranslateForm(this, *Language);

    // 11.
    OutgoingTransferActive = IncomingTransferActive = false;
    TransferCounter = 0;
    SendQueue.clear();
    HeldLines.clear();
    CtcpIgnoredHosts.clear();
    NotifyTicks = 1;
    LagTicks = 1;

    // 12. Command table.
    LoadCommandTable();

    // 13.
    IsAway = false;
    WhoisCapture = false;
    UserModes.clear();
    for (QAction *item : {Invisible1, Servernotices1, Servernotices2, Away1})
        if (item)
            item->setChecked(false);
    LastStatusText.clear();
    ProfileName = "Default";
    StartUpFlash = Settings->ReadBool("Global", "StartUpFlash", true);
    NotifyOnline.clear();
    RecvLen = 0;

    // 15.
    Quitting = false;
    setWindowTitle(QStringLiteral("Tovarel Version 5.10"));
    DisconnectRequested = 0;
    FirstActivation = true;
    SentBytes = 0;
    NewActivity = false;
    IdleSeconds = 0;
    Online = false;
    WatchSupported = false;
    QuitTimeoutTicks = ReconnectTicks = StatusHintTicks = -1;
    PendingUserhost = 0;

    // 16.
    SetProtocolDefaults();

    for (const std::string &folder : problems)
        ShowStatus(Lang(201, folder), NamedColor("Error"));
    for (const std::string &message : m_commandTableProblems)
        ShowStatus(message, NamedColor("Error"));
    m_commandTableProblems.clear();
}

void TMainForm::SetProtocolDefaults()
{
    ChanTypes = "#&";
    NetworkName = "generic";
    ChanModes = SplitChanModes("b,k,l,imnpst");
    Prefix = SplitPrefixSpec("(ov)@+");
    NickLen = 9;
}

void TMainForm::LoadCommandTable()
{
    CommandList.clear();
    CommandHelp.clear();
    for (const char *name : {"commands.txt", "cmdlocal.txt"}) {
        const std::string path = MakeFilePath(Folders.ProgramDir, name);
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            m_commandTableProblems.push_back(Lang(202, path));
            continue;
        }
        std::string line;
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            const std::string trimmed = Trim(line);
            if (!trimmed.empty() && line[0] != '#')
                CommandList.push_back(line);
        }
    }
    // A stable sort keeps "cmdlocal.txt" entries after stock entries of the same name, so the
    // lookup (which searches from the end) finds the user's own entry first.
    std::stable_sort(CommandList.begin(), CommandList.end(), [this](const std::string &a, const std::string &b) {
        const std::vector<std::string> pair{a, b};
        return CompareCommandLines(pair, 0, 1) < 0;
    });
    for (std::string &entry : CommandList) {
        std::string rest = entry;
        const size_t hash = rest.find('#');
        if (hash == std::string::npos) {
            entry = Trim(rest);
            CommandHelp.emplace_back();
        } else {
            entry = Trim(rest.substr(0, hash));
            CommandHelp.push_back(Trim(rest.substr(hash + 1)));
        }
    }
}

void TMainForm::FormShow()
{
    int state = Settings->ReadInteger("Global", "Mainform.WindowState", 0);
    if (state < 0 || state > 2)
        state = 0;
    if (state == 0) {
        const QRect screen = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->geometry()
                                                               : QRect(0, 0, 1024, 768);
        int left = Settings->ReadInteger("Global", "Mainform.Left", 0);
        int top = Settings->ReadInteger("Global", "Mainform.Top", 0);
        if (left < 0 || left > screen.width())
            left = 0;
        if (top < 0 || top > screen.height())
            top = 0;
        const int width = std::max(300, Settings->ReadInteger("Global", "Mainform.Width", 0));
        const int height = std::max(300, Settings->ReadInteger("Global", "Mainform.Height", 0));
        setGeometry(left, top, width, height);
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
    int state = 0;
    if (windowState() & Qt::WindowMinimized)
        state = 1;
    else if (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))
        state = 2;
    if (state == 0) {
        const QRect g = geometry();
        Settings->WriteInteger("Global", "Mainform.Left", g.x());
        Settings->WriteInteger("Global", "Mainform.Top", g.y());
        Settings->WriteInteger("Global", "Mainform.Width", g.width());
        Settings->WriteInteger("Global", "Mainform.Height", g.height());
    }
    Settings->WriteInteger("Global", "Mainform.WindowState", state);
    ReloadSettings();
}

void TMainForm::FormDestroy()
{
    if (m_destroyed)
        return;
    m_destroyed = true;
    // Chat windows (and their sockets) go before the store they read.
    for (TMDIChild *child : ChatWindows())
        delete child;
    if (MdiArea)
        for (QMdiSubWindow *sub : MdiArea->subWindowList())
            delete sub;
    HeldLines.clear();
    CommandList.clear();
    CommandHelp.clear();
    SendQueue.clear();
    CtcpIgnoredHosts.clear();
    Settings.reset();
    Language.reset();
    ModeNames.clear();
    ListModes.clear();
    WatchedNicks.clear();
}

void TMainForm::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (!m_shownOnce) {
        m_shownOnce = true;
        FormShow();
    }
}

void TMainForm::hideEvent(QHideEvent *event)
{
    QMainWindow::hideEvent(event);
}

void TMainForm::closeEvent(QCloseEvent *event)
{
    FormHide();
    event->accept();
}

// ---------------------------------------------------------------- settings operations

std::string TMainForm::ReadSetting(const std::string &section, const std::string &key) const
{
    return Settings ? Settings->ReadSetting(section, key) : std::string();
}

void TMainForm::WriteSetting(const std::string &section, const std::string &key, const std::string &value)
{
    if (Settings)
        Settings->WriteSetting(section, key, value);
}

TColor TMainForm::ReadColor(const std::string &section, const std::string &name) const
{
    return Settings ? Settings->ReadColor(section, name) : clBlack;
}

void TMainForm::WriteColor(const std::string &section, const std::string &name, TColor colour)
{
    if (Settings)
        Settings->WriteColor(section, name, colour);
}

void TMainForm::ReadFont(const std::string &section, const std::string &key, QFont &font) const
{
    font = ToQFont(Settings ? Settings->ReadFont(section, key) : FontSpec());
}

void TMainForm::WriteFont(const std::string &section, const std::string &key, const QFont &font)
{
    if (Settings)
        Settings->WriteFont(section, key, FromQFont(font));
}

void TMainForm::DeleteProfile(const std::string &name)
{
    if (Settings)
        Settings->DeleteProfile(name);
}

void TMainForm::CopyProfile(const std::string &from, const std::string &to)
{
    if (Settings)
        Settings->CopyProfile(from, to);
}

void TMainForm::CopySection(const std::string &from, const std::string &to)
{
    if (Settings)
        Settings->CopySection(from, to);
}

void TMainForm::ReloadSettings()
{
    if (Settings)
        Settings->ReloadSettings();
}

bool TMainForm::ProfileBool(const std::string &key, bool def) const
{
    return Settings ? Settings->ReadBool(ProfileName, key, def) : def;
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
    if (ReadSetting("Global", "MediaDir").empty()) {
        if (Settings->ReadBool(ProfileName, "EnableBeep", true))
            PlaySoundFile(DataDir + "beep.wav");
        return;
    }
    PlayBeep(*Settings, ProfileName);
}

bool TMainForm::ApplicationActive() const
{
    return QApplication::applicationState() == Qt::ApplicationActive;
}

// Placeholders until the command interpreter and the send path exist.
void TMainForm::ProcessCommand(const std::string &) {}
void TMainForm::SendLine(const std::string &) {}
bool TMainForm::ServerConnected() const { return false; }
