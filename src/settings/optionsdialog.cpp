// The options dialog: its pages built from the settings catalogue, loading, page switching, the
// colour and font editors, the folder pickers and storing. The list editors are in listeditors.cpp.
#include "settings/optionsdialog.h"

#include "server/serverwindows.h"
#include "shared/profilesettings.h"
#include "platform/prompts.h"
#include "shared/catalogue.h"
#include "settings/servercatalogue.h"
#include "shared/commirc.h"
#include "shared/language.h"
#include "shared/paths.h"
#include "shared/textcodec.h"
#include "shared/texts.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Holds the hourglass for its lifetime.
struct WaitCursor
{
    // The override cursor is set once per object and taken back in the destructor, so it is
    // restored on every exit from the holder's scope, exceptions included. Copying is barred so
    // that no second destructor restores it twice.
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor &) = delete;
    WaitCursor &operator=(const WaitCursor &) = delete;
};

// Tree items carry their page number under this role: FillTrees sets it, ShowPage searches for it
// and ShowTreeNodePage reads it.
constexpr int PageRole = Qt::UserRole + 1;

QString ObjectName(const std::string &name)
{
    return toQ(name);
}

// A swatch of a colour list's row: the colour in a frame of the menu-text colour; "no colour"
// is an empty frame crossed out.
QIcon ColourSwatch(TColor colour)
{
    // The pixmap has the 28 by 14 size that NewColourList gives its icons. With a one-pixel pen,
    // drawRect covers one pixel past width and height, so the 27 by 13 frame ends on the last
    // pixel.
    QPixmap pixmap(28, 14);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    const QRect frame(0, 0, 27, 13);
    // The transparent fill leaves the inside of the "no colour" frame empty.
    if (colour == 0x1FFFFFFF) {
        painter.setPen(ToQColor(clMenuText));
        painter.drawRect(frame);
        painter.drawLine(frame.topLeft(), frame.bottomRight());
    } else {
        painter.fillRect(frame, ToQColor(colour));
        painter.setPen(ToQColor(clMenuText));
        painter.drawRect(frame);
    }
    return QIcon(pixmap);
}

// The lines of a multi-line list as the items of a comma list: blank lines are no items.
std::vector<std::string> ListLines(const QPlainTextEdit *edit)
{
    std::vector<std::string> items;
    for (const QString &line : edit->toPlainText().split(QLatin1Char('\n'))) {
        // One trailing carriage return is cut, so text with CR LF line ends gives the same items.
        // A line of blanks only is dropped, but kept lines are not trimmed: "a\r", "" and " b"
        // give the items "a" and " b".
        std::string item = fromQ(line);
        if (!item.empty() && item.back() == '\r')
            item.pop_back();
        if (!TrimBlanks(item).empty())
            items.push_back(item);
    }
    return items;
}

void SetListLines(QPlainTextEdit *edit, const std::vector<std::string> &items)
{
    // The inverse of ListLines, used for loading: one item per line, and an empty list gives an
    // empty box.
    QStringList lines;
    for (const std::string &item : items)
        lines << toQ(item);
    edit->setPlainText(lines.join(QLatin1Char('\n')));
}

QLineEdit *NewEdit(QWidget *parent, const std::string &name)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(ObjectName(name));
    return edit;
}

} // namespace

