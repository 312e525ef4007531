#include <QDir>
#include <QtTest>

#include "CTestEnvironment.h"
#include "TransferFuzz.h"

// Replays the kept corpus of the transfer fuzz targets, so every run checks
// the inputs that once mattered without needing the fuzzer.
class CTransferFuzzCorpusTest : public QObject
{
    Q_OBJECT

private slots:
    void replay_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<int>("target");
        QTest::newRow("host-server replies") << "host-server-reply" << 0;
        QTest::newRow("proxy answers") << "proxy-answer" << 1;
    }

    void replay()
    {
        QFETCH(QString, folder);
        QFETCH(int, target);
        // Unreadable replies are reported through an assertion.
        CAssertSpy unreadableReplies;
        const QString root = QFINDTESTDATA("../../data/transfer/fuzz-corpus");
        QDirIterator files(root + QLatin1Char('/') + folder, QDir::Files, QDirIterator::Subdirectories);
        int count = 0;
        while (files.hasNext()) {
            QFile file(files.next());
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QByteArray data = file.readAll();
            const auto *bytes = reinterpret_cast<const uint8_t *>(data.constData());
            if (target == 0)
                fuzzHostServerReply(bytes, size_t(data.size()));
            else
                fuzzProxyAnswer(bytes, size_t(data.size()));
            ++count;
        }
        QVERIFY(count >= 5);
    }
};

ZQ_TEST_MAIN(CTransferFuzzCorpusTest)
#include "CTransferFuzzCorpusTest.moc"
