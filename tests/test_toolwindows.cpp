// The tool windows: the channel list and WHO tables (their sort rules, buttons and the command
// text they hand back), the WHOIS dialog (fields, channels, country, extra lines), the country
// file, the About box, and the refusals of /WHOIS, /WHO and /LIST while their window is open.
#include "app/mainform.h"
#include "shared/language.h"
#include "shared/textcodec.h"
#include "shared/texts.h"
#include "support/recordingmainform.h"
#include "support/scriptedprompts.h"
#include "support/testhome.h"
#include "support/windowtext.h"
#include "tools/aboutbox.h"
#include "tools/countries.h"
#include "tools/listwindows.h"
#include "tools/whoisdlg.h"

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QtTest>
#include <memory>

namespace {

// Turns a std::string into a QByteArray so QCOMPARE can check model cells and command texts
// against byte literals and print both sides when they differ.
QByteArray B(const std::string &s)
{
    return QByteArray::fromStdString(s);
}

// A file with these bytes in a temporary folder; its path.
std::string WriteFile(const QTemporaryDir &dir, const char *name, const QByteArray &bytes)
{
    // An empty array writes zero bytes, which equals its size, so an empty file still gets a path;
    // a failed open or a short write returns an empty string instead.
    const QString path = dir.filePath(QString::fromLatin1(name));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return {};
    return path.toStdString();
}

// The command texts a tool window hands back.
struct CommandLog
{
    std::vector<CommandText> commands;
    std::function<void(const CommandText &)> sink()
    {
        // The lambda keeps a pointer to this log, so the log must stay alive as long as the window
        // holding the sink may call it.
        return [this](const CommandText &command) { commands.push_back(command); };
    }
};

// The column of a table as shown, top to bottom.
QStringList Column(const TReportWindow &window, int column)
{
    // Reads the model row by row through Cell, so the list shows the order left by the last sort,
    // not the order the rows were added in.
    QStringList cells;
    for (int row = 0; row < window.RowCount(); ++row)
        cells << toQ(window.Model->Cell(row, column));
    return cells;
}

} // namespace

// QtTest runs the private slots in declaration order; the language file and the temporary folder
// are shared by every slot, and each country-file row overwrites the same file name.
class TestToolWindows : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestHome> m_home;
    // The path is joined at compile time: the macro expands to a string literal that sits next to
    // the file name.
    LanguageFile m_language{TOVA_DATA_DIR "/language.ini"};
    QTemporaryDir m_dir;

