// The WHOIS dialog.
#include "tools/whoisdlg.h"

#include "platform/screenplace.h"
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
// The fixed height the dialog starts with. AddExtraLine only clamps to the screen when the screen
// has more room than this.
constexpr int ClientHeight = 258;
// The client height without the extra lines, and what their panel needs beside its rows.
constexpr int HeightBesideExtraLines = 247;
// Worked example: 3 extra lines of 16 pixels give a client height of 3*16 + 247 = 295 and a panel
// height of 48 + 16 = 64.
constexpr int ExtraLinesFrame = 16;

// A frameless read-only edit looks like a label, but its text can be selected and scrolled.
// ClickFocus keeps Tab from stopping on it.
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

// The tool tip holds the full text, because NewValue's Ignored size policy lets the label clip it.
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
    // Closing the dialog deletes it; whoChannel guards against this with a QPointer.
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // ---- the top panel: the "i", nick, address and realname on the window colour
    topPanel = new QWidget(this);
    topPanel->setObjectName(QStringLiteral("Panel1"));
    topPanel->setFixedHeight(72);
    topPanel->setAutoFillBackground(true);
    // The panel fills with the Base colour, the same one the frameless edits paint, so the edits
    // blend into it.
    QPalette base = topPanel->palette();
    base.setColor(QPalette::Window, base.color(QPalette::Base));
    topPanel->setPalette(base);
    auto *top = new QHBoxLayout(topPanel);
    top->setContentsMargins(0, 0, 8, 0);
    top->setSpacing(4);
    infoMark = new QLabel(QStringLiteral("i"), topPanel);
    infoMark->setObjectName(QStringLiteral("Panel8"));
    infoMark->setFixedSize(72, 72);
    infoMark->setAlignment(Qt::AlignCenter);
    QFont serif(QStringLiteral("Serif"));
    // The style hint lets font matching pick a serif face when no family called "Serif" exists.
    serif.setStyleHint(QFont::Serif);
    serif.setPixelSize(54);
    serif.setBold(true);
    serif.setItalic(true);
    infoMark->setFont(serif);
    QPalette blue = infoMark->palette();
    blue.setColor(QPalette::WindowText, QColor(0, 0, 255));
    infoMark->setPalette(blue);
    top->addWidget(infoMark);
    auto *names = new QVBoxLayout;
    names->setContentsMargins(0, 4, 0, 4);
    names->setSpacing(0);
    nickField = NewReadOnlyEdit(topPanel, "Edit1");
    QFont large = nickField->font();
    // Scaling pointSizeF keeps the nick 1.6 times the size of the font it started from, whatever
    // that font is.
    large.setPointSizeF(large.pointSizeF() * 1.6);
    large.setBold(true);
    nickField->setFont(large);
    addressField = NewReadOnlyEdit(topPanel, "edit2");
    QFont bold = addressField->font();
    bold.setBold(true);
    addressField->setFont(bold);
    realnameField = NewReadOnlyEdit(topPanel, "edit4");
    names->addWidget(nickField);
    names->addWidget(addressField);
    names->addWidget(realnameField);
    top->addLayout(names, 1);
    layout->addWidget(topPanel);

    auto *separator = new QFrame(this);
    separator->setFrameShape(QFrame::HLine);
    separator->setFrameShadow(QFrame::Sunken);
    layout->addWidget(separator);

    auto *body = new QHBoxLayout;
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    layout->addLayout(body, 1);

    // ---- the client area: the grid of label pairs, the extra lines below it
    detailsPanel = new QWidget(this);
    detailsPanel->setObjectName(QStringLiteral("Panel6"));
    auto *details = new QVBoxLayout(detailsPanel);
    details->setContentsMargins(0, 0, 0, 0);
    details->setSpacing(0);
    auto *grid = new QGridLayout;
    grid->setContentsMargins(10, 8, 8, 4);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(6);
    serverCaption = NewLabel(detailsPanel, "Label6", "Server:");
    serverValue = NewValue(detailsPanel, "edit5");
    descriptionCaption = NewLabel(detailsPanel, "Label1", "Description:");
    descriptionValue = NewValue(detailsPanel, "edit6");
    countryCaption = NewLabel(detailsPanel, "Label9", "Topleveldomain:");
    countryValue = NewValue(detailsPanel, "edit8");
    idleCaption = NewLabel(detailsPanel, "Label8", "Idletime:");
    idleValue = NewValue(detailsPanel, "edit7");
    signOnValue = NewLabel(detailsPanel, "Label2", "");
    signOnValue->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    signOnValue->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    statusCaption = NewLabel(detailsPanel, "Label3", "Status:");
    statusValue = NewValue(detailsPanel, "edit11");
    // This text stays unless ShowOperator replaces it.
    statusValue->setText(QStringLiteral("Normal user"));
    grid->addWidget(serverCaption, 0, 0);
    grid->addWidget(serverValue, 0, 1, 1, 2);
    grid->addWidget(descriptionCaption, 1, 0);
    grid->addWidget(descriptionValue, 1, 1, 1, 2);
    grid->addWidget(countryCaption, 2, 0);
    grid->addWidget(countryValue, 2, 1, 1, 2);
    grid->addWidget(idleCaption, 3, 0);
    grid->addWidget(idleValue, 3, 1, 1, 2);
    // The sign-on text goes under the idle time: beside it, a long idle time and the date do not
    // fit the fixed width together.
    grid->addWidget(signOnValue, 4, 1, 1, 2);
    grid->addWidget(statusCaption, 5, 0);
    grid->addWidget(statusValue, 5, 1, 1, 2);
    // Column 2 takes spare width and the empty row 6 takes spare height, so the label rows stay
    // packed at the top.
    grid->setColumnStretch(2, 1);
    grid->setRowStretch(6, 1);
    details->addLayout(grid, 1);
    extraLinesPanel = new QWidget(detailsPanel);
    extraLinesPanel->setObjectName(QStringLiteral("Panel7"));
    auto *extraLinesLayout = new QVBoxLayout(extraLinesPanel);
    extraLinesLayout->setContentsMargins(5, 5, 5, 5);
    extraLines = new QListWidget(extraLinesPanel);
    extraLines->setObjectName(QStringLiteral("listbox9"));
    // Read, not worked with: nothing to select or to focus.
    extraLines->setSelectionMode(QAbstractItemView::NoSelection);
    extraLines->setFocusPolicy(Qt::NoFocus);
    extraLines->setUniformItemSizes(true);
    extraLines->setTextElideMode(Qt::ElideRight);
    extraLines->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    extraLines->setResizeMode(QListView::Adjust);
    extraLinesLayout->addWidget(extraLines);
    // The extra-lines panel starts with no height; AddExtraLine gives it height as lines arrive.
    extraLinesPanel->setFixedHeight(0);
    details->addWidget(extraLinesPanel);
    body->addWidget(detailsPanel, 1);

    // ---- the right panel: the channels with their Join and Who buttons
    channelsPanel = new QWidget(this);
    channelsPanel->setObjectName(QStringLiteral("Panel2"));
    channelsPanel->setFixedWidth(144);
    auto *channelsLayout = new QVBoxLayout(channelsPanel);
    channelsLayout->setContentsMargins(0, 0, 0, 0);
    channelsLayout->setSpacing(0);
    channelsCaption = NewLabel(channelsPanel, "Panel4", "Channels");
    channelsCaption->setAlignment(Qt::AlignCenter);
    channelsCaption->setFrameShape(QFrame::Panel);
    channelsCaption->setFrameShadow(QFrame::Raised);
    channelsCaption->setMinimumHeight(20);
    channelsLayout->addWidget(channelsCaption);
    channelListPanel = new QWidget(channelsPanel);
    channelListPanel->setObjectName(QStringLiteral("Panel5"));
    auto *channelListLayout = new QVBoxLayout(channelListPanel);
    channelListLayout->setContentsMargins(2, 2, 2, 2);
    channelList = new QListWidget(channelListPanel);
    channelList->setObjectName(QStringLiteral("ListBox1"));
    QPalette face = channelList->palette();
    // The channel list is painted in the button face colour instead of the usual edit background.
    face.setColor(QPalette::Base, face.color(QPalette::Button));
    channelList->setPalette(face);
    channelList->setUniformItemSizes(true);
    channelListLayout->addWidget(channelList);
    channelsLayout->addWidget(channelListPanel, 1);
    buttonPanel = new GradientPanel(channelsPanel);
    buttonPanel->setObjectName(QStringLiteral("Panel3"));
    auto *buttons = new QHBoxLayout(buttonPanel);
    buttons->setContentsMargins(2, 2, 2, 2);
    buttons->setSpacing(2);
    joinButton = NewPanelButton(buttonPanel, "SpeedButton1", "Join", "Join channel", QIcon(QStringLiteral(":/icons/24/Join1.png")));
    whoButton = NewPanelButton(buttonPanel, "SpeedButton2", "Who", "Who (Channel info)", QIcon(QStringLiteral(":/icons/24/List1.png")));
    // Both buttons stay disabled until channelSelectionChanged sees a selected channel.
    joinButton->setEnabled(false);
    whoButton->setEnabled(false);
    buttons->addWidget(joinButton);
    buttons->addWidget(whoButton);
    channelsLayout->addWidget(buttonPanel);
    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::VLine);
    divider->setFrameShadow(QFrame::Sunken);
    body->addWidget(divider);
    body->addWidget(channelsPanel);

    // Each handler runs inside Guarded with its own label.
    connect(channelList, &QListWidget::itemSelectionChanged, this,
            [this] { Guarded("whois channel click", [this] { channelSelectionChanged(); }); });
    connect(joinButton, &QToolButton::clicked, this, [this] { Guarded("whois join", [this] { joinChannel(); }); });
    connect(whoButton, &QToolButton::clicked, this, [this] { Guarded("whois who", [this] { whoChannel(); }); });

    // The size is fixed; only setClientHeight, called from AddExtraLine, changes it later, and
    // always at ClientWidth.
    setFixedSize(ClientWidth, ClientHeight);
    // Translation runs after every caption above is set, so translated texts replace the English
    // ones and are not overwritten.
    TranslateForm(this, language);
    // The country table is loaded before any reply arrives; newtld looks hosts up in it.
    Countries.Load(countryFile);
}

