/*
 * Checks the file operations of CFile, both as members and as static functions. The static forms
 * do the bare operation, whereas the members may also create the target's folder, give up the
 * object's own lock or remove a read-only file. A CFile keeps its path in three places, for the
 * file, the lock and the file information, and the tests check that these change together or not
 * at all. Each test has a fresh folder and an empty log, so the number of critical lines shows
 * that a failure is reported once.
 */
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>

#include "CFsTestFiles.h"
#include "CRecordingLog.h"
#include "fs/CFile.h"
#include "CTestEnvironment.h"
#include "system/platform/CPlatformError.h"

using namespace FsTest;

class CFileTest : public QObject
{
    Q_OBJECT

private:
    CFsFixture m_Fixture;
    // Refers to the log owned by m_Fixture, which must be constructed before it.
    CRecordingLog &m_Log = m_Fixture.log();

    QString text(const QString &name) const { return m_Fixture.text(name); }
    CPath path(const QString &name) const { return m_Fixture.path(name); }
    int criticalCount() const { return m_Fixture.criticalCount(); }

private slots:
    void initTestCase() { m_Fixture.start(); }
    void init() { QVERIFY(m_Fixture.renew()); }
    void cleanup() { m_Fixture.finish(); }

    void copyAndRenameRefuseExistingTarget_data()
    {
        // The four ways share one test body, so a refusal has to look the same from each of them.
        QTest::addColumn<QString>("operation");
        QTest::newRow("member copy") << "member copy";
        QTest::newRow("member rename") << "member rename";
        QTest::newRow("static copy") << "static copy";
        QTest::newRow("static rename") << "static rename";
    }

    void copyAndRenameRefuseExistingTarget()
    {
        QFETCH(QString, operation);
        // The contents differ, so that an overwritten target or a damaged source would be noticed.
        QVERIFY(writeFile(text(QStringLiteral("source")), "new"));
        QVERIFY(writeFile(text(QStringLiteral("target")), "old"));
        bool done = true;
        CFile file(path(QStringLiteral("source")));
        // The second argument asks for the target's folder to be created; it does not permit
        // overwriting.
        if (operation == QLatin1String("member copy"))
            done = file.copy(path(QStringLiteral("target")), true);
        else if (operation == QLatin1String("member rename"))
            done = file.rename(path(QStringLiteral("target")));
        else if (operation == QLatin1String("static copy"))
            done = CFile::copy(path(QStringLiteral("source")), path(QStringLiteral("target")));
        else
            done = CFile::rename(path(QStringLiteral("source")), path(QStringLiteral("target")));
        QVERIFY(!done);
        QCOMPARE(readFile(text(QStringLiteral("target"))), QByteArray("old"));
        QCOMPARE(readFile(text(QStringLiteral("source"))), QByteArray("new"));
        // A refused rename must not leave the object pointing at the target.
        QCOMPARE(file.fileName(), text(QStringLiteral("source")));
        // Member and static forms log under the same name: "member copy" and "static copy" both
        // give CFile::copy.
        const QString function = operation.endsWith(QLatin1String("copy")) ? QStringLiteral("CFile::copy")
                                                                           : QStringLiteral("CFile::rename");
        // The four values go in with a single arg() call, so a percent sign inside a path is not
        // taken for a placeholder.
        const QString line = QStringLiteral("[Critical] %1 %2 %3 %4")
                                 .arg(function, CPlatformError::text(EEXIST), text(QStringLiteral("source")),
                                      text(QStringLiteral("target")));
        // Comparing the whole log also proves that nothing else was written.
        QCOMPARE(m_Log.lines(), QStringList(line));
    }

