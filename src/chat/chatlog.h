#pragma once
// The log file of one chat window. Lines are appended as the window shows them and written out in
// batches (at the end of the event-loop turn that added them, or sooner when many are waiting),
// so a program that is killed loses at most the lines of the turn it died in.
#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QFile;

class ChatLog : public QObject
{
    Q_OBJECT

public:
    explicit ChatLog(std::string path, QObject *parent = nullptr);
    ~ChatLog() override;

    const std::string &path() const { return m_path; }
    // Queues one line (LF is added).
    void Append(const std::string &line);
    // Writes what waits. The first write creates the folder and the file when missing, and ends
    // a last line that lacks its LF. A failure is reported through OnError once, until a write
    // succeeds again; the lines stay queued (up to a bound) and the next write opens the file
    // anew, so a log that could not open (no descriptors left, the folder blocked) recovers.
    // Returns whether everything is written.
    bool Flush();
    bool Failed() const { return m_failing; }

    // Shows a failed write to the user, with the file's path.
    std::function<void(const std::string &path)> OnError;

    // The last bytes of a log file, at most maxBytes of them (and never more than TailBound): its
    // complete lines, CR dropped. When the file is longer than that, reading starts after the
    // first LF of the tail (the partial line is dropped); a last line without its LF is left out.
    // A missing or unreadable file gives no lines. With end (0 or more), the file is read as if it
    // ended there.
    static std::vector<std::string> TailLines(const std::string &path, long long maxBytes, long long end = -1);
    // The most "PreloadLog" can ask for.
    static constexpr long long TailBound = 16 * 1024 * 1024;

private:
    bool open();
    bool write(bool report);

    std::string m_path;
    std::string m_pending;
    std::unique_ptr<QFile> m_file;
    QTimer m_batch;
    bool m_failing = false; // the last write failed (and was reported)
};
