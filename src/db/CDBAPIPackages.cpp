// tbl_package: the content packages of the local version cache, one row per
// resource id in its canonical form (rows of another letter case written
// before are found as well).

#include "db/CDBAPI.h"
#include "db/CDBAPIBinding.h"
#include "db/CDBGlobal.h"
#include "db/CDBPackageStatus.h"
#include "db/CDBTransactionGuard.h"
#include "misc/GlobalIDName.h"
#include "threading/logging/CLogStream.h"

namespace {

// Counted in the unit of currentTimeAsDouble, since touchPackage subtracts it from that time.
constexpr double TouchInterval = 60000.0;

} // namespace

CDBQuery CDBAPI::getPackage(const QByteArray &resourceID)
{
    // The three placeholders take the three values of globalIDForms, which is how a row stored in
    // another letter case is found. More than one hit is reported, but the query is still
    // returned.
    CDBQuery query = select(QStringLiteral("SELECT * FROM tbl_package WHERE ResourceID IN (?, ?, ?)"),
                            globalIDForms(resourceID));
    if (!query.checkRows(CDBQuery::NoneOrSingle))
        zqPrintAssert("query.checkRows(CDBQuery::NoneOrSingle)", __FILE__, __LINE__);
    return query;
}

CDBQuery CDBAPI::getPackagesForCleanup(int status, const QDateTime &statusLimit, const QDateTime &accessLimit, int limit)
{
    // A row qualifies by a low status or by an old status time. The brackets matter: without them,
    // AND would bind tighter than or, and the excluded statuses would slip in through the first
    // test.
    QString condition = QStringLiteral("(Status <= ? or StatusUpdateTime < ?) AND Status NOT IN(%1,%2)")
                            .arg(static_cast<int>(CDBPackageStatus::S_NEW))
                            .arg(static_cast<int>(CDBPackageStatus::S_NOT_CACHED));
    const bool byAccess = !accessLimit.isNull();
    if (byAccess)
        condition += QStringLiteral(" AND AccessTime > ?");
    // The markers in the condition are already filled in, so the second arg reaches the LIMIT.
    // Rows unused for longest come first.
    CDBQuery query = CDBQuery::create(
        QStringLiteral("SELECT * FROM tbl_package WHERE %1 ORDER BY AccessTime ASC LIMIT %2").arg(condition).arg(limit));
    query.bindValue(0, QVariant(status));
    query.bindValue(1, QVariant(CDBGlobal::dateTimeToDouble(statusLimit)));
    // The third placeholder exists just when accessLimit is set, so this test must match the one
    // above.
    if (byAccess)
        query.bindValue(2, QVariant(CDBGlobal::dateTimeToDouble(accessLimit)));
    query.execute();
    return query;
}

bool CDBAPI::getTotalPackageSize(qint64 *size)
{
    // Rows with S_NOT_CACHED do not count towards the total. On failure *size stays unchanged, and
    // a null pointer is accepted.
    CDBQuery query = CDBQuery::create(
        QStringLiteral("SELECT SUM(Size) FROM tbl_package WHERE Status != %1").arg(static_cast<int>(CDBPackageStatus::S_NOT_CACHED)));
    if (!query.execute())
        return false;
    if (size)
        *size = static_cast<qint64>(query.firstULongLong());
    return true;
}

