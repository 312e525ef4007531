#include "transfer/CTransferInTask.h"

#include <QDir>
#include <QFile>
#include <QSet>

#include "core/CGlobal.h"
#include "core/CHistory.h"
#include "core/CNetworkState.h"
#include "core/CNotificationCenter.h"
#include "core/CNotificationEvent.h"
#include "core/CSpace.h"
#include "core/CSpaceManager.h"
#include "cryptography/CSAESWrapper.h"
#include "db/CDBAPI.h"
#include "db/CDBFile.h"
#include "db/CDBFileFlag.h"
#include "db/CDBTransactionGuard.h"
#include "db/CDBVersion.h"
#include "events/CEvent.h"
#include "kernel/CSettings.h"
#include "misc/GlobalIDName.h"
#include "sync/CArchiveManager.h"
#include "sync/SyncTaskSupport.h"
#include "threading/logging/CLogStream.h"
#include "threading/threads/CBasicThread.h"
#include "transfer/CIncomingMessage.h"

namespace {

bool isNewVersionEvent(quint32 type)
{
    return type == CEvent::ET_NewFileVersion || type == CEvent::ET_CreateFileVersion;
}

bool readColumn(CDBQuery query, const QString &column, QSet<QString> &values)
{
    if (!query.isActive())
        return false;
    while (query.next())
        values.insert(QString::fromLatin1(query.getByteArray(column)));
    return true;
}

} // namespace

CTransferInTask::CTransferInTask(quint32 spaceId)
    : CSpaceTask(spaceId, TT_TransferIn, QStringLiteral("CTransferInTask"), QString(), -1)
{
}

CTransferInTask::~CTransferInTask()
{
    withdraw();
}

// The Space behind the task, or null with the assertion "m_TaskSpace".
QSharedPointer<CSpace> CTransferInTask::space() const
{
    return SyncTask::runSpace(*this);
}

bool CTransferInTask::canContinue(bool checkTimeout, bool yield)
{
    const QSharedPointer<CSpace> taskSpace = space();
    if (!taskSpace)
        return false;
    return CSpaceTask::canContinue(checkTimeout, yield) && sNetworkState()->getSyncState() == CNetworkState::eSyncOnline
        && taskSpace->isTransferInPossible();
}

void CTransferInTask::performTask()
{
    struct Row
    {
        quint32 id;
        QByteArray globalID;
        QString logPosition;
    };
    if (!m_LeftoversRemoved)
        m_LeftoversRemoved = removeLeftoverMessageFiles();
    QList<Row> rows;
    {
        CDBAPI api;
        CDBQuery query = api.getTransferInBySpace(getSpaceID());
        while (query.next())
            rows.append({ query.getUInt(QStringLiteral("ID")), query.getByteArray(QStringLiteral("GlobalID")),
                          query.getString(QStringLiteral("LogPosition")) });
    }
    if (rows.isEmpty()) {
        schedule(IdleDelay);
        return;
    }
    bool finished = true;
    for (const Row &row : rows) {
        if (!finished || !canContinue(false, true))
            break;
        finished = processMessage(row.id, row.globalID, row.logPosition);
        if (getTimeBudget() > 0 && isTimedOut())
            break;
    }
    if (!canContinue(false, true))
        schedule(IdleDelay);
    else if (finished)
        scheduleAsap(0, false);
    else
        schedule(RetryDelay);
}

bool CTransferInTask::dropRow(quint32 id)
{
    CDBAPI api;
    return api.deleteTransferIn(id);
}

void CTransferInTask::removeMessageFile(QFile &file)
{
    file.close();
    if (file.remove())
        return;
    ZQ_WARNING << "Failed to remove" << file.fileName() << file.errorString();
    m_LeftoversRemoved = false;
}

bool CTransferInTask::discard(QFile &file, quint32 id)
{
    removeMessageFile(file);
    return dropRow(id);
}

