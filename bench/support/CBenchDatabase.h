#pragma once

// What the database benchmarks hand the database layer in place of the
// settings store and the start-up window.

#include <QDir>
#include <QString>

#include "db/CCreateDatabase.h"
#include "db/CDBConnectOptions.h"
#include "db/CDataBase.h"

#include "db/IDBSettings.h"
#include "db/IStartUpProgress.h"

class CBenchSettings : public IDBSettings
{
public:
    explicit CBenchSettings(const QString &path)
        : m_Path(path)
    {
    }
    QString getDataPath() const override { return m_Path; }
    bool isRecoveryRequested() const override { return false; }
    void setRecoveryRequested(bool) override {}

private:
    QString m_Path;
};

class CSilentProgress : public IStartUpProgress
{
public:
    void showStartupMessage(const QString &) override {}
};

// Installs the settings, opens a fresh database in their folder and creates
// the schema; false when that failed.
inline bool openBenchDatabase(CBenchSettings &settings)
{
    IDBSettings::install(&settings);
    CDBConnectOptions::setOptions(CDBConnectOptions(QDir::toNativeSeparators(settings.getDatabasePath()), QString(),
                                                    QString(), QString(), QString(), 0));
    CDataBase::instance()->startUp();
    CSilentProgress progress;
    CCreateDatabase schema(&progress);
    return schema.create() && schema.setDatabaseVersion();
}
