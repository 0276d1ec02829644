// The options dialog offscreen: loading from the catalogue's defaults, storing on "OK" only, the
// settings file untouched by every other way out, the colour editor, the radio groups, refused
// numbers, the server list, the folder pickers, the tree and the three list editors.
#include "app/mainform.h"
#include "shared/catalogue.h"
#include "settings/optionsdialog.h"
#include "shared/commirc.h"
#include "shared/language.h"
#include "shared/settingsstore.h"
#include "shared/textcodec.h"
#include "shared/texts.h"
#include "support/scriptedprompts.h"
#include "support/testhome.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>
#include <memory>

namespace {

// Name of the profile every test works on; it holds a space, which is why Preferences quotes it
// before building the command.
const std::string P = "Work Net";

// Looks up the dialog's control for a setting key; the cast gives null when that control is not a
// line edit.
QLineEdit *Edit(Toptions &d, const std::string &key)
{
    return qobject_cast<QLineEdit *>(d.Control(key));
}

// Same lookup for settings shown as check boxes; null when the key's control is another kind of
// widget.
QCheckBox *Check(Toptions &d, const std::string &key)
{
    return qobject_cast<QCheckBox *>(d.Control(key));
}

// Chooses a row of a combo box as a user does (the activated signal follows).
void Choose(QComboBox *box, const QString &text)
{
    // findText matches the whole text, case-sensitively; a failed QVERIFY2 returns only from
    // Choose, so the caller carries on although the test is already marked failed.
    const int row = box->findText(text);
    QVERIFY2(row >= 0, qPrintable(text));
    // setCurrentIndex alone never emits activated, which Qt sends only on a user's choice, so the
    // signal is emitted by hand to make the dialog's handlers run.
    box->setCurrentIndex(row);
    Q_EMIT box->activated(row);
}

} // namespace

// init builds a fresh main form and settings for each test function and cleanup drops them again;
// only the server catalogue in m_data is shared by all tests.
class TestOptionsDialog : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestHome> m_home;
    // Built in init and destroyed in cleanup, so no test sees another test's edits.
    std::unique_ptr<TMainForm> m_form;
    // Handed back by installScriptedPrompts for the current form; init replaces it together with
    // the form.
    ScriptedPrompts *m_prompts = nullptr;
    // Temporary folder holding servers.ini; each new form's DataDir points here with a trailing
    // slash.
    QTemporaryDir m_data;

    // Only valid between init and cleanup, while m_form exists.
    SettingsStore &store() { return *m_form->Settings; }

    // Runs "/PREFERENCES" with the script working the dialog.
    void Preferences(const std::string &section, const std::string &page, ScriptedPrompts::DialogScript script)
    {
        // The script is queued before the command runs, so it is waiting when the command opens
        // the dialog; it works the dialog and returns its result.
        m_prompts->answerDialog(std::move(script));
        m_form->ProcessCommand("/PREFERENCES " + CommandText::Quoted(section) + " " + CommandText::Own(page));
    }

    // The scripts receive a plain QDialog; the dialog opened by /PREFERENCES is taken to be a
    // Toptions.
    static Toptions &Options(QDialog &dialog) { return static_cast<Toptions &>(dialog); }

