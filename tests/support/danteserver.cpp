/*
 * Runs dante as a child process for tests and makes a throw-away system user for its username
 * method. start gives startOnce up to five tries. Each try picks a free loopback port, writes
 * danted.conf into the temporary directory, launches danted in the foreground and polls the port
 * until a connection succeeds. A failed try is undone by stop before the next one. stop releases
 * the watchdog, ends the process and keeps its output in m_log, so log() still returns it
 * afterwards. SocksTestUser drives useradd, chpasswd and userdel through runTool.
 */
#include "support/danteserver.h"

#include "shared/textcodec.h"
#include "support/loopbackprocess.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <QThread>
#include <unistd.h>

namespace {

// Returns true only when program started within 5 s, finished within 15 s, exited normally and
// with code 0; otherwise *error, when given, gets the program name and its merged output.
bool runTool(const QString &program, const QStringList &arguments, const QByteArray &input,
             QString *error)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForStarted(5000)) {
        if (error)
            *error = program + QStringLiteral(" did not start");
        return false;
    }
    if (!input.isEmpty())
        process.write(input);
    // Closing the write channel ends the program's input even when none was written, so a tool
    // reading standard input, such as chpasswd, sees end of file and finishes.
    process.closeWriteChannel();
    if (!process.waitForFinished(15000) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0) {
        if (error)
            *error = program + QStringLiteral(" failed: ")
                + QString::fromLocal8Bit(process.readAll());
        return false;
    }
    return true;
}

} // namespace

DanteServer::DanteServer() = default;

DanteServer::~DanteServer()
{
    stop();
}

QString DanteServer::binary()
{
    return QStringLiteral("/usr/sbin/danted");
}

bool DanteServer::available()
{
    return QFileInfo(binary()).isExecutable();
}

bool DanteServer::running() const
{
    return m_process && m_process->state() == QProcess::Running;
}

QString DanteServer::log() const
{
    // New output is appended to m_log, which is mutable for this const method, so each call
    // returns everything danted wrote so far and not just the newest bytes.
    if (m_process)
        m_log += m_process->readAll();
    return QString::fromLocal8Bit(m_log);
}

bool DanteServer::start(Method method, QString *error)
{
    // When canLaunch refuses, start gives up at once without trying any port.
    if (!LoopbackProcess::canLaunch(binary(), QStringLiteral("dante-server"), m_dir, error))
        return false;
    // The free port is chosen before danted takes it; another program may get there first, so a
    // failed start is tried again on another port.
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (startOnce(method, error))
            return true;
        // stop clears the failed try's process so the next startOnce begins fresh; after the fifth
        // failure, *error holds the last try's reason.
        stop();
    }
    return false;
}

