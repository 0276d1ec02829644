#pragma once
// What the interpreter and the built-in commands need of the main window beyond the connection
// and its windows interface: the command table, the run of a built-in command, the tool windows'
// presence, the away menu item, the printer and the program's end. The main window implements it.
#include <memory>
#include <string>
#include <vector>

class ProfileSettings;
class QPrinter;
class TServerConnection;
class TServerWindows;
struct CommandCall;

class CommandHost
{
public:
    // The sorted command table, and the help text of the entry at the same index.
    virtual const std::vector<std::string> &CommandEntries() const = 0;
    virtual const std::vector<std::string> &CommandHelpTexts() const = 0;
    // Carries out a matched command that has no alias body: false when NAME has no built-in
    // behaviour, and the generic send takes it.
    virtual bool RunBuiltInCommand(const CommandCall &call) = 0;
    // Whether the channel list or the WHO window is open (the WHOIS dialog: TServerWindows).
    virtual bool ChannelListOpen() const = 0;
    virtual bool WhoWindowOpen() const = 0;
    // The away menu item's check mark.
    virtual void ShowAwayChecked(bool away) = 0;
    // The printer that /PRINT prints on: the default printer, nullptr when there is none.
    virtual std::unique_ptr<QPrinter> MakePrinter() = 0;
    // Closes the main window, which ends the program (/ABORT).
    virtual void CloseProgram() = 0;

protected:
    ~CommandHost() = default;
};

// What the interpreter and each set of built-in commands work on: the connection, its profile,
// its windows interface and the main window's side.
class CommandScope
{
public:
    CommandScope(TServerConnection &connection, CommandHost &host);
    CommandScope(const CommandScope &) = delete;
    CommandScope &operator=(const CommandScope &) = delete;

protected:
    ~CommandScope() = default;

    TServerConnection &m_connection;
    ProfileSettings &m_profile;
    TServerWindows &m_windows;
    CommandHost &m_host;
};
