/*
 * Keeps the transfer rows in a list model, draws them through a custom delegate and runs the
 * window whose buttons act on the selected rows. The window creates the model and the view.
 * Transfers push rows in through AddRow and report changed cells through RowChanged, which turns a
 * row pointer back into a model index. Every button handler reads the selection through
 * SelectedRows, and selectionChanged sets the buttons again whenever the selection or the set of
 * rows changes. Rows are held as shared pointers, so removing one from the model drops only the
 * model's reference.
 */
#include "dcc/transfers.h"

#include "commands/commandtext.h"
#include "dcc/dccservice.h"
#include "platform/screenplace.h"
#include "platform/shell.h"
#include "server/serverconnection.h"
#include "server/serverwindows.h"
#include "shared/language.h"
#include "shared/textcodec.h"
#include "shared/texts.h"

#include <QApplication>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QShowEvent>
#include <QStyle>
#include <QStyleOptionProgressBar>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>
#include <set>

// ---------------------------------------------------------------- model

int TTransferModel::rowCount(const QModelIndex &parent) const
{
    // A flat table: only the invisible root has children, so any valid parent reports none.
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int TTransferModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

// Column 0 shows Caption and column c shows SubItems[c - 1], so column 4 reads SubItems 3.
// KindRole answers true for a send so the delegate can pick the arrow, and the Name column's
// tooltip carries the row's full path.
QVariant TTransferModel::data(const QModelIndex &index, int role) const
{
    // Indexes past the last row, for example from a view that has not yet caught up with a
    // removal, get an empty value.
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const TransferRow &row = *m_rows[static_cast<size_t>(index.row())];
    if (role == Qt::DisplayRole)
        return toQ(index.column() == 0 ? row.Caption : row.SubItems[static_cast<size_t>(index.column() - 1)]);
    if (role == KindRole)
        return row.Kind == TransferKind::Send;
    if (role == Qt::ToolTipRole && index.column() == 2)
        return toQ(row.SubItems[tcPath]);
    return {};
}

QVariant TTransferModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < ColumnCount)
        return Captions[section];
    return {};
}

