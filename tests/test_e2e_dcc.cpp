// DCC end to end through ngircd on loopback. Against WeeChat, a real second client (its xfer
// plugin): a file each way (and one to it while it sends no acknowledgements), a broken receive
// resumed, WeeChat resuming across 4 GiB, chats both ways with actions, offered by either side.
// Between two main windows of the program, each on its own connection: a send across 4 GiB, a
// RESUME from the wrong nick, a send queued during the login, a send to a nick nobody has, and an
// offer with a hostile file name and nick from a raw client.
#include "app/mainform.h"
#include "dcc/dccservice.h"
#include "chat/childwin.h"
#include "dcc/dccrecv.h"
#include "dcc/dccsend.h"
#include "dcc/transfer.h"
#include "dcc/transfers.h"
#include "shared/paths.h"
#include "shared/textcodec.h"
#include "support/ircsession.h"
#include "support/irctestclient.h"
#include "support/logonfailure.h"
#include "support/multitest.h"
#include "support/ngircdpeerfixture.h"
#include "support/scriptedprompts.h"
#include "support/testfiles.h"
#include "support/weechatpeer.h"
#include "support/windowtext.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>
#include <optional>

namespace {

constexpr int Patience = 30000; // the machine is shared: waits are generous

// The profile of a main window that does DCC: transfers and chats taken without questions (and
// partial files resumed), the loopback address announced, ports of the system's choosing.
void writeDccSessionProfile(IrcSession &session, const std::string &profile, quint16 port)
{
    const IrcSession::Settings settings{
        {"EnableDCCChat", "1"},     {"EnableDCCFileTransfer", "1"}, {"AutoAcceptFileTransfer", "1"},
        {"DCCAutoChat", "1"},       {"DCCAutoResume", "1"},         {"DCCMaxSends", "5"},
        {"DCCMaxSendsPerUser", "5"}, {"LocalIP", "127.0.0.1"},      {"GetLocalIP", "0"},
        {"MinDCCPort", "0"},        {"MaxDCCPort", "0"},            {"ShowBalloonHints", "0"},
        {"TimeStamps", "0"},
    };
    session.writeDirectProfile(profile, std::to_string(port), profile, settings,
                               {"EnableDCCChat", "EnableDCCFileTransfer", "AutoAcceptFileTransfer", "DCCAutoChat",
                                "DCCAutoResume", "DCCMaxSends", "DCCMaxSendsPerUser", "GetLocalIP", "MinDCCPort",
                                "MaxDCCPort", "ShowBalloonHints", "TimeStamps"});
}

// The state of row number index of the transfers list (none while there is no such row).
std::optional<TransferState> RowState(TMainForm &form, int index)
{
    if (index >= form.Dcc->Transfers->Model->rowCount())
        return std::nullopt;
    return form.Dcc->Transfers->Model->row(index)->State;
}

// Where the main window keeps files that nick sent.
QString DownloadsFrom(TMainForm &form, const std::string &nick)
{
    return toQ(TDccrecv::DownloadFolder(form.Profile.ReadSetting("Global", "DownloadDir"), form.Profile.Name, nick));
}

// Waits until the file at path has size bytes; then whether it holds exactly content.
bool ArrivesWhole(const QString &path, const QByteArray &content)
{
    if (!QTest::qWaitFor([&] { return QFileInfo(path).size() == content.size(); }, Patience))
        return false;
    return readFile(path) == content;
}

// A sparse file of size bytes: zeros (holes) up to dataFrom, then the pattern bytes of those
// positions. A dataFrom of size or more makes a file of holes only.
bool WriteSparse(const QString &path, qint64 size, qint64 dataFrom)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || !file.resize(std::min(size, dataFrom)))
        return false;
    if (dataFrom >= size)
        return true;
    return file.seek(dataFrom) && file.write(patternBytes(size - dataFrom, dataFrom)) == size - dataFrom;
}

// Whether the file at path has size bytes and, from position from on, the pattern bytes.
bool TailMatches(const QString &path, qint64 size, qint64 from)
{
    QFile file(path);
    return file.size() == size && file.open(QIODevice::ReadOnly) && file.seek(from)
        && file.readAll() == patternBytes(size - from, from);
}

