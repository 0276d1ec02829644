// Chat logs of a window. Placeholder: the log code replaces this file.
#include "chat/childwin.h"

// Shows the end of the window's log file when the window opens (PreloadLog is not 0).
void TMDIChild::LoadLogTail() {}

// Appends the view's lines to the window's log file when the window closes (Logging is on).
void TMDIChild::AppendLog() {}
