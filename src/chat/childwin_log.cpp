// Chat logs of a window: the end of the log file shown when the window opens, the window's lines
// appended to the file as they are shown, and the close stamp when it closes.
#include "chat/chatlog.h"
#include "chat/chatview.h"
#include "chat/childwin.h"
#include "server/serverwindows.h"
#include "shared/paths.h"
#include "shared/profilesettings.h"
#include "shared/textcodec.h"
#include "shared/texts.h"

#include <QDateTime>
#include <QLocale>
#include <algorithm>

namespace {

// The date and the time as the system writes them, for the open and close stamps.
std::pair<std::string, std::string> StampOf(const QDateTime &at)
{
    const QLocale locale = QLocale::system();
    return {fromQ(locale.toString(at.date(), QLocale::ShortFormat)),
            fromQ(locale.toString(at.time(), QLocale::ShortFormat))};
}

} // namespace

std::function<QDateTime()> TMDIChild::Now = [] { return QDateTime::currentDateTime(); };

std::string TMDIChild::LogPathOf(const ProfileSettings &profile, const std::string &name)
{
    return MakeFilePath(profile.ProfileFolder("LogDir"), name + ".txt");
}

std::string TMDIChild::LogPath() const
{
    return LogPathOf(m_profile, WindowName);
}

bool TMDIChild::LogsLines() const
{
    return !m_logEnded && Tag >= wkChannel && Tag <= wkDccChat && m_profile.ProfileBool("Logging");
}

ChatLog &TMDIChild::OpenLog()
{
    const std::string path = LogPath();
    if (!m_log || m_log->path() != path) {
        // A new file (first line, or the window or the profile has a new name).
        m_log = std::make_unique<ChatLog>(path);
        m_log->OnError = [&ui = m_ui, &profile = m_profile](const std::string &file) {
            ui.ShowStatus(profile.Lang(Text::CannotWriteFile, file), profile.NamedColor("Error"));
        };
    }
    return *m_log;
}

ChatLog &TMDIChild::StartLog(const QDateTime &firstLine)
{
    ChatLog &log = OpenLog();
    if (m_logStarted)
        return log;
    m_logStarted = true;
    const QTime at = firstLine.time();
    if (m_profile.ProfileInteger("PreloadLog") != 0)
        for (const std::string &line : SessionStamp(m_profile, firstLine))
            log.Append(LineAsShown(m_profile, line, false, &at));
    return log;
}

void TMDIChild::LogLine(const std::string &shown)
{
    if (m_logEnded || PreloadingLog)
        return;
    if (!LogsLines()) {
        // The line is about to be shown: it and the unlogged lines before it.
        TrimUnlogged();
        if (m_unloggedLines == 0)
            m_unloggedSince = Now();
        ++m_unloggedLines;
        return;
    }
    LogShownLines();
    (m_logStarted ? OpenLog() : StartLog(Now())).Append(shown);
}

void TMDIChild::TrimUnlogged()
{
    const int kept = std::min(m_unloggedLines, TextView->LineCount());
    const int gone = m_unloggedLines - kept;
    m_unloggedLines = kept;
    if (gone == 0)
        return;
    for (auto &[begin, end] : m_notToLog) {
        begin = std::max(begin - gone, 0);
        end = std::max(end - gone, 0);
    }
    std::erase_if(m_notToLog, [](const std::pair<int, int> &stretch) { return stretch.first == stretch.second; });
}

void TMDIChild::NoteLineNotToLog()
{
    TrimUnlogged();
    if (m_unloggedLines == 0)
        return; // nothing before it waits
    if (!m_notToLog.empty() && m_notToLog.back().second == m_unloggedLines)
        ++m_notToLog.back().second;
    else
        m_notToLog.emplace_back(m_unloggedLines, m_unloggedLines + 1);
    ++m_unloggedLines;
}

void TMDIChild::LogShownLines()
{
    if (m_unloggedLines == 0 || !LogsLines())
        return;
    TrimUnlogged();
    const int lines = TextView->LineCount();
    const int first = lines - m_unloggedLines;
    const std::vector<std::pair<int, int>> notToLog = std::move(m_notToLog);
    m_notToLog.clear();
    m_unloggedLines = 0;
    ChatLog *log = nullptr;
    auto stretch = notToLog.begin();
    for (int offset = 0; offset < lines - first; ++offset) {
        while (stretch != notToLog.end() && stretch->second <= offset)
            ++stretch;
        if (stretch != notToLog.end() && offset >= stretch->first)
            continue;
        if (!log)
            log = &StartLog(m_unloggedSince);
        log->Append(TextView->LineBytes(first + offset));
    }
}

void TMDIChild::LoadLogTail(long long logEnd, bool stamp)
{
    const int bytes = m_profile.ProfileInteger("PreloadLog");
    PreloadingLog = true;
    PreloadedLines = 0;
    {
        UpdateGuard update(this);
        for (const std::string &line : ChatLog::TailLines(LogPath(), bytes, logEnd)) {
            AddLine(line, m_profile.NamedColor("System"), true, true);
            ++PreloadedLines;
        }
    }
    PreloadingLog = false;
    if (!stamp)
        return;
    for (const std::string &line : SessionStamp(m_profile, Now()))
        AddLine(line, m_profile.NamedColor("System"), true, true);
}

void TMDIChild::OpenLogSession(long long logEnd, bool stamp, bool logged)
{
    m_logStarted = logged || LogsLines();
    if (m_profile.ProfileInteger("PreloadLog") != 0)
        LoadLogTail(logEnd, stamp);
    // Not logging: the stamp just shown is not the log's. The log gets its own when it begins,
    // dated by its first line.
    if (!m_logStarted) {
        m_unloggedLines = 0;
        m_notToLog.clear();
    }
}

std::vector<std::string> TMDIChild::SessionStamp(const ProfileSettings &profile, const QDateTime &at)
{
    const auto [date, time] = StampOf(at);
    return {profile.Lang(Text::SessionStarted, date, time), std::string()};
}

void TMDIChild::AppendLog()
{
    const auto [date, time] = StampOf(Now());
    AddLine("", m_profile.NamedColor("System"), true, true);
    AddLine(m_profile.Lang(Text::SessionClosed, date, time), m_profile.NamedColor("System"), true, true);
    // The stamp is the log's last line: a line shown while the window goes is not logged.
    m_logEnded = true;
    if (!m_log)
        return;
    m_log->Flush();
    m_log.reset();
}
