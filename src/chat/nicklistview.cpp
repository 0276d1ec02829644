// The nick-list view's event handling: picking, double click, popup menu, drags and drops,
// header count and focus.
#include "chat/nicklistview.h"

#include "shared/guarded.h"
#include "shared/textcodec.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QDropEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <QUrl>
#include <exception>

namespace {

// Draws a picked row's nick in its own colour (owner, voice, ignored...) on the button face colour,
// instead of the style's highlighted-text colour.
class KeepColourDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    // Qt's base initStyleOption has already put the model's ForegroundRole brush into the Text
    // colour. Copying it to HighlightedText keeps a coloured nick in that colour when its row is
    // picked.
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        // A row without a colour of its own keeps the HighlightedText that the controller set,
        // which is the button text colour.
        if (index.data(Qt::ForegroundRole).isValid())
            option->palette.setBrush(QPalette::HighlightedText, option->palette.brush(QPalette::Text));
    }
};

} // namespace

// Only URLs that name local files count; other URLs and empty paths are skipped. A null mime
// object or one without URLs gives an empty list, which the drop checks treat as nothing to drop.
std::vector<std::string> DroppedFiles(const QMimeData *mime)
{
    std::vector<std::string> files;
    if (!mime || !mime->hasUrls())
        return files;
    for (const QUrl &url : mime->urls()) {
        if (!url.isLocalFile())
            continue;
        const QString path = url.toLocalFile();
        if (!path.isEmpty())
            files.push_back(fromQ(path));
    }
    return files;
}

CommandText DccSendCommand(const std::string &nick, const std::string &file)
{
    // The nick and the path go in as literal parts, so a path such as "My Files/a.txt" stays one
    // parameter despite its blank.
    return "/DCC SEND " + CommandText::Literal(nick) + " " + CommandText::Literal(file);
}

TNickListController::TNickListController(QTreeView *view, TNickListModel *model, TNickRecord &selectedUser,
                                         QObject *parent)
    : QObject(parent), m_view(view), m_model(model), m_selected(selectedUser)
{
    // The model is attached only when the view does not already show it.
    if (m_view->model() != m_model)
        m_view->setModel(m_model);
    // One implicit column, no header, whole rows picked one at a time, no editing, a vertical
    // scroll bar only; drags and drops are handled here.
    m_view->setHeaderHidden(true);
    m_view->setRootIsDecorated(false);
    m_view->setItemsExpandable(false);
    m_view->setUniformRowHeights(true);
    m_view->setSelectionMode(QAbstractItemView::SingleSelection);
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_view->setDragDropMode(QAbstractItemView::NoDragDrop);
    m_view->setContextMenuPolicy(Qt::DefaultContextMenu);
    // Both the viewport and the view accept drops. The viewport filter then decides for each drag
    // whether it is taken.
    m_view->viewport()->setAcceptDrops(true);
    m_view->setAcceptDrops(true);
    // The picked row is marked in the button face colour.
    QPalette pal = m_view->palette();
    // The picked row gets the button face and button text colours of the view's own palette.
    pal.setColor(QPalette::Highlight, pal.color(QPalette::Button));
    pal.setColor(QPalette::HighlightedText, pal.color(QPalette::ButtonText));
    m_view->setPalette(pal);
    m_view->setItemDelegate(new KeepColourDelegate(m_view));

    // The filter on the view sees only FocusIn. The filter on the viewport gets the mouse, menu
    // and drag events.
    m_view->installEventFilter(this);
    m_view->viewport()->installEventFilter(this);
    // Scrolling with the scroll bar sends the focus back to the input line.
    connect(m_view->verticalScrollBar(), &QAbstractSlider::actionTriggered, this,
            [this](int) { Guarded("nick list scroll", [this] { KeepFocusOut(); }); });
    // The header follows both a change in the count and a model reset.
    connect(m_model, &TNickListModel::CountChanged, this, [this](int) { UpdateHeader(); });
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] { UpdateHeader(); });
}

void TNickListController::SetHeader(QLabel *header)
{
    m_header = header;
    UpdateHeader();
}

void TNickListController::UpdateHeader()
{
    if (!m_header)
        return;
    // With HeaderWord unset the header shows only the count and a blank.
    const std::string word = HeaderWord ? HeaderWord() : std::string();
    m_header->setText(toQ(NickListHeaderText(m_model->Count(), word)));
}

