// Transfer queues: tbl_transferout, tbl_transferoutdelayed, tbl_transferin and
// tbl_transferdelete, and the move of packed outgoing events into uploads.

#include "db/CDBAPI.h"
#include "db/CDBAPIBinding.h"
#include "db/CDBCommitTrigger.h"
#include "db/CDBGlobal.h"
#include "db/CDBTransactionGuard.h"
#include "db/EventLevels.h"
#include "db/IUploadHistory.h"
#include "misc/CTextHelpers.h"
#include "threading/logging/CLogStream.h"

// ---- packed outgoing events -> tbl_transferout ------------------------------

namespace {

// The history learns of a queued blob only with the committed row.
class CUploadQueuedTrigger : public CDBCommitTrigger
{
public:
    // Holds copies of the row's values, so the history call needs no database read after the
    // commit.
    CUploadQueuedTrigger(quint32 spaceID, const QByteArray &globalID, double time)
        : m_SpaceID(spaceID)
        , m_GlobalID(globalID)
        , m_Time(time)
    {
    }
    void trigger() override
    {
        // Without a current history the upload row is committed all the same; just the
        // notification is dropped.
        if (IUploadHistory *history = IUploadHistory::current())
            history->blobUploadQueued(m_SpaceID, m_GlobalID, m_Time);
    }
    // A blob without a global id cannot be reported, so addToTransaction deletes such a trigger
    // instead of queueing it.
    bool isValid() const override { return !m_GlobalID.isEmpty(); }
    // The time is left out of the comparison: when the same blob is queued twice in one
    // transaction, the history hears of it once, with the time of the first trigger.
    bool isEqual(const CDBCommitTrigger *other) const override
    {
        auto same = dynamic_cast<const CUploadQueuedTrigger *>(other);
        return same && same->m_SpaceID == m_SpaceID && same->m_GlobalID == m_GlobalID;
    }

private:
    quint32 m_SpaceID;
    QByteArray m_GlobalID;
    double m_Time;
};

} // namespace

// Swaps the packed events for their uploads in one transaction: the event rows go, one row per
// blob and one for the message come in. Each failing step returns before the commit. The map leads
// from a blob's global id to its MD5.
bool CDBAPI::moveEventOutToTransferOut(quint32 spaceID, quint32 lastEventID, const QByteArray &messageGlobalID,
                                       const QMap<QByteArray, QByteArray> &blobs)
{
    CDBTransactionGuard guard;
    if (!guard.begin())
        return false;

    // The bound leaves later events alone: with lastEventID 12, rows 10 to 12 of this Space are
    // deleted, while row 13, added after the packing, waits for the next message.
    if (!run(QStringLiteral("DELETE FROM tbl_eventout WHERE SpaceID = ? AND ID <= ?"),
             { uintValue(spaceID), uintValue(lastEventID) }))
        return false;

    // One time for the whole batch, so the blob rows, the message row and the history entries
    // agree.
    const double now = CDBGlobal::currentTimeAsDouble();
    // QMap iterates in ascending key order: the blob rows get ascending IDs by
    // global id, and the message row, inserted last, the highest.
    for (auto it = blobs.constBegin(); it != blobs.constEnd(); ++it) {
        if (!insertTransferOut(spaceID, DB_TRANSFEROUT_BLOB, it.value(), it.key(), nullptr, now))
            return false;
        // Inside the guard's transaction, so the trigger is always taken.
        CDBCommitTrigger::addToTransaction(new CUploadQueuedTrigger(spaceID, it.key(), now));
    }
    // A message has no blob MD5, so that column gets an empty value.
    if (!insertTransferOut(spaceID, DB_TRANSFEROUT_MESSAGE, QByteArray(""), messageGlobalID, nullptr, now))
        return false;
    return guard.commit();
}

// Queues one blob without a message, pairing the row with the same history trigger as
// moveEventOutToTransferOut does.
bool CDBAPI::queueBlobUpload(quint32 spaceID, const QByteArray &blobGlobalID, const QByteArray &blobMD5)
{
    CDBTransactionGuard guard;
    if (!guard.begin())
        return false;
    const double now = CDBGlobal::currentTimeAsDouble();
    if (!insertTransferOut(spaceID, DB_TRANSFEROUT_BLOB, blobMD5, blobGlobalID, nullptr, now))
        return false;
    // Added after the insert has succeeded, so a failed insert leaves no notification behind.
    CDBCommitTrigger::addToTransaction(new CUploadQueuedTrigger(spaceID, blobGlobalID, now));
    return guard.commit();
}

// ---- tbl_transferout --------------------------------------------------------

bool CDBAPI::insertTransferOut(quint32 spaceID, int type, const QByteArray &blobMD5, const QByteArray &globalID,
                               bool *duplicate, double createTime)
{
    // A null MD5 or global id goes through emptyIfNull here, as it does in getTransferOut's
    // search, so both sides use the same form of a missing id.
    CDBQuery query = prepare(
        QStringLiteral("INSERT INTO tbl_transferout(SpaceID, Type, CreateTime, BlobMD5, GlobalID) VALUES (?, ?, ?, ?, ?)"),
        { uintValue(spaceID), type, createTime, emptyIfNull(blobMD5), emptyIfNull(globalID) });
    EventLevels::instance()->increaseLevel(spaceID, EventLevels::EL_TransferOut);
    return query.execute(nullptr, duplicate);
}

