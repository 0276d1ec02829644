// Channels end to end against ngircd: the program logged in as "tova" and a second client of the
// test's own ("peer") in the same channels. The program's channel window must show the peer's
// messages and events, keep a sorted nick list with prefixes through joins, parts, quits, nick
// changes, kicks and +o/-o/+v, show the topic, hold the channel's modes, list the bans and remove
// them from the mode menu; invitations, auto-op and the own kick (with and without rejoin) too.
#include "app/mainform.h"
#include "chat/childwin.h"
#include "chat/nicklist.h"
#include "shared/textcodec.h"
#include "shared/texts.h"
#include "support/ircsession.h"
#include "support/irctestclient.h"
#include "support/logonfailure.h"
#include "support/ngircdpeerfixture.h"
#include "support/ngircdserver.h"
#include "support/scriptedprompts.h"
#include "support/testhome.h"

#include <QAction>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QLabel>
#include <QMenu>
#include <QToolButton>
#include <QtTest>
#include <algorithm>
#include <memory>
#include <optional>

using Strings = std::vector<std::string>;

namespace {

// The program's main window, in the foreground as far as invitations are concerned.
class LiveForm : public TMainForm
{
public:
    // Answers true whatever the real focus is, so every session that init builds behaves as if the
    // user were looking at it; invitationAskedAndAccepted relies on its yes/no question being
    // asked at once.
    bool ApplicationActive() const override { return true; }
};

} // namespace

// The ngircd server lives across all cases (initTestCase to cleanupTestCase), while init and
// cleanup give each case a fresh program session logged in as tova and a fresh peer client, so no
// channel or setting carries over between cases.
class TestE2eChannels : public QObject
{
    Q_OBJECT

    NgircdPeerFixture m_live;
    // Created in init and destroyed in cleanup; every helper below dereferences it, so they may
    // only be called inside a test case.
    std::unique_ptr<IrcSession> m_session;

    TMainForm &form() { return m_session->form(); }
    TMDIChild *window(const std::string &name) { return m_session->window(name); }
    // Returns the session's wait result instead of failing by itself, so each call is wrapped in
    // QVERIFY.
    bool shows(const std::string &name, const std::string &text) { return m_session->waitForText(name, text); }
    // The members in list order, each as prefix and nick ("" without a window).
    std::string members(const std::string &channel)
    {
        TMDIChild *w = window(channel);
        // No window (not yet joined, or closed by a part or kick) gives "", which never equals a
        // non-empty expected list.
        if (!w)
            return {};
        std::string text;
        // The list's own order is kept, so expected strings also check sorting: with tova opped
        // and peer voiced this yields "@tova +peer", and with both opped "@peer @tova".
        for (int i = 0; i < w->NickList->Count(); ++i)
            text += (i ? " " : "") + w->NickList->At(i).Prefix + w->NickList->At(i).Nick;
        return text;
    }
    bool membersBecome(const std::string &channel, const std::string &expected)
    {
        // The nick list changes only when server replies are processed, so it is polled for up to
        // 5000 ms.
        const bool ok = QTest::qWaitFor([&] { return members(channel) == expected; }, 5000);
        // On a timeout the last seen list is logged beside the expected one, so the failure shows
        // the difference.
        if (!ok)
            qWarning() << "members of" << channel.c_str() << "are" << members(channel).c_str() << "expected"
                       << expected.c_str();
        return ok;
    }
    bool hasMode(const std::string &channel, const std::string &entry)
    {
        TMDIChild *w = window(channel);
        // Modes holds one "letter=parameter" string per mode, as the checks below use it ("n=",
        // "k=sesame", "b=one!*@*"); only a whole entry matches, and a missing window gives false.
        return w && std::find(w->Channel().Modes.begin(), w->Channel().Modes.end(), entry) != w->Channel().Modes.end();
    }
    // The program joins a channel and waits until its list modes are fetched.
    bool programJoins(const std::string &channel)
    {
        form().ProcessCommand(CommandText::Own("/JOIN " + channel));
        // Waiting for ListModesSynced rather than for the window alone ensures that lists such as
        // bans are in Modes before a case inspects them; the window is looked up on each poll
        // because it appears only after the server's reply.
        return QTest::qWaitFor([&] { return window(channel) && window(channel)->Channel().ListModesSynced; }, 5000);
    }
    // Precondition: the named window exists, since the result of window() is used without a check.
    void type(const std::string &name, const std::string &text) { window(name)->SendInput(text); }

private Q_SLOTS:
    void initTestCase()
    {
        QString error;
        // Any start-up error text is printed with the failed check.
        QVERIFY2(m_live.start({}, &error), qPrintable(error));
    }
    void cleanupTestCase() { m_live.finish(); }

