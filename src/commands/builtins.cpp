// The table of built-in commands.
#include "app/mainform.h"
#include "dcc/dccservice.h"

namespace {

// Calls a command method through its own class: a method of the connection base class is called
// on that base, so no pointer to a base-class member is ever taken as a pointer to a main-window
// member (the sanitizer rightly refuses such calls).
template <auto Method> void Run(TMainForm &form, const CommandCall &call)
{
    (form.*Method)(call);
}

} // namespace

const std::map<std::string, TMainForm::BuiltInCommand> &TMainForm::BuiltInCommands()
{
    // NAME in upper case, as the command table writes it, and the method that carries it out.
    // A command table entry without a row here takes the generic send (NAME and its parameters
    // go to the server). Each built-in command adds its row when it is written.
    static const std::map<std::string, BuiltInCommand> table{
        // connection commands (server/connection.cpp)
        {"/CONNECTPROFILE", &Run<&TMainForm::CmdConnectProfile>},
        {"/QUIT", &Run<&TMainForm::CmdQuit>},
        // conversation and channel commands (builtins_conversation.cpp)
        {"/PRIVMSG", &Run<&TMainForm::CmdPrivmsg>},
        {"/NOTICE", &Run<&TMainForm::CmdNotice>},
        {"/ME", &Run<&TMainForm::CmdMe>},
        {"/DMSG", &Run<&TMainForm::CmdDmsg>},
        {"/QUERY", &Run<&TMainForm::CmdQuery>},
        {"/ALL", &Run<&TMainForm::CmdAll>},
        {"/ECHO", &Run<&TMainForm::CmdEcho>},
        {"/PING", &Run<&TMainForm::CmdPing>},
        {"/SOUND", &Run<&TMainForm::CmdSound>},
        {"/WHOIS", &Run<&TMainForm::CmdWhois>},
        {"/WHO", &Run<&TMainForm::CmdWho>},
        {"/LIST", &Run<&TMainForm::CmdList>},
        {"/USERHOST", &Run<&TMainForm::CmdUserhost>},
        {"/KICK", &Run<&TMainForm::CmdKick>},
        {"/BAN", &Run<&TMainForm::CmdChannelListMode>},
        {"/INVITATION", &Run<&TMainForm::CmdChannelListMode>},
        {"/EXCEPTION", &Run<&TMainForm::CmdChannelListMode>},
        {"/KICKBAN", &Run<&TMainForm::CmdKickBan>},
        {"/PART", &Run<&TMainForm::CmdPart>},
        {"/AWAY", &Run<&TMainForm::CmdAway>},
        {"/NOTIFY", &Run<&TMainForm::CmdNotify>},
        {"/UNNOTIFY", &Run<&TMainForm::CmdUnnotify>},
        {"/IGNORE", &Run<&TMainForm::CmdIgnore>},
        // tool windows (app/mainform_tools.cpp)
        {"/ABOUT", &Run<&TMainForm::CmdAbout>},
        // program commands (builtins_program.cpp)
        {"/SET", &Run<&TMainForm::CmdSet>},
        {"/TOGGLE", &Run<&TMainForm::CmdToggle>},
        {"/HELP", &Run<&TMainForm::CmdHelp>},
        {"/DNS", &Run<&TMainForm::CmdDns>},
        {"/PLAY", &Run<&TMainForm::CmdPlay>},
        {"/SLEEP", &Run<&TMainForm::CmdSleep>},
        {"/CLEAR", &Run<&TMainForm::CmdClear>},
        {"/EXEC", &Run<&TMainForm::CmdExec>},
        {"/DOWNLOADS", &Run<&TMainForm::CmdDownloads>},
        {"/LOGFILES", &Run<&TMainForm::CmdLogfiles>},
        {"/PRINT", &Run<&TMainForm::CmdPrint>},
        {"/ABORT", &Run<&TMainForm::CmdAbort>},
        {"/BEEP", &Run<&TMainForm::CmdBeep>},
        // options, profiles and the wizard (app/mainform_settings.cpp)
        {"/PREFERENCES", &Run<&TMainForm::CmdPreferences>},
        {"/PROFILES", &Run<&TMainForm::CmdProfiles>},
        {"/NEW", &Run<&TMainForm::CmdNew>},
        // DCC commands (dcc/dcccommands.cpp)
        {"/DCC SEND", [](TMainForm &form, const CommandCall &call) { form.Dcc->CmdDccSend(call); }},
        {"/DCC CHAT", [](TMainForm &form, const CommandCall &call) { form.Dcc->CmdDccChat(call); }},
    };
    return table;
}
