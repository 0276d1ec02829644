#pragma once
// Starts the IRC server InspIRCd (/usr/sbin/inspircd, Debian package inspircd) for end-to-end
// tests of WATCH: a generated configuration in a temporary folder that loads the "watch" module,
// listening on a free 127.0.0.1 port only, run in the foreground as a child process and stopped
// with the object. Logins are fast and many connections may come from 127.0.0.1: no ident or DNS
// look-ups, no connection limits per address, no flood penalties (fakelag off); the client that
// makes a channel is its operator (defaultmodes "not"). Nothing is read
// from the system's InspIRCd configuration.
//
// What InspIRCd 3 does that tests should know:
// - It announces "WATCH=128" in its 005 reply and answers "WATCH +nick" at once with 604 (online)
//   or 605 (offline); later it sends 600 when a watched nick arrives and 601 when it leaves.
// - The full user mask of a client is "nick!user@127.0.0.1" (no "~": ident look-ups are off).
// - The first to join a channel is its operator.
// - It loads "nonicks": on a channel with mode +N no member may change the nick, and the change
//   is refused with 447 that names the channel, not the nick.
#include "support/loopbackprocess.h"

#include <QString>
#include <QTemporaryDir>
#include <string>

class InspircdServer
{
public:
    InspircdServer() = default;
    InspircdServer(const InspircdServer &) = delete;
    InspircdServer &operator=(const InspircdServer &) = delete;

    static QString binary(); // where inspircd is expected
    static bool available(); // it is installed

    // Writes the configuration, starts InspIRCd on a free port and waits until it accepts
    // connections. On failure, *error says why.
    bool start(QString *error = nullptr);
    // Orderly end: InspIRCd closes its connections itself.
    void stop() { m_process.stop(); }
    // Abrupt end: clients see their connection drop.
    void kill() { m_process.kill(); }
    // Starts it again with the same configuration on the same port.
    bool restart(QString *error = nullptr);
    bool running() const { return m_process.running(); }
    quint16 port() const { return m_port; }
    std::string portText() const { return std::to_string(m_port); }
    std::string serverName() const { return "irc.watch.test"; }
    QString log() const; // what InspIRCd wrote so far, its log file included

private:
    bool writeConfig(QString *error);
    bool launch(QString *error);
    QString path(const char *name) const { return m_dir.filePath(QString::fromLatin1(name)); }

    QTemporaryDir m_dir;
    LoopbackProcess m_process;
    quint16 m_port = 0;
};
