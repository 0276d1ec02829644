#pragma once
// A Qt string list as the program's byte strings (UTF-8), for data rows written with QStringList.
#include "shared/textcodec.h"

#include <QStringList>
#include <string>
#include <vector>

inline std::vector<std::string> StdStrings(const QStringList &list)
{
    std::vector<std::string> out;
    for (const QString &s : list)
        out.push_back(fromQ(s));
    return out;
}
