#pragma once
// The main window: the MDI frame and the application object. It holds the connection to the
// server (server/serverconnection.h) and gives it what it needs of the windows
// (server/serverwindows.h); it owns the features (commands, DCC, tool windows) and gives each the
// narrow interface it needs (chat/chathost.h, commands/commandhost.h). Its methods live in one
// source file per area (mainform_*.cpp); this header groups the declarations the same way.
#include "app/statuspanel.h"
#include "chat/chathost.h"
#include "commands/builtins_conversation.h"
#include "commands/builtins_program.h"
#include "commands/commandhost.h"
#include "commands/commandtable.h"
#include "commands/commandtext.h"
#include "commands/interpreter.h"
#include "server/serverconnection.h"
#include "shared/askqueue.h"
#include "server/serverwindows.h"
#include "shared/commirc.h"
#include "shared/palette.h"
#include "shared/settingsstore.h"
#include "shared/texts.h"

#include <QDeadlineTimer>
#include <QIcon>
#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

class QAction;
class QPrinter;
class QCloseEvent;

class QMdiArea;
class QMenu;
class QKeyEvent;
class QMenuBar;
class QScrollArea;
class QStatusBar;
class QSystemTrayIcon;
class QTimer;
class QToolButton;
class QWidget;
class QFont;
class LanguageFile;
class Prompts;
class DccService;
class TMDIChild;
class TWSocket;
class TListing;
class TWho;
class TWhoIsdlg;

class TMainForm : public QMainWindow, public TServerWindows, public ChatHost, public CommandHost
{
    Q_OBJECT

    // The connection comes first: the members below refer to it.
    std::unique_ptr<TServerConnection> m_connection;

public:
    // Makes the window's connection to the server; tests hand in one of their own.
    using ConnectionFactory = std::function<std::unique_ptr<TServerConnection>(TServerWindows &, QObject *owner)>;
    // Creates the window and runs onFormCreate. arguments are the program's command-line
    // arguments after the program name (the optional connection file).
    explicit TMainForm(const QStringList &arguments = {}, QWidget *parent = nullptr,
                       const ConnectionFactory &makeConnection = nullptr);
    ~TMainForm() override;

    // The connection to the server that the window shows, and its settings and texts.
    TServerConnection &Connection;
    ProfileSettings &Profile = Connection.Profile;

    // ---------------------------------------------------------------- program start and stop
    void onFormCreate();
    void FormShow();   // runs when the window is first shown, before it reaches the screen
    void FormHide();
    void FormDestroy();
    void setVisible(bool visible) override;
    // Creates the status window when start-up is over and the start-up timer has not been armed
    // (no activation came, as on a display without a window manager). Runs once after the first
    // showing; a no-op when the window already exists.
    void EnsureStartUpStatusWindow();
    static int GetRichEditVersion() { return 3; }

    // The program's folders, settings store and language file: the connection's Profile owns them
    // (filled by onFormCreate, the store and texts closed by FormDestroy).
    AppFolders &Folders = Profile.Folders;
    std::string &TempDir = Folders.TempDir;
    std::string &DocumentsDir = Folders.DocumentsDir;
    std::string &ConfigDir = Folders.ConfigDir;
    std::string &DataDir = Folders.DataDir;
    QStringList Arguments;

    std::unique_ptr<SettingsStore> &Settings = Profile.Settings;
    qint64 SettingsFileAge = -1; // modification time (ms since the epoch) when opened; -1 missing
    std::unique_ptr<LanguageFile> &Language = Profile.Language;
    int RichEditVersion = 3;
    bool UseFusionStyle = false; // the manifest file stands beside the program

    std::vector<std::string> CommandList; // sorted command table
    std::vector<std::string> CommandHelp; // help text of the entry at the same index

    std::string LockPassword;
    bool StartUpFlash = true;

    // Loads "commands.txt" then "cmdlocal.txt" from the program folder into CommandList and
    // CommandHelp (see ReadCommandTable). A missing or unreadable file counts as empty and is
    // reported in the status window.
    void LoadCommandTable();

