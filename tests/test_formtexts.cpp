// Every form takes the texts that the language file gives its controls: captions, hints and
// texts of the form and of every named control, menus and their items included.
#include "app/mainform.h"
#include "chat/childwin.h"
#include "dcc/dccservice.h"
#include "dcc/transfers.h"
#include "platform/sound.h"
#include "settings/optionsdialog.h"
#include "settings/profiles.h"
#include "settings/wizard.h"
#include "shared/language.h"
#include "shared/textcodec.h"
#include "support/scriptedprompts.h"
#include "support/testhome.h"
#include "support/translationprobe.h"
#include "tools/filters.h"
#include "tools/listwindows.h"
#include "tools/whoisdlg.h"

#include <QMdiSubWindow>
#include <QPointer>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

// Checks, for each form kind in the data table, that the language file reaches every control text
// it can set. A first form lists the keys, marked texts for them go into a fresh language file,
// and a second form made after that file is installed must show none of the keys unmarked.
class TestFormTexts : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestHome> m_home;
    // Made anew in init and dropped in cleanup, which QtTest runs around each data row, so the
    // language file one row installs never reaches the next.
    std::unique_ptr<TMainForm> m_form;
    // Set by installScriptedPrompts on each new form and cleared in cleanup together with the
    // form; the paste filter form is built with it.
    ScriptedPrompts *m_prompts = nullptr;
    // Holds one language file per data row, named after the row's tag, so the rows never write
    // into the same file.
    QTemporaryDir m_files;

    // A new form of the row's kind, made with the main window's language file as it is now.
    std::unique_ptr<QWidget> makeForm(const QString &kind, int instance)
    {
        TMainForm &form = *m_form;
        // The instance number goes into the channel, query and DCC names, so the probe form and
        // the checked form differ: "#c1" for the probe, "#c2" for the form that is checked.
        const std::string suffix = std::to_string(instance);
        // The four chat kinds share one window class; only the Init call made afterwards sets
        // which kind it is.
        if (kind.startsWith(QLatin1String("chat "))) {
            auto window = std::make_unique<TMDIChild>(form.Connection, form);
            if (kind == QLatin1String("chat status"))
                window->InitStatus();
            else if (kind == QLatin1String("chat channel"))
                window->InitChannel("#c" + suffix);
            else if (kind == QLatin1String("chat query"))
                window->InitQuery("amy" + suffix);
            else
                window->InitDccChat("!amy" + suffix);
            // The menus are made the first time they are asked for, as when they first open.
            window->KindMenu();
            // Without these two calls the menus would not exist yet, and their items' keys would
            // be neither listed nor checked.
            window->UserListMenu();
            return window;
        }
        // Read when each form is made, so a form picks up whichever language file sits on the main
        // form at that moment.
        const LanguageFile &language = *form.Language;
        if (kind == QLatin1String("transfers"))
            return std::make_unique<TTransfers>(*form.Dcc, &form);
        if (kind == QLatin1String("channel list"))
            return std::make_unique<TListing>(language, &form);
        if (kind == QLatin1String("who"))
            return std::make_unique<TWho>(language, &form);
        if (kind == QLatin1String("whois"))
            return std::make_unique<TWhoIsdlg>(language, TOVA_BIN_DIR "/Country.txt", &form);
        if (kind == QLatin1String("paste filter"))
            return std::make_unique<TPastefilter>(language, *m_prompts, &form);
        if (kind == QLatin1String("options"))
            return std::make_unique<Toptions>(form.Profile, form, &form);
        if (kind == QLatin1String("profiles"))
            return std::make_unique<TProfiles>(form.Profile, form, &form);
        if (kind == QLatin1String("wizard"))
            return std::make_unique<TWizard>(form.Profile, form, &form);
        // An unknown kind gives null, which the QVERIFY after the probe turns into a failure.
        return nullptr;
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_home = std::make_unique<TestHome>();
        QVERIFY(m_files.isValid());
        SetSoundPlayer([](const std::string &) { return true; });
    }
    void cleanupTestCase() { SetSoundPlayer({}); }
    void init()
    {
        m_form = std::make_unique<TMainForm>();
        m_prompts = installScriptedPrompts(*m_form);
    }
    void cleanup()
    {
        m_form.reset();
        m_prompts = nullptr;
    }

    void everyControlTakesItsTexts_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("section");
        // Texts the program sets itself once the form is made (a caption from the window's
        // name, a count): the language file has no say in them.
        QTest::addColumn<QStringList>("setByProgram");
        const QStringList chat{"TMDIChild.caption"};
        QTest::newRow("status window") << "chat status" << "TMDIChild" << chat;
        QTest::newRow("channel window") << "chat channel" << "TMDIChild" << chat;
        QTest::newRow("query window") << "chat query" << "TMDIChild" << chat;
        QTest::newRow("DCC chat window") << "chat dcc" << "TMDIChild" << chat;
        QTest::newRow("transfers") << "transfers" << "TTransfers" << QStringList();
        QTest::newRow("channel list") << "channel list" << "TListing" << QStringList();
        QTest::newRow("who") << "who" << "TWho" << QStringList();
        QTest::newRow("whois") << "whois" << "TWhoIsdlg" << QStringList();
        QTest::newRow("paste filter") << "paste filter" << "TPastefilter" << QStringList();
        QTest::newRow("options") << "options" << "Toptions" << QStringList();
        QTest::newRow("profile list") << "profiles" << "TProfiles" << QStringList();
        QTest::newRow("wizard") << "wizard" << "TWizard" << QStringList();
    }
    void everyControlTakesItsTexts()
    {
        QFETCH(QString, kind);
        QFETCH(QString, section);
        QFETCH(QStringList, setByProgram);

        std::vector<std::string> keys;
        {
            // The probe lives only inside this block, so it is gone before the language file is
            // replaced.
            std::unique_ptr<QWidget> probe = makeForm(kind, 1);
            QVERIFY(probe);
            keys = TranslatableKeys(*probe);
        }
        // Drops the keys that the row lists in setByProgram: a chat window's "TMDIChild.caption"
        // is overwritten once the window exists, so the file's text could never show there.
        keys.erase(std::remove_if(keys.begin(), keys.end(),
                                  [&](const std::string &key) { return setByProgram.contains(toQ(key)); }),
                   keys.end());
        // With three keys or fewer left, the form found too little for the check below to mean
        // anything.
        QVERIFY(keys.size() > 3);

        // The row "who", for example, writes "language-who.ini" into the temporary folder.
        const std::string path = fromQ(m_files.filePath(QStringLiteral("language-%1.ini").arg(QTest::currentDataTag())));
        auto language = std::make_unique<LanguageFile>(path);
        WriteMarkedTexts(*language, section.toStdString(), keys);
        // The main form owns the file from here on; makeForm below reads it through form.Language.
        m_form->Language = std::move(language);

        std::unique_ptr<QWidget> form = makeForm(kind, 2);
        const std::vector<std::string> unmarked = UnmarkedKeys(*form, keys);
        std::string list;
        for (const std::string &key : unmarked)
            list += " " + key;
        // On failure the message names each key whose marked text did not show, one after the
        // other.
        QVERIFY2(unmarked.empty(), ("not translated:" + list).c_str());
    }
};

// Supplies main, which runs this one test object.
QTEST_MAIN(TestFormTexts)
#include "test_formtexts.moc"