// A main window that counts as the active application, so offers are asked about at once.
class ActiveMainForm : public TMainForm
{
public:
    bool ApplicationActive() const override { return true; }
};

} // namespace

// --------------------------------------------------------------------------------------- WeeChat

class TestE2eDccWeechat : public QObject
{
    Q_OBJECT

    NgircdPeerFixture m_live;
    WeechatPeer m_wee;
    std::unique_ptr<IrcSession> m_session;
    QTemporaryDir m_files;

    TMainForm &form() { return m_session->form(); }

private Q_SLOTS:
    void initTestCase()
    {
        QString error;
        QVERIFY2(m_live.start({}, &error), qPrintable(error));
        QVERIFY2(m_wee.start(m_live.server.port(), "wee", &error), qPrintable(error));
        m_session = std::make_unique<IrcSession>();
        writeDccSessionProfile(*m_session, "tova", m_live.server.port());
        QVERIFY(m_session->login("tova", Patience));
    }
    void cleanupTestCase()
    {
        m_session.reset();
        m_wee.stop();
        m_live.finish();
    }
    void cleanup()
    {
        if (QTest::currentTestFailed()) {
            qWarning("tova's status window:\n%s", m_session->statusText().c_str());
            qWarning("WeeChat:\n%s", qPrintable(m_wee.log()));
            qWarning("WeeChat's server and DCC buffers:\n%s\n%s",
                     qPrintable(m_wee.bufferLog(QStringLiteral("irc.server.tova"))),
                     qPrintable(m_wee.bufferLog(QStringLiteral("xfer."))));
            qWarning("ngircd:\n%s", qPrintable(m_live.server.log()));
        }
    }

    void fileToWeechat()
    {
        const QString path = m_files.filePath(QStringLiteral("for wee.bin"));
        const QByteArray content = patternBytes(5 * 1024 * 1024 + 7);
        QVERIFY(writeFile(path, content));
        const int row = form().Dcc->Transfers->Model->rowCount();
        form().ProcessCommand("/DCC SEND wee " + CommandText::Literal(fromQ(path)));
        // The offered name has its blank replaced.
        QVERIFY(ArrivesWhole(m_wee.downloads() + QStringLiteral("for_wee.bin"), content));
        QTRY_COMPARE_WITH_TIMEOUT(RowState(form(), row), std::optional(TransferState::Complete), Patience);
        QVERIFY(m_session->waitForStatus("The transfer of for wee.bin is complete."));
    }

    // WeeChat told to send no acknowledgements while it receives (it then acknowledges only the
    // whole file, once it has it): the file is not held back for them and arrives whole.
    void fileToWeechatWithoutAcknowledgements()
    {
        QVERIFY(m_wee.command("/set xfer.network.send_ack off"));
        const QString path = m_files.filePath(QStringLiteral("unacknowledged.bin"));
        const QByteArray content = patternBytes(4 * 1000 * 1000 + 9);
        QVERIFY(writeFile(path, content));
        const int row = form().Dcc->Transfers->Model->rowCount();
        form().ProcessCommand("/DCC SEND wee " + CommandText::Literal(fromQ(path)));
        const bool whole = ArrivesWhole(m_wee.downloads() + QStringLiteral("unacknowledged.bin"), content);
        QVERIFY(m_wee.command("/set xfer.network.send_ack on"));
        QVERIFY(whole);
        QTRY_COMPARE_WITH_TIMEOUT(RowState(form(), row), std::optional(TransferState::Complete), Patience);
    }

