#include <QtTest>

#include "CTestEnvironment.h"
#include "transfer/CHostTransfer.h"

class CHostTransferTest : public QObject
{
    Q_OBJECT

private slots:
    void logPositionOrder_data()
    {
        QTest::addColumn<QString>("space");
        QTest::addColumn<QString>("reply");
        QTest::addColumn<bool>("less");
        QTest::addColumn<int>("asserts");
        QTest::newRow("earlier offset") << "3_100" << "3_99" << true << 0;
        QTest::newRow("later page") << "3_100" << "4_0" << false << 0;
        QTest::newRow("equal") << "3_100" << "3_100" << false << 0;
        QTest::newRow("start of log, empty space") << QString() << "0_0" << false << 0;
        QTest::newRow("empty reply") << "7_1" << QString() << true << 0;
        QTest::newRow("length plays no part") << "3_100:46" << "3_100:9000" << false << 0;
        QTest::newRow("page before offset") << "4_0" << "3_999999" << true << 0;
        // Only the low 32 bits of a component count.
        QTest::newRow("wrapped page") << "2_0" << "4294967297_0" << true << 0;
        // Bad text is reported and never taken for an earlier position.
        QTest::newRow("negative page") << "3_0" << "2147483648_0" << false << 1;
        QTest::newRow("page alone") << "3_0" << "2" << false << 1;
        QTest::newRow("garbage reply") << "3_0" << "abc" << false << 2;
        QTest::newRow("garbage space") << "x_y" << "1_0" << false << 3;
    }

    void logPositionOrder()
    {
        QFETCH(QString, space);
        QFETCH(QString, reply);
        QFETCH(bool, less);
        QFETCH(int, asserts);
        CAssertSpy spy;
        QCOMPARE(CHostTransfer::isLogPositionLess(space, reply), less);
        QCOMPARE(spy.count(), asserts);
    }
};

ZQ_TEST_MAIN(CHostTransferTest)
#include "CHostTransferTest.moc"
