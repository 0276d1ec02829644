// The profile wizard: its pages, the server list from the catalogue, the forward-only page flow
// with the pages that presets fill skipped, and the profile it writes.
#include "settings/wizard.h"

#include "server/serverwindows.h"
#include "shared/profilesettings.h"
#include "platform/prompts.h"
#include "shared/catalogue.h"
#include "settings/profilename.h"
#include "settings/servercatalogue.h"
#include "shared/commirc.h"
#include "shared/language.h"
#include "shared/textcodec.h"
#include "shared/texts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

// A page: a heading, a line of explanation and a form for its fields.
QFormLayout *NewPage(QStackedWidget *pages, const char *name, const QString &heading, const QString &text)
{
    auto *page = new QWidget(pages);
    page->setObjectName(QString::fromLatin1(name));
    auto *layout = new QVBoxLayout(page);
    auto *title = new QLabel(heading, page);
    title->setObjectName(QString::fromLatin1(name) + QStringLiteral("Heading"));
    QFont font = title->font();
    font.setBold(true);
    // The heading is the label's default font, bold, at 1.3 times its point size.
    font.setPointSizeF(font.pointSizeF() * 1.3);
    title->setFont(font);
    auto *explanation = new QLabel(text, page);
    explanation->setObjectName(QString::fromLatin1(name) + QStringLiteral("Text"));
    explanation->setWordWrap(true);
    layout->addWidget(title);
    layout->addWidget(explanation);
    layout->addSpacing(8);
    auto *form = new QFormLayout;
    form->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);
    layout->addLayout(form);
    layout->addStretch(1);
    // Pages are appended in call order, so the page numbers 0 to 4 used everywhere, and
    // Pages->widget(n) in the constructor, follow the order of the five NewPage calls.
    pages->addWidget(page);
    return form;
}

QLineEdit *NewEdit(QWidget *parent, const char *name)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    return edit;
}

} // namespace

