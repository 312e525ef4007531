/*
 * Drives the tool box through its public calls and real mouse clicks. Each test works on a tool
 * box of its own, mostly the three-page Box, and compares the open state of its pages as a list of
 * flags. Where signals matter, a spy counts currentChanged and reads the index it carries. The
 * cases go from opening and closing over hidden buttons and deleted pages to colours, size hints
 * and the order of items in the layout.
 */
#include <QLabel>
#include <QLayout>
#include <QStyle>
#include <QtTest>

#include "CGuiTest.h"
#include "gui/CMultiToolBox.h"
#include "gui/CMultiToolBoxButton.h"

namespace {

// A tool box with three labelled pages. The pages array only remembers the labels: once a test
// deletes one, its pointer must not be used again.
struct Box
{
    CMultiToolBox toolBox;
    QLabel *pages[3];

    Box()
    {
        for (int i = 0; i < 3; ++i) {
            pages[i] = new QLabel(QStringLiteral("Page %1").arg(i));
            toolBox.addItem(pages[i], QStringLiteral("Title %1").arg(i));
        }
        toolBox.resize(300, 400);
    }

    // The list is as long as count(), so comparing it with three flags also checks that no page
    // was lost or added.
    QList<bool> open() const
    {
        QList<bool> states;
        for (int i = 0; i < toolBox.count(); ++i)
            states << toolBox.isIndexOpen(i);
        return states;
    }
};

} // namespace

class CMultiToolBoxTest : public QObject
{
    Q_OBJECT

private slots:
    void pagesOpenIndependently();
    void closeIndex();
    void hiddenButtonClosesItsPage();
    void destroyedPages();
    void toggleWidget();
    void buttonUnderOpenPageTakesItsColour();
    void buttonSizes();
    void layout();
};

void CMultiToolBoxTest::pagesOpenIndependently()
{
    Box box;
    box.toolBox.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box.toolBox));
    QSignalSpy changed(&box.toolBox, &CMultiToolBox::currentChanged);
    QCOMPARE(box.open(), QList<bool>({ false, false, false }));

    QTest::mouseClick(box.toolBox.button(0), Qt::LeftButton);
    QTest::mouseClick(box.toolBox.button(2), Qt::LeftButton);
    QCOMPARE(box.open(), QList<bool>({ true, false, true }));
    QVERIFY(box.toolBox.button(0)->isSelected());
    QVERIFY(box.pages[0]->isVisible());
    QVERIFY(!box.pages[1]->isVisible());

    // A second click closes page 0 and leaves page 2 open. Closing by a click signals too, so the
    // indexes received are 0, 2 and 0.
    QTest::mouseClick(box.toolBox.button(0), Qt::LeftButton);
    QCOMPARE(box.open(), QList<bool>({ false, false, true }));
    QVERIFY(!box.toolBox.button(0)->isSelected());
    QCOMPARE(changed.count(), 3);
    QCOMPARE(changed.at(0).at(0).toInt(), 0);
    QCOMPARE(changed.at(1).at(0).toInt(), 2);
    QCOMPARE(changed.at(2).at(0).toInt(), 0);

    box.toolBox.toggleIndex(7); // out of range
    box.toolBox.toggleIndex(-1);
    QCOMPARE(changed.count(), 3);
}

void CMultiToolBoxTest::closeIndex()
{
    Box box;
    QSignalSpy changed(&box.toolBox, &CMultiToolBox::currentChanged);
    // Closing a page that is already closed, or an index that does not exist, changes nothing and
    // sends no signal.
    box.toolBox.closeIndex(1);
    box.toolBox.closeIndex(9);
    QCOMPARE(box.open(), QList<bool>({ false, false, false }));
    QCOMPARE(changed.count(), 0);

    box.toolBox.toggleIndex(1);
    // The one signal counted below is the toggle's. closeIndex() closes the page silently, whereas
    // a click on an open page's button does signal.
    box.toolBox.closeIndex(1);
    QCOMPARE(box.open(), QList<bool>({ false, false, false }));
    QCOMPARE(changed.count(), 1);
}

void CMultiToolBoxTest::hiddenButtonClosesItsPage()
{
    Box box;
    box.toolBox.show();
    box.toolBox.toggleIndex(1);
    box.toolBox.setIndexVisible(1, false);
    QCOMPARE(box.open(), QList<bool>({ false, false, false }));
    QVERIFY(box.toolBox.button(1)->isHidden());
    // Showing the button again does not bring its page back: it stays closed until it is toggled.
    box.toolBox.setIndexVisible(1, true);
    QVERIFY(!box.toolBox.button(1)->isHidden());
    QCOMPARE(box.open(), QList<bool>({ false, false, false }));
}

