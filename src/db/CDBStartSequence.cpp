/*
 * Decides at program start what has to happen to the database file and does it in a fixed order:
 * check the file, check its version, set up the tables, then refuse, replace or upgrade it. A step
 * that fails ends the run through fail(), which keeps the detail that getErrorText() joins with a
 * title. Two detours move the file aside while CDataBase is shut down: a damaged file is salvaged
 * into a new one, and one that is too old is replaced and filled from the last backup. A file left
 * under the .old name carries an unfinished import over to the next start.
 */
#include "db/CDBStartSequence.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include "db/CCreateDatabase.h"
#include "db/CDBConnectOptions.h"
#include "db/CDataBase.h"
#include "db/IDBSettings.h"
#include "db/IDBStartHooks.h"
#include "db/EventLevels.h"
#include "threading/logging/CLogStream.h"

namespace {

// The start's texts are the start-up's own: translated in its context.
QString startText(const char *source)
{
    // The source arrives as a variable, which Qt's translation tools cannot collect, so callers
    // mark their literals with QT_TRANSLATE_NOOP under this same context.
    return QCoreApplication::translate("CStartUp", source);
}

} // namespace

// The hooks may be null: messages, decoration removal and data conversion are then skipped, but a
// backup import counts as failed.
CDBStartSequence::CDBStartSequence(IDBStartHooks *hooks)
    : m_Hooks(hooks)
{
}

// Returns false so that a failing step can log, keep its message and leave in one return
// statement.
bool CDBStartSequence::fail(const QString &message)
{
    m_ErrorMessage = message;
    ZQ_CRITICAL << message;
    return false;
}

QString CDBStartSequence::moveDatabaseAside(const QString &databasePath, const QString &suffix)
{
    QString target = databasePath + suffix;
    // A name is also taken when only a log lies beside it, since SQLite would pair that log with
    // the moved file. For data.db and .old the names tried are data.db.old, data.db.old.1,
    // data.db.old.2 and so on.
    for (int n = 1; QFile::exists(target) || QFile::exists(target + QStringLiteral("-wal")); ++n)
        target = databasePath + suffix + QStringLiteral(".%1").arg(n);
    if (!QFile::rename(databasePath, target)) {
        ZQ_CRITICAL << "unable to move" << databasePath << "to" << target;
        return QString();
    }
    // Committed pages not yet checkpointed live in the log: it moves along.
    const QString wal = databasePath + QStringLiteral("-wal");
    if (QFile::exists(wal) && !QFile::rename(wal, target + QStringLiteral("-wal"))) {
        ZQ_CRITICAL << "unable to move" << wal;
        // The main file goes back to its old name so that it is not parted from the log that could
        // not be moved.
        QFile::rename(target, databasePath);
        return QString();
    }
    // The -shm file is only an index of the log, which SQLite builds again when it needs it.
    QFile::remove(databasePath + QStringLiteral("-shm"));
    return target;
}

QString CDBStartSequence::getErrorText() const
{
    // m_Rebuilding picks the title, so it has to be set before a step of the replacement or the
    // import can fail.
    const QString title = !m_Rebuilding
        ? startText(QT_TRANSLATE_NOOP("CStartUp", "Cannot access Database"))
        : startText(QT_TRANSLATE_NOOP("CStartUp", "Failed to Upgrade Database from Version %1")).arg(m_FoundKernelVersion);
    // Both texts go into one arg() call: a percent marker inside the title or the detail is then
    // not taken for a place to fill.
    return startText(QT_TRANSLATE_NOOP("CStartUp", "%1: %2.")).arg(title, m_ErrorMessage);
}

bool CDBStartSequence::run()
{
    if (!bringToSchema())
        return false;
    // The schema is ready and no task runs yet.
    EventLevels::prepare();
    return true;
}

