/*
 * Exercises the file statements of CDBAPI on a test database: inserting, changing and trashing
 * rows, searching below a folder, counting, and the listings for the scanner. initTestCase() fills
 * one space with a small tree through add(), which records the row IDs of that space in m_IDs,
 * where later slots look them up by full path. The database and the map are shared by the whole
 * run, and Qt Test calls the slots in declaration order, so rows left behind by one slot are seen
 * by those after it. names() turns a query into a list of full paths, so comparing it checks the
 * rows and their order at once.
 */
#include <QtTest>

#include "CDBTestDatabase.h"
#include "CTestEnvironment.h"
#include "db/CDBAPI.h"
#include "db/CDBConnection.h"
#include "db/CDBFileFlag.h"
#include "db/CDBGlobal.h"
#include "db/CDBRowStream.h"
#include "misc/CPath.h"

// File statements and the searches below a folder.
class CDBAPIFilesTest : public QObject
{
    Q_OBJECT

private:
    static constexpr quint32 Space = 1;
    // Folder and File differ only in the Directory bit, so a flag list can admit one and leave out
    // the other.
    static constexpr quint32 Folder = CDBFileFlag::Directory | CDBFileFlag::Visible;
    static constexpr quint32 File = CDBFileFlag::Visible;

    CDBTestDatabase m_Database;
    // Maps a full path to its row ID, for rows of Space only. An entry outlives its row, as
    // "/setters.txt" does, and value() gives 0 for an unknown path.
    QHash<QString, quint32> m_IDs;
    // Gives each inserted row a global ID of its own: "G1", "G2" and so on. It is raised before
    // the insert, so a failed insert uses up a number too.
    int m_Global = 0;

    // Inserts one row and returns its ID, or 0 when insertFile() refuses it, so a caller can wrap
    // the call in QVERIFY. versionInFS is the ID of the version on disk, with 0 for none; nothing
    // here requires tbl_version to hold that row.
    quint32 add(const QString &path, const QString &name, quint32 flags, quint32 versionInFS = 0,
                quint32 space = Space)
    {
        CDBAPI api;
        quint32 id = 0;
        const QByteArray global = QByteArray("G") + QByteArray::number(++m_Global);
        if (!api.insertFile(space, 1, 0, versionInFS, path, name, global, 0, flags, 0, 0, &id, 1000.0, 0.0))
            return 0;
        // Rows of other spaces stay out of the map because their paths may repeat: statistics()
        // adds a file "/a" to space 78, which would otherwise replace the ID of the folder "/a".
        if (space == Space)
            m_IDs.insert(path + name, id);
        return id;
    }

    // Reads the query to its end and keeps the order of the rows. The root has an empty path and
    // the name "/", so it comes out as "/".
    static QStringList names(CDBQuery query)
    {
        QStringList list;
        while (query.next())
            list.append(query.getString(QStringLiteral("Path")) + query.getString(QStringLiteral("Name")));
        return list;
    }

