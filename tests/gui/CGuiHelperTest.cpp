/*
 * Checks the static helpers of CGuiHelper one by one. The pure conversions run from data tables,
 * where a _data slot fills the rows for the slot of the same name; the helpers that touch widgets
 * work on real widgets that are never shown. Where a helper is given a null widget, a CAssertSpy
 * records the failed assertion, so that the test can check its expression or that there was none.
 * The tests share no state and can run in any order.
 */
#include <QLabel>
#include <QProgressBar>
#include <QtTest>

#include "CGuiTest.h"
#include "db/CDBVersion.h"
#include "gui/CGuiHelper.h"

class CGuiHelperTest : public QObject
{
    Q_OBJECT

private slots:
    void permissions_data();
    void permissions();
    void attributes_data();
    void attributes();
    void versionNumberText_data();
    void versionNumberText();
    void languageName_data();
    void languageName();
    void usageBar_data();
    void usageBar();
    void usageBarNull();
    void elideText();
    void spacerText();
    void objectStyleSheet();
    void adjustSizeUpwards();
};

void CGuiHelperTest::permissions_data()
{
    QTest::addColumn<int>("rights");
    QTest::addColumn<QString>("text");
    // Each hex digit is one group of three letters, with 4 for r, 2 for w and 1 for x: 7 gives
    // rwx, 5 gives r-x and 4 gives r--.
    QTest::newRow("0x754") << 0x754 << "rwxr-xr--";
    QTest::newRow("none") << 0 << "---------";
    QTest::newRow("last group") << 0x7 << "------rwx";
    QTest::newRow("first group") << 0x400 << "r--------";
    // Only the lowest three digits count, so the 7F in front of 754 changes nothing.
    QTest::newRow("higher bits ignored") << 0x7F754 << "rwxr-xr--";
    QTest::newRow("bit 8 of a nibble ignored") << 0x888 << "---------";
}

void CGuiHelperTest::permissions()
{
    QFETCH(int, rights);
    QFETCH(QString, text);
    QCOMPARE(CGuiHelper::permissionsToString(rights), text);
}

void CGuiHelperTest::attributes_data()
{
    QTest::addColumn<int>("attributes");
    QTest::addColumn<QString>("text");
    QTest::newRow("none") << 0 << "";
    // Bit 1 gives H, bit 2 gives R and bit 4 gives S, always in this order. So 5 = 1 + 4 becomes
    // HS, and in 0x21 the bit 0x20 adds no letter.
    QTest::newRow("all") << 7 << "HRS";
    QTest::newRow("hidden and system") << 0x5 << "HS";
    QTest::newRow("read-only") << 0x2 << "R";
    QTest::newRow("other bits ignored") << 0x21 << "H";
}

void CGuiHelperTest::attributes()
{
    QFETCH(int, attributes);
    QFETCH(QString, text);
    QCOMPARE(CGuiHelper::attributesToString(attributes), text);
}

void CGuiHelperTest::versionNumberText_data()
{
    // A version made here has the id 0 (ids come from the database).
    QTest::addColumn<quint32>("number");
    // Tells whether the map of provisional numbers holds an entry for the version under test.
    QTest::addColumn<bool>("mapped");
    QTest::addColumn<QString>("text");
    QTest::newRow("numbered") << 12u << false << "12";
    QTest::newRow("numbered, map ignored") << 12u << true << "12";
    // A version number of 0 means that none has been assigned yet. The text then takes the
    // provisional number and marks it with (*); without an entry in the map the number is 0.
    QTest::newRow("provisional") << 0u << true << "3 (*)";
    QTest::newRow("not in the map") << 0u << false << "0 (*)";
}

void CGuiHelperTest::versionNumberText()
{
    QFETCH(quint32, number);
    QFETCH(bool, mapped);
    QFETCH(QString, text);
    CDBVersion version;
    // The map is looked up by version id, so the key 0 used below only fits as long as a version
    // that was never stored has this id.
    QCOMPARE(version.getID(), 0u);
    version.setVersionNo(number);
    QMap<quint32, quint32> provisional;
    // Key 5 belongs to no version here, so the map is filled but the lookup misses.
    provisional.insert(mapped ? 0 : 5, 3);
    QCOMPARE(CGuiHelper::versionNumberText(version, provisional), text);
}