    unsigned char UserlistStyle = 1;

    // ---------------------------------------------------------------- the chat windows' frame
    // (chat/chathost.h; app/mainform_registry.cpp)
    QMdiArea &ChatWindowArea() const override { return *MdiArea; }
    QFontMetrics FrameFontMetrics() const override { return fontMetrics(); }
    void RepaintFrame() override { update(); }
    void EndStartUpFlash() override;
    unsigned char NickListStyle() const override { return UserlistStyle; }
    void ApplyFrameSettings() override;

    // ---------------------------------------------------------------- settings operations
    // (Reads and writes of settings: Profile, shared/profilesettings.h.)
    void ReadFont(const std::string &section, const std::string &key, QFont &font) const;
    void WriteFont(const std::string &section, const std::string &key, const QFont &font);

    // ---------------------------------------------------------------- window registry, status
    bool FindChatWindow(const std::string &name, TMDIChild *&window, bool create) override;
    std::vector<TMDIChild *> ChatWindows() const override; // open chat windows, in creation order
    // Every chat window enters the registry when it is made and leaves it when it goes; a list
    // of its own keeps the lookup of a line's window from walking the widget tree.
    void RegisterChatWindow(TMDIChild *window) override;
    void UnregisterChatWindow(TMDIChild *window) override;
    // How many windows the registry's walks have visited (ChatWindows, the search for the first
    // open window of a name); a look-up by name visits none.
    mutable uint64_t WindowsWalked = 0;
    // A window of the registry changed its name (from oldName) or began to close: FindChatWindow
    // looks names up in an index of its own, so the cost of a line does not grow with the windows.
    void ChatWindowChanged(TMDIChild *window) override;
    void ShowStatus(const std::string &text, TColor colour) override;
    void ShowStatusEscaped(const std::string &text, TColor colour) override;
    void ShowHeldPrivate(const std::string &text, TColor colour) override;
    void AnnounceNewWindow(const std::string &name) override;
    // A line into the status window, after the WHOIS capture and the repeat filter.
    void AddStatusLine(const std::string &text, TColor colour);
    void UpdateStatusCaption();
    void LockRedraw() override;
    void UnlockRedraw() override;
    void ApplySettingsToAll() override;
    std::string LastStatusText;
    int StatusHintTicks = -1;
    bool WhoisCapture = false;
    // A capture whose end numeric never comes ends after this many lines, or once its deadline
    // (forever until a capture starts) has passed; the dialog then shows what it took.
    static constexpr int MaxWhoisCaptureLines = 100;
    static constexpr int WhoisCaptureMilliseconds = 30000;
    int WhoisCaptureLines = 0;
    QDeadlineTimer WhoisCaptureDeadline{QDeadlineTimer::Forever};
    int RedrawLockCount = 0;
    // While WhoisCapture is set, status lines go here (the WHOIS dialog) when it is set.
    std::function<void(const std::string &)> WhoisSink;

    // Holds the redraw lock for its lifetime, so every path releases it.
    class RedrawGuard : public TRedrawGuard
    {
    public:
        explicit RedrawGuard(TMainForm *form) : TRedrawGuard(*form) {}
    };

    // ---------------------------------------------------------------- user questions
    Prompts &prompts() override;
    std::string QuestionCaption() const override;
    void setPrompts(std::unique_ptr<Prompts> prompts);

    // ---------------------------------------------------------------- tray, activity
    bool TrayIconVisible() const override;
    // Whether the desktop shows tray icons (tests stand in for a desktop that has a tray).
    virtual bool SystemTrayAvailable() const;
    bool InTray() const { return m_inTray; } // hidden to the tray icon
    void ShowBalloon(const std::string &title, const std::string &text) override;
    bool ApplicationActive() const override;
    void PlayBeepSound() override;

