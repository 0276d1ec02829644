#pragma once
// The command interpreter of one connection: chaining, variables, the command table, parameters,
// aliases, the table of built-in commands, the generic send and raw lines. The main window owns
// it and forwards its ProcessCommand and ExpandVariables to it.
#include "commands/commandtable.h"
#include "commands/commandtext.h"

#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <utility>
#include <vector>

class CommandHost;
class ProfileSettings;
class TServerConnection;
class TServerWindows;

class CommandProcessor
{
public:
    CommandProcessor(TServerConnection &connection, CommandHost &host);
    CommandProcessor(const CommandProcessor &) = delete;
    CommandProcessor &operator=(const CommandProcessor &) = delete;

    // Carries out one line of command text: its parts of the user's own (typed text, menu and
    // button hints, aliases, the perform list, settings: CommandText::Own, or a string literal of
    // the program) are split at ";;", their variables expanded; then a command of the table or,
    // without a leading "/", a raw protocol line for the send queue. Values from outside (server,
    // peer, file) go in as literal parts: ProcessCommand("/JOIN " + CommandText::Literal(channel)).
    // Literal parts reach the server byte for byte: never split at ";;", never expanded, never cut
    // into parameters. See commands/commandtext.h.
    // Re-entrant. An error raised inside ends the whole text; the outermost call (also one entered
    // from a dialog's event loop) shows it and returns, so no exception leaves this function.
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
    // send (NAME and its parameters go to the server). Each owner adds the rows of its commands.
    using BuiltInCommand = std::function<void(const CommandCall &call)>;
    void AddBuiltIn(const std::string &name, BuiltInCommand run);
    // Rows of NAME and the method of commands that carries it out.
    template <class Commands>
    void AddBuiltIns(Commands &commands,
                     std::initializer_list<std::pair<const char *, void (Commands::*)(const CommandCall &)>> rows)
    {
        for (const auto &[name, method] : rows)
            AddBuiltIn(name, [&commands, method](const CommandCall &call) { (commands.*method)(call); });
    }
    const std::map<std::string, BuiltInCommand> &BuiltIns() const { return m_builtIns; }
    // Runs the built-in of call.Name; false when there is none.
    bool RunBuiltIn(const CommandCall &call) const;

private:
    friend class CommandInterpreter;
    TServerConnection &m_connection;
    ProfileSettings &m_profile;
    TServerWindows &m_windows;
    CommandHost &m_host;
    std::map<std::string, BuiltInCommand> m_builtIns;
    std::vector<int> m_frames; // event-loop level of each running ProcessCommand, innermost last
};
