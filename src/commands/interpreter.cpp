// The command interpreter: chaining, variables, the command table, parameters, aliases, built-in
// commands, the generic send and raw lines.
#include "commands/interpreter.h"
#include "chat/childwin.h"
#include "commands/commandhost.h"
#include "commands/commandtable.h"
#include "commands/commandtext.h"
#include "net/wsocket.h"
#include "platform/prompts.h"
#include "server/serverconnection.h"
#include "server/serverwindows.h"
#include "shared/language.h"
#include "shared/textcodec.h"
#include "shared/texts.h"

#include <QDate>
#include <QDir>
#include <QLocale>
#include <QThread>
#include <QTime>
#include <exception>

namespace {

// Bounds that keep a command from running without end. Nesting counts every ProcessCommand that
// runs inside another one (alias bodies, the commands that built-in commands issue); passes count
// the rounds of the two loops that repeat until the text stays unchanged (variables, alias
// parameters); growth is how much longer than at the start such a loop may make the text.
constexpr size_t kMaxNesting = 32;
constexpr int kMaxPasses = 1000;
constexpr size_t kMaxGrowth = 64 * 1024;

// Ends the whole command text; the outermost ProcessCommand shows the message as an error line.
struct CommandStopped
{
    std::string message;
};

// The first word of a command text, to name it in a message.
std::string CommandWord(const CommandText &line)
{
    const std::string &text = line.text();
    const size_t start = text.find_first_not_of(' ');
    if (start == std::string::npos)
        return {};
    return text.substr(start, text.find(' ', start) - start);
}

// The system's time format without a time zone.
std::string TimeText()
{
    QString format = QLocale::system().timeFormat(QLocale::LongFormat);
    format.remove(QLatin1Char('t'));
    return QLocale::system().toString(QTime::currentTime(), format.trimmed()).toStdString();
}

std::string DateText()
{
    return QLocale::system().toString(QDate::currentDate(), QLocale::ShortFormat).toStdString();
}

// Replaces the first occurrence (ignoring case, made of the user's own bytes) of pattern by value.
// Returns false when the pattern does not occur.
bool ReplaceFirst(CommandText &text, const std::string &pattern, const CommandText &value)
{
    const size_t pos = text.findOwn(pattern, 0, true);
    if (pos == std::string::npos)
        return false;
    text.erase(pos, pattern.size());
    text.insert(pos, value);
    return true;
}

} // namespace

// The interpreter's steps, with access to the processor's state.
class CommandInterpreter
{
public:
    explicit CommandInterpreter(CommandProcessor &processor)
        : m_processor(processor), m_connection(processor.m_connection), m_profile(processor.m_profile),
          m_windows(processor.m_windows), m_host(processor.m_host)
    {
    }

    // One running ProcessCommand: remembers the event-loop level it runs at, so that a call made
    // from a dialog's event loop inside a command starts an outermost call of its own.
    class Frame
    {
    public:
        Frame(CommandProcessor &processor, const std::string &name) : m_frames(processor.m_frames)
        {
            if (m_frames.size() >= kMaxNesting)
                throw CommandStopped{processor.m_profile.Lang(Text::CommandsNestedTooDeeply, name)};
            m_frames.push_back(QThread::currentThread()->loopLevel());
        }
        ~Frame() { m_frames.pop_back(); }
        Frame(const Frame &) = delete;
        Frame &operator=(const Frame &) = delete;

    private:
        std::vector<int> &m_frames;
    };

    // Algorithms 1: chaining, then every part on its own.
    void Run(const CommandText &line, const std::string &name)
    {
        Frame frame(m_processor, name);
        CommandText rest = line;
        for (;;) {
            // Stored commands of a connection that has ended (during a /SLEEP, say) stop here.
            if (m_connection.StoredCommandsStale())
                return;
            const size_t split = rest.findOwn(";;");
            if (split == std::string::npos)
                break;
            RunPart(rest.mid(0, split));
            rest.erase(0, split + 2);
        }
        RunPart(rest);
    }

