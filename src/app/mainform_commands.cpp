// The main window's side of the command interpreter: it owns the interpreter and the built-in
// commands of commands/, adds the built-ins of the other owners to the table, and gives
// commands/ what it needs of the window (commands/commandhost.h).
#include "app/mainform.h"

#include "dcc/dccservice.h"
#include "tools/listwindows.h"

#include <QAction>
#include <QPrinter>
#include <QPrinterInfo>

void TMainForm::SetUpCommands()
{
    TServerConnection &connection = *this;
    Commands = std::make_unique<CommandProcessor>(connection, *this);
    ConversationBuiltIns = std::make_unique<ConversationCommands>(connection, *this);
    ProgramBuiltIns = std::make_unique<ProgramCommands>(connection, *this);
    ConversationBuiltIns->AddTo(*Commands);
    ProgramBuiltIns->AddTo(*Commands);
    // connection commands (server/connection.cpp)
    Commands->AddBuiltIn("/CONNECTPROFILE", [&connection](const CommandCall &call) { connection.CmdConnectProfile(call); });
    Commands->AddBuiltIn("/QUIT", [&connection](const CommandCall &call) { connection.CmdQuit(call); });
    // tool windows (app/mainform_tools.cpp)
    Commands->AddBuiltIn("/ABOUT", [this](const CommandCall &call) { CmdAbout(call); });
    // options, profiles and the wizard (settings/settingscommands.cpp)
    Commands->AddBuiltIn("/PREFERENCES", [this](const CommandCall &call) { CmdPreferences(call); });
    Commands->AddBuiltIn("/PROFILES", [this](const CommandCall &call) { CmdProfiles(call); });
    Commands->AddBuiltIn("/NEW", [this](const CommandCall &call) { CmdNew(call); });
    // DCC commands (dcc/dcccommands.cpp); the DCC service is made later, at start-up
    Commands->AddBuiltIn("/DCC SEND", [this](const CommandCall &call) { Dcc->CmdDccSend(call); });
    Commands->AddBuiltIn("/DCC CHAT", [this](const CommandCall &call) { Dcc->CmdDccChat(call); });
}

void TMainForm::ProcessCommand(const CommandText &command)
{
    Commands->ProcessCommand(command);
}

bool TMainForm::ExpandVariables(std::string &text, int maxLen)
{
    return Commands->ExpandVariables(text, maxLen);
}

bool TMainForm::RunBuiltInCommand(const CommandCall &call)
{
    return Commands->RunBuiltIn(call);
}

bool TMainForm::ChannelListOpen() const
{
    return !Listing.isNull();
}

bool TMainForm::WhoWindowOpen() const
{
    return !Who.isNull();
}

void TMainForm::ShowAwayChecked(bool away)
{
    if (AwayItem)
        AwayItem->setChecked(away);
}

std::unique_ptr<QPrinter> TMainForm::MakePrinter()
{
    if (QPrinterInfo::defaultPrinter().isNull())
        return nullptr;
    return std::make_unique<QPrinter>(QPrinterInfo::defaultPrinter());
}

void TMainForm::CloseProgram()
{
    close();
}
