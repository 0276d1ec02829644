/*
 * Runs InspIRCd for tests out of a temporary folder. start() checks that the binary can be
 * launched, stops any earlier process, and lets LoopbackProcess choose a port, write the
 * configuration for that port and launch the server. restart() launches again with the files
 * already written and the port kept. log() joins the process's own output with the log file the
 * configuration points InspIRCd at.
 */
#include "support/inspircdserver.h"

#include <QFile>
#include <QFileInfo>

QString InspircdServer::binary()
{
    return QStringLiteral("/usr/sbin/inspircd");
}

bool InspircdServer::available()
{
    return QFileInfo(binary()).isExecutable();
}

bool InspircdServer::start(QString *error)
{
    // This check comes before anything is stopped or written, so when the binary cannot be
    // launched, a running server and its files are left alone.
    if (!LoopbackProcess::canLaunch(binary(), QStringLiteral("inspircd"), m_dir, error))
        return false;
    // A second start() first ends the earlier process, so that server does not keep running beside
    // the new launch.
    m_process.stop();
    // writeConfig reads m_port for the bind line, so startOnFreePort must store the chosen port in
    // m_port before it runs the configuration callback; launch passes the same port on to the
    // process.
    return LoopbackProcess::startOnFreePort(
        &m_port, [this](QString *e) { return writeConfig(e); }, [this](QString *e) { return launch(e); }, error);
}

bool InspircdServer::restart(QString *error)
{
    // Zero is the value before any start(); without a port there is no written configuration to
    // launch with.
    if (m_port == 0) {
        if (error)
            *error = QStringLiteral("inspircd was never started");
        return false;
    }
    return m_process.relaunch([this](QString *e) { return launch(e); }, error);
}

bool InspircdServer::launch(QString *error)
{
    // In the foreground as our child; --runasroot because the tests may run as root (CI), where
    // InspIRCd refuses to start without it.
    return m_process.start(binary(),
                           {QStringLiteral("--config=") + path("inspircd.conf"), QStringLiteral("--nofork"),
                            QStringLiteral("--nopid"), QStringLiteral("--runasroot")},
                           m_port, error);
}

QString InspircdServer::log() const
{
    QFile file(path("ircd.log"));
    // Before InspIRCd has written its log file, or when it cannot be opened, only the process's
    // output is returned.
    const QString written = file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    return m_process.log() + written;
}

bool InspircdServer::writeConfig(QString *error)
{
    // Truncate makes a new start() replace the file left by an earlier one; the configuration
    // below refers to this file by its path.
    QFile motd(path("motd.txt"));
    if (!motd.open(QIODevice::WriteOnly | QIODevice::Truncate) || motd.write("WATCH test server\n") < 0) {
        if (error)
            *error = QStringLiteral("cannot write ") + motd.fileName();
        return false;
    }
    motd.close();
    const QByteArray port = QByteArray::number(m_port);
    QByteArray c;
    c += "<server name=\"irc.watch.test\" description=\"Tova WATCH test server\" network=\"TovaWatch\">\n";
    c += "<admin name=\"Tova tests\" nick=\"admin\" email=\"tests@irc.watch.test\">\n";
    c += "<bind address=\"127.0.0.1\" port=\"" + port + "\" type=\"clients\">\n";
    c += "<connect name=\"main\" allow=\"*\" maxclients=\"1000\" localmax=\"1000\" globalmax=\"1000\" "
         "maxconnwarn=\"off\" timeout=\"20\" pingfreq=\"120\" hardsendq=\"1048576\" softsendq=\"65536\" "
         "recvq=\"65536\" threshold=\"100000\" commandrate=\"1000000\" fakelag=\"off\" useident=\"no\" "
         "limit=\"5000\" resolvehostnames=\"no\">\n";
    c += "<options syntaxhints=\"no\" defaultmodes=\"not\" hostintopic=\"yes\" announcets=\"yes\">\n";
    c += "<performance netbuffersize=\"10240\" somaxconn=\"128\" softlimit=\"1024\" clonesonconnect=\"no\" "
         "timeskipwarn=\"0\" quietbursts=\"yes\">\n";
    c += "<security announceinvites=\"dynamic\" hideulines=\"no\" hidesplits=\"no\" maxtargets=\"20\" "
         "genericoper=\"no\" userstats=\"Pu\">\n";
    c += "<limits maxnick=\"30\" maxchan=\"64\" maxmodes=\"20\" maxident=\"11\" maxhost=\"64\" maxquit=\"255\" "
         "maxtopic=\"307\" maxkick=\"255\" maxreal=\"128\" maxaway=\"200\">\n";
    c += "<log method=\"file\" type=\"* -USERINPUT -USEROUTPUT\" level=\"default\" target=\"" +
         path("ircd.log").toLocal8Bit() + "\">\n";
    c += "<files motd=\"" + path("motd.txt").toLocal8Bit() + "\">\n";
    c += "<dns timeout=\"1\">\n";
    c += "<module name=\"watch\">\n";
    c += "<watch maxwatch=\"128\">\n";
    QFile config(path("inspircd.conf"));
    // A short write also counts as failure, so a cut-off configuration is reported as an error.
    if (!config.open(QIODevice::WriteOnly | QIODevice::Truncate) || config.write(c) != c.size()) {
        if (error)
            *error = QStringLiteral("cannot write ") + config.fileName();
        return false;
    }
    return true;
}
