/*
 * Checks CEvent::toString, variantToDebugString and the enumeration name functions against
 * expected text that the reference helpers work out at run time, so hardly any literal output
 * stands in the tests. referenceText builds the header part, then walks the value map and leaves
 * ordinary values to referenceVariantText and names to referenceEnumText. The test class feeds
 * both sides the same CEvent, so the accessors it reads through are taken as given and only the
 * formatting is compared. A creator source and a time zone are set up once, before the first data
 * row is built, because the fixture events and the local-time rows depend on them.
 */
#include <QtTest>

#include "CEventTestSupport.h"
#include "CTestEnvironment.h"
#include "events/CMetaData.h"
#include "events/CValueList.h"
#include "events/EventMetaTypes.h"
#include "events/EventTexts.h"
#include "events/VariantDebug.h"

// The text of an event is written into the log for every event the archiver
// handles, so it is built by appending. These tests hold it to the text it
// had when it was built with QString::arg and QDateTime::toString (the
// reference below), over every value class and the header's odd cases.

namespace {

// Gives "holder::enumeration (key)", with the decimal value in place of the key if the enumeration
// has no key for it. An example is "CEventAttribute::AttributeKey (9999)".
QString referenceEnumText(const QMetaObject &holder, const char *enumeration, quint32 value)
{
    const QMetaEnum metaEnum = holder.enumerator(holder.indexOfEnumerator(enumeration));
    // valueToKey takes an int, so values above INT_MAX skip the lookup. Otherwise 0xffffffff would
    // be looked up as -1 and could find the key of a negative enumerator; here it is printed as
    // 4294967295.
    const char *key = value <= quint32(INT_MAX) ? metaEnum.valueToKey(int(value)) : nullptr;
    // The three-string form of arg fills all markers in one pass, so text put in for one marker is
    // not searched for the next.
    return QStringLiteral("%1::%2 (%3)")
        .arg(QString::fromLatin1(holder.className()), QString::fromLatin1(enumeration),
            key ? QString::fromLatin1(key) : QString::number(value));
}

// Adds the quotes without escaping those inside, so a "b" becomes "a "b"".
QString referenceQuoted(const QString &text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

// Gives the type name, a space and the content, for example uint "300". An invalid variant has no
// type name to show and gives the single word Invalid.
QString referenceVariantText(const QVariant &value)
{
    if (!value.isValid())
        return QStringLiteral("Invalid");
    const QString typeName = QString::fromLatin1(value.typeName());
    const int type = value.userType();
    QString content;
    // The two event classes are asked for first because their type IDs are in the user range as
    // well; further down they would be caught by the QDebug branch.
    if (type == qMetaTypeId<CValueList>())
        content = value.value<CValueList>().toString();
    else if (type == qMetaTypeId<CMetaData>())
        content = value.value<CMetaData>().toString();
    else if (type == QMetaType::QStringList)
        content = QLatin1Char('(') + value.toStringList().join(QStringLiteral(", ")) + QLatin1Char(')');
    else if (type == QMetaType::QByteArray) {
        const QByteArray bytes = value.toByteArray();
        // Quoted text is the starting assumption, and the loop replaces it at the first byte
        // outside 0x20 to 0x7e. Empty and null arrays never enter the loop and stay "". The four
        // bytes 61 00 7f ff become 0x61007fff.
        content = referenceQuoted(QString::fromLatin1(bytes));
        for (char c : bytes) {
            // Works whether char is signed or not: the byte 0xff is either -1 and below 0x20, or
            // 255 and above 0x7e.
            if (c < 0x20 || c > 0x7e) {
                content = QStringLiteral("0x") + QString::fromLatin1(bytes.toHex());
                break;
            }
        }
    } else if (type >= QMetaType::User) {
        QDebug debug(&content);
        debug << value;
        // QDebug puts a space after each streamed item, which must not end up in the text.
        content = content.trimmed();
    } else
        content = referenceQuoted(value.toString());
    return typeName + QLatin1Char(' ') + content;
}

const char *const ReferenceTimeFormat = "dd.MM.yyyy hh:mm:ss:zzz";

// Expected text of a whole event: type, time stamp and creator, then five bookkeeping values, then
// one " [key]=value" for each map entry in map order.
QString referenceText(const CEvent &event)
{
    const quint32 type = event.getEventType();
    // Only types inside these three ranges are printed by name. A number outside them, such as
    // 60000, takes the "Unknown Type" form, which is worded differently from the fallback of
    // referenceEnumText.
    const bool named = (type >= CEventType::ET_JoinSpace && type <= CEventType::ET_SetCommentData)
        || (type >= CEventType::ET_PurgeFile && type <= CEventType::ET_FS_FileDeleted)
        || (type >= CEventType::ET_InternalBegin && type <= CEventType::ET_Corrupted);
    const QString typeText = named ? referenceEnumText(CEventType::staticMetaObject, "EventType", type)
                                   : QStringLiteral("Unknown Type - (CEventType::EventType) %1").arg(type);
    // All four strings go in with one call, so a user name or ID that contains %1 stays as it is.
    QString text = QStringLiteral("[%1] TimeStamp=%2 UserGlobalID=%3 UserName=%4")
                       .arg(typeText, event.getTimeStamp().toString(QLatin1String(ReferenceTimeFormat)),
                           QString::fromLatin1(event.header.getUserGlobalID()), event.header.getUserName());
    // The two numbers can be filled in one by one since digits bring no new markers. The three
    // texts after them need the single call, as one test row uses "%1" as the group ID.
    text += QStringLiteral(" EventID=%1 HistoryID=%2 Origin:%3 EventGroupGlobalID=%4 LogPosition=%5")
                .arg(event.getUInt(CEvent::AK_EventID))
                .arg(event.getUInt(CEvent::AK_HistoryID))
                .arg(referenceEnumText(CEventType::staticMetaObject, "EventOrigin", event.getUInt(CEvent::AK_EventOrigin)),
                    QString::fromLatin1(event.getByteArray(CEvent::AK_EventGroupGlobalID)),
                    QString::fromLatin1(event.getByteArray(CEvent::AK_LogPosition)));
    for (auto it = event.constBegin(); it != event.constEnd(); ++it) {
        QString value;
        if (it.key() == CEvent::AK_FileFingerPrint)
            value = QString::fromLatin1(it.value().toByteArray().toHex().toUpper());
        else if (it.key() == CEvent::AK_Comment)
            value = QStringLiteral("<%1 characters>").arg(it.value().toString().size());
        else if (it.value().userType() == QMetaType::QDateTime)
            value = it.value().toDateTime().toString(QLatin1String(ReferenceTimeFormat));
        else
            value = referenceVariantText(it.value());
        text += QStringLiteral(" [%1]=%2")
                    .arg(referenceEnumText(CEventAttribute::staticMetaObject, "AttributeKey", quint32(it.key())), value);
    }
    return text;
}

// One second and a fraction before midnight, so that a zone shift also changes the day or the
// hour. All fields differ, which shows up a swapped one.
QDateTime utc(int year, int month, int day, int msec = 123)
{
    return QDateTime(QDate(year, month, day), QTime(23, 59, 58, msec), Qt::UTC);
}

CValueList valueList(const QVariantList &items)
{
    CValueList list;
    for (const QVariant &item : items)
        list << item;
    return list;
}

} // namespace

// Runs the comparisons, mostly from data tables. A new value class or an odd header case needs
// just another row, as the expected text is computed.
class CEventTextTest : public QObject
{
    Q_OBJECT

private:
    // Registered by address for the whole run, so it has to be a member that lives until
    // cleanupTestCase takes it out again.
    CRecordingCreatorSource m_Source;

private slots:
    void initTestCase()
    {
        // Local times differ from UTC here, by a fraction of an hour.
        qputenv("TZ", "Asia/Kathmandu");
        registerEventMetaTypes();
        // fixtureEvent and headerText call setCreator(1), which takes "dev1" and "Ann" from this
        // source.
        setEventCreatorSource(&m_Source);
    }

