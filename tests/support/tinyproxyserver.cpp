#include "support/tinyproxyserver.h"

#include <QFile>
#include <QFileInfo>
#include <unistd.h>

QString TinyproxyServer::binary()
{
    return QStringLiteral("/usr/bin/tinyproxy");
}

bool TinyproxyServer::available()
{
    return QFileInfo(binary()).isExecutable();
}

QString TinyproxyServer::configPath() const
{
    return m_dir.filePath(QStringLiteral("tinyproxy.conf"));
}

bool TinyproxyServer::start(const TinyproxyConfig &config, QString *error)
{
    if (!available()) {
        if (error)
            *error = binary() + QStringLiteral(" is missing (Debian package tinyproxy)");
        return false;
    }
    if (!m_dir.isValid()) {
        if (error)
            *error = QStringLiteral("no temporary folder");
        return false;
    }
    m_process.stop();
    // The free port is chosen before tinyproxy takes it; another program may get there first,
    // so a failed start is tried again on another port.
    for (int attempt = 0; attempt < 5; ++attempt) {
        m_port = LoopbackProcess::freePort();
        if (m_port == 0) {
            if (error)
                *error = QStringLiteral("no free loopback port");
            return false;
        }
        if (!writeConfig(config, error))
            return false;
        // -d: stay in the foreground as our child.
        if (m_process.start(binary(), {QStringLiteral("-d"), QStringLiteral("-c"), configPath()},
                            m_port, error))
            return true;
    }
    return false;
}

bool TinyproxyServer::writeConfig(const TinyproxyConfig &config, QString *error)
{
    QByteArray c;
    if (::geteuid() == 0) {
        // As root tinyproxy would otherwise keep root's rights for serving clients.
        c += "User nobody\nGroup nogroup\n";
    }
    c += "Listen 127.0.0.1\n";
    c += "Port " + QByteArray::number(m_port) + "\n";
    c += "Allow 127.0.0.1\n";
    c += "Timeout 60\n";
    c += "MaxClients 100\n";
    // No LogFile, Syslog or PidFile: the log goes to standard output, nothing to /var.
    c += "LogLevel Info\n";
    if (config.connectPorts.empty()) {
        c += "ConnectPort 0\n"; // no ConnectPort line at all would allow every port
    }
    for (quint16 port : config.connectPorts)
        c += "ConnectPort " + QByteArray::number(port) + "\n";
    if (!config.basicAuthUser.empty() && !config.basicAuthPassword.empty())
        c += "BasicAuth " + QByteArray::fromStdString(config.basicAuthUser) + " "
            + QByteArray::fromStdString(config.basicAuthPassword) + "\n";

    QFile file(configPath());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(c) != c.size()) {
        if (error)
            *error = QStringLiteral("cannot write ") + configPath();
        return false;
    }
    return true;
}