bool CTransferInTask::removeLeftoverMessageFiles()
{
    const CPath folder = settings()->getTransferInPath(getSpaceID());
    const QDir dir(folder.toString());
    if (folder.isEmpty() || !dir.exists())
        return true;
    // The poller checks its file in the transaction that records it, and the
    // downloader removes its file before its row: inside a transaction no
    // file of a message or download under way is taken for a leftover.
    CDBTransactionGuard guard;
    if (!guard.begin())
        return false;
    CDBAPI api;
    QSet<QString> named;
    if (!readColumn(api.getTransferInBySpace(getSpaceID()), QStringLiteral("GlobalID"), named)
        || !readColumn(api.getTransferLoadBySpace(getSpaceID()), QStringLiteral("ResourceID"), named)) {
        ZQ_WARNING << "Could not read the messages and downloads of Space" << getSpaceID();
        return false;
    }
    bool removed = true;
    for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden)) {
        const CPath path = globalIDFilePath(folder, name);
        if (path.isEmpty() || named.contains(name))
            continue;
        ZQ_LOG << "Removing a message file whose message is already stored or fetched again" << path.toString();
        QFile file(path.toString());
        removeMessageFile(file);
        removed = removed && !file.exists();
    }
    return guard.commit() && removed;
}

bool CTransferInTask::processMessage(quint32 id, const QByteArray &globalID, const QString &logPosition)
{
    const QSharedPointer<CSpace> taskSpace = space();
    if (!taskSpace)
        return false;
    CSpace &space = *taskSpace;
    const CPath path = globalIDFilePath(settings()->getTransferInPath(getSpaceID()), QString::fromLatin1(globalID));
    if (path.isEmpty()) {
        // Never a message of any client: its id could name a file anywhere.
        ZQ_CRITICAL << "Dropping an incoming message whose id is no global id; Space" << getSpaceID() << "row" << id
                    << "length" << globalID.size();
        return dropRow(id);
    }
    QFile file(path.toString());
    if (!file.exists())
        return dropRow(id);
    if (!file.open(QIODevice::ReadOnly)) {
        ZQ_WARNING << "Failed to open" << file.errorString() << file.fileName();
        return false;
    }
    QByteArray encrypted;
    switch (CIncomingMessage::readEncrypted(file, file.fileName(), encrypted)) {
    case CIncomingMessage::Header::Retry:
        return false;
    case CIncomingMessage::Header::UpgradeRequired:
        space.setUpgradeRequired();
        return false;
    case CIncomingMessage::Header::Discard:
        return discard(file, id);
    case CIncomingMessage::Header::Ready:
        break;
    }
    file.close();

    const QByteArray key = space.getSpaceKey();
    if (key.isEmpty()) {
        // Without its key the Space cannot read any message: keep them.
        ZQ_CRITICAL << "No Space key to decrypt the messages of Space" << getSpaceID();
        return false;
    }
    QByteArray plain;
    if (!CSAESWrapper::decryptWithKey(encrypted, key, plain)) {
        ZQ_CRITICAL << "Failed to decrypt, discarding message" << file.fileName();
        removeMessageFile(file);
        // Announced once while the flag stays set; every message is noted.
        space.setStatusFlags(CSpace::SF_DecryptError);
        CNotificationEvent notification(CNotificationEvent::NET_DecryptError);
        notification.setSpaceName(space.getName());
        sNotificationCenter()->addEvent(notification);
        return dropRow(id);
    }
    encrypted.clear();
    space.clearStatusFlags(CSpace::SF_DecryptError);

    CDBTransactionGuard guard;
    if (!guard.begin() || !CBasicThread::shouldContinue())
        return false;
    bool downloadQueued = false;
    if (!applyEvents(space, plain, logPosition, file.fileName(), downloadQueued))
        return false;
    if (!dropRow(id) || !guard.commit())
        return false;
    removeMessageFile(file);
    if (downloadQueued)
        space.triggerDownloader();
    space.triggerSynchronizer(false);
    return true;
}