    bool Expand(CommandText &text, int maxLen)
    {
        const size_t limit = text.size() + kMaxGrowth;
        for (int pass = 0; pass < kMaxPasses; ++pass) {
            const CommandText before = text;
            ReplaceFirst(text, "\\001", "\x01");
            size_t start, end;
            if (FindVariable(text, start, end)) {
                const std::string name = text.text().substr(start + 2, end - start - 2);
                CommandText value = VariableValue(name);
                text.erase(start, end + 2 - start);
                if (maxLen > 0 && text.size() + value.size() > static_cast<size_t>(maxLen))
                    value.erase(static_cast<size_t>(maxLen) > text.size() ? static_cast<size_t>(maxLen) - text.size() : 0);
                text.insert(start, value);
            }
            if (text == before)
                return true;
            if (text.size() > limit)
                return false;
        }
        return false;
    }

private:
    // Algorithms 1, steps 2 to 4, for one part of a chained text.
    void RunPart(CommandText line)
    {
        CommandCall call;
        for (TMDIChild *window : m_windows.ChatWindows()) {
            if (!window->IsActiveForm())
                continue;
            call.CurrentWindow = window->WindowName;
            if (window->Kind() == wkChannel)
                call.CurrentChannel = window->WindowName;
        }

        const std::string word = CommandWord(line);
        if (!Expand(line, 0))
            throw CommandStopped{m_profile.Lang(Text::CommandKeepsGrowing, word)};

        if (line.ownAt(0, '/'))
            RunCommand(line, call);
        else if (m_connection.SendRaw(line.text()))
            m_connection.NoteWhoAsked(line.text()); // a WHO typed raw is asked for as /WHO is
    }

    // Algorithms 2: the lookup, then an alias, a built-in command or the generic send.
    void RunCommand(const CommandText &line, CommandCall &call)
    {
        const int index = FindCommandEntry(m_host.CommandEntries(), line);
        if (index < 0) {
            m_windows.ShowStatus(m_profile.Lang(Text::UnknownCommand, line.text()), m_profile.NamedColor("Error"));
            return;
        }
        const CommandEntry entry = ParseCommandEntry(m_host.CommandEntries()[static_cast<size_t>(index)]);
        call.Name = UpperCase(entry.Name);

        CommandText rest = line.mid(entry.Name.size());
        size_t skip = 0;
        while (skip < rest.size() && static_cast<unsigned char>(rest.text()[skip]) <= ' ' && !rest.isLiteral(skip))
            ++skip;
        rest.erase(0, skip);

        std::vector<CommandText> params;
        if (!CollectParameters(entry, rest, call, params))
            return; // abandoned: a prompt was cancelled or answered with nothing

        if (entry.IsAlias) {
            RunAlias(entry, call.Name, params);
            return;
        }
        for (const CommandText &p : params)
            call.Params.push_back(p.text());
        if (!m_host.RunBuiltInCommand(call))
            GenericSend(call);
    }

