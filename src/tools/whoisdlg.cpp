// The WHOIS dialog.
#include "tools/whoisdlg.h"

#include "shared/commirc.h"
#include "shared/language.h"
#include "shared/palette.h"
#include "shared/textcodec.h"
#include "tools/toolpanel.h"

#include <QEvent>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QScreen>
#include <QShowEvent>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Wider than the 460 pixels of the original layout: the texts of this desktop's fonts need it.
constexpr int ClientWidth = 540;
constexpr int ClientHeight = 258;
// The client height without the extra lines, and what their panel needs beside its rows.
constexpr int HeightBesideExtraLines = 247;
constexpr int ExtraLinesFrame = 16;

QLineEdit *NewReadOnlyEdit(QWidget *parent, const char *name)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setReadOnly(true);
    edit->setFrame(false);
    edit->setFocusPolicy(Qt::ClickFocus);
    edit->setStyleSheet(QStringLiteral("QLineEdit { background: palette(base); }"));
    return edit;
}

QLabel *NewLabel(QWidget *parent, const char *name, const char *caption)
{
    auto *label = new QLabel(QString::fromLatin1(caption), parent);
    label->setObjectName(QString::fromLatin1(name));
    return label;
}

// A value of the grid: selectable, clipped rather than widening the fixed dialog.
QLabel *NewValue(QWidget *parent, const char *name)
{
    QLabel *label = NewLabel(parent, name, "");
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    label->setMinimumWidth(1);
    return label;
}

void SetValue(QLabel *label, const std::string &text)
{
    label->setText(toQ(text));
    label->setToolTip(label->text());
}

} // namespace

