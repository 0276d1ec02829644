// The chat window's input line: history of sent lines, nick completion, paging of the text view,
// cancelling away on a key press, every paste route (keys, context menu, middle-click selection,
// dropped text) with the multi-line paste through the paste filter, the road from a typed line to
// command text, and nicks dropped from the nick list. Tab never moves the focus.
#include "chat/childwin.h"

#include "chat/inputline.h"
#include "chat/nicklist.h"
#include "chat/nicklistview.h"
#include "commands/commandtext.h"
#include "server/serverconnection.h"
#include "server/serverwindows.h"
#include "shared/commirc.h"
#include "shared/language.h"
#include "shared/textcodec.h"
#include "shared/texts.h"
#include "tools/filters.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QCursor>
#include <QDropEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <exception>

// ---------------------------------------------------------------- text rules

namespace {

bool IsLineBreak(char c)
{
    return c == '\r' || c == '\n';
}

std::string WithoutTrailingBreaks(std::string text)
{
    while (!text.empty() && IsLineBreak(text.back()))
        text.pop_back();
    return text;
}

// Characters of a UTF-8 text (continuation bytes not counted).
size_t CharacterCount(const std::string &text)
{
    size_t count = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80)
            ++count;
    return count;
}

} // namespace

std::string TrimInput(const std::string &text)
{
    return TrimText(text);
}

std::string PreparePasteText(const std::string &clip)
{
    std::string text;
    text.reserve(clip.size());
    for (char c : clip) {
        if (c == '\t')
            text.append(8, ' ');
        else
            text += c;
    }
    return WithoutTrailingBreaks(std::move(text));
}

bool HasLineBreak(const std::string &text)
{
    return text.find_first_of("\r\n") != std::string::npos;
}

std::vector<std::string> SplitPastedLines(const std::string &text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
        if (text[end] == '\r' && start < text.size() && text[start] == '\n')
            ++start; // CR LF is one break
    }
    return lines;
}

bool CompleteNick(const std::string &line, CompletionKey key, int count,
                  const std::function<const std::string &(int)> &nickAt, const std::string &bareName,
                  std::string &result)
{
    const size_t blank = line.rfind(' ');
    const size_t start = blank == std::string::npos ? 0 : blank + 1;
    const std::string word = line.substr(start);
    if (word.empty())
        return false; // nothing typed to complete
    const std::string upperWord = UpperCase(word);

    std::string found;
    bool haveFound = false;
    for (int i = 0; i < count; ++i) {
        const std::string &nick = nickAt(i);
        const std::string upperNick = UpperCase(nick);
        if (key == CompletionKey::Complete) {
            if (!haveFound && upperNick.find(upperWord) != std::string::npos) {
                found = nick;
                haveFound = true;
            }
            if (upperNick.starts_with(upperWord)) {
                found = nick;
                haveFound = true;
            }
        } else if (upperNick == upperWord && CharacterCount(word) != 1) {
            found = nick;
            haveFound = true;
        }
    }
    if (key == CompletionKey::Complete && !haveFound && !bareName.empty() &&
        UpperCase(bareName).find(upperWord) != std::string::npos) {
        found = bareName;
        haveFound = true;
    }
    if (!haveFound)
        return false;
    result = line.substr(0, start) + found;
    if (key == CompletionKey::Complete)
        result += blank == std::string::npos ? ": " : " ";
    return true;
}

std::string LineWithDroppedNick(const std::string &line, const std::string &nick)
{
    std::string clean;
    for (char c : nick)
        if (c != '\r' && c != '\n' && c != '\0')
            clean += c;
    if (line.empty())
        return clean + ": ";
    std::string text = line;
    if (text.back() != ' ')
        text += ' ';
    return text + clean + " ";
}

// ---------------------------------------------------------------- the window's side

namespace {

// Routes the events of the input line (and Tab of the window's other controls) to the window.
class InputLineFilter : public QObject
{
public:
    explicit InputLineFilter(TMDIChild *window) : QObject(window), m_window(window) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The window (and this filter with it) may be gone when this returns.
        return m_window->InputLineEvent(watched, event);
    }

private:
    TMDIChild *m_window;
};

