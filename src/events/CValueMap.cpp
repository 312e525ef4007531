/*
 * Renders the map as debug text, using the same helper as CValueHash.
 */
#include "events/CValueMap.h"

#include "events/VariantDebug.h"

QString CValueMap::toString() const
{
    return keyedValuesToDebugString(*this);
}

QDebug operator<<(QDebug debug, const CValueMap &map)
{
    return writeDebugText(debug, map.toString());
}
