// Comparison of the stored schema with the declared one, the upgrade by
// table rebuild and the recovery of tables after a failed rebuild.
#include "db/CCreateDatabase.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QSqlRecord>
#include <algorithm>

#include "db/CDBGlobal.h"
#include "db/CDBQuery.h"
#include "db/CDBTransactionGuard.h"
#include "db/IDBSettings.h"
#include "db/IStartUpProgress.h"
#include "threading/logging/CLogStream.h"

namespace {

// A rebuild works on a copy named by this prefix and the table name, so tbl_file is copied to
// temptbl_file. Recovery finds leftover copies by the prefix alone; with another value, copies
// left by an earlier run would count as undeclared tables and be dropped.
const QString s_TempPrefix = QStringLiteral("temp");

// Every whole-word occurrence of a table name in a statement replaced.
QString replaceTableName(const QString &statement, const QString &from, const QString &to)
{
    QString text = statement;
    // The word boundaries keep longer names whole: an underscore is a word character, so tbl_file
    // matches neither inside tbl_file_old nor inside temptbl_file. A quoted name still matches,
    // with its quotes left in place.
    const QRegularExpression word(QStringLiteral("\\b%1\\b").arg(QRegularExpression::escape(from)));
    return text.replace(word, to);
}

} // namespace

// LIMIT 0 yields the column list without reading a row. The name goes into the text as given, so
// the caller must have quoted it. An empty list with ok false means the table could not be read.
QStringList CCreateDatabase::columnNames(const QString &quotedTable, bool &ok)
{
    CDBQuery query = CDBQuery::createUnprepared(QStringLiteral("SELECT * FROM %1 LIMIT 0").arg(quotedTable));
    ok = query.execute();
    QStringList names;
    if (!ok)
        return names;
    const QSqlRecord record = query.record();
    for (int i = 0; i < record.count(); ++i)
        names.append(record.fieldName(i));
    return names;
}

// The percentage is an integer division: step 3 of 8 shows 300 / 8 = 37. Zero steps must not reach
// the division.
void CCreateDatabase::showProgress(const QString &format, qint64 step, qint64 steps)
{
    if (m_Startup && steps > 0)
        m_Startup->showStartupMessage(format.arg(step * 100 / steps));
}

bool CCreateDatabase::dropTable(const QString &name)
{
    return execStatement(QStringLiteral("DROP TABLE IF EXISTS %1").arg(CDBGlobal::quoteIdentifier(name)));
}

bool CCreateDatabase::dropIndex(const QString &name)
{
    return execStatement(QStringLiteral("DROP INDEX IF EXISTS %1").arg(CDBGlobal::quoteIdentifier(name)));
}

bool CCreateDatabase::renameTable(const QString &from, const QString &to)
{
    return execStatement(QStringLiteral("ALTER TABLE %1 RENAME TO %2")
                             .arg(CDBGlobal::quoteIdentifier(from), CDBGlobal::quoteIdentifier(to)));
}

// Stops at the first failure and leaves the earlier statements executed; undoing them is up to the
// caller's transaction.
bool CCreateDatabase::executeAll(const QStringList &statements)
{
    for (const QString &statement : statements) {
        if (!execStatement(statement))
            return false;
    }
    return true;
}

// SQLite's own tables are included, which carrySequence relies on to find sqlite_sequence. ok may
// be null, but without it a failed query looks like a database without tables.
QStringList CCreateDatabase::queryTableNames(bool *ok)
{
    CDBQuery query = CDBQuery::createUnprepared(QStringLiteral("SELECT tbl_name FROM sqlite_master WHERE type = 'table'"));
    QStringList names;
    const bool executed = query.execute();
    if (ok)
        *ok = executed;
    if (!executed)
        return names;
    while (query.next())
        names.append(query.getString(QStringLiteral("tbl_name")));
    return names;
}