bool CDBAPI::insertPackage(quint32 spaceID, const QByteArray &resourceID, qint64 size, int status)
{
    // A new row may start in these three statuses only; others are refused before the transaction
    // begins.
    const bool ok = status == CDBPackageStatus::S_DOWNLOADED || status == CDBPackageStatus::S_NEW
        || status == CDBPackageStatus::S_NOT_CACHED;
    if (!ok) {
        ZQ_ASSERT(ok);
        return false;
    }
    const double now = CDBGlobal::currentTimeAsDouble();

    CDBTransactionGuard guard;
    if (!guard.begin())
        return false;
    CDBQuery query = prepare(
        QStringLiteral("INSERT INTO tbl_package(SpaceID, ResourceID, Status, StatusUpdateTime, AccessTime, Size) VALUES "
                       "(?, ?, ?, ?, ?, ?)"),
        { uintValue(spaceID), emptyIfNull(canonicalGlobalID(resourceID)), status, now, now,
          static_cast<qlonglong>(size) });
    if (!query.execute() || !query.checkRows(CDBQuery::Single))
        return false;

    // Looked up again under all forms of the ID, before the commit: if a row in another letter
    // case was already there, two rows are found and the method returns without committing.
    CDBQuery check = getPackage(resourceID);
    if (!check.checkRows(CDBQuery::Single)) {
        zqPrintAssert("check.checkRows(CDBQuery::Single)", __FILE__, __LINE__);
        return false;
    }
    return guard.commit();
}

bool CDBAPI::touchPackage(const QByteArray &resourceID)
{
    const double now = CDBGlobal::currentTimeAsDouble();
    // The last condition saves writes for packages in frequent use: with now at 1000000, a row is
    // updated only if its AccessTime is below 940000.
    CDBQuery query = prepare(
        QStringLiteral("UPDATE tbl_package SET AccessTime = ? WHERE ResourceID IN (?, ?, ?) AND AccessTime < ?"),
        QVariantList{ now } + globalIDForms(resourceID) + QVariantList{ now - TouchInterval });
    if (!query.execute())
        return false;
    // No changed row counts as success here, because the package may have been touched a moment
    // ago. An unknown ID gives the same result.
    return query.checkRows(CDBQuery::NoneOrSingle);
}

bool CDBAPI::updatePackageRow(const QString &statement, const QVariantList &values, int *changed)
{
    CDBQuery query = prepare(statement, values);
    if (!query.execute(changed))
        return false;
    // Exactly one row must be hit, so an unknown resource ID makes a status update fail, unlike
    // touchPackage. The count goes to changed before this check.
    return query.checkRows(CDBQuery::Single);
}

bool CDBAPI::updatePackageStatus(const QByteArray &resourceID, int status, int *changed)
{
    return updatePackageRow(
        QStringLiteral("UPDATE tbl_package SET Status = ?, StatusUpdateTime = ? WHERE ResourceID IN (?, ?, ?)"),
        QVariantList{ QVariant(status), QVariant(CDBGlobal::currentTimeAsDouble()) } + globalIDForms(resourceID),
        changed);
}

bool CDBAPI::updatePackage(int status, const QByteArray &resourceID, qint64 size, int *changed)
{
    // Only a finished download stores a size; anything else is a caller's slip.
    if (!(status == CDBPackageStatus::S_DOWNLOADED && size > 0))
        zqPrintAssert("((status == CVersionCache::S_DOWNLOADED) && (size > 0))", __FILE__, __LINE__);
    return updatePackageRow(
        QStringLiteral("UPDATE tbl_package SET Status = ?, StatusUpdateTime = ?, Size = ? WHERE ResourceID IN (?, ?, ?)"),
        QVariantList{ QVariant(status), QVariant(CDBGlobal::currentTimeAsDouble()),
                      QVariant(static_cast<qlonglong>(size)) }
            + globalIDForms(resourceID),
        changed);
}

bool CDBAPI::deletePackage(const QByteArray &resourceID, int *deleted)
{
    // The number of rows is not checked here; a caller who needs to know whether a package was
    // there passes deleted.
    return run(QStringLiteral("DELETE FROM tbl_package WHERE ResourceID IN (?, ?, ?)"), globalIDForms(resourceID),
               deleted);
}

bool CDBAPI::deletePackagesOfSpace(quint32 spaceID)
{
    return run(QStringLiteral("DELETE FROM tbl_package WHERE SpaceID = ?"), { uintValue(spaceID) });
}
