/*
 * Checks the byte layout of CEvent records and how the reader behaves on good, foreign and damaged
 * input. A record is a header (type, flags, time stamp, creator, name), then attributes in
 * ascending key order, then a two-byte end key; the expected bytes are written out in hex,
 * little-endian. Writing tests compare toBinary(), toServerBinary() and toIdentityBinary() with
 * those bytes, while reading tests feed bytes to load(), readFrom() or fromBinary() and check the
 * event type, which doubles as the outcome. A creator source is installed for the whole run, and
 * some tests replace it for their own scope.
 */
#include <QtTest>
#include <random>

#include "CEventTestSupport.h"
#include "CLogCapture.h"
#include "CTestEnvironment.h"
#include "cryptography/CHash.h"
#include "events/EventMetaTypes.h"

// Lets QTest::addColumn() and QFETCH carry attribute keys through QVariant. The macro has to stand
// at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(CEvent::AttributeKey)

namespace {

// fromHex() skips characters that are not hex digits, so the spaces in the literals only group the
// fields. "0800 00 03 ff" gives five bytes: key 0x0008, flags 0, tag 3, value 255.
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

QByteArray repeated(char c, int count)
{
    return QByteArray(count, c);
}

// A record with one attribute of every value class.
CEvent richEvent()
{
    // The values are deliberately non-empty, except for the bool: a zero number, empty text or
    // empty list would be left out of the binary form and the record would no longer cover that
    // class.
    CEvent event = fixtureEvent(CEvent::ET_CreateFileVersion);
    event.setString(CEvent::AK_FilePath, QStringLiteral("/docs/"));
    event.setString(CEvent::AK_FileName, QStringLiteral("a.txt"));
    event.setByteArray(CEvent::AK_FileGlobalID, QByteArray("F1"));
    event.setUInt64(CEvent::AK_FileSize, 70000);
    event.setUInt(CEvent::AK_FileAttributes, 300);
    event.setBool(CEvent::AK_TargetTrashed, false);
    event.setDateTime(CEvent::AK_FileCreateTime, QDateTime::fromMSecsSinceEpoch(5000, Qt::UTC));
    event.setByteArrayList(CEvent::AK_VersionGlobalIDs, QList<QByteArray>() << "v1" << "v2");
    event.setMetaData(CEvent::AK_FileMetaData, CMetaData(QStringLiteral("tag"), QStringLiteral("x")));
    event.setUIntList(CEvent::AK_VersionIDs, QList<uint>() << 1 << 2);
    event.setStringList(CEvent::AK_EmailUsers, QStringList() << QStringLiteral("b@c"));
    // The origin is dropped by toServerBinary(), so the server form of this record differs from
    // the full one and gives survivesMutatedRecords() a separate seed.
    event.setUInt(CEvent::AK_EventOrigin, CEvent::EO_Gui);
    return event;
}

// Records are simply joined without a length or separator between them. A reader finds the next
// one only by consuming the current one up to its end key.
QByteArray streamOf(const QList<QByteArray> &records)
{
    QByteArray data;
    for (const QByteArray &record : records)
        data += record;
    return data;
}

// A device of unknown size, as a pipe would be.
class CSequentialBuffer : public QIODevice
{
public:
    explicit CSequentialBuffer(const QByteArray &data) : m_Data(data) {}
    // A sequential QIODevice has no meaningful size or position to seek to, so a reader cannot
    // learn from it how long the data is.
    bool isSequential() const override { return true; }
    // The base class count covers bytes that QIODevice has already pulled into its own buffer.
    // Without it, those bytes would vanish from the total, since m_Offset has moved past them.
    qint64 bytesAvailable() const override { return qint64(m_Data.size() - m_Offset) + QIODevice::bytesAvailable(); }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        // Limiting the count to what is left keeps memcpy inside m_Data. Once everything is
        // consumed the count is 0 and m_Offset stays at the end.
        const qint64 count = qMin<qint64>(maxSize, m_Data.size() - m_Offset);
        memcpy(data, m_Data.constData() + m_Offset, size_t(count));
        m_Offset += int(count);
        return count;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray m_Data;
    int m_Offset = 0;
};

} // namespace

// QTest runs the private slots in order of declaration and calls a slot with the suffix _data
// first to supply the rows for the test of the same name. A new row therefore needs no new code as
// long as it fills every column.
class CEventTest : public QObject
{
    Q_OBJECT

private:
    CRecordingCreatorSource m_Creator;

private slots:
    void initTestCase()
    {
        // Registration comes before any test because the rows carry event types inside QVariant.
        registerEventMetaTypes();
        setEventCreatorSource(&m_Creator);
    }
    // The installed source is a member of this object, so the global pointer is reset before the
    // object goes away.
    void cleanupTestCase() { setEventCreatorSource(nullptr); }

    void recordWithoutAttributes()
    {
        CEvent event = fixtureEvent(CEvent::ET_CreateFileVersion);
        const QByteArray expected = fixtureHeader(7) + endKey();
        // Type, flags, time stamp, length and "dev1", length and "Ann", end key: 27 bytes in all.
        // Spelling out the sum catches a fixture that is wrong in the same way as the writer.
        QCOMPARE(expected.size(), 4 + 4 + 8 + 1 + 4 + 1 + 3 + 2);
        QCOMPARE(event.toBinary(), expected);
        // The identity form leaves out the eight-byte time stamp, so it is 19 bytes here. Two
        // records that differ only in their time therefore have the same identity.
        QCOMPARE(event.toIdentityBinary(), fixtureHeader(7, false) + endKey());
        QCOMPARE(event.toIdentityBinary().size(), expected.size() - 8);
    }