// Returns the CREATE statement of the table in first and those of its indexes in second. A table
// that does not exist gives an empty first with ok true, so callers test ok before they conclude
// anything from an empty result.
CDBTableInfo CCreateDatabase::readTableInfo(const QString &table, bool *ok)
{
    CDBQuery query = CDBQuery::create(
        QStringLiteral("SELECT * FROM sqlite_master WHERE (type = 'table' OR type = 'index') AND tbl_name = ? AND %1")
            .arg(CDBGlobal::makeMatchCondition(QStringLiteral("name"), true, false)));
    query.bindValue(0, table);
    query.bindValue(1, CDBGlobal::makePattern(QStringLiteral("sqlite_"), CDBGlobal::MM_Prefix, true, false));
    CDBTableInfo info;
    const bool executed = query.execute();
    if (ok)
        *ok = executed;
    if (!executed)
        return info;
    while (query.next()) {
        const QString type = query.getString(QStringLiteral("type"));
        if (type == QLatin1String("table"))
            info.first = query.getString(QStringLiteral("sql"));
        else if (type == QLatin1String("index"))
            info.second.append(query.getString(QStringLiteral("sql")));
        else
            return CDBTableInfo();
    }
    return info;
}

// Three results: 1 for rows, 0 for an empty table, -1 when the query failed, as it does for a
// missing table. Callers must test for -1 before treating the table as empty. EXISTS stops at the
// first row, so a large table costs no more than a small one.
int CCreateDatabase::hasRows(const QString &table)
{
    CDBQuery query = CDBQuery::createUnprepared(
        QStringLiteral("SELECT EXISTS (SELECT 1 FROM %1)").arg(CDBGlobal::quoteIdentifier(table)));
    if (!query.execute() || !query.first())
        return -1;
    return query.value(0).toInt() != 0 ? 1 : 0;
}

bool CCreateDatabase::readSchema(QHash<QString, CDBSchemaDefinition> &tables,
                                 QHash<QString, CDBSchemaDefinition> &indexes)
{
    CDBQuery query = CDBQuery::createUnprepared(
        QStringLiteral("SELECT * FROM sqlite_master WHERE (type = 'table' OR type = 'index') AND %1")
            .arg(CDBGlobal::makeMatchConditionLiteral(QStringLiteral("name"), true, CDBGlobal::MM_Prefix,
                                                      QStringLiteral("sqlite_"), false)));
    if (!query.execute()) {
        // Taking an unreadable schema for an empty one would rebuild nothing
        // and let the start record the new version on the old layout.
        ZQ_CRITICAL << "unable to read the stored schema";
        return false;
    }
    while (query.next()) {
        const QString name = query.getString(QStringLiteral("name"));
        const QString tbl_name = query.getString(QStringLiteral("tbl_name"));
        QString sql = query.getString(QStringLiteral("sql"));
        // SQLite quotes the new name of a renamed table.
        sql.replace(QStringLiteral("\"%1\"").arg(name), name);
        // Both sides of the later comparison must be in the same form, otherwise a mere difference
        // in spelling would cause a rebuild.
        sql = simplifySql(sql);
        if (query.getString(QStringLiteral("type")) == QLatin1String("table")) {
            if (!(name == tbl_name)) {
                ZQ_ASSERT((name == tbl_name));
                return false;
            }
            tables.insert(name, CDBSchemaDefinition(CDBSchemaDefinition::T_Table, name, name, sql));
        } else {
            // For an index tbl_name is the table it belongs to, and SQLite does not let an index
            // share the name of a table.
            if (!(name != tbl_name)) {
                ZQ_ASSERT((name != tbl_name));
                return false;
            }
            indexes.insert(name, CDBSchemaDefinition(CDBSchemaDefinition::T_Index, name, tbl_name, sql));
        }
    }
    return true;
}

// Sorts definitions by name into four lists. With A and B stored and a different B and C declared,
// C goes to toCreate, B to changed and A to toDrop. The hashes have no fixed order, so neither
// have the lists.
bool CCreateDatabase::compareDefinitions(const QHash<QString, CDBSchemaDefinition> &stored,
                                         const QHash<QString, CDBSchemaDefinition> &declared, CDBSchemaDiff &diff)
{
    // Matched entries are erased from this copy, so what is left after the loop is stored but no
    // longer declared.
    QHash<QString, CDBSchemaDefinition> remaining = stored;
    for (auto it = declared.constBegin(); it != declared.constEnd(); ++it) {
        const auto match = remaining.find(it.key());
        if (match == remaining.end()) {
            diff.toCreate.append(it.value());
            continue;
        }
        // In a changed pair the declared definition comes first and the stored one second;
        // update() depends on that order when it splits changed indexes.
        if (match.value() == it.value())
            diff.unchanged.append(it.value());
        else
            diff.changed.append(qMakePair(it.value(), match.value()));
        remaining.erase(match);
    }
    for (const CDBSchemaDefinition &def : qAsConst(remaining))
        diff.toDrop.append(def);
    return true;
}

