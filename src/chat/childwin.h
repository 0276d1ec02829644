#pragma once
// One chat window: the status window, a channel, a query or a DCC chat. It lives in a
// QMdiSubWindow of the main window and owns a switch button on the main window's window bar.
#include "chat/chatview.h"
#include "chat/nicklist.h"
#include "commands/commandtext.h"
#include "shared/palette.h"
#include "shared/settingsstore.h"

#include <QDateTime>
#include <QFont>
#include <QIcon>
#include <QPointer>
#include <QRegularExpression>
#include <QWidget>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

class QPrinter;
class ChatLog;
class DccChatSession;
class DccService;
struct DccChatLine;
class ProfileSettings;
class QAction;
class QDropEvent;
class QFrame;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QMdiSubWindow;
class QMenu;
class QSplitter;
class QTimer;
class QToolButton;
class QTreeView;
class ChannelState;
class ChatHost;
struct HeldQuery;
class ProfileSettings;
class TNickListController;
class TServerConnection;
class TServerWindows;
class TWSocket;

enum TWindowKind { wkStatus = 0, wkChannel = 1, wkQuery = 2, wkDccChat = 3 };

struct TLinkRecord
{
    std::string Url; // the link text as drawn
    qint64 StartPos = 0; // view position of its first character
    qint64 EndPos = 0;   // view position after its last character
};

// The local address for DCC offers out of the host's addresses, in interface order: the last
// public IPv4 address; with none, the last private one (10/8, 172.16/12, 192.168/16). Anything
// that is not a dotted IPv4 address, loopback (127/8) and link-local (169.254/16) addresses are
// never taken. "" when nothing is left.
std::string PickLocalAddress(const std::vector<std::string> &addresses);

// The object name of the event filters a chat window installs on its own widgets.
inline constexpr const char *WindowEventFilterName = "windowEventFilter";

// A tool tip that shows the text as it is, even when it looks like markup.
QString PlainToolTip(const QString &text);

class TMDIChild : public QWidget
{
    Q_OBJECT

public:
    // Creates the window hidden, with its button on the window bar; its frame in the host's MDI
    // area (SubWindow) is made when it is first shown.
    // One of the Init* operations sets it up right after. The window shows and sends for
    // connection, takes its texts, colours and settings from the connection's profile, and reaches
    // the status lines, the other windows and the commands through the connection's windows.
    TMDIChild(TServerConnection &connection, ChatHost &host);
    ~TMDIChild() override;

    // ---------------------------------------------------------------- model and lifecycle
    void InitStatus();
    void InitChannel(const std::string &channel);
    void InitQuery(const std::string &nick);
    void InitDccChat(const std::string &name);
    void SetWindowName(const std::string &name);
    void SetServerName(const std::string &text);
    void SetHost(const std::string &host);
    void SetUser(const std::string &user);
    void ApplySettings();
    void SetActivity(bool on);
    void ScrollToEnd();
    // The on-line marker on the window-bar button: struck out while the partner (or the channel's
    // connection) is known to be gone, plain otherwise.
    void SetOffLine(bool offLine);
    // The DCC chat connection is open, connecting or connected.
    bool DccChatConnected() const;
    void RegisterDropTargets();
    // Shows the window in the MDI area (restored from hidden or minimised) and makes it the
    // active one, with its button down.
    void ShowWindow();
    // Minimising: the window is hidden and its button released.
    void MinimizeWindow();
    // Whether the window has been shown in the MDI area at least once (a new window is not).
    bool IsMdiChild() const { return m_becameChild; }
    // Whether this is the main window's current chat window (shown and in front).
    bool IsActiveForm() const;
    // Closes the window as the user's close does; the status window refuses. Returns whether
    // the window is closing (it is then deleted from the event loop).
    bool CloseWindow();
    // Closes the window as CloseWindow does, for a line of the server (a part, a kick, a nick that
    // takes the name), and frees it at once, so that a burst of such lines does not pile closed
    // windows up until the event loop runs. While an event loop of a dialog runs, a handler of the
    // window may wait below it: the window then goes from the event loop, as with CloseWindow.
    // Returns whether the window closed; the caller must not touch it then.
    bool CloseAndFree();
    // The window is closing (it frees itself from the event loop) or being destroyed: the
    // registry no longer finds it.
    bool IsClosing() const { return m_closing; }
    QString Caption() const;