    // ---------------------------------------------------------------- frame controls
    QMdiArea *MdiArea = nullptr;
    QMenuBar *MainMenuBar = nullptr;
    QMenu *FileMenu = nullptr, *EditMenu = nullptr, *ViewMenu = nullptr, *CommandsMenu = nullptr,
          *WindowMenu = nullptr, *HelpMenu = nullptr, *ModesMenu = nullptr, *SpecialMenu = nullptr;
    QAction *NewSessionItem = nullptr, *NewProfileItem = nullptr, *ConnectItem = nullptr,
            *DisconnectItem = nullptr, *EditProfileItem = nullptr, *ExitItem = nullptr,
            *CopyAllItem = nullptr, *ToolbarItem = nullptr, *StatusBarItem = nullptr,
            *ModeBarItem = nullptr, *ChannelListItem = nullptr, *JoinItem = nullptr,
            *QueryItem = nullptr, *WhoisItem = nullptr, *NotifyItem = nullptr,
            *SendToAllItem = nullptr, *NickItem = nullptr, *InvisibleItem = nullptr,
            *WallopsItem = nullptr, *ServerNoticesItem = nullptr, *AwayItem = nullptr,
            *LogFilesItem = nullptr, *DownloadsItem = nullptr, *FileTransfersItem = nullptr,
            *WindowCascadeItem = nullptr, *WindowTileItem = nullptr, *MinimizeAllItem = nullptr,
            *WebsiteItem = nullptr, *HelpAboutItem = nullptr;
    QWidget *ToolbarPanel = nullptr;
    QToolButton *stopbutton = nullptr, *Connectbutton = nullptr, *Newbutton = nullptr,
                *optionsbutton = nullptr, *downloadsbutton = nullptr, *files_none = nullptr,
                *files_in = nullptr, *files_out = nullptr, *Notifybutton = nullptr,
                *Favoritesbutton = nullptr;
    QWidget *WindowBar = nullptr;             // below the chat windows
    QScrollArea *WindowBarScroller = nullptr; // scrolls SwitchPanelStrip sideways with two arrow buttons
    QWidget *SwitchPanelStrip = nullptr;      // holds one switch panel per chat window
    QStatusBar *MainStatusBar = nullptr;
    StatusPanel *StatusPanels[3] = {nullptr, nullptr, nullptr}; // online time, lag, last status text
    QSystemTrayIcon *TextTrayIcon = nullptr;
    QString TrayText = QStringLiteral("NC");
    QMenu *TrayMenu = nullptr, *NotifyMenu = nullptr, *favorites = nullptr;
    QAction *TrayOpenItem = nullptr, *LockItem = nullptr, *TrayExitItem = nullptr;
    QTimer *Maintimer = nullptr, *AutoJoinTimer = nullptr, *StartUpTimer = nullptr;

    void SetTrayText(const QString &text); // paints the text into the tray icon
    // The tray icon's picture: the program icon with text painted over it.
    // border draws a frame round it (the flashing for unseen activity).
    static QIcon PaintTrayIcon(const QString &text, bool border = false);
    // Appends a chat window's switch panel at the end of the window bar.
    void AddSwitchPanel(QWidget *panel) override;
    QWidget *SwitchPanelAt(int position) const override; // 0-based, nullptr when absent
    // Rebuilds the list of open chat windows at the end of the Window menu (before it opens): as
    // many as the menu holds in one column on the screen; beyond that the first of them and an
    // item that lists every window (ChooseWindow).
    void UpdateWindowList();
    // Asks for one of the open chat windows from a list of all of them and shows it.
    void ChooseWindow();