Toptions::Toptions(ProfileSettings &profile, TServerWindows &windows, QWidget *parent)
    : QDialog(parent), m_profile(profile), m_windows(windows)
{
    setObjectName(QStringLiteral("Toptions"));
    setWindowTitle(QStringLiteral("Options"));
    setSizeGripEnabled(true);

    auto *root = new QVBoxLayout(this);
    auto *body = new QHBoxLayout;
    root->addLayout(body, 1);

    // Only one tree is shown: the stack shows the one that LoadSettings picks.
    auto *trees = new QStackedWidget(this);
    ProfileTree = new QTreeWidget(trees);
    ProfileTree->setObjectName(QStringLiteral("TreeView1"));
    GlobalTree = new QTreeWidget(trees);
    GlobalTree->setObjectName(QStringLiteral("TreeView2"));
    for (QTreeWidget *tree : {ProfileTree, GlobalTree}) {
        tree->setHeaderHidden(true);
        tree->setRootIsDecorated(true);
        tree->setFixedWidth(190);
        trees->addWidget(tree);
        // Both signals lead to the page. itemClicked covers a click on the item that is already
        // current, which raises no currentItemChanged; currentItemChanged covers moves by
        // keyboard. ShowPage blocks the tree's signals while it sets the current item, so the two
        // do not loop.
        connect(tree, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem *item) { ShowTreeNodePage(item); });
        connect(tree, &QTreeWidget::currentItemChanged, this,
                [this](QTreeWidgetItem *item) { ShowTreeNodePage(item); });
    }
    trees->setFixedWidth(190);
    body->addWidget(trees);

    Pages = new QStackedWidget(this);
    Pages->setObjectName(QStringLiteral("PageControl1"));
    body->addWidget(Pages, 1);

    auto *buttons = new QDialogButtonBox(this);
    // OK runs accept, which reaches done() and stores. Cancel rejects, and the edit copy is never
    // applied.
    OkButton = new QPushButton(QStringLiteral("OK"), buttons);
    OkButton->setObjectName(QStringLiteral("RxSpeedButton1"));
    OkButton->setDefault(true);
    CancelButton = new QPushButton(QStringLiteral("Cancel"), buttons);
    CancelButton->setObjectName(QStringLiteral("RxSpeedButton2"));
    buttons->addButton(OkButton, QDialogButtonBox::AcceptRole);
    buttons->addButton(CancelButton, QDialogButtonBox::RejectRole);
    connect(OkButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
    root->addWidget(buttons);

    // Colors is filled before BuildPages because NewColourList draws a swatch for each entry. Row
    // i of every colour list and Colors[i] name the same colour.
    for (size_t row = 0; row < Colors.size(); ++row)
        Colors[row] = ColourRows()[row].Value;

    {
        WaitCursor wait; // the face lists take a moment on a system with many fonts
        BuildPages();
    }
    // Translation comes last, after every page and tree node exists. With no language set, the
    // built-in texts stay.
    FillTrees();
    if (m_profile.Language)
        TranslateForm(this, *m_profile.Language);
    resize(760, 560);
}

Toptions::~Toptions() = default;

// ---------------------------------------------------------------------------- building

void Toptions::FillTrees()
{
    QTreeWidgetItem *top = nullptr;
    const std::vector<OptionsTreeNode> &nodes = OptionsTree();
    for (size_t i = 0; i < nodes.size(); ++i) {
        std::string text = nodes[i].Text;
        if (m_profile.Language) {
            // A language file without the node's text gains it; one that cannot be written keeps
            // the built-in texts, which is no error.
            const std::string key = "Item" + std::to_string(i);
            const std::string translated = m_profile.Language->ReadString("Treeview", key, "");
            if (translated.empty())
                m_profile.Language->WriteString("Treeview", key, text);
            else
                text = translated;
        }
        // Nodes come flat, each with a level. A level-0 node starts a new top item and any other
        // level goes under the latest top, so only two levels are built: levels 0, 1, 1, 0, 1 give
        // two top items with two children and one child. A non-zero level before any top becomes a
        // top item itself.
        QTreeWidgetItem *item = nodes[i].Level == 0 || !top ? new QTreeWidgetItem(ProfileTree)
                                                            : new QTreeWidgetItem(top);
        if (nodes[i].Level == 0)
            top = item;
        item->setText(0, toQ(text));
        item->setData(0, PageRole, nodes[i].Page);
    }
    ProfileTree->expandAll();
    auto *global = new QTreeWidgetItem(GlobalTree);
    global->setText(0, QStringLiteral("Global options"));
    // The global tree has one node, page 12, the only page PageReachable allows for "Default".
    global->setData(0, PageRole, 12);
}

void Toptions::BuildPages()
{
    // Index 0 is the empty page, shown for a number that no page carries.
    auto *none = new QWidget(Pages);
    none->setObjectName(QStringLiteral("NoPage"));
    Pages->addWidget(none);
    for (const OptionsPage &page : OptionsPages()) {
        QWidget *widget = BuildPage(page.Number);
        // m_pageIndex maps a page number to its stack index; a number with no entry falls back to
        // index 0.
        m_pageIndex[page.Number] = Pages->addWidget(widget);
    }
}

