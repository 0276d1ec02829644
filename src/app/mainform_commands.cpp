// The main window's side of the command interpreter: it owns the interpreter and the built-in
// commands of commands/, fills the table of built-in commands (those of commands/ and of the
// other owners), and gives commands/ what it needs of the window (commands/commandhost.h).
#include "app/mainform.h"

#include "dcc/dccservice.h"
#include "tools/listwindows.h"

#include <QAction>
#include <QPrinter>
#include <QPrinterInfo>
#include <utility>

void TMainForm::SetUpCommands()
{
    TServerConnection &connection = Connection;
    Commands = std::make_unique<CommandProcessor>(connection, *this);
    ConversationBuiltIns = std::make_unique<ConversationCommands>(connection, *this);
    ProgramBuiltIns = std::make_unique<ProgramCommands>(connection, *this);
    ConversationCommands &conversation = *ConversationBuiltIns;
    ProgramCommands &program = *ProgramBuiltIns;

    // NAME in upper case, as the command table writes it, and what carries it out. A command
    // table entry without a row here takes the generic send (NAME and its parameters go to the
    // server).
    const std::pair<const char *, CommandProcessor::BuiltInCommand> table[] = {
        // connection commands (server/connection.cpp)
        {"/CONNECTPROFILE", BuiltInCall(connection, &TServerConnection::CmdConnectProfile)},
        {"/QUIT", BuiltInCall(connection, &TServerConnection::CmdQuit)},
        // conversation and channel commands (commands/builtins_conversation.cpp)
        {"/PRIVMSG", BuiltInCall(conversation, &ConversationCommands::CmdPrivmsg)},
        {"/NOTICE", BuiltInCall(conversation, &ConversationCommands::CmdNotice)},
        {"/ME", BuiltInCall(conversation, &ConversationCommands::CmdMe)},
        {"/DMSG", BuiltInCall(conversation, &ConversationCommands::CmdDmsg)},
        {"/QUERY", BuiltInCall(conversation, &ConversationCommands::CmdQuery)},
        {"/ALL", BuiltInCall(conversation, &ConversationCommands::CmdAll)},
        {"/ECHO", BuiltInCall(conversation, &ConversationCommands::CmdEcho)},
        {"/PING", BuiltInCall(conversation, &ConversationCommands::CmdPing)},
        {"/SOUND", BuiltInCall(conversation, &ConversationCommands::CmdSound)},
        {"/WHOIS", BuiltInCall(conversation, &ConversationCommands::CmdWhois)},
        {"/WHO", BuiltInCall(conversation, &ConversationCommands::CmdWho)},
        {"/LIST", BuiltInCall(conversation, &ConversationCommands::CmdList)},
        {"/USERHOST", BuiltInCall(conversation, &ConversationCommands::CmdUserhost)},
        {"/KICK", BuiltInCall(conversation, &ConversationCommands::CmdKick)},
        {"/BAN", BuiltInCall(conversation, &ConversationCommands::CmdChannelListMode)},
        {"/INVITATION", BuiltInCall(conversation, &ConversationCommands::CmdChannelListMode)},
        {"/EXCEPTION", BuiltInCall(conversation, &ConversationCommands::CmdChannelListMode)},
        {"/KICKBAN", BuiltInCall(conversation, &ConversationCommands::CmdKickBan)},
        {"/PART", BuiltInCall(conversation, &ConversationCommands::CmdPart)},
        {"/AWAY", BuiltInCall(conversation, &ConversationCommands::CmdAway)},
        {"/NOTIFY", BuiltInCall(conversation, &ConversationCommands::CmdNotify)},
        {"/UNNOTIFY", BuiltInCall(conversation, &ConversationCommands::CmdUnnotify)},
        {"/IGNORE", BuiltInCall(conversation, &ConversationCommands::CmdIgnore)},
        // tool windows (app/mainform_tools.cpp)
        {"/ABOUT", BuiltInCall(*this, &TMainForm::CmdAbout)},
        // program commands (commands/builtins_program.cpp)
        {"/SET", BuiltInCall(program, &ProgramCommands::CmdSet)},
        {"/TOGGLE", BuiltInCall(program, &ProgramCommands::CmdToggle)},
        {"/HELP", BuiltInCall(program, &ProgramCommands::CmdHelp)},
        {"/DNS", BuiltInCall(program, &ProgramCommands::CmdDns)},
        {"/PLAY", BuiltInCall(program, &ProgramCommands::CmdPlay)},
        {"/SLEEP", BuiltInCall(program, &ProgramCommands::CmdSleep)},
        {"/CLEAR", BuiltInCall(program, &ProgramCommands::CmdClear)},
        {"/EXEC", BuiltInCall(program, &ProgramCommands::CmdExec)},
        {"/DOWNLOADS", BuiltInCall(program, &ProgramCommands::CmdDownloads)},
        {"/LOGFILES", BuiltInCall(program, &ProgramCommands::CmdLogfiles)},
        {"/PRINT", BuiltInCall(program, &ProgramCommands::CmdPrint)},
        {"/ABORT", BuiltInCall(program, &ProgramCommands::CmdAbort)},
        {"/BEEP", BuiltInCall(program, &ProgramCommands::CmdBeep)},
        // options, profiles and the wizard (app/mainform_settings.cpp)
        {"/PREFERENCES", BuiltInCall(*this, &TMainForm::CmdPreferences)},
        {"/PROFILES", BuiltInCall(*this, &TMainForm::CmdProfiles)},
        {"/NEW", BuiltInCall(*this, &TMainForm::CmdNew)},
        // DCC commands (dcc/dcccommands.cpp): the DCC service is made later, at start-up
        {"/DCC SEND", [this](const CommandCall &call) { Dcc->CmdDccSend(call); }},
        {"/DCC CHAT", [this](const CommandCall &call) { Dcc->CmdDccChat(call); }},
    };
    for (const auto &[name, run] : table)
        Commands->AddBuiltIn(name, run);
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
