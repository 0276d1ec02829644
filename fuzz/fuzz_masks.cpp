// Masks: WildcardMatch against a plain reference ("*" any run, "?" one byte, the rest exact and
// case-sensitive), and MaskMatch and MakeBanMask on nick!user@host parts: an address always matches
// a mask written from it (in any letter case for the nick and the host) and the ban mask made
// from it.
#include "fuzzcheck.h"
#include "shared/commirc.h"

#include <fuzzer/FuzzedDataProvider.h>
#include <vector>

namespace {

// Dynamic programming over (text position, mask position): slow but plainly right.
bool ReferenceMatch(const std::string &text, const std::string &mask)
{
    std::vector<std::vector<char>> match(text.size() + 1, std::vector<char>(mask.size() + 1, 0));
    match[text.size()][mask.size()] = 1;
    for (size_t m = mask.size(); m-- > 0;)
        match[text.size()][m] = mask[m] == '*' && match[text.size()][m + 1];
    for (size_t t = text.size(); t-- > 0;) {
        for (size_t m = mask.size(); m-- > 0;) {
            if (mask[m] == '*')
                match[t][m] = match[t][m + 1] || match[t + 1][m];
            else
                match[t][m] = (mask[m] == '?' || mask[m] == text[t]) && match[t + 1][m + 1];
        }
    }
    return match[0][0];
}

bool IsPlain(const std::string &part)
{
    return part.find_first_of("*?!@") == std::string::npos;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider input(data, size);
    const std::string text = input.ConsumeRandomLengthString(200);
    const std::string mask = input.ConsumeRandomLengthString(200);
    FUZZ_CHECK(WildcardMatch(text, mask) == ReferenceMatch(text, mask));
    FUZZ_CHECK(WildcardMatch(text, "*"));
    FUZZ_CHECK(WildcardMatch(text, "*" + text + "*"));
    FUZZ_CHECK(WildcardMatch(text, std::string(text.size(), '?')));

    const std::string nick = input.ConsumeRandomLengthString(30);
    const std::string user = input.ConsumeRandomLengthString(30);
    const std::string host = input.ConsumeRandomLengthString(60);
    (void)MaskMatch(nick, user, host, mask);
    // A mask of only "!" and "@" never matches anybody.
    if (mask.find_first_not_of("!@") == std::string::npos)
        FUZZ_CHECK(!MaskMatch(nick, user, host, mask));
    // The address itself, written as a mask.
    if (IsPlain(nick) && IsPlain(user) && IsPlain(host) && !(nick + user + host).empty())
        FUZZ_CHECK(MaskMatch(nick, user, host, nick + "!" + user + "@" + host));
    // Also with the nick and the host in other letters; not with the user name.
    if (IsPlain(nick) && IsPlain(user) && IsPlain(host) && !(nick + host).empty()) {
        FUZZ_CHECK(MaskMatch(UpperCase(nick), user, LowerCase(host), LowerCase(nick) + "!" + user + "@" + UpperCase(host)));
        if (!user.empty() && UpperCase(user) != user)
            FUZZ_CHECK(!MaskMatch(nick, UpperCase(user), host, nick + "!" + user + "@" + host));
    }

    // A ban mask made from an address as a server sends it (the user part holds no "@") catches
    // that address whatever the nick. Numeric hosts are taken as dotted quads.
    if (!HasByte(user, '@') && !HasByte(host, '*') && !HasByte(host, '?')) {
        const bool numeric = IsNumericAddress(host);
        if (!numeric || !IpToLongString(host).empty()) {
            const std::string ban = MakeBanMask(user, host);
            FUZZ_CHECK(ban.rfind("*!*", 0) == 0);
            FUZZ_CHECK(MaskMatch(nick, user, host, ban));
        }
    }
    return 0;
}