QWidget *Toptions::BuildPage(int number)
{
    auto *page = new QWidget(Pages);
    page->setObjectName(QStringLiteral("Page%1").arg(number));
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(12, 0, 0, 0);

    auto *title = new QLabel(toQ(OptionsPageTitle(number)), page);
    title->setObjectName(QStringLiteral("PageTitle%1").arg(number));
    QFont titleFont = title->font();
    titleFont.setBold(true);
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.25);
    title->setFont(titleFont);
    m_pageTitles[number] = title;
    layout->addWidget(title);
    auto *rule = new QFrame(page);
    rule->setFrameShape(QFrame::HLine);
    rule->setFrameShadow(QFrame::Sunken);
    layout->addWidget(rule);

    // Pages 14, 15 and 18 are built by their own editors and take no controls from the catalogue
    // here. Page 4 gets its catalogue controls and, below them, the style editor.
    if (number == 14) {
        layout->addWidget(BuildAutoOpPage(page), 1);
        return page;
    }
    if (number == 15) {
        layout->addWidget(BuildIgnorePage(page), 1);
        return page;
    }
    if (number == 18) {
        layout->addWidget(BuildFontsAndColours(page), 1);
        return page;
    }

    auto *form = new QFormLayout;
    form->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);
    form->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    layout->addLayout(form);
    // A page with a multi-line box or the style editor lets that part take the spare height. Any
    // other page gets a stretch below the form, which keeps the rows at the top.
    bool stretchable = false;
    for (const SettingSpec &spec : SettingsCatalogue()) {
        if (spec.Page != number)
            continue;
        AddControl(page, form, spec);
        stretchable = stretchable || spec.Control == SettingControl::Lines;
    }
    if (number == 4) {
        layout->addWidget(BuildStyleEditor(page), 1);
        stretchable = true;
    }
    if (!stretchable)
        layout->addStretch(1);
    return page;
}

void Toptions::AddControl(QWidget *page, QFormLayout *form, const SettingSpec &spec)
{
    // Controls are filed under the upper-case key, so Control and ChoiceButton find them whatever
    // the letter case of the key asked for.
    const std::string upper = UpperCase(spec.Key);
    const QString label = toQ(spec.Label);
    QWidget *control = nullptr;
    switch (spec.Control) {
    // These kinds get no control and no map entry here; font rows are built and filed by
    // BuildFontsAndColours.
    case SettingControl::None:
    case SettingControl::FontRow:
    case SettingControl::Colour:
        return;
    case SettingControl::Check: {
        auto *box = new QCheckBox(label, page);
        box->setObjectName(ObjectName(spec.Key));
        // A check box fills the whole row, with its label beside the box rather than in the label
        // column.
        form->addRow(box);
        control = box;
        break;
    }
    case SettingControl::Edit:
    case SettingControl::Password:
    case SettingControl::Port:
    case SettingControl::Number: {
        QLineEdit *edit = NewEdit(page, spec.Key);
        // Password edits hide their text; Port and Number edits are narrowed.
        if (spec.Control == SettingControl::Password)
            edit->setEchoMode(QLineEdit::Password);
        if (spec.Control == SettingControl::Port || spec.Control == SettingControl::Number)
            edit->setMaximumWidth(110);
        control = edit;
        // An edit right after a two-way switch is the value of its second button ("Always use").
        auto *group = qobject_cast<QGroupBox *>(form->count() > 0 ? form->itemAt(form->count() - 1)->widget() : nullptr);
        // The last row added is a switch's group only when the catalogue lists this edit directly
        // after its switch. The switch's second button sits in its own row layout, item 1 of the
        // group's layout, and the edit joins that row with no caption of its own; the switch must
        // have at least two choices. Clearing the property lets only one edit join a switch.
        if (group && group->property("switchKey").isValid()) {
            auto *row = qobject_cast<QHBoxLayout *>(group->layout()->itemAt(1)->layout());
            row->addWidget(edit, 1);
            group->setProperty("switchKey", QVariant());
            break;
        }
        auto *caption = new QLabel(label + QLatin1Char(':'), page);
        caption->setObjectName(ObjectName("Label" + spec.Key));
        caption->setBuddy(edit);
        form->addRow(caption, edit);
        break;
    }
    case SettingControl::Lines: {
        auto *edit = new QPlainTextEdit(page);
        edit->setObjectName(ObjectName(spec.Key));
        edit->setTabChangesFocus(true);
        edit->setMinimumHeight(70);
        auto *caption = new QLabel(label + QLatin1Char(':'), page);
        caption->setObjectName(ObjectName("Label" + spec.Key));
        caption->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        form->addRow(caption, edit);
        control = edit;
        break;
    }
    case SettingControl::Choice:
    case SettingControl::Switch: {
        auto *group = new QGroupBox(label, page);
        group->setObjectName(ObjectName("Group" + spec.Key));
        // The button group makes the radios of one setting exclusive, so StoreControls finds at
        // most one checked.
        auto *buttons = new QButtonGroup(group);
        auto *box = new QVBoxLayout(group);
        for (size_t i = 0; i < spec.Choices.size(); ++i) {
            const SettingChoice &choice = spec.Choices[i];
            // Object names map "1" to Yes and "0" to No: for key "Mode", values "1" and "x" name
            // the buttons "Mode_Yes" and "Mode_x".
            auto *radio = new QRadioButton(toQ(choice.Label), group);
            radio->setObjectName(ObjectName(spec.Key + "_" + (choice.Value == "1"   ? std::string("Yes")
                                                              : choice.Value == "0" ? std::string("No")
                                                                                    : choice.Value)));
            buttons->addButton(radio);
            // Buttons are filed under the upper-case key, "=" and the value as it stands, so
            // "Mode" with value "x" is found as "MODE=x". ChoiceButton builds the same string.
            m_choices[upper + "=" + choice.Value] = radio;
            // A switch's second button goes into a row of its own so that an edit that follows it
            // in the catalogue can stand beside it.
            if (spec.Control == SettingControl::Switch && i == 1) {
                auto *row = new QHBoxLayout;
                row->addWidget(radio);
                box->addLayout(row);
            } else {
                box->addWidget(radio);
            }
        }
        if (spec.Control == SettingControl::Switch)
            group->setProperty("switchKey", toQ(spec.Key));
        form->addRow(group);
        control = group;
        break;
    }
    case SettingControl::Folder: {
        auto *row = new QWidget(page);
        auto *rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        QLineEdit *edit = NewEdit(row, spec.Key);
        auto *browse = new QPushButton(QStringLiteral("Browse..."), row);
        browse->setObjectName(ObjectName("Browse" + spec.Key));
        rowLayout->addWidget(edit, 1);
        rowLayout->addWidget(browse);
        const std::string key = spec.Key;
        connect(browse, &QPushButton::clicked, this, [this, key] { BrowseFolder(key); });
        auto *caption = new QLabel(label + QLatin1Char(':'), page);
        caption->setObjectName(ObjectName("Label" + spec.Key));
        caption->setBuddy(edit);
        form->addRow(caption, row);
        control = edit;
        break;
    }
    case SettingControl::Server: {
        // ServerCombo is a single member, so there is one server control. The list is editable
        // without inserting what is typed, so typed text never becomes a row and the rows stay in
        // step with ServerList. activated, which only the user's choice raises, fills in the port.
        ServerCombo = new QComboBox(page);
        ServerCombo->setObjectName(QStringLiteral("ComboBox1"));
        ServerCombo->setEditable(true);
        ServerCombo->setInsertPolicy(QComboBox::NoInsert);
        ServerCombo->setMaxVisibleItems(20);
        ServerCombo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        ServerCombo->setMinimumContentsLength(30);
        connect(ServerCombo, qOverload<int>(&QComboBox::activated), this, &Toptions::ServerChosen);
        auto *caption = new QLabel(label + QLatin1Char(':'), page);
        caption->setObjectName(ObjectName("Label" + spec.Key));
        caption->setBuddy(ServerCombo);
        form->addRow(caption, ServerCombo);
        control = ServerCombo;
        break;
    }
    }
    // Each kind that reaches this line has set control.
    m_controls[upper] = control;
}

