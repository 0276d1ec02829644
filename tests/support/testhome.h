#pragma once
// Gives a test a private HOME and XDG folders, so nothing touches the real user's files.
#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

class TestHome
{
public:
    TestHome();
    QString path() const { return m_dir.path(); }
    QString configDir() const; // the per-user configuration folder (~/.config)
    QString documentsDir() const;
    // The program's settings file in that folder (Tovarel/tovachat.ini), and its removal, so the
    // next main window starts from the shipped settings.
    QString settingsFile() const;
    void removeSettingsFile() const;
    // The settings file's bytes as they are on disk ("" when it cannot be read).
    QByteArray settingsFileBytes() const;

private:
    QTemporaryDir m_dir;
};