Qt::ItemFlags TTransferModel::flags(const QModelIndex &index) const
{
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

// The new row always goes to the end, so the list stays in the order the rows were added, oldest
// first.
void TTransferModel::addRow(std::shared_ptr<TransferRow> row)
{
    const int at = rowCount();
    beginInsertRows({}, at, at);
    m_rows.push_back(std::move(row));
    endInsertRows();
}

// Matches by pointer identity, not by cell contents, so two rows with equal cells stay distinct.
int TTransferModel::indexOf(const TransferRow *row) const
{
    // Updates come from the newest transfers most of the time.
    for (size_t i = m_rows.size(); i-- > 0;)
        if (m_rows[i].get() == row)
            return static_cast<int>(i);
    return -1;
}

void TTransferModel::rowChanged(const TransferRow *row)
{
    // A row that has already left the list is ignored, so a transfer may keep reporting after its
    // line was removed.
    const int at = indexOf(row);
    if (at >= 0)
        Q_EMIT dataChanged(index(at, 0), index(at, ColumnCount - 1));
}

void TTransferModel::removeRows(const std::vector<std::shared_ptr<TransferRow>> &rows)
{
    // Each row is looked up again because every erase shifts the rows behind it; a row listed
    // twice is found only the first time and then skipped.
    for (const auto &row : rows) {
        const int at = indexOf(row.get());
        if (at < 0)
            continue;
        beginRemoveRows({}, at, at);
        m_rows.erase(m_rows.begin() + at);
        endRemoveRows();
    }
}

void TTransferModel::clear()
{
    // One reset instead of a removal per row, so the view rebuilds once.
    beginResetModel();
    m_rows.clear();
    endResetModel();
}

std::shared_ptr<TransferRow> TTransferModel::row(int index) const
{
    // Out of range gives nullptr rather than failing.
    return index >= 0 && index < rowCount() ? m_rows[static_cast<size_t>(index)] : nullptr;
}

// ---------------------------------------------------------------- delegate

void TTransferDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // Column 0 and a progress cell are painted by hand; every other cell goes to the base delegate
    // unchanged.
    QStyleOptionViewItem opt(option);
    initStyleOption(&opt, index);
    const QWidget *widget = opt.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    const QString text = opt.text;
    const bool selected = opt.state & QStyle::State_Selected;

    if (index.column() == 0) {
        // The row's background and selection, then the arrow and the caption beside it.
        opt.text.clear();
        // With the text cleared, the style paints only background, focus and selection; the
        // caption is drawn over it afterwards.
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
        const QColor ink = opt.palette.color(QPalette::Active, selected ? QPalette::HighlightedText : QPalette::Text);
        // The arrow sits in a 16-pixel box centred vertically: in a row 22 pixels high its top is
        // 3 pixels below the row's top.
        const QPointF origin(opt.rect.left(), opt.rect.top() + (opt.rect.height() - 16) / 2.0);
        const bool send = index.data(TTransferModel::KindRole).toBool();
        // Both outlines fit the 16-pixel box and are mirror images; the send arrow points right.
        static const QPointF left[] = {{3, 8}, {8, 3}, {8, 6}, {15, 6}, {15, 10}, {8, 10}, {8, 13}};
        static const QPointF right[] = {{3, 6}, {10, 6}, {10, 3}, {15, 8}, {10, 13}, {10, 10}, {3, 10}};
        QPolygonF arrow;
        for (const QPointF &p : send ? right : left)
            arrow << origin + p;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing, true);
        QColor fill = send ? QColor(0x2e, 0x7d, 0x32) : QColor(0x15, 0x65, 0xc0);
        painter->setPen(QPen(ink, 1));
        // On a selected row the arrow is filled with the text colour so it stays visible on the
        // highlight.
        painter->setBrush(selected ? ink : fill);
        painter->drawPolygon(arrow);
        painter->restore();
        // The caption starts 18 pixels in, past the arrow's right end at 15, and is elided at the
        // right edge.
        QRect textRect = opt.rect.adjusted(18, 0, 0, 0);
        painter->save();
        painter->setPen(ink);
        painter->setFont(opt.font);
        painter->drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
                          opt.fontMetrics.elidedText(text, Qt::ElideRight, textRect.width()));
        painter->restore();
        return;
    }

    // Only a progress text ending in '%' gets a bar; any other text there is drawn as plain text
    // by the base delegate.
    if (index.column() == 1 + tcProgress && text.endsWith(QLatin1Char('%'))) {
        opt.text.clear();
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
        QStyleOptionProgressBar bar;
        bar.initFrom(widget ? widget : nullptr);
        bar.state = QStyle::State_Enabled | QStyle::State_Horizontal;
        bar.direction = opt.direction;
        bar.rect = opt.rect.adjusted(3, 1, -3, -1);
        bar.fontMetrics = opt.fontMetrics;
        bar.palette = opt.palette;
        bar.minimum = 0;
        bar.maximum = 100;
        // "42%" gives 42, "150%" is clamped to 100, and text that is not a number gives 0.
        bar.progress = std::clamp(text.chopped(1).toInt(), 0, 100);
        bar.text = text;
        bar.textVisible = true;
        bar.textAlignment = Qt::AlignCenter;
        style->drawControl(QStyle::CE_ProgressBar, &bar, painter, widget);
        return;
    }

    QStyledItemDelegate::paint(painter, option, index);
}

QSize TTransferDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    // At least 20 pixels and 4 more than the style asks: a base of 17 gives 21, a base of 14 gives
    // 20.
    size.setHeight(std::max(size.height() + 4, 20));
    if (index.column() == 0)
        size.setWidth(size.width() + 18);
    return size;
}

// ---------------------------------------------------------------- window

namespace {

// A send that has a nick to send to again (a refused send has none).
bool Resendable(const TransferRow &row)
{
    return row.Kind == TransferKind::Send && !row.SubItems[tcNick].empty();
}

} // namespace

