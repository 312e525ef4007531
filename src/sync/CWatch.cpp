#include "sync/CWatch.h"

#include <QHash>
#include <cerrno>
#include <cstring>

#include "sync/CLinuxFileSystemWatcherEngine.h"
#include "system/platform/CPlatformError.h"
#include "system/platform/CPlatformWatch.h"
#include "threading/logging/CLogStream.h"

namespace {

quint32 uint32At(const char *at)
{
    quint32 value = 0;
    std::memcpy(&value, at, sizeof(value));
    return value;
}

} // namespace

CWatch::CWatch(CLinuxFileSystemWatcherEngine *engine)
    : m_Engine(engine)
{
}

CWatch::~CWatch()
{
    stop();
}

void CWatch::setDescriptor(const CWatchDescriptor &wd)
{
    if (m_Descriptor.isValid()) {
        zqPrintAssert("!m_Descriptor.isValid()", __FILE__, __LINE__);
        return;
    }
    m_Descriptor = wd;
    m_Adapter.reset(new CChangeRecordAdapter(wd.getPath().toString(), m_Engine ? m_Engine->getFilter() : nullptr));
    if (m_Engine) {
        CLinuxFileSystemWatcherEngine *engine = m_Engine;
        m_Adapter->setMayContinue([engine] { return !engine->isStopping(); });
    }
}

bool CWatch::start()
{
    if (!m_Descriptor.isValid()) {
        zqPrintAssert("m_Descriptor.isValid()", __FILE__, __LINE__);
        return false;
    }
    if (!m_Engine) {
        zqPrintAssert("m_Engine", __FILE__, __LINE__);
        return false;
    }
    const quint32 spaceID = m_Descriptor.getSpaceID();
    if (!isOpen()) {
        const int instance = CPlatformWatch::createInstance();
        if (instance < 0) {
            ZQ_CRITICAL << "cannot watch the folder" << m_Descriptor.getPath().toString() << "of Space" << spaceID
                        << CPlatformError::lastText();
            return false;
        }
        m_Adapter->setInstance(instance);
        m_Complete = false;
        // The instance stays open for the next attempt.
        if (!m_Engine->registerInstance(instance, spaceID))
            return false;
    }
    if (!m_Complete) {
        m_Complete = m_Adapter->watchTree(QString());
        if (!m_Complete && m_Adapter->getFailedError() != ECANCELED) {
            ZQ_CRITICAL << "cannot watch the folder" << m_Adapter->getFailedFolder() << "of Space" << spaceID
                        << CPlatformError::text(m_Adapter->getFailedError());
            // Without its root nothing is watched: no descriptor is kept.
            // Otherwise the rest of the tree is watched meanwhile.
            if (!m_Adapter->isWatched(QString())) {
                stop();
                return false;
            }
        }
    }
    m_Active = true;
    return m_Complete;
}

bool CWatch::stop()
{
    if (isOpen()) {
        const int instance = m_Adapter->getInstance();
        m_Adapter->setInstance(-1);
        if (!CPlatformWatch::close(instance)) {
            ZQ_CRITICAL << "cannot close the watch of Space" << m_Descriptor.getSpaceID() << CPlatformError::lastText();
            return false;
        }
    }
    m_Active = false;
    m_Complete = false;
    return true;
}

int CWatch::read()
{
    if (!isOpen())
        return 0;
    return CPlatformWatch::read(m_Adapter->getInstance(), m_ReadBuffer, ReadBufferSize);
}

void CWatch::reportWatchFailure()
{
    if (m_Adapter->getFailedError() == ECANCELED)
        return;
    ZQ_CRITICAL << "cannot watch the folder" << m_Adapter->getFailedFolder() << "of Space"
                << m_Descriptor.getSpaceID() << CPlatformError::text(m_Adapter->getFailedError());
    m_Complete = false;
    m_Engine->setSpaceWatchError(m_Descriptor.getSpaceID());
}

