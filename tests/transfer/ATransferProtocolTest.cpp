/*
 * Checks how ATransferProtocol opens the local files of a transfer, using real files in temporary
 * folders. A non-null result belongs to the caller, so the tests hold it in a unique_ptr. A
 * missing source or an empty path must give null and also leave a failed assertion behind.
 */
#include <QtTest>

#include <memory>

#include "CRecordingLog.h"
#include "CTestEnvironment.h"
#include "fs/CFile.h"
#include "transfer/ATransferProtocol.h"

class ATransferProtocolTest : public QObject
{
    Q_OBJECT

private slots:
    void readingAMissingFileGivesNull()
    {
        QTemporaryDir dir;
        CRecordingLog log;
        log.start();
        CAssertSpy asserts;
        std::unique_ptr<CFile> file(ATransferProtocol::createNewFileForReading(CPath(dir.filePath("missing"))));
        QVERIFY(!file);
        QVERIFY(log.contains(QStringLiteral("Src does not exists")));
        QVERIFY(asserts.contains(QStringLiteral("false")));
    }

    void readingOpensReadOnly()
    {
        QTemporaryDir dir;
        QFile source(dir.filePath("blob"));
        QVERIFY(source.open(QIODevice::WriteOnly));
        source.write("content");
        // Closing flushes the buffered bytes to disk; without it the read below could find an
        // empty file.
        source.close();
        std::unique_ptr<CFile> file(ATransferProtocol::createNewFileForReading(CPath(source.fileName())));
        QVERIFY(file);
        QCOMPARE(file->openMode(), QIODevice::ReadOnly);
        QCOMPARE(file->readAll(), QByteArray("content"));
    }

    void writingCreatesTheFolderAndAppends()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("a/b/blob");
        // Each pass deletes its file object at the end, so the second one reopens a file that
        // already exists: appending gives "onetwo", truncating would leave "two".
        for (const char *part : { "one", "two" }) {
            std::unique_ptr<CFile> file(ATransferProtocol::createNewFileForWriting(CPath(path)));
            QVERIFY(file);
            // Tests the single flag, as QFile adds WriteOnly to Append.
            QVERIFY(file->openMode() & QIODevice::Append);
            file->write(part);
        }
        QFile written(path);
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(written.readAll(), QByteArray("onetwo"));
    }

    void emptyPathsGiveNull()
    {
        CAssertSpy asserts;
        QVERIFY(!ATransferProtocol::createNewFileForReading(CPath()));
        QVERIFY(!ATransferProtocol::createNewFileForWriting(CPath()));
        QVERIFY(asserts.contains(QStringLiteral("!from.isEmpty()")));
        QVERIFY(asserts.contains(QStringLiteral("!to.isEmpty()")));
    }
};

ZQ_TEST_MAIN(ATransferProtocolTest)
#include "ATransferProtocolTest.moc"
