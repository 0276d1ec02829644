#include "shared/settingsstore.h"

#include "shared/ascii.h"
#include "shared/textcodec.h"

#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QSaveFile>

#include <SimpleIni.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace {

// SimpleIni reads a line that starts with "#" as a comment, but the program's keys may start with
// "#" (channel names in the auto-op section). In memory such a key starts with this byte instead;
// names with control bytes are refused, so it cannot stand for anything else.
constexpr char HashKeyMark = '\x01';

std::string encodeKey(const std::string &key)
{
    if (!key.empty() && key[0] == '#') {
        std::string encoded = key;
        encoded[0] = HashKeyMark;
        return encoded;
    }
    return key;
}

std::string decodeKey(const char *key)
{
    std::string decoded = key ? key : "";
    if (!decoded.empty() && decoded[0] == HashKeyMark)
        decoded[0] = '#';
    return decoded;
}

// Prepares file bytes for the parser: a NUL ends its line (the parser would stop at it and the
// rest of the file would be lost at the next write), and a key line starting with "#" gets the
// in-memory mark. A line that already starts with the mark byte is corrupt; it loses it.
std::string prepareFileData(const QByteArray &data)
{
    std::string text(data.constData(), static_cast<size_t>(data.size()));
    std::replace(text.begin(), text.end(), '\0', '\n');
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find_first_of("\r\n", pos);
        if (end == std::string::npos)
            end = text.size();
        size_t first = pos;
        while (first < end && (text[first] == ' ' || text[first] == '\t'))
            ++first;
        if (first < end) {
            if (text[first] == HashKeyMark)
                text[first] = '_';
            else if (text[first] == '#' && text.find('=', first) < end)
                text[first] = HashKeyMark;
        }
        pos = end + 1;
    }
    return text;
}

// Turns the mark at the start of each saved line back into "#".
void restoreHashKeys(std::string &text)
{
    for (size_t pos = 0; pos < text.size();) {
        if (text[pos] == HashKeyMark)
            text[pos] = '#';
        const size_t nl = text.find('\n', pos);
        if (nl == std::string::npos)
            break;
        pos = nl + 1;
    }
}

// A value ends at its first CR, LF or NUL: nothing may add a line to the file.
std::string singleLine(const std::string &value)
{
    const size_t end = value.find_first_of(std::string("\r\n\0", 3));
    return end == std::string::npos ? value : value.substr(0, end);
}

bool hasControlByte(const std::string &name)
{
    return std::any_of(name.begin(), name.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 32 || c == 127; });
}

// The parser's names end at a NUL: a name holding one would reach another entry.
bool hasNul(const std::string &name)
{
    return name.find('\0') != std::string::npos;
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

bool isPlainName(const std::string &name)
{
    return !name.empty() && !hasControlByte(name) && !isBlank(name.front()) && !isBlank(name.back());
}

// Shows a name inside a message without its control bytes.
std::string printable(const std::string &name)
{
    std::string out;
    for (char c : name.substr(0, 80)) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 32 || u == 127) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", u);
            out += buf;
        } else {
            out += c;
        }
    }
    if (name.size() > 80)
        out += "...";
    return out;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The number part of integer and colour text: "$hex", "0xhex" or decimal digits, and nothing
// else. Hexadecimal takes 1 to 8 digits; decimal any count up to the given limit.
bool parseMagnitude(const std::string &text, size_t pos, uint64_t decimalLimit, uint64_t &value, bool &hex)
{
    hex = false;
    if (pos < text.size() && text[pos] == '$') {
        hex = true;
        ++pos;
    } else if (pos + 1 < text.size() && text[pos] == '0' && (text[pos + 1] == 'x' || text[pos + 1] == 'X')) {
        hex = true;
        pos += 2;
    }
    if (pos >= text.size())
        return false;
    value = 0;
    if (hex) {
        if (text.size() - pos > 8)
            return false;
        for (; pos < text.size(); ++pos) {
            const int d = hexDigit(text[pos]);
            if (d < 0)
                return false;
            value = value * 16 + static_cast<uint64_t>(d);
        }
        return true;
    }
    const std::string_view digits = std::string_view(text).substr(pos);
    return AllAsciiDigits(digits) && ParseDecimalInteger(digits, value) && value <= decimalLimit;
}

std::string trimBlanks(const std::string &text)
{
    size_t b = 0, e = text.size();
    while (b < e && isBlank(text[b]))
        ++b;
    while (e > b && isBlank(text[e - 1]))
        --e;
    return text.substr(b, e - b);
}

