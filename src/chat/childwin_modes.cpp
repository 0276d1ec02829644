// A channel window's modes and topic: the mode entries kept in step with MODE, 324 and the list
// replies, the fetch of the list modes after a join, the channel-mode menu under the modes button,
// and the topic edit.
//
// Mode letters are never fixed here: PREFIX and CHANMODES (005) classify them, the network file's
// [Modes] lines describe them in the menu and its [Lists] lines name the numerics of list modes.
// Channel names, masks and letters from the server go into command text only as literal values.
#include "chat/childwin.h"

#include "chat/nicklist.h"
#include "commands/commandtext.h"
#include "platform/prompts.h"
#include "server/serverconnection.h"
#include "server/serverwindows.h"
#include "server/serverline.h"
#include "shared/commirc.h"
#include "shared/language.h"
#include "shared/palette.h"
#include "shared/textcodec.h"
#include "shared/texts.h"

#include <QAction>
#include <QEvent>
#include <QKeyEvent>
#include <QFocusEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QToolButton>
#include <algorithm>
#include <exception>
#include <functional>

namespace {

// Runs a control's handler so that no C++ exception leaves it; the error goes to the status window.
template <class F> void Guarded(TServerConnection &connection, F &&work)
{
    try {
        work();
    } catch (const std::exception &e) {
        connection.Ui.ShowStatus(connection.Profile.Lang(Text::ChannelChangeFailed, e.what()), connection.Profile.NamedColor("Error"));
    } catch (...) {
        connection.Ui.ShowStatus(connection.Profile.Lang(Text::ChannelChangeUnexpectedError), connection.Profile.NamedColor("Error"));
    }
}

// Forwards the events of the controls it watches to a function.
class FunctionEventFilter : public QObject
{
public:
    FunctionEventFilter(QObject *parent, std::function<bool(QObject *, QEvent *)> handler)
        : QObject(parent), m_handler(std::move(handler))
    {
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        return m_handler(watched, event) || QObject::eventFilter(watched, event);
    }

private:
    std::function<bool(QObject *, QEvent *)> m_handler;
};

// A menu caption from bytes: "&" stays a literal "&", not a shortcut mark.
QString MenuCaption(const std::string &text)
{
    return toQ(text).replace(QLatin1Char('&'), QStringLiteral("&&"));
}

bool HasLetter(const std::string &letters, char c)
{
    return letters.find(c) != std::string::npos;
}

// The parameter of a mode entry: the text after the letter and "=".
std::string EntryParameter(const std::string &entry)
{
    return entry.size() > 2 ? entry.substr(2) : std::string();
}

// Name used in the property that marks the menu items this file makes.
constexpr const char *kModeCommandProperty = "tovaModeCommand";

} // namespace

// ---------------------------------------------------------------- set-up

void TMDIChild::SetUpModes()
{
    m_modeCommands.clear();

    ModeMenu = new QMenu(this);
    ModeMenu->setObjectName(QStringLiteral("PopupMenu6"));
    connect(ModeMenu, &QMenu::aboutToShow, this, [this] { Guarded(m_connection, [this] { ModeMenuPopup(); }); });
    connect(ChannelModesButton, &QToolButton::clicked, this, [this] { Guarded(m_connection, [this] { Chanmodepopup(); }); });

    auto *filter = new FunctionEventFilter(this, [this](QObject *watched, QEvent *event) {
        bool handled = false;
        Guarded(m_connection, [&] { handled = ModesEvent(watched, event); });
        return handled;
    });
    filter->setObjectName(QString::fromLatin1(WindowEventFilterName));
    TopicEdit->installEventFilter(filter);
}

bool TMDIChild::ModesEvent(QObject *watched, QEvent *event)
{
    if (watched != TopicEdit)
        return false;
    switch (event->type()) {
    case QEvent::FocusOut: {
        // A menu or another application taking the focus is no leaving of the edit.
        const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
        if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason)
            TopicEditExit();
        return false;
    }
    case QEvent::KeyPress: {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key != Qt::Key_Return && key != Qt::Key_Enter)
            return false;
        TopicEditKeyPress();
        return true; // the key is dropped
    }
    default:
        return false;
    }
}

// ---------------------------------------------------------------- mode entries

