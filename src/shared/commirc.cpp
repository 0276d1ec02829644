#include "shared/commirc.h"

#include <algorithm>
#include <charconv>
#include <cstdint>

namespace {

bool isPrefixSymbol(char c, const std::string &prefixSymbols)
{
    return prefixSymbols.find(c) != std::string::npos;
}

void dropTrailingBlanks(std::string &s)
{
    const size_t end = s.find_last_not_of(' ');
    s.erase(end == std::string::npos ? 0 : end + 1);
}

// The key of a command-table line: the text before "#", then before ">", then before ":".
std::string commandKey(std::string line)
{
    std::string key = CutToken(line, '#');
    key = CutToken(key, '>');
    return CutToken(key, ':');
}

} // namespace

std::string CutToken(std::string &text, char delimiter)
{
    std::string token;
    const size_t start = text.find_first_not_of(delimiter);
    text.erase(0, start == std::string::npos ? text.size() : start);

    if (!text.empty() && text[0] == ':') {
        // A trailing parameter: everything after the colon, delimiters included.
        token = text.substr(1);
        text.clear();
    } else if (text.find(delimiter) == std::string::npos) {
        token.swap(text);
        if (!token.empty() && token[0] == '"') {
            token.erase(0, 1);
            if (!token.empty())
                token.pop_back();
        }
    } else if (text[0] == '"') {
        // A quoted token may hold delimiters; it runs to the next quote (only the opening quote
        // when there is none), and the character after it goes with it.
        const size_t close = text.find('"', 1);
        const size_t len = close == std::string::npos ? 1 : close + 1;
        token = text.substr(0, len);
        text.erase(0, std::min(text.size(), len + 1));
        token.erase(0, 1);
        if (!token.empty())
            token.pop_back();
    } else {
        const size_t pos = text.find(delimiter);
        token = text.substr(0, pos);
        text.erase(0, pos + 1);
    }
    dropTrailingBlanks(token);
    return token;
}

std::string BareNick(const std::string &name, const std::string &prefixSymbols)
{
    std::string rest = name;
    if (!rest.empty() && rest[0] == '!')
        rest.erase(0, 1);
    if (!rest.empty() && isPrefixSymbol(rest[0], prefixSymbols))
        rest.erase(0, 1);
    // Nicks come from servers: cut at the first "!" only, quotes and colons are plain bytes.
    rest.erase(std::min(rest.find('!'), rest.size()));
    dropTrailingBlanks(rest);
    return rest;
}

bool SameNick(const std::string &a, const std::string &b, const std::string &prefixSymbols)
{
    return SameText(BareNick(a, prefixSymbols), BareNick(b, prefixSymbols));
}

std::string StripNickPrefix(const std::string &name, const std::string &prefixSymbols)
{
    size_t begin = 0;
    if (!name.empty() && isPrefixSymbol(name[0], prefixSymbols))
        begin = 1;
    size_t end = name.size();
    auto isBlankOrControl = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
    while (begin < end && isBlankOrControl(name[begin]))
        ++begin;
    while (end > begin && isBlankOrControl(name[end - 1]))
        --end;
    return name.substr(begin, end - begin);
}

bool IsChannelName(const std::string &name, const std::string &chanTypes)
{
    return !name.empty() && chanTypes.find(name[0]) != std::string::npos;
}

bool IsPlainName(const std::string &name)
{
    for (const unsigned char c : name)
        if (c <= ' ' || c == ',' || c == 0x7F)
            return false;
    return !name.empty();
}

int ComparePrefixRank(const std::string &a, const std::string &b, const std::string &prefixSymbols)
{
    const std::string &symbols = prefixSymbols;
    auto rank = [&symbols](const std::string &x) -> size_t {
        if (x.empty())
            return 999;
        const size_t pos = symbols.find(x);
        return pos == std::string::npos ? 999 : pos + 1;
    };
    const size_t ra = rank(a), rb = rank(b);
    return ra < rb ? -1 : (ra > rb ? 1 : 0);
}