CDBQuery CDBAPI::getTransferOutBySpace(quint32 spaceID)
{
    CDBQuery query = selectWhere(QStringLiteral("tbl_transferout"), QStringLiteral("SpaceID"), spaceID, -1);
    // Reading the queue sets the level to the number of rows found, replacing what
    // insertTransferOut has added up. Deleting a row does not touch the level, so this read is
    // what brings it down again.
    EventLevels::instance()->setLevel(spaceID, EventLevels::EL_TransferOut, query.resultCount());
    return query;
}

// Tells whether the global id is queued in the Space. False stands for a failed query as well as
// for no row, and type may be null when the caller wants just the answer.
bool CDBAPI::getTransferOut(quint32 spaceID, const QByteArray &globalID, int *type)
{
    CDBQuery query = prepare(QStringLiteral("SELECT * FROM tbl_transferout WHERE SpaceID = ? AND GlobalID = ?"),
                             { uintValue(spaceID), emptyIfNull(globalID) });
    if (!query.execute())
        return false;
    if (!query.checkRows(CDBQuery::NoneOrSingle)) {
        // Two rows for one Space and global id: the caller must not trust type.
        zqPrintAssert("query.checkRows(CDBQuery::NoneOrSingle)", __FILE__, __LINE__);
        // The result can be true here although type was not written, so a caller has to initialise
        // its variable.
        return query.first();
    }
    if (!query.first())
        return false;
    if (type)
        *type = query.getInt(QStringLiteral("Type"));
    return true;
}

bool CDBAPI::setTransferOutBlobMD5(const QByteArray &blobMD5, quint32 id)
{
    return run(QStringLiteral("UPDATE tbl_transferout SET BlobMD5 = ? WHERE ID = ?"), { emptyIfNull(blobMD5), uintValue(id) });
}

bool CDBAPI::deleteTransferOut(quint32 id)
{
    return run(QStringLiteral("DELETE FROM tbl_transferout WHERE ID = ?"), { uintValue(id) });
}

CDBQuery CDBAPI::getTransferOutBlobsBySpaces(const QList<quint32> &spaceIDs)
{
    // A placeholder stands for one value and not for a list, so the Space ids become part of the
    // text and just the type is bound.
    return select(QStringLiteral("SELECT * FROM tbl_transferout WHERE Type = ? AND SpaceID IN (%1)").arg(joinIdList(spaceIDs)),
                  { static_cast<int>(DB_TRANSFEROUT_BLOB) });
}

// ---- tbl_transferoutdelayed -------------------------------------------------

bool CDBAPI::delayTransferOutBlobs(const QList<quint32> &spaceIDs, QList<QByteArray> *globalIDs)
{
    return moveTransferOutBlobs(true, spaceIDs, globalIDs);
}

bool CDBAPI::undelayTransferOutBlobs(const QList<quint32> &spaceIDs, QList<QByteArray> *globalIDs)
{
    return moveTransferOutBlobs(false, spaceIDs, globalIDs);
}

// Moves blob rows between the upload queue and the delayed table: it collects the row IDs first,
// then copies and deletes exactly those rows in one transaction.
bool CDBAPI::moveTransferOutBlobs(bool toDelayed, const QList<quint32> &spaceIDs, QList<QByteArray> *globalIDs)
{
    // Refused before globalIDs is cleared, so the caller's list keeps its old content in this
    // case.
    if (spaceIDs.isEmpty()) {
        ZQ_ASSERT(!spaceIDs.isEmpty());
        return false;
    }
    // The list is filled before the transaction starts, so after a false result it may name blobs
    // that were not moved. Use it when the call returned true.
    if (globalIDs)
        globalIDs->clear();
    const QString source = toDelayed ? QStringLiteral("tbl_transferout") : QStringLiteral("tbl_transferoutdelayed");
    const QString target = toDelayed ? QStringLiteral("tbl_transferoutdelayed") : QStringLiteral("tbl_transferout");
    const QString spaces = joinUIntList(spaceIDs, QStringLiteral(", "));

    // Runs ahead of the transaction. A row queued after this point is in neither the copy nor the
    // delete, since both work from the IDs found here, and it stays where it is.
    CDBQuery select = CDBQuery::createUnprepared(
        QStringLiteral("SELECT ID, GlobalID FROM %1 WHERE SpaceID IN (%2) AND Type = 1").arg(source, spaces));
    if (!select.execute())
        return false;
    QList<quint32> ids;
    while (select.next()) {
        ids.append(select.getUInt(QStringLiteral("ID")));
        if (globalIDs)
            globalIDs->append(select.getByteArray(QStringLiteral("GlobalID")));
    }
    // Nothing to move counts as success and needs no transaction.
    if (ids.isEmpty())
        return true;

    CDBTransactionGuard guard;
    if (!guard.begin())
        return false;
    const QString idList = joinUIntList(ids, QStringLiteral(", "));
    // A parked row keeps its ID in OriginalID; a returning row gets it back,
    // so it sorts in its old place.
    CDBQuery copy = CDBQuery::createUnprepared(
        QStringLiteral("INSERT INTO %1 (%2, SpaceID, Type, CreateTime, BlobMD5, GlobalID) SELECT %3, SpaceID, Type, "
                       "CreateTime, BlobMD5, GlobalID FROM %4 WHERE ID IN (%5)")
            .arg(target, toDelayed ? QStringLiteral("OriginalID") : QStringLiteral("ID"),
                 toDelayed ? QStringLiteral("ID") : QStringLiteral("OriginalID"), source, idList));
    // The copy reads the source rows, so it has to precede the delete. Row 7 of tbl_transferout is
    // parked with OriginalID 7 under an ID of the delayed table's own, say 2; on the way back
    // idList names 2, and the row is inserted with ID 7.
    if (!copy.execute())
        return false;
    // Takes the same ID list as the copy, so no row is removed that was not copied.
    CDBQuery remove = CDBQuery::createUnprepared(QStringLiteral("DELETE FROM %1 WHERE ID IN (%2)").arg(source, idList));
    if (!remove.execute())
        return false;
    return guard.commit();
}

