/*
 * Renders the hash as debug text, which the stream operator hands to writeDebugText().
 */
#include "events/CValueHash.h"

#include "events/VariantDebug.h"

QString CValueHash::toString() const
{
    return keyedValuesToDebugString(*this);
}

QDebug operator<<(QDebug debug, const CValueHash &hash)
{
    return writeDebugText(debug, hash.toString());
}
