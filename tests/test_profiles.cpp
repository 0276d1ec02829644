// The profile wizard (page flow with and without presets, the names offered, the server list from
// the catalogue, typed hosts, the profile written, refused names and ports) and the profile list
// (filling, renaming, deleting, the wizard and the options from it, the keys, "Show at startup"),
// and the commands that open them.
#include "app/mainform.h"
#include "settings/optionsdialog.h"
#include "settings/profiles.h"
#include "settings/wizard.h"
#include "shared/commirc.h"
#include "shared/settingsstore.h"
#include "shared/textcodec.h"
#include "shared/texts.h"
#include "support/builtinrecordingform.h"
#include "support/scriptedprompts.h"
#include "support/testhome.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>
#include <memory>

namespace {

// Clicks "Next >" until the wizard ends or count clicks are done; returns the pages seen, the
// first one included.
// A nick page left empty gets the nick "walker", as the wizard wants one.
QList<int> Walk(TWizard &wizard, int count = 10)
{
    QList<int> pages{wizard.CurrentPage()};
    // Walk stops when count clicks are done, when the dialog has a result, or on page 4, so it
    // never presses Finish itself. With no presets it makes four clicks and returns {0, 1, 2, 3,
    // 4}.
    for (int i = 0; i < count && !wizard.result() && wizard.CurrentPage() != 4; ++i) {
        // Only an empty nick is filled in. A preset nick stays, which pageFlow checks against the
        // preset.
        if (wizard.CurrentPage() == 3 && wizard.NickEdit->text().isEmpty())
            wizard.NickEdit->setText(QStringLiteral("walker"));
        wizard.NextButton->click();
        // The page is recorded after every click, refused or not, so a refused click shows up as
        // the same page twice.
        pages << wizard.CurrentPage();
    }
    return pages;
}

// A user who walks through the wizard with its defaults and finishes it.
ScriptedPrompts::DialogScript FinishWizard(bool connectNow)
{
    // connectNow is captured by value because the script runs later, when the prompts hand over
    // the dialog.
    return [connectNow](QDialog &d) {
        // The cast assumes the dialog handed over is a TWizard, which holds only where this script
        // answers /NEW or the list's New button.
        auto &wizard = static_cast<TWizard &>(d);
        wizard.ConnectNowBox->setChecked(connectNow);
        Walk(wizard);
        // Walk stops on page 4, so this extra click is the Finish.
        wizard.NextButton->click();
        // The returned result is what the prompts report as the dialog's outcome. The tests treat
        // Accepted as "connect now".
        return wizard.result();
    };
}

// Returns nullptr when no row matches. Callers that dereference the row rely on the profile having
// been added first.
QTreeWidgetItem *Row(TProfiles &list, const QString &name)
{
    const QList<QTreeWidgetItem *> found = list.ProfileList->findItems(name, Qt::MatchExactly, 0);
    return found.isEmpty() ? nullptr : found.first();
}

} // namespace

