// tbl_server and tbl_space, and the removal of a Space's history.

#include "db/CDBAPI.h"
#include "db/CDBAPIBinding.h"
#include "db/CDBGlobal.h"
#include "threading/logging/CLogStream.h"

namespace {

constexpr quint32 PhaseDeleted = 100;
constexpr quint32 UnlimitedArchiveVersions = 0xFFFFFFFFu;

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
    newID = 0;
    CDBQuery query = CDBQuery::create(QStringLiteral(
        "INSERT INTO tbl_server(RegistrationID, ServerName, ServerGlobalID, ServerOwnerName, ServerURL, CreationTime, "
        "RepositoryID, ContractNumber, PublicKeyID, ServerFlags, LogPageSize ) VALUES ( ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ? )"));
    query.bindValue(0, uintValue(registrationID));
    query.bindValue(1, serverName);
    query.bindValue(2, serverGlobalID);
    query.bindValue(3, ownerName);
    query.bindValue(4, url);
    query.bindValue(5, QVariant(CDBGlobal::dateTimeToDouble(creationTime)));
    query.bindValue(6, uintValue(repositoryID));
    query.bindValue(7, contractNumber);
    query.bindValue(8, publicKeyID);
    query.bindValue(9, uintValue(serverFlags));
    query.bindValue(10, uintValue(logPageSize));
    if (!query.execute())
        return false;
    return query.lastInsertId(newID);
}

CDBQuery CDBAPI::getServersByRegistration(quint32 registrationID)
{
    CDBQuery query = CDBQuery::create(QStringLiteral("SELECT * FROM tbl_server WHERE RegistrationID = ?"));
    query.bindValue(0, uintValue(registrationID));
    query.execute();
    return query;
}

CDBQuery CDBAPI::getServer(quint32 id)
{
    CDBQuery query = CDBQuery::create(QStringLiteral("SELECT * FROM tbl_server WHERE ID = ?"));
    query.bindValue(0, uintValue(id));
    query.execute();
    return query;
}

bool CDBAPI::deleteServer(quint32 id)
{
    CDBQuery query = CDBQuery::create(QStringLiteral("DELETE FROM tbl_server WHERE ID = ?"));
    query.bindValue(0, uintValue(id));
    return query.execute();
}

bool CDBAPI::setServerFieldString(quint32 id, const QString &column, const QString &value)
{
    return updateField(column, id, QStringLiteral("tbl_server"), QVariant(value));
}

bool CDBAPI::setServerFieldBytes(quint32 id, const QString &column, const QByteArray &value)
{
    if (!isIdentifier(column)) {
        ZQ_ASSERT(isIdentifier(column));
        return false;
    }
    CDBQuery query = CDBQuery::create(QStringLiteral("UPDATE tbl_server SET %1 = ? WHERE ID = ?").arg(column));
    query.bindValue(0, value);
    query.bindValue(1, uintValue(id));
    return query.execute();
}

// ---- tbl_space --------------------------------------------------------------