bool CDBAPI::isTransferOutBlobDelayed(quint32 spaceID, const QByteArray &globalID)
{
    CDBQuery query = prepare(QStringLiteral("SELECT ID FROM tbl_transferoutdelayed WHERE SpaceID = ? AND GlobalID = ?"),
                             { uintValue(spaceID), emptyIfNull(globalID) });
    return query.execute() && query.first();
}

// One row answers the question, hence the LIMIT 1.
bool CDBAPI::hasDelayedTransferOutBlobs(const QList<quint32> &spaceIDs)
{
    CDBQuery query = CDBQuery::createUnprepared(
        QStringLiteral("SELECT * FROM tbl_transferoutdelayed WHERE SpaceID IN (%1) AND Type = 1 LIMIT 1")
            .arg(joinUIntList(spaceIDs, QStringLiteral(", "))));
    return query.execute() && query.resultCount() != 0;
}

// Pairs each parked blob with the versions that have it as their resource in the same Space. A
// blob shared by two versions yields two rows, and one without a version yields none.
CDBQuery CDBAPI::getDelayedTransferOutVersions()
{
    CDBQuery query = CDBQuery::createUnprepared(
        QStringLiteral("SELECT t.GlobalID, v.ID FROM tbl_transferoutdelayed t, tbl_version v WHERE t.SpaceID = v.SpaceID "
                       "AND t.GlobalID = v.ResourceID AND t.Type = 1"));
    query.execute();
    return query;
}

// ---- tbl_transferin ---------------------------------------------------------

bool CDBAPI::insertTransferIn(quint32 spaceID, const QByteArray &globalID, const QString &logPosition,
                              const QString &spaceLogPosition)
{
    // The incoming row and the Space's new log position are saved in one transaction, so the
    // position cannot move past a message whose row was not stored.
    CDBTransactionGuard guard;
    if (!guard.begin())
        return false;
    // An empty global id means there is nothing to fetch: just the Space's position moves on.
    if (!globalID.isEmpty()) {
        EventLevels::instance()->increaseLevel(spaceID, EventLevels::EL_TransferIn);
        if (!run(QStringLiteral("INSERT INTO tbl_transferin (SpaceID, GlobalID, LogPosition) VALUES (?, ?, ?)"),
                 { uintValue(spaceID), globalID, emptyIfNull(logPosition) }))
            return false;
    }
    // Two positions are in play: logPosition belongs to the transfer row, spaceLogPosition to the
    // Space.
    if (!updateField(QStringLiteral("LogPosition"), spaceID, QStringLiteral("tbl_space"),
                     QVariant(emptyIfNull(spaceLogPosition))))
        return false;
    return guard.commit();
}

bool CDBAPI::deleteTransferIn(quint32 id)
{
    return run(QStringLiteral("DELETE FROM tbl_transferin WHERE ID = ?"), { uintValue(id) });
}

CDBQuery CDBAPI::getTransferInBySpace(quint32 spaceID)
{
    CDBQuery query = selectWhere(QStringLiteral("tbl_transferin"), QStringLiteral("SpaceID"), spaceID, -1);
    // Resets the level to the rows found, as getTransferOutBySpace does for its queue;
    // deleteTransferIn leaves the level unchanged.
    EventLevels::instance()->setLevel(spaceID, EventLevels::EL_TransferIn, query.resultCount());
    return query;
}

// ---- tbl_transferdelete -----------------------------------------------------

CDBQuery CDBAPI::getTransferDeleteBySpace(quint32 spaceID)
{
    // Unlike the reads of the two other queues, this one sets no event level.
    return selectWhere(QStringLiteral("tbl_transferdelete"), QStringLiteral("SpaceID"), spaceID, -1);
}