// Each test gets a new form, new scripted prompts and a settings file with no profiles from init.
// The server catalogue is written once and shared by every test.
class TestProfiles : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestHome> m_home;
    // Rebuilt in init and dropped in cleanup, so nothing recorded in Calls carries over between
    // tests.
    std::unique_ptr<BuiltInRecordingForm> m_form;
    // Set in init from the form just built, and only meaningful while that form lives.
    ScriptedPrompts *m_prompts = nullptr;
    // Holds servers.ini for the whole run; DataDir of each form points here.
    QTemporaryDir m_data;

    // Reaches the settings through the current form, so it is only usable between init and
    // cleanup.
    SettingsStore &store() { return *m_form->Settings; }

    // Writes a Servers entry whose key and value are both the name, the host and nick, and a
    // companion section named name + ".op". The rename and delete tests use that section to see
    // whether companion sections follow the profile.
    void addProfile(const std::string &name, const std::string &host, const std::string &nick)
    {
        // On failure QVERIFY returns only from this helper; the calling test goes on after the
        // failure is recorded.
        QVERIFY(store().WriteSetting("Servers", name, name));
        QVERIFY(store().WriteSetting(name, "HostName", host));
        QVERIFY(store().WriteSetting(name, "NickName", nick));
        QVERIFY(store().WriteString(name + ".op", "#ops", "<bob>"));
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_home = std::make_unique<TestHome>();
        QVERIFY(m_data.isValid());
        QFile catalogue(m_data.filePath(QStringLiteral("servers.ini")));
        QVERIFY(catalogue.open(QIODevice::WriteOnly));
        // Each section is a network and each key a host, with "port:description" as its value. Net
        // and Other have one server each, and Empty has none. This is the source of the five rows
        // theServerList expects.
        catalogue.write("[Net]\nirc.net.example=6667:Main server\n[Other]\nirc.other.example=7000:Other server\n"
                        "[Empty]\n");
    }

    void init()
    {
        // The settings file goes before the form is built, so the new form starts without the
        // previous test's profiles.
        m_home->removeSettingsFile();
        m_form = std::make_unique<BuiltInRecordingForm>();
        // Calls stays empty unless /CONNECTPROFILE runs, which is how the tests tell whether a
        // connection was asked for.
        m_form->RecordedBuiltIns = {"/CONNECTPROFILE"};
        // Messages, yes/no questions and dialogs of this form are answered by script and recorded
        // for askedOf.
        m_prompts = installScriptedPrompts(*m_form);
        // DataDir ends in a slash and points at the temporary folder holding servers.ini.
        m_form->DataDir = fromQ(m_data.path()) + "/";
    }

    // Dropping the form here leaves m_prompts pointing at prompts of a dead form until the next
    // init replaces it.
    void cleanup() { m_form.reset(); }

    // ---------------------------------------------------------------- the wizard

    void theNameOffered()
    {
        // NONAME_2 differs from Noname_2 only in case, yet the wizard offers Noname_3, so taken
        // names are counted without regard to case.
        addProfile("Noname", "a", "x");
        addProfile("NONAME_2", "b", "y");
        TWizard wizard(m_form->Profile, *m_form);
        wizard.FormShow();
        QCOMPARE(wizard.NameEdit->text(), QStringLiteral("Noname_3"));
        // The title follows the name edit: it carries the name while there is one and falls back
        // to the plain title when the edit is cleared.
        QCOMPARE(fromQ(wizard.windowTitle()), m_form->Profile.Lang(Text::NewProfileNamed, "Noname_3"));
        wizard.NameEdit->clear();
        QCOMPARE(fromQ(wizard.windowTitle()), m_form->Profile.Lang(Text::NewProfile));
        QCOMPARE(wizard.BaseProfileCombo->currentText(), QStringLiteral("Default"));
        // The three entries are the two profiles plus Default, with Default chosen first.
        QCOMPARE(wizard.BaseProfileCombo->count(), 3);
    }

    void pageFlow_data()
    {
        // The five strings are assigned in this order to the Preset fields; an empty string means
        // no preset.
        QTest::addColumn<QStringList>("presets"); // name, host, port, channel, nick
        // The full page sequence Walk must return, the starting page included.
        QTest::addColumn<QList<int>>("pages");
        QTest::addColumn<QString>("port");
        // With nothing preset every page shows and the port falls back to 6667.
        QTest::newRow("no presets") << QStringList{"", "", "", "", ""} << QList<int>{0, 1, 2, 3, 4} << "6667";
        // Name and host together skip pages 1 and 2; with no port preset it is still 6667.
        QTest::newRow("name and host") << QStringList{"Net", "irc.x.example", "", "", ""} << QList<int>{0, 3, 4} << "6667";
        // Without a name, page 1 still shows. The host skips page 2 and its preset port is kept.
        QTest::newRow("host and port") << QStringList{"", "irc.x.example", "6697", "", ""} << QList<int>{0, 1, 3, 4} << "6697";
        QTest::newRow("nick only") << QStringList{"", "", "", "", "nick"} << QList<int>{0, 1, 2, 3, 4} << "6667";
        // A nick alone does not skip page 3, but a nick with a channel does.
        QTest::newRow("nick and channel") << QStringList{"", "", "", "#c", "nick"} << QList<int>{0, 1, 2, 4} << "6667";
        // With every preset only the first and last pages show.
        QTest::newRow("everything") << QStringList{"Net", "irc.x.example", "7000", "#c", "nick"} << QList<int>{0, 4} << "7000";
    }

    void pageFlow()
    {
        QFETCH(QStringList, presets);
        QFETCH(QList<int>, pages);
        QFETCH(QString, port);
        TWizard wizard(m_form->Profile, *m_form);
        // The presets are set before FormShow, as in every test here.
        wizard.PresetName = fromQ(presets[0]);
        wizard.PresetHost = fromQ(presets[1]);
        wizard.PresetPort = fromQ(presets[2]);
        wizard.PresetChannel = fromQ(presets[3]);
        wizard.PresetNick = fromQ(presets[4]);
        wizard.FormShow();
        QCOMPARE(Walk(wizard), pages);
        if (!presets[1].isEmpty()) {
            // The port and server are checked only when a host was preset; otherwise Walk passed
            // the server page with its defaults.
            QCOMPARE(wizard.PortEdit->text(), port);
            QCOMPARE(wizard.ServerCombo->currentText(), presets[1]);
        }
        // A skipped nick page keeps the preset nick, while a shown empty one got "walker" from
        // Walk.
        QCOMPARE(wizard.NickEdit->text(), presets[4].isEmpty() ? QStringLiteral("walker") : presets[4]);
        QCOMPARE(wizard.ChannelEdit->text(), presets[3]);
        if (!presets[0].isEmpty())
            QCOMPARE(wizard.NameEdit->text(), presets[0]);
        // Finishing writes the profile from the presets.
        wizard.ConnectNowBox->setChecked(false);
        wizard.NextButton->click();
        // The profile is saved even though the result is Rejected: with ConnectNowBox off,
        // finishing does not accept the dialog.
        QCOMPARE(wizard.result(), int(QDialog::Rejected));
        // ProfileName holds the name actually written, which the store checks below use as the
        // section.
        const std::string name = wizard.ProfileName;
        QVERIFY(store().ValueExists("Servers", name));
        if (!presets[1].isEmpty())
            QCOMPARE(store().ReadSetting(name, "HostName"), fromQ(presets[1]));
        // PortName is written in every row, as 6667 when no port was preset.
        QCOMPARE(store().ReadSetting(name, "PortName"), fromQ(port));
    }

    void theServerList()
    {
        TWizard wizard(m_form->Profile, *m_form);
        wizard.FormShow();
        // This click leaves page 0 for the name page. The name typed there is trimmed, as the
        // later check for "Catalogue Net" shows.
        wizard.NextButton->click();
        wizard.NameEdit->setText(QStringLiteral("  Catalogue Net "));
        wizard.NextButton->click();
        QCOMPARE(wizard.CurrentPage(), 2);
        // Three networks and two servers give five rows, which fits a header row per network
        // followed by its servers, with "Net, Main server" chosen first.
        QCOMPARE(wizard.ServerCombo->count(), 5);
        QCOMPARE(wizard.ServerCombo->currentText(), QStringLiteral("Net, Main server"));
        QCOMPARE(wizard.PortEdit->text(), QStringLiteral("6667"));
        // A catalogue server fixes the port from the catalogue, so the port, ParaChat box and note
        // are locked.
        QVERIFY(!wizard.PortEdit->isEnabled() && !wizard.ParachatBox->isEnabled() && !wizard.ParachatNote->isEnabled());

        // A network's header row stands for its first server.
        wizard.ServerCombo->setCurrentIndex(2);
        // setCurrentIndex does not emit activated, so the signal is emitted by hand to run the
        // wizard's handler.
        Q_EMIT wizard.ServerCombo->activated(2);
        // Picking the Other header at index 2 moves to its server at index 3, whose catalogue port
        // is 7000.
        QCOMPARE(wizard.ServerCombo->currentIndex(), 3);
        QCOMPARE(wizard.PortEdit->text(), QStringLiteral("7000"));
        // The header of a network without servers: the host is typed.
        wizard.ServerCombo->setCurrentIndex(4);
        Q_EMIT wizard.ServerCombo->activated(4);
        QVERIFY(wizard.PortEdit->isEnabled());
        // The Empty header has no server to move to, so the text is cleared and the port opens for
        // typing.
        QCOMPARE(wizard.ServerCombo->currentText(), QString());

        wizard.ServerCombo->setCurrentIndex(3);
        Q_EMIT wizard.ServerCombo->activated(3);
        wizard.NextButton->click();
        wizard.NickEdit->setText(QStringLiteral("me"));
        wizard.ChannelEdit->setText(QStringLiteral("#home"));
        wizard.NextButton->click();
        // On page 4 the Next button reads "Finish".
        QCOMPARE(wizard.NextButton->text(), QStringLiteral("Finish"));
        wizard.NextButton->click();
        QCOMPARE(wizard.result(), int(QDialog::Accepted));
        QCOMPARE(wizard.ProfileName, std::string("Catalogue Net"));
        QCOMPARE(store().ReadSetting("Catalogue Net", "HostName"), std::string("irc.other.example"));
        QCOMPARE(store().ReadSetting("Catalogue Net", "PortName"), std::string("7000"));
        QCOMPARE(store().ReadSetting("Catalogue Net", "NickName"), std::string("me"));
        QCOMPARE(store().ReadSetting("Catalogue Net", "AutoJoinChannel"), std::string("#home"));
        // The wizard asks no user and real name: the nick stands for both.
        QCOMPARE(store().ReadSetting("Catalogue Net", "UserName"), std::string("me"));
        QCOMPARE(store().ReadSetting("Catalogue Net", "RealName"), std::string("me"));
        // ParaChat is "0" because the box stayed disabled and unchecked for a catalogue server.
        QCOMPARE(store().ReadString("Catalogue Net", "ParaChat"), std::string("0"));
        // The base's settings came along.
        QCOMPARE(store().ReadString("Catalogue Net", "ColorSystem"), store().ReadString("Default", "ColorSystem"));
    }

    void aTypedHost()
    {
        // The base profile carries its own user and real name and a "#ops" entry in Base.op, to
        // see what the copy keeps.
        addProfile("Base", "base.example", "basenick");
        QVERIFY(store().WriteSetting("Base", "UserName", "baseuser"));
        QVERIFY(store().WriteSetting("Base", "RealName", "Base Real"));
        TWizard wizard(m_form->Profile, *m_form);
        wizard.FormShow();
        wizard.NextButton->click();
        // Index 0 must be Base here, as the later checks for baseuser, Base Real and #ops rely on
        // Base being the base.
        wizard.BaseProfileCombo->setCurrentIndex(0);
        wizard.NextButton->click();
        // A host typed into the combo is not from the catalogue, so the port and ParaChat become
        // editable.
        wizard.ServerCombo->setEditText(QStringLiteral("irc.typed.example"));
        QVERIFY(wizard.PortEdit->isEnabled() && wizard.ParachatBox->isEnabled());
        // 70000 is beyond the largest TCP port, 65535.
        wizard.PortEdit->setText(QStringLiteral("70000"));
        wizard.NextButton->click();
        // The refused port keeps the wizard on page 2 and shows exactly one message.
        QCOMPARE(wizard.CurrentPage(), 2); // the port is refused
        QCOMPARE(m_prompts->askedOf(ScriptedPrompts::Kind::Message).size(), size_t(1));
        wizard.PortEdit->setText(QStringLiteral("6697"));
        wizard.ParachatBox->setChecked(true);
        wizard.NextButton->click();
        // Only the characters of a nick can be typed.
        QTest::keyClicks(wizard.NickEdit, QStringLiteral("ab c!d|_"));
        // Typed through the nick field, "ab c!d|_" loses the space and the '!' and becomes
        // "abcd|_".
        QCOMPARE(wizard.NickEdit->text(), QStringLiteral("abcd|_"));
        // An empty channel does not stop the nick page, and the next click is Finish on page 4.
        wizard.NextButton->click();
        wizard.NextButton->click();
        QCOMPARE(wizard.result(), int(QDialog::Accepted));
        const std::string name = wizard.ProfileName;
        QCOMPARE(store().ReadSetting(name, "HostName"), std::string("irc.typed.example"));
        QCOMPARE(store().ReadSetting(name, "PortName"), std::string("6697"));
        QCOMPARE(store().ReadString(name, "ParaChat"), std::string("1"));
        // The base's companion section is copied under the new name with ".op" appended.
        QCOMPARE(store().ReadString(name + ".op", "#ops"), std::string("<bob>"));
        // A base's own user and real name stay.
        QCOMPARE(store().ReadSetting(name, "UserName"), std::string("baseuser"));
        QCOMPARE(store().ReadSetting(name, "RealName"), std::string("Base Real"));
    }

    void refusedNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("text");
        // The int is the text id passed to Lang with the trimmed name, so rows with the same id
        // expect the same message.
        QTest::newRow("empty") << QString() << 504;
        QTest::newRow("blanks") << QStringLiteral("   ") << 504;
        // "work" clashes with the profile Work in another case.
        QTest::newRow("existing in another case") << QStringLiteral("work") << 505;
        // Only Stale.colors exists and there is no Stale profile, yet the name is still refused.
        QTest::newRow("left-over section") << QStringLiteral("Stale") << 505;
        QTest::newRow("Global") << QStringLiteral("global") << 507;
        QTest::newRow("Default") << QStringLiteral("Default") << 507;
        QTest::newRow("a companion section") << QStringLiteral("Net.ignore") << 507;
        // Brackets, '=' and a leading ';' are the characters INI syntax gives meaning to in
        // section headers, keys and comments.
        QTest::newRow("bracket") << QStringLiteral("a]b") << 506;
        QTest::newRow("equals sign") << QStringLiteral("a=b") << 506;
        QTest::newRow("semicolon first") << QStringLiteral(";x") << 506;
    }

    void refusedNames()
    {
        QFETCH(QString, name);
        QFETCH(int, text);
        addProfile("Work", "w.example", "w");
        QVERIFY(store().WriteString("Stale.colors", "@", "<0,$0000FF>"));
        // A byte snapshot of the settings file, used below to prove a refused preset writes
        // nothing.
        const QByteArray before = m_home->settingsFileBytes();
        TWizard wizard(m_form->Profile, *m_form);
        wizard.FormShow();
        wizard.NextButton->click();
        wizard.NameEdit->setText(name);
        wizard.NextButton->click();
        // The refused name keeps the wizard on page 1 with one message.
        QCOMPARE(wizard.CurrentPage(), 1);
        const auto messages = m_prompts->askedOf(ScriptedPrompts::Kind::Message);
        QCOMPARE(messages.size(), size_t(1));
        QCOMPARE(messages[0].text, m_form->Profile.Lang(text, TrimBlanks(fromQ(name))));

        // A preset name is checked when the wizard finishes, and its page opens again.
        if (name.isEmpty())
            return; // no preset
        // With name, host, nick and channel preset, the first click jumps to page 4 and the second
        // is Finish, which checks the name only then.
        TWizard preset(m_form->Profile, *m_form);
        preset.PresetName = fromQ(name);
        preset.PresetHost = "h.example";
        preset.PresetNick = "n";
        preset.PresetChannel = "#c";
        preset.FormShow();
        preset.NextButton->click();
        preset.NextButton->click();
        // The failed Finish reopens the name page without closing the wizard or touching the file.
        QCOMPARE(preset.CurrentPage(), 1);
        QCOMPARE(preset.result(), 0);
        QCOMPARE(m_home->settingsFileBytes(), before);
        preset.NameEdit->setText(QStringLiteral("Fresh"));
        // From the name page Walk goes straight to page 4, because the other pages are still
        // preset.
        QCOMPARE(Walk(preset), (QList<int>{1, 4}));
        preset.NextButton->click();
        QCOMPARE(preset.ProfileName, std::string("Fresh"));
        // The refused "work" did not overwrite the existing Work profile.
        QCOMPARE(store().ReadSetting("Work", "HostName"), std::string("w.example"));
    }

    // The nick page is not left without a nick, nor is a wizard whose presets skip it finished.
    void anEmptyNickIsRefused()
    {
        TWizard wizard(m_form->Profile, *m_form);
        wizard.PresetName = "Net";
        wizard.PresetHost = "irc.x.example";
        wizard.FormShow();
        wizard.NextButton->click();
        // Name and host presets skip to the nick page, page 3.
        QCOMPARE(wizard.CurrentPage(), 3);
        wizard.NickEdit->setText(QString());
        wizard.NextButton->click();
        QCOMPARE(wizard.CurrentPage(), 3);
        auto messages = m_prompts->askedOf(ScriptedPrompts::Kind::Message);
        QCOMPARE(messages.size(), size_t(1));
        QCOMPARE(messages[0].text, m_form->Profile.Lang(Text::ProfileNeedsNick));

        const QByteArray before = m_home->settingsFileBytes();
        TWizard preset(m_form->Profile, *m_form);
        preset.PresetName = "Net";
        preset.PresetHost = "irc.x.example";
        // A nick of blanks counts as a preset, since the wizard skips the nick page to page 4, but
        // Finish refuses it and reopens page 3.
        preset.PresetNick = "   ";
        preset.PresetChannel = "#c";
        preset.FormShow();
        preset.NextButton->click();
        QCOMPARE(preset.CurrentPage(), 4);
        preset.NextButton->click();
        QCOMPARE(preset.CurrentPage(), 3);
        QCOMPARE(preset.result(), 0);
        // The count is cumulative: one message from each wizard in this test.
        QCOMPARE(m_prompts->askedOf(ScriptedPrompts::Kind::Message).size(), size_t(2));
        QCOMPARE(m_home->settingsFileBytes(), before);
        preset.NickEdit->setText(QStringLiteral("me"));
        QCOMPARE(Walk(preset), (QList<int>{3, 4}));
        preset.NextButton->click();
        // Once the nick is given, the profile Net is written with it.
        QCOMPARE(store().ReadSetting("Net", "NickName"), std::string("me"));
    }

    void cancelWritesNothing()
    {
        const QByteArray before = m_home->settingsFileBytes();
        // The script walks to page 4 and cancels there instead of finishing.
        m_prompts->answerDialog([](QDialog &d) {
            auto &wizard = static_cast<TWizard &>(d);
            Walk(wizard);
            wizard.CancelButton->click();
            return wizard.result();
        });
        // /NEW opens the wizard through the scripted prompts.
        m_form->ProcessCommand("/NEW");
        QVERIFY(m_form->Calls.empty());
        // The file is byte for byte as before, so cancelling wrote nothing, not even a partial
        // profile.
        QCOMPARE(m_home->settingsFileBytes(), before);
    }

    void newConnectsWhenAsked_data()
    {
        QTest::addColumn<bool>("connectNow");
        QTest::newRow("connect now") << true;
        QTest::newRow("not now") << false;
    }

    void newConnectsWhenAsked()
    {
        QFETCH(bool, connectNow);
        m_prompts->answerDialog(FinishWizard(connectNow));
        // The quotes keep "My Net" as one parameter, which becomes the preset name, with the host
        // after it.
        m_form->ProcessCommand("/NEW \"My Net\" irc.my.example");
        QVERIFY(store().ValueExists("Servers", "My Net"));
        if (!connectNow) {
            QVERIFY(m_form->Calls.empty());
            return;
        }
        QCOMPARE(m_form->Calls.size(), size_t(1));
        // The first parameter of /CONNECTPROFILE is the new profile's name.
        QCOMPARE(m_form->Calls[0].Param(1), std::string("My Net"));
    }

    // ---------------------------------------------------------------- the profile list

    void theList()
    {
        addProfile("Work", "irc.work.example", "worker");
        addProfile("Home", "irc.home.example", "homer");
        // ShowServerWindow set to false is what leaves "Show at startup" unchecked below.
        QVERIFY(store().WriteBool("Global", "ShowServerWindow", false));
        TProfiles list(m_form->Profile, *m_form);
        list.FormShow();
        QCOMPARE(list.ProfileList->topLevelItemCount(), 2);
        // Work comes first although Home sorts before it, so rows keep the order in which profiles
        // were written.
        QTreeWidgetItem *work = list.ProfileList->topLevelItem(0);
        QCOMPARE(work->text(0), QStringLiteral("Work"));
        QCOMPARE(work->text(1), QStringLiteral("irc.work.example"));
        QCOMPARE(work->text(2), QStringLiteral("worker"));
        // Connect, Preferences and Delete need a selected row, while New is enabled without one.
        QVERIFY(!list.ConnectButton->isEnabled() && !list.PreferencesButton->isEnabled() && !list.DeleteButton->isEnabled());
        QVERIFY(list.NewProfileButton->isEnabled());
        QVERIFY(!list.ShowAtStartupBox->isChecked());
        work->setSelected(true);
        QVERIFY(list.ConnectButton->isEnabled() && list.PreferencesButton->isEnabled() && list.DeleteButton->isEnabled());

        // Closing stores "Show at startup".
        list.ShowAtStartupBox->setChecked(true);
        // Closing with reject stores the box as "1" in Global.
        list.reject();
        QCOMPARE(store().ReadString("Global", "ShowServerWindow"), std::string("1"));
    }

    void anEmptyList()
    {
        TProfiles list(m_form->Profile, *m_form);
        list.FormShow();
        QCOMPARE(list.ProfileList->topLevelItemCount(), 0);
        // With no ShowServerWindow stored, the box starts checked.
        QVERIFY(list.ShowAtStartupBox->isChecked());
        // Connecting with no row selected does nothing: the dialog keeps result 0.
        list.ConnectToServer();
        QCOMPARE(list.result(), 0);
        // Insert opens the wizard also without a selection.
        QTest::keyClick(list.ProfileList, Qt::Key_Insert);
        // Opening the wizard is recorded as one dialog prompt even with no script queued for it.
        QCOMPARE(m_prompts->askedOf(ScriptedPrompts::Kind::Dialog).size(), size_t(1));
        list.ShowAtStartupBox->setChecked(false);
        list.reject();
        QCOMPARE(store().ReadString("Global", "ShowServerWindow"), std::string("0"));
    }

    void renaming_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("moved");
        QTest::addColumn<bool>("refused");
        // The columns are: the typed text, the text row 0 shows afterwards, whether the settings
        // moved, and whether a message was shown.
        QTest::newRow("a new name") << QStringLiteral("Office") << QStringLiteral("Office") << true << false;
        // A change of case alone moves nothing and shows no message; the row goes back to "Work".
        QTest::newRow("another case only") << QStringLiteral("WORK") << QStringLiteral("Work") << false << false;
        // "home" clashes with Home regardless of case, so the rename is refused and the row text
        // restored.
        QTest::newRow("another profile's name") << QStringLiteral("home") << QStringLiteral("Work") << false << true;
        QTest::newRow("empty") << QString() << QStringLiteral("Work") << false << true;
        QTest::newRow("unholdable") << QStringLiteral("[x]") << QStringLiteral("Work") << false << true;
    }

    void renaming()
    {
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        QFETCH(bool, moved);
        QFETCH(bool, refused);
        addProfile("Work", "irc.work.example", "worker");
        addProfile("Home", "irc.home.example", "homer");
        // The settings are reloaded before the byte snapshot that proves refused renames leave the
        // file alone.
        QVERIFY(store().ReloadSettings());
        const QByteArray before = m_home->settingsFileBytes();
        TProfiles list(m_form->Profile, *m_form);
        list.FormShow();
        // Editing the text of column 0 is what the list takes as a rename.
        Row(list, QStringLiteral("Work"))->setText(0, typed);
        QCOMPARE(list.ProfileList->topLevelItem(0)->text(0), shown);
        QCOMPARE(m_prompts->askedOf(ScriptedPrompts::Kind::Message).size(), size_t(refused ? 1 : 0));
        if (!moved) {
            // When nothing moved, the file is byte for byte unchanged.
            QCOMPARE(m_home->settingsFileBytes(), before);
            return;
        }
        // A rename moves the Servers entry, the profile's section and its companion section, and
        // leaves other profiles alone.
        QVERIFY(!store().ValueExists("Servers", "Work"));
        QVERIFY(!store().SectionExists("Work"));
        QVERIFY(!store().SectionExists("Work.op"));
        QCOMPARE(store().ReadSetting("Servers", "Office"), std::string("Office"));
        QCOMPARE(store().ReadSetting("Office", "HostName"), std::string("irc.work.example"));
        QCOMPARE(store().ReadString("Office.op", "#ops"), std::string("<bob>"));
        QCOMPARE(store().ReadSetting("Home", "HostName"), std::string("irc.home.example"));
    }

    void renamingTheProfileInUse()
    {
        addProfile("Work", "irc.work.example", "worker");
        // The profile in use is named in another case, so the match with its row ignores case.
        m_form->Profile.Name = "work";
        TProfiles list(m_form->Profile, *m_form);
        list.FormShow();
        Row(list, QStringLiteral("Work"))->setText(0, QStringLiteral("Office"));
        // Renaming the profile in use also renames the form's current profile.
        QCOMPARE(m_form->Profile.Name, std::string("Office"));
    }

    void deleting()
    {
        addProfile("Work", "irc.work.example", "worker");
        addProfile("Home", "irc.home.example", "homer");
        // "HOME" matches the row Home despite the case.
        m_form->Profile.Name = "HOME";
        TProfiles list(m_form->Profile, *m_form);
        list.FormShow();

        // The profile in use cannot be deleted.
        Row(list, QStringLiteral("Home"))->setSelected(true);
        // The in-use check comes before any question, so only a message is shown and the entry
        // stays.
        list.DeleteServer();
        auto messages = m_prompts->askedOf(ScriptedPrompts::Kind::Message);
        QCOMPARE(messages.size(), size_t(1));
        QCOMPARE(messages[0].text, m_form->Profile.Lang(Text::ProfileInUse));
        QVERIFY(store().ValueExists("Servers", "Home"));

        // The Delete key asks first; "No" keeps the profile.
        Row(list, QStringLiteral("Work"))->setSelected(true);
        // The answer is queued before the key press that asks the question.
        m_prompts->answerNo();
        QTest::keyClick(list.ProfileList, Qt::Key_Delete);
        const auto questions = m_prompts->askedOf(ScriptedPrompts::Kind::YesNo);
        QCOMPARE(questions.size(), size_t(1));
        // The question names the profile about to be deleted.
        QCOMPARE(questions[0].text, m_form->Profile.Lang(Text::ConfirmDeleteProfile, "Work"));
        QVERIFY(store().ValueExists("Servers", "Work"));
        QCOMPARE(list.ProfileList->topLevelItemCount(), 2);

        Row(list, QStringLiteral("Work"))->setSelected(true);
        m_prompts->answerYes();
        list.DeleteButton->click();
        QVERIFY(!store().ValueExists("Servers", "Work"));
        QVERIFY(!store().SectionExists("Work"));
        QVERIFY(!store().SectionExists("Work.op"));
        QCOMPARE(list.ProfileList->topLevelItemCount(), 1);
        // It is gone from the file too.
        QVERIFY(!m_home->settingsFileBytes().contains("[Work"));
    }

    void theWizardFromTheList_data()
    {
        QTest::addColumn<bool>("connectNow");
        QTest::newRow("connect now") << true;
        QTest::newRow("not now") << false;
    }

    void theWizardFromTheList()
    {
        QFETCH(bool, connectNow);
        addProfile("Work", "irc.work.example", "worker");
        TProfiles list(m_form->Profile, *m_form);
        list.FormShow();
        m_prompts->answerDialog(FinishWizard(connectNow));
        list.NewProfileButton->click();
        // Finishing with connect now closes the list as Accepted. Without it the list stays open
        // with result 0.
        QCOMPARE(list.result(), connectNow ? int(QDialog::Accepted) : 0);
        if (connectNow) {
            // Noname is the name offered, since no profile of that name exists yet.
            QCOMPARE(list.SelectedProfile, std::string("Noname"));
        } else {
            // The list stays open and gains a row for the new profile.
            QCOMPARE(list.ProfileList->topLevelItemCount(), 2);
            QVERIFY(Row(list, QStringLiteral("Noname")));
        }
    }

    void theOptionsFromTheList()
    {
        addProfile("Work", "irc.work.example", "worker");
        TProfiles list(m_form->Profile, *m_form);
        list.FormShow();
        Row(list, QStringLiteral("Work"))->setSelected(true);
        m_prompts->answerDialog([](QDialog &d) {
            auto &options = static_cast<Toptions &>(d);
            // QCOMPARE returns from the function it is in, so it runs in a void lambda rather than
            // in the script, which must return an int.
            [&] {
                QCOMPARE(options.Section, std::string("Work"));
                QCOMPARE(options.CurrentPage(), 12);
            }();
            // Controls are found by the name of the setting they edit.
            qobject_cast<QCheckBox *>(options.Control("ShowServerWindow"))->setChecked(false);
            qobject_cast<QLineEdit *>(options.Control("NickName"))->setText(QStringLiteral("renamed"));
            options.OkButton->click();
            return options.result();
        });
        list.PreferencesButton->click();
        // No script is left over, so the options dialog was opened and answered.
        QCOMPARE(m_prompts->pendingDialogs(), size_t(0));
        // Closing the options does not close the list.
        QCOMPARE(list.result(), 0);
        // The row shows the edited nick at once, and stays chosen.
        QTreeWidgetItem *row = Row(list, QStringLiteral("Work"));
        QVERIFY(row);
        QCOMPARE(row->text(2), QStringLiteral("renamed"));
        // After the options close, the row for Work is still the selection.
        QCOMPARE(list.Selected(), std::string("Work"));
        // What the options stored for "Show at startup" is what the list stores when it closes.
        QVERIFY(!list.ShowAtStartupBox->isChecked());
        list.reject();
        QCOMPARE(store().ReadString("Global", "ShowServerWindow"), std::string("0"));
    }

    void profilesConnectsWithThePick_data()
    {
        QTest::addColumn<int>("way");
        // The int picks the way the script acts: 0, 1 and 2 connect, while 3 closes the list.
        QTest::newRow("Connect button") << 0;
        QTest::newRow("Enter") << 1;
        QTest::newRow("double click") << 2;
        QTest::newRow("closed") << 3;
    }

    void profilesConnectsWithThePick()
    {
        QFETCH(int, way);
        addProfile("Work", "irc.work.example", "worker");
        // A name holding ";;" must reach /CONNECTPROFILE whole, as the check of its parameter
        // shows.
        addProfile("A;;B", "irc.ab.example", "ab");
        // way is captured by reference, which holds because the script runs during ProcessCommand
        // below, while way still lives.
        m_prompts->answerDialog([&](QDialog &d) {
            auto &list = static_cast<TProfiles &>(d);
            QTreeWidgetItem *row = Row(list, QStringLiteral("A;;B"));
            row->setSelected(true);
            if (way == 0)
                list.ConnectButton->click();
            else if (way == 1)
                QTest::keyClick(list.ProfileList, Qt::Key_Return);
            else if (way == 2)
                Q_EMIT list.ProfileList->itemDoubleClicked(row, 0);
            else
                list.reject();
            // The list's result is what decides whether the command connects.
            return list.result();
        });
        m_form->ProcessCommand("/PROFILES");
        if (way == 3) {
            // Closing the list connects nothing.
            QVERIFY(m_form->Calls.empty());
            return;
        }
        QCOMPARE(m_form->Calls.size(), size_t(1));
        QCOMPARE(m_form->Calls[0].Name, std::string("/CONNECTPROFILE"));
        // Every connecting way passes the selected profile's name as the first parameter.
        QCOMPARE(m_form->Calls[0].Param(1), std::string("A;;B"));
    }
};

// QTEST_MAIN builds the application object and runs each private slot in turn, with init and
// cleanup around each one.
QTEST_MAIN(TestProfiles)
#include "test_profiles.moc"
