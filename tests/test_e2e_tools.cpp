// Notify, WHOIS, WHOWAS, WHO, LIST and the address fetch end to end: the program logs in to a real
// server started by the test, a second client of the test's own comes and goes, and the program's
// windows show what the server answered. ISON and the query replies against ngircd; WATCH (also
// after a reconnect) against InspIRCd with its "watch" module.
#include "app/mainform.h"
#include "chat/childwin.h"
#include "chat/nicklist.h"
#include "platform/sound.h"
#include "shared/textcodec.h"
#include "shared/texts.h"
#include "support/inspircdserver.h"
#include "support/ircsession.h"
#include "support/irctestclient.h"
#include "support/logonfailure.h"
#include "support/multitest.h"
#include "support/ngircdserver.h"
#include "support/testhome.h"
#include "tools/listwindows.h"
#include "tools/whoisdlg.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QToolButton>
#include <QtTest>
#include <memory>

namespace {

QByteArray B(const std::string &s)
{
    return QByteArray::fromStdString(s);
}

// Steps the main timer until done() holds (replies arrive between the ticks); false on time-out.
bool TickUntil(IrcSession &session, const std::function<bool()> &done, int timeoutMs = 10000)
{
    return QTest::qWaitFor(
        [&] {
            session.tick();
            QTest::qWait(20);
            return done();
        },
        timeoutMs);
}

QStringList NotifyMenu(TMainForm &form)
{
    QStringList items;
    const QList<QAction *> actions = form.NotifyMenu->actions();
    for (int i = 2; i < actions.size(); ++i)
        items << actions[i]->text();
    return items;
}

// The notify profile: a round every second.
IrcSession::Settings NotifySettings(const std::string &nicks)
{
    return {{"EnableNotify", "1"}, {"NotifyInterval", "1"}, {"NotifyList", nicks}, {"TimeStamps", "0"}};
}

} // namespace

// ---------------------------------------------------------------------------------------- ngircd

class TestE2eToolsNgircd : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestHome> m_home;
    NgircdServer m_irc;
    // ngircd remembers a nick for WHOWAS only when its client stayed 30 seconds or more: this one
    // logs in first and leaves in the last case.
    std::unique_ptr<IrcTestClient> m_oldTimer;
    QElapsedTimer m_oldTimerSince;

