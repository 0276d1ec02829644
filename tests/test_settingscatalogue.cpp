// The settings catalogue (keys, defaults, pages), the colour rows and their lookup, and the server
// catalogue file that the wizard and the options dialog read.
#include "app/mainform.h"
#include "shared/catalogue.h"
#include "settings/servercatalogue.h"
#include "shared/commirc.h"
#include "shared/settingsstore.h"
#include "shared/textcodec.h"
#include "support/testhome.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>
#include <set>

// Test case for the settings catalogue, the colour rows and the server catalogue reader. One
// TestHome is built before the first test and kept until the object is destroyed, and m_dir holds
// every file the tests write.
class TestSettingsCatalogue : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestHome> m_home;
    // Temporary folder for the files made by writeFile. QTemporaryDir deletes it with its contents
    // when the test object is destroyed.
    QTemporaryDir m_dir;

    // Writes bytes to a file called name inside m_dir and returns its path converted by fromQ. If
    // the file cannot be opened it returns an empty string, so a caller that reads that path gets
    // nothing back.
    std::string writeFile(const char *name, const QByteArray &bytes)
    {
        const QString path = m_dir.filePath(QString::fromLatin1(name));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return {};
        file.write(bytes);
        return fromQ(path);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Set up once for the whole case, not for each test, so every test below runs against the
        // same TestHome.
        m_home = std::make_unique<TestHome>();
        QVERIFY(m_dir.isValid());
    }

    void keysAreUniqueAndPagesExist()
    {
        std::set<std::string> keys;
        std::set<int> pagesWithKeys;
        // Keys are compared upper-cased, so two keys that differ only in case count as duplicates.
        // When insert reports the key as already present, the key is named in the failure message.
        for (const SettingSpec &spec : SettingsCatalogue()) {
            QVERIFY2(keys.insert(UpperCase(spec.Key)).second, spec.Key.c_str());
            // Page 0 means the key has no place in the options dialog. Any other page number must
            // resolve to a title.
            QVERIFY2(spec.Page == 0 || !OptionsPageTitle(spec.Page).empty(), spec.Key.c_str());
            // A key is shown on a page exactly when it has a control. A hidden key with a control,
            // or a shown key without one, fails here.
            QVERIFY2((spec.Page == 0) == (spec.Control == SettingControl::None), spec.Key.c_str());
            if (spec.Page != 0)
                pagesWithKeys.insert(spec.Page);
            // Choice and Switch controls draw their entries from Choices, so an empty list would
            // leave the control with nothing to offer.
            if (spec.Control == SettingControl::Choice || spec.Control == SettingControl::Switch)
                QVERIFY2(!spec.Choices.empty(), spec.Key.c_str());
        }
        // Every page shows keys, except the two list editor pages.
        for (const OptionsPage &page : OptionsPages())
            QVERIFY2(pagesWithKeys.count(page.Number) || page.Number == 14 || page.Number == 15, page.Title.c_str());
        // Every tree node leads to a page.
        QCOMPARE(OptionsTree().size(), size_t(22));
        // Every node of the options tree must open a page that has a title. Page numbers with no
        // title would send the tree nowhere.
        for (const OptionsTreeNode &node : OptionsTree())
            QVERIFY2(!OptionsPageTitle(node.Page).empty(), node.Text.c_str());
    }

    // Each row names a key and says which reader pair to check. Boolean rows compare DefaultBool
    // and ProfileBool against value != 0, and the other rows compare DefaultInteger and
    // ProfileInteger against value.
    void readersTakeTheCatalogueDefaults_data()
    {
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<bool>("boolean");
        QTest::addColumn<int>("value");
        // The keys whose default is not false or 0, and a few that are.
        QTest::newRow("EnableBeep") << QByteArray("EnableBeep") << true << 1;
        QTest::newRow("EnhancedWhoIs") << QByteArray("EnhancedWhoIs") << true << 1;
        QTest::newRow("MinimizeToTray") << QByteArray("MinimizeToTray") << true << 1;
        QTest::newRow("ShowBalloonHints") << QByteArray("ShowBalloonHints") << true << 1;
        // The key is spelled as the reader spells it, so FindSetting must still find it under that
        // spelling.
        QTest::newRow("Rejoin in the reader's case") << QByteArray("ReJoin") << true << 0;
        QTest::newRow("EnableSoundRequests in the reader's case") << QByteArray("EnableSoundRequests") << true << 0;
        QTest::newRow("Debugging") << QByteArray("Debugging") << true << 0;
        QTest::newRow("ServerTimeOut") << QByteArray("ServerTimeOut") << false << 10;
        QTest::newRow("PreloadLog reads 0") << QByteArray("PreloadLog") << false << 0;
        QTest::newRow("CTCPDelay") << QByteArray("CTCPDelay") << false << 0;
    }

    // Checks that the catalogue default and what a form's profile reads agree for one key. The
    // profile is named "Empty", and the test expects it to hold no stored value, so ProfileBool
    // and ProfileInteger must fall back to the catalogue.
    void readersTakeTheCatalogueDefaults()
    {
        QFETCH(QByteArray, key);
        QFETCH(bool, boolean);
        QFETCH(int, value);
        const std::string k = key.toStdString();
        QVERIFY(FindSetting(k));
        TMainForm form;
        form.Profile.Name = "Empty";
        if (boolean) {
            QCOMPARE(DefaultBool(k), value != 0);
            QCOMPARE(form.Profile.ProfileBool(k), value != 0);
        } else {
            QCOMPARE(DefaultInteger(k), value);
            QCOMPARE(form.Profile.ProfileInteger(k), value);
        }
    }

    // Numbers in the file are brought into the range the options dialog allows, whoever wrote them.
    void integersFromTheFileAreBounded_data()
    {
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("stored"); // empty: no key
        QTest::addColumn<int>("value");
        // The stored text goes in and the bounded result comes out. For example, 2147483647 for
        // NotifyInterval reads as 86400, the top of its range.
        QTest::newRow("notify interval at the top") << QByteArray("NotifyInterval") << QByteArray("2147483647") << 86400;
        QTest::newRow("reconnect delay too large") << QByteArray("ReconnectDelay") << QByteArray("1500000000") << 86400;
        // The "$" form is read as hex. $7FFFFFFF is far above 3600, so ServerTimeOut reads as
        // 3600; likewise -5 reads as 0, the bottom of its range.
        QTest::newRow("server time-out too large") << QByteArray("ServerTimeOut") << QByteArray("$7FFFFFFF") << 3600;
        QTest::newRow("server time-out below zero") << QByteArray("ServerTimeOut") << QByteArray("-5") << 0;
        QTest::newRow("within the range") << QByteArray("NotifyInterval") << QByteArray("30") << 30;
        // MaxDCCPort allows 65536 itself, and anything above it, such as 70000, reads as 65536.
        QTest::newRow("DCC range ending after the last port") << QByteArray("MaxDCCPort") << QByteArray("65536") << 65536;
        QTest::newRow("DCC range ending beyond") << QByteArray("MaxDCCPort") << QByteArray("70000") << 65536;
        // A missing key and a value that is not a number both give ServerTimeOut's default of 10.
        QTest::newRow("absent: the default") << QByteArray("ServerTimeOut") << QByteArray() << 10;
        QTest::newRow("no number: the default") << QByteArray("ServerTimeOut") << QByteArray("soon") << 10;
        // Mainform.Left has no range, so -300 is kept as stored.
        QTest::newRow("a key without a range") << QByteArray("Mainform.Left") << QByteArray("-300") << -300;
    }
    // Reads the same stored text through two paths: ReadIntegerSetting on a bare store, and
    // ProfileInteger on a form. Both must bound the value the same way.
    void integersFromTheFileAreBounded()
    {
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, stored);
        QFETCH(int, value);
        SettingsStore store;
        if (!stored.isEmpty())
            QVERIFY(store.WriteString("P", key.toStdString(), stored.toStdString()));
        QCOMPARE(ReadIntegerSetting(store, "P", key.toStdString()), value);
        TMainForm form;
        form.Profile.Name = "P";
        // The form's settings may already hold a section P, so it is cleared first. Only this
        // row's value, or no value at all, is then read.
        form.Settings->EraseSection("P");
        if (!stored.isEmpty())
            QVERIFY(form.Settings->WriteString("P", key.toStdString(), stored.toStdString()));
        QCOMPARE(form.Profile.ProfileInteger(key.toStdString()), value);
    }

    // The Global section is erased so each GlobalBool call falls back to its default. The shown
    // default of PreloadLog is "1024", while readersTakeTheCatalogueDefaults expects
    // ProfileInteger to read 0 for it.
    void globalDefaults()
    {
        TMainForm form;
        form.Settings->EraseSection("Global");
        QCOMPARE(form.Profile.GlobalBool("ShowServerWindow"), true);
        QCOMPARE(form.Profile.GlobalBool("ShowStatusBar"), true);
        QCOMPARE(form.Profile.GlobalBool("ShowToolBar"), false);
        QCOMPARE(form.Profile.GlobalBool("StartUpFlash"), true);
        QCOMPARE(FindSetting("PreloadLog")->ShownDefault(), std::string("1024"));
    }

    // Colours are given as stored numbers; red is 0x0000FF, so blue sits in the high byte. Where
    // two rows share a value, as grey and silver do, the lookup must give the row named here.
    // 0x80000008 is a system colour and 0x1FFFFFFF is the no-colour row.
    void colourLookup_data()
    {
        QTest::addColumn<uint>("colour");
        QTest::addColumn<QString>("row");
        QTest::newRow("grey is clGray, not clDkGray") << uint(0x808080) << QStringLiteral("clGray");
        QTest::newRow("silver is clSilver, not clLtGray") << uint(0xC0C0C0) << QStringLiteral("clSilver");
        QTest::newRow("red") << uint(0x0000FF) << QStringLiteral("clRed");
        QTest::newRow("system window text") << uint(0x80000008) << QStringLiteral("clWindowText");
        QTest::newRow("no colour") << uint(0x1FFFFFFF) << QStringLiteral("clNone");
        QTest::newRow("a colour of no row") << uint(0x123456) << QString();
    }

    // The colour table must have exactly 40 rows. A negative index means no row matched; it maps
    // to a null QString so that it compares equal to the empty expected name.
    void colourLookup()
    {
        QFETCH(uint, colour);
        QFETCH(QString, row);
        QCOMPARE(ColourRows().size(), size_t(40));
        const int index = ColourRow(colour);
        QCOMPARE(index < 0 ? QString() : toQ(ColourRows()[size_t(index)].Name), row);
    }

    // There are 16 elements, sorted by name. ColourElementName drops the group before the colon
    // and the surrounding blanks, so "General:  Text " gives "Text". Each element must then have a
    // matching key, for example "General: Text" needs "ColorText".
    void colourElements()
    {
        const std::vector<std::string> elements = ColourElements();
        QCOMPARE(elements.size(), size_t(16));
        QCOMPARE(elements.front(), std::string("Chat: Actions"));
        QCOMPARE(elements.back(), std::string("General: Text"));
        QVERIFY(std::is_sorted(elements.begin(), elements.end()));
        QCOMPARE(ColourElementName("General:  Text "), std::string("Text"));
        for (const std::string &element : elements)
            QVERIFY2(FindSetting("Color" + ColourElementName(element)), element.c_str());
    }

    // IsPortText accepts empty text and the numbers 1 to 65535. It rejects 0, a sign, a blank
    // inside the number, and numbers too large for the range, including ones past 32 bits.
    void portTexts_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("port");
        QTest::newRow("empty") << QByteArray("") << true;
        QTest::newRow("6667") << QByteArray("6667") << true;
        QTest::newRow("65535") << QByteArray("65535") << true;
        QTest::newRow("65536") << QByteArray("65536") << false;
        QTest::newRow("0") << QByteArray("0") << false;
        QTest::newRow("negative") << QByteArray("-1") << false;
        QTest::newRow("blank inside") << QByteArray("66 67") << false;
        QTest::newRow("huge") << QByteArray("99999999999") << false;
    }

    void portTexts()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, port);
        QCOMPARE(IsPortText(text.toStdString()), port);
    }

    // Each section of the file gives a header row: "---------- " plus the name and a blank, then
    // 80 dashes. Each "host=port:description" line gives a row whose text is "Section,
    // description"; only the first colon splits port from description, so "Europe: Paris" stays
    // whole. Entry holds "host:port". Sections with no entries still give headers, as [Empty]
    // does, and a host starting with "#" is read as an entry, not a comment. A missing file gives
    // no rows.
    void serverCatalogueRows()
    {
        const std::string path = writeFile("servers.ini", "[Net]\n"
                                                          "irc.net.example=6667:Main server\n"
                                                          "eu.net.example=7000:Europe: Paris\n"
                                                          "[Empty]\n"
                                                          "[Other]\n"
                                                          "#odd.example=6660:Hash host\n");
        const std::vector<ServerRow> rows = ReadServerCatalogue(path);
        QCOMPARE(rows.size(), size_t(6));
        QCOMPARE(rows[0].Text, "---------- Net " + std::string(80, '-'));
        QVERIFY(rows[0].IsHeader());
        QCOMPARE(rows[1].Text, std::string("Net, Main server"));
        QCOMPARE(rows[1].Host(), std::string("irc.net.example"));
        QCOMPARE(rows[1].Port(), std::string("6667"));
        QCOMPARE(rows[2].Text, std::string("Net, Europe: Paris"));
        QCOMPARE(rows[2].Entry, std::string("eu.net.example:7000"));
        QVERIFY(rows[3].IsHeader());
        QVERIFY(rows[4].IsHeader());
        QCOMPARE(rows[5].Host(), std::string("#odd.example"));

        QVERIFY(ReadServerCatalogue(fromQ(m_dir.filePath(QStringLiteral("missing.ini")))).empty());
    }

    // Checks the servers.ini shipped in TOVA_DATA_DIR. It must have more than 10 rows and start
    // with a header. Every header must be followed by an entry, so the file has no empty section
    // and no header at the end. Every entry needs a host and a non-empty port that IsPortText
    // accepts.
    void theShippedCatalogueListsServers()
    {
        const std::vector<ServerRow> rows = ReadServerCatalogue(std::string(TOVA_DATA_DIR) + "/servers.ini");
        QVERIFY(rows.size() > 10);
        QVERIFY(rows.front().IsHeader());
        for (size_t i = 0; i < rows.size(); ++i) {
            if (rows[i].IsHeader()) {
                QVERIFY2(i + 1 < rows.size() && !rows[i + 1].IsHeader(), rows[i].Text.c_str());
                continue;
            }
            QVERIFY2(IsPortText(rows[i].Port()) && !rows[i].Port().empty(), rows[i].Entry.c_str());
            QVERIFY2(!rows[i].Host().empty(), rows[i].Entry.c_str());
        }
    }
};

QTEST_MAIN(TestSettingsCatalogue)
#include "test_settingscatalogue.moc"
