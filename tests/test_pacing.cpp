// The queries the client makes on its own (a new channel's modes, the list-mode fetch, the
// members' addresses) never stand in bulk ahead of what the user types: only a few are out
// unanswered at a time. Which server lines end a query; a scripted bouncer that forwards one line
// a second and joins the client to 36 channels; and ZNC in front of ngircd, as a user meets it.
#include "chat/childwin.h"
#include "chat/nicklist.h"
#include "server/outstandingqueries.h"
#include "server/serverline.h"
#include "support/fakeserver.h"
#include "support/ircsession.h"
#include "support/irctestclient.h"
#include "support/logonfailure.h"
#include "support/ngircdserver.h"
#include "support/testhome.h"
#include "support/zncserver.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QtTest>
#include <map>
#include <memory>

namespace {
const std::vector<std::string> kListModes{"b=367,368", "e=348,349", "I=346,347"};
constexpr int kChannels = 36;

std::string channelName(int i)
{
    return "#ch" + std::to_string(i);
}

// The end of a long text, for a failure's message.
std::string tail(const std::string &text)
{
    return text.size() > 6000 ? text.substr(text.size() - 6000) : text;
}

// The channel windows that have fetched their list modes and know the address of their member
// "op" + number.
int channelsSettled(IrcSession &session)
{
    int settled = 0;
    for (int i = 0; i < kChannels; ++i) {
        TMDIChild *window = session.window(channelName(i));
        if (!window || !window->Channel().ListModesSynced)
            continue;
        const TNickRecord *member = NickListFind(window->NickList, "op" + std::to_string(i));
        settled += member && !member->Host.empty() ? 1 : 0;
    }
    return settled;
}

// A bouncer that takes the client's lines at once but forwards them one at a time, each
// `interval` after the last, and answers the client's queries as the server would once forwarded.
// PONG lines are taken at once (the tests' markers).
class SlowBouncer : public QObject
{
public:
    FakeServer server;
    QElapsedTimer clock;
    std::map<QByteArray, qint64> forwardedAt; // line: ms on clock when forwarded
    QList<QByteArray> forwarded;
    int mostQueriesWaiting = 0;

    explicit SlowBouncer(int interval)
    {
        m_pace.setInterval(interval);
        QObject::connect(&m_pace, &QTimer::timeout, this, [this] { forwardOne(); });
        server.setLineHandler([this](int, const QByteArray &line) {
            if (!m_pacing || line.startsWith("PONG"))
                return;
            m_waiting << line;
            int queries = 0;
            for (const QByteArray &waiting : m_waiting)
                queries += waiting.startsWith("MODE ") || waiting.startsWith("USERHOST ") ? 1 : 0;
            mostQueriesWaiting = std::max(mostQueriesWaiting, queries);
        });
    }
    void startPacing()
    {
        m_pacing = true;
        clock.start();
        m_pace.start();
    }
    void setInterval(int ms) { m_pace.setInterval(ms); }
    // A PING through the bouncer, answered by the client directly: every line the client sent
    // before its PONG has arrived once it is back.
    bool roundTrip()
    {
        const QByteArray token = "mark" + QByteArray::number(++m_marks);
        server.send("PING :" + token + "\r\n");
        return server.waitForLine("PONG " + token);
    }

private:
    void forwardOne()
    {
        if (m_waiting.isEmpty())
            return;
        const QByteArray line = m_waiting.takeFirst();
        forwarded << line;
        forwardedAt.emplace(line, clock.elapsed());
        const QList<QByteArray> words = line.split(' ');
        QByteArray answer;
        if (words[0] == "MODE" && words.size() == 2 && words[1].startsWith('#'))
            answer = ":srv 324 tova " + words[1] + " +nt";
        else if (words[0] == "MODE" && words.size() == 3 && words[2] == "+b")
            answer = ":srv 368 tova " + words[1] + " :End of Channel Ban List";
        else if (words[0] == "MODE" && words.size() == 3 && words[2] == "+e")
            answer = ":srv 349 tova " + words[1] + " :End of Channel Exception List";
        else if (words[0] == "MODE" && words.size() == 3 && words[2] == "+I")
            answer = ":srv 347 tova " + words[1] + " :End of Channel Invite List";
        else if (words[0] == "USERHOST" && words.size() > 1)
            answer = ":srv 302 tova :" + words[1] + "=+" + words[1] + "@host.example";
        if (!answer.isEmpty())
            server.send(answer + "\r\n");
    }
    QTimer m_pace;
    QList<QByteArray> m_waiting;
    bool m_pacing = false;
    int m_marks = 0;
};
} // namespace

class TestPacing : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestHome> m_home;

