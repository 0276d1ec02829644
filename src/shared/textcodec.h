#pragma once
// Byte strings meet Qt text only through these helpers.
#include <QString>
#include <cstddef>
#include <string>

// Decodes bytes as UTF-8; any byte that is not part of a valid UTF-8 sequence is taken as Latin-1.
QString toQ(const std::string &bytes);
// Encodes text as UTF-8.
std::string fromQ(const QString &text);

// toQ of size bytes at data, appended to out.
void AppendDecoded(QString &out, const char *data, size_t size);
// The length (in UTF-16 units) of what AppendDecoded appends for these bytes, without decoding.
size_t DecodedLength(const char *data, size_t size);