    // The program logs in before the peer, so each case starts with both clients connected and
    // neither in a channel.
    void init()
    {
        m_session = std::make_unique<IrcSession>(std::make_unique<LiveForm>());
        // The profile is named "Live"; cases later write their settings under this section
        // (ReJoin, flood protection) or under "Live.op".
        m_session->writeDirectProfile("Live", m_live.server.portText(), "tova");
        QVERIFY(m_session->login("Live"));
        QVERIFY(m_live.loginPeer("peer"));
    }
    void cleanup()
    {
        m_live.quitPeer();
        if (m_session && form().Connection.Registered) {
            // A yes answer is queued before /QUIT for a question the quit may ask; the quit is
            // skipped once the connection is no longer registered.
            m_session->prompts().answerYes();
            form().ProcessCommand("/QUIT");
            m_session->waitForClosed();
        }
        // The session is destroyed before its settings file is removed, so the next init writes a
        // fresh profile.
        m_session.reset();
        m_live.home->removeSettingsFile();
    }

    void membersTopicAndEvents()
    {
        LogOnFailure log(m_live.server);
        QVERIFY(programJoins("#room"));
        TMDIChild *room = window("#room");
        // The program creates #room, so the server makes it the operator.
        QVERIFY(membersBecome("#room", "@tova"));
        QVERIFY(room->ChannelModesButton->isEnabled());

        // The peer comes in and talks.
        QVERIFY(m_live.peer->join("#room"));
        QVERIFY(shows("#room", "*** peer (~peer@127.0.0.1) has joined #room"));
        QVERIFY(membersBecome("#room", "@tova peer"));
        // The label is the member count followed by the localized users header, here "2 ...".
        QCOMPARE(room->NickCountLabel->text(), toQ("2 " + form().Profile.Lang(Text::UsersHeader, nullptr)));
        QCOMPARE(room->NickList->At(1).Host, std::string("127.0.0.1"));
        m_live.peer->privmsg("#room", "hello all");
        QVERIFY(shows("#room", "<peer> hello all"));

        // Voice, operator and back: the prefixes follow; taking +o asks for the names again.
        type("#room", "/mode #room +v peer");
        QVERIFY(shows("#room", "*** tova sets mode +v peer"));
        QVERIFY(membersBecome("#room", "@tova +peer"));
        type("#room", "/mode #room +o peer");
        QVERIFY(membersBecome("#room", "@peer @tova"));
        type("#room", "/mode #room -o peer");
        // After -o the "+" comes back because the peer still holds voice; the list shows the
        // highest prefix.
        QVERIFY(membersBecome("#room", "@tova +peer"));
        type("#room", "/mode #room -v peer");
        QVERIFY(membersBecome("#room", "@tova peer"));

        // The channel's modes and topic.
        type("#room", "/mode #room +nt");
        // Modes without a parameter are stored with an empty one, as "n=" and "t=".
        QVERIFY(QTest::qWaitFor([&] { return hasMode("#room", "n=") && hasMode("#room", "t="); }));
        type("#room", "/topic #room the plan for today");
        QVERIFY(shows("#room", "*** tova changes the topic of #room to: the plan for today"));
        QCOMPARE(room->Topic, std::string("the plan for today"));
        QVERIFY(room->Caption().contains(QStringLiteral("the plan for today")));

        // A nick change, a part, a kick and a quit of the peer.
        m_live.peer->sendLine("NICK peer2");
        QVERIFY(shows("#room", "*** peer is now known as peer2"));
        QVERIFY(membersBecome("#room", "@tova peer2"));
        m_live.peer->sendLine("PART #room :off");
        QVERIFY(shows("#room", "*** peer2 (~peer@127.0.0.1) has left #room"));
        QVERIFY(membersBecome("#room", "@tova"));
        QVERIFY(m_live.peer->join("#room"));
        QVERIFY(membersBecome("#room", "@tova peer2"));
        type("#room", "/kick #room peer2 enough");
        // Waiting until the server relays the KICK to the peer ensures it has been processed
        // before the window text is checked.
        QVERIFY(m_live.peer->waitForLine(contains("KICK #room peer2 :enough")));
        QVERIFY(shows("#room", "*** peer2 was kicked from #room by tova (enough)"));
        QVERIFY(membersBecome("#room", "@tova"));
        QVERIFY(m_live.peer->join("#room"));
        QVERIFY(membersBecome("#room", "@tova peer2"));
        m_live.peer->quit("see you");
        // Only the start of the line is matched, leaving the form of the reason in parentheses
        // open.
        QVERIFY(shows("#room", "*** peer2 has quit ("));
        QVERIFY(membersBecome("#room", "@tova"));
        QCOMPARE(room->NickCountLabel->text(), toQ("1 " + form().Profile.Lang(Text::UsersHeader, nullptr)));
        // The peer has already quit here, so its client is dropped rather than left for cleanup.
        m_live.peer.reset();
    }

