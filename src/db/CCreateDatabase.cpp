/*
 * Creates the client's database from the declared schema, keeps its version record in tbl_control
 * and deletes the database files. The constructor first finds out which engine is connected and
 * then has the schema declared, so a connection must exist by then. create() goes through the
 * declarations in their order, tables before indexes, and sends each through createDefinition. The
 * version methods read the row with the highest ID and add rows through one shared insert; both
 * readers pass the stored value through parseDatabaseVersion.
 */
#include "db/CCreateDatabase.h"

#include <QFile>
#include <climits>
#include <QSqlError>

#include "db/CDBConnection.h"
#include "db/CDBQuery.h"
#include "db/CDataBase.h"
#include "db/IDBSettings.h"
#include "misc/CClientVersion.h"
#include "threading/logging/CLogStream.h"

namespace {

// The newest recorded version; stored rows may have been written by anyone.
const QString s_SelectVersions = QStringLiteral("SELECT * FROM tbl_control ORDER BY ID DESC");

// The order of the columns fixes the bind positions: 0 is the database version, 1 the kernel
// version.
const QString s_InsertVersion = QStringLiteral("INSERT INTO tbl_control (DatabaseVersion, KernelVersion) VALUES (?, ?)");

} // namespace

CCreateDatabase::CCreateDatabase(IStartUpProgress *startUp)
    : m_Startup(startUp)
{
    ZQ_ASSERT(m_Startup);
    CDBConnection *db = CDBConnection::current();
    if (!db) {
        ZQ_ASSERT(db);
        // Without a connection nothing is declared, so create() would find no tables or indexes to
        // make.
        return;
    }
    // Must be set before declareSchema(), because the declared texts depend on the engine. Any
    // driver other than SQLite is treated as MySQL.
    m_UsingMySQL = db->getDriverType() != CDBConnection::DT_SQLite;
    declareSchema();
}

bool CCreateDatabase::execStatement(const QString &statement)
{
    CDBQuery query = CDBQuery::createUnprepared(statement);
    return query.execute();
}

bool CCreateDatabase::setPragma(const QString &text)
{
    CDBQuery query = CDBQuery::createUnprepared(QStringLiteral("PRAGMA %1").arg(text));
    if (!query.execute()) {
        ZQ_CRITICAL << query.lastError().text();
        return false;
    }
    return true;
}

bool CCreateDatabase::create()
{
    if (!m_UsingMySQL
        && (!setPragma(QStringLiteral("encoding=\"UTF-16\"")) || !setPragma(QStringLiteral("page_size=4096"))))
        return false;

    // On an existing database the indexes of its existing tables are left to
    // update(): an index over a column that an old layout lacks cannot be made
    // before the table is rebuilt.
    bool ok = false;
    const QStringList names = queryTableNames(&ok);
    if (!ok)
        return false;
    // Taken before the tables are made; afterwards every declared table would count as existing
    // and a new one would get no indexes.
    QSet<QString> existing;
    for (const QString &name : names) {
        if (!name.startsWith(QLatin1String("sqlite_")))
            existing.insert(name);
    }
    // Tables that already exist are not skipped, so their declared statement must tolerate them.
    // The first failure ends the run, and nothing here undoes the tables made before it.
    for (const QString &name : qAsConst(m_TableOrder)) {
        if (!createDefinition(m_Tables.value(name)))
            return false;
    }
    for (const QString &name : qAsConst(m_IndexOrder)) {
        const CDBSchemaDefinition def = m_Indexes.value(name);
        if (existing.contains(def.getTable()))
            continue;
        if (!createDefinition(def))
            return false;
    }
    return true;
}

bool CCreateDatabase::createDefinition(const CDBSchemaDefinition &def)
{
    // A name that is in the order list but not in the hash arrives here as a default-built
    // definition.
    if (def.isNull()) {
        ZQ_ASSERT(!def.isNull());
        return false;
    }
    if (def.isIndex())
        return createIndex(def.getSql(), def.getTable(), def.getName());
    return createTable(def.getSql());
}