    void fileFromWeechat()
    {
        const QString path = m_wee.uploads() + QStringLiteral("from wee.dat");
        const QByteArray content = patternBytes(3 * 1024 * 1024 + 3, 5);
        QVERIFY(writeFile(path, content));
        const int row = form().Dcc->Transfers->Model->rowCount();
        QVERIFY(m_wee.command("/dcc send tova " + fromQ(path)));
        QTRY_COMPARE_WITH_TIMEOUT(RowState(form(), row), std::optional(TransferState::Complete), Patience);
        const TransferRow received = *form().Dcc->Transfers->Model->row(row);
        QCOMPARE(received.SubItems[tcNick], std::string("wee"));
        QCOMPARE(received.SubItems[tcName], std::string("from wee.dat"));
        QCOMPARE(received.SubItems[tcPath], fromQ(DownloadsFrom(form(), "wee")) + "from wee.dat");
        QCOMPARE(readFile(DownloadsFrom(form(), "wee") + QStringLiteral("from wee.dat")), content);
    }

    // The first receive is broken off by this side while WeeChat sends slowly; offered again, the
    // receive resumes at the partial file's length and the file is whole.
    void brokenReceiveResumes()
    {
        const QString path = m_wee.uploads() + QStringLiteral("resume.bin");
        const QByteArray content = patternBytes(4 * 1024 * 1024 + 1, 11);
        QVERIFY(writeFile(path, content));
        QVERIFY(m_wee.command("/set xfer.network.speed_limit_send 256"));
        const int first = form().Dcc->Transfers->Model->rowCount();
        QVERIFY(m_wee.command("/dcc send tova " + fromQ(path)));

        const QString partial = DownloadsFrom(form(), "wee") + QStringLiteral("incomplete_%1_resume.bin").arg(content.size());
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(partial).size() >= 200 * 1024, Patience);
        std::vector<TDccTransfer *> open = form().Dcc->OpenTransfers();
        QCOMPARE(open.size(), size_t(1));
        open[0]->Close(); // broken off
        QVERIFY(m_wee.command("/set xfer.network.speed_limit_send 0"));
        QTRY_VERIFY_WITH_TIMEOUT(form().Dcc->OpenTransfers().empty(), Patience);
        QCOMPARE(RowState(form(), first), std::optional(TransferState::Failed));
        const qint64 length = QFileInfo(partial).size();
        QVERIFY(length > 0 && length < content.size());
        QCOMPARE(readFile(partial), content.left(length));