TPrefixSpec SplitPrefixSpec(const std::string &value)
{
    TPrefixSpec spec;
    if (!value.empty() && value[0] == '(') {
        std::string rest = value;
        std::string modes = CutToken(rest, ')');
        spec[0] = modes.empty() ? modes : modes.substr(1);
        spec[1] = rest;
    } else {
        spec[1] = value;
    }
    return spec;
}

TChanModes SplitChanModes(const std::string &value)
{
    // Each class stays in its place, also when one is empty ("b,,l,imnpst").
    TChanModes classes;
    size_t pos = 0;
    for (size_t i = 0; i < classes.size(); ++i) {
        const size_t comma = value.find(',', pos);
        classes[i] = value.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
        if (comma == std::string::npos)
            break;
        pos = comma + 1;
    }
    return classes;
}

namespace {

// Iterative glob: on a mismatch, retry from the last "*" with one more character consumed.
// Worst case is text length times mask length, never exponential. With foldCase, letters match
// in either case (ASCII, as nicks compare).
bool GlobMatch(const std::string &text, const std::string &mask, bool foldCase)
{
    auto same = [foldCase](char a, char b) { return a == b || (foldCase && UpperCase(a) == UpperCase(b)); };
    size_t t = 0, m = 0;
    size_t starMask = std::string::npos, starText = 0;
    while (t < text.size()) {
        if (m < mask.size() && mask[m] == '*') {
            starMask = m++;
            starText = t;
        } else if (m < mask.size() && (mask[m] == '?' || same(mask[m], text[t]))) {
            ++m;
            ++t;
        } else if (starMask != std::string::npos) {
            m = starMask + 1;
            t = ++starText;
        } else {
            return false;
        }
    }
    while (m < mask.size() && mask[m] == '*')
        ++m;
    return m == mask.size();
}

} // namespace

bool WildcardMatch(const std::string &text, const std::string &mask)
{
    return GlobMatch(text, mask, false);
}

bool MaskMatch(const std::string &nick, const std::string &user, const std::string &host,
               const std::string &mask)
{
    // A blank entry (nothing but "!" and "@") must never match everybody.
    if (mask.find_first_not_of("!@") == std::string::npos)
        return false;

    // The parts keep their places: "!user@host" has an empty nick part, "nick!@host" an empty
    // user part. Without "!", the whole mask is the nick part.
    std::string nickPart, userPart, hostPart;
    const size_t bang = mask.find('!');
    if (bang == std::string::npos) {
        nickPart = mask;
    } else {
        nickPart = mask.substr(0, bang);
        const size_t at = mask.find('@', bang + 1);
        if (at == std::string::npos) {
            userPart = mask.substr(bang + 1);
        } else {
            userPart = mask.substr(bang + 1, at - bang - 1);
            hostPart = mask.substr(at + 1);
        }
    }
    if (nickPart.empty() && userPart.empty() && hostPart.empty())
        return false;
    // Nicks and host names are the same in any letter case; the user name is taken as it is.
    return (nickPart.empty() || GlobMatch(nick, nickPart, true))
           && (userPart.empty() || WildcardMatch(user, userPart))
           && (hostPart.empty() || GlobMatch(host, hostPart, true));
}

std::string MakeBanMask(const std::string &user, const std::string &host)
{
    std::string userPart = user;
    if (!userPart.empty() && std::string("~+-=^").find(userPart[0]) != std::string::npos)
        userPart.erase(0, 1);
    userPart = userPart.substr(0, 6);

    // A numeric address keeps its first three parts ("10.1.2.3" gives "10.1.2.*"). Digits without
    // three leading parts ("127", "10.1") are no such address: they go by the name rules below,
    // which keep the whole host, so the mask still catches the address it was made from.
    std::string hostPart;
    const size_t dot1 = host.find('.');
    const size_t dot2 = dot1 == std::string::npos ? dot1 : host.find('.', dot1 + 1);
    const size_t dot3 = dot2 == std::string::npos ? dot2 : host.find('.', dot2 + 1);
    if (IsNumericAddress(host) && dot3 != std::string::npos && dot1 > 0 && dot2 > dot1 + 1 && dot3 > dot2 + 1) {
        hostPart = host.substr(0, dot3 + 1) + "*";
    } else {
        // The host without its last two labels; a digit there marks a per-user name, so the
        // mask covers the whole domain instead.
        std::string remainder;
        const size_t last = host.rfind('.');
        if (last != std::string::npos && last > 0) {
            const size_t secondLast = host.rfind('.', last - 1);
            if (secondLast != std::string::npos)
                remainder = host.substr(0, secondLast);
        }
        if (remainder.find_first_of("0123456789") != std::string::npos)
            hostPart = "*." + host.substr(host.find('.') + 1);
        else
            hostPart = host;
    }
    return "*!*" + userPart + "*@" + hostPart;
}