bool DanteServer::startOnce(Method method, QString *error)
{
    m_port = LoopbackProcess::freePort();
    // A port of 0 from freePort means none was found; the port is kept in m_port before the config
    // is written, so port() and danted agree.
    if (m_port == 0) {
        if (error)
            *error = QStringLiteral("no free loopback port");
        return false;
    }
    const bool root = ::geteuid() == 0;
    QByteArray config;
    config += "logoutput: stderr\n";
    config += "internal: 127.0.0.1 port = " + QByteArray::number(m_port) + "\n";
    config += "external: 127.0.0.1\n";
    // UsernamePassword switches the SOCKS method to username, checked against this machine's
    // users; clientmethod stays none in both cases.
    config += method == UsernamePassword ? "socksmethod: username\n" : "socksmethod: none\n";
    config += "clientmethod: none\n";
    if (root) {
        // Dante reads the password database with these rights and serves clients without them.
        config += "user.privileged: root\n";
        config += "user.unprivileged: nobody\n";
    }
    config += "client pass {\n  from: 127.0.0.0/8 to: 0.0.0.0/0\n  log: error\n}\n";
    config += "socks pass {\n  from: 127.0.0.0/8 to: 127.0.0.0/8\n  command: connect\n"
              "  log: connect disconnect error\n}\n";
    config += "socks block {\n  from: 0.0.0.0/0 to: 0.0.0.0/0\n  log: connect error\n}\n";
    const QString configPath = m_dir.filePath(QStringLiteral("danted.conf"));
    QFile file(configPath);
    // A short write fails like a failed open; Truncate replaces the config of an earlier try.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(config) != config.size()) {
        if (error)
            *error = QStringLiteral("cannot write ") + configPath;
        return false;
    }
    file.close();

    // Cleared so that log() shows only this try's output.
    m_log.clear();
    m_process = std::make_unique<QProcess>();
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    // -N 1: one server process; without -D it stays in the foreground as our child.
    m_process->start(binary(), {QStringLiteral("-f"), configPath, QStringLiteral("-N"),
                                QStringLiteral("1")});
    if (!m_process->waitForStarted(5000)) {
        if (error)
            *error = QStringLiteral("danted did not start: ") + m_process->errorString();
        return false;
    }
    m_watchdog.watch(m_process->processId());
    QElapsedTimer clock;
    clock.start();
    // Polls for up to 10 s. Each round checks that danted still runs, tries a 200 ms connection,
    // then waits up to 50 ms for output, so an early exit is reported together with danted's log.
    while (clock.elapsed() < 10000) {
        if (m_process->state() != QProcess::Running) {
            if (error)
                *error = QStringLiteral("danted ended at start: ") + log();
            return false;
        }
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, m_port);
        if (probe.waitForConnected(200)) {
            // The probe only shows that danted listens, so it is dropped at once.
            probe.abort();
            return true;
        }
        m_process->waitForReadyRead(50);
    }
    if (error)
        *error = QStringLiteral("danted does not accept connections: ") + log();
    return false;
}

void DanteServer::stop()
{
    // The watchdog is released even when no process exists, so stop may run twice, once after a
    // failed try and again from the destructor.
    m_watchdog.release();
    if (!m_process)
        return;
    if (m_process->state() != QProcess::NotRunning) {
        m_process->terminate(); // danted ends its helper processes with it
        // danted gets 5 s to end after terminate; then it is killed and waited on for up to 2 s
        // more.
        if (!m_process->waitForFinished(5000)) {
            m_process->kill();
            m_process->waitForFinished(2000);
        }
    }
    // The last output is saved before the process object is destroyed, so log() still reports it
    // after stop.
    m_log += m_process->readAll();
    m_process.reset();
}

bool SocksTestUser::possible()
{
    return ::geteuid() == 0 && QFileInfo(QStringLiteral("/usr/sbin/useradd")).isExecutable()
        && QFileInfo(QStringLiteral("/usr/sbin/chpasswd")).isExecutable()
        && QFileInfo(QStringLiteral("/usr/sbin/userdel")).isExecutable();
}

bool SocksTestUser::create(QString *error)
{
    if (!possible()) {
        if (error)
            *error = QStringLiteral("making a system user needs root and useradd/chpasswd");
        return false;
    }
    // The name ends in the process id, e.g. pid 4321 gives tovasocks4321; the password is pw
    // followed by a random number below 1000000000.
    m_name = "tovasocks" + std::to_string(QCoreApplication::applicationPid());
    m_password = "pw" + std::to_string(QRandomGenerator::global()->generate() % 1000000000u);
    const QString name = toQ(m_name);
    // Its result is ignored, since usually no such user exists.
    runTool(QStringLiteral("/usr/sbin/userdel"), {name}, {}, nullptr); // a leftover of a crash
    // -M makes no home directory, and the nologin shell keeps the account from being used to log
    // in.
    if (!runTool(QStringLiteral("/usr/sbin/useradd"),
                 {QStringLiteral("-M"), QStringLiteral("-s"), QStringLiteral("/usr/sbin/nologin"),
                  name},
                 {}, error))
        return false;
    // Set as soon as useradd succeeded and before chpasswd runs, so the destructor removes the
    // user even when setting the password fails.
    m_created = true;
    // chpasswd reads name:password lines from its standard input.
    return runTool(QStringLiteral("/usr/sbin/chpasswd"), {},
                   QByteArray::fromStdString(m_name + ":" + m_password + "\n"), error);
}

SocksTestUser::~SocksTestUser()
{
    if (m_created)
        runTool(QStringLiteral("/usr/sbin/userdel"), {toQ(m_name)}, {},
                nullptr);
}
