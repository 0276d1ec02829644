#pragma once
// Safe paths from names that users, servers and peers supply; the desktop's special folders;
// a write test for folders. "/" is the path separator; a "\" inside a name is replaced like any
// other character that file names must not hold.
#include <cstddef>
#include <string>

// Folder numbers understood by GetShellFolder.
constexpr int CSIDL_PERSONAL = 5;       // documents
constexpr int CSIDL_APPDATA = 26;       // per-user configuration
constexpr int CSIDL_COMMON_APPDATA = 35; // shared data: the "share" folder beside the program's

// The longest file name (one path element) the file system takes, in bytes.
constexpr size_t MaxFileNameBytes = 255;

// The path of one of the folders above, without a trailing "/". false and an empty path for any
// other number or when the desktop names no such folder.
bool GetShellFolder(int csidl, std::string &path);

// The folder of the running program, ending in "/".
std::string ProgramFolder();

// Cleans a folder text and makes it end in "/": one double quote is dropped at each end; control
// bytes and < > \ ? * | : become "_"; "." and ".." elements and doubled "/" are dropped (not
// resolved: "a/../b" gives "a/b/"); a leading "./" becomes the program folder. "" gives "/".
std::string NormalizeFolder(const std::string &folder);

// The name part of a path: what follows its last "/" (the whole text when it has none).
std::string PathFileName(const std::string &path);

// The first n bytes of text, shortened further so that no UTF-8 sequence is cut in two.
std::string CutUtf8(const std::string &text, size_t n);

// A file name made safe to stand alone in a folder: one double quote dropped at each end, control
// bytes and < > / ? * | : \ replaced with "_", a name of only dots or blanks becomes "_", and a name
// longer than MaxFileNameBytes is cut, keeping its extension. "" stays "".
std::string SafeFileName(const std::string &name);

// NormalizeFolder(folder) + SafeFileName(name); an empty name gives the folder alone. The result
// always lies inside the folder.
std::string MakeFilePath(const std::string &folder, const std::string &name);

// Whether path names something strictly inside folder, judged on the texts with "." and ".."
// elements resolved (no links followed).
bool PathIsInside(const std::string &folder, const std::string &path);

// Whether a file can be created and deleted in the folder. Uses a scratch file "tovatestfile"
// followed by one or more "x" that does not exist yet, and never leaves it behind. A folder that
// does not exist gives false.
bool IsFolderWritable(const std::string &folder);
