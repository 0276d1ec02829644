/*
 * Bulk case mapping, case-blind comparison and strict IPv4 reading, built on the per-byte rules in
 * the header.
 */
#include "shared/ascii.h"

#include <algorithm>

std::string UpperCase(const std::string &text)
{
    std::string result = text;
    for (char &c : result)
        c = UpperCase(c);
    return result;
}

std::string LowerCase(const std::string &text)
{
    std::string result = text;
    for (char &c : result)
        c = LowerCase(c);
    return result;
}

bool SameText(std::string_view a, std::string_view b)
{
    // Counted on every call, even when the sizes differ and no byte is compared.
    ++FoldedComparisons;
    return a.size() == b.size()
           && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return UpperCase(x) == UpperCase(y); });
}

bool AllAsciiDigits(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), IsAsciiDigit);
}

bool ParseIPv4(std::string_view text, std::uint32_t &address, IPv4Text form)
{
    const bool quad = form == IPv4Text::DottedQuad;
    std::uint32_t result = 0;
    int count = 0;
    size_t pos = 0;
    while (true) {
        const size_t dot = text.find('.', pos);
        const std::string_view part = text.substr(pos, dot == std::string_view::npos ? dot : dot - pos);
        unsigned value = 0;
        // A fifth part fails before it is read. An empty part, as in "1..2" or after a trailing
        // dot, fails AllAsciiDigits.
        if (count == 4 || !AllAsciiDigits(part) || (quad && part.size() > 3)
            || !ParseDecimalInteger(part, value) || value > 255)
            return false;
        result = result << 8 | value;
        ++count;
        if (dot == std::string_view::npos)
            break;
        pos = dot + 1;
    }
    if (quad && count < 4)
        return false;
    // Short forms fill the low bytes with zeros: "10.1" holds 0x0A01 after two parts, then shifts
    // by 16 to 0x0A010000.
    address = result << (8 * (4 - count));
    return true;
}