bool CWatch::process(quint32 completionKey, quint32 bytesTransferred)
{
    Q_UNUSED(completionKey);
    if (!m_Engine || !m_Descriptor.isValid() || !isReading())
        return false;
    // A packet posted for the watch: nothing was read.
    if (bytesTransferred == 0)
        return true;
    const quint32 spaceID = m_Descriptor.getSpaceID();
    QByteArray records;
    const quint32 outcome = m_Adapter->adapt(m_ReadBuffer, int(qMin<quint32>(bytesTransferred, ReadBufferSize)), records);
    if (outcome & CChangeRecordAdapter::RootGone) {
        ZQ_CRITICAL << "the folder" << m_Descriptor.getPath().toString() << "of Space" << spaceID
                    << "was removed or moved: its watch ends";
        stop();
        m_Engine->setSpaceWatchError(spaceID);
        return false;
    }
    if (outcome & CChangeRecordAdapter::Overflow) {
        ZQ_CRITICAL << "changes in the folder of Space" << spaceID
                    << "were lost (the kernel's queue overflowed): the whole folder is scanned";
        m_Engine->requestErrorScanForKey(spaceID);
        // Folders made meanwhile may have gone unseen: they are watched now.
        if (!m_Adapter->watchTree(QString()))
            reportWatchFailure();
    }
    if (outcome & CChangeRecordAdapter::WatchFailed)
        reportWatchFailure();
    return processRecords(records);
}

bool CWatch::processRecords(const QByteArray &records)
{
    // The next read is always issued: the instance stays in the wait set.
    if (records.size() < MinimumRecordBytes)
        return isReading();
    if (!isReading()) {
        ZQ_CRITICAL << "failed to start the next read of Space" << m_Descriptor.getSpaceID();
        return false;
    }
    const bool ok = processNotifications(quint32(records.size()), records.constData());
    if (!ok)
        ZQ_CRITICAL << "failed to get notifications of Space" << m_Descriptor.getSpaceID();
    return ok;
}

bool CWatch::decodeName(const char *record, quint32 available, QString &name, quint32 &consumed, quint32 &next,
                        quint32 &action) const
{
    // A record's header must lie inside the block before any of it is read;
    // then its name must fit in what is left.
    if (available < quint32(CChangeRecordAdapter::RecordHeaderSize))
        return false;
    next = uint32At(record);
    action = uint32At(record + 4);
    const quint32 nameBytes = uint32At(record + 8);
    if (nameBytes > available - CChangeRecordAdapter::RecordHeaderSize || (nameBytes & 1) != 0)
        return false;
    // The offset of the next record must lie past this one and inside the
    // block: a walk that trusted it could wrap its count and never end.
    if (next != 0 && (next < CChangeRecordAdapter::RecordHeaderSize + nameBytes || next > available))
        return false;
    name.resize(int(nameBytes / 2));
    std::memcpy(name.data(), record + CChangeRecordAdapter::RecordHeaderSize, nameBytes);
    consumed = qMax<quint32>(CChangeRecordAdapter::RecordHeaderSize + nameBytes, next);
    return true;
}