QComboBox *Toptions::NewColourList(QWidget *parent, const char *name)
{
    // Row i shows Colors[i] with the label of ColourRows()[i], so a row number indexes Colors
    // directly. The list starts with no row and disabled, until an element or a style is selected.
    auto *list = new QComboBox(parent);
    list->setObjectName(QString::fromLatin1(name));
    list->setIconSize(QSize(28, 14));
    list->setMaxVisibleItems(20);
    for (size_t row = 0; row < Colors.size(); ++row)
        list->addItem(ColourSwatch(Colors[row]), toQ(ColourRows()[row].Label));
    list->setCurrentIndex(-1);
    list->setEnabled(false);
    return list;
}

QWidget *Toptions::BuildFontsAndColours(QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);

    auto *fonts = new QGroupBox(QStringLiteral("Fonts"), box);
    fonts->setObjectName(QStringLiteral("GroupFonts"));
    auto *grid = new QGridLayout(fonts);
    grid->setColumnStretch(1, 1);
    // Each face row lists all installed families, the slow part that the constructor's wait cursor
    // covers.
    const QStringList families = QFontDatabase::families();
    int line = 0;
    for (const SettingSpec &spec : SettingsCatalogue()) {
        if (spec.Control != SettingControl::FontRow)
            continue;
        FontRow row;
        auto *caption = new QLabel(toQ(spec.Label) + QLatin1Char(':'), fonts);
        caption->setObjectName(ObjectName("Label" + spec.Key));
        row.face = new QComboBox(fonts);
        row.face->setObjectName(ObjectName(spec.Key));
        row.face->addItems(families);
        row.face->setMaxVisibleItems(20);
        row.face->setMinimumContentsLength(18);
        row.face->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        row.size = NewEdit(fonts, spec.Key + "Size");
        row.size->setMaximumWidth(60);
        caption->setBuddy(row.face);
        grid->addWidget(caption, line, 0);
        grid->addWidget(row.face, line, 1);
        grid->addWidget(row.size, line, 2);
        grid->addWidget(new QLabel(QStringLiteral("pt"), fonts), line, 3);
        // Each row is filed under its key for the face and under the key plus "Size" for the size
        // edit, so Control finds both.
        m_fonts[UpperCase(spec.Key)] = row;
        m_controls[UpperCase(spec.Key)] = row.face;
        m_controls[UpperCase(spec.Key + "Size")] = row.size;
        ++line;
    }
    layout->addWidget(fonts);

    auto *colours = new QGroupBox(QStringLiteral("Colors"), box);
    colours->setObjectName(QStringLiteral("GroupColors"));
    auto *form = new QFormLayout(colours);
    ElementCombo = new QComboBox(colours);
    ElementCombo->setObjectName(QStringLiteral("ComboBox2"));
    for (const std::string &element : ColourElements())
        ElementCombo->addItem(toQ(element));
    // With no element at first, the colour list stays disabled until a choice runs
    // ShowElementColour.
    ElementCombo->setCurrentIndex(-1);
    ElementCombo->setMaxVisibleItems(20);
    ElementColourCombo = NewColourList(colours, "ComboBox3");
    auto *elementCaption = new QLabel(QStringLiteral("Element:"), colours);
    elementCaption->setObjectName(QStringLiteral("LabelElement"));
    auto *colourCaption = new QLabel(QStringLiteral("Color:"), colours);
    colourCaption->setObjectName(QStringLiteral("LabelColor"));
    form->addRow(elementCaption, ElementCombo);
    form->addRow(colourCaption, ElementColourCombo);
    connect(ElementCombo, qOverload<int>(&QComboBox::currentIndexChanged), this, &Toptions::ShowElementColour);
    // activated fires only for a colour the user picks, so ShowElementColour setting the list does
    // not write back. A pick goes into the edit copy at once, with no Update button.
    connect(ElementColourCombo, qOverload<int>(&QComboBox::activated), this, &Toptions::StoreElementColour);
    layout->addWidget(colours);
    layout->addStretch(1);
    return box;
}

