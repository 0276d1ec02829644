// The built-in commands that act on the program itself: settings, the command list, name look-ups,
// sounds, pauses, clearing and printing chat windows, files and folders, ending the program.
#include "app/mainform.h"
#include "chat/childwin.h"
#include "commands/commandtable.h"
#include "net/wsocket.h"
#include "platform/prompts.h"
#include "platform/shell.h"
#include "platform/sound.h"
#include "shared/commirc.h"
#include "shared/paths.h"
#include "shared/textcodec.h"

#include <QDateTime>
#include <QDir>
#include <QLocale>
#include <QPrinter>
#include <QPrinterInfo>
#include <QThread>

#include <stdexcept>

std::string TMainForm::ProfileFolder(const std::string &globalKey) const
{
    return Profile.ProfileFolder(globalKey);
}

void TMainForm::CmdSet(const CommandCall &call)
{
    if (!Settings)
        return;
    // Written through at once: a crash loses nothing, and another instance sees the change.
    if (Settings->WriteString(call.Param(1), call.Param(2), call.Param(3)))
        ReloadSettings();
    ApplySettingsToAll();
}

void TMainForm::CmdToggle(const CommandCall &call)
{
    if (!Settings)
        return;
    const bool value = Settings->ReadBool(call.Param(1), call.Param(2), false);
    if (Settings->WriteBool(call.Param(1), call.Param(2), !value))
        ReloadSettings();
    ApplySettingsToAll();
}

void TMainForm::CmdHelp(const CommandCall &call)
{
    if (!call.Param(1).empty())
        return;
    const TColor colour = NamedColor("Text");
    ShowStatus("The following commands are recognized by Tova:", colour);
    for (size_t i = 0; i < CommandList.size(); ++i) {
        const std::string &entry = CommandList[i];
        ShowStatus(TrimText(entry.substr(0, entry.find('>'))), colour);
        ShowStatus("* " + (i < CommandHelp.size() ? CommandHelp[i] : std::string()), colour);
        ShowStatus("", colour);
    }
}

void TMainForm::CmdDns(const CommandCall &call)
{
    const std::string host = call.Param(1);
    if (host.empty())
        throw std::runtime_error(Lang(400));
    // One socket per look-up; it goes when its answer has been shown.
    auto *lookup = new TWSocket(this);
    connect(lookup, &TWSocket::OnDnsLookupDone, this, [this, lookup](int error) { DnsCommandDone(lookup, error); });
    if (IsNumericAddress(host))
        lookup->ReverseDnsLookup(host);
    else
        lookup->DnsLookup(host);
}

void TMainForm::DnsCommandDone(TWSocket *lookup, int error)
{
    if (error == 0) {
        const std::string result = lookup->DnsResult();
        ShowStatus(Lang(IsNumericAddress(result) ? 99 : 100, result), NamedColor("System"));
    } else {
        ShowStatus(Lang(101, WSocketErrorDesc(error)), NamedColor("Error"));
    }
    lookup->deleteLater();
}

void TMainForm::CmdPlay(const CommandCall &call)
{
    const std::string file = call.Param(1);
    if (!PlaySoundFile(MakeFilePath(Profile.GlobalFolder("MediaDir"), file)))
        ShowStatus(Lang(27, file), NamedColor("Error"));
}

void TMainForm::CmdSleep(const CommandCall &call)
{
    long long milliseconds = 0;
    // Anything but a whole number of milliseconds up to a minute does nothing.
    if (!ParseDecimalInteger(call.Param(1), milliseconds) || milliseconds < 0 || milliseconds > 60000)
        return;
    QThread::msleep(static_cast<unsigned long>(milliseconds));
}

void TMainForm::CmdClear(const CommandCall &call)
{
    const std::string name = call.Param(1).empty() ? call.CurrentWindow : call.Param(1);
    TMDIChild *window = nullptr;
    if (name.empty() || !FindChatWindow(name, window, false) || !window)
        return;
    window->ClearText();
    window->PreloadedLines = 0;
    const QLocale locale = QLocale::system();
    const QDateTime now = QDateTime::currentDateTime();
    const TColor colour = NamedColor("System");
    window->AddLine(Lang(110, fromQ(locale.toString(now.date(), QLocale::ShortFormat)),
                         fromQ(locale.toString(now.time(), QLocale::ShortFormat))),
                    colour, true, true);
    window->AddLine("", colour, true, true);
}

void TMainForm::CmdExec(const CommandCall &call)
{
    // The file is opened as one name: double quotes around it are not part of it.
    std::string file = call.Param(1);
    if (file.size() >= 2 && file.front() == '"' && file.back() == '"')
        file = file.substr(1, file.size() - 2);
    if (!file.empty() && !OpenWithDefaultAction(file))
        ShowStatus(Lang(401, file), NamedColor("Error"));
}

void TMainForm::CmdDownloads(const CommandCall &call)
{
    const std::string folder = MakeFilePath(ProfileFolder("DownloadDir"), call.Param(1));
    QDir().mkpath(toQ(folder));
    if (!OpenWithDefaultAction(folder))
        ShowStatus(Lang(401, folder), NamedColor("Error"));
}

void TMainForm::CmdLogfiles(const CommandCall &call)
{
    const std::string folder = ProfileFolder("LogDir");
    const std::string name = call.Param(1);
    const std::string target = name.empty() ? folder : MakeFilePath(folder, name + ".txt");
    if (!OpenWithDefaultAction(target))
        ShowStatus(Lang(401, target), NamedColor("Error"));
}

std::unique_ptr<QPrinter> TMainForm::MakePrinter()
{
    if (QPrinterInfo::defaultPrinter().isNull())
        return nullptr;
    return std::make_unique<QPrinter>(QPrinterInfo::defaultPrinter());
}

void TMainForm::CmdPrint(const CommandCall &call)
{
    const std::string name = call.Param(1);
    TMDIChild *window = nullptr;
    if (!FindChatWindow(name, window, false) || !window) {
        ShowStatus(Lang(28, name), NamedColor("Error"));
        return;
    }
    const std::unique_ptr<QPrinter> printer = MakePrinter();
    if (!printer) {
        ShowStatus(Lang(402, name), NamedColor("Error"));
        return;
    }
    printer->setDocName(toQ(window->WindowName));
    window->PrintText(*printer);
}

void TMainForm::CmdAbort(const CommandCall &)
{
    close();
}

void TMainForm::CmdBeep(const CommandCall &)
{
    PlayBeepSound();
}
