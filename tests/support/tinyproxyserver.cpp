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
    if (!LoopbackProcess::canLaunch(binary(), QStringLiteral("tinyproxy"), m_dir, error))
        return false;
    m_process.stop();
    return LoopbackProcess::startOnFreePort(
        &m_port, [&](QString *e) { return writeConfig(config, e); },
        [this](QString *e) {
            // -d: stay in the foreground as our child.
            return m_process.start(binary(), {QStringLiteral("-d"), QStringLiteral("-c"), configPath()}, m_port, e);
        },
        error);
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
