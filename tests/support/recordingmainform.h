#pragma once
// A main window for chat-window tests: it records the command texts of the user's own and the
// protocol lines that the windows hand to it instead of running or sending them, and the tray
// balloons it would show; a test can put the application into the background and give it a
// visible tray icon.
#include "app/mainform.h"
#include "support/linetakingform.h"
#include "chat/childwin.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

class RecordingMainForm : public LineTakingForm
{
public:
    using LineTakingForm::LineTakingForm;

    // Command text that is all the user's own (typed text, menu hints, settings) is recorded;
    // command text that carries literal values (built by a handler from server text) runs through
    // the interpreter, so its protocol lines wait in the send queue.
    void ProcessCommand(const CommandText &command) override
    {
        if (command.allOwn(0, command.size()))
            Commands.push_back(command.text());
        else
            TMainForm::ProcessCommand(command);
    }
    // An empty line only asks to send what waits in the queue: not a line of its own.
    void SendLine(const std::string &line) override
    {
        if (!line.empty())
            SentLines.push_back(line);
    }
    bool ApplicationActive() const override { return Active ? *Active : TMainForm::ApplicationActive(); }
    bool TrayIconVisible() const override { return TrayVisible ? *TrayVisible : TMainForm::TrayIconVisible(); }
    void ShowBalloon(const std::string &title, const std::string &text) override
    {
        Balloons.emplace_back(title, text);
    }

    // The window of that name, created when missing.
    TMDIChild *Window(const std::string &name)
    {
        TMDIChild *window = nullptr;
        FindChatWindow(name, window, true);
        return window;
    }

    std::vector<std::string> Commands;
    std::vector<std::string> SentLines;
    std::vector<std::pair<std::string, std::string>> Balloons; // title, text
    std::optional<bool> Active;      // unset: the real application state
    std::optional<bool> TrayVisible; // unset: the real tray icon
};
