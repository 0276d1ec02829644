#include "chat/chatlog.h"

#include "shared/textcodec.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace {

// A batch grows to this size before it is written without waiting for the end of the turn.
constexpr size_t BatchBytes = 64 * 1024;
// Lines that could not be written wait for the next try up to this size; beyond it they are lost.
constexpr size_t KeptBytes = 1024 * 1024;

} // namespace

ChatLog::ChatLog(std::string path, QObject *parent)
    : QObject(parent)
    , m_path(std::move(path))
{
    m_batch.setSingleShot(true);
    m_batch.setInterval(0);
    connect(&m_batch, &QTimer::timeout, this, [this] { write(true); });
}

ChatLog::~ChatLog()
{
    write(false);
}

void ChatLog::Append(const std::string &line)
{
    m_pending += line;
    m_pending += '\n';
    // While the file cannot be written, the next try waits for the end of the turn.
    if (!m_failing && m_pending.size() >= BatchBytes)
        write(true);
    else if (!m_batch.isActive())
        m_batch.start();
}

bool ChatLog::open()
{
    const QString path = toQ(m_path);
    const QFileInfo info(path);
    if (!QDir().mkpath(info.absolutePath()))
        return false;
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::ReadWrite | QIODevice::Append))
        return false;
    // New lines start on a line of their own, even after a log whose last line lacks its LF.
    if (file->size() > 0) {
        char last = 0;
        if (!file->seek(file->size() - 1) || file->read(&last, 1) != 1)
            return false;
        if (last != '\n')
            m_pending.insert(m_pending.begin(), '\n');
    }
    m_file = std::move(file);
    return true;
}

bool ChatLog::Flush()
{
    return write(true);
}

bool ChatLog::write(bool report)
{
    m_batch.stop();
    if (m_pending.empty())
        return true;
    bool written = false;
    if (m_file || open()) {
        const qint64 size = static_cast<qint64>(m_pending.size());
        written = m_file->write(m_pending.data(), size) == size && m_file->flush();
        // What reached the file is unknown: the next try starts on a new line of a new handle.
        if (!written)
            m_file.reset();
    }
    if (written) {
        m_pending.clear();
        m_failing = false;
        return true;
    }
    if (!m_failing && report && OnError)
        OnError(m_path);
    m_failing = true;
    // The lines wait for the next try, as many as the bound keeps.
    if (m_pending.size() > KeptBytes)
        m_pending.clear();
    return false;
}

std::vector<std::string> ChatLog::TailLines(const std::string &path, long long maxBytes, long long end)
{
    std::vector<std::string> lines;
    QFile file(toQ(path));
    if (maxBytes <= 0 || !file.open(QIODevice::ReadOnly))
        return lines;
    const long long wanted = std::min(maxBytes, TailBound);
    const long long size = end >= 0 ? std::min<long long>(end, file.size()) : file.size();
    const bool partial = wanted < size;
    if (partial && !file.seek(size - wanted))
        return lines;
    const QByteArray bytes = file.read(partial ? wanted : size);
    qsizetype at = 0;
    if (partial) {
        const qsizetype lf = bytes.indexOf('\n');
        if (lf < 0)
            return lines;
        at = lf + 1;
    }
    std::string line;
    for (; at < bytes.size(); ++at) {
        const char c = bytes[at];
        if (c == '\r')
            continue;
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    return lines;
}