    // Each entry is a two-byte key, one flags byte, one tag byte and the value. The tag names both
    // the class and the width, so the rows sit on both sides of each width limit.
    void attributeEncoding_data()
    {
        QTest::addColumn<CEvent::AttributeKey>("key");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QByteArray>("entry");

        // A bool has no value bytes, because the tag itself says it: 1 for false, 2 for true.
        QTest::newRow("false") << CEvent::AK_FileCompressed << QVariant(false) << hex("2000 00 01");
        QTest::newRow("true") << CEvent::AK_HasUserRights << QVariant(true) << hex("0700 00 02");
        // Numbers use the narrowest tag that holds them: 255 takes tag 3 and one byte, 256 takes
        // tag 4 and two bytes (00 01), 65536 takes tag 5 and four bytes.
        QTest::newRow("uint 255") << CEvent::AK_UserRights << QVariant(255u) << hex("0800 00 03 ff");
        QTest::newRow("uint 256") << CEvent::AK_UserRights << QVariant(256u) << hex("0800 00 04 0001");
        QTest::newRow("uint 65535") << CEvent::AK_UserRights << QVariant(65535u) << hex("0800 00 04 ffff");
        QTest::newRow("uint 65536") << CEvent::AK_UserRights << QVariant(65536u) << hex("0800 00 05 00000100");
        QTest::newRow("uint 64") << CEvent::AK_FileSize << QVariant(qulonglong(0x0102030405060708ULL))
                                 << hex("1200 00 06 0807060504030201");
        // A time is stored as a double of milliseconds since 1970. 1000.0 is 0x408f400000000000,
        // which reads 0000000000408f40 in little-endian order.
        QTest::newRow("time") << CEvent::AK_FileCreateTime
                              << QVariant(QDateTime::fromMSecsSinceEpoch(1000, Qt::UTC))
                              << hex("1400 00 08 0000000000408f40");
        QTest::newRow("bytes") << CEvent::AK_FileGlobalID << QVariant(QByteArray("ab")) << hex("0f00 00 09 02 6162");
        // One length byte ends at 255, so 256 bytes switch from tag 9 to tag 0x0a with a two-byte
        // length, 00 01.
        QTest::newRow("bytes 256") << CEvent::AK_FileGlobalID << QVariant(repeated('b', 256))
                                   << hex("0f00 00 0a 0001") + repeated('b', 256);
        // The length counts UTF-8 bytes, not characters: the single character U+00E9 becomes c3 a9
        // with length 2.
        QTest::newRow("text") << CEvent::AK_FilePath << QVariant(QString(QChar(0xe9))) << hex("0a00 00 0c 02 c3a9");
        QTest::newRow("text 255") << CEvent::AK_FilePath << QVariant(QString(255, QLatin1Char('x')))
                                  << hex("0a00 00 0c ff") + repeated('x', 255);
        QTest::newRow("text 256") << CEvent::AK_FilePath << QVariant(QString(256, QLatin1Char('x')))
                                  << hex("0a00 00 0d 0001") + repeated('x', 256);
        QTest::newRow("text 65536") << CEvent::AK_Comment << QVariant(QString(65536, QLatin1Char('x')))
                                    << hex("2f00 00 0e 00000100") + repeated('x', 65536);
        CValueList numbers;
        numbers << 1u << 256u;
        // Items of a number list have a fixed width of four bytes and no tags, after a four-byte
        // count. Here 1 is 01000000 and 256 is 00010000, although a lone 1 would take just one
        // byte.
        QTest::newRow("number list") << CEvent::AK_VersionIDs << QVariant::fromValue(numbers)
                                     << hex("1827 00 0f 02000000 01000000 00010000");
        // Unlike numbers, items of text and id lists each carry their own tag and length: "a" is
        // 0c 01 61. The reader can thus reject an item of the wrong class.
        QTest::newRow("text list") << CEvent::AK_EmailUsers << QVariant(QStringList() << "a" << "bc")
                                   << hex("2c27 00 10 02000000 0c0161 0c026263");
        CValueList ids;
        ids << QByteArray("z");
        QTest::newRow("id list") << CEvent::AK_VersionGlobalIDs << QVariant::fromValue(ids)
                                 << hex("2600 00 11 01000000 09017a");
        QTest::newRow("meta data") << CEvent::AK_UserMetaData
                                   << QVariant::fromValue(CMetaData(QStringLiteral("n"), QStringLiteral("v")))
                                   << hex("0900 00 12 0c016e 0c0176");
        // Zero is written out inside meta data, as tag 3 and a 0 byte. This differs from an
        // attribute of its own, where zero is left out, because a name must be followed by some
        // value.
        QTest::newRow("meta data of zero") << CEvent::AK_UserMetaData
                                           << QVariant::fromValue(CMetaData(QStringLiteral("n"), 0u))
                                           << hex("0900 00 12 0c016e 0300");
        const CMetaData inner(QStringLiteral("i"), true);
        // The value of meta data may be meta data again: tag 0x12, name "o", then a second tag
        // 0x12, name "i" and tag 2 for true. Nothing marks the end of a level, it ends with its
        // value.
        QTest::newRow("nested meta data")
            << CEvent::AK_FileMetaData
            << QVariant::fromValue(CMetaData(QStringLiteral("o"), QVariant::fromValue(inner)))
            << hex("2900 00 12 0c016f 12 0c0169 02");
    }

