#pragma once
// Notification sounds through Qt Multimedia. Playing is asynchronous; without an audio device
// nothing is heard and nothing is reported.
#include <functional>
#include <string>

class SettingsStore;

// Plays a sound file asynchronously. false when the file does not exist or cannot be read (so a
// command can report it); true when it was handed to the player.
bool PlaySoundFile(const std::string &path);

// When the profile's EnableBeep (Boolean, default true) is on, plays "beep.wav" from the folder
// that [Global] MediaDir names. Returns whether a sound was handed to the player.
bool PlayBeep(const SettingsStore &settings, const std::string &profileName);

// Tests replace the player to see what would be played; an empty function restores it.
using SoundPlayer = std::function<bool(const std::string &path)>;
void SetSoundPlayer(SoundPlayer player);
