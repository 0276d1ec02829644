// Command text and its tokenizers: text put together from pieces of the user's own and literal
// values is split at ";;" as the interpreter chains it, cut into parameters, and looked up in a
// command table. A literal byte is never a delimiter, a quote or a colon, and is never lost; the
// plain tokenizer for byte strings ends on any input.
#include "commands/commandtable.h"
#include "commands/commandtext.h"
#include "fuzzcheck.h"
#include "shared/commirc.h"

#include <fuzzer/FuzzedDataProvider.h>

namespace {

// The literal bytes of a text, in order.
std::string LiteralBytes(const CommandText &text)
{
    std::string bytes;
    for (size_t i = 0; i < text.size(); ++i)
        if (text.isLiteral(i))
            bytes += text.text()[i];
    return bytes;
}

const std::vector<std::string> Table = {
    "/JOIN:CHANNEL:[key]", "/MSG:NICK:TEXT", "/DCC SEND:NICK:FILE", "/DCC:WHAT", "/J:CHANNEL>/JOIN %%1%%",
    "/QUIT:[reason]", "/ME:TEXT>/PRIVMSG %%CHANNEL%% :\\001ACTION %%1%%\\001",
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider input(data, size);
    CommandText text;
    std::string all;
    std::string literal;
    while (input.remaining_bytes() > 0) {
        const bool isLiteral = input.ConsumeBool();
        const std::string piece = input.ConsumeRandomLengthString(64);
        text += isLiteral ? CommandText::Literal(piece) : CommandText::Own(piece);
        all += piece;
        if (isLiteral)
            literal += piece;
    }
    FUZZ_CHECK(text.text() == all);
    FUZZ_CHECK(LiteralBytes(text) == literal);

    // Chaining: the parts between ";;" of the user's own, as the interpreter runs them.
    {
        CommandText rest = text;
        std::vector<CommandText> parts;
        for (;;) {
            const size_t split = rest.findOwn(";;");
            if (split == std::string::npos)
                break;
            FUZZ_CHECK(rest.ownAt(split, ';') && rest.ownAt(split + 1, ';'));
            parts.push_back(rest.mid(0, split));
            rest.erase(0, split + 2);
        }
        parts.push_back(rest);
        CommandText joined = parts[0];
        for (size_t i = 1; i < parts.size(); ++i)
            joined += CommandText(";;") + parts[i];
        FUZZ_CHECK(joined == text); // nothing lost or moved, literal flags included
    }

    // Parameters: every literal byte comes out in some parameter, in order.
    {
        CommandText rest = text;
        std::string kept;
        size_t count = 0;
        while (!rest.empty()) {
            const size_t before = rest.size();
            const CommandText token = CutCommandToken(rest);
            FUZZ_CHECK(rest.size() < before);
            FUZZ_CHECK(++count <= size + 1);
            FUZZ_CHECK(token.size() <= before);
            kept += LiteralBytes(token);
        }
        FUZZ_CHECK(kept == literal);
    }

    // The command lookup: a match is the entry's name, typed by the user, then a blank or the end.
    {
        const int index = FindCommandEntry(Table, text);
        FUZZ_CHECK(index >= -1 && index < static_cast<int>(Table.size()));
        if (index >= 0) {
            const std::string name = CommandEntryName(Table[static_cast<size_t>(index)]);
            FUZZ_CHECK(text.size() >= name.size() && UpperCase(text.text().substr(0, name.size())) == name);
            FUZZ_CHECK(text.allOwn(0, name.size()));
            FUZZ_CHECK(text.size() == name.size() || text.text()[name.size()] == ' ');
        }
    }

    // The same bytes as an entry of a command file, and through the plain tokenizer.
    {
        const CommandEntry entry = ParseCommandEntry(all);
        FUZZ_CHECK(entry.Name.size() <= all.size());
        for (const std::string &spec : entry.Specs)
            FUZZ_CHECK(!spec.empty());
        std::string rest = all;
        size_t count = 0;
        while (!rest.empty()) {
            const size_t before = rest.size();
            CutToken(rest, ' ');
            FUZZ_CHECK(rest.size() < before);
            FUZZ_CHECK(++count <= size + 1);
        }
    }

    // findOwn with and without letter case: a hit is the pattern in the user's own bytes.
    {
        const std::string pattern = all.substr(0, std::min<size_t>(all.size(), 3));
        for (const bool ignoreCase : {false, true}) {
            const size_t hit = text.findOwn(pattern, 1, ignoreCase);
            if (hit == std::string::npos || pattern.empty())
                continue;
            FUZZ_CHECK(hit >= 1 && hit + pattern.size() <= text.size());
            FUZZ_CHECK(text.allOwn(hit, pattern.size()));
            const std::string found = text.text().substr(hit, pattern.size());
            FUZZ_CHECK(ignoreCase ? UpperCase(found) == UpperCase(pattern) : found == pattern);
        }
    }
    return 0;
}
