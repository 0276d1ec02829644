#pragma once
// Handing files to the desktop: the trash, and opening files, folders and links with the
// desktop's default application.
#include <string>
#include <vector>

class Prompts;
class QUrl;

struct TrashResult
{
    bool confirmed = false;           // the user answered Yes
    std::vector<std::string> moved;   // now in the trash
    std::vector<std::string> failed;  // left where they were
};

// Asks first (Yes/No) and then moves each file to the trash. Files that cannot be moved stay
// where they are and are listed in one warning message; nothing is ever deleted outright.
// An empty list asks nothing.
TrashResult DeleteFilesToRecycleBin(const std::vector<std::string> &paths, Prompts &prompts);

// Makes sure the per-user trash folder (with its "files" and "info" folders) exists; false when
// it cannot be made.
bool EnsureHomeTrash();

// The URL that opening target uses: a text with a scheme ("http:", "MAILTO:"...) that names no
// existing file is taken as a URL, anything else as a local path (relative to the current folder).
QUrl UrlForTarget(const std::string &target);
// Opens a file, a folder or a URL with the desktop's default application; false when the desktop
// reports failure.
bool OpenWithDefaultAction(const std::string &target);
