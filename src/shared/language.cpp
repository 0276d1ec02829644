/*
 * Reads translated texts from an INI-style language file and applies them to Qt forms.
 * LanguageFile wraps a SimpleIni table that is loaded once in the constructor; each write marks it
 * dirty, and UpdateFile, also called from the destructor, saves it through a temporary file.
 * LangStrArgs looks up a numbered string in the Strings section, unescapes it and fills its
 * placeholders through FormatLangText, a small printf-like formatter that fails on any malformed
 * or mismatched placeholder. TranslateForm and TranslateFormPart walk a form's named widgets and
 * actions and read keys "objectName.property" from the section named after the form's class, with
 * findProperty mapping each property name to a getter and a setter.
 */
#include "shared/language.h"

#include "shared/commirc.h"
#include "shared/controlcommand.h"
#include "shared/textcodec.h"

#include <QAbstractButton>
#include <QAction>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QWidget>

#include <SimpleIni.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

// ------------------------------------------------------------------------------ language file

struct LanguageFile::Table
{
    CSimpleIniA ini{false, false, false}; // case-insensitive, no multi-keys, no multi-line values
};

LanguageFile::LanguageFile() : m_table(std::make_unique<Table>())
{
    // With spaces turned off, Save writes "key=value" with no blanks around "=".
    m_table->ini.SetSpaces(false);
}

LanguageFile::LanguageFile(const std::string &fileName) : LanguageFile()
{
    m_fileName = fileName;
    std::error_code error;
    // Only a regular file is read: a folder of that name would otherwise be "read" as garbage.
    if (!fileName.empty() && std::filesystem::is_regular_file(fileName, error)) {
        // Reset empties whatever a failed load left behind, so the object acts as an empty,
        // unloaded file; m_fileName is still kept, and a later UpdateFile writes to that name.
        if (m_table->ini.LoadFile(fileName.c_str()) >= 0)
            m_loaded = true;
        else
            m_table->ini.Reset();
    }
}

LanguageFile::~LanguageFile()
{
    // Unsaved writes are flushed here; a destructor cannot report failure, so a failed save is
    // silent.
    if (m_dirty)
        UpdateFile();
}

std::string LanguageFile::ReadString(const std::string &section, const std::string &key,
                                     const std::string &defaultValue) const
{
    // A nullptr default tells a missing key apart from an empty value: an empty value returns ""
    // and not defaultValue.
    const char *value = m_table->ini.GetValue(section.c_str(), key.c_str(), nullptr);
    return value ? std::string(value) : defaultValue;
}

bool LanguageFile::WriteString(const std::string &section, const std::string &key, const std::string &value)
{
    // The length argument 3 keeps the NUL byte, where a plain literal would end before it.
    const auto breaksLine = [](const std::string &s) { return s.find_first_of(std::string("\r\n\0", 3)) != std::string::npos; };
    // A line break, a NUL, a "]" in the section or an "=" in the key would change how the saved
    // file reads back, so such writes store nothing and return false.
    if (section.empty() || key.empty() || breaksLine(section) || breaksLine(key) || breaksLine(value)
        || section.find(']') != std::string::npos || key.find('=') != std::string::npos)
        return false;
    if (m_table->ini.SetValue(section.c_str(), key.c_str(), value.c_str()) < 0)
        return false;
    m_dirty = true;
    return true;
}

bool LanguageFile::UpdateFile()
{
    // With nothing changed, this reports success without touching the disk.
    if (!m_dirty)
        return true;
    if (m_fileName.empty())
        return false;
    std::string data;
    // The second argument asks for a UTF-8 signature only when the table is in Unicode mode.
    if (m_table->ini.Save(data, m_table->ini.IsUnicode()) < 0)
        return false;
    // Write a copy beside the file and move it over the file, so a failed write leaves the old one.
    const std::string temporary = m_fileName + ".new";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(data.data(), static_cast<std::streamsize>(data.size()));
        out.close();
        // Checking the stream after close() catches a failed open, a failed write and a failed
        // flush alike.
        if (!out) {
            std::error_code ignored;
            std::filesystem::remove(temporary, ignored);
            return false;
        }
    }
    std::error_code error;
    // std::filesystem::rename replaces an existing file of that name. On failure the temporary is
    // removed, the old file stays as it was, and m_dirty stays set so that a later call tries
    // again.
    std::filesystem::rename(temporary, m_fileName, error);
    if (error) {
        std::filesystem::remove(temporary, error);
        return false;
    }
    m_dirty = false;
    return true;
}

