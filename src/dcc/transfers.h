#pragma once
// The transfers window: one row per DCC file send or receive of the run (TransferRow), the
// buttons Open, Delete, Remove, Resend, Abort and Send file above the list, and a progress bar
// drawn in the Progress column while a transfer runs. Rows stay after their transfer has ended
// until the user removes them.
#include "dcc/transfer.h"

#include <QAbstractTableModel>
#include <QStyledItemDelegate>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QToolButton;
class QTreeView;
class DccService;

// The rows as a table for the list view: column 0 is the row's Caption, columns 1 to 6 its
// SubItems 0 to 5; the hidden cells are read through row().
class TTransferModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum { ColumnCount = 7 };
    // Role of column 0: whether the row is a send (true) or a receive, for the arrow.
    static constexpr int KindRole = Qt::UserRole + 1;

    using QAbstractTableModel::QAbstractTableModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    void addRow(std::shared_ptr<TransferRow> row);
    // The row's cells have changed: its line is drawn again.
    void rowChanged(const TransferRow *row);
    // Removes the rows (those that are no longer there are skipped).
    void removeRows(const std::vector<std::shared_ptr<TransferRow>> &rows);
    void clear();
    std::shared_ptr<TransferRow> row(int index) const;
    int indexOf(const TransferRow *row) const; // -1 when absent
    QString Captions[ColumnCount] = {QStringLiteral("Type"), QStringLiteral("Nick"), QStringLiteral("Name"),
                                     QStringLiteral("Size"), QStringLiteral("Progress"), QStringLiteral("Time"),
                                     QStringLiteral("Speed")};

private:
    std::vector<std::shared_ptr<TransferRow>> m_rows;
};

// Draws the arrow of the Type column (left for a receive, right for a send) and, in the Progress
// column, a progress bar with its percentage for a text that ends in "%".
class TTransferDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

class TTransfers : public QWidget
{
    Q_OBJECT

public:
    // Made at start-up, hidden; a window of its own that belongs to the frame (owner).
    TTransfers(DccService &dcc, QWidget *owner);
    ~TTransfers() override;

    QTreeView *transferList = nullptr;
    TTransferModel *Model = nullptr;
    QToolButton *openButton = nullptr;
    QToolButton *deleteButton = nullptr;
    QToolButton *removeButton = nullptr;
    QToolButton *resendButton = nullptr;
    QToolButton *abortButton = nullptr;
    QToolButton *sendFileButton = nullptr;

    // The list keeps at most this many rows while older rows have finished: beyond it the oldest
    // finished rows go, so offers from peers cannot grow it without bound.
    static constexpr int MaxRows = 1000;

    // Rows are added by the transfers themselves and told about when their cells change.
    void AddRow(std::shared_ptr<TransferRow> row);
    void RowChanged(const TransferRow *row);

    // The buttons follow the selected rows: none selected disables all but "Send file"; "Abort"
    // needs only running rows, "Resend" only finished sends that have a nick (a refused send has
    // none), "Delete", "Open" and "Remove" only finished rows.
    void selectionChanged();
    void abortTransfers();
    void sendFile();
    void resendFiles(); // rows without a nick are left out
    void deleteFiles(); // moves the files to the trash, after a question
    void openFiles();
    void removeRows();
    void rowDoubleClicked();
    // Removes every row whose file no longer exists, unless its transfer is still running.
    void PruneMissingFiles();

    // The selected rows, in list order.
    std::vector<std::shared_ptr<TransferRow>> SelectedRows() const;
    // Opens a file with the desktop's default application; tests put their own in its place.
    std::function<void(const std::string &)> OpenFile;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    // Opened first over the main window, later where the user left it; on the screen each time.
    void showEvent(QShowEvent *event) override;

private:
    DccService &m_dcc;
    bool m_placed = false;
};
