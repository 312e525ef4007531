#pragma once

#include <QString>

#include "misc/CPath.h"

// Helpers of the Space life cycle that other parts share: naming and moving
// folders aside.
class CSpacePhaseUtils
{
public:
    // A free name beside the folder: "<name>_<tag>", and while that exists
    // "<name>_<tag>_2", "<name>_<tag>_3" and so on. Anything of that name
    // counts as taken, a dangling link included.
    static CPath makeUniqueFolderPath(const CPath &folder, const QString &tag);
};
