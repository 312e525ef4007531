#include <QScopeGuard>
#include <QtTest>
#include <ctime>
#include <quazip.h>
#include <quazipfileinfo.h>

#include "CFileSizeLimit.h"
#include "CTestEnvironment.h"
#include "CVersionCacheFixture.h"

using namespace VersionCacheTest;

// The version cache's write sessions: the entries of one archiver batch
// written into the current package after one backup of it.
class CVersionCacheSessionTest : public QObject, public CVersionCacheFixture
{
    Q_OBJECT

private slots:
    void init() { QVERIFY(setUp()); }
    void cleanup() { tearDown(); }

    // A write session takes the package's backup once and keeps the package
    // open between entries; a read of the package by the session's thread
    // closes it first. After its end the entries are complete, the backup
    // is gone and a start keeps the package as it is.
    void writeSessionBacksUpOnceAndKeepsItsEntries()
    {
        QByteArray id;
        {
            CVersionCache cache(m_Space.data(), m_Manager.data());
            QVERIFY(copyIn(cache, "before the session", EntryA, &id));
            int backups = 0;
            cache.setAfterBackupHook([&] { ++backups; });
            cache.beginWriteSession();
            for (int i = 0; i < 5; ++i) {
                QByteArray entryID;
                QVERIFY(copyIn(cache, "session entry " + QByteArray::number(i), entryName(i), &entryID));
                QCOMPARE(entryID, id);
            }
            const QString out = m_Dir->filePath(QStringLiteral("out"));
            QVERIFY(cache.copyOut(id, entryName(3), CPath(out), nullptr, nullptr, true));
            QCOMPARE(readFile(out), QByteArray("session entry 3"));
            QVERIFY(copyIn(cache, "after the read", entryName(5)));
            QCOMPARE(int(readFile(logPath()).at(8)), 1);
            QVERIFY(cache.endWriteSession());
            QCOMPARE(backups, 1);
            QCOMPARE(int(readFile(logPath()).at(8)), 0);
        }
        CVersionCache restarted(m_Space.data(), m_Manager.data());
        restarted.initVersionCache();
        const QString out = m_Dir->filePath(QStringLiteral("out"));
        QVERIFY(restarted.copyOut(id, EntryA, CPath(out), nullptr, nullptr, true));
        QCOMPARE(readFile(out), QByteArray("before the session"));
        QVERIFY(restarted.copyOut(id, entryName(5), CPath(out), nullptr, nullptr, true));
        QCOMPARE(readFile(out), QByteArray("after the read"));
        for (int i = 0; i < 5; ++i) {
            QVERIFY(restarted.copyOut(id, entryName(i), CPath(out), nullptr, nullptr, true));
            QCOMPARE(readFile(out), "session entry " + QByteArray::number(i));
        }
    }

    // An entry keeps the local time it was made at, in a write session as
    // alone (in a zone far from UTC, where another time would stand out).
    void entriesKeepTheLocalTimeOfTheirMaking_data()
    {
        QTest::addColumn<bool>("inSession");
        QTest::newRow("alone") << false;
        QTest::newRow("in a session") << true;
    }

    void entriesKeepTheLocalTimeOfTheirMaking()
    {
        QFETCH(bool, inSession);
        const bool hadZone = qEnvironmentVariableIsSet("TZ");
        const QByteArray zone = qgetenv("TZ");
        qputenv("TZ", "Pacific/Chatham");
        tzset();
        const auto restoreZone = qScopeGuard([&] {
            if (hadZone)
                qputenv("TZ", zone);
            else
                qunsetenv("TZ");
            tzset();
        });
        CVersionCache cache(m_Space.data(), m_Manager.data());
        const QDateTime before = QDateTime::currentDateTime();
        if (inSession)
            cache.beginWriteSession();
        QByteArray id;
        QVERIFY(copyIn(cache, "made now", EntryA, &id));
        if (inSession)
            QVERIFY(cache.endWriteSession());
        const QDateTime after = QDateTime::currentDateTime();

        QuaZip zip(spaceDir() + QStringLiteral("/") + QString::fromLatin1(id.left(2)).toUpper() + QStringLiteral("/")
                   + QString::fromLatin1(id).toUpper());
        QVERIFY(zip.open(QuaZip::mdUnzip));
        QVERIFY(zip.setCurrentFile(QString::fromLatin1(EntryA)));
        QuaZipFileInfo64 info;
        QVERIFY(zip.getCurrentFileInfo(&info));
        // The zip keeps local times in steps of two seconds.
        QVERIFY2(info.dateTime >= before.addSecs(-2) && info.dateTime <= after.addSecs(2),
                 qPrintable(info.dateTime.toString(Qt::ISODate) + QStringLiteral(" made at ")
                            + before.toString(Qt::ISODate)));
    }