// Reads the settings file into a fresh parser. A missing file reads as empty; false with the
// reason when the file exists but cannot be read.
bool readIniFile(const std::string &path, CSimpleIniA &ini, std::string &error)
{
    QFile file(toQ(path));
    if (!file.exists())
        return true;
    QByteArray data;
    bool ok = file.open(QIODevice::ReadOnly);
    if (ok) {
        data = file.readAll();
        ok = file.error() == QFileDevice::NoError;
    }
    if (!ok) {
        error = fromQ(file.errorString());
        return false;
    }
    const std::string text = prepareFileData(data);
    if (ini.LoadData(text.data(), text.size()) < 0) {
        error = "out of memory";
        return false;
    }
    return true;
}

} // namespace

// ---------------------------------------------------------------------------- value encodings

bool ParseIntegerText(const std::string &raw, int &value)
{
    const std::string text = trimBlanks(raw);
    size_t pos = 0;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '-' || text[pos] == '+')) {
        negative = text[pos] == '-';
        ++pos;
    }
    uint64_t magnitude = 0;
    bool hex = false;
    if (!parseMagnitude(text, pos, negative ? 2147483648ULL : 2147483647ULL, magnitude, hex))
        return false;
    // Hexadecimal uses all 32 bits: "$FFFFFFFF" is -1.
    const auto bits = static_cast<uint32_t>(magnitude);
    value = static_cast<int32_t>(negative ? 0u - bits : bits);
    return true;
}

bool ParseColorText(const std::string &raw, TColor &colour)
{
    const std::string text = trimBlanks(raw);
    if (!text.empty() && text[0] == '-') {
        int signedValue = 0;
        if (!ParseIntegerText(text, signedValue))
            return false;
        colour = static_cast<TColor>(signedValue);
        return true;
    }
    uint64_t magnitude = 0;
    bool hex = false;
    if (!parseMagnitude(text, 0, 0xFFFFFFFFULL, magnitude, hex))
        return false;
    colour = static_cast<TColor>(magnitude);
    return true;
}

std::string ColorText(TColor colour)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "$%06X", static_cast<unsigned>(colour));
    return buf;
}

std::string CommaText(const std::vector<std::string> &items)
{
    std::string out;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i > 0)
            out += ',';
        const std::string &item = items[i];
        const bool quote = item.empty() || std::any_of(item.begin(), item.end(), [](char c) {
                               return static_cast<unsigned char>(c) <= ' ' || c == ',' || c == '"';
                           });
        if (!quote) {
            out += item;
            continue;
        }
        out += '"';
        for (char c : item) {
            if (c == '"')
                out += '"';
            out += c;
        }
        out += '"';
    }
    return out;
}

std::vector<std::string> SplitCommaText(const std::string &text)
{
    // Bytes up to 32 separate items like blanks; a NUL ends the text.
    std::vector<std::string> items;
    const size_t n = std::min(text.size(), text.find('\0'));
    auto isSep = [&](size_t i) { return i < n && static_cast<unsigned char>(text[i]) <= ' '; };
    size_t p = 0;
    while (isSep(p))
        ++p;
    while (p < n) {
        std::string item;
        if (text[p] == '"') {
            ++p;
            while (p < n) {
                if (text[p] == '"') {
                    if (p + 1 < n && text[p + 1] == '"') {
                        item += '"';
                        p += 2;
                        continue;
                    }
                    ++p;
                    break;
                }
                item += text[p++];
            }
        } else {
            const size_t start = p;
            while (p < n && static_cast<unsigned char>(text[p]) > ' ' && text[p] != ',')
                ++p;
            item = text.substr(start, p - start);
        }
        items.push_back(item);
        while (isSep(p))
            ++p;
        if (p < n && text[p] == ',') {
            if (p + 1 >= n)
                items.emplace_back(); // a trailing comma ends with an empty item
            ++p;
            while (isSep(p))
                ++p;
        }
    }
    return items;
}

std::string FontText(const FontSpec &font)
{
    return "<" + CommaText({font.name, std::to_string(font.size), std::to_string(font.charset), std::to_string(font.style)}) + ">";
}

bool ParseFontItems(const std::string &commaText, FontSpec &font)
{
    const std::vector<std::string> items = SplitCommaText(commaText);
    if (items.size() < 4 || items[0].empty())
        return false;
    int size = 0, charset = 0, style = 0;
    if (!ParseIntegerText(items[1], size) || !ParseIntegerText(items[2], charset) || !ParseIntegerText(items[3], style))
        return false;
    // 1638 points is the largest size the font dialogs offer; anything beyond is damage.
    if (size < 1 || size > 1638 || charset < 0 || charset > 255)
        return false;
    font.name = items[0];
    font.size = size;
    font.charset = charset;
    font.style = style & (FontSpec::Bold | FontSpec::Italic | FontSpec::Underline | FontSpec::StrikeOut);
    return true;
}

