// The built-in commands that act on the program itself: settings, the command list, name look-ups,
// sounds, pauses, clearing and printing chat windows, files and folders, ending the program.
#include "commands/builtins_program.h"
#include "chat/childwin.h"
#include "commands/commandhost.h"
#include "commands/commandtable.h"
#include "net/wsocket.h"
#include "platform/prompts.h"
#include "platform/shell.h"
#include "platform/sound.h"
#include "server/serverconnection.h"
#include "server/serverwindows.h"
#include "shared/ascii.h"
#include "shared/commirc.h"
#include "shared/paths.h"
#include "shared/textcodec.h"
#include "shared/texts.h"

#include <QDir>
#include <QEventLoop>
#include <QPrinter>
#include <QThread>
#include <QTimer>

#include <stdexcept>

void ProgramCommands::CmdSet(const CommandCall &call)
{
    SettingsStore *store = m_profile.Store();
    if (!store)
        return;
    // Written through at once: a crash loses nothing, and another instance sees the change.
    if (store->WriteString(call.Param(1), call.Param(2), call.Param(3)))
        m_profile.ReloadSettings();
    m_windows.ApplySettingsToAll();
}

void ProgramCommands::CmdToggle(const CommandCall &call)
{
    SettingsStore *store = m_profile.Store();
    if (!store)
        return;
    const bool value = store->ReadBool(call.Param(1), call.Param(2), false);
    if (store->WriteBool(call.Param(1), call.Param(2), !value))
        m_profile.ReloadSettings();
    m_windows.ApplySettingsToAll();
}

void ProgramCommands::CmdHelp(const CommandCall &call)
{
    if (!call.Param(1).empty())
        return;
    const TColor colour = m_profile.NamedColor("Text");
    m_windows.ShowStatus("The following commands are recognized by Tova:", colour);
    const std::vector<std::string> &list = m_host.CommandEntries();
    const std::vector<std::string> &help = m_host.CommandHelpTexts();
    for (size_t i = 0; i < list.size(); ++i) {
        const std::string &entry = list[i];
        m_windows.ShowStatus(TrimText(entry.substr(0, entry.find('>'))), colour);
        m_windows.ShowStatus("* " + (i < help.size() ? help[i] : std::string()), colour);
        m_windows.ShowStatus("", colour);
    }
}

void ProgramCommands::CmdDns(const CommandCall &call)
{
    const std::string host = call.Param(1);
    if (host.empty())
        throw std::runtime_error(m_profile.Lang(Text::NoHostToLookUp));
    // One socket per look-up; it goes when its answer has been shown.
    auto *lookup = new TWSocket(m_connection.Owner);
    const bool reverse = IsNumericAddress(host);
    QObject::connect(lookup, &TWSocket::OnDnsLookupDone, m_connection.Owner,
                     [this, lookup, reverse](int error) { DnsCommandDone(lookup, reverse, error); });
    if (reverse)
        lookup->ReverseDnsLookup(host);
    else
        lookup->DnsLookup(host);
}

void ProgramCommands::DnsCommandDone(TWSocket *lookup, bool reverse, int error)
{
    if (error == 0) {
        // The kind of look-up names the answer: an IPv6 address is an address too.
        const std::string result = lookup->DnsResult();
        m_windows.ShowStatus(m_profile.Lang(reverse ? Text::DnsHostName : Text::DnsAddress, result), m_profile.NamedColor("System"));
    } else {
        m_windows.ShowStatus(m_profile.Lang(Text::DnsFailed, WSocketErrorDesc(error)), m_profile.NamedColor("Error"));
    }
    lookup->deleteLater();
}

void ProgramCommands::CmdPlay(const CommandCall &call)
{
    const std::string file = call.Param(1);
    if (!PlaySoundFile(MakeFilePath(m_profile.GlobalFolder("MediaDir"), file)))
        m_windows.ShowStatus(m_profile.Lang(Text::CannotPlaySound, file), m_profile.NamedColor("Error"));
}

namespace {
ProgramPause &pauseFunction()
{
    static ProgramPause pause;
    return pause;
}
} // namespace

