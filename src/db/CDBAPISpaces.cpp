// tbl_server and tbl_space, and the removal of a Space's history.

#include "db/CDBAPI.h"
#include "db/CDBAPIBinding.h"
#include "db/CDBGlobal.h"
#include "threading/logging/CLogStream.h"

namespace {

// A Space in this phase still has its row: getSpacesByRegistration and spaceExists pass over it,
// and deleteDeletedSpace removes it. They compare the whole Phase column, so the row has to be
// stored with phase options 0 to match.
constexpr quint32 SpacePhaseDeleted = 100;
// insertSpace writes this on its insert and on its update alike, so adding a known Space again
// replaces an archive limit set in the meantime.
constexpr quint32 UnlimitedArchiveVersions = 0xFFFFFFFFu;

// Packs both values into the one Phase column: the phase in the low 16 bits, the options above
// them. Phase 3 with options 2 gives 3 | 0x20000 = 131075. The phase must stay below 65536, or its
// upper bits mix with the options; option bits above the 16th are lost in the shift.
quint32 storedPhase(quint32 phase, quint32 options)
{
    return phase | (options << 16);
}

} // namespace

// ---- tbl_server -------------------------------------------------------------

bool CDBAPI::insertServer(quint32 &newID, quint32 registrationID, const QString &serverName,
                          const QByteArray &serverGlobalID, const QString &ownerName, const QByteArray &url,
                          const QDateTime &creationTime, quint32 repositoryID, const QString &contractNumber,
                          const QString &publicKeyID, quint32 serverFlags, quint32 logPageSize)
{
    // Cleared first, so that a failed insert does not leave the caller with the ID of an earlier
    // server.
    newID = 0;
    // The values belong to the placeholders by position, so a new column needs its name, its "?"
    // and its value at the same place in all three lists.
    CDBQuery query = prepare(
        QStringLiteral("INSERT INTO tbl_server(RegistrationID, ServerName, ServerGlobalID, ServerOwnerName, ServerURL, "
                       "CreationTime, RepositoryID, ContractNumber, PublicKeyID, ServerFlags, LogPageSize ) VALUES ( ?, "
                       "?, ?, ?, ?, ?, ?, ?, ?, ?, ? )"),
        { uintValue(registrationID), serverName, serverGlobalID, ownerName, url,
          CDBGlobal::dateTimeToDouble(creationTime), uintValue(repositoryID), contractNumber, publicKeyID,
          uintValue(serverFlags), uintValue(logPageSize) });
    if (!query.execute())
        return false;
    return query.lastInsertId(newID);
}

CDBQuery CDBAPI::getServersByRegistration(quint32 registrationID)
{
    return select(QStringLiteral("SELECT * FROM tbl_server WHERE RegistrationID = ?"), { uintValue(registrationID) });
}

// Both IDs must match. Unlike in getSpace, a registrationID of 0 is no wildcard here; it finds
// only a server stored with 0.
CDBQuery CDBAPI::getServer(quint32 id, quint32 registrationID)
{
    return select(QStringLiteral("SELECT * FROM tbl_server WHERE ID = ? AND RegistrationID = ?"),
                  { uintValue(id), uintValue(registrationID) });
}

bool CDBAPI::deleteServer(quint32 id)
{
    return run(QStringLiteral("DELETE FROM tbl_server WHERE ID = ?"), { uintValue(id) });
}

bool CDBAPI::setServerFieldString(quint32 id, const QString &column, const QString &value)
{
    return updateField(column, id, QStringLiteral("tbl_server"), QVariant(value));
}

bool CDBAPI::setServerFieldBytes(quint32 id, const QString &column, const QByteArray &value)
{
    // A placeholder can stand for a value but not for a column name, so the name goes into the
    // statement text itself. Only a plain identifier may get that far.
    if (!isIdentifier(column)) {
        ZQ_ASSERT(isIdentifier(column));
        return false;
    }
    return run(QStringLiteral("UPDATE tbl_server SET %1 = ? WHERE ID = ?").arg(column), { value, uintValue(id) });
}

// ---- tbl_space --------------------------------------------------------------

