/*
 * Keeps one child server at a time under a LoopbackProcess, with a ProcessWatchdog shell armed
 * from the moment the child has started until stop(), kill() or a failed start() releases it
 * through finish(). The child's merged output is drained into m_log by collect(), both while
 * start() polls the port and once more in finish() just before the QProcess is dropped, so log()
 * keeps the text of every run. startOnFreePort() and relaunch() drive a caller's launch function,
 * which is expected to call start().
 */
#include "support/loopbackprocess.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

void ProcessWatchdog::watch(qint64 pid)
{
    release();
    // Each watch() makes a new shell; the release above ends the previous one first, so only one
    // watchdog ever stands for this object.
    m_shell = std::make_unique<QProcess>();
    // Only the shell's output is discarded; its standard input stays the pipe that QProcess opens,
    // which is what the script's read waits on.
    m_shell->setStandardOutputFile(QProcess::nullDevice());
    m_shell->setStandardErrorFile(QProcess::nullDevice());
    // "read" returns when a line comes (none ever does) or when its input ends: when this program
    // has gone, and the pipe's writing end with it. SIGTERM lets a server end its helpers too;
    // SIGKILL follows only while the child is still there.
    const QString script = QStringLiteral(
        "read -r line; kill -TERM %1 2>/dev/null; i=0; "
        "while kill -0 %1 2>/dev/null; do "
        "if [ $i -ge 30 ]; then kill -KILL %1; break; fi; i=$((i+1)); sleep 0.1; done");
    // arg() puts the pid in every %1: for pid 4321 the shell runs "kill -TERM 4321", then checks
    // up to 30 times, 0.1 s apart, before it sends SIGKILL.
    m_shell->start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script.arg(pid)});
    m_shell->waitForStarted(5000);
}

void ProcessWatchdog::release()
{
    if (!m_shell)
        return;
    // Killing the shell with SIGKILL stops it inside read, so it never reaches its kill lines and
    // the child is left alone.
    if (m_shell->state() != QProcess::NotRunning) {
        m_shell->kill();
        m_shell->waitForFinished(2000);
    }
    m_shell.reset();
}

LoopbackProcess::~LoopbackProcess()
{
    stop();
}

quint16 LoopbackProcess::freePort()
{
    // Listening on port 0 lets the system pick an unused port; the probe closes when it goes out
    // of scope, so the port is free again but reserved for nobody.
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

bool LoopbackProcess::canLaunch(const QString &binary, const QString &package, const QTemporaryDir &dir,
                                QString *error)
{
    if (!QFileInfo(binary).isExecutable()) {
        if (error)
            *error = binary + QStringLiteral(" is missing (Debian package ") + package + QLatin1Char(')');
        return false;
    }
    if (!dir.isValid()) {
        if (error)
            *error = QStringLiteral("no temporary folder");
        return false;
    }
    return true;
}

bool LoopbackProcess::startOnFreePort(quint16 *port, const std::function<bool(QString *)> &prepare,
                                      const std::function<bool(QString *)> &launch, QString *error)
{
    for (int attempt = 0; attempt < 5; ++attempt) {
        *port = freePort();
        if (*port == 0) {
            if (error)
                *error = QStringLiteral("no free loopback port");
            return false;
        }
        // prepare runs on every attempt because the configuration it writes carries the newly
        // chosen port.
        if (!prepare(error))
            return false;
        if (launch(error))
            return true;
    }
    return false;
}

bool LoopbackProcess::running() const
{
    return m_process && m_process->state() == QProcess::Running;
}

void LoopbackProcess::collect() const
{
    // readAll drains only what is buffered now; m_log is mutable so that log() const can gather
    // it.
    if (m_process)
        m_log += m_process->readAll();
}

QString LoopbackProcess::log() const
{
    collect();
    return QString::fromLocal8Bit(m_log);
}

bool LoopbackProcess::start(const QString &program, const QStringList &arguments, quint16 port,
                            QString *error, int timeoutMs)
{
    // A second start() ends the earlier run first; m_log is kept, so the log spans all runs.
    stop();
    m_name = QFileInfo(program).fileName();
    m_process = std::make_unique<QProcess>();
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    // With standard input at the null device, a server that reads it sees end of file at once
    // instead of waiting.
    m_process->setStandardInputFile(QProcess::nullDevice());
    m_process->start(program, arguments);
    if (!m_process->waitForStarted(5000)) {
        if (error)
            *error = m_name + QStringLiteral(" did not start: ") + m_process->errorString();
        finish();
        return false;
    }
    // The watchdog gets the pid only once the process is known to have started.
    m_watchdog.watch(m_process->processId());
    QElapsedTimer clock;
    clock.start();
    // Each round checks that the program still runs, tries a connection for up to 200 ms, then
    // waits up to 50 ms for output and stores it.
    while (clock.elapsed() < timeoutMs) {
        if (m_process->state() != QProcess::Running) {
            // finish() collects the last output before the QProcess goes, so the log() below still
            // holds what the program wrote as it ended.
            finish();
            if (error)
                *error = m_name + QStringLiteral(" ended at start: ") + log();
            return false;
        }
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, port);
        if (probe.waitForConnected(200)) {
            // abort drops the probe connection at once, without waiting for an orderly close.
            probe.abort();
            return true;
        }
        m_process->waitForReadyRead(50);
        collect();
    }
    if (error)
        *error = m_name + QStringLiteral(" does not accept connections on port ")
            + QString::number(port) + QStringLiteral(": ") + log();
    kill();
    return false;
}

bool LoopbackProcess::relaunch(const std::function<bool(QString *)> &launch, QString *error)
{
    // The do-while tries launch at least once; each try may itself wait its full start timeout, so
    // the 3 s bound only stops new tries.
    kill();
    // The port was ours a moment ago; give the system a little time should it still hold it.
    QElapsedTimer clock;
    clock.start();
    do {
        if (launch(error))
            return true;
        QThread::msleep(100);
    } while (clock.elapsed() < 3000);
    return false;
}

void LoopbackProcess::stop()
{
    // The watchdog goes first, so it does not signal the child while the orderly stop is under
    // way.
    m_watchdog.release();
    if (!m_process)
        return;
    if (m_process->state() != QProcess::NotRunning) {
        // terminate sends SIGTERM; after 5 s without an end, SIGKILL follows with 2 s more to
        // wait.
        m_process->terminate();
        if (!m_process->waitForFinished(5000)) {
            m_process->kill();
            m_process->waitForFinished(2000);
        }
    }
    finish();
}

void LoopbackProcess::kill()
{
    m_watchdog.release();
    if (!m_process)
        return;
    if (m_process->state() != QProcess::NotRunning) {
        m_process->kill();
        m_process->waitForFinished(2000);
    }
    finish();
}

void LoopbackProcess::finish()
{
    // Releasing here covers the failed-start paths of start(), which call finish() without stop()
    // or kill().
    m_watchdog.release();
    collect();
    m_process.reset();
}
