#include <QDir>
#include <QtTest>

#include "CTestEnvironment.h"
#include "EventReaderFuzz.h"
#include "CLogCapture.h"
#include "events/CEvent.h"

// Replays the fuzz corpus through the fuzz target, so every run checks the
// inputs that once mattered without needing the fuzzer.
class CEventFuzzCorpusTest : public QObject
{
    Q_OBJECT

private slots:
    // The hand-made seeds: each starts with a readable record, apart from the
    // cut ones.
    void replaySeeds()
    {
        CLogCapture log;
        CAssertSpy incompleteRecordsAreRefused;
        const QFileInfoList files = corpusFiles(QString());
        QVERIFY(files.size() >= 5);
        for (const QFileInfo &info : files) {
            const QByteArray data = readFile(info);
            QCOMPARE(CEvent().fromBinary(data), !info.fileName().startsWith(QLatin1String("cut-")));
            LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(data.constData()), size_t(data.size()));
        }
    }

    // Inputs the fuzzer found that reach further paths of the reader.
    void replayFoundInputs()
    {
        CLogCapture log;
        CAssertSpy incompleteRecordsAreRefused;
        const QFileInfoList files = corpusFiles(QStringLiteral("found"));
        QVERIFY(!files.isEmpty());
        for (const QFileInfo &info : files) {
            const QByteArray data = readFile(info);
            LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(data.constData()), size_t(data.size()));
        }
    }

private:
    static QFileInfoList corpusFiles(const QString &subFolder)
    {
        const QString folder = QFINDTESTDATA("../../data/events/fuzz-corpus");
        return QDir(subFolder.isEmpty() ? folder : folder + QLatin1Char('/') + subFolder).entryInfoList(QDir::Files);
    }

    static QByteArray readFile(const QFileInfo &info)
    {
        QFile file(info.absoluteFilePath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

ZQ_TEST_MAIN(CEventFuzzCorpusTest)
#include "CEventFuzzCorpusTest.moc"
