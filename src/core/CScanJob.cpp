/*
 * Sorts scan types into full and urgent ones and names them for logs; the two groups overlap in
 * ST_Error and ST_Manual.
 */
#include "core/CScanJob.h"

#include <QMetaEnum>

bool CScanJob::isFullScanType(int type)
{
    return type == ST_Interval || type == ST_Internal || type == ST_Initial || type == ST_Error || type == ST_Manual;
}

bool CScanJob::isUrgentType(int type)
{
    return type == ST_FSChange || type == ST_APIChange || type == ST_Error || type == ST_Manual;
}

QString CScanJob::toString() const
{
    const QMetaEnum metaEnum = QMetaEnum::fromType<ScanType>();
    QString name = QString::fromLatin1(metaEnum.valueToKey(m_Type));
    // A value without an enumerator has no key, so its number is shown.
    if (name.isEmpty())
        name = QString::number(int(m_Type));
    return QStringLiteral("CScanJob::ScanType (%1)").arg(name);
}
