#include "shared/textcodec.h"

namespace {
// Length of the valid UTF-8 sequence starting at i, or 0 when the byte there does not start one.
int utf8SequenceLength(const char *s, size_t size, size_t i)
{
    const auto b0 = static_cast<unsigned char>(s[i]);
    int len;
    unsigned int cp;
    if (b0 < 0x80)
        return 1;
    if (b0 >= 0xC2 && b0 <= 0xDF) { len = 2; cp = b0 & 0x1F; }
    else if (b0 >= 0xE0 && b0 <= 0xEF) { len = 3; cp = b0 & 0x0F; }
    else if (b0 >= 0xF0 && b0 <= 0xF4) { len = 4; cp = b0 & 0x07; }
    else
        return 0;
    if (i + len > size)
        return 0;
    for (int k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (b & 0x3F);
    }
    // Refuse overlong forms, surrogates and values past U+10FFFF.
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF))
        || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return len;
}
} // namespace

QString toQ(const std::string &bytes)
{
    QString out;
    AppendDecoded(out, bytes.data(), bytes.size());
    return out;
}

void AppendDecoded(QString &out, const char *data, size_t size)
{
    out.reserve(out.size() + static_cast<qsizetype>(size));
    size_t i = 0;
    while (i < size) {
        // Copy the longest run of plain ASCII / valid UTF-8 at once.
        size_t start = i;
        while (i < size) {
            const int len = utf8SequenceLength(data, size, i);
            if (len == 0)
                break;
            i += static_cast<size_t>(len);
        }
        if (i > start)
            out += QString::fromUtf8(data + start, static_cast<qsizetype>(i - start));
        if (i < size) {
            out += QChar(static_cast<unsigned char>(data[i]));
            ++i;
        }
    }
}

size_t DecodedLength(const char *data, size_t size)
{
    size_t length = 0;
    for (size_t i = 0; i < size;) {
        const int len = utf8SequenceLength(data, size, i);
        // A four-byte sequence lies outside the basic plane: two UTF-16 units. A byte that starts
        // no valid sequence is one Latin-1 character.
        length += len == 4 ? 2 : 1;
        i += len == 0 ? 1 : static_cast<size_t>(len);
    }
    return length;
}

std::string fromQ(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    return std::string(utf8.constData(), static_cast<size_t>(utf8.size()));
}
