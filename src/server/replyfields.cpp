// The fields of the query replies.
#include "server/replyfields.h"

#include "shared/commirc.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace {

// A count of digits only, within max.
bool ParseCount(const std::string &text, std::uint64_t max, std::uint64_t &value)
{
    // The digit check runs before parsing, so a sign or blank is refused. The bound then limits
    // the value.
    return AllAsciiDigits(text) && ParseDecimalInteger(text, value) && value <= max;
}

} // namespace

bool WhoisIdleText(const std::string &seconds, std::string &text)
{
    std::uint64_t idle = 0;
    if (!ParseCount(seconds, std::numeric_limits<std::uint32_t>::max(), idle))
        return false;
    // 3725 seconds gives "1h 2m 5s.".
    text = std::to_string(idle / 3600) + "h " + std::to_string(idle % 3600 / 60) + "m " + std::to_string(idle % 60) + "s.";
    return true;
}

bool WhoisSignOnTime(const std::string &seconds, QDateTime &when)
{
    std::uint64_t value = 0;
    // The bound keeps the cast to qint32 below exact.
    if (!ParseCount(seconds, static_cast<std::uint64_t>(std::numeric_limits<qint32>::max()), value) || value == 0)
        return false;
    when = UnixTimeToLocal(static_cast<qint32>(value));
    return when.isValid();
}

bool ParseUserhostEntry(const std::string &entry, UserhostEntry &result)
{
    const size_t equals = entry.find('=');
    if (equals == std::string::npos || equals == 0)
        return false;
    std::string nick = entry.substr(0, equals);
    // A non-empty nick is certain here, because equals is above 0. The check after the trim still
    // refuses "*=...".
    if (nick.back() == '*')
        nick.pop_back(); // an IRC operator
    if (nick.empty())
        return false;
    std::string address = entry.substr(equals + 1);
    // '-' is stripped before '+', so "-+x" loses both marks. An empty address still succeeds, with
    // an empty user and host.
    if (!address.empty() && address[0] == '-')
        address.erase(0, 1); // away
    if (!address.empty() && address[0] == '+')
        address.erase(0, 1); // present
    const size_t at = address.find('@');
    result.Nick = nick;
    result.User = at == std::string::npos ? address : address.substr(0, at);
    // "bob=~bob@h1" gives user "~bob" and host "h1". "bob=h1" gives "h1" as both.
    result.Host = at == std::string::npos ? address : address.substr(at + 1);
    return true;
}

std::vector<UserhostEntry> ParseUserhostReply(const std::string &entries)
{
    std::vector<UserhostEntry> result;
    size_t pos = 0;
    while (pos < entries.size()) {
        const size_t end = std::min(entries.find(' ', pos), entries.size());
        UserhostEntry entry;
        // Doubled blanks make end equal pos, and that empty entry is skipped. Bad entries drop out
        // while the others stay.
        if (end > pos && ParseUserhostEntry(entries.substr(pos, end - pos), entry))
            result.push_back(std::move(entry));
        pos = end + 1;
    }
    return result;
}

void SplitWhoTrailing(const std::string &trailing, std::string &hops, std::string &realname)
{
    const size_t blank = trailing.find(' ');
    // "0 real name" gives hops "0" and realname "real name". Without a blank, the whole text is
    // the hops.
    hops = trailing.substr(0, blank);
    realname = blank == std::string::npos ? std::string() : trailing.substr(blank + 1);
}

bool IsUserCount(const std::string &count)
{
    // At most 18 digits means a value below 10^18, which fits a signed 64-bit integer.
    return AllAsciiDigits(count) && count.size() <= 18;
}
