// The report table of the tool windows and its sort.
#include "tools/reportmodel.h"

#include "shared/commirc.h"
#include "shared/textcodec.h"

#include <algorithm>
#include <numeric>

// Compare and sort both decide through this one function whether a cell holds a number, so a cell
// counts as a number in the same way in both.
bool ReportNumber(const std::string &cell, long long &value)
{
    return ParseDecimalInteger(cell, value);
}

TReportModel::TReportModel(std::vector<ReportColumn> columns, QObject *parent)
    : QAbstractTableModel(parent), m_columns(std::move(columns))
{
}

bool TReportModel::AddRow(std::vector<std::string> cells)
{
    // The check comes before anything is changed: a full model leaves the row out entirely and
    // emits no insert signals.
    if (RowCount() >= MaxRows)
        return false;
    // Padding or truncating here keeps every row exactly as wide as m_columns. For example, 2
    // cells in a 3-column model gain an empty third cell, and 5 cells keep only their first 3.
    // Cell can then reach any valid column.
    cells.resize(m_columns.size());
    const int row = RowCount();
    // The new row's index is the count before push_back: with 7 rows it is 7. Views are told
    // before the row exists and again after it does.
    beginInsertRows({}, row, row);
    m_rows.push_back(std::move(cells));
    endInsertRows();
    return true;
}

const std::string &TReportModel::Cell(int row, int column) const
{
    // at() throws std::out_of_range for a bad row or column instead of reading past the vector.
    return m_rows.at(static_cast<size_t>(row)).at(static_cast<size_t>(column));
}

// Worked examples on a numeric column: "10" against "9" gives 1, where text order would put "10"
// first; "abc" against "12" gives -1; "abc" against "x" gives 0.
int TReportModel::Compare(int a, int b, int column) const
{
    const std::string &x = Cell(a, column);
    const std::string &y = Cell(b, column);
    if (!m_columns.at(static_cast<size_t>(column)).Numeric)
        return CompareFolded(x, y);
    long long nx = 0, ny = 0;
    const bool hasX = ReportNumber(x, nx), hasY = ReportNumber(y, ny);
    if (hasX != hasY)
        return hasX ? 1 : -1;
    if (!hasX || nx == ny)
        return 0;
    return nx < ny ? -1 : 1;
}

void TReportModel::sort(int column, Qt::SortOrder order)
{
    // A column out of range, or fewer than two rows, returns without emitting any layout signal.
    if (column < 0 || column >= columnCount() || m_rows.size() < 2)
        return;
    const bool descending = order == Qt::DescendingOrder;
    // order_ starts as the old row indexes 0..n-1 and is sorted by the keys; the rows themselves
    // move only once, after the sort.
    std::vector<int> order_(m_rows.size());
    std::iota(order_.begin(), order_.end(), 0);

    // The keys are made once per sort: upper-case copies of a text column; for a numeric one
    // whether the cell holds a number (a cell without one sorts first) and the number.
    if (m_columns[static_cast<size_t>(column)].Numeric) {
        // Pairs compare on .first before .second, and false is less than true, so cells without a
        // number come first in ascending order.
        std::vector<std::pair<bool, long long>> keys(m_rows.size());
        for (size_t i = 0; i < m_rows.size(); ++i) {
            long long value = 0;
            keys[i].first = ReportNumber(m_rows[i][static_cast<size_t>(column)], value);
            keys[i].second = value;
        }
        std::stable_sort(order_.begin(), order_.end(), [&](int a, int b) {
            const auto &x = keys[static_cast<size_t>(a)], &y = keys[static_cast<size_t>(b)];
            // Descending order swaps the operands instead of negating the result, so equal keys
            // stay "not less" both ways. stable_sort then keeps their incoming order in either
            // direction.
            return descending ? y < x : x < y;
        });
    } else {
        std::vector<std::string> keys(m_rows.size());
        for (size_t i = 0; i < m_rows.size(); ++i)
            keys[i] = UpperCase(m_rows[i][static_cast<size_t>(column)]);
        // Byte values, unsigned, as CompareFolded compares them.
        auto less = [](const std::string &x, const std::string &y) {
            // Bytes are compared as unsigned char because plain char may be signed, which would
            // put bytes of 0x80 and above, as in UTF-8 text, before ASCII.
            return std::lexicographical_compare(
                x.begin(), x.end(), y.begin(), y.end(),
                [](char p, char q) { return static_cast<unsigned char>(p) < static_cast<unsigned char>(q); });
        };
        std::stable_sort(order_.begin(), order_.end(), [&](int a, int b) {
            const std::string &x = keys[static_cast<size_t>(a)], &y = keys[static_cast<size_t>(b)];
            return descending ? less(y, x) : less(x, y);
        });
    }

    // The signal goes out before any row moves, so views can record their persistent indexes
    // against the old order.
    Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    std::vector<int> newRowOf(m_rows.size());
    std::vector<std::vector<std::string>> rows;
    rows.reserve(m_rows.size());
    for (size_t i = 0; i < order_.size(); ++i) {
        // newRowOf inverts order_. For order_ = {2,0,1}, old row 2 becomes row 0, old row 0
        // becomes row 1 and old row 1 becomes row 2.
        newRowOf[static_cast<size_t>(order_[i])] = static_cast<int>(i);
        rows.push_back(std::move(m_rows[static_cast<size_t>(order_[i])]));
    }
    m_rows = std::move(rows);
    // Persistent indexes, such as a view's selection and current row, are moved to each row's new
    // position with the column unchanged, so the selected row stays selected after the sort.
    const QModelIndexList before = persistentIndexList();
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex &index : before)
        after.append(this->index(newRowOf[static_cast<size_t>(index.row())], index.column()));
    changePersistentIndexList(before, after);
    Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

int TReportModel::rowCount(const QModelIndex &parent) const
{
    // A flat table: only the invalid root index has rows; every item index has no children.
    return parent.isValid() ? 0 : RowCount();
}

int TReportModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_columns.size());
}

QVariant TReportModel::data(const QModelIndex &index, int role) const
{
    // Out-of-range indexes get an empty QVariant rather than reaching Cell's at().
    if (!index.isValid() || index.row() >= RowCount() || index.column() >= columnCount())
        return {};
    switch (role) {
    case Qt::DisplayRole:
    // The tool tip repeats the whole cell, so a cell clipped by its column width can still be
    // read.
    case Qt::ToolTipRole:
        return toQ(Cell(index.row(), index.column()));
    case Qt::TextAlignmentRole:
        if (m_columns[static_cast<size_t>(index.column())].Numeric)
            return QVariant::fromValue(Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter));
        return {};
    default:
        return {};
    }
}

QVariant TReportModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= columnCount())
        return {};
    if (role == Qt::DisplayRole)
        return QString::fromLatin1(m_columns[static_cast<size_t>(section)].Title);
    if (role == Qt::TextAlignmentRole && m_columns[static_cast<size_t>(section)].Numeric)
        return QVariant::fromValue(Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter));
    return {};
}
