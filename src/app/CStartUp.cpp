/*
 * Takes the client from an empty process to running background tasks and back down. initKorvalink
 * prepares logging, meta types, services and settings; start then creates the folders and brings
 * up translations, network settings, database and registration data, stopping at the first
 * failure. startBackgroundTasks begins the real work, at once or after the autostart delay, and
 * shutdown takes things down in an order that keeps the database open until the tasks have
 * stopped. The conversion and repair methods work on the database of an older version.
 */
#include "app/CStartUp.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QLocale>
#include <QSslSocket>
#include <QTimer>
#include <openssl/rand.h>

#include "IniFile/CIniFileSettings.h"
#include "RegServerCom/CRegServer.h"
#include "core/CGlobal.h"
#include "core/CNetworkState.h"
#include "core/CDiskFreeSpaceCheck.h"
#include "core/CSpace.h"
#include "db/CDBQuery.h"
#include "core/CSpaceManager.h"
#include "core/CSwitchBoard.h"
#include "core/CTaskManager.h"
#include "cryptography/CSecureRandom.h"
#include "db/CDBAPI.h"
#include "db/CDBSettingsStore.h"
#include "db/CDBStartSequence.h"
#include "db/CDataBase.h"
#include "events/EventMetaTypes.h"
#include "events/IEventCreatorSource.h"
#include "fs/CDir.h"
#include "fs/CFSFilter.h"
#include "kernel/CSettings.h"
#include "kernel/CTranslations.h"
#include "kernel/SettingData.h"
#include "misc/CClientVersion.h"
#include "sync/CArchiveManager.h"
#include "system/FolderDecoration.h"
#include "sync/SyncServices.h"
#include "threading/logging/CLog.h"
#include "threading/logging/CLogStream.h"
#include "transfer/CNetworkManagerRegistry.h"
#include "transfer/CNetworkSettings.h"
#include "transfer/TransferMetaTypes.h"
#include "transfer/TransferServices.h"

namespace {

CStartUp *s_StartUp = nullptr;
// Static, so the installed settings store does not go away with the CStartUp object.
CDBSettingsStore s_DBSettings;

// The autostart delay is given in minutes: a setting of 2 becomes 120000 ms.
constexpr int AutostartDelayUnitMSecs = 60000;


// Creates missing parent folders too, and also succeeds when the folder already exists.
bool createFolder(const CPath &folder)
{
    return QDir().mkpath(folder.toString());
}

} // namespace

CStartUp::CStartUp()
{
    s_StartUp = this;
}

CStartUp::~CStartUp()
{
    // Does nothing if shutdown was already called. The global pointer is cleared last, so
    // current() still works while things are being stopped.
    shutdown();
    sLog()->stop();
    s_StartUp = nullptr;
}

CStartUp *CStartUp::current()
{
    return s_StartUp;
}

bool CStartUp::initKorvalink()
{
    const QSslSocket sslSocket;
    Q_UNUSED(sslSocket);
    seedSecureRandom(0);
    const QByteArray now = QDateTime::currentDateTime().toString().toUtf8();
    // The entropy estimate of 0 tells OpenSSL to mix the time in without counting it as
    // randomness.
    RAND_add(now.constData(), now.size(), 0);

    if (!setLibraryPaths())
        return false;
    sLog()->reinitializeLogging();
    if (!qApp) {
        ZQ_ASSERT(qApp);
        return false;
    }
    // The switch board lives on this thread: queued signals reach it.
    CSwitchBoard::instance();
    CSwitchBoard::registerMetaTypes();
    registerEventMetaTypes();
    registerTransferMetaTypes();
    // The sync and transfer layers behind the core's interfaces, before the
    // Space manager makes its watcher and first task set.
    installSyncServices();
    installTransferServices();
    CSwitchBoard *hub = CSwitchBoard::instance();
    // The hub is connected before the settings are loaded, so the settings code has its way to
    // report a profile change from the start.
    CIniFileSettings::setSignalHub(hub, [hub] { emit hub->doProfileChanged(); });

    sSettings()->load(QCoreApplication::arguments());
    sLog()->reinitializeLogging();
    ZQ_INFO << "Version:" << CClientVersion().toString();

    const CPath filterPath = sSettings()->getPath(SettingID::FsFilterFile);
    // Opening for writing is enough to create an empty filter file, so the load below finds one. A
    // failure is logged and does not stop the start.
    if (!QFile::exists(filterPath.toString())) {
        QDir().mkdir(QFileInfo(filterPath.toString()).absolutePath());
        QFile file(filterPath.toString());
        if (!file.open(QIODevice::WriteOnly))
            ZQ_WARNING << "cannot create the filter file" << filterPath.toString();
    }
    sFSFilter()->loadFilterFile(filterPath);
    return true;
}