TWhoIsdlg::TWhoIsdlg(const LanguageFile &language, const std::string &countryFile, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("WhoIsdlg"));
    setWindowTitle(QStringLiteral("WhoIs"));
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // ---- the top panel: the "i", nick, address and realname on the window colour
    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFixedHeight(72);
    Panel1->setAutoFillBackground(true);
    QPalette base = Panel1->palette();
    base.setColor(QPalette::Window, base.color(QPalette::Base));
    Panel1->setPalette(base);
    auto *top = new QHBoxLayout(Panel1);
    top->setContentsMargins(0, 0, 8, 0);
    top->setSpacing(4);
    Panel8 = new QLabel(QStringLiteral("i"), Panel1);
    Panel8->setObjectName(QStringLiteral("Panel8"));
    Panel8->setFixedSize(72, 72);
    Panel8->setAlignment(Qt::AlignCenter);
    QFont serif(QStringLiteral("Serif"));
    serif.setStyleHint(QFont::Serif);
    serif.setPixelSize(54);
    serif.setBold(true);
    serif.setItalic(true);
    Panel8->setFont(serif);
    QPalette blue = Panel8->palette();
    blue.setColor(QPalette::WindowText, QColor(0, 0, 255));
    Panel8->setPalette(blue);
    top->addWidget(Panel8);
    auto *names = new QVBoxLayout;
    names->setContentsMargins(0, 4, 0, 4);
    names->setSpacing(0);
    Edit1 = NewReadOnlyEdit(Panel1, "Edit1");
    QFont large = Edit1->font();
    large.setPointSizeF(large.pointSizeF() * 1.6);
    large.setBold(true);
    Edit1->setFont(large);
    edit2 = NewReadOnlyEdit(Panel1, "edit2");
    QFont bold = edit2->font();
    bold.setBold(true);
    edit2->setFont(bold);
    edit4 = NewReadOnlyEdit(Panel1, "edit4");
    names->addWidget(Edit1);
    names->addWidget(edit2);
    names->addWidget(edit4);
    top->addLayout(names, 1);
    layout->addWidget(Panel1);

    auto *separator = new QFrame(this);
    separator->setFrameShape(QFrame::HLine);
    separator->setFrameShadow(QFrame::Sunken);
    layout->addWidget(separator);

    auto *body = new QHBoxLayout;
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    layout->addLayout(body, 1);

    // ---- the client area: the grid of label pairs, the extra lines below it
    Panel6 = new QWidget(this);
    Panel6->setObjectName(QStringLiteral("Panel6"));
    auto *panel6 = new QVBoxLayout(Panel6);
    panel6->setContentsMargins(0, 0, 0, 0);
    panel6->setSpacing(0);
    auto *grid = new QGridLayout;
    grid->setContentsMargins(10, 8, 8, 4);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(6);
    Label6 = NewLabel(Panel6, "Label6", "Server:");
    edit5 = NewValue(Panel6, "edit5");
    Label1 = NewLabel(Panel6, "Label1", "Description:");
    edit6 = NewValue(Panel6, "edit6");
    Label9 = NewLabel(Panel6, "Label9", "Topleveldomain:");
    edit8 = NewValue(Panel6, "edit8");
    Label8 = NewLabel(Panel6, "Label8", "Idletime:");
    edit7 = NewValue(Panel6, "edit7");
    Label2 = NewLabel(Panel6, "Label2", "");
    Label2->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    Label2->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    Label3 = NewLabel(Panel6, "Label3", "Status:");
    edit11 = NewValue(Panel6, "edit11");
    edit11->setText(QStringLiteral("Normal user"));
    grid->addWidget(Label6, 0, 0);
    grid->addWidget(edit5, 0, 1, 1, 2);
    grid->addWidget(Label1, 1, 0);
    grid->addWidget(edit6, 1, 1, 1, 2);
    grid->addWidget(Label9, 2, 0);
    grid->addWidget(edit8, 2, 1, 1, 2);
    grid->addWidget(Label8, 3, 0);
    grid->addWidget(edit7, 3, 1, 1, 2);
    // The sign-on text goes under the idle time: beside it, a long idle time and the date do not
    // fit the fixed width together.
    grid->addWidget(Label2, 4, 1, 1, 2);
    grid->addWidget(Label3, 5, 0);
    grid->addWidget(edit11, 5, 1, 1, 2);
    grid->setColumnStretch(2, 1);
    grid->setRowStretch(6, 1);
    panel6->addLayout(grid, 1);
    Panel7 = new QWidget(Panel6);
    Panel7->setObjectName(QStringLiteral("Panel7"));
    auto *panel7 = new QVBoxLayout(Panel7);
    panel7->setContentsMargins(5, 5, 5, 5);
    listbox9 = new QListWidget(Panel7);
    listbox9->setObjectName(QStringLiteral("listbox9"));
    // Read, not worked with: nothing to select or to focus.
    listbox9->setSelectionMode(QAbstractItemView::NoSelection);
    listbox9->setFocusPolicy(Qt::NoFocus);
    listbox9->setUniformItemSizes(true);
    listbox9->setTextElideMode(Qt::ElideRight);
    listbox9->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    listbox9->setResizeMode(QListView::Adjust);
    panel7->addWidget(listbox9);
    Panel7->setFixedHeight(0);
    panel6->addWidget(Panel7);
    body->addWidget(Panel6, 1);

    // ---- the right panel: the channels with their Join and Who buttons
    Panel2 = new QWidget(this);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    Panel2->setFixedWidth(144);
    auto *panel2 = new QVBoxLayout(Panel2);
    panel2->setContentsMargins(0, 0, 0, 0);
    panel2->setSpacing(0);
    Panel4 = NewLabel(Panel2, "Panel4", "Channels");
    Panel4->setAlignment(Qt::AlignCenter);
    Panel4->setFrameShape(QFrame::Panel);
    Panel4->setFrameShadow(QFrame::Raised);
    Panel4->setMinimumHeight(20);
    panel2->addWidget(Panel4);
    Panel5 = new QWidget(Panel2);
    Panel5->setObjectName(QStringLiteral("Panel5"));
    auto *panel5 = new QVBoxLayout(Panel5);
    panel5->setContentsMargins(2, 2, 2, 2);
    ListBox1 = new QListWidget(Panel5);
    ListBox1->setObjectName(QStringLiteral("ListBox1"));
    QPalette face = ListBox1->palette();
    face.setColor(QPalette::Base, face.color(QPalette::Button));
    ListBox1->setPalette(face);
    ListBox1->setUniformItemSizes(true);
    panel5->addWidget(ListBox1);
    panel2->addWidget(Panel5, 1);
    Panel3 = new GradientPanel(Panel2);
    Panel3->setObjectName(QStringLiteral("Panel3"));
    auto *buttons = new QHBoxLayout(Panel3);
    buttons->setContentsMargins(2, 2, 2, 2);
    buttons->setSpacing(2);
    SpeedButton1 = NewPanelButton(Panel3, "SpeedButton1", "Join", "Join channel", QIcon(QStringLiteral(":/icons/24/Join1.png")));
    SpeedButton2 = NewPanelButton(Panel3, "SpeedButton2", "Who", "Who (Channel info)", QIcon(QStringLiteral(":/icons/24/List1.png")));
    SpeedButton1->setEnabled(false);
    SpeedButton2->setEnabled(false);
    buttons->addWidget(SpeedButton1);
    buttons->addWidget(SpeedButton2);
    panel2->addWidget(Panel3);
    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::VLine);
    divider->setFrameShadow(QFrame::Sunken);
    body->addWidget(divider);
    body->addWidget(Panel2);

    connect(ListBox1, &QListWidget::itemSelectionChanged, this,
            [this] { Guarded("whois channel click", [this] { ListBox1Click(); }); });
    connect(SpeedButton1, &QToolButton::clicked, this, [this] { Guarded("whois join", [this] { SpeedButton1Click(); }); });
    connect(SpeedButton2, &QToolButton::clicked, this, [this] { Guarded("whois who", [this] { SpeedButton2Click(); }); });

    setFixedSize(ClientWidth, ClientHeight);
    TranslateForm(this, language);
    Countries.Load(countryFile);
}

