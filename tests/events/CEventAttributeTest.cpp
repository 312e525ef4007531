/*
 * Tests the tables and rules behind event attributes: which type a key declares, which variant
 * types fit a key, when a value counts as empty, which type tag a value gets by itself, and how
 * types, keys and flags are put into words. The tests are data-driven, each table being paired
 * with a short body that makes one call per row. Type tags are mostly written as plain numbers
 * instead of enum names, so that a shifted enumerator makes a row fail.
 */
#include <QtTest>

#include "CTestEnvironment.h"
#include "events/CEventAttribute.h"
#include "events/CEventType.h"
#include "events/CMetaData.h"
#include "events/CValueList.h"
#include "events/EventAttributeTypes.h"
#include "events/EventMetaTypes.h"
#include "events/EventTexts.h"

using A = CEventAttribute;

class CEventAttributeTest : public QObject
{
    Q_OBJECT

private slots:
    // Comes before the tables below, which put CMetaData and CValueList into variants.
    void initTestCase() { registerEventMetaTypes(); }

    void declaredTypes_data()
    {
        QTest::addColumn<uint>("key");
        QTest::addColumn<int>("type");
        // This row and the next three lie just outside the two ranges of declared keys, 1 to 54
        // and 10001 to 10028, and give 0, the unknown type.
        QTest::newRow("0") << 0u << 0;
        QTest::newRow("55") << 55u << 0;
        QTest::newRow("10000") << 10000u << 0;
        QTest::newRow("10029") << 10029u << 0;
        QTest::newRow("end of event") << 64536u << 0;
        // The declared type of a text differs from key to key: 13 for a path, 14 for a comment, 12
        // for a user name.
        QTest::newRow("file path") << uint(A::AK_FilePath) << 13;
        QTest::newRow("comment") << uint(A::AK_Comment) << 14;
        QTest::newRow("user name") << uint(A::AK_UserName) << 12;
        QTest::newRow("file size") << uint(A::AK_FileSize) << 6;
        QTest::newRow("history id") << uint(A::AK_HistoryID) << 5;
        QTest::newRow("event time") << uint(A::AK_EventTime) << 8;
        QTest::newRow("version ids") << uint(A::AK_VersionIDs) << 15;
        QTest::newRow("email users") << uint(A::AK_EmailUsers) << 16;
        QTest::newRow("conflicted global ids") << uint(A::AK_ConflictedVersionGlobalIDs) << 17;
        QTest::newRow("file meta data") << uint(A::AK_FileMetaData) << 18;
        // A yes/no key declares 1, which is also the tag of a false value; a true value gets tag
        // 2.
        QTest::newRow("is recursive") << uint(A::AK_IsRecursive) << 1;
        QTest::newRow("log position") << uint(A::AK_LogPosition) << 9;
    }

    void declaredTypes()
    {
        QFETCH(uint, key);
        QFETCH(int, type);
        QCOMPARE(int(attributeTypeOfKey(key)), type);
    }

    // Both ranges have to be free of gaps. The limits are fixed here, so a key added behind 54 or
    // 10028 is not covered until they are raised.
    void everyKeyHasADeclaredType()
    {
        for (uint key = 1; key <= 54; ++key)
            QVERIFY2(attributeTypeOfKey(key) != A::AT_Unknown, qPrintable(QString::number(key)));
        for (uint key = 10001; key <= 10028; ++key)
            QVERIFY2(attributeTypeOfKey(key) != A::AT_Unknown, qPrintable(QString::number(key)));
    }