// The hourglass for the lifetime of the guard.
class BusyCursor
{
public:
    BusyCursor() { QApplication::setOverrideCursor(QCursor(Qt::WaitCursor)); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor &) = delete;
    BusyCursor &operator=(const BusyCursor &) = delete;
};

// Shows the paste filter modally on text, owned by parent. True, with the edited text in IRC
// codes, when it closed with "Send text".
bool RunPasteFilter(TServerConnection &connection, QWidget *parent, std::string &text)
{
    static const LanguageFile noLanguage;
    QPointer<TPastefilter> form = new TPastefilter(
        connection.Profile.Language ? *connection.Profile.Language : noLanguage, connection.Ui.prompts(), parent);
    form->PasteText = text;
    const int result = form->exec();
    if (!form)
        return false; // the window closed meanwhile and took the editor with it
    const bool ok = result == QDialog::Accepted;
    if (ok)
        text = form->PasteText;
    delete form.data();
    return ok;
}

// Reports an error that ended an input-line handler, so that it stops there and nothing leaves
// the Qt event handler.
void ReportInputError(TServerConnection &connection, const char *what)
{
    try {
        const ProfileSettings &profile = connection.Profile;
        connection.Ui.ShowStatus(what ? profile.Lang(Text::InputLineError, std::string(what)) : profile.Lang(Text::InputLineUnexpectedError),
                                 profile.NamedColor("Error"));
    } catch (...) {
        qWarning("input line: %s", what ? what : "");
    }
}

// Ctrl+V, Shift+Insert and whatever else the platform binds to paste.
bool IsPasteKey(int key, Qt::KeyboardModifiers modifiers)
{
    const Qt::KeyboardModifiers mods = modifiers & ~Qt::KeypadModifier;
    if ((key == Qt::Key_V && mods == Qt::ControlModifier) || (key == Qt::Key_Insert && mods == Qt::ShiftModifier))
        return true;
    const QKeySequence pressed(QKeyCombination(mods, static_cast<Qt::Key>(key)));
    const QList<QKeySequence> bindings = QKeySequence::keyBindings(QKeySequence::Paste);
    return bindings.contains(pressed);
}

bool IsNickDrag(const QMimeData *mime)
{
    return mime && mime->hasFormat(QLatin1String(NickDragMimeType));
}

std::string DraggedNick(const QMimeData *mime)
{
    return mime->data(QLatin1String(NickDragMimeType)).toStdString();
}

bool IsTabKey(const QKeyEvent *key)
{
    const Qt::KeyboardModifiers mods = key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    return (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) && mods == Qt::NoModifier;
}

} // namespace

void TMDIChild::SetUpInputLine()
{
    InputHistory.clear();
    HistoryIndex = -1;
    KeyHandled = false;
    TServerConnection &connection = m_connection;
    EditPasteText = [&connection, this](std::string &text) { return RunPasteFilter(connection, this, text); };

    auto *filter = new InputLineFilter(this);
    filter->setObjectName(QString::fromLatin1(WindowEventFilterName));
    InputLine->installEventFilter(filter);
    TextView->setAcceptDrops(true); // nicks from the nick list
    TextView->installEventFilter(filter);
    TextView->viewport()->installEventFilter(filter);
    if (TopicEdit)
        TopicEdit->installEventFilter(filter);
    if (NickListTree)
        NickListTree->installEventFilter(filter);
    m_inputFilter = filter;

    connect(MultilineButton, &QToolButton::clicked, this, [this] {
        TServerConnection &connection = m_connection;
        try {
            MultilineButtonClick();
        } catch (const std::exception &e) {
            ReportInputError(connection, e.what());
        } catch (...) {
            ReportInputError(connection, nullptr);
        }
    });
}

bool TMDIChild::InputLineEvent(QObject *watched, QEvent *event)
{
    TServerConnection &connection = m_connection;
    QPointer<TMDIChild> self(this);
    bool handled = false;
    try {
        handled = DispatchInputEvent(watched, event);
    } catch (const std::exception &e) {
        ReportInputError(connection, e.what());
        handled = true;
    } catch (...) {
        ReportInputError(connection, nullptr);
        handled = true;
    }
    // When the window went inside the handler, nothing may touch the control any more.
    return handled || !self;
}