    void memberRenameCreatesTheFolder()
    {
        QVERIFY(writeFile(text(QStringLiteral("f.txt")), "content"));
        CFile file(path(QStringLiteral("f.txt")));
        // Neither new nor new/deeper exists yet, so two levels have to be created.
        const CPath target = path(QStringLiteral("new/deeper/g.txt"));
        QVERIFY(file.rename(target));
        QCOMPARE(file.fileName(), target.toString());
        // The lock and the information must follow the file, or later calls would work on the old
        // path.
        QCOMPARE(file.getLockPath(), target);
        QCOMPARE(file.getInfoPath(), target);
        QCOMPARE(readFile(target.toString()), QByteArray("content"));
        QVERIFY(!QFile::exists(text(QStringLiteral("f.txt"))));

        // The static form creates nothing.
        QVERIFY(!CFile::rename(target, path(QStringLiteral("other/g.txt"))));
        // The rename above failed for want of this folder, and it must not leave one behind.
        QVERIFY(!QFileInfo::exists(text(QStringLiteral("other"))));
        // The one line belongs to the static call; the member rename, which created folders,
        // logged nothing critical.
        QCOMPARE(criticalCount(), 1);
    }

    void failedRenameKeepsTheOldName()
    {
        CFile file(path(QStringLiteral("missing")));
        QVERIFY(!file.rename(path(QStringLiteral("sub/x"))));
        // The source is missing, so the rename fails and all three paths have to keep the old
        // name.
        QCOMPARE(file.fileName(), text(QStringLiteral("missing")));
        QCOMPARE(file.getLockPath(), path(QStringLiteral("missing")));
        QCOMPARE(file.getInfoPath(), path(QStringLiteral("missing")));
        QVERIFY(m_Log.contains(QStringLiteral("CFile::rename %1").arg(CPlatformError::text(ENOENT))));
    }

    void memberCopyCreatesTheFolderWhenAsked()
    {
        QVERIFY(writeFile(text(QStringLiteral("f.txt")), "content"));
        CFile file(path(QStringLiteral("f.txt")));
        // Without the flag the missing folder makes the copy fail; with it, both levels of b/c are
        // created.
        QVERIFY(!file.copy(path(QStringLiteral("a/f.txt")), false));
        QVERIFY(file.copy(path(QStringLiteral("b/c/f.txt")), true));
        QCOMPARE(readFile(text(QStringLiteral("b/c/f.txt"))), QByteArray("content"));
        // Unlike rename(), copying leaves the object on its source.
        QCOMPARE(file.fileName(), text(QStringLiteral("f.txt")));
    }

