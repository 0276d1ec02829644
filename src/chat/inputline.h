#pragma once
// The text rules of a chat window's input line that need no window: the paste test, the split of
// pasted text into lines, trimming, and nick completion. TMDIChild (childwin_input.cpp) applies
// them to the line edit.
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

// Sent lines the input history keeps.
inline constexpr std::size_t InputHistoryMax = 16;

// Leading and trailing blanks and control bytes (everything up to 0x20) removed.
std::string TrimInput(const std::string &text);

// The paste test's text: every tab replaced by eight blanks, then the trailing CR and LF bytes
// removed.
std::string PreparePasteText(const std::string &clip);
// Whether a text holds a line break: CR LF, a bare LF or a bare CR.
bool HasLineBreak(const std::string &text);
// The lines of a text; CR LF, LF and CR each end a line. No line holds a CR or LF. A final line
// break ends the last line instead of starting an empty one.
std::vector<std::string> SplitPastedLines(const std::string &text);

// The key that asks for nick completion.
enum class CompletionKey {
    Complete, // Tab and Right: complete the word and add a separator
    Correct,  // ".", ",", "!", "{", blank, Enter: only the case of a fully typed nick is corrected
};

// Nick completion on the last word of line (the text after its last blank). The nicks are walked
// in display order through nickAt(0) ... nickAt(count - 1); comparisons ignore ASCII case.
//   Complete: the last nick that begins with the word; without one, the first nick that contains
//   it; without one, bareName (the window's partner or name) when it contains the word. The word
//   is replaced by the result followed by ": " when the word is the line's first, else " ".
//   Correct: a nick equal to the word replaces it, unless the word is one character long.
// An empty word completes nothing. Returns whether a result was found; the new line is in result.
bool CompleteNick(const std::string &line, CompletionKey key, int count,
                  const std::function<const std::string &(int)> &nickAt, const std::string &bareName,
                  std::string &result);

// The text an input line gets when a nick is dropped on it: an empty line becomes nick + ": ";
// otherwise a blank is added unless the line ends with one, then the nick and one blank. CR, LF and
// NUL bytes of the nick are left out.
std::string LineWithDroppedNick(const std::string &line, const std::string &nick);