    void topicAndNamesOfAnExistingChannel()
    {
        LogOnFailure log(m_live.server);
        QVERIFY(m_live.peer->join("#old"));
        // The topic carries bold codes (\x02); the comparison at 182 expects Topic to hold the
        // text with them removed.
        m_live.peer->sendLine("TOPIC #old :\x02" "set\x02 before you came");
        m_live.peer->sendLine("MODE #old +k sesame");
        // Waits for the server's echo so the key is set before the program tries to join.
        QVERIFY(m_live.peer->waitForLine(contains("MODE #old +k")));
        form().ProcessCommand("/JOIN #old sesame");
        QVERIFY(shows("#old", "*** Topic of #old: "));
        QVERIFY(QTest::qWaitFor([&] { return window("#old")->Channel().ListModesSynced; }));
        QCOMPARE(window("#old")->Topic, std::string("set before you came"));
        // The peer created #old and is its operator; tova joins without a prefix.
        QVERIFY(membersBecome("#old", "@peer tova"));
        QVERIFY(hasMode("#old", "k=sesame"));
    }

    void bansListedAndRemovedFromTheModeMenu()
    {
        LogOnFailure log(m_live.server);
        QVERIFY(m_live.peer->join("#bans"));
        // Three bans in one MODE line; waiting for the echo that holds the last mask ensures all
        // are set before the program joins.
        m_live.peer->sendLine("MODE #bans +bbb one!*@* two!*@* three!*@*");
        QVERIFY(m_live.peer->waitForLine(allOf({hasCommand("MODE"), contains("three!*@*")})));
        QVERIFY(programJoins("#bans"));
        for (const char *mask : {"one!*@*", "two!*@*", "three!*@*"})
            QVERIFY2(hasMode("#bans", std::string("b=") + mask), mask);
        // The program is opped so that the menu's ban actions are enabled, which the check at 209
        // confirms.
        m_live.peer->sendLine("MODE #bans +o tova");
        QVERIFY(membersBecome("#bans", "@peer @tova"));

        // The menu lists the bans under "b": remove-all, add, a separator, then one per ban.
        TMDIChild *w = window("#bans");
        // ModeMenuPopup rebuilds the menu, so it is called before each reading of ModeMenu's
        // actions and earlier pointers are not reused.
        w->ModeMenuPopup();
        QMenu *bans = nullptr;
        for (QAction *item : w->ModeMenu->actions())
            if (item->menu() && item->text().startsWith(QLatin1Char('b')))
                bans = item->menu();
        QVERIFY(bans);
        const QList<QAction *> items = bans->actions();
        // Six items: remove-all, add, a separator and the three bans.
        QCOMPARE(items.size(), 6);
        QVERIFY(items[0]->isEnabled());

        // One ban removed by its item.
        QAction *two = nullptr;
        for (QAction *item : items)
            if (item->text() == QStringLiteral("two!*@*"))
                two = item;
        QVERIFY(two);
        m_live.peer->mark();
        two->trigger();
        QVERIFY(m_live.peer->waitForLine(contains("MODE #bans -b two!*@*")));
        // Modes changes only once the server's MODE reply comes back, not when the item is
        // triggered.
        QVERIFY(QTest::qWaitFor([&] { return !hasMode("#bans", "b=two!*@*"); }));

        // A ban added through the menu's prompt.
        w->ModeMenuPopup();
        // The text answer is queued before the add item is triggered at 230, because adding asks
        // for the mask.
        m_session->prompts().answerText("four!*@*");
        bans = nullptr;
        for (QAction *item : w->ModeMenu->actions())
            if (item->menu() && item->text().startsWith(QLatin1Char('b')))
                bans = item->menu();
        QVERIFY(bans);
        bans->actions()[1]->trigger();
        QVERIFY(m_live.peer->waitForLine(contains("MODE #bans +b four!*@*")));
        QVERIFY(QTest::qWaitFor([&] { return hasMode("#bans", "b=four!*@*"); }));

        // All removed.
        w->ModeMenuPopup();
        for (QAction *item : w->ModeMenu->actions())
            if (item->menu() && item->text().startsWith(QLatin1Char('b')))
                item->menu()->actions()[0]->trigger();
        QVERIFY(QTest::qWaitFor([&] {
            return std::none_of(w->Channel().Modes.begin(), w->Channel().Modes.end(),
                                [](const std::string &e) { return e.rfind("b=", 0) == 0; });
        }));
        // Asked again, the server lists no ban.
        const size_t before = m_live.peer->lines().size();
        m_live.peer->mark();
        m_live.peer->sendLine("MODE #bans +b");
        QVERIFY(m_live.peer->waitForLine(numeric("368")));
        for (size_t i = before; i < m_live.peer->lines().size(); ++i)
            QVERIFY2(!numeric("367")(m_live.peer->lines()[i]), m_live.peer->lines()[i].c_str());
    }