// ------------------------------------------------------------------------------ formatter

std::uint64_t LangArg::magnitude() const
{
    // Subtracting from zero in unsigned arithmetic negates a two's-complement value without
    // overflow: the bits of -5 give 5, and the smallest 64-bit value gives 2^63.
    return negative() ? std::uint64_t(0) - m_bits : m_bits;
}

std::uint64_t LangArg::asUnsigned() const
{
    // When m_wide is not set, a negative value prints as its 32-bit unsigned form: -1 gives
    // 4294967295 with %u and FFFFFFFF with %x.
    if (negative() && !m_wide)
        return m_bits & 0xFFFFFFFFu;
    return m_bits;
}

namespace {

// Widths and precisions above this are refused: the format text comes from a file, and a width
// of a few billion would only exhaust memory.
constexpr int MaxFieldSize = 4096;

// Reads a run of decimal digits at pos; nullopt when there is none or it exceeds MaxFieldSize.
std::optional<int> readNumber(std::string_view text, size_t &pos)
{
    if (pos >= text.size() || !IsAsciiDigit(text[pos]))
        return std::nullopt;
    int value = 0;
    while (pos < text.size() && IsAsciiDigit(text[pos])) {
        value = value * 10 + (text[pos] - '0');
        // The check runs after every digit, so value stays at most 40959 and the int never
        // overflows; callers give up on nullopt, so pos left in the middle of the number does no
        // harm.
        if (value > MaxFieldSize)
            return std::nullopt;
        ++pos;
    }
    return value;
}

std::string digitsOf(std::uint64_t value, unsigned base)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    do {
        // Digits are prepended least significant first, and do-while makes 0 print as "0".
        // Example: 255 in base 16 gives "F", then "FF".
        out.insert(out.begin(), digits[value % base]);
        value /= base;
    } while (value != 0);
    return out;
}

} // namespace

bool FormatLangText(std::string_view format, std::span<const LangArg> args, std::string &result)
{
    result.clear();
    result.reserve(format.size() + 16);
    size_t next = 0; // argument taken by the next placeholder without an index
    size_t pos = 0;
    while (pos < format.size()) {
        const size_t percent = format.find('%', pos);
        if (percent == std::string_view::npos) {
            result.append(format.substr(pos));
            break;
        }
        result.append(format.substr(pos, percent - pos));
        pos = percent + 1;
        if (pos >= format.size())
            return false; // a lone "%" at the end
        if (format[pos] == '%') {
            result += '%';
            ++pos;
            continue;
        }

        // "%" [index ":"] ["-"] [width] ["." precision] type
        size_t argIndex = next;
        bool leftJustify = false;
        bool haveWidth = false;
        int width = 0;
        int precision = -1;
        // A leading number is an argument index when ":" follows it ("%1:s" takes args[1]) and a
        // width otherwise ("%5s"). After such a width no "-" is read, so "%5-s" fails at the type.
        if (IsAsciiDigit(format[pos])) {
            const auto number = readNumber(format, pos);
            if (!number)
                return false;
            if (pos < format.size() && format[pos] == ':') {
                // Indexes are zero-based, so "%0:s" is the first argument.
                argIndex = static_cast<size_t>(*number);
                ++pos;
            } else {
                width = *number;
                haveWidth = true;
            }
        }
        if (!haveWidth) {
            if (pos < format.size() && format[pos] == '-') {
                leftJustify = true;
                ++pos;
            }
            if (pos < format.size() && IsAsciiDigit(format[pos])) {
                const auto number = readNumber(format, pos);
                if (!number)
                    return false;
                width = *number;
            }
        }
        if (pos < format.size() && format[pos] == '.') {
            ++pos;
            // A "." without digits means precision 0: it empties a string and adds no zeros to a
            // number.
            precision = 0;
            if (pos < format.size() && IsAsciiDigit(format[pos])) {
                const auto number = readNumber(format, pos);
                if (!number)
                    return false;
                precision = *number;
            }
        }
        if (pos >= format.size())
            return false;
        // OR-ing with 0x20 makes "%S", "%D", "%U" and "%X" work like their lower-case forms; hex
        // digits still print in upper case.
        const char type = static_cast<char>(format[pos] | 0x20); // ASCII lower case
        ++pos;
        if (argIndex >= args.size())
            return false;
        const LangArg &arg = args[argIndex];
        // The next placeholder without an index continues after this one, whether this one had an
        // index or not.
        next = argIndex + 1;

        std::string field;
        switch (type) {
        case 's':
            if (arg.kind() != LangArg::Kind::Text)
                return false;
            field = arg.text();
            // Precision cuts a string by bytes: "%.3s" of "channel" gives "cha".
            if (precision >= 0 && static_cast<size_t>(precision) < field.size())
                field.resize(static_cast<size_t>(precision));
            break;
        case 'd':
        case 'u':
        case 'x': {
            if (arg.kind() != LangArg::Kind::Integer)
                return false;
            bool minus = false;
            // %d prints a sign and the magnitude; %u and %x print the unsigned form from
            // asUnsigned.
            if (type == 'd') {
                minus = arg.negative();
                field = digitsOf(arg.magnitude(), 10);
            } else {
                field = digitsOf(arg.asUnsigned(), type == 'x' ? 16 : 10);
            }
            // The zeros go between the sign and the digits: "%.4d" of -42 gives "-0042", and a
            // width of 7 then pads that to "  -0042".
            if (precision > 0 && static_cast<size_t>(precision) > field.size())
                field.insert(0, static_cast<size_t>(precision) - field.size(), '0');
            if (minus)
                field.insert(field.begin(), '-');
            break;
        }
        default:
            return false;
        }
        // Width pads with blanks after the precision is applied; a field already wider than the
        // width is never cut.
        if (static_cast<size_t>(width) > field.size()) {
            const size_t pad = static_cast<size_t>(width) - field.size();
            if (leftJustify)
                field.append(pad, ' ');
            else
                field.insert(0, pad, ' ');
        }
        result += field;
    }
    return true;
}

