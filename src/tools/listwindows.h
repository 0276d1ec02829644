#pragma once
// The channel list window (the answer to LIST) and the WHO window (the answer to WHO): a table of
// rows over a model of our own, sorted by a click on a column header, and two buttons that hand
// the user's choice back as command text. The reply handlers create them hidden, add the rows and
// show them at the end of the reply; each window frees itself when closed.
#include "commands/commandtext.h"
#include "tools/reportmodel.h"

#include <QWidget>
#include <functional>
#include <string>
#include <vector>

class LanguageFile;
class QHBoxLayout;
class QToolButton;
class QTreeView;

// What the two list windows share: the button panel on top, the table below it, the one sort
// direction for all columns, and the buttons that are enabled while a row is selected.
class TReportWindow : public QWidget
{
    Q_OBJECT

public:
    // Runs the command text that a button makes; server values in it are literal values.
    std::function<void(const CommandText &command)> RunCommand;

    QTreeView *table = nullptr;
    TReportModel *Model = nullptr;
    // 1 or -1: the direction of the next sort. Every column click sorts with it and turns it round.
    int SortDirection = 1;

    int RowCount() const { return Model->RowCount(); }
    // The first selected row, or -1 when none is selected.
    int SelectedRow() const;
    // Selects one row (as a click on it does); -1 clears the selection.
    void SelectRow(int row);
    // The end of the reply: the window is shown (raised when it is open already).
    void ShowAnswer();
    // True the first time a row was dropped because the table holds TReportModel::MaxRows: the
    // dropping is said once per window.
    bool FirstDrop();

    // Handlers, public so that tests drive them as the controls do.
    void selectionChanged();       // the buttons follow the selection
    void sortByColumn(int column); // sorts by the column, then turns SortDirection round

protected:
    TReportWindow(std::vector<ReportColumn> columns, QWidget *parent);

    QWidget *panel() const { return m_panel; }
    // A button of the panel, disabled until a row is selected.
    QToolButton *addButton(const char *name, const char *caption, const char *hint, const char *icon);
    // Runs command through RunCommand; false when this window was closed meanwhile.
    bool run(const CommandText &command);

private:
    QWidget *m_panel = nullptr;
    QHBoxLayout *m_buttons = nullptr;
    bool m_dropSaid = false;
};

class TListing : public TReportWindow
{
    Q_OBJECT

public:
    // language translates the form from its section [TListing].
    TListing(const LanguageFile &language, QWidget *parent = nullptr);

    QWidget *buttonPanel = nullptr;
    QToolButton *joinButton = nullptr;
    QToolButton *whoButton = nullptr;

    // One row: the channel, its user count as the server sent it, and the topic, shown without
    // its formatting codes. False when the table is full (TReportModel::AddRow).
    bool AddChannel(const std::string &channel, const std::string &users, const std::string &topic);

    void FormShow();          // the first showing appends the row count to the caption
    void Join();              // "/Join <channel>"; the window stays
    void who();               // "/WHO <channel>", then the window closes
    void rowDoubleClicked(); // Join, when a row is selected

protected:
    void showEvent(QShowEvent *event) override;

private:
    const LanguageFile &m_language;
    bool m_shownOnce = false;
};

class TWho : public TReportWindow
{
    Q_OBJECT

public:
    // language translates the form from its section [TWho].
    TWho(const LanguageFile &language, QWidget *parent = nullptr);

    QWidget *buttonPanel = nullptr;
    QToolButton *whoisButton = nullptr;
    QToolButton *queryButton = nullptr;

    // One row of a WHO reply, the realname without formatting codes. False when the table is
    // full (TReportModel::AddRow).
    bool AddUser(const std::string &nick, const std::string &user, const std::string &host,
                 const std::string &realname, const std::string &channel, const std::string &server,
                 const std::string &hops);

    void whoisUser(); // "/WHOIS <nick>", then the window closes
    void queryUser(); // "/QUERY <nick>"; the window stays
};
