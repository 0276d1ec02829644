/*
 * Maps IRC palette indexes to colour values and back, finds and removes IRC formatting codes, and
 * converts colour values to and from QColor. Two matchers cover the same codes: FormatCodeRegex
 * serves callers that work on QString, while codeLength scans the bytes of a std::string.
 * codeLength drives FilterFormatCodes, which StripFormatCodes and HasFormatCodes wrap. For system
 * colours, ToQColor reads the application's palette on every call, so they follow a palette
 * change; plain colours come from their bytes alone.
 */
#include "shared/palette.h"

#include "shared/ascii.h"

#include <QGuiApplication>
#include <QPalette>

TColor PaletteColor(int index)
{
    // TIrcPalette::operator[] does the range check, so 16 or -5 give the window-text colour
    // instead of reading outside the array.
    return IrcPalette[index];
}

int PaletteIndex(TColor colour)
{
    // Index -1 is never searched, so the window-text colour yields -1 only as the not-found value;
    // if two entries match, the later index is kept.
    int found = -1;
    for (int i = 0; i <= TIrcPalette::High; ++i)
        if (IrcPalette[i] == colour)
            found = i;
    return found;
}

const QRegularExpression &FormatCodeRegex()
{
    // A function-local static is built once, and the language makes its initialisation
    // thread-safe; optimize() compiles the pattern now instead of at its first match.
    static const QRegularExpression regex = [] {
        QRegularExpression re(QStringLiteral(
            "\\x0f|\\x04|\\x05|\\x11|\\x02|\\x1f|\\x16|(\\x03([0-9][0-9]?([,][0-9][0-9]?)?)?)"));
        re.optimize();
        return re;
    }();
    return regex;
}

namespace {

// Length of the formatting code that starts at text[i], 0 when there is none. The same codes as
// FormatCodeRegex, matched greedily, but on the bytes themselves.
size_t codeLength(const std::string &text, size_t i)
{
    switch (text[i]) {
    case '\x0f': case '\x04': case '\x05': case '\x11': case '\x02': case '\x1f': case '\x16':
        return 1;
    case '\x03':
        break;
    default:
        return 0;
    }
    // Digits are taken greedily. For \x03 followed by "12,5x", j moves past 1, 2 and then ",5",
    // stopping at x, so the length is 5. For \x03 followed by ",5", the length is 1 and ",5" stays
    // as text.
    size_t j = i + 1;
    if (j < text.size() && IsAsciiDigit(text[j])) {
        ++j;
        if (j < text.size() && IsAsciiDigit(text[j]))
            ++j;
        // A background counts only after a foreground, and only with a digit after the comma.
        if (j + 1 < text.size() && text[j] == ',' && IsAsciiDigit(text[j + 1])) {
            j += 2;
            if (j < text.size() && IsAsciiDigit(text[j]))
                ++j;
        }
    }
    return j - i;
}

} // namespace

void FilterFormatCodes(const std::string &text, bool strip, bool &found, std::string &result)
{
    found = false;
    // Detection only: the scan stops at the first code, and the text is copied unchanged.
    if (!strip) {
        for (size_t i = 0; i < text.size() && !found; ++i)
            found = codeLength(text, i) > 0;
        result = text;
        return;
    }
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const size_t len = codeLength(text, i);
        if (len > 0) {
            found = true;
            i += len;
        } else {
            // A byte that starts no code is kept; after a code the scan resumes just past it, so a
            // colour code's digits are never copied.
            out += text[i++];
        }
    }
    result = std::move(out);
}

std::string StripFormatCodes(const std::string &text)
{
    bool found;
    std::string result;
    FilterFormatCodes(text, true, found, result);
    return result;
}

bool HasFormatCodes(const std::string &text)
{
    bool found;
    std::string result;
    FilterFormatCodes(text, false, found, result);
    return found;
}

QColor ToQColor(TColor colour)
{
    // The low byte is red and the third byte blue, so clRed (0x0000FF) becomes QColor(255, 0, 0).
    if (!IsSystemColor(colour))
        return QColor(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);

    // Without a QGuiApplication, a default-constructed QPalette supplies the system colours.
    const QPalette pal = qGuiApp ? QGuiApplication::palette() : QPalette();
    switch (colour) {
    case clWindow:
        return pal.color(QPalette::Base);
    case clWindowText:
        return pal.color(QPalette::Text);
    case clHighlight:
        return pal.color(QPalette::Highlight);
    case clHighlightText:
        return pal.color(QPalette::HighlightedText);
    case clBtnFace:
    case clMenu:
        return pal.color(QPalette::Window);
    case clScrollBar:
    case clActiveBorder:
    case clInactiveBorder:
        return pal.color(QPalette::Button);
    case clBtnText:
        return pal.color(QPalette::ButtonText);
    case clMenuText:
    case clCaptionText:
    case clInactiveCaptionText:
        return pal.color(QPalette::WindowText);
    case clGrayText:
        return pal.color(QPalette::Disabled, QPalette::Text);
    case clBtnShadow:
        return pal.color(QPalette::Dark);
    case clBtnHighlight:
        return pal.color(QPalette::Light);
    case cl3DDkShadow:
    case clWindowFrame:
        return pal.color(QPalette::Shadow);
    case cl3DLight:
        return pal.color(QPalette::Midlight);
    case clInfoText:
        return pal.color(QPalette::ToolTipText);
    case clInfoBk:
        return pal.color(QPalette::ToolTipBase);
    case clHotLight:
        return pal.color(QPalette::Link);
    case clAppWorkSpace:
        return pal.color(QPalette::Dark);
    case clActiveCaption:
    case clInactiveCaption:
    case clBackground:
        return pal.color(QPalette::Window);
    default:
        // An unknown system colour number: the text colour keeps it readable.
        return pal.color(QPalette::Text);
    }
}

TColor FromQColor(const QColor &colour)
{
    if (!colour.isValid())
        return clWindowText;
    const QRgb rgb = colour.rgb();
    // Alpha is dropped and the bytes are packed in the reverse order of ToQColor: QColor(255, 128,
    // 0) gives 0x0080FF.
    return static_cast<TColor>(qRed(rgb)) | (static_cast<TColor>(qGreen(rgb)) << 8)
           | (static_cast<TColor>(qBlue(rgb)) << 16);
}
