#pragma once
// Starts the HTTP proxy tinyproxy (/usr/bin/tinyproxy) for end-to-end tests: a generated
// configuration in a temporary folder, listening on a free 127.0.0.1 port and serving only
// 127.0.0.1, run in the foreground as a child process and stopped with the object. Its log goes
// to its standard output (kept by log()), nothing to system folders. CONNECT reaches only the
// ports given to start(); a CONNECT to any other port is refused with "403 Access violation".
// Started as root, it drops to user "nobody", group "nogroup" once its port is open.
#include "support/loopbackprocess.h"

#include <QString>
#include <QTemporaryDir>
#include <string>
#include <vector>

struct TinyproxyConfig {
    std::vector<quint16> connectPorts; // ports CONNECT may reach; none: CONNECT is refused
    // When both are set, the proxy wants HTTP Basic credentials and answers a request without
    // them with "407 Proxy Authentication Required".
    std::string basicAuthUser;
    std::string basicAuthPassword;
};

class TinyproxyServer
{
public:
    TinyproxyServer() = default;
    ~TinyproxyServer() = default;
    TinyproxyServer(const TinyproxyServer &) = delete;
    TinyproxyServer &operator=(const TinyproxyServer &) = delete;

    static QString binary(); // where tinyproxy is expected
    static bool available(); // it is installed (Debian package tinyproxy)

    // Writes the configuration, starts tinyproxy on a free port and waits until it accepts
    // connections. On failure, *error says why.
    bool start(const TinyproxyConfig &config, QString *error = nullptr);
    void stop() { m_process.stop(); }
    void kill() { m_process.kill(); }
    bool running() const { return m_process.running(); }

    quint16 port() const { return m_port; }
    std::string portText() const { return std::to_string(m_port); }
    QString configPath() const;
    QString log() const { return m_process.log(); } // what tinyproxy wrote so far

private:
    bool writeConfig(const TinyproxyConfig &config, QString *error);

    QTemporaryDir m_dir;
    LoopbackProcess m_process;
    quint16 m_port = 0;
};