// ------------------------------------------------------------------------------- replies

void TWhoIsdlg::ShowUser(const std::string &nick, const std::string &user, const std::string &host,
                         const std::string &realname)
{
    Edit1->setText(toQ(nick));
    edit2->setText(toQ(user + "@" + host));
    edit4->setText(toQ(StripFormatCodes(realname)));
    for (QLineEdit *edit : {Edit1, edit2, edit4})
        edit->setCursorPosition(0);
    newtld(host);
}

void TWhoIsdlg::ShowServer(const std::string &nick, const std::string &server, const std::string &description)
{
    Edit1->setText(toQ(nick));
    SetValue(edit5, server);
    SetValue(edit6, StripFormatCodes(description));
}

void TWhoIsdlg::ShowOperator(const std::string &nick, const std::string &text)
{
    Edit1->setText(toQ(nick));
    SetValue(edit11, StripFormatCodes(text));
}

void TWhoIsdlg::ShowIdle(const std::string &nick, const std::string &idle, const std::string &signOn)
{
    Edit1->setText(toQ(nick));
    if (!signOn.empty())
        SetValue(Label2, signOn);
    SetValue(edit7, idle);
}

void TWhoIsdlg::AddChannels(const std::string &nick, const std::vector<std::string> &channels)
{
    Edit1->setText(toQ(nick));
    for (const std::string &channel : channels) {
        if (channel.empty())
            continue;
        if (ListBox1->count() >= MaxChannels)
            return;
        // Sorted ignoring letter case; a name goes after the names it ties with.
        int row = 0, end = ListBox1->count();
        while (row < end) {
            const int middle = row + (end - row) / 2;
            const QByteArray other = ListBox1->item(middle)->data(Qt::UserRole).toByteArray();
            if (CompareFolded(channel, std::string_view(other.constData(), other.size())) < 0)
                end = middle;
            else
                row = middle + 1;
        }
        auto *item = new QListWidgetItem(toQ(channel));
        item->setData(Qt::UserRole, QByteArray::fromStdString(channel));
        ListBox1->insertItem(row, item);
    }
}

