// The three list editors of the options dialog: auto-op masks per channel (section S + ".op"),
// ignored masks with the kinds of traffic ignored (S + ".ignore") and the nick-list styles per
// prefix symbol (S + ".colors"). Like the rest of the dialog they work on its copy of the sections,
// so their changes reach the settings file only with "OK".
#include "server/serverwindows.h"
#include "shared/profilesettings.h"
#include "platform/prompts.h"
#include "shared/catalogue.h"
#include "settings/optionsdialog.h"
#include "shared/commirc.h"
#include "shared/textcodec.h"
#include "shared/texts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Each row keeps its settings key under this role, apart from its shown text: a style row reads
// "Prefix: @" while its key is "@". So every lookup of a key goes through this role and never
// through the label.
constexpr int KeyRole = Qt::UserRole + 2;

// Builds a button with a Latin-1 caption and object name; the parent owns it, so callers keep only
// the pointer.
QPushButton *NewButton(QWidget *parent, const char *name, const char *text)
{
    auto *button = new QPushButton(QString::fromLatin1(text), parent);
    button->setObjectName(QString::fromLatin1(name));
    return button;
}

QListWidget *NewList(QWidget *parent, const char *name)
{
    // With single selection, currentRow is the one entry that the Show, Update and Delete handlers
    // act on.
    auto *list = new QListWidget(parent);
    list->setObjectName(QString::fromLatin1(name));
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    return list;
}

// A column of Add, Update and Delete beside a list.
QVBoxLayout *ButtonColumn(QPushButton *add, QPushButton *update, QPushButton *remove)
{
    auto *column = new QVBoxLayout;
    column->addWidget(add);
    column->addWidget(update);
    column->addWidget(remove);
    // The stretch after the three buttons keeps them at the top of the column however tall the
    // list grows.
    column->addStretch(1);
    return column;
}

// Removes the rows whose key equals key (ignoring case).
void RemoveRows(QListWidget *list, const std::string &key)
{
    // Walks from the last row to the first, so taking a row does not shift the rows still to be
    // checked. takeItem hands the item back, so it is deleted here. With rows "#a", "#B" and "#b",
    // the key "#b" removes the last two.
    for (int row = list->count() - 1; row >= 0; --row)
        if (SameText(fromQ(list->item(row)->data(KeyRole).toString()), key))
            delete list->takeItem(row);
}

QListWidgetItem *AddRow(QListWidget *list, const std::string &key, const std::string &label)
{
    // The item is appended at the end and owned by the list. It is returned so that a caller can
    // draw or select it.
    auto *item = new QListWidgetItem(toQ(label), list);
    item->setData(KeyRole, toQ(key));
    return item;
}

std::string SelectedKey(const QListWidget *list)
{
    // Empty when no row is current; the handlers test currentRow before they use the key.
    const QListWidgetItem *item = list->currentRow() >= 0 ? list->item(list->currentRow()) : nullptr;
    return item ? fromQ(item->data(KeyRole).toString()) : std::string();
}

// The label of a style row: "Prefix: +" for a one-character key, "Ignored" for "!!"; "" for keys
// that have no row.
std::string StyleLabel(const std::string &key)
{
    // The label also decides which keys the style list takes: LoadLists leaves out keys with an
    // empty label and AddStyle refuses them. "@" gives "Prefix: @"; "ab" gives "".
    if (key.size() == 1)
        return "Prefix: " + key;
    if (key == "!!")
        return "Ignored";
    return {};
}

// A style value: style bits and colour. false when it is not two such items.
bool ParseStyle(const std::string &value, int &style, TColor &colour)
{
    // A value with a third item still parses, since only the first two are read. One item alone,
    // or a first item that is no integer, fails. The integer is a bit set that DrawStyleRow and
    // ShowStyleEntry read the same way.
    const std::vector<std::string> items = SplitCommaText(value);
    return items.size() >= 2 && ParseIntegerText(items[0], style) && ParseColorText(items[1], colour);
}

} // namespace

// ---------------------------------------------------------------------------- building

