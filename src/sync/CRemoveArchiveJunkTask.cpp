#include "sync/CRemoveArchiveJunkTask.h"

#include <QDir>
#include <QRegularExpression>

#include "core/CGlobal.h"
#include "core/CSpaceManager.h"
#include "db/CDBAPI.h"
#include "db/CDBPackageStatus.h"
#include "fs/CDir.h"
#include "fs/CFile.h"
#include "misc/GlobalIDName.h"
#include "sync/CArchiveManager.h"
#include "system/platform/CPlatformError.h"
#include "threading/logging/CLogStream.h"

namespace {

const QString PackageLogName = QStringLiteral("package-log");

// The folders the version cache writes: Space folders and package files
// carry a global id in its canonical form.
bool isCanonicalIDName(const QString &name)
{
    return isGlobalIDName(name) && canonicalGlobalID(name) == name;
}

// A package row that was never uploaded: its file is the only copy. A
// package that versions name holds their content, whatever its row says.
bool isUnuploadedOrNamedPackage(const QString &resourceID)
{
    CDBAPI api;
    CDBQuery row = api.getPackage(resourceID.toLatin1());
    if (row.isActive() && row.next() && row.getInt(QStringLiteral("Status")) == CDBPackageStatus::S_NEW)
        return true;
    return !api.getVersionIDsByResourceID(resourceID.toLatin1()).isEmpty();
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
    // <archive>/<Space>/package-log and <archive>/<Space>/<XX>/<package>.
    const QStringList parts =
        QDir(m_Manager->getArchivePath().toString()).relativeFilePath(file.toString()).split(QLatin1Char('/'));
    const bool inFanOut = parts.size() == 3;
    if ((parts.size() != 2 && !inFanOut) || !isCanonicalIDName(parts.first()))
        return true;
    const QString &folderName = parts.first();
    const QString &fileName = parts.last();
    if (inFanOut ? parts.at(1) != fileName.left(2) : fileName != PackageLogName)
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
    if (!inFanOut)
        return m_SpaceID == 0;
    if (!isCanonicalIDName(fileName))
        return true;
    // A package never uploaded or that versions name stays, whatever the
    // Space lookup says.
    if (isUnuploadedOrNamedPackage(fileName))
        return false;
    return m_SpaceID == 0 || !m_Manager->exists(m_SpaceID, fileName.toLatin1());
}
