// The replies to the user's queries, fed through the dispatcher as the server sends them: WHOIS
// and WHOWAS into the WHOIS dialog (and the lines it captures), LIST and WHO into their windows,
// the away replies, USERHOST answers and the address fetch, 401 and 402, the notify replies (ISON
// rounds, WATCH numerics) with the notify button, its menu, beep, flash and balloon; and odd
// replies that must change nothing.
#include "app/mainform.h"
#include "dcc/dccservice.h"
#include "chat/childwin.h"
#include "chat/nicklist.h"
#include "dcc/transfer.h"
#include "platform/sound.h"
#include "server/replyfields.h"
#include "shared/textcodec.h"
#include "shared/texts.h"
#include "support/recordingmainform.h"
#include "support/scriptedprompts.h"
#include "support/testhome.h"
#include "support/windowtext.h"
#include "support/wire.h"
#include "tools/listwindows.h"
#include "tools/whoisdlg.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QToolButton>
#include <QtTest>
#include <map>
#include <memory>

using Strings = std::vector<std::string>;
Q_DECLARE_METATYPE(std::string)

namespace {

QByteArray B(const std::string &s)
{
    return QByteArray::fromStdString(s);
}

} // namespace

class TestQueryReplies : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestHome> m_home;
    std::unique_ptr<RecordingMainForm> m_form;
    std::vector<std::string> m_beeps;

    void set(const std::string &key, const std::string &value)
    {
        m_form->Settings->WriteString(m_form->Profile.Name, key, value);
    }
    std::string status() { return windowText(*m_form, "Status"); }
    bool statusHas(const std::string &text) { return status().find(text) != std::string::npos; }
    static void settle() { QCoreApplication::processEvents(); }
    // A channel window with these members, none of whose hosts is known.
    void channelWith(const std::string &channel, const std::string &members)
    {
        feedLines(*m_form, {":me!me@my.host JOIN " + channel, ":srv 353 me = " + channel + " :" + members,
                            ":srv 366 me " + channel + " :End of /NAMES list."});
    }
    std::string hostOf(const std::string &channel, const std::string &nick)
    {
        TMDIChild *window = findWindow(*m_form, channel);
        TNickRecord record;
        NickListGet(window ? window->NickList : nullptr, nick, record);
        return record.User + "@" + record.Host;
    }
    bool struckOut(const std::string &name)
    {
        TMDIChild *window = findWindow(*m_form, name);
        return window && window->SwitchButton && window->SwitchButton->font().strikeOut();
    }
    Strings online() { return Strings(m_form->Connection.NotifyOnline.begin(), m_form->Connection.NotifyOnline.end()); }
    Strings watched() { return Strings(m_form->Connection.WatchedNicks.begin(), m_form->Connection.WatchedNicks.end()); }
    // The notify button's menu after its two fixed items.
    QStringList notifyMenu()
    {
        QStringList items;
        const QList<QAction *> actions = m_form->NotifyMenu->actions();
        for (int i = 2; i < actions.size(); ++i)
            items << actions[i]->text();
        return items;
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_home = std::make_unique<TestHome>();
        SetSoundPlayer([this](const std::string &path) {
            m_beeps.push_back(path);
            return true;
        });
    }
    void cleanupTestCase() { SetSoundPlayer({}); }

    void init()
    {
        m_form = std::make_unique<RecordingMainForm>();
        installScriptedPrompts(*m_form);
        m_form->Maintimer->stop();
        m_form->Connection.CurrentNick = "me";
        m_form->Connection.ServerHost = "irc.example.org";
        m_form->Active = true;
        m_form->Connection.Registered = true;
        set("TimeStamps", "0");
        m_form->ShowStatus("start", clBlack);
        clearLinesSent(*m_form);
        m_beeps.clear();
    }
    void cleanup()
    {
        m_form.reset();
        settle();
        m_home->removeSettingsFile();
    }

    // ------------------------------------------------------------------ fields of the replies
    void replyFields_data()
    {
        QTest::addColumn<QByteArray>("idle");
        QTest::addColumn<QByteArray>("text"); // empty: not usable
        QTest::newRow("an hour and a bit") << QByteArray("3725") << QByteArray("1h 2m 5s.");
        QTest::newRow("nothing") << QByteArray("0") << QByteArray("0h 0m 0s.");
        QTest::newRow("hours are not days") << QByteArray("90000") << QByteArray("25h 0m 0s.");
        QTest::newRow("the largest") << QByteArray("4294967295") << QByteArray("1193046h 28m 15s.");
        QTest::newRow("too large") << QByteArray("4294967296") << QByteArray();
        QTest::newRow("huge") << QByteArray("999999999999999999999999") << QByteArray();
        QTest::newRow("negative") << QByteArray("-5") << QByteArray();
        QTest::newRow("not a number") << QByteArray("5s") << QByteArray();
        QTest::newRow("empty") << QByteArray() << QByteArray();
    }
    void replyFields()
    {
        QFETCH(QByteArray, idle);
        QFETCH(QByteArray, text);
        std::string shown;
        QCOMPARE(WhoisIdleText(idle.toStdString(), shown), !text.isEmpty());
        if (!text.isEmpty())
            QCOMPARE(B(shown), text);
    }

    void userhostEntries_data()
    {
        QTest::addColumn<QByteArray>("entry");
        QTest::addColumn<QByteArray>("parsed"); // nick|user|host, empty: unusable
        QTest::newRow("plain") << QByteArray("bob=+~bob@h.example") << QByteArray("bob|~bob|h.example");
        QTest::newRow("operator and away") << QByteArray("bob*=-~bob@h.example") << QByteArray("bob|~bob|h.example");
        QTest::newRow("no mark") << QByteArray("bob=b@h") << QByteArray("bob|b|h");
        QTest::newRow("no @: the whole as both") << QByteArray("bob=+cloaked") << QByteArray("bob|cloaked|cloaked");
        QTest::newRow("IPv6 host") << QByteArray("bob=+b@2001:db8::1") << QByteArray("bob|b|2001:db8::1");
        QTest::newRow("no nick") << QByteArray("=+b@h") << QByteArray();
        QTest::newRow("only the mark") << QByteArray("*=+b@h") << QByteArray();
        QTest::newRow("no =") << QByteArray("bob") << QByteArray();
    }
    void userhostEntries()
    {
        QFETCH(QByteArray, entry);
        QFETCH(QByteArray, parsed);
        UserhostEntry result;
        QCOMPARE(ParseUserhostEntry(entry.toStdString(), result), !parsed.isEmpty());
        if (!parsed.isEmpty())
            QCOMPARE(B(result.Nick + "|" + result.User + "|" + result.Host), parsed);
    }

    // ------------------------------------------------------------------ WHOIS and WHOWAS
    void whoisFillsTheDialogAndShowsItAtTheEnd()
    {
        feedLines(*m_form, {":srv 311 me bob ~bob p5.dip.example.de * :Bob \x02" "Builder",
                            ":srv 319 me bob :@#ops +#voice #plain",
                            ":srv 312 me bob irc.example.org :Example server",
                            ":srv 313 me bob :is an IRC operator",
                            ":srv 330 me bob bobby :is logged in as",
                            ":srv 301 me bob :gone fishing",
                            ":srv 317 me bob 3725 1700000000 :seconds idle, signon time"});
        TWhoIsdlg *dialog = m_form->WhoIsdlg;
        QVERIFY(dialog);
        QVERIFY(!dialog->isVisible()); // filled while hidden
        QVERIFY(m_form->WhoisCapture);
        feedLine(*m_form, ":srv 318 me bob :End of /WHOIS list.");
        QVERIFY(dialog->isVisible());
        QVERIFY(!m_form->WhoisCapture);

        QCOMPARE(dialog->nickField->text(), QStringLiteral("bob"));
        QCOMPARE(dialog->addressField->text(), QStringLiteral("~bob@p5.dip.example.de"));
        QCOMPARE(dialog->realnameField->text(), QStringLiteral("Bob Builder"));
        QCOMPARE(dialog->countryValue->text(), QStringLiteral("Germany"));
        QCOMPARE(dialog->serverValue->text(), QStringLiteral("irc.example.org"));
        QCOMPARE(dialog->descriptionValue->text(), QStringLiteral("Example server"));
        QCOMPARE(dialog->statusValue->text(), QStringLiteral("is an IRC operator"));
        QCOMPARE(dialog->idleValue->text(), QStringLiteral("1h 2m 5s."));
        const QDateTime signOn = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC).toLocalTime();
        QCOMPARE(dialog->signOnValue->text(), toQ(m_form->Profile.Lang(Text::SignedOn)) + signOn.toString(toQ(m_form->Profile.Lang(Text::SignOnTimeFormat))));
        QStringList channels;
        for (int i = 0; i < dialog->channelList->count(); ++i)
            channels << dialog->channelList->item(i)->text();
        QCOMPARE(channels, (QStringList{"#ops", "#plain", "#voice"}));
        // The numerics without a field of their own, and the away text, went into the dialog.
        QCOMPARE(dialog->extraLines->count(), 2);
        QCOMPARE(dialog->extraLines->item(0)->text().trimmed(), QStringLiteral("bob bobby is logged in as"));
        QCOMPARE(dialog->extraLines->item(1)->text(), toQ(m_form->Profile.Lang(Text::UserAway, "bob", "gone fishing")));
        QVERIFY(!statusHas("logged in as"));
        QVERIFY(!statusHas("gone fishing"));
        // After the end, status lines go to the status window again.
        feedLine(*m_form, ":srv 301 me amy :lunch");
        QVERIFY(statusHas(m_form->Profile.Lang(Text::UserAway, "amy", "lunch")));
        QCOMPARE(lastLineColour(*m_form, "Status"), m_form->Profile.NamedColor("Away"));
    }

    void whowasHidesWhatItHasNoDataFor()
    {
        feedLines(*m_form, {":srv 314 me old ~old gone.example.fr * :Old Timer",
                            ":srv 312 me old irc.example.org :Sat Jan 1 2022",
                            ":srv 369 me old :End of WHOWAS"});
        TWhoIsdlg *dialog = m_form->WhoIsdlg;
        QVERIFY(dialog && dialog->isVisible());
        QCOMPARE(dialog->addressField->text(), QStringLiteral("~old@gone.example.fr"));
        QCOMPARE(dialog->countryValue->text(), QStringLiteral("France"));
        for (QWidget *part : std::initializer_list<QWidget *>{dialog->channelsPanel, dialog->statusCaption, dialog->idleCaption, dialog->statusValue})
            QVERIFY(part->isHidden());
        QVERIFY(!m_form->WhoisCapture);

        // A WHOIS answer in the same open dialog has them all again.
        feedLines(*m_form, {":srv 311 me bob ~bob h.example * :Bob", ":srv 319 me bob :#ops",
                            ":srv 317 me bob 5 1700000000 :seconds idle, signon time",
                            ":srv 318 me bob :End of /WHOIS list."});
        QCOMPARE(m_form->WhoIsdlg.data(), dialog);
        for (QWidget *part : std::initializer_list<QWidget *>{dialog->channelsPanel, dialog->statusCaption, dialog->idleCaption,
                                                               dialog->statusValue, dialog->idleValue, dialog->signOnValue})
            QVERIFY(part->isVisible());
        QCOMPARE(dialog->idleValue->text(), QStringLiteral("0h 0m 5s."));
    }

    // An answer whose end numeric never comes: the capture ends after its bound of lines or time,
    // the dialog shows what it took, and later lines reach the status window again.
    void captureWithoutItsEndHasABound_data()
    {
        QTest::addColumn<bool>("timeUp"); // the deadline has passed, or the lines are used up
        QTest::newRow("lines") << false;
        QTest::newRow("time") << true;
    }
    void captureWithoutItsEndHasABound()
    {
        QFETCH(bool, timeUp);
        feedLine(*m_form, ":srv 311 me bob ~bob h.example * :Bob");
        TWhoIsdlg *dialog = m_form->WhoIsdlg;
        QVERIFY(dialog);
        const int captured = timeUp ? 3 : TMainForm::MaxWhoisCaptureLines;
        for (int i = 0; i < captured; ++i)
            feedLine(*m_form, ":srv 301 me away" + std::to_string(i) + " :out");
        QCOMPARE(dialog->extraLines->count(), captured);
        QVERIFY(!dialog->isVisible());
        if (timeUp)
            m_form->WhoisCaptureDeadline = QDeadlineTimer(0);
        feedLine(*m_form, ":srv 301 me late :out");
        QVERIFY(!m_form->WhoisCapture);
        QVERIFY(dialog->isVisible());
        QCOMPARE(dialog->extraLines->count(), captured);
        QVERIFY(statusHas(m_form->Profile.Lang(Text::UserAway, "late", "out")));
        // The next answer captures again.
        feedLines(*m_form, {":srv 311 me amy ~amy h.example * :Amy", ":srv 301 me amy :lunch"});
        QVERIFY(m_form->WhoisCapture);
        QCOMPARE(dialog->extraLines->count(), captured + 1);
        QVERIFY(!statusHas(m_form->Profile.Lang(Text::UserAway, "amy", "lunch")));
    }

    // Floods into the WHOIS dialog: the lists stop growing at their bounds (what a line costs at
    // any size: growth_bench).
    void whoisFloodsAreBounded_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("unanswered 311, then status lines") << 0;
        QTest::newRow("311 and a status line, again and again") << 1;
        QTest::newRow("endless channel lists") << 2;
    }
    void whoisFloodsAreBounded()
    {
        QFETCH(int, kind);
        if (kind == 0) {
            feedLine(*m_form, ":srv 311 me bob ~bob h.example * :Bob");
            for (int i = 0; i < 12000; ++i)
                feedLine(*m_form, ":srv 301 me away" + std::to_string(i) + " :out");
        } else if (kind == 1) {
            for (int i = 0; i < 3000; ++i)
                feedLines(*m_form, {":srv 311 me bob ~bob h.example * :Bob",
                                    ":srv 301 me away" + std::to_string(i) + " :out"});
        } else {
            // Forty channels a line, in their sorted order.
            for (int line = 1; line <= 400; ++line) {
                std::string channels;
                for (int i = 0; i < 40; ++i)
                    channels += " #c" + QByteArray::number(1000000 + line * 100 + i).toStdString();
                feedLine(*m_form, ":srv 319 me bob :" + channels);
            }
        }
        TWhoIsdlg *dialog = m_form->WhoIsdlg;
        QVERIFY(dialog);
        QVERIFY(dialog->extraLines->count() <= TWhoIsdlg::MaxExtraLines);
        QVERIFY(dialog->channelList->count() <= TWhoIsdlg::MaxChannels);
        if (kind == 0) {
            QCOMPARE(dialog->extraLines->count(), TMainForm::MaxWhoisCaptureLines);
            QVERIFY(statusHas(m_form->Profile.Lang(Text::UserAway, "away11999", "out")));
        }
        if (kind == 2) {
            QCOMPARE(dialog->channelList->count(), TWhoIsdlg::MaxChannels);
            QCOMPARE(dialog->channelList->item(0)->text(), QStringLiteral("#c1000100"));
            QCOMPARE(dialog->channelList->item(TWhoIsdlg::MaxChannels - 1)->text(), QStringLiteral("#c1002539"));
        }
    }

    void endOfWhoisWithoutADialogOnlyEndsTheCapture()
    {
        m_form->WhoisCapture = true;
        feedLine(*m_form, ":srv 318 me bob :End of /WHOIS list.");
        QVERIFY(!m_form->WhoisCapture);
        QVERIFY(!m_form->WhoIsdlg);
        // The user closed the dialog while the answer came: the rest goes to the status window.
        feedLine(*m_form, ":srv 311 me bob ~bob h.example * :Bob");
        m_form->WhoIsdlg->close();
        QTRY_VERIFY(!m_form->WhoIsdlg);
        feedLine(*m_form, ":srv 330 me bob bobby :is logged in as");
        QVERIFY(statusHas("bob bobby is logged in as"));
        feedLine(*m_form, ":srv 318 me bob :End of /WHOIS list.");
        QVERIFY(!m_form->WhoIsdlg);
    }

    void awayReplies()
    {
        feedLine(*m_form, ":srv 306 me :You have been marked as being away");
        QVERIFY(statusHas(m_form->Profile.Lang(Text::MarkedAway)));
        QCOMPARE(lastLineColour(*m_form, "Status"), m_form->Profile.NamedColor("Away"));
        feedLine(*m_form, ":srv 305 me :You are no longer marked as being away");
        QVERIFY(statusHas(m_form->Profile.Lang(Text::NoLongerAway)));
        QVERIFY(!m_form->Connection.IsAway); // the replies change no away state
    }

    // While away, the server answers the lag probe (a CTCP PING to the own nick) with the own away
    // message, just before or just after the probe comes back: that one reply is not shown. Every
    // other 301 is: about someone else, about the own nick without a probe (the user's own message
    // or WHOIS), a second one after a probe, and one that does not answer the probe at once.
    void theLagProbesAwayReplyIsNotShown_data()
    {
        QTest::addColumn<bool>("away");
        QTest::addColumn<bool>("probe"); // the main timer sends a probe before the lines come
        QTest::addColumn<QStringList>("lines"); // fed in order; "PROBE": the timer sends another probe
        QTest::addColumn<QStringList>("shown"); // the nicks whose away message shows, in order
        const QString back = QStringLiteral(":me!me@my.host PRIVMSG me :\x01PING 123\x01");
        const QString own = QStringLiteral(":srv 301 me me :gone");
        const QString bob = QStringLiteral(":srv 301 me bob :gone");
        const QString amy = QStringLiteral(":srv 301 me amy :gone");
        const QString said = QStringLiteral(":me!me@my.host PRIVMSG me :hi");
        QTest::newRow("reply before the return") << true << true << QStringList{own, back} << QStringList{};
        QTest::newRow("reply after the return") << true << true << QStringList{back, own} << QStringList{};
        QTest::newRow("the user's message to self follows")
            << true << true << QStringList{back, own, said, own} << QStringList{"me"};
        QTest::newRow("someone else's reply meanwhile")
            << true << true << QStringList{bob, back, own, amy} << QStringList{"bob", "amy"};
        QTest::newRow("no probe") << true << false << QStringList{said, own} << QStringList{"me"};
        QTest::newRow("a reply later than the line after the return")
            << true << true << QStringList{back, said, own} << QStringList{"me"};
        QTest::newRow("not away when the probe went") << false << true << QStringList{back, own}
                                                      << QStringList{"me"};
        QTest::newRow("every probe's reply") << true << true << QStringList{own, back, "PROBE", back, own}
                                             << QStringList{};
    }
    void theLagProbesAwayReplyIsNotShown()
    {
        QFETCH(bool, away);
        QFETCH(bool, probe);
        QFETCH(QStringList, lines);
        QFETCH(QStringList, shown);
        TServerConnection &connection = m_form->Connection;
        connection.IsAway = away;
        const auto sendProbe = [&] {
            connection.LagTicks = 1;
            m_form->Commands.clear();
            connection.MaintimerTimer();
            QCOMPARE(m_form->Commands, Strings{"/PING %%NICKNAME%%"});
            connection.ProbeLeaves(); // the recording window queues nothing: the probe leaves at once
        };
        if (probe)
            sendProbe();
        for (const QString &line : lines) {
            if (line == QLatin1String("PROBE"))
                sendProbe();
            else
                feedLine(*m_form, line.toStdString());
        }
        QStringList nicks;
        for (const QString &line : windowLines(*m_form, "Status"))
            for (const char *nick : {"me", "bob", "amy"})
                if (line.toStdString() == m_form->Profile.Lang(Text::UserAway, nick, "gone"))
                    nicks << nick;
        QCOMPARE(nicks, shown);
    }

    // ------------------------------------------------------------------ LIST and WHO
    void listRowsThenTheWindow()
    {
        feedLines(*m_form, {":srv 321 me Channel :Users  Name",
                            ":srv 322 me #linux 120 :\x03" "4Linux\x03 talk",
                            ":srv 322 me #a;;/quit 9 :",
                            ":srv 322 me #qt 10 :Qt"});
        TListing *listing = m_form->Listing;
        QVERIFY(listing);
        QVERIFY(!listing->isVisible());
        QCOMPARE(listing->RowCount(), 3);
        QCOMPARE(B(listing->Model->Cell(0, 2)), QByteArray("Linux talk"));
        QCOMPARE(B(listing->Model->Cell(1, 0)), QByteArray("#a;;/quit"));
        // The count in the status bar: once the event loop runs, and for 15 ticks.
        settle();
        QCOMPARE(m_form->StatusPanels[2]->text(), toQ(" " + m_form->Profile.Lang(Text::ChannelsListed, "3")));
        QCOMPARE(m_form->StatusHintTicks, 15);
        feedLine(*m_form, ":srv 323 me :End of /LIST");
        QVERIFY(listing->isVisible());
        listing->sortByColumn(1);
        QCOMPARE(B(listing->Model->Cell(0, 0) + " " + listing->Model->Cell(1, 0) + " " + listing->Model->Cell(2, 0)),
                 QByteArray("#a;;/quit #qt #linux"));
        // A second LIST adds to the open window; /LIST is refused while it is open.
        feedLine(*m_form, ":srv 322 me #more 1 :x");
        QCOMPARE(listing->RowCount(), 4);
    }

    void whoRowsThenTheWindow()
    {
        channelWith("#c", "@bob amy");
        clearLinesSent(*m_form);
        m_form->TMainForm::ProcessCommand("/WHO #c");
        QCOMPARE(linesSent(*m_form), Strings{"WHO #c"});
        feedLines(*m_form, {":srv 352 me #c ~bob h1.example.org irc.example.org bob H@ :0 Bob Builder",
                            ":srv 352 me #c amy h2.example.org irc.example.org amy G :2 Amy"});
        // The rows wait for the end of the answer, which says whose WHO they answer.
        QVERIFY(!m_form->Who);
        QCOMPARE(hostOf("#c", "bob"), std::string("~bob@h1.example.org"));
        QCOMPARE(hostOf("#c", "amy"), std::string("amy@h2.example.org"));
        feedLine(*m_form, ":srv 315 me #C :End of /WHO list.");
        TWho *who = m_form->Who;
        QVERIFY(who && who->isVisible());
        QCOMPARE(who->RowCount(), 2);
        const char *expected[] = {"bob", "~bob", "h1.example.org", "Bob Builder", "#c", "irc.example.org", "0"};
        for (int c = 0; c < 7; ++c)
            QCOMPARE(B(who->Model->Cell(0, c)), QByteArray(expected[c]));
    }

    // The WHO window shows the answers to the user's WHO requests only (typed as /WHO or raw, from
    // a menu or an alias): a bouncer asks WHO of the own nick at each reconnect to its server and
    // passes the answer on; it tells the own address and nothing more.
    void whoAnswersNoOneAskedForOpenNoWindow_data()
    {
        QTest::addColumn<QStringList>("steps"); // typed (";" first) or from the server
        QTest::addColumn<QStringList>("rows");  // the WHO window's nicks; none: no window
        const QString bouncer = ":srv 352 me * ~me bnc.host irc.example.org me H :0 Me|:srv 315 me me :End of /WHO list.";
        const QString amy = ":srv 352 me #c amy h2 irc.example.org amy G :2 Amy";
        QTest::newRow("a bouncer's") << bouncer.split('|') << QStringList();
        QTest::newRow("/WHO") << (QStringList{";/WHO #c", amy, ":srv 315 me #c :End"}) << QStringList{"amy"};
        QTest::newRow("raw WHO, flags") << (QStringList{";who #C o", amy, ":srv 315 me #c :End"}) << QStringList{"amy"};
        QTest::newRow("/WHO without target") << (QStringList{";/WHO", amy, ":srv 315 me * :End"}) << QStringList{"amy"};
        QTest::newRow("/WHO 0") << (QStringList{";/WHO 0", amy, ":srv 315 me * :End"}) << QStringList{"amy"};
        // The answers come one after the other, each ended by its 315.
        QTest::newRow("a bouncer's before the user's")
            << (QStringList{";/WHO #c"} + bouncer.split('|') + QStringList{amy, ":srv 315 me #c :End"}) << QStringList{"amy"};
        QTest::newRow("after the user's") << (QStringList{";/WHO #c", amy, ":srv 315 me #c :End"} + bouncer.split('|'))
                                          << QStringList{"amy"};
        // A WHO the server refused gets no end: it opens no window for the next one's answer.
        QTest::newRow("after a refused WHO")
            << (QStringList{";/WHO #c", ":srv 263 me WHO :Server load is temporarily too heavy"} + bouncer.split('|'))
            << QStringList();
        QTest::newRow("another target") << (QStringList{";/WHO #c", amy, ":srv 315 me #d :End"}) << QStringList();
    }
    void whoAnswersNoOneAskedForOpenNoWindow()
    {
        QFETCH(QStringList, steps);
        QFETCH(QStringList, rows);
        channelWith("#c", "amy");
        for (const QString &step : steps) {
            if (step.startsWith(';'))
                m_form->TMainForm::ProcessCommand(CommandText::Own(step.mid(1).toStdString()));
            else
                feedLine(*m_form, step.toStdString());
        }
        QVERIFY(m_form->Connection.WhoRowsWaiting.empty());
        // Nor are the rows of an answer no one asked for shown as lines.
        QVERIFY(!statusHas("bnc.host") && !statusHas("End of /WHO"));
        if (rows.isEmpty()) {
            QVERIFY(!m_form->Who);
            return;
        }
        QVERIFY(m_form->Who && m_form->Who->isVisible());
        QStringList shown;
        for (int r = 0; r < m_form->Who->RowCount(); ++r)
            shown << toQ(m_form->Who->Model->Cell(r, 0));
        QCOMPARE(shown, rows);
    }

    // ------------------------------------------------------------------ USERHOST and the address fetch
    void userhostChain()
    {
        channelWith("#c", "me @bob amy carol");
        channelWith("#d", "dave amy");
        clearLinesSent(*m_form);
        m_form->Connection.RequestNextUserhost();
        // In list order; the own address came with the own JOIN.
        QCOMPARE(linesSent(*m_form), (Strings{"USERHOST bob "}));
        QCOMPARE(m_form->Connection.PendingUserhost, 1);
        clearLinesSent(*m_form);
        // Every entry of an answer is stored, not only the first.
        feedLine(*m_form, ":srv 302 me :bob*=-~bob@h.bob amy=+amy@h.amy");
        QCOMPARE(hostOf("#c", "bob"), std::string("~bob@h.bob"));
        QCOMPARE(hostOf("#d", "amy"), std::string("amy@h.amy"));
        QCOMPARE(linesSent(*m_form), (Strings{"USERHOST carol "}));
        clearLinesSent(*m_form);
        feedLine(*m_form, ":srv 302 me :carol=+cloak");
        QCOMPARE(hostOf("#c", "carol"), std::string("cloak@cloak"));
        QCOMPARE(linesSent(*m_form), (Strings{"USERHOST dave "}));
        clearLinesSent(*m_form);
        // dave has gone meanwhile: an empty answer, and nobody is asked twice.
        feedLine(*m_form, ":srv 302 me :");
        QVERIFY(linesSent(*m_form).empty());
        QCOMPARE(m_form->Connection.PendingUserhost, 0);
        // An answer nobody asked for keeps the count at 0, so the fetch goes on afterwards.
        feedLine(*m_form, ":srv 302 me :zed=+z@h");
        QCOMPARE(m_form->Connection.PendingUserhost, 0);
        feedLines(*m_form, {":srv 353 me = #d :newbie", ":srv 366 me #d :End of /NAMES list."});
        clearLinesSent(*m_form);
        m_form->Connection.RequestNextUserhost();
        QCOMPARE(linesSent(*m_form), (Strings{"USERHOST newbie "}));
    }

    void userhostFetchKeepsItsPlaceWhileTheListMoves()
    {
        channelWith("#c", "a1 a2 a3 a4 a5");
        clearLinesSent(*m_form);
        m_form->Connection.RequestNextUserhost();
        QCOMPARE(linesSent(*m_form), (Strings{"USERHOST a1 "}));
        // a1 leaves and a2 gets ops (it moves to the top) before the answer comes: the walk goes
        // on after the place of a1, and comes round to a2 at the end.
        feedLines(*m_form, {":a1!u@h PART #c", ":op!o@h MODE #c +o a2"});
        QCOMPARE(nickList(*m_form, "#c"), std::string("@a2 a3 a4 a5"));
        std::vector<std::string> asked;
        for (int i = 0; i < 6; ++i) {
            clearLinesSent(*m_form);
            feedLine(*m_form, ":srv 302 me :");
            for (const std::string &line : linesSent(*m_form))
                asked.push_back(line);
        }
        QCOMPARE(asked, (Strings{"USERHOST a3 ", "USERHOST a4 ", "USERHOST a5 ", "USERHOST a2 "}));
    }

    // Each channel's list keeps whom it asked for: a member who rejoins without an address is a
    // new member and is asked for again, once; a nick asked for in one channel is asked for in
    // another whose list has it without an address.
    void userhostAsksAreKeptPerChannel()
    {
        channelWith("#c", "a1 a2");
        channelWith("#d", "a1");
        clearLinesSent(*m_form);
        m_form->Connection.RequestNextUserhost();
        std::vector<std::string> asked;
        for (int i = 0; i < 5; ++i) {
            for (const std::string &line : linesSent(*m_form))
                asked.push_back(line);
            clearLinesSent(*m_form);
            feedLine(*m_form, ":srv 302 me :");
        }
        QCOMPARE(asked, (Strings{"USERHOST a1 ", "USERHOST a2 ", "USERHOST a1 "}));
        feedLines(*m_form, {":a2!u@h PART #c", ":a2 JOIN #c"});
        QCOMPARE(hostOf("#c", "a2"), std::string("@"));
        feedLine(*m_form, ":srv 302 me :");
        QCOMPARE(linesSent(*m_form), (Strings{"USERHOST a2 "}));
        clearLinesSent(*m_form);
        feedLine(*m_form, ":srv 302 me :");
        QVERIFY(linesSent(*m_form).empty());
    }

    // Members who rejoin without an address, each followed by an empty answer: every answer asks
    // for the one rejoined, without a walk over the channel. The fetch visits each member of the
    // channel once, however many rejoin (a walk per answer would visit n members n times).
    void userhostRejoinsCostDoNotGrowWithTheChannel_data()
    {
        QTest::addColumn<int>("members");
        QTest::newRow("1000") << 1000;
        QTest::newRow("4000") << 4000;
    }
    void userhostRejoinsCostDoNotGrowWithTheChannel()
    {
        QFETCH(int, members);
        const int n = members;
        std::string names;
        for (int i = 0; i < n; ++i)
            names += " m" + std::to_string(i);
        const std::string channel = "#n" + std::to_string(n);
        channelWith(channel, names);
        const TNickListModel *list = findWindow(*m_form, channel)->NickList;
        // Every member's address, in answers to the fetch.
        m_form->Connection.RequestNextUserhost();
        for (int i = 0; i < n; ++i)
            feedLine(*m_form, ":srv 302 me :m" + std::to_string(i) + "=+u@h");
        clearLinesSent(*m_form);
        const unsigned long long walked = list->AddressWalkSteps();
        QVERIFY2(walked <= static_cast<unsigned long long>(n) + 1, qPrintable(QString::number(walked)));
        int asked = 0;
        for (int i = 0; i < n; ++i) {
            const std::string nick = "m" + std::to_string(i);
            feedLines(*m_form, {":" + nick + "!u@h PART " + channel, ":" + nick + " JOIN " + channel,
                                ":srv 302 me :"});
            // The server takes each ask at once: a queue left to fill would drop the probes.
            const Strings sent = linesSent(*m_form);
            asked += static_cast<int>(sent.size());
            QCOMPARE(sent, Strings{"USERHOST " + nick + " "});
            clearLinesSent(*m_form);
        }
        QCOMPARE(asked, n);
        QCOMPARE(list->AddressWalkSteps(), walked);
        feedLine(*m_form, ":me!me@my.host PART " + channel);
        settle();
    }

    // ------------------------------------------------------------------ errors
    void noSuchNickAndServer()
    {
        TMDIChild *bob = m_form->Window("bob");
        QVERIFY(bob);
        QVERIFY(!struckOut("bob"));
        feedLine(*m_form, ":srv 401 me BOB :No such nick/channel");
        QVERIFY(statusHas(m_form->Profile.Lang(Text::NoSuchNick, "BOB")));
        QCOMPARE(lastLineColour(*m_form, "Status"), m_form->Profile.NamedColor("Error"));
        QVERIFY(struckOut("bob"));

        m_form->Window("amy");
        feedLine(*m_form, ":srv 402 me amy :No such server");
        QVERIFY(statusHas(m_form->Profile.Lang(Text::NoSuchServer, "amy")));
        QVERIFY(struckOut("amy"));
        // Neither reply touches a channel window of that name, nor needs a window at all.
        m_form->Window("#c");
        feedLines(*m_form, {":srv 401 me #c :No such nick/channel", ":srv 402 me nowhere :No such server"});
        QVERIFY(!struckOut("#c"));
    }

    // The WHOIS that asks for the idle time names the nick twice: the server looks for a server of
    // that name, and its 402 means that the nick is not on line.
    void whoisOfAnAbsentNick_data()
    {
        QTest::addColumn<bool>("enhanced"); // "EnhancedWhoIs"
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<std::string>("name"); // as the reply gives it
        QTest::newRow("asked twice: 402") << true << QByteArray("WHOIS ghost ghost")
                                         << QByteArray(":srv 402 me GHOST :No such server") << std::string("GHOST");
        QTest::newRow("asked once: 401") << false << QByteArray("WHOIS ghost")
                                        << QByteArray(":srv 401 me ghost :No such nick/channel") << std::string("ghost");
    }
    void whoisOfAnAbsentNick()
    {
        QFETCH(bool, enhanced);
        QFETCH(QByteArray, sent);
        QFETCH(QByteArray, reply);
        QFETCH(std::string, name);
        set("EnhancedWhoIs", enhanced ? "1" : "0");
        m_form->Window("ghost");
        clearLinesSent(*m_form);
        m_form->ProcessCommand("/WHOIS " + CommandText::Literal("ghost"));
        QCOMPARE(linesSent(*m_form), Strings{sent.toStdString()});
        feedLine(*m_form, reply.toStdString());
        QVERIFY(statusHas(m_form->Profile.Lang(Text::NoSuchNick, name)));
        QVERIFY(!statusHas(m_form->Profile.Lang(Text::NoSuchServer, name)));
        QVERIFY(struckOut("ghost"));
        // Answered: a later 402 of that name is a server's again.
        feedLines(*m_form, {":srv 318 me ghost :End of WHOIS list", ":srv 402 me ghost :No such server"});
        QVERIFY(statusHas(m_form->Profile.Lang(Text::NoSuchServer, "ghost")));
        QVERIFY(m_form->Connection.WhoisTwiceNicks.empty());
    }

    void noSuchNickAbortsTheSendsToIt()
    {
        QTemporaryDir files;
        const QString path = files.filePath(QStringLiteral("notes.txt"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("some notes") == 10);
        file.close();
        m_form->TMainForm::ProcessCommand("/DCC SEND bob " + CommandText::Literal(fromQ(path)));
        m_form->TMainForm::ProcessCommand("/DCC SEND amy " + CommandText::Literal(fromQ(path)));
        auto sendsTo = [this](const std::string &nick) {
            int count = 0;
            for (const QPointer<TDccTransfer> &transfer : m_form->Dcc->DccTransfers)
                count += transfer && !transfer->Closing && transfer->Nick == nick;
            return count;
        };
        QCOMPARE(sendsTo("bob"), 1);
        QCOMPARE(sendsTo("amy"), 1);
        feedLine(*m_form, ":srv 401 me Bob :No such nick/channel");
        QCOMPARE(sendsTo("bob"), 0);
        QCOMPARE(sendsTo("amy"), 1);
    }

    // ------------------------------------------------------------------ odd replies
    void oddRepliesChangeNothing_data()
    {
        QTest::addColumn<QByteArray>("line");
        const char *lines[] = {
            ":srv 317 me bob 99999999999999999999 1700000000 :seconds idle",
            ":srv 317 me bob -5 1700000000 :seconds idle",
            ":srv 317 me bob idle 1700000000 :seconds idle",
            ":srv 317 me",
            ":srv 322 me #c many :a topic",
            ":srv 322 me #c -3 :a topic",
            ":srv 322 me #c",
            ":srv 322 me",
            ":srv 322",
            ":srv 311 me bob ~bob",
            ":srv 311 me",
            ":srv 314 me bob",
            ":srv 312 me",
            ":srv 313 me",
            ":srv 319 me",
            ":srv 352 me #c ~bob h1 irc bob",
            ":srv 352",
            ":srv 301 me",
            ":srv 302",
            ":srv 401",
            ":srv 402 me",
            ":srv 604 me",
            ":srv 605",
            ":srv 602 me",
            ":srv 303",
        };
        for (const char *line : lines)
            QTest::newRow(line) << QByteArray(line);
    }
    void oddRepliesChangeNothing()
    {
        QFETCH(QByteArray, line);
        m_form->Window("bob");
        clearLinesSent(*m_form);
        m_form->Connection.PendingUserhost = 0; // the query window asked for its partner's address
        const std::string before = status();
        feedLine(*m_form, line.toStdString());
        QVERIFY(!m_form->Listing);
        QVERIFY(!m_form->Who);
        QVERIFY(!m_form->WhoIsdlg);
        QVERIFY(!m_form->WhoisCapture);
        QVERIFY(linesSent(*m_form).empty());
        QVERIFY(!struckOut("bob"));
        QCOMPARE(m_form->Connection.PendingUserhost, 0);
        QVERIFY(m_form->Connection.NotifyOnline.empty());
        QVERIFY(m_form->Connection.WatchedNicks.empty());
        // At most the line itself is shown (the default display of a reply nobody waits for).
        QVERIFY(status().size() - before.size() < size_t(line.size()) + 40);
    }

    // ------------------------------------------------------------------ notify: ISON
    void isonRepliesAreMergedBeforeAnythingIsAnnounced()
    {
        std::vector<std::string> nicks{"alice", "bob"};
        for (int i = 0; i < 40; ++i)
            nicks.push_back("friend_with_a_long_name_" + std::to_string(i));
        set("NotifyList", "<" + CommaText(nicks) + ">");
        set("NotifyInterval", "30");
        m_form->Connection.NotifyRound();
        QCOMPARE(m_form->Connection.IsonRepliesPending, 3);
        feedLine(*m_form, ":srv 303 me :alice friend_with_a_long_name_3");
        QVERIFY(!statusHas(m_form->Profile.Lang(Text::NotifyOnline, "alice"))); // nothing yet: more replies are due
        feedLine(*m_form, ":srv 303 me :");
        feedLine(*m_form, ":srv 303 me :friend_with_a_long_name_39");
        QVERIFY(statusHas(m_form->Profile.Lang(Text::NotifyOnline, "alice")));
        QVERIFY(statusHas(m_form->Profile.Lang(Text::NotifyOnline, "friend_with_a_long_name_39")));
        QCOMPARE(lastLineColour(*m_form, "Status"), m_form->Profile.NamedColor("Join"));
        QCOMPARE(m_form->Notifybutton->text(), toQ(m_form->Profile.Lang(Text::NotifyButton, "3")));
        QCOMPARE(notifyMenu(), (QStringList{"alice", "friend_with_a_long_name_3", "friend_with_a_long_name_39"}));
        QCOMPARE(m_form->Connection.NotifyTicks, 60);
        QCOMPARE(m_form->Connection.IsonRepliesPending, 0);

        // The next round: alice has gone; the others are still there.
        m_form->Connection.NotifyRound();
        feedLines(*m_form, {":srv 303 me :friend_with_a_long_name_3", ":srv 303 me :",
                            ":srv 303 me :friend_with_a_long_name_39"});
        QVERIFY(statusHas(m_form->Profile.Lang(Text::NotifyOffline, "alice")));
        QCOMPARE(lastLineColour(*m_form, "Status"), m_form->Profile.NamedColor("Quit"));
        QCOMPARE(m_form->Notifybutton->text(), toQ(m_form->Profile.Lang(Text::NotifyButton, "2")));

        // The same again: nothing is shown.
        const std::string before = status();
        m_form->Connection.NotifyRound();
        feedLines(*m_form, {":srv 303 me :friend_with_a_long_name_39", ":srv 303 me :",
                            ":srv 303 me :friend_with_a_long_name_3"});
        QCOMPARE(status(), before);
    }

    void isonReplyNobodyAskedForIsOnlyShown()
    {
        feedLine(*m_form, ":srv 303 me :alice");
        QVERIFY(m_form->Connection.NotifyOnline.empty());
        QVERIFY(!statusHas(m_form->Profile.Lang(Text::NotifyOnline, "alice")));
        QCOMPARE(m_form->Connection.NotifyTicks, 1);
    }

    // A nick taken off the notify list leaves the button and its menu at once, without being
    // announced as gone, whichever way the list was edited; later replies do not bring it back.
    void aNickTakenOffTheNotifyListLeavesTheButton_data()
    {
        QTest::addColumn<bool>("byCommand"); // /UNNOTIFY; else the list edited in the settings
        QTest::newRow("/UNNOTIFY") << true;
        QTest::newRow("the settings edited, seen by the next tick") << false;
    }
    void aNickTakenOffTheNotifyListLeavesTheButton()
    {
        QFETCH(bool, byCommand);
        set("NotifyList", "<alice,bob>");
        set("NotifyInterval", "30");
        m_form->Connection.NotifyRound();
        feedLine(*m_form, ":srv 303 me :alice bob");
        QCOMPARE(notifyMenu(), (QStringList{"alice", "bob"}));
        const auto edit = [&](const std::string &nick, const std::string &list) {
            if (byCommand) {
                m_form->ProcessCommand("/UNNOTIFY " + CommandText::Literal(nick));
            } else {
                set("NotifyList", list);
                m_form->Connection.MaintimerTimer();
            }
        };
        edit("alice", "<bob>");
        QCOMPARE(m_form->Notifybutton->text(), toQ(m_form->Profile.Lang(Text::NotifyButton, "1")));
        QCOMPARE(notifyMenu(), QStringList{"bob"});
        QCOMPARE(online(), Strings{"bob"});
        QVERIFY(!statusHas(m_form->Profile.Lang(Text::NotifyOffline, "alice")));

        // The next round asks for bob alone, and a reply that names alice too counts bob alone.
        clearLinesSent(*m_form);
        m_form->Connection.NotifyRound();
        QCOMPARE(linesSent(*m_form), Strings{"/ISON bob"});
        feedLine(*m_form, ":srv 303 me :alice bob");
        QCOMPARE(online(), Strings{"bob"});
        QCOMPARE(notifyMenu(), QStringList{"bob"});

        // The last one: the button counts nobody, although no round asks any more.
        edit("bob", "<>");
        QCOMPARE(m_form->Notifybutton->text(), toQ(m_form->Profile.Lang(Text::NotifyButton, "0")));
        QVERIFY(notifyMenu().isEmpty());
        QVERIFY(!statusHas(m_form->Profile.Lang(Text::NotifyOffline, "bob")));
    }

    // A 303 naming nicks nobody asked for: only the asked ones count.
    void isonReplyCountsOnlyTheNicksAskedFor()
    {
        set("NotifyList", "<alice>");
        m_form->Connection.NotifyRound();
        std::string reply = ":srv 303 me :";
        for (int i = 0; i < 642; ++i)
            reply += "stranger" + std::to_string(i) + " ";
        feedLine(*m_form, reply + "ALICE");
        QCOMPARE(online(), Strings{"ALICE"});
        QCOMPARE(notifyMenu(), QStringList{"ALICE"});
        QVERIFY(!statusHas(m_form->Profile.Lang(Text::NotifyOnline, "stranger0")));
        QVERIFY(!statusHas(m_form->Profile.Lang(Text::NotifyOnline, "stranger641")));
    }

    void arrivalWhileInactiveBeepsFlashesAndShowsABalloon_data()
    {
        QTest::addColumn<bool>("active");
        QTest::addColumn<bool>("flashNotify");
        QTest::addColumn<bool>("alerts");
        QTest::newRow("inactive, flash on") << false << true << true;
        QTest::newRow("inactive, flash off") << false << false << false;
        QTest::newRow("active, flash on") << true << true << false;
    }
    void arrivalWhileInactiveBeepsFlashesAndShowsABalloon()
    {
        QFETCH(bool, active);
        QFETCH(bool, flashNotify);
        QFETCH(bool, alerts);
        set("FlashNotify", flashNotify ? "1" : "0");
        set("NotifyList", "<alice>");
        m_form->Active = active;
        m_form->TrayVisible = true;
        m_form->Connection.NotifyRound();
        feedLine(*m_form, ":srv 303 me :alice");
        QVERIFY(statusHas(m_form->Profile.Lang(Text::NotifyOnline, "alice")));
        QCOMPARE(m_form->Connection.NewActivity, alerts);
        QCOMPARE(m_beeps.size(), size_t(alerts ? 1 : 0));
        QCOMPARE(m_form->Balloons.size(), size_t(alerts ? 1 : 0));
        if (alerts)
            QCOMPARE(m_form->Balloons[0], std::make_pair(std::string("Notify"), m_form->Profile.Lang(Text::NotifyOnline, "alice")));
    }

    void notifyMenuOpensAQueryWithTheNickAsItIs()
    {
        set("NotifyList", "<weird%%NICKNAME%%>");
        m_form->Connection.NotifyRound();
        feedLine(*m_form, ":srv 303 me :weird%%NICKNAME%%");
        QCOMPARE(notifyMenu(), QStringList{"weird%%NICKNAME%%"});
        m_form->NotifyMenu->actions().at(2)->trigger();
        QVERIFY(findWindow(*m_form, "weird%%NICKNAME%%"));
        QVERIFY(!findWindow(*m_form, "weirdme"));
    }

    // ------------------------------------------------------------------ notify: WATCH
    void watchNumerics()
    {
        set("NotifyList", "<alice>");
        m_form->Window("alice");
        m_form->Window("zed");
        // A notify nick on line: announced, its address stored, its query window plain.
        feedLine(*m_form, ":srv 605 me alice * * 0 :is offline");
        QVERIFY(struckOut("alice"));
        QVERIFY(!statusHas(m_form->Profile.Lang(Text::NotifyOffline, "alice"))); // was not on line: no departure
        feedLine(*m_form, ":srv 600 me alice ~al h.alice 1700000000 :arrived online");
        QVERIFY(statusHas(m_form->Profile.Lang(Text::NotifyOnline, "alice")));
        QVERIFY(!struckOut("alice"));
        QCOMPARE(findWindow(*m_form, "alice")->Host, std::string("h.alice"));
        QCOMPARE(online(), Strings{"alice"});
        QCOMPARE(m_form->Notifybutton->text(), toQ(m_form->Profile.Lang(Text::NotifyButton, "1")));
        // Another nick (a query partner, not on the list): address and button only.
        feedLine(*m_form, ":srv 604 me zed ~z h.zed 1700000000 :is online");
        QCOMPARE(online(), Strings{"alice"});
        QVERIFY(!statusHas(m_form->Profile.Lang(Text::NotifyOnline, "zed")));
        feedLine(*m_form, ":srv 601 me zed ~z h.zed 1700000000 :went offline");
        QVERIFY(struckOut("zed"));
        QVERIFY(!statusHas(m_form->Profile.Lang(Text::NotifyOffline, "zed")));
        feedLine(*m_form, ":srv 601 me ALICE ~al h.alice 1700000000 :went offline");
        QVERIFY(statusHas(m_form->Profile.Lang(Text::NotifyOffline, "alice")));
        QVERIFY(m_form->Connection.NotifyOnline.empty());
        // A nick the client does not watch (no notify nick, no window): nothing is kept of it.
        feedLines(*m_form, {":srv 604 me stranger ~s h.s 1700000000 :is online",
                            ":srv 605 me other * * 0 :is offline"});
        QCOMPARE(watched(), (Strings{"alice", "zed"}));
        // 602 takes a nick off the watched list; one never watched is ignored.
        feedLines(*m_form, {":srv 602 me ZED * * 0 :stopped watching", ":srv 602 me nobody * * 0 :stopped watching"});
        QCOMPARE(watched(), Strings{"alice"});
    }

    // With WATCH, a nick taken off the notify list is no longer watched (unless a query window
    // follows it), and its leaving is no notify departure.
    void aNickTakenOffTheNotifyListIsNoLongerWatched_data()
    {
        QTest::addColumn<bool>("query"); // a query window with the nick is open
        QTest::newRow("no query window") << false;
        QTest::newRow("its query window open") << true;
    }
    void aNickTakenOffTheNotifyListIsNoLongerWatched()
    {
        QFETCH(bool, query);
        m_form->Connection.WatchSupported = true;
        set("NotifyList", "<alice,bob>");
        if (query)
            m_form->Window("alice");
        m_form->Connection.NotifyRound();
        feedLines(*m_form, {":srv 604 me alice ~a h.a 1700000000 :is online", ":srv 604 me bob ~b h.b 1700000000 :is online"});
        QCOMPARE(notifyMenu(), (QStringList{"alice", "bob"}));
        clearLinesSent(*m_form);
        m_form->ProcessCommand("/UNNOTIFY " + CommandText::Literal("alice"));
        QCOMPARE(linesSent(*m_form), query ? Strings{} : Strings{"WATCH -alice "});
        QCOMPARE(watched(), query ? (Strings{"alice", "bob"}) : Strings{"bob"});
        QCOMPARE(notifyMenu(), QStringList{"bob"});
        feedLine(*m_form, ":srv 601 me alice ~a h.a 1700000000 :went offline");
        QVERIFY(!statusHas(m_form->Profile.Lang(Text::NotifyOffline, "alice")));
        QCOMPARE(m_form->Notifybutton->text(), toQ(m_form->Profile.Lang(Text::NotifyButton, "1")));
        QCOMPARE(struckOut("alice"), query);
    }

    // A WATCH reply costs the same however many notify nicks are on line (N against 4N): the
    // replies read the same settings, the notify list is not read again for each reply, and a
    // reply looks its nick up in the online set instead of comparing it with every nick on line
    // (growth_bench times it).
    void watchRepliesCostTheSameWithManyNicksOnLine()
    {
        m_form->Connection.WatchSupported = true;
        constexpr int replies = 3000;
        bool quiet = true; // nobody came or went
        std::map<int, unsigned long long> compared; // nicks compared, by the number on line
        const auto burst = [&](int onLine) -> unsigned long long {
            std::vector<std::string> nicks;
            for (int i = 0; i < onLine; ++i)
                nicks.push_back("friend" + std::to_string(i));
            set("NotifyList", "<" + CommaText(nicks) + ">");
            m_form->Connection.NotifyOnline = TServerConnection::NickSet(nicks.begin(), nicks.end());
            // The nick that sorts last: a scan that stops at its match still meets every other.
            const std::string last = *m_form->Connection.NotifyOnline.rbegin();
            const unsigned long long lookups = m_form->Settings->Lookups();
            const qsizetype statusLines = windowLines(*m_form, "Status").size();
            const unsigned long long comparisons = FoldedComparisons;
            for (int i = 0; i < replies; ++i)
                feedLine(*m_form, i % 2 ? ":srv 605 me nobody" + std::to_string(i) + " * * 0 :is offline"
                                        : ":srv 604 me " + last + " ~u h.example 1700000000 :is online");
            compared[onLine] = FoldedComparisons - comparisons;
            quiet = quiet && windowLines(*m_form, "Status").size() == statusLines
                    && m_form->Connection.NotifyOnline.size() == size_t(onLine);
            return m_form->Settings->Lookups() - lookups;
        };
        const unsigned long long few = burst(150), many = burst(600);
        QVERIFY(quiet);
        QCOMPARE(many, few);
        QVERIFY2(few < 1500, qPrintable(QStringLiteral("%1 settings read for 3000 replies").arg(few)));
        // Four times the nicks on line make each of a reply's few look-ups a couple of tree
        // levels deeper; comparing with every nick on line would add 450 a reply.
        QVERIFY2(compared[600] <= compared[150] + replies * 16,
                 qPrintable(QStringLiteral("%1 nicks compared with 150 on line, %2 with 600")
                                .arg(compared[150]).arg(compared[600])));
    }

    void watchFloodNobodyAskedFor()
    {
        set("NotifyList", "<alice>");
        m_form->Connection.WatchSupported = true;
        // Each nick sorts before the last: a sorted list that shifts its entries pays the most
        // (growth_bench times it); none of them is kept, so a reply late in the flood compares
        // as many nicks as one early in it.
        constexpr int flood = 60000;
        unsigned long long compared[2] = {}; // nicks compared in each half of the flood
        for (int i = flood; i > 0; --i) {
            const unsigned long long before = FoldedComparisons;
            feedLine(*m_form, ":srv " + std::string(i % 2 ? "604" : "605") + " me n" + std::to_string(100000 + i) +
                                  " ~u h.example 1700000000 :is online");
            compared[i <= flood / 2] += FoldedComparisons - before;
        }
        QCOMPARE(compared[1], compared[0]);
        QVERIFY(m_form->Connection.WatchedNicks.empty());
        QVERIFY(m_form->Connection.NotifyOnline.empty());
        // The notify nick still goes out with the next round, and its replies are kept.
        m_form->Connection.NotifyRound();
        QCOMPARE(linesSent(*m_form).back(), std::string("/WATCH +alice"));
        feedLine(*m_form, ":srv 604 me alice ~al h.alice 1700000000 :is online");
        QCOMPARE(watched(), Strings{"alice"});
        QCOMPARE(online(), Strings{"alice"});
    }
};

QTEST_MAIN(TestQueryReplies)
#include "test_queryreplies.moc"
