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
    };
    return table;
}
