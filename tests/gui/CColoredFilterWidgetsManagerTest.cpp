/*
 * Exercises a manager that keeps a mask of active filters and marks its registered widgets through
 * the dynamic property "filteractive". Setting or clearing a bit updates the mask, then the
 * property follows whether any bit is left, and the signal reports the same state. The tests also
 * cover copying, double and null registration, and widgets deleted while registered.
 */
#include <QLineEdit>
#include <QToolButton>
#include <QtTest>

#include "CGuiTest.h"
#include "gui/CColoredFilterWidgetsManager.h"

class CColoredFilterWidgetsManagerTest : public QObject
{
    Q_OBJECT

private slots:
    void bitsKeepTheColour();
    void copyKeepsEverything();
    void widgetsRegisteredOnce();
    void deletedWidgetSkipped();
};

void CColoredFilterWidgetsManagerTest::bitsKeepTheColour()
{
    QLineEdit field;
    QToolButton button;
    // The selector reads the property, so the colour can come and go while the sheet's text stays
    // the same.
    const QString sheet = QStringLiteral(".QLineEdit[filteractive=\"true\"] { background-color:#edd00f;}");
    field.setStyleSheet(sheet);
    CColoredFilterWidgetsManager manager;
    manager.addWidget(&field);
    manager.addWidget(&button);
    QSignalSpy spy(&manager, &CColoredFilterWidgetsManager::filterActive);

    manager.setFilterActive(1, true);
    manager.setFilterActive(2, true);
    // The mask goes 1, 3, 2: clearing bit 1 leaves bit 2 set, so the third signal still says true.
    manager.setFilterActive(1, false);
    QCOMPARE(spy.count(), 3);
    for (const QList<QVariant> &arguments : spy)
        QCOMPARE(arguments.at(0).toBool(), true);
    QCOMPARE(field.property("filteractive").toBool(), true);
    QCOMPARE(button.property("filteractive").toBool(), true);
    QCOMPARE(manager.activeFilters(), 2);

    // The last bit goes, the mask becomes 0 and both widgets lose their mark.
    manager.setFilterActive(2, false);
    QCOMPARE(spy.count(), 4);
    QCOMPARE(spy.last().at(0).toBool(), false);
    QCOMPARE(field.property("filteractive").toBool(), false);
    QCOMPARE(button.property("filteractive").toBool(), false);
    QCOMPARE(field.styleSheet(), sheet);

    // Nothing changes, the signal comes all the same.
    manager.setFilterActive(4, false);
    QCOMPARE(spy.count(), 5);
    QCOMPARE(spy.last().at(0).toBool(), false);
}

void CColoredFilterWidgetsManagerTest::copyKeepsEverything()
{
    QObject owner;
    QLineEdit field;
    CColoredFilterWidgetsManager manager(&owner);
    manager.addWidget(&field);
    manager.setFilterActive(4, true);

    // QObject cannot be copied by itself, so the manager's copy operations must carry over the
    // parent, the mask and the widget list on their own.
    const CColoredFilterWidgetsManager copy(manager);
    QCOMPARE(copy.parent(), &owner);
    QCOMPARE(copy.activeFilters(), 4);
    QCOMPARE(copy.widgets(), QList<QWidget *>({ &field }));

    CColoredFilterWidgetsManager assigned;
    assigned = manager;
    QCOMPARE(assigned.parent(), &owner);
    QCOMPARE(assigned.activeFilters(), 4);
    QCOMPARE(assigned.widgets(), QList<QWidget *>({ &field }));
    // The assignment made owner the parent of this stack object; it is detached again before the
    // scope ends.
    assigned.setParent(nullptr);
}

void CColoredFilterWidgetsManagerTest::widgetsRegisteredOnce()
{
    QLineEdit field;
    CColoredFilterWidgetsManager manager;
    manager.addWidget(&field);
    // The second registration and the null pointer must both leave the list at one entry.
    manager.addWidget(&field);
    manager.addWidget(nullptr);
    QCOMPARE(manager.widgets(), QList<QWidget *>({ &field }));
}

void CColoredFilterWidgetsManagerTest::deletedWidgetSkipped()
{
    QLineEdit kept;
    auto *gone = new QLineEdit;
    CColoredFilterWidgetsManager manager;
    manager.addWidget(gone);
    manager.addWidget(&kept);
    // Deleted while registered: the next setFilterActive must not touch it, and the list must no
    // longer name it.
    delete gone;
    manager.setFilterActive(1, true);
    QCOMPARE(kept.property("filteractive").toBool(), true);
    QCOMPARE(manager.widgets(), QList<QWidget *>({ &kept }));
}

ZQ_GUI_TEST_MAIN(CColoredFilterWidgetsManagerTest)
#include "CColoredFilterWidgetsManagerTest.moc"
