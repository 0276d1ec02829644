// DCC requests cut into their parts and checked: plain code without sockets or windows.
#include "dcc/dccrequest.h"
#include "shared/commirc.h"

// Up to 18 digits the largest value is 999999999999999999, which fits in int64_t, so the
// conversion cannot overflow. The 18-digit limit is checked first, so a very long token is refused
// without being scanned.
bool ParseDecimal(const std::string &text, int64_t &value)
{
    return text.size() <= 18 && AllAsciiDigits(text) && ParseDecimalInteger(text, value);
}

namespace {

// The port is written back from the parsed number, so leading zeros are dropped: "0080" gives
// "80". Both 0 and 65536 are refused, and port is left unchanged on failure.
bool DecimalPort(const std::string &text, std::string &port)
{
    int64_t value = 0;
    if (!ParseDecimal(text, value) || value < 1 || value > 65535)
        return false;
    port = std::to_string(value);
    return true;
}

} // namespace

// Tokens are cut in the order the type's layout fixes. An unknown type leaves every other field
// empty and Fault at None, so only Known() tells it apart.
DccRequest ParseDccRequest(const std::string &args)
{
    DccRequest request;
    std::string rest = args;
    request.Type = CutToken(rest, ' ');
    if (request.Type == "TSEND")
        request.Type = "SEND";
    // Only the first faulty token is recorded: with a bad address and a bad port, the address is
    // reported.
    const auto fault = [&request](DccRequest::Problem problem, const std::string &value) {
        if (request.Fault == DccRequest::None) {
            request.Fault = problem;
            request.FaultValue = value;
        }
    };
    const auto address = [&](const std::string &token) {
        int64_t number = 0;
        // The address 0 and anything above 4294967295 are refused.
        if (!ParseDecimal(token, number) || number == 0 || number > 0xFFFFFFFFLL)
            fault(DccRequest::BadAddress, token);
        else
            request.Address = LongStringToIp(token);
    };
    const auto port = [&](const std::string &token) {
        if (!DecimalPort(token, request.Port))
            fault(DccRequest::BadPort, token);
    };
    const auto number = [&](const std::string &token) {
        int64_t value = 0;
        if (!ParseDecimal(token, value))
            fault(DccRequest::BadNumber, token);
        else
            request.Number = std::to_string(value);
    };

    if (request.Type == "CHAT") {
        CutToken(rest, ' '); // the protocol word
        address(CutToken(rest, ' '));
        port(CutToken(rest, ' '));
    } else if (request.Type == "SEND") {
        request.FileName = CutToken(rest, ' ');
        address(CutToken(rest, ' '));
        port(CutToken(rest, ' '));
        number(CutToken(rest, ' '));
    } else if (request.Type == "RESUME" || request.Type == "ACCEPT") {
        request.FileName = CutToken(rest, ' ');
        port(CutToken(rest, ' '));
        number(CutToken(rest, ' '));
    }
    return request;
}