bool CCreateDatabase::getSchemaDiff(CDBSchemaDiff &tableDiff, CDBSchemaDiff &indexDiff)
{
    QHash<QString, CDBSchemaDefinition> tables;
    QHash<QString, CDBSchemaDefinition> indexes;
    if (!readSchema(tables, indexes))
        return false;
    return compareDefinitions(tables, m_Tables, tableDiff) && compareDefinitions(indexes, m_Indexes, indexDiff);
}

bool CCreateDatabase::checkDefinition(const CDBSchemaDefinition &def, int type)
{
    if (type == CDBSchemaDefinition::T_Index && !(def.isValid() && def.isIndex())) {
        ZQ_ASSERT(def.isValid() && def.isIndex());
        return false;
    }
    if (type == CDBSchemaDefinition::T_Table && !(def.isValid() && def.isTable())) {
        ZQ_ASSERT(def.isValid() && def.isTable());
        return false;
    }
    return true;
}

// Looks for copies that hold the only rows of a declared table and gives them back to it. Other
// copies stay where they are: being undeclared, they end up in toDrop of the following comparison.
// An unreadable table stops the update, because dropping its copy could lose rows.
bool CCreateDatabase::keepInterruptedRebuilds()
{
    bool ok = false;
    const QStringList names = queryTableNames(&ok);
    if (!ok)
        return false;
    for (const QString &name : names) {
        if (!name.startsWith(s_TempPrefix))
            continue;
        // For temptbl_file this gives tbl_file. A name whose remainder is not declared is no
        // rebuild copy of a current table.
        const QString twin = name.mid(s_TempPrefix.size());
        if (!m_Tables.contains(twin))
            continue;
        const int tempRows = hasRows(name);
        // A missing twin counts as empty; asking hasRows for it would give -1 and end the update.
        const int twinRows = names.contains(twin) ? hasRows(twin) : 0;
        if (tempRows < 0 || twinRows < 0)
            return false;
        // An empty copy holds nothing to lose; a filled twin holds the rows.
        if (tempRows == 0 || twinRows > 0)
            continue;
        ZQ_WARNING << "the rows of" << twin << "are in" << name << "after an interrupted rebuild: restoring them";
        if (!restoreTable(twin))
            return false;
    }
    return true;
}