// ------------------------------------------------------------------------------- replies

void TWhoIsdlg::ShowUser(const std::string &nick, const std::string &user, const std::string &host,
                         const std::string &realname)
{
    nickField->setText(toQ(nick));
    addressField->setText(toQ(user + "@" + host));
    realnameField->setText(toQ(StripFormatCodes(realname)));
    // Moving the cursor to 0 shows a long text from its start rather than scrolled to its end.
    for (QLineEdit *edit : {nickField, addressField, realnameField})
        edit->setCursorPosition(0);
    newtld(host);
}

void TWhoIsdlg::ShowServer(const std::string &nick, const std::string &server, const std::string &description)
{
    nickField->setText(toQ(nick));
    SetValue(serverValue, server);
    SetValue(descriptionValue, StripFormatCodes(description));
}

void TWhoIsdlg::ShowOperator(const std::string &nick, const std::string &text)
{
    nickField->setText(toQ(nick));
    SetValue(statusValue, StripFormatCodes(text));
}

void TWhoIsdlg::ShowIdle(const std::string &nick, const std::string &idle, const std::string &signOn)
{
    nickField->setText(toQ(nick));
    // An empty sign-on text leaves the previous one in place.
    if (!signOn.empty())
        SetValue(signOnValue, signOn);
    SetValue(idleValue, idle);
}