bool TMDIChild::DispatchInputEvent(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (watched == InputLine) {
        switch (type) {
        case QEvent::KeyPress:
            return InputLineKeyEvent(static_cast<QKeyEvent *>(event));
        case QEvent::FocusIn:
            InputLineEnter();
            return false;
        case QEvent::ContextMenu: {
            QMenu *menu = CreateInputMenu();
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->popup(static_cast<QContextMenuEvent *>(event)->globalPos());
            return true;
        }
        case QEvent::MouseButtonRelease: {
            // Middle-click pastes the selection where the platform has one (X11).
            const auto *mouse = static_cast<QMouseEvent *>(event);
            QClipboard *clipboard = QGuiApplication::clipboard();
            if (mouse->button() != Qt::MiddleButton || !clipboard->supportsSelection() || InputLine->isReadOnly())
                return false;
            InputLine->deselect();
            InputPaste(fromQ(clipboard->text(QClipboard::Selection)));
            return true;
        }
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            auto *drag = static_cast<QDragMoveEvent *>(event);
            if (!IsNickDrag(drag->mimeData()))
                return false; // text: the line edit's own handling
            drag->acceptProposedAction();
            return true;
        }
        case QEvent::Drop:
            return InputLineDragDrop(static_cast<QDropEvent *>(event));
        default:
            return false;
        }
    }
    if (watched == TextView || watched == TextView->viewport()) {
        switch (type) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            auto *drag = static_cast<QDragMoveEvent *>(event);
            if (!IsNickDrag(drag->mimeData()))
                return FileDropEvent(event);
            drag->acceptProposedAction();
            return true;
        }
        case QEvent::Drop:
            return TextViewDragDrop(static_cast<QDropEvent *>(event));
        default:
            break;
        }
    }
    // No Tab ever moves the focus between the window's controls.
    return type == QEvent::KeyPress && IsTabKey(static_cast<QKeyEvent *>(event));
}

bool TMDIChild::InputLineKeyEvent(QKeyEvent *event)
{
    QPointer<TMDIChild> self(this);
    int key = event->key();
    onEditKeydown(key, event->modifiers());
    if (!self)
        return true;
    if (key == 0) {
        event->accept();
        return true;
    }
    const bool plain = !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    const QString typed = event->text();
    if (plain && typed.size() == 1 && typed.at(0).isPrint()) {
        QString text = typed;
        InputLineKeyPress(text);
        if (text != typed) {
            if (!text.isEmpty())
                InputLine->insert(text);
            event->accept();
            return true;
        }
    }
    if (IsTabKey(event))
        return true; // never moves the focus
    return false;
}

