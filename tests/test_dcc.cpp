// DCC between two main windows of this program over loopback (their requests carried from one to
// the other without a server): sends, receives, resumes, zips, refused requests, hostile names,
// the send queue's limits, and the rules of the offers and progress texts.
#include "app/mainform.h"
#include "dcc/dccservice.h"
#include "chat/chatview.h"
#include "chat/childwin.h"
#include "dcc/dccchatsession.h"
#include "dcc/dccrecv.h"
#include "dcc/dccrequest.h"
#include "dcc/dccsend.h"
#include "dcc/transfer.h"
#include "dcc/transfers.h"
#include "net/wsocket.h"
#include "shared/paths.h"
#include "shared/textcodec.h"
#include "support/dccpeers.h"
#include "support/heldport.h"
#include "support/scriptedprompts.h"
#include "support/testfiles.h"
#include "support/testhome.h"
#include "support/windowtext.h"
#include "support/wire.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>
#include <arpa/inet.h>
#include <array>
#include <atomic>
#include <chrono>
#include <csignal>
#include <memory>
#include <set>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using Strings = std::vector<std::string>;
Q_DECLARE_METATYPE(std::string)

// When a scripted receiver acknowledges what it has read.
enum class Acks { EveryRead, Never, AtTheEnd, EveryMiB, FromTheResumePoint };
Q_DECLARE_METATYPE(Acks)

namespace {

// Whether the status window of form has a line that holds text.
bool StatusHas(TMainForm &form, const std::string &text)
{
    return windowText(form, "Status").find(text) != std::string::npos;
}

// The rows of the transfers list of form.
std::vector<TransferRow> Rows(TMainForm &form)
{
    std::vector<TransferRow> rows;
    for (int i = 0; i < form.Dcc->Transfers->Model->rowCount(); ++i)
        rows.push_back(*form.Dcc->Transfers->Model->row(i));
    return rows;
}

bool AllTransfersGone(TMainForm &form)
{
    return form.Dcc->OpenTransfers().empty();
}

// The other end of one DCC connection, played by the test: it listens on loopback (a sender or a
// chat offer) and records what comes in.
class FakeDccPeer : public QObject
{
public:
    FakeDccPeer()
    {
        server.listen(QHostAddress::LocalHost, 0);
        connect(&server, &QTcpServer::newConnection, this, [this] {
            socket = server.nextPendingConnection();
            connect(socket, &QTcpSocket::readyRead, this, [this] { received += socket->readAll(); });
        });
    }
    std::string port() const { return std::to_string(server.serverPort()); }
    bool connected() const { return socket && socket->state() == QAbstractSocket::ConnectedState; }
    void write(const QByteArray &bytes)
    {
        socket->write(bytes);
        socket->flush();
    }
    // The last 4-byte acknowledgement received.
    quint32 lastAck() const
    {
        if (received.size() < 4)
            return 0;
        const auto *b = reinterpret_cast<const unsigned char *>(received.constData() + received.size() - 4);
        return (quint32(b[0]) << 24) | (quint32(b[1]) << 16) | (quint32(b[2]) << 8) | b[3];
    }

    QTcpServer server;
    QPointer<QTcpSocket> socket;
    QByteArray received;
};

// Lowers this process's file size limit while it lives: a write beyond the limit fails (EFBIG)
// instead of ending the process (SIGXFSZ is ignored meanwhile). Files the test writes itself stay
// below it.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &m_old);
        rlimit lower = m_old;
        lower.rlim_cur = bytes;
        m_set = setrlimit(RLIMIT_FSIZE, &lower) == 0;
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_handler);
    }
    bool set() const { return m_set; }

private:
    rlimit m_old{};
    void (*m_handler)(int) = nullptr;
    bool m_set = false;
};

// A plain loopback connection to port that the test reads and writes itself (no event loop
// between); with receiveBuffer above 0 the system's receive buffer is that small. -1 on failure.
int ConnectRawPeer(const std::string &port, int receiveBuffer = 0)
{
    const int peer = ::socket(AF_INET, SOCK_STREAM, 0);
    if (peer < 0)
        return -1;
    if (receiveBuffer > 0)
        ::setsockopt(peer, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(std::stoi(port)));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(peer, reinterpret_cast<sockaddr *>(&to), sizeof to) != 0) {
        ::close(peer);
        return -1;
    }
    return peer;
}

// A DCC acknowledgement of a running total: its low 32 bits, most significant byte first.
std::array<char, 4> AckUnit(qint64 total)
{
    const auto low = static_cast<quint32>(total);
    return {char(low >> 24), char(low >> 16), char(low >> 8), char(low)};
}

// A DCC request line as a server delivers it.
void Deliver(TMainForm &form, const std::string &nick, const std::string &args)
{
    form.OnDccRequest(":" + nick + "!u@127.0.0.1 PRIVMSG " + form.Connection.CurrentNick + " :\x01" "DCC " + args + "\x01",
                      "127.0.0.1", nick, args);
}

} // namespace

class TestDcc : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestHome> m_home;
    std::unique_ptr<DccPeerForm> alice, bob;
    QTemporaryDir m_files;

    // The two windows, each with its profile; extra settings for each.
    void makePeers(const std::map<std::string, std::string> &aliceExtra = {},
                   const std::map<std::string, std::string> &bobExtra = {})
    {
        bob.reset();
        alice.reset();
        alice = std::make_unique<DccPeerForm>("alice");
        writeDccProfile(*alice, "alice", aliceExtra);
        writeDccProfile(*alice, "bob", bobExtra);
        bob = std::make_unique<DccPeerForm>("bob");
        DccPeerForm::Link(*alice, *bob);
    }

    QString bobDownloads(const std::string &nick = "alice") const
    {
        return toQ(TDccrecv::DownloadFolder(bob->Profile.ReadSetting("Global", "DownloadDir"), "bob", nick));
    }