// Brings the stored schema to the declared one in a fixed order: drop indexes, drop tables, create
// tables, rebuild changed tables, create indexes. The first failing step ends it with false. No
// transaction spans the steps here; each rebuild opens its own in updateTable.
bool CCreateDatabase::update()
{
    CDBSchemaDiff tables;
    CDBSchemaDiff indexes;
    // A table "temp<name>" is not declared and would be dropped below.
    if (!keepInterruptedRebuilds()) {
        ZQ_CRITICAL << "unable to restore the tables of an interrupted rebuild";
        return false;
    }
    // Compared only after the restore, so that a table which just got its rows back is seen as
    // present and not created empty.
    if (!getSchemaDiff(tables, indexes)) {
        ZQ_CRITICAL << "failed to check db for update";
        return false;
    }
    if (tables.toCreate.isEmpty() && tables.toDrop.isEmpty() && tables.changed.isEmpty()
        && indexes.toCreate.isEmpty() && indexes.toDrop.isEmpty() && indexes.changed.isEmpty())
        return true;

    int database_version = 0;
    QString kernelVersion;
    const bool ok = loadSchemaVersion(getTableCount(), database_version, kernelVersion);
    if (!ok) {
        ZQ_ASSERT(ok);
        return false;
    }
    // Only versions from UPGRADE_DATABASE_VERSION to CURRENT_DATABASE_VERSION, both included, are
    // upgraded. A database written by a newer program is refused rather than cut down to this
    // schema.
    if (!(database_version >= UPGRADE_DATABASE_VERSION)) {
        ZQ_ASSERT((database_version >= UPGRADE_DATABASE_VERSION));
        return false;
    }
    if (!(database_version <= CURRENT_DATABASE_VERSION)) {
        ZQ_ASSERT((database_version <= CURRENT_DATABASE_VERSION));
        return false;
    }
    // A differing schema under the current version is logged, but the update still goes on.
    if (database_version == CURRENT_DATABASE_VERSION) {
        ZQ_CRITICAL << QStringLiteral("database_version (%1/%2) is current, but db schema has changed.")
                           .arg(database_version)
                           .arg(kernelVersion);
    }
    ZQ_TRACE << "updating db schema ...";

    // An index holds no data of its own, so a changed one is simply dropped in its stored form and
    // created in its declared form.
    for (const auto &pair : qAsConst(indexes.changed)) {
        indexes.toCreate.append(pair.first);
        indexes.toDrop.append(pair.second);
    }
    indexes.changed.clear();

    // Counted after the split above, so a changed index makes two steps. One changed table and one
    // changed index give 3 steps, shown as 33, 66 and 100.
    const qint64 steps = tables.toCreate.size() + tables.toDrop.size() + tables.changed.size()
        + indexes.toCreate.size() + indexes.toDrop.size();
    qint64 step = 1;
    // Shown by the start-up, in its language.
    const QString progress = QCoreApplication::translate("CStartUp", "Updating Database %1%");

    // Indexes go first because updateTable recreates every index it still finds on a table. An
    // outdated one left in place would come back and collide with its new definition, or name a
    // column that no longer exists.
    for (const CDBSchemaDefinition &def : qAsConst(indexes.toDrop)) {
        showProgress(progress, step++, steps);
        if (!checkDefinition(def, CDBSchemaDefinition::T_Index) || !dropIndex(def.getName()))
            return false;
    }
    for (const CDBSchemaDefinition &def : qAsConst(tables.toDrop)) {
        showProgress(progress, step++, steps);
        if (!checkDefinition(def, CDBSchemaDefinition::T_Table) || !dropTable(def.getName()))
            return false;
    }
    for (const CDBSchemaDefinition &def : qAsConst(tables.toCreate)) {
        showProgress(progress, step++, steps);
        if (!checkDefinition(def, CDBSchemaDefinition::T_Table) || !createDefinition(def))
            return false;
    }
    for (const auto &defm : qAsConst(tables.changed)) {
        showProgress(progress, step++, steps);
        if (!(defm.first.isValid() && defm.first.isTable())) {
            ZQ_ASSERT(defm.first.isValid() && defm.first.isTable());
            return false;
        }
        if (!(defm.second.isValid() && defm.second.isTable())) {
            ZQ_ASSERT(defm.second.isValid() && defm.second.isTable());
            return false;
        }
        if (!updateTable(defm.first.getName()))
            return false;
    }
    // Created last, since a new index may refer to a table or column that exists only after the
    // steps above.
    for (const CDBSchemaDefinition &def : qAsConst(indexes.toCreate)) {
        showProgress(progress, step++, steps);
        if (!checkDefinition(def, CDBSchemaDefinition::T_Index) || !createDefinition(def))
            return false;
    }
    ZQ_TRACE << "updating db schema finished.";
    return true;
}

// SQLite's ALTER TABLE cannot make every layout change, so the table is built anew under the
// temporary name, filled from the old one and renamed. The name must not contain the prefix or
// "sqlite"; such a table is refused, which fails the whole update.
bool CCreateDatabase::updateTable(const QString &name)
{
    if (name.contains(QLatin1String("sqlite")) || name.contains(s_TempPrefix))
        return false;
    ZQ_TRACE << QStringLiteral("updating table %1").arg(name);
    const QString tempName = s_TempPrefix + name;

    CDBTransactionGuard guard;
    if (!guard.begin())
        return false;

    bool readName = false;
    bool readTemp = false;
    const CDBTableInfo tableInfo = readTableInfo(name, &readName);
    const CDBTableInfo tempTableInfo = readTableInfo(tempName, &readTemp);
    if (!readName || !readTemp)
        return false;
    const bool nameExists = !tableInfo.first.isEmpty();
    const bool tempNameExists = !tempTableInfo.first.isEmpty();
    // A copy that still exists here may hold rows, so the rebuild does not start over it.
    if (!(nameExists && !tempNameExists)) {
        ZQ_ASSERT((nameExists && !tempNameExists));
        return false;
    }
    const QString declared = replaceTableName(m_Tables.value(name).getSql(), name, tempName);
    // The order protects the rows: the old table is dropped only after the copy is filled and the
    // ID counter carried over. Dropping a table removes its indexes too, hence their statements,
    // read beforehand, run again at the end, when the name is valid once more.
    if (!dropTable(tempName) || !execStatement(declared) || !copyTableData(name, tempName)
        || !carrySequence(name, tempName) || !dropTable(name)
        || !renameTable(tempName, name) || !executeAll(tableInfo.second))
        return false;
    return guard.commit();
}

