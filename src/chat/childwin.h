#pragma once
// One chat window: the status window, a channel, a query or a DCC chat. It lives in a
// QMdiSubWindow of the main window and owns a switch button on the main window's window bar.
#include "shared/palette.h"

#include <QFont>
#include <QPointer>
#include <QRegularExpression>
#include <QWidget>
#include <string>
#include <vector>

class QFrame;
class QLineEdit;
class QMdiSubWindow;
class QMenu;
class QPlainTextEdit;
class QSplitter;
class QTimer;
class QToolButton;
class QTreeView;
class TMainForm;

enum TWindowKind { wkStatus = 0, wkChannel = 1, wkQuery = 2, wkDccChat = 3 };

struct TLinkRecord
{
    std::string Url; // the link text as drawn
    int StartPos = 0;
    int EndPos = 0;
};

class TMDIChild : public QWidget
{
    Q_OBJECT

public:
    explicit TMDIChild(TMainForm *mainForm);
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
    void RegisterDropTargets();
    // Shows the window in the MDI area and makes it the active one.
    void ShowWindow();
    // Asks the window to close; the status window refuses. Returns whether it closed.
    bool CloseWindow();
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

    // ---------------------------------------------------------------- text view
    void AddLine(const std::string &text, TColor colour, bool noHighlight, bool noLinks);
    std::string MarkLinks(const std::string &text, bool &changed) const;
    // The address a click at this character position opens ("" when none); completes
    // "www."/"ftp." addresses and mail addresses as a click does.
    std::string LinkAt(int position) const;
    static std::string CompleteLinkAddress(const std::string &url);
    bool ScrollLocked() const;
    TLinkRecord Links[10];
    int LinkIndex = 1; // 1..10, the slot the next link fills

    // ---------------------------------------------------------------- widgets
    QFrame *Panel2 = nullptr;            // fills the window: text view and nick list
    QPlainTextEdit *Memo1 = nullptr;     // the text view
    QSplitter *Splitter1 = nullptr;
    QFrame *Panel1 = nullptr;            // nick-list panel
    QTreeView *VirtualStringTree1 = nullptr;
    QFrame *Panel3 = nullptr;            // bottom: input line and buttons
    QLineEdit *edit1 = nullptr;          // the input line
    QFrame *Panel6 = nullptr;
    QToolButton *RxSpeedButton1 = nullptr; // starts the multi-line editor
    QToolButton *SpeedButton1 = nullptr;   // scroll lock
    QFrame *Panel4 = nullptr;            // top: topic and mode buttons
    QLineEdit *Edit6 = nullptr;          // topic
    QFrame *Panel7 = nullptr;
    QToolButton *SpeedButton3 = nullptr; // add to favourites
    QToolButton *SpeedButton2 = nullptr; // channel modes
    QFont stdfont; // the window's current text font
    QTimer *Timer1 = nullptr, *Timer2 = nullptr, *Timer3 = nullptr;
    QMenu *PopupMenu = nullptr; // statusmenu, channelmenu or querymenu by kind

    QFrame *SwitchPanel = nullptr;       // on the main window's window bar
    QToolButton *SwitchButton = nullptr;
    int SwitchButtonTag = 0;             // the light state: 1 on, 0 off
    QMdiSubWindow *SubWindow = nullptr;

    TMainForm *Main() const { return m_main; }

    // Form events
    void onFormActivate();
    void onFormDeactivate();
    void onStatusBarClick();
    void Timer2Timer();
    bool FormShortCut(int key, Qt::KeyboardModifiers modifiers);

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void FormCreate();
    void FormDestroy();
    void onFormClose(bool &accept);
    void SetLedGlyph(bool on);
    void LinkClick(const QPoint &pos, Qt::MouseButton button);
    void Memo1MouseMove(const QPoint &pos);
    void Memo1SelectionChange();
    void SpeedButton1Click();
    int CharPosAt(const QPoint &pos) const;

    TMainForm *m_main;
    QRegularExpression LinkRegex;
    QRegularExpression ColorCodeRegex;
    bool m_pausedSocket = false;
};
