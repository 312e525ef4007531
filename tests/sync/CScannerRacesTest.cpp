#include <QtTest>

#include "CScannerFixture.h"

using namespace ScannerTest;

// Folders renamed, replaced or changed while a scan lists and walks them:
// the scan never takes what it could not see for deleted, it ends as stale
// (Rescan) where its view of the folder no longer holds, and the scan after
// it finds every entry where it went.

class CScannerRacesTest : public QObject, public CScannerFixture
{
    Q_OBJECT

private slots:
    void init() { QVERIFY(setUp()); }
    void cleanup() { tearDown(); }

    // Folders renamed while a full scan walks the tree: once the walk has
    // listed the root and entered its first folder, a second thread renames
    // every other folder, and puts something else in its place at once when
    // the row says so (log rotation makes an empty folder). The scan never
    // takes their files for deleted ones (it stores nothing and asks for a
    // rescan, or it saw the tree before the renames); the scan after the
    // renames finds every file where it went.
    void foldersRenamedWhileTheScanWalks_data()
    {
        QTest::addColumn<QString>("replacement");
        QTest::newRow("renamed away") << QString();
        QTest::newRow("replaced by an empty folder") << QStringLiteral("folder");
        QTest::newRow("replaced by a link") << QStringLiteral("link");
        QTest::newRow("replaced by a file") << QStringLiteral("file");
    }

    void foldersRenamedWhileTheScanWalks()
    {
        QFETCH(QString, replacement);
        const int folders = 12;
        const int files = 250;
        const auto folderName = [](const char *prefix, int i) { return QStringLiteral("/%1%2").arg(prefix).arg(i, 2, 10, QLatin1Char('0')); };
        for (int i = 0; i < folders; ++i) {
            for (int f = 0; f < files; ++f)
                QVERIFY(write(QStringLiteral("%1/f%2.txt").arg(folderName("d", i)).arg(f), QByteArray::number(i * 1000 + f)));
        }
        QVERIFY(recordAll());
        const auto fileDeletions = [this] {
            QStringList found;
            for (const CEvent &event : m_Store.all()) {
                if (event.getEventType() == Deleted && !event.getBool(CEvent::AK_FS_IsDirectory))
                    found << event.getString(CEvent::AK_FS_FilePath) + event.getString(CEvent::AK_FS_FileName);
            }
            return found;
        };
        const auto replace = [this, &replacement](const QString &folder, const QString &renamed) {
            if (replacement == QLatin1String("folder"))
                return QDir().mkdir(diskPath(folder));
            if (replacement == QLatin1String("link"))
                return QFile::link(diskPath(renamed), diskPath(folder));
            if (replacement == QLatin1String("file"))
                return write(folder, "in its place");
            return true;
        };
        const auto unreplace = [this, &replacement](const QString &folder) {
            if (replacement == QLatin1String("folder"))
                return QDir().rmdir(diskPath(folder));
            if (!replacement.isEmpty())
                return QFile::remove(diskPath(folder));
            return true;
        };
        bool raced = false;
        for (int round = 0; round < 3 && !raced; ++round) {
            const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
            QVERIFY(watch >= 0);
            QVERIFY(::inotify_add_watch(watch, QFile::encodeName(root()).constData(), IN_OPEN) >= 0);
            QString entered;
            bool replaced = true;
            QScopedPointer<QThread> renamer(QThread::create([&] {
                alignas(struct inotify_event) char buffer[4096];
                struct pollfd ready { watch, POLLIN, 0 };
                while (entered.isEmpty() && ::poll(&ready, 1, 30000) > 0) {
                    const ssize_t length = ::read(watch, buffer, sizeof buffer);
                    for (ssize_t at = 0; at < length;) {
                        const auto *event = reinterpret_cast<const struct inotify_event *>(buffer + at);
                        if (event->len > 0 && (event->mask & IN_ISDIR))
                            entered = QLatin1Char('/') + QString::fromUtf8(event->name);
                        at += ssize_t(sizeof(struct inotify_event) + event->len);
                    }
                }
                for (int i = 0; i < folders; ++i) {
                    if (folderName("d", i) != entered) {
                        rename(folderName("d", i), folderName("e", i));
                        replaced = replace(folderName("d", i), folderName("e", i)) && replaced;
                    }
                }
            }));
            renamer->start();
            CScanner racing(nullptr, m_Space.data(), &m_Store);
            const bool done = racing.process(nullptr);
            QVERIFY(renamer->wait(60000));
            ::close(watch);
            QVERIFY(replaced);
            QVERIFY2(fileDeletions().isEmpty(), qPrintable(fileDeletions().mid(0, 5).join(' ')));
            QVERIFY2(done || racing.getStatus() == CScanner::Rescan, qPrintable(CScanner::statusText(racing.getStatus())));
            raced = !done;
            if (done)
                QCOMPARE(m_Store.m_Groups.size(), 0);
            else
                QVERIFY(m_Store.m_Groups.isEmpty());

            CScanner after(nullptr, m_Space.data(), &m_Store);
            QVERIFY(after.process(nullptr));
            QVERIFY2(fileDeletions().isEmpty(), qPrintable(fileDeletions().mid(0, 5).join(' ')));
            if (replacement.isEmpty() || replacement == QLatin1String("link")) {
                QCOMPARE(m_Store.all().size(), folders - 1);
                for (const QString &text : m_Store.texts())
                    QVERIFY2(text.startsWith(QString::number(Moved)), qPrintable(text));
            }
            for (int i = 0; i < folders; ++i) {
                if (folderName("d", i) != entered) {
                    QVERIFY(unreplace(folderName("d", i)));
                    QVERIFY(rename(folderName("e", i), folderName("d", i)));
                }
            }
        }
        if (!raced)
            qInfo("the walk ended before the renames each time");
    }

