#include "settings/profilename.h"

#include "app/mainform.h"
#include "shared/commirc.h"
#include "shared/settingsstore.h"

namespace {

bool EndsWithIgnoringCase(const std::string &text, const std::string &end)
{
    return text.size() >= end.size() && SameText(text.substr(text.size() - end.size()), end);
}

} // namespace

std::string ProfileNameProblem(const TMainForm &main, const std::string &name, const std::string &except)
{
    if (name.empty())
        return main.Lang(504);
    if (!SettingsStore::IsValidSectionName(name) || !SettingsStore::IsValidKeyName(name))
        return main.Lang(506, name);
    for (const char *own : {"Global", "Servers", "Default"})
        if (SameText(name, own))
            return main.Lang(507, name);
    for (const char *suffix : {".op", ".ignore", ".colors"})
        if (EndsWithIgnoringCase(name, suffix))
            return main.Lang(507, name);
    if (!except.empty() && SameText(name, except))
        return {};
    if (!main.Settings)
        return {};
    // A profile of that name, or sections of one left behind: a new profile would merge into them.
    for (const std::string &profile : main.Settings->ReadSection("Servers"))
        if (SameText(profile, name))
            return main.Lang(505, name);
    for (const char *suffix : {"", ".op", ".ignore", ".colors"})
        if (main.Settings->SectionExists(name + suffix))
            return main.Lang(505, name);
    return {};
}
