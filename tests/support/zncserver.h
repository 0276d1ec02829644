#pragma once
// Starts the IRC bouncer ZNC (/usr/bin/znc) for end-to-end tests: a generated configuration in a
// temporary folder (its data folder), listening on a free 127.0.0.1 port only, with one user and
// one network in front of an IRC server on 127.0.0.1, run in the foreground as a child process and
// stopped with the object. ZNC keeps its defaults otherwise, its flood control among them (it
// sends a client's lines upstream at its own pace). As root, ZNC would wait 30 seconds before it
// starts: it is run as user "nobody" then, who owns the data folder.
//
// A client logs in with "PASS <user>/<network>:<password>" (passLine()); on attach ZNC replays
// the network's channels (JOIN, topic, names) from what it knows.
#include "support/loopbackprocess.h"

#include <QString>
#include <QTemporaryDir>
#include <string>
#include <vector>

struct ZncConfig {
    quint16 serverPort = 0; // the IRC server on 127.0.0.1 the network connects to
    std::string user = "tova";
    std::string password = "secret";
    std::string network = "test";
    std::string nick = "tova";
    std::vector<std::string> channels; // joined by ZNC on its own when it connects
};

class ZncServer
{
public:
    ZncServer() = default;
    ~ZncServer() = default;
    ZncServer(const ZncServer &) = delete;
    ZncServer &operator=(const ZncServer &) = delete;

    static QString binary(); // where znc is expected
    static bool available(); // it is installed (Debian package znc)

    // Writes the configuration, starts ZNC on a free port and waits until it accepts
    // connections. On failure, *error says why.
    bool start(const ZncConfig &config, QString *error = nullptr);
    void stop() { m_process.stop(); }
    bool running() const { return m_process.running(); }

    quint16 port() const { return m_port; }
    std::string portText() const { return std::to_string(m_port); }
    // What a client sends as its server password: "<user>/<network>:<password>".
    std::string password() const { return m_config.user + "/" + m_config.network + ":" + m_config.password; }
    QString configPath() const;
    QString log() const { return m_process.log(); } // what ZNC wrote so far

private:
    bool writeConfig(QString *error);

    QTemporaryDir m_dir;
    LoopbackProcess m_process;
    ZncConfig m_config;
    quint16 m_port = 0;
};
