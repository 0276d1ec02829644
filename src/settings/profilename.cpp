/*
 * Decides whether a name may be given to a profile, running its checks in a fixed order so the
 * first failing one gives the message: emptiness, then what the settings file can hold, then
 * reserved names and suffixes, and only then clashes with existing profiles or their leftover
 * sections.
 */
#include "settings/profilename.h"

#include "shared/commirc.h"
#include "shared/profilesettings.h"
#include "shared/settingsstore.h"
#include "shared/texts.h"

namespace {

bool EndsWithIgnoringCase(const std::string &text, const std::string &end)
{
    // The length test comes first so that substr never starts before the text: "x.OP" ends with
    // ".op", while "op" is shorter than ".op" and fails the test.
    return text.size() >= end.size() && SameText(text.substr(text.size() - end.size()), end);
}

} // namespace

std::string ProfileNameProblem(const ProfileSettings &settings, const std::string &name, const std::string &except)
{
    if (name.empty())
        return settings.Lang(Text::ProfileNeedsName);
    if (!SettingsStore::IsValidSectionName(name) || !SettingsStore::IsValidKeyName(name))
        return settings.Lang(Text::BadProfileName, name);
    for (const char *own : {"Global", "Servers", "Default"})
        if (SameText(name, own))
            return settings.Lang(Text::ReservedProfileName, name);
    for (const char *suffix : {".op", ".ignore", ".colors"})
        if (EndsWithIgnoringCase(name, suffix))
            return settings.Lang(Text::ReservedProfileName, name);
    // Renaming a profile to its own name, in any case, skips only the clash checks below; the
    // reserved-name checks above still apply.
    if (!except.empty() && SameText(name, except))
        return {};
    // With no settings file open there is nothing to clash with, so the name passes.
    if (!settings.Settings)
        return {};
    // A profile of that name, or sections of one left behind: a new profile would merge into them.
    for (const std::string &profile : settings.Settings->ReadSection("Servers"))
        if (SameText(profile, name))
            return settings.Lang(Text::ProfileExists, name);
    for (const char *suffix : {"", ".op", ".ignore", ".colors"})
        if (settings.Settings->SectionExists(name + suffix))
            return settings.Lang(Text::ProfileExists, name);
    return {};
}
