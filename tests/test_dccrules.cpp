// The rules under DCC that need no peer: the requests a peer may send, the progress texts, the
// 32-bit acknowledgements of files beyond 4 GiB, the download folder and final names, the port
// range, file masks, the zip step and the ident reply line.
#include "app/mainform.h"
#include "dcc/dccservice.h"
#include "dcc/dccrecv.h"
#include "dcc/dccrequest.h"
#include "dcc/identd.h"
#include "dcc/transfer.h"
#include "net/wsocket.h"
#include "shared/paths.h"
#include "shared/textcodec.h"
#include "support/heldport.h"
#include "support/testhome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <memory>
#include <zip.h>

using Strings = std::vector<std::string>;
// Registers std::string as a metatype so it can serve as a QTest data column and be fetched with
// QFETCH; Strings is registered the same way.
Q_DECLARE_METATYPE(std::string)
Q_DECLARE_METATYPE(Strings)

namespace {

// 2^32 = 4294967296 bytes, the point where a 32-bit acknowledgement wraps back to zero.
constexpr qint64 GiB4 = qint64(1) << 32;

} // namespace

// Most checks are data-driven: each slot ending in _data fills a table, and QtTest then runs the
// slot of the same name once per row, so the column names in the table must match the names in
// QFETCH and QTEST.
class TestDccRules : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void parseRequest_data()
    {
        // An empty string in any of these columns means that field is expected to come out empty.
        QTest::addColumn<std::string>("args");
        QTest::addColumn<std::string>("type");
        QTest::addColumn<std::string>("file");
        QTest::addColumn<std::string>("address");
        QTest::addColumn<std::string>("port");
        QTest::addColumn<std::string>("number");
        QTest::addColumn<int>("fault");
        QTest::addColumn<std::string>("faultValue");

        // DccRequest::None is the fault value of a request that parsed without a fault.
        const int ok = DccRequest::None;
        QTest::newRow("chat") << std::string("CHAT chat 2130706433 5000") << std::string("CHAT") << std::string()
                              << std::string("127.0.0.1") << std::string("5000") << std::string() << ok << std::string();
        // 3232235777 is 0xC0A80101, whose bytes C0 A8 01 01, taken high byte first, give
        // 192.168.1.1.
        QTest::newRow("send, address most significant byte first")
            << std::string("SEND report.txt 3232235777 6000 1000") << std::string("SEND") << std::string("report.txt")
            << std::string("192.168.1.1") << std::string("6000") << std::string("1000") << ok << std::string();
        // The quotes are stripped and the blank inside them stays part of the name.
        QTest::newRow("quoted name with a blank")
            << std::string("SEND \"my file.txt\" 2130706433 6000 12") << std::string("SEND") << std::string("my file.txt")
            << std::string("127.0.0.1") << std::string("6000") << std::string("12") << ok << std::string();
        QTest::newRow("TSEND is SEND")
            << std::string("TSEND a 2130706433 6000 1") << std::string("SEND") << std::string("a") << std::string("127.0.0.1")
            << std::string("6000") << std::string("1") << ok << std::string();
        // 5368709120 is 5 GiB, beyond 32 bits, and the number is kept as its digits.
        QTest::newRow("size of 5 GiB") << std::string("SEND big 2130706433 6000 5368709120") << std::string("SEND")
                                       << std::string("big") << std::string("127.0.0.1") << std::string("6000")
                                       << std::string("5368709120") << ok << std::string();
        // RESUME carries no address field, only file, port and position, so the address stays
        // empty.
        QTest::newRow("resume") << std::string("RESUME file.ext 6000 4294967000") << std::string("RESUME")
                                << std::string("file.ext") << std::string() << std::string("6000")
                                << std::string("4294967000") << ok << std::string();
        // The port is given back normalized, so "06000" becomes "6000".
        QTest::newRow("accept, port with a leading zero")
            << std::string("ACCEPT FILE.EXT 06000 400") << std::string("ACCEPT") << std::string("FILE.EXT") << std::string()
            << std::string("6000") << std::string("400") << ok << std::string();
        // The type is copied as given, but nothing else is parsed and no fault is set.
        QTest::newRow("lower-case type is unknown")
            << std::string("send a 1 2 3") << std::string("send") << std::string() << std::string() << std::string()
            << std::string() << ok << std::string();
        // A fault still leaves the other fields parsed; only the faulty one is empty, and its raw
        // text is kept in FaultValue.
        QTest::newRow("address not a number")
            << std::string("SEND a 127.0.0.1 6000 10") << std::string("SEND") << std::string("a") << std::string()
            << std::string("6000") << std::string("10") << int(DccRequest::BadAddress) << std::string("127.0.0.1");
        // 4294967296 is 2^32, one past the largest 32-bit value.
        QTest::newRow("address beyond 32 bits")
            << std::string("CHAT chat 4294967296 6000") << std::string("CHAT") << std::string() << std::string()
            << std::string("6000") << std::string() << int(DccRequest::BadAddress) << std::string("4294967296");
        QTest::newRow("address 0") << std::string("CHAT chat 0 6000") << std::string("CHAT") << std::string()
                                   << std::string() << std::string("6000") << std::string() << int(DccRequest::BadAddress)
                                   << std::string("0");
        // The number field is still read after the port is rejected.
        QTest::newRow("port 0") << std::string("SEND a 2130706433 0 10") << std::string("SEND") << std::string("a")
                                << std::string("127.0.0.1") << std::string() << std::string("10")
                                << int(DccRequest::BadPort) << std::string("0");
        QTest::newRow("port 65536") << std::string("CHAT chat 2130706433 65536") << std::string("CHAT") << std::string()
                                    << std::string("127.0.0.1") << std::string() << std::string()
                                    << int(DccRequest::BadPort) << std::string("65536");
        QTest::newRow("size negative") << std::string("SEND a 2130706433 6000 -5") << std::string("SEND")
                                       << std::string("a") << std::string("127.0.0.1") << std::string("6000")
                                       << std::string() << int(DccRequest::BadNumber) << std::string("-5");
        // A missing field is a BadNumber fault with an empty FaultValue.
        QTest::newRow("size missing") << std::string("SEND a 2130706433 6000") << std::string("SEND") << std::string("a")
                                      << std::string("127.0.0.1") << std::string("6000") << std::string()
                                      << int(DccRequest::BadNumber) << std::string();
        // A number with trailing letters is rejected outright, not read as 12.
        QTest::newRow("position with letters") << std::string("RESUME f 6000 12ab") << std::string("RESUME")
                                               << std::string("f") << std::string() << std::string("6000")
                                               << std::string() << int(DccRequest::BadNumber) << std::string("12ab");
    }
    void parseRequest()
    {
        QFETCH(std::string, args);
        const DccRequest request = ParseDccRequest(args);
        QTEST(request.Type, "type");
        QTEST(request.FileName, "file");
        QTEST(request.Address, "address");
        QTEST(request.Port, "port");
        QTEST(request.Number, "number");
        // Fault is compared as an int because its column was declared as int.
        QTEST(int(request.Fault), "fault");
        QTEST(request.FaultValue, "faultValue");
    }

    void progressTexts()
    {
        // The percentage is truncated, not rounded: 999/1000 shows 99%, and 100% only appears when
        // the count is complete.
        QCOMPARE(PercentText(0, 1000), std::string("0%"));
        QCOMPARE(PercentText(999, 1000), std::string("99%"));
        QCOMPARE(PercentText(1000, 1000), std::string("100%"));
        // The division works beyond 32 bits: (2^32 + 1) / 2^33 is just over one half, which is
        // truncated to 50%.
        QCOMPARE(PercentText(GiB4 + 1, 2 * GiB4), std::string("50%"));
        // 7261 at a rate of 1.0 is 7261 s, which is 2 h, 1 min and 1 s.
        QCOMPARE(TimeLeftText(3600 * 2 + 61, 1.0), std::string("02:01:01"));
        // A rate of 0 gives an empty text instead of a time.
        QCOMPARE(TimeLeftText(1000, 0), std::string());
        QCOMPARE(TimeLeftText(5, 2.0), std::string("00:00:02")); // 2.5 s: halves go to the even second
        // 720000 s is shown as 200 hours, so the hours field is neither capped at 24 nor limited
        // to two digits.
        QCOMPARE(TimeLeftText(int64_t(200) * 3600, 1.0), std::string("200:00:00"));
        // 2048 / 1024 gives 2, so one KB here is 1024 bytes.
        QCOMPARE(SpeedText(2048), std::string("2 KB/s"));
    }

    // The acknowledgement carries the low 32 bits of the total: the sender takes the total that
    // fits below what it has sent.
    void fullAcknowledgement_data()
    {
        QTest::addColumn<qint64>("sent");
        QTest::addColumn<quint32>("ack");
        QTest::addColumn<qint64>("total");
        QTest::newRow("small") << qint64(5000) << quint32(4000) << qint64(4000);
        QTest::newRow("all of a small file") << qint64(5000) << quint32(5000) << qint64(5000);
        // Below 4 GiB no wrap has happened, so the total equals the acknowledgement itself.
        QTest::newRow("just below 4 GiB") << GiB4 - 10 << quint32(0xFFFFFF00u) << qint64(0xFFFFFF00LL);
        // Adding 2^32 to 0xFFFFFFF0 would pass the 2^32 + 100 bytes sent, so the total is
        // 0xFFFFFFF0 itself, which is 2^32 - 16.
        QTest::newRow("sent across, acked below") << GiB4 + 100 << quint32(0xFFFFFFF0u) << GiB4 - 16;
        // This time 2^32 + 50 does not exceed the 2^32 + 100 sent, so the acknowledgement counts
        // as already wrapped once.
        QTest::newRow("both across") << GiB4 + 100 << quint32(50) << GiB4 + 50;
        // 5 GiB is 5368709120, and its low 32 bits are 1073741824; acknowledging exactly what was
        // sent gives back the full size.
        QTest::newRow("5 GiB complete") << 5 * (GiB4 / 4) << quint32((5 * (GiB4 / 4)) & 0xFFFFFFFF) << 5 * (GiB4 / 4);
        // 0xFFF00000 is 2^32 - 2^20; of the totals ending in those bits, the largest not above 3 *
        // 2^32 is 3 * 2^32 - 2^20.
        QTest::newRow("12 GiB, 1 MiB behind") << 3 * GiB4 << quint32(0xFFF00000u) << 3 * GiB4 - (1 << 20);
    }
    void fullAcknowledgement()
    {
        QFETCH(qint64, sent);
        QFETCH(quint32, ack);
        // The result is widened to qint64 so it compares with the column's type.
        QTEST(qint64(FullAcknowledgement(ack, sent)), "total");
    }

    void finalNames_data()
    {
        QTest::addColumn<std::string>("name");
        QTest::addColumn<int>("number");
        QTest::addColumn<std::string>("expected");
        // Number 0 leaves the name unchanged; a higher number n inserts "_n" before the extension.
        QTest::newRow("free") << std::string("report.txt") << 0 << std::string("report.txt");
        QTest::newRow("first") << std::string("report.txt") << 1 << std::string("report_1.txt");
        QTest::newRow("second") << std::string("report.txt") << 2 << std::string("report_2.txt");
        QTest::newRow("no dot") << std::string("README") << 1 << std::string("README_1");
        // Only the last dot splits off the extension.
        QTest::newRow("two dots") << std::string("archive.tar.gz") << 1 << std::string("archive.tar_1.gz");
        // The longest name the file system takes stays within it: the base is shortened (never
        // inside a UTF-8 sequence), the number and extension are kept.
        QTest::newRow("longest") << std::string(251, 'a') + ".txt" << 1 << std::string(249, 'a') + "_1.txt";
        // 255 bytes plus "_12" would be 258, so the base is cut by 3 to 252 b's, and 252 + 3 =
        // 255. Likewise for the row above: 251 + 4 = 255 bytes, and adding "_1" needs 2 more, so
        // the base is cut to 249.
        QTest::newRow("longest without dot") << std::string(255, 'b') << 12 << std::string(252, 'b') + "_12";
        std::string accents;
        for (int i = 0; i < 125; ++i)
            accents += "\xC3\xA9";
        // The base is 250 bytes made of 125 two-byte UTF-8 sequences, so 254 bytes in all. Adding
        // "_1" needs the base at 248 or less; 249 would split a sequence, so 248, which is 124
        // whole sequences, is kept.
        QTest::newRow("longest in UTF-8") << accents + ".txt" << 1 << accents.substr(0, 248) + "_1.txt";
        // The name is 255 bytes and the number goes at its very end, not before the dot: it is cut
        // to 253 bytes and then "_1" is appended.
        QTest::newRow("long extension") << "a." + std::string(253, 'x') << 1 << "a." + std::string(251, 'x') + "_1";
        // A number never gives a name of the temporary form: such a name has a "_" before it.
        QTest::newRow("numbered into the temporary form") << std::string("incomplete_100.txt") << 1
                                                          << std::string("_incomplete_100_1.txt");
        // "incomplete7_5_12" would have the temporary form, so a leading "_" is added.
        QTest::newRow("numbered into a numbered temporary form") << std::string("incomplete7_5") << 12
                                                                 << std::string("_incomplete7_5_12");
        // 11 + 240 + 4 = 255 bytes; the leading "_" and "_3" add 3 more, so the 9s are cut to 237
        // and the result is again 255.
        QTest::newRow("numbered into the temporary form, longest") << "incomplete_" + std::string(240, '9') + ".txt" << 3
                                                                   << "_incomplete_" + std::string(237, '9') + "_3.txt";
        // Only a name that would actually have the temporary form gets the leading "_"; one that
        // merely starts alike is numbered as usual.
        QTest::newRow("alike but not of the form") << std::string("incomplete_x.txt") << 1 << std::string("incomplete_x_1.txt");
    }
    void finalNames()
    {
        QFETCH(std::string, name);
        QFETCH(int, number);
        QTEST(TDccrecv::NumberedName(name, number), "expected");
    }

    // No nick or profile name, however it is made, places a download outside the download folder.
    void downloadFolders_data()
    {
        QTest::addColumn<std::string>("nick");
        QTest::newRow("plain") << std::string("alice");
        QTest::newRow("dot dot") << std::string("..");
        QTest::newRow("dot") << std::string(".");
        QTest::newRow("slashes") << std::string("../../etc");
        QTest::newRow("backslash") << std::string("..\\..\\x");
        // An empty nick must still give a folder of its own and not fall back to the profile
        // folder itself.
        QTest::newRow("empty") << std::string();
        QTest::newRow("control bytes") << std::string("a\nb\rc");
    }
    void downloadFolders()
    {
        QFETCH(std::string, nick);
        // The root is a fixed string, and the checks below work on the returned text only.
        const std::string root = "/home/u/Downloads/";
        const std::string folder = TDccrecv::DownloadFolder(root, "Default", nick);
        // Appending "x" checks a name inside the returned folder, so even a folder that resolves
        // to the profile folder's parent is caught.
        QVERIFY2(PathIsInside(root + "Default/", folder + "x"), folder.c_str());
        // Exactly two slashes after the root mean profile "/" and one nick folder "/": slashes
        // inside the nick add no further levels. std::count returns a long here, hence 2L.
        QCOMPARE(std::count(folder.begin() + static_cast<long>(root.size()), folder.end(), '/'), 2L);
        // Line breaks from the nick must not reach the path.
        QVERIFY(folder.find('\n') == std::string::npos && folder.find('\r') == std::string::npos);
    }

    // The ports a stored range may give: from MinDCCPort up to MaxDCCPort, the top never drawn
    // (a router that forwards 5000-5099 is set as 5000 and 5100); a top of 65536, which the
    // settings take, lets 65535 be had. Read through the settings, so their bounds count too.
    void portRangeOfStoredSettings_data()
    {
        QTest::addColumn<QByteArray>("minPort"); // as stored; empty: no key
        QTest::addColumn<QByteArray>("maxPort");
        QTest::addColumn<int>("first"); // 0: no range, the system picks
        QTest::addColumn<int>("last");
        QTest::newRow("the shipped range") << QByteArray("5000") << QByteArray("5100") << 5000 << 5099;
        QTest::newRow("one port by its top") << QByteArray("5000") << QByteArray("5001") << 5000 << 5000;
        QTest::newRow("equal ends") << QByteArray("5000") << QByteArray("5000") << 5000 << 5000;
        // A top at or below the first port still gives that one port.
        QTest::newRow("top below the first port") << QByteArray("5000") << QByteArray("4000") << 5000 << 5000;
        // With a top of 65535, the last port drawn is 65534.
        QTest::newRow("top at the last port") << QByteArray("65000") << QByteArray("65535") << 65000 << 65534;
        QTest::newRow("top after the last port") << QByteArray("65000") << QByteArray("65536") << 65000 << 65535;
        // A top beyond 65536 is clipped by the settings, so 65535 stays the last port.
        QTest::newRow("top far beyond") << QByteArray("65000") << QByteArray("99999") << 65000 << 65535;
        QTest::newRow("the last port alone") << QByteArray("65535") << QByteArray("65536") << 65535 << 65535;
        QTest::newRow("no range") << QByteArray("0") << QByteArray("0") << 0 << 0;
        // Without a first port there is no range, whatever the top is.
        QTest::newRow("no first port") << QByteArray("0") << QByteArray("5100") << 0 << 0;
        QTest::newRow("nothing stored") << QByteArray() << QByteArray() << 0 << 0;
    }
    void portRangeOfStoredSettings()
    {
        QFETCH(QByteArray, minPort);
        QFETCH(QByteArray, maxPort);
        QFETCH(int, first);
        QFETCH(int, last);
        TMainForm form;
        form.Profile.Name = "P";
        // Clearing the section keeps values from an earlier row from counting as stored in a row
        // that writes no key.
        form.Settings->EraseSection("P");
        // An empty value in the table means the key is not written at all.
        if (!minPort.isEmpty())
            QVERIFY(form.Settings->WriteString("P", "MinDCCPort", minPort.toStdString()));
        if (!maxPort.isEmpty())
            QVERIFY(form.Settings->WriteString("P", "MaxDCCPort", maxPort.toStdString()));
        const DccPortSpan range = DccPortRange(form.Profile.ProfileInteger("MinDCCPort"),
                                               form.Profile.ProfileInteger("MaxDCCPort"));
        QCOMPARE(range.first, first);
        QCOMPARE(range.last, last);
    }

    // Listening in a range: its ports drawn, its top never; a single port, the system's choice,
    // never port 0.
    void listenRange()
    {
        // Asks the system for a free port and frees it again; that port becomes the base of the
        // range.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::AnyIPv4, 0));
        const int base = probe.serverPort();
        probe.close();

        TWSocket socket;
        std::string error;
        // The port is drawn from the range, so the listen is repeated to check several draws; each
        // must fall in base to base + 2.
        for (int i = 0; i < 20; ++i) {
            const int port = ListenInDccRange(socket, base, base + 3, error);
            QVERIFY2(port >= base && port < base + 3, qPrintable(QString::number(port)));
            // Closing frees the port before the next draw.
            socket.Close();
        }
        QCOMPARE(ListenInDccRange(socket, base, base, error), base); // equal ends: that port
        socket.Close();

        // Ends of 0 and 0 mean no range, so the system picks the port; GetXPort reports it as
        // decimal text.
        const int picked = ListenInDccRange(socket, 0, 0, error);
        QVERIFY(picked > 0);
        QCOMPARE(socket.GetXPort(), std::to_string(picked));

        // The single port is taken: the system picks another.
        TWSocket other;
        // The first socket still listens on picked, so a single-port request does not fail: the
        // system's choice is taken instead.
        const int second = ListenInDccRange(other, picked, picked, error);
        QVERIFY(second > 0 && second != picked);

        // A real range whose every port is taken fails and says why.
        TWSocket third;
        // picked to picked + 1 holds only the taken port picked, because the top is never drawn,
        // so the listen returns 0 and fills error.
        QCOMPARE(ListenInDccRange(third, picked, picked + 1, error), 0);
        QVERIFY(!error.empty());
    }

    // With the range's first port taken and the port after it free, the listen takes that port
    // when it lies below the stated top, and fails when it is the top: the top is never drawn,
    // also at the end of the ports, where a top of 65536 makes 65535 a port of the range.
    void rangeTopIsNeverDrawn_data()
    {
        QTest::addColumn<int>("wanted"); // the port to hold (0: any)
        QTest::addColumn<int>("top");    // the stated top, counted from the held port
        QTest::addColumn<bool>("listens");
        // A wanted port of 0 holds any port; a top of 2 puts the free port held + 1 inside the
        // range.
        QTest::newRow("free port below the top") << 0 << 2 << true;
        QTest::newRow("free port is the top") << 0 << 1 << false;
        QTest::newRow("65535 below a top of 65536") << 65534 << 2 << true;
        QTest::newRow("65535 is the top") << 65534 << 1 << false;
    }
    void rangeTopIsNeverDrawn()
    {
        QFETCH(int, wanted);
        QFETCH(int, top);
        QFETCH(bool, listens);
        QTcpServer holder;
        // Returns 0 when no taken port with a free port right after it can be set up, and the row
        // is skipped.
        const int held = holdPortBelowAFreeOne(holder, static_cast<quint16>(wanted));
        if (held == 0)
            QSKIP("no taken port below a free one could be had");
        TWSocket socket;
        std::string error;
        const int port = ListenInDccRange(socket, held, held + top, error);
        // The held port is busy, so the only possible success is the port just after it.
        QCOMPARE(port, listens ? held + 1 : 0);
        if (listens)
            QCOMPARE(socket.GetXPort(), std::to_string(held + 1));
    }

    // Creates five empty files and a folder whose name also ends in .txt.
    void expandFileMasks()
    {
        QTemporaryDir dir;
        for (const char *name : {"a.txt", "b.txt", "c.log", ".hidden.txt", "D.TXT"}) {
            QFile file(dir.filePath(QString::fromLatin1(name)));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder.txt")));
        const std::string folder = fromQ(dir.path()) + "/";
        std::vector<std::string> files{folder + "*.txt", folder + "c.log", folder + "*.none", folder + "?.log"};
        // Expands the masks in place. "*.txt" matches the hidden file too, but not D.TXT, because
        // the match is case-sensitive, and not the folder. "*.none" matches nothing and is
        // dropped, while "?.log" and the plain name both give c.log.
        DccService::ExpandFileMasks(files);
        // Matches come in the order of the masks, so all entries but the last two belong to
        // "*.txt"; only that part is sorted, as the order within one mask is not checked.
        std::vector<std::string> txt(files.begin(), files.end() - 2);
        std::sort(txt.begin(), txt.end());
        QCOMPARE(txt, (Strings{folder + ".hidden.txt", folder + "a.txt", folder + "b.txt"}));
        // The same file named twice is kept twice.
        QCOMPARE(Strings(files.end() - 2, files.end()), (Strings{folder + "c.log", folder + "c.log"}));
    }

    void zipFile()
    {
        TestHome home;
        TMainForm form;
        QTemporaryDir dir;
        const QString source = dir.filePath(QStringLiteral("notes.txt"));
        {
            QFile file(source);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QByteArray(10000, 'x'));
        }
        // The zip goes into a subfolder and has an upper-case extension.
        const QString zipPath = dir.filePath(QStringLiteral("sub/notes.txt.ZIP"));
        QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("sub"))));
        {
            QFile stale(zipPath); // an earlier zip of that name is replaced
            QVERIFY(stale.open(QIODevice::WriteOnly));
            stale.write("not a zip");
        }
        QVERIFY(form.Dcc->ZipFile(fromQ(source), fromQ(zipPath)));
        int code = 0;
        // The result is read back with libzip; code receives libzip's error code if the open
        // fails.
        zip_t *archive = zip_open(fromQ(zipPath).c_str(), ZIP_RDONLY, &code);
        QVERIFY(archive);
        QCOMPARE(zip_get_num_entries(archive, 0), zip_int64_t(1));
        // Only the source's own file name is stored as the entry name.
        QCOMPARE(std::string(zip_get_name(archive, 0, 0)), std::string("notes.txt")); // no folders stored
        zip_stat_t stat;
        QCOMPARE(zip_stat_index(archive, 0, 0, &stat), 0);
        // zip_stat reports the uncompressed size, which must equal the 10000 bytes written.
        QCOMPARE(stat.size, zip_uint64_t(10000));
        zip_close(archive);

        // A file that cannot be read leaves no zip behind.
        const QString failed = dir.filePath(QStringLiteral("missing.ZIP"));
        QVERIFY(!form.Dcc->ZipFile(fromQ(dir.filePath(QStringLiteral("missing.txt"))), fromQ(failed)));
        // Failing to read the source makes ZipFile return false, and no file appears at the target
        // path.
        QVERIFY(!QFileInfo::exists(failed));
    }

    void identReplyLine_data()
    {
        QTest::addColumn<std::string>("query");
        QTest::addColumn<std::string>("user");
        QTest::addColumn<std::string>("reply");
        // A reply is the query, then " : USERID : UNIX : ", then the user, and it ends in CRLF.
        QTest::newRow("plain") << std::string("6193, 23") << std::string("tova")
                               << std::string("6193, 23 : USERID : UNIX : tova\r\n");
        // Blanks and CR at the ends of the query are trimmed; the blanks inside it are kept.
        QTest::newRow("trimmed query") << std::string("  6193 , 23 \r") << std::string("tova")
                                       << std::string("6193 , 23 : USERID : UNIX : tova\r\n");
        // An empty user still gives the full line, with nothing after the last ": ".
        QTest::newRow("empty user") << std::string("1, 2") << std::string()
                                    << std::string("1, 2 : USERID : UNIX : \r\n");
        // Only the first line of the query and of the user is used, so the reply is always a
        // single line.
        QTest::newRow("first line of each only") << std::string("1, 2\r\n3, 4") << std::string("tova\r\nERROR")
                                                 << std::string("1, 2 : USERID : UNIX : tova\r\n");
    }
    void identReplyLine()
    {
        QFETCH(std::string, query);
        QFETCH(std::string, user);
        QTEST(IdentReplyLine(query, user), "reply");
    }
};

// QTEST_MAIN creates the application and runs every private slot in order; the moc include is
// needed because this Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestDccRules)
#include "test_dccrules.moc"
