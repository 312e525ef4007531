#pragma once

#include "db/IDBSettings.h"

// The database's view of the process-wide settings: the data folder and the
// setting perform-db-recovery. The start-up installs one with
// IDBSettings::install once the settings are loaded.
class CDBSettingsStore : public IDBSettings
{
public:
    QString getDataPath() const override;
    bool isRecoveryRequested() const override;
    void setRecoveryRequested(bool requested) override;
};
