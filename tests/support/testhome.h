#pragma once
// Gives a test a private HOME and XDG folders, so nothing touches the real user's files.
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

private:
    QTemporaryDir m_dir;
};