bool CTransferInTask::applyEvents(CSpace &space, const QByteArray &plain, const QString &logPosition,
                                  const QString &fileName, bool &downloadQueued)
{
    const quint32 spaceID = getSpaceID();
    const QByteArray position = logPosition.toUtf8();
    CIncomingMessage message(plain, fileName);
    CDBAPI api;
    CEvent event;
    for (;;) {
        switch (message.next(event)) {
        case CIncomingMessage::Next::End:
            return true;
        case CIncomingMessage::Next::UpgradeRequired:
            space.setUpgradeRequired();
            return false;
        case CIncomingMessage::Next::Event:
            break;
        }
        if (!sHistory()->eventIn(event, spaceID)) {
            ZQ_WARNING << "History update failed, retrying..." << fileName;
            return false;
        }
        CIncomingMessage::markFromLog(event, position);
        if (ACTIVE_PHASE(space.getPhase()) && isNewVersionEvent(event.getEventType())
            && !queueDownloadIfWanted(space, event, fileName, downloadQueued))
            return false;
        const QByteArray row = event.toBinary();
        if (row.isEmpty()) {
            // Read but not writable: retrying would hold the Space's log
            // back for good.
            ZQ_WARNING << "Ignoring event that cannot be stored" << quint32(event.getEventType()) << fileName;
            continue;
        }
        if (!api.insertEventIn(spaceID, row)) {
            ZQ_WARNING << "Database update failed, retrying..." << fileName;
            return false;
        }
        if (!CBasicThread::shouldContinue())
            return false;
    }
}

bool CTransferInTask::queueDownloadIfWanted(CSpace &space, const CEvent &event, const QString &fileName, bool &queued)
{
    const quint32 spaceID = getSpaceID();
    bool ok = false;
    CDBFile file = CDBFile::getByGlobalID(event.getByteArray(CEvent::AK_FileGlobalID), &ok);
    if (!ok) {
        ZQ_ASSERT(ok);
        return false;
    }
    // A file id of another Space names no file of this one.
    const bool fileValid = !file.isNull() && file.getSpaceID() == spaceID && file.isValid();
    const quint32 flags = fileValid ? file.getFlags() : 0;
    const bool inFileSystem = fileValid && file.getCurrentVersionIDInFS() != 0;
    const bool offline = (flags & CDBFileFlag::OfflineAvailable) != 0;
    const CSpace::Mode mode = space.getMode();
    const bool pureMeta = mode == CSpace::M_PureMeta || mode == CSpace::M_PureMetaOfflineAvailable;
    const bool candidate = fileValid && (pureMeta ? offline : space.canStoreFilesLocally(inFileSystem || offline));
    if (!candidate || event.header.isOwnLogEvent(spaceID))
        return true;
    if (mode != CSpace::M_PureMeta && space.hasLocalFiles(inFileSystem)) {
        if (flags & (CDBFileFlag::Trashed | CDBFileFlag::Virtual | CDBFileFlag::InvalidPathName))
            return true;
        const CDBVersion version = CDBVersion::getByGlobalID(event.getByteArray(CEvent::AK_VersionGlobalID), &ok);
        if (!ok) {
            ZQ_ASSERT(ok);
            return false;
        }
        if (!version.isNull() && version.isValid() && version.getID() == file.getCurrentVersionIDInFS())
            return true;
    }
    const QByteArray resourceID = event.getByteArray(CEvent::AK_ResourceGlobalID);
    if (!isGlobalIDName(QString::fromLatin1(resourceID))) {
        ZQ_WARNING << "No download for a version whose resource id is no global id" << resourceID.size() << fileName;
        return true;
    }
    if (sArchiveManager()->exists(spaceID, resourceID))
        return true;
    if (!sSpaceManager()->addDownload(resourceID, false, spaceID)) {
        ZQ_WARNING << "Database update failed, retrying..." << fileName;
        return false;
    }
    queued = true;
    return true;
}