    void cleanupTestCase() { setEventCreatorSource(nullptr); }

    // Each value is stored as it stands (no setter's check), under the key
    // given, so keys see value classes they do not take as well.
    void attributeText_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<QVariant>("value");
        const int path = CEvent::AK_FilePath;
        const int time = CEvent::AK_FileCreateTime;
        QTest::newRow("uint") << int(CEvent::AK_FileAttributes) << QVariant(300u);
        QTest::newRow("uint 64, largest") << int(CEvent::AK_FileSize) << QVariant(qulonglong(~0ULL));
        // Stored as a plain int, so the sign has to survive: int "-5".
        QTest::newRow("int, negative") << path << QVariant(-5);
        QTest::newRow("bool") << int(CEvent::AK_TargetTrashed) << QVariant(true);
        QTest::newRow("double") << path << QVariant(0.1);
        // The %1 and %2 must come out unchanged, which fails if the value is put into a pattern
        // that is filled again afterwards.
        QTest::newRow("text with quotes, %1 and accents")
            << path << QVariant(QStringLiteral("a \"b\" %1 %2 caf\u00e9 \u65e5"));
        QTest::newRow("empty text") << path << QVariant(QString(""));
        QTest::newRow("null text") << path << QVariant(QString());
        QTest::newRow("bytes, printable") << int(CEvent::AK_FileGlobalID) << QVariant(QByteArray("F1 ~"));
        QTest::newRow("bytes, empty") << int(CEvent::AK_FileGlobalID) << QVariant(QByteArray(""));
        QTest::newRow("bytes, null") << int(CEvent::AK_FileGlobalID) << QVariant(QByteArray());
        QTest::newRow("bytes, binary") << int(CEvent::AK_FileGlobalID) << QVariant(QByteArray("a\0\x7f\xff", 4));
        QTest::newRow("fingerprint") << int(CEvent::AK_FileFingerPrint)
                                     << QVariant(QByteArray::fromHex("289ba6a5143c6346bc74be58af4b5577"));
        QTest::newRow("fingerprint, empty") << int(CEvent::AK_FileFingerPrint) << QVariant(QByteArray());
        QTest::newRow("fingerprint as text") << int(CEvent::AK_FileFingerPrint) << QVariant(QStringLiteral("\u00e9z"));
        QTest::newRow("comment") << int(CEvent::AK_Comment) << QVariant(QStringLiteral("private words"));
        QTest::newRow("comment, empty") << int(CEvent::AK_Comment) << QVariant(QString());
        QTest::newRow("date") << time << QVariant(utc(2026, 12, 15));
        QTest::newRow("date, epoch") << time << QVariant(QDateTime::fromMSecsSinceEpoch(0, Qt::UTC));
        // One millisecond before the epoch is 31.12.1969 23:59:59:999, which catches arithmetic
        // that rounds negative times towards zero.
        QTest::newRow("date, before 1970") << time << QVariant(QDateTime::fromMSecsSinceEpoch(-1, Qt::UTC));
        QTest::newRow("date, year 1") << time << QVariant(utc(1, 1, 1, 0));
        QTest::newRow("date, year 5") << time << QVariant(utc(5, 2, 3));
        QTest::newRow("date, year 999") << time << QVariant(utc(999, 12, 31));
        // The 9 milliseconds have to be padded to three digits: 29.02.2000 23:59:58:009.
        QTest::newRow("date, leap day") << time << QVariant(utc(2000, 2, 29, 9));
        QTest::newRow("date, year 9999") << time << QVariant(utc(9999, 12, 31, 999));
        QTest::newRow("date, year 10000") << time << QVariant(utc(10000, 1, 1));
        QTest::newRow("date, negative year") << time << QVariant(utc(-44, 3, 15));
        QTest::newRow("date, local time")
            << time << QVariant(QDateTime::fromMSecsSinceEpoch(1765767340988LL, Qt::LocalTime));
        // An offset of -9000 seconds is two and a half hours behind UTC. The text shows the time
        // at that offset, 01.06.2026 21:29:58:123, not the UTC time.
        QTest::newRow("date, offset") << time << QVariant(utc(2026, 6, 1).toOffsetFromUtc(-9000));
        QTest::newRow("date, invalid") << time << QVariant(QDateTime());
        QTest::newRow("date under another key") << path << QVariant(utc(2026, 1, 2));
        // The null string in the middle still takes its place between the separators: (b@c, , d).
        QTest::newRow("text list") << int(CEvent::AK_EmailUsers)
                                   << QVariant(QStringList { QStringLiteral("b@c"), QString(), QStringLiteral("d") });
        QTest::newRow("empty text list") << int(CEvent::AK_EmailUsers) << QVariant(QStringList());
        QTest::newRow("uint list") << int(CEvent::AK_VersionIDs) << QVariant::fromValue(valueList({ 1u, 2u }));
        QTest::newRow("bytes list") << int(CEvent::AK_VersionGlobalIDs)
                                    << QVariant::fromValue(valueList({ QByteArray("v1"), QByteArray("\x01", 1) }));
        QTest::newRow("empty list") << int(CEvent::AK_VersionIDs) << QVariant::fromValue(CValueList());
        QTest::newRow("meta data") << int(CEvent::AK_FileMetaData)
                                   << QVariant::fromValue(CMetaData(QStringLiteral("tag"), QStringLiteral("x")));
        QTest::newRow("no value") << path << QVariant();
        QTest::newRow("key without a name") << 9999 << QVariant(1u);
        // The key is cast to quint32 for its name, so -3 appears as 4294967293.
        QTest::newRow("negative key") << -3 << QVariant(1u);
    }