    // Written byte for byte as laid out, and read back into the same bytes.
    void attributeEncoding()
    {
        QFETCH(CEvent::AttributeKey, key);
        QFETCH(QVariant, value);
        QFETCH(QByteArray, entry);

        CEvent event = fixtureEvent(CEvent::ET_CreateFileVersion);
        setAny(event, key, value);
        // Guards against a setter that silently refuses the value, which would otherwise show up
        // only as a missing entry in the bytes.
        QVERIFY(event.contains(key));
        const QByteArray expected = fixtureHeader(7) + entry + endKey();
        QCOMPARE(event.toBinary().toHex(), expected.toHex());

        CEvent loaded;
        QVERIFY(loaded.fromBinary(expected));
        QCOMPARE(loaded.getEventType(), CEvent::ET_CreateFileVersion);
        QCOMPARE(loaded.header.getUserGlobalID(), QByteArray("dev1"));
        QCOMPARE(loaded.header.getUserName(), QStringLiteral("Ann"));
        QCOMPARE(loaded.getTimeStamp(), QDateTime::fromMSecsSinceEpoch(1000, Qt::UTC));
        // Writing the loaded record again proves that value, class and width survived, without a
        // separate getter check for every row.
        QCOMPARE(loaded.toBinary().toHex(), expected.toHex());
    }

    // A missing attribute already reads back as zero or empty, so storing these values would only
    // make two encodings of the same record. A false bool is not among them: attributeEncoding()
    // expects it as tag 1.
    void emptyValuesAreLeftOut_data()
    {
        QTest::addColumn<CEvent::AttributeKey>("key");
        QTest::addColumn<QVariant>("value");
        QTest::newRow("zero") << CEvent::AK_UserRights << QVariant(0u);
        QTest::newRow("zero 64") << CEvent::AK_FileSize << QVariant(qulonglong(0));
        QTest::newRow("empty text") << CEvent::AK_FilePath << QVariant(QStringLiteral(""));
        QTest::newRow("null time") << CEvent::AK_FileCreateTime << QVariant(QDateTime());
        QTest::newRow("empty list") << CEvent::AK_VersionIDs << QVariant::fromValue(CValueList());
        QTest::newRow("empty text list") << CEvent::AK_EmailUsers << QVariant(QStringList());
        // The missing name decides, not the value: meta data with the value "v" but no name is
        // left out as a whole.
        QTest::newRow("nameless meta data")
            << CEvent::AK_UserMetaData << QVariant::fromValue(CMetaData(QString(), QStringLiteral("v")));
    }

    void emptyValuesAreLeftOut()
    {
        QFETCH(CEvent::AttributeKey, key);
        QFETCH(QVariant, value);
        CEvent event = fixtureEvent(CEvent::ET_CreateFileVersion);
        setAny(event, key, value);
        QCOMPARE(event.toBinary(), fixtureHeader(7) + endKey());
    }

    void attributesInAscendingKeyOrder()
    {
        CEvent event = fixtureEvent(CEvent::ET_MoveFile);
        // The keys are set in the order 0x23, 0x0a, 0x07 and must come out as 0x07, 0x0a, 0x23. A
        // fixed order makes the bytes, and so the identity hash, independent of the order of the
        // setter calls.
        event.setUInt(CEvent::AK_FileDeletePathCount, 2);
        event.setString(CEvent::AK_FilePath, QStringLiteral("p"));
        event.setBool(CEvent::AK_HasUserRights, true);
        QCOMPARE(event.toBinary().toHex(),
                 QByteArray(fixtureHeader(8) + hex("0700 00 02  0a00 00 0c 0170  2300 00 03 02") + endKey()).toHex());
    }

    // Every key belongs to one value class, and a setter of another class leaves the record
    // unchanged. Not even a number converts: setUInt() on the 64-bit file size stores nothing, and
    // getUInt64() still gives 0.
    void valuesOfAnotherClassAreNotStored()
    {
        CEvent event(CEvent::ET_CreateFileVersion);
        event.setUInt(CEvent::AK_FileSize, 5); // 64-bit key
        event.setString(CEvent::AK_FileGlobalID, QStringLiteral("x")); // byte-array key
        event.setUInt(CEvent::AK_VersionIDs, 5); // list key
        event.setUIntList(CEvent::AK_UserRights, QList<uint>() << 1); // scalar key
        // The end key closes a record in the stream, so an attribute stored under it would cut the
        // record short for any reader.
        event.setString(CEvent::AK_EndOfEvent, QStringLiteral("x"));
        QVERIFY(event.isEmpty());
        QCOMPARE(event.getUInt64(CEvent::AK_FileSize), quint64(0));
        // Getters return empty but non-null values for missing text and bytes, so callers may rely
        // on isNull() being false.
        QVERIFY(!event.getString(CEvent::AK_FilePath).isNull());
        QVERIFY(!event.getByteArray(CEvent::AK_FileGlobalID).isNull());
    }

    void serverFormDropsLocalKeys()
    {
        CEvent event = fixtureEvent(CEvent::ET_SetFileData);
        event.setUInt(CEvent::AK_EventOrigin, CEvent::EO_Gui);
        event.setUInt(CEvent::AK_EventID, 9);
        event.setString(CEvent::AK_FilePath, QStringLiteral("p"));
        // Of the three attributes only the path, key 0x0a, goes to the server. The origin (0x2711)
        // and the event id (0x2715) appear in the full form alone, behind the path because their
        // keys are higher.
        const QByteArray path = hex("0a00 00 0c 0170");
        QCOMPARE(event.toServerBinary().toHex(), QByteArray(fixtureHeader(11) + path + endKey()).toHex());
        QCOMPARE(event.toBinary().toHex(),
                 QByteArray(fixtureHeader(11) + path + hex("1127 00 03 03  1527 00 03 09") + endKey()).toHex());
    }

