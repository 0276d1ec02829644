// The registry of chat windows and the status output.
#include "app/mainform.h"
#include "chat/childwin.h"
#include "platform/sound.h"
#include "shared/commirc.h"
#include "shared/textcodec.h"
#include "shared/texts.h"
#include "tools/whoisdlg.h"

#include <QAction>
#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QStatusBar>
#include <QToolButton>

// Windows that began to close stay registered until they unregister, so they are filtered out
// here. WindowsWalked grows by the whole list's length on each call, and firstOpen adds one for
// each window it checks.
std::vector<TMDIChild *> TMainForm::ChatWindows() const
{
    std::vector<TMDIChild *> result;
    result.reserve(m_chatWindows.size());
    WindowsWalked += m_chatWindows.size();
    for (TMDIChild *child : m_chatWindows)
        if (!child->IsClosing())
            result.push_back(child);
    return result;
}

// The list keeps creation order, which firstOpen walks, so the earliest open window of a name is
// the one it finds.
void TMainForm::RegisterChatWindow(TMDIChild *window)
{
    m_chatWindows.push_back(window);
    IndexChatWindow(window, true);
}

void TMainForm::UnregisterChatWindow(TMDIChild *window)
{
    // The window is unindexed while it is still in the list: its key goes, and if it was the first
    // of its name, that place passes to the next open window of the name.
    IndexChatWindow(window, false);
    std::erase(m_chatWindows, window);
}

void TMainForm::ChatWindowChanged(TMDIChild *window)
{
    // Re-keys the window under its current name, or takes it out of the index once it is closing.
    IndexChatWindow(window, true);
}

// Keeps two maps in step. m_chatWindowKeys holds the upper-cased name each indexed window was
// counted under. m_chatWindowIndex holds, for each name, how many open windows share it and which
// of them came first. Example: queries "Bob" then "BOB" give the key "BOB" a count of 2, with the
// "Bob" window first; when it closes, the count falls to 1 and firstOpen finds "BOB".
void TMainForm::IndexChatWindow(TMDIChild *window, bool registered)
{
    const auto counted = m_chatWindowKeys.find(window);
    const bool open = registered && !window->IsClosing();
    const std::string key = open ? UpperCase(window->WindowName) : std::string();
    // Nothing changes when the window is already counted under the same key and is still open.
    if (counted != m_chatWindowKeys.end() && open && counted->second == key)
        return;
    // The first open window of a name in creation order; only asked when several share it.
    auto firstOpen = [this](const std::string &name) -> TMDIChild * {
        for (TMDIChild *child : m_chatWindows) {
            ++WindowsWalked;
            if (const auto kept = m_chatWindowKeys.find(child);
                !child->IsClosing() && kept != m_chatWindowKeys.end() && kept->second == name)
                return child;
        }
        return nullptr;
    };
    // A window counted before leaves its old key: the count falls and the entry goes at zero. If
    // this window was first, the next open one takes its place; this window is skipped because its
    // key was erased just above.
    if (counted != m_chatWindowKeys.end()) {
        const std::string oldKey = std::move(counted->second);
        m_chatWindowKeys.erase(counted);
        const auto entry = m_chatWindowIndex.find(oldKey);
        if (entry != m_chatWindowIndex.end()) {
            if (--entry->second.count == 0)
                m_chatWindowIndex.erase(entry);
            else if (entry->second.first == window)
                entry->second.first = firstOpen(oldKey);
        }
    }
    // A closing or unregistered window stays out of both maps.
    if (!open)
        return;
    m_chatWindowKeys[window] = key;
    NamedWindows &entry = m_chatWindowIndex[key];
    // The window is first only when it is alone under its key. Otherwise firstOpen picks the
    // earliest created window of that key, so one renamed into a name already in use does not push
    // an older window aside.
    entry.first = ++entry.count == 1 ? window : firstOpen(key);
}

