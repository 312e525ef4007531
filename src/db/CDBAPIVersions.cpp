// tbl_version, alone and joined with tbl_file and tbl_package.

#include "db/CDBAPI.h"
#include "db/CDBAPIBinding.h"
#include "db/CDBGlobal.h"
#include "db/CDBVersionFlag.h"

namespace {

const QString VersionTable = QStringLiteral("tbl_version");

// Package statuses 1 to 7 hold the content locally; 8 does not.
const QString CachedPackageStatuses = QStringLiteral("1, 2, 3, 4, 5, 6, 7");

} // namespace

CDBQuery CDBAPI::getVersion(quint32 id)
{
    return select(QStringLiteral("SELECT * FROM tbl_version WHERE ID = ?"), { uintValue(id) });
}

CDBQuery CDBAPI::getVersionByGlobalID(const QByteArray &globalID)
{
    // globalIDForms supplies the values for the three placeholders, here and in the other queries
    // by global or resource id, so its length and the IN list must change together.
    return select(QStringLiteral("SELECT * FROM tbl_version WHERE GlobalID IN (?, ?, ?)"), globalIDForms(globalID));
}

CDBQuery CDBAPI::getVersionsByResourceID(const QByteArray &resourceID)
{
    return select(QStringLiteral("SELECT * FROM tbl_version WHERE ResourceID IN (?, ?, ?) ORDER BY ID ASC"),
                  globalIDForms(resourceID));
}

// The list is compared with the whole Flags value and not bit by bit: with "1, 3" a row with Flags
// 5 is left out although it has bit 1 set. An empty list does not lift the filter here, as it does
// in getVersionsOfFile.
CDBQuery CDBAPI::getVersionsByResourceIDAndFlags(const QByteArray &resourceID, const QString &versionFlagList)
{
    return select(
        QStringLiteral("SELECT * FROM tbl_version WHERE ResourceID IN (?, ?, ?) AND Flags IN (%1) ORDER BY ID ASC")
            .arg(versionFlagList),
        globalIDForms(resourceID));
}

// Both tables have a Flags column, so the version's is returned as vFlags and the plain name means
// the file's. A version whose file row is gone does not appear.
CDBQuery CDBAPI::getVersionsAndFilesByResourceID(const QByteArray &resourceID)
{
    return select(QStringLiteral("SELECT v.ID, f.SpaceID, f.CurrentVersionID, f.CurrentVersionIDInFS, f.Flags, "
                                 "v.Flags AS vFlags FROM tbl_version v, tbl_file f WHERE v.ResourceID IN (?, ?, ?) "
                                 "AND v.FileID = f.ID"),
                  globalIDForms(resourceID));
}

CDBQuery CDBAPI::getVersionsByIDs(const QList<quint32> &ids)
{
    // The text changes with the ids, so a prepared statement kept for it would hardly be used
    // again.
    CDBQuery query = CDBQuery::createUnprepared(
        QStringLiteral("SELECT * FROM tbl_version WHERE ID IN (%1)").arg(joinUIntList(ids, QStringLiteral(", "))));
    query.execute();
    return query;
}

CDBQuery CDBAPI::getUnnumberedVersions(quint32 fileID)
{
    // VersionNo 0 stands for a version without a number; ordering by ID returns the earliest row
    // first.
    return select(QStringLiteral("SELECT * FROM tbl_version WHERE FileID = ? AND VersionNo = 0 ORDER BY ID"), { uintValue(fileID) });
}

CDBQuery CDBAPI::getVersionsOfFile(quint32 fileID, const QString &versionFlagList, bool ascending)
{
    QString statement = QStringLiteral("SELECT * FROM tbl_version WHERE FileID = ?");
    // An empty list means versions with any flags.
    if (!versionFlagList.isEmpty())
        statement += QStringLiteral(" AND Flags IN (%1)").arg(versionFlagList);
    statement += QStringLiteral(" ORDER BY ID %1").arg(ascending ? QStringLiteral("ASC") : QStringLiteral("DESC"));
    return select(statement, { uintValue(fileID) });
}

