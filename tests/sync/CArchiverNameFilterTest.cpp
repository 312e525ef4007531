/*
 * Runs small scripts of file steps through CArchiver against real files and database rows, and
 * compares the outcomes as text. The data rows hold steps such as "new a.txt"; run() interprets
 * them, feeds the resulting events to one archiver and returns a line per step, followed by the
 * folder's rows and outgoing events with the folder prefix cut off. Two further slots call
 * CFolderNameFilter directly. The helpers rely on the fixture and the idle task that init() sets
 * up before each data row.
 */
#include <QDir>
#include <QFileInfo>
#include <QThread>
#include <QtTest>

#include "../support/CTestEnvironment.h"
#include "CSyncTestFixture.h"
#include "db/CDBAPI.h"
#include "db/CDBQuery.h"
#include "db/CDBTransactionGuard.h"
#include "sync/CArchiver.h"
#include "sync/CFolderNameFilter.h"

namespace {

const QString EventOut = QStringLiteral("tbl_eventout");

} // namespace

// The archiver answers a created file's name group from a filter of the
// folder's folded names where its run brings many files into the folder.
// Each scenario runs twice in one Space: in folder "p" by an archiver that
// planned its files (the filter), in folder "q" by one that did not (every
// group read from the table); both must leave the same rows, statuses and
// outgoing events.
class CArchiverNameFilterTest : public QObject
{
    Q_OBJECT

    CSyncTestFixture m_Fixture;
    // Built from the fixture's space ID, so it is created after the fixture and dropped before it.
    // Archivers get the raw pointer and live only inside run().
    QScopedPointer<CIdleSpaceTask> m_Task;

    CSpace *space() { return m_Fixture.m_Space.data(); }
    QString pathOf(const QString &relative) const { return m_Fixture.pathOf(relative); }
    static QPair<QString, QString> split(const QString &relative) { return CSyncTestFixture::splitPath(relative); }

    CEvent fsEvent(CEvent::EventType type, const QString &relative, bool isDirectory = false)
    {
        return m_Fixture.fsEvent(type, relative, isDirectory);
    }

    // The content is the relative path itself, so files at different paths differ: "p/a.txt" holds
    // those seven bytes.
    bool write(const QString &relative)
    {
        QDir().mkpath(QFileInfo(pathOf(relative)).path());
        return m_Fixture.writeFile(relative, relative.toUtf8());
    }

    // QFile::rename() does not overwrite, so an existing target makes the step fail.
    bool renameOnDisk(const QString &from, const QString &to)
    {
        QDir().mkpath(QFileInfo(pathOf(to)).path());
        return QFile::rename(pathOf(from), pathOf(to));
    }

    // Gives 0 unless exactly one row matches; no row and several rows both count as a failure for
    // the caller.
    quint32 rowID(const QString &relative)
    {
        const QPair<QString, QString> place = split(relative);
        const QList<CDBFile> rows = CDBFile::listByPathAndName(m_Fixture.m_SpaceID, place.first, place.second, 8);
        return rows.size() == 1 ? rows.first().getID() : 0;
    }