QFont ToQFont(const FontSpec &spec)
{
    // A face this desktop does not have (the shipped "Fixedsys" on Linux) would be replaced by
    // whatever font matching picks; the system's fixed-width font stands in for it instead.
    const QString family = toQ(spec.name);
    QFont font(family);
    if (family.isEmpty() || QFontInfo(font).family().compare(family, Qt::CaseInsensitive) != 0)
        font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    if (spec.size > 0)
        font.setPointSize(spec.size);
    font.setBold((spec.style & FontSpec::Bold) != 0);
    font.setItalic((spec.style & FontSpec::Italic) != 0);
    font.setUnderline((spec.style & FontSpec::Underline) != 0);
    font.setStrikeOut((spec.style & FontSpec::StrikeOut) != 0);
    return font;
}

FontSpec FromQFont(const QFont &font)
{
    FontSpec spec;
    spec.name = fromQ(font.family());
    int size = qRound(font.pointSizeF());
    if (size <= 0 && font.pixelSize() > 0)
        size = qMax(1, qRound(font.pixelSize() * 72.0 / 96.0));
    spec.size = size > 0 ? qMin(size, 1638) : 11; // the largest size a stored font may have
    spec.charset = 1;
    spec.style = (font.bold() ? FontSpec::Bold : 0) | (font.italic() ? FontSpec::Italic : 0) |
                 (font.underline() ? FontSpec::Underline : 0) | (font.strikeOut() ? FontSpec::StrikeOut : 0);
    return spec;
}

// ---------------------------------------------------------------------------- the store

struct SettingsStore::Ini
{
    CSimpleIniA ini{false, false, false};
    Ini() { ini.SetSpaces(false); }
};

SettingsStore::SettingsStore()
    : m_ini(std::make_unique<Ini>())
{
}

SettingsStore::SettingsStore(const std::string &path)
    : SettingsStore()
{
    open(path);
}

SettingsStore::~SettingsStore()
{
    if (!m_dirty)
        return;
    m_onError = [](const std::string &message) { std::fprintf(stderr, "%s\n", message.c_str()); };
    flush();
}

void SettingsStore::report(const std::string &message) const
{
    if (m_onError)
        m_onError(message);
}

bool SettingsStore::open(const std::string &path)
{
    m_path = path;
    m_ini = std::make_unique<Ini>();
    ++m_version;
    m_dirty = false;
    m_readFailed = false;
    return load();
}

bool SettingsStore::load()
{
    if (m_path.empty())
        return true;
    auto fresh = std::make_unique<Ini>();
    std::string error;
    if (!readIniFile(m_path, fresh->ini, error)) {
        m_readFailed = true;
        report("Cannot read the settings file " + m_path + ": " + error + ". It will not be written over.");
        return false;
    }
    m_ini = std::move(fresh);
    ++m_version;
    m_dirty = false;
    m_readFailed = false;
    m_changes.clear();
    return true;
}

bool SettingsStore::apply(Ini &target, const Change &change)
{
    CSimpleIniA &ini = target.ini;
    switch (change.kind) {
    case Change::Set:
        return ini.SetValue(change.section.c_str(), change.key.c_str(), change.value.c_str()) >= 0;
    case Change::DeleteKey:
        return ini.Delete(change.section.c_str(), change.key.c_str());
    case Change::EraseSection:
        return ini.Delete(change.section.c_str(), nullptr);
    }
    return false;
}

std::unique_ptr<SettingsStore::Ini> SettingsStore::mergedWithFile()
{
    auto merged = std::make_unique<Ini>();
    std::string error;
    if (!readIniFile(m_path, merged->ini, error)) {
        report("Settings not saved: the settings file " + m_path + " could not be read again (" + error +
               "), so it is kept as it is.");
        return nullptr;
    }
    for (const Change &change : m_changes)
        apply(*merged, change); // a key or section that is gone meanwhile has nothing to delete
    return merged;
}