private Q_SLOTS:
    // Runs once, before every test: writes a catalogue with two servers under [Net] and one under
    // [Other], each line host=port:description, which gives the five rows theServerList counts.
    void initTestCase()
    {
        m_home = std::make_unique<TestHome>();
        QVERIFY(m_data.isValid());
        QFile catalogue(m_data.filePath(QStringLiteral("servers.ini")));
        QVERIFY(catalogue.open(QIODevice::WriteOnly));
        catalogue.write("[Net]\nirc.net.example=6667:Main server\neu.net.example=7000:Europe\n[Other]\nirc.other.example=6660:Other\n");
    }

    // Writes the profile into [Servers], then a nick, a colour with no control, three user-list
    // styles, one auto op channel and one ignore mask; then it reloads them. WriteSetting takes
    // bare values, and WriteString takes the stored text with its angle brackets, so "worker"
    // reads back as "<worker>".
    void init()
    {
        m_home->removeSettingsFile();
        m_form = std::make_unique<TMainForm>();
        m_prompts = installScriptedPrompts(*m_form);
        m_form->DataDir = fromQ(m_data.path()) + "/";
        QVERIFY(store().WriteSetting("Servers", P, P));
        QVERIFY(store().WriteSetting(P, "NickName", "worker"));
        QVERIFY(store().WriteString(P, "ColorQuit", "$123456"));
        QVERIFY(store().WriteString(P + ".colors", "@", "<0,$0000FF>"));
        QVERIFY(store().WriteString(P + ".colors", "+", "<0,$008000>"));
        QVERIFY(store().WriteString(P + ".colors", "!!", "<8,$1FFFFFFF>"));
        QVERIFY(store().WriteString(P + ".op", "#chan", "<bob>"));
        QVERIFY(store().WriteString(P + ".ignore", "spam!*@*", "<QUERY>"));
        // The written keys are read back in before the test starts.
        QVERIFY(store().ReloadSettings());
    }

    // Drops the form after each test; init builds a new one, and new prompts, before the next.
    void cleanup()
    {
        m_form.reset();
    }

    // Loads a section that was never written and walks the whole catalogue, so each control must
    // show its catalogue default, checked according to its control kind.
    void loadingShowsTheCatalogueDefaults()
    {
        Toptions dialog(m_form->Profile, *m_form);
        // "Empty" has no keys, so nothing but the defaults and the global keys can appear.
        dialog.LoadSettings("Empty");
        // Every catalogue entry is visited, so a new setting kind added to the catalogue without a
        // case here would show up as a switch that misses it.
        for (const SettingSpec &spec : SettingsCatalogue()) {
            const QByteArray what = QByteArray::fromStdString(spec.Key);
            QWidget *control = dialog.Control(spec.Key);
            switch (spec.Control) {
            // These kinds have no single widget value to compare with a default here.
            case SettingControl::None:
            case SettingControl::Colour:
                break;
            case SettingControl::Check:
                // The shipped settings file sets some global keys.
                if (!spec.IsGlobal() || !store().ValueExists(spec.Section, spec.Key))
                    QVERIFY2(Check(dialog, spec.Key)->isChecked() == (spec.Default == "1"), what);
                break;
            case SettingControl::Number:
                // Numbers are compared with ShownDefault rather than Default, the text the field
                // is expected to display.
                QCOMPARE(fromQ(Edit(dialog, spec.Key)->text()), spec.ShownDefault());
                break;
            case SettingControl::Edit:
            case SettingControl::Password:
            case SettingControl::Port:
                // Free text, passwords and ports have no default text, so the fields start empty.
                QVERIFY2(Edit(dialog, spec.Key)->text().isEmpty(), what);
                break;
            case SettingControl::Lines:
                QVERIFY2(qobject_cast<QPlainTextEdit *>(control)->toPlainText().isEmpty(), what);
                break;
            case SettingControl::Choice:
            case SettingControl::Switch: {
                // A switch falls back to its Default value; a choice group falls back to its first
                // choice's value.
                const std::string fallback = spec.Control == SettingControl::Switch ? spec.Default : spec.Choices.front().Value;
                QVERIFY2(dialog.ChoiceButton(spec.Key, fallback)->isChecked(), what);
                break;
            }
            case SettingControl::Folder:
                // Download and log folders were set at start-up; the media folder stays empty.
                QCOMPARE(Edit(dialog, spec.Key)->text().isEmpty(), spec.Key == "MediaDir");
                break;
            case SettingControl::Server:
                // The server combo starts with no text because the loaded section has no HostName.
                QVERIFY(dialog.ServerCombo->currentText().isEmpty());
                break;
            case SettingControl::FontRow: {
                // The face combo and the size field named key+"Size" make one font row, with
                // Fixedsys at 11 by default.
                QCOMPARE(qobject_cast<QComboBox *>(control)->currentText(), QStringLiteral("Fixedsys"));
                QCOMPARE(Edit(dialog, spec.Key + "Size")->text(), QStringLiteral("11"));
                break;
            }
            }
        }
        // The password fields show "*" for each character.
        QCOMPARE(Edit(dialog, "Password")->echoMode(), QLineEdit::Password);
        // Both password fields, profile and firewall, hide what is typed.
        QCOMPARE(Edit(dialog, "FWPassword")->echoMode(), QLineEdit::Password);
    }

    // Each row names a section (empty means the profile), a key, what to put in its control, and
    // the exact text ReadString must then return.
    void okStoresTheShownValues_data()
    {
        QTest::addColumn<QByteArray>("section");
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QByteArray>("stored");
        // input: the text typed, "on"/"off" for a check box, the stored value of a radio button.
        QTest::newRow("string") << QByteArray() << QByteArray("FWHost") << QStringLiteral("proxy.example") << QByteArray("<proxy.example>");
        QTest::newRow("password") << QByteArray() << QByteArray("Password") << QStringLiteral("s3 cret") << QByteArray("<s3 cret>");
        // Spaces around a port are dropped: " 6697 " is stored as <6697>.
        QTest::newRow("port") << QByteArray() << QByteArray("PortName") << QStringLiteral(" 6697 ") << QByteArray("<6697>");
        QTest::newRow("empty port") << QByteArray() << QByteArray("FWPort") << QString() << QByteArray("<>");
        QTest::newRow("boolean on") << QByteArray() << QByteArray("Logging") << QStringLiteral("on") << QByteArray("1");
        QTest::newRow("boolean off") << QByteArray() << QByteArray("EnableBeep") << QStringLiteral("off") << QByteArray("0");
        QTest::newRow("integer") << QByteArray() << QByteArray("ReconnectDelay") << QStringLiteral(" 30 ") << QByteArray("30");
        QTest::newRow("integer 0") << QByteArray() << QByteArray("MinDCCPort") << QStringLiteral("0") << QByteArray("0");
        // The upper end of the DCC range may be 65536, one past the last port, while 65537 is
        // refused in numbersOutOfRangeAreRefused.
        QTest::newRow("DCC range ending after the last port") << QByteArray() << QByteArray("MaxDCCPort") << QStringLiteral("65536")
                                                              << QByteArray("65536");
        // Blank lines are dropped and the rest are joined by commas; "bob smith" holds a space, so
        // it is stored in double quotes.
        QTest::newRow("comma list") << QByteArray() << QByteArray("NotifyList") << QStringLiteral("alice\n\nbob smith\n")
                                    << QByteArray("<alice,\"bob smith\">");
        QTest::newRow("radio") << QByteArray() << QByteArray("FWType") << QStringLiteral("SOCKS5") << QByteArray("<SOCKS5>");
        QTest::newRow("zip radio") << QByteArray() << QByteArray("ZipBeforeSend") << QStringLiteral("ASK") << QByteArray("<ASK>");
        QTest::newRow("switch resolve") << QByteArray() << QByteArray("GetLocalIP") << QStringLiteral("1") << QByteArray("1");
        // Global keys go to [Global] even though a profile's options are open; a folder gets a
        // trailing "/", but an emptied folder is stored as <> with none.
        QTest::newRow("global folder") << QByteArray("Global") << QByteArray("MediaDir") << QStringLiteral("/tmp/sounds")
                                       << QByteArray("</tmp/sounds/>");
        QTest::newRow("global folder emptied") << QByteArray("Global") << QByteArray("MediaDir") << QString() << QByteArray("<>");
        QTest::newRow("global boolean") << QByteArray("Global") << QByteArray("ShowServerWindow") << QStringLiteral("off")
                                        << QByteArray("0");
        // The host is typed into the server combo's edit text instead of being picked from the
        // list.
        QTest::newRow("typed host") << QByteArray() << QByteArray("HostName") << QStringLiteral("irc.typed.example")
                                    << QByteArray("<irc.typed.example>");
    }

    // Page 12 opens for every row, yet controls on other pages can still be set and are stored,
    // because the script reaches them by key, not through the visible page.
    void okStoresTheShownValues()
    {
        QFETCH(QByteArray, section);
        QFETCH(QByteArray, key);
        QFETCH(QString, input);
        QFETCH(QByteArray, stored);
        const std::string k = key.toStdString();
        Preferences(P, "12", [&](QDialog &d) {
            Toptions &o = Options(d);
            QWidget *control = o.Control(k);
            // The control's widget type decides how the input is applied; a key whose control is
            // none of these is a radio group, and the button carrying the input's value is
            // checked.
            if (auto *box = qobject_cast<QCheckBox *>(control))
                box->setChecked(input == QLatin1String("on"));
            else if (auto *edit = qobject_cast<QLineEdit *>(control))
                edit->setText(input);
            else if (auto *lines = qobject_cast<QPlainTextEdit *>(control))
                lines->setPlainText(input);
            else if (auto *combo = qobject_cast<QComboBox *>(control))
                combo->setEditText(input);
            else
                o.ChoiceButton(k, fromQ(input))->setChecked(true);
            o.OkButton->click();
            // Hands back the result code the OK click set, as the scripted dialog's answer.
            return o.result();
        });
        // Zero shows the queued script was used up by the dialog.
        QCOMPARE(m_prompts->unanswered, 0);
        // An empty section column means the value belongs to the profile.
        const std::string s = section.isEmpty() ? P : section.toStdString();
        QCOMPARE(QByteArray::fromStdString(store().ReadString(s, k)), stored);
        // Nothing was refused.
        QVERIFY(m_prompts->askedOf(ScriptedPrompts::Kind::Message).empty());
    }

    // Pressing OK without touching anything writes every control's shown default into the profile,
    // while keys that have no control are left alone.
    void okWritesEveryShownDefault()
    {
        Preferences(P, "2", [&](QDialog &d) {
            Options(d).OkButton->click();
            return d.result();
        });
        QCOMPARE(store().ReadString(P, "PreloadLog"), std::string("1024"));
        QCOMPARE(store().ReadString(P, "FWType"), std::string("<NONE>"));
        QCOMPARE(store().ReadString(P, "UserlistStyle"), std::string("<COLNOPREF>"));
        QCOMPARE(store().ReadString(P, "EnhancedWhoIs"), std::string("1"));
        QCOMPARE(store().ReadString(P, "NickName"), std::string("<worker>"));
        // The font reads back as a default FontSpec, and ValueExists then proves the key was
        // written, not merely read back as a default.
        QCOMPARE(store().ReadFont(P, "StatusFont"), FontSpec());
        QVERIFY(store().ValueExists(P, "StatusFont"));
        // Keys without a control keep their values.
        QCOMPARE(store().ReadString(P, "ColorQuit"), std::string("$123456"));
        QCOMPARE(store().ReadString(P + ".op", "#chan"), std::string("<bob>"));
    }

    // Codes 0 to 2 pick how the dialog is left in the test; 3 queues no script at all.
    void otherWaysOutStoreNothing_data()
    {
        QTest::addColumn<int>("way");
        QTest::newRow("Cancel") << 0;
        QTest::newRow("Escape") << 1;
        QTest::newRow("close box") << 2;
        QTest::newRow("no answer") << 3;
    }

    void otherWaysOutStoreNothing()
    {
        QFETCH(int, way);
        // Taken before the dialog opens; init wrote the file, so it cannot be empty.
        const QByteArray before = m_home->settingsFileBytes();
        QVERIFY(!before.isEmpty());
        if (way == 3) {
            // With no script queued, the prompts count the dialog as unanswered instead of working
            // it.
            m_form->ProcessCommand(CommandText::Own("/PREFERENCES \"" + P + "\" 2"));
            QCOMPARE(m_prompts->unanswered, 1);
        } else {
            // Page 18 holds the fonts and colours; every other editor is reached by key or member.
            Preferences(P, "18", [&](QDialog &d) {
                Toptions &o = Options(d);
                Check(o, "Logging")->setChecked(true);
                Edit(o, "NickName")->setText(QStringLiteral("changed"));
                // The colour editor, the fonts and each list editor change something.
                Choose(o.ElementCombo, QStringLiteral("General: Text"));
                Choose(o.ElementColourCombo, QStringLiteral("Red"));
                Edit(o, "StatusFontSize")->setText(QStringLiteral("20"));
                m_prompts->answerText("#new");
                o.AddAutoOpChannel();
                o.AutoOpChannels->setCurrentRow(0);
                o.AutoOpMasks->setPlainText(QStringLiteral("carol"));
                o.UpdateAutoOpMasks();
                m_prompts->answerText("troll!*@*");
                o.AddIgnoreMask();
                o.IgnoreMasks->setCurrentRow(0);
                o.DeleteIgnoreMask();
                o.StyleList->setCurrentRow(0);
                o.StyleBoxes[0]->setChecked(true);
                o.UpdateStyle();
                o.StyleList->setCurrentRow(1);
                o.DeleteStyle();
                Check(o, "ShowToolBar")->setChecked(true);
                if (way == 0) {
                    o.CancelButton->click();
                } else if (way == 1) {
                    QTest::keyClick(&o, Qt::Key_Escape);
                } else {
                    // The window is shown and exposed first, so close() acts like the close box of
                    // a real window.
                    o.show();
                    // QVERIFY returns without a value on failure, which cannot compile in a script
                    // that must return an int, so the check runs in a lambda called at once.
                    [&] { QVERIFY(QTest::qWaitForWindowExposed(&o)); }();
                    o.close();
                }
                return o.result();
            });
        }
        // Besides the file bytes, the settings in memory are unchanged too: no ColorText, the one
        // auto op channel from init, and no refusal message.
        QCOMPARE(m_home->settingsFileBytes(), before);
        QCOMPARE(store().ReadString(P, "ColorText"), std::string());
        QCOMPARE(store().ReadSection(P + ".op").size(), size_t(1));
        QVERIFY(m_prompts->askedOf(ScriptedPrompts::Kind::Message).empty());
    }

    // ColorNick is set in the profile, ColorMode only in [Default], and ColorTopic to a value that
    // matches none of the colour list's rows.
    void theColourEditor()
    {
        QVERIFY(store().WriteString(P, "ColorNick", "$808080"));
        QVERIFY(store().WriteString("Default", "ColorMode", "$C0C0C0"));
        QVERIFY(store().WriteString(P, "ColorTopic", "$123456"));
        Preferences(P, "18", [&](QDialog &d) {
            Toptions &o = Options(d);
            // An immediately-called lambda lets the QVERIFY and QCOMPARE checks return early
            // without returning from the int-returning script.
            [&] {
            // The colour list stays disabled until an element is picked.
            QVERIFY(!o.ElementColourCombo->isEnabled());
            // The rows are worded for a reader; the colours' names in the code stay out of sight.
            for (QComboBox *list : {o.ElementColourCombo, o.StyleColourCombo}) {
                // Both colour lists hold the same rows, worded for a reader.
                QCOMPARE(list->itemText(7), QStringLiteral("Button face"));
                QCOMPARE(list->itemText(21), QStringLiteral("Inactive caption text"));
                for (int row = 0; row < list->count(); ++row)
                    QVERIFY2(!list->itemText(row).startsWith(QLatin1String("cl")), qPrintable(list->itemText(row)));
            }
            Choose(o.ElementCombo, QStringLiteral("Chat: Nick"));
            QVERIFY(o.ElementColourCombo->isEnabled());
            QCOMPARE(o.ElementColourCombo->currentText(), QStringLiteral("Gray"));
            // An element absent from the profile takes its colour from [Default].
            Choose(o.ElementCombo, QStringLiteral("Chat: Mode")); // from [Default]
            QCOMPARE(o.ElementColourCombo->currentText(), QStringLiteral("Silver"));
            Choose(o.ElementCombo, QStringLiteral("Chat: Topic")); // no row has it
            // A stored colour that matches no row leaves the list with no current row.
            QCOMPARE(o.ElementColourCombo->currentIndex(), -1);
            Choose(o.ElementCombo, QStringLiteral("General: Text"));
            Choose(o.ElementColourCombo, QStringLiteral("Red"));
            Choose(o.ElementCombo, QStringLiteral("General: Background"));
            Choose(o.ElementColourCombo, QStringLiteral("Window"));
            // Back on the first element, the colour chosen a moment ago shows.
            Choose(o.ElementCombo, QStringLiteral("General: Text"));
            QCOMPARE(o.ElementColourCombo->currentText(), QStringLiteral("Red"));
            }();
            o.OkButton->click();
            return o.result();
        });
        // The two colours picked are stored; Topic, which was never changed, keeps its value, and
        // [Default] is not written by a profile's OK.
        QCOMPARE(store().ReadString(P, "ColorText"), std::string("$0000FF"));
        QCOMPARE(store().ReadString(P, "ColorBackground"), std::string("$80000005"));
        QCOMPARE(store().ReadString(P, "ColorTopic"), std::string("$123456"));
        QCOMPARE(store().ReadString("Default", "ColorText"), std::string("$000000"));
    }

    // A face that is not installed, and the bold and italic style, must survive a round trip
    // through the dialog.
    void fontsKeepTheirStyleAndUninstalledFaces()
    {
        QVERIFY(store().WriteFont(P, "QueryFont", FontSpec{"No Such Face", 9, 0, FontSpec::Bold | FontSpec::Italic}));
        // Takes the first installed family, so the test needs at least one font installed.
        const QString installed = QFontDatabase::families().value(0);
        QVERIFY(!installed.isEmpty());
        Preferences(P, "18", [&](QDialog &d) {
            Toptions &o = Options(d);
            auto *query = qobject_cast<QComboBox *>(o.Control("QueryFont"));
            // The face combo shows the uninstalled face's name instead of dropping it.
            [&] { QCOMPARE(query->currentText(), QStringLiteral("No Such Face")); }();
            auto *channel = qobject_cast<QComboBox *>(o.Control("ChannelFont"));
            channel->setCurrentIndex(channel->findText(installed));
            Edit(o, "ChannelFontSize")->setText(QStringLiteral("14"));
            o.OkButton->click();
            return o.result();
        });
        // QueryFont was never touched, so it is written back exactly as stored.
        QCOMPARE(store().ReadFont(P, "QueryFont"), (FontSpec{"No Such Face", 9, 0, FontSpec::Bold | FontSpec::Italic}));
        // A face picked from the list and a typed size of 14 are stored together in one FontSpec.
        QCOMPARE(store().ReadFont(P, "ChannelFont"), (FontSpec{fromQ(installed), 14, 1, 0}));
        QCOMPARE(store().ReadFont(P, "StatusFont"), FontSpec());
    }

    // Each row stores a value, names the radio button that must be checked after loading, and
    // gives the text OK must write back; a value matching no button falls back to the group's
    // default.
    void radioGroupFallbacks_data()
    {
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QByteArray>("shown");
        QTest::addColumn<QByteArray>("storedBack");
        QTest::newRow("FWType SOCKS5") << QByteArray("FWType") << QByteArray("<SOCKS5>") << QByteArray("SOCKS5") << QByteArray("<SOCKS5>");
        // The lower-case value matches no button, so NONE is shown and written.
        QTest::newRow("FWType in lower case") << QByteArray("FWType") << QByteArray("<proxy>") << QByteArray("NONE") << QByteArray("<NONE>");
        QTest::newRow("FWType absent") << QByteArray("FWType") << QByteArray() << QByteArray("NONE") << QByteArray("<NONE>");
        QTest::newRow("zip ALL") << QByteArray("ZipBeforeSend") << QByteArray("<ALL>") << QByteArray("ALL") << QByteArray("<ALL>");
        QTest::newRow("zip other") << QByteArray("ZipBeforeSend") << QByteArray("<maybe>") << QByteArray("NONE") << QByteArray("<NONE>");
        QTest::newRow("style NOCOLPREF") << QByteArray("UserlistStyle") << QByteArray("<NOCOLPREF>") << QByteArray("NOCOLPREF")
                                         << QByteArray("<NOCOLPREF>");
        QTest::newRow("style other") << QByteArray("UserlistStyle") << QByteArray("<x>") << QByteArray("COLNOPREF")
                                     << QByteArray("<COLNOPREF>");
    }

    void radioGroupFallbacks()
    {
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, stored);
        QFETCH(QByteArray, shown);
        QFETCH(QByteArray, storedBack);
        const std::string k = key.toStdString();
        // The "absent" row writes nothing, leaving the key missing from the profile.
        if (!stored.isEmpty())
            QVERIFY(store().WriteString(P, k, stored.toStdString()));
        // The script opens page 1, although the radio groups are reached by key whatever page is
        // shown.
        Preferences(P, "1", [&](QDialog &d) {
            Toptions &o = Options(d);
            [&] { QVERIFY(o.ChoiceButton(k, shown.toStdString())->isChecked()); }();
            o.OkButton->click();
            return o.result();
        });
        QCOMPARE(QByteArray::fromStdString(store().ReadString(P, k)), storedBack);
    }

    // Each row types a bad value into one number field; the message must name the field by the
    // label in the last column and quote the typed value.
    void numbersOutOfRangeAreRefused_data()
    {
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("named");
        QTest::newRow("port above 65535") << QByteArray("PortName") << QStringLiteral("70000") << QStringLiteral("Port (Server and connection options)");
        QTest::newRow("negative proxy port") << QByteArray("FWPort") << QStringLiteral("-1") << QStringLiteral("Port (Firewall)");
        QTest::newRow("not a number") << QByteArray("ReconnectDelay") << QStringLiteral("abc") << QStringLiteral("Reconnect delay");
        QTest::newRow("empty number") << QByteArray("PreloadLog") << QString() << QStringLiteral("Bytes of the log");
        QTest::newRow("negative integer") << QByteArray("DCCMaxSends") << QStringLiteral("-3") << QStringLiteral("Sends at once");
        QTest::newRow("DCC range end above 65536") << QByteArray("MaxDCCPort") << QStringLiteral("65537") << QStringLiteral("DCC ports below");
        QTest::newRow("first DCC port above 65535") << QByteArray("MinDCCPort") << QStringLiteral("65536") << QStringLiteral("First DCC port");
        // A font size of 0 is refused like any other bad number.
        QTest::newRow("font size 0") << QByteArray("StatusFontSize") << QStringLiteral("0") << QStringLiteral("Status window");
    }

    // The bad field keeps its old value while FWHost, typed at the same time, is still stored, so
    // only the refused field is dropped; exactly one message is raised.
    void numbersOutOfRangeAreRefused()
    {
        QFETCH(QByteArray, key);
        QFETCH(QString, input);
        QFETCH(QString, named);
        const std::string k = key.toStdString();
        // The font size has no key of its own; it is stored inside StatusFont.
        const std::string storedKey = k == "StatusFontSize" ? "StatusFont" : k;
        QVERIFY(store().WriteString(P, storedKey, k == "StatusFontSize" ? FontText(FontSpec{"Mono", 12, 1, 0}) : "<41>"));
        Preferences(P, "2", [&](QDialog &d) {
            Toptions &o = Options(d);
            Edit(o, k)->setText(input);
            Edit(o, "FWHost")->setText(QStringLiteral("stored.anyway"));
            o.OkButton->click();
            return o.result();
        });
        QCOMPARE(store().ReadString(P, storedKey), k == "StatusFontSize" ? FontText(FontSpec{"Mono", 12, 1, 0}) : "<41>");
        QCOMPARE(store().ReadSetting(P, "FWHost"), std::string("stored.anyway"));
        const auto messages = m_prompts->askedOf(ScriptedPrompts::Kind::Message);
        QCOMPARE(messages.size(), size_t(1));
        QVERIFY2(toQ(messages[0].text).contains(named), messages[0].text.c_str());
        // The typed text appears in double quotes, so an empty input shows as "".
        QVERIFY2(toQ(messages[0].text).contains(QLatin1Char('"') + input + QLatin1Char('"')), messages[0].text.c_str());
    }

    // Opening "default" gives the global options: their own title, page 12, a one-item global
    // tree, and only the global keys stored on OK.
    void theGlobalOptions()
    {
        Preferences("default", "12", [&](QDialog &d) {
            Toptions &o = Options(d);
            [&] {
                QCOMPARE(fromQ(o.windowTitle()), m_form->Profile.Lang(Text::GlobalOptions));
                QCOMPARE(o.CurrentPage(), 12);
                QCOMPARE(o.GlobalTree->topLevelItemCount(), 1);
                // isVisible is only true once the dialog is shown, so it is shown before the trees
                // are checked.
                o.show();
                QVERIFY(o.GlobalTree->isVisible());
                QVERIFY(!o.ProfileTree->isVisible());
            }();
            Check(o, "ShowToolBar")->setChecked(false);
            Check(o, "Logging")->setChecked(true); // on no page that can be reached
            o.OkButton->click();
            return o.result();
        });
        // The global key lands in [Global]; the profile keys set on unreachable pages are not
        // written to [Default].
        QCOMPARE(store().ReadString("Global", "ShowToolBar"), std::string("0"));
        // Only the global keys were stored: [Default] has no profile key.
        QCOMPARE(store().ReadString("Default", "Logging"), std::string());
        QCOMPARE(store().ReadString("Default", "PreloadLog"), std::string());
    }

    // The global options store page 12 alone: asked for another page, they show page 12, so no
    // edit is made where it would be dropped.
    void theGlobalOptionsShowOnlyTheirPage_data()
    {
        QTest::addColumn<QString>("page");
        // The section is passed as "Default" here, while theGlobalOptions uses "default"; both
        // open the global options.
        QTest::newRow("a profile page") << "2";
        QTest::newRow("the fonts and colours") << "18";
        QTest::newRow("no page at all") << "13";
    }
    void theGlobalOptionsShowOnlyTheirPage()
    {
        QFETCH(QString, page);
        Preferences("Default", fromQ(page), [&](QDialog &d) {
            Toptions &o = Options(d);
            [&] { QCOMPARE(o.CurrentPage(), 12); }();
            // Asking for another page while the global options are shown leaves page 12 in place.
            o.ShowPage(4);
            [&] { QCOMPARE(o.CurrentPage(), 12); }();
            o.CancelButton->click();
            return o.result();
        });
        // Zero confirms the script was taken up by the dialog the command opened.
        QCOMPARE(m_prompts->pendingDialogs(), size_t(0));
    }

    // Builds the dialog directly; loading a profile gives the profile title and page 2, a page
    // number with no page gives page 0 and no tree selection, and showing a page selects its tree
    // item.
    void pagesAndTrees()
    {
        Toptions dialog(m_form->Profile, *m_form);
        dialog.LoadSettings(P);
        QCOMPARE(fromQ(dialog.windowTitle()), m_form->Profile.Lang(Text::ProfileOptions, P));
        QCOMPARE(dialog.CurrentPage(), 2);
        dialog.ShowPage(13);
        QCOMPARE(dialog.CurrentPage(), 0);
        QVERIFY(!dialog.ProfileTree->currentItem());
        // Clicking "Fonts & colors" (a child of "View") shows page 18.
        QTreeWidgetItem *view = dialog.ProfileTree->topLevelItem(3);
        QCOMPARE(view->text(0), QStringLiteral("View"));
        // Choosing a tree node shows that node's page, here the child of "View".
        dialog.ShowTreeNodePage(view->child(0));
        QCOMPARE(dialog.CurrentPage(), 18);
        dialog.ShowPage(14);
        // Showing page 14 by number also moves the tree's selection to the node for that page.
        QCOMPARE(dialog.ProfileTree->currentItem()->text(0), QStringLiteral("Auto op"));
    }

    // A page that is not a number opens no dialog and raises one message that repeats the given
    // text.
    void aPageThatIsNoNumberIsAnError()
    {
        m_form->ProcessCommand(CommandText::Own("/PREFERENCES \"" + P + "\" twelve"));
        QVERIFY(m_prompts->askedOf(ScriptedPrompts::Kind::Dialog).empty());
        const auto messages = m_prompts->askedOf(ScriptedPrompts::Kind::Message);
        QCOMPARE(messages.size(), size_t(1));
        QVERIFY(toQ(messages[0].text).contains(QLatin1String("twelve")));
    }

    // The combo lists a header row for each catalogue section followed by its servers, five rows
    // in all, with ServerList holding host:port for the same rows.
    void theServerList()
    {
        Preferences(P, "2", [&](QDialog &d) {
            Toptions &o = Options(d);
            [&] {
                QCOMPARE(o.ServerCombo->count(), 5);
                // A header row is its section name between runs of dashes, with 80 dashes after
                // it.
                QCOMPARE(o.ServerCombo->itemText(0), toQ("---------- Net " + std::string(80, '-')));
                // Row 2 is the second server of [Net], matching the catalogue order.
                QCOMPARE(o.ServerList[2], std::string("eu.net.example:7000"));
                // A server row reads "section, description"; choosing it fills the port from the
                // catalogue.
                Choose(o.ServerCombo, QStringLiteral("Net, Europe"));
                QCOMPARE(Edit(o, "PortName")->text(), QStringLiteral("7000"));
            }();
            o.OkButton->click();
            return o.result();
        });
        // The chosen row's host and port are what OK stores.
        QCOMPARE(store().ReadSetting(P, "HostName"), std::string("eu.net.example"));
        QCOMPARE(store().ReadSetting(P, "PortName"), std::string("7000"));

        Preferences(P, "2", [&](QDialog &d) {
            Toptions &o = Options(d);
            // Row 3 is the header of the second section; choosing it clears the port, and the host
            // is stored empty.
            Choose(o.ServerCombo, o.ServerCombo->itemText(3)); // the header of "Other"
            [&] { QCOMPARE(Edit(o, "PortName")->text(), QString()); }();
            o.OkButton->click();
            return o.result();
        });
        QCOMPARE(store().ReadSetting(P, "HostName"), std::string());
    }

    // The first folder prompt is cancelled and the second answered; both are recorded as folder
    // prompts with the caption "Browse Folder".
    void theFolderPickers()
    {
        m_prompts->cancel();
        m_prompts->answerText("/home/user/My Sounds");
        Preferences(P, "12", [&](QDialog &d) {
            Toptions &o = Options(d);
            o.BrowseFolder("MediaDir"); // cancelled: nothing changes
            [&] { QCOMPARE(Edit(o, "MediaDir")->text(), QString()); }();
            o.BrowseFolder("MediaDir");
            o.OkButton->click();
            return o.result();
        });
        const auto asked = m_prompts->askedOf(ScriptedPrompts::Kind::Folder);
        QCOMPARE(asked.size(), size_t(2));
        QCOMPARE(asked[0].caption, std::string("Browse Folder"));
        // The chosen folder gets a trailing "/" when stored.
        QCOMPARE(store().ReadSetting("Global", "MediaDir"), std::string("/home/user/My Sounds/"));
    }

    // Edits to the auto op list go to the dialog's edit copy, and only accept() writes them to the
    // store.
    void theAutoOpEditor()
    {
        Toptions dialog(m_form->Profile, *m_form);
        dialog.LoadSettings(P);
        QCOMPARE(dialog.AutoOpChannels->count(), 1);
        // With no channel selected, the masks and their buttons are disabled.
        QVERIFY(!dialog.AutoOpMasks->isEnabled() && !dialog.AutoOpUpdateButton->isEnabled() &&
                !dialog.AutoOpDeleteButton->isEnabled());
        dialog.AutoOpChannels->setCurrentRow(0);
        QVERIFY(dialog.AutoOpMasks->isEnabled());
        QCOMPARE(dialog.AutoOpMasks->toPlainText(), QStringLiteral("bob"));

        // "Add" of a new channel: a list of one empty item, selected.
        m_prompts->answerText(" #new ");
        dialog.AddAutoOpChannel();
        QCOMPARE(dialog.AutoOpChannels->count(), 2);
        QCOMPARE(dialog.AutoOpChannels->currentItem()->text(), QStringLiteral("#new"));
        QCOMPARE(dialog.EditCopy().ReadString(P + ".op", "#new"), std::string("<\"\">"));
        QCOMPARE(dialog.AutoOpMasks->toPlainText(), QString());
        dialog.AutoOpMasks->setPlainText(QStringLiteral("alice\n*!*@trusted.example\n"));
        // Each non-empty line becomes one mask, joined by commas.
        dialog.UpdateAutoOpMasks();
        QCOMPARE(dialog.EditCopy().ReadSetting(P + ".op", "#new"), std::string("alice,*!*@trusted.example"));

        // "Add" of a channel in another case replaces its row and starts it again.
        m_prompts->answerText("#CHAN");
        dialog.AddAutoOpChannel();
        QCOMPARE(dialog.AutoOpChannels->count(), 2);
        QCOMPARE(dialog.EditCopy().ReadSetting(P + ".op", "#chan"), std::string("\"\""));

        // Empty and unholdable texts are refused; a cancelled box changes nothing.
        m_prompts->answerText("   ");
        dialog.AddAutoOpChannel();
        m_prompts->answerText("a=b");
        dialog.AddAutoOpChannel();
        m_prompts->cancel();
        dialog.AddAutoOpChannel();
        QCOMPARE(dialog.AutoOpChannels->count(), 2);
        QCOMPARE(m_prompts->askedOf(ScriptedPrompts::Kind::Message).size(), size_t(2));
        const auto inputs = m_prompts->askedOf(ScriptedPrompts::Kind::Input);
        QCOMPARE(inputs.back().caption, m_form->Profile.Lang(Text::AddEntryCaption));
        QCOMPARE(inputs.back().text, m_form->Profile.Lang(Text::EnterNewEntry));

        // The row shows the new spelling, but deleting it removes the entry under the old key
        // "#chan".
        QCOMPARE(dialog.AutoOpChannels->item(1)->text(), QStringLiteral("#CHAN"));
        dialog.AutoOpChannels->setCurrentRow(1);
        dialog.DeleteAutoOpChannel();
        QCOMPARE(dialog.AutoOpChannels->count(), 1);
        QVERIFY(!dialog.EditCopy().ValueExists(P + ".op", "#chan"));
        // accept() writes the edit copy, so only the channel left in the list remains in the
        // store.
        dialog.accept();
        QCOMPARE(store().ReadSection(P + ".op"), std::vector<std::string>{"#new"});
    }

    // The kind boxes follow the selected mask: they are disabled with no selection and then show
    // the mask's stored kinds.
    void theIgnoreEditor()
    {
        Toptions dialog(m_form->Profile, *m_form);
        dialog.LoadSettings(P);
        QVERIFY(!dialog.IgnoreKinds[0]->isEnabled());
        dialog.IgnoreMasks->setCurrentRow(0);
        QVERIFY(dialog.IgnoreKinds[0]->isChecked());
        QVERIFY(!dialog.IgnoreKinds[4]->isChecked());
        dialog.IgnoreKinds[4]->setChecked(true);
        // Checked kinds are stored comma-joined in box order, so NOTICE is added after QUERY.
        dialog.UpdateIgnoreKinds();
        QCOMPARE(dialog.EditCopy().ReadSetting(P + ".ignore", "spam!*@*"), std::string("QUERY,NOTICE"));
        m_prompts->answerText("*!*@annoying.example");
        // A new mask is selected with no kind checked and is stored as an empty list, <"">.
        dialog.AddIgnoreMask();
        QCOMPARE(dialog.IgnoreMasks->count(), 2);
        QVERIFY(!dialog.IgnoreKinds[0]->isChecked());
        dialog.accept();
        QCOMPARE(store().ReadString(P + ".ignore", "spam!*@*"), std::string("<QUERY,NOTICE>"));
        QCOMPARE(store().ReadString(P + ".ignore", "*!*@annoying.example"), std::string("<\"\">"));
    }

    // The style list shows one row per entry from init; a row is drawn in its stored colour and
    // font, and one reads "Ignored" in strike-out.
    void theStyleEditor()
    {
        Toptions dialog(m_form->Profile, *m_form);
        dialog.LoadSettings(P);
        QCOMPARE(dialog.StyleList->count(), 3);
        QCOMPARE(dialog.StyleList->item(0)->text(), QStringLiteral("Prefix: @"));
        QCOMPARE(dialog.StyleList->item(2)->text(), QStringLiteral("Ignored"));
        QVERIFY(dialog.StyleList->item(2)->font().strikeOut());
        QCOMPARE(dialog.StyleList->item(0)->foreground().color(), QColor(Qt::red));
        QVERIFY(!dialog.StyleColourCombo->isEnabled());

        dialog.StyleList->setCurrentRow(0);
        QCOMPARE(dialog.StyleColourCombo->currentText(), QStringLiteral("Red"));
        // With boxes 0 and 2 checked, the stored style number becomes 5, and box 0 also makes the
        // row bold.
        dialog.StyleBoxes[0]->setChecked(true);
        dialog.StyleBoxes[2]->setChecked(true);
        Choose(dialog.StyleColourCombo, QStringLiteral("Dark gray"));
        // Choosing a colour writes nothing by itself.
        QCOMPARE(dialog.EditCopy().ReadSetting(P + ".colors", "@"), std::string("0,$0000FF"));
        dialog.UpdateStyle();
        QCOMPARE(dialog.EditCopy().ReadSetting(P + ".colors", "@"), std::string("5,$808080"));
        QVERIFY(dialog.StyleList->item(0)->font().bold());

        // "Add" of an existing symbol leaves one row and starts it again; other keys are refused.
        m_prompts->answerText("+");
        dialog.AddStyle();
        QCOMPARE(dialog.StyleList->count(), 3);
        QCOMPARE(dialog.EditCopy().ReadSetting(P + ".colors", "+"), std::string("0,$000000"));
        m_prompts->answerText("ab");
        dialog.AddStyle();
        QVERIFY(!dialog.EditCopy().ValueExists(P + ".colors", "ab"));
        QCOMPARE(m_prompts->askedOf(ScriptedPrompts::Kind::Message).size(), size_t(1));
        m_prompts->answerText("%");
        dialog.AddStyle();
        QCOMPARE(dialog.StyleList->count(), 4);
        dialog.accept();
        QCOMPARE(store().ReadString(P + ".colors", "@"), std::string("<5,$808080>"));
        QCOMPARE(store().ReadString(P + ".colors", "%"), std::string("<0,$000000>"));
    }

    // Tree texts come from the [Treeview] section of the language file; texts it lacks fall back
    // to built-in ones, which are then recorded in the file.
    void theTreeTextsFromTheLanguageFile()
    {
        QTemporaryDir dir;
        const std::string path = fromQ(dir.filePath(QStringLiteral("language.ini")));
        {
            QFile file(toQ(path));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("[Treeview]\nItem0=Verbindung\n");
        }
        m_form->Language = std::make_unique<LanguageFile>(path);
        {
            Toptions dialog(m_form->Profile, *m_form);
            QCOMPARE(dialog.ProfileTree->topLevelItem(0)->text(0), QStringLiteral("Verbindung"));
            QCOMPARE(dialog.ProfileTree->topLevelItem(1)->text(0), QStringLiteral("Personal Info"));
        }
        // Building the dialog recorded the built-in text it used for a missing item.
        QCOMPARE(m_form->Language->ReadString("Treeview", "Item3", ""), std::string("Personal Info"));
        m_form->Language->UpdateFile();
        QFile written(toQ(path));
        QVERIFY(written.open(QIODevice::ReadOnly));
        QVERIFY(written.readAll().contains("Item3=Personal Info"));

        // A language file that cannot be written is no error: the built-in texts show.
        QVERIFY(QFile::setPermissions(toQ(path), QFile::ReadOwner));
        QFile::remove(toQ(path));
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("language.ini"))); // a folder where the file was
        m_form->Language = std::make_unique<LanguageFile>(path);
        {
            Toptions dialog(m_form->Profile, *m_form);
            // With nothing readable, the first node shows its built-in text.
            QCOMPARE(dialog.ProfileTree->topLevelItem(0)->text(0), QStringLiteral("Connection"));
        }
        m_form->Language.reset(); // writing fails quietly
        // No prompt of any kind was raised anywhere in this test.
        QVERIFY(m_prompts->asked.empty());
    }
};

// The test class is declared in this .cpp, so its moc output is included below for the Q_OBJECT
// slots to work.
QTEST_MAIN(TestOptionsDialog)
#include "test_optionsdialog.moc"