bool TMainForm::FindChatWindow(const std::string &wanted, TMDIChild *&window, bool create)
{
    window = nullptr;
    std::string name = wanted;
    // A name that ends in a bell character followed by 'o' loses those two characters before the
    // lookup.
    if (name.size() >= 2 && name[name.size() - 2] == '\a' && name.back() == 'o')
        name.resize(name.size() - 2);

    // An empty name is never looked up; any other name is matched case-blind through the
    // upper-cased index.
    const auto found = name.empty() ? m_chatWindowIndex.end() : m_chatWindowIndex.find(UpperCase(name));
    if (found != m_chatWindowIndex.end() && found->second.first) {
        window = found->second.first;
        return true;
    }

    // Window names become widget titles and settings keys.
    if (!create || Connection.DisconnectRequested == 1 || !IsPlainName(name))
        return false;

    auto *child = new TMDIChild(Connection, *this);
    // The name picks the kind of window: a channel name, a leading '!' for a DCC chat, "STATUS" in
    // any case, and a query otherwise.
    if (Connection.IsChannelName(name))
        child->InitChannel(name);
    else if (name[0] == '!')
        child->InitDccChat(name);
    else if (UpperCase(name) == "STATUS")
        child->InitStatus();
    else
        child->InitQuery(name);
    window = child;
    if (!Connection.TakeNewWindowAnnouncement(child))
        AnnounceNewWindow(name);
    // False even when a window was made, since true means only that an existing one was found;
    // callers that need a window check it, as AddStatusLine does.
    return false;
}

void TMainForm::AnnounceNewWindow(const std::string &name)
{
    // Nothing is announced while the program has focus or is still starting up.
    if (ApplicationActive() || m_startingUp)
        return;
    Connection.GatherAnnouncement(AnnouncementBurst::NewWindow, Profile.Lang(Text::ProgramName),
                                  Profile.Lang(Text::NewWindow, name));
}

void TMainForm::ShowStatus(const std::string &text, TColor colour)
{
    // While a WHOIS capture runs, status lines go to the dialog instead, up to
    // MaxWhoisCaptureLines lines and until the deadline passes.
    if (WhoisCapture && WhoisSink) {
        if (WhoisCaptureLines < MaxWhoisCaptureLines && !WhoisCaptureDeadline.hasExpired()) {
            ++WhoisCaptureLines;
            WhoisSink(StripFormatCodes(text));
            return;
        }
        // The answer's end has not come: the dialog shows what it has, and the status window
        // takes the lines again.
        WhoisCapture = false;
        if (WhoIsdlg)
            WhoIsdlg->ShowAnswer();
    }
    // A line equal to the last one added is dropped, so a repeat shows once; ShowHeldPrivate calls
    // AddStatusLine directly and is not filtered.
    if (text == LastStatusText)
        return;
    AddStatusLine(text, colour);
}

void TMainForm::ShowHeldPrivate(const std::string &text, TColor colour)
{
    AddStatusLine(text, colour);
}

void TMainForm::AddStatusLine(const std::string &text, TColor colour)
{
    LastStatusText = text;
    if (StatusPanels[2])
        StatusPanels[2]->setText(toQ(" " + StripFormatCodes(text)));
    // The panel's text is cleared once TickStatusHint has counted these 15 main-timer ticks down.
    StatusHintTicks = 15;
    TMDIChild *status = nullptr;
    // With create set, the status window is made here when it is missing.
    FindChatWindow("Status", status, true);
    if (!status)
        return; // no window may be created now (a quit or a new connection is under way)
    status->AddLine(text, colour, true, true);
    UpdateStatusCaption();
}