bool CDBStartSequence::bringToSchema()
{
    IDBSettings *settings = IDBSettings::current();
    const QString databasePath = settings->getDatabasePath();
    CDBConnectOptions::setOptions(
        CDBConnectOptions(QDir::toNativeSeparators(databasePath), QString(), QString(), QString(), QString(), 0));

    CCreateDatabase schema(m_Hooks);
    CDataBase::instance()->startUp();

    // Counted before any table is created, so it describes the database as found: below zero the
    // count failed, zero skips the file check. The same number is handed to loadSchemaVersion()
    // further down.
    const int tableCount = schema.getTableCount();
    if (tableCount < 0)
        return fail(startText(QT_TRANSLATE_NOOP("CStartUp", "failed to get database table count")));
    if (tableCount > 0 && !checkDatabaseFile(schema))
        return false;
    // Nothing is changed on a database whose version cannot be trusted.
    if (!schema.checkStoredVersion()) {
        const QString why = schema.getErrorText();
        return fail(why.isEmpty() ? startText(QT_TRANSLATE_NOOP("CStartUp", "failed to load schema version")) : why);
    }
    if (!schema.restoreTables() || !schema.create())
        return fail(startText(QT_TRANSLATE_NOOP("CStartUp", "unable to create database tables")));

    int version = 0;
    QString kernelVersion;
    if (!schema.loadSchemaVersion(tableCount, version, kernelVersion))
        return fail(startText(QT_TRANSLATE_NOOP("CStartUp", "failed to load schema version")));
    m_FoundVersion = version;
    m_FoundKernelVersion = kernelVersion;

    // Both limits are exclusive: a version equal to CURRENT_DATABASE_VERSION is not refused, and
    // one equal to UPGRADE_DATABASE_VERSION is upgraded in place rather than replaced.
    if (version > CCreateDatabase::CURRENT_DATABASE_VERSION) {
        return fail(startText(QT_TRANSLATE_NOOP("CStartUp", "the database was created by version %1 of Korvalink. Upgrade is required"))
                        .arg(kernelVersion));
    }
    if (version < CCreateDatabase::UPGRADE_DATABASE_VERSION)
        return replaceOldDatabase(schema, version);

    // Runs for a database of the current version too; only the conversion below is limited to
    // older ones. The recovery request makes the next start run the full file check.
    if (!schema.update()) {
        settings->setRecoveryRequested(true);
        return fail(startText(QT_TRANSLATE_NOOP("CStartUp", "unable to update database tables")));
    }
    // The version is set last, after the conversion has succeeded, so that a failed conversion
    // does not mark the data as current.
    if (version < CCreateDatabase::CURRENT_DATABASE_VERSION) {
        if (m_Hooks && !m_Hooks->convertData(version)) {
            const QString why = m_Hooks->conversionFailure();
            return fail(why.isEmpty() ? startText(QT_TRANSLATE_NOOP("CStartUp", "unable to convert database")) : why);
        }
        if (!schema.setDatabaseVersion())
            return fail(startText(QT_TRANSLATE_NOOP("CStartUp", "unable to set database version")));
    }
    // A database replaced at an earlier start whose backup import failed:
    // its old file is the mark that the import is still to be done.
    const QString pending = IDBSettings::current()->getDatabasePath() + QStringLiteral(".old");
    if (QFile::exists(pending)) {
        m_Rebuilding = true;
        m_OldDatabasePath = pending;
        return importPendingBackup();
    }
    return true;
}

// Returns true for a sound file and also for a damaged one whose rows were salvaged; the caller
// then goes on with whichever file lies at the database path.
bool CDBStartSequence::checkDatabaseFile(CCreateDatabase &schema)
{
    IDBSettings *settings = IDBSettings::current();
    // The full check reads every index entry; it runs when the last start
    // asked for a recovery.
    const bool full = settings->isRecoveryRequested();
    QString report;
    const CCreateDatabase::ReadResult result = schema.checkIntegrity(full, &report);
    if (result == CCreateDatabase::RR_Done)
        return true;
    if (result == CCreateDatabase::RR_Failed)
        return fail(startText(QT_TRANSLATE_NOOP("CStartUp", "unable to check the database: %1")).arg(report));

    ZQ_CRITICAL << "the database is damaged (" << report << "): recovering the rows that can still be read";
    // Requested before the file is touched, so the wish for a recovery is already recorded if a
    // later step fails.
    settings->setRecoveryRequested(true);
    if (m_Hooks)
        m_Hooks->showStartupMessage(startText(QT_TRANSLATE_NOOP("CStartUp", "Recovering Database ...")));
    const QString databasePath = settings->getDatabasePath();
    // The order matters: the file is closed before it is renamed, and CDataBase starts again on
    // the now free path before salvageFrom() copies the rows from the moved file.
    CDataBase::instance()->shutDown();
    m_DamagedDatabasePath = moveDatabaseAside(databasePath, QStringLiteral(".damaged"));
    if (m_DamagedDatabasePath.isEmpty())
        return fail(startText(QT_TRANSLATE_NOOP("CStartUp", "unable to move the damaged database aside")));
    CDataBase::instance()->startUp();
    QString summary;
    if (!schema.salvageFrom(m_DamagedDatabasePath, &summary)) {
        putDamagedDatabaseBack(databasePath);
        return fail(startText(QT_TRANSLATE_NOOP("CStartUp", "unable to recover the damaged database")));
    }
    ZQ_WARNING << summary << "- the damaged file is kept at" << m_DamagedDatabasePath;
    return true;
}

