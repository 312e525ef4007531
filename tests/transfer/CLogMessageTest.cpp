#include <QBuffer>
#include <QTemporaryDir>
#include <QtTest>

#include "CRecordingLog.h"
#include "CTestEnvironment.h"
#include "CraftedLogStretch.h"
#include "transfer/CLogMessage.h"
#include "transfer/CLogPosition.h"

namespace {

const QByteArray IdA = "A0000000000000000000000000000001";
const QByteArray IdB = "B0000000000000000000000000000002";

struct Scan
{
    ATransfer::ProtocolError error = ATransfer::eProtocolNoError;
    CLogPosition message;
    CLogPosition next;
    QByteArray id;
};

Scan scan(const QByteArray &page, const CPath &folder, qint64 from = 0, const CLogPosition &at = CLogPosition(3, 1000))
{
    QBuffer buffer;
    buffer.setData(page);
    buffer.open(QIODevice::ReadOnly);
    buffer.seek(from);
    Scan result;
    result.error = CLogMessage::scanNext(buffer, at, folder, result.message, result.id, result.next);
    return result;
}

} // namespace

class CLogMessageTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_Dir;
    CPath folder() const { return CPath::fromLocalPath(m_Dir.path()); }
    QByteArray stored(const QByteArray &id) const
    {
        QFile file(m_Dir.filePath(QString::fromLatin1(id)));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

private slots:
    void positionText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("page");
        QTest::addColumn<qint64>("offset");
        QTest::addColumn<qint64>("length");
        QTest::addColumn<bool>("asserts");
        QTest::newRow("full") << "3_1024:310" << 3LL << 1024LL << 310LL << false;
        QTest::newRow("no length") << "3_1024" << 3LL << 1024LL << -1LL << false;
        QTest::newRow("empty") << "" << -1LL << -1LL << -1LL << false;
        QTest::newRow("not a number") << "x_5" << -1LL << 5LL << -1LL << true;
        QTest::newRow("low 32 bits, signed") << "2147483648_4294967297" << -2147483648LL << 1LL << -1LL << false;
    }

    void positionText()
    {
        QFETCH(QString, text);
        CAssertSpy spy;
        const CLogPosition position = CLogPosition::fromString(text);
        QFETCH(qint64, page);
        QFETCH(qint64, offset);
        QFETCH(qint64, length);
        QFETCH(bool, asserts);
        QCOMPARE(position.page(), page);
        QCOMPARE(position.offset(), offset);
        QCOMPARE(position.length(), length);
        QCOMPARE(spy.contains(QStringLiteral("ok")), asserts);
    }

    void positionFormsAndOrder()
    {
        QCOMPARE(CLogPosition(3, 1024, 310).toString(), QStringLiteral("3_1024:310"));
        QCOMPARE(CLogPosition(3, 1024, 0).toString(), QStringLiteral("3_1024"));
        {
            CAssertSpy asserts;
            QCOMPARE(CLogPosition().toString(), QStringLiteral("0_0"));
            QVERIFY(asserts.count() == 1);
        }
        QVERIFY(CLogPosition(2, 100) < CLogPosition(3, 0));
        QVERIFY(CLogPosition(3, 5) < CLogPosition(3, 9));
        QVERIFY(!(CLogPosition(3, 9, 40) < CLogPosition(3, 9, 80)));
        CAssertSpy asserts;
        QVERIFY(!(CLogPosition() < CLogPosition(3, 9)));
        QVERIFY(!(CLogPosition(3, 9) < CLogPosition()));
        QVERIFY(asserts.contains(QStringLiteral("isValid()")));
        QVERIFY(asserts.contains(QStringLiteral("other.isValid()")));
    }

    void serializeLayout()
    {
        const QByteArray record = CLogMessage::serialize("abc", "abc");
        QCOMPARE(record.size(), 49);
        const QByteArray expected = QByteArray::fromHex("FA01AB02" "1414" "03000000") + "abc" + QByteArray(29, '\0')
            + "abc" + QByteArray::fromHex("FA02CDFE");
        QCOMPARE(record, expected);
        QCOMPARE(CLogMessage::checksum(QByteArray(32, '\0'), QByteArray()), quint16(0));

        QBuffer buffer;
        buffer.setData(record);
        buffer.open(QIODevice::ReadOnly);
        QDataStream stream(&buffer);
        CLogMessage message;
        QVERIFY(message.fill(stream, 0, CLogPosition(0, 0)));
        QCOMPARE(message.idText(), QByteArray("abc"));
        QCOMPARE(message.data(), QByteArray("abc"));
        QCOMPARE(message.recordSize(), 49LL);
    }

    void serializeRefusal_data()
    {
        QTest::addColumn<QByteArray>("id");
        QTest::addColumn<QByteArray>("data");
        QTest::newRow("empty id") << QByteArray() << QByteArray("x");
        QTest::newRow("empty data") << IdA << QByteArray();
        QTest::newRow("id longer than 32") << IdA + "X" << QByteArray("x");
    }

    void serializeRefusal()
    {
        QFETCH(QByteArray, id);
        QFETCH(QByteArray, data);
        CRecordingLog log;
        log.start();
        QVERIFY(CLogMessage::serialize(id, data).isEmpty());
        QVERIFY(log.contains(QStringLiteral("unable to serialize")));
    }

    // Each damaged field fails the record with its own line.
    void damagedRecord_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("line");
        const QByteArray good = CLogMessage::serialize("abc", "abc");
        QByteArray badSum = good;
        badSum[42] = 'x';
        QByteArray badEnd = good;
        badEnd[47] = 0;
        QByteArray negative = good;
        negative.replace(6, 4, QByteArray::fromHex("FFFFFFFF"));
        QByteArray huge = good;
        huge.replace(6, 4, QByteArray::fromHex("FFFFFF7F"));
        QTest::newRow("no checksum") << good.left(5) << "corrupted log: no valid checksum";
        QTest::newRow("truncated") << good.left(30) << "corrupted log: message tuncated at position";
        QTest::newRow("huge length") << huge << "corrupted log: message tuncated at position";
        QTest::newRow("negative length") << negative << "corrupted log: invalid data length";
        QTest::newRow("end marker") << badEnd << "corrupted log: invalid magic end value";
        QTest::newRow("checksum") << badSum << "corrupted log: wrong checksum: expected:";
    }

    void damagedRecord()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, line);
        CRecordingLog log;
        log.start();
        QBuffer buffer;
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        QDataStream stream(&buffer);
        CLogMessage message;
        QVERIFY(!message.fill(stream, 0, CLogPosition(0, 0)));
        QVERIFY2(log.contains(line), qPrintable(log.lines().join(QLatin1Char('\n'))));
    }

    void scanSkipsJunkToTheRecord()
    {
        CRecordingLog log;
        log.start();
        const QByteArray record = CLogMessage::serialize(IdA, "payload");
        const Scan found = scan("xy" + record + CLogMessage::serialize(IdB, "second"), folder());
        QCOMPARE(found.error, ATransfer::eProtocolNoError);
        QCOMPARE(found.message, CLogPosition(3, 1002, record.size()));
        QCOMPARE(found.next, CLogPosition(3, 1002 + record.size()));
        QCOMPARE(found.id, IdA);
        QCOMPARE(stored(IdA), QByteArray("payload"));
        QVERIFY(log.contains(QStringLiteral("corrupted log of length 2")));
    }

    // False starts that each point far ahead cost a bounded read, and the
    // sound record behind them is found.
    void scanPassesCraftedFalseStarts_data()
    {
        QTest::addColumn<int>("bytes");
        QTest::newRow("small stretch") << 2000;
        QTest::newRow("256 KiB stretch") << 256 * 1024;
    }

    void scanPassesCraftedFalseStarts()
    {
        QFETCH(int, bytes);
        CRecordingLog log;
        log.start();
        const QByteArray stretch = craftedFalseStarts(bytes);
        const QByteArray record = CLogMessage::serialize(IdA, "after the damage");
        const Scan found = scan(stretch + record, folder());
        QCOMPARE(found.error, ATransfer::eProtocolNoError);
        QCOMPARE(found.id, IdA);
        QCOMPARE(found.message, CLogPosition(3, 1000 + stretch.size(), record.size()));
        QCOMPARE(stored(IdA), QByteArray("after the damage"));
        QVERIFY(log.count(QStringLiteral("wrong checksum")) <= 1);
        if (bytes > 100000)
            QVERIFY(log.contains(QStringLiteral("damaged stretch passed over unread at")));
    }

    void scanOfCutRecordWantsMore()
    {
        CRecordingLog log;
        log.start();
        const QByteArray record = CLogMessage::serialize(IdA, "payload");
        const Scan found = scan(record.left(record.size() - 3), folder());
        QCOMPARE(found.error, ATransfer::eProtocolNoData);
        QVERIFY(!found.message.isValid());
        QVERIFY(log.contains(QStringLiteral("junk at end of file of size")));
    }

    // Ids from a page become file names only in the global-id form; any other
    // record is passed over whole and nothing is written outside the folder.
    void scanSkipsRecordsWithForeignIds_data()
    {
        QTest::addColumn<QByteArray>("id");
        QTest::newRow("dot dot") << QByteArray("..");
        QTest::newRow("slash") << QByteArray("../../../../../../tmp/evil000000");
        QTest::newRow("short") << QByteArray("A000000000000000000000000000A");
        QTest::newRow("nul inside") << QByteArray("A0000000000000\0" "00000000000000001", 32);
        QTest::newRow("other characters") << QByteArray("A0000000000000-00000000000000001");
    }

    void scanSkipsRecordsWithForeignIds()
    {
        QFETCH(QByteArray, id);
        CRecordingLog log;
        log.start();
        QTemporaryDir dir;
        const QByteArray bad = CLogMessage::serialize(id, "evil");
        QVERIFY(!bad.isEmpty());
        const QByteArray good = CLogMessage::serialize(IdB, "fine");
        const Scan found = scan(bad + good, CPath::fromLocalPath(dir.path()));
        QCOMPARE(found.error, ATransfer::eProtocolNoError);
        QCOMPARE(found.id, IdB);
        QCOMPARE(found.message.offset(), 1000LL + bad.size());
        QVERIFY(log.contains(QStringLiteral("message id is no global id")));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList { QString::fromLatin1(IdB) });
        QVERIFY(!QFile::exists(QStringLiteral("/tmp/evil000000")));
    }

    void scanReportsUnwritableDestination()
    {
        CRecordingLog log;
        log.start();
        const Scan found = scan(CLogMessage::serialize(IdA, "x"), CPath::fromLocalPath(m_Dir.filePath("missing")));
        QCOMPARE(found.error, ATransfer::eProtocolWritingDestination);
        QVERIFY(!found.message.isValid());
        QVERIFY(found.id.isEmpty());
    }
};

ZQ_TEST_MAIN(CLogMessageTest)
#include "CLogMessageTest.moc"
