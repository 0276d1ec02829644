/*
 * Starts the ZNC bouncer for tests and writes its configuration from a ZncConfig. start() checks
 * that the binary can be launched, stops any earlier child and keeps the config. It then hands
 * LoopbackProcess::startOnFreePort a pointer to m_port, a callback that writes the file and a
 * callback that launches the process. writeConfig() puts m_port into the listener block, so the
 * port has to be chosen before the file is written. Under root, both the launch and the file
 * ownership switch to the numeric id kNobody.
 */
#include "support/zncserver.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <unistd.h>

namespace {
// Turns a std::string into a QByteArray so it can be joined into the configuration text.
QByteArray B(const std::string &s)
{
    return QByteArray::fromStdString(s);
}

// The numeric id of user "nobody" and group "nogroup" on Debian.
constexpr unsigned kNobody = 65534;
} // namespace

QString ZncServer::binary()
{
    return QStringLiteral("/usr/bin/znc");
}

bool ZncServer::available()
{
    return QFileInfo(binary()).isExecutable();
}

QString ZncServer::configPath() const
{
    return m_dir.filePath(QStringLiteral("configs/znc.conf"));
}

bool ZncServer::start(const ZncConfig &config, QString *error)
{
    // Gives up before touching the running process or m_config if the binary cannot be launched;
    // canLaunch fills *error.
    if (!LoopbackProcess::canLaunch(binary(), QStringLiteral("znc"), m_dir, error))
        return false;
    // Stops a ZNC left from an earlier start() on this object before its configuration is
    // rewritten.
    m_process.stop();
    m_config = config;
    // Read once here and captured by the launch callback, so each launch uses the same choice.
    const bool root = ::geteuid() == 0;
    return LoopbackProcess::startOnFreePort(
        &m_port, [this](QString *e) { return writeConfig(e); },
        [this, root](QString *e) {
            // -f: stay in the foreground as our child; -n: no colours in the log.
            QStringList arguments{QStringLiteral("-d"), m_dir.path(), QStringLiteral("-f"), QStringLiteral("-n")};
            // Not root: znc runs directly with the arguments above.
            if (!root)
                return m_process.start(binary(), arguments, m_port, e);
            // Each prepend goes to the front, so the calls run in reverse: the final command is
            // setpriv --reuid=65534 --regid=65534 --clear-groups /usr/bin/znc -d <dir> -f -n.
            arguments.prepend(binary());
            arguments.prepend(QStringLiteral("--clear-groups"));
            arguments.prepend(QStringLiteral("--regid=%1").arg(kNobody));
            arguments.prepend(QStringLiteral("--reuid=%1").arg(kNobody));
            return m_process.start(QStringLiteral("/usr/bin/setpriv"), arguments, m_port, e);
        },
        error);
}

// Builds the whole file in memory, then writes it in one call; any failure leaves a message in
// *error and returns false.
bool ZncServer::writeConfig(QString *error)
{
    const QString configs = m_dir.filePath(QStringLiteral("configs"));
    if (!QDir().mkpath(configs)) {
        if (error)
            *error = QStringLiteral("cannot make ") + configs;
        return false;
    }
    QByteArray c;
    c += "Version = 1.8.2\n";
    c += "<Listener l>\n\tPort = " + QByteArray::number(m_port) + "\n\tIPv4 = true\n\tIPv6 = false\n\tSSL = false\n"
         "\tHost = 127.0.0.1\n</Listener>\n";
    c += "<User " + B(m_config.user) + ">\n";
    // With Method = plain, the password sits as it is in the Hash field.
    c += "\t<Pass password>\n\t\tMethod = plain\n\t\tHash = " + B(m_config.password) + "\n\t</Pass>\n";
    c += "\tAdmin = true\n";
    // AltNick is the nick with an underscore added, e.g. "tova" gives "tova_".
    c += "\tNick = " + B(m_config.nick) + "\n\tAltNick = " + B(m_config.nick) + "_\n";
    c += "\tIdent = " + B(m_config.nick) + "\n\tRealName = Tova test\n";
    c += "\t<Network " + B(m_config.network) + ">\n";
    c += "\t\tServer = 127.0.0.1 " + QByteArray::number(m_config.serverPort) + "\n";
    // One empty Chan block per channel; with no channels the Network block holds only the Server
    // line.
    for (const std::string &channel : m_config.channels)
        c += "\t\t<Chan " + B(channel) + ">\n\t\t</Chan>\n";
    c += "\t</Network>\n</User>\n";

    QFile file(configPath());
    // A short write counts as failure just as a failed open does.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(c) != c.size()) {
        if (error)
            *error = QStringLiteral("cannot write ") + configPath();
        return false;
    }
    file.close();
    // The folder, the configs folder and the file are handed over in that order; the first chown
    // that fails stops the loop and names its path.
    if (::geteuid() == 0) {
        // ZNC runs as "nobody": its data folder is its own.
        for (const QString &path : {m_dir.path(), configs, configPath()})
            if (::chown(QFile::encodeName(path).constData(), kNobody, kNobody) != 0) {
                if (error)
                    *error = QStringLiteral("cannot hand ") + path + QStringLiteral(" to nobody");
                return false;
            }
    }
    return true;
}