    // A folder renamed away and replaced as the walk enters its first folder,
    // while the listing of a large root (read in several parts) is read. The
    // folder is the last one the listing names, and its new name one the
    // listing has passed already (a removed file's: where the file system
    // orders entries by a hash of their names, the same place): listed
    // under neither name, its files looked deleted. The scan is stale
    // whatever the watcher says and stores nothing; the next one finds the
    // files where they went.
    void folderReplacedWhileALargeListingIsRead()
    {
        for (int i = 0; i < 3000; ++i)
            QVERIFY(write(QStringLiteral("/f%1.txt").arg(i, 4, 10, QLatin1Char('0'))));
        for (int i = 0; i < 10; ++i) {
            for (int f = 0; f < 25; ++f)
                QVERIFY(write(QStringLiteral("/d%1/g%2.txt").arg(i).arg(f), QByteArray::number(i * 100 + f)));
        }
        QString passedName;
        QString lastFolder;
        CPlatformDirWalker order(root(), false);
        while (order.next() == CPlatformDirWalker::Entry) {
            const QString name = QFile::decodeName(order.name());
            if (order.isFolder())
                lastFolder = QLatin1Char('/') + name;
            else if (passedName.isEmpty() && lastFolder.isEmpty())
                passedName = QLatin1Char('/') + name;
        }
        if (passedName.isEmpty())
            QSKIP("the listing names a folder first");
        QVERIFY(QFile::remove(diskPath(passedName)));
        QVERIFY(recordAll());
        QString entered;
        bool replaced = false;
        CPlatformDirWalker::setTestFolderEnteredHook([&](const QByteArray &relative) {
            if (!entered.isEmpty() || relative.isEmpty())
                return;
            entered = QLatin1Char('/') + QFile::decodeName(relative);
            replaced = rename(lastFolder, passedName) && QDir().mkdir(diskPath(lastFolder));
        });
        const auto unhook = qScopeGuard([] { CPlatformDirWalker::setTestFolderEnteredHook({}); });
        CScanner racing(nullptr, m_Space.data(), &m_Store);
        const bool done = racing.process(nullptr);
        CPlatformDirWalker::setTestFolderEnteredHook({});
        QVERIFY(entered != lastFolder && replaced);
        QVERIFY2(!done && racing.getStatus() == CScanner::Rescan,
                 qPrintable(m_Store.texts().mid(0, 3).join(' ') + QLatin1Char(' ') + CScanner::statusText(racing.getStatus())));
        QVERIFY(m_Store.m_Groups.isEmpty());

        CScanner after(nullptr, m_Space.data(), &m_Store);
        QVERIFY(after.process(nullptr));
        int filesMoved = 0;
        for (const CEvent &event : m_Store.all()) {
            QVERIFY2(event.getEventType() != Deleted, qPrintable(event.getString(CEvent::AK_FS_FileName)));
            filesMoved += event.getEventType() == Moved && !event.getBool(CEvent::AK_FS_IsDirectory) ? 1 : 0;
        }
        QVERIFY(filesMoved == 0 || filesMoved == 25);
    }

