// The transfers window: its rows, the buttons that follow the selection, Abort, Resend, Delete
// (asked first), Open by button, Enter and double click, Remove, and the drawn progress bar.
#include "app/mainform.h"
#include "dcc/dccservice.h"
#include "dcc/dccsend.h"
#include "dcc/transfer.h"
#include "dcc/transfers.h"
#include "shared/commirc.h"
#include "shared/textcodec.h"
#include "support/dccpeers.h"
#include "support/scriptedprompts.h"
#include "support/shownwindow.h"
#include "support/testfiles.h"
#include "support/testhome.h"

#include <QHeaderView>
#include <QImage>
#include <QPainter>
#include <QScreen>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeView>
#include <QtTest>
#include <memory>

using Strings = std::vector<std::string>;
Q_DECLARE_METATYPE(std::string)

class TestTransfers : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestHome> m_home;
    std::unique_ptr<DccPeerForm> m_form;
    TTransfers *m_window = nullptr;
    QTemporaryDir m_files;
    Strings m_opened;

    // A send of a new file to nick, queued (the window is not registered, so it waits).
    TDccsend *queueSend(const std::string &nick, const std::string &name)
    {
        const QString path = m_files.filePath(toQ(name));
        writeFile(path, QByteArray(1000, 'x'));
        m_form->ProcessCommand("/DCC SEND " + CommandText::Literal(nick) + " " + CommandText::Literal(fromQ(path)));
        return static_cast<TDccsend *>(m_form->Dcc->OpenTransfers().back());
    }
    // A finished row of each kind: the receive's row is written as a receive would leave it.
    void addFinishedRows()
    {
        QPointer<TDccsend> sent = queueSend("bob", "sent.txt");
        sent->Close();
        auto row = std::make_shared<TransferRow>();
        row->Caption = "from";
        row->SubItems = {"carol", "got.txt", "1 KB", "complete", "", "", fromQ(m_files.filePath(QStringLiteral("got.txt"))),
                         "99"};
        row->State = TransferState::Complete;
        writeFile(m_files.filePath(QStringLiteral("got.txt")), "got");
        m_window->AddRow(row);
        QTRY_VERIFY(!sent);
    }
    void select(std::initializer_list<int> rows)
    {
        m_window->transferList->clearSelection();
        for (int row : rows)
            m_window->transferList->selectionModel()->select(m_window->Model->index(row, 0),
                                                          QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    TransferState state(int row) const { return m_window->Model->row(row)->State; }
    // Which of Abort, Resend, Delete, Open, Remove are enabled, as letters.
    std::string enabled() const
    {
        std::string letters;
        const std::pair<QToolButton *, char> buttons[] = {{m_window->abortButton, 'A'}, {m_window->resendButton, 'R'},
                                                          {m_window->deleteButton, 'D'}, {m_window->openButton, 'O'},
                                                          {m_window->removeButton, 'X'}};
        for (const auto &[button, letter] : buttons)
            if (button->isEnabled())
                letters += letter;
        return letters;
    }

private Q_SLOTS:
    void initTestCase() { m_home = std::make_unique<TestHome>(); }
    void init()
    {
        m_form = std::make_unique<DccPeerForm>("alice");
        writeDccProfile(*m_form, "alice");
        m_form->Connection.Registered = false;
        m_window = m_form->Dcc->Transfers;
        m_opened.clear();
        m_window->OpenFile = [this](const std::string &path) { m_opened.push_back(path); };
    }
    void cleanup()
    {
        m_form.reset();
        m_home->removeSettingsFile();
    }

    // The window opens on the screen over the main window; moved partly off the screen (as a
    // desktop may place it) and opened again, it comes back onto the screen.
    void theWindowOpensOnTheScreen()
    {
        QVERIFY(showExposed(*m_form, 300, 200));
        m_form->move(480, 380);
        m_form->Dcc->tlClick();
        QVERIFY(QTest::qWaitForWindowExposed(m_window));
        const QRect area = m_window->screen()->availableGeometry();
        QVERIFY(area.contains(m_window->frameGeometry()));
        QCOMPARE(m_window->size(), QSize(740, 280));

        m_window->move(area.left() + 20, area.bottom() - 100);
        m_window->hide();
        m_form->Dcc->tlClick();
        QTRY_VERIFY(m_window->isVisible());
        QVERIFY(area.contains(m_window->frameGeometry()));
        QCOMPARE(m_window->frameGeometry().left(), area.left() + 20); // moved up only
    }

    void rowsOfASend()
    {
        queueSend("bob", "first file.txt");
        QCOMPARE(m_window->Model->rowCount(), 1);
        const TransferRow row = *m_window->Model->row(0);
        QCOMPARE(row.Caption, std::string("to"));
        QCOMPARE(row.SubItems[tcNick], std::string("bob"));
        QCOMPARE(row.SubItems[tcName], std::string("first file.txt"));
        QCOMPARE(row.SubItems[tcSize], FormatSize(1000) + "B");
        QCOMPARE(row.SubItems[tcProgress], std::string("queued"));
        QCOMPARE(row.Kind, TransferKind::Send);
        QCOMPARE(row.State, TransferState::Queued);
        QCOMPARE(m_window->Model->data(m_window->Model->index(0, 2), Qt::DisplayRole).toString(),
                 QStringLiteral("first file.txt"));
        QCOMPARE(m_window->Model->headerData(4, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("Progress"));
        QCOMPARE(m_form->files_none->text(), QStringLiteral("Files (1)"));
    }

    // The buttons by the selected rows: running rows allow only Abort, finished sends everything
    // but Abort, a finished receive everything but Abort and Resend.
    void buttonsFollowTheSelection()
    {
        queueSend("bob", "running.txt");
        addFinishedRows(); // rows 1 (send) and 2 (receive), after the running row 0
        queueSend("dave", "running2.txt");
        select({});
        QCOMPARE(enabled(), std::string());
        QVERIFY(m_window->sendFileButton->isEnabled());
        select({0});
        QCOMPARE(enabled(), std::string("A"));
        select({1});
        QCOMPARE(enabled(), std::string("RDOX"));
        select({2});
        QCOMPARE(enabled(), std::string("DOX"));
        select({1, 2});
        QCOMPARE(enabled(), std::string("DOX"));
        select({0, 1});
        QCOMPARE(enabled(), std::string());
        select({0, 3});
        QCOMPARE(enabled(), std::string("A"));
    }

    void abort()
    {
        queueSend("bob", "a.txt");
        queueSend("carol", "b.txt");
        select({1});
        m_window->abortButton->click();
        QCOMPARE(state(1), TransferState::Aborted);
        QCOMPARE(m_window->Model->row(1)->SubItems[tcProgress], std::string("aborted"));
        QCOMPARE(state(0), TransferState::Queued);
        QTRY_COMPARE(m_form->Dcc->OpenTransfers().size(), size_t(1));
        QCOMPARE(m_form->Dcc->OpenTransfers()[0]->Nick, std::string("bob"));
        QCOMPARE(enabled(), std::string("RDOX")); // the aborted send is finished now
        QCOMPARE(m_form->files_none->text(), QStringLiteral("Files (1)"));
    }

    void resend()
    {
        addFinishedRows();
        const std::string path = m_window->Model->row(0)->SubItems[tcPath];
        select({0});
        m_window->resendButton->click();
        QCOMPARE(m_window->Model->rowCount(), 2);
        QCOMPARE(m_window->Model->row(0)->SubItems[tcNick], std::string("carol")); // the receive stays
        const TransferRow again = *m_window->Model->row(1);
        QCOMPARE(again.SubItems[tcNick], std::string("bob"));
        QCOMPARE(again.SubItems[tcPath], path);
        QCOMPARE(again.State, TransferState::Queued);
    }

    // A refused send's row has no nick: Resend is not offered for it and does nothing for it.
    void resendNeedsANick()
    {
        const QString empty = m_files.filePath(QStringLiteral("empty.txt"));
        QVERIFY(writeFile(empty, QByteArray()));
        m_form->ProcessCommand("/DCC SEND bob " + CommandText::Literal(fromQ(empty)));
        QCOMPARE(m_window->Model->rowCount(), 1);
        QCOMPARE(m_window->Model->row(0)->SubItems[tcNick], std::string());
        QCOMPARE(state(0), TransferState::Failed);
        select({0});
        QCOMPARE(enabled(), std::string("DOX"));
        m_window->resendFiles();
        QCOMPARE(m_window->Model->rowCount(), 1);
        QCOMPARE(m_form->Questions->asked.size(), size_t(0));
    }

    // Delete asks first; Yes moves the files to the trash and takes their rows away, No changes
    // nothing.
    void deleteAsksFirst()
    {
        addFinishedRows();
        const QString file = toQ(m_window->Model->row(1)->SubItems[tcPath]);
        select({1});
        m_form->Questions->answerNo();
        m_window->deleteButton->click();
        QCOMPARE(m_form->Questions->asked.size(), size_t(1));
        QCOMPARE(m_form->Questions->asked[0].text, std::string("Move \"got.txt\" to the trash?"));
        QVERIFY(QFileInfo::exists(file));
        QCOMPARE(m_window->Model->rowCount(), 2);

        m_form->Questions->answerYes();
        m_window->deleteButton->click();
        QVERIFY(!QFileInfo::exists(file));
        QCOMPARE(m_window->Model->rowCount(), 1);
        QCOMPARE(m_window->Model->row(0)->SubItems[tcName], std::string("sent.txt"));
    }

    // The prune after Delete keeps the rows of transfers that still run, even without a file.
    void pruneKeepsRunningRows()
    {
        TDccsend *running = queueSend("bob", "gone.txt");
        QFile::remove(toQ(running->FilePath));
        m_window->PruneMissingFiles();
        QCOMPARE(m_window->Model->rowCount(), 1);
        running->Close();
        QTRY_COMPARE(m_form->Dcc->OpenTransfers().size(), size_t(0));
        m_window->PruneMissingFiles();
        QCOMPARE(m_window->Model->rowCount(), 0);
    }

    // Beyond the cap the oldest finished rows go; a running row stays whatever its age.
    void rowsAreCapped()
    {
        QPointer<TDccsend> running = queueSend("bob", "running.txt");
        for (int i = 0; i < TTransfers::MaxRows + 10; ++i) {
            auto row = std::make_shared<TransferRow>();
            row->SubItems = {"carol", "f" + std::to_string(i), "1 KB", "failed", "", "", "", "x" + std::to_string(i)};
            row->State = TransferState::Failed;
            m_window->AddRow(row);
        }
        QCOMPARE(m_window->Model->rowCount(), TTransfers::MaxRows);
        QCOMPARE(m_window->Model->row(0)->SubItems[tcName], std::string("running.txt"));
        QCOMPARE(m_window->Model->row(1)->SubItems[tcName], std::string("f11"));
        QCOMPARE(m_window->Model->row(TTransfers::MaxRows - 1)->SubItems[tcName],
                 "f" + std::to_string(TTransfers::MaxRows + 9));
        QVERIFY(running);
    }

    void openByButtonEnterAndDoubleClick()
    {
        queueSend("bob", "running.txt");
        addFinishedRows();
        const std::string sent = m_window->Model->row(1)->SubItems[tcPath];
        const std::string got = m_window->Model->row(2)->SubItems[tcPath];
        select({1, 2});
        m_window->openButton->click();
        QCOMPARE(m_opened, (Strings{sent, got}));

        m_opened.clear();
        QTest::keyClick(m_window->transferList, Qt::Key_Return);
        QCOMPARE(m_opened, (Strings{sent, got}));

        m_opened.clear();
        select({2});
        m_window->rowDoubleClicked();
        QCOMPARE(m_opened, Strings{got});
        m_opened.clear();
        select({0});
        m_window->rowDoubleClicked(); // a running row: nothing
        select({1, 2});
        m_window->rowDoubleClicked(); // two rows: nothing
        QCOMPARE(m_opened, Strings{});
    }

    void remove()
    {
        addFinishedRows();
        select({0});
        m_window->removeButton->click();
        QCOMPARE(m_window->Model->rowCount(), 1);
        QCOMPARE(m_window->Model->row(0)->SubItems[tcNick], std::string("carol"));
        QCOMPARE(enabled(), std::string());
    }

    // A percentage in the Progress column is drawn as a bar filled up to it in the highlight
    // colour; other texts are plain.
    void progressBarIsDrawn()
    {
        TDccsend *send = queueSend("bob", "bar.txt");
        send->ListItem->SubItems[tcProgress] = "60%";
        m_window->RowChanged(send->ListItem.get());
        queueSend("carol", "plain.txt");
        m_window->resize(800, 200);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window));
        QTreeView *view = m_window->transferList;
        const QRect cell = view->visualRect(m_window->Model->index(0, 1 + tcProgress));
        const QRect plain = view->visualRect(m_window->Model->index(1, 1 + tcProgress));
        QImage image(view->viewport()->size(), QImage::Format_RGB32);
        view->viewport()->render(&image);
        const QColor highlight = view->palette().color(QPalette::Highlight);
        const auto near = [](QColor a, QColor b) {
            return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) < 90;
        };
        const int y = cell.center().y() + 2;
        // Filled near the left end of the bar, not at its right end.
        QVERIFY(near(image.pixelColor(cell.left() + 8, y), highlight));
        QVERIFY(!near(image.pixelColor(cell.right() - 8, y), highlight));
        // The plain row has no bar.
        QVERIFY(!near(image.pixelColor(plain.left() + 8, plain.center().y() + 2), highlight));
    }
};

QTEST_MAIN(TestTransfers)
#include "test_transfers.moc"
