/*
 * Moves publication rows from phase to phase, calling the publish server and recording the outcome
 * in the database. performTask() reads the rows and hands each to the handler of its phase;
 * publishing and withdrawing end in commitPhase(), which stores the new phase together with the
 * outgoing event. A version that is not available locally is parked in Downloading until
 * downloadFinished() returns its row to New. Phase writes pass along the phase that was read, so a
 * row that somebody else has moved meanwhile is not moved again. init() revives rows that an
 * earlier session left in Downloading, which performTask() itself leaves untouched.
 */
#include "core/CPublishTask.h"

#include "core/CGlobal.h"
#include "core/CPublish.h"
#include "core/CSpace.h"
#include "core/CSpaceManager.h"
#include "core/CSwitchBoard.h"
#include "core/IPublishServer.h"
#include "core/ISyncServices.h"
#include "db/CDBAPI.h"
#include "db/CDBGlobal.h"
#include "db/CDBTransactionGuard.h"
#include "events/CEvent.h"
#include "fs/CFile.h"
#include "threading/logging/CLogStream.h"

namespace {

// The host-transfer flags of the two kinds of request.
constexpr int PublishTransferFlags = 1;
constexpr int UnpublishTransferFlags = 3;
constexpr int GlobalIDLength = 32;

// Drops user name and password from the URL, because the result goes into the log.
QString urlText(const CTransferUrl &url)
{
    return url.toString(QUrl::RemoveUserInfo);
}

} // namespace

CPublishTask::CPublishTask(CSpaceManager *manager)
    : CTask(QStringLiteral("CPublishTask"), TT_Publish, QString(), -1)
    , m_Manager(manager)
{
    // The meta types have to be registered before the first queued emission, as a queued
    // connection copies its CDBVersion argument into an event.
    CSwitchBoard::registerMetaTypes();
    const bool connect_result = connect(this, &CPublishTask::versionEntryChanged, CSwitchBoard::instance(),
                                        &CSwitchBoard::versionEntryChanged, Qt::QueuedConnection);
    ZQ_ASSERT(connect_result);
}

CPublishTask::~CPublishTask()
{
    // Done here and not left to the base class: once CTask's destructor runs, performTask() no
    // longer resolves to this class.
    withdraw();
}

// ---- checks --------------------------------------------------------------------------

bool CPublishTask::isSafePublishName(const QString &name)
{
    // "." and ".." contain no forbidden character, yet they would address the folder itself or its
    // parent, so the loop alone would miss them.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    for (const QChar c : name) {
        // Either slash would split the name into several path components: "a/b" and "a\b" are
        // refused, while "..a" passes. The category test adds the control characters from 0x80 to
        // 0x9f to the two ranges compared by number.
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() < 0x20 || c.unicode() == 0x7f
            || c.category() == QChar::Other_Control)
            return false;
    }
    return true;
}

bool CPublishTask::isSafePublishFolder(const QString &folder)
{
    // The length test also refuses an empty folder, which is what a row without a resource ID
    // yields in handleDeletePublish().
    return folder.size() == GlobalIDLength && CSpace::isValidResourceName(folder);
}

bool CPublishTask::checkPublishedPath(const Row &row, const QString &folder)
{
    if (isSafePublishFolder(folder) && isSafePublishName(row.publishName))
        return true;
    // Both strings are cut to 64 characters so that an oversized value from an event cannot flood
    // the log. The phase stays as it was, so the row turns up again in the next run.
    ZQ_WARNING << "Publish: refused published path, row left as it is" << row.id << row.spaceID << folder.left(64)
               << row.publishName.left(64);
    return false;
}

// ---- one run -----------------------------------------------------------------------------

