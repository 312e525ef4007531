#include "core/CAppDataManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "core/CGlobal.h"
#include "core/CSwitchBoard.h"
#include "core/ICoreSpaces.h"
#include "db/CDBAPI.h"
#include "fs/CDir.h"
#include "fs/CFile.h"
#include "kernel/CSettings.h"
#include "misc/CGuiHelper.h"
#include "threading/logging/CLog.h"
#include "threading/logging/CLogStream.h"

ZQ_DEFINE_ACCESSOR(CAppDataManager, sAppDataManager)

namespace {

const qint64 CheckReserveBytes = 314572800; // 300 MiB beside the version cache

QString trimmed(const QString &path)
{
    QString text = QDir::cleanPath(path);
    while (text.size() > 1 && text.endsWith(QLatin1Char('/')))
        text.chop(1);
    return text;
}

QString tr(const char *text, const char *disambiguation = nullptr)
{
    return QCoreApplication::translate("CAppDataManager", text, disambiguation);
}

} // namespace

CAppDataManager::CAppDataManager()
    : m_DataVolume(sSettings()->getDataPath())
    , m_ProgressDir(CPath())
{
    const bool connect_result = connect(this, &CAppDataManager::appDataErrorsChanged, sSwitchBoard(),
                                        &CSwitchBoard::appDataErrorsChanged, Qt::QueuedConnection);
    ZQ_ASSERT(connect_result);
    const bool progress = connect(&m_ProgressDir, &CProgressEnabledDir::progress, this,
                                  [this](int current, int max, const QString &) { onSubProgress(current, max); },
                                  Qt::DirectConnection);
    ZQ_ASSERT(progress);
}

CAppDataManager::~CAppDataManager() = default;

QStringList CAppDataManager::dataItemNames()
{
    QStringList names;
    for (QString name : CSettings::getDataSubDirectories()) {
        if (name.endsWith(QLatin1Char('/')))
            name.chop(1);
        names << name;
    }
    return names;
}

CFSVolumeInfo CAppDataManager::getDataVolumeInfo() const
{
    return m_DataVolume;
}

bool CAppDataManager::isDataVolumeFull()
{
    QMutexLocker locker(&m_ErrorMutex);
    return m_ErrorFlags & EF_DataVolumeFull;
}

void CAppDataManager::setDataVolumeFull()
{
    changeDataVolumeFull(true);
}

void CAppDataManager::clearDataVolumeFull()
{
    changeDataVolumeFull(false);
}

void CAppDataManager::changeDataVolumeFull(bool full)
{
    // The bit is tested and changed under the mutex: two checks racing must
    // not both act, nor both skip.
    QMutexLocker locker(&m_ErrorMutex);
    if (bool(m_ErrorFlags & EF_DataVolumeFull) == full)
        return;
    if (full)
        m_ErrorFlags |= EF_DataVolumeFull;
    else
        m_ErrorFlags &= ~EF_DataVolumeFull;
    if (ICoreSpaces *spaces = ICoreSpaces::current()) {
        for (quint32 id : spaces->getSpaceIDs()) {
            QSharedPointer<ICoreSpace> space = spaces->getSpace(id);
            if (!space)
                continue;
            if (full)
                space->setStatusFlags(SpaceDataVolumeFull);
            else
                space->clearStatusFlags(SpaceDataVolumeFull);
        }
    }
    emit appDataErrorsChanged();
}

bool CAppDataManager::isSet(const QString &path)
{
    return !path.isEmpty() && path != QLatin1String("/");
}

bool CAppDataManager::nested(const QString &a, const QString &b)
{
    const QString first = trimmed(a);
    const QString second = trimmed(b);
    return first.startsWith(second, Qt::CaseInsensitive) || second.startsWith(first, Qt::CaseInsensitive);
}

QStringList CAppDataManager::dataItemsIn(const QString &folder, bool *hasOtherEntries)
{
    const QStringList names = dataItemNames();
    const QStringList entries =
        QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    QStringList items;
    bool other = false;
    for (const QString &entry : entries) {
        if (names.contains(entry))
            items << entry;
        else if (entry != moveMarkerName())
            other = true;
    }
    if (hasOtherEntries)
        *hasOtherEntries = other;
    return items;
}

