/*
 * Walks the archive folder as a background task and raises the archive manager's junk amount as
 * soon as the bytes found exceed the recorded cache size. The signal carries true for each rise
 * and false once at the end, also when the walk was cancelled or never began.
 */
#include "sync/CFindActualCacheSize.h"

#include <QDir>
#include <QRegularExpression>

#include "core/CSwitchBoard.h"
#include "sync/CArchiveManager.h"
#include "threading/logging/CLogStream.h"

CFindActualCacheSize::CFindActualCacheSize(CArchiveManager *manager)
    : CTask(QStringLiteral("CFindActualCacheSize"), TT_FindActualCacheSize, QString(), -1)
    , m_Manager(manager)
{
    // Queued, so the slot runs in the switch board's thread and the walk does not wait for it.
    const bool connect_result = connect(this, &CFindActualCacheSize::doJunkInCacheChanged, CSwitchBoard::instance(),
                                        &CSwitchBoard::doJunkInCacheChanged, Qt::QueuedConnection);
    ZQ_ASSERT(connect_result);
}

CFindActualCacheSize::~CFindActualCacheSize()
{
    withdraw();
}

bool CFindActualCacheSize::canGoOn()
{
    return canContinue(false, true) && m_Manager->isJunkSearchActive();
}

void CFindActualCacheSize::performTask()
{
    m_Total = 0;
    // Measured against a known size only: an unknown one (-1) would show
    // every byte as junk.
    if (canGoOn() && m_Manager->ensureCacheSize())
        scanDirectory(m_Manager->getArchivePath());
    emit doJunkInCacheChanged(false);
}

void CFindActualCacheSize::scanDirectory(const CPath &folder)
{
    static const QRegularExpression packageLog(QStringLiteral("/versionCache/[A-Z0-9]{32}/package-log$"));
    // Links are left out, so the walk cannot circle and linked files are not counted.
    const QFileInfoList entries = QDir(folder.toString())
                                      .entryInfoList(QDir::Dirs | QDir::Files | QDir::Hidden | QDir::System
                                                         | QDir::NoSymLinks | QDir::NoDotAndDotDot,
                                                     QDir::Unsorted);
    for (const QFileInfo &entry : entries) {
        if (!canGoOn())
            return;
        const CPath path = folder.childPath(entry.fileName());
        if (path.isEmpty())
            continue;
        if (entry.isDir()) {
            scanDirectory(path);
            continue;
        }
        // These logs are not added to the total, so they cannot show up as junk.
        if (packageLog.match(path.toString()).hasMatch())
            continue;
        m_Total += entry.size();
        const qint64 cacheSize = m_Manager->getCacheSize();
        // With a cache size of 100 and junk of 20, a total of 110 changes nothing, while 130 sets
        // the junk to 30.
        if (m_Total > cacheSize + m_Manager->getJunkAmount()) {
            m_Manager->setJunkAmount(m_Total - cacheSize);
            emit doJunkInCacheChanged(true);
        }
    }
}