// ---------------------------------------------------------------------------- loading

bool Toptions::PageReachable(int page) const
{
    // The comparison with "Default" ignores letter case. While the global options are edited only
    // page 12 is reachable; for a profile every page is.
    return !SameText(Section, "Default") || page == 12;
}

void Toptions::LoadSettings(const std::string &section)
{
    WaitCursor wait;
    // An empty section means "Default", the global options.
    Section = section.empty() ? std::string("Default") : section;
    const bool global = SameText(Section, "Default");
    static const SettingsStore empty;
    // The edit copy covers the section, its ".op", ".ignore" and ".colors" sections and "Global",
    // built over the settings or, with none, over an empty store. It is made first because
    // LoadLists and LoadControl read it.
    m_edit = std::make_unique<SectionEdit>(m_profile.Settings ? *m_profile.Settings : empty,
                                           std::vector<std::string>{Section, Section + ".op", Section + ".ignore",
                                                                    Section + ".colors", "Global"},
                                           std::vector<std::string>{"Default"});

    // The server list from the catalogue.
    ServerList.clear();
    ServerCombo->clear();
    // Each call reads the file again. ServerList[i] holds the entry behind combo row i, which
    // ServerChosen and StoreControls rely on.
    for (const ServerRow &row : ReadServerCatalogue(m_profile.DataFolder() + "servers.ini")) {
        ServerCombo->addItem(toQ(row.Text));
        ServerList.push_back(row.Entry);
    }

    if (global) {
        setWindowTitle(toQ(m_profile.Lang(Text::GlobalOptions)));
        // The stack of trees is the profile tree's parent, so switching its page shows one tree.
        static_cast<QStackedWidget *>(ProfileTree->parentWidget())->setCurrentWidget(GlobalTree);
    } else {
        setWindowTitle(toQ(m_profile.Lang(Text::ProfileOptions, Section)));
        static_cast<QStackedWidget *>(ProfileTree->parentWidget())->setCurrentWidget(ProfileTree);
    }

    // Lists and controls load after the server rows exist, because the Server control sets the
    // combo's text. The first page shown is 12 for the global options and 2 for a profile.
    LoadLists();
    for (const SettingSpec &spec : SettingsCatalogue())
        LoadControl(spec);
    ShowPage(global ? 12 : 2);
}