void CMultiToolBoxTest::destroyedPages()
{
    Box box;
    QSignalSpy changed(&box.toolBox, &CMultiToolBox::currentChanged);
    // Page 2 is the open one. Deleting page 0 moves it from index 2 to 1; its button must be
    // renumbered and the page must stay open.
    box.toolBox.toggleIndex(2);
    delete box.pages[0];
    QCOMPARE(box.toolBox.count(), 2);
    QCOMPARE(box.toolBox.indexOf(box.pages[2]), 1);
    QCOMPARE(box.toolBox.button(1)->index(), 1);
    QVERIFY(box.toolBox.isIndexOpen(1));
    // Deleting a closed page sends no signal, so the count is still the 1 from the toggle.
    delete box.pages[1];
    QCOMPARE(changed.count(), 1);
    // Deleting the last open page does signal, with -1 as the index because no page is left.
    delete box.pages[2];
    QCOMPARE(box.toolBox.count(), 0);
    QCOMPARE(changed.count(), 2);
    QCOMPARE(changed.last().at(0).toInt(), -1);
}

void CMultiToolBoxTest::toggleWidget()
{
    Box box;
    box.toolBox.toggleWidget(box.pages[1]);
    QCOMPARE(box.open(), QList<bool>({ false, true, false }));
    QLabel foreign;
    // The expected warning has to be announced before the call that prints it; the test fails if
    // it never comes.
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression("CMultiToolBox::toggleWidget: widget not contained in tool box"));
    box.toolBox.toggleWidget(&foreign);
    QCOMPARE(box.open(), QList<bool>({ false, true, false }));
}

void CMultiToolBoxTest::buttonUnderOpenPageTakesItsColour()
{
    Box box;
    QPalette red = box.pages[0]->palette();
    // The colour is set under the role the label paints its background with, and read back below
    // through the button's own role, as the two roles may differ.
    red.setColor(box.pages[0]->backgroundRole(), QColor(200, 10, 10));
    box.pages[0]->setPalette(red);
    const QColor window = box.toolBox.palette().color(QPalette::Window);

    box.toolBox.toggleIndex(0);
    CMultiToolBoxButton *next = box.toolBox.button(1);
    QCOMPARE(next->palette().color(next->backgroundRole()), QColor(200, 10, 10));
    // Only the button directly below the open page is tinted; the one after it keeps the window
    // colour.
    QCOMPARE(box.toolBox.button(2)->palette().color(QPalette::Window), window);

    // Closing the page must undo both the role and the colour, so every button is checked for
    // both.
    box.toolBox.toggleIndex(0);
    for (int i = 0; i < 3; ++i) {
        CMultiToolBoxButton *button = box.toolBox.button(i);
        QCOMPARE(button->backgroundRole(), QPalette::Window);
        QCOMPARE(button->palette().color(QPalette::Window), window);
    }
}

void CMultiToolBoxTest::buttonSizes()
{
    CMultiToolBox toolBox;
    toolBox.addItem(new QLabel("a"), QString());
    toolBox.addItem(new QLabel("b"), QIcon(QPixmap(16, 16)), QStringLiteral("With icon"));
    CMultiToolBoxButton *plain = toolBox.button(0);
    // A button without text or icon still asks for a usable height, but gives no minimum: an
    // invalid QSize leaves the layout free.
    QVERIFY(plain->sizeHint().height() >= 26);
    QVERIFY(!plain->minimumSizeHint().isValid());
    CMultiToolBoxButton *withIcon = toolBox.button(1);
    // The expected sizes follow the style's small icon size. With s = 16 the minimum is 24 x 24
    // and the width hint is at least 26 plus the text width.
    const int s = toolBox.style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, &toolBox);
    QCOMPARE(withIcon->minimumSizeHint(), QSize(s + 8, s + 8));
    QVERIFY(withIcon->sizeHint().width() >= s + 10 + withIcon->fontMetrics().horizontalAdvance("With icon"));
}

void CMultiToolBoxTest::layout()
{
    Box box;
    QCOMPARE(box.toolBox.widget()->objectName(), QStringLiteral("multiToolBoxContents"));
    QCOMPARE(box.toolBox.property("count").toInt(), 3);
    QCOMPARE(box.toolBox.button(0)->objectName(), QStringLiteral("qt_toolbox_toolboxbutton"));
    QLayout *layout = box.toolBox.widget()->layout();
    QCOMPARE(layout->spacing(), 0);
    // Button, page, button, page, button, page, spacer.
    QCOMPARE(layout->count(), 7);
    QCOMPARE(layout->itemAt(0)->widget(), box.toolBox.button(0));
    // The layout holds the parent widget around the page, not the page itself.
    QCOMPARE(layout->itemAt(1)->widget(), box.pages[0]->parentWidget());
    QVERIFY(layout->itemAt(6)->spacerItem());
    box.toolBox.setItemText(1, QStringLiteral("Renamed"));
    // An index past the end is ignored, and so is the null widget below: the count stays 3.
    box.toolBox.setItemText(5, QStringLiteral("Ignored"));
    QCOMPARE(box.toolBox.button(1)->text(), QStringLiteral("Renamed"));
    box.toolBox.addItem(nullptr, QStringLiteral("nothing"));
    QCOMPARE(box.toolBox.count(), 3);
}

ZQ_GUI_TEST_MAIN(CMultiToolBoxTest)
#include "CMultiToolBoxTest.moc"