private Q_SLOTS:
    void initTestCase() { m_home = std::make_unique<TestHome>(); }

    void cleanup()
    {
        if (QTest::currentTestFailed() && alice && bob) {
            qWarning("alice:\n%s", windowText(*alice, "Status").c_str());
            qWarning("bob:\n%s", windowText(*bob, "Status").c_str());
            for (const std::string &line : alice->Sent)
                qWarning("alice sent: %s", line.c_str());
            for (const std::string &line : bob->Sent)
                qWarning("bob sent: %s", line.c_str());
        }
        bob.reset();
        alice.reset();
        m_home->removeSettingsFile();
        QDir(m_home->documentsDir()).removeRecursively();
        QDir().mkpath(m_home->documentsDir());
    }

    void sendAndReceive()
    {
        makePeers();
        const QString path = m_files.filePath(QStringLiteral("report one.txt"));
        const QByteArray content = patternBytes(3 * 1024 * 1024 + 17);
        QVERIFY(writeFile(path, content));

        alice->ProcessCommand("/DCC SEND bob " + CommandText::Literal(fromQ(path)));
        QTRY_VERIFY_WITH_TIMEOUT(AllTransfersGone(*alice) && AllTransfersGone(*bob), 5000);

        const Strings offers = alice->DccSent();
        QCOMPARE(offers.size(), size_t(1));
        QVERIFY2(offers[0].rfind("DCC SEND report_one.txt 2130706433 ", 0) == 0, offers[0].c_str());
        QCOMPARE(readFile(bobDownloads() + "report_one.txt"), content);
        QVERIFY(!QFileInfo::exists(bobDownloads() + "incomplete_3145745_report_one.txt"));

        const auto sent = Rows(*alice), received = Rows(*bob);
        QCOMPARE(sent.size(), size_t(1));
        QCOMPARE(received.size(), size_t(1));
        QCOMPARE(sent[0].State, TransferState::Complete);
        QCOMPARE(received[0].State, TransferState::Complete);
        QCOMPARE(received[0].SubItems[tcPath], fromQ(bobDownloads()) + "report_one.txt");
        QVERIFY(StatusHas(*alice, "The transfer of report one.txt is complete."));
        QVERIFY(StatusHas(*bob, "The transfer of report_one.txt is complete."));
        QCOMPARE(alice->Connection.ActiveSends, 0);
    }

    // A broken receive resumes where its partial file ends: RESUME and ACCEPT carry its length,
    // and the file is whole afterwards.
    void brokenReceiveResumes()
    {
        makePeers({}, {{"DCCAutoResume", "1"}});
        const QString path = m_files.filePath(QStringLiteral("movie.bin"));
        const QByteArray content = patternBytes(2 * 1024 * 1024 + 5);
        QVERIFY(writeFile(path, content));
        QVERIFY(writeFile(bobDownloads() + "incomplete_2097157_movie.bin", content.left(700000)));

        alice->ProcessCommand("/DCC SEND bob " + CommandText::Literal(fromQ(path)));
        QTRY_VERIFY_WITH_TIMEOUT(AllTransfersGone(*alice) && AllTransfersGone(*bob), 5000);
        QCOMPARE(readFile(bobDownloads() + "movie.bin"), content);
        const Strings resumes = bob->DccSent(), accepts = alice->DccSent();
        QCOMPARE(resumes.size(), size_t(1));
        QCOMPARE(accepts.size(), size_t(2));
        const std::string port = accepts[0].substr(accepts[0].rfind(' ', accepts[0].rfind(' ') - 1) + 1);
        QCOMPARE(resumes[0], "DCC RESUME FILE.EXT " + port.substr(0, port.find(' ')) + " 700000");
        QCOMPARE(accepts[1], "DCC ACCEPT FILE.EXT " + port.substr(0, port.find(' ')) + " 700000");
        QVERIFY(StatusHas(*alice, "Resuming movie.bin at byte 700000"));
        QCOMPARE(Rows(*bob)[0].State, TransferState::Complete);
    }

    // Without DCCAutoResume the file is received again from its start into a new temporary file;
    // the partial file stays as it was.
    void partialFileStaysWithoutAutoResume()
    {
        makePeers();
        const QString path = m_files.filePath(QStringLiteral("data.bin"));
        const QByteArray content = patternBytes(100000);
        QVERIFY(writeFile(path, content));
        QVERIFY(writeFile(bobDownloads() + "incomplete_100000_data.bin", QByteArray(5000, 'z')));
        alice->ProcessCommand("/DCC SEND bob " + CommandText::Literal(fromQ(path)));
        QTRY_VERIFY_WITH_TIMEOUT(AllTransfersGone(*alice) && AllTransfersGone(*bob), 5000);
        QCOMPARE(bob->DccSent(), Strings{});
        QCOMPARE(readFile(bobDownloads() + "data.bin"), content);
        QCOMPARE(readFile(bobDownloads() + "incomplete_100000_data.bin"), QByteArray(5000, 'z'));
    }

    // A send that crosses 4 GiB: the source is a sparse file just above 2^32 bytes, the
    // receiver's partial file a sparse one just below, so only a few MiB travel.
    void sendAcrossFourGiB()
    {
        makePeers({}, {{"DCCAutoResume", "1"}});
        const qint64 size = (qint64(1) << 32) + 3 * 1024 * 1024 + 11;
        const qint64 resumeAt = (qint64(1) << 32) - 1024 * 1024;
        const QString path = m_files.filePath(QStringLiteral("huge.img"));
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            QVERIFY(file.resize(resumeAt));
            QVERIFY(file.seek(resumeAt));
            QCOMPARE(file.write(patternBytes(size - resumeAt, resumeAt)), size - resumeAt);
        }
        const QString partial = bobDownloads() + "incomplete_" + QString::number(size) + "_huge.img";
        QVERIFY(QDir().mkpath(bobDownloads()));
        {
            QFile file(partial);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QVERIFY(file.resize(resumeAt));
        }
        alice->ProcessCommand("/DCC SEND bob " + CommandText::Literal(fromQ(path)));
        QTRY_VERIFY_WITH_TIMEOUT(AllTransfersGone(*alice) && AllTransfersGone(*bob), 20000);
        const QString received = bobDownloads() + "huge.img";
        QCOMPARE(QFileInfo(received).size(), size);
        QFile file(received);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.seek(resumeAt));
        QVERIFY(file.readAll() == patternBytes(size - resumeAt, resumeAt));
        QVERIFY(alice->DccSent()[0].find(" " + std::to_string(size)) != std::string::npos);
        QCOMPARE(Rows(*alice)[0].State, TransferState::Complete);
        QCOMPARE(Rows(*bob)[0].State, TransferState::Complete);
        QFile::remove(received);
        QFile::remove(path);
    }

    // A RESUME acts only for the send offered on its port to its nick, at a position within the
    // file, while the send still waits for its connection.
    void resumeChecks()
    {
        makePeers({}, {{"AutoAcceptFileTransfer", "0"}});
        bob->Questions->answerNo();
        const QString path = m_files.filePath(QStringLiteral("doc.txt"));
        QVERIFY(writeFile(path, patternBytes(1000)));
        alice->ProcessCommand("/DCC SEND bob " + CommandText::Literal(fromQ(path)));
        QTRY_COMPARE(bob->Questions->asked.size(), size_t(1));
        auto *send = static_cast<TDccsend *>(alice->Dcc->OpenTransfers().at(0));
        const std::string port = send->PortText;

        Deliver(*alice, "mallory", "RESUME doc.txt " + port + " 100");
        QVERIFY(StatusHas(*alice, "The DCC RESUME from mallory was refused"));
        Deliver(*alice, "bob", "RESUME doc.txt " + port + " 1001");
        QVERIFY(StatusHas(*alice, "1001 is not a position within the file doc.txt"));
        Deliver(*alice, "bob", "RESUME doc.txt " + std::to_string(std::stoi(port) + 1) + " 100");
        QCOMPARE(send->Position, int64_t(0));
        QCOMPARE(alice->DccSent().size(), size_t(1)); // the offer only

        Deliver(*alice, "Bob", "RESUME doc.txt " + port + " 100");
        QCOMPARE(send->Position, int64_t(100));
        QCOMPARE(alice->DccSent().back(), "DCC ACCEPT FILE.EXT " + port + " 100");

        // A repeat of the accepted position has its answer already: no second ACCEPT, no second
        // status line.
        const std::string resuming = "Resuming doc.txt at byte 100";
        Deliver(*alice, "bob", "RESUME doc.txt " + port + " 100");
        QCOMPARE(alice->DccSent().size(), size_t(2));
        QCOMPARE(timesInWindow(*alice, "Status", resuming), 1);
        // Another position while the send still waits moves the start again.
        Deliver(*alice, "bob", "RESUME doc.txt " + port + " 200");
        QCOMPARE(send->Position, int64_t(200));
        QCOMPARE(alice->DccSent().back(), "DCC ACCEPT FILE.EXT " + port + " 200");
    }

    // An ACCEPT at another position than the partial file's length ends the receive as failed and
    // leaves the partial file as it was; one from another nick changes nothing.
    void acceptAtAnotherPosition()
    {
        makePeers({}, {{"DCCAutoResume", "1"}});
        FakeDccPeer sender;
        const QByteArray partial = patternBytes(1000);
        QVERIFY(writeFile(bobDownloads("carol") + "incomplete_5000_f.bin", partial));
        Deliver(*bob, "carol", "SEND f.bin 2130706433 " + sender.port() + " 5000");
        QCOMPARE(bob->DccSent(), Strings{"DCC RESUME FILE.EXT " + sender.port() + " 1000"});

        Deliver(*bob, "mallory", "ACCEPT FILE.EXT " + sender.port() + " 1000");
        QCOMPARE(bob->Dcc->OpenTransfers().size(), size_t(1));
        QVERIFY(!static_cast<TDccrecv *>(bob->Dcc->OpenTransfers()[0])->Closing);

        Deliver(*bob, "carol", "ACCEPT FILE.EXT " + sender.port() + " 500");
        QTRY_VERIFY(AllTransfersGone(*bob));
        QVERIFY(StatusHas(*bob, "it continues at byte 500, but the partial file holds 1000 bytes"));
        QCOMPARE(readFile(bobDownloads("carol") + "incomplete_5000_f.bin"), partial);
        QCOMPARE(Rows(*bob)[0].State, TransferState::Failed);
        QVERIFY(!sender.socket);
    }

    // A sender that sends more than it offered: the receive writes the offered size, says so in
    // its acknowledgement and completes without waiting for the sender to close.
    void receiveNeverWritesBeyondTheSize()
    {
        makePeers();
        FakeDccPeer sender;
        Deliver(*bob, "carol", "SEND extra.bin 2130706433 " + sender.port() + " 3000");
        QTRY_VERIFY(sender.connected());
        sender.write(patternBytes(3000) + QByteArray(1000, 'X'));
        QTRY_VERIFY(AllTransfersGone(*bob));
        QCOMPARE(readFile(bobDownloads("carol") + "extra.bin"), patternBytes(3000));
        QTRY_COMPARE(sender.lastAck(), quint32(3000));
        QCOMPARE(Rows(*bob)[0].State, TransferState::Complete);
    }

    // The final name never replaces a file: not one that was there before, not one that appeared
    // during the transfer.
    void finalNameNeverReplacesAFile()
    {
        makePeers();
        QVERIFY(writeFile(bobDownloads("carol") + "report.txt", "old"));
        FakeDccPeer sender;
        Deliver(*bob, "carol", "SEND report.txt 2130706433 " + sender.port() + " 2000");
        QTRY_VERIFY(sender.connected());
        sender.write(patternBytes(1000));
        QTRY_COMPARE(sender.lastAck(), quint32(1000));
        QVERIFY(writeFile(bobDownloads("carol") + "report_1.txt", "appeared"));
        sender.write(patternBytes(1000, 1000));
        QTRY_VERIFY(AllTransfersGone(*bob));
        QCOMPARE(readFile(bobDownloads("carol") + "report.txt"), QByteArray("old"));
        QCOMPARE(readFile(bobDownloads("carol") + "report_1.txt"), QByteArray("appeared"));
        QCOMPARE(readFile(bobDownloads("carol") + "report_2.txt"), patternBytes(2000));
        // The row and the message name the file as it was saved.
        QCOMPARE(Rows(*bob)[0].SubItems[tcPath], fromQ(bobDownloads("carol")) + "report_2.txt");
        QCOMPARE(Rows(*bob)[0].SubItems[tcName], std::string("report_2.txt"));
        QVERIFY(StatusHas(*bob, "The transfer of report_2.txt is complete."));
        QVERIFY(!StatusHas(*bob, "The transfer of report.txt is complete."));
    }

    // A write the file system refuses (here the file size limit) ends the receive as failed
    // with the system's reason, whether the bytes came in small pieces or large ones; what was
    // written stays under the temporary name for a resume.
    void writeFailureLeavesThePartialFile_data()
    {
        QTest::addColumn<int>("size");
        QTest::newRow("smaller than a write buffer") << 12000;
        QTest::newRow("larger than a read") << 300000;
    }
    void writeFailureLeavesThePartialFile()
    {
        QFETCH(int, size);
        constexpr int limit = 4096;
        makePeers();
        FakeDccPeer sender;
        Deliver(*bob, "carol", "SEND big.bin 2130706433 " + sender.port() + " " + std::to_string(size));
        QTRY_VERIFY(sender.connected());
        const QString temp = bobDownloads("carol") + QStringLiteral("incomplete_%1_big.bin").arg(size);
        QVERIFY(QFileInfo::exists(temp));
        {
            FileSizeLimit fileSizeLimit(limit);
            QVERIFY(fileSizeLimit.set());
            sender.write(patternBytes(size));
            QTRY_VERIFY(AllTransfersGone(*bob));
        }
        QVERIFY(!QFileInfo::exists(bobDownloads("carol") + "big.bin"));
        const QByteArray written = readFile(temp);
        QVERIFY2(written.size() > 0 && written.size() <= limit, QByteArray::number(written.size()).constData());
        QCOMPARE(written, patternBytes(written.size()));
        QCOMPARE(Rows(*bob)[0].State, TransferState::Failed);
        QCOMPARE(Rows(*bob)[0].SubItems[tcPath], fromQ(temp));
        QVERIFY2(StatusHas(*bob, "Cannot write the file big.bin: File too large"), windowText(*bob, "Status").c_str());
        QVERIFY(StatusHas(*bob, "The transfer of big.bin ended before it was complete."));
        QVERIFY(!StatusHas(*bob, "is complete."));
        QVERIFY(sender.lastAck() < quint32(size));
    }

    // A file that has a temporary file's name but is no partial file of this offer (it is as
    // long as the whole file, or resuming is off) is neither emptied nor renamed: the receive
    // writes a file of its own.
    void existingTemporaryNameIsLeftAlone_data()
    {
        QTest::addColumn<std::string>("autoResume");
        QTest::newRow("resuming on") << std::string("1");
        QTest::newRow("resuming off") << std::string("0");
    }
    void existingTemporaryNameIsLeftAlone()
    {
        QFETCH(std::string, autoResume);
        makePeers({}, {{"DCCAutoResume", autoResume}});
        const QString victim = bobDownloads("carol") + "incomplete_5_victim.txt";
        QVERIFY(writeFile(victim, "keep!"));
        FakeDccPeer sender;
        Deliver(*bob, "carol", "SEND victim.txt 2130706433 " + sender.port() + " 5");
        QTRY_VERIFY(sender.connected());
        sender.write("fresh");
        QTRY_VERIFY(AllTransfersGone(*bob));
        QCOMPARE(bob->DccSent(), Strings{});
        QCOMPARE(readFile(victim), QByteArray("keep!"));
        QCOMPARE(readFile(bobDownloads("carol") + "victim.txt"), QByteArray("fresh"));
        QCOMPARE(Rows(*bob)[0].State, TransferState::Complete);
        QCOMPARE(QDir(bobDownloads("carol")).entryList(QDir::Files).size(), qsizetype(2));
    }

    // A finished file never has a name of the temporary form, however the name came about: an
    // offered name of that form is kept under another name, and so is a second copy whose number
    // would give it that form. A later offer whose partial file it would be resumes its own old
    // partial file, and the finished files are neither written to nor renamed.
    void finishedFileIsNeverAPartialFile_data()
    {
        QTest::addColumn<std::string>("offered");
        QTest::addColumn<int>("copies"); // how often it is received
        QTest::addColumn<std::string>("kept"); // the last copy's name
        QTest::addColumn<std::string>("later"); // the later offer (100 bytes)
        QTest::newRow("temporary form") << std::string("incomplete_100_x.txt") << 1 << std::string("_incomplete_100_x.txt")
                                        << std::string("x.txt");
        QTest::newRow("numbered temporary form") << std::string("incomplete3_100_x.txt") << 1
                                                 << std::string("_incomplete3_100_x.txt") << std::string("x.txt");
        QTest::newRow("other letter case") << std::string("INCOMPLETE_100_x.txt") << 1 << std::string("_INCOMPLETE_100_x.txt")
                                           << std::string("x.txt");
        QTest::newRow("only alike") << std::string("incomplete_x.txt") << 1 << std::string("incomplete_x.txt")
                                    << std::string("x.txt");
        QTest::newRow("numbered into the temporary form") << std::string("incomplete_100.txt") << 2
                                                          << std::string("_incomplete_100_1.txt") << std::string("1.txt");
        QTest::newRow("numbered into a numbered temporary form") << std::string("incomplete2_100.txt") << 2
                                                                 << std::string("_incomplete2_100_1.txt") << std::string("1.txt");
        QTest::newRow("numbered without extension") << std::string("incomplete_100") << 2 << std::string("_incomplete_100_1")
                                                    << std::string("1");
    }
    void finishedFileIsNeverAPartialFile()
    {
        QFETCH(std::string, offered);
        QFETCH(int, copies);
        QFETCH(std::string, kept);
        QFETCH(std::string, later);
        makePeers({}, {{"DCCAutoResume", "1"}});
        const QString folder = bobDownloads("carol");
        for (int copy = 0; copy < copies; ++copy) {
            FakeDccPeer sender;
            Deliver(*bob, "carol", "SEND " + offered + " 2130706433 " + sender.port() + " 40");
            QTRY_VERIFY(sender.connected());
            sender.write(QByteArray(40, char('A' + copy)));
            QTRY_VERIFY(AllTransfersGone(*bob));
        }
        QCOMPARE(Rows(*bob)[copies - 1].SubItems[tcName], kept);
        QCOMPARE(bob->DccSent(), Strings{});

        // An old partial file of the later offer, under one of its temporary names.
        const QString partial = folder + toQ(TDccrecv::TempFileName(100, later, 9));
        QVERIFY(writeFile(partial, patternBytes(30)));
        FakeDccPeer sender;
        Deliver(*bob, "carol", "SEND " + later + " 2130706433 " + sender.port() + " 100");
        QCOMPARE(bob->DccSent(), Strings{"DCC RESUME FILE.EXT " + sender.port() + " 30"});
        Deliver(*bob, "carol", "ACCEPT FILE.EXT " + sender.port() + " 30");
        QTRY_VERIFY(sender.connected());
        sender.write(patternBytes(70, 30));
        QTRY_VERIFY(AllTransfersGone(*bob));
        QCOMPARE(readFile(folder + toQ(later)), patternBytes(100));
        QCOMPARE(readFile(folder + toQ(kept)), QByteArray(40, char('A' + copies - 1)));
        if (copies > 1)
            QCOMPARE(readFile(folder + toQ(offered)), QByteArray(40, 'A'));
        QCOMPARE(QDir(folder).entryList(QDir::Files).size(), qsizetype(copies + 1));
    }

    // Two offers whose long names differ only near their end each write a temporary file of
    // their own, and a resume finds the one of its own name.
    void longNamesHaveTheirOwnTemporaryFiles()
    {
        makePeers({}, {{"DCCAutoResume", "1"}});
        const std::string stem(245, 'n');
        const std::string one = stem + "1.txt", two = stem + "2.txt";
        FakeDccPeer first, second;
        Deliver(*bob, "carol", "SEND " + one + " 2130706433 " + first.port() + " 100");
        Deliver(*bob, "carol", "SEND " + two + " 2130706433 " + second.port() + " 100");
        QTRY_VERIFY(first.connected() && second.connected());
        first.write(patternBytes(40));
        second.write(QByteArray(100, '2'));
        QTRY_COMPARE(second.lastAck(), quint32(100));
        QTRY_COMPARE(first.lastAck(), quint32(40));
        first.socket->close(); // the first breaks off after 40 bytes
        QTRY_VERIFY(AllTransfersGone(*bob));
        QCOMPARE(readFile(bobDownloads("carol") + toQ(two)), QByteArray(100, '2'));
        QCOMPARE(Rows(*bob)[0].State, TransferState::Failed);
        QCOMPARE(Rows(*bob)[1].State, TransferState::Complete);

        // Offered again, the first continues its own partial file.
        FakeDccPeer again;
        Deliver(*bob, "carol", "SEND " + one + " 2130706433 " + again.port() + " 100");
        QCOMPARE(bob->DccSent(), Strings{"DCC RESUME FILE.EXT " + again.port() + " 40"});
        Deliver(*bob, "carol", "ACCEPT FILE.EXT " + again.port() + " 40");
        QTRY_VERIFY(again.connected());
        again.write(patternBytes(60, 40));
        QTRY_VERIFY(AllTransfersGone(*bob));
        QCOMPARE(readFile(bobDownloads("carol") + toQ(one)), patternBytes(100));
        QCOMPARE(readFile(bobDownloads("carol") + toQ(two)), QByteArray(100, '2'));
        QCOMPARE(QDir(bobDownloads("carol")).entryList(QDir::Files).size(), qsizetype(2));
    }

    // A hostile file name and nick still land inside the profile's download folder.
    void hostileNameAndNickStayInside()
    {
        makePeers();
        FakeDccPeer sender;
        Deliver(*bob, "..", "SEND \"../../x/..\\\\evil:name\" 2130706433 " + sender.port() + " 10");
        QTRY_VERIFY(sender.connected());
        sender.write("0123456789");
        QTRY_VERIFY(AllTransfersGone(*bob));
        const std::string root = NormalizeFolder(bob->Profile.ReadSetting("Global", "DownloadDir")) + "bob/";
        const std::string path = Rows(*bob)[0].SubItems[tcPath];
        QVERIFY2(PathIsInside(root, path), path.c_str());
        QCOMPARE(readFile(toQ(path)), QByteArray("0123456789"));
        QCOMPARE(QDir(toQ(root)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size(), qsizetype(1));
    }

    // Offers whose numbers are not valid are refused with a status line and set nothing up.
    void invalidOffersAreRefused_data()
    {
        QTest::addColumn<std::string>("args");
        QTest::addColumn<std::string>("text");
        QTest::newRow("address") << std::string("SEND a.txt 127.0.0.1 5000 10") << std::string("127.0.0.1 is not a valid address number");
        QTest::newRow("port") << std::string("SEND a.txt 2130706433 99999 10") << std::string("the port 99999 is not a number");
        QTest::newRow("size") << std::string("SEND a.txt 2130706433 5000 ten") << std::string("ten is not a valid size");
        QTest::newRow("chat port") << std::string("CHAT chat 2130706433 0") << std::string("the port 0 is not a number");
    }
    void invalidOffersAreRefused()
    {
        QFETCH(std::string, args);
        QFETCH(std::string, text);
        makePeers();
        Deliver(*bob, "carol", args);
        QVERIFY2(StatusHas(*bob, text), windowText(*bob, "Status").c_str());
        QVERIFY(StatusHas(*bob, "request from carol was refused"));
        QVERIFY(AllTransfersGone(*bob));
        QCOMPARE(bob->Dcc->Transfers->Model->rowCount(), 0);
        QVERIFY(!findWindow(*bob, "!carol"));
        QCOMPARE(bob->Questions->asked.size(), size_t(0));
    }

    void unknownAndDisabledRequests()
    {
        makePeers({}, {{"EnableDCCFileTransfer", "0"}, {"EnableDCCChat", "0"}});
        Deliver(*bob, "carol", "send a 2130706433 5000 10");
        QVERIFY(StatusHas(*bob, "Unknown DCC request: send"));
        Deliver(*bob, "carol", "SEND a 2130706433 5000 10");
        Deliver(*bob, "carol", "CHAT chat 2130706433 5000");
        QVERIFY(AllTransfersGone(*bob));
        QVERIFY(!findWindow(*bob, "!carol"));
    }

    // The offer's question is asked after the request's handler has returned, and only Yes
    // starts the receive.
    void offerQuestionAfterTheHandler()
    {
        makePeers({}, {{"AutoAcceptFileTransfer", "0"}});
        FakeDccPeer sender;
        bob->Questions->answerYes();
        Deliver(*bob, "carol", "SEND q.txt 2130706433 " + sender.port() + " 5");
        QCOMPARE(bob->Questions->asked.size(), size_t(0));
        QCOMPARE(bob->Dcc->PendingDccOffers.Items.size(), size_t(1));
        QTRY_VERIFY(sender.connected());
        QCOMPARE(bob->Questions->asked.size(), size_t(1));
        QCOMPARE(bob->Questions->asked[0].text, std::string("carol offers you the file q.txt. Accept it?"));
        sender.write("12345");
        QTRY_VERIFY(AllTransfersGone(*bob));
        QCOMPARE(readFile(bobDownloads("carol") + "q.txt"), QByteArray("12345"));

        // No: nothing is set up.
        bob->Questions->answerNo();
        Deliver(*bob, "carol", "SEND r.txt 2130706433 " + sender.port() + " 5");
        QTRY_COMPARE(bob->Questions->asked.size(), size_t(2));
        QVERIFY(AllTransfersGone(*bob));
        QCOMPARE(bob->Dcc->Transfers->Model->rowCount(), 1);
    }

    // Offers wait for their question (in the background, for the activation): a flood of one
    // offer waits once, and different offers wait up to one cap, active or not.
    void waitingOffers_data()
    {
        QTest::addColumn<bool>("active");
        QTest::addColumn<std::string>("refused");
        QTest::newRow("active") << true << std::string("Too many DCC offers are waiting for an answer: "
                                                       "the offer from carol was not kept.");
        QTest::newRow("background") << false << std::string("Too many DCC offers are waiting for the program "
                                                            "to become active: the offer from carol was not kept.");
    }
    void waitingOffers()
    {
        QFETCH(bool, active);
        QFETCH(std::string, refused);
        makePeers({}, {{"AutoAcceptFileTransfer", "0"}, {"DCCAutoChat", "0"}});
        bob->Active = active;
        const auto waiting = [this, active] { return active ? bob->Dcc->PendingDccOffers.Items.size() : bob->Connection.HeldLines.size(); };
        // Repeats are dropped at once: a walk over what waits for each would not finish in time.
        for (int i = 0; i < 100000; ++i) {
            Deliver(*bob, "carol", "SEND same.txt 2130706433 5000 10");
            Deliver(*bob, "carol", "CHAT chat 2130706433 5001");
        }
        QCOMPARE(waiting(), size_t(2));
        QVERIFY(!StatusHas(*bob, refused));

        for (size_t i = 0; i < TServerConnection::MaxHeldLines + 3; ++i)
            Deliver(*bob, "carol", "SEND f" + std::to_string(i) + " 2130706433 5000 10");
        QCOMPARE(waiting(), TServerConnection::MaxHeldLines);
        QVERIFY(StatusHas(*bob, refused));
        QCOMPARE(bob->Connection.NewActivity, !active);
        if (!active)
            return;
        // Each question is asked once, and the answers empty the queue.
        QTRY_COMPARE(bob->Questions->asked.size(), TServerConnection::MaxHeldLines);
        QCOMPARE(waiting(), size_t(0));
        QCOMPARE(bob->Questions->asked[0].text, std::string("carol offers you the file same.txt. Accept it?"));
    }

    // Chats taken without asking are capped: beyond the cap an offer is asked about; repeated
    // offers of one nick keep to its one window. The windows of chats that failed count too: a
    // peer whose offers cannot be reached does not open a window for each.
    void automaticChatsAreCapped_data()
    {
        QTest::addColumn<int>("nicks");
        QTest::addColumn<bool>("reachable");
        QTest::addColumn<int>("windows");
        QTest::addColumn<size_t>("asked");
        QTest::newRow("many nicks") << 1000 << true << DccService::MaxAutoDccChats << TServerConnection::MaxHeldLines;
        QTest::newRow("one nick") << 1 << true << 1 << size_t(0);
        QTest::newRow("unreachable") << 1000 << false << DccService::MaxAutoDccChats << TServerConnection::MaxHeldLines;
    }
    void automaticChatsAreCapped()
    {
        QFETCH(int, nicks);
        QFETCH(bool, reachable);
        QFETCH(int, windows);
        QFETCH(size_t, asked);
        makePeers();
        FakeDccPeer peer;
        std::string port = peer.port();
        if (!reachable) {
            QTcpServer closed; // a port that refuses connections
            QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
            port = std::to_string(closed.serverPort());
        }
        const auto chats = [this] {
            int count = 0;
            for (TMDIChild *window : bob->ChatWindows())
                count += window->Kind() == wkDccChat;
            return count;
        };
        for (int i = 0; i < 1000; ++i) {
            Deliver(*bob, "n" + std::to_string(i % nicks), "CHAT chat 2130706433 " + port);
            // The failures of the first chats come before the next offers.
            if (!reachable && i == DccService::MaxAutoDccChats - 1)
                QTRY_VERIFY(windowText(*bob, "Status").find("DCC connection failed") != std::string::npos);
        }
        QCOMPARE(chats(), windows);
        QCOMPARE(bob->Dcc->PendingDccOffers.Items.size(), asked);
        QTRY_COMPARE(bob->Questions->asked.size(), asked);
        if (asked != 0)
            QCOMPARE(bob->Questions->asked[0].text, std::string("n5 offers you a DCC chat. Accept it?"));
    }

    // A flood of file offers, taken without asking, from a peer that accepts the connections and
    // sends nothing: only a few receives run (their descriptors stay few), further offers wait
    // for their question (in the background, for the activation) up to the cap, the rest are
    // refused, said once; a repeat of an offer being fetched is merged with its receive.
    void automaticReceivesAreCapped_data()
    {
        QTest::addColumn<bool>("active");
        QTest::addColumn<std::string>("refused");
        QTest::newRow("active") << true << std::string("Too many DCC offers are waiting for an answer");
        QTest::newRow("background") << false << std::string("Too many DCC offers are waiting for the program to become active");
    }
    void automaticReceivesAreCapped()
    {
        QFETCH(bool, active);
        QFETCH(std::string, refused);
        makePeers();
        bob->Active = active;
        QTcpServer silent; // accepts every connection and never sends a byte
        QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
        std::vector<QTcpSocket *> accepted;
        connect(&silent, &QTcpServer::newConnection, this, [&] {
            while (QTcpSocket *socket = silent.nextPendingConnection())
                accepted.push_back(socket);
        });
        const std::string port = std::to_string(silent.serverPort());
        const int before = openDescriptors();
        const int offers = 300;
        for (int i = 0; i < offers; ++i)
            Deliver(*bob, "n" + std::to_string(i), "SEND f" + std::to_string(i) + ".bin 2130706433 " + port + " 1000");
        const auto live = [this] {
            return std::count_if(bob->Dcc->DccTransfers.begin(), bob->Dcc->DccTransfers.end(),
                                 [](const QPointer<TDccTransfer> &transfer) { return transfer && !transfer->Closing; });
        };
        QCOMPARE(live(), DccService::MaxAutoReceives);
        QCOMPARE(active ? bob->Dcc->PendingDccOffers.Items.size() : bob->Connection.HeldLines.size(),
                 TServerConnection::MaxHeldLines);
        QCOMPARE(windowLines(*bob, "Status").filter(toQ(refused)).size(), 1);
        QTRY_COMPARE(accepted.size(), size_t(DccService::MaxAutoReceives));
        // Each running receive holds its socket and its file; the test's server the other end.
        const int used = openDescriptors() - before;
        QVERIFY2(used <= 4 * DccService::MaxAutoReceives + 4, std::to_string(used).c_str());
        QCOMPARE(bob->Dcc->Transfers->Model->rowCount(), DccService::MaxAutoReceives);

        Deliver(*bob, "n0", "SEND f0.bin 2130706433 " + port + " 1000");
        QCOMPARE(live(), DccService::MaxAutoReceives);
        QCOMPARE(bob->Dcc->Transfers->Model->rowCount(), DccService::MaxAutoReceives);
        if (active) {
            QTRY_COMPARE(bob->Questions->asked.size(), TServerConnection::MaxHeldLines);
            QCOMPARE(bob->Questions->asked[0].text, std::string("n5 offers you the file f5.bin. Accept it?"));
        }
        for (QTcpSocket *socket : accepted)
            delete socket;
    }

    // The send queue: DCCMaxSends and DCCMaxSendsPerUser are upper bounds, sends wait while not
    // registered, and a send that ends lets the next one start.
    void sendQueueLimits()
    {
        makePeers({{"DCCMaxSends", "2"}, {"DCCMaxSendsPerUser", "1"}}, {{"AutoAcceptFileTransfer", "0"}});
        const QString a = m_files.filePath(QStringLiteral("a.txt")), b = m_files.filePath(QStringLiteral("b.txt"));
        QVERIFY(writeFile(a, "aaa"));
        QVERIFY(writeFile(b, "bbb"));
        alice->Connection.Registered = false;
        alice->ProcessCommand("/DCC SEND carol " + CommandText::Literal(fromQ(a)));
        QCOMPARE(alice->DccSent().size(), size_t(0));
        QCOMPARE(Rows(*alice)[0].SubItems[tcProgress], std::string("queued"));
        alice->Connection.Registered = true;
        alice->UpdateTransfers();
        QCOMPARE(alice->DccSent().size(), size_t(1));

        alice->ProcessCommand("/DCC SEND Carol " + CommandText::Literal(fromQ(b))); // the same nick: waits
        QCOMPARE(alice->DccSent().size(), size_t(1));
        alice->ProcessCommand("/DCC SEND dave " + CommandText::Literal(fromQ(a))); // another nick: starts
        QCOMPARE(alice->DccSent().size(), size_t(2));
        alice->ProcessCommand("/DCC SEND erin " + CommandText::Literal(fromQ(a))); // the total is reached: waits
        QCOMPARE(alice->DccSent().size(), size_t(2));
        QCOMPARE(alice->Connection.ActiveSends, 2);

        // The first send to carol ends: of the waiting sends the newest (to erin) starts; the one
        // to Carol waits for a free place, which the end of dave's send gives it.
        alice->Dcc->OpenTransfers()[0]->Close();
        QTRY_COMPARE(alice->DccSent().size(), size_t(3));
        QVERIFY(alice->DccSent()[2].find("a.txt") != std::string::npos);
        QCOMPARE(alice->Connection.ActiveSends, 2);
        QTRY_COMPARE(alice->Dcc->OpenTransfers().size(), size_t(3));
        alice->Dcc->OpenTransfers()[1]->Close(); // dave
        QTRY_COMPARE(alice->DccSent().size(), size_t(4));
        QVERIFY(alice->DccSent()[3].find("b.txt") != std::string::npos);
    }

    // The end of the login starts queued sends within DCCMaxSends, and the recounts after it
    // start no more while the started one runs, whether the sends go to one nick or two.
    void loginKeepsTheSendLimit_data()
    {
        QTest::addColumn<std::string>("secondNick");
        QTest::newRow("one nick") << std::string("carol");
        QTest::newRow("two nicks") << std::string("dave");
    }
    void loginKeepsTheSendLimit()
    {
        QFETCH(std::string, secondNick);
        makePeers({{"DCCMaxSends", "1"}, {"DCCMaxSendsPerUser", "2"}});
        const QString a = m_files.filePath(QStringLiteral("a.txt")), b = m_files.filePath(QStringLiteral("b.txt"));
        QVERIFY(writeFile(a, "aaa"));
        QVERIFY(writeFile(b, "bbb"));
        alice->Connection.Registered = false;
        alice->ProcessCommand("/DCC SEND carol " + CommandText::Literal(fromQ(a)));
        alice->ProcessCommand("/DCC SEND " + CommandText::Literal(secondNick) + " " + CommandText::Literal(fromQ(b)));
        QCOMPARE(alice->DccSent().size(), size_t(0));

        feedLine(*alice, ":irc.test 376 alice :End of MOTD");
        QCOMPARE(alice->DccSent().size(), size_t(1));
        QCOMPARE(alice->Connection.ActiveSends, 1);
        alice->UpdateTransfers();
        QCOMPARE(alice->DccSent().size(), size_t(1));
        QCOMPARE(alice->Connection.ActiveSends, 1);

        // The started send ends: the other starts.
        for (TDccTransfer *transfer : alice->Dcc->OpenTransfers())
            if (transfer->State == 1)
                transfer->Close();
        QTRY_COMPARE(alice->DccSent().size(), size_t(2));
        QCOMPARE(alice->Connection.ActiveSends, 1);
    }

    // A second send of the same file to the same nick (any letter case) replaces the first.
    void sameFileToSameNickReplacesTheSend()
    {
        makePeers({}, {{"AutoAcceptFileTransfer", "0"}});
        const QString a = m_files.filePath(QStringLiteral("same.txt"));
        QVERIFY(writeFile(a, "x"));
        alice->ProcessCommand("/DCC SEND carol " + CommandText::Literal(fromQ(a)));
        alice->ProcessCommand("/DCC SEND CAROL " + CommandText::Literal(fromQ(a)));
        QTRY_COMPARE(alice->Dcc->OpenTransfers().size(), size_t(1));
        const auto rows = Rows(*alice);
        QCOMPARE(rows[0].State, TransferState::Failed);
        QCOMPARE(rows[1].State, TransferState::Offered);
        QCOMPARE(alice->Connection.ActiveSends, 1);
    }

    void emptyAndMissingFiles()
    {
        makePeers();
        const QString empty = m_files.filePath(QStringLiteral("empty.txt"));
        QVERIFY(writeFile(empty, QByteArray()));
        alice->ProcessCommand("/DCC SEND bob " + CommandText::Literal(fromQ(empty)));
        QVERIFY(StatusHas(*alice, "empty.txt was not sent: the file is empty."));
        QCOMPARE(alice->DccSent().size(), size_t(0));
        QVERIFY(!StatusHas(*alice, "is complete"));

        alice->ProcessCommand("/DCC SEND bob " + CommandText::Literal(fromQ(m_files.filePath(QStringLiteral("nothing.txt")))));
        const auto messages = alice->Questions->askedOf(ScriptedPrompts::Kind::Message);
        QCOMPARE(messages.size(), size_t(1));
        QVERIFY2(messages[0].text.find("nothing.txt cannot be sent: there is no such file") != std::string::npos,
                 messages[0].text.c_str());
        QCOMPARE(alice->Dcc->Transfers->Model->rowCount(), 1);
    }

    // A file whose own name holds a wildcard is sent as it is, even where the name as a mask
    // would match more files; a mask that names no file still expands.
    void fileNameWithWildcards_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("alike");
        QTest::newRow("question mark") << QStringLiteral("what?.txt") << QStringLiteral("whatX.txt");
        QTest::newRow("star") << QStringLiteral("all*.txt") << QStringLiteral("allover.txt");
    }
    void fileNameWithWildcards()
    {
        QFETCH(QString, name);
        QFETCH(QString, alike);
        makePeers({}, {{"AutoAcceptFileTransfer", "0"}});
        QTemporaryDir dir;
        QVERIFY(writeFile(dir.filePath(name), "exact"));
        QVERIFY(writeFile(dir.filePath(alike), "alike"));
        alice->Connection.Registered = false;
        alice->ProcessCommand("/DCC SEND carol " + CommandText::Literal(fromQ(dir.filePath(name))));
        QCOMPARE(alice->Questions->askedOf(ScriptedPrompts::Kind::Message).size(), size_t(0));
        QCOMPARE(Rows(*alice).size(), size_t(1));
        QCOMPARE(Rows(*alice)[0].SubItems[tcPath], fromQ(dir.filePath(name)));

        QVERIFY(QFile::remove(dir.filePath(name)));
        alice->ProcessCommand("/DCC SEND dave " + CommandText::Literal(fromQ(dir.filePath(name))));
        QCOMPARE(Rows(*alice).size(), size_t(2));
        QCOMPARE(Rows(*alice)[1].SubItems[tcPath], fromQ(dir.filePath(alike)));
    }

    // A zip made for a send lies in a folder of its own and goes with its send; a file of the
    // user's in the temporary folder is never deleted.
    void zippedSends()
    {
        makePeers({{"ZipBeforeSend", "ALL"}}, {{"AutoAcceptFileTransfer", "0"}});
        bob->Questions->answerNo();
        const QString a = m_files.filePath(QStringLiteral("a.txt"));
        QVERIFY(writeFile(a, patternBytes(20000)));
        alice->ProcessCommand("/DCC SEND bob " + CommandText::Literal(fromQ(a)));
        alice->ProcessCommand("/DCC SEND carol " + CommandText::Literal(fromQ(a)));
        const auto rows = Rows(*alice);
        QCOMPARE(rows.size(), size_t(2));
        const QString zip1 = toQ(rows[0].SubItems[tcPath]), zip2 = toQ(rows[1].SubItems[tcPath]);
        QVERIFY(zip1 != zip2);
        QVERIFY(zip1.endsWith(QLatin1String("/a.txt.ZIP")) && QFileInfo::exists(zip1) && QFileInfo::exists(zip2));
        QVERIFY(zip1.startsWith(toQ(alice->TempDir)));
        QVERIFY(alice->DccSent()[0].rfind("DCC SEND a.txt.ZIP ", 0) == 0);

        for (TDccTransfer *transfer : alice->Dcc->OpenTransfers())
            transfer->Close();
        QTRY_VERIFY(AllTransfersGone(*alice));
        QVERIFY(!QFileInfo::exists(zip1) && !QFileInfo::exists(zip2));
        QVERIFY(!QFileInfo::exists(QFileInfo(zip1).absolutePath()));
        QVERIFY(QFileInfo::exists(a));

        // The user's own zip in the temporary folder is sent as it is and stays.
        const QString own = toQ(alice->TempDir) + QStringLiteral("tova-test-own.zip");
        QVERIFY(writeFile(own, "PK"));
        alice->ProcessCommand("/DCC SEND carol " + CommandText::Literal(fromQ(own)));
        QCOMPARE(Rows(*alice).back().SubItems[tcPath], fromQ(own));
        alice->Dcc->OpenTransfers()[0]->Close();
        QTRY_VERIFY(AllTransfersGone(*alice));
        QVERIFY(QFileInfo::exists(own));
        QFile::remove(own);
    }

    // The send never waits for acknowledgements: receivers that acknowledge after every read,
    // never, only at the end, once per MiB, or counted from the resume point instead of the start
    // of the file each get the whole file (from the resume point on), byte for byte. Each closes
    // once it has everything; the send is complete only when an acknowledgement reached the size.
    void everyReceiverGetsTheWholeFile_data()
    {
        QTest::addColumn<Acks>("acks");
        QTest::addColumn<bool>("complete");
        QTest::newRow("after every read") << Acks::EveryRead << true;
        QTest::newRow("never") << Acks::Never << false;
        QTest::newRow("only at the end") << Acks::AtTheEnd << true;
        QTest::newRow("once per MiB") << Acks::EveryMiB << true;
        QTest::newRow("from the resume point") << Acks::FromTheResumePoint << false;
    }
    void everyReceiverGetsTheWholeFile()
    {
        QFETCH(Acks, acks);
        QFETCH(bool, complete);
        makePeers();
        const QString path = m_files.filePath(QStringLiteral("whole.bin"));
        const qint64 size = 8 * 1024 * 1024;
        const QByteArray content = patternBytes(size);
        QVERIFY(writeFile(path, content));
        alice->ProcessCommand("/DCC SEND carol " + CommandText::Literal(fromQ(path)));
        auto *send = static_cast<TDccsend *>(alice->Dcc->OpenTransfers().at(0));
        const qint64 resumeAt = acks == Acks::FromTheResumePoint ? 3 * 1024 * 1024 + 7 : 0;
        if (resumeAt > 0)
            Deliver(*alice, "carol", "RESUME whole.bin " + send->PortText + " " + std::to_string(resumeAt));

        QTcpSocket receiver;
        QByteArray got;
        qint64 acknowledged = 0;
        const auto acknowledge = [&](qint64 total) {
            receiver.write(AckUnit(total).data(), 4);
            acknowledged = total;
        };
        connect(&receiver, &QTcpSocket::readyRead, this, [&] {
            got += receiver.readAll();
            const qint64 total = resumeAt + got.size();
            const bool all = total == size;
            if (acks == Acks::EveryRead || (acks == Acks::AtTheEnd && all)
                || (acks == Acks::EveryMiB && total / (1024 * 1024) > acknowledged / (1024 * 1024)))
                acknowledge(total);
            else if (acks == Acks::FromTheResumePoint)
                acknowledge(got.size());
            if (all)
                receiver.disconnectFromHost();
        });
        receiver.connectToHost(QHostAddress::LocalHost, toQ(send->PortText).toUShort());
        QTRY_VERIFY_WITH_TIMEOUT(AllTransfersGone(*alice), 20000);
        QCOMPARE(got.size(), size - resumeAt);
        QVERIFY(got == content.mid(resumeAt));
        QCOMPARE(Rows(*alice)[0].State, complete ? TransferState::Complete : TransferState::Failed);
        QVERIFY(StatusHas(*alice, complete ? "The transfer of whole.bin is complete."
                                           : "The transfer of whole.bin ended before it was complete."));
    }

    // The row follows the peer's acknowledgements when they say more than has reached the peer's
    // side of the connection: the progress, the speed of what the peer has on this connection (a
    // resume's start not counted) and the time the rest takes at that speed.
    void sendRowFollowsTheAcknowledgements_data()
    {
        QTest::addColumn<qint64>("resumeAt");
        QTest::addColumn<qint64>("acknowledged"); // the peer's running total
        QTest::addColumn<std::string>("progress");
        QTest::newRow("from the start") << qint64(0) << qint64(400000) << std::string("19%");
        QTest::newRow("after a resume") << qint64(1000000) << qint64(1400000) << std::string("66%");
    }
    void sendRowFollowsTheAcknowledgements()
    {
        QFETCH(qint64, resumeAt);
        QFETCH(qint64, acknowledged);
        QFETCH(std::string, progress);
        makePeers();
        const QString path = m_files.filePath(QStringLiteral("left.bin"));
        const qint64 size = 2 * 1024 * 1024;
        QVERIFY(writeFile(path, patternBytes(size)));
        alice->ProcessCommand("/DCC SEND carol " + CommandText::Literal(fromQ(path)));
        auto *send = static_cast<TDccsend *>(alice->Dcc->OpenTransfers().at(0));
        // The connection's first second lasts: the speed is what the peer has on it.
        send->TickTimer->stop();
        if (resumeAt > 0)
            Deliver(*alice, "carol", "RESUME left.bin " + send->PortText + " " + std::to_string(resumeAt));
        // A peer that reads nothing, with a small buffer: little reaches its side.
        const int peer = ConnectRawPeer(send->PortText, 16 * 1024);
        QVERIFY(peer >= 0);
        QTRY_VERIFY(send->Position >= acknowledged); // an acknowledgement never says more than was sent
        QCOMPARE(::send(peer, AckUnit(acknowledged).data(), 4, MSG_NOSIGNAL), ssize_t(4));
        QTRY_COMPARE(Rows(*alice)[0].SubItems[tcProgress], progress);
        const double speed = static_cast<double>(acknowledged - resumeAt);
        QCOMPARE(Rows(*alice)[0].SubItems[tcSpeed], SpeedText(speed));
        QCOMPARE(Rows(*alice)[0].SubItems[tcTime], TimeLeftText(size - acknowledged, speed));
        ::close(peer);
    }

    // A peer that reads more slowly than the file goes out and acknowledges only once it has
    // read everything that came (as WeeChat does with a receive speed limit): it gets no
    // acknowledgement out before the end, yet the tick shows its progress, speed and time left
    // moving as the file reaches it.
    void sendToAPeerThatAcknowledgesWhenCaughtUp()
    {
        makePeers();
        const QString path = m_files.filePath(QStringLiteral("slow.bin"));
        const qint64 size = 8 * 1024 * 1024;
        QVERIFY(writeFile(path, patternBytes(size)));
        alice->ProcessCommand("/DCC SEND carol " + CommandText::Literal(fromQ(path)));
        auto *send = static_cast<TDccsend *>(alice->Dcc->OpenTransfers().at(0));
        send->TickTimer->setInterval(100); // ticks come faster; what they show is the same

        // What the row showed while the send ran, before the end: progress, speed, time left.
        std::vector<std::array<std::string, 3>> shown;
        TTransferModel *model = alice->Dcc->Transfers->Model;
        connect(model, &QAbstractItemModel::dataChanged, this, [&] {
            const TransferRow &row = *model->row(0);
            const std::array<std::string, 3> cells{row.SubItems[tcProgress], row.SubItems[tcSpeed], row.SubItems[tcTime]};
            if (row.State == TransferState::Offered && cells[0].ends_with('%') && cells[0] != "100%"
                && (shown.empty() || shown.back() != cells))
                shown.push_back(cells);
        });

        // The peer, on a thread of its own: reads of at most 16 KiB with a pause after each, and
        // an acknowledgement only when a read found less than that waiting.
        const int peer = ConnectRawPeer(send->PortText);
        QVERIFY(peer >= 0);
        qint64 total = 0;
        std::atomic<bool> stop{false};
        std::thread reader([&] {
            static char block[16 * 1024];
            qint64 acknowledged = 0;
            while (!stop) {
                const ssize_t count = ::recv(peer, block, sizeof block, MSG_DONTWAIT);
                if (count == 0)
                    break; // the sender closed
                if (count > 0)
                    total += count;
                if (count < ssize_t(sizeof block) && total > acknowledged) {
                    acknowledged = total;
                    ::send(peer, AckUnit(total).data(), 4, MSG_NOSIGNAL);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
        // A plain event loop, so the send is served as soon as its socket is ready (the test's
        // waiting macros sleep between their looks).
        QEventLoop loop;
        QTimer look, patience;
        connect(&look, &QTimer::timeout, &loop, [&] {
            if (AllTransfersGone(*alice))
                loop.quit();
        });
        connect(&patience, &QTimer::timeout, &loop, &QEventLoop::quit);
        look.start(20);
        patience.start(60000);
        loop.exec();
        stop = true;
        reader.join();
        QVERIFY(AllTransfersGone(*alice));
        ::close(peer);
        QCOMPARE(total, size);
        QCOMPARE(Rows(*alice)[0].State, TransferState::Complete);
        // The row moved as the file went out: several values of each before the end.
        std::array<std::set<std::string>, 3> values;
        for (const std::array<std::string, 3> &cells : shown)
            for (size_t i = 0; i < cells.size(); ++i)
                if (!cells[i].empty())
                    values[i].insert(cells[i]);
        for (const std::set<std::string> &cell : values)
            QVERIFY2(cell.size() >= 3, QByteArray::number(qsizetype(cell.size())).constData());
    }

    // Sends and chats listen in the profile's port range, whose stored top is never drawn: with
    // the range's first port taken, the offer names the port after it while that lies below the
    // top, and no offer goes out when it is the top.
    void offersStayBelowTheTopOfTheRange_data()
    {
        QTest::addColumn<bool>("send");
        QTest::addColumn<int>("top"); // the stored top, counted from the first port
        QTest::addColumn<std::string>("expected"); // the offer's start, or the status line
        QTest::newRow("send below the top") << true << 2 << std::string("DCC SEND top.txt 2130706433 ");
        QTest::newRow("chat below the top") << false << 2 << std::string("DCC CHAT chat 2130706433 ");
        QTest::newRow("send at the top") << true << 1 << std::string("No port could be opened to offer top.txt");
        QTest::newRow("chat at the top") << false << 1 << std::string("No port could be opened for the DCC chat with carol");
    }
    void offersStayBelowTheTopOfTheRange()
    {
        QFETCH(bool, send);
        QFETCH(int, top);
        QFETCH(std::string, expected);
        QTcpServer holder;
        const int held = holdPortBelowAFreeOne(holder);
        QVERIFY(held != 0);
        makePeers({{"MinDCCPort", std::to_string(held)}, {"MaxDCCPort", std::to_string(held + top)}});
        const QString path = m_files.filePath(QStringLiteral("top.txt"));
        QVERIFY(writeFile(path, "top"));
        if (send)
            alice->ProcessCommand("/DCC SEND carol " + CommandText::Literal(fromQ(path)));
        else
            alice->ProcessCommand("/DCC CHAT carol");
        const Strings offers = alice->DccSent();
        if (top == 1) {
            QCOMPARE(offers, Strings{});
            QVERIFY2(StatusHas(*alice, expected), windowText(*alice, "Status").c_str());
            return;
        }
        QCOMPARE(offers.size(), size_t(1));
        QVERIFY2(offers[0].rfind(expected, 0) == 0, offers[0].c_str());
        QCOMPARE(toQ(offers[0]).split(QLatin1Char(' ')).value(4), QString::number(held + 1));
    }

    void sendTimesOut()
    {
        makePeers({{"DCCSendTimeOut", "1"}});
        const QString a = m_files.filePath(QStringLiteral("slow.txt"));
        QVERIFY(writeFile(a, "x"));
        alice->ProcessCommand("/DCC SEND carol " + CommandText::Literal(fromQ(a)));
        QTRY_VERIFY_WITH_TIMEOUT(AllTransfersGone(*alice), 5000);
        QVERIFY(StatusHas(*alice, "A DCC transfer timed out."));
        QCOMPARE(Rows(*alice)[0].State, TransferState::Failed);
        QCOMPARE(alice->Connection.ActiveSends, 0);
    }

    // The idle time of a running send counts the time in which the peer took nothing: a peer
    // that reads slowly and never acknowledges is not idle and gets the whole file; one that stops
    // reading times out.
    void sendIdleWhileThePeerTakesNothing_data()
    {
        QTest::addColumn<qint64>("readsUpTo"); // the peer stops reading there
        QTest::newRow("reads slowly without acknowledging") << qint64(2 * 1024 * 1024);
        QTest::newRow("stops reading") << qint64(256 * 1024);
    }
    void sendIdleWhileThePeerTakesNothing()
    {
        QFETCH(qint64, readsUpTo);
        makePeers({{"DCCSendTimeOut", "1"}});
        const QString path = m_files.filePath(QStringLiteral("idle.bin"));
        const qint64 size = 2 * 1024 * 1024;
        const QByteArray content = patternBytes(size);
        QVERIFY(writeFile(path, content));
        alice->ProcessCommand("/DCC SEND carol " + CommandText::Literal(fromQ(path)));
        auto *send = static_cast<TDccsend *>(alice->Dcc->OpenTransfers().at(0));
        send->TickTimer->setInterval(100); // idle after two ticks without progress

        // A peer with a small buffer that reads 16 KiB every 20 ms, so the file takes several
        // times the idle limit, and closes once it has all.
        const int peer = ConnectRawPeer(send->PortText, 16 * 1024);
        QVERIFY(peer >= 0);
        QByteArray got;
        QTimer reads;
        connect(&reads, &QTimer::timeout, this, [&] {
            char block[16 * 1024];
            const qint64 want = std::min<qint64>(sizeof block, readsUpTo - got.size());
            const ssize_t count = want > 0 ? ::recv(peer, block, size_t(want), MSG_DONTWAIT) : -1;
            if (count > 0)
                got.append(block, count);
            if (got.size() == size)
                ::shutdown(peer, SHUT_RDWR);
        });
        reads.start(20);
        QTRY_VERIFY_WITH_TIMEOUT(AllTransfersGone(*alice), 30000);
        reads.stop();
        ::close(peer);
        const bool whole = readsUpTo == size;
        QCOMPARE(got == content, whole);
        QCOMPARE(StatusHas(*alice, "A DCC transfer timed out."), !whole);
        QCOMPARE(Rows(*alice)[0].State, TransferState::Failed); // no acknowledgement reached the size
    }

    // A DCC chat between the two windows: offered by one, taken automatically by the other, lines
    // and actions both ways.
    void chatBothWays()
    {
        makePeers();
        alice->ProcessCommand("/DCC CHAT bob");
        QTRY_VERIFY(findWindow(*bob, "!alice"));
        TMDIChild *mine = findWindow(*alice, "!bob");
        TMDIChild *theirs = findWindow(*bob, "!alice");
        QVERIFY(mine && theirs);
        QTRY_VERIFY(windowText(*alice, "!bob").find("DCC chat connected.") != std::string::npos);
        QTRY_VERIFY(windowText(*bob, "!alice").find("DCC chat connected.") != std::string::npos);
        QVERIFY(!mine->SwitchButton->font().strikeOut());
        QVERIFY(!theirs->SwitchButton->font().strikeOut());
        QVERIFY(alice->DccSent()[0].rfind("DCC CHAT chat 2130706433 ", 0) == 0);

        mine->SendInput("hello bob");
        QTRY_VERIFY(windowLines(*bob, "!alice").contains(QStringLiteral("<alice> hello bob")));
        QVERIFY(windowLines(*alice, "!bob").contains(QStringLiteral("<alice> hello bob")));
        theirs->ShowWindow();
        theirs->SendInput("/me waves");
        QTRY_VERIFY(windowLines(*alice, "!bob").contains(QStringLiteral("* bob waves")));
        QVERIFY(windowLines(*bob, "!alice").contains(QStringLiteral("* bob waves")));

        // The partner closes: the window stays, its button struck out.
        theirs->CloseWindow();
        QTRY_VERIFY(windowText(*alice, "!bob").find("DCC chat closed by the other side.") != std::string::npos);
        QVERIFY(mine->SwitchButton->font().strikeOut());
        mine->SendInput("anyone?"); // sends nothing, harms nothing
    }

    // Closing a chat's window oneself claims nothing of the partner, and the log ends with its
    // close stamp; the partner hears that the other side closed.
    void closingOwnChatWindow()
    {
        makePeers({{"Logging", "1"}, {"TimeStamps", "0"}});
        alice->ProcessCommand("/DCC CHAT bob");
        QTRY_VERIFY(windowText(*bob, "!alice").find("DCC chat connected.") != std::string::npos);
        TMDIChild *mine = findWindow(*alice, "!bob");
        QTRY_VERIFY(mine->DccChatConnected());
        const QString log = toQ(mine->LogPath());
        mine->CloseWindow();
        QTRY_VERIFY(!findWindow(*alice, "!bob"));
        QTRY_VERIFY(windowText(*bob, "!alice").find("DCC chat closed by the other side.") != std::string::npos);
        QCoreApplication::processEvents();

        const QList<QByteArray> lines = readFile(log).trimmed().split('\n');
        QVERIFY2(lines.last().startsWith("Session closed: "), readFile(log).constData());
        QVERIFY(!readFile(log).contains("closed by the other side"));
        QVERIFY(!StatusHas(*alice, "closed by the other side"));
    }

    // A chat that has ended leaves its window; a new chat with the same nick, offered by either
    // side, takes that window over instead of opening a second one of the same name. A line typed
    // while no chat is connected is refused with a message and never shown as sent.
    void chatAgainInTheSameWindow_data()
    {
        QTest::addColumn<bool>("peerOffers");
        QTest::addColumn<bool>("autoChat");
        QTest::newRow("peer offers, taken automatically") << true << true;
        QTest::newRow("peer offers, asked") << true << false;
        QTest::newRow("own offer") << false << true;
    }
    void chatAgainInTheSameWindow()
    {
        QFETCH(bool, peerOffers);
        QFETCH(bool, autoChat);
        makePeers({{"DCCAutoChat", autoChat ? "1" : "0"}});
        alice->Questions->answerYes();
        bob->ProcessCommand("/DCC CHAT alice");
        QTRY_VERIFY(windowText(*alice, "!bob").find("DCC chat connected.") != std::string::npos);
        QPointer<TMDIChild> mine = findWindow(*alice, "!bob");
        findWindow(*bob, "!alice")->CloseWindow();
        QTRY_VERIFY(mine->SwitchButton->font().strikeOut());

        const auto shownAsSent = [this](const QString &line) {
            return windowLines(*alice, "!bob").contains(line) || windowLines(*alice, "!bob").contains("* alice " + line);
        };
        mine->SendInput("anyone?");
        mine->SendInput("/me waits");
        QVERIFY(!shownAsSent(QStringLiteral("<alice> anyone?")));
        QVERIFY(!shownAsSent(QStringLiteral("waits")));
        QVERIFY(windowText(*alice, "!bob").find("Not sent: no DCC chat with bob is connected.") != std::string::npos);

        alice->Questions->answerYes();
        if (peerOffers)
            bob->ProcessCommand("/DCC CHAT alice");
        else
            alice->ProcessCommand("/DCC CHAT bob");
        QTRY_VERIFY(findWindow(*bob, "!alice"));
        QTRY_VERIFY(!mine->SwitchButton->font().strikeOut());
        int named = 0;
        for (TMDIChild *window : alice->ChatWindows())
            named += window->WindowName == "!bob";
        QCOMPARE(named, 1);
        QCOMPARE(findWindow(*alice, "!bob"), mine.data());
        QTRY_VERIFY(findWindow(*bob, "!alice")->DccChatConnected());
        mine->SendInput("again");
        QTRY_VERIFY(windowLines(*bob, "!alice").contains(QStringLiteral("<alice> again")));
        QVERIFY(shownAsSent(QStringLiteral("<alice> again")));
    }

    // What a chat peer sends, and how it shows: CR at the ends removed, lines cut at LF whatever
    // the packets, actions shown, other CTCPs dropped, and a line longer than the chat holds in
    // pieces without stalling the chat.
    void chatLines()
    {
        makePeers();
        FakeDccPeer peer;
        Deliver(*bob, "carol", "CHAT chat 2130706433 " + peer.port());
        QTRY_VERIFY(peer.connected());
        QTRY_VERIFY(windowText(*bob, "!carol").find("DCC chat connected.") != std::string::npos);
        const std::string longLine(5000, 'L');
        peer.write("\r\rhi\r\r\ntwo\nlines\nsplit");
        QTest::qWait(50);
        peer.write(QByteArray("ted\n\x01" "action dances\x01\n\x01VERSION\x01\n\x01" "ACTION no end\n")
                   + QByteArray::fromStdString(longLine) + "\nafter\n");
        QTRY_VERIFY(windowLines(*bob, "!carol").contains(QStringLiteral("<carol> after")));
        QStringList lines = windowLines(*bob, "!carol");
        lines.removeFirst(); // setting up
        lines.removeFirst(); // connected
        QCOMPARE(lines.mid(0, 5), (QStringList{QStringLiteral("<carol> hi"), QStringLiteral("<carol> two"),
                                               QStringLiteral("<carol> lines"), QStringLiteral("<carol> splitted"),
                                               QStringLiteral("* carol dances")}));
        QString joined;
        for (const QString &line : lines.mid(5, lines.size() - 6)) {
            QVERIFY(line.startsWith(QLatin1String("<carol> L")));
            joined += line.mid(8);
        }
        QCOMPARE(joined, QString(5000, QLatin1Char('L')));
    }

    // A peer that floods the chat: the window keeps its last lines, as many as any other window
    // keeps, whatever comes.
    void chatKeepsItsLastLines()
    {
        makePeers();
        FakeDccPeer peer;
        Deliver(*bob, "carol", "CHAT chat 2130706433 " + peer.port());
        QTRY_VERIFY(peer.connected());
        const TChatView &view = *findWindow(*bob, "!carol")->TextView;
        const int bound = int(view.KeptLinesBound());
        TMDIChild *channel = nullptr;
        bob->FindChatWindow("#c", channel, true);
        QVERIFY(channel);
        QCOMPARE(size_t(bound), channel->TextView->KeptLinesBound());
        const int sent = bound + bound / 2;
        QByteArray flood;
        for (int i = 0; i < sent; ++i)
            flood += "line " + QByteArray::number(i) + "\n";
        peer.write(flood);
        QTRY_COMPARE_WITH_TIMEOUT(view.LineText(view.LineCount() - 1), QStringLiteral("<carol> line %1").arg(sent - 1), 20000);
        QVERIFY2(view.LineCount() >= bound / 4 * 3 && view.LineCount() <= bound, std::to_string(view.LineCount()).c_str());
        const int first = sent - view.LineCount();
        QCOMPARE(view.LineText(0), QStringLiteral("<carol> line %1").arg(first));
        QCOMPARE(view.LinePosition(0), 0);
    }

    void chatOfferTimesOut()
    {
        makePeers({{"DCCChatTimeOut", "1"}});
        alice->ProcessCommand("/DCC CHAT carol");
        QVERIFY(findWindow(*alice, "!carol"));
        QTRY_VERIFY_WITH_TIMEOUT(!findWindow(*alice, "!carol"), 5000);
        QVERIFY(StatusHas(*alice, "A DCC chat was not answered in time and has been closed."));
    }

    // The protocol's side: an offer fed as a server line reaches the DCC requests, a nick change
    // reaches the sends to that nick, the end of the login starts the queued sends, and the
    // return to the disconnected state ends every transfer.
    void throughTheServerLines()
    {
        makePeers({{"AutoAcceptFileTransfer", "0"}});
        FakeDccPeer sender;
        feedLine(*bob, ":carol!c@127.0.0.1 PRIVMSG bob :\x01" "DCC SEND wire.txt 2130706433 " + sender.port() + " 4\x01");
        QTRY_VERIFY(sender.connected());
        sender.write("wire");
        QTRY_VERIFY(AllTransfersGone(*bob));
        QCOMPARE(readFile(bobDownloads("carol") + "wire.txt"), QByteArray("wire"));

        const QString a = m_files.filePath(QStringLiteral("nick.txt"));
        QVERIFY(writeFile(a, "x"));
        alice->Connection.Registered = false;
        alice->ProcessCommand("/DCC SEND carol " + CommandText::Literal(fromQ(a)));
        feedLine(*alice, ":carol!c@127.0.0.1 NICK :caroline");
        QCOMPARE(alice->Dcc->OpenTransfers().at(0)->Nick, std::string("caroline"));
        QCOMPARE(Rows(*alice)[0].SubItems[tcNick], std::string("caroline"));
        QCOMPARE(alice->DccSent().size(), size_t(0));
        feedLine(*alice, ":irc.test 376 alice :End of MOTD");
        QVERIFY(alice->Connection.Registered);
        QCOMPARE(alice->DccSent().size(), size_t(1));
        QVERIFY(alice->DccSent()[0].rfind("DCC SEND nick.txt ", 0) == 0);
        QVERIFY(alice->Sent.back().rfind("PRIVMSG caroline :", 0) == 0);

        alice->Active = false;
        Deliver(*alice, "dave", "SEND held.txt 2130706433 5000 10");
        QCOMPARE(alice->Connection.HeldLines.size(), size_t(1));
        alice->ResetToDisconnected();
        QVERIFY(alice->Connection.HeldLines.empty());
        QTRY_VERIFY(AllTransfersGone(*alice));
        QCOMPARE(Rows(*alice)[0].State, TransferState::Failed);
        QCOMPARE(alice->Connection.ActiveSends, 0);
    }
};

QTEST_MAIN(TestDcc)
#include "test_dcc.moc"
