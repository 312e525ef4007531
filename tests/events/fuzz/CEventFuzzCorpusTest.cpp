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
    void replayCorpus()
    {
        CLogCapture log;
        CAssertSpy incompleteRecordsAreRefused;
        const QString folder = QFINDTESTDATA("../../data/events/fuzz-corpus");
        QVERIFY(!folder.isEmpty());
        const QFileInfoList files = QDir(folder).entryInfoList(QDir::Files);
        QVERIFY(files.size() >= 5);
        for (const QFileInfo &info : files) {
            QFile file(info.absoluteFilePath());
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QByteArray data = file.readAll();
            // The hand-made seeds start with a readable record, apart from the cut ones.
            QCOMPARE(CEvent().fromBinary(data), !info.fileName().startsWith(QLatin1String("cut-")));
            LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(data.constData()), size_t(data.size()));
        }
    }
};

ZQ_TEST_MAIN(CEventFuzzCorpusTest)
#include "CEventFuzzCorpusTest.moc"
