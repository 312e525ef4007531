/*
 * Checks how the label and the line edit shorten text that does not fit. In both, text() gives
 * what is displayed, fullText() the whole text, and the tool tip carries the whole text only while
 * it is shortened. The tests vary the order of placing, showing, setting text and resizing,
 * because that order decides when the shortening takes place.
 */
#include <QTextDocument>
#include <QtTest>

#include "CGuiTest.h"
#include "gui/CElidedLabel.h"
#include "gui/CElidedLineEdit.h"

namespace {

// Far too wide for the 60 to 130 pixels used below, yet it fits into 2000.
const QString s_Long = QStringLiteral("/home/someone/Spaces/Project plans/2026/a very long document name.odt");
const QChar s_Ellipsis(0x2026);

} // namespace

// The tests create the parent before its children on the stack, so the children are destroyed
// first and the parent never deletes a stack object.
class CElidedWidgetTest : public QObject
{
    Q_OBJECT

private slots:
    void labelBeforeLayout();
    void labelPlacedElidesAtOnce();
    void textSetThroughBase();
    void wordWrappedLines_data();
    void wordWrappedLines();
    void markupShownAsText();
    void editableLineEditNeverElides();
    void readOnlyLineEditElidesTypedText();
    void disabledLineEditElides();
};

void CElidedWidgetTest::labelBeforeLayout()
{
    QWidget parent;
    parent.resize(600, 200);
    CElidedLabel label(&parent);
    label.resize(120, 20);
    label.setText(s_Long);
    // Only resized, neither positioned nor shown, the label still has the full text: Qt holds back
    // the resize event of a hidden widget until it is shown. In labelPlacedElidesAtOnce() a
    // setGeometry() away from the origin is enough.
    QCOMPARE(label.text(), s_Long);
    QVERIFY(label.toolTip().isEmpty());

    // Shown: the first resize event elides it.
    parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&parent));
    QVERIFY(label.text() != s_Long);
    QVERIFY(label.text().contains(s_Ellipsis));
    // Both ends survive, so the cut is made in the middle.
    QVERIFY(label.text().startsWith(QLatin1String("/ho")));
    QVERIFY(label.text().endsWith(QLatin1String("odt")));
    QCOMPARE(label.toolTip(), Qt::convertFromPlainText(s_Long));

    // Wide enough again: the full text, no tool tip.
    label.resize(2000, 20);
    QCOMPARE(label.text(), s_Long);
    QVERIFY(label.toolTip().isEmpty());
}

void CElidedWidgetTest::labelPlacedElidesAtOnce()
{
    QWidget parent;
    CElidedLabel label(&parent);
    label.setGeometry(10, 10, 120, 20);
    label.setText(s_Long);
    QVERIFY(label.text().contains(s_Ellipsis));
    QCOMPARE(label.fullText(), s_Long);
}

void CElidedWidgetTest::textSetThroughBase()
{
    QWidget parent;
    parent.resize(600, 200);
    parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&parent));
    CElidedLabel label(&parent);
    label.setGeometry(10, 10, 120, 20);
    label.show();
    label.setText(QStringLiteral("short"));
    // QLabel::setText() is not virtual, so this call bypasses the label's own version and
    // fullText() keeps the old value until the next resize picks up the new text.
    static_cast<QLabel &>(label).setText(s_Long);
    QCOMPARE(label.fullText(), QStringLiteral("short"));
    // The width has to differ from 120, or no resize event would be sent.
    label.resize(130, 20);
    QCOMPARE(label.fullText(), s_Long);
    QVERIFY(label.text().contains(s_Ellipsis));
}

void CElidedWidgetTest::wordWrappedLines_data()
{
    QTest::addColumn<double>("linesHigh");
    QTest::newRow("one line") << 1.0;
    QTest::newRow("less than a line") << 0.5;
    QTest::newRow("two and a half lines") << 2.5;
    QTest::newRow("three lines") << 3.0;
}