void SetProgramPause(ProgramPause pause)
{
    pauseFunction() = std::move(pause);
}

void ProgramCommands::CmdSleep(const CommandCall &call)
{
    long long milliseconds = 0;
    // Anything but a whole number of milliseconds up to a minute does nothing.
    if (!ParseDecimalInteger(call.Param(1), milliseconds) || milliseconds < 0 || milliseconds > 60000)
        return;
    if (const ProgramPause &pause = pauseFunction()) {
        pause(static_cast<unsigned long>(milliseconds));
        return;
    }
    // A server line's handler waits with everything else: a loop here would handle the lines after
    // it before it has ended.
    if (m_connection.InsideLineHandler()) {
        QThread::msleep(static_cast<unsigned long>(milliseconds));
        return;
    }
    // Otherwise the user waits (typing and clicks are held until the pause ends), but the program
    // does not: the socket is read, PINGs answered, timers run.
    QEventLoop pause;
    QTimer end;
    end.setTimerType(Qt::PreciseTimer);
    end.setSingleShot(true);
    QObject::connect(&end, &QTimer::timeout, &pause, &QEventLoop::quit);
    end.start(static_cast<int>(milliseconds));
    pause.exec(QEventLoop::ExcludeUserInputEvents);
}

void ProgramCommands::CmdClear(const CommandCall &call)
{
    const std::string name = call.Param(1).empty() ? call.CurrentWindow : call.Param(1);
    TMDIChild *window = nullptr;
    if (name.empty() || !m_windows.FindChatWindow(name, window, false) || !window)
        return;
    window->ClearText();
    window->PreloadedLines = 0;
    for (const std::string &line : TMDIChild::SessionStamp(m_profile, TMDIChild::Now()))
        window->AddLine(line, m_profile.NamedColor("System"), true, true);
}

void ProgramCommands::CmdExec(const CommandCall &call)
{
    // The file is opened as one name: double quotes around it are not part of it.
    std::string file = call.Param(1);
    if (file.size() >= 2 && file.front() == '"' && file.back() == '"')
        file = file.substr(1, file.size() - 2);
    if (!file.empty() && !OpenWithDefaultAction(file))
        m_windows.ShowStatus(m_profile.Lang(Text::CannotOpen, file), m_profile.NamedColor("Error"));
}

void ProgramCommands::CmdDownloads(const CommandCall &call)
{
    const std::string folder = MakeFilePath(m_profile.ProfileFolder("DownloadDir"), call.Param(1));
    QDir().mkpath(toQ(folder));
    if (!OpenWithDefaultAction(folder))
        m_windows.ShowStatus(m_profile.Lang(Text::CannotOpen, folder), m_profile.NamedColor("Error"));
}

void ProgramCommands::CmdLogfiles(const CommandCall &call)
{
    const std::string folder = m_profile.ProfileFolder("LogDir");
    const std::string name = call.Param(1);
    const std::string target = name.empty() ? folder : MakeFilePath(folder, name + ".txt");
    if (!OpenWithDefaultAction(target))
        m_windows.ShowStatus(m_profile.Lang(Text::CannotOpen, target), m_profile.NamedColor("Error"));
}

void ProgramCommands::CmdPrint(const CommandCall &call)
{
    const std::string name = call.Param(1);
    TMDIChild *window = nullptr;
    if (!m_windows.FindChatWindow(name, window, false) || !window) {
        m_windows.ShowStatus(m_profile.Lang(Text::NoSuchWindow, name), m_profile.NamedColor("Error"));
        return;
    }
    const std::unique_ptr<QPrinter> printer = m_host.MakePrinter();
    if (!printer) {
        m_windows.ShowStatus(m_profile.Lang(Text::NoPrinter, name), m_profile.NamedColor("Error"));
        return;
    }
    printer->setDocName(toQ(window->WindowName));
    window->PrintText(*printer);
}

void ProgramCommands::CmdAbort(const CommandCall &)
{
    m_host.CloseProgram();
}

void ProgramCommands::CmdBeep(const CommandCall &)
{
    m_windows.PlayBeepSound();
}