    void ownKickWithoutRejoinClosesTheWindow()
    {
        LogOnFailure log(m_live.server);
        QVERIFY(m_live.peer->join("#kick"));
        QVERIFY(programJoins("#kick"));
        m_live.peer->sendLine("KICK #kick tova :go away");
        QVERIFY(m_session->waitForStatus("*** tova was kicked from #kick by peer (go away)"));
        // Without ReJoin the window closes on the kick.
        QVERIFY(!window("#kick"));
        // No PART follows the kick: the server would answer it with an error.
        form().ProcessCommand("PRIVMSG peer :marker");
        QVERIFY(m_live.peer->waitForLine(contains("PRIVMSG peer :marker")));
        QVERIFY(m_session->statusText().find("not on") == std::string::npos);
        // An error reply about the channel is shown as "Server error: #kick ..." (442 among them).
        QVERIFY(m_session->statusText().find("Server error: #kick") == std::string::npos);
    }

    void ownKickWithRejoin()
    {
        LogOnFailure log(m_live.server);
        // The setting is written under the "Live" profile section; the program rejoins after being
        // kicked.
        form().Settings->WriteBool("Live", "ReJoin", true);
        QVERIFY(m_live.peer->join("#back"));
        QVERIFY(programJoins("#back"));
        TMDIChild *w = window("#back");
        QVERIFY(membersBecome("#back", "@peer tova"));
        m_live.peer->mark();
        m_live.peer->sendLine("KICK #back tova :again");
        // The server shows the peer the program's rejoin as a JOIN from :tova!.
        QVERIFY(m_live.peer->waitForLine(allOf({startsWith(":tova!"), hasCommand("JOIN")})));
        // The same window object is kept through the kick and the rejoin.
        QCOMPARE(window("#back"), w);
        // The switch button's struck-out font is waited away once the program is back in the
        // channel.
        QVERIFY(QTest::qWaitFor([&] { return !w->SwitchButton->font().strikeOut(); }));
        QVERIFY(membersBecome("#back", "@peer tova"));
        QVERIFY(QTest::qWaitFor([&] { return w->Channel().ListModesSynced; }));
        QVERIFY(shows("#back", "*** tova was kicked from #back by peer (again)"));
    }