std::string LangStrArgs(const LanguageFile &file, TextNumber number, std::span<const LangArg> args)
{
    // Example: number 12 reads the key string12 in section Strings. A missing key yields the
    // not-found text, which holds no "%" and so formats unchanged.
    const std::string numberText = std::to_string(number.value());
    const std::string fallBack = "string" + numberText + " not found! Check your language file!";
    const std::string text = UnescapeText(file.ReadString("Strings", "string" + numberText, fallBack));
    std::string result;
    // Every formatting failure, whether a bad placeholder, a wrong argument kind or too few
    // arguments, returns this same message.
    if (!FormatLangText(text, args, result))
        return "Not enough parameters for message " + numberText;
    return result;
}

// ------------------------------------------------------------------------------ form translation

namespace {

// A getter and setter pair for one translatable property; the lambdas hold the raw object pointer,
// so an access must not outlive its object.
struct PropertyAccess
{
    std::function<QString()> get;
    std::function<void(const QString &)> set;
};

// How the language file's property names map onto the object; nullopt when it has no such property.
std::optional<PropertyAccess> findProperty(QObject *object, const std::string &property)
{
    // QAbstractButton, QLabel, QGroupBox and QMenu are all QWidgets, so the generic window-title
    // case has to come last. A file dialog's caption is refused because its window title is
    // reached through "title".
    if (property == "caption") {
        if (auto *button = qobject_cast<QAbstractButton *>(object))
            return PropertyAccess{[button] { return button->text(); }, [button](const QString &v) { button->setText(v); }};
        if (auto *label = qobject_cast<QLabel *>(object))
            return PropertyAccess{[label] { return label->text(); }, [label](const QString &v) { label->setText(v); }};
        if (auto *action = qobject_cast<QAction *>(object))
            return PropertyAccess{[action] { return action->text(); }, [action](const QString &v) { action->setText(v); }};
        if (auto *box = qobject_cast<QGroupBox *>(object))
            return PropertyAccess{[box] { return box->title(); }, [box](const QString &v) { box->setTitle(v); }};
        if (auto *menu = qobject_cast<QMenu *>(object))
            return PropertyAccess{[menu] { return menu->title(); }, [menu](const QString &v) { menu->setTitle(v); }};
        if (qobject_cast<QFileDialog *>(object))
            return std::nullopt;
        if (auto *widget = qobject_cast<QWidget *>(object))
            return PropertyAccess{[widget] { return widget->windowTitle(); },
                                  [widget](const QString &v) { widget->setWindowTitle(v); }};
    } else if (property == "hint") {
        // A control's tool tip and, where it has one, the command it runs when clicked.
        if (qobject_cast<QAction *>(object) || qobject_cast<QWidget *>(object))
            return PropertyAccess{[object] { return toQ(ControlHint(object)); },
                                  [object](const QString &v) { TranslateControlHint(object, fromQ(v)); }};
    } else if (property == "text") {
        if (auto *edit = qobject_cast<QLineEdit *>(object))
            return PropertyAccess{[edit] { return edit->text(); }, [edit](const QString &v) { edit->setText(v); }};
    } else if (property == "filter") {
        // The getter joins the current filters with ";;", the separator that setNameFilter splits
        // multiple filters on.
        if (auto *dialog = qobject_cast<QFileDialog *>(object))
            return PropertyAccess{[dialog] { return dialog->nameFilters().join(QStringLiteral(";;")); },
                                  [dialog](const QString &v) { dialog->setNameFilter(v); }};
    } else if (property == "title") {
        if (auto *dialog = qobject_cast<QFileDialog *>(object))
            return PropertyAccess{[dialog] { return dialog->windowTitle(); },
                                  [dialog](const QString &v) { dialog->setWindowTitle(v); }};
    }
    return std::nullopt;
}

} // namespace