    // Runs the steps in the folder; what happened, one line per step.
    QStringList run(const QString &folder, const QStringList &steps, bool planned, quint64 *spared)
    {
        // Steps leave the folder out, so one list serves both runs: "a.txt" becomes "p/a.txt" or
        // "q/a.txt".
        const auto at = [&folder](const QString &relative) -> QString { return folder + QLatin1Char('/') + relative; };
        QStringList log;
        // One archiver handles all batches of the scenario, so whatever it keeps from one batch
        // can affect the next.
        CArchiver archiver(space(), m_Task.data());
        // The plan covers the created files and folders of all batches and is handed over before
        // the first step touches the disk. "store" and "move" steps stay out of it, so they reach
        // the archiver unannounced. mid(4) cuts off the verb and its space.
        if (planned) {
            QList<CEvent> plan;
            for (const QString &step : steps) {
                if (step.startsWith(QLatin1String("new ")))
                    plan.append(fsEvent(CEvent::ET_FS_FileCreated, at(step.mid(4))));
                else if (step.startsWith(QLatin1String("dir ")))
                    plan.append(fsEvent(CEvent::ET_FS_FileCreated, at(step.mid(4)), true));
            }
            archiver.planArrivals(plan);
        }
        // Null outside a batch. "commit" dereferences it, so a script needs "begin" first. An
        // early return destroys an open guard before the archiver, which was declared earlier.
        QScopedPointer<CDBTransactionGuard> batch;
        for (const QString &step : steps) {
            const QStringList words = step.split(QLatin1Char(' '));
            const QString &verb = words.first();
            QString result = QStringLiteral("ok");
            CEvent event;
            // Both verbs do the same here; they differ only in that the plan above leaves "store"
            // out.
            if (verb == QLatin1String("store") || verb == QLatin1String("new")) {
                // The disk changes before the event is processed. A setup failure returns the same
                // text for both folders, so the logs would match, but *spared then stays at the
                // caller's 0 and its check for spared reads fails.
                if (!write(at(words.at(1))))
                    return { QStringLiteral("cannot write ") + words.at(1) };
                event = fsEvent(CEvent::ET_FS_FileCreated, at(words.at(1)));
            } else if (verb == QLatin1String("dir")) {
                if (!QDir().mkpath(pathOf(at(words.at(1)))))
                    return { QStringLiteral("cannot make ") + words.at(1) };
                event = fsEvent(CEvent::ET_FS_FileCreated, at(words.at(1)), true);
            } else if (verb == QLatin1String("move")) {
                if (!renameOnDisk(at(words.at(1)), at(words.at(2))))
                    return { QStringLiteral("cannot move ") + words.at(1) };
                event = fsEvent(CEvent::ET_FS_FileMoved, at(words.at(2)));
                const QPair<QString, QString> source = split(at(words.at(1)));
                const QPair<QString, QString> target = split(at(words.at(2)));
                event.setString(CEvent::AK_FS_FilePath, source.first);
                event.setString(CEvent::AK_FS_FileName, source.second);
                event.setString(CEvent::AK_FS_FileNewPath, target.first);
                event.setString(CEvent::AK_FS_FileNewName, target.second);
            } else if (verb == QLatin1String("begin")) {
                batch.reset(new CDBTransactionGuard);
                result = batch->begin() ? result : QStringLiteral("no begin");
                archiver.beginBatch();
            } else if (verb == QLatin1String("commit") || verb == QLatin1String("rollback")) {
                // An uncommitted guard rolls back as it goes.
                const bool committed = verb == QLatin1String("commit") && batch->commit();
                // The guard goes before endBatch(), so the archiver learns the outcome once the
                // transaction is over.
                batch.reset();
                archiver.endBatch(committed);
                result = committed || verb == QLatin1String("rollback") ? result : QStringLiteral("failed");
            } else if (verb == QLatin1String("other") || verb == QLatin1String("same")) {
                // A rename that another writer stored between two batches,
                // on another connection or on this one.
                const quint32 id = rowID(at(words.at(1)));
                // Used both as a path below the folder and as the bare name stored in the row, so
                // these verbs suit only files directly in the folder.
                const QString name = words.at(2);
                if (id == 0 || !renameOnDisk(at(words.at(1)), at(name)))
                    return { QStringLiteral("cannot rename ") + words.at(1) };
                bool renamed = false;
                // Changes the row without any event to the archiver. The result is read right
                // after the call, so runOnThread() has to return only when the function has
                // finished.
                const auto rename = [&] { renamed = CDBAPI().setFileName(id, name); };
                if (verb == QLatin1String("other"))
                    dbtest::runOnThread(rename);
                else
                    rename();
                result = renamed ? result : QStringLiteral("not renamed");
            }
            // Verbs that build no event leave the default one, and the result set above stands.
            if (event.isValid()) {
                archiver.process(event);
                result = CFSDBOperations::statusToString(archiver.getStatus());
            }
            log << step + QStringLiteral(": ") + result;
        }
        *spared = archiver.groupReadsSpared();
        return log + rowsIn(folder) + eventsIn(folder);
    }

    QStringList rowsIn(const QString &folder)
    {
        // substr() compares the prefix exactly, with no wildcards as in LIKE. For "p" the prefix
        // is "/p/", three characters, so a file in "/p/sub/" is listed under "sub/". The sorting
        // keeps insertion order out of the comparison.
        CDBQuery query = CDBQuery::create(
            QStringLiteral("SELECT Path, Name, Flags FROM tbl_file WHERE SpaceID = ? AND substr(Path, 1, ?) = ? "
                           "ORDER BY Path, Name, Flags"));
        const QString prefix = QLatin1Char('/') + folder + QLatin1Char('/');
        query.bindValue(0, m_Fixture.m_SpaceID);
        query.bindValue(1, prefix.size());
        query.bindValue(2, prefix);
        QStringList rows;
        if (!query.execute())
            return { QStringLiteral("rows not read") };
        while (query.next()) {
            rows << QStringLiteral("row %1%2 %3")
                        .arg(query.value(0).toString().mid(prefix.size()), query.value(1).toString())
                        .arg(query.value(2).toUInt());
        }
        return rows;
    }