bool CCreateDatabase::createTable(const QString &table_def)
{
    if (table_def.isEmpty()) {
        ZQ_ASSERT(!table_def.isEmpty());
        return false;
    }
    return execLogged(table_def);
}

bool CCreateDatabase::execLogged(const QString &statement)
{
    CDBQuery query = CDBQuery::createUnprepared(statement);
    if (!query.execute()) {
        ZQ_CRITICAL << query.lastError().text() << statement;
        return false;
    }
    return true;
}

bool CCreateDatabase::createIndex(const QString &index_def, const QString &table, const QString &name)
{
    if (index_def.isEmpty()) {
        ZQ_ASSERT(!index_def.isEmpty());
        return false;
    }
    // MySQL has no CREATE INDEX IF NOT EXISTS, so an index that is already there has to be looked
    // up first. Index names are unique only within a table, hence the table in the condition.
    if (m_UsingMySQL) {
        const QString check = QStringLiteral("SELECT * FROM INFORMATION_SCHEMA.STATISTICS WHERE TABLE_SCHEMA = '%1' "
                                             "and table_name = '%2' and index_name = '%3'")
                                  .arg(QStringLiteral("zq2"), table, name);
        CDBQuery exists = CDBQuery::createUnprepared(check);
        if (!exists.execute()) {
            ZQ_CRITICAL << exists.lastError().text() << check;
            return false;
        }
        // STATISTICS holds one row for each column of an index, so an index over two columns gives
        // two rows.
        if (exists.rowCount() > 0)
            return true;
    }
    return execLogged(index_def);
}

int CCreateDatabase::getTableCount()
{
    if (m_UsingMySQL) {
        ZQ_ASSERT(!m_UsingMySQL);
        return -1;
    }
    // Counts SQLite's own tables such as sqlite_sequence too, unlike the name filter in create().
    // A failure gives -1, which cannot be mistaken for an empty database.
    CDBQuery query = CDBQuery::createUnprepared(QStringLiteral("SELECT name FROM sqlite_master WHERE type='table' ORDER BY name"));
    if (!query.execute())
        return -1;
    return query.rowCount();
}

bool CCreateDatabase::loadSchemaVersion(int tableCount, int &version, QString &kernelVersion)
{
    CDBQuery query = CDBQuery::createUnprepared(s_SelectVersions);
    if (!query.execute())
        return false;
    const int rows = query.rowCount();
    if (rows == 0) {
        // No version row and exactly 29 tables is taken for the oldest layout, which gets its
        // record now as version 0. With another count, 28 or 30 for example, the database is taken
        // to have the current layout.
        if (tableCount == 29) {
            version = 0;
            kernelVersion = QStringLiteral("3.0.060 Beta");
            CDBQuery insert = CDBQuery::create(s_InsertVersion);
            insert.bindValue(0, QVariant(version));
            insert.bindValue(1, kernelVersion);
            return insert.execute();
        }
        version = CURRENT_DATABASE_VERSION;
        kernelVersion = CClientVersion().toShortString();
        setDatabaseVersion();
        return true;
    }
    // The statement sorts by descending ID, so the first row is the newest record.
    const bool ok = query.next();
    if (!ok) {
        ZQ_ASSERT(ok);
        return false;
    }
    if (!parseDatabaseVersion(query.value(QStringLiteral("DatabaseVersion")), version))
        return false;
    kernelVersion = query.getString(QStringLiteral("KernelVersion"));
    // A lone row with version 2 and kernel 3.0.164 becomes 3; with kernel 3.0.165, or with a
    // second row present, version 2 stands.
    if (rows == 1 && version == 2 && CClientVersion::fromString(kernelVersion).isOlderVersion(CClientVersion::fromString(QStringLiteral("3.0.165")))) {
        // Builds before 3.0.165 recorded version 2 for a version 3 layout.
        const uint id = query.getUInt(QStringLiteral("ID"));
        ZQ_ASSERT(id == 1);
        CDBQuery fix = CDBQuery::create(QStringLiteral("UPDATE tbl_control SET DatabaseVersion = 3 WHERE ID = ?"));
        fix.bindValue(0, QVariant(id));
        if (!fix.execute())
            return false;
        version = 3;
    }
    return true;
}

