#pragma once
// What a chat window needs of the main window's frame, and nothing more: the MDI area it lives in,
// the window bar that holds its button, the registry it enters and leaves, and the frame's share of
// the settings that the status window applies. The main window implements it; the connection's
// state, the texts and settings, and the status lines come from the connection
// (server/serverconnection.h, server/serverwindows.h).
#include <QFontMetrics>
#include <string>

class QKeyEvent;
class QMdiArea;
class QWidget;
class TMDIChild;

class ChatHost
{
public:
    // ---------------------------------------------------------------- the registry
    // Every chat window enters the registry when it is made and leaves it when it goes.
    virtual void RegisterChatWindow(TMDIChild *window) = 0;
    virtual void UnregisterChatWindow(TMDIChild *window) = 0;
    // A window of the registry changed its name or began to close.
    virtual void ChatWindowChanged(TMDIChild *window) = 0;

    // ---------------------------------------------------------------- the frame
    virtual QMdiArea &ChatWindowArea() const = 0; // where the chat windows' subwindows live
    // Appends a chat window's switch panel at the end of the window bar.
    virtual void AddSwitchPanel(QWidget *panel) = 0;
    virtual QWidget *SwitchPanelAt(int position) const = 0; // 0-based, nullptr when absent
    // The main window's font, which the window bar's buttons are measured in.
    virtual QFontMetrics FrameFontMetrics() const = 0;
    virtual void RepaintFrame() = 0; // after a window was minimised
    // Whether the key is the shortcut of an item of the main menu (the chat window lets it pass).
    virtual bool IsMenuShortcut(const QKeyEvent &key) const = 0;
    // The first click on a window-bar button ends the start-up flash, for this run and the next.
    virtual void EndStartUpFlash() = 0;

    // ---------------------------------------------------------------- settings of the frame
    // The nick lists' look (1, 2 or 4, from the profile's "UserlistStyle"), read when the
    // settings are applied, so that painting a row reads no setting.
    virtual unsigned char NickListStyle() const = 0;
    // The status window's share of applying the settings: the nick lists' style, the status
    // caption, the favourites button and the tool, status and mode bars.
    virtual void ApplyFrameSettings() = 0;

protected:
    ~ChatHost() = default;
};
