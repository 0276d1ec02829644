// The channel list window and the WHO window.
#include "tools/listwindows.h"

#include "platform/memory.h"
#include "platform/screenplace.h"
#include "shared/language.h"
#include "shared/palette.h"
#include "shared/textcodec.h"
#include "shared/texts.h"
#include "tools/toolpanel.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QItemSelectionModel>
#include <QPointer>
#include <QScreen>
#include <QShowEvent>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// Centres a window of this size on the screen of its owner (or the primary screen).
void PlaceInScreenCentre(QWidget *window, int width, int height)
{
    // The window takes its final size before PlaceOnScreen runs, so the placement works from the
    // size given here.
    window->resize(width, height);
    PlaceOnScreen(window);
}

} // namespace

// ------------------------------------------------------------------------------- the shared part

TReportWindow::TReportWindow(std::vector<ReportColumn> columns, QWidget *parent)
    : QWidget(parent, Qt::Window)
{
    // Stays above the main window that owns it, and goes when closed.
    setAttribute(Qt::WA_DeleteOnClose);
    // The lambda captures nothing because it runs while this window is being destroyed. The
    // request to return freed memory follows every close, since WA_DeleteOnClose deletes the
    // window.
    connect(this, &QObject::destroyed, [] { ReturnFreedMemorySoon(); }); // its rows can be many

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_panel = new GradientPanel(this);
    // The panel is 48 pixels high: 42 plus 6.
    m_panel->setFixedHeight(42 + 6);
    m_buttons = new QHBoxLayout(m_panel);
    m_buttons->setContentsMargins(4, 2, 4, 3);
    m_buttons->setSpacing(2);
    // This stretch is the panel layout's only item at first. addButton inserts each button before
    // it, so the buttons line up from the left in the order they are added, and the stretch stays
    // last.
    m_buttons->addStretch(1);
    layout->addWidget(m_panel);

    Model = new TReportModel(std::move(columns), this);
    table = new QTreeView(this);
    table->setObjectName(QStringLiteral("ListView1"));
    table->setModel(Model);
    table->setRootIsDecorated(false);
    table->setItemsExpandable(false);
    table->setUniformRowHeights(true);
    table->setAllColumnsShowFocus(true);
    table->setAlternatingRowColors(true);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setTextElideMode(Qt::ElideRight);
    QHeaderView *header = table->header();
    header->setSectionsClickable(true);
    header->setSectionsMovable(false);
    header->setSortIndicatorShown(false);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Each column at its width, but never narrower than its title with the sort mark beside it.
    const QFontMetrics metrics(header->font());
    // Each width is the larger of the column's own width and the title's text width plus 30. For
    // example, a 40-pixel column whose title measures 25 pixels gets 55.
    for (int c = 0; c < Model->columnCount(); ++c) {
        const ReportColumn &column = Model->Columns()[static_cast<size_t>(c)];
        table->setColumnWidth(c, std::max(column.Width, metrics.horizontalAdvance(QString::fromLatin1(column.Title)) + 30));
    }
    // The last column takes the rest of the width. Stretching keeps the width the last column has
    // now as its least, so it is set after the widths: a narrow last column ("Hops") then fits
    // without a horizontal scroll bar.
    header->setStretchLastSection(true);
    layout->addWidget(table, 1);

    // Each click on a header sorts by that column. The direction alternates through the shared
    // SortDirection.
    connect(header, &QHeaderView::sectionClicked, this,
            [this](int column) { Guarded("list sort", [this, column] { sortByColumn(column); }); });
    // Any change of selection re-runs selectionChanged, which enables or disables the row buttons.
    connect(table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { Guarded("list selection", [this] { selectionChanged(); }); });
}

QToolButton *TReportWindow::addButton(const char *name, const char *caption, const char *hint, const char *icon)
{
    QToolButton *button = NewPanelButton(m_panel, name, caption, hint,
                                         QIcon(QStringLiteral(":/icons/24/%1.png").arg(QLatin1String(icon))));
    // A new button stays disabled until a row is selected, because selectionChanged is what
    // enables it.
    button->setEnabled(false);
    // Inserting at count() - 1 places the button just before the trailing stretch.
    m_buttons->insertWidget(m_buttons->count() - 1, button);
    return button;
}

int TReportWindow::SelectedRow() const
{
    // Single selection of whole rows gives at most one selected row here.
    const QModelIndexList rows = table->selectionModel()->selectedRows();
    // An empty selection gives -1, which every caller checks for before it reads a cell.
    return rows.isEmpty() ? -1 : rows.first().row();
}