    // A session that rotates into a new package keeps the entries of the
    // package it ended.
    void writeSessionRotates()
    {
        CVersionCache cache(m_Space.data(), m_Manager.data());
        const QString source = file(QStringLiteral("tiny"), "x");
        cache.beginWriteSession();
        QList<QByteArray> ids;
        for (int i = 0; i < CVersionCache::MaxPackageEntries + 3; ++i) {
            QByteArray id;
            QVERIFY(cache.copyIn(m_Manager.data(), CPath(source), entryName(i), &id, nullptr));
            if (ids.isEmpty() || ids.last() != id)
                ids.append(id);
        }
        QVERIFY(cache.endWriteSession());
        QCOMPARE(ids.size(), 2);
        QCOMPARE(packageStatus(ids.first()), int(CVersionCache::S_NEW));
        const QString out = m_Dir->filePath(QStringLiteral("out"));
        QVERIFY(cache.copyOut(ids.first(), entryName(0), CPath(out), nullptr, nullptr, true));
        QVERIFY(cache.copyOut(ids.last(), entryName(CVersionCache::MaxPackageEntries + 2), CPath(out), nullptr,
                              nullptr, true));
    }

    // A write that fails in a session puts the package back as it was
    // before the session. When that undoes entries the session wrote
    // before, the session refuses further writes and its end reports the
    // loss (its caller rolls their versions back); a failure of its first
    // entry loses nothing and the session goes on.
    void failedWriteInASession_data()
    {
        QTest::addColumn<int>("entriesBefore");
        QTest::addColumn<bool>("fullDisk");
        QTest::newRow("unreadable source, first entry") << 0 << false;
        QTest::newRow("unreadable source after two entries") << 2 << false;
        QTest::newRow("full disk, first entry") << 0 << true;
        QTest::newRow("full disk after two entries") << 2 << true;
    }

    void failedWriteInASession()
    {
        QFETCH(int, entriesBefore);
        QFETCH(bool, fullDisk);
        CVersionCache cache(m_Space.data(), m_Manager.data());
        QByteArray id;
        QVERIFY(copyIn(cache, "before the session", EntryA, &id));
        const QString package = cache.getPackagePath(id, false).toString();
        const QByteArray before = readFile(package);

        cache.beginWriteSession();
        for (int i = 0; i < entriesBefore; ++i)
            QVERIFY(copyIn(cache, "session entry " + QByteArray::number(i), entryName(i)));
        if (fullDisk) {
            const QString source = file(QStringLiteral("big"), randomBytes(1500000, 3));
            const CFileSizeLimit full { rlim_t(before.size() + 400000) };
            QVERIFY(!cache.copyIn(m_Manager.data(), CPath(source), EntryB, nullptr, nullptr));
        } else {
            CUnreadableBuffer unreadable(QByteArray("a log line\n").repeated(500));
            QVERIFY(unreadable.open(QIODevice::ReadOnly));
            QVERIFY(!cache.copyIn(m_Manager.data(), unreadable, CPath(m_Dir->filePath(QStringLiteral("app.log"))),
                                  EntryB, nullptr, nullptr));
        }
        QCOMPARE(readFile(package), before);
        const bool lost = entriesBefore > 0;
        QCOMPARE(copyIn(cache, "after the failure", entryName(9)), !lost);
        QCOMPARE(cache.endWriteSession(), !lost);
        QCOMPARE(int(readFile(logPath()).at(8)), 0);
        if (lost)
            QCOMPARE(readFile(package), before);

        // The package takes versions again, and keeps what it held.
        QVERIFY(copyIn(cache, "next", EntryB));
        const QString out = m_Dir->filePath(QStringLiteral("out"));
        QVERIFY(cache.copyOut(id, EntryA, CPath(out), nullptr, nullptr, true));
        QCOMPARE(readFile(out), QByteArray("before the session"));
    }

    // A session cut short (a crash: the package open, its backup in the
    // log) is undone at the next start, entries and all.
    void unendedWriteSessionIsUndoneAtTheNextStart()
    {
        QByteArray id;
        QByteArray before;
        {
            CVersionCache cache(m_Space.data(), m_Manager.data());
            QVERIFY(copyIn(cache, "before the session", EntryA, &id));
            before = readFile(cache.getPackagePath(id, false).toString());
            cache.beginWriteSession();
            QVERIFY(copyIn(cache, "never committed 1", entryName(1)));
            QVERIFY(copyIn(cache, "never committed 2", entryName(2)));
            QCOMPARE(int(readFile(logPath()).at(8)), 1);
        }
        CVersionCache restarted(m_Space.data(), m_Manager.data());
        restarted.initVersionCache();
        QCOMPARE(restarted.getCurrentResourceID(), id);
        QCOMPARE(readFile(restarted.getPackagePath(id, false).toString()), before);
        QCOMPARE(int(readFile(logPath()).at(8)), 0);
    }
};

ZQ_TEST_MAIN(CVersionCacheSessionTest)
#include "CVersionCacheSessionTest.moc"
