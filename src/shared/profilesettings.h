#pragma once
// The settings and texts the program runs with, as the current profile sees them: the settings
// store, the language file, the profile's name and the program's folders, with the reads that take
// their defaults from the settings catalogue. The server connection owns it and hands it to the
// windows and features that need texts, colours or settings; they need nothing else for that.
#include "shared/language.h"
#include "shared/palette.h"

#include "shared/settingsstore.h"

#include <memory>
#include <string>

// Where the program finds and keeps its files; all folders end in "/".
struct AppFolders
{
    std::string ProgramDir; // folder of the executable
    std::string TempDir;
    std::string DocumentsDir; // documents + "Tovarel/"
    std::string ConfigDir;    // per-user configuration + "Tovarel/"
    std::string DataDir;      // shared data + "Tovarel/"
};

class ProfileSettings
{
public:
    // The settings store and the language file, opened at start-up and closed at the end; either
    // may be absent before and after: reads then give the catalogue's defaults and the built-in
    // texts, writes are dropped.
    std::unique_ptr<SettingsStore> Settings;
    std::unique_ptr<LanguageFile> Language;
    AppFolders Folders;

    SettingsStore *Store() const { return Settings.get(); }
    const LanguageFile &Texts() const;
    const std::string &DataFolder() const { return Folders.DataDir; }

    std::string Name = "Default"; // the settings section of the current profile

    // Numbered user-interface text with its arguments.
    template <typename... Args> std::string Lang(TextNumber number, const Args &...args) const
    {
        return LangStr(Texts(), number, args...);
    }

    // Any section.
    std::string ReadSetting(const std::string &section, const std::string &key) const;
    void WriteSetting(const std::string &section, const std::string &key, const std::string &value);
    TColor ReadColor(const std::string &section, const std::string &name) const;
    void WriteColor(const std::string &section, const std::string &name, TColor colour);

    // Whole profiles (see SettingsStore); without a store they do nothing.
    void DeleteProfile(const std::string &name);
    void CopyProfile(const std::string &from, const std::string &to);
    // Writes the pending changes and reads the settings file again.
    void ReloadSettings();

    // The current profile's: a setting as stored ("" when absent), the colour of that name
    // (falling back to [Default]), and on/off and integer settings with the catalogue's defaults
    // (integers bounded to the catalogue's range).
    std::string Read(const std::string &key) const { return ReadSetting(Name, key); }
    TColor NamedColor(const std::string &name) const { return ReadColor(Name, name); }
    bool ProfileBool(const std::string &key, bool def) const;
    bool ProfileBool(const std::string &key) const;
    int ProfileInteger(const std::string &key) const;

    // [Global]: an on/off setting with its catalogue default; a folder key ("DownloadDir",
    // "LogDir", "MediaDir") as stored, or its default folder when it is empty: never "", which
    // would put files under "/".
    bool GlobalBool(const std::string &key) const;
    std::string GlobalFolder(const std::string &key) const;
    // The folder that GlobalFolder(globalKey) names, with the profile's own folder in it (the
    // profile's name is one folder element whatever it holds); ends in "/".
    std::string ProfileFolder(const std::string &globalKey) const;
    // The downloads and log folders in the documents folder; the media folder is the data folder,
    // where the shipped sounds are.
    std::string DefaultFolder(const std::string &key) const;
};
