// DCC file transfer speed: a file of 1 GiB (or the size in MiB given as the first argument) sent
// over loopback from one main window of the program to another and back, through the real send
// and receive objects, the socket adapter and the files on disk. Both windows run in this one
// process on its one GUI thread, so the CPU time covers both ends of each transfer.
//
// Prints, for each direction, the wall time, MB/s (10^6 bytes per second) and CPU seconds per GiB.
#include "app/mainform.h"
#include "dcc/dccservice.h"
#include "benchtools.h"
#include "dcc/dccrecv.h"
#include "shared/textcodec.h"
#include "support/dccpeers.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>

namespace {

// Writes a file of size bytes in blocks, never holding it in memory.
bool MakeFile(const QString &path, qint64 size)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QByteArray block(1 << 20, Qt::Uninitialized);
    for (int i = 0; i < block.size(); ++i)
        block[i] = static_cast<char>((i * 131) ^ (i >> 9));
    for (qint64 done = 0; done < size;) {
        const qint64 n = std::min<qint64>(block.size(), size - done);
        if (file.write(block.constData(), n) != n)
            return false;
        block[0] = static_cast<char>(block[0] + 1);
        done += n;
    }
    return true;
}

// Sends the file from one window to the other and waits until both ends are done.
bool Transfer(DccPeerForm &from, DccPeerForm &to, const QString &path, double &seconds, double &cpuMs)
{
    const double cpu0 = CpuMs();
    QElapsedTimer timer;
    timer.start();
    from.ProcessCommand("/DCC SEND " + CommandText::Literal(to.Connection.CurrentNick) + " " + CommandText::Literal(fromQ(path)));
    // Wait for the offer to arrive, then for both ends to finish.
    while (from.Dcc->OpenTransfers().empty() && to.Dcc->OpenTransfers().empty() && timer.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    while ((!from.Dcc->OpenTransfers().empty() || !to.Dcc->OpenTransfers().empty()) && timer.elapsed() < 600000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    cpuMs = CpuMs() - cpu0;
    return from.Dcc->OpenTransfers().empty() && to.Dcc->OpenTransfers().empty();
}

} // namespace

int main(int argc, char *argv[])
{
    QTemporaryDir home;
    if (!UsePrivateHome(home)) {
        std::fprintf(stderr, "cannot make a private home folder\n");
        return 1;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const qint64 mib = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1024;
    const qint64 size = mib * 1024 * 1024;

    auto alice = std::make_unique<DccPeerForm>("alice");
    writeDccProfile(*alice, "alice");
    writeDccProfile(*alice, "bob");
    auto bob = std::make_unique<DccPeerForm>("bob");
    DccPeerForm::Link(*alice, *bob);

    const QString source = home.filePath(QStringLiteral("payload.bin"));
    if (!MakeFile(source, size)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(source));
        return 1;
    }
    std::printf("DCC transfer of %lld MiB over loopback, both ends in this process\n", static_cast<long long>(mib));

    struct Way
    {
        DccPeerForm *from, *to;
        const char *name;
    } ways[] = {{alice.get(), bob.get(), "alice -> bob"}, {bob.get(), alice.get(), "bob -> alice"}};
    int failures = 0;
    for (const Way &way : ways) {
        double seconds = 0, cpuMs = 0;
        const bool done = Transfer(*way.from, *way.to, source, seconds, cpuMs);
        const QString received = toQ(TDccrecv::DownloadFolder(way.to->Profile.ReadSetting("Global", "DownloadDir"),
                                                               way.to->Profile.Name, way.from->Connection.CurrentNick))
            + QStringLiteral("payload.bin");
        const bool whole = QFileInfo(received).size() == size;
        const double mbps = static_cast<double>(size) / 1e6 / seconds;
        const double cpuPerGiB = cpuMs / 1000.0 * (1024.0 * 1024 * 1024) / static_cast<double>(size);
        std::printf("  %-14s %7.2f s  %7.1f MB/s  %6.2f CPU s per GiB%s\n", way.name, seconds, mbps, cpuPerGiB,
                    done && whole ? "" : "  (INCOMPLETE)");
        if (!done || !whole)
            ++failures;
        QFile::remove(received);
    }
    bob.reset();
    alice.reset();
    return failures == 0 ? 0 : 1;
}