    // Algorithms 3: the parameters from the typed text, the active channel, the file dialog and
    // the input prompt. False when the command is abandoned.
    bool CollectParameters(const CommandEntry &entry, CommandText &rest, const CommandCall &call,
                           std::vector<CommandText> &params)
    {
        size_t next = 0;
        const size_t specCount = std::min(entry.Specs.size(), static_cast<size_t>(MaxCommandParameters));
        while ((next < specCount || !rest.empty()) && params.size() < static_cast<size_t>(MaxCommandParameters)) {
            const std::string spec = next < specCount ? entry.Specs[next] : std::string();
            if (next < specCount)
                ++next;
            const bool last = next >= specCount;
            const std::string kind = UpperCase(spec);
            const bool isChannel = kind == "CHANNEL";

            if (rest.empty()) {
                if (!spec.empty() && spec[0] == '[')
                    continue;
                if (kind == "FILE") {
                    // The dialog starts in the user's home folder: the current folder of a program
                    // started from the desktop (the program's own folder holds nothing to pick).
                    std::string path;
                    if (!MayAsk(call.Name, spec) || !m_windows.prompts().OpenFile(m_profile.Lang(Text::ChooseFile), fromQ(QDir::homePath()), "", path))
                        return false;
                    params.push_back(CommandText::Literal(path));
                    continue;
                }
                if (isChannel && !call.CurrentChannel.empty()) {
                    params.push_back(CommandText::Literal(call.CurrentChannel));
                    continue;
                }
                std::string answer;
                if (!MayAsk(call.Name, spec) || !AskParameter(call.Name, spec, answer) || TrimBlanks(answer).empty())
                    return false;
                params.push_back(CommandText::Own(answer));
                continue;
            }

            if (last) {
                CommandText value = rest;
                if (isChannel && !m_connection.IsChannelName(rest.text()))
                    value = "#" + value;
                params.push_back(value);
                rest.clear();
                continue;
            }

            if (isChannel && !m_connection.IsChannelName(rest.text())) {
                // The typed text begins with no channel: the active channel fills this spec and the
                // typed text goes to the following ones.
                if (!call.CurrentChannel.empty()) {
                    params.push_back(CommandText::Literal(call.CurrentChannel));
                } else {
                    std::string answer;
                    if (!MayAsk(call.Name, spec) || !AskParameter(call.Name, spec, answer))
                        return false;
                    params.push_back(CommandText::Own(answer));
                }
                continue;
            }
            params.push_back(CutCommandToken(rest));
        }
        return true;
    }

    // Whether a missing parameter may be asked for. Command text that a server line's handler runs
    // (at the event-loop level of the line) asks nothing: the missing parameter is an error line
    // and the command is dropped. A command typed in a dialog that the handler opened may ask.
    bool MayAsk(const std::string &name, const std::string &spec)
    {
        if (!m_connection.InsideLineHandler())
            return true;
        m_windows.ShowStatus(m_profile.Lang(Text::ParameterMissing, name, spec), m_profile.NamedColor("Error"));
        return false;
    }

    bool AskParameter(const std::string &name, const std::string &spec, std::string &answer)
    {
        answer.clear();
        // The perform list's question closes when its connection ends.
        return m_connection.AskForStoredCommands(m_profile.Lang(Text::ParameterFor, name), m_profile.Lang(Text::EnterParameter, spec), answer);
    }

    // Algorithms 3, step 5: the parameters replace their placeholders until nothing changes, and the
    // result is processed as a command text of its own.
    void RunAlias(const CommandEntry &entry, const std::string &name, const std::vector<CommandText> &params)
    {
        CommandText text = CommandText::Own(entry.Body);
        const size_t limit = text.size() + kMaxGrowth;
        bool settled = false;
        for (int pass = 0; pass < kMaxPasses && !settled; ++pass) {
            const CommandText before = text;
            for (size_t i = 0; i < params.size(); ++i)
                ReplaceFirst(text, "%%" + std::to_string(i + 1) + "%%", params[i]);
            settled = text == before;
            if (text.size() > limit)
                break;
        }
        if (!settled)
            throw CommandStopped{m_profile.Lang(Text::CommandKeepsGrowing, name)};
        Run(text, name);
    }

    // Algorithms 5: NAME without its "/" and each parameter, each followed by a blank.
    void GenericSend(const CommandCall &call)
    {
        std::string line = call.Name.substr(call.Name.empty() ? 0 : 1) + " ";
        for (const std::string &p : call.Params)
            line += p + " ";
        m_connection.SendRaw(line);
    }

    // Algorithms 4, step 3: the first "%%" of the user's own and the next one after it, with only
    // the user's own bytes between them. start is the first "%" of the pair, end the first "%" of
    // the closing pair.
    static bool FindVariable(const CommandText &text, size_t &start, size_t &end)
    {
        start = text.findOwn("%%");
        while (start != std::string::npos) {
            end = text.findOwn("%%", start + 2);
            if (end == std::string::npos)
                return false;
            if (text.allOwn(start, end - start))
                return true;
            start = end; // data between them: a variable can only begin at the closing pair
        }
        return false;
    }