void TReportWindow::SelectRow(int row)
{
    QItemSelectionModel *selection = table->selectionModel();
    // Any row out of range, such as -1, clears the selection instead of selecting a row.
    if (row < 0 || row >= RowCount()) {
        selection->clearSelection();
        return;
    }
    const QModelIndex index = Model->index(row, 0);
    // The whole row becomes both current and selected. This fires selectionChanged, so the buttons
    // follow.
    selection->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void TReportWindow::ShowAnswer()
{
    show();
    raise();
}

bool TReportWindow::FirstDrop()
{
    // FirstDrop gives true once per window and false on every later call.
    if (m_dropSaid)
        return false;
    m_dropSaid = true;
    return true;
}

void TReportWindow::selectionChanged()
{
    const bool selected = SelectedRow() >= 0;
    // Every tool button directly under the panel is switched together. With no row, they are all
    // off.
    for (QToolButton *button : m_panel->findChildren<QToolButton *>(Qt::FindDirectChildrenOnly))
        button->setEnabled(selected);
}

void TReportWindow::sortByColumn(int column)
{
    // One direction is shared by all columns. With SortDirection at 1, the first click sorts
    // ascending and the next click sorts descending, even when that next click is on another
    // column.
    const Qt::SortOrder order = SortDirection > 0 ? Qt::AscendingOrder : Qt::DescendingOrder;
    Model->sort(column, order);
    table->header()->setSortIndicatorShown(true);
    table->header()->setSortIndicator(column, order);
    // After sorting, the row that the selection reports is scrolled into view.
    const int selected = SelectedRow();
    if (selected >= 0)
        table->scrollTo(Model->index(selected, 0));
    // Flipping the sign here is what makes the next click sort the other way.
    SortDirection = -SortDirection;
}

bool TReportWindow::run(const CommandText &command)
{
    // The command can lead to this window's deletion. The guarded pointer tells afterwards whether
    // the window still exists, and callers call close() only when it does.
    QPointer<TReportWindow> self(this);
    // Without a RunCommand handler, nothing is run, and run still returns true.
    if (RunCommand)
        RunCommand(command);
    return !self.isNull();
}

// ------------------------------------------------------------------------------- channel list

TListing::TListing(const LanguageFile &language, QWidget *parent)
    : TReportWindow({{"Channel", 110}, {"Users", 40, true}, {"Topic", 339}}, parent), m_language(language)
{
    setObjectName(QStringLiteral("Listing"));
    setWindowTitle(QStringLiteral("Listing"));
    buttonPanel = panel();
    buttonPanel->setObjectName(QStringLiteral("GradientPanel1"));
    whoButton = addButton("SpeedButton2", "Who", "Who (Channel info)", "List1");
    joinButton = addButton("SpeedButton1", "Join", "Join channel", "Join1");
    connect(joinButton, &QToolButton::clicked, this, [this] { Guarded("channel list join", [this] { Join(); }); });
    connect(whoButton, &QToolButton::clicked, this, [this] { Guarded("channel list who", [this] { who(); }); });
    connect(table, &QTreeView::doubleClicked, this,
            [this] { Guarded("channel list double click", [this] { rowDoubleClicked(); }); });
    // The channel list opens at 521 by 360 pixels.
    PlaceInScreenCentre(this, 521, 360);
    TranslateForm(this, m_language);
    // Starting at 1 makes the first sort ascending.
    SortDirection = 1;
}

bool TListing::AddChannel(const std::string &channel, const std::string &users, const std::string &topic)
{
    // The topic is stored without IRC format codes. The model's AddRow decides the result.
    return Model->AddRow({channel, users, StripFormatCodes(topic)});
}

void TListing::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Only shows that come from the program itself run FormShow, not spontaneous shows that come
    // from the window system.
    if (!event->spontaneous())
        Guarded("channel list show", [this] { FormShow(); });
}

void TListing::FormShow()
{
    // The channel count is added to the title once, at the first show. Rows added after that first
    // show don't change the title.
    if (m_shownOnce)
        return;
    m_shownOnce = true;
    // RowCount is taken at this moment, so the count in the title covers only the rows that are
    // present now.
    setWindowTitle(windowTitle() + toQ(LangStr(m_language, Text::ChannelsCount, std::to_string(RowCount()))));
}

void TListing::Join()
{
    const int row = SelectedRow();
    if (row >= 0)
        run("/Join " + CommandText::Literal(Model->Cell(row, 0)));
}

void TListing::who()
{
    const int row = SelectedRow();
    if (row < 0)
        return;
    // A successful WHO closes the channel list, while Join leaves it open.
    if (run("/WHO " + CommandText::Literal(Model->Cell(row, 0))))
        close();
}

void TListing::rowDoubleClicked()
{
    // A double click joins only when a row is selected.
    if (SelectedRow() >= 0)
        Join();
}

// ------------------------------------------------------------------------------- WHO window

TWho::TWho(const LanguageFile &language, QWidget *parent)
    : TReportWindow({{"Nick", 100},
                     {"User", 75},
                     {"Host", 140},
                     {"Realname", 120},
                     {"Channel", 100},
                     {"Server", 120},
                     {"Hops", 40, true}},
                    parent)
{
    setObjectName(QStringLiteral("Who"));
    setWindowTitle(QStringLiteral("Who"));
    buttonPanel = panel();
    buttonPanel->setObjectName(QStringLiteral("Panel1"));
    whoisButton = addButton("SpeedButton1", "Whois", "Get user information", "WhoIs1");
    queryButton = addButton("SpeedButton2", "Query", "Chat with this user", "Query1");
    connect(whoisButton, &QToolButton::clicked, this, [this] { Guarded("who whois", [this] { whoisUser(); }); });
    connect(queryButton, &QToolButton::clicked, this, [this] { Guarded("who query", [this] { queryUser(); }); });
    // The WHO window is wider than the channel list, at 720 by 360 pixels, to fit its seven
    // columns.
    PlaceInScreenCentre(this, 720, 360);
    TranslateForm(this, language);
    SortDirection = 1;
}

bool TWho::AddUser(const std::string &nick, const std::string &user, const std::string &host,
                   const std::string &realname, const std::string &channel, const std::string &server,
                   const std::string &hops)
{
    // Only the realname has its format codes removed; the other fields are stored as given.
    return Model->AddRow({nick, user, host, StripFormatCodes(realname), channel, server, hops});
}

void TWho::whoisUser()
{
    const int row = SelectedRow();
    if (row < 0)
        return;
    // A successful WHOIS closes this window, while a query leaves it open.
    if (run("/WHOIS " + CommandText::Literal(Model->Cell(row, 0))))
        close();
}

void TWho::queryUser()
{
    const int row = SelectedRow();
    if (row >= 0)
        run("/QUERY " + CommandText::Literal(Model->Cell(row, 0)));
}