void TWhoIsdlg::AddChannels(const std::string &nick, const std::vector<std::string> &channels)
{
    nickField->setText(toQ(nick));
    for (const std::string &channel : channels) {
        if (channel.empty())
            continue;
        // Once the list holds MaxChannels, this name and all later ones in the reply are dropped.
        if (channelList->count() >= MaxChannels)
            return;
        // Sorted ignoring letter case; a name goes after the names it ties with.
        int row = 0, end = channelList->count();
        // An upper-bound binary search. With "#a", "#B", "#c" in the list, "#b" ties with "#B" and
        // is inserted after it, at row 2.
        while (row < end) {
            const int middle = row + (end - row) / 2;
            // The search compares the bytes stored under UserRole, not the displayed QString, so
            // the order matches CompareFolded on the server's bytes.
            const QByteArray other = channelList->item(middle)->data(Qt::UserRole).toByteArray();
            if (CompareFolded(channel, std::string_view(other.constData(), other.size())) < 0)
                end = middle;
            else
                row = middle + 1;
        }
        auto *item = new QListWidgetItem(toQ(channel));
        // The server's exact bytes are kept, and SelectedChannel hands them back unchanged for the
        // commands.
        item->setData(Qt::UserRole, QByteArray::fromStdString(channel));
        channelList->insertItem(row, item);
    }
}

