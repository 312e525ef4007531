/*
 * Checks identifiers of 32 characters that encode 20 bytes, five bits to a character. The helpers
 * undo the encoding, so the tests can look at the fields: random bytes at 0, the device number at
 * 4, the time in microseconds at 8 and a counter at 16. The generator is one shared instance, so
 * its counter runs on from test to test and the tests compare differences or distinct values,
 * never a fixed count. The device number comes from the installed login.
 */
#include <QSet>
#include <QThread>
#include <QtTest>

#include "CTestEnvironment.h"
#include "kernel/ICurrentLogin.h"
#include "misc/CGlobalIDGenerator.h"

// Stands in for the current login of the registration-server client.
class CFixedLogin : public ICurrentLogin
{
public:
    // Four different bytes, so that a wrong byte order in the identifier would show.
    quint32 getDeviceID() const override { return 0x01020304; }
    QString getDistributor() const override { return QString(); }
};

// Global identifiers: the 5-bit alphabet, the byte layout, the counter and
// uniqueness across threads.
class CGlobalIDGeneratorTest : public QObject
{
    Q_OBJECT

private slots:
    void encode_data();
    void encode();
    void layoutOfAnId();
    void counterStepsByOne();
    void randomPartNeverRepeats();
    void uniqueAcrossThreads();
};

namespace {

// The position of a character is its 5-bit value, 0 to 31. The order is not alphabetical
// throughout: X stands for 18, Y for 21 and Z for 24, so it must not be sorted.
const QString Alphabet = QStringLiteral("0123456789ABCDEFGHXJKYMNZPQRSTUV");

// The 20 bytes back from 32 characters.
QByteArray decode(const QByteArray &id)
{
    QByteArray bytes;
    // Eight characters carry 8 x 5 = 40 bits, which is exactly five bytes, so the length must be a
    // multiple of eight. Characters outside the alphabet are not handled.
    for (int group = 0; group < id.size(); group += 8) {
        quint64 value = 0;
        for (int i = 0; i < 8; ++i)
            value = (value << 5) | quint64(Alphabet.indexOf(QLatin1Char(id.at(group + i))));
        // Takes the five bytes from the top of the 40 bits downwards, which restores their
        // original order.
        for (int shift = 32; shift >= 0; shift -= 8)
            bytes.append(char((value >> shift) & 0xFF));
    }
    return bytes;
}

quint32 bigEndian(const QByteArray &bytes, int offset)
{
    // The cast to quint8 comes first because char may be signed: 0xFF would otherwise widen to
    // 0xFFFFFFFF and overwrite the higher bytes.
    return (quint32(quint8(bytes.at(offset))) << 24) | (quint32(quint8(bytes.at(offset + 1))) << 16)
        | (quint32(quint8(bytes.at(offset + 2))) << 8) | quint32(quint8(bytes.at(offset + 3)));
}

} // namespace

void CGlobalIDGeneratorTest::encode_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QByteArray ascending;
    for (int i = 0; i < 20; ++i)
        ascending.append(char(i));
    // The first five bytes 00 01 02 03 04 split into the groups 0, 0, 0, 16, 4, 0, 24, 4, which
    // gives "000G40Z4".
    QTest::newRow("00..13") << ascending << "000G40Z40K30E209185GZ38E1S8124GJ";
    QTest::newRow("five FF") << QByteArray(5, '\xff') << "VVVVVVVV";
    // The explicit length is required, since the constructor would otherwise stop at the first
    // zero byte.
    QTest::newRow("last bit") << QByteArray("\0\0\0\0\1", 5) << "00000001";
    // 0x8421084210: every 5-bit group is 10000 = 16, written G.
    QTest::newRow("alternating groups") << QByteArray("\x84\x21\x08\x42\x10", 5) << "GGGGGGGG";
}

void CGlobalIDGeneratorTest::encode()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QCOMPARE(CGlobalIDGenerator::encode(bytes), text);
}

void CGlobalIDGeneratorTest::layoutOfAnId()
{
    CFixedLogin login;
    // The login is a local object, so it is uninstalled again before the checks, any of which may
    // return early.
    ICurrentLogin::install(&login);
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    const QByteArray id = CGlobalIDGenerator::instance()->createGlobalID();
    const qint64 after = QDateTime::currentMSecsSinceEpoch();
    ICurrentLogin::install(nullptr);

    QCOMPARE(id.size(), 32);
    for (const char c : id)
        QVERIFY2(Alphabet.contains(QLatin1Char(c)) && !QByteArray("ILOW").contains(c), id.constData());
    const QByteArray bytes = decode(id);
    QCOMPARE(CGlobalIDGenerator::encode(bytes).toLatin1(), id);
    QCOMPARE(bigEndian(bytes, 4), 0x01020304u);
    // The two halves form a 64-bit count of microseconds. It is a multiple of 1000 because the
    // clock is read in milliseconds, and it must lie between the two readings around the call.
    const quint64 micros = (quint64(bigEndian(bytes, 8)) << 32) | bigEndian(bytes, 12);
    QVERIFY(micros % 1000 == 0);
    QVERIFY(qint64(micros / 1000) >= before && qint64(micros / 1000) <= after);

    const QByteArray anonymous = decode(CGlobalIDGenerator::instance()->createGlobalID());
    // Without an installed login the device number is zero.
    QCOMPARE(bigEndian(anonymous, 4), 0u);
}

void CGlobalIDGeneratorTest::counterStepsByOne()
{
    const QByteArray first = decode(CGlobalIDGenerator::instance()->createGlobalID());
    const QByteArray second = decode(CGlobalIDGenerator::instance()->createGlobalID());
    // Both sides are unsigned 32-bit values, so the comparison would also hold across a wrap to
    // zero.
    QCOMPARE(bigEndian(second, 16), bigEndian(first, 16) + 1);
}

void CGlobalIDGeneratorTest::randomPartNeverRepeats()
{
    // Several blocks of random bytes: each ID takes fresh ones.
    QSet<quint32> randoms;
    const int count = 1000;
    for (int i = 0; i < count; ++i)
        randoms.insert(bigEndian(decode(CGlobalIDGenerator::instance()->createGlobalID()), 0));
    // One repeat is tolerated, since two random 32-bit values can be equal by chance.
    QVERIFY(randoms.size() >= count - 1);
}

void CGlobalIDGeneratorTest::uniqueAcrossThreads()
{
    const int threads = 8;
    const int perThread = 2000;
    // Sized before the threads start, so that each thread appends to its own list and no lock is
    // needed around them.
    QVector<QByteArrayList> made(threads);
    QList<QThread *> workers;
    for (int t = 0; t < threads; ++t) {
        workers << QThread::create([&made, t, perThread] {
            for (int i = 0; i < perThread; ++i)
                made[t].append(CGlobalIDGenerator::instance()->createGlobalID());
        });
        workers.last()->start();
    }
    for (QThread *worker : workers) {
        // The lists are read after all the threads have finished, so the checks below need no
        // synchronisation.
        QVERIFY(worker->wait(60000));
        delete worker;
    }
    QSet<QByteArray> ids;
    QSet<quint32> counters;
    for (const QByteArrayList &list : made) {
        for (const QByteArray &id : list) {
            ids.insert(id);
            counters.insert(bigEndian(decode(id), 16));
        }
    }
    // 8 x 2000 = 16000 identifiers, all different.
    QCOMPARE(ids.size(), threads * perThread);
    // Every creation took its own counter value.
    QCOMPARE(counters.size(), threads * perThread);
}

ZQ_TEST_MAIN(CGlobalIDGeneratorTest)
#include "CGlobalIDGeneratorTest.moc"