    QStringList eventsIn(const QString &folder)
    {
        const QString prefix = QLatin1Char('/') + folder + QLatin1Char('/');
        QStringList events;
        // The table holds the events of both runs, hence the prefix check. The order is kept as
        // read, so the runs must also agree on the sequence and number of events.
        for (const CEvent &event : m_Fixture.storedEvents(EventOut)) {
            const QString path = event.getString(CEvent::AK_FilePath);
            if (path.startsWith(prefix)) {
                events << QStringLiteral("event %1 %2%3")
                              .arg(int(event.getEventType()))
                              .arg(path.mid(prefix.size()), event.getString(CEvent::AK_FileName));
            }
        }
        return events;
    }

private slots:
    void init()
    {
        QVERIFY(m_Fixture.init());
        QVERIFY(space()->setLocalUser(1, 1));
        m_Task.reset(new CIdleSpaceTask(m_Fixture.m_SpaceID));
        m_Task->prepare();
        m_Task->start();
    }

    void cleanup()
    {
        m_Task.reset();
        m_Fixture.cleanup();
    }

    void sameOutcomeWithAndWithoutFilter_data()
    {
        // Steps are split at single spaces, so names cannot contain one. Each row needs at least
        // one group read that the filter can spare, or the test fails.
        QTest::addColumn<QStringList>("steps");
        QTest::newRow("clash within a batch")
            << QStringList { "begin", "new a.txt", "new b.txt", "new A.TXT", "commit" };
        QTest::newRow("case variant of a stored name")
            << QStringList { "store Readme.md", "begin", "new x1", "new README.MD", "new x2", "commit" };
        // upper() folds ASCII letters only: Ü and ü stay apart.
        QTest::newRow("non-ASCII letter case")
            << QStringList { "store \u00DCber.txt", "begin", "new \u00FCber.txt", "new \u00FCber.TXT", "new x", "commit" };
        // A.txt and sub/a.txt are in different folders and do not clash; sub/A.TXT does clash with
        // the stored sub/a.txt.
        QTest::newRow("subfolder")
            << QStringList { "store sub/a.txt", "begin", "new A.txt", "new sub/A.TXT", "new sub/b.txt", "new c.txt",
                             "commit" };
        // Q.txt appears after the first batch without an event. Names kept from that batch would
        // lack it, and the clash with q.txt would be missed.
        QTest::newRow("other connection between batches")
            << QStringList { "store z.txt", "begin", "new a.txt", "new b.txt", "commit", "other z.txt Q.txt",
                             "begin", "new q.txt", "new c.txt", "commit" };
        // Same steps, but noticing only the writes of other connections would not be enough here.
        QTest::newRow("this connection between batches")
            << QStringList { "store z.txt", "begin", "new a.txt", "new b.txt", "commit", "same z.txt Q.txt",
                             "begin", "new q.txt", "new c.txt", "commit" };
        // M.TXT enters the folder by a move, not a creation, and must still clash with m.txt.
        QTest::newRow("move into the folder")
            << QStringList { "store o/m.txt", "begin", "new a.txt", "move o/m.txt M.TXT", "new m.txt", "commit" };
        QTest::newRow("rename within the folder")
            << QStringList { "begin", "new a.txt", "new b.txt", "move a.txt K.txt", "new k.txt", "commit" };
        QTest::newRow("folder row made by path forcing")
            << QStringList { "begin", "new a.txt", "new d/e.txt", "new D", "commit" };
        // Folders made by their own events or by path forcing, one file
        // each: only the folders' groups can be spared.
        QTest::newRow("new folders, one file each")
            << QStringList { "begin", "new d1/a.txt", "new d2/a.txt", "new e/f/g.txt", "new e/h/g.txt", "commit" };
        QTest::newRow("folder name clashes")
            << QStringList { "store d", "begin", "new d1/a.txt", "new D1/b.txt", "new D/x.txt", "dir k", "dir K",
                             "new k/a.txt", "dir m", "commit" };
        QTest::newRow("folders across batches")
            << QStringList { "begin", "dir s", "new t/a.txt", "commit", "begin", "new S/b.txt", "new u/c.txt",
                             "commit" };
        // The rollback removes the rows but not the files on disk. In the second batch b.txt comes
        // first and B.txt clashes with it, the reverse of what names left from the first batch
        // would suggest.
        QTest::newRow("rolled-back batch")
            << QStringList { "begin", "new a.txt", "new B.txt", "rollback", "begin", "new b.txt", "new a.txt",
                             "new B.txt", "commit" };
    }