std::array<QWidget *, 6> TWhoIsdlg::whoisOnlyParts() const
{
    // The idle row goes whole: its value and sign-on text mean nothing without its caption.
    return {Panel2, Label3, Label8, edit11, edit7, Label2};
}

void TWhoIsdlg::HideWhoisOnlyParts()
{
    for (QWidget *part : whoisOnlyParts())
        part->hide();
}

void TWhoIsdlg::ShowWhoisOnlyParts()
{
    for (QWidget *part : whoisOnlyParts())
        part->show();
}

void TWhoIsdlg::AddExtraLine(const std::string &text)
{
    if (listbox9->count() >= MaxExtraLines)
        delete listbox9->takeItem(0);
    listbox9->addItem(toQ(text));
    const int rows = listbox9->count();
    const int itemHeight = listbox9->sizeHintForRow(0);
    int height = rows * itemHeight + HeightBesideExtraLines;
    // The dialog never grows past the screen; the list scrolls instead.
    if (QScreen *screen = this->screen()) {
        const int room = screen->availableGeometry().height() - 48;
        if (height > room && room > ClientHeight)
            height = room;
    }
    // The size changes only while the dialog grows; a hidden list is scrolled when it is shown
    // (scrolling lays out every row).
    const int panelHeight = height - HeightBesideExtraLines + ExtraLinesFrame;
    if (Panel7->maximumHeight() != panelHeight) {
        Panel7->setFixedHeight(panelHeight);
        setClientHeight(height);
    }
    if (isVisible())
        listbox9->scrollToBottom();
}

void TWhoIsdlg::newtld(const std::string &host)
{
    if (IsNumericAddress(host) || host == "N/A")
        return;
    std::string country;
    SetValue(edit8, Countries.Find(host, country) ? country : std::string("N/A"));
}

void TWhoIsdlg::ShowAnswer()
{
    show();
    raise();
    listbox9->scrollToBottom();
}

std::string TWhoIsdlg::SelectedChannel() const
{
    const QList<QListWidgetItem *> selected = ListBox1->selectedItems();
    return selected.isEmpty() ? std::string() : selected.first()->data(Qt::UserRole).toByteArray().toStdString();
}

// ------------------------------------------------------------------------------- handlers

void TWhoIsdlg::FormActivate()
{
    ListBox1Click();
}

void TWhoIsdlg::ListBox1Click()
{
    const bool selected = !ListBox1->selectedItems().isEmpty();
    SpeedButton1->setEnabled(selected);
    SpeedButton2->setEnabled(selected);
}

void TWhoIsdlg::SpeedButton1Click()
{
    if (ListBox1->selectedItems().isEmpty() || !RunCommand)
        return;
    RunCommand("/JOIN " + CommandText::Literal(SelectedChannel()));
}

void TWhoIsdlg::SpeedButton2Click()
{
    if (ListBox1->selectedItems().isEmpty())
        return;
    QPointer<TWhoIsdlg> self(this);
    if (RunCommand)
        RunCommand("/WHO " + CommandText::Literal(SelectedChannel()));
    if (self)
        close();
}

bool TWhoIsdlg::event(QEvent *event)
{
    if (event->type() == QEvent::WindowActivate)
        Guarded("whois activate", [this] { FormActivate(); });
    return QDialog::event(event);
}

void TWhoIsdlg::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (m_placed || event->spontaneous())
        return;
    m_placed = true;
    QScreen *screen = parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen();
    if (screen)
        move(screen->availableGeometry().center() - QPoint(width() / 2, height() / 2));
}

void TWhoIsdlg::setClientHeight(int height)
{
    setFixedSize(ClientWidth, height);
}