    // SQLite counts the rows written since the connection was opened, so only the difference
    // between two calls says something about a single statement.
    static qint64 totalChanges() { return dbtest::scalar(QStringLiteral("SELECT total_changes()")).toLongLong(); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_Database.create());
        QVERIFY(add(QString(), QStringLiteral("/"), Folder));
        // As the second row added it gets the global ID "G2", which rootIsFoundWithNullPath()
        // looks up. A row put in front of it would shift that number.
        QVERIFY(add(QStringLiteral("/"), QStringLiteral("a"), Folder, 1));
        QVERIFY(add(QStringLiteral("/"), QStringLiteral("ab"), Folder));
        QVERIFY(add(QStringLiteral("/a/"), QStringLiteral("x.txt"), File, 1));
        QVERIFY(add(QStringLiteral("/a/"), QStringLiteral("sub"), Folder, 1));
        QVERIFY(add(QStringLiteral("/a/sub/"), QStringLiteral("Y.txt"), File));
        QVERIFY(add(QStringLiteral("/ab/"), QStringLiteral("z.txt"), File));
        QVERIFY(add(QStringLiteral("/a*/"), QStringLiteral("star.txt"), File));
        QVERIFY(add(QStringLiteral("/[a]/"), QStringLiteral("bracket.txt"), File));
        QVERIFY(add(QStringLiteral("/a_%^/"), QStringLiteral("100%_a^.txt"), File));
        QVERIFY(add(QStringLiteral("/a_%^/"), QStringLiteral("100x.txt"), File));
    }

    // Each row pairs a bad path or name with the assertion that must stop it, so a refusal for a
    // different reason fails the test.
    void insertFileRefusesBadNamesAndPaths_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("assertion");
        QTest::newRow("slash") << "/" << "a/b" << R"(((name == "/") || !name.contains("/")))";
        QTest::newRow("backslash") << "/" << "a\\b" << R"(!name.contains("\\"))";
        QTest::newRow("dot") << "/" << "." << "plainName";
        QTest::newRow("dot dot") << "/" << ".." << "plainName";
        QTest::newRow("empty") << "/" << "" << "plainName";
        // The NUL is added as a QChar because a plain C string would end at that character when
        // converted.
        QTest::newRow("nul") << "/" << QStringLiteral("a") + QChar(0) << "plainName";
        // The empty path belongs to the root, whose name is "/"; together with the name "x" it
        // must be refused.
        QTest::newRow("root path for a file") << "" << "x" << "root";
        QTest::newRow("unframed path") << "a/" << "x" << "framed";
        QTest::newRow("parent segment") << "/a/../" << "x" << "framed";
        QTest::newRow("empty segment") << "/a//" << "x" << "framed";
        QTest::newRow("backslash path") << "/a\\b/" << "x" << "framed";
    }

    void insertFileRefusesBadNamesAndPaths()
    {
        QFETCH(QString, path);
        QFETCH(QString, name);
        QFETCH(QString, assertion);
        CDBAPI api;
        const int before = CDBTestDatabase::count(QStringLiteral("tbl_file"));
        quint32 id = 7;
        // The spy has to exist before the call whose failed assertion it is to record.
        CAssertSpy spy;
        QVERIFY(!api.insertFile(Space, 1, 0, 0, path, name, QByteArray("GX"), 0, File, 0, 0, &id, 1.0, 0.0));
        QVERIFY2(spy.contains(assertion), qPrintable(spy.expressions().join(QLatin1Char('|'))));
        // The return value alone would not show a row that was written before the refusal, so the
        // rows are counted as well.
        QCOMPARE(CDBTestDatabase::count(QStringLiteral("tbl_file")), before);
    }

    // A comparison with SQL NULL matches no row, so this pins down that the root, whose path is a
    // null QString on insert and on lookup alike, can still be found.
    void rootIsFoundWithNullPath()
    {
        CDBAPI api;
        CDBQuery root = api.getFilesByPathAndName(Space, QString(), QStringLiteral("/"));
        QVERIFY(root.next());
        QCOMPARE(root.getUInt(QStringLiteral("ID")), m_IDs.value(QStringLiteral("/")));
        QCOMPARE(root.getUInt(QStringLiteral("CurrentVersionID")), 0u);
        QCOMPARE(root.getUInt(QStringLiteral("VersionNo")), 0u);
        CDBQuery flagged = api.getFilesByPathNameAndFlags(Space, QStringLiteral("/"), QStringLiteral("a"), CDBFileFlag().getSqlList(6));
        QCOMPARE(flagged.rowCount(), 1);
        CDBQuery byGlobal = api.getFileByGlobalID(QByteArray("G2"));
        QVERIFY(byGlobal.next());
        QCOMPARE(byGlobal.getString(QStringLiteral("Name")), QStringLiteral("a"));
    }

    // Takes one row through refused changes, valid setters, trashing and deletion, each step
    // building on the state left by the one before. The row is deleted at the end, so searches in
    // later slots do not meet it.
    void setters()
    {
        CDBAPI api;
        const quint32 id = add(QStringLiteral("/"), QStringLiteral("setters.txt"), File, 3);
        QVERIFY(id);
        {
            // The scope ends the spy's life before the valid calls, so an assertion raised by them
            // is not taken for an expected one.
            CAssertSpy spy;
            QVERIFY(!api.setFileFlags(id, 0x26));
            QVERIFY(spy.contains(QStringLiteral("CDBFileFlag().isValid(flags)")));
            QVERIFY(!api.setFileName(id, QStringLiteral("a\\b")));
            QVERIFY(!api.setFilePath(id, QStringLiteral("/../")));
            QVERIFY(!api.trashFile(id, CDBFileFlag::Trashed | CDBFileFlag::Virtual | File, 2, QDateTime::currentDateTimeUtc()));
            QVERIFY(spy.contains(QStringLiteral("CDBFileFlag().isValid(newFlags)")));
        }
        QVERIFY(api.setFileFlags(id, 0x5));
        QVERIFY(api.setFileName(id, QStringLiteral("renamed")));
        QVERIFY(api.setFilePath(id, QStringLiteral("/moved/")));
        QVERIFY(api.setFileVersionInFS(id, 4, 99));
        QVERIFY(api.updateFileAttributesAndPermissions(id, 7, 8));
        QVERIFY(api.setFileCurrentVersionID(id, 4));
        QVERIFY(api.setFileVersionNo(id, 2));
        QVERIFY(api.setFileCreatorID(id, 5));
        // A negative value checks that the sign survives storing and reading back.
        QVERIFY(api.setFileFSID(id, -3));
        QVERIFY(api.setFileCreateTime(id, QDateTime::fromMSecsSinceEpoch(2000, Qt::UTC)));
        CDBQuery row = api.getFile(id);
        QVERIFY(row.next());
        QCOMPARE(row.getUInt(QStringLiteral("Flags")), 0x5u);
        QCOMPARE(row.getString(QStringLiteral("Path")) + row.getString(QStringLiteral("Name")), QStringLiteral("/moved/renamed"));
        QCOMPARE(row.getLongLong(QStringLiteral("FSID")), -3LL);
        // Checks two columns at once: Attributes 7 times 10 plus Permissions 8 gives 78, while
        // swapped columns would give 87.
        QCOMPARE(row.getUInt(QStringLiteral("Attributes")) * 10 + row.getUInt(QStringLiteral("Permissions")), 78u);
        QCOMPARE(row.getDouble(QStringLiteral("CreateTime")), 2000.0);

        const QDateTime trashed = QDateTime::fromMSecsSinceEpoch(5000, Qt::UTC);
        // Trashing does more than set flags: the checks below expect the version on disk and the
        // FSID to be back at 0, and the trasher and the time in milliseconds to be stored.
        QVERIFY(api.trashFile(id, CDBFileFlag::Trashed | File, 2, trashed));
        CDBQuery after = api.getFile(id);
        QVERIFY(after.next());
        QCOMPARE(after.getUInt(QStringLiteral("CurrentVersionIDInFS")), 0u);
        QCOMPARE(after.getLongLong(QStringLiteral("FSID")), 0LL);
        QCOMPARE(after.getUInt(QStringLiteral("TrasherID")), 2u);
        QCOMPARE(after.getDouble(QStringLiteral("TrashTime")), 5000.0);

        // The trash time is already 5000 at this point. Setting it again has to succeed without
        // writing a row, so the change counter must stand still.
        const qint64 before = totalChanges();
        QVERIFY(api.setFileTrashTime(id, trashed));
        QCOMPARE(totalChanges() - before, qint64(0));
        // An ID that matches no row still counts as success.
        QVERIFY(api.clearFileVersionInFS(987654));
        QVERIFY(api.setFileFlagsAndClearVersionInFS(id, File));
        QVERIFY(api.setFileTrasherID(id, 0));
        QVERIFY(api.setFileAttributes(id, 1));
        QVERIFY(api.setFilePermissions(id, 1));
        QVERIFY(api.setFileCurrentVersionIDInFS(id, 9));
        QVERIFY(api.deleteFile(id));
        QCOMPARE(api.getFile(id).rowCount(), 0);
    }

    // An empty ID list gives an active query without rows instead of a failed one. In the second
    // call the flag list drops the folder "/a" and keeps the file.
    void filesByIDs()
    {
        CDBAPI api;
        CDBQuery none = api.getFilesByIDs({});
        QVERIFY(none.isActive());
        QCOMPARE(none.rowCount(), 0);
        CDBQuery some = api.getFilesByIDs({ m_IDs.value(QStringLiteral("/a")), m_IDs.value(QStringLiteral("/a/x.txt")) },
                                          CDBFileFlag().getSqlList(7));
        QCOMPARE(names(some), QStringList{ QStringLiteral("/a/x.txt") });
    }

    void statistics()
    {
        CDBAPI api;
        const quint32 empty = 77;
        // The outputs start at -1 so that a call which leaves them untouched is noticed; starting
        // at 0 would hide that.
        qint32 count = -1;
        qint64 onDisk = -1;
        qint64 current = -1;
        QVERIFY(api.getSpaceFileStatistics(empty, &count, &onDisk, &current));
        QCOMPARE(count, 0);
        QCOMPARE(onDisk + current, qint64(0));
        QVERIFY(api.getTrashStatistics(empty, &count, &onDisk));
        QCOMPARE(count, 0);
        QCOMPARE(onDisk, qint64(0));

        const quint32 space = 78;
        // The sizes tell the sums apart: 901 has 100 and 902 has 30, while the -1 of 903 must not
        // lower a total.
        QVERIFY(dbtest::exec(QStringLiteral(
            "INSERT INTO tbl_version (ID, SpaceID, FileID, CreatorID, CreateTime, Flags, GlobalID, Size) VALUES "
            "(901, 78, 0, 1, 0, 0, X'01', 100), (902, 78, 0, 1, 0, 0, X'02', 30), (903, 78, 0, 1, 0, 0, X'03', -1)")));
        const quint32 a = add(QStringLiteral("/"), QStringLiteral("a"), File, 901, space);
        const quint32 b = add(QStringLiteral("/"), QStringLiteral("b"), File, 0, space);
        const quint32 c = add(QStringLiteral("/"), QStringLiteral("c"), File, 0, space);
        QVERIFY(a && b && c);
        // a has 901 on disk and 902 as its current version, b has only 903 as current, and c has
        // only 901 as current and goes to the trash. The space counts a and b, with 100 on disk
        // and 30 + 0 = 30 current, where adding the -1 would give 29. The trash counts c with the
        // 100 of its current version, as c has none on disk.
        QVERIFY(api.setFileCurrentVersionID(a, 902));
        QVERIFY(api.setFileCurrentVersionID(b, 903));
        QVERIFY(api.setFileCurrentVersionID(c, 901));
        QVERIFY(api.trashFile(c, CDBFileFlag::Trashed | File, 1, QDateTime::currentDateTimeUtc()));
        QVERIFY(api.getSpaceFileStatistics(space, &count, &onDisk, &current));
        QCOMPARE(count, 2);
        QCOMPARE(onDisk, qint64(100));
        QCOMPARE(current, qint64(30));
        QVERIFY(api.getTrashStatistics(space, &count, &onDisk));
        QCOMPARE(count, 1);
        QCOMPARE(onDisk, qint64(100));
    }

    // The order of each expected list is part of the test: by path first, then by name. "/a/sub"
    // and "/a/x.txt" both have the path "/a/" and so come before "/a/sub/Y.txt".
    void findFilesFolders_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<bool>("recursive");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("below a") << "/a" << true << QStringList{ "/a/sub", "/a/x.txt", "/a/sub/Y.txt" };
        // Here the folder ends with a slash, in the other rows it does not; both forms must name
        // the same folder.
        QTest::newRow("in a") << "/a/" << false << QStringList{ "/a/sub", "/a/x.txt" };
        // As a GLOB pattern "/a*" would also reach "/ab/", and the "/[a]" of the next row would
        // mean "/a".
        QTest::newRow("star") << "/a*" << true << QStringList{ "/a*/star.txt" };
        QTest::newRow("bracket") << "/[a]" << true << QStringList{ "/[a]/bracket.txt" };
        QTest::newRow("percent") << "/a_%^" << true << QStringList{ "/a_%^/100%_a^.txt", "/a_%^/100x.txt" };
        // As a wildcard the question mark would reach into "/ab/". Taken literally there is no
        // such folder, so nothing is found.
        QTest::newRow("question") << "/a?" << true << QStringList{};
    }

    void findFilesFolders()
    {
        QFETCH(QString, folder);
        QFETCH(bool, recursive);
        QFETCH(QStringList, expected);
        CDBAPI api;
        QCOMPARE(names(api.findFiles(Space, folder, QString(), recursive, true, 0, QString(), 0, true, QDateTime(), 0)),
                 expected);
    }

    void findFilesWholeSpaceOrderAndLimit()
    {
        CDBAPI api;
        const QStringList all = names(api.findFiles(Space, QStringLiteral("/"), QString(), true, false, 0, QString(), 0,
                                                    true, QDateTime(), 0));
        // The root row does not lie below "/", which is why the result is one short of all rows in
        // the space.
        QVERIFY(!all.contains(QStringLiteral("/")));
        QCOMPARE(all.size(), CDBTestDatabase::count(QStringLiteral("tbl_file"), QStringLiteral("SpaceID = 1")) - 1);
        // The false in the call turns round the order of the paths but not that of the names
        // within a path. "/ab/" is the highest path, so its file comes first. "/" is the lowest,
        // and there "a" still comes before "ab", which leaves "/ab" last.
        QCOMPARE(all.first(), QStringLiteral("/ab/z.txt"));
        QCOMPARE(all.last(), QStringLiteral("/ab"));
        // With a limit of 1 the statement is expected to do without sorting, so the test checks
        // the number of rows and not which row it is.
        CDBQuery one = api.findFilesInFolder(Space, QStringLiteral("/"), QString(), true, 0, QString(), 0, true, 1);
        QVERIFY(!one.getStatement().contains(QLatin1String("ORDER BY")));
        QVERIFY(one.getStatement().endsWith(QLatin1String(" LIMIT 1")));
        QCOMPARE(one.rowCount(), 1);
        // The 1 after the recursive flag asks for version 1 on disk. "/a" and "/a/sub" have it too
        // but are dropped by the flag list, so x.txt alone remains although the limit allows five
        // rows.
        CDBQuery files = api.findFilesInFolder(Space, QStringLiteral("/"), CDBFileFlag().getSqlList(7), true, 1,
                                               QString(), 0, true, 5);
        QCOMPARE(names(files), QStringList{ QStringLiteral("/a/x.txt") });
    }

    // As the rows show, mode 0 compares the whole name, 1 its start, 2 its end and 3 any part of
    // it.
    void findFilesByName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("caseSensitive");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("exact") << "Y.txt" << 0 << true << QStringList{ "/a/sub/Y.txt" };
        QTest::newRow("exact case") << "y.txt" << 0 << true << QStringList{};
        QTest::newRow("contains any case") << "y.T" << 3 << false << QStringList{ "/a/sub/Y.txt" };
        QTest::newRow("percent literal") << "%_a^" << 3 << false << QStringList{ "/a_%^/100%_a^.txt" };
        QTest::newRow("prefix") << "100" << 1 << true << QStringList{ "/a_%^/100%_a^.txt", "/a_%^/100x.txt" };
        QTest::newRow("suffix") << "x.txt" << 2 << false << QStringList{ "/a/x.txt", "/a_%^/100x.txt" };
    }

    void findFilesByName()
    {
        QFETCH(QString, name);
        QFETCH(int, mode);
        QFETCH(bool, caseSensitive);
        QFETCH(QStringList, expected);
        CDBAPI api;
        // The closing 0 sets no limit: the prefix and suffix rows expect two hits each.
        QCOMPARE(names(api.findFilesInFolder(Space, QStringLiteral("/"), QString(), true, 0, name, mode, caseSensitive, 0)),
                 expected);
    }

    // The folded-name search (the name-clash group of an entry) finds exactly
    // what the LIKE test over the whole folder finds, through index ranges.
    void foldedNameSearchMatchesLike_data()
    {
        QTest::addColumn<QString>("name");
        // The number of hits is fixed as well, so two searches that both wrongly find nothing
        // cannot pass as equal.
        QTest::addColumn<int>("found");
        // README.txt, Readme.TXT and the folder readme.TXT match. Left out are readme.txt2 as
        // longer, readme_txt because the dot is literal, rEadme.txt because of its flags, and the
        // file in "/fold2/".
        QTest::newRow("letter case anywhere") << "readme.txt" << 3;
        // 100%_a^.txt and 100%_A^.TXT match; if the underscore were a wildcard, 100%xa^.txt would
        // be a third.
        QTest::newRow("wildcards literal") << "100%_a^.txt" << 2;
        QTest::newRow("past the spelled-out letters") << "photo-2024-01-01.jpg" << 2;
        // Only ASCII letters are folded, as in SQLite's LIKE, so the entry with the capital U+00DC
        // does not match.
        QTest::newRow("non-ASCII not folded") << "\u00fcber.txt" << 1;
        QTest::newRow("no letters") << "2024-01-01" << 1;
        QTest::newRow("highest code unit") << "\uffff" << 1;
        // The emoji takes two UTF-16 units; the letter after it must still be folded, so the
        // entries with a and with A both match.
        QTest::newRow("surrogates") << "\U0001F600a" << 2;
        QTest::newRow("none") << "nothing" << 0;
    }

    void foldedNameSearchMatchesLike()
    {
        QFETCH(QString, name);
        QFETCH(int, found);
        const QString folder = QStringLiteral("/fold/");
        // The slot runs once per data row on the same database, so the entries are added only the
        // first time. README.txt, the first one added, serves as the mark.
        if (!m_IDs.contains(folder + QStringLiteral("README.txt"))) {
            for (const char *entry : { "README.txt", "Readme.TXT", "readme.txt2", "readme_txt", "100%_a^.txt",
                                       "100%_A^.TXT", "100%xa^.txt", "photo-2024-01-01.jpg", "PHOTO-2024-01-01.JPG",
                                       "photo-2024-01-01.jpgx", "\u00fcber.txt", "\u00dcBER.txt", "2024-01-01", "\uffff",
                                       "\U0001F600a", "\U0001F600A" })
                QVERIFY(add(folder, QString::fromUtf8(entry), File));
            QVERIFY(add(folder, QStringLiteral("readme.TXT"), Folder));
            QVERIFY(add(folder, QStringLiteral("rEadme.txt"), CDBFileFlag::Trashed));
            QVERIFY(add(QStringLiteral("/fold2/"), QStringLiteral("readme.txt"), File));
        }
        const QString flags = QStringLiteral("%1, %2").arg(File).arg(Folder);
        CDBAPI api;
        CDBQuery folded = api.findFilesByFoldedName(Space, folder, flags, name);
        // The reference search uses the same folder, flags and name and ignores case. The lists
        // are compared in order, so both searches must sort alike.
        const QStringList byLike =
            names(api.findFilesInFolder(Space, folder, flags, false, 0, name, CDBGlobal::MM_Exact, false, 0));
        QCOMPARE(names(folded), byLike);
        QCOMPARE(byLike.size(), found);

        // Asks for the plan of the very statement that was run, with the same values bound at the
        // same positions.
        CDBQuery plan = CDBQuery::create(QStringLiteral("EXPLAIN QUERY PLAN ") + folded.getStatement());
        for (int i = 0; i < folded.boundValues().size(); ++i)
            plan.bindValue(i, folded.boundValue(i));
        QVERIFY(plan.execute());
        QStringList details;
        while (plan.next())
            details.append(plan.getString(QStringLiteral("detail")));
        const bool ranges = details.join('\n').contains(QLatin1String("(SpaceID=? AND Path=? AND Name>? AND Name<?)"));
        // U+FFFF is the one name expected to go without a range, since no UTF-16 unit lies above
        // it to form an upper bound. The comparison below holds when exactly one of the two flags
        // is true, so a range for this name would fail the test too.
        const bool byPattern = name == QStringLiteral("\uffff");
        QVERIFY2(ranges != byPattern, qPrintable(details.join('\n')));
    }

    void findFilesActiveSince()
    {
        CDBAPI api;
        const quint32 x = m_IDs.value(QStringLiteral("/a/x.txt"));
        // x.txt was last active at 500 and z.txt at 50, so the start time of 100 used below keeps
        // only x.txt.
        QVERIFY(dbtest::exec(QStringLiteral("INSERT INTO tbl_history (SpaceID, Origin, Event, Status, LastActiveTime, "
                                            "HistFileID, SpaceName, Subject) VALUES (1, 1, 1, 1, 500, %1, 'S', 's'), "
                                            "(1, 1, 1, 1, 50, %2, 'S', 's')")
                                 .arg(x)
                                 .arg(m_IDs.value(QStringLiteral("/ab/z.txt")))));
        CDBQuery active = api.findFiles(Space, QStringLiteral("/"), QString(), true, true, 0, QString(), 0, true,
                                        QDateTime::fromMSecsSinceEpoch(100, Qt::UTC), 0);
        QVERIFY(active.getStatement().contains(QLatin1String("tbl_history")));
        // The time is bound as milliseconds since the epoch, the same unit as LastActiveTime.
        QCOMPARE(active.boundValue(1).toDouble(), 100.0);
        QCOMPARE(names(active), QStringList{ QStringLiteral("/a/x.txt") });
        // The folder is given as parent and name, here "/a" and "sub" for "/a/sub". The search
        // text differs from Y.txt in case and must still find it.
        CDBQuery below = api.findFilesBelow(Space, CPath(QStringLiteral("/a")), CPath(QStringLiteral("sub")), QString(),
                                            true, 0, QStringLiteral("y.txt"), false, QDateTime());
        QCOMPARE(names(below), QStringList{ QStringLiteral("/a/sub/Y.txt") });
        // "/a/sub/" sorts after "/a/", so in descending order the content of a subfolder comes
        // before the subfolder itself.
        CDBQuery descending = api.findFilesBelowDescending(Space, CPath(QStringLiteral("/")), CPath(QStringLiteral("a")),
                                                           QString(), 0, QString(), QDateTime());
        QCOMPARE(names(descending).first(), QStringLiteral("/a/sub/Y.txt"));
    }

    void scannerReads()
    {
        CDBAPI api;
        // Only folders with a version on disk are listed; "/ab" was added without one and stays
        // out.
        QCOMPARE(names(api.getFoldersForScan(Space, QStringLiteral("/"), true)),
                 (QStringList{ "/a", "/a/sub" }));
        QCOMPARE(names(api.getFoldersForScan(Space, QStringLiteral("/"), false)), QStringList{ "/a" });

        // x.txt has pointed to version 1 since initTestCase(), but the row with that ID is created
        // only here. The file listing joins both tables and would find nothing without it.
        QVERIFY(dbtest::exec(QStringLiteral(
            "INSERT INTO tbl_version (ID, SpaceID, FileID, CreatorID, CreateTime, Flags, GlobalID, Size) VALUES "
            "(1, 1, %1, 1, 0, 0, X'AA', 12)").arg(m_IDs.value(QStringLiteral("/a/x.txt")))));
        CDBQuery scan = api.getFilesForScan(Space, QStringLiteral("/a"), true);
        QVERIFY(scan.next());
        QCOMPARE(scan.getUInt(QStringLiteral("FileID")), m_IDs.value(QStringLiteral("/a/x.txt")));
        QCOMPARE(scan.getUInt(QStringLiteral("VersionID")), 1u);
        QCOMPARE(scan.getLongLong(QStringLiteral("Size")), 12LL);
        // No second row may follow: Y.txt has no version on disk, and "/a/sub" has version 1 as
        // well but is a folder.
        QVERIFY(!scan.next());
    }

    void countFiles()
    {
        CDBAPI api;
        // Counts sub, x.txt and sub/Y.txt; the folder "/a" itself is not included.
        QCOMPARE(api.countFiles(Space, CPath(QStringLiteral("/")), CPath(QStringLiteral("a")), QString()), 3);
        QCOMPARE(api.countFiles(Space, CPath(QStringLiteral("/a")), CPath(QStringLiteral("sub")), CDBFileFlag().getSqlList(7)), 1);
        QCOMPARE(api.countFiles(Space, CPath(QStringLiteral("/")), CPath(QStringLiteral("ab")), QString(), QStringLiteral("z")), 1);
        QCOMPARE(api.countFiles(Space, CPath(QStringLiteral("/")), CPath(QStringLiteral("empty")), QString()), 0);
        // Makes the next statement fail. countFiles() then returns -1, which a caller can tell
        // from the 0 of an empty folder. The countdown has to go back to 0, or later slots would
        // run with it.
        CDBConnection::current()->setFailureCountdown(1);
        QCOMPARE(api.countFiles(Space, CPath(QStringLiteral("/")), CPath(QStringLiteral("a")), QString()), -1);
        CDBConnection::current()->setFailureCountdown(0);
    }

    void existenceTests()
    {
        CDBAPI api;
        const quint32 z = m_IDs.value(QStringLiteral("/ab/z.txt"));
        // The ResourceID X'5252' equals the GlobalID of the delayed transfer inserted next; this
        // shared value links the upload to z.txt.
        QVERIFY(dbtest::exec(QStringLiteral(
            "INSERT INTO tbl_version (ID, SpaceID, FileID, CreatorID, CreateTime, Flags, GlobalID, ResourceID) VALUES "
            "(50, 1, %1, 1, 0, 0, X'50', X'5252')").arg(z)));
        // A message row of the same id is not a parked blob upload.
        QVERIFY(dbtest::exec(QStringLiteral("INSERT INTO tbl_transferoutdelayed (OriginalID, SpaceID, Type, CreateTime, "
                                            "BlobMD5, GlobalID) VALUES (1, 1, 2, 0, X'', X'5252')")));
        QCOMPARE(api.findFilesWithDelayedUploads(Space, QStringLiteral("/"), QString()).rowCount(), 0);
        // With Type 1 the same row counts as an upload and z.txt is found. The text "Z.T" matches
        // part of its name regardless of case.
        QVERIFY(dbtest::exec(QStringLiteral("UPDATE tbl_transferoutdelayed SET Type = 1")));
        QCOMPARE(api.findFilesWithDelayedUploads(Space, QStringLiteral("/"), QStringLiteral("Z.T")).rowCount(), 1);
        // "/a" must not reach into "/ab/".
        QCOMPARE(api.findFilesWithDelayedUploads(Space, QStringLiteral("/a"), QString()).rowCount(), 0);
        // Version 50 was inserted without a version number, which is what this search looks for.
        QCOMPARE(api.findFilesWithUnnumberedVersions(Space, QStringLiteral("/ab/"), QString()).rowCount(), 1);
        QCOMPARE(api.findFilesWithComments(Space, QStringLiteral("/"), QString()).rowCount(), 0);
        QCOMPARE(api.findFilesWithPublications(Space, QStringLiteral("/"), QString()).rowCount(), 0);
    }

    // The search below a folder reads an index range, and that range holds
    // exactly the rows of the prefix: neighbours just outside either bound
    // stay out, characters above "/" and surrogates stay in.
    void recursiveSearchUsesTheIndexRange()
    {
        // The slash has code 47. "/a./" with 46 sorts just below the paths under "/a/" and "/a0/"
        // with 48 just above them, so a bound set one step too wide lets one of them in.
        QVERIFY(add(QStringLiteral("/a0/"), QStringLiteral("bound.txt"), File));
        QVERIFY(add(QStringLiteral("/a./"), QStringLiteral("dot.txt"), File));
        // Differs from "/a/" only in case and must stay out, as paths are compared with case.
        QVERIFY(add(QStringLiteral("/A/"), QStringLiteral("upper.txt"), File));
        QVERIFY(add(QStringLiteral("/a/\u00e9/"), QStringLiteral("accent.txt"), File));
        QVERIFY(add(QStringLiteral("/a/\U0001F600/"), QStringLiteral("emoji.txt"), File));
        CDBAPI api;
        CDBQuery below = api.findFiles(Space, QStringLiteral("/a"), QString(), true, true, 0, QString(), 0, true,
                                       QDateTime(), 0);
        QCOMPARE(names(below), (QStringList{ "/a/sub", "/a/x.txt", "/a/sub/Y.txt", "/a/\u00e9/accent.txt",
                                             "/a/\U0001F600/emoji.txt" }));
        // The accent and emoji files raise the count below "/a" from the 3 seen in countFiles() to
        // 5.
        QCOMPARE(api.countFiles(Space, CPath(QStringLiteral("/")), CPath(QStringLiteral("a")), QString()), 5);
        // bound.txt has no version on disk yet, so the scanner's listing of its folder is empty.
        QCOMPARE(api.getFilesForScan(Space, QStringLiteral("/a0"), true).rowCount(), 0);

        CDBQuery plan = CDBQuery::create(QStringLiteral("EXPLAIN QUERY PLAN ") + below.getStatement());
        const QVariantList values = below.boundValues().values();
        for (int i = 0; i < values.size(); ++i)
            plan.bindValue(i, values.at(i));
        QVERIFY(plan.execute());
        QStringList details;
        while (plan.next())
            details.append(plan.getString(QStringLiteral("detail")));
        // SQLite prints > for >= too, so this text does not mean that the lower bound is excluded:
        // rows whose path is exactly "/a/" are expected above.
        QVERIFY2(details.join('\n').contains(QLatin1String("(SpaceID=? AND Path>? AND Path<?)")),
                 qPrintable(details.join('\n')));
    }

    // The scanner streams its listings with its own columns: the same rows,
    // in the same order and with the same values, as the queries of the
    // scan, for folders whose names hold the wildcards of GLOB and LIKE too.
    void scannerStreamsTheRowsOfItsQueries_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<bool>("recursive");
        // "/none" does not exist; there both ways of reading must agree on an empty listing.
        for (const char *folder : { "/", "/a", "/ab", "/a*", "/[a]", "/a_%^", "/a0", "/a/sub", "/none" }) {
            // The folder is an argument of the format and not the format itself, so the percent
            // sign in "/a_%^" stays a plain character.
            QTest::addRow("%s below", folder) << QString::fromUtf8(folder) << true;
            QTest::addRow("%s itself", folder) << QString::fromUtf8(folder) << false;
        }
    }

    void scannerStreamsTheRowsOfItsQueries()
    {
        QFETCH(QString, folder);
        QFETCH(bool, recursive);
        // A static local survives from one data row to the next, so the versions are written once
        // for all 18 runs.
        static bool versioned = false;
        if (!versioned) {
            // Every file gets a current version on disk with values of its own.
            int id = 100;
            // QHash has no fixed order, so the number a file gets may differ between runs. That is
            // harmless because two listings are compared with each other and not with fixed
            // values.
            for (auto it = m_IDs.cbegin(); it != m_IDs.cend(); ++it) {
                // The test for the ending respects case, so the folder readme.TXT gets no version
                // here, nor do files with other endings.
                if (it.key().endsWith(QLatin1String(".txt"))) {
                    ++id;
                    // The values derive from the number, so mixed-up rows or columns show. For 101
                    // the size is 303, the create time 707.25 and the fingerprint X'0A0065'. The
                    // quarter reveals a lost fraction, and the padding to four hex digits keeps
                    // the digit count even, as a blob literal requires.
                    QVERIFY(dbtest::exec(QStringLiteral("INSERT OR REPLACE INTO tbl_version (ID, SpaceID, FileID, "
                                                        "CreatorID, CreateTime, Flags, GlobalID, Size, Fingerprint) "
                                                        "VALUES (%1, 1, %2, 1, %3.25, 0, 'G%1', %4, X'0A%5')")
                                             .arg(id)
                                             .arg(it.value())
                                             .arg(id * 7)
                                             .arg(id * 3)
                                             .arg(id, 4, 16, QLatin1Char('0'))));
                    // Links the file to the version just written. For 101 the FSID becomes 1111
                    // and the attributes 101 % 4 = 1.
                    QVERIFY(dbtest::exec(QStringLiteral("UPDATE tbl_file SET CurrentVersionIDInFS = %1, FSID = %2, "
                                                        "Attributes = %3, Permissions = 420 WHERE ID = %4")
                                             .arg(id)
                                             .arg(id * 11)
                                             .arg(id % 4)
                                             .arg(it.value())));
                }
            }
            versioned = true;
        }
        // Each column read as the scanner reads it: text, integer, real or bytes.
        enum Kind { Text, Int, Real, Bytes };
        using Columns = QVector<QPair<QString, Kind>>;
        // Finds the columns by name, so this side does not depend on their order in the statement.
        const auto queried = [](CDBQuery query, const Columns &columns) {
            QStringList rows;
            while (query.next()) {
                QStringList values;
                for (const auto &column : columns) {
                    switch (column.second) {
                    case Text: values.append(query.getString(column.first)); break;
                    case Int: values.append(QString::number(query.getLongLong(column.first))); break;
                    case Real: values.append(QString::number(query.getDouble(column.first), 'f', 3)); break;
                    case Bytes: values.append(QString::fromLatin1(query.getByteArray(column.first).toHex())); break;
                    }
                }
                rows.append(values.join('|'));
            }
            return rows;
        };
        // Reads by position: entry i of the list must describe column i of the streamed statement.
        // The stream comes by reference because the caller asks it for its error afterwards.
        const auto streamed = [](CDBRowStream &stream, const Columns &columns) {
            QStringList rows;
            while (stream.next()) {
                QStringList values;
                for (int i = 0; i < columns.size(); ++i) {
                    switch (columns.at(i).second) {
                    case Text: values.append(stream.getString(i)); break;
                    case Int: values.append(QString::number(stream.getLongLong(i))); break;
                    case Real: values.append(QString::number(stream.getDouble(i), 'f', 3)); break;
                    case Bytes: values.append(QString::fromLatin1(stream.getByteArray(i).toHex())); break;
                    }
                }
                rows.append(values.join('|'));
            }
            return rows;
        };
        const Columns fileColumns { { "Path", Text }, { "Name", Text }, { "FSID", Int }, { "Size", Int },
                                    { "Attributes", Int }, { "Permissions", Int }, { "Fingerprint", Bytes },
                                    { "FileCreateTime", Real }, { "VersionCreateTime", Real } };
        const Columns folderColumns { { "Path", Text }, { "Name", Text }, { "FSID", Int }, { "Attributes", Int },
                                      { "Permissions", Int }, { "CreateTime", Real } };
        CDBAPI api;
        CDBRowStream files;
        QVERIFY(api.streamFilesForScan(files, Space, folder, recursive));
        const QStringList fileRows = streamed(files, fileColumns);
        // next() returns false at the end and after a failure alike, so only the absence of an
        // error proves the listing complete.
        QVERIFY(!files.lastError().isValid());
        QCOMPARE(fileRows, queried(api.getFilesForScan(Space, folder, recursive), fileColumns));
        CDBRowStream folders;
        QVERIFY(api.streamFoldersForScan(folders, Space, folder, recursive));
        QCOMPARE(streamed(folders, folderColumns), queried(api.getFoldersForScan(Space, folder, recursive), folderColumns));
        // Two empty listings would be equal as well; this makes sure that at least one run
        // compares actual rows.
        if (folder == QLatin1String("/") && recursive)
            QVERIFY(fileRows.size() >= 7); // every file of the fixture
    }

    // A streamed listing that did not run, or broke off, says so.
    void scannerStreamFailures()
    {
        CDBAPI api;
        CDBConnection *connection = CDBConnection::current();
        // The text occurs in the statement of the file listing and selects it for the failure.
        connection->faultInjection().failExecution(QStringLiteral("FROM tbl_file f, tbl_version v"));
        CDBRowStream stream;
        QVERIFY(!api.streamFilesForScan(stream, Space, QStringLiteral("/"), true));
        QVERIFY(stream.lastError().isValid());
        QVERIFY(!stream.next());

        // Now the listing starts and the second fetch fails: one row arrives, then next() returns
        // false with an error set and stays false. The first row exists only because earlier slots
        // gave files a version on disk.
        connection->faultInjection().failRowFetch(QStringLiteral("FROM tbl_file f, tbl_version v"), 2);
        QVERIFY(api.streamFilesForScan(stream, Space, QStringLiteral("/"), true));
        QVERIFY(stream.next());
        QVERIFY(!stream.next());
        QVERIFY(stream.lastError().isValid());
        QVERIFY(!stream.next());
        connection->faultInjection().clear();

        // The database lock is given back: a write goes through afterwards.
        QVERIFY(api.streamFilesForScan(stream, Space, QStringLiteral("/"), true));
        QVERIFY(stream.next());
        // Only one row has been read, so the listing has not come to its end by itself; finish()
        // closes it before the insert.
        stream.finish();
        QVERIFY(add(QStringLiteral("/"), QStringLiteral("after.txt"), File));
    }
};

// The class with Q_OBJECT stands in a .cpp file, so the moc output has to be included after it.
ZQ_TEST_MAIN(CDBAPIFilesTest)
#include "CDBAPIFilesTest.moc"