bool IsNumericAddress(const std::string &text)
{
    return text.find_first_not_of("0123456789.") == std::string::npos;
}

std::string IpToLongString(const std::string &dotted)
{
    std::uint32_t number = 0;
    return ParseIPv4(dotted, number, IPv4Text::ShortForm) ? std::to_string(number) : std::string();
}

std::string LongStringToIp(const std::string &text)
{
    std::uint32_t value = 0;
    if (!AllAsciiDigits(text) || !ParseDecimalInteger(text, value))
        return {};
    return std::to_string((value >> 24) & 0xFF) + "." + std::to_string((value >> 16) & 0xFF) + "."
           + std::to_string((value >> 8) & 0xFF) + "." + std::to_string(value & 0xFF);
}

std::string FormatSize(double bytes)
{
    static const char *const units[] = {"K", "M", "G"};
    std::string unit;
    for (int i = 0; i < 3 && bytes > 999; ++i) {
        bytes /= 1024;
        unit = units[i];
    }
    // Same text as "%.3g" in the C locale, whatever locale the application has set.
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, bytes,
                                      std::chars_format::general, 3);
    const std::string number = result.ec == std::errc() ? std::string(buffer, result.ptr) : "0";
    return number + " " + unit;
}

QDateTime UnixTimeToLocal(qint32 seconds)
{
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC).toLocalTime();
}

std::string UnescapeText(const std::string &text)
{
    std::string result;
    result.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 3 < text.size() && IsAsciiDigit(text[i + 1]) && IsAsciiDigit(text[i + 2])
            && IsAsciiDigit(text[i + 3])) {
            const int code = (text[i + 1] - '0') * 100 + (text[i + 2] - '0') * 10 + (text[i + 3] - '0');
            result += static_cast<char>(code % 256);
            i += 3;
        } else {
            result += text[i];
        }
    }
    return result;
}

int CompareCommandLines(const std::vector<std::string> &list, int i, int j)
{
    const auto size = static_cast<int>(list.size());
    if (i < 0 || j < 0 || i >= size || j >= size)
        return 0;
    const int c = commandKey(list[i]).compare(commandKey(list[j]));
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int CompareFolded(std::string_view a, std::string_view b)
{
    ++FoldedComparisons;
    auto fold = [](char c) { return static_cast<unsigned char>(UpperCase(c)); };
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const unsigned char x = fold(a[i]), y = fold(b[i]);
        if (x != y)
            return x < y ? -1 : 1;
    }
    if (a.size() == b.size())
        return 0;
    return a.size() < b.size() ? -1 : 1;
}

std::string TrimText(const std::string &text)
{
    size_t begin = 0, end = text.size();
    while (begin < end && static_cast<unsigned char>(text[begin]) <= ' ')
        ++begin;
    while (end > begin && static_cast<unsigned char>(text[end - 1]) <= ' ')
        --end;
    return text.substr(begin, end - begin);
}

std::string TrimBlanks(const std::string &text)
{
    const size_t begin = text.find_first_not_of(' ');
    if (begin == std::string::npos)
        return {};
    return text.substr(begin, text.find_last_not_of(' ') - begin + 1);
}

std::vector<std::string> SplitLines(const std::string &text)
{
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(std::move(line));
    }
    return lines;
}