    void localTypesStayOnTheDevice()
    {
        CEvent purge = fixtureEvent(CEvent::ET_PurgeFile);
        purge.setByteArray(CEvent::AK_FileGlobalID, QByteArray("F"));
        CLogCapture log;
        // A local type yields no bytes at all in server form, plus a log message, while toBinary()
        // still writes it. Callers have to treat an empty result as "do not send".
        QVERIFY(purge.toServerBinary().isEmpty());
        QVERIFY(log.contains(QStringLiteral("Event type is never sent to the Space:")));
        QVERIFY(!purge.toBinary().isEmpty());
    }

    // The last column says whether adding the attribute must leave the identity alone. The current
    // time is good enough as a value here, since only the difference between two records matters
    // and no fixed bytes are expected.
    void identityIgnoresBookkeeping_data()
    {
        QTest::addColumn<CEvent::AttributeKey>("key");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<bool>("sameIdentity");
        QTest::newRow("group id") << CEvent::AK_EventGroupGlobalID << QVariant(QByteArray("g")) << true;
        QTest::newRow("event time") << CEvent::AK_EventTime << QVariant(QDateTime::currentDateTimeUtc()) << true;
        QTest::newRow("history id") << CEvent::AK_HistoryID << QVariant(4u) << true;
        QTest::newRow("origin") << CEvent::AK_EventOrigin << QVariant(1u) << true;
        QTest::newRow("event id") << CEvent::AK_EventID << QVariant(8u) << true;
        QTest::newRow("fs id") << CEvent::AK_FS_FSID << QVariant(qulonglong(3)) << true;
        QTest::newRow("fs new id") << CEvent::AK_FS_NewFSID << QVariant(qulonglong(3)) << true;
        QTest::newRow("fs size") << CEvent::AK_FS_FileSize << QVariant(qulonglong(3)) << true;
        QTest::newRow("fs create") << CEvent::AK_FS_FileCreateTime << QVariant(QDateTime::currentDateTimeUtc()) << true;
        QTest::newRow("fs modify") << CEvent::AK_FS_FileModifyTime << QVariant(QDateTime::currentDateTimeUtc()) << true;
        QTest::newRow("fs force") << CEvent::AK_FS_Force << QVariant(true) << true;
        QTest::newRow("file name") << CEvent::AK_FS_FileName << QVariant(QStringLiteral("b")) << false;
        // The log position is part of the identity, although it may look like bookkeeping next to
        // the rows above.
        QTest::newRow("log position") << CEvent::AK_LogPosition << QVariant(QByteArray("7")) << false;
    }

    void identityIgnoresBookkeeping()
    {
        QFETCH(CEvent::AttributeKey, key);
        QFETCH(QVariant, value);
        QFETCH(bool, sameIdentity);
        CEvent first = fixtureEvent(CEvent::ET_FS_FileModified);
        first.setString(CEvent::AK_FS_FileName, QStringLiteral("a"));
        CEvent second = first;
        // The time stamp is changed in every row, so a row with the same identity also shows that
        // the time has no influence on the hash.
        second.header.setTimeStamp(QDateTime::fromMSecsSinceEpoch(99999, Qt::UTC));
        setAny(second, key, value);
        // The full forms have to differ, otherwise an equal identity would prove nothing.
        QVERIFY(first.toBinary() != second.toBinary());
        const QByteArray md5 = first.identityMD5();
        QCOMPARE(md5.size(), 16);
        QCOMPARE(md5, CHash::md5(first.toIdentityBinary()));
        QCOMPARE(second.identityMD5() == md5, sameIdentity);

        QByteArray withIdentity;
        // The combined call must give the same bytes and the same hash as the two separate calls,
        // with the hash returned through its argument.
        QCOMPARE(second.toBinaryWithIdentity(withIdentity), second.toBinary());
        QCOMPARE(withIdentity, second.identityMD5());
    }

    void incompleteRecordsAreNotWritten_data()
    {
        QTest::addColumn<QString>("device");
        QTest::addColumn<QString>("user");
        QTest::addColumn<bool>("timeStamp");
        QTest::addColumn<QString>("assertion");
        QTest::newRow("no creator") << "" << "Ann" << true << "!m_UserGlobalID.isEmpty()";
        QTest::newRow("no name") << "dev1" << "" << true << "!m_UserName.isEmpty()";
        QTest::newRow("no time stamp") << "dev1" << "Ann" << false << "(m_TimeStampDouble)";
    }

    void incompleteRecordsAreNotWritten()
    {
        QFETCH(QString, device);
        QFETCH(QString, user);
        QFETCH(bool, timeStamp);
        QFETCH(QString, assertion);
        // The source is declared before the scope that points to it. Locals are destroyed in
        // reverse order, so the scope ends while the source still exists.
        CRecordingCreatorSource creator;
        creator.m_DeviceID = device;
        creator.m_UserName = user;
        CCreatorSourceScope scope(&creator);
        CLogCapture log;
        CAssertSpy spy;
        CEvent event(CEvent::ET_DeleteDirectory);
        event.header.setCreator(1);
        // The record has a time stamp without one being set here, as the other rows depend on, so
        // this row has to clear it with a null date.
        if (!timeStamp)
            event.header.setTimeStamp(QDateTime());
        event.setString(CEvent::AK_FilePath, QStringLiteral("p"));
        // A header without creator, name or time makes every form empty instead of writing a
        // partial record. The spy then shows which of the three conditions was the cause.
        QVERIFY(event.toBinary().isEmpty());
        QVERIFY(event.toServerBinary().isEmpty());
        QVERIFY(event.identityMD5().isEmpty());
        QByteArray md5("x");
        QVERIFY(event.toBinaryWithIdentity(md5).isEmpty());
        QVERIFY(spy.contains(assertion));
    }

