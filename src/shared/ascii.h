#pragma once
// ASCII rules on bytes, the one copy every part of the program uses: letter case (a-z and A-Z only;
// every other byte, those of 0x80 and above included, stays as it is), decimal digits, whole
// decimal numbers and dotted IPv4 addresses.
#include <charconv>
#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>

constexpr char UpperCase(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

constexpr char LowerCase(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string UpperCase(const std::string &text);
std::string LowerCase(const std::string &text);
// Equal ignoring ASCII letter case.
bool SameText(std::string_view a, std::string_view b);
// How many pairs of texts have been compared without case (SameText and CompareFolded, which
// every set and look-up of nicks goes through): lets a test show that a path compares a few
// names, not every name of a list. The program compares on the GUI thread only.
inline unsigned long long FoldedComparisons = 0;

constexpr bool IsAsciiDigit(char c)
{
    return c >= '0' && c <= '9';
}

constexpr bool IsAsciiLetterOrDigit(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || IsAsciiDigit(c);
}

// At least one byte, and every byte a decimal digit (no sign, no blank).
bool AllAsciiDigits(std::string_view text);

// A whole decimal number that fills the text: an optional "+", then what std::from_chars reads
// for T (digits, for a signed T with an optional "-"; so "+-5" is -5). No blanks; any count of
// leading zeros. false for anything else and for a number outside T; value is then unchanged.
template <std::integral T>
bool ParseDecimalInteger(std::string_view text, T &value)
{
    const char *first = text.data();
    const char *last = first + text.size();
    if (first != last && *first == '+')
        ++first;
    if (first == last)
        return false;
    T parsed{};
    const auto [end, error] = std::from_chars(first, last, parsed);
    if (error != std::errc() || end != last)
        return false;
    value = parsed;
    return true;
}

// How strictly ParseIPv4 reads a dotted address.
enum class IPv4Text {
    // Exactly four parts of one to three digits.
    DottedQuad,
    // One to four parts of any number of digits; parts left out at the end are 0 ("10.1" is
    // 10.1.0.0). The form DCC offers are made from.
    ShortForm,
};

// A dotted IPv4 address: decimal parts of 0 to 255, nothing else (no blanks, signs or empty
// parts). address holds the first part in its top byte. false when the text is no such address;
// address is then unchanged.
bool ParseIPv4(std::string_view text, std::uint32_t &address, IPv4Text form = IPv4Text::DottedQuad);
