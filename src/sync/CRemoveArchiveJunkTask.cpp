#include "sync/CRemoveArchiveJunkTask.h"

#include <QDir>
#include <QRegularExpression>

#include "core/CGlobal.h"
#include "core/CSpaceManager.h"
#include "fs/CDir.h"
#include "fs/CFile.h"
#include "sync/CArchiveManager.h"
#include "system/platform/CPlatformError.h"
#include "threading/logging/CLogStream.h"

namespace {

constexpr int GlobalIDLength = 32;

bool isCacheName(const QString &name)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Z0-9]{32}$"));
    return pattern.match(name).hasMatch();
}

} // namespace

CRemoveArchiveJunkTask::CRemoveArchiveJunkTask(CArchiveManager *manager)
    : CTask(QStringLiteral("CRemoveArchiveJunkTask"), TT_RemoveArchiveJunk, QString(), -1)
    , m_Manager(manager)
{
}

CRemoveArchiveJunkTask::~CRemoveArchiveJunkTask()
{
    withdraw();
}

void CRemoveArchiveJunkTask::performTask()
{
    m_Removed = 0;
    m_SpaceFolder.clear();
    m_SpaceID = 0;
    // Without the registry every Space would look unknown and its cache junk.
    if (canContinue(false, true) && hasSpaceManager())
        removeJunk(m_Manager->getArchivePath());
    m_Manager->clearJunkProgress();
}

void CRemoveArchiveJunkTask::removeJunk(const CPath &folder)
{
    // Links are entries of their own: never entered, unlinked when junk.
    const QFileInfoList entries = QDir(folder.toString())
                                      .entryInfoList(QDir::Dirs | QDir::Files | QDir::Hidden | QDir::System
                                                         | QDir::NoDotAndDotDot,
                                                     QDir::Unsorted);
    int kept = 0;
    for (const QFileInfo &entry : entries) {
        if (!canContinue(false, true))
            return;
        const CPath path = folder.childPath(entry.fileName());
        if (path.isEmpty()) {
            ++kept;
            continue;
        }
        if (entry.isDir() && !entry.isSymLink()) {
            removeJunk(path);
            ++kept;
            continue;
        }
        if (!isJunk(path)) {
            ++kept;
            continue;
        }
        const qint64 size = entry.isSymLink() ? 0 : entry.size();
        if (CFile::remove(path)) {
            m_Removed += size;
            m_Manager->setJunkProgress(m_Removed);
        }
    }
    if (kept == 0) {
        CDir parent(folder.getParent());
        if (!parent.rmdir(folder))
            ZQ_CRITICAL << "Failed to remove junk folder" << CPlatformError::lastText() << folder.toString();
    }
}

bool CRemoveArchiveJunkTask::isJunk(const CPath &file)
{
    const QStringList parts = file.getElements(true);
    const QString fileName = parts.value(parts.size() - 1);
    QString folderName = parts.value(parts.size() - 2);
    if (!folderName.isEmpty() && folderName.size() != GlobalIDLength)
        folderName = parts.value(parts.size() - 3);
    if (!isCacheName(folderName))
        return true;

    if (!m_SpaceFolder.isNull() && m_SpaceFolder != folderName) {
        m_SpaceFolder = QString();
        m_SpaceID = 0;
    }
    if (m_SpaceFolder.isNull()) {
        m_SpaceFolder = folderName;
        quint32 spaceID = 0;
        m_SpaceID = sSpaceManager()->findSpaceIDByGlobalID(folderName, spaceID) ? spaceID : 0;
    }
    if (m_SpaceID == 0)
        return true;
    if (fileName == QLatin1String("package-log"))
        return false;
    if (isCacheName(fileName))
        return !m_Manager->exists(m_SpaceID, fileName.toLatin1());
    return true;
}