private Q_SLOTS:
    void initTestCase()
    {
        m_home = std::make_unique<TestHome>();
        // A missing server program is a failure, not a reason to skip.
        QVERIFY2(NgircdServer::available(), "ngircd is not installed (Debian package ngircd)");
        QVERIFY2(ZncServer::available(), "znc is not installed (Debian package znc)");
    }

    // Which server line ends which query out: the answers in the order they come, after the
    // queries were sent in the order given. A line that ends a query also ends the ones sent
    // before it (a server answers in order).
    void answersEndQueries_data()
    {
        QTest::addColumn<QStringList>("sent");
        QTest::addColumn<QStringList>("answers");
        QTest::addColumn<int>("left"); // queries still out afterwards
        QTest::newRow("channel modes") << QStringList{"MODE #a"} << QStringList{":srv 324 me #A +nt"} << 0;
        QTest::newRow("modes of another channel") << QStringList{"MODE #a"} << QStringList{":srv 324 me #b +nt"} << 1;
        QTest::newRow("a list's end") << QStringList{"MODE #a +e"} << QStringList{":srv 349 me #a :End"} << 0;
        QTest::newRow("another list's end") << QStringList{"MODE #a +e"} << QStringList{":srv 368 me #a :End"} << 1;
        QTest::newRow("a list entry is no end") << QStringList{"MODE #a +b"} << QStringList{":srv 367 me #a m!*@*"} << 1;
        QTest::newRow("list refused") << QStringList{"MODE #a +e"} << QStringList{":srv 482 me #a :Not op"} << 0;
        QTest::newRow("unknown list letter") << QStringList{"MODE #a +I"} << QStringList{":srv 472 me I :unknown"} << 0;
        QTest::newRow("another unknown letter") << QStringList{"MODE #a +I"} << QStringList{":srv 472 me e :unknown"} << 1;
        QTest::newRow("address") << QStringList{"USERHOST bob "} << QStringList{":srv 302 me :"} << 0;
        QTest::newRow("names and topic") << QStringList{"NAMES #a", "TOPIC #a"}
                                         << QStringList{":srv 366 me #a :End", ":srv 331 me #a :No topic"} << 0;
        QTest::newRow("own user modes") << QStringList{"mode me"} << QStringList{":srv 221 me +i"} << 0;
        QTest::newRow("a later answer ends the earlier ones")
            << QStringList{"MODE #a", "MODE #b +b", "USERHOST c "} << QStringList{":srv 368 me #b :End"} << 1;
        QTest::newRow("messages end nothing")
            << QStringList{"MODE #a"} << QStringList{":n!u@h PRIVMSG #a :324", ":srv NOTICE me :#a"} << 1;
    }
    void answersEndQueries()
    {
        QFETCH(QStringList, sent);
        QFETCH(QStringList, answers);
        QFETCH(int, left);
        OutstandingQueries out;
        for (const QString &line : sent)
            out.Sent(line.toStdString(), kListModes, "#&");
        for (const QString &line : answers)
            out.Answer(ParseServerLine(line.toStdString()));
        QCOMPARE(int(out.size()), left);
    }

    // An answer that never comes holds its place only for a while; a query whose answer cannot
    // be told apart only for a tick or two.
    void overdueAnswersCountAsCome()
    {
        OutstandingQueries out;
        out.Sent("MODE #a", kListModes, "#&");
        out.Sent("WHOIS bob", kListModes, "#&");
        QVERIFY(!out.Tick());
        QVERIFY(out.Tick());
        QCOMPARE(out.size(), size_t(1));
        for (int tick = 2; tick < OutstandingQueries::AnswerTicks - 1; ++tick)
            QVERIFY(!out.Tick());
        QVERIFY(out.Tick());
        QVERIFY(out.empty());
    }

    // A bouncer that forwards one line a second joins the client to 36 channels: a few queries go
    // out at a time, a line typed 3 s after the login reaches it within a few seconds, and every
    // channel's queries are still answered.
    void slowBouncer()
    {
        SlowBouncer bouncer(1000);
        QVERIFY(bouncer.server.start());
        IrcSession session;
        session.writeDirectProfile("Test", bouncer.server.portText(), "tova");
        QVERIFY(session.registerWith(bouncer.server, "Test"));
        bouncer.server.send(":srv 001 tova :Welcome\r\n:srv 005 tova CHANMODES=beI,k,l,imnpst :are supported\r\n"
                            ":srv 376 tova :End of /MOTD command.\r\n");
        QVERIFY(QTest::qWaitFor([&] { return session->Connection.Registered; }, 5000));
        session->Maintimer->start();
        bouncer.startPacing();
        QByteArray joins;
        for (int i = 0; i < kChannels; ++i) {
            const QByteArray channel = QByteArray::fromStdString(channelName(i));
            joins += ":tova!tova@bouncer.example JOIN " + channel + "\r\n:srv 353 tova = " + channel + " :tova @op"
                     + QByteArray::number(i) + "\r\n:srv 366 tova " + channel + " :End of /NAMES list.\r\n";
        }
        bouncer.server.send(joins);
        QVERIFY(QTest::qWaitFor([&] { return session.window(channelName(kChannels - 1)) != nullptr; }, 5000));
        QVERIFY(bouncer.roundTrip());
        const auto modeQueries = [&] {
            const QList<QByteArray> lines = bouncer.server.lines();
            return std::count_if(lines.begin(), lines.end(), [](const QByteArray &line) { return line.startsWith("MODE #"); });
        };
        QCOMPARE(modeQueries(), qsizetype(OutstandingQueries::MaxOut));

        QVERIFY(QTest::qWaitFor([&] { return bouncer.clock.elapsed() >= 3000; }, 5000));
        const QByteArray typed = "PRIVMSG #ch1 :typed after the login";
        session->ProcessCommand("/MSG #ch1 typed after the login");
        const qint64 typedAt = bouncer.clock.elapsed();
        QVERIFY2(QTest::qWaitFor([&] { return bouncer.forwardedAt.count(typed) > 0; }, 60000),
                 bouncer.forwarded.join('|').constData());
        const qint64 took = bouncer.forwardedAt[typed] - typedAt;
        qInfo("the typed line took %lld ms", static_cast<long long>(took));
        QVERIFY2(took <= 5000, (QByteArray::number(took) + " ms: " + bouncer.forwarded.join('|')).constData());
        QVERIFY2(bouncer.mostQueriesWaiting <= int(OutstandingQueries::MaxOut), QByteArray::number(bouncer.mostQueriesWaiting));

        // The rest at a quicker pace: every channel's modes, lists and members' addresses.
        bouncer.setInterval(10);
        QVERIFY2(QTest::qWaitFor([&] { return channelsSettled(session) == kChannels; }, 30000),
                 QByteArray::number(channelsSettled(session)));
        for (int i = 0; i < kChannels; ++i) {
            const QByteArray channel = QByteArray::fromStdString(channelName(i));
            for (const QByteArray &query : {"MODE " + channel, "MODE " + channel + " +b", "MODE " + channel + " +e",
                                            "MODE " + channel + " +I"})
                QVERIFY2(bouncer.forwarded.count(query) == 1, query.constData());
        }
    }

    // As a user meets it: ZNC, with its default flood control, in front of ngircd, in 36 channels.
    // A line typed right after the attach reaches the channel within seconds, and the channels'
    // queries go on.
    void throughZnc()
    {
        NgircdServer irc;
        LogOnFailure ircLog(irc);
        QString error;
        QVERIFY2(irc.start({}, &error), qPrintable(error));
        // A member of the first and the last channel, who reads what the user types.
        IrcTestClient reader("reader");
        QVERIFY(reader.login(irc.port()));
        QVERIFY(reader.join(channelName(0)));
        QVERIFY(reader.join(channelName(kChannels - 1)));

        ZncConfig config;
        config.serverPort = irc.port();
        for (int i = 0; i < kChannels; ++i)
            config.channels.push_back(channelName(i));
        ZncServer znc;
        LogOnFailure zncLog(znc);
        QVERIFY2(znc.start(config, &error), qPrintable(error));
        // ZNC joins its channels on its own once it is connected, and asks for each one's modes
        // at its own pace (a line every two seconds after a burst). A client of its own marks the
        // end of that: its line reaches the reader once ZNC has sent everything before it.
        QVERIFY(reader.waitForLine(allOf({startsWith(":tova!"), hasCommand("JOIN"), contains(channelName(kChannels - 1))}), 30000));
        {
            IrcTestClient earlier("tova");
            QVERIFY(earlier.login(znc.port(), znc.password(), 10000));
            earlier.privmsg(channelName(0), "settled");
            QVERIFY(reader.waitForLine(contains("PRIVMSG " + channelName(0) + " :settled"), 150000));
            earlier.quit();
            QVERIFY(earlier.waitForDisconnected());
        }

        IrcSession session;
        session.writeDirectProfile("Test", znc.portText(), "tova", {{"Password", znc.password()}, {"Debugging", "1"}}, {"Debugging"});
        QVERIFY(session.login("Test", 20000));
        session->Maintimer->start(); // as in use
        QVERIFY(QTest::qWaitFor([&] { return session.window(channelName(kChannels - 1)) != nullptr; }, 20000));

        QElapsedTimer clock;
        clock.start();
        reader.mark();
        session->ProcessCommand("/MSG " + CommandText::Literal(channelName(0)) + " typed after the attach");
        QVERIFY2(reader.waitForLine(contains("PRIVMSG " + channelName(0) + " :typed after the attach"), 90000),
                 tail(session.statusText()).c_str());
        qInfo("the typed line took %lld ms", static_cast<long long>(clock.elapsed()));
        QVERIFY2(clock.elapsed() <= 10000, QByteArray::number(clock.elapsed()) + " ms");

        // The queries go on meanwhile, at the bouncer's pace: the first channel's modes came and
        // the fetch of its lists has begun (all of them take minutes at a line every two seconds).
        QVERIFY(QTest::qWaitFor(
            [&] {
                const ChannelState &state = session.window(channelName(0))->Channel();
                return state.ListModesSynced || state.ListModeFetchLetter != 0;
            },
            30000));
    }
};

QTEST_MAIN(TestPacing)
#include "test_pacing.moc"