    int Tag = wkStatus; // the window's kind
    TWindowKind Kind() const { return static_cast<TWindowKind>(Tag); }
    std::string WindowName;
    std::string TargetNick;
    std::string ServerName;
    std::string Topic;
    std::string User = "*", Host = "*";
    bool Activity = false;
    bool LedBlink = true;
    bool FlashOnActivity = false;
    bool PreloadingLog = false;
    int PreloadedLines = 0;

    // Chat log (kept in its own source file): shows the end of the log file when the window
    // opens; the lines the view shows go to the file as they come (LogLine, while "Logging" is
    // on); AppendLog adds the close stamp and writes what waits when the window closes, and
    // nothing is logged after it.
    // logEnd: where the preload ends in the file (-1: its end); without stamp the session stamp
    // is neither shown nor written (held lines bring the one the log has).
    void LoadLogTail(long long logEnd = -1, bool stamp = true);
    // The log's start when the window opens: the preload (where the profile asks for one), and
    // whether the log has begun this session (logging on, or logged is set: held lines were
    // written). A log that begins later, when logging comes on, gets its session stamp then.
    void OpenLogSession(long long logEnd = -1, bool stamp = true, bool logged = false);
    void AppendLog();
    void LogLine(const std::string &shown);
    // While the window logs: writes the lines it still shows that came while "Logging" was off,
    // so a log switched on in the middle of a session holds what the window shows. The preloaded
    // lines are never among them, and no line is written twice.
    void LogShownLines();
    // Shows the lines a query's nick sent while its window was held back: those logged already
    // (in the file of the name they came under) are not logged again, the others are logged as
    // the window's own lines. opening: the window opens with them (it shows the session stamp
    // that its own log file got with them).
    void ShowHeldLines(const HeldQuery &held, bool opening);
    // The window's log file: its name in the profile's folder of the log folder.
    std::string LogPath() const;
    // The log file of a window called name.
    static std::string LogPathOf(const ProfileSettings &profile, const std::string &name);
    // The lines a window writes to its log when it opens (after the preload): the session stamp,
    // dated at.
    static std::vector<std::string> SessionStamp(const ProfileSettings &profile, const QDateTime &at);
    // The wall clock of time stamps and session stamps.
    static std::function<QDateTime()> Now;

    // ---------------------------------------------------------------- text view
    // Appends one line to the text view: time stamp, formatting codes, highlights, links,
    // notification and the activity light.
    void AddLine(const std::string &text, TColor colour, bool noHighlight, bool noLinks);
    // The steps of AddLine, for lines that were held back from a window that did not exist yet.
    // The line as a window of the profile shows and logs it: the bytes the view cannot show
    // dropped, the time stamp where the profile wants one, the formatting codes kept only where
    // colours are on (a preloaded line gets neither). The time stamp is of the time at (nullptr:
    // now).
    static std::string LineAsShown(const ProfileSettings &profile, const std::string &input, bool preloading,
                                   const QTime *at = nullptr);
    // The colour of a shown line: the highlight colour where it holds a word of the highlight list
    // or the own nick (where the profile marks it). With announce, a highlight while the program
    // is in the background is announced (a balloon and the beep, once for its burst), where the
    // profile flashes on highlights.
    static TColor HighlightColour(TServerConnection &connection, const std::string &shown, TColor colour, bool announce);
    // A new line in the window called name while the program is in the background: a balloon and
    // the beep where the window flashes on activity, once until the program is active again.
    static void AnnounceActivity(TServerConnection &connection, const std::string &name, bool flashOnActivity);
    // Appends a shown line (LineAsShown) in its colour without logging it; with announce, a line
    // in the background is announced (AnnounceActivity).
    void ShowLine(std::string shown, TColor colour, bool noLinks, bool announce);
    // Wraps every address in text in 0x04 ... 0x05.
    std::string MarkLinks(const std::string &text, bool &changed) const;
    // Lines added between BeginUpdate and EndUpdate are one burst (one socket read): the view
    // follows them to its end once, after the last. Calls nest.
    void BeginUpdate();
    void EndUpdate();
    class UpdateGuard
    {
    public:
        explicit UpdateGuard(TMDIChild *window) : m_window(window) { m_window->BeginUpdate(); }
        ~UpdateGuard() { m_window->EndUpdate(); }
        UpdateGuard(const UpdateGuard &) = delete;
        UpdateGuard &operator=(const UpdateGuard &) = delete;

