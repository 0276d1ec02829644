// CTCP splitting: the text of a PRIVMSG or NOTICE, taken from its parsed line as the handlers do,
// and when it starts with the byte 1, its word and arguments. The word holds no blank and no
// framing byte of its own, and word and arguments are bytes of the text, in order.
#include "fuzzcheck.h"
#include "server/serverline.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The parameters of a PRIVMSG: the target, then the text.
    const ServerLine line = ParseServerLine(":nick!user@host PRIVMSG " + std::string(reinterpret_cast<const char *>(data), size));
    const std::string &text = line.Arg(1);
    if (text.empty() || text[0] != '\x01')
        return 0;

    std::string word = "unset", args = "unset";
    SplitCtcp(text, word, args);
    FUZZ_CHECK(!HasByte(word, ' '));
    FUZZ_CHECK(word.size() + args.size() < text.size());
    // The body between the framing bytes: the word is its first blank-free run, the arguments the
    // rest after the blank that ends the word.
    std::string body = text.substr(1);
    if (!body.empty() && body.back() == '\x01')
        body.pop_back();
    const size_t start = body.find_first_not_of(' ');
    if (start == std::string::npos) {
        FUZZ_CHECK(word.empty() && args.empty());
        return 0;
    }
    FUZZ_CHECK(!word.empty() && body.compare(start, word.size(), word) == 0);
    const size_t after = start + word.size();
    FUZZ_CHECK(after == body.size() ? args.empty() : body.substr(after + 1) == args);
    return 0;
}
