#pragma once
// The DCC requests a peer sends inside a CTCP "DCC", cut into their parts and checked before
// anything is set up. Tokens are separated by blanks; a token in double quotes may hold blanks.
//
//   CHAT chat <address> <port>
//   SEND <file> <address> <port> <size>       (TSEND is taken as SEND)
//   RESUME <file> <port> <position>
//   ACCEPT <file> <port> <position>
//
// The address is an unsigned 32-bit number in decimal; ports are 1 to 65535; sizes and positions
// are decimal numbers.
#include <cstdint>
#include <string>

struct DccRequest
{
    enum Problem { None, BadAddress, BadPort, BadNumber };

    std::string Type;     // "CHAT", "SEND", "RESUME", "ACCEPT", or the unknown word as sent
    std::string FileName; // SEND, RESUME, ACCEPT
    std::string Address;  // CHAT, SEND: dotted
    std::string Port;     // decimal without leading zeros
    std::string Number;   // SEND: the size; RESUME, ACCEPT: the position
    Problem Fault = None;
    std::string FaultValue; // the token that is not valid
    bool Known() const { return Type == "CHAT" || Type == "SEND" || Type == "RESUME" || Type == "ACCEPT"; }
    bool Valid() const { return Known() && Fault == None; }
};

DccRequest ParseDccRequest(const std::string &args);

// A decimal number of at most 18 digits, nothing else (no sign, no blanks); false otherwise.
bool ParseDecimal(const std::string &text, int64_t &value);
