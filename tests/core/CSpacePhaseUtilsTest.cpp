/*
 * Checks how the helpers pick a free name beside a folder or file and how moveAside renames to it.
 * The folder tests just ask for a path, while the file tests carry out the move in a fresh
 * temporary folder. Folders get the plain suffix first and numbers from 2 on after that; files get
 * a number at once, placed before the suffix.
 */
#include <QtTest>

#include "CTestEnvironment.h"
#include "core/CSpacePhaseUtils.h"

class CSpacePhaseUtilsTest : public QObject
{
    Q_OBJECT

private slots:
    void uniqueFolderPath_data()
    {
        // What is present gets created before the call. An entry that begins with file: becomes a
        // plain file, the others become folders.
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<QString>("expected");
        QTest::newRow("free") << QStringList() << QStringLiteral("Space_removed");
        QTest::newRow("taken once") << QStringList { QStringLiteral("Space_removed") } << QStringLiteral("Space_removed_2");
        // Space_removed, Space_removed_2 and Space_removed_3 are tried and found taken, which
        // leaves Space_removed_4.
        QTest::newRow("taken three times")
            << QStringList { QStringLiteral("Space_removed"), QStringLiteral("Space_removed_2"), QStringLiteral("Space_removed_3") }
            << QStringLiteral("Space_removed_4");
        // What counts is that the name exists, not what kind of entry holds it.
        QTest::newRow("a file takes the name too") << QStringList { QStringLiteral("file:Space_removed") }
                                                   << QStringLiteral("Space_removed_2");
    }

    void uniqueFolderPath()
    {
        QFETCH(QStringList, present);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        for (const QString &entry : present) {
            if (entry.startsWith(QLatin1String("file:"))) {
                // Cuts off the five characters of the marker, so file:Space_removed creates
                // Space_removed.
                QFile file(dir.filePath(entry.mid(5)));
                QVERIFY(file.open(QIODevice::WriteOnly));
            } else {
                QVERIFY(QDir(dir.path()).mkdir(entry));
            }
        }
        // Space itself is not created: the result depends on the path and on what lies beside it.
        const CPath folder = CPath::fromLocalPath(dir.filePath(QStringLiteral("Space")));
        QCOMPARE(CSpacePhaseUtils::makeUniqueFolderPath(folder, QStringLiteral("removed")).toString(),
                 dir.filePath(expected));
    }

    // Placeholders in the name stay as they are.
    void namesAreTakenLiterally()
    {
        // The %2 in this name would be taken for a place marker if the name went through
        // QString::arg before a later argument. With a%2b_backup taken, the result has to be
        // a%2b_backup_2.
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("a%2b_backup")));
        const CPath folder = CPath::fromLocalPath(dir.filePath(QStringLiteral("a%2b")));
        QCOMPARE(CSpacePhaseUtils::makeUniqueFolderPath(folder, QStringLiteral("backup")).toString(),
                 dir.filePath(QStringLiteral("a%2b_backup_2")));
    }

    void fileMovedAside_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<QString>("expected");
        // Numbers start at 2, so with a_copy_2.txt taken the file becomes a_copy_3.txt.
        QTest::newRow("next free number") << QStringLiteral("a.txt") << QStringList { QStringLiteral("a_copy_2.txt") }
                                          << QStringLiteral("a_copy_3.txt");
        QTest::newRow("no suffix") << QStringLiteral("notes") << QStringList() << QStringLiteral("notes_copy_2");
        // The suffix starts at the first dot: the number goes before .tar.gz, not between .tar and
        // .gz.
        QTest::newRow("complete suffix") << QStringLiteral("report.tar.gz") << QStringList()
                                         << QStringLiteral("report_copy_2.tar.gz");
    }

    void fileMovedAside()
    {
        QFETCH(QString, file);
        QFETCH(QStringList, present);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        // The file to be moved is created along with those that block a name.
        for (const QString &name : present + QStringList { file }) {
            QFile f(dir.filePath(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        CPath moved;
        QVERIFY(CSpacePhaseUtils::moveAside(nullptr, CPath::fromLocalPath(dir.filePath(file)), moved));
        QCOMPARE(moved.toString(), dir.filePath(expected));
        QVERIFY(QFileInfo(dir.filePath(expected)).isFile());
        // The old name has to be gone, which tells a move from a copy.
        QVERIFY(!QFileInfo::exists(dir.filePath(file)));
    }

    void nothingToMoveIsDone()
    {
        QTemporaryDir dir;
        // A value the call must leave alone. With nothing to move it still returns true, so a
        // caller learns from the path, not from the result, whether something was moved.
        CPath moved = CPath::fromLocalPath(QStringLiteral("/unchanged"));
        QVERIFY(CSpacePhaseUtils::moveAside(nullptr, CPath::fromLocalPath(dir.filePath(QStringLiteral("none"))), moved));
        QCOMPARE(moved.toString(), QStringLiteral("/unchanged"));
    }
};

ZQ_TEST_MAIN(CSpacePhaseUtilsTest)
#include "CSpacePhaseUtilsTest.moc"