void Toptions::LoadControl(const SettingSpec &spec)
{
    const SettingsStore &store = EditCopy();
    // A setting marked global lives in its own section whatever section is edited; the rest come
    // from the edited one.
    const std::string section = spec.IsGlobal() ? spec.Section : Section;
    QWidget *control = Control(spec.Key);
    switch (spec.Control) {
    case SettingControl::None:
    case SettingControl::Colour:
        return;
    case SettingControl::Check:
        // The fallback is on only when the catalogue's shown default is "1".
        static_cast<QCheckBox *>(control)->setChecked(store.ReadBool(section, spec.Key, spec.ShownDefault() == "1"));
        return;
    case SettingControl::Edit:
    case SettingControl::Password:
    case SettingControl::Port:
        static_cast<QLineEdit *>(control)->setText(toQ(store.ReadSetting(section, spec.Key)));
        return;
    case SettingControl::Folder: {
        const std::string folder = store.ReadSetting(section, spec.Key);
        // An empty folder stays empty rather than being normalised.
        static_cast<QLineEdit *>(control)->setText(toQ(folder.empty() ? folder : NormalizeFolder(folder)));
        return;
    }
    case SettingControl::Number: {
        int def = 0;
        // A shown default that does not parse leaves the fallback at 0.
        ParseIntegerText(spec.ShownDefault(), def);
        const int value = BoundedInteger(spec.Key, store.ReadInteger(section, spec.Key, def));
        static_cast<QLineEdit *>(control)->setText(QString::number(value));
        return;
    }
    case SettingControl::Lines:
        SetListLines(static_cast<QPlainTextEdit *>(control), SplitCommaText(store.ReadSetting(section, spec.Key)));
        return;
    case SettingControl::Choice: {
        // The fallback first, then the button of the stored value exactly (letter case counts).
        const std::string stored = store.ReadSetting(section, spec.Key);
        // A Choice setting needs at least one choice. A stored value that matches no choice, even
        // one that differs only in case, leaves the first button checked.
        ChoiceButton(spec.Key, spec.Choices.front().Value)->setChecked(true);
        for (const SettingChoice &choice : spec.Choices)
            if (choice.Value == stored)
                ChoiceButton(spec.Key, choice.Value)->setChecked(true);
        return;
    }
    case SettingControl::Switch: {
        const bool on = store.ReadBool(section, spec.Key, spec.ShownDefault() == "1");
        // The stored boolean picks button "1" or "0".
        ChoiceButton(spec.Key, on ? "1" : "0")->setChecked(true);
        return;
    }
    case SettingControl::Server:
        // No row is selected and the stored host is shown as typed text, so it need not be a row
        // of the list; StoreControls then stores that text, trimmed.
        ServerCombo->setCurrentIndex(-1);
        ServerCombo->setEditText(toQ(store.ReadSetting(section, spec.Key)));
        return;
    case SettingControl::FontRow: {
        const FontSpec font = store.ReadFont(section, spec.Key);
        const FontRow &row = m_fonts.at(UpperCase(spec.Key));
        // The face is found ignoring letter case.
        int index = row.face->findText(toQ(font.name), Qt::MatchFixedString);
        // A face that is not installed (such as the default "Fixedsys") stays the stored face.
        if (index < 0) {
            // The inserted face stays in the list, so a later load finds it rather than inserting
            // it again.
            row.face->insertItem(0, toQ(font.name));
            index = 0;
        }
        row.face->setCurrentIndex(index);
        row.size->setText(QString::number(font.size));
        return;
    }
    }
}

// ---------------------------------------------------------------------------- pages and trees

QWidget *Toptions::Control(const std::string &key) const
{
    // Null for a key that got no control; callers cast the result without a check, so they must
    // pass keys that some page built.
    const auto it = m_controls.find(UpperCase(key));
    return it == m_controls.end() ? nullptr : it->second;
}

QAbstractButton *Toptions::ChoiceButton(const std::string &key, const std::string &value) const
{
    // The key ignores letter case but the value must match exactly, as AddControl filed it.
    const auto it = m_choices.find(UpperCase(key) + "=" + value);
    return it == m_choices.end() ? nullptr : it->second;
}