QWidget *Toptions::BuildAutoOpPage(QWidget *parent)
{
    // The masks box shows the selected channel's stored list. Its edits reach the copy only
    // through Update, because selecting another channel runs ShowAutoOpEntry, which reloads the
    // box from the copy.
    auto *box = new QWidget(parent);
    auto *layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *channels = new QVBoxLayout;
    auto *channelsLabel = new QLabel(QStringLiteral("Channels:"), box);
    channelsLabel->setObjectName(QStringLiteral("LabelAutoOpChannels"));
    AutoOpChannels = NewList(box, "ListBox17");
    channels->addWidget(channelsLabel);
    channels->addWidget(AutoOpChannels, 1);
    auto *masks = new QVBoxLayout;
    auto *masksLabel = new QLabel(QStringLiteral("Nicks or masks to op (one per line):"), box);
    masksLabel->setObjectName(QStringLiteral("LabelAutoOpMasks"));
    AutoOpMasks = new QPlainTextEdit(box);
    AutoOpMasks->setObjectName(QStringLiteral("Memo1"));
    AutoOpMasks->setTabChangesFocus(true);
    masks->addWidget(masksLabel);
    masks->addWidget(AutoOpMasks, 1);
    AutoOpAddButton = NewButton(box, "Button10", "Add...");
    AutoOpUpdateButton = NewButton(box, "Button8", "Update");
    AutoOpDeleteButton = NewButton(box, "Button12", "Delete");
    layout->addLayout(channels, 2);
    layout->addLayout(masks, 3);
    layout->addLayout(ButtonColumn(AutoOpAddButton, AutoOpUpdateButton, AutoOpDeleteButton));
    connect(AutoOpChannels, &QListWidget::currentRowChanged, this, &Toptions::ShowAutoOpEntry);
    connect(AutoOpAddButton, &QPushButton::clicked, this, &Toptions::AddAutoOpChannel);
    connect(AutoOpUpdateButton, &QPushButton::clicked, this, &Toptions::UpdateAutoOpMasks);
    connect(AutoOpDeleteButton, &QPushButton::clicked, this, &Toptions::DeleteAutoOpChannel);
    return box;
}

QWidget *Toptions::BuildIgnorePage(QWidget *parent)
{
    // The kind boxes show the kinds of the selected mask. As on the auto-op page, a changed box
    // counts only after Update.
    auto *box = new QWidget(parent);
    auto *layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *masks = new QVBoxLayout;
    auto *masksLabel = new QLabel(QStringLiteral("Nicks or masks:"), box);
    masksLabel->setObjectName(QStringLiteral("LabelIgnoreMasks"));
    IgnoreMasks = NewList(box, "ListBox10");
    masks->addWidget(masksLabel);
    masks->addWidget(IgnoreMasks, 1);
    auto *kinds = new QGroupBox(QStringLiteral("Ignore"), box);
    kinds->setObjectName(QStringLiteral("GroupIgnoreKinds"));
    auto *kindsLayout = new QVBoxLayout(kinds);
    // labels[i] is the caption of kind i and IgnoreKindWords[i] is the word stored for it. The two
    // arrays keep the same order, and IgnoreKinds may hold at most five boxes.
    static const char *const labels[5] = {"Queries", "Channel msgs", "CTCPs", "Invites", "Notices"};
    for (size_t i = 0; i < IgnoreKinds.size(); ++i) {
        IgnoreKinds[i] = new QCheckBox(QString::fromLatin1(labels[i]), kinds);
        IgnoreKinds[i]->setObjectName(QStringLiteral("Ignore") + QString::fromLatin1(IgnoreKindWords[i]));
        kindsLayout->addWidget(IgnoreKinds[i]);
    }
    kindsLayout->addStretch(1);
    IgnoreAddButton = NewButton(box, "Button7", "Add...");
    IgnoreUpdateButton = NewButton(box, "Button11", "Update");
    IgnoreDeleteButton = NewButton(box, "Button9", "Delete");
    layout->addLayout(masks, 3);
    layout->addWidget(kinds, 2);
    layout->addLayout(ButtonColumn(IgnoreAddButton, IgnoreUpdateButton, IgnoreDeleteButton));
    connect(IgnoreMasks, &QListWidget::currentRowChanged, this, &Toptions::ShowIgnoreEntry);
    connect(IgnoreAddButton, &QPushButton::clicked, this, &Toptions::AddIgnoreMask);
    connect(IgnoreUpdateButton, &QPushButton::clicked, this, &Toptions::UpdateIgnoreKinds);
    connect(IgnoreDeleteButton, &QPushButton::clicked, this, &Toptions::DeleteIgnoreMask);
    return box;
}

