#pragma once
// Byte strings meet Qt text only through these two helpers.
#include <QString>
#include <string>

// Decodes bytes as UTF-8; any byte that is not part of a valid UTF-8 sequence is taken as Latin-1.
QString toQ(const std::string &bytes);
// Encodes text as UTF-8.
std::string fromQ(const QString &text);
