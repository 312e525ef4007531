#include <QCryptographicHash>
#include <QDirIterator>
#include <QProcess>
#include <QScopeGuard>
#include <QtTest>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

#include "CFileHolder.h"
#include "CArchiverTestFixture.h"
#include "sync/CArchiver.h"

namespace {

// The descriptors this process holds on entries below the folder (the
// folder's own not counted).
int descriptorsBelow(const QString &path)
{
    const QString folder = QFileInfo(path).canonicalFilePath();
    int count = 0;
    QDirIterator it(QStringLiteral("/proc/self/fd"), QDir::System | QDir::Files | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        it.next();
        if (it.fileInfo().symLinkTarget().startsWith(folder + QLatin1Char('/')))
            ++count;
    }
    return count;
}

} // namespace

// Within an archiver batch the Space root's descriptor is opened once per
// event, and the exclusive-lock probe's descriptor of a file is the one its
// import reads through. What the archiver decides must be what it decides
// event by event: every case runs outside a batch and within one.
class CArchiverBatchOpensTest : public QObject, public CArchiverTestFixture
{
    Q_OBJECT

    CFSDBOperations::Status processIn(bool batch, CEvent &event)
    {
        CArchiver archiver(space(), m_Task.data());
        if (batch)
            archiver.beginBatch();
        archiver.process(event);
        // Nothing of the file stays open past its event.
        m_OpenAfterEvent = descriptorsBelow(m_Fixture.m_Root.toString());
        if (batch)
            archiver.endBatch(true);
        return archiver.getStatus();
    }

    static void addBatchRows(const std::function<void(const QString &)> &rows)
    {
        rows(QStringLiteral(" (one event)"));
        rows(QStringLiteral(" (in a batch)"));
    }

    int m_OpenAfterEvent = 0;

private slots:
    void init() { QVERIFY(setUp()); }
    void cleanup() { tearDown(); }

    // Files in several folders, one after another, all stored with their
    // content, then one of them seen modified with its content unchanged
    // (nothing imported): no descriptor of a file is left open after its
    // event.
    void filesOfSeveralFoldersAreStored_data()
    {
        QTest::addColumn<bool>("batch");
        QTest::newRow("one event each") << false;
        QTest::newRow("in a batch") << true;
    }

    void filesOfSeveralFoldersAreStored()
    {
        QFETCH(bool, batch);
        const QStringList files { QStringLiteral("a.txt"), QStringLiteral("f/b.txt"), QStringLiteral("f/g/c.txt"),
                                  QStringLiteral("f/d.txt") };
        for (const QString &file : files)
            QVERIFY(write(file, file.toUtf8()));
        CArchiver archiver(space(), m_Task.data());
        if (batch)
            archiver.beginBatch();
        for (const QString &file : files) {
            CEvent event = fsEvent(CEvent::ET_FS_FileCreated, file);
            QVERIFY(archiver.process(event));
            QCOMPARE(archiver.getStatus(), CFSDBOperations::Success);
            QCOMPARE(descriptorsBelow(m_Fixture.m_Root.toString()), 0);
        }
        CEvent unchanged = fsEvent(CEvent::ET_FS_FileModified, files.first());
        archiver.process(unchanged);
        QCOMPARE(descriptorsBelow(m_Fixture.m_Root.toString()), 0);
        if (batch)
            archiver.endBatch(true);
        for (const QString &file : files) {
            const CDBVersion version = CDBVersion::getByID(row(file).getCurrentVersionIDInFS());
            QCOMPARE(version.getFingerprint(), QCryptographicHash::hash(file.toUtf8(), QCryptographicHash::Md5));
        }
        QCOMPARE(versionCount(), files.size());
    }

