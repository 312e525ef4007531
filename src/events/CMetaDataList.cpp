/*
 * Builds debug text for a list by joining the text of its items.
 */
#include "events/CMetaDataList.h"

#include "events/VariantDebug.h"

QString CMetaDataList::toString() const
{
    QString text = QStringLiteral("CMetaDataList [ Entries: %1").arg(size());
    for (const CMetaData &item : *this)
        text += QLatin1Char(' ') + item.toString();
    // An empty list gives "CMetaDataList [ Entries: 0 ]".
    return text + QStringLiteral(" ]");
}

QDebug operator<<(QDebug debug, const CMetaDataList &list)
{
    return writeDebugText(debug, list.toString());
}