TWizard::TWizard(ProfileSettings &profile, TServerWindows &windows, QWidget *parent)
    : QDialog(parent), m_profile(profile), m_windows(windows)
{
    setObjectName(QStringLiteral("TWizard"));
    auto *root = new QVBoxLayout(this);
    auto *body = new QHBoxLayout;
    root->addLayout(body, 1);
    auto *banner = new QLabel(this);
    banner->setObjectName(QStringLiteral("Image1"));
    banner->setPixmap(QIcon(QStringLiteral(":/icons/64/tova.png")).pixmap(64, 64));
    banner->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    banner->setMinimumWidth(96);
    body->addWidget(banner);
    Pages = new QStackedWidget(this);
    Pages->setObjectName(QStringLiteral("Pages"));
    body->addWidget(Pages, 1);

    NewPage(Pages, "page0", QStringLiteral("Welcome"),
            QStringLiteral("This wizard makes a connection profile: the server you chat on, your nick and the "
                           "channel to join. Every setting can be changed later under Preferences."));

    QFormLayout *names = NewPage(Pages, "page1", QStringLiteral("Profile name"),
                                 QStringLiteral("Give the profile a name, and choose the profile whose settings "
                                                "it starts from."));
    // Pages->widget(1) is the page NewPage just added, so the fields belong to that page.
    NameEdit = NewEdit(Pages->widget(1), "Edit1");
    BaseProfileCombo = new QComboBox(Pages->widget(1));
    BaseProfileCombo->setObjectName(QStringLiteral("ComboBox2"));
    names->addRow(QStringLiteral("Name:"), NameEdit);
    names->addRow(QStringLiteral("Based on:"), BaseProfileCombo);

    QFormLayout *server = NewPage(Pages, "page2", QStringLiteral("Server"),
                                  QStringLiteral("Choose a server of a network from the list, or type the name of "
                                                 "a server and its port."));
    QWidget *serverPage = Pages->widget(2);
    ServerCombo = new QComboBox(serverPage);
    ServerCombo->setObjectName(QStringLiteral("ComboBox1"));
    // Editable so a host can be typed; NoInsert keeps typed text out of the rows, which keeps each
    // combo row paired with the ServerList entry of the same index.
    ServerCombo->setEditable(true);
    ServerCombo->setInsertPolicy(QComboBox::NoInsert);
    ServerCombo->setMaxVisibleItems(20);
    ServerCombo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    ServerCombo->setMinimumContentsLength(28);
    PortEdit = NewEdit(serverPage, "Edit2");
    PortEdit->setText(QStringLiteral("6667"));
    PortEdit->setMaximumWidth(90);
    // The port and Parachat controls stay disabled until ServerChosen switches to a typed host.
    PortEdit->setEnabled(false);
    ParachatBox = new QCheckBox(QStringLiteral("Server is of type \"Parachat\""), serverPage);
    ParachatBox->setObjectName(QStringLiteral("CheckBox1"));
    ParachatBox->setEnabled(false);
    ParachatNote = new QLabel(QStringLiteral(" (If unsure, leave DISABLED)"), serverPage);
    ParachatNote->setObjectName(QStringLiteral("Label14"));
    ParachatNote->setEnabled(false);
    auto *parachat = new QHBoxLayout;
    parachat->addWidget(ParachatBox);
    parachat->addWidget(ParachatNote);
    parachat->addStretch(1);
    server->addRow(QStringLiteral("Server:"), ServerCombo);
    server->addRow(QStringLiteral("Port:"), PortEdit);
    server->addRow(parachat);
    connect(ServerCombo, qOverload<int>(&QComboBox::activated), this, &TWizard::ServerChosen);
    // editTextChanged also fires when a row is picked, with that row's text; only text that
    // differs from the current row counts as typing and switches to a typed host.
    connect(ServerCombo, &QComboBox::editTextChanged, this, [this](const QString &text) {
        const int row = ServerCombo->currentIndex();
        if (row >= 0 && text == ServerCombo->itemText(row))
            return;
        ServerChosen(-1); // typed by hand
    });

    QFormLayout *nick = NewPage(Pages, "page3", QStringLiteral("Nick and channel"),
                                QStringLiteral("Your nick is the name the others see. The channel is joined after "
                                               "connecting (for example #help); leave it empty to join none."));
    NickEdit = NewEdit(Pages->widget(3), "Edit3");
    // The characters a nick may hold: "-", digits, and "A" to "}" (letters and []\`^_{|}).
    NickEdit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[-0-9A-}]*")), NickEdit));
    ChannelEdit = NewEdit(Pages->widget(3), "Edit4");
    nick->addRow(QStringLiteral("Nick:"), NickEdit);
    nick->addRow(QStringLiteral("Channel:"), ChannelEdit);

    QFormLayout *ready = NewPage(Pages, "page4", QStringLiteral("Ready"),
                                 QStringLiteral("The profile is complete. It is listed under File, Connect from now on."));
    ConnectNowBox = new QCheckBox(QStringLiteral("Connect now"), Pages->widget(4));
    ConnectNowBox->setObjectName(QStringLiteral("CheckBox2"));
    ConnectNowBox->setChecked(true);
    ready->addRow(ConnectNowBox);

    auto *buttons = new QDialogButtonBox(this);
    NextButton = new QPushButton(QStringLiteral("Next >"), buttons);
    NextButton->setObjectName(QStringLiteral("Button1"));
    NextButton->setDefault(true);
    CancelButton = new QPushButton(QStringLiteral("Cancel"), buttons);
    CancelButton->setObjectName(QStringLiteral("RxSpeedButton1"));
    buttons->addButton(NextButton, QDialogButtonBox::ActionRole);
    buttons->addButton(CancelButton, QDialogButtonBox::RejectRole);
    connect(NextButton, &QPushButton::clicked, this, &TWizard::NextOrFinish);
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
    root->addWidget(buttons);

    // Translation runs once every control exists.
    if (m_profile.Language)
        TranslateForm(this, *m_profile.Language);

    // The profiles to base the new one on, and "Default", chosen.
    if (m_profile.Settings)
        for (const std::string &profile : m_profile.Settings->ReadSection("Servers"))
            BaseProfileCombo->addItem(toQ(profile));
    // "Default" is always the last item and is chosen; FormShow chooses it again when a name is
    // preset.
    BaseProfileCombo->addItem(QStringLiteral("Default"));
    BaseProfileCombo->setCurrentIndex(BaseProfileCombo->count() - 1);
    connect(NameEdit, &QLineEdit::textChanged, this, &TWizard::ProfileNameChanged);
    Pages->setCurrentIndex(0);
    resize(560, 360);
}

