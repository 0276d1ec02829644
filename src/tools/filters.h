#pragma once
// The paste filter: a small rich-text editor for text of several lines before it goes to a chat.
// The user colours, emboldens and underlines parts of it, frames, numbers, wraps, joins, trims or
// re-cases its lines, or anonymises a pasted chat log. When it closes, its content becomes one
// text with IRC formatting codes (PasteText), which the chat window sends line by line.
#include "shared/palette.h"

#include <QDialog>
#include <QStringList>
#include <string>

class LanguageFile;
class Prompts;
class QMenu;
class QTextCharFormat;
class QTextDocument;
class QTextEdit;
class QToolButton;

// ------------------------------------------------------------------ conversion to IRC codes

// The look of one character as far as IRC codes can carry it. A character without a colour of its
// own has clWindowText, which is no palette colour.
struct IrcCharLook
{
    bool bold = false;
    bool underline = false;
    TColor colour = clWindowText;

    bool operator==(const IrcCharLook &) const = default;
};

IrcCharLook LookOfFormat(const QTextCharFormat &format);

// The document as one text with IRC formatting codes, lines ending in CR LF between them. Every
// line starts from the plain look, which emits nothing; each change of look emits 0x0F, then 0x03
// and the palette index when the colour is one of the 16 palette colours, then 0x02 when bold,
// then 0x1F when underlined. A colour number directly followed by a digit is written with two
// digits, and one followed by "," and a digit is closed with an empty bold pair, so that the text
// never reads as part of the colour code. Embedded objects (images) are left out.
std::string DocumentToIrcCodes(const QTextDocument &document);

// ------------------------------------------------------------------ text tools
// Each takes the editor's text as lines and gives the new lines.

// A text split into lines at CR LF, LF, CR and the editor's paragraph and line separators. A
// final line break ends the last line instead of starting an empty one, so "" gives no lines.
QStringList SplitEditorLines(const QString &text);

// Leading and trailing blanks and control characters removed from each line.
QStringList TrimLines(const QStringList &lines);
// ASCII letters changed in case; other characters stay.
QStringList UpperCaseLines(const QStringList &lines);
QStringList LowerCaseLines(const QStringList &lines);
// "1) line", the number and ")" padded with blanks to one more character than the digits of the
// line count ("1)  a" ... "12) l" for twelve lines).
QStringList NumberLines(const QStringList &lines);
// A frame of "|", "-", "." and "'" around the lines, each padded to the longest line (lengths
// in characters, not bytes).
QStringList BorderLines(const QStringList &lines);
// All lines joined into one, each followed by one blank.
QStringList JoinLines(const QStringList &lines);
// Lines of 51 characters or more cut into lines of at most 50: at the last blank from position
// 50 down to 2 (the blank is dropped), else after the 50th character. Never splits a character.
QStringList WrapLines(const QStringList &lines);
// Replaces the nicks of a chat log by "Person_<n>", mail addresses by "user@example.com", web
// addresses by "http://xxx.xxx.xxx" and runs of five or more digits by "xxxxx".
QStringList AnonymizeLines(const QStringList &lines);
// The nicks AnonymizeLines finds (ASCII upper case), in the order that numbers them.
QStringList AnonymizeNames(const QStringList &lines);

// ------------------------------------------------------------------ the form

class TPastefilter : public QDialog
{
    Q_OBJECT

public:
    // language translates the form at creation; prompts shows the anonymiser's warning.
    TPastefilter(const LanguageFile &language, Prompts &prompts, QWidget *parent = nullptr);
    ~TPastefilter() override;

    // On opening, the text to edit; after the form hides, the text with IRC formatting codes.
    std::string PasteText;

    QTextEdit *editor = nullptr;
    QWidget *buttonPanel = nullptr;
    QMenu *colormenu = nullptr;
    QToolButton *numberedListButton = nullptr;
    QToolButton *borderButton = nullptr;
    QToolButton *colourButton = nullptr;
    QToolButton *boldButton = nullptr;      // a toggle
    QToolButton *underlineButton = nullptr; // a toggle
    QToolButton *lowerCaseButton = nullptr;
    QToolButton *upperCaseButton = nullptr;
    QToolButton *anonymizeButton = nullptr;
    QToolButton *joinLinesButton = nullptr; // "No word wrap"
    QToolButton *wrapButton = nullptr;
    QToolButton *trimButton = nullptr;
    QToolButton *sendButton = nullptr;

    // Handlers, public so that tests drive them as the buttons do.
    void numberLines();
    void borderLines();
    void dropColourMenu();           // drops the colour menu down below the colour button
    void colourSelection(int tag);   // colours the selection: palette index, or -1 for none
    void applyBold();                // bold on or off as the button stands
    void applyUnderline();           // underline on or off as the button stands
    void lowerCaseLines();
    void upperCaseLines();
    void anonymizeLines();
    void joinLines();
    void wrapLines();
    void trimLines();
    void sendText();                 // closes with OK
    void editorSelectionChanged();   // the Bold and Underline buttons follow the selection

    // FormShow and FormHide, also run by the show and hide events.
    void FormShow();
    void FormHide();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QToolButton *addButton(const char *name, const char *hint, int glyph);
    void replaceLines(const QStringList &lines);
    QStringList editorLines() const;
    // True when every character of the selection (or the insertion point's format, without a
    // selection) satisfies the look test.
    bool selectionHas(bool (*test)(const QTextCharFormat &)) const;

    const LanguageFile &m_language;
    Prompts &m_prompts;
    bool m_centred = false;
};