    // Creator and name each have a one-byte length, so 255 bytes is the most that fits. Only a cut
    // creator ID is logged; a name is shortened silently.
    void longCreatorFieldsAreCut_data()
    {
        QTest::addColumn<QString>("device");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QByteArray>("expectedDevice");
        QTest::addColumn<QString>("expectedUser");
        QTest::addColumn<bool>("logged");
        QTest::newRow("300-byte creator") << QString(300, QLatin1Char('d')) << "Ann" << repeated('d', 255) << "Ann" << true;
        QTest::newRow("300-byte ascii name") << "dev1" << QString(300, QLatin1Char('n')) << QByteArray("dev1")
                                              << QString(255, QLatin1Char('n')) << false;
        // 150 two-byte characters: 255 bytes would split the 128th.
        QTest::newRow("300-byte utf-8 name") << "dev1" << QString(150, QChar(0xe9)) << QByteArray("dev1")
                                              << QString(127, QChar(0xe9)) << false;
        // A four-byte character across the limit is left out whole.
        QTest::newRow("surrogate pair at the limit")
            << "dev1" << QString(253, QLatin1Char('n')) + QString::fromUcs4(U"\U0001F600") << QByteArray("dev1")
            << QString(253, QLatin1Char('n')) << false;
    }

    void longCreatorFieldsAreCut()
    {
        QFETCH(QString, device);
        QFETCH(QString, user);
        QFETCH(QByteArray, expectedDevice);
        QFETCH(QString, expectedUser);
        QFETCH(bool, logged);
        CRecordingCreatorSource creator;
        creator.m_DeviceID = device;
        creator.m_UserName = user;
        CCreatorSourceScope scope(&creator);
        CEvent event(CEvent::ET_LeaveSpace);
        event.header.setCreator(1);
        // Capturing starts after setCreator(), so the message has to come from writing the record.
        CLogCapture log;
        const QByteArray binary = event.toBinary();
        QCOMPARE(log.contains(QStringLiteral("Event creator ID too long: 255")), logged);
        CEvent loaded;
        QVERIFY(loaded.fromBinary(binary));
        QCOMPARE(loaded.header.getUserGlobalID(), expectedDevice);
        QCOMPARE(loaded.header.getUserName(), expectedUser);
    }

    // One reader object is used for the whole stream. readFrom() returns false both for a skipped
    // record and for the end, so a loop over a stream has to look at the event type to tell
    // whether to go on.
    void readsAStreamOfRecords()
    {
        CEvent first = fixtureEvent(CEvent::ET_DeleteDirectory);
        first.setString(CEvent::AK_FileName, QStringLiteral("one"));
        CEvent second = fixtureEvent(CEvent::ET_JoinSpace);
        second.setString(CEvent::AK_UserName, QStringLiteral("two"));
        // Type 99 marked may-ignore, carrying an attribute of its own.
        const QByteArray ignorable = hex("63000000 01000000 0000000000408f40 0164 0161 0a00 00 0c 0178") + endKey();
        QDataStream stream(streamOf({ first.toBinary(), ignorable, second.toBinary() }));

        CEvent reader;
        QVERIFY(reader.readFrom(stream));
        QCOMPARE(reader.getString(CEvent::AK_FileName), QStringLiteral("one"));
        // The ignorable record is consumed up to its end key, including its attribute. If it were
        // not, the next call would start in the middle of it and the following record would be
        // lost.
        QVERIFY(!reader.readFrom(stream));
        QCOMPARE(reader.getEventType(), CEvent::ET_Ignore);
        QVERIFY(reader.readFrom(stream));
        QCOMPARE(reader.getEventType(), CEvent::ET_JoinSpace);
        QCOMPARE(reader.getString(CEvent::AK_UserName), QStringLiteral("two"));
        // The file name came from the first record. Reading into a used object must clear the old
        // attributes.
        QVERIFY(!reader.contains(CEvent::AK_FileName));
        QVERIFY(!reader.readFrom(stream));
        QCOMPARE(reader.getEventType(), CEvent::ET_EndOfStream);
    }

    // Both records differ only in their time, so a time kept from the first read, such as a cached
    // date, would show up as 1000 instead of 777777.
    void reusedRecordForgetsItsTimeStamp()
    {
        CEvent early = fixtureEvent(CEvent::ET_DeleteDirectory);
        CEvent late = fixtureEvent(CEvent::ET_DeleteDirectory);
        late.header.setTimeStamp(QDateTime::fromMSecsSinceEpoch(777777, Qt::UTC));
        QDataStream stream(early.toBinary() + late.toBinary());
        CEvent reader;
        QVERIFY(reader.readFrom(stream));
        QCOMPARE(reader.getTimeStamp().toMSecsSinceEpoch(), qint64(1000));
        QVERIFY(reader.readFrom(stream));
        QCOMPARE(reader.getTimeStamp().toMSecsSinceEpoch(), qint64(777777));
    }

