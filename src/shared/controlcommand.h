#pragma once
// The command that a menu item or a button runs when clicked, kept beside its tool tip: a QAction
// holds it in its data, any other control in a dynamic property. The program and the language
// file write both as one hint, "tooltip|command", or a command alone. A menu stands for its menu
// action.
#include <string>

class QObject;

// Splits a hint at its first "|": the text before it becomes the tool tip (and an action's status
// tip), the rest the command. A hint without "|" is a command alone, with no tool tip.
void SetControlHint(QObject *control, const std::string &hint);
// Sets the command alone, taken whole (a "|" in it is part of the command); the tool tip stays.
void SetControlCommand(QObject *control, const std::string &command);
// The command the control runs when clicked; "" when it has none.
std::string ControlCommand(const QObject *control);
// The hint put together again: "tooltip|command" for a control with a command, else the
// control's own tool tip ("" for none).
std::string ControlHint(const QObject *control);
// A hint from the language file. On a control with a command, "tooltip|command" replaces both and
// a text without "|" only the tool tip; any other control takes the whole text as its tool tip.
void TranslateControlHint(QObject *control, const std::string &hint);