std::array<QWidget *, 6> TWhoIsdlg::whoisOnlyParts() const
{
    // The idle row goes whole: its value and sign-on text mean nothing without its caption.
    return {channelsPanel, statusCaption, idleCaption, statusValue, idleValue, signOnValue};
}

void TWhoIsdlg::HideWhoisOnlyParts()
{
    // Hiding these six parts leaves only the server, description and country rows;
    // ShowWhoisOnlyParts brings them back.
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
    if (extraLines->count() >= MaxExtraLines)
        delete extraLines->takeItem(0);
    extraLines->addItem(toQ(text));
    const int rows = extraLines->count();
    // Every row has the same height (uniform item sizes), so row 0 measures them all.
    const int itemHeight = extraLines->sizeHintForRow(0);
    int height = rows * itemHeight + HeightBesideExtraLines;
    // The dialog never grows past the screen; the list scrolls instead.
    if (QScreen *screen = this->screen()) {
        // The height is clamped only when the screen offers more than ClientHeight; on a smaller
        // screen it stays unclamped.
        const int room = screen->availableGeometry().height() - 48;
        if (height > room && room > ClientHeight)
            height = room;
    }
    // The size changes only while the dialog grows; a hidden list is scrolled when it is shown
    // (scrolling lays out every row).
    const int panelHeight = height - HeightBesideExtraLines + ExtraLinesFrame;
    // maximumHeight holds the height set last time. Once the height is clamped, each new line
    // computes the same value and the dialog is not resized again.
    if (extraLinesPanel->maximumHeight() != panelHeight) {
        extraLinesPanel->setFixedHeight(panelHeight);
        setClientHeight(height);
        // Grown downwards, it may reach past the screen's bottom: it moves up.
        if (isVisible())
            KeepOnScreen(this);
    }
    // A hidden dialog is not scrolled here; ShowAnswer scrolls the list when it shows the dialog.
    if (isVisible())
        extraLines->scrollToBottom();
}

void TWhoIsdlg::newtld(const std::string &host)
{
    // For a numeric address or "N/A", the country field keeps whatever value it had before.
    if (IsNumericAddress(host) || host == "N/A")
        return;
    std::string country;
    // A host the table does not know shows "N/A".
    SetValue(countryValue, Countries.Find(host, country) ? country : std::string("N/A"));
}

void TWhoIsdlg::ShowAnswer()
{
    show();
    // raise brings a dialog that was already open in front of other windows.
    raise();
    extraLines->scrollToBottom();
}

std::string TWhoIsdlg::SelectedChannel() const
{
    const QList<QListWidgetItem *> selected = channelList->selectedItems();
    // This returns the first selected channel's stored bytes, or an empty string when no channel
    // is selected.
    return selected.isEmpty() ? std::string() : selected.first()->data(Qt::UserRole).toByteArray().toStdString();
}

// ------------------------------------------------------------------------------- handlers

void TWhoIsdlg::FormActivate()
{
    // On each activation the buttons are brought back in line with the channel selection.
    channelSelectionChanged();
}

void TWhoIsdlg::channelSelectionChanged()
{
    const bool selected = !channelList->selectedItems().isEmpty();
    joinButton->setEnabled(selected);
    whoButton->setEnabled(selected);
}

void TWhoIsdlg::joinChannel()
{
    // With nothing selected, or no RunCommand, nothing happens and the dialog stays open.
    if (channelList->selectedItems().isEmpty() || !RunCommand)
        return;
    // The channel name goes through CommandText::Literal so that it is taken as a literal value in
    // the command text.
    RunCommand("/JOIN " + CommandText::Literal(SelectedChannel()));
}

void TWhoIsdlg::whoChannel()
{
    if (channelList->selectedItems().isEmpty())
        return;
    // If the dialog is deleted while RunCommand runs, self becomes null and close() is skipped
    // instead of being called on freed memory.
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
    // Activation is handled, then the event goes on to QDialog for its usual processing.
    return QDialog::event(event);
}

void TWhoIsdlg::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Only the first show that the application itself starts places the dialog. Spontaneous shows
    // from the window system and every later show leave its position alone.
    if (m_placed || event->spontaneous())
        return;
    m_placed = true;
    PlaceOnScreen(this);
}

void TWhoIsdlg::setClientHeight(int height)
{
    // Only the height varies; the width stays ClientWidth.
    setFixedSize(ClientWidth, height);
}