bool SettingsStore::flush()
{
    if (m_path.empty())
        return true;
    const QString path = toQ(m_path);
    if (!m_dirty && QFileInfo::exists(path))
        return true;
    if (m_readFailed) {
        report("Settings not saved: the settings file " + m_path + " could not be read, so it is kept as it is.");
        return false;
    }
    // The file may have changed since this store read it (another instance saved its options):
    // this store's own changes go on top of what it holds now, never the stale memory copy.
    std::unique_ptr<Ini> merged;
    if (QFileInfo::exists(path)) {
        merged = mergedWithFile();
        if (!merged)
            return false;
    }
    const Ini &source = merged ? *merged : *m_ini;
    std::string text;
    if (source.ini.Save(text, false) < 0) {
        report("Settings not saved to " + m_path + ": out of memory.");
        return false;
    }
    restoreHashKeys(text);

    // A new file renamed over the old one: a failed write never leaves a partial settings file.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        report("Settings not saved to " + m_path + ": " + fromQ(file.errorString()));
        return false;
    }
    // commit() flushes too but does not notice a short write (a full disk, a size limit), so the
    // buffer is flushed and checked here first.
    const auto size = static_cast<qint64>(text.size());
    if (file.write(text.data(), size) != size || !file.flush()) {
        file.cancelWriting();
        file.commit();
        report("Settings not saved to " + m_path + ": writing failed (is the disk full?); the old file is kept.");
        return false;
    }
    if (!file.commit()) {
        report("Settings not saved to " + m_path + ": " + fromQ(file.errorString()));
        return false;
    }
    if (merged) {
        m_ini = std::move(merged);
        ++m_version;
    }
    m_dirty = false;
    m_changes.clear();
    return true;
}

bool SettingsStore::ReloadSettings()
{
    if (!flush() && m_dirty)
        return false; // keep the unsaved memory copy rather than lose it
    return load();
}

// ---------------------------------------------------------------------------- raw access

bool SettingsStore::IsValidSectionName(const std::string &section)
{
    return isPlainName(section) && section.find_first_of("[]") == std::string::npos;
}

bool SettingsStore::IsValidKeyName(const std::string &key)
{
    return isPlainName(key) && key.find('=') == std::string::npos && key[0] != '[' && key[0] != ';';
}

bool SettingsStore::checkNames(const std::string &section, const std::string &key)
{
    if (!IsValidSectionName(section)) {
        report("Setting not written: the section name \"" + printable(section) + "\" cannot be stored.");
        return false;
    }
    if (!IsValidKeyName(key)) {
        report("Setting not written: the key name \"" + printable(key) + "\" cannot be stored in [" +
               printable(section) + "].");
        return false;
    }
    return true;
}

std::string SettingsStore::ReadString(const std::string &section, const std::string &key, const std::string &def) const
{
    ++m_lookups;
    if (hasNul(section) || hasNul(key))
        return def;
    const std::string k = encodeKey(key);
    bool multiple = false;
    const char *value = m_ini->ini.GetValue(section.c_str(), k.c_str(), nullptr, &multiple);
    return value ? std::string(value) : def;
}

bool SettingsStore::WriteString(const std::string &section, const std::string &key, const std::string &value)
{
    if (!checkNames(section, key))
        return false;
    Change change{Change::Set, section, encodeKey(key), singleLine(value)};
    if (!apply(*m_ini, change)) {
        report("Setting not written: out of memory.");
        return false;
    }
    m_changes.push_back(std::move(change));
    m_dirty = true;
    ++m_version;
    return true;
}

int SettingsStore::ReadInteger(const std::string &section, const std::string &key, int def) const
{
    int value = 0;
    return ParseIntegerText(ReadString(section, key), value) ? value : def;
}

bool SettingsStore::WriteInteger(const std::string &section, const std::string &key, int value)
{
    return WriteString(section, key, std::to_string(value));
}

bool SettingsStore::ReadBool(const std::string &section, const std::string &key, bool def) const
{
    return ReadInteger(section, key, def ? 1 : 0) != 0;
}

bool SettingsStore::WriteBool(const std::string &section, const std::string &key, bool value)
{
    return WriteString(section, key, value ? "1" : "0");
}

bool SettingsStore::ValueExists(const std::string &section, const std::string &key) const
{
    ++m_lookups;
    if (hasNul(section) || hasNul(key))
        return false;
    const std::string k = encodeKey(key);
    return m_ini->ini.GetValue(section.c_str(), k.c_str(), nullptr) != nullptr;
}

bool SettingsStore::SectionExists(const std::string &section) const
{
    if (hasNul(section))
        return false;
    return m_ini->ini.GetSectionSize(section.c_str()) >= 0;
}

