#pragma once
// Starts the IRC server ngircd (/usr/sbin/ngircd) for end-to-end tests: a generated configuration
// in a temporary folder, listening on a free 127.0.0.1 port only, run in the foreground as a child
// process and stopped with the object. The configuration makes logins fast and lets many
// connections arrive from 127.0.0.1 in quick succession: no ident (unless asked for), DNS or PAM
// look-ups, no limit of connections per address, no flood penalties, no channel limit per user,
// and nothing read from the system's ngircd configuration. New channels get ngircd's own defaults (no modes set);
// there are no default user modes. Started as root, ngircd reads its files and then switches
// itself to user "nobody", who cannot read them again: REHASH does not work.
//
// What ngircd 26 does that tests should know:
// - A PASS is checked even when no password is configured: any PASS is then refused with
//   "ERROR :Access denied: Bad password?", as a wrong or missing one is (there is no 464).
// - After a refused OPER, the server holds that client's further lines for about ten seconds
//   (not configurable); refuse an OPER last, or on a client of its own.
// - The full user mask of a client is "nick!~user@127.0.0.1" (no ident, so the "~").
#include "support/loopbackprocess.h"

#include <QString>
#include <QTemporaryDir>
#include <optional>
#include <string>

struct NgircdConfig {
    std::string serverName = "irc.tova.test";
    // When not empty, clients must send "PASS <password>" before NICK/USER; ngircd answers a
    // missing or wrong one with "ERROR :Access denied: Bad password?" and closes.
    std::string password;
    // The message of the day, lines separated by "\n". No value: no MOTD file, and ngircd
    // answers 422 at login instead of 375/372/376.
    std::optional<std::string> motd;
    // One operator account for "OPER <name> <password>".
    std::string operName = "tovaoper";
    std::string operPassword = "operpass";
    int maxNickLength = 30;
    int pingTimeout = 120; // seconds of silence before the server sends PING
    int pongTimeout = 20;  // seconds the server then waits for PONG
    // Ident look-ups on: at every login ngircd asks port 113 of the client's address who owns the
    // connection, and the user name it then shows is the answer (without the "~"). Needs an
    // ngircd built with ident support (see identSupported()).
    bool ident = false;
    // Appended as is to the generated file, e.g. "[Channel]\nName = #fixed\nTopic = t\n".
    std::string extraConfig;
};

class NgircdServer
{
public:
    NgircdServer() = default;
    ~NgircdServer() = default;
    NgircdServer(const NgircdServer &) = delete;
    NgircdServer &operator=(const NgircdServer &) = delete;

    static QString binary(); // where ngircd is expected
    static bool available(); // it is installed (Debian package ngircd)
    // Whether this ngircd was built with ident support ("IDENT" among the features that "ngircd -V"
    // prints after its version: "ngIRCd 26.1-IDENT+IPv6+...");
    // *version receives that line.
    static bool identSupported(QString *version = nullptr);

    // Writes the configuration, starts ngircd on a free port and waits until it accepts
    // connections. On failure, *error says why.
    bool start(const NgircdConfig &config = {}, QString *error = nullptr);
    // Orderly end (SIGTERM): ngircd closes its connections itself.
    void stop() { m_process.stop(); }
    // Abrupt end (SIGKILL): clients see their connection drop without any goodbye from the server.
    void kill() { m_process.kill(); }
    // Starts it again with the same configuration on the same port (after stop() or kill(); a
    // running server is killed first). Clients can then reconnect to port().
    bool restart(QString *error = nullptr);
    bool running() const { return m_process.running(); }

    quint16 port() const { return m_port; }
    std::string portText() const { return std::to_string(m_port); }
    const NgircdConfig &config() const { return m_config; }
    QString configPath() const;
    QString log() const { return m_process.log(); } // what ngircd wrote so far

private:
    bool writeConfig(QString *error);
    bool launch(QString *error);

    QTemporaryDir m_dir;
    LoopbackProcess m_process;
    NgircdConfig m_config;
    quint16 m_port = 0;
};
