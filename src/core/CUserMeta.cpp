/*
 * Fills a member value either from a query's columns or from separate arguments; both ways end in
 * setValues, which overwrites all five fields.
 */
#include "core/CUserMeta.h"

#include "db/CDBQuery.h"

void CUserMeta::readFromQuery(const CDBQuery &query, quint32 spaceID)
{
    // The Space id comes from the caller, not from a column.
    setValues(query.getUInt(QStringLiteral("ID")), query.getUInt(QStringLiteral("MetaUserID")), spaceID,
              query.getString(QStringLiteral("UserMetaName")), query.getString(QStringLiteral("UserMetaValue")));
}

void CUserMeta::setValues(quint32 id, quint32 userID, quint32 spaceID, const QString &name, const QString &value)
{
    m_ID = id;
    m_MetaUserID = userID;
    m_SpaceID = spaceID;
    m_UserMetaName = name;
    m_UserMetaValue = value;
}