void TMDIChild::onEditKeydown(int &key, Qt::KeyboardModifiers shift)
{
    auto consume = [&] {
        KeyHandled = true;
        key = 0;
    };
    KeyHandled = false;
    m_connection.IdleSeconds = 0;

    if (m_connection.IsAway && m_profile.ProfileBool("CancelAwayOnKeypress")) {
        QPointer<TMDIChild> self(this);
        m_ui.ProcessCommand("/AWAY");
        if (!self) {
            key = 0;
            return;
        }
    }

    const Qt::KeyboardModifiers mods = shift & ~Qt::KeypadModifier;
    const bool noCtrlAlt = !(mods & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));

    if (key == Qt::Key_PageUp) {
        TextView->verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepSub);
        ScrollLockButton->setChecked(true);
        ScrollLockClick();
        consume();
        return;
    }
    if (key == Qt::Key_PageDown) {
        TextView->verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
        consume();
        return;
    }
    if (IsPasteKey(key, mods)) {
        consume();
        InputPaste(fromQ(QGuiApplication::clipboard()->text()));
        return;
    }

    // Nick completion: only with the caret at the end of a line that is not empty.
    const QString line = InputLine->text();
    const int selectionStart = InputLine->hasSelectedText() ? InputLine->selectionStart() : InputLine->cursorPosition();
    if (m_profile.ProfileBool("NickCompletion") && !line.isEmpty() && selectionStart == line.size()) {
        bool isKey = true;
        CompletionKey kind = CompletionKey::Correct;
        switch (key) {
        case Qt::Key_Right:
        case Qt::Key_Tab:
            kind = CompletionKey::Complete;
            break;
        case Qt::Key_Period:
        case Qt::Key_Comma:
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space:
            break;
        case Qt::Key_Exclam:
        case Qt::Key_BraceLeft:
            isKey = noCtrlAlt;
            break;
        default:
            isKey = false;
        }
        if (isKey) {
            const TNickListModel *model = NickList;
            const int count = model ? model->Count() : 0;
            std::string completed;
            if (CompleteNick(fromQ(line), kind, count,
                             [model](int row) -> const std::string & { return model->At(row).Nick; },
                             TargetNick, completed))
                InputLine->setText(toQ(completed));
            InputLine->deselect();
            InputLine->setCursorPosition(InputLine->text().size());
            if (kind == CompletionKey::Complete) {
                consume(); // a completion never types a tab
                return;
            }
        }
    }

    if ((key == Qt::Key_Up || key == Qt::Key_Down) && InputLine->text() == InputLine->selectedText() &&
        !InputHistory.empty()) {
        const int count = static_cast<int>(InputHistory.size());
        if (key == Qt::Key_Up) {
            --HistoryIndex;
            if (HistoryIndex < 0 || HistoryIndex >= count)
                HistoryIndex = count - 1;
        } else {
            ++HistoryIndex;
            if (HistoryIndex >= count || HistoryIndex < 0)
                HistoryIndex = 0;
        }
        InputLine->setText(toQ(InputHistory[static_cast<size_t>(HistoryIndex)]));
        InputLine->selectAll();
        consume();
        return;
    }

    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        const std::string typed = fromQ(InputLine->text());
        const std::string trimmed = TrimInput(typed);
        if (trimmed.empty())
            return; // a blank line is not sent
        HistoryIndex = -1;
        InputHistory.push_back(trimmed);
        if (InputHistory.size() > InputHistoryMax)
            InputHistory.erase(InputHistory.begin());
        consume();
        QPointer<TMDIChild> self(this);
        SendInput(typed);
        if (self)
            InputLine->clear();
    }
}

void TMDIChild::InputLineKeyPress(QString &text)
{
    if (InputLine->text().isEmpty() && text.size() == 1 && text.at(0) >= QLatin1Char('a') &&
        text.at(0) <= QLatin1Char('z') && m_profile.ProfileBool("FirstCharUp"))
        text = text.toUpper();
    if (KeyHandled)
        text.clear();
}

void TMDIChild::InputLineEnter()
{
    // A selection made in the text view ends when the user comes back to the input line; the
    // view stays where it was scrolled to.
    if (!TextView->CaretAtEnd())
        TextView->ClearSelection();
}

void TMDIChild::InputPaste(const std::string &clip)
{
    const std::string prepared = PreparePasteText(clip);
    if (HasLineBreak(prepared)) {
        PasteMultiline(prepared);
        return;
    }
    // One line goes into the edit as it is (tabs included), without the line break after it.
    InputLine->insert(toQ(WithoutTrailingBreaks(clip)));
}

void TMDIChild::PasteMultiline(const std::string &text)
{
    TServerWindows &ui = m_ui;
    const ProfileSettings &profile = m_profile;
    QPointer<TMDIChild> self(this);
    // A copy: the window, and its hook with it, may go while the editor is open.
    const std::function<bool(std::string &)> editor = EditPasteText;
    std::string edited = text;
    if (!editor || !editor(edited) || !self)
        return;
    const std::vector<std::string> lines = SplitPastedLines(edited);

    BusyCursor busy;
    TRedrawGuard lock(ui);
    // Marked as a paste's: what still waits of it when the channel's window closes is taken back.
    TServerConnection::PastedLines pasted(m_connection);
    for (size_t i = 0; i < lines.size(); ++i) {
        if (TrimInput(lines[i]).empty())
            continue;
        SendInput(lines[i]);
        if (self)
            continue;
        // A line closed the window: the lines after it have nowhere to go.
        int left = 0;
        for (size_t j = i + 1; j < lines.size(); ++j)
            if (!TrimInput(lines[j]).empty())
                ++left;
        if (left > 0)
            ui.ShowStatus(profile.Lang(Text::PasteNotFinished, left), profile.NamedColor("Error"));
        return;
    }
}