        QVERIFY(m_wee.command("/dcc send tova " + fromQ(path)));
        QVERIFY(m_session->waitForStatus("Resuming resume.bin at byte " + std::to_string(length), Patience));
        QTRY_COMPARE_WITH_TIMEOUT(RowState(form(), first + 1), std::optional(TransferState::Complete), Patience);
        QCOMPARE(readFile(DownloadsFrom(form(), "wee") + QStringLiteral("resume.bin")), content);
        QVERIFY(!QFileInfo::exists(partial));
    }

    // WeeChat continues its partial file, a sparse one just below 2^32 bytes, of a file just
    // above: the offer, the RESUME, the ACCEPT and WeeChat's 32-bit acknowledgements cross 4 GiB
    // while only a few MiB travel.
    void weechatResumesAcrossFourGiB()
    {
        const qint64 size = (qint64(1) << 32) + 2 * 1024 * 1024 + 5;
        const qint64 resumeAt = (qint64(1) << 32) - 1024 * 1024 - 7;
        const QString path = m_files.filePath(QStringLiteral("big.img"));
        QVERIFY(WriteSparse(path, size, resumeAt));
        QVERIFY(WriteSparse(m_wee.downloads() + QStringLiteral("big.img.part"), resumeAt, resumeAt));
        const int row = form().Dcc->Transfers->Model->rowCount();
        form().ProcessCommand("/DCC SEND wee " + CommandText::Literal(fromQ(path)));
        QVERIFY(m_session->waitForStatus("Resuming big.img at byte " + std::to_string(resumeAt), Patience));
        QTRY_COMPARE_WITH_TIMEOUT(RowState(form(), row), std::optional(TransferState::Complete), Patience);
        const QString received = m_wee.downloads() + QStringLiteral("big.img");
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(received).size() == size, Patience);
        QVERIFY(TailMatches(received, size, resumeAt));
        QFile::remove(received);
        QFile::remove(path);
    }

    void chatBothWays()
    {
        form().ProcessCommand(CommandText::Own("/DCC CHAT wee"));
        QVERIFY(m_session->waitForText("!wee", "DCC chat connected.", Patience));
        TMDIChild *chat = m_session->window("!wee");
        QVERIFY(chat);
        chat->ShowWindow();
        chat->SendInput("hello from tova");
        chat->SendInput("/me waves at wee");
        const QString weeChat = QStringLiteral("xfer.irc_dcc.tova.tova");
        QVERIFY2(m_wee.waitForLog(weeChat, QStringLiteral("hello from tova")), qPrintable(m_wee.bufferLog(weeChat)));
        QVERIFY2(m_wee.waitForLog(weeChat, QStringLiteral("tova waves at wee")), qPrintable(m_wee.bufferLog(weeChat)));

        QVERIFY(m_wee.run(fromQ(weeChat), "hello from wee"));
        QVERIFY(m_wee.run(fromQ(weeChat), "/me waves back"));
        QVERIFY(m_session->waitForText("!wee", "<wee> hello from wee", Patience));
        QVERIFY(m_session->waitForText("!wee", "* wee waves back", Patience));
    }

    // WeeChat offers the chat: it is taken without a question, and lines go both ways.
    void chatOfferedByWeechat()
    {
        if (TMDIChild *earlier = m_session->window("!wee"))
            earlier->CloseWindow();
        QTRY_VERIFY_WITH_TIMEOUT(!m_session->window("!wee"), Patience);
        QVERIFY(m_wee.command("/dcc chat tova"));
        QVERIFY(m_session->waitForText("!wee", "DCC chat connected.", Patience));
        const QString weeChat = QStringLiteral("xfer.irc_dcc.tova.tova");
        QVERIFY(m_wee.run(fromQ(weeChat), "offered by wee"));
        QVERIFY(m_session->waitForText("!wee", "<wee> offered by wee", Patience));
        m_session->window("!wee")->SendInput("taken by tova");
        QVERIFY2(m_wee.waitForLog(weeChat, QStringLiteral("taken by tova")), qPrintable(m_wee.bufferLog(weeChat)));
    }
};

// ------------------------------------------------------------------------ two main windows

class TestE2eDccTova : public QObject
{
    Q_OBJECT

    NgircdPeerFixture m_live;
    std::unique_ptr<IrcSession> alice, bob;
    QTemporaryDir m_files;

    // Writes a profile value through the session's own settings store (which then writes the
    // file): a plain value, as switches and numbers are stored.
    static void setProfileValue(IrcSession &session, const std::string &key, const std::string &value)
    {
        session->Settings->WriteString(session->Profile.Name, key, value);
        session->Settings->ReloadSettings();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QString error;
        QVERIFY2(m_live.start({}, &error), qPrintable(error));
        // Both windows share the settings file: each profile is written by its own window, and
        // the other reads the file again afterwards.
        alice = std::make_unique<IrcSession>(std::make_unique<ActiveMainForm>());
        writeDccSessionProfile(*alice, "alice", m_live.server.port());
        bob = std::make_unique<IrcSession>(std::make_unique<ActiveMainForm>());
        writeDccSessionProfile(*bob, "bob", m_live.server.port());
        QVERIFY((*alice)->Settings->load());
        QVERIFY(alice->login("alice", Patience));
        QVERIFY(bob->login("bob", Patience));
    }
    void cleanupTestCase()
    {
        bob.reset();
        alice.reset();
        m_live.finish();
    }
    void cleanup()
    {
        if (QTest::currentTestFailed()) {
            qWarning("alice's status window:\n%s", alice->statusText().c_str());
            qWarning("bob's status window:\n%s", bob->statusText().c_str());
            qWarning("ngircd:\n%s", qPrintable(m_live.server.log()));
        }
        for (IrcSession *session : {alice.get(), bob.get()})
            for (TDccTransfer *transfer : (*session)->Dcc->OpenTransfers())
                transfer->Close();
        QTRY_VERIFY_WITH_TIMEOUT((*alice)->Dcc->OpenTransfers().empty() && (*bob)->Dcc->OpenTransfers().empty(), Patience);
        setProfileValue(*bob, "AutoAcceptFileTransfer", "1");
    }

