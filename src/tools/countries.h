#pragma once
// The country list of the WHOIS dialog: top-level domains and the names of their countries, read
// from "Country.txt" (one entry a line: the domain, one blank, the name).
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

class CountryTable
{
public:
    // Reads the entries of a country file and appends them. A line's first token (leading blanks
    // skipped, up to the next blank) is the domain, the rest after that blank its name; a line
    // without a blank is a domain with an empty name. A line is skipped when its domain holds
    // anything but ASCII letters, digits and "-", when it holds control bytes, or when its name is
    // not valid UTF-8, so a damaged or binary file adds nothing that could match a host.
    // False when the file cannot be read (the table keeps what it had).
    bool Load(const std::string &path);
    // One entry; the first entry of a domain wins, as in the file.
    void Add(const std::string &domain, const std::string &name);

    // The country of a host's top-level domain, the text after its last "." (the whole host when
    // it has none), found ignoring letter case. False when the domain is not listed.
    bool Find(const std::string &host, std::string &country) const;
    size_t Size() const { return m_entries.size(); }

private:
    std::vector<std::pair<std::string, std::string>> m_entries; // domain, name, in file order
    std::unordered_map<std::string, size_t> m_index;            // domain in upper case -> entry
};