void TMainForm::ShowStatusEscaped(const std::string &text, TColor colour)
{
    std::string copy;
    copy.reserve(text.size());
    // Control bytes and every byte from 128 up become a backslash and three decimal digits, and a
    // backslash is doubled so the escapes cannot be confused with the text. Example: a tab (9)
    // becomes \009 and byte 233 becomes \233; buf holds the backslash, three digits and the
    // terminator.
    for (unsigned char c : text) {
        if (c < 32 || c >= 128) {
            char buf[5];
            std::snprintf(buf, sizeof buf, "\\%03u", static_cast<unsigned>(c));
            copy += buf;
        } else if (c == '\\') {
            copy += "\\\\";
        } else {
            copy += static_cast<char>(c);
        }
    }
    ShowStatus(copy, colour);
}

void TMainForm::UpdateStatusCaption()
{
    TMDIChild *status = nullptr;
    FindChatWindow("Status", status, true);
    if (!status)
        return;
    // "Default" is the name ResetToDisconnected sets, so the caption reads not connected then, and
    // also while no nick is known.
    if (Profile.Name != "Default" && !Connection.CurrentNick.empty())
        status->SetServerName(Profile.Lang(Text::ServerNameAndNick, Profile.Name, Connection.CurrentNick));
    else
        status->SetServerName(Profile.Lang(Text::NotConnected));
}

// ---------------------------------------------------------------- the chat windows' frame

void TMainForm::EndStartUpFlash()
{
    if (!StartUpFlash)
        return;
    if (Settings) {
        // Written to the store so that the next run starts without the flash; the profile is
        // reloaded to read the new value.
        Settings->WriteBool("Global", "StartUpFlash", false);
        Profile.ReloadSettings();
    }
    StartUpFlash = false;
}

void TMainForm::ApplyFrameSettings()
{
    const std::string style = Profile.Read("UserlistStyle");
    // "COLPREF" gives 2, "NOCOLPREF" gives 4, and any other value, empty included, gives 1.
    UserlistStyle = style == "COLPREF" ? 2 : style == "NOCOLPREF" ? 4 : 1;
    UpdateStatusCaption();
    if (Favoritesbutton) {
        const size_t count = SplitCommaText(Profile.Read("Favorites")).size();
        Favoritesbutton->setText(toQ(Profile.Lang(Text::FavoritesButton, static_cast<int>(count))));
    }
    const bool showToolBar = Profile.GlobalBool("ShowToolBar");
    if (ToolbarPanel)
        ToolbarPanel->setVisible(showToolBar);
    if (ToolbarItem)
        ToolbarItem->setChecked(showToolBar);
    const bool showStatusBar = Profile.GlobalBool("ShowStatusBar");
    // isVisibleTo compares with the bar's state relative to the main window, so a hidden main
    // window does not make the bar look hidden.
    if (statusBar()->isVisibleTo(this) != showStatusBar)
        statusBar()->setVisible(showStatusBar);
    if (StatusBarItem)
        StatusBarItem->setChecked(showStatusBar);
    if (ModeBarItem)
        ModeBarItem->setChecked(Profile.ProfileBool("ShowModeWindow"));
}

// Qt paints only from the event loop and merges the updates of a bulk change into one paint, so
// the lock holds nothing back while it is taken: it only counts, and its release repaints the
// area once. (Switching the area's updates off and on walks every widget of every chat window,
// which made each new window cost more the more windows were open.)
void TMainForm::LockRedraw()
{
    ++RedrawLockCount;
}

void TMainForm::UnlockRedraw()
{
    // An unlock without a matching lock is ignored and the count reset to zero, so it never goes
    // negative.
    if (RedrawLockCount <= 0) {
        RedrawLockCount = 0;
        return;
    }
    // Only the release of the outermost lock repaints the area.
    if (--RedrawLockCount == 0 && MdiArea)
        MdiArea->viewport()->update();
}

void TMainForm::ApplySettingsToAll()
{
    const std::vector<TMDIChild *> windows = ChatWindows();
    // ChatWindows returns its own vector, so windows that register or unregister during
    // ApplySettings do not disturb the loop. The windows are walked newest first, each under its
    // own redraw lock.
    for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
        RedrawGuard guard(this);
        (*it)->ApplySettings();
    }
}