CAppDataManager::PathCheck CAppDataManager::checkNewDataPath(const CPath &candidate, bool acceptNonEmpty)
{
    const QString text = candidate.toString();
    if (!isSet(text))
        return PC_UNCHANGED;
    CSettings *settings = sSettings();
    if (candidate == settings->getPath(SettingID::DataPath)) {
        settings->setting(SettingID::NewDataPath).reset();
        return PC_UNCHANGED;
    }
    const QString cleanupPath = settings->getPath(SettingID::CleanupDataPath).toString();
    if (isSet(cleanupPath) && candidate == settings->getPath(SettingID::CleanupDataPath))
        return PC_CLEANUP_PENDING;
    const QString newPath = settings->getPath(SettingID::NewDataPath).toString();
    if (isSet(newPath) && candidate == settings->getPath(SettingID::NewDataPath))
        return PC_UNCHANGED;
    if (!(candidate == settings->getPath(SettingID::KorvalinkHome))) {
        if (nested(settings->getPath(SettingID::DataPath).toString(), text))
            return PC_NESTED;
        if (QFileInfo(text).isDir()) {
            bool other = false;
            const QStringList items = dataItemsIn(text, &other);
            if (!items.isEmpty())
                return PC_HOLDS_DATA;
            if (other && !acceptNonEmpty)
                return PC_NOT_EMPTY;
        }
    }
    ICoreSpaces *spaces = ICoreSpaces::current();
    QString error;
    if (spaces ? !spaces->validateFolder(text, &error) : !QDir::isAbsolutePath(text))
        return PC_INVALID;
    CFSVolumeInfo volume(candidate);
    if (volume.isValid() && volume.getTotalSize() != 0) {
        qint64 size = 0;
        CDBAPI api;
        if (QFileInfo::exists(settings->getDatabasePath()) && api.getTotalPackageSize(&size) && size + CheckReserveBytes > volume.getFreeSize())
            return PC_NO_SPACE;
    }
    return PC_VALID;
}

void CAppDataManager::setStep(int step)
{
    m_Step = step;
    emit moveProgress(step, m_StepCount);
}

void CAppDataManager::attachProgress(const QString &folder)
{
    m_ProgressDir.setPath(CPath(folder));
    if (QFileInfo(folder).isDir())
        m_ProgressDir.prepare({}, QDir::AllEntries, true);
}

void CAppDataManager::onSubProgress(int current, int maximum)
{
    emit moveProgress(m_Step * maximum + current, m_StepCount * maximum);
}