TTransfers::TTransfers(DccService &dcc, QWidget *owner)
    : QWidget(owner, Qt::Window)
    , m_dcc(dcc)
{
    setObjectName(QStringLiteral("Transfers"));
    setWindowTitle(QStringLiteral("File transfers"));
    OpenFile = [](const std::string &path) { OpenWithDefaultAction(path); };

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("Panel1"));
    auto *buttons = new QHBoxLayout(panel);
    buttons->setContentsMargins(4, 3, 4, 3);
    buttons->setSpacing(2);
    const auto button = [&](const char *name, const QString &caption, const QString &hint, QStyle::StandardPixmap icon) {
        auto *b = new QToolButton(panel);
        b->setObjectName(QString::fromLatin1(name));
        b->setText(caption);
        b->setToolTip(hint);
        b->setStatusTip(hint);
        b->setAutoRaise(true);
        b->setIcon(style()->standardIcon(icon));
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        buttons->addWidget(b);
        return b;
    };
    openButton = button("SpeedButton5", QStringLiteral("Open"), QStringLiteral("Open file"), QStyle::SP_DialogOpenButton);
    deleteButton = button("SpeedButton4", QStringLiteral("Delete"), QStringLiteral("Delete file"), QStyle::SP_TrashIcon);
    removeButton = button("SpeedButton6", QStringLiteral("Remove"), QStringLiteral("Remove item from list"),
                          QStyle::SP_DialogDiscardButton);
    resendButton = button("SpeedButton3", QStringLiteral("Resend"), QStringLiteral("Resend file"), QStyle::SP_BrowserReload);
    abortButton = button("SpeedButton1", QStringLiteral("Abort"), QStringLiteral("Abort file transfer"),
                          QStyle::SP_BrowserStop);
    sendFileButton = button("SpeedButton2", QStringLiteral("Send file"), QStringLiteral("Send new file"),
                          QStyle::SP_ArrowUp);
    buttons->addStretch(1);
    layout->addWidget(panel);

    Model = new TTransferModel(this);
    transferList = new QTreeView(this);
    transferList->setObjectName(QStringLiteral("ListView1"));
    transferList->setModel(Model);
    transferList->setItemDelegate(new TTransferDelegate(transferList));
    transferList->setRootIsDecorated(false);
    transferList->setItemsExpandable(false);
    transferList->setUniformRowHeights(true);
    transferList->setAllColumnsShowFocus(true);
    transferList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    transferList->setSelectionBehavior(QAbstractItemView::SelectRows);
    transferList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    transferList->setAlternatingRowColors(false);
    // One width per column, in column order; the last column then stretches to fill the view.
    const int widths[] = {64, 90, 200, 80, 130, 70, 90};
    for (int column = 0; column < TTransferModel::ColumnCount; ++column)
        transferList->setColumnWidth(column, widths[column]);
    transferList->header()->setStretchLastSection(true);
    // The filter catches Return and Enter on the list.
    transferList->installEventFilter(this);
    layout->addWidget(transferList, 1);

    connect(transferList->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { selectionChanged(); });
    // Buttons are also recomputed when rows disappear, for example through pruning or trimming,
    // not only when the user changes the selection.
    connect(Model, &QAbstractItemModel::rowsRemoved, this, [this] { selectionChanged(); });
    connect(transferList, &QAbstractItemView::doubleClicked, this, [this] { rowDoubleClicked(); });
    // A std::exception thrown by a button handler shows its text in the status line in the
    // profile's Error colour; other exceptions are swallowed, so none leaves the slot.
    const auto wire = [this](QToolButton *b, void (TTransfers::*handler)()) {
        connect(b, &QToolButton::clicked, this, [this, handler] {
            try {
                (this->*handler)();
            } catch (const std::exception &e) {
                m_dcc.Ui.ShowStatus(e.what(), m_dcc.Profile.NamedColor("Error"));
            } catch (...) {
            }
        });
    };
    wire(abortButton, &TTransfers::abortTransfers);
    wire(sendFileButton, &TTransfers::sendFile);
    wire(resendButton, &TTransfers::resendFiles);
    wire(deleteButton, &TTransfers::deleteFiles);
    wire(openButton, &TTransfers::openFiles);
    wire(removeButton, &TTransfers::removeRows);

    resize(740, 280);
    if (m_dcc.Profile.Language)
        TranslateForm(this, *m_dcc.Profile.Language);
    // With nothing selected yet, only "Send file" starts enabled.
    selectionChanged();
}

void TTransfers::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (event->spontaneous())
        return; // the desktop restoring the window is no new opening
    // The first shown that the program itself causes places the window against its owner; later
    // ones only pull it back onto a screen.
    if (!m_placed) {
        m_placed = true;
        PlaceOnScreen(this, parentWidget());
    } else {
        KeepOnScreen(this);
    }
}

TTransfers::~TTransfers()
{
    // Every row goes with the window (the transfers keep their own reference).
    if (Model)
        Model->clear();
}

void TTransfers::AddRow(std::shared_ptr<TransferRow> row)
{
    Model->addRow(std::move(row));
    // Example: after this insert there are 1001 rows, so excess is 1, and the first finished row
    // from the top, the oldest, is removed. Running rows are passed over, so while none has
    // finished the list keeps them all.
    int excess = Model->rowCount() - MaxRows;
    if (excess <= 0)
        return;
    std::vector<std::shared_ptr<TransferRow>> oldest;
    for (int i = 0; i < Model->rowCount() && excess > 0; ++i)
        if (std::shared_ptr<TransferRow> candidate = Model->row(i); TransferRowFinished(*candidate)) {
            oldest.push_back(std::move(candidate));
            --excess;
        }
    Model->removeRows(oldest);
}

void TTransfers::RowChanged(const TransferRow *row)
{
    Model->rowChanged(row);
}

