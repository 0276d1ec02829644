#pragma once
// What the program's chat windows show, read the same way by every test.
#include "shared/palette.h"

#include <QStringList>
#include <string>

class TMainForm;
class TMDIChild;

// The chat window of that name, or nullptr when there is none (none is created).
TMDIChild *findWindow(TMainForm &form, const std::string &name);
// The window's text as it stands; empty without a window.
std::string windowText(TMainForm &form, const std::string &name);
// How often the window's text holds text (0 without a window).
int timesInWindow(TMainForm &form, const std::string &name, const std::string &text);
// The window's lines, without the empty one after a final line break; none without a window.
QStringList windowLines(TMainForm &form, const std::string &name);
// The colour of the first character of the window's last line; clWindowText when that line is
// empty. The window must exist.
TColor lastLineColour(TMainForm &form, const std::string &name);