    void invitationAskedAndAccepted()
    {
        LogOnFailure log(m_live.server);
        QVERIFY(m_live.peer->join("#inv"));
        // With +i the program can enter only through the invitation.
        m_live.peer->sendLine("MODE #inv +i");
        // The yes is queued before the INVITE, since the program asks whether to join.
        m_session->prompts().answerYes();
        m_live.peer->sendLine("INVITE tova #inv");
        // 341 is the server's confirmation to the peer that the invitation went out.
        QVERIFY(m_live.peer->waitForLine(numeric("341")));
        QVERIFY(QTest::qWaitFor([&] { return window("#inv") != nullptr; }));
        QVERIFY(membersBecome("#inv", "@peer tova"));
        const auto asked = m_session->prompts().askedOf(ScriptedPrompts::Kind::YesNo);
        QCOMPARE(asked.size(), size_t(1));
        QCOMPARE(asked[0].text, form().Profile.Lang(Text::JoinInvitedChannel, std::string("peer"), std::string("#inv")));
    }

    void autoOpOnJoin()
    {
        LogOnFailure log(m_live.server);
        // The auto-op entry sits in section "Live.op" under the channel name, with a mask that
        // matches the peer's host 127.0.0.1.
        form().Profile.WriteSetting("Live.op", "#auto", "peer!*@127.0.0.1");
        QVERIFY(programJoins("#auto"));
        m_live.peer->mark();
        QVERIFY(m_live.peer->join("#auto"));
        // The program, as operator, answers the peer's join with MODE +o.
        QVERIFY(m_live.peer->waitForLine(contains("MODE #auto +o peer")));
        QVERIFY(membersBecome("#auto", "@peer @tova"));
    }

    void ownNickChange()
    {
        LogOnFailure log(m_live.server);
        QVERIFY(programJoins("#nick"));
        QVERIFY(m_live.peer->join("#nick"));
        type("#nick", "/nick tova2");
        QVERIFY(m_session->waitForStatus("*** You are now known as tova2"));
        QCOMPARE(form().Connection.CurrentNick, std::string("tova2"));
        // The renamed own nick keeps its op prefix and still sorts before peer.
        QVERIFY(membersBecome("#nick", "@tova2 peer"));
        QVERIFY(m_live.peer->waitForLine(contains("NICK :tova2")));
    }

