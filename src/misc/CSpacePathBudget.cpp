/*
 * Checks a Space root against the length limit and supplies one root of exactly that length.
 */
#include "misc/CSpacePathBudget.h"

bool CSpacePathBudget::isRootTooLong(const CPath &root)
{
    return root.toString().length() > MaxSpaceRootLength;
}

const CPath &CSpacePathBudget::longestRoot()
{
    // One '/' and 99 letters make 100 characters.
    static const CPath root =
        CPath::fromLocalPath(QLatin1Char('/') + QString(MaxSpaceRootLength - 1, QLatin1Char('r')));
    return root;
}
