#pragma once

#include <QString>

class IDBStartHooks;

// Brings the database in the data folder to the declared schema at start:
// checks the file (a damaged one gives its readable rows to a new database,
// and the recovery runs), creates a new one, upgrades versions 2 to 11 in
// place (asking for a recovery at the next start when that fails), refuses
// newer versions and versions that are no whole number, and replaces
// versions 0 and 1 by a new database and the last backup.
class CDBStartSequence
{
public:
    explicit CDBStartSequence(IDBStartHooks *hooks);

    // True when the database is ready; otherwise getErrorMessage() says why.
    bool run();

    // The detail of a failure, translated in the start-up's context.
    QString getErrorMessage() const { return m_ErrorMessage; }
    // What the start-up shows under "Startup Error": the title ("Cannot
    // access Database", or "Failed to Upgrade Database from Version %1" with
    // the version text of the program that last wrote the database while it
    // is replaced) and the detail, as "%1: %2.", translated.
    QString getErrorText() const;
    // The schema version found before any upgrade; -1 before run().
    int getFoundVersion() const { return m_FoundVersion; }
    // The version text of the program that last wrote the database, as
    // found before any upgrade.
    QString getFoundKernelVersion() const { return m_FoundKernelVersion; }
    // Where a replaced old database is kept until its backup import succeeded.
    QString getOldDatabasePath() const { return m_OldDatabasePath; }

    // Where a damaged database file was moved before its readable rows were
    // copied into a new one; empty when the file was sound.
    QString getDamagedDatabasePath() const { return m_DamagedDatabasePath; }

    // Renames the closed database file (and its write-ahead log) to a free
    // "<name><suffix>" name beside it; the new name, or empty on failure.
    static QString moveDatabaseAside(const QString &databasePath, const QString &suffix = QStringLiteral(".old"));

private:
    bool bringToSchema();
    bool fail(const QString &message);
    bool replaceOldDatabase(class CCreateDatabase &schema, int version);
    // Imports the last backup into the new database; the old file is
    // removed only once that succeeded.
    bool importPendingBackup();
    // Checks the file; a damaged one is moved aside and its readable rows
    // are copied into a new database, which then takes the recovery path.
    bool checkDatabaseFile(class CCreateDatabase &schema);
    void putDamagedDatabaseBack(const QString &databasePath);

    IDBStartHooks *m_Hooks;
    QString m_ErrorMessage;
    int m_FoundVersion = -1;
    QString m_FoundKernelVersion;
    // The database is being replaced by a new one and the last backup.
    bool m_Rebuilding = false;
    QString m_OldDatabasePath;
    QString m_DamagedDatabasePath;
};
