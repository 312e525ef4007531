/*
 * Checks and compares the definitions of tables and indexes, so that stored and declared ones can
 * be matched.
 */
#include "db/CDBSchemaDefinition.h"

CDBSchemaDefinition::CDBSchemaDefinition(int type, const QString &name, const QString &table, const QString &sql)
    : m_Type(type)
    , m_Name(name)
    , m_Table(table)
    , m_Sql(sql)
{
}

bool CDBSchemaDefinition::isNull() const
{
    return m_Type == T_Null && m_Name.isEmpty() && m_Table.isEmpty() && m_Sql.isEmpty();
}

bool CDBSchemaDefinition::isValid() const
{
    if (m_Sql.isEmpty())
        return false;
    // A table names itself as its table; an index must differ from the table it belongs to.
    if (m_Type == T_Table)
        return m_Name == m_Table;
    if (m_Type == T_Index)
        return m_Name != m_Table;
    return false;
}

QString CDBSchemaDefinition::comparableSql(const QString &sql)
{
    QString text = sql;
    // The match needs capitals and single spaces: "CREATE TABLE IF NOT EXISTS a" becomes "CREATE
    // TABLE a".
    return text.replace(QLatin1String(" IF NOT EXISTS "), QLatin1String(" "));
}

bool CDBSchemaDefinition::operator==(const CDBSchemaDefinition &other) const
{
    return m_Type == other.m_Type && m_Name == other.m_Name && m_Table == other.m_Table
        && comparableSql(m_Sql) == comparableSql(other.m_Sql);
}
