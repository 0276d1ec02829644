// Chat logs: the exact file after windows open and close with and without time stamps, the lines
// on disk while the window is still open (a killed program keeps them), the tail shown when a
// window opens, file names made from hostile window and profile names, and a folder that cannot
// be written.
#include "app/mainform.h"
#include "chat/chatlog.h"
#include "chat/chatview.h"
#include "chat/childwin.h"
#include "dcc/dccchatsession.h"
#include "dcc/dccservice.h"
#include "platform/sound.h"
#include "shared/texts.h"
#include "support/recordingmainform.h"
#include "support/testhome.h"
#include "support/windowtext.h"
#include "support/wire.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>
#include <sys/resource.h>
#include <unistd.h>

class TestChatLog : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestHome> m_home;
    std::unique_ptr<QTemporaryDir> m_logs;
    std::unique_ptr<RecordingMainForm> m_form;

    void set(const std::string &key, const std::string &value)
    {
        m_form->Settings->WriteString(m_form->Profile.Name, key, value);
    }
    QString logFile(const QString &name) const { return m_logs->path() + "/Net/" + name; }
    static QByteArray read(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    static void write(const QString &path, const QByteArray &bytes)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    // The file with its clocks written as "T": time stamps in front of lines, and what follows
    // "Session started: " and "Session closed: ".
    static QByteArray normalised(QByteArray bytes)
    {
        QString text = QString::fromUtf8(bytes);
        text.replace(QRegularExpression(QStringLiteral("(?m)^\\d\\d:\\d\\d ")), QStringLiteral("T "));
        text.replace(QRegularExpression(QStringLiteral("Session (started|closed): [^\\r\\n]*")),
                     QStringLiteral("Session \\1: T"));
        return text.toUtf8();
    }
    void closeWindow(const std::string &name)
    {
        TMDIChild *w = findWindow(*m_form, name);
        QVERIFY(w);
        QVERIFY(w->CloseWindow());
        QTRY_VERIFY(!findWindow(*m_form, name));
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_home = std::make_unique<TestHome>();
        SetSoundPlayer([](const std::string &) { return true; });
    }
    void init()
    {
        m_logs = std::make_unique<QTemporaryDir>();
        m_form = std::make_unique<RecordingMainForm>();
        m_form->Profile.Name = "Net";
        m_form->Settings->WriteString("Global", "LogDir", "<" + m_logs->path().toStdString() + ">");
        set("Logging", "1");
        set("TimeStamps", "0");
        set("PreloadLog", "0");
        m_form->Window("Status");
    }
    void cleanup() { m_form.reset(); }

    // ------------------------------------------------------------------ writing
    void openAndCloseCyclesWriteTheseLines_data()
    {
        QTest::addColumn<bool>("stamps");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("without time stamps")
            << false
            << QByteArray("first\nsecond\n\nSession closed: T\n"
                          "Session started: T\n\nthird\n\nSession closed: T\n");
        QTest::newRow("with time stamps")
            << true
            << QByteArray("T first\nT second\nT \nT Session closed: T\n"
                          "T Session started: T\nT \nT third\nT \nT Session closed: T\n");
    }
    void openAndCloseCyclesWriteTheseLines()
    {
        QFETCH(bool, stamps);
        QFETCH(QByteArray, expected);
        set("TimeStamps", stamps ? "1" : "0");
        TMDIChild *w = m_form->Window("#a");
        w->AddLine("first", clBlack, true, true);
        w->AddLine("second", clBlack, true, true);
        closeWindow("#a");
        // Without a preload there is no open stamp; with one, the tail comes back (not written
        // again) and the open stamp is written with the new lines.
        set("PreloadLog", "100000");
        w = m_form->Window("#a");
        QCOMPARE(w->PreloadedLines, 4);
        w->AddLine("third", clBlack, true, true);
        closeWindow("#a");
        QCOMPARE(normalised(read(logFile("#a.txt"))), expected);
    }

    void linesReachTheFileWhileTheWindowIsOpen()
    {
        TMDIChild *w = m_form->Window("bob");
        w->AddLine("hello \x02" "bold\x02", clBlack, false, false);
        w->AddLine("see www.example.org", clBlack, false, false);
        // One turn of the event loop later the lines are in the file, as the view shows them:
        // a program killed now keeps them.
        QTRY_COMPARE(read(logFile("bob.txt")), QByteArray("hello bold\nsee www.example.org\n"));
    }

    void onlyLoggedKindsAndSettingsWrite()
    {
        m_form->ShowStatus("a status line", clBlack);
        set("Logging", "0");
        m_form->Window("#quiet")->AddLine("not logged", clBlack, true, true);
        closeWindow("#quiet");
        QCoreApplication::processEvents();
        QVERIFY(!QFileInfo::exists(logFile("Status.txt")));
        QVERIFY(!QFileInfo::exists(logFile("#quiet.txt")));
    }

    // Logging switched on in the middle of a session: the log holds what the window shows, each
    // line once. Steps: "on" and "off" switch logging as the options dialog does, "close" closes
    // the window, anything else is a line shown.
    void loggingSwitchedOnTakesWhatTheWindowShows_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QByteArray>("before"); // the log file before the window opens
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QByteArray>("expected");
        const QByteArray closed = "\nSession closed: T\n";
        QTest::newRow("channel") << "#a" << QByteArray() << QStringList{"first", "second", "on", "third", "close"}
                                 << "first\nsecond\nthird\n" + closed;
        QTest::newRow("query closed after the switch")
            << "bob" << QByteArray() << QStringList{"hi", "there", "on", "close"} << "hi\nthere\n" + closed;
        QTest::newRow("preloaded lines are not written again")
            << "#a" << QByteArray("old\n") << QStringList{"first", "on", "second", "close"}
            << "old\nSession started: T\n\nfirst\nsecond\n" + closed;
        QTest::newRow("off and on again")
            << "#a" << QByteArray() << QStringList{"on", "a", "off", "b", "on", "c", "off", "on", "close"}
            << "a\nb\nc\n" + closed;
        QTest::newRow("written when logging comes on")
            << "#a" << QByteArray() << QStringList{"a", "on", "off", "b", "close"} << QByteArray("a\n");
    }
    void loggingSwitchedOnTakesWhatTheWindowShows()
    {
        QFETCH(QString, window);
        QFETCH(QByteArray, before);
        QFETCH(QStringList, steps);
        QFETCH(QByteArray, expected);
        const std::string name = window.toStdString();
        if (!before.isEmpty()) {
            write(logFile(window + ".txt"), before);
            set("PreloadLog", "100000");
        }
        set("Logging", "0");
        TMDIChild *w = m_form->Window(name);
        for (const QString &step : steps) {
            if (step == QLatin1String("on") || step == QLatin1String("off")) {
                set("Logging", step == QLatin1String("on") ? "1" : "0");
                m_form->ApplySettingsToAll();
            } else if (step == QLatin1String("close")) {
                closeWindow(name);
            } else {
                w->AddLine(step.toStdString(), clBlack, true, true);
            }
        }
        QTRY_COMPARE(normalised(read(logFile(window + ".txt"))), expected);
    }

    // A log that begins when logging is switched on gets the session stamp first, as the log of a
    // window opened with logging on does (where the profile preloads logs), dated by its first
    // line. Steps: a time, then "open", "on" (logging on), "preload" (PreloadLog and logging on
    // at once, as the options dialog stores them), "close", or a line shown. In the expected
    // lines, "started" and "closed" stand for the stamps with the time in front of them.
    void aLogBegunMidSessionStartsWithItsStamp_data()
    {
        QTest::addColumn<int>("preload"); // PreloadLog when the window opens
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("preload stored with logging")
            << 0 << QStringList{"09:00 open", "10:00 first", "10:30 preload", "10:31 second", "10:45 close"}
            << QStringList{"10:00 started", "10:00 ", "10:00 first", "10:31 second", "10:45 ", "10:45 closed"};
        QTest::newRow("stamp of the opening not taken")
            << 1024 << QStringList{"09:00 open", "10:00 first", "10:30 on", "10:31 second", "10:45 close"}
            << QStringList{"10:00 started", "10:00 ", "10:00 first", "10:31 second", "10:45 ", "10:45 closed"};
        QTest::newRow("switched on before any line")
            << 1024 << QStringList{"09:00 open", "10:30 on", "10:31 first", "10:45 close"}
            << QStringList{"10:31 started", "10:31 ", "10:31 first", "10:45 ", "10:45 closed"};
        QTest::newRow("begun once")
            << 1024 << QStringList{"09:00 open", "10:00 on", "10:01 first", "10:02 off", "10:03 second", "10:04 on",
                                   "10:45 close"}
            << QStringList{"10:01 started", "10:01 ", "10:01 first", "10:03 second", "10:45 ", "10:45 closed"};
    }
    void aLogBegunMidSessionStartsWithItsStamp()
    {
        QFETCH(int, preload);
        QFETCH(QStringList, steps);
        QFETCH(QStringList, expected);
        const QDate day(2026, 3, 14);
        QDateTime clock;
        const auto savedNow = TMDIChild::Now;
        TMDIChild::Now = [&clock] { return clock; };
        auto restore = qScopeGuard([savedNow] { TMDIChild::Now = savedNow; });
        set("TimeStamps", "1");
        set("Logging", "0");
        set("PreloadLog", std::to_string(preload));
        TMDIChild *w = nullptr;
        for (const QString &step : steps) {
            clock = QDateTime(day, QTime::fromString(step.left(5), QStringLiteral("hh:mm")));
            const QString action = step.mid(6);
            if (action == QLatin1String("open")) {
                w = m_form->Window("#a");
            } else if (action == QLatin1String("on") || action == QLatin1String("off")
                       || action == QLatin1String("preload")) {
                if (action == QLatin1String("preload"))
                    set("PreloadLog", "1024");
                set("Logging", action == QLatin1String("off") ? "0" : "1");
                m_form->ApplySettingsToAll();
            } else if (action == QLatin1String("close")) {
                closeWindow("#a");
            } else {
                w->AddLine(action.toStdString(), clBlack, true, true);
            }
        }
        const QLocale locale = QLocale::system();
        QByteArray file;
        for (const QString &line : expected) {
            const QTime time = QTime::fromString(line.left(5), QStringLiteral("hh:mm"));
            const std::string date = locale.toString(day, QLocale::ShortFormat).toStdString();
            const std::string at = locale.toString(time, QLocale::ShortFormat).toStdString();
            std::string text = line.mid(6).toStdString();
            if (text == "started")
                text = m_form->Profile.Lang(Text::SessionStarted, date, at);
            else if (text == "closed")
                text = m_form->Profile.Lang(Text::SessionClosed, date, at);
            file += line.left(6).toUtf8() + QByteArray::fromStdString(text) + "\n";
        }
        QCOMPARE(read(logFile("#a.txt")), file);
    }

    // A query whose partner takes the name of another open query moves its lines there: logging
    // switched on afterwards writes them once, to the log of the window that shows them.
    void movedLinesAreLoggedWhereTheyAreShown()
    {
        set("Logging", "0");
        m_form->Connection.CurrentNick = "me";
        m_form->Window("amy")->AddLine("amy's line", clBlack, true, true);
        m_form->Window("bob")->AddLine("bob's line", clBlack, true, true);
        feedLine(*m_form, ":bob!b@h.example NICK amy");
        QTRY_VERIFY(!findWindow(*m_form, "bob"));
        set("Logging", "1");
        m_form->ApplySettingsToAll();
        closeWindow("amy");
        const QByteArray renamed = QByteArray::fromStdString(m_form->Profile.Lang(Text::NickChanged, "bob", "amy"));
        QTRY_COMPARE(normalised(read(logFile("amy.txt"))),
                     "amy's line\nbob's line\n" + renamed + "\n\nSession closed: T\n");
        QVERIFY(!QFileInfo::exists(logFile("bob.txt")));
    }

    // Of the lines shown while logging was off, the log takes those the view still holds.
    void linesTheViewDroppedAreNotLogged()
    {
        set("Logging", "0");
        TMDIChild *w = m_form->Window("#flood");
        const int lines = int(TChatView::MaxKeptLines) + 1;
        for (int i = 0; i < lines; ++i)
            w->AddLine(std::to_string(i), clBlack, true, true);
        const int kept = w->TextView->LineCount();
        QVERIFY(kept < lines);
        set("Logging", "1");
        m_form->ApplySettingsToAll();
        closeWindow("#flood");
        const QList<QByteArray> logged = read(logFile("#flood.txt")).split('\n');
        QCOMPARE(logged.size(), kept + 3); // the close stamp's two lines, and "" after the last LF
        QCOMPARE(logged.front(), QByteArray::number(lines - kept));
        QCOMPARE(logged[kept - 1], QByteArray::number(lines - 1));
    }

    void aLastLineWithoutLineFeedIsEndedFirst()
    {
        write(logFile("#a.txt"), "old\r\nunfinished");
        TMDIChild *w = m_form->Window("#a");
        w->AddLine("new", clBlack, true, true);
        closeWindow("#a");
        QCOMPARE(normalised(read(logFile("#a.txt"))),
                 QByteArray("old\r\nunfinished\nnew\n\nSession closed: T\n"));
    }

    // ------------------------------------------------------------------ file names
    void namesStayInsideTheLogFolder_data()
    {
        QTest::addColumn<QString>("profile");
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("file"); // relative to the log folder
        QTest::newRow("channel") << "Net" << "#a" << "Net/#a.txt";
        QTest::newRow("slashes and stars") << "Net" << "#a/../../b*" << "Net/#a_.._.._b_.txt";
        QTest::newRow("dcc chat") << "Net" << "!bob" << "Net/!bob.txt";
        QTest::newRow("profile climbing out") << "../.." << "#a" << ".._../#a.txt";
    }
    void namesStayInsideTheLogFolder()
    {
        QFETCH(QString, profile);
        QFETCH(QString, window);
        QFETCH(QString, file);
        m_form->Profile.Name = profile.toStdString();
        set("Logging", "1");
        set("TimeStamps", "0");
        TMDIChild *w = m_form->Window(window.toStdString());
        QVERIFY(w);
        QCOMPARE(QString::fromStdString(w->LogPath()), m_logs->path() + "/" + file);
        w->AddLine("x", clBlack, true, true);
        QTRY_COMPARE(read(m_logs->path() + "/" + file), QByteArray("x\n"));
    }

    void anUnwritableFolderIsReportedOnce()
    {
        write(m_logs->path() + "/Net", "a file where the folder should be");
        TMDIChild *w = m_form->Window("#a");
        w->AddLine("one", clBlack, true, true);
        QCoreApplication::processEvents();
        w->AddLine("two", clBlack, true, true);
        closeWindow("#a");
        const std::string status = windowText(*m_form, "Status");
        const std::string message = m_form->Profile.Lang(Text::CannotWriteFile, logFile("#a.txt").toStdString());
        QVERIFY(status.find(message) != std::string::npos);
        // Once, and not again at the close (with or without the path).
        const std::string any = m_form->Profile.Lang(Text::CannotWriteFile, "");
        QCOMPARE(status.find(any), status.rfind(any));
    }

    // A log that could not open is opened at a later write, with the lines that waited.
    void aLogThatCouldNotOpenIsTriedAgain_data()
    {
        QTest::addColumn<bool>("descriptors"); // no descriptors left, or a file where the folder goes
        QTest::newRow("no descriptors left") << true;
        QTest::newRow("folder blocked") << false;
    }
    void aLogThatCouldNotOpenIsTriedAgain()
    {
        QFETCH(bool, descriptors);
        if (descriptors) {
            // The same events once before, while descriptors are left (the sanitizer's check of
            // an object of a type it meets for the first time needs one).
            m_form->Window("dave")->AddLine("warm", clBlack, true, true);
            QCoreApplication::processEvents();
            QCoreApplication::processEvents();
        }
        TMDIChild *w = m_form->Window("carol");
        rlimit saved{};
        QVERIFY(getrlimit(RLIMIT_NOFILE, &saved) == 0);
        if (descriptors) {
            // The lowest free descriptor becomes the limit: the next open fails.
            const int lowest = ::dup(0);
            QVERIFY(lowest >= 0);
            ::close(lowest);
            rlimit none = saved;
            none.rlim_cur = rlim_t(lowest);
            QVERIFY(setrlimit(RLIMIT_NOFILE, &none) == 0);
        } else {
            write(m_logs->path() + "/Net", "a file where the folder should be");
        }
        w->AddLine("one", clBlack, true, true);
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        if (descriptors)
            QVERIFY(setrlimit(RLIMIT_NOFILE, &saved) == 0);
        else
            QVERIFY(QFile::remove(m_logs->path() + "/Net"));
        QVERIFY(!QFileInfo::exists(logFile("carol.txt")));
        w->AddLine("two", clBlack, true, true);
        QTRY_COMPARE(read(logFile("carol.txt")), QByteArray("one\ntwo\n"));
        closeWindow("carol");
        QCOMPARE(normalised(read(logFile("carol.txt"))), QByteArray("one\ntwo\n\nSession closed: T\n"));
        const std::string status = windowText(*m_form, "Status");
        const std::string failed = m_form->Profile.Lang(Text::CannotWriteFile, logFile("carol.txt").toStdString());
        QVERIFY(status.find(failed) != std::string::npos);
        QCOMPARE(status.find(failed), status.rfind(failed));
    }

    // ------------------------------------------------------------------ the tail
    void theTailIsShown_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("preload");
        QTest::addColumn<QStringList>("shown");
        QByteArray big;
        for (int i = 0; i < 100; ++i)
            big += "line number " + QByteArray::number(i).rightJustified(3, '0') + " of the log file\r\n";
        QTest::newRow("whole file") << QByteArray("a\nb\n") << 1024 << QStringList{"a", "b"};
        QTest::newRow("lines ended by CR LF") << QByteArray("a\r\nb\r\n") << 1024 << QStringList{"a", "b"};
        QTest::newRow("last line without LF") << QByteArray("a\nb") << 1024 << QStringList{"a"};
        // 100 lines of 31 bytes: the last 100 bytes start inside line 96, which is dropped.
        QTest::newRow("tail of a longer file") << big << 100
                                               << QStringList{"line number 097 of the log file",
                                                              "line number 098 of the log file",
                                                              "line number 099 of the log file"};
        QTest::newRow("no preload") << QByteArray("a\r\n") << 0 << QStringList{};
    }
    void theTailIsShown()
    {
        QFETCH(QByteArray, file);
        QFETCH(int, preload);
        QFETCH(QStringList, shown);
        write(logFile("#t.txt"), file);
        set("PreloadLog", std::to_string(preload));
        TMDIChild *w = m_form->Window("#t");
        QCOMPARE(w->PreloadedLines, int(shown.size()));
        const QStringList lines = windowLines(*m_form, "#t");
        if (preload == 0) {
            QVERIFY(lines.isEmpty() || !lines[0].startsWith(QLatin1String("Session started")));
            return;
        }
        QCOMPARE(lines.mid(0, shown.size()), shown);
        QVERIFY(lines.value(shown.size()).startsWith(QLatin1String("Session started: ")));
    }

    void aHugePreloadReadsOnlyTheBound()
    {
        const QByteArray line(99, 'x');
        QByteArray file;
        const long long lines = 2 * ChatLog::TailBound / 100;
        file.reserve(lines * 101);
        for (long long i = 0; i < lines; ++i)
            file += line + "\r\n";
        write(logFile("#big.txt"), file);
        const std::vector<std::string> tail = ChatLog::TailLines(logFile("#big.txt").toStdString(), 2000000000);
        QVERIFY(!tail.empty());
        QVERIFY(tail.size() <= size_t(ChatLog::TailBound / 101 + 1));
        QCOMPARE(QByteArray::fromStdString(tail.front()), line);
    }

    // A window shows the whole tail that PreloadLog asks for, more lines and more bytes than a
    // window kept for a session alone, and keeps it while the session's lines come: every kind of
    // window alike, a DCC chat too (its lines come from the chat's session).
    void aPreloadStaysWholeBesideTheSession_data()
    {
        QTest::addColumn<QByteArray>("window");
        QTest::addColumn<int>("length");   // of each line of the log
        QTest::addColumn<int>("lines");    // of the log
        QTest::addColumn<int>("preload");  // PreloadLog; 0: the whole file
        QTest::addColumn<int>("arriving"); // lines of the session after the preload
        const int lines = int(TChatView::MaxKeptLines) + int(TChatView::MaxKeptLines) / 2;
        const int longLines = int(TChatView::MaxKeptBytes) / 1000 + 1000;
        const int mostBytes = 16 * 1024 * 1024;
        for (const char *window : {"#t", "bob", "!bob"}) {
            QTest::addRow("%s: more lines than a view kept", window) << QByteArray(window) << 20 << lines << 0 << 100;
            QTest::addRow("%s: more bytes than a view kept", window)
                << QByteArray(window) << 1000 << longLines << mostBytes << 4000;
        }
        QTest::newRow("!bob: more lines than a DCC chat kept") << QByteArray("!bob") << 20 << 3000 << 0 << 7000;
    }
    void aPreloadStaysWholeBesideTheSession()
    {
        QFETCH(QByteArray, window);
        QFETCH(int, length);
        QFETCH(int, lines);
        QFETCH(int, preload);
        QFETCH(int, arriving);
        set("Logging", "0");
        auto logLine = [length](int i) {
            QByteArray line = "log " + QByteArray::number(i) + " ";
            return line + QByteArray(length - line.size(), 'x');
        };
        QByteArray file;
        file.reserve(qsizetype(lines) * (length + 2));
        for (int i = 0; i < lines; ++i)
            file += logLine(i) + "\r\n";
        write(logFile(QString::fromLatin1(window) + ".txt"), file);
        set("PreloadLog", std::to_string(preload ? preload : file.size()));
        // The tail starts after the first line end past the size asked for.
        const int first = preload && preload < file.size() ? int((file.size() - preload) / (length + 2)) + 1 : 0;

        TMDIChild *w = m_form->Window(window.toStdString());
        const bool dcc = w->Kind() == wkDccChat;
        if (dcc)
            w->BeginDccChat(*m_form->Dcc, "bob");
        std::vector<DccChatLine> batch;
        for (int i = 0; i < arriving; ++i) {
            std::string text = "session " + std::to_string(i) + " ";
            text.resize(std::max<size_t>(text.size(), size_t(length)), 'y');
            if (!dcc) {
                w->AddLine(text, clBlack, false, false);
                continue;
            }
            batch.push_back({text, false});
            if (batch.size() == 100 || i == arriving - 1) {
                Q_EMIT w->DccChat->LinesReceived(batch);
                batch.clear();
            }
        }

        const TChatView &view = *w->TextView;
        QCOMPARE(w->PreloadedLines, lines - first);
        QCOMPARE(view.LineText(0), QString::fromLatin1(logLine(first)));
        QCOMPARE(view.LineText(lines - first - 1), QString::fromLatin1(logLine(lines - 1)));
        QVERIFY(view.LineText(lines - first).startsWith(QLatin1String("Session started: ")));
        QVERIFY(view.LineText(view.LineCount() - 1).contains(QStringLiteral("session %1 ").arg(arriving - 1)));
        QVERIFY(view.LineText(view.LineCount() - arriving).contains(QLatin1String("session 0 ")));
    }
};

QTEST_MAIN(TestChatLog)
#include "test_chatlog.moc"