private Q_SLOTS:
    void initTestCase()
    {
        m_home = std::make_unique<TestHome>();
        SetSoundPlayer([](const std::string &) { return true; });
        QVERIFY2(NgircdServer::available(), "ngircd is missing: install the Debian package ngircd");
        QString why;
        QVERIFY2(m_irc.start({}, &why), qPrintable(why));
        m_oldTimer = std::make_unique<IrcTestClient>("oldtimer");
        m_oldTimer->setRealName("Old Timer");
        QVERIFY(m_oldTimer->login(m_irc.port()));
        m_oldTimerSince.start();
    }
    void cleanupTestCase() { SetSoundPlayer({}); }
    void cleanup() { m_home->removeSettingsFile(); }

    void isonFollowsAFriendComingAndGoing()
    {
        LogOnFailure<NgircdServer> log(m_irc);
        IrcSession session;
        session.writeDirectProfile("Live", m_irc.portText(), "tova", NotifySettings("friend,nobody_here"),
                                   {"EnableNotify", "NotifyInterval"});
        QVERIFY(session.login("Live"));
        TMainForm &form = session.form();
        QVERIFY(!form.Connection.WatchSupported); // ngircd has no WATCH
        // The first round: nobody is on line.
        QVERIFY(TickUntil(session, [&] { return form.Connection.NotifyTicks > 0; }));
        QVERIFY(form.Connection.NotifyOnline.empty());

        IrcTestClient friendClient("friend");
        QVERIFY(friendClient.login(m_irc.port()));
        QVERIFY(TickUntil(session, [&] { return form.Connection.NotifyOnline == TServerConnection::NickSet{"friend"}; }));
        QVERIFY(session.waitForStatus(form.Profile.Lang(Text::NotifyOnline, "friend")));
        QCOMPARE(form.Notifybutton->text(), toQ(form.Profile.Lang(Text::NotifyButton, "1")));
        QCOMPARE(NotifyMenu(form), QStringList{"friend"});

        // The menu opens a query with the friend.
        form.NotifyMenu->actions().at(2)->trigger();
        QVERIFY(session.window("friend"));

        friendClient.quit();
        QVERIFY(friendClient.waitForDisconnected());
        QVERIFY(TickUntil(session, [&] { return form.Connection.NotifyOnline.empty(); }));
        QVERIFY(session.waitForStatus(form.Profile.Lang(Text::NotifyOffline, "friend")));
        QCOMPARE(form.Notifybutton->text(), toQ(form.Profile.Lang(Text::NotifyButton, "0")));
        QVERIFY(NotifyMenu(form).isEmpty());
    }

    void whoisFillsTheDialog()
    {
        LogOnFailure<NgircdServer> log(m_irc);
        IrcSession session;
        session.writeDirectProfile("Live", m_irc.portText(), "tova", {{"EnhancedWhoIs", "1"}}, {"EnhancedWhoIs"});
        QVERIFY(session.login("Live"));
        TMainForm &form = session.form();
        IrcTestClient peer("peer");
        peer.setRealName("Peer \x02" "Bold\x02 Person");
        QVERIFY(peer.login(m_irc.port()));
        QVERIFY(peer.join("#zeta"));
        QVERIFY(peer.join("#Alpha"));
        peer.sendLine("AWAY :out for lunch");

        form.ProcessCommand(CommandText::Own("/WHOIS peer"));
        QTRY_VERIFY_WITH_TIMEOUT(form.WhoIsdlg && form.WhoIsdlg->isVisible(), 10000);
        TWhoIsdlg &dialog = *form.WhoIsdlg;
        QVERIFY(!form.WhoisCapture);
        QCOMPARE(dialog.nickField->text(), QStringLiteral("peer"));
        QCOMPARE(dialog.addressField->text(), QStringLiteral("~peer@127.0.0.1"));
        QCOMPARE(dialog.realnameField->text(), QStringLiteral("Peer Bold Person"));
        QCOMPARE(dialog.serverValue->text(), QStringLiteral("irc.tova.test"));
        QVERIFY(dialog.countryValue->text().isEmpty()); // a numeric host has no country
        QVERIFY(dialog.idleValue->text().endsWith(QLatin1String("s.")));
        QVERIFY(dialog.signOnValue->text().startsWith(toQ(form.Profile.Lang(Text::SignedOn))));
        QStringList channels;
        for (int i = 0; i < dialog.channelList->count(); ++i)
            channels << dialog.channelList->item(i)->text();
        QCOMPARE(channels, (QStringList{"#Alpha", "#zeta"})); // sorted, the op mark gone
        // The away text came inside the answer: it is one of the dialog's extra lines.
        bool away = false;
        for (int i = 0; i < dialog.extraLines->count(); ++i)
            away = away || dialog.extraLines->item(i)->text() == toQ(form.Profile.Lang(Text::UserAway, "peer", "out for lunch"));
        QVERIFY(away);
        QVERIFY(session.statusText().find("out for lunch") == std::string::npos);

        // A second /WHOIS is refused while the dialog is open.
        form.ProcessCommand(CommandText::Own("/WHOIS peer"));
        QVERIFY(session.waitForStatus(form.Profile.Lang(Text::WhoisWindowOpen)));

        // Join from the dialog: the channel is joined, the dialog stays.
        dialog.channelList->setCurrentRow(0);
        dialog.joinButton->click();
        QTRY_VERIFY_WITH_TIMEOUT(session.window("#Alpha") && NickListFind(session.window("#Alpha")->NickList, "peer"), 10000);
        QVERIFY(form.WhoIsdlg);
        dialog.close();
        QTRY_VERIFY(!form.WhoIsdlg);

        // A nick that is not there. The enhanced WHOIS names it twice, so the server looks for a
        // server of that name: its 402 says that the nick is not on line, and 318 has nothing to
        // show. A message to it: 401.
        TMDIChild *query = nullptr;
        form.FindChatWindow("ghost", query, true);
        form.ProcessCommand(CommandText::Own("/WHOIS ghost"));
        QVERIFY(session.waitForStatus(form.Profile.Lang(Text::NoSuchNick, "ghost")));
        QVERIFY(session.statusText().find(form.Profile.Lang(Text::NoSuchServer, "ghost")) == std::string::npos);
        QTRY_VERIFY(query->SwitchButton->font().strikeOut());
        query->SetOffLine(false);
        form.ProcessCommand(CommandText::Own("/PRIVMSG ghost are you there"));
        QVERIFY(session.waitForStatus(form.Profile.Lang(Text::NoSuchNick, "ghost")));
        QTRY_VERIFY(query->SwitchButton->font().strikeOut());
        QVERIFY(!form.WhoIsdlg);
        QVERIFY(!form.WhoisCapture);
    }

    void whoAndListOpenTheirWindowsFilledAndSortable()
    {
        LogOnFailure<NgircdServer> log(m_irc);
        IrcSession session;
        session.writeDirectProfile("Live", m_irc.portText(), "tova");
        QVERIFY(session.login("Live"));
        TMainForm &form = session.form();
        IrcTestClient amy("amy"), bob("bob");
        amy.setRealName("Amy A");
        bob.setRealName("Bob B");
        QVERIFY(amy.login(m_irc.port()));
        QVERIFY(bob.login(m_irc.port()));
        for (const char *channel : {"#big", "#small", "#Mid"})
            QVERIFY(amy.join(channel));
        QVERIFY(bob.join("#big"));
        amy.sendLine("TOPIC #big :\x03" "4The\x03 big one");
        amy.sendLine("TOPIC #small :small talk");
        QVERIFY(amy.waitForLine(contains("TOPIC #small")));

        // WHO of a channel.
        form.ProcessCommand(CommandText::Own("/WHO #big"));
        QTRY_VERIFY_WITH_TIMEOUT(form.Who && form.Who->isVisible(), 10000);
        TWho &who = *form.Who;
        QCOMPARE(who.RowCount(), 2);
        who.sortByColumn(0);
        QCOMPARE(B(who.Model->Cell(0, 0)), QByteArray("amy"));
        QCOMPARE(B(who.Model->Cell(0, 1)), QByteArray("~amy"));
        QCOMPARE(B(who.Model->Cell(0, 2)), QByteArray("127.0.0.1"));
        QCOMPARE(B(who.Model->Cell(0, 3)), QByteArray("Amy A"));
        QCOMPARE(B(who.Model->Cell(0, 4)), QByteArray("#big"));
        QCOMPARE(B(who.Model->Cell(0, 6)), QByteArray("0"));
        who.sortByColumn(0);
        QCOMPARE(B(who.Model->Cell(0, 0)), QByteArray("bob"));
        // Query keeps the window; Whois closes it and asks the server.
        who.SelectRow(0);
        who.queryButton->click();
        QVERIFY(session.window("bob"));
        who.whoisButton->click();
        QTRY_VERIFY(!form.Who);
        QTRY_VERIFY_WITH_TIMEOUT(form.WhoIsdlg && form.WhoIsdlg->isVisible(), 10000);
        QCOMPARE(form.WhoIsdlg->nickField->text(), QStringLiteral("bob"));
        form.WhoIsdlg->close();

        // A WHO typed raw, the channel in other letters, opens the window as /WHO does; the
        // server's own WHO answer nobody asked for here (the own nick) opens none.
        form.ProcessCommand(CommandText::Own("who #BIG"));
        QTRY_VERIFY_WITH_TIMEOUT(form.Who && form.Who->isVisible(), 10000);
        QCOMPARE(form.Who->RowCount(), 2);
        form.Who->close();
        QTRY_VERIFY(!form.Who);
        form.Connection.SendLine("WHO tova"); // as a bouncer asks, past the interpreter
        form.ProcessCommand(CommandText::Own("/WHOIS amy"));
        QTRY_VERIFY_WITH_TIMEOUT(form.WhoIsdlg && form.WhoIsdlg->isVisible(), 10000);
        QVERIFY(!form.Who);
        form.WhoIsdlg->close();

        // LIST of the server.
        form.ProcessCommand(CommandText::Own("/LIST"));
        QTRY_VERIFY_WITH_TIMEOUT(form.Listing && form.Listing->isVisible(), 10000);
        TListing &listing = *form.Listing;
        // The rows of this test's channels (others of the server may be listed too).
        auto rowsOf = [&listing] {
            std::vector<std::string> rows;
            for (int row = 0; row < listing.RowCount(); ++row) {
                const std::string &channel = listing.Model->Cell(row, 0);
                if (channel == "#big" || channel == "#small" || channel == "#Mid")
                    rows.push_back(channel + " " + listing.Model->Cell(row, 1) + " " + listing.Model->Cell(row, 2));
            }
            return rows;
        };
        QCOMPARE(rowsOf().size(), size_t(3));
        QVERIFY(listing.windowTitle().endsWith(toQ(form.Profile.Lang(Text::ChannelsCount, std::to_string(listing.RowCount())))));
        listing.sortByColumn(1); // users, ascending: #big has the most
        QCOMPARE(rowsOf().back(), std::string("#big 2 The big one"));
        listing.sortByColumn(0); // name, descending, ignoring case
        QCOMPARE(rowsOf(), (std::vector<std::string>{"#small 1 small talk", "#Mid 1 ", "#big 2 The big one"}));
        form.ProcessCommand(CommandText::Own("/LIST"));
        QVERIFY(session.waitForStatus(form.Profile.Lang(Text::ChannelListOpen)));
        // Join from the list: amy sees the program come in.
        amy.mark();
        for (int row = 0; row < listing.RowCount(); ++row)
            if (listing.Model->Cell(row, 0) == "#Mid")
                listing.SelectRow(row);
        listing.joinButton->click();
        QVERIFY(amy.waitForLine(allOf({startsWith(":tova!"), hasCommand("JOIN"), contains("#Mid")})));
        QVERIFY(listing.isVisible());
    }

    void whowasOfANickThatHasGone()
    {
        LogOnFailure<NgircdServer> log(m_irc);
        IrcSession session;
        session.writeDirectProfile("Live", m_irc.portText(), "tova");
        QVERIFY(session.login("Live"));
        TMainForm &form = session.form();
        QTest::qWait(static_cast<int>(std::max<qint64>(0, 31000 - m_oldTimerSince.elapsed())));
        m_oldTimer->quit();
        QVERIFY(m_oldTimer->waitForDisconnected());
        form.ProcessCommand(CommandText::Own("/WHOWAS oldtimer"));
        QTRY_VERIFY_WITH_TIMEOUT(form.WhoIsdlg && form.WhoIsdlg->isVisible(), 10000);
        TWhoIsdlg &dialog = *form.WhoIsdlg;
        QCOMPARE(dialog.nickField->text(), QStringLiteral("oldtimer"));
        QCOMPARE(dialog.addressField->text(), QStringLiteral("~oldtimer@127.0.0.1"));
        QCOMPARE(dialog.realnameField->text(), QStringLiteral("Old Timer"));
        QCOMPARE(dialog.serverValue->text(), QStringLiteral("irc.tova.test"));
        QVERIFY(dialog.channelsPanel->isHidden()); // no channels, idle time or status in a WHOWAS
        QVERIFY(dialog.statusValue->isHidden());
        QVERIFY(!form.WhoisCapture);
        // A nick the server never saw: 406 is an error line, 369 finds no dialog to show.
        dialog.close();
        QTRY_VERIFY(!form.WhoIsdlg);
        form.ProcessCommand(CommandText::Own("/WHOWAS neverseen"));
        QVERIFY(session.waitForStatus("There was no such nickname"));
        QTest::qWait(200);
        QVERIFY(!form.WhoIsdlg);
        QVERIFY(!form.WhoisCapture);
    }

    void addressesOfAJoinedChannelAreFetched()
    {
        LogOnFailure<NgircdServer> log(m_irc);
        std::vector<std::unique_ptr<IrcTestClient>> members;
        for (int i = 0; i < 6; ++i) {
            members.push_back(std::make_unique<IrcTestClient>("member" + std::to_string(i)));
            QVERIFY(members.back()->login(m_irc.port()));
            QVERIFY(members.back()->join("#crowd"));
        }
        IrcSession session;
        session.writeDirectProfile("Live", m_irc.portText(), "tova", {{"AutoJoinChannel", "#crowd"}});
        QVERIFY(session.login("Live"));
        TMainForm &form = session.form();
        // After the names and the list modes, one USERHOST after the other fills every address.
        QTRY_VERIFY_WITH_TIMEOUT(session.window("#crowd") && session.window("#crowd")->NickList->Count() == 7, 10000);
        TNickListModel *list = session.window("#crowd")->NickList;
        QTRY_COMPARE_WITH_TIMEOUT(list->MissingHosts(), 0, 15000);
        TNickRecord record;
        NickListGet(list, "member3", record);
        QCOMPARE(record.User + "@" + record.Host, std::string("~member3@127.0.0.1"));
        QCOMPARE(form.Connection.PendingUserhost, 0);
    }
};