    // Algorithms 4, step 4. Values that the program knows are data (the nick the server gave, the
    // host's names, the time); a profile setting is the user's own text and is expanded further.
    CommandText VariableValue(const std::string &name) const
    {
        const std::string key = UpperCase(name);
        if (key == "TIME")
            return CommandText::Literal(TimeText());
        if (key == "DATE")
            return CommandText::Literal(DateText());
        if (key == "LOCALIP")
            return CommandText::Literal(m_connection.LocalAddress);
        if (key == "LOCALHOST")
            return CommandText::Literal(TWSocket::LocalHostName());
        if (key == "PROFILE")
            return CommandText::Literal(m_profile.Name);
        if (key == "IDLETIME")
            return CommandText::Literal(std::to_string(static_cast<long long>(m_connection.IdleSeconds)));
        if (key == "NICKNAME")
            return CommandText::Literal(m_connection.CurrentNick);
        if (key == "PROGNAME")
            return CommandText::Literal("Tovarel Version 5.10");
        return CommandText::Own(m_profile.Read(name));
    }

    CommandProcessor &m_processor;
    TServerConnection &m_connection;
    ProfileSettings &m_profile;
    TServerWindows &m_windows;
    CommandHost &m_host;
};

CommandScope::CommandScope(TServerConnection &connection, CommandHost &host)
    : m_connection(connection), m_profile(connection.Profile), m_windows(connection.Ui), m_host(host)
{
}

void CommandProcessor::ProcessCommand(const CommandText &command)
{
    CommandInterpreter interpreter(*this);
    const int loopLevel = QThread::currentThread()->loopLevel();
    const bool outermost = m_frames.empty() || m_frames.back() != loopLevel;
    if (!outermost) {
        interpreter.Run(command, CommandWord(command));
        return;
    }
    try {
        interpreter.Run(command, CommandWord(command));
    } catch (const CommandStopped &stopped) {
        m_windows.ShowStatus(stopped.message, m_profile.NamedColor("Error"));
    } catch (const std::exception &error) {
        ReportError(error.what());
    } catch (...) {
        ReportError(m_profile.Lang(Text::UnexpectedCommandError));
    }
}

void CommandProcessor::ReportError(const std::string &text)
{
    // The user's stored commands (the perform list) run with nobody watching for a message box.
    if (m_connection.RunningStoredCommands())
        m_windows.ShowStatus(text, m_profile.NamedColor("Error"));
    else
        m_windows.prompts().ShowMessage(Prompts::MessageKind::Error, m_profile.Lang(Text::ErrorCaption), text);
}

bool CommandProcessor::ExpandVariables(std::string &text, int maxLen)
{
    CommandText command = CommandText::Own(text);
    const bool finished = CommandInterpreter(*this).Expand(command, maxLen);
    text = command.text();
    return finished;
}

void CommandProcessor::ReplaceVariable(std::string &text, const std::string &pattern, const std::string &value, int maxLen)
{
    const size_t pos = CommandText::Own(text).findOwn(pattern, 0, true);
    if (pos == std::string::npos)
        return;
    text.erase(pos, pattern.size());
    std::string inserted = value;
    if (maxLen > 0 && text.size() + inserted.size() > static_cast<size_t>(maxLen))
        inserted.resize(static_cast<size_t>(maxLen) > text.size() ? static_cast<size_t>(maxLen) - text.size() : 0);
    text.insert(pos, inserted);
}

void CommandProcessor::AddBuiltIn(const std::string &name, BuiltInCommand run)
{
    m_builtIns[name] = std::move(run);
}

bool CommandProcessor::RunBuiltIn(const CommandCall &call) const
{
    const auto it = m_builtIns.find(call.Name);
    if (it == m_builtIns.end())
        return false;
    it->second(call);
    return true;
}