// Must run after the copy and before the old table is dropped, as SQLite removes a table's
// sqlite_sequence row together with the table.
bool CCreateDatabase::carrySequence(const QString &from, const QString &to)
{
    // Without this the rebuilt table would hand out the IDs of rows deleted
    // before the rebuild again, and queue order by ID would break.
    bool ok = false;
    const QStringList names = queryTableNames(&ok);
    if (!ok)
        return false;
    // SQLite creates this table with the first AUTOINCREMENT table; without it there is no counter
    // to carry.
    if (!names.contains(QStringLiteral("sqlite_sequence")))
        return true;
    // Copying rows may already have entered a counter for the new table, but only up to the
    // highest ID copied. If IDs up to 50 were handed out and 40 is the highest left, the copy
    // counts from 40; replacing its row brings back 50.
    CDBQuery remove = CDBQuery::create(QStringLiteral("DELETE FROM sqlite_sequence WHERE name = ?"));
    remove.bindValue(0, to);
    if (!remove.execute())
        return false;
    CDBQuery insert = CDBQuery::create(
        QStringLiteral("INSERT INTO sqlite_sequence (name, seq) SELECT ?, seq FROM sqlite_sequence WHERE name = ?"));
    insert.bindValue(0, to);
    insert.bindValue(1, from);
    return insert.execute();
}

// Copies the columns both tables have, matched by exact name. From (ID, Name, Old) to (ID, Name,
// New) only ID and Name are copied: Old is lost and New gets its default. A new NOT NULL column
// without a default makes the insert fail as soon as there are rows.
bool CCreateDatabase::copyTableData(const QString &from, const QString &to)
{
    bool ok = false;
    QStringList from_cols = columnNames(CDBGlobal::quoteIdentifier(from), ok);
    if (!ok) {
        ZQ_ASSERT(ok);
        return false;
    }
    const QStringList to_cols = columnNames(CDBGlobal::quoteIdentifier(to), ok);
    if (!ok) {
        ZQ_ASSERT(ok);
        return false;
    }
    std::sort(from_cols.begin(), from_cols.end());
    const QString alias = QStringLiteral("_orig_");
    QStringList from_cols_ordered;
    QStringList to_cols_ordered;
    // Both lists grow together, so each selected column stands at the position of its target
    // column, whatever the column order of the two tables.
    while (!from_cols.isEmpty()) {
        const QString column = from_cols.takeFirst();
        if (!to_cols.contains(column))
            continue;
        from_cols_ordered.append(CDBGlobal::quoteIdentifier(alias) + QLatin1Char('.') + CDBGlobal::quoteIdentifier(column));
        to_cols_ordered.append(CDBGlobal::quoteIdentifier(column));
    }
    if (!(from_cols_ordered.size() == to_cols_ordered.size())) {
        ZQ_ASSERT((from_cols_ordered.size() == to_cols_ordered.size()));
        return false;
    }
    // All five texts are filled in by one arg call, so a percent sign inside a name is not taken
    // for a placeholder.
    return execStatement(QStringLiteral("INSERT INTO %4 (%5) SELECT %3 FROM %1 %2")
                             .arg(CDBGlobal::quoteIdentifier(from), CDBGlobal::quoteIdentifier(alias),
                                  from_cols_ordered.join(QLatin1Char(',')), CDBGlobal::quoteIdentifier(to),
                                  to_cols_ordered.join(QLatin1Char(','))));
}

