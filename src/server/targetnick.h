#pragma once
// Whether a nick can be the one target of a protocol line ("PRIVMSG nick :text"): a nick from a
// server goes into such lines as it is, so one that cannot stand there is never taken.
#include "shared/commirc.h"

#include <string>

// A plain name (no blank, comma or control byte) without a leading ":", which would make it the
// trailing parameter.
inline bool UsableAsTarget(const std::string &nick)
{
    return IsPlainName(nick) && nick[0] != ':';
}