void TMDIChild::ProcessModeChange(const std::string &modeText)
{
    const TPrefixSpec &prefix = m_connection.Prefix;
    const TChanModes &classes = m_connection.ChanModes;
    ChannelState &channel = Channel();
    const std::vector<std::string> &entries = channel.Modes;
    const bool debugging = m_profile.ProfileBool("Debugging");
    const TColor debugColour = debugging ? m_profile.NamedColor("Debug") : TColor(0);
    auto trace = [&](const std::string &line) {
        if (debugging)
            m_ui.ShowStatus("Parsing mode string: " + line, debugColour);
    };

    // Server text: cut at blanks only, double quotes and colons are plain bytes of a mask or nick.
    std::string rest = modeText;
    const std::string letters = CutServerWord(rest);
    char sign = '-'; // a text without a sign counts as removing until a "+" comes
    bool namesRefresh = false;

    for (const char c : letters) {
        if (c == '+' || c == '-') {
            sign = c;
            continue;
        }
        const bool adding = sign == '+';
        const std::string flag(1, sign);
        const std::string letter(1, c);

        const size_t prefixPos = prefix[0].find(c);
        if (prefixPos != std::string::npos) {
            const std::string nick = CutServerWord(rest);
            trace(flag + letter + " " + nick);
            if (adding) {
                // A letter without a symbol of its own (PREFIX with more letters than symbols)
                // ranks nothing.
                if (prefixPos < prefix[1].size()) {
                    const std::string symbol(1, prefix[1][prefixPos]);
                    TNickRecord record;
                    NickListGet(NickList, nick, record);
                    if (!record.Nick.empty() && m_connection.ComparePrefixRank(symbol, record.Prefix) == -1)
                        NickListSetPrefix(NickList, nick, symbol);
                }
            } else {
                namesRefresh = true;
            }
        }
        if (HasLetter(classes[0], c)) {
            const std::string mask = CutServerWord(rest);
            trace(flag + letter + " " + mask);
            if (adding)
                AddListEntry(c, mask);
            else
                channel.RemoveListEntry(c, mask);
        }
        if (HasLetter(classes[1], c)) {
            const std::string parameter = CutServerWord(rest);
            trace(flag + letter + " " + parameter);
            channel.ClearModeEntries(c);
            if (adding)
                channel.AddModeEntry(letter + "=" + parameter);
        }
        if (HasLetter(classes[2], c)) {
            if (adding) {
                const std::string parameter = CutServerWord(rest);
                trace(flag + letter + " " + parameter);
                channel.ClearModeEntries(c);
                channel.AddModeEntry(letter + "=" + parameter);
            } else {
                trace(flag + letter);
                channel.ClearModeEntries(c);
            }
        }
        if (HasLetter(classes[3], c)) {
            trace(flag + letter);
            channel.ClearModeEntries(c);
            if (adding)
                channel.AddModeEntry(letter + "=");
        }
    }

    if (debugging)
        for (const std::string &entry : entries)
            m_ui.ShowStatus(entry, debugColour);

    // The names reply rebuilds the prefixes: a member may keep a lower one.
    if (namesRefresh && !channel.NamesRequested) {
        channel.NamesRequested = true;
        m_ui.ProcessCommand("/NAMES " + CommandText::Literal(WindowName));
    }
}

ChannelState &TMDIChild::Channel() const
{
    return m_connection.Channel(WindowName);
}

void TMDIChild::AddListEntry(char letter, const std::string &mask)
{
    ChannelState &channel = Channel();
    if (!channel.AddListEntry(letter, mask) && channel.FirstDropOf(letter))
        m_ui.ShowStatus(m_profile.Lang(Text::ListEntriesDropped, std::string(1, letter), WindowName,
                                       std::to_string(ChannelState::MaxListEntries)),
                        m_profile.NamedColor("Error"));
}

void TMDIChild::ResetChannelModes()
{
    Channel().KeepListEntries(m_connection.ChanModes[0]);
}

void TMDIChild::ClearModeState()
{
    Channel().ClearModes();
    if (ChannelModesButton)
        ChannelModesButton->setEnabled(false);
}

// ---------------------------------------------------------------- list-mode fetch

namespace {

// The list modes the fetch asks for, in the order of the list-mode class: those that a [Lists]
// line names numerics for (the answer to any other would never end its fetch).
std::string FetchableListModes(const TServerConnection &connection)
{
    std::string result;
    for (const char c : connection.ChanModes[0]) {
        if (HasLetter(result, c))
            continue;
        for (const std::string &line : connection.ListModes) {
            if (line.size() >= 2 && line[0] == c && line[1] == '=') {
                result += c;
                break;
            }
        }
    }
    return result;
}

} // namespace

void TMDIChild::StartListModeFetch()
{
    const ChannelState &channel = Channel();
    if (channel.ListModesSynced || channel.ListModeFetchLetter != 0)
        return;
    ContinueListModeFetch(0);
}