bool CCreateDatabase::parseDatabaseVersion(const QVariant &stored, int &version)
{
    bool ok = false;
    qint64 number = -1;
    // SQLite can store a value of another type than the column declares, so the type found decides
    // how the number is read.
    switch (static_cast<int>(stored.type())) {
    case QVariant::Int:
    case QVariant::UInt:
    case QVariant::LongLong:
    case QVariant::ULongLong:
        number = stored.toLongLong(&ok);
        // An unsigned value beyond the signed range would wrap in toLongLong, 2^64-1 to -1 for
        // example, so the unsigned value itself is compared.
        ok = ok && (stored.type() != QVariant::ULongLong || stored.toULongLong() <= quint64(INT_MAX));
        break;
    case QVariant::String:
        // The whole text must be a decimal number: "11" is read as 11, while "11.0" and an empty
        // text fail.
        number = stored.toString().toLongLong(&ok, 10);
        break;
    default:
        // A real, a blob or NULL is no version.
        break;
    }
    // 0 is what loadSchemaVersion records itself for the oldest layout.
    if (ok && number >= 0 && number <= INT_MAX) {
        version = static_cast<int>(number);
        return true;
    }
    const QString shown = stored.isNull() ? QStringLiteral("NULL") : stored.toString().left(40);
    m_ErrorText = QStringLiteral("the database records version \"%1\", which is not a whole number from 0 to %2; "
                                 "the database is left as it is")
                      .arg(shown)
                      .arg(INT_MAX);
    ZQ_CRITICAL << m_ErrorText;
    return false;
}

// Only reads, whereas loadSchemaVersion may insert or correct a row, so this can run before
// anything in the database is changed.
bool CCreateDatabase::checkStoredVersion()
{
    bool ok = false;
    const QStringList names = queryTableNames(&ok);
    if (!ok)
        return false;
    // Selecting from a missing table would fail and look like a read error, though a database
    // without the table merely has no version stored.
    if (!names.contains(QStringLiteral("tbl_control")))
        return true;
    CDBQuery query = CDBQuery::createUnprepared(s_SelectVersions);
    if (!query.execute())
        return false;
    if (!query.next())
        return true;
    int version = 0;
    return parseDatabaseVersion(query.value(QStringLiteral("DatabaseVersion")), version);
}

// Adds a row and leaves the earlier ones in place. The new row gets read from then on because of
// its higher ID.
bool CCreateDatabase::setDatabaseVersion()
{
    CDBQuery insert = CDBQuery::create(s_InsertVersion);
    insert.bindValue(0, QVariant(CURRENT_DATABASE_VERSION));
    insert.bindValue(1, CClientVersion().toShortString());
    return insert.execute();
}

bool CCreateDatabase::deleteDatabase()
{
    if (m_UsingMySQL) {
        ZQ_ASSERT(false);
        return true;
    }
    // The database has to be closed before its file goes, since Windows refuses to remove a file
    // that is open without delete sharing.
    CDataBase::instance()->shutDown();
    const QString path = IDBSettings::current()->getDatabasePath();
    // A file that is already gone is no failure, so a repeated call still reaches the companion
    // files after an earlier one stopped halfway.
    if (QFile::exists(path) && !QFile::remove(path)) {
        ZQ_CRITICAL << "unable to remove" << path;
        return false;
    }
    // SQLite finds its write-ahead log and shared-memory file by the database name, so leftovers
    // would lie beside a new database made at the same path.
    for (const QString &suffix : { QStringLiteral("-wal"), QStringLiteral("-shm") }) {
        const QString companion = path + suffix;
        if (QFile::exists(companion) && !QFile::remove(companion)) {
            ZQ_CRITICAL << "unable to remove" << companion;
            return false;
        }
    }
    return true;
}