void TMDIChild::SendInput(const std::string &text)
{
    // The route depends on the expanded text; the interpreter expands the text itself, so values
    // that variables insert stay values there (never split at ";;" or expanded again).
    std::string expanded = text;
    m_ui.ExpandVariables(expanded, 0);
    if (!expanded.empty() && expanded[0] == '/') {
        m_ui.ProcessCommand(CommandText::Own(text));
        return;
    }
    switch (Tag) {
    case wkStatus:
        m_ui.ProcessCommand("/" + CommandText::Own(text)); // plain text in the status window is a command
        break;
    case wkDccChat:
        m_ui.ProcessCommand("/DMSG " + CommandText::Literal(TargetNick) + " " + CommandText::Own(text));
        break;
    default:
        m_ui.ProcessCommand("/PRIVMSG " + CommandText::Literal(WindowName) + " " + CommandText::Own(text));
        break;
    }
}

void TMDIChild::MultilineButtonClick()
{
    QPointer<TMDIChild> self(this);
    PasteMultiline(fromQ(InputLine->text()));
    if (self)
        InputLine->clear();
}

void TMDIChild::DropNick(const std::string &nick)
{
    if (nick.empty())
        return;
    InputLine->setText(toQ(LineWithDroppedNick(fromQ(InputLine->text()), nick)));
    InputLine->deselect();
    InputLine->setCursorPosition(InputLine->text().size());
}

bool TMDIChild::InputLineDragDrop(QDropEvent *drop)
{
    const QMimeData *mime = drop->mimeData();
    if (!mime)
        return false;
    if (IsNickDrag(mime)) {
        drop->acceptProposedAction();
        DropNick(DraggedNick(mime));
        return true;
    }
    if (drop->source() == InputLine || !mime->hasText())
        return false; // a move inside the line, or no text: the line edit's own handling
    const std::string clip = fromQ(mime->text());
    const std::string prepared = PreparePasteText(clip);
    if (HasLineBreak(prepared)) {
        drop->setDropAction(Qt::CopyAction);
        drop->accept();
        // The editor opens after the drop has been answered, not inside it.
        TServerConnection &connection = m_connection;
        QTimer::singleShot(0, this, [this, &connection, prepared] {
            try {
                PasteMultiline(prepared);
            } catch (const std::exception &e) {
                ReportInputError(connection, e.what());
            } catch (...) {
                ReportInputError(connection, nullptr);
            }
        });
        return true;
    }
    if (!HasLineBreak(clip))
        return false; // one plain line: the line edit inserts it where it was dropped
    InputLine->deselect();
    InputLine->setCursorPosition(InputLine->cursorPositionAt(drop->position().toPoint()));
    InputLine->insert(toQ(WithoutTrailingBreaks(clip)));
    drop->setDropAction(Qt::CopyAction);
    drop->accept();
    return true;
}

bool TMDIChild::TextViewDragDrop(QDropEvent *drop)
{
    const QMimeData *mime = drop->mimeData();
    if (!IsNickDrag(mime))
        return FileDropEvent(drop); // files from outside, offered to the window's partner
    drop->acceptProposedAction();
    DropNick(DraggedNick(mime));
    return true;
}

QMenu *TMDIChild::CreateInputMenu()
{
    QMenu *menu = InputLine->createStandardContextMenu();
    for (QAction *action : menu->actions()) {
        const bool paste = action->objectName() == QLatin1String("edit-paste") ||
                           (action->objectName().isEmpty() && action->text().startsWith(QLineEdit::tr("&Paste")));
        if (!paste)
            continue;
        action->setObjectName(QStringLiteral("edit-paste"));
        // Its paste takes the same road as every other paste, after the menu has closed.
        action->disconnect(InputLine);
        TServerConnection &connection = m_connection;
        connect(
            action, &QAction::triggered, this,
            [this, &connection] {
                try {
                    if (!InputLine->isReadOnly())
                        InputPaste(fromQ(QGuiApplication::clipboard()->text()));
                } catch (const std::exception &e) {
                    ReportInputError(connection, e.what());
                } catch (...) {
                    ReportInputError(connection, nullptr);
                }
            },
            Qt::QueuedConnection);
    }
    return menu;
}