void TMDIChild::ContinueListModeFetch(char letter)
{
    const std::string letters = FetchableListModes(m_connection);
    const size_t pos = letter == 0 ? std::string::npos : letters.find(letter);
    const size_t next = pos == std::string::npos ? 0 : pos + 1;
    ChannelState &channel = Channel();
    if (next >= letters.size()) {
        channel.ListModeFetchLetter = 0;
        MarkListModesSynced();
        return;
    }
    channel.ListModeFetchLetter = letters[next];
    const unsigned long long dropped = m_connection.LinesDropped;
    QPointer<TMDIChild> self(this);
    {
        // The fetch follows from the join: it waits its turn, paced by the answers.
        TServerConnection::QueryLines query(m_connection);
        m_ui.ProcessCommand("MODE " + CommandText::Literal(WindowName) + " +" +
                            CommandText::Literal(std::string(1, letters[next])));
    }
    // A query that was not queued waits for no answer: the next mode reply starts the fetch again.
    if (self && m_connection.LinesDropped != dropped)
        Channel().ListModeFetchLetter = 0;
}

void TMDIChild::MarkListModesSynced()
{
    if (ChannelModesButton)
        ChannelModesButton->setEnabled(true);
    Channel().ListModesSynced = true;
    m_connection.RequestNextUserhost();
}

// ---------------------------------------------------------------- topic

void TMDIChild::SetTopic(const std::string &text)
{
    Topic = StripFormatCodes(text);
    // A topic the user is typing in the edit stays there; leaving the edit sends it.
    if (TopicEdit && !(TopicEdit->hasFocus() && TopicEdit->isModified()))
        TopicEdit->setText(toQ(Topic));
    if (TopicEdit)
        TopicEdit->setToolTip(PlainToolTip(toQ(Topic)));
    SetWindowName(WindowName);
}

void TMDIChild::TopicEditExit()
{
    if (!TopicEdit)
        return;
    const std::string text = fromQ(TopicEdit->text());
    if (text == Topic)
        return;
    // The edit shows the topic in force until the server confirms the new one (SetTopic).
    TopicEdit->setText(toQ(Topic));
    m_ui.ProcessCommand("/TOPIC " + CommandText::Literal(WindowName) + " " + CommandText::Literal(text));
}

void TMDIChild::TopicEditKeyPress()
{
    QPointer<TMDIChild> self(this);
    try {
        InputLine->setFocus();
    } catch (...) {
    }
    // Moving the focus ran the leave handler already when the window has the focus; otherwise
    // this sends the changed topic. Either way it is sent once.
    if (self)
        TopicEditExit();
}

// ---------------------------------------------------------------- channel-mode menu

void TMDIChild::Chanmodepopup()
{
    if (ModeMenu && ChannelModesButton)
        ModeMenu->popup(ChannelModesButton->mapToGlobal(QPoint(0, ChannelModesButton->height())));
}

CommandText TMDIChild::ModeMenuCommand(const QAction *item) const
{
    if (!item)
        return {};
    const QVariant index = item->property(kModeCommandProperty);
    if (!index.isValid())
        return {};
    const qsizetype i = index.toLongLong();
    if (i < 0 || i >= static_cast<qsizetype>(m_modeCommands.size()))
        return {};
    return m_modeCommands[static_cast<size_t>(i)];
}

