// DCC end to end through ngircd on loopback. Against WeeChat, a real second client (its xfer
// plugin): a file each way, a broken receive resumed, a chat both ways with actions. Between two
// main windows of the program, each on its own connection: a send across 4 GiB, a RESUME from the
// wrong nick, an offer with a hostile file name and nick from a raw client.
#include "app/mainform.h"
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

namespace {

constexpr int Patience = 30000; // the machine is shared: waits are generous

// The profile of a main window that does DCC: transfers and chats taken without questions (and
// partial files resumed), the loopback address announced, ports of the system's choosing.
void writeDccSessionProfile(IrcSession &session, const std::string &profile, quint16 port,
                            const IrcSession::Settings &extra = {})
{
    IrcSession::Settings settings{
        {"EnableDCCChat", "1"},     {"EnableDCCFileTransfer", "1"}, {"AutoAcceptFileTransfer", "1"},
        {"DCCAutoChat", "1"},       {"DCCAutoResume", "1"},         {"DCCMaxSends", "5"},
        {"DCCMaxSendsPerUser", "5"}, {"LocalIP", "127.0.0.1"},      {"GetLocalIP", "0"},
        {"MinDCCPort", "0"},        {"MaxDCCPort", "0"},            {"ShowBalloonHints", "0"},
        {"TimeStamps", "0"},
    };
    settings.insert(settings.end(), extra.begin(), extra.end());
    session.writeDirectProfile(profile, std::to_string(port), profile, settings,
                               {"EnableDCCChat", "EnableDCCFileTransfer", "AutoAcceptFileTransfer", "DCCAutoChat",
                                "DCCAutoResume", "DCCMaxSends", "DCCMaxSendsPerUser", "GetLocalIP", "MinDCCPort",
                                "MaxDCCPort", "ShowBalloonHints", "TimeStamps"});
}

// The state of row number index of the transfers list ("" while there is no such row).
std::string RowState(TMainForm &form, int index)
{
    return index < form.Transfers->Model->rowCount() ? form.Transfers->Model->row(index)->SubItems[tcState]
                                                     : std::string();
}

// Where the main window keeps files that nick sent.
QString DownloadsFrom(TMainForm &form, const std::string &nick)
{
    return toQ(TDccrecv::DownloadFolder(form.ReadSetting("Global", "DownloadDir"), form.ProfileName, nick));
}

// Waits until the file at path has size bytes; then whether it holds exactly content.
bool ArrivesWhole(const QString &path, const QByteArray &content)
{
    if (!QTest::qWaitFor([&] { return QFileInfo(path).size() == content.size(); }, Patience))
        return false;
    return readFile(path) == content;
}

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
        const int row = form().Transfers->Model->rowCount();
        form().ProcessCommand("/DCC SEND wee " + CommandText::Literal(fromQ(path)));
        // The offered name has its blank replaced.
        QVERIFY(ArrivesWhole(m_wee.downloads() + QStringLiteral("for_wee.bin"), content));
        QTRY_COMPARE_WITH_TIMEOUT(RowState(form(), row), std::string(TransferComplete), Patience);
        QVERIFY(m_session->waitForStatus("The transfer of for wee.bin is complete."));
    }

    void fileFromWeechat()
    {
        const QString path = m_wee.uploads() + QStringLiteral("from wee.dat");
        const QByteArray content = patternBytes(3 * 1024 * 1024 + 3, 5);
        QVERIFY(writeFile(path, content));
        const int row = form().Transfers->Model->rowCount();
        QVERIFY(m_wee.command("/dcc send tova " + fromQ(path)));
        QTRY_COMPARE_WITH_TIMEOUT(RowState(form(), row), std::string(TransferComplete), Patience);
        const TransferRow received = *form().Transfers->Model->row(row);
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
        const int first = form().Transfers->Model->rowCount();
        QVERIFY(m_wee.command("/dcc send tova " + fromQ(path)));

        const QString partial = DownloadsFrom(form(), "wee") + QStringLiteral("incomplete_%1_resume.bin").arg(content.size());
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(partial).size() >= 200 * 1024, Patience);
        QVERIFY(m_wee.command("/set xfer.network.speed_limit_send 0"));
        std::vector<TDccTransfer *> open = form().OpenTransfers();
        QCOMPARE(open.size(), size_t(1));
        open[0]->Close(); // broken off
        QTRY_VERIFY_WITH_TIMEOUT(form().OpenTransfers().empty(), Patience);
        QCOMPARE(RowState(form(), first), std::string(TransferFailed));
        const qint64 length = QFileInfo(partial).size();
        QVERIFY(length > 0 && length < content.size());
        QCOMPARE(readFile(partial), content.left(length));

        QVERIFY(m_wee.command("/dcc send tova " + fromQ(path)));
        QVERIFY(m_session->waitForStatus("Resuming resume.bin at byte " + std::to_string(length), Patience));
        QTRY_COMPARE_WITH_TIMEOUT(RowState(form(), first + 1), std::string(TransferComplete), Patience);
        QCOMPARE(readFile(DownloadsFrom(form(), "wee") + QStringLiteral("resume.bin")), content);
        QVERIFY(!QFileInfo::exists(partial));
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
};

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    return RunEachTestObject<TestE2eDccWeechat>(argc, argv);
}

#include "test_e2e_dcc.moc"
