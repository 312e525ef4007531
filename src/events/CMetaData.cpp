/*
 * Checks a named value for completeness and turns it into debug text.
 */
#include "events/CMetaData.h"

#include "events/VariantDebug.h"

CMetaData::CMetaData(const QString &name, const QVariant &value) : m_Name(name), m_Value(value)
{
}

bool CMetaData::isValid() const
{
    return !m_Name.isEmpty() && m_Value.isValid();
}

QString CMetaData::toString() const
{
    // Both markers are filled in one pass, so a name that contains "%2" is kept as it is.
    return QStringLiteral("CMetaData \"%1\" %2").arg(m_Name, variantToDebugString(m_Value));
}

QDebug operator<<(QDebug debug, const CMetaData &metaData)
{
    return writeDebugText(debug, metaData.toString());
}
