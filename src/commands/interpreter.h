#pragma once
// The command interpreter of one connection: chaining, variables, the command table, parameters,
// aliases, the table of built-in commands, the generic send and raw lines. The main window owns
// it and forwards its ProcessCommand and ExpandVariables to it.
#include "commands/commandhost.h"
#include "commands/commandtable.h"
#include "commands/commandtext.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

class CommandProcessor : public CommandScope
{
public:
    using CommandScope::CommandScope;

    // Carries out one line of command text: its parts of the user's own (typed text, menu and
    // button hints, aliases, the perform list, settings: CommandText::Own, or a string literal of
    // the program) are split at ";;", their variables expanded; then a command of the table or,
    // without a leading "/", a raw protocol line for the send queue. Values from outside (server,
    // peer, file) go in as literal parts: ProcessCommand("/JOIN " + CommandText::Literal(channel)).
    // Literal parts reach the server byte for byte: never split at ";;", never expanded, never cut
    // into parameters. See commands/commandtext.h.
    // Re-entrant. An error raised inside ends the whole text; the outermost call (also one entered
    // from a dialog's event loop) shows it and returns, so no exception leaves this function. It
    // shows it in a message box, or in the status window for the user's stored commands
    // (TServerConnection::StoredCommands).
    void ProcessCommand(const CommandText &command);
    // Replaces "\001" by the byte 1 and every %%NAME%% by its value (the program's variables, else
    // the profile setting NAME), pass after pass until nothing changes. maxLen > 0 cuts inserted
    // values so the text grows to at most maxLen bytes. False when the text kept changing (a
    // variable that holds itself): the loop stopped at its bound and text is left as it was then.
    bool ExpandVariables(std::string &text, int maxLen);
    // Replaces the first occurrence of pattern (found ignoring case) by value, cut as above.
    static void ReplaceVariable(std::string &text, const std::string &pattern, const std::string &value,
                                int maxLen);

    // ---------------------------------------------------------------- built-in commands
    // A command table entry without an alias body runs the built-in of its NAME (in upper case, as
    // the command table writes it, such as "/DCC SEND"); without a row here it takes the generic
    // send (NAME and its parameters go to the server). The main window adds the rows.
    using BuiltInCommand = std::function<void(const CommandCall &call)>;
    void AddBuiltIn(const std::string &name, BuiltInCommand run);
    const std::map<std::string, BuiltInCommand> &BuiltIns() const { return m_builtIns; }
    // Runs the built-in of call.Name; false when there is none.
    bool RunBuiltIn(const CommandCall &call) const;

private:
    friend class CommandInterpreter;
    void ReportError(const std::string &text);
    std::map<std::string, BuiltInCommand> m_builtIns;
    std::vector<int> m_frames; // event-loop level of each running ProcessCommand, innermost last
};

// The built-in command that calls method on commands, which outlives the table.
template <class Commands>
CommandProcessor::BuiltInCommand BuiltInCall(Commands &commands, void (Commands::*method)(const CommandCall &))
{
    return [&commands, method](const CommandCall &call) { (commands.*method)(call); };
}