// With the table present, it is rebuilt from its own stored definition, which leaves its layout as
// it was. With only the copy present, or a filled copy beside an empty table, the copy is renamed
// into place. With neither, the result is false.
bool CCreateDatabase::restoreTable(const QString &name)
{
    // Unlike in updateTable this is a success: restoreTables passes every name it finds,
    // sqlite_sequence among them, and those are to be skipped.
    if (name.contains(QLatin1String("sqlite")) || name.contains(s_TempPrefix))
        return true;
    ZQ_TRACE << QStringLiteral("restoring table %1").arg(name);
    const QString tempName = s_TempPrefix + name;

    CDBTransactionGuard guard;
    if (!guard.begin())
        return false;

    bool readName = false;
    bool readTemp = false;
    CDBTableInfo tableInfo = readTableInfo(name, &readName);
    CDBTableInfo tempTableInfo = readTableInfo(tempName, &readTemp);
    if (!readName || !readTemp)
        return false;
    bool tableExists = !tableInfo.first.isEmpty();
    if (tableExists && !tempTableInfo.first.isEmpty()) {
        // An empty table beside a filled copy: the rebuild stopped after the
        // drop, and a later start created the table anew. The copy holds the rows.
        const int rows = hasRows(name);
        // The copy is examined only when the table is empty; a table with rows wins, and its old
        // copy is dropped below.
        const int tempRows = rows == 0 ? hasRows(tempName) : 0;
        if (rows < 0 || tempRows < 0)
            return false;
        if (rows == 0 && tempRows > 0) {
            if (!dropTable(name))
                return false;
            tableExists = false;
        }
    }
    if (!tableExists) {
        // A rebuild stopped after dropping the table: the copy gets its name back.
        tableInfo = tempTableInfo;
        if (tableInfo.first.isEmpty())
            return false;
        tableInfo.first = replaceTableName(tableInfo.first, tempName, name);
        // Indexes of the copy move with it when it is renamed; creating them
        // again would fail. Missing declared indexes are made by update().
        tableInfo.second.clear();
    }
    // The copy is created without indexes, because index names are unique in the database and the
    // original still holds them.
    tempTableInfo = CDBTableInfo(replaceTableName(tableInfo.first, name, tempName), QStringList());
    if (!(!tableInfo.first.isEmpty() && !tempTableInfo.first.isEmpty() && tempTableInfo.second.isEmpty())) {
        ZQ_ASSERT(!tableInfo.first.isEmpty() && !tempTableInfo.first.isEmpty() && tempTableInfo.second.isEmpty());
        return false;
    }
    // Skipped when the copy is the source of the rows: dropping it here would destroy them.
    if (tableExists
        && (!dropTable(tempName) || !execStatement(tempTableInfo.first) || !copyTableData(name, tempName)
            || !carrySequence(name, tempName)))
        return false;
    // When only the copy was left, there is no table to drop and IF EXISTS lets the statement
    // succeed.
    if (!dropTable(name) || !renameTable(tempName, name) || !executeAll(tableInfo.second))
        return false;
    return guard.commit();
}

bool CCreateDatabase::restoreTables()
{
    IDBSettings *settings = IDBSettings::current();
    if (!settings->isRecoveryRequested())
        return true;
    bool ok = false;
    const QStringList tableNames = queryTableNames(&ok);
    if (!ok) {
        // Taking an unreadable list for "no tables" would end the recovery
        // without having done it.
        ZQ_CRITICAL << "unable to read the table list; the recovery stays requested";
        return false;
    }
    const qint64 count = tableNames.size();
    QStringList names;
    for (QString name : tableNames) {
        // A table and its leftover copy shrink to the same name, so restoreTable handles the pair
        // once and decides itself which of the two holds the rows.
        name.remove(s_TempPrefix);
        if (!names.contains(name))
            names.append(name);
    }
    std::sort(names.begin(), names.end());
    qint64 index = 1;
    for (const QString &name : qAsConst(names)) {
        showProgress(QCoreApplication::translate("CStartUp", "Checking Database %1%"), index++, count);
        if (!restoreTable(name))
            return false;
    }
    // Cleared only after every table succeeded; a failure before this leaves the recovery
    // requested.
    settings->setRecoveryRequested(false);
    return true;
}
