#pragma once
// Plain routines of the login completion: the network description files and the nick-list colour
// entries seeded for a profile. They need no window.
#include <string>
#include <utility>
#include <vector>

// Whether a network name may name a file: not empty, only letters, digits, ".", "_" and "-", and
// no "..". Anything else (a "/", a blank, a control byte) falls back to the generic file.
bool IsSafeNetworkName(const std::string &name);

// The path of the description file of a network in dataDir (which ends in "/"): dataDir + name +
// ".ini", or, when only the letter case differs, the file that is there. "" when the name is not
// safe or no such file exists.
std::string FindNetworkFile(const std::string &dataDir, const std::string &name);

// Reads a network description file: the lines of its "[Modes]" section into modeNames and those of
// its "[Lists]" section into listModes, untrimmed. Lines before the first of these, other "[" lines,
// "#" lines and lines of only blanks and control bytes are skipped; CR LF and LF both end a line.
// Both lists are emptied first. false, with both lists empty, when the file cannot be read.
bool ReadNetworkFile(const std::string &path, std::vector<std::string> &modeNames,
                     std::vector<std::string> &listModes);

// The nick-list colour entries for the prefix symbols of a server, in the order they are decided
// (from the lowest rank to the highest), then "!!" for ignored members: key and value without the
// brackets the settings store adds, e.g. {"@", "0,$0000FF"}. Symbols that cannot be a settings key
// are left out; the others get the values they would have had with them.
std::vector<std::pair<std::string, std::string>> NickColourDefaults(const std::string &symbols);
