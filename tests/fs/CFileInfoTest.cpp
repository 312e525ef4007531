/*
 * Checks CFileInfo: lookups with a chosen case sensitivity and filter, the search
 * findCaseSensitive(), fresh answers without caching, and the conversions from and to lists. One
 * folder serves the whole class and is filled in initTestCase(). Data must hold exactly Report.txt
 * and Folder when constructorsAndConversions() lists it, so tests that need more files put them
 * elsewhere. Where a search can fail, ok is checked along with the list, because an empty list
 * alone does not say whether the name is missing or the folder could not be read.
 */
#include <QTemporaryDir>
#include <QtTest>

#include "CFsTestFiles.h"
#include "fs/CFile.h"
#include "fs/CFileInfo.h"
#include "CTestEnvironment.h"

using namespace FsTest;

class CFileInfoTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_Dir;

    QString text(const QString &name) const { return m_Dir.filePath(name); }
    CPath path(const QString &name) const { return CPath(text(name)); }

private slots:
    void initTestCase()
    {
        QVERIFY(writeFile(text(QStringLiteral("Data/Report.txt"))));
        QVERIFY(QDir().mkpath(text(QStringLiteral("Data/Folder"))));
    }

    void exists_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("filters");
        QTest::addColumn<bool>("insensitive");
        QTest::addColumn<bool>("sensitive");
        const int all = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;
        // Like all, but without folders, so that an existing folder counts as missing.
        const int files = QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;
        QTest::newRow("exact") << "Data/Report.txt" << all << true << true;
        // Ignoring case applies to the last part of the path only: Data/report.txt is found, but
        // data/Report.txt in the next row is not, even without regard to case.
        QTest::newRow("name in other case") << "Data/report.txt" << all << true << false;
        QTest::newRow("folder in other case") << "data/Report.txt" << all << false << false;
        QTest::newRow("missing") << "Data/none.txt" << all << false << false;
        QTest::newRow("folder") << "Data/Folder" << all << true << true;
        QTest::newRow("folder, files only") << "Data/Folder" << files << false << false;
        QTest::newRow("folder in other case, files only") << "Data/folder" << files << false << false;
    }

    void exists()
    {
        QFETCH(QString, name);
        QFETCH(int, filters);
        QFETCH(bool, insensitive);
        QFETCH(bool, sensitive);
        const CFileInfo info(path(name));
        QCOMPARE(info.exists(Qt::CaseInsensitive, QDir::Filters(filters)), insensitive);
        QCOMPARE(info.exists(Qt::CaseSensitive, QDir::Filters(filters)), sensitive);
    }

    void findCaseSensitive()
    {
        bool ok = false;
        // QDir::CaseSensitive is what makes the match strict. Without it, the third search below
        // finds Report.txt under the name report.txt.
        const QDir::Filters filters = QDir::AllEntries | QDir::CaseSensitive | QDir::NoDotAndDotDot;
        QList<CFileInfo> found = CFileInfo::findCaseSensitive(path(QStringLiteral("Data/Report.txt")), filters, &ok);
        QVERIFY(ok);
        QCOMPARE(found.size(), 1);
        QCOMPARE(found.first().fileName(), QStringLiteral("Report.txt"));

        found = CFileInfo::findCaseSensitive(path(QStringLiteral("Data/report.txt")), filters, &ok);
        QVERIFY(ok);
        // Empty with ok set to true is a definite "not there"; for the missing folder further down
        // ok is false.
        QVERIFY(found.isEmpty());
        found = CFileInfo::findCaseSensitive(path(QStringLiteral("Data/report.txt")),
                                             QDir::AllEntries | QDir::NoDotAndDotDot, &ok);
        QVERIFY(ok);
        QCOMPARE(found.size(), 1);

        // The folder of the name is not there: nothing can be listed.
        found = CFileInfo::findCaseSensitive(path(QStringLiteral("nowhere/x")), filters, &ok);
        QVERIFY(!ok);
        QVERIFY(found.isEmpty());
    }

    void unreadableFolderIsUncertain()
    {
        QVERIFY(writeFile(text(QStringLiteral("Closed/f.txt"))));
        // Root could list the folder whatever its permissions, so the check runs in a child
        // without those rights. A test macro failing there would not reach this process, hence the
        // numbers: 1 for an unusable fixture, 2 for a wrong ok, 0 for success.
        const int result = runUnprivileged(m_Dir.path(), [this] {
            bool ok = false;
            CFileInfo::findCaseSensitive(path(QStringLiteral("Data/report.txt")), QDir::AllEntries, &ok);
            if (!ok)
                return 1; // the fixture itself is out of reach
            // Write and search rights without read: a known name can still be opened, but the
            // names cannot be listed, so their case stays uncertain.
            QFile::setPermissions(text(QStringLiteral("Closed")), QFile::WriteOwner | QFile::ExeOwner);
            CFileInfo::findCaseSensitive(path(QStringLiteral("Closed/F.txt")), QDir::AllEntries, &ok);
            // Restored before returning, since the temporary folder can be removed only if its
            // content can be listed.
            QFile::setPermissions(text(QStringLiteral("Closed")),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            return ok ? 2 : 0;
        });
        QCOMPARE(result, 0);
    }

    void noCaching()
    {
        const QString file = text(QStringLiteral("later.txt"));
        // Made before the file exists; the same object has to notice the file later without a
        // refresh.
        const CFileInfo info{CPath(file)};
        QVERIFY(!info.exists());
        QVERIFY(writeFile(file, "12345"));
        QVERIFY(info.exists());
        QCOMPARE(info.size(), qint64(5));
    }

    void constructorsAndConversions()
    {
        const CFileInfo fromText(text(QStringLiteral("Data/./x/../Report.txt")));
        // "." and "x/.." are taken out of the text alone, since there is no folder x:
        // Data/./x/../Report.txt becomes Data/Report.txt.
        QCOMPARE(fromText.filePath(), text(QStringLiteral("Data/Report.txt")));
        CFileInfo copy(fromText);
        QCOMPARE(copy.absoluteFilePath(), text(QStringLiteral("Data/Report.txt")));
        CFileInfo assigned;
        assigned = copy;
        bool ok = false;
        QVERIFY(assigned.existsCS(&ok));
        QVERIFY(ok);
        // From here on the same object stands for the folder, and attributes have to work on
        // folders too.
        assigned.setFile(path(QStringLiteral("Data/Folder")));
        QVERIFY(assigned.isDir());
        QVERIFY(assigned.setAttributes(CFSInfo::Hidden));
        QCOMPARE(assigned.attributes(), int(CFSInfo::Hidden));
        // Puts the folder back as it was, since the other tests share it.
        QVERIFY(assigned.setAttributes(0));

        // Sorting by name fixes the order that the comparison below relies on: Folder, then
        // Report.txt.
        const QFileInfoList plain = QDir(text(QStringLiteral("Data"))).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name);
        const QList<CFileInfo> converted = CFileInfo::fromInfoList(plain);
        QCOMPARE(CFileInfo::toPathList(converted),
                 CPathList({ path(QStringLiteral("Data/Folder")), path(QStringLiteral("Data/Report.txt")) }));
    }
};

ZQ_TEST_MAIN(CFileInfoTest)
#include "CFileInfoTest.moc"
