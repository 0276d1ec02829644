#include "chat/chatlog.h"

#include "shared/textcodec.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace {

// A batch grows to this size before it is written without waiting for the end of the turn.
constexpr size_t BatchBytes = 64 * 1024;

} // namespace

ChatLog::ChatLog(std::string path, QObject *parent)
    : QObject(parent)
    , m_path(std::move(path))
{
    m_batch.setSingleShot(true);
    m_batch.setInterval(0);
    connect(&m_batch, &QTimer::timeout, this, [this] {
        std::string error;
        if (!Flush(error) && OnError)
            OnError(error);
    });
}

ChatLog::~ChatLog()
{
    std::string ignored;
    Flush(ignored);
}

void ChatLog::Append(const std::string &line)
{
    if (m_failed)
        return;
    m_pending += line;
    m_pending += "\r\n";
    if (m_pending.size() >= BatchBytes) {
        std::string error;
        if (!Flush(error) && OnError)
            OnError(error);
    } else if (!m_batch.isActive()) {
        m_batch.start();
    }
}

bool ChatLog::open(std::string &error)
{
    const QString path = toQ(m_path);
    const QFileInfo info(path);
    if (!QDir().mkpath(info.absolutePath())) {
        error = m_path;
        return false;
    }
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::ReadWrite | QIODevice::Append)) {
        error = m_path;
        return false;
    }
    // New lines start on a line of their own, even after a log whose last line lacks its LF.
    if (file->size() > 0) {
        char last = 0;
        if (!file->seek(file->size() - 1) || file->read(&last, 1) != 1) {
            error = m_path;
            return false;
        }
        if (last != '\n')
            m_pending.insert(0, "\r\n");
    }
    m_file = std::move(file);
    return true;
}

bool ChatLog::Flush(std::string &error)
{
    m_batch.stop();
    if (m_failed || m_pending.empty())
        return !m_failed;
    if (!m_file && !open(error)) {
        m_failed = true;
        m_pending.clear();
        return false;
    }
    const qint64 size = static_cast<qint64>(m_pending.size());
    if (m_file->write(m_pending.data(), size) != size || !m_file->flush()) {
        error = m_path;
        m_failed = true;
        m_pending.clear();
        m_file.reset();
        return false;
    }
    m_pending.clear();
    return true;
}

std::vector<std::string> ChatLog::TailLines(const std::string &path, long long maxBytes)
{
    std::vector<std::string> lines;
    QFile file(toQ(path));
    if (maxBytes <= 0 || !file.open(QIODevice::ReadOnly))
        return lines;
    const long long wanted = std::min(maxBytes, TailBound);
    const long long size = file.size();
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
