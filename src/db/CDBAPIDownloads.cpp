// Server work on blobs: downloads into the version cache (tbl_transferload)
// and deletions on the Space's server (tbl_transferdelete).

#include "db/CDBAPI.h"
#include "db/CDBAPIBinding.h"
#include "db/CDBGlobal.h"
#include "misc/CTextHelpers.h"
#include "misc/GlobalIDName.h"

namespace {

// Used by the calls that take a table name. The statements written out in full spell the table
// themselves, so a change of name has to reach both.
const QString LoadTable = QStringLiteral("tbl_transferload");

} // namespace

// For statements whose text differs from call to call because a list is written into it. The
// result of execute() is not returned, so a failure shows only in the query.
CDBQuery CDBAPI::selectUnprepared(const QString &statement)
{
    CDBQuery query = CDBQuery::createUnprepared(statement);
    query.execute();
    return query;
}

bool CDBAPI::insertTransferLoad(quint32 spaceID, const QByteArray &resourceID, bool *duplicate, double createTime)
{
    // The id is brought to its canonical form before it is stored, so two spellings of one id do
    // not become two different values in the table.
    return run(QStringLiteral("INSERT INTO tbl_transferload (SpaceID, CreateTime, ResourceID) VALUES (?, ?, ?)"),
               { uintValue(spaceID), createTime, emptyIfNull(canonicalGlobalID(resourceID)) }, nullptr, duplicate);
}

CDBQuery CDBAPI::getTransferLoadBySpace(quint32 spaceID)
{
    return selectWhere(LoadTable, QStringLiteral("SpaceID"), spaceID, -1);
}

bool CDBAPI::deleteTransferLoad(quint32 id)
{
    return deleteWhere(LoadTable, QStringLiteral("ID"), id);
}

CDBQuery CDBAPI::getTransferLoadBySpaces(const QList<quint32> &spaceIDs)
{
    return selectUnprepared(QStringLiteral("SELECT * FROM tbl_transferload WHERE SpaceID IN (%1)").arg(joinIdList(spaceIDs)));
}

int CDBAPI::countTransferLoad(quint32 spaceID)
{
    CDBQuery query = prepare(QStringLiteral("SELECT COUNT(*) FROM tbl_transferload WHERE SpaceID = ?"),
                             { uintValue(spaceID) });
    // -1 marks a failed statement, so that it is not taken for 0, a Space with nothing queued.
    if (!query.execute())
        return -1;
    return query.firstInt();
}

bool CDBAPI::insertTransferDelete(quint32 spaceID, const QByteArray &resourceID, bool *duplicate)
{
    // The creation time is taken here, while insertTransferLoad gets it from its caller.
    return run(QStringLiteral("INSERT INTO tbl_transferdelete (SpaceID, CreateTime, ResourceID) VALUES (?, ?, ?)"),
               { uintValue(spaceID), CDBGlobal::currentTimeAsDouble(), emptyIfNull(resourceID) }, nullptr,
               duplicate);
}

bool CDBAPI::deleteTransferDelete(quint32 id)
{
    return run(QStringLiteral("DELETE FROM tbl_transferdelete WHERE ID = ?"), { uintValue(id) });
}