void TNickListController::MouseDown(const QPoint &viewportPos)
{
    const QModelIndex index = m_view->indexAt(viewportPos);
    // The row is checked against Count so that At is never asked for a row the list lacks.
    if (index.isValid() && index.model() == m_model && index.row() < m_model->Count()) {
        m_view->selectionModel()->setCurrentIndex(
            index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        // The assignment goes through the reference, so it copies the record into the window's
        // SelectedUser. A click on empty space empties that record, and then double click, menu
        // and drag do nothing.
        m_selected = m_model->At(index.row());
    } else {
        m_view->clearSelection();
        m_selected = TNickRecord();
    }
}

void TNickListController::DoubleClick()
{
    if (!m_selected.Nick.empty() && RunCommand)
        RunCommand("/QUERY " + CommandText::Literal(m_selected.Nick));
}

bool TNickListController::ContextMenu(const QPoint &globalPos)
{
    // With no member picked or no menu hook, nothing opens and false is returned. The event filter
    // still consumes the event.
    if (m_selected.Nick.empty() || !PopupMenu)
        return false;
    PopupMenu(globalPos);
    return true;
}

bool TNickListController::FromOutside(const QDropEvent *event) const
{
    // A drag that began in this program has a source object; a nick dragged out of a nick list
    // is also known by its own mime type.
    const QMimeData *mime = event->mimeData();
    // A drag counts as coming from outside only when it has no source object and does not carry
    // the nick mime type.
    return event->source() == nullptr && mime && !mime->hasFormat(QLatin1String(NickDragMimeType));
}

bool TNickListController::CanDrop(const QDropEvent *event) const
{
    if (!FromOutside(event) || DroppedFiles(event->mimeData()).empty())
        return false;
    // Besides files from outside, a drop needs a row under the point.
    return m_view->indexAt(event->position().toPoint()).isValid();
}

void TNickListController::Drop(const QDropEvent *event)
{
    if (!CanDrop(event))
        return;
    const QModelIndex index = m_view->indexAt(event->position().toPoint());
    if (index.row() >= m_model->Count())
        return;
    // Copy the nick first: running a command may change the list.
    const std::string nick = m_model->At(index.row()).Nick;
    const std::vector<std::string> files = DroppedFiles(event->mimeData());
    if (!RunCommand)
        return;
    for (const std::string &file : files)
        RunCommand(DccSendCommand(nick, file));
}

void TNickListController::StartDrag()
{
    // Disarming first means the moves that follow the drag cannot start a second drag.
    m_dragArmed = false;
    if (m_selected.Nick.empty())
        return;
    // QDrag takes ownership of the mime data, and the drag itself is parented to the view. exec
    // blocks until the drag ends, and the default action is copy.
    auto *mime = new QMimeData;
    mime->setText(toQ(m_selected.Nick));
    mime->setData(QLatin1String(NickDragMimeType), QByteArray::fromStdString(m_selected.Nick));
    auto *drag = new QDrag(m_view);
    drag->setMimeData(mime);
    drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::CopyAction);
}

void TNickListController::KeepFocusOut()
{
    if (FocusInput)
        FocusInput();
}

bool TNickListController::eventFilter(QObject *watched, QEvent *event)
{
    // Events left with handled false go on to the view.
    bool handled = false;
    Guarded("nick list event", [&] {
        // Events for the view itself are never consumed. A focus arriving there is handed back to
        // the input line.
        if (watched == m_view) {
            if (event->type() == QEvent::FocusIn)
                KeepFocusOut();
            return;
        }
        if (watched != m_view->viewport())
            return;
        switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto *mouse = static_cast<QMouseEvent *>(event);
            MouseDown(mouse->position().toPoint());
            // The press point is kept as the origin for the drag distance.
            m_pressPos = mouse->position().toPoint();
            // A drag is armed only by a left press on a member.
            m_dragArmed = mouse->button() == Qt::LeftButton && !m_selected.Nick.empty();
            break;
        }
        case QEvent::MouseButtonDblClick: {
            auto *mouse = static_cast<QMouseEvent *>(event);
            // The double click picks the row under the mouse first, so the query opens for that
            // member.
            MouseDown(mouse->position().toPoint());
            if (mouse->button() == Qt::LeftButton)
                DoubleClick();
            handled = true;
            break;
        }
        case QEvent::MouseMove: {
            auto *mouse = static_cast<QMouseEvent *>(event);
            if (!(mouse->buttons() & Qt::LeftButton))
                break;
            // With the button held the row stays picked; far enough away the nick is dragged.
            handled = true;
            // For example, with a start distance of 10, a press at (5,5) and a move to (12,9) give
            // a Manhattan length of 7+4=11, which starts the drag.
            if (m_dragArmed && (mouse->position().toPoint() - m_pressPos).manhattanLength()
                                   >= QApplication::startDragDistance())
                StartDrag();
            break;
        }
        case QEvent::MouseButtonRelease:
            // Releasing the button disarms the drag even when no drag started.
            m_dragArmed = false;
            break;
        case QEvent::ContextMenu:
            ContextMenu(static_cast<QContextMenuEvent *>(event)->globalPos());
            handled = true;
            break;
        case QEvent::DragEnter: {
            auto *drag = static_cast<QDragEnterEvent *>(event);
            // Taken in so that moves follow; whether a drop fits is decided row by row.
            if (FromOutside(drag) && !DroppedFiles(drag->mimeData()).empty())
                drag->acceptProposedAction();
            else
                drag->ignore();
            handled = true;
            break;
        }
        case QEvent::DragMove: {
            auto *drag = static_cast<QDragMoveEvent *>(event);
            if (CanDrop(drag))
                drag->acceptProposedAction();
            else
                drag->ignore();
            handled = true;
            break;
        }
        case QEvent::Drop: {
            auto *drop = static_cast<QDropEvent *>(event);
            // The drop is accepted before the commands run, and only when CanDrop still holds at
            // the drop point.
            if (CanDrop(drop)) {
                drop->acceptProposedAction();
                Drop(drop);
            } else {
                drop->ignore();
            }
            handled = true;
            break;
        }
        // DragLeave is consumed so the view does not handle it.
        case QEvent::DragLeave:
            handled = true;
            break;
        default:
            break;
        }
    });
    // Events this filter did not consume go to QObject's filter.
    return handled || QObject::eventFilter(watched, event);
}