bool TranslateProperty(const std::string &prefix, QObject *object, const std::string &property,
                       const std::string &section, const LanguageFile &file)
{
    if (!object)
        return false;
    // The key uses the lower-case name: prefix "OkButton" with property "Caption" reads
    // "OkButton.caption".
    const std::string name = LowerCase(property);
    const auto access = findProperty(object, name);
    // Only a property that already holds text is translated, so an empty caption or a control
    // without a hint stays as it is.
    if (!access || access->get().isEmpty())
        return false;
    // With an empty default, a missing key and an empty value are alike: neither changes the
    // control.
    const std::string text = UnescapeText(file.ReadString(section, prefix + "." + name, std::string()));
    if (text.empty())
        return false;
    access->set(toQ(text));
    return true;
}

std::string TranslatableText(QObject *object, const std::string &property)
{
    if (!object)
        return {};
    // Gives the current text of that property, in the same form the language file uses, or "" when
    // the object has no such property.
    const auto access = findProperty(object, LowerCase(property));
    return access ? fromQ(access->get()) : std::string();
}

namespace {

// Translates object when it is a named widget or action.
void TranslateComponent(QObject *object, const std::string &section, const LanguageFile &file)
{
    static const char *const properties[] = {"text", "caption", "hint", "filter", "title"};
    if (!qobject_cast<QWidget *>(object) && !qobject_cast<QAction *>(object))
        return;
    const QString objectName = object->objectName();
    // Unnamed objects have no key; "qt_" names belong to Qt's own inner widgets.
    if (objectName.isEmpty() || objectName.startsWith(QLatin1String("qt_")))
        return;
    const std::string prefix = fromQ(objectName);
    for (const char *property : properties)
        TranslateProperty(prefix, object, property, section, file);
}

} // namespace

void TranslateForm(QWidget *form, const LanguageFile &file)
{
    if (!form)
        return;
    // The section is the form's class name, and the form's own keys use it as their prefix too,
    // for example "FormClass.caption".
    const std::string section = form->metaObject()->className();
    TranslateProperty(section, form, "caption", section, file);
    TranslateProperty(section, form, "hint", section, file);

    // Descendants in tree order: each parent before its children, siblings in the parent's order.
    for (QObject *child : form->findChildren<QObject *>())
        TranslateComponent(child, section, file);
}

void TranslateFormPart(QWidget *form, QObject *part, const LanguageFile &file)
{
    if (!form || !part)
        return;
    const std::string section = form->metaObject()->className();
    // The part itself and each of its descendants are looked up in the form's section.
    TranslateComponent(part, section, file);
    for (QObject *child : part->findChildren<QObject *>())
        TranslateComponent(child, section, file);
}