void CGuiHelperTest::languageName_data()
{
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QString>("name");
    // Chinese is the one language in these rows whose name depends on the country. Austria is
    // dropped for German, and Bokmal is shortened to Norwegian.
    QTest::newRow("Chinese, Taiwan") << QLocale(QLocale::Chinese, QLocale::Taiwan) << "Chinese (Taiwan)";
    QTest::newRow("Chinese, China") << QLocale(QLocale::Chinese, QLocale::China) << "Chinese";
    QTest::newRow("German") << QLocale(QLocale::German, QLocale::Austria) << "German";
    QTest::newRow("Norwegian") << QLocale(QLocale::NorwegianBokmal, QLocale::Norway) << "Norwegian";
    // The expected name comes from Qt itself, which shows that a language without special
    // treatment keeps the name Qt gives it.
    QTest::newRow("Dutch, Qt's name") << QLocale(QLocale::Dutch) << QLocale::languageToString(QLocale::Dutch);
}

void CGuiHelperTest::languageName()
{
    QFETCH(QLocale, locale);
    QFETCH(QString, name);
    QCOMPARE(CGuiHelper::languageName(locale), name);
}

void CGuiHelperTest::usageBar_data()
{
    QTest::addColumn<quint64>("used");
    QTest::addColumn<quint64>("total");
    QTest::addColumn<int>("value");
    QTest::addColumn<uint>("colour");
    // The value is in thousandths of the total and the colour step is that value divided by 50:
    // 700 gives 14, 650 gives 13, and a full bar of 1000 gives 20.
    QTest::newRow("70 %") << quint64(700) << quint64(1000) << 700 << 14u;
    QTest::newRow("65 %") << quint64(650) << quint64(1000) << 650 << 13u;
    QTest::newRow("90 %") << quint64(900) << quint64(1000) << 900 << 18u;
    // A total of 0 must not be divided by. Without any use the bar is empty, with any use it is
    // full.
    QTest::newRow("nothing of nothing") << quint64(0) << quint64(0) << 0 << 0u;
    QTest::newRow("one of nothing") << quint64(1) << quint64(0) << 1000 << 20u;
    QTest::newRow("over the total") << quint64(1500) << quint64(1000) << 1000 << 20u;
    // 2^62 times 1000 does not fit into 64 bits, so a plain used * 1000 / total would overflow.
    // The right answer is one half, 500.
    QTest::newRow("huge sizes") << (quint64(1) << 62) << (quint64(1) << 63) << 500 << 10u;
}

void CGuiHelperTest::usageBar()
{
    QFETCH(quint64, used);
    QFETCH(quint64, total);
    QFETCH(int, value);
    QFETCH(uint, colour);
    QProgressBar bar;
    bar.setMinimum(0);
    // The sheet set here must come back unchanged: the colour step is passed on in a property and
    // not written into the style sheet.
    bar.setStyleSheet(QStringLiteral("QProgressBar{border:1px solid #333;}"));
    CGuiHelper::setUsageBar(used, total, 1, &bar);
    QCOMPARE(bar.maximum(), 1000);
    QCOMPARE(bar.value(), value);
    QCOMPARE(bar.property("zeroTo20LoResValue").toUInt(), colour);
    // QProgressBar replaces %p with the percentage when it paints, so the format has to keep it
    // literally next to the size.
    QCOMPARE(bar.format(), QStringLiteral("%1 (%p%)").arg(CGuiHelper::sizeToString(qint64(used), 1)));
    QCOMPARE(bar.styleSheet(), QStringLiteral("QProgressBar{border:1px solid #333;}"));
}

void CGuiHelperTest::usageBarNull()
{
    CAssertSpy spy;
    CGuiHelper::setUsageBar(1, 2, 1, nullptr);
    // The spy holds the text of the failed condition. The helper must also return after the
    // assert, as going on would use the null pointer.
    QCOMPARE(spy.expressions(), QStringList("bar"));
}