bool CDBAPI::insertSpace(quint32 &rowID, quint32 registrationID, quint32 phase, quint32 phaseOptions, int mode,
                         const QString &originalName, const QByteArray &url, const QByteArray &globalID,
                         const QString &spaceRoot, const QString &backupSpaceRoot, quint32 pollInterval,
                         const QByteArray &spaceKey, quint32 joinMode, quint32 serverVersionCount,
                         const QByteArray &depotGlobalID, quint32 logPageSize, const QDateTime &creationTime,
                         quint32 spaceServerFlags)
{
    rowID = 0;
    const double created = CDBGlobal::dateTimeToDouble(creationTime);
    const QVariant storedPhaseValue = uintValue(storedPhase(phase, phaseOptions));

    CDBQuery insert = CDBQuery::create(QStringLiteral(
        "INSERT INTO tbl_space(RegistrationID, Phase, Mode, OriginalName, URL, GlobalID, SpaceRoot, BackupSpaceRoot, "
        "LogPosition, PollInterval, SpaceKey, TransferEnabled, JoinMode, ServerVersionCount, ArchiveVersionCount, "
        "RestoreID, DepotGlobalID, LogPageSize, CreationTime, PhaseChangeTime, SpaceServerFlags ) VALUES ( ?, ?, ?, ?, "
        "?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ? )"));
    insert.bindValue(0, uintValue(registrationID));
    insert.bindValue(1, storedPhaseValue);
    insert.bindValue(2, QVariant(mode));
    insert.bindValue(3, originalName);
    insert.bindValue(4, url);
    insert.bindValue(5, globalID);
    insert.bindValue(6, spaceRoot);
    insert.bindValue(7, backupSpaceRoot);
    insert.bindValue(8, QStringLiteral(""));
    insert.bindValue(9, uintValue(pollInterval));
    insert.bindValue(10, spaceKey);
    insert.bindValue(11, uintValue(1));
    insert.bindValue(12, uintValue(joinMode));
    insert.bindValue(13, uintValue(serverVersionCount));
    insert.bindValue(14, uintValue(UnlimitedArchiveVersions));
    insert.bindValue(15, uintValue(1));
    insert.bindValue(16, depotGlobalID);
    insert.bindValue(17, uintValue(logPageSize));
    insert.bindValue(18, QVariant(created));
    insert.bindValue(19, QVariant(created));
    insert.bindValue(20, uintValue(spaceServerFlags));
    bool duplicate = false;
    if (!insert.execute(nullptr, &duplicate))
        return false;
    if (!duplicate)
        return insert.lastInsertId(rowID);

    CDBQuery update = CDBQuery::create(QStringLiteral(
        "UPDATE tbl_space SET Phase = ?, Mode = ?, OriginalName = ?, URL = ?, SpaceRoot = ?, BackupSpaceRoot = ?, "
        "LogPosition = ?, PollInterval = ?, SpaceKey = ?, TransferEnabled = ?, JoinMode = ?, ServerVersionCount = ?, "
        "ArchiveVersionCount = ?, RestoreID = ?, DepotGlobalID = ?, LogPageSize = ?, CreationTime = ?, "
        "PhaseChangeTime = ? WHERE GlobalID = ?"));
    update.bindValue(0, storedPhaseValue);
    update.bindValue(1, QVariant(mode));
    update.bindValue(2, originalName);
    update.bindValue(3, url);
    update.bindValue(4, spaceRoot);
    update.bindValue(5, backupSpaceRoot);
    update.bindValue(6, QStringLiteral(""));
    update.bindValue(7, uintValue(pollInterval));
    update.bindValue(8, spaceKey);
    update.bindValue(9, uintValue(1));
    update.bindValue(10, uintValue(joinMode));
    update.bindValue(11, uintValue(serverVersionCount));
    update.bindValue(12, uintValue(UnlimitedArchiveVersions));
    update.bindValue(13, uintValue(1));
    update.bindValue(14, depotGlobalID);
    update.bindValue(15, uintValue(logPageSize));
    update.bindValue(16, QVariant(created));
    update.bindValue(17, QVariant(created));
    update.bindValue(18, emptyIfNull(globalID));
    if (!update.execute())
        return false;

    CDBQuery select = CDBQuery::create(QStringLiteral("SELECT ID FROM tbl_space WHERE GlobalID = ?"));
    select.bindValue(0, emptyIfNull(globalID));
    if (!select.execute())
        return false;
    rowID = select.firstUInt(QStringLiteral("ID"));
    return true;
}

CDBQuery CDBAPI::getSpacesByRegistration(quint32 registrationID)
{
    CDBQuery query =
        CDBQuery::create(QStringLiteral("SELECT * FROM tbl_space WHERE RegistrationID = ? AND Phase != ? ORDER BY ID ASC"));
    query.bindValue(0, uintValue(registrationID));
    query.bindValue(1, QVariant(static_cast<int>(PhaseDeleted)));
    query.execute();
    return query;
}

