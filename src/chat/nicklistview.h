#pragma once
// The nick-list view's behaviour: which member the user picked (mouse-down), the double click,
// the popup menu hook, dragging a nick out of the list, files dropped onto a member, the member
// count in the header line, and keeping the keyboard focus in the input line.
//
// It attaches to a plain QTreeView showing a TNickListModel (through event filters), so the chat
// window keeps creating the view itself.
#include "chat/nicklist.h"
#include "commands/commandtext.h"

#include <QObject>
#include <QPoint>
#include <functional>
#include <string>
#include <vector>

class QEvent;
class QDropEvent;
class QLabel;
class QMimeData;
class QMouseEvent;
class QTreeView;

// The mime type a nick dragged out of the nick list carries (beside the nick as plain text);
// drops of it are never taken as files.
inline constexpr const char *NickDragMimeType = "application/x-tova-nick";

// The local files a drop from the desktop carries, in order, as whole paths.
std::vector<std::string> DroppedFiles(const QMimeData *mime);
// The offer of one dropped file to nick: "/DCC SEND " + nick + " " + path, where nick and path are
// literal values (never split at blanks or ";;", never expanded).
CommandText DccSendCommand(const std::string &nick, const std::string &file);

class TNickListController : public QObject
{
    Q_OBJECT

public:
    // selectedUser is the window's SelectedUser: the controller writes the picked member there.
    TNickListController(QTreeView *view, TNickListModel *model, TNickRecord &selectedUser,
                        QObject *parent = nullptr);

    // Runs command text whose nicks and file paths are literal values (the main window's
    // ProcessCommand for command text with literal parts).
    std::function<void(const CommandText &command)> RunCommand;
    // Opens the nick-list menu at a global position; asked only while a member is picked.
    std::function<void(const QPoint &globalPos)> PopupMenu;
    // Moves the keyboard focus to the input line when the window is the active one.
    std::function<void()> FocusInput;
    // The word after the member count in the header (language text 153).
    std::function<std::string()> HeaderWord;

    // The header line that shows the member count; it follows every change of the list.
    void SetHeader(QLabel *header);
    void UpdateHeader();

    // The handlers, also called by tests.
    void MouseDown(const QPoint &viewportPos);
    void DoubleClick();
    // Returns whether a menu was opened.
    bool ContextMenu(const QPoint &globalPos);
    // Whether a drag at this viewport position may be dropped: over a member and from outside
    // the program, carrying files.
    bool CanDrop(const QDropEvent *event) const;
    // Offers each dropped file to the member under the drop point, in order.
    void Drop(const QDropEvent *event);

    QTreeView *View() const { return m_view; }
    TNickListModel *Model() const { return m_model; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void StartDrag();
    void KeepFocusOut();
    bool FromOutside(const QDropEvent *event) const;

    QTreeView *m_view;
    TNickListModel *m_model;
    TNickRecord &m_selected;
    QLabel *m_header = nullptr;
    QPoint m_pressPos;
    bool m_dragArmed = false;
};