    // Under a flood budget of 100 bytes a second, right after a join: the lines typed before a
    // /PART reach the peer before the PART, and a window closed during a paste sends the lines
    // typed after the paste and the PART, not the rest of the paste; the log says how many of the
    // paste's lines were not sent, and the peer got exactly the others.
    void leavingWhileLinesWaitForTheBudget()
    {
        LogOnFailure log(m_live.server);
        QTemporaryDir logs;
        TServerConnection &connection = form().Connection;
        form().Settings->WriteString("Global", "LogDir", "<" + logs.path().toStdString() + ">");
        form().Settings->WriteBool("Live", "EnableFloodProtection", true);
        form().Settings->WriteInteger("Live", "MaxBytesPerSec", 100);
        form().Settings->WriteBool("Live", "Logging", true);
        // Reloading makes the budget, logging and log folder written above take effect.
        form().Profile.ReloadSettings();
        QVERIFY(m_live.peer->join("#fresh"));
        QVERIFY(m_live.peer->join("#paste"));
        // The peer's view of the program's lines to a channel, from its line from on.
        const auto peerSaw = [&](size_t from, const std::string &channel) {
            Strings seen;
            const std::vector<std::string> &lines = m_live.peer->lines();
            for (size_t i = from; i < lines.size(); ++i) {
                // The text starts 11 + channel length after "at": 9 for " PRIVMSG ", then the
                // channel, then 2 for " :"; for "#fresh" that is 17 characters on.
                const size_t at = lines[i].find(" PRIVMSG " + channel + " :");
                if (lines[i].starts_with(":tova!") && at != std::string::npos)
                    seen.push_back(lines[i].substr(at + 11 + channel.size()));
                else if (lines[i].starts_with(":tova!") && lines[i].find(" PART " + channel) != std::string::npos)
                    seen.push_back("(part)");
            }
            return seen;
        };
        const auto drainUntilPart = [&](const std::string &channel) {
            return QTest::qWaitFor([&] {
                // Each tick runs the main timer, which refills the 100-byte budget so queued lines
                // can leave.
                m_session->tick();
                return std::any_of(m_live.peer->lines().begin(), m_live.peer->lines().end(),
                                   [&](const std::string &line) { return line.starts_with(":tova!") && line.find(" PART " + channel) != std::string::npos; });
            }, 20000);
        };

        // Recorded before the join, so the program's lines to #fresh are all counted.
        size_t from = m_live.peer->lines().size();
        form().ProcessCommand(CommandText::Own("/JOIN #fresh"));
        QVERIFY(QTest::qWaitFor([&] {
            m_session->tick(); // the main timer refills the budget
            return window("#fresh") != nullptr;
        }, 20000));
        for (const char *text : {"one", "two", "three", "four"})
            type("#fresh", text);
        type("#fresh", "/part #fresh");
        // The window closes at once while the typed lines still wait for the budget.
        QVERIFY(!window("#fresh"));
        QVERIFY(drainUntilPart("#fresh"));
        QCOMPARE(peerSaw(from, "#fresh"), (Strings{"one", "two", "three", "four", "(part)"}));

        form().ProcessCommand(CommandText::Own("/JOIN #paste"));
        QVERIFY(QTest::qWaitFor([&] {
            m_session->tick();
            return window("#paste") && window("#paste")->Channel().ListModesSynced;
        }, 20000));
        from = m_live.peer->lines().size();
        TMDIChild *w = window("#paste");
        // The paste editor accepts the text unchanged.
        w->EditPasteText = [](std::string &) { return true; };
        w->PasteMultiline("p1\np2\np3\np4\np5\np6\np7\np8\np9\np10");
        type("#paste", "typed after");
        // A single tick lets only part of the paste out before the window closes.
        m_session->tick(); // some of the paste leaves
        QVERIFY(w->CloseWindow());
        QVERIFY(drainUntilPart("#paste"));
        const Strings seen = peerSaw(from, "#paste");
        QVERIFY(seen.size() >= 2);
        QCOMPARE(seen[seen.size() - 2], std::string("typed after"));
        QCOMPARE(seen.back(), std::string("(part)"));
        // seen holds the delivered paste lines plus "typed after" and "(part)"; with 6 entries, 4
        // paste lines were sent and notSent is 6.
        const int notSent = 10 - int(seen.size() - 2);
        QVERIFY(notSent > 0);
        // The delivered paste lines must be a prefix of the paste in order: p1, p2 and so on.
        for (int i = 0; i < 10 - notSent; ++i)
            QCOMPARE(seen[size_t(i)], "p" + std::to_string(i + 1));
        const std::string said = form().Profile.Lang(Text::ChannelLinesNotSent, "#paste", notSent);
        QVERIFY(m_session->waitForStatus(said));
        // The channel's log file is searched for in any subfolder of the temporary log folder.
        QDirIterator found(logs.path(), {"#paste.txt"}, QDir::Files, QDirIterator::Subdirectories);
        QVERIFY(found.hasNext());
        QFile file(found.next());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll().contains(QByteArray::fromStdString(said)));
        // Nothing may stay queued after the part has gone out.
        QVERIFY(connection.SendQueue.empty());
    }
};

// Creates the application and runs each private slot with init and cleanup around it.
QTEST_MAIN(TestE2eChannels)
#include "test_e2e_channels.moc"
