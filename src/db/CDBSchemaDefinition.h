#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

// One declared or stored table or index: its type, name, table and the
// statement that creates it (white space simplified).
class CDBSchemaDefinition
{
public:
    enum Type { T_Null = 0, T_Table = 1, T_Index = 2 };

    CDBSchemaDefinition() = default;
    CDBSchemaDefinition(int type, const QString &name, const QString &table, const QString &sql);

    bool isNull() const;
    bool isTable() const { return m_Type == T_Table; }
    bool isIndex() const { return m_Type == T_Index; }
    bool isValid() const;

    // Equal type, name and table, and equal statements once " IF NOT EXISTS "
    // is read as " " (SQLite stores the statement without those words).
    bool operator==(const CDBSchemaDefinition &other) const;
    bool operator!=(const CDBSchemaDefinition &other) const { return !(*this == other); }

    int getType() const { return m_Type; }
    QString getName() const { return m_Name; }
    QString getTable() const { return m_Table; }
    QString getSql() const { return m_Sql; }

private:
    static QString comparableSql(const QString &sql);

    int m_Type = T_Null;
    QString m_Name;
    QString m_Table;
    QString m_Sql;
};

// The comparison of stored and declared definitions.
struct CDBSchemaDiff
{
    QList<CDBSchemaDefinition> toCreate;
    QList<CDBSchemaDefinition> toDrop;
    QList<CDBSchemaDefinition> unchanged;
    // (declared, stored)
    QList<QPair<CDBSchemaDefinition, CDBSchemaDefinition>> changed;
};

// A table's stored statement (empty when the table does not exist) and the
// stored statements of its indexes.
using CDBTableInfo = QPair<QString, QStringList>;