// Each step builds on those before it: the folders must exist before anything is stored in them,
// and the database is up before the registration data is loaded. On false the caller must not go
// on to the background tasks; shutdown still closes whatever was opened.
bool CStartUp::start(bool autostart)
{
    m_AutoStart = autostart;
    m_StartTime = QDateTime::currentDateTimeUtc();

    for (const CPath &folder : { sSettings()->getHomePath(), sSettings()->getDataPath() }) {
        if (!createFolder(folder)) {
            showErrorMessage(tr("Startup Failed"), tr("Failed to create folder:\n%1").arg(folder.toNativeString()));
            return false;
        }
    }
    if (!initTranslations() || !moveDataDir())
        return false;

    CNetworkSettings::instance()->reinit();
    sNetworkState();

    QString errorText;
    if (!startDataBase(errorText)) {
        showErrorMessage(tr("Startup Error"), errorText);
        return false;
    }
    showStartupMessage(tr("Loading Registration Data"));
    if (!loadRegistrationData(errorText)) {
        showErrorMessage(tr("Startup Failed"), errorText);
        return false;
    }
    removeFilesMarkedForDeletion();
    return true;
}

bool CStartUp::initTranslations()
{
    if (!qApp)
        return false;
    CTranslations *translations = CTranslations::instance();
    translations->setAppPrefix(QStringLiteral("application_"));
    translations->setQtPrefix(QStringLiteral("qt_"));
    translations->setSuffix(QStringLiteral(".qm"));
    translations->addTranslationsPath(CSettings::getResourcePath());
    // Prefixes, suffix and folder have to be set by now, because choosing the language needs them
    // to find the files. English is passed along as the second choice.
    return translations->setLanguage(QLocale(sSettings()->getString(SettingID::Language)),
        QLocale(QLocale::English));
}

bool CStartUp::startDataBase(QString &errorText)
{
    // The store is installed before the start sequence runs, so code in the sequence can already
    // reach it.
    IDBSettings::install(&s_DBSettings);
    // The backup import of a rebuild asks the current login for the user.
    sRegServer()->installAsCurrent();
    showStartupMessage(tr("Starting Database"));
    CDBStartSequence sequence(this);
    // Closed again at shutdown even when the start failed half way.
    m_DataBaseStarted = true;
    if (!sequence.run()) {
        errorText = sequence.getErrorText();
        return false;
    }
    return true;
}

bool CStartUp::loadRegistrationData(QString &errorText)
{
    showStartupMessage(tr("Loading registration information"));
    CRegServer *client = sRegServer();
    // The result is kept and returned only after the log lines, so distributor and server are
    // logged for a failed load as well.
    const bool loaded = client->loadRegistrationData(errorText);
    const QString name = client->getRegServerName();
    ZQ_INFO << "Distributor-Information:" << client->getDistributor();
    ZQ_INFO << "RegServerURL " << client->getRegServerUrl(name);
    ZQ_INFO << "RegServerName " << name;
    return loaded;
}

void CStartUp::removeFilesMarkedForDeletion()
{
    showStartupMessage(tr("Removing files marked for deletion"));
    const CPath folder = sArchiveManager()->getToDeletePath(false);
    // No folder means that nothing was marked, which is the normal case and not an error.
    if (!QFileInfo::exists(folder.toString()))
        return;
    CDir dir;
    // The contents go first, then the folder itself. If either step fails, the start goes on with
    // a warning.
    if (!dir.removeContents(folder) || !dir.rmdir(folder))
        ZQ_WARNING << "cannot remove the files marked for deletion in" << folder.toString();
}

