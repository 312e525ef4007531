/*
 * Registers one test row per file found below the corpus folder, named by its relative path, then
 * reads each file whole and passes its bytes to the fuzz entry point. That function aborts the
 * process when a rule is broken, so a bad input ends the whole run instead of failing one row.
 */
#include <QDir>
#include <QtTest>

#include "CTestEnvironment.h"
#include "MemberMessageFuzz.h"
#include "RegServerCom/CRegServer.h"

// Replays the corpus of the member-message fuzz target, so every run checks
// the inputs that once mattered without needing the fuzzer.
class CMemberMessageFuzzCorpusTest : public QObject
{
    Q_OBJECT

private slots:
    void replaySeeds_data()
    {
        QTest::addColumn<QString>("path");
        const QString folder = QFINDTESTDATA("../../data/RegServerCom/message-fuzz-corpus");
        QVERIFY(!folder.isEmpty());
        QDirIterator files(folder, QDir::Files, QDirIterator::Subdirectories);
        int count = 0;
        while (files.hasNext()) {
            const QString path = files.next();
            QTest::newRow(qPrintable(QDir(folder).relativeFilePath(path))) << path;
            ++count;
        }
        // Four files fail here and five pass, so a thinned-out corpus is noticed.
        QVERIFY(count >= 5);
    }

    void replaySeeds()
    {
        QFETCH(QString, path);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray data = file.readAll();
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(data.constData()), size_t(data.size()));
    }
};

ZQ_TEST_MAIN(CMemberMessageFuzzCorpusTest)
#include "CMemberMessageFuzzCorpusTest.moc"
