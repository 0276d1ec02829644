// The reads and writes of the program's settings with the catalogue's defaults.
#include "shared/profilesettings.h"

#include "shared/catalogue.h"
#include "shared/commirc.h"
#include "shared/paths.h"
#include "shared/settingsstore.h"

const LanguageFile &ProfileSettings::Texts() const
{
    // Without a language file, an empty table that belongs to no file answers every lookup, so
    // texts fall back to their defaults.
    static const LanguageFile builtIn;
    return Language ? *Language : builtIn;
}

std::string ProfileSettings::ReadSetting(const std::string &section, const std::string &key) const
{
    // Every accessor here tolerates a null Settings: reads give "", clBlack or the default, and
    // writes, deletes, copies and reloads do nothing.
    return Settings ? Settings->ReadSetting(section, key) : std::string();
}

void ProfileSettings::WriteSetting(const std::string &section, const std::string &key, const std::string &value)
{
    if (Settings)
        Settings->WriteSetting(section, key, value);
}

TColor ProfileSettings::ReadColor(const std::string &section, const std::string &name) const
{
    return Settings ? Settings->ReadColor(section, name) : clBlack;
}

void ProfileSettings::WriteColor(const std::string &section, const std::string &name, TColor colour)
{
    if (Settings)
        Settings->WriteColor(section, name, colour);
}

void ProfileSettings::DeleteProfile(const std::string &name)
{
    if (Settings)
        Settings->DeleteProfile(name);
}

void ProfileSettings::CopyProfile(const std::string &from, const std::string &to)
{
    if (Settings)
        Settings->CopyProfile(from, to);
}

void ProfileSettings::ReloadSettings()
{
    if (Settings)
        Settings->ReloadSettings();
}

bool ProfileSettings::ProfileBool(const std::string &key, bool def) const
{
    // Reads from the profile's own section, Name, while GlobalBool reads "Global".
    return Settings ? Settings->ReadBool(Name, key, def) : def;
}

bool ProfileSettings::ProfileBool(const std::string &key) const
{
    return ProfileBool(key, DefaultBool(key));
}

int ProfileSettings::ProfileInteger(const std::string &key) const
{
    // Without Settings, DefaultInteger supplies the value; otherwise ReadIntegerSetting reads the
    // key with the profile's Name as section.
    return Settings ? ReadIntegerSetting(*Settings, Name, key) : DefaultInteger(key);
}

bool ProfileSettings::GlobalBool(const std::string &key) const
{
    const bool def = DefaultBool(key);
    return Settings ? Settings->ReadBool("Global", key, def) : def;
}

std::string ProfileSettings::DefaultFolder(const std::string &key) const
{
    if (SameText(key, "DownloadDir"))
        return Folders.DocumentsDir + "Downloads/";
    if (SameText(key, "LogDir"))
        return Folders.DocumentsDir + "Logfiles/";
    // DataDir serves every key other than the two named above.
    return Folders.DataDir;
}

std::string ProfileSettings::GlobalFolder(const std::string &key) const
{
    const std::string stored = ReadSetting("Global", key);
    // A stored value that is empty after TrimBlanks counts as unset; a value that is kept is
    // returned untrimmed.
    return TrimBlanks(stored).empty() ? DefaultFolder(key) : stored;
}

// Example: a global folder "logs" and a profile named "a/b" give "logs/" + "a_b", normalized to
// "logs/a_b/".
std::string ProfileSettings::ProfileFolder(const std::string &globalKey) const
{
    // The profile's name is one folder element, however it is spelled.
    return NormalizeFolder(NormalizeFolder(GlobalFolder(globalKey)) + SafeFileName(Name));
}