    private:
        TMDIChild *m_window;
    };
    // Moves the whole text of another window's view, formatting and links included, after the
    // lines of this one (a query that takes over another's conversation); the other is left empty.
    void TakeTextOf(TMDIChild &other);
    // Empties the text view (the link ring keeps its records).
    void ClearText();
    // The view's whole text as plain text, one line per line.
    std::string AllText() const;
    // Prints the text view's lines, wrapped to the page, on printer.
    void PrintText(QPrinter &printer);
    // The address that a click at this view position opens ("" when no link is there).
    std::string LinkAt(qint64 position) const;
    bool ScrollLocked() const;
    TLinkRecord Links[10];
    int LinkIndex = 1; // 1..10, the slot the next link fills
    // Opens a clicked address; the desktop's URL handler unless replaced (tests).
    std::function<void(const std::string &)> OpenLink;

    // ---------------------------------------------------------------- input line (childwin_input.cpp)
    std::vector<std::string> InputHistory; // sent lines, oldest first, each trimmed (InputHistoryMax)
    int HistoryIndex = -1;  // browse position in InputHistory; -1 when not browsing
    bool KeyHandled = false; // the last key-down consumed its key, so no character is typed
    // Opens the paste filter on text: true, with the edited text in IRC codes, when it closed with
    // "Send text". The default shows TPastefilter modally; tests put their own in its place.
    std::function<bool(std::string &text)> EditPasteText;
    // Turns one line of user text into command text for ProcessCommand: a text that
    // begins with "/" (after its variables are expanded) is a command; otherwise the status window
    // takes it as a command, a DCC chat as "/DMSG", channels and queries as "/PRIVMSG". The window
    // may be gone when this returns (a "/part" closes it).
    void SendInput(const std::string &text);
    // Shows a text of several lines in the paste filter and sends its non-blank lines in order.
    void PasteMultiline(const std::string &text);
    // A paste into the input line from any route: several lines go to PasteMultiline, one line
    // is inserted at the caret (without a line break after it).
    void InputPaste(const std::string &clip);
    // The input line's handlers, public so that tests reach them as the controls do. Keys are
    // Qt::Key values; onEditKeydown sets key to 0 when it consumed it.
    void onEditKeydown(int &key, Qt::KeyboardModifiers shift);
    void InputLineKeyPress(QString &text);
    void InputLineEnter();
    void MultilineButtonClick();
    // A nick dragged from a nick list and dropped on the input line or the text view.
    void DropNick(const std::string &nick);
    // The input line's context menu; its Paste takes the road of every paste.
    QMenu *CreateInputMenu();
    // The event filter of the input line and of Tab in the other controls (see childwin_input.cpp).
    bool InputLineEvent(QObject *watched, QEvent *event);

    // ---------------------------------------------------------------- channel events (server/channelevents.cpp)
    // The channel's modes, gathered names and list-mode fetch, which the connection keeps for the
    // channel of this name (server/channelstate.h). A channel window only.
    ChannelState &Channel() const;
    // The own PART or KICK has taken us out of the channel: closing the window sends no PART.
    bool LeftChannel = false;