QList<CPublishTask::Row> CPublishTask::readRows(const QList<int> &phases) const
{
    QList<Row> rows;
    CDBAPI api;
    // A query that fails is not active and gives an empty list, which performTask() treats like a
    // table without work.
    CDBQuery query = api.getPublishedVersions(m_Manager->getSpaceIDs(), phases);
    while (query.isActive() && query.next()) {
        Row row;
        row.id = query.getUInt(QStringLiteral("ID"));
        row.spaceID = query.getUInt(QStringLiteral("SpaceID"));
        row.fileID = query.getUInt(QStringLiteral("FileID"));
        row.versionID = query.getUInt(QStringLiteral("VersionID"));
        row.resourceID = query.getByteArray(QStringLiteral("ResourceID"));
        row.phase = query.getInt(QStringLiteral("PublishPhase"));
        row.publishTime = query.getDouble(QStringLiteral("PublishTime"));
        row.publishName = query.getString(QStringLiteral("PublishName"));
        row.publishEvent = query.getByteArray(QStringLiteral("PublishEvent"));
        rows.append(row);
    }
    return rows;
}

void CPublishTask::performTask()
{
    // Read whole before any row changes.
    const QList<Row> rows = readRows({ CPublish::New, CPublish::ToRemove, CPublish::RemoveSynced,
                                       CPublish::Downloading, CPublish::ToDelete });
    bool stop = false;
    for (const Row &row : rows) {
        // Checked before each row, so a run ends between two rows and not in the middle of a step.
        // The rows left over keep their phase and are read again by the next run.
        if (stop || !canContinue(false, true))
            break;
        switch (row.phase) {
        case CPublish::New:
            handleNewPublish(row, &stop);
            break;
        case CPublish::ToRemove:
            handleRemovePublish(row, &stop);
            break;
        case CPublish::ToDelete:
            handleDeletePublish(row, &stop);
            break;
        case CPublish::RemoveSynced:
            handleRemoveSynced(row);
            break;
        // Nothing to do until downloadFinished() moves the row. The phase is still requested
        // because such a row keeps the list from being empty, which makes the next run come after
        // 20 seconds instead of 60.
        case CPublish::Downloading:
            break;
        // readRows() was asked for five phases and each has its case above, so another value means
        // that the query and this switch have drifted apart.
        default:
            zqPrintAssert("false", __FILE__, __LINE__);
            break;
        }
    }
    // A handler sets stop after moving a row on, and the remaining rows are then read afresh at
    // once. Rows that failed or are waiting get their next try after WaitingDelayMSecs.
    if (rows.isEmpty())
        schedule(NoRowsDelayMSecs);
    else if (stop)
        scheduleAsap(0, false);
    else
        schedule(WaitingDelayMSecs);
}

// Uploads one version, or starts its download if the content is not here yet. A return before
// commitPhase() leaves the row in New, apart from the download branch, so a later run repeats the
// whole attempt.
void CPublishTask::handleNewPublish(const Row &row, bool *stop)
{
    const CDBVersion version = CDBVersion::getByID(row.versionID);
    if (!version.isValid()) {
        ZQ_WARNING << "Publish: version not found" << row.id << row.spaceID << row.fileID << row.versionID;
        return;
    }
    const QByteArray resourceID = version.getResourceID();
    const QString globalID = QString::fromLatin1(version.getGlobalID());
    if (!checkPublishedPath(row, globalID))
        return;

    ISyncServices *sync = ISyncServices::current();
    if (!sync)
        return;
    // The phase change and the download request share one transaction: a row in Downloading
    // without a download would wait for a downloadFinished() call that nobody makes.
    if (!sync->versionExists(row.spaceID, resourceID)) {
        CDBTransactionGuard guard;
        if (!guard.begin())
            return;
        bool changed = false;
        CDBAPI api;
        if (!api.setPublishPhaseAndResource(row.id, CPublish::Downloading, resourceID, row.phase, &changed))
            return;
        // When changed is false the row had already left the phase read by this run, so no
        // download is requested on its behalf.
        if (changed && !m_Manager->addDownload(resourceID, true, row.spaceID))
            return;
        guard.commit();
        return;
    }

    const CPath copy = m_Manager->getTransferPath(row.spaceID, false, globalID);
    if (copy.isEmpty())
        return;
    QByteArray md5;
    qint64 size = 0;
    if (!sync->copyVersionOut(row.spaceID, resourceID, version.getGlobalID(), copy, &md5, &size, true))
        return;
    QSharedPointer<CSpace> space = m_Manager->getSpace(row.spaceID, 0, __FILE__, __LINE__);
    if (!space)
        return;
    CEvent event;
    // Decoded before the upload, since an unreadable event found afterwards would leave a file on
    // the server that could not be announced.
    if (!event.fromBinary(row.publishEvent)) {
        ZQ_CRITICAL << "Publish: stored publication event unreadable" << row.id << row.spaceID << row.fileID
                    << row.versionID;
        return;
    }

    const CTransferUrl url = space->getSpaceURL();
    IPublishServer *server = IPublishServer::current();
    ATransfer result;
    const bool published = server
        && server->publishBlob(PublishTransferFlags, copy, url, globalID, row.publishName, version.getFingerprint(),
                               int(space->getSpaceServerFlags()), result);
    if (server)
        space->printDebugResult(result);
    if (!published) {
        ZQ_CRITICAL << "PUBLISH FAILED" << urlText(url) << globalID << row.publishName;
        return;
    }
    // The transfer copy has served its purpose once the server has accepted the upload; a repeated
    // attempt makes a new one with copyVersionOut().
    CFile::remove(copy);

    if (!commitPhase(row, CPublish::Published, event, *space))
        return;
    *stop = true;
    // Emitted after the commit, so that a receiver reading the database finds the new phase.
    emit versionEntryChanged(version);
}

