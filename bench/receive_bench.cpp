// Receive benchmark, run by hand: a flood of 100,000 channel messages over a real loopback
// connection into the main window's server socket, through the receive buffer, the dispatcher and
// the message handler into a shown channel window. Prints the wall and CPU time from the first
// byte written until the last line is in the window, the lines per second, and what a kept line
// costs in memory: the growth of the resident set and of the heap per line, beside the bytes of
// the line's own text. With a number of idle seconds, it then leaves the connection quiet (the
// main timer running) and counts the process's wake-ups and the timer and paint events by receiver. With a
// number of channel windows, that many channels are open during the flood (the flooded one first).
//
//   QT_QPA_PLATFORM=offscreen build/bin/receive_bench [lines [idle-seconds [windows]]]
//
// It runs in a temporary home folder, so the user's own settings are never touched.
#include "app/mainform.h"
#include "chat/childwin.h"
#include "net/wsocket.h"
#include "platform/prompts.h"
#include "benchtools.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QMap>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <malloc.h>
#include <string>

namespace {

class QuietPrompts : public Prompts
{
public:
    bool InputQuery(const std::string &, const std::string &, std::string &) override { return false; }
    bool PasswordQuery(const std::string &, const std::string &, std::string &) override { return false; }
    bool AskYesNo(const std::string &, const std::string &) override { return false; }
    void ShowMessage(MessageKind, const std::string &, const std::string &) override {}
    bool OpenFile(const std::string &, const std::string &, const std::string &, std::string &) override
    {
        return false;
    }
    bool SelectFolder(const std::string &, std::string &) override { return false; }
    bool SelectColor(TColor &) override { return false; }
    bool SelectFont(FontSpec &) override { return false; }
    int RunDialog(QDialog &) override { return 0; } // rejected
};

// A field of /proc/self/status (or of one of its tasks) in its own unit (kB for sizes).
long long StatusField(const QString &path, const QByteArray &field)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : file.readAll().split('\n'))
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

long long ResidentBytes()
{
    return StatusField(QStringLiteral("/proc/self/status"), "VmRSS") * 1024;
}

// Bytes handed out by malloc (small blocks and mapped ones).
long long HeapBytes()
{
    const struct mallinfo2 info = mallinfo2();
    return static_cast<long long>(info.uordblks + info.hblkhd);
}

// Context switches of each thread of the process by its name: each one is the thread waking up.
QMap<QString, long long> ContextSwitches()
{
    QMap<QString, long long> byThread;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString path = tasks.filePath(task) + QStringLiteral("/status");
        QFile comm(tasks.filePath(task) + QStringLiteral("/comm"));
        const QString name = comm.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(comm.readAll().trimmed()) : task;
        byThread[name + QLatin1Char(' ') + task] +=
            StatusField(path, "voluntary_ctxt_switches") + StatusField(path, "nonvoluntary_ctxt_switches");
    }
    return byThread;
}

// Counts the timer and paint events of the idle phase by receiver.
class TimerCounter : public QObject
{
public:
    QMap<QString, int> counts, paints;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Timer || event->type() == QEvent::Paint) {
            QString name = QString::fromLatin1(watched->metaObject()->className());
            if (!watched->objectName().isEmpty())
                name += QLatin1Char(' ') + watched->objectName();
            if (watched->parent())
                name += QStringLiteral(" in ") + QString::fromLatin1(watched->parent()->metaObject()->className());
            ++(event->type() == QEvent::Timer ? counts : paints)[name];
        }
        return false;
    }
};

} // namespace