    void attributeText()
    {
        QFETCH(int, key);
        QFETCH(QVariant, value);
        CEvent event = fixtureEvent(CEvent::ET_CreateFileVersion);
        event.CValueMap::insert(key, value);
        QCOMPARE(event.toString(), referenceText(event));
        // The value is also checked alone, without a key. Dates, fingerprints and comments have no
        // special form here and take the general one with type name and quotes.
        QCOMPARE(variantToDebugString(value), referenceVariantText(value));
    }

    void headerText_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QDateTime>("timeStamp");
        QTest::addColumn<QByteArray>("userID");
        QTest::addColumn<QVariant>("origin");
        QTest::addColumn<QByteArray>("groupID");
        const QDateTime stamp = utc(2026, 12, 15);
        // An invalid origin or a null group ID tells headerText to leave that entry out of the
        // map.
        QTest::newRow("plain") << int(CEvent::ET_CreateFileVersion) << stamp << QByteArray("dev1") << QVariant()
                               << QByteArray();
        QTest::newRow("no time stamp") << int(CEvent::ET_FS_FileCreated) << QDateTime() << QByteArray("dev1")
                                       << QVariant(uint(CEvent::EO_Internal)) << QByteArray("G1");
        QTest::newRow("stamp in local time")
            << int(CEvent::ET_JoinSpace) << QDateTime::fromMSecsSinceEpoch(86400000, Qt::LocalTime)
            << QByteArray("dev1") << QVariant(uint(CEvent::EO_Gui)) << QByteArray("4KTK28G00000E006CAHKNKZT614XZSSG");
        // Lengths are given because the literals contain a NUL that would otherwise end them. Both
        // sides must agree on what QString::fromLatin1 makes of such bytes.
        QTest::newRow("IDs with NUL and Latin-1 bytes")
            << int(CEvent::ET_CreateFileVersion) << stamp << QByteArray("de\xe9v\0tail", 9) << QVariant(0u)
            << QByteArray("G\0H", 3);
        QTest::newRow("unknown type") << 60000 << stamp << QByteArray() << QVariant(1000u) << QByteArray("%1");
        QTest::newRow("origin as text") << int(CEvent::ET_Corrupted) << stamp << QByteArray("x")
                                        << QVariant(QStringLiteral("7")) << QByteArray();
    }

    void headerText()
    {
        QFETCH(int, type);
        QFETCH(QDateTime, timeStamp);
        QFETCH(QByteArray, userID);
        QFETCH(QVariant, origin);
        QFETCH(QByteArray, groupID);
        CEvent event { CEvent::EventType(type) };
        // Has to come first: setCreator fills in the ID, the name and the current time, and the
        // two calls below then replace the ID and the time with those of the row.
        event.header.setCreator(1);
        event.header.setCreatorGlobalID(userID);
        event.header.setTimeStamp(timeStamp);
        if (origin.isValid())
            event.CValueMap::insert(CEvent::AK_EventOrigin, origin);
        if (!groupID.isNull())
            event.CValueMap::insert(CEvent::AK_EventGroupGlobalID, groupID);
        event.CValueMap::insert(CEvent::AK_LogPosition, QByteArray("1:2"));
        event.setUInt(CEvent::AK_EventID, 10983);
        // The largest 32-bit value, which would show as -1 if it were formatted as a signed
        // number.
        event.setUInt(CEvent::AK_HistoryID, 4294967295u);
        QCOMPARE(event.toString(), referenceText(event));
    }

    // An outgoing event as the archiver logs it, and the names of every key
    // of the enumerations the text uses.
    void wholeEventsAndEveryName()
    {
        CEvent event = fixtureEvent(CEvent::ET_CreateFileVersion);
        event.setString(CEvent::AK_FilePath, QStringLiteral("/small-10000/"));
        event.setString(CEvent::AK_FileName, QStringLiteral("small 10000-1604.txt"));
        event.setByteArray(CEvent::AK_FileGlobalID, QByteArray("FR9A05800000E006CAHKNKZP914XZSSE"));
        event.setByteArray(CEvent::AK_ParentVersionGlobalID, QByteArray(""));
        event.setUInt64(CEvent::AK_FileSize, 16);
        event.setByteArray(CEvent::AK_FileFingerPrint, QByteArray::fromHex("289ba6a5143c6346bc74be58af4b5577"));
        event.setDateTime(CEvent::AK_FileCreateTime, utc(2026, 12, 15));
        event.setDateTime(CEvent::AK_FileTrashTime, QDateTime());
        event.setUInt(CEvent::AK_FilePermissions, 26180);
        event.setBool(CEvent::AK_FileCompressed, true);
        event.setUInt(CEvent::AK_HistoryID, 10984);
        QCOMPARE(event.toString(), referenceText(event));

        // Pairs each enumeration with the function that names its values, so one loop can check
        // all three.
        const struct
        {
            const QMetaObject &holder;
            const char *enumeration;
            QString (*text)(quint32);
        } names[] = { { CEventType::staticMetaObject, "EventOrigin", eventOriginToString },
            { CEventAttribute::staticMetaObject, "AttributeKey", attributeKeyToString },
            { CEventAttribute::staticMetaObject, "AttributeType", attributeTypeToString } };
        for (const auto &name : names) {
            const QMetaEnum metaEnum = name.holder.enumerator(name.holder.indexOfEnumerator(name.enumeration));
            // A misspelt enumeration name gives an invalid QMetaEnum with no keys, and the loop
            // below would then pass without comparing anything.
            QVERIFY(metaEnum.keyCount() > 0);
            // Both sides look up by value, so two keys that share a value do not upset the
            // comparison.
            for (int i = 0; i < metaEnum.keyCount(); ++i)
                QCOMPARE(name.text(quint32(metaEnum.value(i))),
                    referenceEnumText(name.holder, name.enumeration, quint32(metaEnum.value(i))));
            // The last value that valueToKey can take, the first one beyond it and the largest
            // one.
            for (quint32 other : { 0x7fffffffu, 0x80000000u, 0xffffffffu })
                QCOMPARE(name.text(other), referenceEnumText(name.holder, name.enumeration, other));
        }
    }
};

ZQ_TEST_MAIN(CEventTextTest)
#include "CEventTextTest.moc"