// Finds old versions beyond the newest keep numbers. With a highest VersionNo of 10 and keep 3 the
// range is 1 to 7, so 8, 9 and 10 stay; with keep 10 the range 1 to 0 is empty. It counts numbers
// and not rows, so a gap among the top three means fewer versions are kept.
CDBQuery CDBAPI::getSurplusVersions(quint32 fileID, quint32 keep, const QString &versionFlagList)
{
    // The highest number is taken over all versions of the file, whatever their flags. The current
    // version is left out even when its number falls into the range, and unnumbered versions fall
    // below the lower bound of 1. The file id is bound twice, first for the subquery.
    return select(
        QStringLiteral("SELECT v.* FROM tbl_version v, (SELECT MAX(VersionNo) AS M FROM tbl_version WHERE FileID = ?) AS "
                       "X , tbl_file f WHERE v.FileID = ? AND f.ID = v.FileID AND f.CurrentVersionID != v.ID AND v.Flags "
                       "IN (%1) AND v.VersionNo BETWEEN 1 AND (X.M - ?) ORDER BY v.ID ASC")
            .arg(versionFlagList),
        { uintValue(fileID), uintValue(fileID), uintValue(keep) });
}

// Lists the Space's resources that have no locally held package, one row per resource. Each filter
// is optional: an empty list, or a number other than 1 and 2, adds no condition.
CDBQuery CDBAPI::getUncachedResources(const QString &fileFlagList, quint32 spaceID, int versionOnDisk,
                                      const QString &versionFlagList, int currentVersion)
{
    QString statement = QStringLiteral("SELECT v.ResourceID, MAX(v.FileID) AS MaxFID, MAX(v.VersionNo) AS MaxVNo FROM "
                                       "tbl_version v, tbl_file f WHERE v.SpaceID = ? AND v.FileID = f.ID");
    if (!fileFlagList.isEmpty())
        statement += QStringLiteral(" AND f.Flags IN (%1)").arg(fileFlagList);
    if (!versionFlagList.isEmpty())
        statement += QStringLiteral(" AND v.Flags IN (%1)").arg(versionFlagList);
    // 1 asks for files that have a version on disk, 2 for files that have none.
    if (versionOnDisk == 1)
        statement += QStringLiteral(" AND f.CurrentVersionIDInFS != 0");
    else if (versionOnDisk == 2)
        statement += QStringLiteral(" AND f.CurrentVersionIDInFS = 0");
    // 1 keeps just the current version of each file, 2 just the others.
    if (currentVersion == 1)
        statement += QStringLiteral(" AND v.ID = f.CurrentVersionID");
    else if (currentVersion == 2)
        statement += QStringLiteral(" AND v.ID != f.CurrentVersionID");
    // A resource whose package has status 8 still counts as uncached and is returned. The two
    // maxima are taken separately: versions in file 9 with number 2 and in file 4 with number 6
    // give MaxFID 9 and MaxVNo 6. The order puts the highest file ids first.
    statement += QStringLiteral(" GROUP BY v.ResourceID HAVING v.ResourceID NOT IN (SELECT ResourceID FROM tbl_package "
                                "WHERE Status IN (%1)) ORDER BY MaxFID DESC, MaxVNo DESC")
                     .arg(CachedPackageStatuses);
    return select(statement, { uintValue(spaceID) });
}

QList<quint32> CDBAPI::getVersionIDsByResourceID(const QByteArray &resourceID)
{
    QList<quint32> ids;
    CDBQuery query = select(QStringLiteral("SELECT ID FROM tbl_version WHERE ResourceID IN (?, ?, ?) ORDER BY ID"),
                            globalIDForms(resourceID));
    while (query.next())
        ids.append(query.getUInt(QStringLiteral("ID")));
    return ids;
}

