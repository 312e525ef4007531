/*
 * Checks the value containers of the event code: how they store values, when metadata counts as
 * valid, and the exact debug text they produce. Qt Test runs each private slot as a test and feeds
 * a slot from its _data partner, one run per row. The expected strings are compared in full, so a
 * change of spacing, quoting or type name in the debug output fails here. Each test builds its own
 * containers, and the type registration is the only setup they share.
 */
#include <QtTest>

#include "CTestEnvironment.h"
#include "events/CMetaDataList.h"
#include "events/CValueHash.h"
#include "events/CValueList.h"
#include "events/CValueMap.h"
#include "events/CValueStore.h"
#include "events/EventMetaTypes.h"
#include "events/VariantDebug.h"

namespace {
enum TestKey { K_One = 1, K_Two = 2 };

// A store that accepts only texts, as a derived record narrows its keys.
class CTextStore : public CValueStore<TestKey>
{
public:
    bool isValidValue(TestKey, int variantType) const override { return variantType == QVariant::String; }
};
} // namespace

class CValueContainersTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this once before the first test, so the registration is also done before the
    // _data slots put custom types into variants.
    void initTestCase() { registerEventMetaTypes(); }

    void valueStoreKeepsWhatIsSet()
    {
        CTextStore store;
        QVERIFY(!store.value(K_One).isValid());
        store.setValue(K_One, QStringLiteral("a"));
        // A second set on the same key replaces the first value, while K_Two stays unset and reads
        // back as an invalid variant.
        store.setValue(K_One, QStringLiteral("b"));
        QCOMPARE(store.value(K_One).toString(), QStringLiteral("b"));
        QVERIFY(!store.value(K_Two).isValid());
        // The base accepts everything; only derived stores narrow it.
        QVERIFY(CValueStore<TestKey>().isValidValue(K_One, QVariant::Int));
        QVERIFY(!store.isValidValue(K_One, QVariant::Int));
    }

    void metaDataValidity_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<bool>("valid");
        QTest::newRow("name and text") << "n" << QVariant(QStringLiteral("v")) << true;
        // A variant holding an empty string still has a type and so is valid, unlike the default
        // QVariant in the last row.
        QTest::newRow("empty text value") << "n" << QVariant(QString()) << true;
        QTest::newRow("empty name") << "" << QVariant(QStringLiteral("v")) << false;
        QTest::newRow("invalid value") << "n" << QVariant() << false;
    }

    void metaDataValidity()
    {
        QFETCH(QString, name);
        QFETCH(QVariant, value);
        QFETCH(bool, valid);
        QCOMPARE(CMetaData(name, value).isValid(), valid);
        QVERIFY(!CMetaData().isValid());
    }

    void metaDataNestsInsideVariants()
    {
        const CMetaData inner(QStringLiteral("inner"), QVariant(7u));
        const CMetaData outer(QStringLiteral("outer"), QVariant::fromValue(inner));
        const QVariant carried = QVariant::fromValue(outer);
        QCOMPARE(QString::fromLatin1(carried.typeName()), QStringLiteral("CMetaData"));
        // Unwraps in two steps: the variant yields outer, and outer's value yields inner with its
        // 7u.
        const CMetaData back = carried.value<CMetaData>().getValue().value<CMetaData>();
        QCOMPARE(back.getName(), QStringLiteral("inner"));
        QCOMPARE(back.getValue().toUInt(), 7u);
    }

    void debugForms_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("expected");
        QTest::newRow("invalid") << QVariant() << "Invalid";
        QTest::newRow("number") << QVariant(5u) << "uint \"5\"";
        // The first word is the variant's type name, the second starts the list's own text.
        QTest::newRow("empty list") << QVariant::fromValue(CValueList()) << "CValueList CValueList [ Entries: 0 ]";
        CValueList list;
        list << 1u << QByteArray("id");
        QTest::newRow("list") << QVariant::fromValue(list)
                              << "CValueList CValueList [ Entries: 2 uint \"1\" QByteArray \"id\" ]";
        QTest::newRow("meta data") << QVariant::fromValue(CMetaData(QStringLiteral("n"), QStringLiteral("v")))
                                   << "CMetaData CMetaData \"n\" QString \"v\"";
        // Bytes 01 and ff come out as hex, while the printable "id" above is quoted as text.
        QTest::newRow("binary bytes") << QVariant(QByteArray("\x01\xff", 2)) << "QByteArray 0x01ff";
    }

    void debugForms()
    {
        QFETCH(QVariant, value);
        QFETCH(QString, expected);
        QCOMPARE(variantToDebugString(value), expected);
    }

    void keyedContainersListEntriesInOrder()
    {
        CValueMap map;
        // Key 2 goes in before key 1, so the expected text proves ordering by key and not by
        // insertion.
        map.insert(2, QStringLiteral("b"));
        map.insert(1, 1u);
        QCOMPARE(map.toString(), QStringLiteral("[ Entries: 2\n1 uint \"1\"\n2 QString \"b\"\n]"));
        CValueHash hash;
        // One entry keeps the expected text independent of hash order.
        hash.insert(3, true);
        QCOMPARE(hash.toString(), QStringLiteral("[ Entries: 1\n3 bool \"true\"\n]"));
        CMetaDataList metaList;
        metaList << CMetaData(QStringLiteral("a"), 1u);
        QCOMPARE(metaList.toString(), QStringLiteral("CMetaDataList [ Entries: 1 CMetaData \"a\" uint \"1\" ]"));
    }

    void debugStreamWritesTheText()
    {
        QString out;
        // The temporary QDebug is destroyed at the end of this statement, which flushes its text
        // into out before the comparison. Trimming drops the trailing space QDebug may add.
        QDebug(&out) << CValueList();
        QCOMPARE(out.trimmed(), QStringLiteral("CValueList [ Entries: 0 ]"));
    }
};

ZQ_TEST_MAIN(CValueContainersTest)
#include "CValueContainersTest.moc"