    // The outcomes separate four cases: the end of the data, a record to skip, one that needs a
    // newer program (ET_Upgrade) and damage (ET_Corrupted). An empty log line means that the row
    // does not check the log.
    void readOutcomes_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<QString>("logLine");
        // The rest of a sound header: time 1000 ms, creator "d", name "a".
        const QByteArray rest = hex("0000000000408f40 0164 0161");
        // The declared return type turns the sum into a QByteArray. Where Qt is set to build
        // strings lazily, operator+ gives an object that refers to temporaries, which must not
        // leave the lambda.
        auto record = [&](const char *typeAndFlags, const char *attributes) -> QByteArray {
            return hex(typeAndFlags) + rest + hex(attributes) + endKey();
        };
        QTest::newRow("empty") << QByteArray() << int(CEvent::ET_EndOfStream) << "";
        // Two of the four type bytes count as the end, not as damage. From the flags on, missing
        // bytes mean ET_Corrupted.
        QTest::newRow("end inside the type word") << hex("0700") << int(CEvent::ET_EndOfStream) << "";
        QTest::newRow("end-of-stream record") << hex("18fc0000") << int(CEvent::ET_EndOfStream) << "";
        // Types next to the end-of-stream value 64536 (18fc0000) serve as outcomes inside the
        // program. Taken from a stream, they could pass for a result of the reader, so they are
        // rejected.
        for (quint32 type : { 64537u, 64538u, 64539u }) {
            QByteArray word(4, 0);
            qToLittleEndian<quint32>(type, word.data());
            QTest::newRow(qPrintable(QStringLiteral("internal type %1").arg(type)))
                << word + hex("00000000") + rest + endKey() << int(CEvent::ET_Corrupted)
                << "Invalid event type encountered:";
        }
        QTest::newRow("negative type") << record("00000080 00000000", "") << int(CEvent::ET_Corrupted) << "";
        // Type 0x63 is 99. With flags 0 it requires an upgrade, while flag 1 in a later row allows
        // skipping the same type.
        QTest::newRow("unknown type") << record("63000000 00000000", "") << int(CEvent::ET_Upgrade)
                                      << "Unknown event type that cannot be ignored:";
        QTest::newRow("unknown type may ignore") << record("63000000 01000000", "") << int(CEvent::ET_Ignore) << "";
        QTest::newRow("unknown event flags") << record("07000000 02000000", "") << int(CEvent::ET_Upgrade)
                                             << "Unknown event flags: \"QFlags(0x2)\"";
        // The unknown key 0x3c has flag 1 and a known tag, so its value can be read past, and the
        // path behind it still loads.
        QTest::newRow("unknown key may ignore") << record("07000000 00000000", "3c00 01 0c0178 0a00 00 0c0170")
                                                << int(CEvent::ET_CreateFileVersion) << "";
        QTest::newRow("unknown key") << record("07000000 00000000", "3c00 00 0c0178") << int(CEvent::ET_Upgrade)
                                     << "Unknown event attribute type cannot be ignored:";
        QTest::newRow("unknown key other flags") << record("07000000 00000000", "3c00 03 0c0178")
                                                 << int(CEvent::ET_Upgrade) << "Unknown event attribute flags:";
        QTest::newRow("known key other flags") << record("07000000 00000000", "0a00 02 0c0170")
                                               << int(CEvent::ET_Upgrade) << "Unknown event attribute flags:";
        // The may-ignore flag does not help with tag 0x13 (19): an unknown tag does not tell how
        // long its value is, so the reader cannot find the next attribute.
        QTest::newRow("tag above 18") << record("07000000 00000000", "0a00 01 13")
                                      << int(CEvent::ET_Upgrade) << "Cannot load this event type, upgrade required: 19";
        QTest::newRow("tag 0") << record("07000000 00000000", "0a00 00 00") << int(CEvent::ET_Upgrade)
                               << "Cannot load this event type, upgrade required: 0";
        // A known key with a known tag of another class does not spoil the record, whereas a wrong
        // tag inside a list or meta data does, as the next two rows show.
        QTest::newRow("path as a number") << record("07000000 00000000", "0a00 00 03 05")
                                          << int(CEvent::ET_CreateFileVersion) << "";
        QTest::newRow("text list item tag") << record("07000000 00000000", "2c27 00 10 01000000 09 0178")
                                            << int(CEvent::ET_Corrupted) << "Unexpected AttributeType: 9";
        QTest::newRow("meta data name tag") << record("07000000 00000000", "0900 00 12 03 01")
                                            << int(CEvent::ET_Corrupted) << "Unexpected AttributeType: 3";
        // A length of 0xffffffff is refused before reading. The next row uses 0x10000000, or
        // 268435456, which passes that check and fails because the bytes are not there.
        QTest::newRow("huge length") << record("07000000 00000000", "0f00 00 0b ffffffff")
                                     << int(CEvent::ET_Corrupted) << "CEvent cannot allocate 4294967295 bytes";
        QTest::newRow("length beyond the data") << record("07000000 00000000", "0f00 00 0b 00000010")
                                                << int(CEvent::ET_Corrupted) << "CEvent failed to read 268435456";
        // This and the next two rows announce up to billions of items with hardly any data behind
        // them. The reader has to fail on the missing bytes and not reserve memory for the
        // announced count.
        QTest::newRow("huge number count") << record("07000000 00000000", "1827 00 0f ffffff7f")
                                           << int(CEvent::ET_Corrupted) << "CEvent failed to read";
        QTest::newRow("huge text count") << record("07000000 00000000", "2c27 00 10 ffffffff")
                                         << int(CEvent::ET_Corrupted) << "CEvent failed to read";
        QTest::newRow("huge id count") << record("07000000 00000000", "2600 00 11 00000001")
                                       << int(CEvent::ET_Corrupted) << "CEvent failed to read";
        QTest::newRow("creator beyond the data") << hex("07000000 00000000 0000000000408f40 ff64")
                                                 << int(CEvent::ET_Corrupted) << "";
        QTest::newRow("cut after an attribute") << hex("07000000 00000000") + rest + hex("0a00 00 0c0170")
                                                << int(CEvent::ET_Corrupted) << "";
        QTest::newRow("cut inside the end key") << hex("07000000 00000000") + rest + hex("18")
                                                << int(CEvent::ET_Corrupted) << "";
        // The time stamp follows the rule of date-time values; 0 means "not
        // set", which is never written, so it is never read either.
        auto timed = [&](const char *type, const char *time) -> QByteArray {
            return hex(type) + hex(time) + hex("0164 0161") + endKey();
        };
        const char *known = "07000000 00000000";
        QTest::newRow("time NaN") << timed(known, "000000000000f87f") << int(CEvent::ET_Corrupted)
                                  << "Invalid event time stamp:";
        QTest::newRow("time infinite") << timed(known, "000000000000f07f") << int(CEvent::ET_Corrupted)
                                       << "Invalid event time stamp:";
        // Zero and, in the next row, minus zero both compare equal to 0.0, although their bytes
        // differ in the sign bit.
        QTest::newRow("time 0") << timed(known, "0000000000000000") << int(CEvent::ET_Corrupted)
                                << "Invalid event time stamp:";
        QTest::newRow("time -0") << timed(known, "0000000000000080") << int(CEvent::ET_Corrupted)
                                 << "Invalid event time stamp:";
        QTest::newRow("time beyond 64-bit milliseconds") << timed(known, "9c7500883ce4377e")
                                                         << int(CEvent::ET_Corrupted) << "Invalid event time stamp:";
        // The sign bit makes this -1000 ms. Negative times are valid, so a check for "greater than
        // zero" would be too strict.
        QTest::newRow("time before 1970") << timed(known, "0000000000408fc0") << int(CEvent::ET_CreateFileVersion)
                                          << "";
        // The time stamp of a record that is skipped anyway is not judged, so a later record type
        // may use the field differently.
        QTest::newRow("ignorable record with time 0") << timed("63000000 01000000", "0000000000000000")
                                                      << int(CEvent::ET_Ignore) << "";