void CDBStartSequence::putDamagedDatabaseBack(const QString &databasePath)
{
    // The next start finds the file as this one did and tries again.
    CDataBase::instance()->shutDown();
    // The partly filled new database has to go first, because QFile::rename() does not overwrite
    // an existing file.
    for (const QString &suffix : { QString(), QStringLiteral("-wal"), QStringLiteral("-shm") })
        QFile::remove(databasePath + suffix);
    // The log follows only once the main file is back; having no log counts as success.
    const bool moved = QFile::rename(m_DamagedDatabasePath, databasePath)
        && (!QFile::exists(m_DamagedDatabasePath + QStringLiteral("-wal"))
            || QFile::rename(m_DamagedDatabasePath + QStringLiteral("-wal"), databasePath + QStringLiteral("-wal")));
    if (!moved) {
        ZQ_CRITICAL << "unable to move" << m_DamagedDatabasePath << "back to" << databasePath;
        return;
    }
    // Cleared only after the move back; on failure the path stays, as the damaged file may still
    // lie there.
    m_DamagedDatabasePath.clear();
    CDataBase::instance()->startUp();
}

bool CDBStartSequence::replaceOldDatabase(CCreateDatabase &schema, int version)
{
    m_Rebuilding = true;
    if (m_Hooks) {
        m_Hooks->showStartupMessage(
            startText(QT_TRANSLATE_NOOP("CStartUp", "Upgrading from Version %1")).arg(m_FoundKernelVersion));
        // Done while the old database is still in place, so a failure here leaves it as it was.
        if (!m_Hooks->removeSpaceDecorations()) {
            return fail(
                QCoreApplication::translate("CStartUp", "unable to remove Space folder decoration", "SPACEFOLDER"));
        }
    }
    // The old file is kept until the backup import has succeeded: without a
    // backup it is the only copy of the account's data.
    CDataBase::instance()->shutDown();
    m_OldDatabasePath = moveDatabaseAside(IDBSettings::current()->getDatabasePath());
    if (m_OldDatabasePath.isEmpty())
        return fail(startText(QT_TRANSLATE_NOOP("CStartUp", "unable to delete old database")));
    CDataBase::instance()->startUp();
    if (!schema.create())
        return fail(startText(QT_TRANSLATE_NOOP("CStartUp", "unable to create database tables")));
    // Set before the import: if that fails, the next start finds a current version, does not
    // replace the database again, and comes to the import through the .old file.
    if (!schema.setDatabaseVersion())
        return fail(startText(QT_TRANSLATE_NOOP("CStartUp", "unable to set database version")));
    return importPendingBackup();
}

bool CDBStartSequence::importPendingBackup()
{
    if (m_Hooks)
        m_Hooks->showStartupMessage(startText(QT_TRANSLATE_NOOP("CStartUp", "Importing Last Backup")));
    const bool imported = m_Hooks && m_Hooks->importLastBackup();
    if (!imported) {
        return fail(startText(QT_TRANSLATE_NOOP("CStartUp", "unable to import the last backup; the old database is kept at %1"))
                        .arg(QDir::toNativeSeparators(m_OldDatabasePath)));
    }
    // The log is removed before the main file, because the main file is the mark of a pending
    // import. If its removal fails, that is only logged and the start still succeeds.
    QFile::remove(m_OldDatabasePath + QStringLiteral("-wal"));
    if (!QFile::remove(m_OldDatabasePath)) {
        ZQ_WARNING << "unable to remove" << m_OldDatabasePath;
    }
    m_OldDatabasePath.clear();
    return true;
}
