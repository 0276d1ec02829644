#pragma once
// WeeChat (Debian packages weechat-headless and weechat-plugins) as a second IRC client in
// end-to-end tests: started without a terminal in a folder of its own (--dir), its settings made by
// the test, driven through its FIFO plugin, and watched through its logger plugin, which writes
// every buffer's lines to a file under logs/ at once. It logs in to a server on 127.0.0.1 as the
// IRC server "tova" of its own (buffer "irc.server.tova").
//
// Its DCC part (the xfer plugin) announces 127.0.0.1, listens on ports the test chose, accepts
// files and chats without asking, resumes partial files, and keeps files under downloads() with
// their offered names (no nick in front; ".part" while they arrive).
#include "support/loopbackprocess.h"

#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <memory>
#include <string>

class WeechatPeer
{
public:
    WeechatPeer() = default;
    ~WeechatPeer();
    WeechatPeer(const WeechatPeer &) = delete;
    WeechatPeer &operator=(const WeechatPeer &) = delete;

    static QString binary(); // /usr/bin/weechat-headless

    // Starts WeeChat and logs in as nick to 127.0.0.1:ircPort; waits until the server welcomed it.
    // On failure, *error says why (a missing package named).
    bool start(quint16 ircPort, const std::string &nick, QString *error, int timeoutMs = 30000);
    void stop();

    // Runs text (a command or a line to send) in a buffer by its full name ("irc.server.tova",
    // "xfer.irc_dcc.tova.tova"), through the FIFO. false when the FIFO cannot be written.
    bool run(const std::string &buffer, const std::string &text);
    // A command in the server's buffer ("/dcc send tova /tmp/x").
    bool command(const std::string &text) { return run("irc.server.tova", text); }

    QString downloads() const; // the xfer download folder, ending in "/"
    QString uploads() const;   // a folder for files to send, ending in "/"
    // The lines the logger wrote for the buffers whose log file name contains part ("" when none).
    QString bufferLog(const QString &part) const;
    // Waits until the log of such a buffer contains needle.
    bool waitForLog(const QString &part, const QString &needle, int timeoutMs = 30000) const;
    // What WeeChat wrote: its standard output and its core log.
    QString log() const;

private:
    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_process;
    ProcessWatchdog m_watchdog;
    mutable QByteArray m_output;
};
