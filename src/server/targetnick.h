#pragma once
// Whether a nick can be the one target of a protocol line ("PRIVMSG nick :text"): a nick from a
// server goes into such lines as it is, so one that cannot stand there is never taken.
#include <string>

// Not empty, no leading ":" (which would make it the trailing parameter), no blank, comma (a list
// of targets) or control byte.
inline bool UsableAsTarget(const std::string &nick)
{
    if (nick.empty() || nick[0] == ':')
        return false;
    for (const unsigned char c : nick)
        if (c <= ' ' || c == ',' || c == 0x7F)
            return false;
    return true;
}
