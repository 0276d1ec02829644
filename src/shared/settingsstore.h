#pragma once
// The settings store: one INI file held wholly in memory, section and key names matched ignoring
// ASCII case, with the value encodings every part of the program shares (bracketed strings,
// "$" colours, comma-text fonts, "1"/"0" Booleans).
//
// Writes change the memory copy and are remembered until they reach the file; flush() reads the file
// again, replays them on what it holds now and writes the result atomically (a new file renamed
// over the old one). So the file on disk is always either the old or the new version, and a change
// that another program (or a second instance) made since this store last read the file is kept.
// ReloadSettings() flushes and re-reads the file into this same object, so a caller may keep a
// reference to the store across any write.
#include "shared/palette.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QFont;

// A font as the settings file keeps it.
struct FontSpec
{
    enum Style { Bold = 1, Italic = 2, Underline = 4, StrikeOut = 8 };

    std::string name = "Fixedsys";
    int size = 11;    // points
    int charset = 1;  // Windows character set number; kept for the file, unused by Qt
    int style = 0;    // Style bits

    bool operator==(const FontSpec &) const = default;
};

// The stored default font: Fixedsys, 11 points, character set 1, no style.
inline constexpr const char *DefaultFontText = "<\"Fixedsys\",\"11\",\"1\",\"0\">";

// A name that is no installed font family ("Fixedsys", the shipped default, on Linux) becomes the
// system's fixed-pitch font; the stored name stays as it is.
QFont ToQFont(const FontSpec &font);
// The font's family, point size (rounded) and style bits; character set 1.
FontSpec FromQFont(const QFont &font);

// Comma text: items separated by ","; an item holding a blank, a comma, a double quote or a
// control byte (and an empty item) is written in double quotes with inner quotes doubled.
std::string CommaText(const std::vector<std::string> &items);
// Reads comma text: quoted and unquoted items, blanks outside quotes also separate items.
std::vector<std::string> SplitCommaText(const std::string &text);

// Integer text: optional blanks and sign, then decimal digits, or hexadecimal after "$" or "0x".
// Decimal must fit a 32-bit signed integer; hexadecimal may use all 32 bits. false when the text
// is not such a number.
bool ParseIntegerText(const std::string &text, int &value);
// Colour text: "$" or "0x" and 1 to 8 hexadecimal digits, or a decimal number within 32 bits.
bool ParseColorText(const std::string &text, TColor &colour);
// "$" + upper-case hexadecimal of the colour, at least six digits.
std::string ColorText(TColor colour);
// The stored font form: "<" + comma text of name, size, character set, style + ">".
std::string FontText(const FontSpec &font);
// Parses the text inside the brackets of a stored font. false for fewer than four items, an empty
// name, a number that does not parse, a size outside 1..1638 or a character set outside 0..255.
bool ParseFontItems(const std::string &commaText, FontSpec &font);

class SettingsStore
{
public:
    using ErrorHandler = std::function<void(const std::string &message)>;

    SettingsStore();
    // Opens the file at path (see open()).
    explicit SettingsStore(const std::string &path);
    // Writes pending changes (errors go to stderr: nobody is left to show them).
    ~SettingsStore();
    SettingsStore(const SettingsStore &) = delete;
    SettingsStore &operator=(const SettingsStore &) = delete;

    // Makes path the store's file and reads it. A missing file gives an empty store (and true);
    // a file that exists but cannot be read gives an empty store, false and an error message, and
    // the store then refuses to write over that file until a later read succeeds.
    bool open(const std::string &path);
    // Reads the file again, dropping the memory copy (pending changes are lost: see ReloadSettings).
    bool load();
    const std::string &fileName() const { return m_path; }

    // Receives a readable message for every refused or failed write.
    void setErrorHandler(ErrorHandler handler) { m_onError = std::move(handler); }

    // Writes this store's changes since the last read or write to the file: they are replayed on
    // the file as it is now, so keys that others changed meanwhile are not written over. A missing
    // file gets the whole memory copy. The old file stays whole when writing fails.
    bool flush();
    // flush(), then read the file into this object. When the flush fails the memory copy is kept.
    bool ReloadSettings();
    // Whether the memory copy has changes not yet written.
    bool isModified() const { return m_dirty; }
    // Grows with every change of the memory copy (a write, a removal, a read of the file): what
    // is derived from settings and kept is read again when it differs from the value it was read at.
    unsigned long long Version() const { return m_version; }
    // How many values were looked up so far (ReadString and ValueExists, which every typed read
    // goes through): lets a test show that a path reads no setting.
    unsigned long long Lookups() const { return m_lookups; }