int main(int argc, char *argv[])
{
    QTemporaryDir home;
    if (!UsePrivateHome(home))
        return 1;
    QApplication app(argc, argv);
    const int total = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int idleSeconds = argc > 2 ? std::atoi(argv[2]) : 0;
    const int windows = argc > 3 ? std::max(1, std::atoi(argv[3])) : 1;

    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0))
        return 1;
    QTcpSocket *peer = nullptr;
    QObject::connect(&server, &QTcpServer::newConnection, [&] { peer = server.nextPendingConnection(); });

    TMainForm form;
    form.setPrompts(std::make_unique<QuietPrompts>());
    form.Maintimer->stop();
    form.resize(1000, 700);
    form.show();
    const std::string profile = "Bench";
    form.Settings->WriteString("Servers", profile, "<Bench>");
    form.Profile.WriteSetting(profile, "HostName", "127.0.0.1");
    form.Profile.WriteSetting(profile, "PortName", std::to_string(server.serverPort()));
    form.Profile.WriteSetting(profile, "NickName", "tova");
    form.Profile.WriteSetting(profile, "UserName", "tova");
    form.Profile.WriteSetting(profile, "RealName", "Tova");
    form.Connection.ConnectProfile(profile);
    while (!peer || !form.Connection.ServerConnected())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    peer->write(":srv 001 tova :Welcome\r\n:srv 376 tova :End\r\n:tova!t@h JOIN :#flood\r\n");
    TMDIChild *channel = nullptr;
    while (!form.FindChatWindow("#flood", channel, false))
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    // Joins the program asked for: more than a server may open by itself in a short time.
    for (int i = 2; i <= windows; ++i) {
        form.Connection.SendRaw("JOIN #open" + std::to_string(i));
        peer->write(":tova!t@h JOIN :#open" + QByteArray::number(i) + "\r\n");
    }
    TMDIChild *last = nullptr;
    while (windows > 1 && !form.FindChatWindow("#open" + std::to_string(windows), last, false))
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    channel->ShowWindow();
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    const int before = channel->TextView->LineCount();

    QByteArray flood;
    flood.reserve(total * 80);
    for (int i = 0; i < total; ++i)
        flood += ":nick" + QByteArray::number(i % 500) + "!user@host" + QByteArray::number(i % 500)
            + ".example PRIVMSG #flood :line number " + QByteArray::number(i) + " of the flood\r\n";

    malloc_trim(0);
    const long long rss0 = ResidentBytes(), heap0 = HeapBytes();
    const qsizetype text0 = channel->TextView->toPlainText().size();

    QElapsedTimer wall;
    wall.start();
    const double cpu0 = CpuMs();
    peer->write(flood);
    // Done when the last line is in: the view may have let its oldest lines go by then.
    const QString lastText = "line number " + QString::number(total - 1) + " of the flood";
    const auto arrived = [&] {
        const int count = channel->TextView->LineCount();
        return count > 0 && channel->TextView->LineText(count - 1).endsWith(lastText);
    };
    while (!arrived() && wall.elapsed() < 600000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    const double wallMs = static_cast<double>(wall.elapsed());
    const double cpuMs = CpuMs() - cpu0;
    std::printf("%d channel lines over the socket into a shown window: wall %.0f ms, cpu %.0f ms, %.0f lines/s\n",
                total, wallMs, cpuMs, total / (wallMs / 1000.0));
    // The view keeps its last lines only (a bound): beyond it, the oldest went.
    const int viewLines = channel->TextView->LineCount();
    const bool dropped = viewLines < before + total;
    const int kept = dropped ? std::min(viewLines, total) : total;
    std::printf("last line in: %s; flood lines kept in the window: %d; chat windows open: %zu\n",
                arrived() ? "yes" : "no", kept, form.ChatWindows().size());

    // What the kept lines cost: the text of each line (as UTF-8, one byte per character here)
    // and the growth of the resident set and the heap, per kept line.
    qsizetype keptText = 0;
    if (!dropped)
        keptText = channel->TextView->toPlainText().size() - text0;
    else
        for (int i = viewLines - kept; i < viewLines; ++i)
            keptText += channel->TextView->LineText(i).size() + 1;
    const double textPerLine = static_cast<double>(keptText) / std::max(kept, 1);
    malloc_trim(0);
    const double rssPerLine = static_cast<double>(ResidentBytes() - rss0) / std::max(kept, 1);
    const double heapPerLine = static_cast<double>(HeapBytes() - heap0) / std::max(kept, 1);
    std::printf("memory per kept line: text %.0f bytes; resident set +%.0f bytes (%.0f beyond the text); "
                "heap +%.0f bytes (%.0f beyond the text)\n",
                textPerLine, rssPerLine, rssPerLine - textPerLine, heapPerLine, heapPerLine - textPerLine);
    std::printf("resident set after the flood: %.1f MB\n", static_cast<double>(ResidentBytes()) / 1e6);

    if (idleSeconds > 0) {
        // Connected and quiet, with the main timer ticking as in the program. The count starts
        // after a spell that lets what the flood left behind settle and the caret's blinking rest
        // (ten seconds after the last input).
        form.Maintimer->start();
        {
            QEventLoop settle;
            QTimer::singleShot(11000, &settle, &QEventLoop::quit);
            settle.exec();
        }
        TimerCounter timers;
        app.installEventFilter(&timers);
        const QMap<QString, long long> switches0 = ContextSwitches();
        const double idleCpu0 = CpuMs();
        // processEvents with a time limit never waits, so each quiet spell is an event loop of its own.
        QEventLoop quiet;
        QTimer::singleShot(idleSeconds * 1000, &quiet, &QEventLoop::quit);
        quiet.exec();
        const QMap<QString, long long> switches1 = ContextSwitches();
        app.removeEventFilter(&timers);
        long long switches = 0;
        for (auto it = switches1.cbegin(); it != switches1.cend(); ++it)
            switches += it.value() - switches0.value(it.key());
        std::printf("idle %d s: %lld wake-ups (%.2f a second), cpu %.0f ms\n", idleSeconds, switches,
                    static_cast<double>(switches) / idleSeconds, CpuMs() - idleCpu0);
        for (auto it = switches1.cbegin(); it != switches1.cend(); ++it)
            if (it.value() > switches0.value(it.key()))
                std::printf("  wake-ups: %5lld  thread %s\n", it.value() - switches0.value(it.key()), qPrintable(it.key()));
        for (auto it = timers.counts.cbegin(); it != timers.counts.cend(); ++it)
            std::printf("  timer events: %5d  %s\n", it.value(), qPrintable(it.key()));
        for (auto it = timers.paints.cbegin(); it != timers.paints.cend(); ++it)
            std::printf("  paint events: %5d  %s\n", it.value(), qPrintable(it.key()));
    }
    return 0;
}