    // The file is a sparse one just above 2^32 bytes, bob's partial file a sparse one just below:
    // only a few MiB travel, and the offer, the resume and the acknowledgements cross 4 GiB.
    void sendAcrossFourGiB()
    {
        const qint64 size = (qint64(1) << 32) + 3 * 1024 * 1024 + 11;
        const qint64 resumeAt = (qint64(1) << 32) - 1024 * 1024 - 3;
        const QString path = m_files.filePath(QStringLiteral("huge.img"));
        QVERIFY(WriteSparse(path, size, resumeAt));
        const QString folder = DownloadsFrom(bob->form(), "alice");
        QVERIFY(WriteSparse(folder + QStringLiteral("incomplete_%1_huge.img").arg(size), resumeAt, resumeAt));
        const int sent = (*alice)->Dcc->Transfers->Model->rowCount(), received = (*bob)->Dcc->Transfers->Model->rowCount();
        (*alice)->ProcessCommand("/DCC SEND bob " + CommandText::Literal(fromQ(path)));
        QVERIFY(alice->waitForStatus("Resuming huge.img at byte " + std::to_string(resumeAt), Patience));
        QTRY_COMPARE_WITH_TIMEOUT(RowState(alice->form(), sent), std::optional(TransferState::Complete), Patience);
        QTRY_COMPARE_WITH_TIMEOUT(RowState(bob->form(), received), std::optional(TransferState::Complete), Patience);
        const QString result = folder + QStringLiteral("huge.img");
        QVERIFY(TailMatches(result, size, resumeAt));
        QFile::remove(result);
        QFile::remove(path);
    }

    // A RESUME for alice's waiting send from a nick it was not offered to changes nothing, and
    // no ACCEPT goes to that nick; the same RESUME from bob is taken.
    void resumeFromTheWrongNickIsRefused()
    {
        setProfileValue(*bob, "AutoAcceptFileTransfer", "0");
        bob->prompts().answerNo();
        const QString path = m_files.filePath(QStringLiteral("doc.txt"));
        QVERIFY(writeFile(path, patternBytes(1000)));
        const size_t asked = bob->prompts().asked.size();
        (*alice)->ProcessCommand("/DCC SEND bob " + CommandText::Literal(fromQ(path)));
        QTRY_COMPARE_WITH_TIMEOUT(bob->prompts().asked.size(), asked + 1, Patience);
        QCOMPARE((*alice)->Dcc->OpenTransfers().size(), size_t(1));
        auto *send = static_cast<TDccsend *>((*alice)->Dcc->OpenTransfers()[0]);
        const std::string port = send->PortText;

        IrcTestClient mallory("mallory");
        QVERIFY(mallory.login(m_live.server.port()));
        mallory.sendCtcp("alice", "DCC", "RESUME doc.txt " + port + " 100");
        QVERIFY(alice->waitForStatus("The DCC RESUME from mallory was refused", Patience));
        // alice answers a later CTCP from mallory: an ACCEPT would have come before its reply.
        setProfileValue(*alice, "EnablePingReply", "1");
        mallory.sendCtcp("alice", "PING", "after");
        QVERIFY(mallory.waitForCtcpReply("alice", "PING", nullptr, Patience));
        QVERIFY(!mallory.hasLine(contains("ACCEPT")));
        QCOMPARE(send->Position, int64_t(0));
        QCOMPARE((*alice)->Dcc->OpenTransfers().size(), size_t(1));
        QCOMPARE(send->ListItem->State, TransferState::Offered);

        (*bob)->Connection.SendRaw("PRIVMSG alice :\x01" "DCC RESUME doc.txt " + port + " 100\x01");
        QVERIFY(alice->waitForStatus("Resuming doc.txt at byte 100", Patience));
        QCOMPARE(send->Position, int64_t(100));
    }