void TMDIChild::ModeMenuPopup()
{
    // Submenus of the last opening go with their items.
    for (QMenu *submenu : ModeMenu->findChildren<QMenu *>(Qt::FindDirectChildrenOnly))
        delete submenu;
    ModeMenu->clear();
    m_modeCommands.clear();

    const TChanModes &classes = m_connection.ChanModes;
    const CommandText W = CommandText::Literal(WindowName);
    const std::string none = m_profile.Lang(Text::NoPrefix, nullptr);
    const std::vector<std::string> &modes = Channel().Modes;

    // The letter with the descriptions the network file gives it.
    auto caption = [this](char letter) {
        std::string text(1, letter);
        for (const std::string &line : m_connection.ModeNames)
            if (!line.empty() && line[0] == letter)
                text += " - " + (line.size() > 2 ? line.substr(2) : std::string());
        return text;
    };
    auto addItem = [this](QMenu *menu, const std::string &text, const CommandText &command,
                          void (TMDIChild::*handler)(QAction *)) {
        QAction *item = menu->addAction(MenuCaption(text));
        item->setProperty(kModeCommandProperty, static_cast<qlonglong>(m_modeCommands.size()));
        m_modeCommands.push_back(command);
        connect(item, &QAction::triggered, this, [this, item, handler] {
            Guarded(m_connection, [&] { (this->*handler)(item); });
        });
        return item;
    };
    // The parameter of the newest entry of a letter ("" and false when the mode is not set).
    auto setParameter = [&modes](char letter, std::string &parameter) {
        for (auto it = modes.rbegin(); it != modes.rend(); ++it) {
            if (!it->empty() && (*it)[0] == letter) {
                parameter = EntryParameter(*it);
                return true;
            }
        }
        return false;
    };

    // List modes: a submenu each with remove-all, add and the entries.
    for (const char L : classes[0]) {
        const CommandText letter = CommandText::Literal(std::string(1, L));
        QMenu *submenu = ModeMenu->addMenu(MenuCaption(caption(L)));
        std::vector<std::string> parameters;
        for (const std::string &entry : modes)
            if (!entry.empty() && entry[0] == L)
                parameters.push_back(EntryParameter(entry));
        QAction *removeAll = addItem(submenu, m_profile.Lang(Text::RemoveAll, nullptr), letter, &TMDIChild::RemoveModeList);
        removeAll->setEnabled(!parameters.empty());
        addItem(submenu, m_profile.Lang(Text::AddItem, nullptr), "/MODE " + W + " +" + letter, &TMDIChild::ModeWithParamClick);
        submenu->addSeparator();
        for (const std::string &parameter : parameters) {
            QAction *item = addItem(submenu, parameter,
                                    "/MODE " + W + " -" + letter + " " + CommandText::Literal(parameter),
                                    &TMDIChild::ModeMenuItemClick);
            item->setCheckable(true);
            item->setChecked(true);
        }
        if (parameters.empty()) {
            QAction *empty = submenu->addAction(MenuCaption("{" + none + "}"));
            empty->setEnabled(false);
        }
    }

    // Modes with a parameter (classes B and C) and without one (class D).
    for (int cls = 1; cls <= 3; ++cls) {
        ModeMenu->addSeparator();
        for (const char L : classes[static_cast<size_t>(cls)]) {
            const CommandText letter = CommandText::Literal(std::string(1, L));
            std::string parameter;
            const bool set = setParameter(L, parameter);
            std::string text = caption(L);
            QAction *item = nullptr;
            if (!set) {
                item = addItem(ModeMenu, text, "/mode " + W + " +" + letter,
                               cls == 3 ? &TMDIChild::ModeMenuItemClick : &TMDIChild::ModeWithParamClick);
            } else {
                CommandText command = "/mode " + W + " -" + letter;
                if (cls == 1)
                    command += " " + CommandText::Literal(parameter);
                if (cls != 3)
                    text += " : " + parameter;
                item = addItem(ModeMenu, text, command, &TMDIChild::ModeMenuItemClick);
                item->setCheckable(true);
                item->setChecked(true);
            }
        }
    }
}

void TMDIChild::ModeMenuItemClick(QAction *item)
{
    const CommandText command = ModeMenuCommand(item);
    if (!command.empty())
        m_ui.ProcessCommand(command);
}

void TMDIChild::ModeWithParamClick(QAction *item)
{
    const CommandText command = ModeMenuCommand(item);
    if (command.empty())
        return;
    // The window may close while the question is open (a kick): only the connection's windows are
    // used after it.
    TServerWindows &ui = m_ui;
    std::string answer;
    if (!ui.prompts().InputQuery(m_profile.Lang(Text::ChannelModeCaption), m_profile.Lang(Text::EnterModeParameter), answer))
        return;
    // The answer is the user's own text; an empty one is sent too.
    ui.ProcessCommand(command + " " + CommandText::Own(answer));
}

void TMDIChild::RemoveModeList(QAction *item)
{
    const std::string letterText = ModeMenuCommand(item).text();
    if (letterText.size() != 1)
        return;
    const char L = letterText[0];
    QPointer<TMDIChild> self(this);
    TServerWindows &ui = m_ui;
    const CommandText W = CommandText::Literal(WindowName);
    // Three entries per command, from the last entry to the first.
    const std::vector<std::string> entries = Channel().Modes;
    std::string letters;
    CommandText parameters;
    int count = 0;
    auto flush = [&] {
        ui.ProcessCommand("/mode " + W + " -" + CommandText::Literal(letters) + parameters);
        letters.clear();
        parameters.clear();
        count = 0;
    };
    for (auto it = entries.rbegin(); it != entries.rend() && self; ++it) {
        if (it->empty() || (*it)[0] != L)
            continue;
        letters.insert(letters.begin(), L);
        parameters += " " + CommandText::Literal(EntryParameter(*it));
        if (++count == 3)
            flush();
    }
    if (count > 0 && self)
        flush();
}
