// The table of built-in commands.
#include "app/mainform.h"

const std::map<std::string, TMainForm::BuiltInCommand> &TMainForm::BuiltInCommands()
{
    // NAME in upper case, as the command table writes it, and the method that carries it out.
    // A command table entry without a row here takes the generic send (NAME and its parameters
    // go to the server). Each built-in command adds its row when it is written.
    static const std::map<std::string, BuiltInCommand> table{
        // connection commands (server/connection.cpp)
        {"/CONNECTPROFILE", &TMainForm::CmdConnectProfile},
        {"/QUIT", &TMainForm::CmdQuit},
        // conversation and channel commands (builtins_conversation.cpp)
        {"/PRIVMSG", &TMainForm::CmdPrivmsg},
        {"/NOTICE", &TMainForm::CmdNotice},
        {"/ME", &TMainForm::CmdMe},
        {"/DMSG", &TMainForm::CmdDmsg},
        {"/QUERY", &TMainForm::CmdQuery},
        {"/ALL", &TMainForm::CmdAll},
        {"/ECHO", &TMainForm::CmdEcho},
        {"/PING", &TMainForm::CmdPing},
        {"/SOUND", &TMainForm::CmdSound},
        {"/WHOIS", &TMainForm::CmdWhois},
        {"/WHO", &TMainForm::CmdWho},
        {"/LIST", &TMainForm::CmdList},
        {"/USERHOST", &TMainForm::CmdUserhost},
        {"/KICK", &TMainForm::CmdKick},
        {"/BAN", &TMainForm::CmdChannelListMode},
        {"/INVITATION", &TMainForm::CmdChannelListMode},
        {"/EXCEPTION", &TMainForm::CmdChannelListMode},
        {"/KICKBAN", &TMainForm::CmdKickBan},
        {"/PART", &TMainForm::CmdPart},
        {"/AWAY", &TMainForm::CmdAway},
        {"/NOTIFY", &TMainForm::CmdNotify},
        {"/UNNOTIFY", &TMainForm::CmdUnnotify},
        {"/IGNORE", &TMainForm::CmdIgnore},
        // tool windows (app/mainform_tools.cpp)
        {"/ABOUT", &TMainForm::CmdAbout},
        // program commands (builtins_program.cpp)
        {"/SET", &TMainForm::CmdSet},
        {"/TOGGLE", &TMainForm::CmdToggle},
        {"/HELP", &TMainForm::CmdHelp},
        {"/DNS", &TMainForm::CmdDns},
        {"/PLAY", &TMainForm::CmdPlay},
        {"/SLEEP", &TMainForm::CmdSleep},
        {"/CLEAR", &TMainForm::CmdClear},
        {"/EXEC", &TMainForm::CmdExec},
        {"/DOWNLOADS", &TMainForm::CmdDownloads},
        {"/LOGFILES", &TMainForm::CmdLogfiles},
        {"/PRINT", &TMainForm::CmdPrint},
        {"/ABORT", &TMainForm::CmdAbort},
        {"/BEEP", &TMainForm::CmdBeep},
        // options, profiles and the wizard (settings/settingscommands.cpp)
        {"/PREFERENCES", &TMainForm::CmdPreferences},
        {"/PROFILES", &TMainForm::CmdProfiles},
        {"/NEW", &TMainForm::CmdNew},
        // DCC commands (builtins_dcc.cpp)
        {"/DCC SEND", &TMainForm::CmdDccSend},
        {"/DCC CHAT", &TMainForm::CmdDccChat},
    };
    return table;
}
