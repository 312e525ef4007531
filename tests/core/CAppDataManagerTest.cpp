#include <QProcess>
#include <QSignalSpy>
#include <QtTest>

#include "CFakeCoreServices.h"
#include "CTestEnvironment.h"
#include "core/CAppDataManager.h"
#include "core/CGlobal.h"
#include "kernel/CSettings.h"

class CAppDataManagerTest : public QObject
{
    Q_OBJECT

private:
    CFakeSpaces m_Spaces;
    QString m_Root;

    QString dir(const QString &name)
    {
        const QString path = m_Root + QLatin1Char('/') + name;
        QDir().mkpath(path);
        return path;
    }
    static void write(const QString &path, const QByteArray &data = "x")
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(data);
    }
    static CSettings *settings() { return sSettings(); }
    static QString get(int id) { return sSettings()->getPath(id).toString(); }

private slots:
    void initTestCase()
    {
        ICoreSpaces::install(&m_Spaces);
        m_Root = CTestEnvironment::instance()->homePath() + QStringLiteral("/locations");
    }

    void init()
    {
        settings()->setSetting(SettingID::DataPath, dir(QStringLiteral("data")));
        settings()->setting(SettingID::NewDataPath).reset();
        settings()->setting(SettingID::CleanupDataPath).reset();
    }

    void checkNewDataPath()
    {
        CAppDataManager *manager = sAppDataManager();
        const QString data = get(SettingID::DataPath);
        QCOMPARE(manager->checkNewDataPath(CPath(QString()), false), CAppDataManager::PC_UNCHANGED);
        QCOMPARE(manager->checkNewDataPath(CPath(QStringLiteral("/")), false), CAppDataManager::PC_UNCHANGED);
        settings()->setSetting(SettingID::NewDataPath, dir(QStringLiteral("pending")));
        QCOMPARE(manager->checkNewDataPath(CPath(data), false), CAppDataManager::PC_UNCHANGED);
        QVERIFY(get(SettingID::NewDataPath).isEmpty());
        settings()->setSetting(SettingID::CleanupDataPath, dir(QStringLiteral("old")));
        QCOMPARE(manager->checkNewDataPath(CPath(get(SettingID::CleanupDataPath)), false),
                 CAppDataManager::PC_CLEANUP_PENDING);
        QCOMPARE(manager->checkNewDataPath(CPath(data + QStringLiteral("/sub")), false), CAppDataManager::PC_NESTED);
        QCOMPARE(manager->checkNewDataPath(CPath(data + QStringLiteral("2")), false), CAppDataManager::PC_NESTED);
        const QString foreign = dir(QStringLiteral("foreign"));
        write(foreign + QStringLiteral("/notes.txt"));
        QCOMPARE(manager->checkNewDataPath(CPath(foreign), false), CAppDataManager::PC_NOT_EMPTY);
        QCOMPARE(manager->checkNewDataPath(CPath(foreign), true), CAppDataManager::PC_VALID);
        const QString holding = dir(QStringLiteral("holding"));
        write(holding + QStringLiteral("/korvalink.sqlite"));
        QCOMPARE(manager->checkNewDataPath(CPath(holding), true), CAppDataManager::PC_HOLDS_DATA);
        m_Spaces.m_Refused << m_Root + QStringLiteral("/refused");
        QCOMPARE(manager->checkNewDataPath(CPath(m_Root + QStringLiteral("/refused")), false), CAppDataManager::PC_INVALID);
        QCOMPARE(manager->checkNewDataPath(CPath(m_Root + QStringLiteral("/fresh")), false), CAppDataManager::PC_VALID);
    }

    void moveCopiesOnlyDataItems()
    {
        const QString data = get(SettingID::DataPath);
        write(data + QStringLiteral("/korvalink.sqlite"), "db");
        write(data + QStringLiteral("/versionCache/1/blob"), "blob");
        write(data + QStringLiteral("/mine.txt"), "mine");
        const QString target = m_Root + QStringLiteral("/moved");
        settings()->setSetting(SettingID::NewDataPath, target);
        QSignalSpy progress(sAppDataManager(), &CAppDataManager::moveProgress);

        QCOMPARE(sAppDataManager()->moveDataDirectoryToNewDataDirectory(), QString());
        QCOMPARE(get(SettingID::DataPath), target);
        QVERIFY(get(SettingID::NewDataPath).isEmpty());
        QVERIFY(get(SettingID::CleanupDataPath).isEmpty());
        QVERIFY(QFile::exists(target + QStringLiteral("/versionCache/1/blob")));
        QVERIFY(QFile::exists(target + QStringLiteral("/korvalink.sqlite")));
        QVERIFY(!QFile::exists(target + QStringLiteral("/mine.txt")));
        QVERIFY(!QFile::exists(target + QLatin1Char('/') + CAppDataManager::moveMarkerName()));
        QVERIFY(!QFile::exists(data + QStringLiteral("/korvalink.sqlite")));
        QVERIFY(QFile::exists(data + QStringLiteral("/mine.txt")));
        QCOMPARE(progress.last(), (QList<QVariant> { 4, 4 }));
    }

    void foreignItemsInTargetAreNeverDeleted()
    {
        const QString data = get(SettingID::DataPath);
        write(data + QStringLiteral("/korvalink.sqlite"), "db");
        const QString target = dir(QStringLiteral("taken"));
        write(target + QStringLiteral("/logs/theirs.log"), "theirs");
        settings()->setSetting(SettingID::NewDataPath, target);
        QVERIFY(!sAppDataManager()->moveDataDirectoryToNewDataDirectory().isEmpty());
        QCOMPARE(get(SettingID::DataPath), data);
        QVERIFY(QFile::exists(target + QStringLiteral("/logs/theirs.log")));
    }

    void leftoversOfOurEarlierMoveAreReplaced()
    {
        const QString data = get(SettingID::DataPath);
        write(data + QStringLiteral("/korvalink.sqlite"), "new");
        const QString target = dir(QStringLiteral("retry"));
        write(target + QStringLiteral("/korvalink.sqlite"), "half");
        write(target + QLatin1Char('/') + CAppDataManager::moveMarkerName(), data.toUtf8());
        settings()->setSetting(SettingID::NewDataPath, target);
        QCOMPARE(sAppDataManager()->moveDataDirectoryToNewDataDirectory(), QString());
        QFile db(target + QStringLiteral("/korvalink.sqlite"));
        QVERIFY(db.open(QIODevice::ReadOnly));
        QCOMPARE(db.readAll(), QByteArray("new"));
    }

    void abortedMoveKeepsDataPath()
    {
        const QString data = get(SettingID::DataPath);
        write(data + QStringLiteral("/korvalink.sqlite"), "db");
        const QString target = m_Root + QStringLiteral("/aborted");
        settings()->setSetting(SettingID::NewDataPath, target);
        const QMetaObject::Connection c = connect(sAppDataManager(), &CAppDataManager::moveProgress, this,
                                                  [](int current, int max) {
                                                      if (current == 2 && max == 4)
                                                          sAppDataManager()->abort();
                                                  });
        QCOMPARE(sAppDataManager()->moveDataDirectoryToNewDataDirectory(), QString());
        disconnect(c);
        QCOMPARE(get(SettingID::DataPath), data);
        QCOMPARE(get(SettingID::NewDataPath), target);
    }

    void cleanupOnlyWhenNoMovePending()
    {
        const QString old = dir(QStringLiteral("previous"));
        write(old + QStringLiteral("/logs/log.log"));
        settings()->setSetting(SettingID::CleanupDataPath, old);
        QCOMPARE(sAppDataManager()->moveDataDirectoryToNewDataDirectory(), QString());
        QVERIFY(!QFileInfo::exists(old));
        QVERIFY(get(SettingID::CleanupDataPath).isEmpty());
    }

    // A cleanup that cannot remove everything says so and is tried again.
    void partialCleanupIsReportedAndRetried()
    {
        const QString old = dir(QStringLiteral("stubborn"));
        const QString locked = old + QStringLiteral("/logs/locked.log");
        write(locked);
        write(old + QStringLiteral("/korvalink.sqlite"));
        if (QProcess::execute(QStringLiteral("chattr"), { QStringLiteral("+i"), locked }) != 0)
            QSKIP("no immutable files on this file system");
        settings()->setSetting(SettingID::CleanupDataPath, old);
        const QString text = sAppDataManager()->cleanup();
        QProcess::execute(QStringLiteral("chattr"), { QStringLiteral("-i"), locked });
        QCOMPARE(text, QStringLiteral("Could not clean up new data path."));
        QCOMPARE(get(SettingID::CleanupDataPath), old);
        QVERIFY(!QFile::exists(old + QStringLiteral("/korvalink.sqlite")));
        QCOMPARE(sAppDataManager()->cleanup(), QString());
        QVERIFY(!QFileInfo::exists(old));
        QVERIFY(get(SettingID::CleanupDataPath).isEmpty());
    }

    void dataVolumeFullMirrorsIntoSpaces()
    {
        auto space = m_Spaces.add(4, QStringLiteral("S"));
        QSignalSpy spy(sAppDataManager(), &CAppDataManager::appDataErrorsChanged);
        sAppDataManager()->setDataVolumeFull();
        sAppDataManager()->setDataVolumeFull();
        QCOMPARE(space->takeCalls(), QStringList { "set 100" });
        sAppDataManager()->clearDataVolumeFull();
        QCOMPARE(space->takeCalls(), QStringList { "clear 100" });
        QCOMPARE(spy.count(), 2);
        m_Spaces.m_Spaces.clear();
    }

    void cleanupTestCase() { ICoreSpaces::install(nullptr); }
};

ZQ_TEST_MAIN(CAppDataManagerTest)
#include "CAppDataManagerTest.moc"
