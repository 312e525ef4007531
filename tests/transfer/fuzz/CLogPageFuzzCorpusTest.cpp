#include <QDir>
#include <QtTest>

#include "CRecordingLog.h"
#include "CTestEnvironment.h"
#include "LogPageFuzz.h"

// Replays the corpus of the log-page fuzz target, so every run checks the
// inputs that once mattered without needing the fuzzer.
class CLogPageFuzzCorpusTest : public QObject
{
    Q_OBJECT

private slots:
    void replayCorpus()
    {
        CRecordingLog log;
        log.start();
        const QString folder = QFINDTESTDATA("../../data/transfer/log-page-corpus");
        QFileInfoList files = QDir(folder).entryInfoList(QDir::Files);
        files += QDir(folder + QStringLiteral("/found")).entryInfoList(QDir::Files);
        QVERIFY(files.size() >= 5);
        for (const QFileInfo &info : files) {
            QFile file(info.absoluteFilePath());
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QByteArray data = file.readAll();
            LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(data.constData()), size_t(data.size()));
        }
    }
};

ZQ_TEST_MAIN(CLogPageFuzzCorpusTest)
#include "CLogPageFuzzCorpusTest.moc"
