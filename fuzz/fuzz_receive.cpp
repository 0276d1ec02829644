// The receive buffer and the server-line split: the bytes of a connection arrive in reads of any
// size; the lines handed out must be exactly those that the rules give for the whole stream, and
// each line must come apart into prefix, command and parameters without losing a byte.
#include "fuzzcheck.h"
#include "server/serverline.h"

#include <fuzzer/FuzzedDataProvider.h>
#include <cstring>
#include <vector>

namespace {

// The lines of a whole stream by the buffer's rules, without its reads: each LF ends a line; a line
// of ReceiveBuffer::Size - 1 bytes or more before its LF cannot be held and is dropped; a NUL ends
// the text of its line; CRs are removed at the end, then at the start. Bytes after the last LF
// wait for more.
std::vector<std::string> ExpectedLines(const std::string &stream)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t lf = stream.find('\n'); lf != std::string::npos; start = lf + 1, lf = stream.find('\n', start)) {
        if (lf - start >= static_cast<size_t>(ReceiveBuffer::Size - 1))
            continue;
        std::string line = stream.substr(start, lf - start);
        line.erase(std::min(line.find('\0'), line.size()));
        while (!line.empty() && line.back() == '\r')
            line.pop_back();
        line.erase(0, std::min(line.find_first_not_of('\r'), line.size()));
        lines.push_back(line);
    }
    return lines;
}

// What the dispatcher does with a line: the prefix, the command word, then every parameter.
void SplitLine(const std::string &line)
{
    const ServerLine parsed = ParseServerLine(line);
    FUZZ_CHECK(!HasByte(parsed.Command, ' '));
    FUZZ_CHECK(!HasByte(parsed.Prefix, ' '));
    if (!parsed.Prefix.empty()) {
        FUZZ_CHECK(line[0] == ':');
        const ServerPrefix &sender = parsed.Sender;
        // The parts put together again give the prefix.
        std::string joined = sender.Nick;
        if (HasByte(parsed.Prefix, '!'))
            joined += "!" + sender.User;
        if (HasByte(parsed.Prefix.substr(std::min(parsed.Prefix.find('!'), parsed.Prefix.size())), '@'))
            joined += "@" + sender.Host;
        FUZZ_CHECK(joined == parsed.Prefix);
        FUZZ_CHECK(!HasByte(sender.Nick, '!'));
        FUZZ_CHECK(!HasByte(sender.User, '@'));
    }
    FUZZ_CHECK(parsed.Params.size() <= line.size());

    // The parameters as the handlers take them: none ends in a blank, only the last (a trailing
    // one) may hold blanks, and together they are no longer than what they came from.
    size_t total = 0;
    for (size_t i = 0; i < parsed.Args.size(); ++i) {
        const std::string &param = parsed.Arg(i);
        FUZZ_CHECK(param.empty() || param.back() != ' ');
        FUZZ_CHECK(i + 1 == parsed.Args.size() || !HasByte(param, ' '));
        total += param.size();
    }
    FUZZ_CHECK(total <= parsed.Params.size());
    FUZZ_CHECK(parsed.Arg(parsed.Args.size()).empty());
    FUZZ_CHECK(parsed.ArgsFrom(0).size() <= parsed.Params.size());
    FUZZ_CHECK(parsed.JoinArgs(0).size() <= parsed.Params.size() + parsed.Args.size());
    (void)IsBlankServerLine(line);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider input(data, size);
    ReceiveBuffer buffer;
    std::string stream;
    std::vector<std::string> lines;
    std::string line;
    while (input.remaining_bytes() > 0) {
        // One read of the socket: as many bytes as it offers, at most the room that is left.
        const int wanted = input.ConsumeIntegralInRange<int>(0, ReceiveBuffer::Size + 100);
        const std::string bytes = input.ConsumeBytesAsString(static_cast<size_t>(wanted));
        size_t used = 0;
        do {
            FUZZ_CHECK(buffer.Room() > 0 && buffer.Room() <= ReceiveBuffer::Size - 1);
            const size_t count = std::min(bytes.size() - used, static_cast<size_t>(buffer.Room()));
            std::memcpy(buffer.Space(), bytes.data() + used, count);
            buffer.Commit(static_cast<int>(count));
            stream.append(bytes, used, count);
            used += count;
            while (buffer.TakeLine(line)) {
                FUZZ_CHECK(!HasByte(line, '\n') && !HasByte(line, '\0'));
                FUZZ_CHECK(line.size() < static_cast<size_t>(ReceiveBuffer::Size - 1));
                lines.push_back(line);
                SplitLine(line);
            }
            FUZZ_CHECK(buffer.Length() >= 0 && buffer.Length() < ReceiveBuffer::Size);
        } while (used < bytes.size());
    }
    FUZZ_CHECK(lines == ExpectedLines(stream));
    return 0;
}
