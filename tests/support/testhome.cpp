/*
 * Builds a private home in a temporary folder for a test: the constructor creates the
 * configuration, data, cache and documents folders and points HOME and the XDG variables at them,
 * and the accessors derive every path from that one folder, so the settings file sits where the
 * program looks once the variables are set.
 */
#include "support/testhome.h"

#include <QDir>
#include <QFile>
#include <cstdlib>

TestHome::TestHome()
{
    const QByteArray home = m_dir.path().toLocal8Bit();
    QDir(m_dir.path()).mkpath(QStringLiteral(".config"));
    QDir(m_dir.path()).mkpath(QStringLiteral(".local/share"));
    QDir(m_dir.path()).mkpath(QStringLiteral(".cache"));
    QDir(m_dir.path()).mkpath(QStringLiteral("Documents"));
    // setenv with 1 as its last argument replaces any value already set, and it does so for the
    // whole process.
    setenv("HOME", home.constData(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/.config").constData(), 1);
    setenv("XDG_DATA_HOME", (home + "/.local/share").constData(), 1);
    setenv("XDG_CACHE_HOME", (home + "/.cache").constData(), 1);
    setenv("XDG_DOCUMENTS_DIR", (home + "/Documents").constData(), 1);
}

QString TestHome::configDir() const
{
    return m_dir.path() + QStringLiteral("/.config");
}

QString TestHome::documentsDir() const
{
    return m_dir.path() + QStringLiteral("/Documents");
}

QString TestHome::settingsFile() const
{
    return configDir() + QStringLiteral("/Tovarel/tovachat.ini");
}

void TestHome::removeSettingsFile() const
{
    QFile::remove(settingsFile());
}

QByteArray TestHome::settingsFileBytes() const
{
    QFile file(settingsFile());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
