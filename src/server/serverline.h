#pragma once
// Plain routines for lines that come from an IRC server: cutting the prefix, the command word and
// the parameters, and the receive buffer that turns the byte stream into lines.
//
// Server text keeps its bytes: unlike the tokenizer for command text (CutToken), nothing here
// groups by double quotes, and the host of a prefix keeps a leading ":" (an IPv6 host "::1").
#include <array>
#include <string>
#include <vector>

// The next parameter of a server line's parameters, cut off the front of text: leading blanks are
// skipped; a parameter that begins with ":" is the whole rest without that colon (text is then
// empty); otherwise it runs up to the next blank, which is removed with it. Trailing blanks are cut
// from the parameter. Double quotes are plain bytes.
std::string CutServerParam(std::string &text);

// The next word of text up to the next blank (removed with it), leading blanks skipped; a leading
// ":" is a plain byte here. Used for the prefix and the command word.
std::string CutServerWord(std::string &text);

// The parts of a prefix "nick!user@host". A prefix without "!" is a server name: it is the nick,
// and user and host are empty. Without "@" after the "!", the rest is the user and the host is
// empty. The host is everything after the first "@", colons included.
struct ServerPrefix
{
    std::string Nick, User, Host;
};
ServerPrefix SplitServerPrefix(const std::string &prefix);

// A server line taken apart once, by the rules above, before any handler sees it: the whole line,
// the prefix (without its ":") and its parts, the command word, the parameters exactly as received
// after the blank that ends the command word, and the same parameters cut one by one (CutServerParam
// until only blanks are left; a trailing parameter keeps its blanks inside and loses its ":").
struct ServerLine
{
    std::string Line;
    std::string Prefix;
    ServerPrefix Sender;
    std::string Command;
    std::string Params;
    std::vector<std::string> Args;

    // The parameter at index i (0 is the first after the command word); "" when there is none.
    const std::string &Arg(size_t i) const;
    // The parameters from index i on, as received (blanks and the ":" of a trailing one kept).
    std::string ArgsFrom(size_t i) const;
    // The parameters from index i on, each as cut, joined with one blank.
    std::string JoinArgs(size_t i) const;
};
ServerLine ParseServerLine(const std::string &line);

// A CTCP text (starting with the byte 1) without its framing bytes, cut into its word and the rest
// after the blank that ends the word; blanks before the word are skipped. The closing byte 1 may be
// missing.
void SplitCtcp(std::string text, std::string &word, std::string &args);

// Whether a line holds nothing but blanks and control bytes.
bool IsBlankServerLine(const std::string &line);

// The receive buffer: 2048 bytes, at most 2047 held. Bytes are read into Space() (at most Room()
// of them) and announced with Commit(); TakeLine() then hands out one complete line at a time.
//
// - A line ends at LF; every trailing CR and then every leading CR are removed; a CR inside stays.
// - A NUL byte ends the text of its line; the bytes from it to the LF are dropped, and the search
//   for the LF goes past it.
// - A line that does not fit (2047 bytes held and no LF among them) is dropped up to its LF, and
//   reading goes on with the bytes after it.
// - A line is taken out of the buffer before it is handed out, so whatever its handler does (fail,
//   open a dialog whose event loop reads more) the buffer stays consistent.
class ReceiveBuffer
{
public:
    static constexpr int Size = 2048;

    char *Space() { return m_bytes.data() + m_length; }
    int Room() const { return Size - 1 - m_length; }
    // Announces count bytes read into Space(); count is cut to Room().
    void Commit(int count);
    // The next complete line, without its line end; false when no LF is held.
    bool TakeLine(std::string &line);
    // Forgets every held byte (a new connection starts).
    void Clear();
    int Length() const { return m_length; }
    // A line that did not fit is being skipped up to its LF.
    bool Skipping() const { return m_skipping; }

private:
    std::array<char, Size> m_bytes{};
    int m_length = 0;
    bool m_skipping = false;
};