QWidget *Toptions::BuildStyleEditor(QWidget *parent)
{
    auto *group = new QGroupBox(QStringLiteral("Nick list styles"), parent);
    group->setObjectName(QStringLiteral("GroupStyles"));
    auto *layout = new QHBoxLayout(group);
    StyleList = NewList(group, "ListBox1");
    auto *details = new QGridLayout;
    // Box i stands for bit 1 << i of the stored style, the same bits DrawStyleRow reads: Bold 1,
    // Italic 2, Underline 4, Strikeout 8.
    static const char *const labels[4] = {"Bold", "Italic", "Underline", "Strikeout"};
    for (size_t i = 0; i < StyleBoxes.size(); ++i) {
        StyleBoxes[i] = new QCheckBox(QString::fromLatin1(labels[i]), group);
        StyleBoxes[i]->setObjectName(QStringLiteral("Style") + QString::fromLatin1(labels[i]));
        // Two boxes per row: i / 2 is the row and i % 2 the column. Strikeout (i = 3) sits at row
        // 1, column 1, and the colour list fills row 2 under both.
        details->addWidget(StyleBoxes[i], static_cast<int>(i) / 2, static_cast<int>(i) % 2);
    }
    StyleColourCombo = NewColourList(group, "ComboBox4");
    details->addWidget(StyleColourCombo, 2, 0, 1, 2);
    details->setRowStretch(3, 1);
    StyleAddButton = NewButton(group, "Button2", "Add...");
    StyleUpdateButton = NewButton(group, "Button3", "Update");
    StyleDeleteButton = NewButton(group, "Button4", "Delete");
    layout->addWidget(StyleList, 2);
    layout->addLayout(details, 3);
    layout->addLayout(ButtonColumn(StyleAddButton, StyleUpdateButton, StyleDeleteButton));
    connect(StyleList, &QListWidget::currentRowChanged, this, &Toptions::ShowStyleEntry);
    connect(StyleAddButton, &QPushButton::clicked, this, &Toptions::AddStyle);
    connect(StyleUpdateButton, &QPushButton::clicked, this, &Toptions::UpdateStyle);
    connect(StyleDeleteButton, &QPushButton::clicked, this, &Toptions::DeleteStyle);
    return group;
}

// ---------------------------------------------------------------------------- filling and drawing

void Toptions::LoadLists()
{
    const SettingsStore &store = EditCopy();
    for (QListWidget *list : {AutoOpChannels, IgnoreMasks, StyleList}) {
        // The blocker keeps clear() from running the Show handlers on a half-emptied list. The
        // three calls at the end bring the editors in step once all rows are in.
        const QSignalBlocker blocker(list);
        list->clear();
    }
    for (const std::string &key : store.ReadSection(Section + ".op"))
        AddRow(AutoOpChannels, key, key);
    for (const std::string &key : store.ReadSection(Section + ".ignore"))
        AddRow(IgnoreMasks, key, key);
    // Style keys without a label stay in the section untouched but get no row, so this editor
    // cannot change or delete them.
    for (const std::string &key : store.ReadSection(Section + ".colors")) {
        const std::string label = StyleLabel(key);
        if (!label.empty())
            DrawStyleRow(AddRow(StyleList, key, label));
    }
    ShowAutoOpEntry();
    ShowIgnoreEntry();
    ShowStyleEntry();
}

void Toptions::DrawStyleRow(QListWidgetItem *item)
{
    // The row shows its label in the look the nick list gives to its key; an unreadable value
    // leaves the list's own font and colour.
    int style = 0;
    TColor colour = 0;
    // Starting from the list font and clearing the foreground undoes the look of an earlier value.
    // A redraw after Update therefore drops bits and a colour that the new value no longer has.
    QFont font = StyleList->font();
    item->setData(Qt::ForegroundRole, QVariant());
    if (ParseStyle(EditCopy().ReadSetting(Section + ".colors", fromQ(item->data(KeyRole).toString())), style, colour)) {
        // Style 5 sets bits 1 and 4, so the row is bold and underlined but not italic.
        font.setBold(style & 1);
        font.setItalic(style & 2);
        font.setUnderline(style & 4);
        font.setStrikeOut(style & 8);
        // 0x1FFFFFFF is the value the colour lists draw as "no colour"; the row then keeps the
        // list's own text colour.
        if (colour != 0x1FFFFFFF)
            item->setForeground(ToQColor(colour));
    }
    item->setFont(font);
}

// ---------------------------------------------------------------------------- selection

