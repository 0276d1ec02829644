#pragma once
// The lines that wait to be sent to the server (without CR LF), in two classes: the user's own
// lines (typed text, commands, the perform list) in the order they were queued, then the automatic
// ones that the client sends on its own in reply to a server or peer (CTCP answers, probes). Own
// lines go ahead of every automatic line, so an automatic line leaves only when no own line waits.
// Bytes are counted as the lines go on the wire (each with CR LF), so bounds cost nothing to test.
#include <cstddef>
#include <deque>
#include <initializer_list>
#include <string>

class SendQueueLines
{
public:
    using const_iterator = std::deque<std::string>::const_iterator;

    SendQueueLines() = default;
    // Own lines, oldest first.
    SendQueueLines(std::initializer_list<std::string> own) { *this = own; }
    SendQueueLines &operator=(std::initializer_list<std::string> own);

    // An own line: after the other own lines, ahead of every automatic one.
    void push_back(std::string line);
    // An automatic line: after everything.
    void PushAutomatic(std::string line);
    // The line that leaves next, and its removal.
    const std::string &front() const { return m_lines.front(); }
    void pop_front();
    void clear();

    bool empty() const { return m_lines.empty(); }
    size_t size() const { return m_lines.size(); }
    const_iterator begin() const { return m_lines.begin(); }
    const_iterator end() const { return m_lines.end(); }

    size_t Bytes() const { return m_ownBytes + m_automaticBytes; }
    size_t OwnBytes() const { return m_ownBytes; }
    size_t AutomaticCount() const { return m_automatic; }

    // What a line costs on the wire: its bytes and CR LF.
    static size_t WireBytes(const std::string &line) { return line.size() + 2; }

private:
    std::deque<std::string> m_lines; // own lines, then the last m_automatic lines
    size_t m_automatic = 0;
    size_t m_ownBytes = 0, m_automaticBytes = 0;
};
