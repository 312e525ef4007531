/*
 * Checks that the settings store and the global settings object are two views of the same values:
 * the data folder is equal in both, and a recovery request set through the store shows up in the
 * settings.
 */
#include <QtTest>

#include "CTestEnvironment.h"
#include "db/CDBSettingsStore.h"
#include "core/CGlobal.h"
#include "kernel/CSettings.h"
#include "kernel/SettingData.h"

class CDBSettingsStoreTest : public QObject
{
    Q_OBJECT

private slots:
    void readsAndWritesTheSettings();
};

void CDBSettingsStoreTest::readsAndWritesTheSettings()
{
    CDBSettingsStore store;
    QCOMPARE(store.getDataPath(), sSettings()->getDataPath().toString());
    QVERIFY(!store.getDataPath().isEmpty());
    QVERIFY(store.getDatabasePath().endsWith(QStringLiteral("/korvalink.sqlite")));

    QVERIFY(!store.isRecoveryRequested());
    store.setRecoveryRequested(true);
    QVERIFY(store.isRecoveryRequested());
    // Asked of the settings object directly, since a store that merely remembered the flag itself
    // would pass the check before.
    QVERIFY(sSettings()->getBool(SettingID::PerformDbRecovery));
    store.setRecoveryRequested(false);
    QVERIFY(!sSettings()->getBool(SettingID::PerformDbRecovery));
}

ZQ_TEST_MAIN(CDBSettingsStoreTest)
#include "CDBSettingsStoreTest.moc"
