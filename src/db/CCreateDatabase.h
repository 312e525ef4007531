#pragma once

#include <QHash>
#include <QVariant>
#include <QSet>
#include <QString>
#include <QStringList>

#include "db/CDBSchemaDefinition.h"

class CDBQuery;
class IStartUpProgress;

// The schema of the client's database, declared in code: creation of a new
// database and of missing tables, the version record in tbl_control, the
// comparison of an existing database with the declaration, the rebuild of
// changed tables and the recovery of tables after a failed rebuild.
class CCreateDatabase
{
public:
    enum ColumnType {
        CT_UINT32 = 0,
        CT_DOUBLE = 1,
        CT_LATIN1 = 2,
        CT_LATIN1_CI = 3,
        CT_UCS2 = 4,
        CT_UCS2_CI = 5,
        CT_BLOB = 6,
        CT_MEDIUMTEXT = 7,
        CT_MEDIUMTEXT_CI = 8,
        CT_TEXT = 9,
        CT_TEXT_CI = 10,
        CT_VARBINARY = 11,
        CT_UINT64 = 12,
        CT_INT64 = 13
    };
    enum DefaultValue {
        DV_NONE = 0,
        DV_ZERO = 1,
        DV_ZERO_REAL = 2,
        DV_CURRENT_TIMESTAMP = 3,
        DV_3600 = 4,
        DV_ONE = 5,
        DV_MINUS_ONE = 6,
        DV_UINT_MAX = 7
    };

    static constexpr int UPGRADE_DATABASE_VERSION = 2;
    static constexpr int CURRENT_DATABASE_VERSION = 11;

    explicit CCreateDatabase(IStartUpProgress *startUp);

    // Texts of the engine in use (SQLite unless the connection is another driver).
    QString columnDefinition(const QString &name, int type, bool nullable, bool isKey, int defaultValue,
                             int length = 0) const;
    void addTable(const QString &name, const QStringList &entries, int averageRowLength = 0);
    void addIndex(const QString &name, const QString &table, const QString &columns, bool unique = false,
                  int length1 = 0, int length2 = 0);

    // Creation and version records.
    bool setPragma(const QString &text);
    bool create();
    bool createDefinition(const CDBSchemaDefinition &def);
    bool createTable(const QString &table_def);
    bool createIndex(const QString &index_def, const QString &table, const QString &name);
    int getTableCount();
    bool loadSchemaVersion(int tableCount, int &version, QString &kernelVersion);
    // False when the newest stored version cannot be read or is no whole
    // number from 0 to 2^31-1 (getErrorText() then says so); true when none is stored.
    bool checkStoredVersion();
    // Why the last version read failed; empty when it was a failed statement.
    QString getErrorText() const { return m_ErrorText; }
    bool setDatabaseVersion();
    bool deleteDatabase();

    // Comparison, upgrade and recovery.
    bool getSchemaDiff(CDBSchemaDiff &tableDiff, CDBSchemaDiff &indexDiff);
    static bool compareDefinitions(const QHash<QString, CDBSchemaDefinition> &stored,
                                   const QHash<QString, CDBSchemaDefinition> &declared, CDBSchemaDiff &diff);
    bool update();
    bool updateTable(const QString &name);
    bool copyTableData(const QString &from, const QString &to);
    // Gives the table "to" the AUTOINCREMENT position of the table "from".
    bool carrySequence(const QString &from, const QString &to);
    bool restoreTable(const QString &name);
    bool restoreTables();

    bool dropTable(const QString &name);
    bool dropIndex(const QString &name);
    bool renameTable(const QString &from, const QString &to);
    // The names of the stored tables; ok (when given) tells whether they could be read.
    QStringList queryTableNames(bool *ok = nullptr);
    CDBTableInfo readTableInfo(const QString &table, bool *ok = nullptr);

    // The check of the database file and the salvage of a damaged one.
    enum ReadResult { RR_Done = 0, RR_Damaged = 1, RR_Failed = 2 };
    // PRAGMA quick_check, or integrity_check when full: RR_Done when the file
    // is sound, RR_Damaged when not, RR_Failed when the check did not run.
    // The report holds the first answers or the error.
    ReadResult checkIntegrity(bool full, QString *report = nullptr);
    // Copies every row that still reads from the damaged database file into
    // the current database, which must be new and empty: its tables and
    // indexes with their stored statements, then the AUTOINCREMENT positions.
    // The summary tells how much was copied and how much was left behind.
    bool salvageFrom(const QString &damagedPath, QString *summary = nullptr);

    const QHash<QString, CDBSchemaDefinition> &getDeclaredTables() const { return m_Tables; }
    const QHash<QString, CDBSchemaDefinition> &getDeclaredIndexes() const { return m_Indexes; }
    bool isUsingMySQL() const { return m_UsingMySQL; }

    // The statement with runs of white space collapsed and the ends trimmed.
    static QString simplifySql(const QString &statement);

private:
    bool parseDatabaseVersion(const QVariant &stored, int &version);
    static QStringList columnNames(const QString &quotedTable, bool &ok);

    struct SalvageCount
    {
        int tables = 0;
        qint64 rows = 0;
        int stretches = 0;
        int lostRows = 0;
    };
    bool copySalvagedSchema(SalvageCount &count);
    bool salvageSequences();
    bool salvageRows(const QString &table, SalvageCount &count);
    // Row-id walk over a table of the damaged database.
    ReadResult firstRowid(const QString &table, qint64 from, qint64 &rowid, bool &found);
    // The last row id and the number of the rows of the next chunk.
    ReadResult chunkEnd(const QString &table, qint64 from, qint64 &end, int &rows);
    ReadResult copyRows(const QString &table, const QString &columns, qint64 from, int rows, int &copied);
    // Moves "from" past the damaged stretch that its seek meets.
    ReadResult skipDamage(const QString &table, qint64 &from);
    void declareSchema();
    void declareAccountTables();
    void declareFileTables();
    void declareQueueTables();
    QString key() const;
    QString column(const QString &name, int type, bool nullable, int defaultValue = DV_NONE, int length = 0) const;

    bool execStatement(const QString &statement);
    // Executes; a failure logs the error text and the statement.
    bool execLogged(const QString &statement);
    bool checkDefinition(const CDBSchemaDefinition &def, int type);
    void showProgress(const QString &format, qint64 step, qint64 steps);
    bool readSchema(QHash<QString, CDBSchemaDefinition> &tables, QHash<QString, CDBSchemaDefinition> &indexes);
    bool executeAll(const QStringList &statements);
    // 1 when the table has a row, 0 when it is empty, -1 when it cannot be read.
    int hasRows(const QString &table);
    // Restores every table whose rows are only in its "temp" copy, so that
    // update() does not drop that copy as undeclared.
    bool keepInterruptedRebuilds();

    bool m_UsingMySQL = false;
    QString m_ErrorText;
    IStartUpProgress *m_Startup = nullptr;
    QHash<QString, CDBSchemaDefinition> m_Tables;
    QHash<QString, CDBSchemaDefinition> m_Indexes;
    // Declaration order, so that creation is reproducible.
    QStringList m_TableOrder;
    QStringList m_IndexOrder;
};