bool CDBAPI::insertSpace(quint32 &rowID, quint32 registrationID, quint32 phase, quint32 phaseOptions, int mode,
                         const QString &originalName, const QByteArray &url, const QByteArray &globalID,
                         const QString &spaceRoot, const QString &backupSpaceRoot, quint32 pollInterval,
                         const QByteArray &spaceKey, quint32 joinMode, quint32 serverVersionCount,
                         const QByteArray &depotGlobalID, quint32 logPageSize, const QDateTime &creationTime,
                         quint32 spaceServerFlags)
{
    // Stays 0 on the failures below until either the insert or, for a Space already stored, the
    // final select supplies the ID.
    rowID = 0;
    // Serves as CreationTime and as PhaseChangeTime, so the first phase counts from the given
    // creation time and not from the moment of the insert.
    const double created = CDBGlobal::dateTimeToDouble(creationTime);
    const QVariant storedPhaseValue = uintValue(storedPhase(phase, phaseOptions));

    // LogPosition, TransferEnabled, ArchiveVersionCount and RestoreID have no parameter and get
    // fixed start values. The update below repeats them, so both lists have to change together.
    CDBQuery insert = prepare(
        QStringLiteral("INSERT INTO tbl_space(RegistrationID, Phase, Mode, OriginalName, URL, GlobalID, SpaceRoot, "
                       "BackupSpaceRoot, LogPosition, PollInterval, SpaceKey, TransferEnabled, JoinMode, "
                       "ServerVersionCount, ArchiveVersionCount, RestoreID, DepotGlobalID, LogPageSize, CreationTime, "
                       "PhaseChangeTime, SpaceServerFlags ) VALUES ( ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
                       "?, ?, ?, ? )"),
        { uintValue(registrationID), storedPhaseValue, mode, originalName, url, globalID, spaceRoot, backupSpaceRoot,
          QStringLiteral(""), uintValue(pollInterval), spaceKey, uintValue(1), uintValue(joinMode),
          uintValue(serverVersionCount), uintValue(UnlimitedArchiveVersions), uintValue(1), depotGlobalID,
          uintValue(logPageSize), created, created, uintValue(spaceServerFlags) });
    bool duplicate = false;
    // A duplicate must come back as true with the flag set to reach the update below; false ends
    // the method for any other failure.
    if (!insert.execute(nullptr, &duplicate))
        return false;
    // Has to be tested before the ID is read: a rejected insert creates no row, and SQLite would
    // still report the ID of an earlier insert.
    if (!duplicate)
        return insert.lastInsertId(rowID);

    // The Space is stored already: take the new values, keep its login and
    // server flags.
    if (!run(QStringLiteral("UPDATE tbl_space SET Phase = ?, Mode = ?, OriginalName = ?, URL = ?, SpaceRoot = ?, "
                            "BackupSpaceRoot = ?, LogPosition = ?, PollInterval = ?, SpaceKey = ?, TransferEnabled = ?, "
                            "JoinMode = ?, ServerVersionCount = ?, ArchiveVersionCount = ?, RestoreID = ?, "
                            "DepotGlobalID = ?, LogPageSize = ?, CreationTime = ?, PhaseChangeTime = ? WHERE GlobalID = ?"),
             { storedPhaseValue, mode, originalName, url, spaceRoot, backupSpaceRoot, QStringLiteral(""),
               uintValue(pollInterval), spaceKey, uintValue(1), uintValue(joinMode), uintValue(serverVersionCount),
               uintValue(UnlimitedArchiveVersions), uintValue(1), depotGlobalID, uintValue(logPageSize), created,
               created, emptyIfNull(globalID) }))
        return false;

    // An UPDATE yields no row ID, so it is read back through the same GlobalID. In SQL a
    // comparison with NULL is true for no row, which is why a null id must not be bound as such.
    CDBQuery idQuery = prepare(QStringLiteral("SELECT ID FROM tbl_space WHERE GlobalID = ?"), { emptyIfNull(globalID) });
    if (!idQuery.execute())
        return false;
    rowID = idQuery.firstUInt(QStringLiteral("ID"));
    return true;
}

CDBQuery CDBAPI::getSpacesByRegistration(quint32 registrationID)
{
    return select(QStringLiteral("SELECT * FROM tbl_space WHERE RegistrationID = ? AND Phase != ? ORDER BY ID ASC"),
                  { uintValue(registrationID), static_cast<int>(SpacePhaseDeleted) });
}

CDBQuery CDBAPI::getSpace(quint32 id, quint32 registrationID)
{
    // 0 means any registration: the Space is then looked up by its ID alone.
    if (registrationID == 0)
        return select(QStringLiteral("SELECT * FROM tbl_space WHERE ID = ?"), { uintValue(id) });
    return select(QStringLiteral("SELECT * FROM tbl_space WHERE ID = ? AND RegistrationID = ?"),
                  { uintValue(id), uintValue(registrationID) });
}