// Offers a free name, then applies the presets and marks the pages they fill as skipped.
void TWizard::FormShow()
{
    // The first free name of "Noname", "Noname_2", "Noname_3"...
    const std::vector<std::string> profiles =
        m_profile.Settings ? m_profile.Settings->ReadSection("Servers") : std::vector<std::string>();
    auto taken = [&](const std::string &name) {
        return std::any_of(profiles.begin(), profiles.end(), [&](const std::string &p) { return SameText(p, name); });
    };
    std::string name = "Noname";
    // With profiles "Noname" and "Noname_2", the loop tries "Noname", "Noname_2", then stops at
    // "Noname_3".
    for (int n = 2; taken(name); ++n)
        name = "Noname_" + std::to_string(n);
    NameEdit->setText(toQ(name));
    // setText emits textChanged only when the text differs, so the title is set directly as well.
    ProfileNameChanged();

    if (!PresetName.empty()) {
        BaseProfileCombo->setCurrentIndex(BaseProfileCombo->count() - 1);
        NameEdit->setText(toQ(PresetName));
        m_enabled[1] = false;
    }
    if (!PresetHost.empty()) {
        // The combo has no rows yet here, so this typed text switches ServerChosen to a typed
        // host; with page 2 skipped the list is never loaded over it.
        ServerCombo->setEditText(toQ(PresetHost));
        if (!PresetPort.empty())
            PortEdit->setText(toQ(PresetPort));
        m_enabled[2] = false;
    }
    if (!PresetNick.empty())
        NickEdit->setText(toQ(PresetNick));
    if (!PresetChannel.empty())
        ChannelEdit->setText(toQ(PresetChannel));
    // Page 3 is skipped only when both nick and channel are preset.
    m_enabled[3] = PresetNick.empty() || PresetChannel.empty();
}

int TWizard::CurrentPage() const
{
    return Pages->currentIndex();
}

bool TWizard::PageEnabled(int page) const
{
    // Pages outside 0 to 4 count as not taken.
    return page >= 0 && page < static_cast<int>(m_enabled.size()) && m_enabled[static_cast<size_t>(page)];
}

void TWizard::ProfileNameChanged()
{
    const std::string name = fromQ(NameEdit->text());
    setWindowTitle(toQ(name.empty() ? m_profile.Lang(Text::NewProfile) : m_profile.Lang(Text::NewProfileNamed, name)));
}

void TWizard::ShowPage(int page)
{
    // The catalogue is read when page 2 is shown, replacing any earlier rows and choice.
    if (page == 2)
        LoadServerList();
    Pages->setCurrentIndex(page);
    NextButton->setText(page == 4 ? QStringLiteral("Finish") : QStringLiteral("Next >"));
    // The page's first field takes the typing; the offered name is selected to be typed over.
    if (page == 1) {
        NameEdit->setFocus();
        NameEdit->selectAll();
    } else if (page == 2) {
        ServerCombo->setFocus();
    } else if (page == 3) {
        NickEdit->setFocus();
    } else {
        NextButton->setFocus();
    }
}

void TWizard::LoadServerList()
{
    // Both are cleared together so combo rows and ServerList stay index-aligned.
    ServerList.clear();
    ServerCombo->clear();
    for (const ServerRow &row : ReadServerCatalogue(m_profile.DataFolder() + "servers.ini")) {
        ServerCombo->addItem(toQ(row.Text));
        ServerList.push_back(row.Entry);
    }
    // The first server of the first network; nothing when the catalogue is missing or empty.
    if (ServerCombo->count() > 1) {
        ServerCombo->setCurrentIndex(1);
        ServerChosen(1);
    } else {
        ServerCombo->setCurrentIndex(-1);
        ServerChosen(-1);
    }
}

void TWizard::ServerChosen(int row)
{
    // Row -1 or a row past the list means a typed host.
    if (row >= 0 && static_cast<size_t>(row) < ServerList.size()) {
        // A network's header stands for its first server.
        while (row < ServerCombo->count() && ServerList[static_cast<size_t>(row)].empty())
            ++row;
        if (row < ServerCombo->count()) {
            ServerCombo->setCurrentIndex(row);
            std::string rest = ServerList[static_cast<size_t>(row)];
            // The port is the entry's text after its first ":".
            CutToken(rest, ':');
            PortEdit->setText(toQ(rest));
            m_typedHost = false;
            // A listed server brings its own port, so the port and Parachat controls are locked
            // and Parachat unchecked.
            for (QWidget *control : {static_cast<QWidget *>(PortEdit), static_cast<QWidget *>(ParachatBox),
                                     static_cast<QWidget *>(ParachatNote)})
                control->setEnabled(false);
            ParachatBox->setChecked(false);
            return;
        }
        // A header with no server below it: the host is typed.
        ServerCombo->setEditText(QString());
    }
    // Typing a host unlocks the port and Parachat choice; the port keeps whatever text it had.
    m_typedHost = true;
    for (QWidget *control : {static_cast<QWidget *>(PortEdit), static_cast<QWidget *>(ParachatBox),
                             static_cast<QWidget *>(ParachatNote)})
        control->setEnabled(true);
}

