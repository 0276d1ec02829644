/*
 * Runs the client as a child process in its own temporary folder and drives it for end-to-end
 * tests. start checks the binary and its FIFO plugin, sets all options through one --run-command
 * list and waits for the server's welcome in the logger's files. run writes commands into the FIFO
 * those options named, and bufferLog and waitForLog read the logger's files back. stop kills the
 * process and keeps its remaining output in m_output, which log joins with the core log; start
 * calls stop first, so a peer can be started again.
 */
#include "support/weechatpeer.h"

#include "support/loopbackprocess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <algorithm>
#include <fcntl.h>
#include <unistd.h>

namespace {

QByteArray Q8(const QString &s)
{
    return s.toLocal8Bit();
}

} // namespace

WeechatPeer::~WeechatPeer()
{
    stop();
}

QString WeechatPeer::binary()
{
    return QStringLiteral("/usr/bin/weechat-headless");
}

QString WeechatPeer::downloads() const
{
    return m_dir.filePath(QStringLiteral("downloads")) + QLatin1Char('/');
}

QString WeechatPeer::uploads() const
{
    return m_dir.filePath(QStringLiteral("uploads")) + QLatin1Char('/');
}

bool WeechatPeer::start(quint16 ircPort, const std::string &nick, QString *error, int timeoutMs)
{
    const auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    if (!QFileInfo(binary()).isExecutable())
        return fail(binary() + QStringLiteral(" is missing (Debian package weechat-headless)"));
    if (!QFileInfo::exists(QStringLiteral("/usr/lib/x86_64-linux-gnu/weechat/plugins/fifo.so"))
        && !QFileInfo::exists(QStringLiteral("/usr/lib/weechat/plugins/fifo.so")))
        return fail(QStringLiteral("WeeChat's FIFO plugin is missing (Debian package weechat-plugins)"));
    if (!m_dir.isValid())
        return fail(QStringLiteral("no temporary folder"));
    // Ends a client from an earlier start before its folders and output are reused.
    stop();
    QDir().mkpath(downloads());
    QDir().mkpath(uploads());

    // DCC listens on a few ports from a free one on (each offer takes one; a taken one is skipped).
    const quint16 first = LoopbackProcess::freePort();
    if (first == 0)
        return fail(QStringLiteral("no free loopback port"));
    // Up to 16 ports, capped at 65535: from 40000 the range is 40000-40015. Only the first was
    // checked to be free.
    const int last = std::min(65535, first + 15);
    const QString fifo = m_dir.filePath(QStringLiteral("fifo"));
    const QString user = QString::fromStdString(nick);
    const QStringList commands{
        QStringLiteral("/set fifo.file.path ") + fifo,
        QStringLiteral("/set logger.file.flush_delay 0"),
        QStringLiteral("/set xfer.network.own_ip 127.0.0.1"),
        QStringLiteral("/set xfer.network.port_range %1-%2").arg(first).arg(last),
        QStringLiteral("/set xfer.network.timeout 60"),
        QStringLiteral("/set xfer.file.auto_accept_files on"),
        QStringLiteral("/set xfer.file.auto_accept_chats on"),
        QStringLiteral("/set xfer.file.auto_resume on"),
        QStringLiteral("/set xfer.file.auto_rename on"),
        QStringLiteral("/set xfer.file.use_nick_in_filename off"),
        QStringLiteral("/set xfer.file.convert_spaces off"),
        QStringLiteral("/set xfer.file.download_path ") + downloads(),
        QStringLiteral("/set xfer.file.upload_path ") + uploads(),
        QStringLiteral("/server add tova 127.0.0.1/%1").arg(ircPort),
        QStringLiteral("/set irc.server.tova.nicks ") + user,
        QStringLiteral("/set irc.server.tova.username ") + user,
        QStringLiteral("/set irc.server.tova.realname \"WeeChat peer\""),
        QStringLiteral("/set irc.server.tova.autoreconnect off"),
        QStringLiteral("/connect tova"),
    };

    m_output.clear();
    m_process = std::make_unique<QProcess>();
    // Standard output and error are read as one stream for log(), and the null device as input
    // means the client never waits on a terminal.
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    m_process->setStandardInputFile(QProcess::nullDevice());
    m_process->start(binary(), {QStringLiteral("--dir"), m_dir.path(), QStringLiteral("--stdout"), QStringLiteral("--plugins"), QStringLiteral("fifo,irc,logger,xfer"),
                                QStringLiteral("--run-command"), commands.join(QLatin1Char(';'))});
    if (!m_process->waitForStarted(5000))
        return fail(QStringLiteral("weechat-headless did not start: ") + m_process->errorString());
    m_watchdog.watch(m_process->processId());
    // Polls, running the event loop, until the client has exited or the server buffer's log file
    // holds the welcome; the logger writes without delay because flush_delay is 0.
    const bool welcomed = QTest::qWaitFor(
        [&] {
            return m_process->state() != QProcess::Running
                || bufferLog(QStringLiteral("irc.server.tova.")).contains(QStringLiteral("Welcome to the"));
        },
        timeoutMs);
    // An exit during the wait is a failure even when the welcome was logged, and the message
    // carries the client's output and core log.
    if (!welcomed || m_process->state() != QProcess::Running)
        return fail(QStringLiteral("WeeChat did not log in to port %1:\n").arg(ircPort) + log());
    return true;
}

void WeechatPeer::stop()
{
    m_watchdog.release();
    if (!m_process)
        return;
    if (m_process->state() != QProcess::NotRunning) {
        m_process->kill(); // nothing of WeeChat's is kept: no orderly end needed
        m_process->waitForFinished(5000);
    }
    // What the process wrote since the last read is kept before the process object goes away.
    m_output += m_process->readAll();
    m_process.reset();
}

bool WeechatPeer::run(const std::string &buffer, const std::string &text)
{
    const QByteArray path = Q8(m_dir.filePath(QStringLiteral("fifo")));
    // WeeChat opens the FIFO again after each writer has closed it; until then there is no reader
    // and the open fails (ENXIO), so it is tried again for a while.
    int fd = -1;
    const bool opened = QTest::qWaitFor(
        [&] {
            // O_NONBLOCK makes the open fail at once instead of blocking while the FIFO has no
            // reader.
            fd = ::open(path.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            return fd >= 0;
        },
        10000);
    if (!opened)
        return false;
    const std::string line = buffer + " *" + text + "\n";
    // A short write counts as a failure; the descriptor is closed either way so the client reopens
    // the FIFO for the next writer.
    const bool written = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    ::close(fd);
    return written;
}

QString WeechatPeer::bufferLog(const QString &part) const
{
    QString text;
    const QDir logs(m_dir.filePath(QStringLiteral("logs")));
    // Every matching file is appended in name order, so a part that fits several buffers returns
    // all their lines one file after another.
    for (const QString &name : logs.entryList(QDir::Files, QDir::Name)) {
        if (!name.contains(part))
            continue;
        QFile file(logs.filePath(name));
        if (file.open(QIODevice::ReadOnly))
            text += QString::fromUtf8(file.readAll());
    }
    return text;
}

bool WeechatPeer::waitForLog(const QString &part, const QString &needle, int timeoutMs) const
{
    return QTest::qWaitFor([&] { return bufferLog(part).contains(needle); }, timeoutMs);
}

QString WeechatPeer::log() const
{
    // m_output is mutable so that this const method can keep the output it drains.
    if (m_process)
        m_output += m_process->readAll();
    return QString::fromLocal8Bit(m_output) + QStringLiteral("\n--- core log:\n")
        + bufferLog(QStringLiteral("core.weechat"));
}