        // List items are limited per record, whatever the bytes left: each
        // costs far more memory than input.
        auto emptyTexts = [](quint32 count) -> QByteArray {
            // Four bytes of key, flags and tag come before the count, hence the offset 4 when it
            // is filled in. Each item is then just two bytes, tag 0x0c and length 0.
            QByteArray list = hex("2c27 00 10") + QByteArray(4, '\0');
            qToLittleEndian<quint32>(count, list.data() + 4);
            for (quint32 i = 0; i < count; ++i)
                list += hex("0c00");
            return list;
        };
        auto numbers = [](quint32 count) -> QByteArray {
            QByteArray list = hex("1827 00 0f") + QByteArray(4, '\0');
            qToLittleEndian<quint32>(count, list.data() + 4);
            return list + QByteArray(int(count) * 4, '\1');
        };
        const QByteArray header = hex(known) + rest;
        // 30000 numbers and 35536 texts make exactly 65536 items, the most that is allowed. One
        // more text in the last of these rows fails, though neither list is above the limit alone.
        QTest::newRow("65536 list items") << header + numbers(30000) + emptyTexts(35536) + endKey()
                                          << int(CEvent::ET_CreateFileVersion) << "";
        QTest::newRow("65537 list items in one list") << header + emptyTexts(65537) + endKey()
                                                      << int(CEvent::ET_Corrupted) << "more list items than 65536";
        QTest::newRow("65537 list items in two lists") << header + numbers(30000) + emptyTexts(35537) + endKey()
                                                       << int(CEvent::ET_Corrupted) << "more list items than 65536";

