/*
 * Turns folder texts and names from outside into paths that stay within a chosen folder, finds the
 * program's folder and the desktop folders, and tests whether a folder takes new files.
 * MakeFilePath chains NormalizeFolder and SafeFileName, then checks the joined path with
 * PathIsInside and falls back to "_" in the folder. NormalizeFolder and SafeFileName share the
 * quote and byte cleaning helpers. ProgramFolder feeds both GetShellFolder and the leading "./"
 * case of NormalizeFolder.
 */
#include "shared/paths.h"

#include "shared/textcodec.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cstring>

namespace {

void dropOuterQuotes(std::string &text)
{
    // At most one quote is dropped at each end; a text that is a lone quote becomes empty.
    if (!text.empty() && text.front() == '"')
        text.erase(0, 1);
    if (!text.empty() && text.back() == '"')
        text.pop_back();
}

void replaceBytes(std::string &text, const char *forbidden)
{
    for (char &c : text) {
        // The unsigned cast keeps UTF-8 bytes (0x80 and above) from counting as control bytes; the
        // < 32 test also catches NUL.
        if (static_cast<unsigned char>(c) < 32 || std::strchr(forbidden, c))
            c = '_';
    }
}

// Erases count characters at each occurrence of pattern until none is left.
bool eraseAll(std::string &text, const std::string &pattern, size_t count)
{
    bool changed = false;
    // Each search restarts at the beginning, so an occurrence formed by an erase is found too.
    // Erasing fewer bytes than the pattern holds keeps its last "/": "a/../b/" becomes "a/b/".
    for (size_t pos = text.find(pattern); pos != std::string::npos; pos = text.find(pattern)) {
        text.erase(pos, count);
        changed = true;
    }
    return changed;
}

bool isContinuationByte(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

bool onlyDotsOrBlanks(const std::string &name)
{
    return !name.empty() && name.find_first_not_of(". ") == std::string::npos;
}

} // namespace

bool GetShellFolder(int csidl, std::string &path)
{
    path.clear();
    QString folder;
    switch (csidl) {
    case CSIDL_PERSONAL:
        folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        break;
    case CSIDL_APPDATA:
        folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
        break;
    case CSIDL_COMMON_APPDATA:
        // ProgramFolder ends in "/", so "../share" names a sibling folder: "/usr/bin/" gives
        // "/usr/share" after cleanPath.
        folder = QDir::cleanPath(toQ(ProgramFolder()) + QStringLiteral("../share"));
        break;
    default:
        return false;
    }
    path = fromQ(folder);
    return !path.empty();
}

std::string ProgramFolder()
{
    QString dir;
    if (QCoreApplication::instance())
        dir = QCoreApplication::applicationDirPath();
    else
        dir = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().section(QLatin1Char('/'), 0, -2);
    std::string folder = fromQ(dir);
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    return folder;
}

std::string NormalizeFolder(const std::string &input)
{
    std::string text = input;
    dropOuterQuotes(text);
    replaceBytes(text, "<>\\?*|:");
    // The closing "/" comes first so that a trailing "/.." or "/." is dropped like any other.
    if (!text.empty() && text.back() != '/')
        text += '/';
    // Dropping one kind of element can form another ("a/.//../b"): repeat until nothing changes.
    bool changed = true;
    while (changed) {
        changed = eraseAll(text, "/../", 3);
        if (text.compare(0, 3, "../") == 0) {
            text.erase(0, 3);
            changed = true;
        }
        changed = eraseAll(text, "/./", 2) || changed;
        changed = eraseAll(text, "//", 1) || changed;
    }
    if (text.compare(0, 2, "./") == 0)
        text = ProgramFolder() + text.substr(2);
    if (text.empty() || text.back() != '/')
        text += '/';
    return text;
}

std::string PathFileName(const std::string &path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string CutUtf8(const std::string &text, size_t n)
{
    if (text.size() <= n)
        return text;
    // When text[n] continues a sequence, n steps back to that sequence's lead byte and the whole
    // character is left out: "a" + C3 A9 cut at 2 gives "a".
    while (n > 0 && isContinuationByte(text[n]))
        --n;
    return text.substr(0, n);
}

std::string SafeFileName(const std::string &input)
{
    std::string name = input;
    dropOuterQuotes(name);
    replaceBytes(name, "<>/?*|:\\");
    if (name.empty())
        return name;
    // Measured as the file system will store it: bytes that are not UTF-8 are taken as Latin-1.
    name = fromQ(toQ(name));
    if (name.size() > MaxFileNameBytes) {
        const size_t dot = name.rfind('.');
        const size_t extSize = dot == std::string::npos ? 0 : name.size() - dot;
        // The extension, dot included, is kept when the name does not start with the dot and the
        // extension takes at most half the limit. A 300-byte name ending in ".txt" keeps ".txt",
        // and the rest is cut to 251 bytes or fewer.
        if (dot != std::string::npos && dot > 0 && extSize <= MaxFileNameBytes / 2)
            name = CutUtf8(name.substr(0, dot), MaxFileNameBytes - extSize) + name.substr(dot);
        else
            name = CutUtf8(name, MaxFileNameBytes);
    }
    // This runs after cutting, so a result of "." or ".." also becomes "_".
    if (onlyDotsOrBlanks(name))
        name = "_";
    return name;
}

std::string MakeFilePath(const std::string &folder, const std::string &name)
{
    const std::string dir = NormalizeFolder(folder);
    const std::string file = SafeFileName(name);
    if (file.empty())
        return dir;
    const std::string path = dir + file;
    // A joined path that fails the check is replaced by "_" in the folder.
    return PathIsInside(dir, path) ? path : dir + "_";
}

bool PathIsInside(const std::string &folder, const std::string &path)
{
    QString dir = QDir::cleanPath(toQ(folder));
    const QString target = QDir::cleanPath(toQ(path));
    if (dir.isEmpty() || target.isEmpty())
        return false;
    if (!dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    // The appended "/" keeps "/a/bc" from counting as inside "/a/b", and the size test keeps the
    // folder itself from counting.
    return target.size() > dir.size() && target.startsWith(dir);
}

bool IsFolderWritable(const std::string &folder)
{
    const std::string dir = NormalizeFolder(folder);
    if (!QFileInfo(toQ(dir)).isDir())
        return false;
    std::string name = "tovatestfile";
    auto taken = [&dir](const std::string &candidate) {
        const QFileInfo info(toQ(dir + candidate));
        // exists() follows links and is false for a link whose target is missing, so isSymLink is
        // needed to catch such names.
        return info.exists() || info.isSymLink();
    };
    do {
        name += 'x';
    } while (taken(name) && name.size() < MaxFileNameBytes);
    if (taken(name))
        return false;
    // NewOnly: a file that appears meanwhile is never opened, and so never deleted.
    QFile scratch(toQ(dir + name));
    if (!scratch.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return false;
    scratch.close();
    // A folder that allows creating a file but not deleting it also gives false.
    return scratch.remove();
}