private Q_SLOTS:
    void initTestCase()
    {
        // Created before any test slot runs and kept for the whole run.
        m_home = std::make_unique<TestHome>();
        // A failure in initTestCase makes QtTest skip every later slot, which suits tests that all
        // need the language texts or the temporary folder.
        QVERIFY(m_language.Loaded());
        QVERIFY(m_dir.isValid());
    }

    // ------------------------------------------------------------------ the table and its sort
    void compareRules_data()
    {
        // Each row compares row 0 (a) with row 1 (b) in one column; expected is -1 when a goes
        // first, 1 when b goes first and 0 for a tie.
        QTest::addColumn<QByteArray>("a");
        QTest::addColumn<QByteArray>("b");
        QTest::addColumn<bool>("numeric");
        QTest::addColumn<int>("expected");
        // As numbers, 9 is below 10, although the text "9" would sort after "10".
        QTest::newRow("counts as numbers: 9 before 10") << QByteArray("9") << QByteArray("10") << true << -1;
        QTest::newRow("counts as numbers: 100 after 10") << QByteArray("100") << QByteArray("10") << true << 1;
        // "7" and "+7" read as the same value 7, so they tie.
        QTest::newRow("equal counts") << QByteArray("7") << QByteArray("+7") << true << 0;
        QTest::newRow("negative count") << QByteArray("-3") << QByteArray("0") << true << -1;
        // A cell that does not read as a number sorts before any number.
        QTest::newRow("not a number before a number") << QByteArray("many") << QByteArray("0") << true << -1;
        QTest::newRow("two non-numbers tie") << QByteArray("x") << QByteArray("") << true << 0;
        // A value too large for 64 bits is treated as no number, so it goes before 1 like other
        // non-numbers.
        QTest::newRow("beyond 64 bits is no number") << QByteArray("99999999999999999999") << QByteArray("1") << true << -1;
        QTest::newRow("letter case ignored") << QByteArray("#Linux") << QByteArray("#LINUX") << false << 0;
        // Byte codes decide: '_' is 95 and '[' is 91, so "#a_" sorts after "#a[".
        QTest::newRow("text by byte codes") << QByteArray("#a_") << QByteArray("#a[") << false << 1;
        // As text, '1' is below '9', so "10" comes first.
        QTest::newRow("10 before 9 as text") << QByteArray("10") << QByteArray("9") << false << -1;
        QTest::newRow("prefix first") << QByteArray("#ab") << QByteArray("#abc") << false << -1;
        // Bytes above 127 are compared as unsigned, so they come after 'z'.
        QTest::newRow("bytes above 127 after ASCII") << QByteArray("\xc3\xa4") << QByteArray("z") << false << 1;
    }
    void compareRules()
    {
        QFETCH(QByteArray, a);
        QFETCH(QByteArray, b);
        QFETCH(bool, numeric);
        QFETCH(int, expected);
        // A one-column model; the third field of the column switches numeric comparison on or off.
        TReportModel model({{"c", 10, numeric}});
        model.AddRow({a.toStdString()});
        model.AddRow({b.toStdString()});
        QCOMPARE(model.Compare(0, 1, 0), expected);
        // Swapping the two rows must flip the sign; for a tie, -0 is still 0.
        QCOMPARE(model.Compare(1, 0, 0), -expected);
        // The sort agrees with the comparison, and keeps ties in their order.
        model.sort(0, Qt::AscendingOrder);
        // Traced: "9" and "10" give -1, so "9" stays in row 0; "100" and "10" give 1, so "10"
        // moves up; on a tie a stays first because the sort is stable.
        QCOMPARE(B(model.Cell(0, 0)), expected > 0 ? b : a);
    }

    void sortIsStableInBothDirectionsAndTheSelectionFollows()
    {
        // Two rows share the count 5 (#b before #c), which shows whether ties keep their order in
        // both directions.
        TListing listing(m_language);
        listing.AddChannel("#b", "5", "first five");
        listing.AddChannel("#a", "10", "");
        listing.AddChannel("#c", "5", "second five");
        listing.AddChannel("#d", "9", "");
        // The selection is tied to the row's content, not to its index.
        listing.SelectRow(3); // #d
        listing.sortByColumn(1);
        // Ascending 5, 5, 9, 10, with #b still before #c.
        QCOMPARE(Column(listing, 0), (QStringList{"#b", "#c", "#d", "#a"}));
        // #d moves from row 3 to row 2 and the selection moves with it.
        QCOMPARE(B(listing.Model->Cell(listing.SelectedRow(), 0)), QByteArray("#d"));
        // The same column again flips the direction.
        listing.sortByColumn(1);
        // Descending 10, 9, 5, 5: the tie keeps #b before #c, so the descending order is not just
        // the ascending one reversed.
        QCOMPARE(Column(listing, 0), (QStringList{"#a", "#d", "#b", "#c"}));
        // The header's sort indicator follows the column and direction of the last sort.
        QCOMPARE(listing.table->header()->sortIndicatorSection(), 1);
        QCOMPARE(listing.table->header()->sortIndicatorOrder(), Qt::DescendingOrder);
    }

    // ------------------------------------------------------------------ channel list
    void channelListOneDirectionForAllColumns()
    {
        TListing listing(m_language);
        // One direction value is shared by all columns; it starts at 1 (ascending), and each sort
        // uses it and then flips it.
        QCOMPARE(listing.SortDirection, 1);
        listing.AddChannel("#beta", "100", "b");
        listing.AddChannel("#Alpha", "9", "a");
        listing.AddChannel("#gamma", "10", "c");
        // Compared as numbers: 9, 10, 100.
        listing.sortByColumn(1); // users, ascending
        QCOMPARE(Column(listing, 1), (QStringList{"9", "10", "100"}));
        QCOMPARE(listing.SortDirection, -1);
        // The direction is now -1, so the channel column sorts descending with letter case
        // ignored, which puts "#Alpha" last.
        listing.sortByColumn(0); // channel, and now descending
        QCOMPARE(Column(listing, 0), (QStringList{"#gamma", "#beta", "#Alpha"}));
        // Direction back to 1, so the topic column goes ascending.
        listing.sortByColumn(2); // topic, ascending again
        // After this sort the shared direction is -1 again, so the header click below sorts the
        // channel column descending once more.
        QCOMPARE(Column(listing, 2), (QStringList{"a", "b", "c"}));
        // A click on the header does the same.
        QTest::mouseClick(listing.table->header()->viewport(), Qt::LeftButton, {},
                          QPoint(listing.table->header()->sectionViewportPosition(0) + 5, 5));
        QCOMPARE(Column(listing, 0), (QStringList{"#gamma", "#beta", "#Alpha"}));
    }

    void channelListButtonsAndCommands()
    {
        // The owner is the window's parent; the QPointer shows when the window has been deleted.
        RecordingMainForm owner;
        CommandLog log;
        QPointer<TListing> listing = new TListing(m_language, &owner);
        listing->RunCommand = log.sink();
        // A channel name from the server with command syntax in it stays one literal value.
        listing->AddChannel("#a;;/quit %%NICKNAME%%", "3", "\x02" "bold\x02 and \x03" "4red");
        listing->AddChannel("#plain", "1", "");
        QCOMPARE(B(listing->Model->Cell(0, 2)), QByteArray("bold and red"));
        listing->show();
        // With no row selected, both buttons start disabled.
        QVERIFY(!listing->joinButton->isEnabled());
        QVERIFY(!listing->whoButton->isEnabled());
        // With no row selected, the double click and Join do nothing, so no command is logged.
        listing->rowDoubleClicked(); // nothing selected: nothing happens
        listing->Join();
        QVERIFY(log.commands.empty());

        listing->SelectRow(0);
        QVERIFY(listing->joinButton->isEnabled());
        QVERIFY(listing->whoButton->isEnabled());
        listing->rowDoubleClicked();
        listing->joinButton->click();
        // The double click and the Join button each hand back one command.
        QCOMPARE(log.commands.size(), size_t(2));
        for (const CommandText &command : log.commands) {
            QCOMPARE(B(command.text()), QByteArray("/Join #a;;/quit %%NICKNAME%%"));
            // In "/Join #…" position 5 is the blank after the verb and is parsed as command text;
            // from position 6 on, every byte of the channel name is literal, so ";;" and
            // "%%NICKNAME%%" are never read as syntax.
            QVERIFY(!command.isLiteral(5));
            for (size_t i = 6; i < command.size(); ++i)
                QVERIFY(command.isLiteral(i));
        }
        QVERIFY(listing->isVisible()); // Join leaves the window open

        listing->SelectRow(1);
        listing->whoButton->click();
        QCOMPARE(B(log.commands.back().text()), QByteArray("/WHO #plain"));
        // Position 5 is the '#' that starts the channel name in "/WHO #plain".
        QVERIFY(log.commands.back().isLiteral(5));
        // QTRY_VERIFY processes events while it waits, so a deletion that is put off until the
        // event loop runs also counts.
        QTRY_VERIFY(listing.isNull()); // Who closes and frees the window

        // Without a selection the buttons go off again.
        TListing other(m_language);
        other.AddChannel("#x", "1", "");
        other.SelectRow(0);
        other.SelectRow(-1);
        QVERIFY(!other.joinButton->isEnabled());
    }

    void channelListCaptionCountsRowsOnceWhenFirstShown()
    {
        TListing listing(m_language);
        // The title is set before any row is added; the row count is appended only later.
        listing.setWindowTitle(toQ(LangStr(m_language, Text::ChannelListCaption, "irc.example.org")));
        listing.AddChannel("#a", "1", "");
        listing.AddChannel("#b", "2", "");
        // Expected title: the caption followed by the count text for the two rows present when the
        // window is first shown.
        const QString expected = toQ(LangStr(m_language, Text::ChannelListCaption, "irc.example.org") + LangStr(m_language, Text::ChannelsCount, "2"));
        listing.show();
        QCOMPARE(listing.windowTitle(), expected);
        // A third row and a second show leave the title alone, so the count is added once and is
        // neither updated nor appended a second time.
        listing.AddChannel("#c", "3", "");
        listing.hide();
        listing.show();
        QCOMPARE(listing.windowTitle(), expected);
    }

    // ------------------------------------------------------------------ WHO window
    void whoWindowSortsAndHandsBackNicks()
    {
        RecordingMainForm owner;
        CommandLog log;
        QPointer<TWho> who = new TWho(m_language, &owner);
        who->RunCommand = log.sink();
        // Seven columns, in the order of AddUser's arguments.
        QCOMPARE(who->Model->columnCount(), 7);
        who->AddUser("zed", "~z", "h1.example", "Zed", "#a", "irc.example", "10");
        // The real name carries bold bytes around "Amy"; row 1, column 3 shows them stripped.
        who->AddUser("Amy", "~a", "h2.example", "\x02" "Amy\x02", "#a", "irc.example", "2");
        who->AddUser("bob", "~b", "h3.example", "Bob", "#a", "irc.example", "0");
        QCOMPARE(B(who->Model->Cell(1, 3)), QByteArray("Amy"));
        // Column 6 compares as numbers: 0, 2, 10.
        who->sortByColumn(6);
        QCOMPARE(Column(*who, 6), (QStringList{"0", "2", "10"}));
        // The shared direction has flipped, so nicks sort descending with letter case ignored,
        // which puts "Amy" last.
        who->sortByColumn(0);
        QCOMPARE(Column(*who, 0), (QStringList{"zed", "bob", "Amy"}));
        who->show();
        QVERIFY(!who->whoisButton->isEnabled());
        // Row 1 of the sorted table, which is bob.
        who->SelectRow(1); // bob
        QVERIFY(who->queryButton->isEnabled());
        who->queryButton->click();
        QCOMPARE(B(log.commands.back().text()), QByteArray("/QUERY bob"));
        // Position 7 is the first letter of the nick in "/QUERY bob", so the nick is handed back
        // as a literal value.
        QVERIFY(log.commands.back().isLiteral(7));
        QVERIFY(who->isVisible()); // Query leaves the window open
        who->whoisButton->click();
        QCOMPARE(B(log.commands.back().text()), QByteArray("/WHOIS bob"));
        QVERIFY(log.commands.back().isLiteral(7));
        QTRY_VERIFY(who.isNull()); // Whois closes it
    }

    // ------------------------------------------------------------------ country file
    void countryFile_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QByteArray>("host");
        QTest::addColumn<bool>("found");
        QTest::addColumn<QByteArray>("country");
        // Lines end in CRLF or LF; blanks before a key are skipped; the key ends at the first
        // blank; "xx" has no name, and "de" appears twice.
        const QByteArray stock = "de Germany\r\n  UK United Kingdom\nnl  Netherlands\nxx\ncom Commercial\nde Not this\n";
        QTest::newRow("listed") << stock << QByteArray("p5.dip.t-online.de") << true << QByteArray("Germany");
        QTest::newRow("other letter case") << stock << QByteArray("host.ISP.co.uk") << true << QByteArray("United Kingdom");
        // Only the one blank after the key is removed; a second blank stays in the name.
        QTest::newRow("name keeps its blanks") << stock << QByteArray("a.nl") << true << QByteArray(" Netherlands");
        QTest::newRow("line without blank: empty name") << stock << QByteArray("a.xx") << true << QByteArray();
        // A repeated key does not replace the first entry.
        QTest::newRow("first entry wins") << stock << QByteArray("b.DE") << true << QByteArray("Germany");
        // The host's last dot-separated part is the key; a host with no dot is the key as a whole.
        QTest::newRow("host without a dot is the key") << stock << QByteArray("com") << true << QByteArray("Commercial");
        QTest::newRow("not listed") << stock << QByteArray("example.fr") << false << QByteArray();
        // After a trailing dot the last part is empty, so nothing matches.
        QTest::newRow("trailing dot") << stock << QByteArray("example.de.") << false << QByteArray();
        QTest::newRow("empty file") << QByteArray() << QByteArray("a.de") << false << QByteArray();
        QByteArray binary;
        for (int i = 0; i < 4096; ++i)
            binary += char((i * 7919 + 13) % 256);
        // The byte before "de" becomes part of that line's key, so "a.de" finds nothing here, yet
        // the file must still load.
        binary += "\n\x01" "de Germany\n\xff\xfe nl\n";
        QTest::newRow("binary bytes") << binary << QByteArray("a.de") << false << QByteArray();
        // A name made of such bytes gives no match.
        QTest::newRow("binary name") << QByteArray("nl \xff\xfe\xfd\n") << QByteArray("a.nl") << false << QByteArray();
    }
    void countryFile()
    {
        QFETCH(QByteArray, file);
        QFETCH(QByteArray, host);
        QFETCH(bool, found);
        QFETCH(QByteArray, country);
        CountryTable table;
        // Load has to succeed on every row, including the empty file and the binary ones.
        QVERIFY(table.Load(WriteFile(m_dir, "Country.txt", file)));
        std::string result;
        QCOMPARE(table.Find(host.toStdString(), result), found);
        // The name is checked only when a match is expected.
        if (found)
            QCOMPARE(B(result), country);
    }

    void stockCountryFile()
    {
        CountryTable table;
        // The country file shipped with the program must hold more than 250 entries and give a
        // non-empty name for each common domain below.
        QVERIFY(table.Load(TOVA_BIN_DIR "/Country.txt"));
        QVERIFY(table.Size() > 250);
        for (const char *domain : {"de", "fr", "jp", "br", "us", "com", "net", "org", "edu"}) {
            std::string country;
            QVERIFY2(table.Find(std::string("host.") + domain, country) && !country.empty(), domain);
        }
        std::string country;
        // A file that does not exist makes Load return false.
        QVERIFY(!table.Load(m_dir.filePath("missing.txt").toStdString()));
    }

    // ------------------------------------------------------------------ WHOIS dialog
    void whoisDialogCountryField_data()
    {
        QTest::addColumn<QByteArray>("countryFile");
        QTest::addColumn<QByteArray>("host");
        QTest::addColumn<QString>("shown");
        QTest::newRow("listed, other case") << QByteArray("de Germany\n") << QByteArray("a.b.DE") << "Germany";
        QTest::newRow("not listed") << QByteArray("de Germany\n") << QByteArray("a.b.fr") << "N/A";
        // A numeric address and the text "N/A" leave the field as it was; only a name that is
        // looked up replaces it.
        QTest::newRow("numeric host leaves it") << QByteArray("de Germany\n") << QByteArray("10.0.0.1") << "before";
        QTest::newRow("N/A leaves it") << QByteArray("de Germany\n") << QByteArray("N/A") << "before";
        // With no country file, every lookup shows "N/A".
        QTest::newRow("no country file") << QByteArray() << QByteArray("a.de") << "N/A";
    }
    void whoisDialogCountryField()
    {
        QFETCH(QByteArray, countryFile);
        QFETCH(QByteArray, host);
        QFETCH(QString, shown);
        // For the no-file row the path points to a file that is never written.
        const std::string path = countryFile.isEmpty() ? m_dir.filePath("none.txt").toStdString()
                                                       : WriteFile(m_dir, "whois-countries.txt", countryFile);
        TWhoIsdlg dialog(m_language, path);
        // A marker value shows whether newtld changed the field or left it alone.
        dialog.countryValue->setText(QStringLiteral("before"));
        dialog.newtld(host.toStdString());
        QCOMPARE(dialog.countryValue->text(), shown);
    }

    void whoisDialogFields()
    {
        TWhoIsdlg dialog(m_language, TOVA_BIN_DIR "/Country.txt");
        // Until ShowOperator is called, the status reads "Normal user".
        QCOMPARE(dialog.statusValue->text(), QStringLiteral("Normal user"));
        // ShowUser joins the user and host with '@', strips the real name's formatting, and looks
        // up the country from the host's last part.
        dialog.ShowUser("bob", "~bob", "p5.dip.example.de", "Bob \x03" "4Builder");
        QCOMPARE(dialog.nickField->text(), QStringLiteral("bob"));
        QCOMPARE(dialog.addressField->text(), QStringLiteral("~bob@p5.dip.example.de"));
        QCOMPARE(dialog.realnameField->text(), QStringLiteral("Bob Builder"));
        QCOMPARE(dialog.countryValue->text(), QStringLiteral("Germany"));
        dialog.ShowServer("bob", "irc.example.org", "The example server");
        QCOMPARE(dialog.serverValue->text(), QStringLiteral("irc.example.org"));
        QCOMPARE(dialog.descriptionValue->text(), QStringLiteral("The example server"));
        dialog.ShowOperator("bob", "is an IRC operator");
        QCOMPARE(dialog.statusValue->text(), QStringLiteral("is an IRC operator"));
        dialog.ShowIdle("bob", "1h 2m 5s.", "Signed on: 2024-01-02 03:04:05");
        QCOMPARE(dialog.idleValue->text(), QStringLiteral("1h 2m 5s."));
        QCOMPARE(dialog.signOnValue->text(), QStringLiteral("Signed on: 2024-01-02 03:04:05"));
        // An empty sign-on text keeps the one shown before, while the idle time is replaced.
        dialog.ShowIdle("bob", "0h 0m 1s.", "");
        QCOMPARE(dialog.signOnValue->text(), QStringLiteral("Signed on: 2024-01-02 03:04:05"));

        // The empty name is dropped.
        dialog.AddChannels("bob", {"#zoo", "#Alpha", "", "#beta"});
        dialog.AddChannels("bob", {"#ALPHA"});
        QStringList channels;
        for (int i = 0; i < dialog.channelList->count(); ++i)
            channels << dialog.channelList->item(i)->text();
        // Names are sorted with letter case ignored; "#ALPHA" came in later than "#Alpha" and
        // stays behind it as a tie.
        QCOMPARE(channels, (QStringList{"#Alpha", "#ALPHA", "#beta", "#zoo"}));

        dialog.show();
        QVERIFY(dialog.channelsPanel->isVisible());
        // Hides the channels panel and the status and idle parts, but leaves the server part
        // visible.
        dialog.HideWhoisOnlyParts();
        for (QWidget *part : std::initializer_list<QWidget *>{dialog.channelsPanel, dialog.statusCaption, dialog.idleCaption, dialog.statusValue})
            QVERIFY(!part->isVisible());
        QVERIFY(dialog.serverCaption->isVisible());
    }

    void whoisDialogChannelButtons()
    {
        RecordingMainForm owner;
        CommandLog log;
        QPointer<TWhoIsdlg> dialog = new TWhoIsdlg(m_language, TOVA_BIN_DIR "/Country.txt", &owner);
        dialog->RunCommand = log.sink();
        // The names are sorted, so row 1 is "#b;;x" and row 0 is "#a".
        dialog->AddChannels("bob", {"#b;;x", "#a"});
        dialog->show();
        QVERIFY(!dialog->joinButton->isEnabled());
        // With no channel selected, joining hands back nothing.
        dialog->joinChannel();
        QVERIFY(log.commands.empty());
        dialog->channelList->setCurrentRow(1);
        QVERIFY(dialog->joinButton->isEnabled());
        QVERIFY(dialog->whoButton->isEnabled());
        dialog->joinButton->click();
        QCOMPARE(B(log.commands.back().text()), QByteArray("/JOIN #b;;x"));
        // Position 7 lies inside the channel name of "/JOIN #b;;x", so the ";;" goes out as
        // literal text.
        QVERIFY(log.commands.back().isLiteral(7));
        // Join leaves the dialog open; Who, below, closes and frees it.
        QVERIFY(dialog->isVisible());
        dialog->whoButton->click();
        QCOMPARE(B(log.commands.back().text()), QByteArray("/WHO #b;;x"));
        QTRY_VERIFY(dialog.isNull());
    }

    void whoisDialogGrowsWithExtraLines()
    {
        TWhoIsdlg dialog(m_language, TOVA_BIN_DIR "/Country.txt");
        // Fixed starting size, with the extra-lines panel at height 0.
        QCOMPARE(dialog.size(), QSize(540, 258));
        QCOMPARE(dialog.extraLinesPanel->height(), 0);
        for (int i = 1; i <= 5; ++i)
            dialog.AddExtraLine("bob is logged in as Bob " + std::to_string(i));
        const int item = dialog.extraLines->sizeHintForRow(0);
        QVERIFY(item > 0);
        QCOMPARE(dialog.extraLines->count(), 5);
        // The panel is five rows high plus 16.
        QCOMPARE(dialog.extraLinesPanel->height(), 5 * item + 16);
        // Dialog height minus panel height stays at 231 (247 minus 16), and the same relation is
        // checked below after the cap.
        QCOMPARE(dialog.height(), 5 * item + 247);
        QCOMPARE(dialog.width(), 540);
        // Many more lines: the dialog stops at the screen's height and the list scrolls.
        for (int i = 0; i < 200; ++i)
            dialog.AddExtraLine("line");
        // Growth stops at the screen's available height; the list scrolls from then on.
        QVERIFY(dialog.height() <= dialog.screen()->availableGeometry().height());
        QCOMPARE(dialog.extraLinesPanel->height(), dialog.height() - 247 + 16);
    }

    // ------------------------------------------------------------------ bounds
    // A server that sends rows without end fills a table up to its bound (more than the LIST of
    // the largest networks): further rows are dropped, and the status window says so once.
    void tablesAreBounded_data()
    {
        // True tests the channel list, false tests the WHO list.
        QTest::addColumn<bool>("channels"); // the channel list, else the WHO list
        QTest::newRow("channel list") << true;
        QTest::newRow("WHO list") << false;
    }
    void tablesAreBounded()
    {
        QFETCH(bool, channels);
        RecordingMainForm form;
        // The server lines below are addressed to "me", so they count as replies to this
        // connection.
        form.Connection.CurrentNick = "me";
        const int bound = TReportModel::MaxRows;
        if (!channels)
            form.Connection.NoteWhoAsked("WHO #c"); // rows reach the WHO window for a WHO asked for
        // Sends ten rows more than the bound allows.
        for (int i = 0; i < bound + 10; ++i) {
            const std::string n = std::to_string(i);
            // 322 is the IRC channel-list reply and 352 the WHO reply; each row carries a number
            // that names it.
            form.Connection.DispatchServerLine(channels ? ":srv 322 me #c" + n + " 12 :a topic"
                                                        : ":srv 352 me #c u h irc.example.org n" + n + " H :0 Real");
        }
        if (!channels)
            form.Connection.DispatchServerLine(":srv 315 me #c :End of /WHO list.");
        // The rows reach the window the form opened for them; static_cast gives both branches of
        // the conditional one pointer type.
        TReportWindow *table = channels ? static_cast<TReportWindow *>(form.Listing.data()) : form.Who.data();
        QVERIFY(table);
        QCOMPARE(table->RowCount(), bound);
        // The last row kept is number bound-1: the first rows are kept and the extra ten are
        // dropped.
        QCOMPARE(table->Model->Cell(bound - 1, 0), (channels ? "#c" : "n") + std::to_string(bound - 1));
        const std::string said = form.Profile.Lang(channels ? Text::ChannelListFull : Text::WhoListFull,
                                                   std::to_string(bound));
        const std::string status = windowText(form, "Status");
        const size_t first = status.find(said);
        QVERIFY(first != std::string::npos);
        // A second search that starts after the first match finds nothing, so the message appears
        // once even though ten rows were dropped.
        QCOMPARE(status.find(said, first + 1), std::string::npos);
    }

    // Shown, the dialog grows downwards; it moves up as far as it must to stay on the screen.
    void aGrowingWhoisDialogStaysOnTheScreen()
    {
        TWhoIsdlg dialog(m_language, TOVA_BIN_DIR "/Country.txt");
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        const QRect area = dialog.screen()->availableGeometry();
        // The whole frame, not just the inner area, must fit on the screen, both before and after
        // the dialog grows.
        QVERIFY(area.contains(dialog.frameGeometry()));
        for (int i = 0; i < 200; ++i)
            dialog.AddExtraLine("line");
        // Two hundred lines make it taller than 400, which shows it grew.
        QVERIFY(dialog.height() > 400);
        QVERIFY(area.contains(dialog.frameGeometry()));
    }

    // ------------------------------------------------------------------ openers and refusals
    void openersMakeOneHiddenWindowEach()
    {
        RecordingMainForm form;
        form.Connection.ServerHost = "irc.example.org";
        // The window is created hidden, with the server host in its title.
        form.ShowChannelList();
        QPointer<TListing> listing = form.Listing;
        QVERIFY(listing);
        QVERIFY(!listing->isVisible());
        QCOMPARE(listing->windowTitle(), toQ(form.Profile.Lang(Text::ChannelListCaption, "irc.example.org")));
        // A second call reuses the existing window instead of making another.
        form.ShowChannelList();
        QCOMPARE(form.Listing.data(), listing.data());

        form.ShowWhoWindow();
        QVERIFY(form.Who && !form.Who->isVisible());
        QCOMPARE(form.Who->windowTitle(), toQ(form.Profile.Lang(Text::WhoCaption, "irc.example.org")));

        QVERIFY(!form.WhoisCapture);
        // Opening the WHOIS dialog turns on the capture that sends status lines into it.
        form.ShowWhoisDialog();
        QVERIFY(form.WhoisCapture);
        QVERIFY(form.WhoIsdlg && !form.WhoIsdlg->isVisible());
        // Status lines now go into the dialog.
        form.ShowStatus("\x02" "bob\x02 is logged in as Bob", clBlack);
        QCOMPARE(form.WhoIsdlg->extraLines->count(), 1);
        QCOMPARE(form.WhoIsdlg->extraLines->item(0)->text(), QStringLiteral("bob is logged in as Bob"));
        // Closing the dialog during the answer ends the capture.
        form.WhoIsdlg->close();
        QTRY_VERIFY(form.WhoIsdlg.isNull());
        QVERIFY(!form.WhoisCapture);
        form.ShowStatus("after the close", clBlack);
        QCOMPARE(form.LastStatusText, std::string("after the close"));

        listing->close();
        QTRY_VERIFY(form.Listing.isNull());
    }

    void requestsRefusedWhileTheirWindowIsOpen_data()
    {
        QTest::addColumn<int>("window");
        QTest::addColumn<QByteArray>("command");
        // A language text number passed to Profile.Lang; it names the refusal message expected for
        // each command.
        QTest::addColumn<int>("text");
        // The exact line expected in the send queue, compared byte for byte.
        QTest::addColumn<QByteArray>("sent");
        QTest::newRow("whois") << 0 << QByteArray("/WHOIS bob") << 29 << QByteArray("WHOIS bob bob");
        QTest::newRow("who") << 1 << QByteArray("/WHO #a") << 160 << QByteArray("WHO #a");
        QTest::newRow("list") << 2 << QByteArray("/LIST") << 30 << QByteArray("LIST ");
    }
    void requestsRefusedWhileTheirWindowIsOpen()
    {
        QFETCH(int, window);
        QFETCH(QByteArray, command);
        QFETCH(int, text);
        QFETCH(QByteArray, sent);
        RecordingMainForm form;
        auto open = [&] {
            if (window == 0)
                form.ShowWhoisDialog();
            else if (window == 1)
                form.ShowWhoWindow();
            else
                form.ShowChannelList();
            // Capture is turned off so the refusal message reaches LastStatusText, where it is
            // checked, instead of the WHOIS dialog.
            form.WhoisCapture = false;
        };
        // Returns the window for this row, or null once its QPointer has cleared.
        auto opened = [&]() -> QWidget * {
            return window == 0 ? static_cast<QWidget *>(form.WhoIsdlg.data())
                               : window == 1 ? static_cast<QWidget *>(form.Who.data()) : form.Listing.data();
        };
        open();
        // The qualified call runs TMainForm's own ProcessCommand and skips any override in the
        // recording form.
        form.TMainForm::ProcessCommand(CommandText::Own(command.toStdString()));
        // While the window is open, nothing goes out to the server.
        QVERIFY(form.Connection.SendQueue.empty());
        QCOMPARE(form.LastStatusText, form.Profile.Lang(text));
        // Once the window is closed the request goes out.
        opened()->close();
        // Waits while processing events until the window has been deleted.
        QTRY_VERIFY(!opened());
        form.TMainForm::ProcessCommand(CommandText::Own(command.toStdString()));
        // After the close, exactly one line is queued.
        QCOMPARE(std::vector<std::string>(form.Connection.SendQueue.begin(), form.Connection.SendQueue.end()),
                 std::vector<std::string>{sent.toStdString()});
    }

    // ------------------------------------------------------------------ About box
    void aboutBox()
    {
        // The box receives the web page it links to.
        TAboutBox box(TServerConnection::ProductWebPage);
        QCOMPARE(box.windowTitle(), QStringLiteral("About Tovarel"));
        QCOMPARE(box.versionLabel->text(), QStringLiteral("Tovarel Version 5.10"));
        QVERIFY(box.webPageLink->text().contains(QString::fromLatin1(TServerConnection::ProductWebPage)));
        // The box has a fixed size.
        QCOMPARE(box.size(), QSize(255, 145));
        box.show();
        // The close button accepts the dialog and hides it.
        box.closeButton->click();
        QCOMPARE(box.result(), int(QDialog::Accepted));
        QVERIFY(!box.isVisible());
    }

    void aboutCommandShowsTheBox()
    {
        RecordingMainForm form;
        // The scripted prompts take over dialogs; the answer below records whether the dialog was
        // an About box and returns Accepted at once.
        ScriptedPrompts *prompts = installScriptedPrompts(form);
        bool aboutBox = false;
        prompts->answerDialog([&](QDialog &dialog) {
            aboutBox = qobject_cast<TAboutBox *>(&dialog) != nullptr;
            return QDialog::Accepted;
        });
        form.TMainForm::ProcessCommand(CommandText("/ABOUT"));
        // /ABOUT opens exactly one dialog.
        QCOMPARE(prompts->askedOf(ScriptedPrompts::Kind::Dialog).size(), size_t(1));
        QVERIFY(aboutBox);
        // No About box is left as a child of the form once the dialog has been answered.
        QVERIFY(form.findChildren<TAboutBox *>().isEmpty()); // freed when it closed
        // The recorded caption is the same title that aboutBox checks.
        QCOMPARE(prompts->askedOf(ScriptedPrompts::Kind::Dialog)[0].caption, std::string("About Tovarel"));
        // /ABOUT is handled locally and sends nothing to the server.
        QVERIFY(form.Connection.SendQueue.empty());
    }
};

QTEST_MAIN(TestToolWindows)
#include "test_toolwindows.moc"