        QByteArray deep = hex("0900 00");
        // Each round opens another level with an empty name, and its value is the next level.
        // Without a depth limit, 10000 of them would let a few bytes of input drive the recursion.
        for (int i = 0; i < 10000; ++i)
            deep += hex("12 0c00");
        QTest::newRow("meta data nested without end") << record("07000000 00000000", deep.toHex().constData())
                                                      << int(CEvent::ET_Corrupted) << "Meta data nested deeper than";
    }

    void readOutcomes()
    {
        QFETCH(QByteArray, data);
        QFETCH(int, outcome);
        QFETCH(QString, logLine);
        CLogCapture log;
        // Starting as ET_JoinSpace, a type that no row expects, shows that load() replaces the old
        // type on failure too, and that the stored type agrees with the returned one.
        CEvent event(CEvent::ET_JoinSpace);
        QDataStream stream(data);
        QCOMPARE(int(event.load(stream)), outcome);
        QCOMPARE(int(event.getEventType()), outcome);
        if (!logLine.isEmpty())
            QVERIFY2(log.contains(logLine), qPrintable(log.messages().join(QLatin1Char('\n'))));
    }

    void skippedAttributeLeavesTheRestReadable()
    {
        const QByteArray data = hex("07000000 00000000 0000000000408f40 0164 0161 3c00 01 0c0178 0a00 00 0c0170")
            + endKey();
        CEvent event;
        QVERIFY(event.fromBinary(data));
        QCOMPARE(event.getString(CEvent::AK_FilePath), QStringLiteral("p"));
        // The skipped key leaves no trace, so the path is the only attribute.
        QCOMPARE(event.size(), 1);
    }

    void textStopsAtAZeroByte()
    {
        // Both texts have length 3 and the bytes 61 00 62. All three bytes are consumed, so the
        // record stays in step, but the text ends before the zero.
        const QByteArray data = hex("07000000 00000000 0000000000408f40 0164 03610062 0a00 00 0c 03 610062")
            + endKey();
        CEvent event;
        QVERIFY(event.fromBinary(data));
        QCOMPARE(event.getString(CEvent::AK_FilePath), QStringLiteral("a"));
        QCOMPARE(event.header.getUserName(), QStringLiteral("a"));
    }

    void damagedTimeIsCorrupted()
    {
        // NaN as a date-time value.
        const QByteArray data = hex("07000000 00000000 0000000000408f40 0164 0161 1400 00 08 000000000000f87f")
            + endKey();
        CLogCapture log;
        CEvent event;
        QVERIFY(!event.fromBinary(data));
        QCOMPARE(event.getEventType(), CEvent::ET_Corrupted);
    }

    // Every cut of a valid record is an error or the end, never a record.
    void everyTruncationFails()
    {
        const QByteArray full = richEvent().toBinary();
        QVERIFY(!full.isEmpty());
        CLogCapture log;
        // The full length is left out of the loop, as that is the one case that must succeed; it
        // is checked afterwards.
        for (int length = 0; length < full.size(); ++length) {
            CEvent event;
            QDataStream stream(full.left(length));
            const CEvent::EventType outcome = event.load(stream);
            QVERIFY2(outcome == CEvent::ET_Corrupted || outcome == CEvent::ET_EndOfStream,
                     qPrintable(QStringLiteral("cut at %1 gave %2").arg(length).arg(outcome)));
        }
        CEvent whole;
        QVERIFY(whole.fromBinary(full));
        QCOMPARE(whole.toBinary(), full);
    }

    // Random damage to valid records: the reader ends with an outcome and
    // whatever it accepts can be written again.
    void survivesMutatedRecords()
    {
        const QList<QByteArray> seeds = { richEvent().toBinary(), richEvent().toServerBinary(),
                                          fixtureEvent(CEvent::ET_LeaveSpace).toBinary() };
        // A fixed seed makes a failing round repeatable. The raw generator output with % is the
        // same on every platform, which the standard library's distributions do not promise.
        std::mt19937 random(20240613);
        CLogCapture log;
        // toBinary() asserts when creator, name or time is missing, and edits may leave such a
        // record. The spy takes those assertions, which are expected here.
        CAssertSpy incompleteRecordsAreRefused;
        int valid = 0;
        for (int round = 0; round < 20000; ++round) {
            // A copy is edited, so damage does not build up from round to round and the seeds stay
            // intact.
            QByteArray data = seeds.at(round % seeds.size());
            const int edits = 1 + int(random() % 4);
            // The check for empty data keeps the modulo below from dividing by zero.
            for (int e = 0; e < edits && !data.isEmpty(); ++e) {
                const int at = int(random() % uint(data.size()));
                switch (random() % 4) {
                case 0: data[at] = char(random()); break;
                case 1: data[at] = char(data.at(at) ^ (1 << (random() % 8))); break;
                case 2: data.remove(at, 1 + int(random() % 4)); break;
                default: data.insert(at, char(random())); break;
                }
            }
            CEvent event;
            QDataStream stream(data);
            const quint32 outcome = event.load(stream);
            // An invalid event must carry one of the outcome values, which start at
            // ET_EndOfStream. Any other type would mean that load() stopped halfway.
            QVERIFY(event.isValid() || outcome >= CEvent::ET_EndOfStream);
            if (event.isValid()) {
                ++valid;
                // The results are not compared, since damaged but readable input need not come
                // back as the same bytes. What counts is that writing and printing get through.
                event.toBinary();
                event.toString();
            }
        }
        // Without this, a reader that rejects everything would pass the test.
        QVERIFY(valid > 0);
    }

    void readsFromASequentialDevice()
    {
        const QByteArray data = richEvent().toBinary();
        // The device gives no total size, so the reader cannot lean on one when it checks lengths
        // and counts. It still has to load every value class and reproduce the same bytes.
        CSequentialBuffer device(data);
        QVERIFY(device.open(QIODevice::ReadOnly));
        QDataStream stream(&device);
        CEvent event;
        QVERIFY(event.readFrom(stream));
        QCOMPARE(event.toBinary(), data);
    }

    void debugText()
    {
        CEvent event = richEvent();
        event.setByteArray(CEvent::AK_FileFingerPrint, hex("0aff"));
        event.setString(CEvent::AK_Comment, QStringLiteral("private words"));
        event.setByteArray(CEvent::AK_EventGroupGlobalID, QByteArray("G1"));
        const QString text = event.toString();
        // Fields that were never set still appear, with 0 or empty text, so the start of the line
        // has a fixed shape. The time of 1000 ms prints as one second past midnight.
        QVERIFY2(text.startsWith(QStringLiteral("[CEventType::EventType (ET_CreateFileVersion)] TimeStamp=01.01.1970 "
                                                "00:00:01:000 UserGlobalID=dev1 UserName=Ann EventID=0 HistoryID=0 "
                                                "Origin:CEventType::EventOrigin (EO_Gui) EventGroupGlobalID=G1 LogPosition=")),
                 qPrintable(text));
        // Raw bytes are printed as upper-case hex, so 0a ff shows as 0AFF.
        QVERIFY(text.contains(QStringLiteral("[CEventAttribute::AttributeKey (AK_FileFingerPrint)]=0AFF")));
        QVERIFY(text.contains(QStringLiteral("[CEventAttribute::AttributeKey (AK_FileCreateTime)]=01.01.1970 00:00:05:000")));
        // The text of a comment is user content and must not reach the debug output, which may end
        // up in logs.
        QVERIFY(!text.contains(QStringLiteral("private words")));
    }
};

// The .moc include that follows is needed because a class with Q_OBJECT is defined in a .cpp file
// and not in a header.
ZQ_TEST_MAIN(CEventTest)
#include "CEventTest.moc"
