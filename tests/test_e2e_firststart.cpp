// A new user's first start, end to end: no settings file, so the start-up opens the profile
// wizard; the user makes a profile for an ngircd started here, ticks "Connect now", and the client
// logs in and joins the channel, seen by a second client. The next start opens the profile list.
#include "app/mainform.h"
#include "settings/profiles.h"
#include "settings/wizard.h"
#include "shared/textcodec.h"
#include "support/ircsession.h"
#include "support/irctestclient.h"
#include "support/logonfailure.h"
#include "support/ngircdserver.h"
#include "support/scriptedprompts.h"
#include "support/testhome.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QtTest>
#include <memory>

class TestE2eFirstStart : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestHome> m_home;

private Q_SLOTS:
    void initTestCase()
    {
        m_home = std::make_unique<TestHome>();
        QVERIFY2(NgircdServer::available(), "ngircd is missing: install the Debian package ngircd");
    }

    void theWizardThenTheProfileList()
    {
        NgircdServer irc;
        LogOnFailure log(irc);
        QString why;
        QVERIFY2(irc.start({}, &why), qPrintable(why));
        IrcTestClient peer("peer");
        QVERIFY(peer.login(irc.port()));
        QVERIFY(peer.join("#tova"));

        m_home->removeSettingsFile();
        {
            IrcSession session;
            TMainForm &form = session.form();
            // The user walks through the wizard as it appears, typing the local server.
            session.prompts().answerDialog([&](QDialog &d) {
                auto *wizard = qobject_cast<TWizard *>(&d);
                if (!wizard)
                    return 0;
                wizard->show();
                wizard->NextButton->click();                       // welcome
                wizard->NameEdit->setText(QStringLiteral("Local")); // name, based on "Default"
                wizard->NextButton->click();
                wizard->ServerCombo->setEditText(QStringLiteral("127.0.0.1"));
                wizard->PortEdit->setText(toQ(irc.portText()));
                wizard->NextButton->click();
                QTest::keyClicks(wizard->NickEdit, QStringLiteral("tova"));
                wizard->ChannelEdit->setText(QStringLiteral("#tova"));
                wizard->NextButton->click();
                wizard->NextButton->click(); // "Connect now" is ticked: finish
                return wizard->result();
            });
            form.Connection.HookApplicationActivation();
            form.show();

            QVERIFY(QTest::qWaitFor([&] { return form.Connection.Registered; }, 15000));
            const auto dialogs = session.prompts().askedOf(ScriptedPrompts::Kind::Dialog);
            QCOMPARE(dialogs.size(), size_t(1));
            QCOMPARE(dialogs[0].text, std::string("TWizard"));
            QCOMPARE(form.Profile.Name, std::string("Local"));
            // The profile made by the wizard logs in without a question: the nick stands for the
            // user and the real name.
            QVERIFY(session.prompts().askedOf(ScriptedPrompts::Kind::Input).empty());
            QVERIFY(peer.waitForLine(allOf({startsWith(":tova!~tova@127.0.0.1 "), hasCommand("JOIN"),
                                            contains("#tova")}),
                                     10000));
            QVERIFY(QTest::qWaitFor([&] { return session.window("#tova") != nullptr; }, 5000));

            session.prompts().answerYes();
            form.ProcessCommand("/QUIT see you");
            QVERIFY(session.waitForClosed());
        }

        // The next start shows the profile list with the new profile.
        {
            IrcSession session;
            TMainForm &form = session.form();
            std::vector<std::string> listed;
            session.prompts().answerDialog([&](QDialog &d) {
                auto *list = qobject_cast<TProfiles *>(&d);
                if (!list)
                    return 0;
                for (int row = 0; row < list->ProfileList->topLevelItemCount(); ++row) {
                    QTreeWidgetItem *item = list->ProfileList->topLevelItem(row);
                    listed.push_back(fromQ(item->text(0) + QLatin1Char(' ') + item->text(1) + QLatin1Char(' ') +
                                           item->text(2)));
                }
                list->reject();
                return list->result();
            });
            form.Connection.HookApplicationActivation();
            form.show();
            QVERIFY(QTest::qWaitFor([&] { return session.prompts().pendingDialogs() == 0; }, 10000));
            QCOMPARE(listed, std::vector<std::string>{"Local 127.0.0.1 tova"});
            QVERIFY(!form.Connection.Registered);
        }
    }
};

QTEST_MAIN(TestE2eFirstStart)
#include "test_e2e_firststart.moc"