void CElidedWidgetTest::wordWrappedLines()
{
    QFETCH(double, linesHigh);
    QWidget parent;
    CElidedLabel label(&parent);
    label.setWordWrap(true);
    const int spacing = label.fontMetrics().lineSpacing();
    // Rounded down, as is the expected line count. With a spacing of 17, 2.5 lines give 42 pixels
    // and 42 / 17 = 2 lines; 0.5 gives 8 pixels and 0, raised to 1.
    const int height = int(spacing * linesHigh);
    label.setGeometry(5, 5, 150, height);
    QString text;
    for (int i = 0; i < 40; ++i)
        text += QStringLiteral("word%1 ").arg(i);
    label.setText(text);

    const QStringList lines = label.text().split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), qMax(1, height / spacing));
    QVERIFY(lines.last().endsWith(s_Ellipsis));
    QVERIFY(lines.first().startsWith(QLatin1String("word0")));
    for (const QString &line : lines)
        QVERIFY(label.fontMetrics().horizontalAdvance(line) <= 150);
    QCOMPARE(label.toolTip(), Qt::convertFromPlainText(text));
}

void CElidedWidgetTest::markupShownAsText()
{
    QWidget parent;
    CElidedLabel label(&parent);
    label.setGeometry(5, 5, 200, 20);
    const QString markup = QStringLiteral("<b>x</b><img src=\"http://example.org/a.png\"> and a long tail of text");
    label.setText(markup);
    // Plain text format keeps QLabel from detecting the markup and rendering it.
    QCOMPARE(label.textFormat(), Qt::PlainText);
    QVERIFY(label.text().startsWith(QLatin1String("<b>x</b>")));
    QVERIFY(label.text().contains(QChar(0x2026)));
    // Qt renders tool tips that look like rich text, so the markup has to be escaped there.
    QVERIFY(label.toolTip().contains(QLatin1String("&lt;b&gt;x&lt;/b&gt;")));
    QVERIFY(!label.toolTip().contains(QLatin1String("<b>")));
    QVERIFY(!label.toolTip().contains(QLatin1String("<img")));

    CElidedLineEdit edit(&parent);
    edit.setReadOnly(true);
    edit.setGeometry(5, 30, 60, 20);
    edit.setText(markup);
    QVERIFY(edit.toolTip().contains(QLatin1String("&lt;b&gt;x&lt;/b&gt;")));
    QVERIFY(!edit.toolTip().contains(QLatin1String("<img")));
}

void CElidedWidgetTest::editableLineEditNeverElides()
{
    QWidget parent;
    CElidedLineEdit edit(&parent);
    edit.setGeometry(5, 5, 80, 20);
    edit.setText(s_Long);
    QCOMPARE(edit.text(), s_Long);
    parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&parent));
    edit.resize(60, 20);
    QCOMPARE(edit.text(), s_Long);
    QVERIFY(edit.toolTip().isEmpty());
}

void CElidedWidgetTest::readOnlyLineEditElidesTypedText()
{
    QWidget parent;
    parent.resize(600, 200);
    parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&parent));
    CElidedLineEdit edit(&parent);
    edit.setGeometry(5, 5, 80, 20);
    edit.show();
    edit.setText(QStringLiteral("old"));
    edit.selectAll();
    // Typed, not set, so the text reaches the widget without its setText(); the selection makes it
    // replace the old one.
    QTest::keyClicks(&edit, s_Long);
    QCOMPARE(edit.text(), s_Long);

    edit.setReadOnly(true);
    QVERIFY(edit.isReadOnly());
    edit.resize(90, 20);
    QCOMPARE(edit.fullText(), s_Long);
    QVERIFY(edit.text().contains(s_Ellipsis));
    QCOMPARE(edit.cursorPosition(), 0);
    QCOMPARE(edit.toolTip(), Qt::convertFromPlainText(s_Long));

    edit.setReadOnly(false);
    QCOMPARE(edit.text(), s_Long);
    QCOMPARE(edit.cursorPosition(), 0);
    // Asked again for the state it has: only the flag.
    edit.setReadOnly(false);
    QCOMPARE(edit.text(), s_Long);
}

void CElidedWidgetTest::disabledLineEditElides()
{
    QWidget parent;
    CElidedLineEdit edit(&parent);
    // Disabling alone is enough to elide, without the read-only flag.
    edit.setEnabled(false);
    edit.setGeometry(5, 5, 80, 20);
    edit.setText(s_Long);
    QVERIFY(edit.text().contains(s_Ellipsis));
    QCOMPARE(edit.fullText(), s_Long);
}

ZQ_GUI_TEST_MAIN(CElidedWidgetTest)
#include "CElidedWidgetTest.moc"