    void sameOutcomeWithAndWithoutFilter()
    {
        QFETCH(QStringList, steps);
        quint64 spared = 0;
        quint64 sparedUnplanned = 0;
        const QStringList filtered = run(QStringLiteral("p"), steps, true, &spared);
        const QStringList read = run(QStringLiteral("q"), steps, false, &sparedUnplanned);
        QCOMPARE(filtered, read);
        // Equal logs alone would also result if the filter were never used; the two counters prove
        // that one run used it and the other did not.
        QVERIFY(spared > 0);
        QCOMPARE(sparedUnplanned, quint64(0));
    }

    // Folded keys: ASCII letters fold, nothing else does; texts the database
    // might store otherwise have no key.
    void foldedKeys()
    {
        quint64 a = 0;
        quint64 b = 0;
        QVERIFY(CFolderNameFilter::foldedKey(QStringLiteral("Read Me.TXT"), &a));
        QVERIFY(CFolderNameFilter::foldedKey(QStringLiteral("rEAD mE.txt"), &b));
        QCOMPARE(a, b);
        QVERIFY(CFolderNameFilter::foldedKey(QStringLiteral("\u00DCber"), &a));
        QVERIFY(CFolderNameFilter::foldedKey(QStringLiteral("\u00FCber"), &b));
        QVERIFY(a != b);
        // No key for a character that QString holds as a surrogate pair, for half of such a pair,
        // or for a NUL.
        QVERIFY(!CFolderNameFilter::foldedKey(QStringLiteral("x\U0001F600"), &a));
        QVERIFY(!CFolderNameFilter::foldedKey(QString(QChar(0xD800)), &a));
        QVERIFY(!CFolderNameFilter::foldedKey(QString(1, QChar(0)), &a));
    }

    // A folder larger than the budget is not loaded, and the bound of all
    // names holds.
    void loadKeepsItsBounds()
    {
        const quint32 spaceID = m_Fixture.m_SpaceID;
        for (const char *name : { "a", "b", "c" })
            QVERIFY(CDBAPI().insertFile(spaceID, 1, 0, 0, QStringLiteral("/f/"), QString::fromLatin1(name), QByteArray(), 0, 4, 0, 0,
                                        nullptr, 0.0, 0.0));
        CFolderNameFilter filter;
        int read = 0;
        // Three names exceed a budget of 2, and the folder stays unloaded rather than partly
        // loaded; a budget of exactly 3 is enough.
        QVERIFY(!filter.load(spaceID, QStringLiteral("/f/"), 2, &read));
        QVERIFY(!filter.isLoaded(QStringLiteral("/f/")));
        QVERIFY(filter.load(spaceID, QStringLiteral("/f/"), 3, &read));
        QCOMPARE(read, 3);
        // True means surely absent. False means a name with the same folding exists, as "B" does
        // through "b", or that the folder is not loaded, as with "/g/".
        QVERIFY(filter.lacks(QStringLiteral("/f/"), QStringLiteral("d")));
        QVERIFY(!filter.lacks(QStringLiteral("/f/"), QStringLiteral("B")));
        QVERIFY(!filter.lacks(QStringLiteral("/g/"), QStringLiteral("d")));
        // An empty folder fits a budget of 0 and adds nothing to the total over all loaded
        // folders.
        QVERIFY(filter.load(spaceID, QStringLiteral("/g/"), 0, &read));
        QCOMPARE(filter.nameCount(), 3);
    }
};

// The .moc include has to follow the class, because a Q_OBJECT class defined in a .cpp file needs
// its generated code in the same unit.
ZQ_TEST_MAIN(CArchiverNameFilterTest)
#include "CArchiverNameFilterTest.moc"