    // A file changed or replaced between the lock probe and the import
    // waits with its new size and time in the event, whose retry stores it.
    void fileChangedAfterTheProbeWaits_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("batch");
        addBatchRows([](const QString &how) {
            const bool batch = how.contains(QLatin1String("batch"));
            QTest::newRow(qPrintable(QStringLiteral("written on") + how)) << "append" << batch;
            QTest::newRow(qPrintable(QStringLiteral("same size, later time") + how)) << "later" << batch;
            QTest::newRow(qPrintable(QStringLiteral("another file moved in") + how)) << "replace" << batch;
        });
    }

    void fileChangedAfterTheProbeWaits()
    {
        QFETCH(QString, change);
        QFETCH(bool, batch);
        const QString path = pathOf(QStringLiteral("a.txt"));
        QVERIFY(write(QStringLiteral("a.txt"), "as scanned"));
        QVERIFY(write(QStringLiteral("b.txt"), "moved in, longer"));
        CEvent event = fsEvent(CEvent::ET_FS_FileCreated, QStringLiteral("a.txt"));
        QByteArray content = "as scanned";
        bool changed = false;
        CFSDBOperations::setImportOpeningHook([&](const CPath &source) {
            if (changed || source.toString() != path)
                return;
            changed = true;
            if (change == QLatin1String("replace")) {
                QFile::remove(path);
                QFile::rename(pathOf(QStringLiteral("b.txt")), path);
                content = "moved in, longer";
                return;
            }
            content = change == QLatin1String("append") ? content + " and more" : QByteArray("AS SCANNED");
            write(QStringLiteral("a.txt"), content);
            if (change == QLatin1String("later"))
                setModified(path, QDateTime::currentDateTimeUtc().addSecs(5));
        });
        const auto noHook = qScopeGuard([] { CFSDBOperations::setImportOpeningHook(nullptr); });
        QCOMPARE(processIn(batch, event), CFSDBOperations::Delay);
        QVERIFY(changed);
        QCOMPARE(m_OpenAfterEvent, 0);
        QVERIFY(row(QStringLiteral("a.txt")).isNull());
        QCOMPARE(versionCount(), 0);
        QVERIFY(eventsOut().isEmpty());

        QCOMPARE(event.getUInt64(CEvent::AK_FS_FileSize), quint64(content.size()));
        QCOMPARE(processIn(batch, event), CFSDBOperations::Success);
        const CDBVersion version = CDBVersion::getByID(row(QStringLiteral("a.txt")).getCurrentVersionIDInFS());
        QCOMPARE(version.getSize(), qint64(content.size()));
        QCOMPARE(version.getFingerprint(), QCryptographicHash::hash(content, QCryptographicHash::Md5));
    }

    // Another process holding the file open, or open for writing, keeps the
    // event waiting: the probe refuses it, and a forced event (no probe)
    // is refused by the import while a writer has the file open.
    void fileOpenElsewhereWaits_data()
    {
        QTest::addColumn<bool>("writer");
        QTest::addColumn<bool>("batch");
        addBatchRows([](const QString &how) {
            const bool batch = how.contains(QLatin1String("batch"));
            QTest::newRow(qPrintable(QStringLiteral("held open for reading") + how)) << false << batch;
            QTest::newRow(qPrintable(QStringLiteral("open for writing") + how)) << true << batch;
        });
    }

    void fileOpenElsewhereWaits()
    {
        QFETCH(bool, writer);
        QFETCH(bool, batch);
        QVERIFY(write(QStringLiteral("a.txt"), "busy"));
        QFile writing(pathOf(QStringLiteral("a.txt")));
        QScopedPointer<CFileHolder> holder;
        if (writer) {
            QVERIFY(writing.open(QIODevice::Append));
        } else {
            holder.reset(new CFileHolder(pathOf(QStringLiteral("a.txt"))));
            QVERIFY(holder->m_Started);
        }
        CEvent event = fsEvent(CEvent::ET_FS_FileCreated, QStringLiteral("a.txt"));
        QCOMPARE(processIn(batch, event), CFSDBOperations::Delay);
        event.setBool(CEvent::AK_FS_Force, true);
        QCOMPARE(processIn(batch, event), writer ? CFSDBOperations::Delay : CFSDBOperations::Success);
        QCOMPARE(eventsOut().size(), writer ? 0 : 1);
        QCOMPARE(versionCount(), writer ? 0 : 1);
    }

    // Something that is no regular file in the file's place (or a link in
    // a folder's) is skipped without waiting on it.
    void entrySwappedInIsSkipped_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("batch");
        addBatchRows([](const QString &how) {
            const bool batch = how.contains(QLatin1String("batch"));
            QTest::newRow(qPrintable(QStringLiteral("FIFO") + how)) << "fifo" << batch;
            QTest::newRow(qPrintable(QStringLiteral("link") + how)) << "link" << batch;
            QTest::newRow(qPrintable(QStringLiteral("link for a folder of its path") + how)) << "folder link" << batch;
        });
    }

    void entrySwappedInIsSkipped()
    {
        QFETCH(QString, kind);
        QFETCH(bool, batch);
        const QString entry = kind == QLatin1String("folder link") ? QStringLiteral("sub/a.txt") : QStringLiteral("a.txt");
        const QString path = pathOf(entry);
        QVERIFY(write(entry, "scanned content"));
        QVERIFY(write(QStringLiteral("other.txt"), "other"));
        CEvent event = fsEvent(CEvent::ET_FS_FileCreated, entry);
        QVERIFY(QFile::remove(path));
        if (kind == QLatin1String("folder link")) {
            const QString outside = m_Fixture.m_Folder->path() + QStringLiteral("/outside");
            QVERIFY(QDir().mkpath(outside));
            QFile secret(outside + QStringLiteral("/a.txt"));
            QVERIFY(secret.open(QIODevice::WriteOnly) && secret.write("secret contents") == 15);
            secret.close();
            QVERIFY(QDir(pathOf(QStringLiteral("sub"))).removeRecursively());
            QVERIFY(QFile::link(outside, pathOf(QStringLiteral("sub"))));
        } else if (kind == QLatin1String("fifo")) {
            QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
        } else {
            QVERIFY(QFile::link(pathOf(QStringLiteral("other.txt")), path));
        }
        CFSDBOperations::Status status = processIn(batch, event);
        if (status == CFSDBOperations::Delay)
            status = processIn(batch, event);
        QCOMPARE(status, CFSDBOperations::Skip);
        QVERIFY(eventsOut().isEmpty());
        QCOMPARE(versionCount(), 0);
    }
};

QTEST_GUILESS_MAIN(CArchiverBatchOpensTest)
#include "CArchiverBatchOpensTest.moc"
