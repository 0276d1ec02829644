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
    // Queues one line (CR LF is added). Nothing is queued after a failure.
    void Append(const std::string &line);
    // Writes what waits. The first write creates the folder and the file when missing, and ends
    // a last line that lacks its LF. false (with error set) when that fails; the log then stays
    // closed for the rest of the window's life.
    bool Flush(std::string &error);
    bool Failed() const { return m_failed; }

    // Reports a failed batch written from the timer: the handler shows it to the user.
    std::function<void(const std::string &error)> OnError;

    // The last bytes of a log file, at most maxBytes of them (and never more than a bound of a few
    // megabytes): its complete lines, CR dropped. When the file is longer than that, reading
    // starts after the first LF of the tail (the partial line is dropped); a last line without its
    // LF is left out. A missing or unreadable file gives no lines.
    static std::vector<std::string> TailLines(const std::string &path, long long maxBytes);
    static constexpr long long TailBound = 4 * 1024 * 1024;

private:
    bool open(std::string &error);

    std::string m_path;
    std::string m_pending;
    std::unique_ptr<QFile> m_file;
    QTimer m_batch;
    bool m_failed = false;
};
