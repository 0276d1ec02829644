#pragma once
// The text rules of the conversation and channel commands that need no window: the split of a long
// message into pieces, the lines of a text, the change of an ignore entry's kinds, and the test of a
// nick or mask that is to become a key or an entry of the settings file.
// The commands themselves are ConversationCommands members (commands/builtins_conversation.h).
#include <cstddef>
#include <string>
#include <vector>

// The longest message text one PRIVMSG carries; a longer text goes out in several messages.
inline constexpr std::size_t MessageTextLimit = 471;

// The pieces a message text goes out in, each at most limit bytes, in order. While more than limit
// bytes are left, the piece ends before the last blank among the first limit bytes (a blank at the
// very start does not count) and that blank is dropped; without one the piece is the first limit
// bytes, moved back to the start of a UTF-8 sequence that the limit would cut. A text of at most
// limit bytes is one piece, also when empty. Linear in the length of the text.
std::vector<std::string> SplitMessageText(const std::string &text, std::size_t limit = MessageTextLimit);

// The lines of a text that is to become one protocol line each: CR LF, a bare LF and a bare CR end
// a line, and the empty lines between them are dropped. A text without a line break is its own
// single line (also when empty).
std::vector<std::string> MessageLines(const std::string &text);

// The same text on one line: every CR and LF becomes a blank (a CR LF pair one blank).
std::string OneLine(const std::string &text);

// The five kinds of traffic an ignore entry can hold, in their stock order.
const std::vector<std::string> &IgnoreKindNames();

// The kinds of an ignore entry after the change that the kinds parameter of "/IGNORE" asks for:
// it is taken in upper case; empty or holding "+ALL" it means all five kinds added, then holding
// "-ALL" all five removed. Each blank-separated word is a sign and a kind; "+" appends a kind that
// is missing, "-" removes one that is present; other signs and unknown kinds change nothing.
// Kinds are compared ignoring case; current keeps its order.
std::vector<std::string> ChangeIgnoreKinds(std::vector<std::string> current, const std::string &change);

// Whether a nick or mask can be stored as a key or a list entry of the settings file: not empty,
// no control byte, no "=", not beginning with ";" or "[", no blank at either end.
bool IsStorableName(const std::string &name);

// A copy fit for a status line: control bytes written as "\" and three decimal digits.
std::string PrintableName(const std::string &name);
