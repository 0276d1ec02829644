/*
 * Keeps a flag string beside the text, one byte per byte: 0 for the user's own, 1 for literal.
 * Every edit (mid, erase, insert, +=) applies the same positions to both strings, so they stay the
 * same length. ownAt, allOwn and findOwn see only own bytes. CutCommandToken relies on them to
 * split parameters, so literal bytes are never delimiters.
 */
#include "commands/commandtext.h"

#include "shared/ascii.h"

#include <algorithm>

// A null pointer becomes empty own text.
CommandText::CommandText(const char *ownText) : CommandText(Own(ownText ? ownText : ""))
{
}

CommandText CommandText::Own(const std::string &text)
{
    CommandText result;
    result.m_text = text;
    result.m_literal.assign(text.size(), 0);
    return result;
}

CommandText CommandText::Literal(const std::string &value)
{
    CommandText result;
    result.m_text = value;
    result.m_literal.assign(value.size(), 1);
    return result;
}

CommandText CommandText::Quoted(const std::string &value)
{
    // The quote marks convert through the implicit constructor, so they are own text around
    // literal bytes.
    return "\"" + Literal(value) + "\"";
}

bool CommandText::allOwn(size_t pos, size_t length) const
{
    // Positions past the end count as own; a zero length is true.
    for (size_t i = pos; i < m_literal.size() && i - pos < length; ++i)
        if (m_literal[i] != 0)
            return false;
    return true;
}

size_t CommandText::findOwn(const std::string &pattern, size_t from, bool ignoreCase) const
{
    if (pattern.empty() || pattern.size() > m_text.size())
        return std::string::npos;
    for (size_t pos = from; pos + pattern.size() <= m_text.size(); ++pos) {
        size_t i = 0;
        for (; i < pattern.size(); ++i) {
            const char c = m_text[pos + i];
            // Any literal byte inside the window rejects this start position.
            if (m_literal[pos + i] != 0)
                break;
            if (ignoreCase ? UpperCase(c) != UpperCase(pattern[i]) : c != pattern[i])
                break;
        }
        if (i == pattern.size())
            return pos;
    }
    return std::string::npos;
}

CommandText CommandText::mid(size_t pos, size_t length) const
{
    CommandText result;
    // A start at or past the end gives empty text instead of letting substr throw.
    if (pos >= m_text.size())
        return result;
    result.m_text = m_text.substr(pos, length);
    result.m_literal = m_literal.substr(pos, length);
    return result;
}

void CommandText::erase(size_t pos, size_t length)
{
    if (pos >= m_text.size())
        return;
    m_text.erase(pos, length);
    m_literal.erase(pos, length);
}

void CommandText::insert(size_t pos, const CommandText &other)
{
    // The position is clamped to the end, so insert never throws.
    pos = std::min(pos, m_text.size());
    m_text.insert(pos, other.m_text);
    m_literal.insert(pos, other.m_literal);
}

void CommandText::clear()
{
    m_text.clear();
    m_literal.clear();
}

CommandText &CommandText::operator+=(const CommandText &other)
{
    m_text += other.m_text;
    m_literal += other.m_literal;
    return *this;
}

CommandText CutCommandToken(CommandText &rest)
{
    size_t start = 0;
    while (rest.ownAt(start, ' '))
        ++start;
    rest.erase(0, start);

    // Removes the closing quote of a quoted token: the last byte, when it is the user's own.
    auto dropClosing = [](CommandText &token) {
        if (!token.empty() && !token.isLiteral(token.size() - 1))
            token.erase(token.size() - 1, 1);
    };

    CommandText token;
    if (rest.ownAt(0, ':')) {
        token = rest.mid(1);
        rest.clear();
    } else if (rest.findOwn(" ") == std::string::npos) {
        token = rest;
        rest.clear();
        if (token.ownAt(0, '"')) {
            token.erase(0, 1);
            dropClosing(token);
        }
    } else if (rest.ownAt(0, '"')) {
        // Example: own text `"a b" c` gives close 4 and length 5. The blank at 5 is erased too,
        // leaving rest "c", and the token `"a b"` loses both quotes to become "a b".
        const size_t close = rest.findOwn("\"", 1);
        const size_t length = close == std::string::npos ? 1 : close + 1;
        token = rest.mid(0, length);
        // The byte after the closing quote (the delimiter) goes with the token, unless it is data.
        rest.erase(0, rest.isLiteral(length) ? length : length + 1);
        token.erase(0, 1);
        dropClosing(token);
    } else {
        // Example: "abc def" gives pos 3, token "abc" and rest "def".
        const size_t pos = rest.findOwn(" ");
        token = rest.mid(0, pos);
        rest.erase(0, pos + 1);
    }
    // Only own trailing blanks are trimmed; literal blanks stay part of the value.
    size_t end = token.size();
    while (end > 0 && token.ownAt(end - 1, ' '))
        --end;
    token.erase(end);
    return token;
}