// ---------------------------------------------------------------------------------------- InspIRCd

class TestE2eToolsInspircd : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestHome> m_home;
    InspircdServer m_irc;

private Q_SLOTS:
    void initTestCase()
    {
        m_home = std::make_unique<TestHome>();
        SetSoundPlayer([](const std::string &) { return true; });
        QVERIFY2(InspircdServer::available(), "inspircd is missing: install the Debian package inspircd");
        QString why;
        QVERIFY2(m_irc.start(&why), qPrintable(why));
    }
    void cleanupTestCase() { SetSoundPlayer({}); }

    void watchFollowsAFriendAlsoAfterAReconnect()
    {
        LogOnFailure<InspircdServer> log(m_irc);
        IrcSession session;
        IrcSession::Settings settings = NotifySettings("friend");
        settings.push_back({"ReconnectOnDisconnect", "1"});
        settings.push_back({"ReconnectDelay", "1"});
        session.writeDirectProfile("Watch", m_irc.portText(), "tova", settings,
                                   {"EnableNotify", "NotifyInterval", "ReconnectOnDisconnect", "ReconnectDelay"});
        QVERIFY(session.login("Watch"));
        TMainForm &form = session.form();
        QVERIFY(form.Connection.WatchSupported);
        QVERIFY(TickUntil(session, [&] { return form.Connection.WatchedNicks.contains("friend"); }));
        TMDIChild *query = nullptr;
        form.FindChatWindow("friend", query, true);

        IrcTestClient friendClient("friend");
        QVERIFY(friendClient.login(m_irc.port()));
        QVERIFY(session.waitForStatus(form.Profile.Lang(Text::NotifyOnline, "friend")));
        QVERIFY(form.Connection.NotifyOnline == TServerConnection::NickSet{"friend"});
        QCOMPARE(form.Notifybutton->text(), toQ(form.Profile.Lang(Text::NotifyButton, "1")));
        QVERIFY(!query->SwitchButton->font().strikeOut());
        QCOMPARE(query->Host, std::string("127.0.0.1"));

        friendClient.quit();
        QVERIFY(session.waitForStatus(form.Profile.Lang(Text::NotifyOffline, "friend")));
        QVERIFY(form.Connection.NotifyOnline.empty());
        QCOMPARE(form.Notifybutton->text(), toQ(form.Profile.Lang(Text::NotifyButton, "0")));
        QVERIFY(query->SwitchButton->font().strikeOut());

        // The server goes down and comes back: the program reconnects, its WATCH list on the
        // server is empty, so the friend is watched again and its arrival is seen.
        m_irc.kill();
        QVERIFY(session.waitForClosed(10000));
        QString why;
        QVERIFY2(m_irc.restart(&why), qPrintable(why));
        QVERIFY(TickUntil(session, [&] { return form.Connection.Registered; }, 20000));
        QVERIFY(form.Connection.WatchSupported);
        IrcTestClient again("friend");
        QVERIFY(again.login(m_irc.port()));
        QVERIFY(TickUntil(session, [&] { return form.Connection.NotifyOnline == TServerConnection::NickSet{"friend"}; }, 15000));
        QCOMPARE(form.Notifybutton->text(), toQ(form.Profile.Lang(Text::NotifyButton, "1")));
        again.quit();
        QVERIFY(TickUntil(session, [&] { return form.Connection.NotifyOnline.empty(); }));
    }

    // A channel with a key (+k) on InspIRCd, joined with it: the rejoin after a kick ("ReJoin" on),
    // and the one after the server went down and came back (the channel made again with the same
    // key meanwhile), both carry the key, and the client is back in the channel each time.
    void aKeyedChannelIsJoinedAgainWithItsKey()
    {
        LogOnFailure<InspircdServer> log(m_irc);
        IrcSession session;
        session.writeDirectProfile("Keyed", m_irc.portText(), "tova",
                                   {{"ReconnectOnDisconnect", "1"}, {"ReconnectDelay", "1"}, {"ReJoin", "1"}},
                                   {"ReconnectOnDisconnect", "ReconnectDelay", "ReJoin"});
        QVERIFY(session.login("Keyed"));
        TMainForm &form = session.form();
        const auto keyedChannel = [&](IrcTestClient &peer) {
            QVERIFY(peer.login(m_irc.port()));
            QVERIFY(peer.join("#keyed"));
            peer.sendLine("MODE #keyed +k sekret");
            const bool keyed = peer.waitForLine(allOf({hasCommand("MODE"), contains("+k")}));
            if (!keyed)
                for (const std::string &line : peer.lines())
                    qWarning("peer: %s", line.c_str());
            QVERIFY(keyed);
            peer.mark();
        };
        const auto back = [&](IrcTestClient &peer) {
            return peer.waitForLine(allOf({startsWith(":tova!"), hasCommand("JOIN"), contains("#keyed")}), 10000);
        };
        IrcTestClient peer("peer");
        keyedChannel(peer);
        if (QTest::currentTestFailed())
            return;
        form.ProcessCommand("/JOIN #keyed sekret");
        QVERIFY(back(peer));
        QVERIFY(QTest::qWaitFor([&] { return session.window("#keyed") && session.window("#keyed")->Channel().ListModesSynced; }, 5000));

        peer.mark();
        peer.sendLine("KICK #keyed tova :out");
        QVERIFY(back(peer));
        QVERIFY(QTest::qWaitFor([&] { return session.window("#keyed") && session.window("#keyed")->Channel().ListModesSynced; }, 5000));

        m_irc.kill();
        QVERIFY(session.waitForClosed(10000));
        QString why;
        QVERIFY2(m_irc.restart(&why), qPrintable(why));
        IrcTestClient again("peer");
        keyedChannel(again);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(TickUntil(session, [&] { return form.Connection.Registered; }, 20000));
        QVERIFY(back(again));
        QVERIFY(QTest::qWaitFor([&] { return !session.window("#keyed")->SwitchButton->font().strikeOut(); }, 5000));
        QVERIFY2(session.statusText().find("Cannot join") == std::string::npos, session.statusText().c_str());
    }
};

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    return RunEachTestObject<TestE2eToolsNgircd, TestE2eToolsInspircd>(argc, argv);
}

#include "test_e2e_tools.moc"