    void valueClassesOfKeys_data()
    {
        QTest::addColumn<uint>("key");
        QTest::addColumn<int>("variantType");
        QTest::addColumn<bool>("fits");
        QTest::newRow("size as 64-bit") << uint(A::AK_FileSize) << int(QVariant::ULongLong) << true;
        // The type has to match exactly. A 32-bit number would fit into 64 bits, but it is refused
        // rather than converted.
        QTest::newRow("size as 32-bit") << uint(A::AK_FileSize) << int(QVariant::UInt) << false;
        // For lists of numbers or ids the type of one element fits, whereas a text list, further
        // down, is matched as a whole QStringList.
        QTest::newRow("number list through uint") << uint(A::AK_VersionIDs) << int(QVariant::UInt) << true;
        QTest::newRow("byte list through bytes") << uint(A::AK_VersionGlobalIDs) << int(QVariant::ByteArray) << true;
        QTest::newRow("path as text") << uint(A::AK_FilePath) << int(QVariant::String) << true;
        QTest::newRow("path as bytes") << uint(A::AK_FilePath) << int(QVariant::ByteArray) << false;
        QTest::newRow("bool") << uint(A::AK_FS_Force) << int(QVariant::Bool) << true;
        QTest::newRow("time") << uint(A::AK_CommentTime) << int(QVariant::DateTime) << true;
        QTest::newRow("text list") << uint(A::AK_EmailUsers) << int(QVariant::StringList) << true;
        // CMetaData is no built-in variant type, so its type number is looked up at run time.
        QTest::newRow("meta data") << uint(A::AK_UserMetaData) << qMetaTypeId<CMetaData>() << true;
        QTest::newRow("meta data as text") << uint(A::AK_UserMetaData) << int(QVariant::String) << false;
        // Key 60 declares no type, so nothing fits it.
        QTest::newRow("no key") << 60u << int(QVariant::String) << false;
    }

    void valueClassesOfKeys()
    {
        QFETCH(uint, key);
        QFETCH(int, variantType);
        QFETCH(bool, fits);
        QCOMPARE(isValueTypeOfKey(key, variantType), fits);
    }

    void emptyValues_data()
    {
        QTest::addColumn<int>("declared");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<bool>("empty");
        // False is a real answer and not a missing value, unlike a zero number, which counts as
        // empty below.
        QTest::newRow("false") << int(A::AT_Bool_False) << QVariant(false) << false;
        QTest::newRow("empty text") << int(A::AT_Utf8_2) << QVariant(QStringLiteral("")) << true;
        QTest::newRow("text") << int(A::AT_Utf8_2) << QVariant(QStringLiteral("a")) << false;
        QTest::newRow("zero") << int(A::AT_UInt_4) << QVariant(0u) << true;
        QTest::newRow("zero 64") << int(A::AT_UInt_8) << QVariant(qulonglong(0)) << true;
        QTest::newRow("zero double") << int(A::AT_Double) << QVariant(0.0) << true;
        QTest::newRow("null time") << int(A::AT_DateTime) << QVariant(QDateTime()) << true;
        QTest::newRow("empty bytes") << int(A::AT_ByteArray_1) << QVariant(QByteArray("")) << true;
        QTest::newRow("empty list") << int(A::AT_UInt4_List) << QVariant::fromValue(CValueList()) << true;
        QTest::newRow("empty text list") << int(A::AT_Utf8_List) << QVariant(QStringList()) << true;
        // Meta data needs both parts: a missing name or a null value each make it empty.
        QTest::newRow("meta without name")
            << int(A::AT_MetaData) << QVariant::fromValue(CMetaData(QString(), QStringLiteral("v"))) << true;
        QTest::newRow("meta with null value")
            << int(A::AT_MetaData) << QVariant::fromValue(CMetaData(QStringLiteral("n"), QString())) << true;
        // A null variant is empty whatever the declared type, even for a bool, where false is not.
        QTest::newRow("null") << int(A::AT_Bool_False) << QVariant() << true;
    }

    void emptyValues()
    {
        // The enum travels through the table as an int and is cast back for the call.
        QFETCH(int, declared);
        QFETCH(QVariant, value);
        QFETCH(bool, empty);
        QCOMPARE(isEmptyAttributeValue(A::AttributeType(declared), value), empty);
    }

