// The DCC commands: "/DCC SEND" (file masks, the zip step) and "/DCC CHAT".
#include "dcc/dccservice.h"

#include "chat/childwin.h"
#include "dcc/dccchatsession.h"
#include "commands/commandtable.h"
#include "dcc/dccsend.h"
#include "platform/prompts.h"
#include "server/serverconnection.h"
#include "server/serverwindows.h"
#include "shared/commirc.h"
#include "shared/paths.h"
#include "shared/textcodec.h"
#include "shared/texts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <cstdlib>
#include <stdexcept>

namespace {

// The extension with its dot ("" without one), in upper case.
std::string UpperExtension(const std::string &name)
{
    // The last dot counts: "a.tar.gz" gives ".GZ".
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : UpperCase(name.substr(dot));
}

bool InZipAlwaysList(const std::string &list, const std::string &extension)
{
    // A name without an extension is never in the list.
    if (extension.empty())
        return false;
    // The list is split at commas and each entry is trimmed. The extension keeps its dot, so an
    // entry matches only when written with it, as ".txt".
    std::string rest = list;
    while (!rest.empty()) {
        const std::string entry = TrimText(CutToken(rest, ','));
        if (!entry.empty() && SameText(entry, extension))
            return true;
    }
    return false;
}

// A folder of its own under the temporary folder for one zip, so two zips of the same name never
// meet; "" when it cannot be made.
std::string NewZipFolder(const std::string &tempDir)
{
    // mkdtemp makes the folder and puts its unique name in place of the Xs. tempDir must end with
    // a separator, as the name is appended to it.
    QByteArray pattern = QFile::encodeName(toQ(tempDir + "tova-zip-XXXXXX"));
    if (!mkdtemp(pattern.data()))
        return {};
    return fromQ(QFile::decodeName(pattern)) + "/";
}

} // namespace

void DccService::CmdDccSend(const CommandCall &call)
{
    const std::string nick = call.Param(1);
    std::vector<std::string> files{call.Param(2)};
    // Param(2) may be a file mask; after expansion files holds the names found.
    ExpandFileMasks(files);
    if (files.size() >= 2) {
        // Each file goes through its own "/DCC SEND". The name is passed as a literal part, so it
        // is never split or expanded.
        for (const std::string &file : files)
            Ui.ProcessCommand("/DCC SEND " + CommandText::Quoted(nick) + " " + CommandText::Literal(file));
        return;
    }
    const std::string file = files.empty() ? std::string() : files.front();
    const std::string name = PathFileName(file);

    // Files that are already .ZIP, and an empty name, are sent without zipping.
    if (UpperExtension(name) != ".ZIP" && !file.empty()) {
        const std::string mode = UpperCase(Profile.Read("ZipBeforeSend"));
        // "ALL" zips every file; the "ZipAlways" list zips by extension in any mode; "ASK" asks
        // only when neither applies.
        bool zip = mode == "ALL" || InZipAlwaysList(Profile.Read("ZipAlways"), UpperExtension(name));
        if (!zip && mode == "ASK")
            zip = Ui.prompts().AskYesNo(Profile.Lang(Text::ProgramName), Profile.Lang(Text::ZipBeforeSending, name));
        if (zip) {
            const std::string folder = NewZipFolder(Profile.Folders.TempDir);
            // Example: "notes.txt" becomes "<folder>notes.txt.ZIP". The nested send sees .ZIP and
            // does not zip it again.
            const std::string zipPath = folder + name + ".ZIP";
            if (folder.empty() || !ZipFile(file, zipPath)) {
                if (!folder.empty())
                    QDir().rmdir(toQ(folder));
                Ui.ShowStatus(Profile.Lang(Text::ZipFailed), Profile.NamedColor("Error"));
                return;
            }
            // The mark lets the nested send take the zip as its own at the erase further down.
            OwnZipFiles.insert(zipPath);
            Ui.ProcessCommand("/DCC SEND " + CommandText::Quoted(nick) + " " + CommandText::Literal(zipPath));
            // A zip that no send took (the command was changed by an alias, or failed) goes now.
            if (OwnZipFiles.erase(zipPath))
                TDccsend::RemoveOwnZip(zipPath);
            return;
        }
    }

    const QFileInfo info(toQ(file));
    QFile probe(toQ(file));
    // An empty name, anything that is not a regular file, or a file that cannot be opened ends the
    // command with an error. The reason is "no such file" when the file is missing, otherwise the
    // open error.
    if (file.empty() || !info.isFile() || !probe.open(QIODevice::ReadOnly))
        throw std::runtime_error(Profile.Lang(Text::CannotSendFile, file.empty() ? std::string("\"\"") : file,
                                      file.empty() || !info.exists() ? Profile.Lang(Text::NoSuchFile) : fromQ(probe.errorString())));
    const qint64 size = probe.size();
    probe.close();

    auto *send = new TDccsend(*this);
    if (OwnZipFiles.erase(file))
        send->OwnsFile = true;
    send->startsend(nick, file, std::to_string(size));
}

void DccService::CmdDccChat(const CommandCall &call)
{
    // The QPointer lets the check below see whether the window was deleted while the offer was
    // being made.
    QPointer<TMDIChild> window = DccChatWindow(call.Param(1));
    window->BeginDccChat(*this, call.Param(1)).Offer(call.Param(1));
    // A window outside the MDI area is shown and takes dropped files only from here.
    if (window && !window->IsMdiChild()) {
        TRedrawGuard lock(Ui);
        window->ShowWindow();
        window->RegisterDropTargets();
    }
}
