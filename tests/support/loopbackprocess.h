#pragma once
// A server program that a test runs as a child process on a 127.0.0.1 port: started, waited for
// until the port accepts connections, and ended with the object. Its standard output and error
// are kept as its log. The launchers of the real servers (ngircd, tinyproxy) build on it.
#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <memory>

// Kills a child program should this test program end without stopping it: a crash, a
// sanitizer's report or the SIGKILL of a time-out skips every destructor. The watchdog is a shell
// that reads from a pipe of this program's; when this program ends, however it ends, the pipe
// closes and the shell ends the child (SIGTERM, then SIGKILL). (Servers started as root switch to another user, which
// clears a parent-death signal: that alone would not do.) An orderly stop releases the watchdog
// first.
class ProcessWatchdog
{
public:
    ProcessWatchdog() = default;
    ~ProcessWatchdog() { release(); }
    ProcessWatchdog(const ProcessWatchdog &) = delete;
    ProcessWatchdog &operator=(const ProcessWatchdog &) = delete;

    void watch(qint64 pid); // a watchdog for this child (replacing one for another)
    void release();         // ends the watchdog, leaving the child alone

private:
    std::unique_ptr<QProcess> m_shell;
};

class LoopbackProcess
{
public:
    LoopbackProcess() = default;
    ~LoopbackProcess();
    LoopbackProcess(const LoopbackProcess &) = delete;
    LoopbackProcess &operator=(const LoopbackProcess &) = delete;

    // A port on 127.0.0.1 that nothing listens on right now (0 when none can be had).
    static quint16 freePort();

    // What a launcher checks before it writes a configuration: the program is installed and its
    // temporary folder exists. On failure, *error says why ("<binary> is missing (Debian package
    // <package>)" or "no temporary folder").
    static bool canLaunch(const QString &binary, const QString &package, const QTemporaryDir &dir,
                          QString *error);
    // Picks a free port into *port, then prepare(error) (writes the configuration; a failure ends
    // here) and launch(error). The port is chosen before the program takes it and another program
    // may get there first, so a failed launch is tried again on another port, five times at the
    // most. On failure, *error says why.
    static bool startOnFreePort(quint16 *port, const std::function<bool(QString *)> &prepare,
                                const std::function<bool(QString *)> &launch, QString *error);

    // Starts the program and waits until 127.0.0.1:port accepts a connection. Fails when the
    // program cannot start, ends meanwhile, or the port stays closed for timeoutMs; *error then
    // says why, with what the program wrote.
    bool start(const QString &program, const QStringList &arguments, quint16 port,
               QString *error = nullptr, int timeoutMs = 10000);
    // Kills the program and starts it again through launch(error) on the port it had, retrying for
    // a few seconds while the system still holds the port. false (and *error) when it never came up.
    bool relaunch(const std::function<bool(QString *)> &launch, QString *error);
    // Orderly end: SIGTERM, and SIGKILL when the program has not ended after a few seconds.
    void stop();
    // Abrupt end: SIGKILL at once, as a crash or a power cut would end it.
    void kill();
    bool running() const;
    QString log() const; // what the program wrote so far, over all its runs

private:
    void collect() const;
    void finish();

    std::unique_ptr<QProcess> m_process;
    ProcessWatchdog m_watchdog;
    QString m_name;
    mutable QByteArray m_log;
};
