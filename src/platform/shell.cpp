/*
 * Moves files to the desktop trash after asking once through Prompts, and opens files or URLs with
 * the desktop's default handler. DeleteFilesToRecycleBin trims and filters the paths, confirms,
 * makes sure the home trash exists, and sorts each file into moved or failed. Any failures are
 * then listed in one warning. UrlForTarget decides whether a target is a URL or a local file for
 * OpenWithDefaultAction.
 */
#include "platform/shell.h"

#include "platform/prompts.h"
#include "shared/paths.h"
#include "shared/textcodec.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUrl>

namespace {

std::string upToNul(const std::string &text)
{
    // Without a NUL, find gives npos and the whole string is kept; "a\0b" becomes "a".
    return text.substr(0, text.find('\0'));
}

// Qt's trash needs the per-user trash folder; when it cannot find one it moves the file into a
// "files" folder under the current folder instead. So the folder is made here first, and a file
// that still lands anywhere but in a trash folder is put back.
bool moveOneToTrash(const QString &file)
{
    QString inTrash;
    if (!QFile::moveToTrash(file, &inTrash))
        return false;
    // A relative location means the file went to the fallback folder rather than a trash.
    if (QDir::isAbsolutePath(inTrash))
        return true;
    const QFileInfo stray(inTrash);
    QFile::rename(inTrash, file);
    // The matching info file lies in the info folder beside the fallback files folder; it is
    // removed so that no record is left for a file that was put back.
    QFile::remove(stray.dir().filePath(QStringLiteral("../info/") + stray.fileName() + QStringLiteral(".trashinfo")));
    return false;
}

} // namespace

bool EnsureHomeTrash()
{
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (data.isEmpty())
        return false;
    const QString trash = data + QStringLiteral("/Trash");
    // Only a trash made here gets owner-only permissions; an existing one keeps its own.
    const bool existed = QFileInfo(trash).isDir();
    if (!QDir().mkpath(trash + QStringLiteral("/files")) || !QDir().mkpath(trash + QStringLiteral("/info")))
        return false;
    if (!existed)
        QFile::setPermissions(trash, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return QFileInfo(trash + QStringLiteral("/files")).isDir() && QFileInfo(trash + QStringLiteral("/info")).isDir();
}

TrashResult DeleteFilesToRecycleBin(const std::vector<std::string> &paths, Prompts &prompts)
{
    TrashResult result;
    std::vector<std::string> files;
    for (const std::string &path : paths) {
        std::string file = upToNul(path);
        if (!file.empty())
            files.push_back(file);
    }
    // With no usable path nothing is asked, and confirmed stays false.
    if (files.empty())
        return result;

    const std::string question = files.size() == 1
        ? "Move \"" + PathFileName(files[0]) + "\" to the trash?"
        : "Move these " + std::to_string(files.size()) + " files to the trash?";
    if (!prompts.AskYesNo("Move to Trash", question))
        return result;
    result.confirmed = true;

    // When the trash cannot be made, every file goes to failed and stays where it is.
    const bool trashReady = EnsureHomeTrash();
    for (const std::string &file : files) {
        if (trashReady && moveOneToTrash(toQ(file)))
            result.moved.push_back(file);
        else
            result.failed.push_back(file);
    }
    if (!result.failed.empty()) {
        std::string text = "Could not move to the trash (the files were left where they are):";
        for (const std::string &file : result.failed)
            text += "\n" + file;
        prompts.ShowMessage(Prompts::MessageKind::Warning, "Move to Trash", text);
    }
    return result;
}

QUrl UrlForTarget(const std::string &target)
{
    const QString text = toQ(target);
    // A scheme needs at least two characters before the colon, so a single letter followed by a
    // colon is not taken as a URL.
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]+:"));
    // An existing file whose name looks like a URL is still opened as a file.
    if (scheme.match(text).hasMatch() && !QFileInfo::exists(text)) {
        const QUrl url(text);
        if (url.isValid())
            return url;
    }
    // A relative path is resolved against the current folder.
    return QUrl::fromLocalFile(QFileInfo(text).absoluteFilePath());
}

bool OpenWithDefaultAction(const std::string &target)
{
    if (target.empty())
        return false;
    return QDesktopServices::openUrl(UrlForTarget(target));
}
