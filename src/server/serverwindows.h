#pragma once
// What the server connection needs from the windows, and nothing more: the protocol code
// (TServerConnection) changes its state and asks the display through these named calls; it never
// touches a widget. The main window implements them; a chat window is reached through its own
// named operations (AddLine, SetOffLine, the nick-list operations on its NickList, ...).
#include "commands/commandtext.h"
#include "shared/palette.h"

#include <string>
#include <vector>

class Prompts;
class TListing;
class TMDIChild;
class TWho;
class TWhoIsdlg;

class TServerWindows
{
public:
    // ---------------------------------------------------------------- status output
    virtual void ShowStatus(const std::string &text, TColor colour) = 0;
    // The same with the bytes outside the printable range written as escapes (traces).
    virtual void ShowStatusEscaped(const std::string &text, TColor colour) = 0;
    // A private message held back from its query window: shown in the status window even when
    // the line before it was the same, and never taken by a WHOIS capture.
    virtual void ShowHeldPrivate(const std::string &text, TColor colour) = 0;

    // ---------------------------------------------------------------- chat windows
    // Finds the chat window of that name; creates it when missing and create is set. True when it
    // existed already.
    virtual bool FindChatWindow(const std::string &name, TMDIChild *&window, bool create) = 0;
    virtual std::vector<TMDIChild *> ChatWindows() const = 0; // the open ones, in creation order
    // A new window that opens in the background: announced (a balloon and the beep) with the
    // other windows and highlights of its burst (TServerConnection::GatherAnnouncement).
    virtual void AnnounceNewWindow(const std::string &name) = 0;
    // Nested; bulk work on chat windows runs inside (TRedrawGuard below).
    virtual void LockRedraw() = 0;
    virtual void UnlockRedraw() = 0;
    virtual void ApplySettingsToAll() = 0;

    // ---------------------------------------------------------------- command text
    // Command text: the user's own parts and literal values kept apart (commands/commandtext.h).
    virtual void ProcessCommand(const CommandText &command) = 0;
    virtual bool ExpandVariables(std::string &text, int maxLen) = 0;

    // ---------------------------------------------------------------- questions
    virtual Prompts &prompts() = 0;
    virtual std::string QuestionCaption() const = 0; // the caption of a question box

    // ---------------------------------------------------------------- the frame
    // The stop button while a connection is wanted, the connect button otherwise.
    virtual void ShowConnectionWanted(bool wanted) = 0;
    virtual bool ConnectionWantedShown() const = 0;
    // Title, tray text and hint for the connection's state (logged in or not).
    virtual void UpdateConnectionTitle() = 0;
    virtual void UpdateConnectedControls() = 0; // controls that need a logged-in connection
    virtual void ShowLag(const std::string &text) = 0;
    virtual void ShowUserModes(const std::string &modes) = 0; // the own user-mode menu items
    virtual void StartAutoJoinTimer() = 0;                    // joins the channels in 100 ms
    virtual void StopAutoJoinTimer() = 0;
    virtual void StartStartUpTimer() = 0;                     // the start-up actions in 100 ms
    virtual void ResetToDisconnected() = 0;
    virtual bool ResettingToDisconnected() const = 0;

    // ---------------------------------------------------------------- the main timer's window side
    virtual void TickStatusHint() = 0; // the copy of the last status line expires
    // Moves the visible transfer button on while a transfer is active.
    virtual void StepTransferButtons() = 0;
    // Re-reads the settings file and re-applies it to every chat window when its modification time
    // changed (one file-status query); a file that has gone is written again from memory.
    virtual void CheckSettingsFile() = 0;
    virtual void ShowOnlineTime(const std::string &text) = 0;
    // While flashing, toggles the tray icon's border and asks the desktop once for attention;
    // otherwise takes the border off.
    virtual void FlashForActivity(bool flashing) = 0;
    // The notify button's caption and its menu: one item per online notify nick (sorted).
    virtual void ShowNotifyOnline(const std::vector<std::string> &nicks) = 0;

    // ---------------------------------------------------------------- tool windows
    // The channel list, the WHO window and the WHOIS dialog (src/tools). Each opener creates its
    // window hidden, owned by the main window, when none is open, and returns the open one; the
    // reply handlers fill it through its own named operations and show it at the end of the reply.
    virtual TListing &OpenChannelList() = 0;
    virtual TWho &OpenWhoWindow() = 0;
    // Also starts the capture of status lines into the dialog, in every case.
    virtual TWhoIsdlg &OpenWhoisDialog() = 0;
    virtual TWhoIsdlg *WhoisDialog() const = 0; // the open one, or nullptr
    virtual void EndWhoisCapture() = 0;         // status lines go to the status window again
    // A transient text in status-bar panel 2, cleared by the main timer after 15 ticks. A burst of
    // them (a LIST answer counting its rows) sets the panel once, when the event loop next runs.
    virtual void ShowStatusHint(const std::string &text) = 0;

    // ---------------------------------------------------------------- DCC and ident
    // A CTCP DCC request (args: the text after "DCC ") from nick at host; line is the whole server
    // line, held while the application is inactive and dispatched again on its activation.
    virtual void OnDccRequest(const std::string &line, const std::string &host, const std::string &nick,
                              const std::string &args) = 0;
    // Recounts the transfers and starts the queued sends that the limits allow (the login's end).
    virtual void UpdateTransfers() = 0;
    // The sends to nick end as aborted by the user (401: the nick is not there).
    virtual void AbortDccSendsTo(const std::string &nick) = 0;
    // The sends to nick follow the nick's change.
    virtual void RenameDccPeer(const std::string &nick, const std::string &newNick) = 0;
    // The ident server: started before each connect (when the profile wants it), stopped with
    // language text 34 when the connection ends, and at the end of the login when the profile's
    // "DisableAfterLogin" says so.
    virtual void StartIdentServer() = 0;
    virtual void StopIdentServer() = 0;
    virtual void IdentLoginComplete() = 0;

    // ---------------------------------------------------------------- application and tray
    virtual bool ApplicationActive() const = 0;
    virtual bool TrayIconVisible() const = 0;
    virtual void ShowBalloon(const std::string &title, const std::string &text) = 0;
    virtual void PlayBeepSound() = 0;

protected:
    ~TServerWindows() = default;
};

// Holds the redraw lock for its lifetime, so every path releases it.
class TRedrawGuard
{
public:
    explicit TRedrawGuard(TServerWindows &windows) : m_windows(windows) { m_windows.LockRedraw(); }
    ~TRedrawGuard() { m_windows.UnlockRedraw(); }
    TRedrawGuard(const TRedrawGuard &) = delete;
    TRedrawGuard &operator=(const TRedrawGuard &) = delete;

private:
    TServerWindows &m_windows;
};
