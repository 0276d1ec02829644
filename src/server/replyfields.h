#pragma once
// The fields of the query replies that need more than cutting: the idle and sign-on times of a
// WHOIS (317), the entries of a USERHOST answer (302), the hop count and realname of a WHO row
// (352), and the user count of a LIST row (322). Plain routines: a server may send anything, so
// each says whether the field is usable.
#include <QDateTime>
#include <string>
#include <vector>

// The idle time "<h>h <m>m <s>s." of a decimal count of seconds (hours are not folded into days).
// False for anything but digits, and for more than 2^32 - 1 seconds (no client idles that long).
bool WhoisIdleText(const std::string &seconds, std::string &text);

// The local time of a sign-on field (seconds since 1970, UTC). False for anything but digits, 0,
// and values beyond a signed 32-bit count.
bool WhoisSignOnTime(const std::string &seconds, QDateTime &when);

// One entry of a USERHOST answer, "nick[*]=[+|-]user@host": the nick without its operator mark,
// the user and the host without the away or present mark. An entry without "@" gives its whole
// text (after the mark) as both user and host. False when there is no nick.
struct UserhostEntry
{
    std::string Nick, User, Host;
};
bool ParseUserhostEntry(const std::string &entry, UserhostEntry &result);
// Every usable entry of a USERHOST answer's trailing parameter (entries separated by blanks).
std::vector<UserhostEntry> ParseUserhostReply(const std::string &entries);

// The trailing parameter of a WHO row, "<hops> <realname>", cut at its first blank.
void SplitWhoTrailing(const std::string &trailing, std::string &hops, std::string &realname);

// Whether a LIST row's user count is a number (decimal digits, at most 18 of them).
bool IsUserCount(const std::string &count);
