#include "support/ngircdserver.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

namespace {

bool writeFile(const QString &path, const QByteArray &bytes, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || file.write(bytes) != bytes.size()) {
        if (error)
            *error = QStringLiteral("cannot write ") + path;
        return false;
    }
    return true;
}

QByteArray B(const std::string &s)
{
    return QByteArray::fromStdString(s);
}

} // namespace

QString NgircdServer::binary()
{
    return QStringLiteral("/usr/sbin/ngircd");
}

bool NgircdServer::available()
{
    return QFileInfo(binary()).isExecutable();
}

bool NgircdServer::identSupported(QString *version)
{
    QProcess probe;
    probe.setProcessChannelMode(QProcess::MergedChannels);
    probe.start(binary(), {QStringLiteral("-V")});
    if (!probe.waitForFinished(10000))
        return false;
    const QString first = QString::fromLocal8Bit(probe.readAll()).section(QLatin1Char('\n'), 0, 0).trimmed();
    if (version)
        *version = first;
    // The features follow the version number: "ngIRCd 26.1-IDENT+IPv6+...".
    return first.section(QLatin1Char('-'), 1).split(QLatin1Char('+')).contains(QLatin1String("IDENT"));
}

QString NgircdServer::configPath() const
{
    return m_dir.filePath(QStringLiteral("ngircd.conf"));
}

bool NgircdServer::start(const NgircdConfig &config, QString *error)
{
    if (!LoopbackProcess::canLaunch(binary(), QStringLiteral("ngircd"), m_dir, error))
        return false;
    m_process.stop();
    m_config = config;
    return LoopbackProcess::startOnFreePort(
        &m_port, [this](QString *e) { return writeConfig(e); }, [this](QString *e) { return launch(e); }, error);
}

bool NgircdServer::restart(QString *error)
{
    if (m_port == 0) {
        if (error)
            *error = QStringLiteral("ngircd was never started");
        return false;
    }
    return m_process.relaunch([this](QString *e) { return launch(e); }, error);
}

bool NgircdServer::launch(QString *error)
{
    // -n: stay in the foreground as our child and log to its standard output.
    return m_process.start(binary(), {QStringLiteral("-n"), QStringLiteral("-f"), configPath()},
                           m_port, error);
}

bool NgircdServer::writeConfig(QString *error)
{
    const QString includeDir = m_dir.filePath(QStringLiteral("conf.d"));
    if (!QDir().mkpath(includeDir)) {
        if (error)
            *error = QStringLiteral("cannot make ") + includeDir;
        return false;
    }
    const QString motdPath = m_dir.filePath(QStringLiteral("ngircd.motd"));
    QFile::remove(motdPath);
    if (m_config.motd && !writeFile(motdPath, B(*m_config.motd + "\n"), error))
        return false;

    QByteArray c;
    c += "[Global]\n";
    c += "Name = " + B(m_config.serverName) + "\n";
    c += "Info = Tova test server\n";
    c += "AdminInfo1 = Tova tests\nAdminInfo2 = loopback\nAdminEMail = tests@irc.tova.test\n";
    c += "Listen = 127.0.0.1\n";
    c += "Ports = " + QByteArray::number(m_port) + "\n";
    // Without a MOTD the file named here does not exist, which ngircd answers with 422. (Left
    // unset, ngircd would read the system's /etc/ngircd/ngircd.motd.)
    c += "MotdFile = " + motdPath.toLocal8Bit() + "\n";
    if (!m_config.password.empty())
        c += "Password = " + B(m_config.password) + "\n";
    // Started as root, ngircd itself switches to the user "nobody".
    c += "[Limits]\n";
    c += "MaxConnections = 0\n";
    c += "MaxConnectionsIP = 0\n";
    c += "MaxJoins = 0\n";
    c += "MaxPenaltyTime = 0\n"; // no flood penalties: lines are handled as fast as they come
    c += "MaxNickLength = " + QByteArray::number(m_config.maxNickLength) + "\n";
    c += "MaxListSize = 0\n";
    c += "PingTimeout = " + QByteArray::number(m_config.pingTimeout) + "\n";
    c += "PongTimeout = " + QByteArray::number(m_config.pongTimeout) + "\n";
    c += "[Options]\n";
    // ngircd asks the ident server only along with the look-up of the client's host name.
    c += m_config.ident ? "DNS = yes\nIdent = yes\n" : "DNS = no\nIdent = no\n";
    c += "PAM = no\n";
    c += "RequireAuthPing = no\n";
    c += "NoticeBeforeRegistration = no\n";
    c += "ScrubCTCP = no\n";
    c += "MorePrivacy = no\n";
    c += "IncludeDir = " + includeDir.toLocal8Bit() + "\n"; // empty: nothing of the system's
    c += "[Operator]\n";
    c += "Name = " + B(m_config.operName) + "\n";
    c += "Password = " + B(m_config.operPassword) + "\n";
    if (!m_config.extraConfig.empty())
        c += "\n" + B(m_config.extraConfig) + "\n";
    return writeFile(configPath(), c, error);
}
