// DCC offers: the text after "DCC " of a peer's CTCP, cut and checked. A request taken as valid
// holds only values that are safe to set up: a port of 1 to 65535 and an address of four parts,
// both in plain decimal, and a size or position of digits only.
#include "dcc/dccrequest.h"
#include "fuzzcheck.h"

namespace {

bool Digits(const std::string &text)
{
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string args(reinterpret_cast<const char *>(data), size);
    const DccRequest request = ParseDccRequest(args);
    FUZZ_CHECK(request.Type != "TSEND");
    if (request.Fault != DccRequest::None)
        FUZZ_CHECK(!request.Valid());
    if (!request.Valid())
        return 0;

    FUZZ_CHECK(Digits(request.Port) && request.Port[0] != '0' && request.Port.size() <= 5);
    const long port = std::stol(request.Port);
    FUZZ_CHECK(port >= 1 && port <= 65535);
    if (request.Type == "CHAT" || request.Type == "SEND") {
        int parts = 0;
        std::string rest = request.Address + ".";
        for (size_t dot; (dot = rest.find('.')) != std::string::npos; rest.erase(0, dot + 1)) {
            const std::string part = rest.substr(0, dot);
            FUZZ_CHECK(Digits(part) && part.size() <= 3 && std::stoi(part) <= 255);
            ++parts;
        }
        FUZZ_CHECK(parts == 4 && request.Address != "0.0.0.0");
    }
    if (request.Type != "CHAT")
        FUZZ_CHECK(Digits(request.Number));
    return 0;
}
