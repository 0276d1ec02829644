#pragma once
// Free routines on byte strings shared by every part of the program: the tokenizer, nick, channel
// and mask tests, the 005 splitters, ban masks, DCC address forms, sizes, time stamps, escapes.
#include "shared/ascii.h"

#include <QDateTime>
#include <array>
#include <string>
#include <string_view>
#include <vector>

// [0] the PREFIX mode letters, [1] the prefix symbols, in rank order.
using TPrefixSpec = std::array<std::string, 2>;
// CHANMODES classes A, B, C, D.
using TChanModes = std::array<std::string, 4>;

// PREFIX and CHANTYPES before a server announces its own. The values in force are state of each
// connection (TServerConnection::Prefix, ChanTypes): the nick and channel tests below take them.
inline const TPrefixSpec DefaultPrefix{"ov", "@+"};
inline const std::string DefaultChanTypes = "#&";

std::string CutToken(std::string &text, char delimiter);
// prefixSymbols is the second half of PREFIX ("@+"): one leading symbol is not part of a nick.
std::string BareNick(const std::string &name, const std::string &prefixSymbols);
bool SameNick(const std::string &a, const std::string &b, const std::string &prefixSymbols);
std::string StripNickPrefix(const std::string &name, const std::string &prefixSymbols);
bool IsChannelName(const std::string &name, const std::string &chanTypes);
// Not empty and without blanks, commas (a list) or control bytes: a name from a server that can
// stand as one parameter of a protocol line, one item of a list and one settings key.
bool IsPlainName(const std::string &name);
int ComparePrefixRank(const std::string &a, const std::string &b, const std::string &prefixSymbols);
TPrefixSpec SplitPrefixSpec(const std::string &value);
TChanModes SplitChanModes(const std::string &value);
// "*" any run of bytes, "?" one byte, the rest exact (case-sensitive).
bool WildcardMatch(const std::string &text, const std::string &mask);
// Whether nick!user@host matches a nick!user@host mask: the nick and host parts in any ASCII
// letter case (as the server compares nicks), the user part exactly.
bool MaskMatch(const std::string &nick, const std::string &user, const std::string &host,
               const std::string &mask);
std::string MakeBanMask(const std::string &user, const std::string &host);
bool IsNumericAddress(const std::string &text);
std::string IpToLongString(const std::string &dotted);
std::string LongStringToIp(const std::string &text);
std::string FormatSize(double bytes);
QDateTime UnixTimeToLocal(qint32 seconds);
std::string UnescapeText(const std::string &text);
int CompareCommandLines(const std::vector<std::string> &list, int i, int j);
// The order of two texts in ASCII upper case, compared by byte values (a text that begins the
// other comes first): -1, 0 or 1.
int CompareFolded(std::string_view a, std::string_view b);
// CompareFolded as the order of a sorted container or algorithm.
struct FoldedLess
{
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const { return CompareFolded(a, b) < 0; }
};
// The lines of a text cut at LF, each without one trailing CR (files written on Windows); a final
// LF ends the last line and starts no empty one.
std::vector<std::string> SplitLines(const std::string &text);
// Without blanks and control bytes at either end.
std::string TrimText(const std::string &text);
// Without blanks at either end (control bytes stay).
std::string TrimBlanks(const std::string &text);