void Toptions::ShowPage(int page)
{
    // The global options store page 12 alone: another page would take edits that are dropped.
    if (!PageReachable(page))
        page = 12;
    const auto it = m_pageIndex.find(page);
    // A page with no stack entry shows the empty page at index 0.
    Pages->setCurrentIndex(it == m_pageIndex.end() ? 0 : it->second);
    // The visible tree follows, without running its handler again.
    QTreeWidget *tree = SameText(Section, "Default") ? GlobalTree : ProfileTree;
    QTreeWidgetItem *match = nullptr;
    // The first item that carries the page number is chosen; with none, the tree is left with no
    // current item. The blocker keeps currentItemChanged from calling ShowPage again.
    for (QTreeWidgetItemIterator item(tree); *item && !match; ++item)
        if ((*item)->data(0, PageRole).toInt() == page)
            match = *item;
    const QSignalBlocker blocker(tree);
    tree->setCurrentItem(match);
}

int Toptions::CurrentPage() const
{
    const int index = Pages->currentIndex();
    // A reverse look-up over the map; the empty page gives 0.
    for (const auto &[number, at] : m_pageIndex)
        if (at == index)
            return number;
    return 0;
}

void Toptions::ShowTreeNodePage(QTreeWidgetItem *item)
{
    // currentItemChanged can pass a null item, which changes nothing.
    if (item)
        ShowPage(item->data(0, PageRole).toInt());
}

// ---------------------------------------------------------------------------- editors of page 2 and 18

void Toptions::ServerChosen(int row)
{
    if (row < 0 || static_cast<size_t>(row) >= ServerList.size())
        return;
    // The entry's text after the ':' goes into the port edit: "host:6667" gives "6667", while
    // StoreControls takes "host" from the same entry. A "PortName" control must exist.
    std::string rest = ServerList[static_cast<size_t>(row)];
    CutToken(rest, ':');
    static_cast<QLineEdit *>(Control("PortName"))->setText(toQ(rest));
}

void Toptions::ShowElementColour()
{
    // Enabled as soon as an element is chosen. The blocker keeps the programmatic selection from
    // reaching the colour list's listeners.
    ElementColourCombo->setEnabled(true);
    const QSignalBlocker blocker(ElementColourCombo);
    if (ElementCombo->currentIndex() < 0) {
        ElementColourCombo->setCurrentIndex(-1);
        return;
    }
    // The shown element text is turned into its setting name, and its colour is read from the edit
    // copy under the edited section.
    const std::string name = ColourElementName(fromQ(ElementCombo->currentText()));
    ElementColourCombo->setCurrentIndex(ColourRow(EditCopy().ReadColor(Section, name)));
}

void Toptions::StoreElementColour()
{
    const int row = ElementColourCombo->currentIndex();
    // Nothing is written unless both an element and a colour row are chosen.
    if (ElementCombo->currentIndex() < 0 || row < 0)
        return;
    const std::string name = ColourElementName(fromQ(ElementCombo->currentText()));
    EditCopy().WriteColor(Section, name, Colors[static_cast<size_t>(row)]);
}

void Toptions::BrowseFolder(const std::string &key)
{
    auto *edit = static_cast<QLineEdit *>(Control(key));
    std::string folder = fromQ(edit->text());
    // The folder dialog starts at the folder in the edit; a cancelled choice leaves the edit as it
    // was.
    if (m_windows.prompts().SelectFolder("Browse Folder", folder))
        edit->setText(toQ(folder));
}

// ---------------------------------------------------------------------------- storing

void Toptions::done(int result)
{
    // Runs for every way the dialog closes. Settings are stored only on accept and only once
    // LoadSettings has made an edit copy.
    if (result == QDialog::Accepted && m_edit)
        StoreSettings();
    QDialog::done(result);
}

