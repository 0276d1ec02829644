#pragma once
// The table behind the channel list and the WHO window: rows of byte-string cells, columns that
// compare as text (ASCII upper case, byte values) or as whole numbers, and a sort that moves the
// rows in place so a view's selection follows them.
#include <QAbstractTableModel>
#include <string>
#include <vector>

struct ReportColumn
{
    const char *Title;
    int Width;            // initial width in pixels
    bool Numeric = false; // compared as a whole number; shown right-aligned
};

class TReportModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    explicit TReportModel(std::vector<ReportColumn> columns, QObject *parent = nullptr);

    const std::vector<ReportColumn> &Columns() const { return m_columns; }

    // The most rows kept: the LIST of the largest networks (some 50,000 channels) fits twice
    // over, and a server that sends rows without end fills no more.
    static constexpr int MaxRows = 100000;
    // Appends one row; missing cells are empty, surplus ones are dropped. False, and nothing
    // added, when the model holds MaxRows rows already.
    bool AddRow(std::vector<std::string> cells);
    const std::string &Cell(int row, int column) const;
    int RowCount() const { return static_cast<int>(m_rows.size()); }

    // The order of rows a and b by one column, ascending: -1, 0 or 1. Text columns compare in
    // ASCII upper case by byte values; numeric columns as whole numbers, where a cell that is not
    // a number comes before every number and ties with any other such cell.
    int Compare(int a, int b, int column) const;
    // Sorts by column; ties keep their order (a stable sort), in both directions.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    std::vector<ReportColumn> m_columns;
    std::vector<std::vector<std::string>> m_rows;
};

// The whole number a cell holds (optional sign, decimal digits, nothing else, within 64 bits);
// false when it holds none.
bool ReportNumber(const std::string &cell, long long &value);