QString CAppDataManager::moveDataDirectoryToNewDataDirectory()
{
    m_Abort = 0;
    m_StepCount = 4;
    setStep(0);
    cleanup();
    setStep(1);

    CSettings *settings = sSettings();
    const QString newText = settings->getPath(SettingID::NewDataPath).toString();
    if (!isSet(newText))
        return QString();
    const CPath oldPath = settings->getPath(SettingID::DataPath);
    const CPath newPath = settings->getPath(SettingID::NewDataPath);
    const QString oldDir = oldPath.toString();
    const QString newDir = newPath.toString();
    if (newPath == oldPath) {
        settings->setting(SettingID::NewDataPath).reset();
        return QString();
    }
    const QString cleanupText = settings->getPath(SettingID::CleanupDataPath).toString();
    if (isSet(cleanupText) && newPath == settings->getPath(SettingID::CleanupDataPath))
        return tr("Invalid new data path.");
    if (nested(oldDir, newDir)) {
        settings->setting(SettingID::NewDataPath).reset();
        return tr("Invalid new data path.");
    }
    if (!QFileInfo(newDir).isDir() && !CDir().mkpath(CPath(QFileInfo(newDir).absoluteFilePath())))
        return tr("Unable to create new data path");

    const QString marker = newDir + QLatin1Char('/') + moveMarkerName();
    const QStringList present = dataItemsIn(newDir, nullptr);
    setStep(2);
    if (!present.isEmpty()) {
        // Only the leftovers of an earlier attempt of ours are removed;
        // anything else named like our data is not ours to delete.
        if (!QFileInfo::exists(marker)) {
            ZQ_WARNING << "new data path holds data items of unknown origin:" << newDir;
            return tr("The new data path already holds data.");
        }
        settings->setSetting(SettingID::CleanupDataPath, newDir);
        if (!cleanup().isEmpty())
            return tr("Could not clean up new data path.");
        // The cleanup removes the folder once it is empty.
        if (!CDir().mkpath(CPath(newDir)))
            return tr("Unable to create new data path");
    }

    attachProgress(oldDir);
    const QStringList items = dataItemsIn(oldDir, nullptr);
    qint64 size = 0;
    for (const QString &item : items) {
        const QFileInfo info(oldDir + QLatin1Char('/') + item);
        if (info.isSymLink())
            continue;
        if (info.isDir()) {
            const qint64 folderSize = CProgressEnabledDir(CPath(info.absoluteFilePath())).prepare({}, QDir::AllEntries, true);
            size += qMax<qint64>(0, folderSize);
        } else {
            size += info.size();
        }
    }
    if (size > 0) {
        CFSVolumeInfo volume{ newPath };
        if (volume.isValid() && volume.getTotalSize() != 0 && size > volume.getFreeSize()) {
            return QCoreApplication::translate("CAppDataManager",
                                               "There is not enough free disk space on %1.\nAvailable: %2\nRequired: %3",
                                               "OTHER")
                .arg(volume.getRootPath().toNativeString(), CGuiHelper::sizeToString(volume.getFreeSize(), 3),
                     CGuiHelper::sizeToString(size, 3));
        }
    }

    QFile markerFile(marker);
    if (!markerFile.open(QIODevice::WriteOnly)) {
        ZQ_ERROR << "cannot write" << marker;
        return tr("Could not copy data into the new location.");
    }
    markerFile.write(oldDir.toUtf8());
    markerFile.close();

    for (const QString &item : dataItemNames()) {
        if (m_Abort.load() == 1)
            return QString();
        const QString source = oldDir + QLatin1Char('/') + item;
        const QString target = newDir + QLatin1Char('/') + item;
        const QFileInfo info(source);
        if (!info.exists() && !info.isSymLink())
            continue;
        if (info.isSymLink()) {
            ZQ_WARNING << "data item is a symbolic link, not copied:" << source;
            continue;
        }
        attachProgress(source);
        const bool copied = info.isDir() ? m_ProgressDir.copyRecursively(CPath(source), CPath(target))
                                         : QFile::copy(source, target);
        if (!copied || m_Abort.load() == 1) {
            if (m_Abort.load() == 1)
                return QString();
            return tr("Could not copy data into the new location.");
        }
    }
    setStep(3);

    settings->setSetting(SettingID::CleanupDataPath, oldDir);
    settings->setSetting(SettingID::DataPath, newDir);
    settings->setting(SettingID::NewDataPath).reset();
    QFile::remove(marker);
    if (CLog *log = sLog())
        log->reinitializeLogging();
    ZQ_INFO << "moved data dir" << oldDir << "->" << newDir;

    const QString result = cleanup();
    setStep(4);
    return result;
}

bool CAppDataManager::removeItems(const QString &folder, const QStringList &items)
{
    bool all = true;
    for (const QString &item : items) {
        if (m_Abort.load() == 1)
            return false;
        const QString path = folder + QLatin1Char('/') + item;
        const QFileInfo info(path);
        bool removed;
        if (info.isDir() && !info.isSymLink()) {
            m_ProgressDir.setPath(CPath(path));
            removed = m_ProgressDir.removeContents(CPath(path), true) && QDir(folder).rmdir(item);
        } else {
            // A file, or a link (removed itself, never followed).
            removed = QFile::remove(path);
        }
        if (!removed)
            all = false;
    }
    return all;
}

QString CAppDataManager::cleanup()
{
    if (m_Abort.load() == 1)
        return QString();
    CSettings *settings = sSettings();
    const QString cleanupText = settings->getPath(SettingID::CleanupDataPath).toString();
    if (!isSet(cleanupText))
        return QString();
    const QString folder = settings->getPath(SettingID::CleanupDataPath).toString();
    attachProgress(folder);
    const QStringList items = dataItemsIn(folder, nullptr);
    removeItems(folder, items);
    if (dataItemsIn(folder, nullptr).isEmpty()) {
        settings->setting(SettingID::CleanupDataPath).reset();
        QFile::remove(folder + QLatin1Char('/') + moveMarkerName());
        QDir().rmdir(folder); // only when empty; a failure is of no concern
        return QString();
    }
    ZQ_WARNING << "not everything clould be cleaned  up. Try on next start";
    return tr("Could not clean up new data path.");
}

void CAppDataManager::abort()
{
    // Checked between items: a folder being copied is finished first.
    m_Abort = 1;
}
