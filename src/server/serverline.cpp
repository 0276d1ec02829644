/*
 * Turns raw IRC server text into parsed lines and frames the received byte stream into those
 * lines. ParseServerLine strips a leading ":", takes the prefix and command with CutServerWord,
 * splits the prefix with SplitServerPrefix, and fills Args by calling CutServerParam until only
 * blanks remain. ArgsFrom cuts the kept Params copy again to recover raw text. For ReceiveBuffer,
 * the caller reads into Space(), announces the byte count with Commit, then calls TakeLine until
 * it returns false. A full buffer with no LF sets m_skipping, and Commit then discards bytes up to
 * the next LF.
 */
#include "server/serverline.h"

#include <algorithm>
#include <cstring>

namespace {
void DropTrailingBlanks(std::string &s)
{
    const size_t end = s.find_last_not_of(' ');
    // When the text is all blanks, find gives npos and the erase from 0 empties it.
    s.erase(end == std::string::npos ? 0 : end + 1);
}

void SkipLeadingBlanks(std::string &text)
{
    const size_t start = text.find_first_not_of(' ');
    // All-blank text is erased completely.
    text.erase(0, start == std::string::npos ? text.size() : start);
}
} // namespace

std::string CutServerParam(std::string &text)
{
    SkipLeadingBlanks(text);
    std::string param;
    if (!text.empty() && text[0] == ':') {
        param = text.substr(1);
        text.clear();
    } else {
        const size_t blank = text.find(' ');
        param = text.substr(0, blank);
        // "a b" gives param "a" and leaves text "b". With no blank, the whole text is used up.
        text.erase(0, blank == std::string::npos ? text.size() : blank + 1);
    }
    // Only a ":" parameter can end in blanks here, so ":hi  " yields "hi".
    DropTrailingBlanks(param);
    return param;
}

std::string CutServerWord(std::string &text)
{
    SkipLeadingBlanks(text);
    const size_t blank = text.find(' ');
    std::string word = text.substr(0, blank);
    text.erase(0, blank == std::string::npos ? text.size() : blank + 1);
    return word;
}

ServerPrefix SplitServerPrefix(const std::string &prefix)
{
    ServerPrefix parts;
    const size_t bang = prefix.find('!');
    if (bang == std::string::npos) {
        parts.Nick = prefix;
        return parts;
    }
    parts.Nick = prefix.substr(0, bang);
    // The search starts after the "!", so only an "@" in the user part counts. "n!u@::1" gives
    // host "::1".
    const size_t at = prefix.find('@', bang + 1);
    if (at == std::string::npos) {
        parts.User = prefix.substr(bang + 1);
        return parts;
    }
    parts.User = prefix.substr(bang + 1, at - bang - 1);
    parts.Host = prefix.substr(at + 1);
    return parts;
}

ServerLine ParseServerLine(const std::string &line)
{
    ServerLine parsed;
    parsed.Line = line;
    std::string rest = line;
    if (!rest.empty() && rest[0] == ':') {
        rest.erase(0, 1);
        parsed.Prefix = CutServerWord(rest);
        parsed.Sender = SplitServerPrefix(parsed.Prefix);
    }
    parsed.Command = CutServerWord(rest);
    parsed.Params = rest;
    // Blank-only leftovers add nothing, but a lone ":" still adds an empty argument.
    while (rest.find_first_not_of(' ') != std::string::npos)
        parsed.Args.push_back(CutServerParam(rest));
    return parsed;
}

const std::string &ServerLine::Arg(size_t i) const
{
    // A static empty string keeps the returned reference valid after the call.
    static const std::string none;
    return i < Args.size() ? Args[i] : none;
}

std::string ServerLine::ArgsFrom(size_t i) const
{
    std::string rest = Params;
    // Each cut removes exactly one parameter from the raw copy. With Params "#c :hi there" and
    // i=1, the result is ":hi there".
    for (size_t skipped = 0; skipped < i && rest.find_first_not_of(' ') != std::string::npos; ++skipped)
        CutServerParam(rest);
    return rest;
}

std::string ServerLine::JoinArgs(size_t i) const
{
    std::string text;
    for (size_t k = i; k < Args.size(); ++k) {
        if (k > i)
            text += ' ';
        text += Args[k];
    }
    return text;
}

void SplitCtcp(std::string text, std::string &word, std::string &args)
{
    // The first byte is dropped unchecked, while the closing byte 1 is dropped only if present.
    text.erase(0, 1);
    if (!text.empty() && text.back() == '\x01')
        text.pop_back();
    const size_t start = text.find_first_not_of(' ');
    if (start == std::string::npos) {
        word.clear();
        args.clear();
        return;
    }
    const size_t end = text.find(' ', start);
    word = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    args = end == std::string::npos ? std::string() : text.substr(end + 1);
}

bool IsBlankServerLine(const std::string &line)
{
    // An empty line also counts as blank.
    return std::all_of(line.begin(), line.end(), [](char c) { return static_cast<unsigned char>(c) <= ' '; });
}

void ReceiveBuffer::Commit(int count)
{
    if (count <= 0)
        return;
    count = std::min(count, Room());
    if (!m_skipping) {
        m_length += count;
        return;
    }
    // Still inside a line that did not fit: its bytes go up to and with its LF.
    char *start = Space();
    const char *lf = static_cast<const char *>(std::memchr(start, '\n', static_cast<size_t>(count)));
    if (!lf)
        return;
    m_skipping = false;
    // If count is 10 and the LF is at offset 3, the 6 bytes after the LF move to the start.
    const int kept = count - static_cast<int>(lf - start) - 1;
    std::memmove(start, lf + 1, static_cast<size_t>(kept));
    m_length += kept;
}

bool ReceiveBuffer::TakeLine(std::string &line)
{
    const char *lf = static_cast<const char *>(std::memchr(m_bytes.data(), '\n', static_cast<size_t>(m_length)));
    if (!lf) {
        // 2047 bytes are held with no LF, so reading could never complete this line.
        if (m_length >= Size - 1) {
            // Full without a line end: the line cannot be held, so it is skipped up to its LF.
            m_length = 0;
            m_skipping = true;
        }
        return false;
    }
    const int end = static_cast<int>(lf - m_bytes.data());
    // A NUL cuts the returned text, but the buffer still advances past the LF.
    const char *nul = static_cast<const char *>(std::memchr(m_bytes.data(), '\0', static_cast<size_t>(end)));
    const int textEnd = nul ? static_cast<int>(nul - m_bytes.data()) : end;
    line.assign(m_bytes.data(), static_cast<size_t>(textEnd));
    const int rest = m_length - end - 1;
    std::memmove(m_bytes.data(), lf + 1, static_cast<size_t>(rest));
    m_length = rest;

    size_t stop = line.size();
    while (stop > 0 && line[stop - 1] == '\r')
        --stop;
    size_t start = 0;
    while (start < stop && line[start] == '\r')
        ++start;
    line = line.substr(start, stop - start);
    return true;
}

void ReceiveBuffer::Clear()
{
    m_length = 0;
    // Resetting the skip flag stops a new connection from discarding its first line.
    m_skipping = false;
}
