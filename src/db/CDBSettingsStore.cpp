/*
 * Answers the database's questions about the data folder and recovery from the settings object
 * that sSettings() gives.
 */
#include "db/CDBSettingsStore.h"

#include "core/CGlobal.h"
#include "kernel/CSetting.h"
#include "kernel/CSettings.h"
#include "kernel/SettingData.h"

QString CDBSettingsStore::getDataPath() const
{
    return sSettings()->getDataPath().toString();
}

bool CDBSettingsStore::isRecoveryRequested() const
{
    return sSettings()->getBool(SettingID::PerformDbRecovery);
}

void CDBSettingsStore::setRecoveryRequested(bool requested)
{
    // Withdrawing the request resets the setting instead of storing false.
    if (requested)
        sSettings()->setSetting(SettingID::PerformDbRecovery, true);
    else
        sSettings()->setting(SettingID::PerformDbRecovery).reset();
}