    // The same for the listing of a single reported folder: a file renamed
    // while it is read makes the changed-path scan stale.
    void reportedFolderChangedWhileItIsListed()
    {
        for (int i = 0; i < 3000; ++i)
            QVERIFY(write(QStringLiteral("/docs/f%1.txt").arg(i, 4, 10, QLatin1Char('0'))));
        QVERIFY(recordAll());
        bool renamed = false;
        CPlatformDirWalker::setTestFolderEnteredHook([&](const QByteArray &relative) {
            if (relative.isEmpty() && !renamed)
                renamed = rename("/docs/f2999.txt", "/docs/a.txt");
        });
        const auto unhook = qScopeGuard([] { CPlatformDirWalker::setTestFolderEnteredHook({}); });
        CScanner racing(nullptr, m_Space.data(), &m_Store);
        QVERIFY(!racing.process(QList<CPath> { CPath("/docs") }, nullptr));
        QVERIFY(renamed);
        QCOMPARE(racing.getStatus(), CScanner::Rescan);
        QVERIFY(m_Store.m_Groups.isEmpty());
        CPlatformDirWalker::setTestFolderEnteredHook({});
        CScanner after(nullptr, m_Space.data(), &m_Store);
        QVERIFY(after.process(QList<CPath> { CPath("/docs") }, nullptr));
        QCOMPARE(m_Store.texts(), QStringList { QStringLiteral("%1 /docs/f2999.txt -> /docs/a.txt").arg(Moved) });
    }

    // A reported folder that became a file or a link before the scan came
    // (a race the watcher cannot close) is gone as a folder: the listing of
    // its parent shows what took its name, and nothing is an error. Changed
    // after its parent's listing showed it, it makes the scan stale.
    void reportedFolderNowAFile_data()
    {
        QTest::addColumn<QStringList>("reported");
        QTest::addColumn<bool>("link");
        QTest::addColumn<bool>("whileScanned");
        QTest::newRow("alone") << QStringList { "/d/x" } << false << false;
        QTest::newRow("after its parent") << QStringList { "/d", "/d/x" } << false << false;
        QTest::newRow("before its parent") << QStringList { "/d/x", "/d" } << false << false;
        QTest::newRow("a link") << QStringList { "/d/x" } << true << false;
        QTest::newRow("after its parent's listing") << QStringList { "/d", "/e" } << false << true;
    }

    void reportedFolderNowAFile()
    {
        QFETCH(QStringList, reported);
        QFETCH(bool, link);
        QFETCH(bool, whileScanned);
        QVERIFY(write("/d/x/in.txt"));
        QVERIFY(write("/e/in.txt"));
        QVERIFY(recordAll());
        const auto replace = [&] {
            return QDir(diskPath("/d/x")).removeRecursively()
                && (link ? QFile::link(diskPath("/d"), diskPath("/d/x")) : write("/d/x", "a file now"));
        };
        QList<CPath> paths;
        for (const QString &path : reported)
            paths << CPath(path);
        if (whileScanned) {
            // Replaced as the second reported folder is entered.
            int entered = 0;
            bool replaced = false;
            CPlatformDirWalker::setTestFolderEnteredHook([&](const QByteArray &relative) {
                if (relative.isEmpty() && ++entered == 2)
                    replaced = replace();
            });
            const auto unhook = qScopeGuard([] { CPlatformDirWalker::setTestFolderEnteredHook({}); });
            CScanner racing(nullptr, m_Space.data(), &m_Store);
            QVERIFY(!racing.process(paths, nullptr));
            QVERIFY(replaced);
            QCOMPARE(racing.getStatus(), CScanner::Rescan);
        } else {
            QVERIFY(replace());
        }
        CScanner scanner(nullptr, m_Space.data(), &m_Store);
        QVERIFY(scanner.process(paths, nullptr));
        QStringList expected { QStringLiteral("%1 /d/x").arg(Deleted), QStringLiteral("%1 /d/x/in.txt").arg(Deleted) };
        if (!link)
            expected << QStringLiteral("%1 /d/x").arg(Created);
        QStringList stored = m_Store.texts();
        stored.sort();
        expected.sort();
        QVERIFY2(stored == expected, qPrintable(stored.join(" | ")));
        QVERIFY(!m_Database.log().contains("[Critical]"));
        QVERIFY(m_Space->getRequestedScanJob().isNone());
    }
};

ZQ_TEST_MAIN(CScannerRacesTest)
#include "CScannerRacesTest.moc"