    // A send asked for while the login is still under way waits in the queue and starts when the
    // server has welcomed the window.
    void sendQueuedDuringTheLoginStartsAfterIt()
    {
        IrcSession carol(std::make_unique<ActiveMainForm>());
        writeDccSessionProfile(carol, "carol", m_live.server.port());
        const QString path = m_files.filePath(QStringLiteral("early.txt"));
        const QByteArray content = patternBytes(70000, 3);
        QVERIFY(writeFile(path, content));
        carol.connect("carol");
        QVERIFY(!carol->Connection.Registered);
        carol->ProcessCommand("/DCC SEND bob " + CommandText::Literal(fromQ(path)));
        QCOMPARE(RowState(carol.form(), 0), std::optional(TransferState::Queued));
        QTRY_VERIFY_WITH_TIMEOUT(carol->Connection.Registered, Patience);
        QTRY_COMPARE_WITH_TIMEOUT(RowState(carol.form(), 0), std::optional(TransferState::Complete), Patience);
        QCOMPARE(readFile(DownloadsFrom(bob->form(), "carol") + QStringLiteral("early.txt")), content);
    }

    // An offer to a nick that nobody has: the server's 401 ends the send and frees its place.
    void sendToAnAbsentNickEnds()
    {
        const QString path = m_files.filePath(QStringLiteral("lost.txt"));
        QVERIFY(writeFile(path, "nobody reads this"));
        const int row = (*alice)->Dcc->Transfers->Model->rowCount();
        (*alice)->ProcessCommand("/DCC SEND nobody_here " + CommandText::Literal(fromQ(path)));
        QVERIFY(alice->waitForStatus("nobody_here: no such nick or channel", Patience));
        QTRY_COMPARE_WITH_TIMEOUT(RowState(alice->form(), row), std::optional(TransferState::Failed), Patience);
        QTRY_VERIFY_WITH_TIMEOUT((*alice)->Dcc->OpenTransfers().empty(), Patience);
        QCOMPARE((*alice)->Connection.ActiveSends, 0);
    }

    // An offer from a raw client whose nick and file name try to leave the download folder: the
    // file lands inside bob's folder for that nick, under a cleaned name.
    void hostileOfferStaysInside()
    {
        QTcpServer sender;
        QVERIFY(sender.listen(QHostAddress::LocalHost, 0));
        IrcTestClient evil("\\evil`|{}");
        evil.setUserName("evil");
        QVERIFY(evil.login(m_live.server.port()));
        const int row = (*bob)->Dcc->Transfers->Model->rowCount();
        evil.sendCtcp("bob", "DCC", "SEND ../\"q\"/../..\\\\evil:name.txt 2130706433 "
                                        + std::to_string(sender.serverPort()) + " 10");
        QTRY_VERIFY_WITH_TIMEOUT(sender.hasPendingConnections(), Patience);
        QTcpSocket *socket = sender.nextPendingConnection();
        socket->write("0123456789");
        QTRY_COMPARE_WITH_TIMEOUT(RowState(bob->form(), row), std::optional(TransferState::Complete), Patience);

        const std::string root = NormalizeFolder((*bob)->Profile.ReadSetting("Global", "DownloadDir")) + "bob/";
        const std::string path = (*bob)->Dcc->Transfers->Model->row(row)->SubItems[tcPath];
        QVERIFY2(PathIsInside(root, path), path.c_str());
        QCOMPARE(readFile(toQ(path)), QByteArray("0123456789"));
        // One folder for the nick, the file right in it.
        const QFileInfo file(toQ(path));
        QCOMPARE(file.absolutePath() + QLatin1Char('/'), DownloadsFrom(bob->form(), evil.nick()));
        QCOMPARE(QFileInfo(file.absolutePath()).absolutePath() + QLatin1Char('/'), toQ(root));
        QVERIFY(!file.fileName().contains(QLatin1Char('/')) && file.fileName() != QLatin1String(".."));
        QVERIFY2(file.fileName().contains(QLatin1String("evil")), qPrintable(file.fileName()));
    }
};

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    TestE2eDccWeechat weechat;
    TestE2eDccTova tova;
    return RunTestObjects({&weechat, &tova}, argc, argv);
}

#include "test_e2e_dcc.moc"