void CGuiHelperTest::elideText()
{
    QLabel label;
    const QFontMetrics metrics = label.fontMetrics();
    const QString text = QStringLiteral("A rather long file name.txt");
    const int width = metrics.horizontalAdvance(text);
    QCOMPARE(CGuiHelper::elideText(metrics, text, width + 1, Qt::ElideMiddle), text);
    const QString exact = CGuiHelper::elideText(metrics, text, width, Qt::ElideMiddle);
    // At exactly the text width the expected result is taken from QFontMetrics, not assumed to be
    // the full text.
    QCOMPARE(exact, metrics.elidedText(text, Qt::ElideMiddle, width, 0));
    const QString narrow = CGuiHelper::elideText(metrics, text, width / 2, Qt::ElideMiddle);
    // U+2026 is the ellipsis. Eliding in the middle keeps both ends, so the first letter and the
    // file extension survive.
    QVERIFY(narrow.contains(QChar(0x2026)));
    QVERIFY(metrics.horizontalAdvance(narrow) <= width / 2);
    QVERIFY(narrow.startsWith(QLatin1Char('A')));
    QVERIFY(narrow.endsWith(QLatin1String("txt")));
}

void CGuiHelperTest::spacerText()
{
    QLabel label;
    const QString spacer = CGuiHelper::spacerText(&label);
    QVERIFY(!spacer.isEmpty());
    // The spacer consists of no-break spaces alone, whatever their number is in the current font.
    QCOMPARE(spacer, QString(spacer.size(), QChar(0x00A0)));
    const QFontMetrics metrics = label.fontMetrics();
    QVERIFY(metrics.boundingRect(spacer).width() >= 20);
    // One character less falls below 20 pixels, which proves that the spacer is the shortest one
    // that is wide enough.
    QVERIFY(metrics.boundingRect(spacer.left(spacer.size() - 1)).width() < 20);
}

void CGuiHelperTest::objectStyleSheet()
{
    QLabel label;
    label.setObjectName(QStringLiteral("lnEditName"));
    const QString invalid =
        QStringLiteral("{border: 1px solid red;background: rgb(255, 204, 204) ;selection-background-color: darkgray;}");
    CGuiHelper::setObjectStyleSheet(&label, invalid);
    // The object name as selector limits the rule to this widget, so that its children do not
    // inherit the look.
    QCOMPARE(label.styleSheet(), QStringLiteral("#lnEditName") + invalid);
    // An empty rule clears the sheet completely; a selector left without a block would not be
    // valid style sheet text.
    CGuiHelper::setObjectStyleSheet(&label, QString());
    QCOMPARE(label.styleSheet(), QString());
    CAssertSpy spy;
    CGuiHelper::setObjectStyleSheet(nullptr, invalid);
    // Unlike the other helpers tested with null, this one accepts it silently.
    QCOMPARE(spy.count(), 0);
}

void CGuiHelperTest::adjustSizeUpwards()
{
    QWidget window;
    window.resize(10, 10);
    // The children are declared after their parents and so are destroyed first. In the other order
    // a parent would delete widgets that live on the stack.
    QWidget middle(&window);
    middle.resize(10, 10);
    QLabel label(QStringLiteral("A label much wider than ten pixels"), &middle);
    label.resize(10, 10);
    // The call gets only the innermost widget, yet each ancestor must grow to at least the width
    // of its child: label, then middle, then window.
    CGuiHelper::adjustSizeUpwards(&label);
    QVERIFY(label.width() > 10);
    QVERIFY(middle.width() >= label.width());
    QVERIFY(window.width() >= middle.width());

    CAssertSpy spy;
    CGuiHelper::adjustSizeUpwards(nullptr);
    QCOMPARE(spy.expressions(), QStringList("w"));
}

ZQ_GUI_TEST_MAIN(CGuiHelperTest)
#include "CGuiHelperTest.moc"