    void tagsOfFreeValues_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<int>("tag");
        // Unsigned numbers get the narrowest tag that holds them: 255 fits one byte and gives 3,
        // 256 needs two and gives 4, 65536 needs four and gives 5.
        QTest::newRow("uint 255") << QVariant(255u) << 3;
        QTest::newRow("uint 256") << QVariant(256u) << 4;
        QTest::newRow("uint 65536") << QVariant(65536u) << 5;
        // Signed numbers have no tag of their own, so even a small positive one comes out as
        // unknown.
        QTest::newRow("signed 5") << QVariant(5) << 0;
        QTest::newRow("text 255 bytes") << QVariant(QString(255, QLatin1Char('x'))) << 12;
        // The length is counted in UTF-8 bytes, not characters: 128 characters of two bytes each
        // make 256, one more than a one-byte length can hold.
        QTest::newRow("text 256 bytes") << QVariant(QString(128, QChar(0xe9))) << 13;
        // One byte beyond what a two-byte length can hold, which is 65535.
        QTest::newRow("bytes 65536") << QVariant(QByteArray(65536, 'x')) << 11;
        // The value of a bool is part of its tag, so true and false differ.
        QTest::newRow("true") << QVariant(true) << 2;
        QTest::newRow("false") << QVariant(false) << 1;
        QTest::newRow("64-bit") << QVariant(qulonglong(1)) << 6;
        QTest::newRow("double") << QVariant(1.5) << 7;
        QTest::newRow("time") << QVariant(QDateTime::currentDateTimeUtc()) << 8;
        QTest::newRow("text list") << QVariant(QStringList()) << 16;
        CValueList numbers;
        numbers << 1u;
        CValueList ids;
        ids << QByteArray("a");
        // A list is tagged by what it holds: numbers give 15, byte arrays 17.
        QTest::newRow("number list") << QVariant::fromValue(numbers) << 15;
        QTest::newRow("id list") << QVariant::fromValue(ids) << 17;
        // With no element to go by, an empty list is tagged as a number list.
        QTest::newRow("empty list") << QVariant::fromValue(CValueList()) << 15;
        QTest::newRow("meta data") << QVariant::fromValue(CMetaData()) << 18;
    }

    void tagsOfFreeValues()
    {
        QFETCH(QVariant, value);
        QFETCH(int, tag);
        QCOMPARE(int(attributeTypeOfValue(value)), tag);
    }

    void texts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        // The texts are made while the table is built, so the test body has just to compare two
        // strings.
        QTest::newRow("join") << eventTypeToString(1) << "CEventType::EventType (ET_JoinSpace)";
        // Event types without a name get a wording of their own that ends in the number.
        QTest::newRow("18") << eventTypeToString(18) << "Unknown Type - (CEventType::EventType) 18";
        QTest::newRow("0") << eventTypeToString(0) << "Unknown Type - (CEventType::EventType) 0";
        QTest::newRow("internal begin") << eventTypeToString(64535) << "CEventType::EventType (ET_InternalBegin)";
        QTest::newRow("corrupted") << eventTypeToString(64539) << "CEventType::EventType (ET_Corrupted)";
        QTest::newRow("fs deleted") << eventTypeToString(10012) << "CEventType::EventType (ET_FS_FileDeleted)";
        QTest::newRow("origin") << eventOriginToString(3) << "CEventType::EventOrigin (EO_Gui)";
        // An unnamed key keeps the usual form, with its number in place of the name.
        QTest::newRow("key 60") << attributeKeyToString(60) << "CEventAttribute::AttributeKey (60)";
        QTest::newRow("key path") << attributeKeyToString(10) << "CEventAttribute::AttributeKey (AK_FilePath)";
        QTest::newRow("type 0") << attributeTypeToString(0) << "CEventAttribute::AttributeType (AT_Unknown)";
        QTest::newRow("type 1") << attributeTypeToString(1) << "CEventAttribute::AttributeType (AT_Bool_False)";
        QTest::newRow("type 5") << attributeTypeToString(5) << "CEventAttribute::AttributeType (AT_UInt_4)";
        QTest::newRow("type 11") << attributeTypeToString(11) << "CEventAttribute::AttributeType (AT_ByteArray_4)";
        QTest::newRow("type 14") << attributeTypeToString(14) << "CEventAttribute::AttributeType (AT_Utf8_4)";
        // Flags are split into single bits, lowest first: 5 is 0x1 plus 0x4. With no bit set the
        // brackets stay empty.
        QTest::newRow("flags") << flagsToString(5) << "QFlags(0x1|0x4)";
        QTest::newRow("no flags") << flagsToString(0) << "QFlags()";
    }

    void texts()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(text, expected);
    }
};

ZQ_TEST_MAIN(CEventAttributeTest)
#include "CEventAttributeTest.moc"
