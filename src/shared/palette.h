#pragma once
// Colour values, the 16-colour IRC palette and the filter for IRC formatting bytes.
#include <QColor>
#include <QRegularExpression>
#include <array>
#include <cstdint>
#include <string>

// A Windows colour value: $00BBGGRR for a plain colour (blue in the high byte of the three).
// A system colour has the high byte $80 and the system colour number in the low byte; it stands
// for whatever the desktop's palette holds for that role.
using TColor = uint32_t;

constexpr TColor clSystemColor = 0x80000000;
constexpr TColor clScrollBar = clSystemColor | 0;
constexpr TColor clBackground = clSystemColor | 1;
constexpr TColor clActiveCaption = clSystemColor | 2;
constexpr TColor clInactiveCaption = clSystemColor | 3;
constexpr TColor clMenu = clSystemColor | 4;
constexpr TColor clWindow = clSystemColor | 5;
constexpr TColor clWindowFrame = clSystemColor | 6;
constexpr TColor clMenuText = clSystemColor | 7;
constexpr TColor clWindowText = clSystemColor | 8;
constexpr TColor clCaptionText = clSystemColor | 9;
constexpr TColor clActiveBorder = clSystemColor | 10;
constexpr TColor clInactiveBorder = clSystemColor | 11;
constexpr TColor clAppWorkSpace = clSystemColor | 12;
constexpr TColor clHighlight = clSystemColor | 13;
constexpr TColor clHighlightText = clSystemColor | 14;
constexpr TColor clBtnFace = clSystemColor | 15;
constexpr TColor clBtnShadow = clSystemColor | 16;
constexpr TColor clGrayText = clSystemColor | 17;
constexpr TColor clBtnText = clSystemColor | 18;
constexpr TColor clInactiveCaptionText = clSystemColor | 19;
constexpr TColor clBtnHighlight = clSystemColor | 20;
constexpr TColor cl3DDkShadow = clSystemColor | 21;
constexpr TColor cl3DLight = clSystemColor | 22;
constexpr TColor clInfoText = clSystemColor | 23;
constexpr TColor clInfoBk = clSystemColor | 24;
constexpr TColor clHotLight = clSystemColor | 26;

// The named plain colours ($BBGGRR).
constexpr TColor clBlack = 0x000000;
constexpr TColor clMaroon = 0x000080;
constexpr TColor clGreen = 0x008000;
constexpr TColor clOlive = 0x008080;
constexpr TColor clNavy = 0x800000;
constexpr TColor clPurple = 0x800080;
constexpr TColor clTeal = 0x808000;
constexpr TColor clGray = 0x808080;
constexpr TColor clSilver = 0xC0C0C0;
constexpr TColor clRed = 0x0000FF;
constexpr TColor clLime = 0x00FF00;
constexpr TColor clYellow = 0x00FFFF;
constexpr TColor clBlue = 0xFF0000;
constexpr TColor clFuchsia = 0xFF00FF;
constexpr TColor clAqua = 0xFFFF00;
constexpr TColor clWhite = 0xFFFFFF;

constexpr bool IsSystemColor(TColor colour)
{
    return (colour & clSystemColor) != 0;
}

// The IRC palette, indexed -1 to 15; entry -1 (the window-text colour) means "no palette colour".
// Indexing outside -1..15 gives the window-text colour too.
struct TIrcPalette
{
    static constexpr int Low = -1;
    static constexpr int High = 15;
    std::array<TColor, 17> values;

    constexpr TColor operator[](int index) const
    {
        return index < Low || index > High ? values[0] : values[index - Low];
    }
};

inline constexpr TIrcPalette IrcPalette{{
    clWindowText, // -1
    clWhite,      // 0
    clBlack,      // 1
    clNavy,       // 2
    clGreen,      // 3
    clRed,        // 4
    clMaroon,     // 5
    clPurple,     // 6
    clOlive,      // 7
    clYellow,     // 8
    clLime,       // 9
    clTeal,       // 10
    clAqua,       // 11
    clBlue,       // 12
    clFuchsia,    // 13
    clGray,       // 14
    clSilver,     // 15
}};

// IrcPalette[index] for -1..15, the window-text colour for any other index.
TColor PaletteColor(int index);
// The palette index 0..15 whose colour equals `colour` exactly, or -1.
int PaletteIndex(TColor colour);

// The one shared expression that finds a formatting code: 0x0F, 0x04, 0x05, 0x11, 0x02, 0x1F,
// 0x16, or 0x03 with an optional one- or two-digit foreground, which may be followed by "," and
// a one- or two-digit background. Compiled on first use; main() calls it once at start-up.
const QRegularExpression &FormatCodeRegex();

// With strip: result is text without its formatting codes, found tells whether anything was
// removed. Without strip: result is text unchanged, found tells whether it holds a code.
void FilterFormatCodes(const std::string &text, bool strip, bool &found, std::string &result);
// Shorthands for the two uses.
std::string StripFormatCodes(const std::string &text);
bool HasFormatCodes(const std::string &text);

// A colour value as a QColor: plain values by their blue, green and red bytes, system colours
// from the application's palette (window text, window, highlight, buttons...).
QColor ToQColor(TColor colour);
// A QColor as a plain colour value ($BBGGRR); an invalid QColor gives clWindowText.
TColor FromQColor(const QColor &colour);
