#pragma once
// Command text that knows which of its bytes are the user's own and which are literal values.
//
// The user's own text (typed lines, aliases, the perform list, settings values) is command syntax:
// the interpreter splits it at ";;", expands its "%%NAME%%" variables, decodes its "\001", cuts it
// into parameters at blanks, double quotes and a leading ":", and a leading "/" makes it a command.
// A literal value (a channel name, nick, mask, topic, CTCP argument, file name or connection-file
// value that came from a server, a peer or a file) is data: none of that ever happens inside it.
// It reaches the server as the same bytes, and it never ends a parameter in its middle.
//
// Build command text with literal values like this (a string literal of the program is its own
// text; a byte string says whose it is, with Own or Literal):
//
//     ProcessCommand(CommandText::Own(typedLine));
//     ProcessCommand("QUIT :" + CommandText::Own(ReadSetting(ProfileName, "QuitMessage")));
//     ProcessCommand("/JOIN " + CommandText::Literal(channel));
//     ProcessCommand("/KICK " + CommandText::Literal(channel) + " " + CommandText::Literal(nick));
//     ProcessCommand("/NEW " + CommandText::Quoted(title) + " " + CommandText::Quoted(server));
//     ProcessCommand("NOTICE " + CommandText::Literal(nick) + " :" + CommandText::Literal(reply));
//
// Literal(value) fills one parameter wherever it stands (blanks, quotes and ":" in it are plain
// bytes); a parameter that is the entry's last spec takes the rest of the line anyway. Quoted(value)
// is the same value in double quotes of the user's own: use it where a value may be empty and more
// parameters follow, so that an empty value still counts as one parameter. A finished protocol
// line needs neither: hand it to TServerConnection::SendRaw.
#include <cstddef>
#include <string>

class CommandText
{
public:
    CommandText() = default;
    // A string literal written in the program's code is the program's own text, as the user's:
    // implicit, so "/JOIN " + CommandText::Literal(x) reads naturally. A byte string has no
    // implicit conversion: each place says what its text is, with Own or Literal.
    CommandText(const char *ownText);

    // The user's own text: typed lines, aliases, the perform list, settings values.
    static CommandText Own(const std::string &text);
    // A value that is data, never command syntax.
    static CommandText Literal(const std::string &value);
    // A literal value in double quotes: one parameter, also when the value is empty.
    static CommandText Quoted(const std::string &value);

    // All bytes, own and literal alike.
    const std::string &text() const { return m_text; }
    size_t size() const { return m_text.size(); }
    bool empty() const { return m_text.empty(); }
    bool isLiteral(size_t pos) const { return pos < m_literal.size() && m_literal[pos] != 0; }
    // Whether the byte at pos is c and the user's own.
    bool ownAt(size_t pos, char c) const { return pos < m_text.size() && m_text[pos] == c && !isLiteral(pos); }
    // Whether the bytes in [pos, pos + length) are all the user's own.
    bool allOwn(size_t pos, size_t length) const;

    // The first occurrence of pattern at or after from whose bytes are all the user's own;
    // ignoreCase compares ASCII letters without case. npos when there is none.
    size_t findOwn(const std::string &pattern, size_t from = 0, bool ignoreCase = false) const;

    CommandText mid(size_t pos, size_t length = std::string::npos) const;
    void erase(size_t pos, size_t length = std::string::npos);
    void insert(size_t pos, const CommandText &other);
    void clear();

    CommandText &operator+=(const CommandText &other);
    friend CommandText operator+(CommandText a, const CommandText &b) { return a += b; }
    friend CommandText operator+(const char *a, const CommandText &b) { return CommandText(a) += b; }
    friend CommandText operator+(CommandText a, const char *b) { return a += CommandText(b); }
    bool operator==(const CommandText &other) const = default;

private:
    std::string m_text;
    std::string m_literal; // one flag byte per byte of m_text: 1 literal, 0 the user's own
};

// The next parameter of rest, cut off its front at a blank of the user's own (the tokenizer's rule,
// CutToken, on command text): leading blanks are skipped; a ":" of the user's own at the start takes
// the whole rest without it; a double quote of the user's own runs to the next one of the user's
// own, and the quotes go. Literal bytes are never delimiters, quotes or colons and are never cut
// away.
CommandText CutCommandToken(CommandText &rest);
