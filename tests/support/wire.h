#pragma once
// Handler tests that read like the wire: feed server lines as the socket delivers them (through
// the dispatcher, so the parsing and the table's rows are part of every test), then check what the
// windows show (support/windowtext.h), a channel's nick list and the lines handed on.
#include <initializer_list>
#include <string>
#include <vector>

class TMainForm;
class RecordingMainForm;

// Hands one server line, without its line end, to the dispatcher ("PING :x", ":a!u@h JOIN #c").
void feedLine(TMainForm &form, const std::string &line);
// Hands the lines to the dispatcher in their order.
void feedLines(TMainForm &form, std::initializer_list<std::string> lines);

// The members of a channel window's nick list in list order, each as its prefix and nick, joined
// by blanks ("@op +voice plain"); "(no window)" when the channel has no window.
std::string nickList(TMainForm &form, const std::string &channel);

// Everything a recording main window handed on since it was made (or the lists were cleared): the
// command texts it caught, then the protocol lines queued, then the lines sent directly.
std::vector<std::string> linesSent(const RecordingMainForm &form);
// Empties what linesSent reads.
void clearLinesSent(RecordingMainForm &form);
