#pragma once
// The built-in commands that act on the program itself: settings, the command list, name look-ups,
// sounds, pauses, clearing and printing chat windows, files and folders, ending the program.
#include "commands/commandhost.h"
#include "commands/commandtable.h"

#include <functional>

class TWSocket;

// How /SLEEP waits: the whole program stops for that many milliseconds. Tests replace it to see
// the wait asked for without waiting; an empty function restores it.
using ProgramPause = std::function<void(unsigned long milliseconds)>;
void SetProgramPause(ProgramPause pause);

class ProgramCommands : public CommandScope
{
public:
    using CommandScope::CommandScope;

    void CmdSet(const CommandCall &call);       // /SET section key value: written as typed
    void CmdToggle(const CommandCall &call);    // /TOGGLE section key: an on/off setting switched
    void CmdHelp(const CommandCall &call);      // /HELP: the command table in the status window
    void CmdDns(const CommandCall &call);       // /DNS host-or-address: the answer comes later
    void CmdPlay(const CommandCall &call);      // /PLAY file: from the media folder
    void CmdSleep(const CommandCall &call);     // /SLEEP milliseconds: the user waits, the socket is read
    void CmdClear(const CommandCall &call);     // /CLEAR [window]: empties a chat window
    void CmdExec(const CommandCall &call);      // /EXEC file: opened with its default program
    void CmdDownloads(const CommandCall &call); // /DOWNLOADS [nick]: the profile's download folder
    void CmdLogfiles(const CommandCall &call);  // /LOGFILES [window]: the log folder or a log file
    void CmdPrint(const CommandCall &call);     // /PRINT window: its text on the default printer
    void CmdAbort(const CommandCall &call);     // /ABORT: closes the program
    void CmdBeep(const CommandCall &call);      // /BEEP
    // Shows the answer of a /DNS look-up (reverse: of an address) and lets its socket go.
    void DnsCommandDone(TWSocket *lookup, bool reverse, int error);
};