    void copyReleasesTheOwnLock()
    {
        QVERIFY(writeFile(text(QStringLiteral("f.txt")), "content"));
        CFile file(path(QStringLiteral("f.txt")));
        // The object holds a lock and an open handle on the source, and both must not get in the
        // way of its own copy.
        QVERIFY(file.lockForWrite());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.copy(path(QStringLiteral("g.txt"))));
        // Neither is restored afterwards: a caller who still needs the lock or the open file has
        // to ask again.
        QVERIFY(!file.isLocked());
        QVERIFY(!file.isOpen());
        QCOMPARE(readFile(text(QStringLiteral("g.txt"))), QByteArray("content"));
    }

    void removeReadOnly()
    {
        QVERIFY(writeFile(text(QStringLiteral("f.txt"))));
        CFile file(path(QStringLiteral("f.txt")));
        QVERIFY(file.setAttributes(CFSInfo::ReadOnly));

        // On Unix a file's own mode does not prevent its deletion, as the rights of the folder
        // decide. The refusal with EACCES therefore has to come from CFile.
        QVERIFY(!CFile::remove(path(QStringLiteral("f.txt"))));
        QVERIFY(QFile::exists(text(QStringLiteral("f.txt"))));
        QVERIFY(m_Log.contains(QStringLiteral("CFile::remove %1").arg(CPlatformError::text(EACCES))));

        // The member form removes the file although it is read-only and locked by this very
        // object, and the lock is gone afterwards.
        QVERIFY(file.lockExclusive());
        QVERIFY(file.remove());
        QVERIFY(!QFile::exists(text(QStringLiteral("f.txt"))));
        QVERIFY(!file.isLocked());
        // Only the static refusal has been logged so far. The failed second remove() below adds
        // one line, which makes 2.
        QCOMPARE(criticalCount(), 1);

        QVERIFY(!file.remove()); // gone: one line, not one per step
        QCOMPARE(criticalCount(), 2);
    }

    void folderWhereAFileIsExpected()
    {
        QVERIFY(QDir().mkpath(text(QStringLiteral("folder"))));
        QVERIFY(!CFile::remove(path(QStringLiteral("folder"))));
        QVERIFY(!CFile::copy(path(QStringLiteral("folder")), path(QStringLiteral("copy"))));
        // EISDIR names the real reason, where a general error would leave the reader guessing.
        QVERIFY(m_Log.contains(CPlatformError::text(EISDIR)));
        QVERIFY(QFileInfo(text(QStringLiteral("folder"))).isDir());
        // exists() accepts a folder, but existsCaseSensitive() answers for files only.
        QVERIFY(CFile::exists(path(QStringLiteral("folder"))));
        QVERIFY(!CFile::existsCaseSensitive(path(QStringLiteral("folder"))));

        // And a file where a folder is expected.
        QVERIFY(writeFile(text(QStringLiteral("plain"))));
        // A file cannot serve as the folder itself, nor as the parent of one, and neither call may
        // replace it.
        QVERIFY(!CFile::ensureDirectory(path(QStringLiteral("plain"))));
        QVERIFY(!CFile::ensureDirectory(path(QStringLiteral("plain/below"))));
        QVERIFY(CFile::ensureDirectory(path(QStringLiteral("x/y"))));
        QVERIFY(QFileInfo(text(QStringLiteral("x/y"))).isDir());
    }

    void existsCaseSensitive()
    {
        QVERIFY(writeFile(text(QStringLiteral("Report.txt"))));
        QVERIFY(CFile::existsCaseSensitive(path(QStringLiteral("Report.txt"))));
        QVERIFY(!CFile::existsCaseSensitive(path(QStringLiteral("report.txt"))));
        CFile file(path(QStringLiteral("Report.txt")));
        // The member has to give the same answer as the static form for its own path.
        QVERIFY(file.existsCaseSensitive());
        QVERIFY(file.exists());
    }

    void isValidPermissions_data()
    {
        // Given in hex because QFile::Permissions uses one hex digit each for owner, user, group
        // and others, with 4 for read, 2 for write and 1 for execute. 0x6644 thus lets owner and
        // user read and write, and the rest only read.
        QTest::addColumn<int>("permissions");
        QTest::addColumn<bool>("file");
        QTest::addColumn<bool>("folder");
        QTest::newRow("0") << 0 << true << true;
        QTest::newRow("7755") << 0x7755 << true << true;
        QTest::newRow("7700") << 0x7700 << true << true;
        // Without execute bits a folder could not be entered, so this is valid for a file only.
        QTest::newRow("6644") << 0x6644 << true << false;
        QTest::newRow("6600") << 0x6600 << true << false;
        // Group and others get 3, which is write and execute without read: accepted for a folder
        // but not for a file.
        QTest::newRow("7733") << 0x7733 << false << true;
        QTest::newRow("7773") << 0x7773 << false << true;
        // Others get 5, read and execute, while the owner's 6 has no execute; this fits neither
        // kind.
        QTest::newRow("6645") << 0x6645 << false << false;
        // The owner has 7 but the user digit is 0. Compare 0x7700, where the two agree and both
        // kinds are valid.
        QTest::newRow("7000") << 0x7000 << false << false;
    }

    void isValidPermissions()
    {
        QFETCH(int, permissions);
        QFETCH(bool, file);
        QFETCH(bool, folder);
        // The second argument says whether the permissions are meant for a folder.
        QCOMPARE(CFile::isValidPermissions(QFile::Permissions(permissions), false), file);
        QCOMPARE(CFile::isValidPermissions(QFile::Permissions(permissions), true), folder);
    }

    void setFileNameMovesAllParts()
    {
        // Starts without a path, so the three values below can come only from setFileName().
        CFile file;
        file.setFileName(path(QStringLiteral("x")));
        QCOMPARE(file.fileName(), text(QStringLiteral("x")));
        QCOMPARE(file.getLockPath(), path(QStringLiteral("x")));
        QCOMPARE(file.getInfoPath(), path(QStringLiteral("x")));
    }
};

ZQ_TEST_MAIN(CFileTest)
#include "CFileTest.moc"