    // ---------------------------------------------------------------- raw access
    // The stored text of a key, or def when the key is absent.
    std::string ReadString(const std::string &section, const std::string &key, const std::string &def = {}) const;
    // Stores value as it is (up to its first CR, LF or NUL). Refuses names that the file cannot
    // hold (see IsValidSectionName, IsValidKeyName): false, nothing written, the handler told.
    bool WriteString(const std::string &section, const std::string &key, const std::string &value);
    int ReadInteger(const std::string &section, const std::string &key, int def) const;
    bool WriteInteger(const std::string &section, const std::string &key, int value);
    // Any non-zero integer is true; text that is not a number gives def.
    bool ReadBool(const std::string &section, const std::string &key, bool def) const;
    bool WriteBool(const std::string &section, const std::string &key, bool value);

    bool ValueExists(const std::string &section, const std::string &key) const;
    bool SectionExists(const std::string &section) const;
    // Section names in file order.
    std::vector<std::string> ReadSections() const;
    // Key names of a section in file order.
    std::vector<std::string> ReadSection(const std::string &section) const;
    // "key=value" lines of a section in file order.
    std::vector<std::string> ReadSectionValues(const std::string &section) const;
    // false when there was nothing to remove.
    bool EraseSection(const std::string &section);
    bool DeleteKey(const std::string &section, const std::string &key);

    // Names the file can hold: not empty, no control bytes, no blank at either end. A section
    // name holds no "[" or "]"; a key name holds no "=" and starts with neither "[" nor ";".
    static bool IsValidSectionName(const std::string &section);
    static bool IsValidKeyName(const std::string &key);

    // ---------------------------------------------------------------- the program's settings
    // The stored text without its first and last character ("" for shorter texts).
    std::string ReadSetting(const std::string &section, const std::string &key) const;
    // Stores "<" + value + ">", then ReloadSettings.
    bool WriteSetting(const std::string &section, const std::string &key, const std::string &value);
    // Key "Color" + name; "NONE", absent or not a colour: the same key of [Default]; absent or
    // not a colour there too: black.
    TColor ReadColor(const std::string &section, const std::string &name) const;
    // Stores ColorText(colour) under "Color" + name, then ReloadSettings.
    bool WriteColor(const std::string &section, const std::string &name, TColor colour);
    // A malformed or absent value gives the default font.
    FontSpec ReadFont(const std::string &section, const std::string &key) const;
    bool WriteFont(const std::string &section, const std::string &key, const FontSpec &font);
    // Erases the profile's four sections and its [Servers] key; does not flush.
    void DeleteProfile(const std::string &name);
    // Copies the profile's four sections, then WriteSetting("Servers", to, to).
    void CopyProfile(const std::string &from, const std::string &to);
    // Copies every key of from (values unchanged) into to, then ReloadSettings. Keys of to that
    // from lacks stay; a key that cannot be written is skipped.
    void CopySection(const std::string &from, const std::string &to);

private:
    struct Ini;
    // One change made since the last read or write: a key set (or deleted), or a section erased.
    struct Change
    {
        enum Kind { Set, DeleteKey, EraseSection } kind;
        std::string section, key, value;
    };
    static bool apply(Ini &ini, const Change &change);
    // The file as it is now with the pending changes on top; nullptr (and a report) when it
    // cannot be read.
    std::unique_ptr<Ini> mergedWithFile();
    bool checkNames(const std::string &section, const std::string &key);
    void report(const std::string &message) const;

    std::string m_path;
    std::unique_ptr<Ini> m_ini;
    ErrorHandler m_onError;
    bool m_dirty = false;
    std::vector<Change> m_changes; // since the last read or write, in order
    unsigned long long m_version = 0;
    mutable unsigned long long m_lookups = 0;
    bool m_readFailed = false; // the file exists but could not be read: do not write over it
};