    // Hint commands: a menu item's or button's hint ("tooltip|command", or a command alone) is set
    // with SetControlHint (shared/controlcommand.h), which keeps the command beside the tool tip.
    // Menu items and toolbar buttons made at run time (favourites, notify list) use the same road.
    // Runs the sender's command (ControlCommand) through ProcessCommand (nothing for an empty one).
    void SendHintOnClick(QObject *sender);
    // The controls' own handlers (app/mainform_controls.cpp), wired by WireControls.
    void WireControls();
    void StartNewSession(); // a second instance of the program
    void ExitProgram();     // also the tray's Exit: quits the connection, then the program
    void CopyAll();         // the active chat window's whole text to the clipboard
    // Whether the key is the shortcut of an item of the main menu.
    bool IsMenuShortcut(const QKeyEvent &key) const override;
    void ToggleAway();          // away with the profile's AwayMessage, or back
    void ToggleInvisible();     // asks the server for -i or +i as the item is checked or not
    void ToggleWallops();       // -w / +w
    void ToggleServerNotices(); // -s / +s
    void favoritesPopup();       // rebuilds the favourites menu from the profile's Favorites
    void WindowCascadeItemClick();
    void WindowTileItemClick();
    void MinimizeAll();
    void RestoreFromTray(); // also the tray's Open: the window back from the tray, unless locked
    void ToggleLock();      // locks with a password, or unlocks with the same one
    // Starts the program's own executable again; false when that fails.
    virtual bool StartProgramInstance();

    // Makes a QAction's triggered() or a button's clicked() run SendHintOnClick.
    void WireHintCommand(QObject *control);

    // ---------------------------------------------------------------- command interpreter
    // (app/mainform_commands.cpp) The interpreter and the built-in commands of commands/; the
    // windows interface's ProcessCommand and ExpandVariables go to the interpreter.
    std::unique_ptr<CommandProcessor> Commands;
    std::unique_ptr<ConversationCommands> ConversationBuiltIns;
    std::unique_ptr<ProgramCommands> ProgramBuiltIns;
    // Makes them and adds every built-in command to the interpreter's table.
    void SetUpCommands();
    void ProcessCommand(const CommandText &command) override;
    bool ExpandVariables(std::string &text, int maxLen) override;
    // What commands/ needs of the main window (commands/commandhost.h).
    const std::vector<std::string> &CommandEntries() const override { return CommandList; }
    const std::vector<std::string> &CommandHelpTexts() const override { return CommandHelp; }
    bool ChannelListOpen() const override;
    bool WhoWindowOpen() const override;
    void ShowAwayChecked(bool away) override;
    std::unique_ptr<QPrinter> MakePrinter() override;
    void CloseProgram() override;

    // ---------------------------------------------------------------- options, profiles, wizard
    // (app/mainform_settings.cpp)
    void CmdPreferences(const CommandCall &call); // /PREFERENCES section page: the options dialog
    void CmdProfiles(const CommandCall &call);    // /PROFILES: the profile list, then its connect
    void CmdNew(const CommandCall &call);         // /NEW [name host port channel nick]: the wizard

    // ---------------------------------------------------------------- start-up, disconnected state
    // Run by StartUpTimer (it fires once): brings the status window forward, then opens the
    // profile list or the wizard, or runs the connection named by the command-line connection file
    // ("/CONNECTPROFILE" for a known profile, else "/NEW" with its values).
    void FinishStartUp();
    // Returns the whole window to the disconnected state: socket closed, timers idle, windows other
    // than the status window closed, protocol values back to their defaults, and the main window
    // closed when the user is quitting. Re-entering it while it runs does nothing.
    void ResetToDisconnected() override;
    bool ResettingToDisconnected() const override { return m_resettingToDisconnected; }
    // Empties the notify button's menu down to its "Edit notify list..." item and a separator.
    void ResetNotifyMenu();
    // Enables the controls that need a logged-in connection while Registered, disables them
    // otherwise; the title follows (UpdateTitle).
    void UpdateConnectedControls() override;
    // The one place that decides the main window's title, the tray icon's hint and its text from
    // the connection's state: "Tova - " and the profile while logged in, "Tova - not connected"
    // (language text 36) otherwise.
    void UpdateTitle();
    // The frame's side of the connection (server/serverwindows.h).
    void ShowConnectionWanted(bool wanted) override;
    bool ConnectionWantedShown() const override;
    void UpdateConnectionTitle() override { UpdateTitle(); }
    void ShowLag(const std::string &text) override;
    void ShowUserModes(const std::string &modes) override;
    void StartAutoJoinTimer() override;
    void StopAutoJoinTimer() override;
    void StartStartUpTimer() override;

