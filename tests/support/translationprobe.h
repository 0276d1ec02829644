#pragma once
// Checks that a form takes every text the language file may replace: the form is made once to
// learn its texts, each text is given a marked replacement in a language file, and a form made
// with that file shows the marks (a text the program sets itself after the translation shows up
// as not taken).
#include <string>
#include <vector>

class LanguageFile;
class QWidget;

// The texts of a form that the language file may replace: "name.property" for every named control
// (the form itself by its class name) whose caption, hint or text is not empty.
std::vector<std::string> TranslatableKeys(QWidget &form);
// Gives each key the replacement "[key]" in the form's section.
void WriteMarkedTexts(LanguageFile &file, const std::string &section, const std::vector<std::string> &keys);
// The keys whose text on the form is not its marked replacement.
std::vector<std::string> UnmarkedKeys(QWidget &form, const std::vector<std::string> &keys);