// The row's new phase and, when this run changed it, the outgoing event, in
// one transaction.
bool CPublishTask::commitPhase(const Row &row, CPublish::Phase phase, CEvent &event, const CSpace &space)
{
    CDBTransactionGuard guard;
    if (!guard.begin())
        return false;
    bool changed = false;
    CDBAPI api;
    // row.phase is the expected old value. If the row has moved on since it was read, changed
    // stays false and the event below is not queued a second time.
    if (!api.setPublishPhase(row.id, phase, QByteArray(), row.phase, &changed))
        return false;
    if (changed && !m_Manager->insertEventOut(event, space, 0, row.fileID, row.versionID, QString(), QString()))
        return false;
    // True means that the transaction went through, not that this call moved the row; with changed
    // false it still commits and reports success.
    return guard.commit();
}

// Mirrors handleNewPublish() without a local copy: the server is asked first, and only its success
// moves the row to Removed and queues the stored event.
void CPublishTask::handleRemovePublish(const Row &row, bool *stop)
{
    const CDBVersion version = CDBVersion::getByID(row.versionID);
    const QString globalID = QString::fromLatin1(version.getGlobalID());
    if (!checkPublishedPath(row, globalID))
        return;
    QSharedPointer<CSpace> space = m_Manager->getSpace(row.spaceID, 0, __FILE__, __LINE__);
    if (!space)
        return;
    CEvent event;
    if (!event.fromBinary(row.publishEvent)) {
        ZQ_CRITICAL << "Publish: stored withdrawal event unreadable" << row.id << row.spaceID << row.fileID
                    << row.versionID;
        return;
    }
    const CTransferUrl url = space->getSpaceURL();
    IPublishServer *server = IPublishServer::current();
    ATransfer result;
    const bool removed = server
        && server->unpublishBlob(UnpublishTransferFlags, url, globalID, row.publishName,
                                 int(space->getSpaceServerFlags()), result);
    if (server)
        space->printDebugResult(result);
    if (!removed) {
        ZQ_CRITICAL << "UNPUBLISH FAILED" << urlText(url) << globalID << row.publishName;
        return;
    }

    if (!commitPhase(row, CPublish::Removed, event, *space))
        return;
    *stop = true;
    emit versionEntryChanged(version);
}

// Takes the folder from the row's resource ID and needs neither the version record nor an event,
// so it works from the row and its Space alone.
void CPublishTask::handleDeletePublish(const Row &row, bool *stop)
{
    const QString folder = QString::fromLatin1(row.resourceID);
    if (!checkPublishedPath(row, folder))
        return;
    QSharedPointer<CSpace> space = m_Manager->getSpace(row.spaceID, 0, __FILE__, __LINE__);
    if (!space)
        return;
    const CTransferUrl url = space->getSpaceURL();
    IPublishServer *server = IPublishServer::current();
    ATransfer result;
    const bool removed = server
        && server->unpublishBlob(UnpublishTransferFlags, url, folder, row.publishName,
                                 int(space->getSpaceServerFlags()), result);
    if (server)
        space->printDebugResult(result);
    if (!removed) {
        ZQ_CRITICAL << "DELETE FAILED" << urlText(url) << folder << row.publishName;
        return;
    }
    CDBAPI api;
    // RemoveSynced is the last stop: the run requested through stop finds the row in that phase
    // and handleRemoveSynced() deletes it.
    if (api.setPublishPhase(row.id, CPublish::RemoveSynced, QByteArray(), row.phase, nullptr))
        *stop = true;
}