    // ---------------------------------------------------------------- channel modes and topic (childwin_modes.cpp)
    // Applies a change as MODE and 324 carry it ("+o-v bob amy", "+nt", "+l 50"): the letters are
    // classified by PREFIX and CHANMODES; a prefix mode changes the nick list, and removing one
    // asks once for "/NAMES" of the channel.
    void ProcessModeChange(const std::string &modeText);
    // Keeps a list-mode entry (letter "=" mask) unless the letter holds ChannelState's
    // MaxListEntries already; the first entry dropped for that is said in the status window.
    void AddListEntry(char letter, const std::string &mask);
    // Drops every entry that is not a list entry (right before a 324 listing is applied).
    void ResetChannelModes();
    // After a 324 reply: asks for the first list mode, unless the channel is synced or a fetch
    // runs. Only letters of the list-mode class that the network file names numerics for are
    // fetched; with none the channel counts as synced at once (MarkListModesSynced).
    void StartListModeFetch();
    // The fetch of one letter has ended (its end numeric or an error): asks for the next list
    // mode, or marks the channel synced after the last one.
    void ContinueListModeFetch(char letter);
    // Enables the channel-modes button, marks the list modes synced and asks for the members'
    // addresses.
    void MarkListModesSynced();
    // Forgets the modes, the gathered entries and the fetch (own kick with rejoin, reconnect):
    // the button goes disabled and the next 324 starts a new fetch.
    void ClearModeState();
    // The topic: stored without formatting codes, shown in the topic edit and the caption.
    void SetTopic(const std::string &text);
    // The channel-mode menu below the channel-modes button; rebuilt every time it opens.
    void Chanmodepopup();
    void ModeMenuPopup();
    // The command a generated item of the mode menu runs (empty for other actions).
    CommandText ModeMenuCommand(const QAction *item) const;
    void ModeMenuItemClick(QAction *item);
    void ModeWithParamClick(QAction *item);
    void RemoveModeList(QAction *item);
    // The topic edit: leaving it with a changed text sends "/TOPIC"; Enter moves the focus to the
    // input line (which sends it once).
    void TopicEditExit();
    void TopicEditKeyPress();
    QMenu *ModeMenu = nullptr;

    // ---------------------------------------------------------------- DCC chat (dcc/dccchat.cpp)
    // Sets this window up for a new DCC chat with nick (a new window, or the DCC chat window of an
    // earlier chat with nick, whose connection is replaced) and returns its session, which then
    // offers the chat or connects to the peer's offer.
    DccChatSession &BeginDccChat(DccService &dcc, const std::string &nick);
    // The chat's connection (dcc/dccchatsession.h); nullptr until the window begins a DCC chat.
    DccChatSession *DccChat = nullptr;
    // Sends one line to the partner while the chat is connected and returns true; otherwise
    // nothing happens and it returns false.
    bool DccChatSend(const std::string &text);
    // Shows one line the partner sent: plain text or an action.
    void ShowDccChatLine(const DccChatLine &line);