// After an autostart the tasks wait for the configured delay, otherwise they start right here. The
// timer needs the overload without parameters, which passes true for noGui; a delay of 0 still
// waits for the event loop.
void CStartUp::startBackgroundTasks()
{
    ZQ_TRACE << "startBackgroundTasks";
    if (m_AutoStart) {
        const int delay = int(sSettings()->getInt(SettingID::AutostartDelay)) * AutostartDelayUnitMSecs;
        QTimer::singleShot(delay, this, qOverload<>(&CStartUp::onEnableSpaceTasks));
    } else {
        runTaskStart();
    }
}

void CStartUp::onEnableSpaceTasks(bool noGui)
{
    // Without autostart the tasks were started directly, so there is no delay to end and the flags
    // stay untouched.
    if (!m_AutoStart)
        return;
    m_GuiFlag = false;
    // False when the timer ends the delay, true when startBackgroundTasksEarly does.
    m_MainWindowFlag = !noGui;
    runTaskStart();
}

void CStartUp::onEnableSpaceTasks()
{
    onEnableSpaceTasks(true);
}

// Ends the autostart delay ahead of time. The call is queued, so it returns at once and the tasks
// start from the event loop. When the timer fires later, the guard in runTaskStart keeps them from
// starting twice.
void CStartUp::startBackgroundTasksEarly()
{
    QMetaObject::invokeMethod(this, [this] { onEnableSpaceTasks(false); }, Qt::QueuedConnection);
}

void CStartUp::runTaskStart()
{
    if (m_TasksStarted)
        return;
    // Set before any work, so a nested or later call returns at once.
    m_TasksStarted = true;
    showStartupMessage(tr("Starting background tasks", "SPACEFOLDER"));
    // The check object repeats its check from here on, whether or not the
    // window ever asks for its warnings.
    bool hasWarnings = false;
    sDiskFreeSpaceCheck()->check(&hasWarnings);
    // The event source and the background switch are set before the client starts, so its first
    // work already finds both.
    setEventCreatorSource(sSpaceManager()->getEventCreatorSource());
    CRegServer *client = sRegServer();
    client->setBackgroundEnabled();
    client->start();
}

// Runs once; later calls, such as the one from the destructor, return at once. Tasks, file watcher
// and network managers go first because they may still produce work for the database, which closes
// after them. The log stops last, so each step can still write to it.
void CStartUp::shutdown()
{
    if (m_ShutDown)
        return;
    m_ShutDown = true;
    // Asks whether the object exists first, so a start that failed early does not create a manager
    // just to stop it.
    if (CTaskManager::hasInstance())
        sTaskManager()->stop();
    if (hasSpaceManager())
        sSpaceManager()->getFileSystemWatcher()->stop();
    CNetworkManagerRegistry::deleteAll();
    // Also true after a start sequence that failed half way, so a partly opened database is closed
    // too.
    if (m_DataBaseStarted) {
        CDataBase::instance()->shutDown();
        m_DataBaseStarted = false;
    }
    if (CIniFileSettings *file = sSettings()->getSettingsFile())
        file->sync();
    sLog()->stop();
}

void CStartUp::showStartupMessage(const QString &message)
{
    ZQ_LOG << message;
}

void CStartUp::showErrorMessage(const QString &title, const QString &text)
{
    Q_UNUSED(title);
    ZQ_ERROR << text;
}

bool CStartUp::setLibraryPaths()
{
    if (!qApp)
        return false;
    // Added to Qt's own plugin folder, which keeps the SQLite driver and the
    // image plugins loadable.
    const QStringList entries = sSettings()->getString(SettingID::LibraryPath).split(QLatin1Char(';'));
    for (const QString &entry : entries) {
        // Entries are separated by semicolons and empty ones are skipped: "a;;b" adds a and b.
        // Path variables are expanded before the folder is added.
        if (!entry.isEmpty())
            QCoreApplication::addLibraryPath(sSettings()->expandPathVariables(entry));
    }
    return true;
}