void CPublishTask::handleRemoveSynced(const Row &row)
{
    CDBAPI api;
    api.deletePublishedVersion(row.id);
}

// ---- start-up repair and downloads --------------------------------------------------------

void CPublishTask::init()
{
    const QList<Row> rows = readRows({ CPublish::Downloading });
    CDBAPI api;
    for (const Row &row : rows) {
        auto logRow = [&row](const char *text) {
            ZQ_CRITICAL << text << row.id << row.spaceID << row.fileID << row.versionID;
        };
        bool updated = false;
        // With a resource ID the row simply starts over: handleNewPublish() checks again whether
        // the version is here and requests the download anew if not.
        if (!row.resourceID.isEmpty()) {
            updated = api.setPublishPhaseAndResource(row.id, CPublish::New, row.resourceID, row.phase, nullptr);
        } else {
            const CDBVersion version = CDBVersion::getByID(row.versionID);
            // The Space is looked up only for a valid version, so a null pointer alone does not
            // tell which of the two is missing; the message below tests the version first.
            QSharedPointer<CSpace> space = version.isValid() ? m_Manager->getSpace(row.spaceID, 0, __FILE__, __LINE__)
                                                             : QSharedPointer<CSpace>();
            if (!version.isValid() || !space) {
                logRow(!version.isValid() ? "Publish: file failed" : "Publish: space NULL");
                // performTask() does not ask for Removed, so a row that cannot be repaired is no
                // longer visited.
                updated = api.setPublishPhaseAndResource(row.id, CPublish::Removed, QByteArray(), row.phase, nullptr);
            } else {
                // Builds the publication event again from the row, the version and the Space,
                // because handleNewPublish() gives up on a row whose stored event it cannot
                // decode.
                CEvent event(CEvent::ET_SetPublishData);
                event.header.setCreator(row.spaceID);
                event.setByteArray(CEvent::AK_VersionGlobalID, version.getGlobalID());
                event.setString(CEvent::AK_VersionPublishName, row.publishName);
                event.setDateTime(CEvent::AK_VersionPublishTime, CDBGlobal::doubleToDateTime(row.publishTime, false));
                event.setByteArray(CEvent::AK_VersionPublisherID, space->getLocalDeviceGlobalID().toLatin1());
                event.setBool(CEvent::AK_VersionPublished, true);
                updated = api.setPublishPhase(row.id, CPublish::New, event.toBinary(), row.phase, nullptr);
            }
        }
        if (!updated)
            logRow("Publish: unable to update database");
    }
}

bool CPublishTask::downloadFinished(const QByteArray &resourceID, bool success)
{
    CDBTransactionGuard guard;
    if (!guard.begin())
        return false;
    CDBAPI api;
    // The IDs are collected first and the query goes out of scope before the updates, so no row is
    // changed while the result is still being read.
    QList<quint32> waiting;
    {
        CDBQuery rows = api.getPublishedVersionByResource(resourceID);
        if (!rows.isActive())
            return false;
        while (rows.next()) {
            // Several rows may wait for the same resource, and rows of that resource in other
            // phases are left alone.
            if (rows.getInt(QStringLiteral("PublishPhase")) == CPublish::Downloading)
                waiting.append(rows.getUInt(QStringLiteral("ID")));
        }
    }
    const int phase = success ? CPublish::New : CPublish::DownloadFailed;
    for (quint32 id : waiting) {
        // The resource ID can be cleared here because handleNewPublish() takes it from the
        // version, not from the row.
        if (!api.setPublishPhaseAndResource(id, phase, QByteArray(), CPublish::Downloading, nullptr))
            return false;
    }
    if (!guard.commit())
        return false;
    // Comes after the commit; a run started earlier could still read the rows as Downloading and
    // skip them.
    sSpaceManager()->getPublishTask()->scheduleAsap(0, false);
    return true;
}
