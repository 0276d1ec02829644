#pragma once
// Numbered message texts and form translation from the language file "language.ini".
//
// [Strings] holds message N under the key "string" + N; a section named after a form's class holds
// replacement texts for the form and its components (key = component name + "." + property).
// Values may carry backslash escapes of three decimal digits (decoded with UnescapeText).
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

class QObject;
class QWidget;

// The language file, kept whole in memory. Sections and keys ignore case; values are taken as they
// stand. A missing or unreadable file gives an empty table.
class LanguageFile
{
public:
    LanguageFile(); // an empty table that belongs to no file
    explicit LanguageFile(const std::string &fileName);
    // Writes pending changes back to the file; a failure is ignored.
    ~LanguageFile();
    LanguageFile(const LanguageFile &) = delete;
    LanguageFile &operator=(const LanguageFile &) = delete;

    const std::string &FileName() const { return m_fileName; }
    // True when the file existed and was read.
    bool Loaded() const { return m_loaded; }

    std::string ReadString(const std::string &section, const std::string &key,
                           const std::string &defaultValue) const;
    // Changes the table in memory; the file is written by UpdateFile or at destruction. A section,
    // key or value that would break the file's line structure (line breaks, NUL, "]" in a section,
    // "=" in a key, empty section or key) is refused and false returned.
    bool WriteString(const std::string &section, const std::string &key, const std::string &value);
    // Writes pending changes now; false when the file could not be written (they stay pending).
    bool UpdateFile();

private:
    struct Table;
    std::unique_ptr<Table> m_table;
    std::string m_fileName;
    bool m_loaded = false;
    bool m_dirty = false;
};

// One argument of a numbered text: a byte string or an integer. A nullptr stands for an argument
// that fits no placeholder (callers that must pass something to a text without placeholders).
class LangArg
{
public:
    enum class Kind { Text, Integer, Nil };

    LangArg(const std::string &text) : m_kind(Kind::Text), m_text(text) {}
    LangArg(std::string_view text) : m_kind(Kind::Text), m_text(text) {}
    LangArg(const char *text) : m_kind(Kind::Text), m_text(text ? text : "") {}
    LangArg(std::nullptr_t) : m_kind(Kind::Nil) {}
    // A single character is a one-byte text.
    template <typename T>
        requires std::is_same_v<T, char>
    LangArg(T c) : m_kind(Kind::Text), m_text(1, c)
    {
    }
    template <typename T>
        requires(std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char>)
    LangArg(T value)
        : m_kind(Kind::Integer), m_bits(static_cast<std::uint64_t>(value)),
          m_signed(std::is_signed_v<T>), m_wide(sizeof(T) > 4)
    {
    }

    Kind kind() const { return m_kind; }
    const std::string &text() const { return m_text; }
    // The integer as it is, and as the unsigned value of its own width (for "%u" and "%x": a
    // negative 32-bit value gives its 32-bit two's complement, as the integer types do).
    bool negative() const { return m_signed && static_cast<std::int64_t>(m_bits) < 0; }
    std::uint64_t magnitude() const; // absolute value
    std::uint64_t asUnsigned() const;

private:
    Kind m_kind;
    std::string m_text;
    std::uint64_t m_bits = 0;
    bool m_signed = false;
    bool m_wide = false;
};

// Formats a message text with its arguments. Placeholders: "%%", and "%" [index ":"] ["-"] [width]
// ["." precision] type with type "s" (text), "d", "u" or "x" (integer; letters in either case).
// Returns false, leaving result undefined, when a placeholder is malformed, names a missing
// argument or does not fit its argument. Unused arguments are allowed.
bool FormatLangText(std::string_view format, std::span<const LangArg> args, std::string &result);

enum class Text : int; // shared/texts.h names every text

// The number of a text: a Text, or a bare int while call sites still name texts by number.
class TextNumber
{
public:
    constexpr TextNumber(Text text) : m_number(static_cast<int>(text)) {}
    constexpr TextNumber(int number) : m_number(number) {}
    constexpr int value() const { return m_number; }

private:
    int m_number;
};

// Message N of the language file, decoded and formatted with the arguments. A missing text gives
// "string<N> not found! Check your language file!"; a text whose placeholders do not match the
// arguments gives "Not enough parameters for message <N>".
std::string LangStrArgs(const LanguageFile &file, TextNumber number, std::span<const LangArg> args);

template <typename... Args> std::string LangStr(const LanguageFile &file, TextNumber number, const Args &...args)
{
    const std::initializer_list<LangArg> list{LangArg(args)...};
    return LangStrArgs(file, number, std::span<const LangArg>(list.begin(), list.size()));
}

// Replaces the texts of a form and of its named components (QWidgets and QActions among its
// descendants) from the section named after the form's class. See TranslateProperty.
void TranslateForm(QWidget *form, const LanguageFile &file);
// The same for a part of the form made after it (part and its named descendants), from the
// form's section.
void TranslateFormPart(QWidget *form, QObject *part, const LanguageFile &file);

// When object has the property (one of "caption", "hint", "text", "filter", "title", in any letter
// case) and its current value is not empty: reads prefix + "." + property from section, decodes it,
// and when the result is not empty assigns it. Returns whether it assigned a text.
//   caption: a button's, label's or action's text, a group box's or menu's title, otherwise the
//            window title (file dialogs have none)
//   hint:    the tool tip; an action's (or a menu's action's) tool tip and status tip; on a control
//            with a command, "tooltip|command" sets both (TranslateControlHint)
//   text:    a line edit's text
//   filter:  a file dialog's name filter (filters separated by ";;")
//   title:   a file dialog's window title
bool TranslateProperty(const std::string &prefix, QObject *object, const std::string &property,
                       const std::string &section, const LanguageFile &file);
// The current value of a property that TranslateProperty may replace ("" when the object has no
// such property).
std::string TranslatableText(QObject *object, const std::string &property);