void Toptions::ShowAutoOpEntry()
{
    const bool selected = AutoOpChannels->currentRow() >= 0;
    AutoOpUpdateButton->setEnabled(selected);
    AutoOpDeleteButton->setEnabled(selected);
    AutoOpMasks->setEnabled(selected);
    // With no selection the box is cleared and disabled. With one, the comma list stored for the
    // channel is shown one mask per line.
    AutoOpMasks->clear();
    if (selected) {
        std::vector<std::string> masks =
            SplitCommaText(EditCopy().ReadSetting(Section + ".op", SelectedKey(AutoOpChannels)));
        QStringList lines;
        for (const std::string &mask : masks)
            lines << toQ(mask);
        AutoOpMasks->setPlainText(lines.join(QLatin1Char('\n')));
    }
}

void Toptions::ShowIgnoreEntry()
{
    // Every box is unchecked first, so a mask whose value names no kind shows none. Stored words
    // are matched ignoring case; words that are no kind are not shown and drop out at the next
    // Update.
    const bool selected = IgnoreMasks->currentRow() >= 0;
    IgnoreDeleteButton->setEnabled(selected);
    IgnoreUpdateButton->setEnabled(selected);
    for (size_t i = 0; i < IgnoreKinds.size(); ++i) {
        IgnoreKinds[i]->setEnabled(selected);
        IgnoreKinds[i]->setChecked(false);
    }
    if (!selected)
        return;
    const std::vector<std::string> kinds =
        SplitCommaText(EditCopy().ReadSetting(Section + ".ignore", SelectedKey(IgnoreMasks)));
    for (size_t i = 0; i < IgnoreKinds.size(); ++i)
        IgnoreKinds[i]->setChecked(std::any_of(kinds.begin(), kinds.end(), [&](const std::string &kind) {
            return SameText(kind, IgnoreKindWords[i]);
        }));
}

void Toptions::ShowStyleEntry()
{
    const bool selected = StyleList->currentRow() >= 0;
    StyleUpdateButton->setEnabled(selected);
    StyleDeleteButton->setEnabled(selected);
    StyleColourCombo->setEnabled(selected);
    // All boxes and the colour list are blanked first. A value that does not parse leaves them
    // blank, though they stay enabled for a new choice.
    StyleColourCombo->setCurrentIndex(-1);
    for (QCheckBox *box : StyleBoxes) {
        box->setEnabled(selected);
        box->setChecked(false);
    }
    int style = 0;
    TColor colour = 0;
    if (!selected || !ParseStyle(EditCopy().ReadSetting(Section + ".colors", SelectedKey(StyleList)), style, colour))
        return;
    for (size_t i = 0; i < StyleBoxes.size(); ++i)
        StyleBoxes[i]->setChecked((style & (1 << i)) != 0);
    StyleColourCombo->setCurrentIndex(ColourRow(colour));
}

// ---------------------------------------------------------------------------- Add, Update, Delete

bool Toptions::AskNewEntry(std::string &text)
{
    // The query starts empty. Cancel returns false with no message; on true, text holds the
    // trimmed entry, which is non-empty and a valid key name.
    text.clear();
    if (!m_windows.prompts().InputQuery(m_profile.Lang(Text::AddEntryCaption), m_profile.Lang(Text::EnterNewEntry), text))
        return false;
    text = TrimBlanks(text);
    if (text.empty()) {
        m_windows.prompts().ShowMessage(Prompts::MessageKind::Warning, m_profile.Lang(Text::AddEntryCaption), m_profile.Lang(Text::EmptyEntry));
        return false;
    }
    if (!SettingsStore::IsValidKeyName(text)) {
        m_windows.prompts().ShowMessage(Prompts::MessageKind::Warning, m_profile.Lang(Text::AddEntryCaption), m_profile.Lang(Text::BadEntry, text));
        return false;
    }
    return true;
}

void Toptions::AddEntry(QListWidget *list, const std::string &suffix)
{
    std::string text;
    if (AskNewEntry(text)) {
        // A new entry is a list of one empty item; an entry that exists starts again from that.
        EditCopy().WriteSetting(Section + suffix, text, "\"\"");
        // A row with the same key in other letter case goes too, and the new row is appended and
        // made current.
        RemoveRows(list, text);
        AddRow(list, text, text);
        list->setCurrentRow(list->count() - 1);
    }
    // The editors are refreshed on every path, cancel included. Any list other than AutoOpChannels
    // is taken for the ignore list, so only those two may be passed.
    if (list == AutoOpChannels)
        ShowAutoOpEntry();
    else
        ShowIgnoreEntry();
}