    // The close request of the window (TServerConnection::onFormClose decides).
    void closeEvent(QCloseEvent *event) override;

    // ---------------------------------------------------------------- the main timer's window side
    // (app/mainform_indicators.cpp; the tick itself is TServerConnection::MaintimerTimer)
    void TickStatusHint() override;                         // status-bar panel 2 expires
    void CheckSettingsFile() override;
    void ClearStatusHint();                                 // status-bar panel 2
    void ShowOnlineTime(const std::string &text) override;  // status-bar panel 0
    void StepTransferButtons() override;
    void FlashForActivity(bool flashing) override;
    bool TrayBorder = false;
    // The tray icon with the current tray text, with or without the border (painted once each).
    QIcon TrayIcon(bool border);
    // The main timer's wake-up: one tick every half second while anything is due, and at rest one
    // wake-up a second that runs the tick that waited and then its own. MainTimerMayRest says
    // whether the next tick may wait (NextTickMayWait, the status hint's countdown, and nothing
    // that blinks on every tick: TickBlinks).
    static constexpr int MainTickMs = 500;
    void MainTimerWake();
    bool MainTimerMayRest() const;
    bool TickBlinks() const;
    void ShowNotifyOnline(const std::vector<std::string> &nicks) override;

    // ---------------------------------------------------------------- tool windows
    // (app/mainform_tools.cpp) Each tool window is held here while it is open (it frees itself when
    // closed). The openers create it hidden, owned by the main window, when none is open; the
    // reply handlers fill it and show it at the end of the reply.
    QPointer<TListing> Listing;
    QPointer<TWho> Who;
    QPointer<TWhoIsdlg> WhoIsdlg;
    void ShowChannelList();
    void ShowWhoWindow();
    // Also starts the capture of status lines into the dialog (WhoisCapture), in every case.
    void ShowWhoisDialog();
    // The same for the server connection (TServerWindows).
    TListing &OpenChannelList() override;
    TWho &OpenWhoWindow() override;
    TWhoIsdlg &OpenWhoisDialog() override;
    TWhoIsdlg *WhoisDialog() const override;
    void EndWhoisCapture() override { WhoisCapture = false; }
    void ShowStatusHint(const std::string &text) override;
    void CmdAbout(const CommandCall &call); // /ABOUT: the About box, modal
    // ---------------------------------------------------------------- DCC (src/dcc/)
    // The transfers, the ident server, the offers and the DCC commands (dcc/dccservice.h); the
    // overrides below forward to it (app/mainform_dcc.cpp).
    std::unique_ptr<DccService> Dcc;
    // Start-up: makes the service (once) with the frame's parts, then sets it up.
    void SetUpDcc();
    void OnDccRequest(const std::string &line, const std::string &host, const std::string &nick,
                      const std::string &args) override;
    void UpdateTransfers() override;
    void AbortDccSendsTo(const std::string &nick) override;
    void RenameDccPeer(const std::string &nick, const std::string &newNick) override;
    void StartIdentServer() override;
    void StopIdentServer() override;
    void IdentLoginComplete() override;

protected:
    // Carries out a matched command that has no alias body: false when NAME has no built-in
    // behaviour, and the generic send takes it.
    bool RunBuiltInCommand(const CommandCall &call) override;

    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    bool m_resettingToDisconnected = false;