bool CDBAPI::insertVersion(quint32 spaceID, quint32 fileID, quint32 parentVersionID, quint32 resolvingVersionID,
                           quint32 creatorID, qint64 size, quint32 versionNo, quint32 flags,
                           const QByteArray &fingerprint, const QByteArray &globalID, const QByteArray &resourceID,
                           quint32 *newID, double createTime, double archiveTime)
{
    // The 13 values follow the column list and not the parameter list: createTime and archiveTime
    // come last in the signature but sixth and seventh here. DeleteTime and DeleterID are left to
    // markVersionDeleted.
    CDBQuery query = prepare(
        QStringLiteral("INSERT INTO tbl_version (SpaceID, FileID, ParentVersionID, ResolvingVersionID, CreatorID, "
                       "CreateTime, ArchiveTime, Size, VersionNo, Flags, Fingerprint, GlobalID, ResourceID) VALUES (?, ?, "
                       "?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
        { uintValue(spaceID), uintValue(fileID), uintValue(parentVersionID), uintValue(resolvingVersionID),
          uintValue(creatorID), createTime, archiveTime, static_cast<qlonglong>(size), uintValue(versionNo),
          uintValue(flags), emptyIfNull(fingerprint), emptyIfNull(globalID), emptyIfNull(resourceID) });
    return insertRow(query, newID);
}

bool CDBAPI::deleteVersionsOfFile(quint32 fileID)
{
    // Removes the rows themselves, whereas markVersionDeleted keeps the row and records who
    // deleted it and when.
    return deleteWhere(VersionTable, QStringLiteral("FileID"), fileID);
}

bool CDBAPI::setVersionFlags(quint32 id, quint32 flags)
{
    // Overwrites the whole value, so the caller must pass the bits that are to stay.
    // setVersionsArchived changes a single bit instead.
    return updateField(QStringLiteral("Flags"), id, VersionTable, uintValue(flags));
}

bool CDBAPI::setVersionCreateTime(quint32 id, const QDateTime &time)
{
    // Times are stored as doubles, so the conversion must match the one behind
    // currentTimeAsDouble.
    return updateField(QStringLiteral("CreateTime"), id, VersionTable, QVariant(CDBGlobal::dateTimeToDouble(time)));
}

bool CDBAPI::setVersionNo(quint32 id, quint32 versionNo)
{
    return updateField(QStringLiteral("VersionNo"), id, VersionTable, uintValue(versionNo));
}

bool CDBAPI::updateVersionSizeAndFingerprint(const QByteArray &fingerprint, quint32 id, qint64 size)
{
    // One statement sets both columns, so no reader finds the new size beside the old fingerprint.
    return updateRowColumns(QStringLiteral("UPDATE tbl_version SET Size = ?, Fingerprint = ? WHERE ID = ?"),
                             { QVariant(static_cast<qlonglong>(size)), QVariant(emptyIfNull(fingerprint)), uintValue(id) });
}

bool CDBAPI::markVersionDeleted(quint32 id, quint32 newFlags, quint32 deleterID, const QDateTime &deleteTime)
{
    // newFlags replaces the old value in full; the caller merges in the bits that are to survive.
    return updateRowColumns(QStringLiteral("UPDATE tbl_version SET Flags = ?, DeleteTime = ?, DeleterID = ? WHERE ID = ?"),
                             { uintValue(newFlags), QVariant(CDBGlobal::dateTimeToDouble(deleteTime)),
                               uintValue(deleterID), uintValue(id) });
}

bool CDBAPI::setVersionsArchived(const QByteArray &resourceID, bool set)
{
    // The bit is changed inside the UPDATE, so each matching row keeps its other flags without
    // being read first. Were the bit 8, Flags 5 would become 13 when set, and 13 would become 5
    // when cleared.
    const QString flags = set ? QStringLiteral("Flags | %1") : QStringLiteral("Flags & ~%1");
    // The bit's number is filled into the expression before the expression goes into the
    // statement. The time is bound first, ahead of the three id forms, and is written whether the
    // flag is set or cleared.
    return run(QStringLiteral("UPDATE tbl_version SET Flags = (%1), ArchiveTime = ? WHERE ResourceID IN (?, ?, ?)")
                   .arg(flags.arg(static_cast<int>(CDBVersionFlag::Archived))),
               QVariantList{ CDBGlobal::currentTimeAsDouble() } + globalIDForms(resourceID));
}