bool CStartUp::moveDataDir()
{
    return true;
}

// Puts each listed Space into the archive phase named below and keeps the options it had. The
// first Space that is missing or cannot be written ends the run with false.
bool CStartUp::repairSpaces(const QList<quint32> &spaceIDs)
{
    CDBAPI api;
    for (quint32 spaceID : spaceIDs) {
        CDBQuery row = api.getSpace(spaceID);
        if (!row.next())
            return false;
        // The bits from 16 up hold the options: a Phase of 0x00040003 yields 4, and the flag for
        // moving the files is added to that. setSpacePhase takes phase and options separately.
        const quint32 options = (row.value(QStringLiteral("Phase")).toUInt() >> 16) | CSpace::PF_MoveFilesFromBackupInFS;
        if (!api.setSpacePhase(spaceID, CSpace::P_USER_LEFT_ARCHIVE_KEEPCACHE_BACKUPFS, options))
            return false;
    }
    return true;
}

// Brings the data of an older version up to date. On false, m_ConversionFailure holds the reason;
// it is cleared first, so no text of an earlier run remains. Version 5 goes through the
// consistency check and version 6 skips it, while the global ids are converted in both cases.
bool CStartUp::convertData(int fromVersion)
{
    m_ConversionFailure.clear();
    // Older versions could keep names that differ only in letter case.
    if (fromVersion < 6 && !checkDatabaseConsistency())
        return false;
    CDBAPI api;
    if (api.convertGlobalIDs())
        return true;
    m_ConversionFailure = tr("unable to update database tables");
    return false;
}

bool CStartUp::checkDatabaseConsistency()
{
    showStartupMessage(tr("Checking Database Consistency ..."));
    CDBAPI api;
    // Tells a failed query from an empty result: an empty list with ok set means that no Space
    // needs repair.
    bool ok = false;
    const QList<quint32> spaceIDs = api.getSpacesWithMixedCaseFilePaths(&ok);
    if (!ok) {
        ZQ_ERROR << "unable to check Database Consistency";
        m_ConversionFailure = tr("unable to check Database Consistency");
        return false;
    }
    if (spaceIDs.isEmpty())
        return true;
    QStringList ids;
    for (quint32 spaceID : spaceIDs)
        ids << QString::number(spaceID);
    // The ids are logged before the repair changes the phases, so the log names the affected
    // Spaces even if the repair fails.
    ZQ_CRITICAL << qPrintable(QStringLiteral("found spaces with mixed case paths (%1)").arg(ids.join(QStringLiteral(", "))));
    if (!repairSpaces(spaceIDs)) {
        ZQ_ERROR << "unable to finish Database Update";
        m_ConversionFailure = tr("unable to finish Database Update");
        return false;
    }
    return true;
}

// The folders of the Spaces that were connected lose their decoration
// before the old database goes.
bool CStartUp::removeSpaceDecorations()
{
    static const QSet<qint64> connectedPhases = { 0, 1, 2, 3, 5, 6, 7, 23, 24, 26 };
    CDBQuery query = CDBQuery::createUnprepared(QStringLiteral("SELECT ID, Phase, SpaceRoot FROM tbl_space"));
    // Only a failed query makes the method return false. A folder whose decoration cannot be
    // removed leaves a warning, and the loop goes on with the next Space.
    if (!query.execute()) {
        ZQ_ERROR << "unable to remove Space folder decoration";
        return false;
    }
    const CFolderDecorationHolder decoration = createFolderDecoration();
    while (query.next()) {
        const QString root = query.getString(QStringLiteral("SpaceRoot"));
        // Skips Spaces in other phases, those without a root and those whose folder no longer
        // exists on disk, for example on a drive that is not mounted.
        if (!connectedPhases.contains(query.value(QStringLiteral("Phase")).toLongLong()) || root.isEmpty()
            || !QFileInfo(root).isDir())
            continue;
        if (!undecorateFolder(decoration, CPath(root)))
            ZQ_WARNING << "Unable to remove decoration" << root;
    }
    return true;
}