CDBQuery CDBAPI::getSpace(quint32 id, quint32 registrationID)
{
    CDBQuery query = CDBQuery::create(registrationID == 0
                                          ? QStringLiteral("SELECT * FROM tbl_space WHERE ID = ?")
                                          : QStringLiteral("SELECT * FROM tbl_space WHERE ID = ? AND RegistrationID = ?"));
    query.bindValue(0, uintValue(id));
    if (registrationID != 0)
        query.bindValue(1, uintValue(registrationID));
    query.execute();
    return query;
}

bool CDBAPI::spaceExists(const QByteArray &globalID)
{
    CDBQuery query = CDBQuery::create(QStringLiteral("SELECT * FROM tbl_space WHERE GlobalID = ? AND Phase != ?"));
    query.bindValue(0, emptyIfNull(globalID));
    query.bindValue(1, QVariant(static_cast<int>(PhaseDeleted)));
    return query.execute() && query.first();
}

bool CDBAPI::deleteDeletedSpace(const QByteArray &globalID)
{
    // Bound as bytes like every other statement on GlobalID: SQLite never
    // finds a text equal to a blob.
    CDBQuery query =
        CDBQuery::create(QStringLiteral("DELETE FROM tbl_space WHERE GlobalID = ? AND Phase = %1").arg(PhaseDeleted));
    query.bindValue(0, emptyIfNull(globalID));
    return query.execute();
}

bool CDBAPI::setSpacePhase(quint32 id, quint32 phase, quint32 phaseOptions)
{
    CDBQuery query = CDBQuery::create(QStringLiteral("UPDATE tbl_space SET Phase = ?, PhaseChangeTime = ? WHERE ID = ?"));
    query.bindValue(0, uintValue(storedPhase(phase, phaseOptions)));
    query.bindValue(1, QVariant(CDBGlobal::currentTimeAsDouble()));
    query.bindValue(2, uintValue(id));
    return query.execute();
}

bool CDBAPI::setSpaceStatistics(quint32 id, quint32 fileCount, quint64 fileSystemSize)
{
    CDBQuery query = CDBQuery::create(QStringLiteral("UPDATE tbl_space SET FileSystemSize = ?, FileCount = ? WHERE ID = ?"));
    query.bindValue(0, int64Value(fileSystemSize));
    query.bindValue(1, uintValue(fileCount));
    query.bindValue(2, uintValue(id));
    return query.execute();
}

bool CDBAPI::setSpaceFieldBytes(quint32 id, const QString &column, const QByteArray &value)
{
    if (!isIdentifier(column)) {
        ZQ_ASSERT(isIdentifier(column));
        return false;
    }
    CDBQuery query = CDBQuery::create(QStringLiteral("UPDATE tbl_space SET %1 = ? WHERE ID = ?").arg(column));
    query.bindValue(0, value);
    query.bindValue(1, uintValue(id));
    return query.execute();
}

bool CDBAPI::setSpaceRestoreID(quint32 id, quint64 restoreID)
{
    return updateField(QStringLiteral("RestoreID"), id, QStringLiteral("tbl_space"),
                       int64Value(restoreID));
}

bool CDBAPI::setSpaceFieldInt(quint32 id, const QString &column, quint32 value)
{
    return updateField(column, id, QStringLiteral("tbl_space"), uintValue(value));
}

bool CDBAPI::setSpaceFieldInt64(quint32 id, const QString &column, quint64 value)
{
    return updateField(column, id, QStringLiteral("tbl_space"), int64Value(value));
}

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
    return deleteWhere(QStringLiteral("tbl_history"), QStringLiteral("SpaceID"), spaceID);
}

quint32 CDBAPI::getMaxHistoryID()
{
    CDBQuery query = CDBQuery::createUnprepared(QStringLiteral("SELECT MAX(ID) FROM tbl_history"));
    if (!query.execute())
        return 0;
    return query.firstUInt();
}
