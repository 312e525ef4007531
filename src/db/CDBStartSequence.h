#pragma once

#include <QString>

class IDBStartHooks;

// Brings the database in the data folder to the declared schema at start:
// creates a new one, upgrades versions 2 to 11 in place (asking for a
// recovery at the next start when that fails), refuses newer versions and
// replaces versions 0 and 1 by a new database and the last backup.
class CDBStartSequence
{
public:
    explicit CDBStartSequence(IDBStartHooks *hooks);

    // True when the database is ready; otherwise getErrorMessage() says why.
    bool run();

    QString getErrorMessage() const { return m_ErrorMessage; }
    // The schema version found before any upgrade; -1 before run().
    int getFoundVersion() const { return m_FoundVersion; }
    // Where a replaced old database is kept until its backup import succeeded.
    QString getOldDatabasePath() const { return m_OldDatabasePath; }

    // Renames the closed database file (and its write-ahead log) to a free
    // "<name>.old" name beside it; the new name, or empty on failure.
    static QString moveDatabaseAside(const QString &databasePath);

private:
    bool bringToSchema();
    bool fail(const QString &message);
    bool replaceOldDatabase(class CCreateDatabase &schema, int version);

    IDBStartHooks *m_Hooks;
    QString m_ErrorMessage;
    int m_FoundVersion = -1;
    QString m_OldDatabasePath;
};
