// Statements of the database start: the integrity check, the check for paths
// that differ only in letter case, the conversion of global ids stored as
// text, and the offline flag of a Space's files.

#include "db/CDBAPI.h"
#include "db/CDBAPIBinding.h"
#include "db/CDBConnection.h"
#include "db/CDBFileFlag.h"
#include "db/CDBTransactionGuard.h"
#include "threading/logging/CLogStream.h"

namespace {

// Filter kind of CDBFileFlag::getSqlList: the rows whose offline flag follows
// the Space's mode.
constexpr int OfflineFilterKind = 1;

} // namespace

bool CDBAPI::shouldRecover()
{
    CDBQuery query = CDBQuery::createUnprepared(QStringLiteral("PRAGMA integrity_check"));
    // A check that stops at a damaged page has found what it looks for.
    if (!query.execute())
        return CDBConnection::isDamageError(query.lastError());
    if (!query.first())
        return false;
    const QString answer = query.getString(QStringLiteral("integrity_check"));
    ZQ_WARNING << "integrity_check" << answer;
    return answer != QLatin1String("ok");
}

QList<quint32> CDBAPI::getSpacesWithMixedCaseFilePaths(bool *ok)
{
    bool executed = false;
    if (ok)
        *ok = false;
    // PathName is the folder an entry names: a folder's own path with a
    // closing "/", a file's parent folder; trashed entries carry "/$" so that
    // they are compared only among themselves.
    const QString statement =
        QStringLiteral("SELECT DISTINCT SpaceID, (CASE (Flags & %1) WHEN %2 THEN ('/$' || (CASE (Flags & %3) WHEN %4 "
                       "THEN (Path || Name || '/') ELSE Path END)) ELSE (CASE (Flags & %5) WHEN %6 THEN (Path || Name "
                       "|| '/') ELSE Path END) END) AS PathName FROM tbl_file WHERE Name != '/' ORDER BY SpaceID, "
                       "PathName COLLATE UTF16CI ASC")
            .arg(CDBFileFlag::Trashed)
            .arg(CDBFileFlag::Trashed)
            .arg(CDBFileFlag::Directory)
            .arg(CDBFileFlag::Directory)
            .arg(CDBFileFlag::Directory)
            .arg(CDBFileFlag::Directory);
    CDBQuery query = CDBQuery::createUnprepared(statement);
    executed = query.execute();
    if (ok)
        *ok = executed;
    QList<quint32> spaces;
    if (!executed) {
        zqPrintAssert("(*ok)", __FILE__, __LINE__);
        return spaces;
    }

    bool haveSpace = false;
    quint32 current = 0;
    bool found = false;
    QString previous;
    while (query.next()) {
        const quint32 spaceID = query.getUInt(QStringLiteral("SpaceID"));
        const QString pathName = query.getString(QStringLiteral("PathName"));
        if (!haveSpace || spaceID != current) {
            haveSpace = true;
            current = spaceID;
            found = false;
            previous.clear();
        } else if (found) {
            continue;
        } else if (!previous.isEmpty() && !pathName.isEmpty()
                   && previous.compare(pathName, Qt::CaseInsensitive) == 0) {
            found = true;
            spaces.append(spaceID);
            ZQ_CRITICAL << "found mixed case paths:" << spaceID << previous << pathName;
            continue;
        }
        previous = pathName;
    }
    return spaces;
}

bool CDBAPI::convertGlobalIDs()
{
    CDBTransactionGuard guard;
    if (!guard.begin())
        return false;
    if (!convertSpaceGlobalIDs() || !convertServerGlobalIDs() || !convertTransferGlobalIDs())
        return false;
    return guard.commit();
}

bool CDBAPI::convertSpaceGlobalIDs()
{
    return convertTablesToBytes({ { QStringLiteral("tbl_space"), { QStringLiteral("GlobalID"), QStringLiteral("DepotGlobalID") } } });
}

bool CDBAPI::convertServerGlobalIDs()
{
    return convertTablesToBytes({ { QStringLiteral("tbl_server"), { QStringLiteral("ServerGlobalID") } } });
}

bool CDBAPI::convertTransferGlobalIDs()
{
    return convertTablesToBytes({ { QStringLiteral("tbl_transferout"), { QStringLiteral("GlobalID") } },
                                  { QStringLiteral("tbl_transferin"), { QStringLiteral("GlobalID") } },
                                  { QStringLiteral("tbl_transferdelete"), { QStringLiteral("ResourceID") } } });
}

bool CDBAPI::convertTablesToBytes(const QList<QPair<QString, QStringList>> &tables)
{
    CDBTransactionGuard guard;
    if (!guard.begin())
        return false;
    for (const auto &table : tables) {
        if (!convertColumnsToBytes(table.first, table.second))
            return false;
    }
    return guard.commit();
}

bool CDBAPI::convertColumnsToBytes(const QString &table, const QStringList &columns)
{
    CDBQuery query = CDBQuery::createUnprepared(QStringLiteral("SELECT * FROM %1").arg(table));
    bool ok = query.execute();
    if (!ok) {
        ZQ_ASSERT(ok);
        return false;
    }
    // Read every row before the first write: the writes must not run while
    // the select still walks the table.
    struct Value
    {
        quint32 id;
        QString column;
        QByteArray bytes;
    };
    QList<Value> values;
    while (query.next()) {
        const quint32 id = query.getUInt(QStringLiteral("ID"));
        for (const QString &column : columns) {
            const QVariant stored = query.value(column);
            // Nothing to convert in a NULL, and a byte array stays as it is.
            if (stored.isNull() || stored.type() == QVariant::ByteArray)
                continue;
            values.append({ id, column, stored.toString().toLatin1() });
        }
    }
    for (const Value &value : qAsConst(values)) {
        ok = updateField(value.column, value.id, table, QVariant(value.bytes));
        if (!ok) {
            ZQ_ASSERT(ok);
            return false;
        }
    }
    return true;
}

bool CDBAPI::setFilesOfflineAvailable(quint32 spaceID, bool set)
{
    const QString statement =
        set ? QStringLiteral("UPDATE tbl_file SET Flags = (Flags | %1) WHERE SpaceID = ? AND (Flags & %2) = 0 AND Flags IN (%3)")
            : QStringLiteral("UPDATE tbl_file SET Flags = (Flags & ~%1) WHERE SpaceID = ? AND (Flags & %2) != 0 AND Flags IN (%3)");
    return run(statement.arg(CDBFileFlag::OfflineAvailable)
                   .arg(CDBFileFlag::OfflineAvailable)
                   .arg(CDBFileFlag().getSqlList(OfflineFilterKind)),
               { uintValue(spaceID) });
}
