// Reading the country file and finding a host's country.
#include "tools/countries.h"

#include "shared/commirc.h"

#include <QFile>
#include <QStringDecoder>

namespace {

// A country file is a few kilobytes; anything far larger is not one.
constexpr qint64 MaxCountryFileBytes = 1 << 20;

bool IsDomainByte(char c)
{
    // Letters and digits as IsAsciiLetterOrDigit decides, plus the hyphen; a dot is refused.
    return IsAsciiLetterOrDigit(c) || c == '-';
}

bool IsValidUtf8(const std::string &text)
{
    // A stateless decoder judges this text alone; hasError after one decode reports any invalid
    // sequence, and the decoded text itself is unused.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = decoder.decode(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
    return !decoder.hasError();
}

} // namespace

bool CountryTable::Load(const std::string &path)
{
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // At most MaxCountryFileBytes are read; a longer file loads only its first mebibyte.
    const QByteArray bytes = file.read(MaxCountryFileBytes);
    if (file.error() != QFileDevice::NoError)
        return false;
    for (const std::string &line : SplitLines(bytes.toStdString())) {
        size_t begin = line.find_first_not_of(' ');
        if (begin == std::string::npos)
            continue;
        const size_t blank = line.find(' ', begin);
        // For "  de Germany", begin is 2 and blank is 4: domain "de", name "Germany".
        const std::string domain = line.substr(begin, blank == std::string::npos ? std::string::npos : blank - begin);
        const std::string name = blank == std::string::npos ? std::string() : line.substr(blank + 1);
        bool usable = true;
        for (char c : domain)
            usable = usable && IsDomainByte(c);
        for (char c : name)
            usable = usable && static_cast<unsigned char>(c) >= ' ' && c != 0x7F;
        if (usable && IsValidUtf8(name))
            Add(domain, name);
    }
    return true;
}

void CountryTable::Add(const std::string &domain, const std::string &name)
{
    // emplace leaves the index unchanged for a known upper-cased domain, so "DE" after "de" adds
    // nothing and every index value stays a valid position in m_entries.
    if (m_index.emplace(UpperCase(domain), m_entries.size()).second)
        m_entries.emplace_back(domain, name);
}

bool CountryTable::Find(const std::string &host, std::string &country) const
{
    const size_t dot = host.rfind('.');
    // For "irc.example.DE" this looks up "DE".
    const std::string domain = dot == std::string::npos ? host : host.substr(dot + 1);
    const auto found = m_index.find(UpperCase(domain));
    if (found == m_index.end())
        return false;
    country = m_entries[found->second].second;
    return true;
}