std::vector<std::shared_ptr<TransferRow>> TTransfers::SelectedRows() const
{
    // selectedRows returns rows in selection order, so the indexes are sorted to give list order;
    // indexes that no longer map to a row are skipped.
    std::vector<int> indexes;
    for (const QModelIndex &index : transferList->selectionModel()->selectedRows(0))
        indexes.push_back(index.row());
    std::sort(indexes.begin(), indexes.end());
    std::vector<std::shared_ptr<TransferRow>> rows;
    for (int i : indexes)
        if (auto row = Model->row(i))
            rows.push_back(row);
    return rows;
}

void TTransfers::selectionChanged()
{
    const auto rows = SelectedRows();
    // Example: one running row and one finished send selected sets both finished and running, so
    // Abort, Resend, Delete, Open and Remove are all disabled.
    bool finished = false, running = false, unsendable = false;
    for (const auto &row : rows) {
        (TransferRowFinished(*row) ? finished : running) = true;
        if (!Resendable(*row))
            unsendable = true;
    }
    const bool any = !rows.empty();
    abortButton->setEnabled(any && !finished);
    resendButton->setEnabled(any && !running && !unsendable);
    for (QToolButton *b : {deleteButton, openButton, removeButton})
        b->setEnabled(any && !running);
    sendFileButton->setEnabled(true);
    transferList->viewport()->update();
}

void TTransfers::abortTransfers()
{
    const auto rows = SelectedRows();
    // Works from the last selected row up; every open transfer whose id matches the row's id cell
    // is marked as aborted by the user before it is closed.
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
        const auto &row = *it;
        for (TDccTransfer *transfer : m_dcc.OpenTransfers()) {
            if (transfer->TransferId != row->SubItems[tcId])
                continue;
            transfer->AbortedByUser = true;
            transfer->Close();
        }
        // After the transfer's own close, so "aborted" is what stays.
        row->SubItems[tcProgress] = m_dcc.Profile.Lang(Text::ProgressAborted);
        row->State = TransferState::Aborted;
        RowChanged(row.get());
    }
    // The rows' state has just changed, so the buttons are set again.
    selectionChanged();
    m_dcc.UpdateTransfers();
}

void TTransfers::sendFile()
{
    // The command is issued with no nick or file.
    m_dcc.Ui.ProcessCommand("/DCC SEND");
}

void TTransfers::resendFiles()
{
    const auto rows = SelectedRows();
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
        // A copy of the row is taken; the old line then leaves the list and a new send to the same
        // nick and path is issued.
        const TransferRow row = **it;
        if (!Resendable(row))
            continue;
        Model->removeRows({*it});
        m_dcc.Ui.ProcessCommand("/DCC SEND " + CommandText::Literal(row.SubItems[tcNick]) + " "
                               + CommandText::Literal(row.SubItems[tcPath]));
    }
}

void TTransfers::deleteFiles()
{
    std::vector<std::string> paths;
    // Rows with an empty path are skipped; pruning afterwards drops the rows whose files are
    // really gone.
    for (const auto &row : SelectedRows())
        if (!row->SubItems[tcPath].empty())
            paths.push_back(row->SubItems[tcPath]);
    DeleteFilesToRecycleBin(paths, m_dcc.Ui.prompts());
    PruneMissingFiles();
}

void TTransfers::openFiles()
{
    // Nothing opens when OpenFile has been set empty.
    for (const auto &row : SelectedRows())
        if (!row->SubItems[tcPath].empty() && OpenFile)
            OpenFile(row->SubItems[tcPath]);
}

void TTransfers::removeRows()
{
    Model->removeRows(SelectedRows());
}

void TTransfers::rowDoubleClicked()
{
    const auto rows = SelectedRows();
    // Only a single finished row opens on a double click; several rows, or a running one, do
    // nothing.
    if (rows.size() == 1 && TransferRowFinished(*rows.front()))
        openFiles();
}

void TTransfers::PruneMissingFiles()
{
    // The ids of open transfers are collected first so each row is checked against them in one
    // pass.
    std::set<std::string> running;
    for (TDccTransfer *transfer : m_dcc.OpenTransfers())
        running.insert(transfer->TransferId);
    std::vector<std::shared_ptr<TransferRow>> gone;
    for (int i = 0; i < Model->rowCount(); ++i) {
        const auto row = Model->row(i);
        // A row with an empty path counts as missing, so it is removed unless its transfer is
        // running.
        if (!running.count(row->SubItems[tcId]) && !QFileInfo::exists(toQ(row->SubItems[tcPath])))
            gone.push_back(row);
    }
    Model->removeRows(gone);
}

bool TTransfers::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == transferList && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // Return and Enter open the selected files and are consumed, so the view does not also act
        // on them.
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            openFiles();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