bool CWatch::processNotifications(quint32 bytesReturned, const char *data)
{
    if (!data) {
        zqPrintAssert("data", __FILE__, __LINE__);
        return false;
    }
    if (bytesReturned == 0) {
        zqPrintAssert("(bytesReturned > 0)", __FILE__, __LINE__);
        return false;
    }
    if (!m_Engine) {
        zqPrintAssert("m_Engine", __FILE__, __LINE__);
        return false;
    }
    if (!m_Engine->shouldWatch())
        return false;
    const quint32 spaceID = m_Descriptor.getSpaceID();
    // A file's records (created, written, closed) name it several times.
    QHash<QString, CPath> folders;
    auto folderOf = [this, &folders](const QString &name) {
        auto found = folders.constFind(name);
        if (found == folders.constEnd())
            found = folders.insert(name, toSpacePath(name));
        return *found;
    };
    // Each folder keeps the names changed in it: an entry settles on its own.
    // A name whose entry left it (removed, renamed away) is marked: what
    // stands there by the scan may be another entry, and its own may live
    // on elsewhere.
    const auto note = [this, &folderOf](const QString &name, bool left = false) {
        const CPath folder = folderOf(name);
        if (folder.isEmpty())
            return;
        const QString leaf = name.mid(name.lastIndexOf(QLatin1Char('/')) + 1);
        m_Buffer.add(folder, QSet<QString> { leaf });
        if (left)
            m_Buffer.noteLeft(folder, leaf);
    };
    quint32 offset = 0;
    // A block that cannot be walked to its end may hide changes: the whole folder is scanned.
    bool malformed = false;
    for (;;) {
        if (m_Engine->isStopping())
            break;
        // The previous record promised another one: a cut record is never
        // read, and the changes it may have named are found by a full scan.
        if (bytesReturned - offset < quint32(CChangeRecordAdapter::RecordHeaderSize)) {
            ZQ_CRITICAL << "Incomplete notification received for Space" << spaceID << ": a record cut at offset"
                        << offset << "of" << bytesReturned;
            malformed = true;
            break;
        }
        QString name;
        quint32 consumed = 0;
        quint32 next = 0;
        quint32 action = 0;
        if (!decodeName(data + offset, bytesReturned - offset, name, consumed, next, action)) {
            ZQ_CRITICAL << "Incomplete notification received for Space" << spaceID << "at offset" << offset;
            malformed = true;
            break;
        }
        bool last = next == 0;
        switch (action) {
        case CChangeRecordAdapter::Added:
        case CChangeRecordAdapter::Modified:
            note(name);
            break;
        case CChangeRecordAdapter::Removed:
            note(name, true);
            break;
        case CChangeRecordAdapter::RenamedOldName: {
            QString newName;
            quint32 newConsumed = 0;
            quint32 newNext = 0;
            quint32 newAction = 0;
            if (last
                || !decodeName(data + offset + consumed, bytesReturned - offset - consumed, newName, newConsumed,
                               newNext, newAction)) {
                ZQ_CRITICAL << "Incomplete notification received for Space" << spaceID << ": the old name" << name
                            << "ends the block";
                malformed = true;
                last = true;
                break;
            }
            // The old name went somewhere: its folder is handed over in any case.
            note(name, true);
            if (newAction != CChangeRecordAdapter::RenamedNewName) {
                // A pair cut apart hides where the entry went: the whole
                // folder is scanned. The record after the old name is one of
                // its own and is read as such.
                ZQ_CRITICAL << "Incomplete notification received for Space" << spaceID << ": the old name" << name
                            << "is followed by the action" << newAction;
                malformed = true;
                break;
            }
            note(newName);
            consumed += newConsumed;
            last = newNext == 0;
            break;
        }
        case CChangeRecordAdapter::RenamedNewName:
            // Where the entry came from is unknown: the whole folder is scanned.
            ZQ_CRITICAL << "Incomplete notification received for Space" << spaceID << ": the new name" << name
                        << "has no old name";
            note(name);
            malformed = true;
            break;
        default:
            ZQ_CRITICAL << "Unknown notification received for Space" << spaceID << ": action" << action << name;
            break;
        }
        if (last)
            break;
        offset += consumed;
    }
    const CChangedNames names = m_Buffer.names();
    const CChangedNames left = m_Buffer.leftNames();
    const CPathList paths = m_Buffer.take(true);
    if (!paths.isEmpty()) {
        logChangedPaths(paths);
        m_Engine->notifyChangedPaths(m_Descriptor, paths, names, left);
    }
    if (malformed)
        m_Engine->requestErrorScanForKey(spaceID);
    return true;
}

void CWatch::logChangedPaths(const CPathList &paths)
{
    if (paths == m_LoggedPaths && m_LoggedTimer.isValid() && !m_LoggedTimer.hasExpired(RepeatedLineMs))
        return;
    // The count, then the first folders: the whole list of a large burst
    // made a long line for every read.
    QString text = QString::number(paths.size()) + QLatin1Char(' ')
        + CFSNotificationBuffer::toDebugString(paths.mid(0, LoggedPathsLimit));
    if (paths.size() > LoggedPathsLimit)
        text += QStringLiteral(" and %1 more").arg(paths.size() - LoggedPathsLimit);
    ZQ_LOG << "changed Paths:" << text;
    m_LoggedPaths = paths;
    m_LoggedTimer.start();
}

CPath CWatch::toSpacePath(const QString &name) const
{
    const QString entry = QLatin1Char('/') + name;
    if (m_Engine && m_Engine->getFilter()->isFilteredText(entry))
        return CPath();
    const int slash = entry.lastIndexOf(QLatin1Char('/'));
    return CPath::fromLocalPath(slash == 0 ? QStringLiteral("/") : entry.left(slash));
}
