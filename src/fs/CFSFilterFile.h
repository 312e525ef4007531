#pragma once

#include <QList>
#include <QRegExp>

#include "misc/CPath.h"

// The user's ignore-filter file: one wildcard pattern per line (letter case
// ignored); empty lines and lines beginning with "#" are skipped. UTF-8
// unless a byte-order mark says otherwise.
class CFSFilterFile
{
public:
    // Larger files are refused: the file is edited by hand.
    static constexpr qint64 MaxSize = 1024 * 1024;

    // Fills patterns from the file; true when it holds at least one pattern
    // afterwards. Invalid lines are logged and skipped.
    static bool load(const CPath &file, QList<QRegExp> &patterns);
};
