/*
 * Renders the list as its entry count followed by each item after a space; an empty list gives
 * "CValueList [ Entries: 0 ]".
 */
#include "events/CValueList.h"

#include "events/VariantDebug.h"

QString CValueList::toString() const
{
    QString text = QStringLiteral("CValueList [ Entries: %1").arg(size());
    for (const QVariant &item : *this)
        text += QLatin1Char(' ') + variantToDebugString(item);
    return text + QStringLiteral(" ]");
}

QDebug operator<<(QDebug debug, const CValueList &list)
{
    return writeDebugText(debug, list.toString());
}