bool CDBAPI::spaceExists(const QByteArray &globalID, quint32 registrationID)
{
    CDBQuery query = select(
        QStringLiteral("SELECT * FROM tbl_space WHERE GlobalID = ? AND Phase != ? AND RegistrationID = ?"),
        { emptyIfNull(globalID), static_cast<int>(SpacePhaseDeleted), uintValue(registrationID) });
    // A query that failed is not active, so false means either that no such Space is stored or
    // that the lookup failed.
    return query.isActive() && query.first();
}

// Takes only rows already in the deleted phase; a Space with the same GlobalID in another phase or
// under another registration stays.
bool CDBAPI::deleteDeletedSpace(const QByteArray &globalID, quint32 registrationID)
{
    // Bound as bytes like every other statement on GlobalID: SQLite never
    // finds a text equal to a blob.
    return run(QStringLiteral("DELETE FROM tbl_space WHERE GlobalID = ? AND Phase = %1 AND RegistrationID = ?")
                   .arg(SpacePhaseDeleted),
               { emptyIfNull(globalID), uintValue(registrationID) });
}

// Phase and time change in one statement, so they cannot drift apart. The options are overwritten
// as well: passing 0 clears those stored before, so a caller that wants to keep them has to pass
// them again.
bool CDBAPI::setSpacePhase(quint32 id, quint32 phase, quint32 phaseOptions)
{
    return run(QStringLiteral("UPDATE tbl_space SET Phase = ?, PhaseChangeTime = ? WHERE ID = ?"),
               { uintValue(storedPhase(phase, phaseOptions)), CDBGlobal::currentTimeAsDouble(), uintValue(id) });
}

// The values follow the statement, size before count, which is the reverse of the parameters.
bool CDBAPI::setSpaceStatistics(quint32 id, quint32 fileCount, quint64 fileSystemSize)
{
    return run(QStringLiteral("UPDATE tbl_space SET FileSystemSize = ?, FileCount = ? WHERE ID = ?"),
               { int64Value(fileSystemSize), uintValue(fileCount), uintValue(id) });
}

bool CDBAPI::setSpaceFieldBytes(quint32 id, const QString &column, const QByteArray &value)
{
    // The same check as in setServerFieldBytes, needed because this statement is built here and
    // does not go through updateField.
    if (!isIdentifier(column)) {
        ZQ_ASSERT(isIdentifier(column));
        return false;
    }
    return run(QStringLiteral("UPDATE tbl_space SET %1 = ? WHERE ID = ?").arg(column), { value, uintValue(id) });
}

bool CDBAPI::setSpaceRestoreID(quint32 id, quint64 restoreID)
{
    return updateField(QStringLiteral("RestoreID"), id, QStringLiteral("tbl_space"),
                       int64Value(restoreID));
}

// Writes the value as it comes. For the Phase column use setSpacePhase, which packs the options
// and also updates PhaseChangeTime.
bool CDBAPI::setSpaceFieldInt(quint32 id, const QString &column, quint32 value)
{
    return updateField(column, id, QStringLiteral("tbl_space"), uintValue(value));
}

bool CDBAPI::setSpaceFieldInt64(quint32 id, const QString &column, quint64 value)
{
    return updateField(column, id, QStringLiteral("tbl_space"), int64Value(value));
}

// Time columns such as CreationTime hold the result of CDBGlobal::dateTimeToDouble, so a time
// written through here needs the same conversion first.
bool CDBAPI::setSpaceFieldDouble(quint32 id, const QString &column, double value)
{
    return updateField(column, id, QStringLiteral("tbl_space"), QVariant(value));
}

bool CDBAPI::setSpaceFieldString(quint32 id, const QString &column, const QString &value)
{
    return updateField(column, id, QStringLiteral("tbl_space"), QVariant(value));
}

// ---- tbl_history ------------------------------------------------------------

bool CDBAPI::deleteHistoryOfSpace(quint32 spaceID)
{
    // Removes the history rows alone; the row in tbl_space stays and has to be deleted separately.
    return deleteWhere(QStringLiteral("tbl_history"), QStringLiteral("SpaceID"), spaceID);
}

// The maximum runs over the history of all Spaces together. A failed query also gives 0, so the
// caller cannot take 0 as proof that the table is empty.
quint32 CDBAPI::getMaxHistoryID()
{
    CDBQuery query = CDBQuery::createUnprepared(QStringLiteral("SELECT MAX(ID) FROM tbl_history"));
    if (!query.execute())
        return 0;
    return query.firstUInt();
}