std::vector<std::string> Toptions::StoreControls()
{
    SettingsStore &store = EditCopy();
    std::vector<std::string> refused;
    // Each refusal becomes one line naming the setting, its page, the value and the bounds. A
    // refused value is not written, so the copy keeps what it had.
    auto refuse = [&](const SettingSpec &spec, Text text, const std::string &value) {
        refused.push_back(m_profile.Lang(text, spec.Label, OptionsPageTitle(spec.Page), value, spec.Minimum, spec.Maximum));
    };
    for (const SettingSpec &spec : SettingsCatalogue()) {
        // Settings on pages the edited section cannot reach are skipped, so the global options
        // write only page 12.
        if (spec.Control == SettingControl::None || !PageReachable(spec.Page))
            continue;
        const std::string section = spec.IsGlobal() ? spec.Section : Section;
        QWidget *control = Control(spec.Key);
        switch (spec.Control) {
        case SettingControl::None:
        case SettingControl::Colour:
            break;
        case SettingControl::Check:
            store.WriteBool(section, spec.Key, static_cast<QCheckBox *>(control)->isChecked());
            break;
        case SettingControl::Edit:
        case SettingControl::Password:
            store.WriteSetting(section, spec.Key, fromQ(static_cast<QLineEdit *>(control)->text()));
            break;
        case SettingControl::Port: {
            // A port is trimmed before it is checked.
            const std::string port = TrimBlanks(fromQ(static_cast<QLineEdit *>(control)->text()));
            if (IsPortText(port))
                store.WriteSetting(section, spec.Key, port);
            else
                refuse(spec, Text::NotAPortNumber, port);
            break;
        }
        case SettingControl::Folder: {
            const std::string folder = TrimBlanks(fromQ(static_cast<QLineEdit *>(control)->text()));
            store.WriteSetting(section, spec.Key, folder.empty() ? folder : NormalizeFolder(folder));
            break;
        }
        case SettingControl::Number: {
            const std::string text = TrimBlanks(fromQ(static_cast<QLineEdit *>(control)->text()));
            int value = 0;
            // The bounds are inclusive: with 1 to 10, "10" is stored and "11" refused.
            if (ParseIntegerText(text, value) && value >= spec.Minimum && value <= spec.Maximum)
                store.WriteInteger(section, spec.Key, value);
            else
                refuse(spec, Text::NotAWholeNumber, text);
            break;
        }
        case SettingControl::Lines:
            // A multi-line box is stored as one comma list.
            store.WriteSetting(section, spec.Key, CommaText(ListLines(static_cast<QPlainTextEdit *>(control))));
            break;
        case SettingControl::Choice:
            // The button group leaves at most one button checked, so at most one value is written;
            // with none checked the stored value stays.
            for (const SettingChoice &choice : spec.Choices)
                if (ChoiceButton(spec.Key, choice.Value)->isChecked())
                    store.WriteSetting(section, spec.Key, choice.Value);
            break;
        case SettingControl::Switch:
            store.WriteBool(section, spec.Key, ChoiceButton(spec.Key, "1")->isChecked());
            break;
        case SettingControl::Server: {
            const int row = ServerCombo->currentIndex();
            std::string host;
            // The list entry is used only while the box still shows the text of its current row,
            // so an entry "host:6667" stores "host". A row chosen and then edited stores the typed
            // text, trimmed.
            if (row >= 0 && ServerCombo->currentText() == ServerCombo->itemText(row)) {
                std::string entry = ServerList[static_cast<size_t>(row)];
                host = CutToken(entry, ':');
            } else {
                host = TrimBlanks(fromQ(ServerCombo->currentText()));
            }
            store.WriteSetting(section, spec.Key, host);
            break;
        }
        case SettingControl::FontRow: {
            // The face and size of the row; the character set and style stay as stored.
            const FontRow &row = m_fonts.at(UpperCase(spec.Key));
            FontSpec font = store.ReadFont(section, spec.Key);
            // With no face row chosen the stored face stays. A size outside 1 to 1638 is refused,
            // but the font is still written with its stored size.
            if (row.face->currentIndex() >= 0)
                font.name = fromQ(row.face->currentText());
            const std::string size = TrimBlanks(fromQ(row.size->text()));
            int points = 0;
            if (ParseIntegerText(size, points) && points >= 1 && points <= 1638) {
                font.size = points;
            } else {
                // A copy of the spec with the font bounds makes the message name 1 and 1638 rather
                // than the setting's own bounds.
                SettingSpec sized = spec;
                sized.Minimum = 1;
                sized.Maximum = 1638;
                refuse(sized, Text::NotAWholeNumber, size);
            }
            store.WriteFont(section, spec.Key, font);
            break;
        }
        }
    }
    return refused;
}

void Toptions::StoreSettings()
{
    WaitCursor wait;
    const std::vector<std::string> refused = StoreControls();
    // The controls go into the edit copy first, then the copy is applied to the settings. Only
    // when Apply returns true is the profile reloaded and every window updated. With no settings
    // nothing is applied, yet refusals are still reported.
    if (m_profile.Settings && m_edit->Apply(*m_profile.Settings)) {
        m_profile.ReloadSettings();
        // The chat windows show the new fonts and colours now rather than at the main timer's
        // next look at the file.
        m_windows.ApplySettingsToAll();
    }
    // Refusals are shown after the rest is stored: one line each, then a note that the other
    // settings were stored.
    if (refused.empty())
        return;
    std::string text;
    for (const std::string &line : refused)
        text += line + "\n";
    text += "\n" + m_profile.Lang(Text::OtherSettingsStored);
    m_windows.prompts().ShowMessage(Prompts::MessageKind::Warning, m_profile.Lang(Text::SettingsNotStored), text);
}
