#pragma once
// Whether a name can be given to a new or renamed profile.
#include <string>

class ProfileSettings;

// The message that refuses name as a profile name, or "" when it can be used: an empty name, a
// name that the settings file cannot hold as a section and a key, a name of the file's own
// sections ("Global", "Servers", "Default", or one ending in ".op", ".ignore", ".colors"), and the
// name of another profile (ignoring case; except names the profile being renamed) are refused.
std::string ProfileNameProblem(const ProfileSettings &settings, const std::string &name, const std::string &except = {});
