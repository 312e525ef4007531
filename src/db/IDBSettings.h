#pragma once

#include <QString>

// What the database layer needs of the settings store: the data folder and
// the perform-db-recovery request. The start-up installs an adapter on the
// settings; until then a default keeps both in memory.
class IDBSettings
{
public:
    virtual ~IDBSettings() = default;

    // The expanded data folder ("@data_path").
    virtual QString getDataPath() const = 0;
    // Whether perform-db-recovery is set.
    virtual bool isRecoveryRequested() const = 0;
    // Sets perform-db-recovery (true) or resets it to its default (false).
    virtual void setRecoveryRequested(bool requested) = 0;

    // The full path of the database file in the data folder.
    QString getDatabasePath() const;

    // The installed settings (never null); install(nullptr) restores the default.
    static IDBSettings *current();
    static void install(IDBSettings *settings);

    static QString databaseFileName();
};
