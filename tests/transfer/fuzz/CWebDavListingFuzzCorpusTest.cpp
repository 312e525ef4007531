#include <QDir>
#include <QtTest>

#include "CRecordingLog.h"
#include "CTestEnvironment.h"
#include "WebDavListingFuzz.h"
#include "transfer/WebDavListing.h"

// Replays the fuzz corpus of the WebDAV listing through the fuzz target, so
// every run checks the inputs that once mattered without the fuzzer.
class CWebDavListingFuzzCorpusTest : public QObject
{
    Q_OBJECT

private slots:
    void replayCorpus()
    {
        CRecordingLog log;
        log.start();
        const QString folder = QFINDTESTDATA("../../data/transfer/webdav-listing-corpus");
        const QFileInfoList files = QDir(folder).entryInfoList(QDir::Files);
        QVERIFY(files.size() >= 4);
        for (const QFileInfo &info : files) {
            QFile file(info.absoluteFilePath());
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QByteArray data = file.readAll();
            LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(data.constData()), size_t(data.size()));
            // Seeds named "ok-" are readable listings.
            QList<CTransferPath> listing;
            QCOMPARE(parseListDirContent(data, listing), info.fileName().startsWith(QLatin1String("ok-")));
        }
    }
};

ZQ_TEST_MAIN(CWebDavListingFuzzCorpusTest)
#include "CWebDavListingFuzzCorpusTest.moc"