    void CreateFrame();
    void PopUpBelow(QToolButton *button, QMenu *menu);
    void HideToTray();
    void AskToUnlock();
    void SendUserModeChange(QAction *item, char mode);
    void UpdatePageScroller();
    void ScrollWindowBar(int direction);
    std::unique_ptr<Prompts> m_prompts;
    QToolButton *m_scrollLeft = nullptr, *m_scrollRight = nullptr; // WindowBarScroller's arrows
    QAction *m_windowListStart = nullptr; // separator before the list of chat windows
    // How many items fit below the Window menu's own items on the screen, in one column.
    int WindowListRoom() const;
    bool m_destroyed = false;
    bool m_attentionAsked = false; // FlashForActivity asked the desktop for attention
    std::string m_onlineTime;      // the online time last given to ShowOnlineTime
    QString m_trayIconText;        // the text of the pictures in m_trayIcons
    QIcon m_trayIcons[2];          // TrayIcon(false), TrayIcon(true)
    std::string m_pendingHint;     // ShowStatusHint's text, set when the event loop next runs
    QString m_hintShown;           // what panel 2 showed when that text was given
    bool m_hintScheduled = false;
    bool m_shownOnce = false;
    bool m_hiddenSaved = false;      // FormHide ran since the window was last shown
    bool m_inTray = false;           // minimised and hidden to the tray icon
    bool m_askingToUnlock = false;   // AskToUnlock's question is open
    // While locked: every input event for the program's windows (the main window and the windows
    // it owns) is swallowed, however the window came on the screen, but for the tray's menu and
    // the program's open question (a modal dialog); the window is put down again when it comes up.
    // Installed on the application while locked.
    QObject *m_lockFilter = nullptr;
    bool m_unlockAsked = false;      // the unlock question (or its answer) is open
    void SetLockFilter(bool on);
    bool LockedInput(QObject *receiver, QEvent *event);
    // Puts the locked window down again: minimised (or into the tray), as the lock keeps it.
    void KeepDownWhileLocked();
    bool m_keepDownPending = false;
    bool m_shownBehindQt = false;    // reached while hidden into the tray
    bool m_startingUp = false;       // windows made now are not announced as new activity
    std::vector<TMDIChild *> m_chatWindows; // every chat window, closing or not, in creation order
    // By the name in upper case: the first open window of that name in m_chatWindows, and how
    // many open windows have it. Only when two windows share a name does a change look further.
    struct NamedWindows
    {
        TMDIChild *first = nullptr;
        size_t count = 0;
    };
    std::unordered_map<std::string, NamedWindows> m_chatWindowIndex;
    // The key each open window is counted under in m_chatWindowIndex.
    std::unordered_map<const TMDIChild *, std::string> m_chatWindowKeys;
    // Counts the window under its present name, or under none once it is closing or gone.
    void IndexChatWindow(TMDIChild *window, bool registered);
    bool m_reportingProblem = false;
    // Problems met before the status window may show them: language text number and argument.
    std::vector<std::pair<Text, std::string>> m_startUpProblems;
    // Shows a problem (language text number with one argument) in the status window in the
    // "Error" colour; while starting, at the end of the start.
    void ReportProblem(Text number, const std::string &argument);
};

// Reads command files, in order, into one command table: every line whose trimmed form is not
// empty and whose first byte is not "#" is an entry; the entries are sorted by their command name
// (entries of the same name keep their file order, so a later file's entry is found first by a
// lookup that searches from the end); then each entry is cut at its first "#" into the command
// text and its help, both trimmed. A file that is missing or cannot be read counts as empty and
// its path is appended to unreadable.
void ReadCommandTable(const std::vector<std::string> &paths, std::vector<std::string> &list,
                      std::vector<std::string> &help, std::vector<std::string> *unreadable = nullptr);


// The values of a command-line connection file.
struct ConnectionFile
{
    std::string Title, Server, Channel, Port;
};
// Reads a connection file: lines of a keyword (TITLE, SERVER, CHANNEL or PORT in any case), one blank
// and the value (the rest of the line, a trailing CR removed); other lines are ignored and a later
// line of the same keyword wins. False, with empty values, when the file cannot be read.
bool ReadConnectionFile(const QString &path, ConnectionFile &values);

extern TMainForm *MainForm;