std::string TWizard::HostName() const
{
    // The listed host is used only while the shown text still equals the chosen row's text;
    // otherwise the typed text, trimmed, is the host.
    const int row = ServerCombo->currentIndex();
    if (!m_typedHost && row >= 0 && static_cast<size_t>(row) < ServerList.size() &&
        ServerCombo->currentText() == ServerCombo->itemText(row)) {
        std::string entry = ServerList[static_cast<size_t>(row)];
        // The host is the entry's text before its first ":".
        return CutToken(entry, ':');
    }
    return TrimBlanks(fromQ(ServerCombo->currentText()));
}

std::string TWizard::NameProblem() const
{
    return ProfileNameProblem(m_profile, TrimBlanks(fromQ(NameEdit->text())));
}

std::string TWizard::PortProblem() const
{
    const std::string port = TrimBlanks(fromQ(PortEdit->text()));
    return IsPortText(port) ? std::string() : m_profile.Lang(Text::NotAPortNumber, "Port", "Server", port, 1, 65535);
}

std::string TWizard::NickProblem() const
{
    // Only emptiness is checked here; the validator on NickEdit already limits the characters.
    return TrimBlanks(fromQ(NickEdit->text())).empty() ? m_profile.Lang(Text::ProfileNeedsNick) : std::string();
}

// The message that refuses the value of a page, "" when it is fine or the page has none.
std::string TWizard::PageProblem(int page) const
{
    switch (page) {
    case 1:
        return NameProblem();
    case 2:
        return PortProblem();
    case 3:
        return NickProblem();
    default:
        return {};
    }
}

void TWizard::NextOrFinish()
{
    const int page = CurrentPage();
    // Next on page 4 is Finish.
    if (page == 4) {
        FinishWizard();
        return;
    }
    // A page's value is checked before the wizard leaves it.
    const std::string problem = PageProblem(page);
    if (!problem.empty()) {
        m_windows.prompts().ShowMessage(Prompts::MessageKind::Warning, fromQ(windowTitle()), problem);
        return;
    }
    int next = page + 1;
    // Skipped pages are passed over but page 4 is always reached: from page 2 with page 3 skipped,
    // next goes 3 then 4.
    while (next < 4 && !PageEnabled(next))
        ++next;
    ShowPage(next);
}

void TWizard::FinishWizard()
{
    // Presets skip their pages: a value that is refused opens its page again.
    for (const int page : {1, 2, 3}) {
        const std::string problem = PageProblem(page);
        if (problem.empty())
            continue;
        m_windows.prompts().ShowMessage(Prompts::MessageKind::Warning, fromQ(windowTitle()), problem);
        // The refused page is taken again so Next stops on it and moves on from there.
        m_enabled[static_cast<size_t>(page)] = true;
        // setCurrentIndex rather than ShowPage, so the server list is not reloaded over a preset
        // host and no field gets focus.
        Pages->setCurrentIndex(page);
        NextButton->setText(QStringLiteral("Next >"));
        return;
    }
    const std::string name = TrimBlanks(fromQ(NameEdit->text()));
    // The base profile is copied first and the wizard's values then overwrite its keys under the
    // new name.
    m_profile.CopyProfile(fromQ(BaseProfileCombo->currentText()), name);
    m_profile.WriteSetting(name, "HostName", HostName());
    m_profile.WriteSetting(name, "PortName", TrimBlanks(fromQ(PortEdit->text())));
    const std::string nick = TrimBlanks(fromQ(NickEdit->text()));
    m_profile.WriteSetting(name, "NickName", nick);
    // The wizard asks no user name and no real name: where the base has none, the nick stands
    // for both, so the new profile logs in without a question on every connect.
    if (!nick.empty())
        for (const char *key : {"UserName", "RealName"})
            if (m_profile.ReadSetting(name, key).empty())
                m_profile.WriteSetting(name, key, nick);
    if (m_profile.Settings)
        m_profile.Settings->WriteBool(name, "ParaChat", ParachatBox->isChecked());
    m_profile.WriteSetting(name, "AutoJoinChannel", TrimBlanks(fromQ(ChannelEdit->text())));
    // The settings are reloaded once every value is written.
    m_profile.ReloadSettings();
    ProfileName = name;
    // The profile is written either way; Accepted only carries "Connect now", and ProfileName is
    // set in both cases.
    done(ConnectNowBox->isChecked() ? QDialog::Accepted : QDialog::Rejected);
}
