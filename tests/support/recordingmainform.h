#pragma once
// A main window for chat-window tests: it records the command texts and protocol lines that the
// windows hand to it instead of running or sending them.
#include "app/mainform.h"
#include "chat/childwin.h"

#include <string>
#include <vector>

class RecordingMainForm : public TMainForm
{
public:
    using TMainForm::TMainForm;

    void ProcessCommand(const std::string &command) override { Commands.push_back(command); }
    void SendLine(const std::string &line) override { SentLines.push_back(line); }

    // The window of that name, created when missing.
    TMDIChild *Window(const std::string &name)
    {
        TMDIChild *window = nullptr;
        FindChatWindow(name, window, true);
        return window;
    }

    std::vector<std::string> Commands;
    std::vector<std::string> SentLines;
};
