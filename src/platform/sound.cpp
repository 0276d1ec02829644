#include "platform/sound.h"

#include "shared/paths.h"
#include "shared/settingsstore.h"
#include "shared/textcodec.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QHash>
#include <QPointer>
#include <QSoundEffect>
#include <QUrl>

namespace {

SoundPlayer &replacementPlayer()
{
    static SoundPlayer player;
    return player;
}

// One effect per file, kept for reuse: a burst of beeps restarts one effect instead of piling up
// players. The cache is emptied of idle effects when it grows.
QHash<QString, QPointer<QSoundEffect>> &effects()
{
    static QHash<QString, QPointer<QSoundEffect>> cache;
    return cache;
}

constexpr int MaxCachedEffects = 16;

void dropIdleEffects()
{
    auto &cache = effects();
    for (auto it = cache.begin(); it != cache.end();) {
        if (!it.value() || !it.value()->isPlaying()) {
            if (it.value())
                it.value()->deleteLater();
            it = cache.erase(it);
        } else {
            ++it;
        }
    }
}

bool playWithQt(const std::string &path)
{
    const QString file = toQ(path);
    const QFileInfo info(file);
    if (!info.isFile() || !info.isReadable())
        return false;
    if (!QCoreApplication::instance())
        return true; // no event loop to play on: silently nothing
    auto &cache = effects();
    const QString key = info.absoluteFilePath();
    QPointer<QSoundEffect> effect = cache.value(key);
    if (!effect) {
        if (cache.size() >= MaxCachedEffects)
            dropIdleEffects();
        effect = new QSoundEffect(QCoreApplication::instance());
        effect->setSource(QUrl::fromLocalFile(key));
        cache.insert(key, effect);
    }
    // play() before loading has finished is queued by the effect; with no audio device or an
    // unreadable sound it simply stays silent.
    effect->play();
    return true;
}

} // namespace

void SetSoundPlayer(SoundPlayer player)
{
    replacementPlayer() = std::move(player);
}

bool PlaySoundFile(const std::string &path)
{
    if (replacementPlayer())
        return replacementPlayer()(path);
    return playWithQt(path);
}

bool PlayBeep(const SettingsStore &settings, const std::string &profileName)
{
    if (!settings.ReadBool(profileName, "EnableBeep", true))
        return false;
    return PlaySoundFile(MakeFilePath(settings.ReadSetting("Global", "MediaDir"), "beep.wav"));
}