void Toptions::DeleteEntry(QListWidget *list, const std::string &suffix)
{
    const int row = list->currentRow();
    // With no row current nothing is deleted.
    if (row < 0)
        return;
    // The key is read while its row is still current; once takeItem removes the row, another row
    // or none is current. Callers refresh the editors afterwards.
    EditCopy().DeleteKey(Section + suffix, SelectedKey(list));
    delete list->takeItem(row);
}

void Toptions::AddAutoOpChannel()
{
    AddEntry(AutoOpChannels, ".op");
}

void Toptions::UpdateAutoOpMasks()
{
    if (AutoOpChannels->currentRow() < 0)
        return;
    std::vector<std::string> masks;
    // Each line is trimmed and blank lines are dropped. The lines " a ", "" and "b" store the list
    // "a", "b", and a box of blank lines stores an empty list.
    for (const QString &line : AutoOpMasks->toPlainText().split(QLatin1Char('\n'))) {
        const std::string mask = TrimBlanks(fromQ(line));
        if (!mask.empty())
            masks.push_back(mask);
    }
    EditCopy().WriteSetting(Section + ".op", SelectedKey(AutoOpChannels), CommaText(masks));
}

void Toptions::DeleteAutoOpChannel()
{
    DeleteEntry(AutoOpChannels, ".op");
    ShowAutoOpEntry();
}

void Toptions::AddIgnoreMask()
{
    AddEntry(IgnoreMasks, ".ignore");
}

void Toptions::UpdateIgnoreKinds()
{
    if (IgnoreMasks->currentRow() < 0)
        return;
    std::vector<std::string> kinds;
    // Kinds are written in box order, whatever order the stored value had; with no box checked the
    // mask keeps an empty list.
    for (size_t i = 0; i < IgnoreKinds.size(); ++i)
        if (IgnoreKinds[i]->isChecked())
            kinds.emplace_back(IgnoreKindWords[i]);
    EditCopy().WriteSetting(Section + ".ignore", SelectedKey(IgnoreMasks), CommaText(kinds));
}

void Toptions::DeleteIgnoreMask()
{
    DeleteEntry(IgnoreMasks, ".ignore");
    ShowIgnoreEntry();
}

void Toptions::AddStyle()
{
    std::string key;
    if (AskNewEntry(key)) {
        // Only a prefix symbol or "!!" has a look in the nick list.
        if (StyleLabel(key).empty()) {
            m_windows.prompts().ShowMessage(Prompts::MessageKind::Warning, m_profile.Lang(Text::AddEntryCaption), m_profile.Lang(Text::StyleNotForPrefix, key));
        } else {
            // A new style starts with no style bits and black text. A row already there for the
            // key, in any letter case, is replaced by the new one, which is drawn and selected.
            EditCopy().WriteSetting(Section + ".colors", key, "0," + ColorText(clBlack));
            RemoveRows(StyleList, key);
            QListWidgetItem *item = AddRow(StyleList, key, StyleLabel(key));
            DrawStyleRow(item);
            StyleList->setCurrentItem(item);
        }
    }
    // Runs on every path, so the editors match the selection even after a refusal or a cancel.
    ShowStyleEntry();
}

void Toptions::UpdateStyle()
{
    QListWidgetItem *item = StyleList->currentItem();
    if (!item)
        return;
    int style = 0;
    // Bold and Strikeout checked give 1 | 8 = 9.
    for (size_t i = 0; i < StyleBoxes.size(); ++i)
        if (StyleBoxes[i]->isChecked())
            style |= 1 << i;
    const int row = StyleColourCombo->currentIndex();
    // The colour list's row indexes Colors, because NewColourList built its rows in that order.
    // With no row chosen the colour is black.
    const TColor colour = row >= 0 ? Colors[static_cast<size_t>(row)] : clBlack;
    EditCopy().WriteSetting(Section + ".colors", SelectedKey(StyleList),
                            std::to_string(style) + "," + ColorText(colour));
    // Redrawn from the value just written, so the row shows what the copy now holds.
    DrawStyleRow(item);
}

void Toptions::DeleteStyle()
{
    DeleteEntry(StyleList, ".colors");
    ShowStyleEntry();
}