    // ---------------------------------------------------------------- widgets
    QFrame *ViewPanel = nullptr;         // fills the window: text view and nick list
    TChatView *TextView = nullptr;
    QSplitter *NickListSplitter = nullptr;
    QFrame *NickListPanel = nullptr;     // the nick list's widgets: a channel window's only
    QLabel *NickCountLabel = nullptr;    // nick-list header: the member count
    QTreeView *NickListTree = nullptr;
    TNickListModel *NickList = nullptr;  // the channel's members, shown by NickListTree
    TNickListController *NickListView = nullptr; // picking, menu, drags and drops in the list
    TNickRecord SelectedUser;            // the member under the last mouse-down in the list
    QFrame *InputPanel = nullptr;        // bottom: input line and buttons
    QLineEdit *InputLine = nullptr;
    QFrame *InputButtonPanel = nullptr;
    QToolButton *MultilineButton = nullptr; // starts the multi-line editor
    QToolButton *ScrollLockButton = nullptr;
    QFrame *TopicPanel = nullptr;        // top: topic and mode buttons, a channel window's only
    QLineEdit *TopicEdit = nullptr;
    QFrame *ModeButtonPanel = nullptr;
    QToolButton *FavouritesButton = nullptr; // adds the window to the favourites
    QToolButton *ChannelModesButton = nullptr;
    QFont stdfont;                       // the window's current text font
    QTimer *BlinkTimer = nullptr, *DragHoverTimer = nullptr;
    // The popup menus and their items whose state is set when they open (childwin_menus.cpp);
    // made, and translated, the first time one of them is asked for (KindMenu, UserListMenu).
    QMenu *statusmenu = nullptr, *channelmenu = nullptr, *querymenu = nullptr, *userlistmenu = nullptr;
    QMenu *NickInviteMenu = nullptr, *QueryInviteMenu = nullptr, *usermodes = nullptr;
    QAction *QueryFlashing = nullptr, *ChannelFlashing = nullptr, *StatusFlashing = nullptr,
            *QueryIgnore = nullptr, *NickIgnore = nullptr, *NickNotify = nullptr, *QueryNotify = nullptr;
    // The menu of the window's kind: statusmenu, channelmenu, or querymenu (query and DCC chat).
    QMenu *KindMenu();
    QMenu *UserListMenu(); // the nick list's menu
    void querymenuPopup();
    void userlistmenuPopup();
    // The Ignore item of the query and nick-list menus: "/Ignore" with the nick while it is not
    // ignored (ignored: how the item was checked when the menu opened). An ignored nick is
    // taken off the list ("/Ignore -R") only where its own entry is all that ignores it; an entry
    // that may ignore others too (a mask) is left to the user, and the status window names the
    // entries that ignore the nick.
    void IgnoreItemClick(bool ignored, const std::string &nick, const std::string &user, const std::string &host);
    // Adds the window's name to the profile's favourites (the favourites button).
    void favclick();
    // Offers each file to the window's partner (or its own name) with "/DCC SEND", in order.
    void DropFiles(const std::vector<std::string> &files);
    // Files dragged from the desktop onto the text view or the window-bar button: the drag and
    // its moves are taken as a copy, the drop offers each file (DropFiles). False, and nothing
    // taken, when the event is no drag or carries no files.
    bool FileDropEvent(QEvent *event);
    void ShowAfterDragHover();

    QPointer<QFrame> SwitchPanel;        // on the main window's window bar
    QPointer<QToolButton> SwitchButton;
    int SwitchButtonTag = 0;             // the light state: 1 on, 0 off
    QPointer<QMdiSubWindow> SubWindow;