std::vector<std::string> SettingsStore::ReadSections() const
{
    CSimpleIniA::TNamesDepend names;
    m_ini->ini.GetAllSections(names);
    names.sort(CSimpleIniA::Entry::LoadOrder());
    std::vector<std::string> out;
    for (const auto &entry : names)
        out.emplace_back(entry.pItem);
    return out;
}

std::vector<std::string> SettingsStore::ReadSection(const std::string &section) const
{
    if (hasNul(section))
        return {};
    CSimpleIniA::TNamesDepend names;
    m_ini->ini.GetAllKeys(section.c_str(), names);
    names.sort(CSimpleIniA::Entry::LoadOrder());
    std::vector<std::string> out;
    for (const auto &entry : names)
        out.push_back(decodeKey(entry.pItem));
    return out;
}

std::vector<std::string> SettingsStore::ReadSectionValues(const std::string &section) const
{
    std::vector<std::string> lines;
    for (const std::string &key : ReadSection(section))
        lines.push_back(key + "=" + ReadString(section, key));
    return lines;
}

bool SettingsStore::EraseSection(const std::string &section)
{
    if (hasNul(section))
        return false;
    Change change{Change::EraseSection, section, {}, {}};
    if (!apply(*m_ini, change))
        return false;
    m_changes.push_back(std::move(change));
    m_dirty = true;
    ++m_version;
    return true;
}

bool SettingsStore::DeleteKey(const std::string &section, const std::string &key)
{
    if (hasNul(section) || hasNul(key))
        return false;
    Change change{Change::DeleteKey, section, encodeKey(key), {}};
    if (!apply(*m_ini, change))
        return false;
    m_changes.push_back(std::move(change));
    m_dirty = true;
    ++m_version;
    return true;
}

// ---------------------------------------------------------------------------- the program's settings

std::string SettingsStore::ReadSetting(const std::string &section, const std::string &key) const
{
    const std::string stored = ReadString(section, key);
    return stored.size() < 2 ? std::string() : stored.substr(1, stored.size() - 2);
}

bool SettingsStore::WriteSetting(const std::string &section, const std::string &key, const std::string &value)
{
    if (!WriteString(section, key, "<" + singleLine(value) + ">"))
        return false;
    return ReloadSettings();
}

TColor SettingsStore::ReadColor(const std::string &section, const std::string &name) const
{
    const std::string key = "Color" + name;
    TColor colour = 0;
    const std::string own = ReadString(section, key, "NONE");
    if (own != "NONE" && ParseColorText(own, colour))
        return colour;
    if (ParseColorText(ReadString("Default", key, "$000000"), colour))
        return colour;
    return clBlack;
}

bool SettingsStore::WriteColor(const std::string &section, const std::string &name, TColor colour)
{
    if (!WriteString(section, "Color" + name, ColorText(colour)))
        return false;
    return ReloadSettings();
}

FontSpec SettingsStore::ReadFont(const std::string &section, const std::string &key) const
{
    std::string stored = ReadString(section, key, DefaultFontText);
    stored = stored.size() < 2 ? std::string() : stored.substr(1, stored.size() - 2);
    FontSpec font;
    if (!ParseFontItems(stored, font))
        return FontSpec();
    return font;
}

bool SettingsStore::WriteFont(const std::string &section, const std::string &key, const FontSpec &font)
{
    if (!WriteString(section, key, FontText(font)))
        return false;
    return ReloadSettings();
}

void SettingsStore::DeleteProfile(const std::string &name)
{
    for (const char *suffix : {"", ".op", ".ignore", ".colors"})
        EraseSection(name + suffix);
    DeleteKey("Servers", name);
}

void SettingsStore::CopySection(const std::string &from, const std::string &to)
{
    if (!IsValidSectionName(to)) {
        report("Settings not copied: the section name \"" + printable(to) + "\" cannot be stored.");
        return;
    }
    // Pairs first: writing into the store while walking its key list is not safe.
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const std::string &key : ReadSection(from))
        pairs.emplace_back(key, ReadString(from, key));
    if (pairs.empty())
        return;
    for (const auto &[key, value] : pairs)
        WriteString(to, key, value); // a key that cannot be written is skipped (and reported)
    ReloadSettings();
}

void SettingsStore::CopyProfile(const std::string &from, const std::string &to)
{
    // The name is a section and a key of [Servers]: it must be fit for both.
    if (!IsValidSectionName(to) || !IsValidKeyName(to)) {
        report("Profile not copied: the name \"" + printable(to) + "\" cannot be stored.");
        return;
    }
    for (const char *suffix : {"", ".op", ".ignore", ".colors"})
        CopySection(from + suffix, to + suffix);
    WriteSetting("Servers", to, to);
}
