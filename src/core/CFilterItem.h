#pragma once

#include <QString>

// One rule of the compression filter: a file-name pattern and the zlib
// parameters for files that match it.
struct CFilterItem
{
    QString text;
    QString pattern;
    int level = -1;
    int windowBits = -15;
    int memLevel = 8;
    int strategy = 0;
};