    // Form events
    void onFormActivate();
    void onFormDeactivate();
    void onStatusBarClick();
    void BlinkLight();
    // The light's blinking stops, lit, while the desktop's blinking rests, and comes back with it.
    void FollowBlinkingAllowed();
    // Alt+1..Alt+9: shows the window of that button on the window bar. Returns whether the key
    // was used.
    bool FormShortCut(int key, Qt::KeyboardModifiers modifiers);

protected:
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::unique_ptr<ChatLog> m_log; // open while the window logs
    bool m_logEnded = false;        // the close stamp is written
    // The lines at the end of the view from the first one that is not logged (nor preloaded)
    // on, and among them the stretches that are not to be logged (logged already, or notes of
    // the window's own): offsets from the first, begin and end.
    int m_unloggedLines = 0;
    std::vector<std::pair<int, int>> m_notToLog;
    QDateTime m_unloggedSince;      // when the first of them was shown
    bool m_logStarted = false;      // the log has begun this session (its stamp, where it has one, written)
    // Trims the unlogged end to what the view still holds (it drops its oldest lines at its
    // bound, and all of them when cleared).
    void TrimUnlogged();
    // The line about to be shown is not to be logged; unlogged lines before it stay so.
    void NoteLineNotToLog();
    bool LogsLines() const;
    ChatLog &OpenLog();
    // The log, begun where it has not begun yet: when the profile preloads logs, with the session
    // stamp that a window opened with logging on writes, dated by the first line written.
    ChatLog &StartLog(const QDateTime &firstLine);
    void FormCreate();
    void CreateSwitchButton();
    // Makes the topic line with the favourites and channel-modes buttons and the mode menu (a
    // channel window's).
    void MakeTopicPanel();
    // Makes the nick list's widgets (a channel window's); the members' model is there before.
    void MakeNickListView();
    QObject *m_inputFilter = nullptr; // the input line's filter, which the nick list takes too
    // Puts the window into its frame in the MDI area, hidden, when it is first shown.
    void MakeSubWindow();
    void FormDestroy();
    void onFormClose(bool &accept);
    void SetLedGlyph(bool on);
    void UpdateSwitchPanelWidth();
    void OnSubWindowActivated(QMdiSubWindow *window);
    void LinkClick(const QPoint &pos, Qt::MouseButton button);
    void TextViewMouseMove(const QPoint &pos);
    void TextViewSelectionChange();
    void ScrollLockClick();
    void SetUpInputLine();
    bool DispatchInputEvent(QObject *watched, QEvent *event);
    bool InputLineKeyEvent(QKeyEvent *event);
    bool InputLineDragDrop(QDropEvent *drop);
    bool TextViewDragDrop(QDropEvent *drop);
    void ScheduleFollow();
    void RecordLinks(const std::string &text, TColor lineColour, qint64 start);
    // Takes the text font of the setting (when it changed since the last call) as stdfont and as
    // the view's font.
    void UseTextFont(const FontSpec &spec);
    void FollowEnd();
    void ThrottlePaint();
    void PaintTimerTimer();
    bool AtBottom() const;
    std::string FontKey() const;
    std::string FlashKey() const;
    // Takes the profile's flashing key (FlashKey) as FlashOnActivity when the window is set up,
    // and later only when the key's value changed since it was last taken (the options, another
    // profile): the window's own Flashing choice stays while other settings are applied.
    void FollowFlashSetting(bool setUp);

    // DCC chat: the switch button struck out while the chat is not connected; the session's
    // signals are wired once, and its lines take their colours from the profile.
    void SetDccConnected(bool connected);
    bool m_dccWired = false;
    const ProfileSettings *m_dccProfile = nullptr;

    // Channel modes and topic: wires the topic edit, the modes button and ModeMenu (made with the
    // topic line, MakeTopicPanel).
    void SetUpModes();
    void SetUpMenus();
    void MakeMenus();
    void FillInviteMenu(QMenu *submenu, const std::string &nick);
    bool SwitchButtonDragEvent(QEvent *event);
    bool ModesEvent(QObject *watched, QEvent *event);
    std::vector<CommandText> m_modeCommands; // the commands of the mode menu's items (item data)

    TServerConnection &m_connection;
    TServerWindows &m_ui;       // the connection's windows: status lines, registry, commands
    ProfileSettings &m_profile; // the connection's texts, colours and settings
    ChatHost &m_host;           // the main window's frame
    QRegularExpression LinkRegex;
    int m_updateDepth = 0;        // BeginUpdate nesting
    bool m_followPending = false; // a scroll to the end is due when the event loop runs
    bool m_follow = false;        // the view was at its end before the pending lines came
    QTimer *m_followTimer = nullptr;
    QTimer *m_paintTimer = nullptr; // while running, further lines hold the view's repaint
    QString m_pressAnchor;        // the link under the last mouse press in the view
    bool m_becameChild = false;
    bool m_splitterSized = false;
    bool m_handCursor = false;
    bool m_closing = false;
    // The subwindow as a plain object, for its event filter: the filter's last events and this
    // window's own destruction come while the subwindow is being destroyed, when it is no longer a
    // QMdiSubWindow, so they must not go through SubWindow (a downcast).
    QPointer<QObject> m_frame;
    bool m_activeTracked = false; // onFormActivate ran and onFormDeactivate did not yet
    Qt::WindowStates m_restoreState = Qt::WindowMaximized;
    QIcon m_ledOn, m_ledOff;
    FontSpec m_fontSpec;          // the font setting stdfont was built from
    bool m_fontSpecRead = false;
    bool m_flashSetting = false;  // the value of the flashing key FollowFlashSetting last took
};
