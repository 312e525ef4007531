/*
 * Drives the search lines, filter menus and clear buttons of the one main window and checks the
 * filters that result in the models behind it. Popup menus are answered by a chooser object
 * instead of being run, so a test names an entry, calls the window's slot and looks at the
 * outcome. The state of a view is read as a bit set: 1 for a filter chosen from the menu, 2 for
 * search text, 3 for both. Since the window, models and settings are shared by all tests, cleanup
 * has to bring the three views back to 0 after each one.
 */
#include <QAction>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include "../core/CMemberTestSupport.h"
#include "../support/CGuiTest.h"
#include "IniFile/CIniFileSettings.h"
#include "ZQ2DataModules/CAddressBookModel.h"
#include "ZQ2DataModules/CAppIcons.h"
#include "ZQ2DataModules/CFileModelController.h"
#include "ZQ2DataModules/CFileSortProxy.h"
#include "ZQ2DataModules/CHistoryModelController.h"
#include "app/GuiGlobal.h"
#include "core/CTaskManager.h"
#include "gui/CClickableLabel.h"
#include "gui/CMainFormBase.h"
#include "gui/CModalSeam.h"
#include "gui/Ui_frmKorvalinkMain.h"

namespace {

// Takes the popup menus the window would run: their entries (object names,
// sub-menu titles) and chooses the entry of the given object name.
class CMenuChooser
{
public:
    // The answerer keeps a pointer to this object, so the chooser must stay where it is while
    // installed, and the destructor takes the answerer out again. One chooser at a time: a second
    // one would replace the first.
    CMenuChooser()
    {
        CModalSeam::setMenuAnswerer([this](QMenu &menu) -> QAction * {
            ++m_Menus;
            // Only the entries of the latest menu are kept, while m_Menus counts on over the
            // chooser's whole life.
            m_Entries.clear();
            QAction *chosen = nullptr;
            for (QAction *action : menu.actions()) {
                m_Entries << (action->menu() ? action->text() : action->objectName());
                if (!m_Choose.isEmpty() && action->objectName() == m_Choose)
                    chosen = action;
            }
            // Null stands for a menu closed without a choice. It is returned when m_Choose is
            // empty or when no entry of the menu's top level bears that name; sub-menus are listed
            // but not searched.
            return chosen;
        });
    }
    ~CMenuChooser() { CModalSeam::setMenuAnswerer({}); }

    QString m_Choose;
    QStringList m_Entries;
    int m_Menus = 0;
};

bool sameIcon(const QIcon &icon, int number)
{
    // QIcon has no comparison of its own, so both icons are drawn at 16 pixels and their images
    // compared.
    return icon.pixmap(16).toImage() == sAppIcons()->getIcon(number).pixmap(16).toImage();
}

} // namespace

// The search lines, filter menus and clear buttons of the main window's
// three views, over the member fixtures.
class CMainFormBaseFiltersTest : public QObject
{
    Q_OBJECT

    CMemberFixture m_World;
    QTemporaryDir m_Dir;

    static CMainFormBase *window() { return sMainFormBase(); }
    static Ui::frmKorvalinkMain *ui() { return sMainFormBase()->getUi(); }
    static int flags(int viewID) { return window()->filterWidgetsManager(viewID).activeFilters(); }
    static CFileSortProxy *proxy() { return sFileModelController()->sortProxy(); }

    // The stack is emptied first, so that no page pushed by an earlier test remains below or above
    // the wanted view. The push alone is not enough; updateCurrentView has to follow it.
    static void setView(int viewID)
    {
        window()->clearViewStack();
        window()->pushView(viewID);
        window()->updateCurrentView();
    }

    // The view ID serves as the list index, so the order here must stay Spaces, members, messages,
    // and only 0 to 2 are valid. clearButton follows the same order.
    static QLineEdit *searchLine(int viewID)
    {
        return QList<QLineEdit *>{ ui()->lnEditSearchFieldSpaces, ui()->lnEditSearchFieldUser,
                                   ui()->lnEditSearchFieldHistory }
            .at(viewID);
    }
    static QToolButton *clearButton(int viewID)
    {
        return QList<QToolButton *>{ ui()->tBtnClearSearchSpaces, ui()->tBtnClearSearchUser,
                                     ui()->tBtnClearSearchHistory }
            .at(viewID);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_World.setUp());
        QVERIFY(m_Dir.isValid());
        // The settings file lies in the temporary directory and is opened before the window is
        // first asked for, so the run works on its own settings.
        sSettings()->getSettingsFile()->open(CPath(m_Dir.filePath(QStringLiteral("korvalink.settings"))));
        m_World.insertSpace();
        CMemberFixture::address(QStringLiteral("bob"));
        // Of the two addresses added here only this one contains "caro", which
        // membersSearchFiltersTheAddressBook relies on when it expects a single hit.
        CMemberFixture::address(QStringLiteral("carol"));
        CMemberFixture::loadSpaces();
        window();
        for (int viewID = 0; viewID < 3; ++viewID)
            QVERIFY(clearButton(viewID)->isHidden());
    }

    void cleanupTestCase()
    {
        m_World.tearDown();
        sTaskManager()->stop();
    }

    // QtTest calls this after every test function and every data row. Each view is brought to the
    // top before its button is clicked, because search text goes to the view on top. The click
    // works on a hidden button too, so views without a filter need no special case.
    void cleanup()
    {
        for (int viewID = 0; viewID < 3; ++viewID) {
            setView(viewID);
            clearButton(viewID)->click();
        }
        // The three values are joined with OR, so the result is 0 only if no view has a bit left.
        QCOMPARE(flags(0) | flags(1) | flags(2), 0);
    }

    // The text goes to the view on top, and marks its indicator exactly
    // while it is not empty.
    void searchTextOfTheViewOnTop_data()
    {
        QTest::addColumn<int>("viewID");
        QTest::newRow("Spaces") << int(CMainFormBase::MV_Spaces);
        QTest::newRow("members") << int(CMainFormBase::MV_Members);
        QTest::newRow("messages") << int(CMainFormBase::MV_Messages);
    }
    void searchTextOfTheViewOnTop()
    {
        QFETCH(int, viewID);
        setView(viewID);
        QTest::keyClicks(searchLine(viewID), QStringLiteral("bo"));
        QCOMPARE(flags(viewID), 2);
        QVERIFY(!clearButton(viewID)->isHidden());
        for (int other = 0; other < 3; ++other)
            if (other != viewID)
                QCOMPARE(flags(other), 0);
        // The line is emptied directly, not through the clear button, so the indicator has to
        // follow the text itself.
        searchLine(viewID)->clear();
        QCOMPARE(flags(viewID), 0);
        QVERIFY(clearButton(viewID)->isHidden());
    }

    void membersSearchFiltersTheAddressBook()
    {
        setView(CMainFormBase::MV_Members);
        ui()->listWidgetAddressBook->reload(QString());
        // The full count is taken after a reload with empty text and not written as a number, so
        // the test does not depend on how many addresses the fixture brings.
        const int all = ui()->listWidgetAddressBook->count();
        QTest::keyClicks(ui()->lnEditSearchFieldUser, QStringLiteral("caro"));
        QCOMPARE(ui()->listWidgetAddressBook->count(), 1);
        ui()->tBtnClearSearchUser->click();
        QCOMPARE(ui()->listWidgetAddressBook->count(), all);
    }

    void searchOnAHintPageWaits()
    {
        setView(CMainFormBase::MV_Spaces);
        // The hint page now lies above Spaces, so text typed into the Spaces line must not set
        // that view's filter. Once Spaces is on top again, the next key makes the text "xy" and
        // bit 2 appears.
        window()->pushView(CMainFormBase::MV_Information);
        QTest::keyClicks(ui()->lnEditSearchFieldSpaces, QStringLiteral("x"));
        QCOMPARE(flags(CMainFormBase::MV_Spaces), 0);
        setView(CMainFormBase::MV_Spaces);
        QTest::keyClicks(ui()->lnEditSearchFieldSpaces, QStringLiteral("y"));
        QCOMPARE(flags(CMainFormBase::MV_Spaces), 2);
    }

    // Rows stand in the order of the menu, which is not the order of the type numbers: upload is 3
    // but delayed, three rows later, is 2.
    void spacesFilterMenu_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<int>("icon");
        QTest::addColumn<int>("type");
        QTest::newRow("all") << "actnTreeFilterAll" << 202 << 0;
        QTest::newRow("explicit") << "actnTreeFilterExplicit" << 204 << 1;
        QTest::newRow("upload") << "actnTreeFilterUpload" << 216 << 3;
        QTest::newRow("conflicts") << "actnTreeFilterConflicts" << 213 << 4;
        QTest::newRow("published") << "actnTreeFilterPublish" << 215 << 5;
        QTest::newRow("delayed") << "actnTreeFilterDelayed" << 214 << 2;
        QTest::newRow("comments") << "actnTreeFilterComment" << 212 << 6;
        QTest::newRow("missing") << "actnTreeFilterMissing" << 218 << 7;
    }
    void spacesFilterMenu()
    {
        QFETCH(QString, entry);
        QFETCH(int, icon);
        QFETCH(int, type);
        setView(CMainFormBase::MV_Spaces);
        // The button starts checked so that the row can show both outcomes: it stays checked for
        // type 2 and every other choice must uncheck it.
        ui()->pubnStatusBarDelayedFiles->setChecked(true);
        CMenuChooser chooser;
        chooser.m_Choose = entry;
        window()->onSpacesFilterButtonClicked();
        QCOMPARE(chooser.m_Entries,
                 QStringList({ "actnTreeFilterAll", "actnTreeFilterExplicit", "actnTreeFilterUpload",
                               "actnTreeFilterConflicts", "actnTreeFilterPublish", "actnTreeFilterDelayed",
                               "actnTreeFilterComment", "actnTreeFilterMissing" }));
        QVERIFY(sameIcon(ui()->tBtnSearchFieldSpaces->icon(), icon));
        QCOMPARE(proxy()->filterType(), type);
        // Only the menu bit is looked at. For "conflicts" the type is 4 and the bit is 1; for
        // "all" the type is 0 and the bit is 0.
        QCOMPARE(flags(CMainFormBase::MV_Spaces) & 1, type != 0 ? 1 : 0);
        QCOMPARE(ui()->pubnStatusBarDelayedFiles->isChecked(), type == 2);
        ui()->pubnStatusBarDelayedFiles->setChecked(false);
    }

    void dismissedSpacesMenuOnlyUnchecksDelayedFiles()
    {
        setView(CMainFormBase::MV_Spaces);
        CMenuChooser chooser;
        // A filter is put in force first, so that the 0 expected at the end is a real change and
        // not the starting value.
        chooser.m_Choose = QStringLiteral("actnTreeFilterConflicts");
        window()->onSpacesFilterButtonClicked();
        ui()->pubnStatusBarDelayedFiles->setChecked(true);
        // With no name to look for, the chooser returns null, as if the user had closed the menu.
        chooser.m_Choose.clear();
        window()->onSpacesFilterButtonClicked();
        QVERIFY(!ui()->pubnStatusBarDelayedFiles->isChecked());
        // The button's own reaction: unchecked in the Spaces view, the
        // tree shows every row again.
        QCOMPARE(proxy()->filterType(), 0);
    }

    void searchAllAfterConflictsHidesTheClearButton()
    {
        setView(CMainFormBase::MV_Spaces);
        CMenuChooser chooser;
        chooser.m_Choose = QStringLiteral("actnTreeFilterConflicts");
        window()->onSpacesFilterButtonClicked();
        // No search text was typed, so the menu filter alone must make the clear button appear.
        QVERIFY(!ui()->tBtnClearSearchSpaces->isHidden());
        chooser.m_Choose = QStringLiteral("actnTreeFilterAll");
        window()->onSpacesFilterButtonClicked();
        QVERIFY(ui()->tBtnClearSearchSpaces->isHidden());
    }

    void clearingTheSpacesFilter()
    {
        setView(CMainFormBase::MV_Spaces);
        CMenuChooser chooser;
        chooser.m_Choose = QStringLiteral("actnTreeFilterExplicit");
        window()->onSpacesFilterButtonClicked();
        QTest::keyClicks(ui()->lnEditSearchFieldSpaces, QStringLiteral("z"));
        // The menu choice gives 1 and the typed letter 2, together 3. One click on the clear
        // button must remove both and bring back icon 202, the one of the "all" entry.
        QCOMPARE(flags(CMainFormBase::MV_Spaces), 3);
        ui()->tBtnClearSearchSpaces->click();
        QCOMPARE(flags(CMainFormBase::MV_Spaces), 0);
        QCOMPARE(proxy()->filterType(), 0);
        QVERIFY(ui()->lnEditSearchFieldSpaces->text().isEmpty());
        QVERIFY(sameIcon(ui()->tBtnSearchFieldSpaces->icon(), 202));
    }

    // Each row names a slot of the window, the icon it must show, the filter number it must set
    // and whether it also brings the messages view to the top. Only the six download and upload
    // slots do that.
    void historyFilters_data()
    {
        QTest::addColumn<QString>("slot");
        QTest::addColumn<int>("icon");
        QTest::addColumn<int>("id");
        QTest::addColumn<bool>("transfer");
        const QList<std::tuple<const char *, int, int, bool>> rows = {
            { "onMessageSearchMsgTxt", 193, 0, false },         { "onMessageSearchSpace", 194, 1, false },
            { "onMessageSearchUser", 196, 2, false },           { "onMessageSearchUserInvited", 197, 3, false },
            { "onMessageSearchUserJoined", 198, 4, false },     { "onMessageSearchUserLeft", 199, 5, false },
            { "onMessageSearchUserKicked", 200, 6, false },     { "onMessageSearchAll", 202, 7, false },
            { "onShowHistoryDownloadAll", 206, 8, true },       { "onShowHistoryDownloadIncomplete", 209, 9, true },
            { "onShowHistoryDownloadInProgress", 208, 10, true }, { "onShowHistoryUploadAll", 207, 11, true },
            { "onShowHistoryUploadIncomplete", 210, 12, true }, { "onShowHistoryUploadInProgress", 211, 13, true },
            { "onMessageSearchError", 192, 14, false },         { "onMessageSearchTrash", 217, 15, false },
        };
        for (const auto &row : rows)
            QTest::newRow(std::get<0>(row)) << std::get<0>(row) << std::get<1>(row) << std::get<2>(row)
                                            << std::get<3>(row);
    }
    void historyFilters()
    {
        QFETCH(QString, slot);
        QFETCH(int, icon);
        QFETCH(int, id);
        QFETCH(bool, transfer);
        // Starting from the members view lets the last check tell a switch to the messages from
        // staying where the window was.
        setView(CMainFormBase::MV_Members);
        // The slot is called by name through the meta-object; a misspelt or missing one makes
        // invokeMethod return false and fails the row here.
        QVERIFY(QMetaObject::invokeMethod(window(), slot.toLatin1().constData()));
        QCOMPARE(createHistoryModelController()->filter(), id);
        QVERIFY(sameIcon(ui()->tBtnSearchFieldHistory->icon(), icon));
        // Number 7 is "all" and counts as no filter, while 0 is a real filter on the message text
        // and must set the bit.
        QCOMPARE(flags(CMainFormBase::MV_Messages), id == 7 ? 0 : 1);
        QCOMPARE(window()->currentViewID(), int(transfer ? CMainFormBase::MV_Messages : CMainFormBase::MV_Members));
    }

    void historyFilterMenu()
    {
        CMenuChooser chooser;
        window()->onHistoryFilterButtonClicked();
        QCOMPARE(chooser.m_Entries, QStringList({ "actnMessageSearchAll", "Column", "User Events", "Up/Downloads",
                                                  "actnMessageSearchError", "actnMessageSearchTrash" }));
        window()->onUserFilterButtonClicked();
        ui()->tBtnSearchFieldUser->click();
        // The count is still 1 from the history menu, so neither the slot nor the click on the
        // members' filter button opened a menu.
        QCOMPARE(chooser.m_Menus, 1);
    }

    void uploadIconShowsUploadsInProgress()
    {
        setView(CMainFormBase::MV_Members);
        emit ui()->lblUploadIcon->clicked();
        QCOMPARE(window()->currentViewID(), int(CMainFormBase::MV_Messages));
        QCOMPARE(createHistoryModelController()->filter(), 13);
    }

    void clearingTheMessagesFilter()
    {
        setView(CMainFormBase::MV_Messages);
        window()->onMessageSearchError();
        QTest::keyClicks(ui()->lnEditSearchFieldHistory, QStringLiteral("x"));
        QCOMPARE(flags(CMainFormBase::MV_Messages), 3);
        ui()->tBtnClearSearchHistory->click();
        // Clearing leads back to 7, the "all" filter, and not to 0.
        QCOMPARE(createHistoryModelController()->filter(), 7);
        QVERIFY(sameIcon(ui()->tBtnSearchFieldHistory->icon(), 202));
        QVERIFY(ui()->lnEditSearchFieldHistory->text().isEmpty());
        QVERIFY(ui()->tBtnClearSearchHistory->isHidden());
    }

    void headerMenuOffersColumnsFromTheSecond()
    {
        QAbstractItemModel *model = ui()->tblViewHistory->model();
        // With more than one column the menu must have entries, so the count below cannot match on
        // an empty menu.
        QVERIFY(model && model->columnCount() > 1);
        CMenuChooser chooser;
        window()->onHistoryHeaderViewContextMenuRequested();
        // The first column is not offered: a model of five columns gives four entries.
        QCOMPARE(chooser.m_Entries.size(), model->columnCount() - 1);
    }
};

ZQ_GUI_TEST_MAIN(CMainFormBaseFiltersTest)
#include "CMainFormBaseFiltersTest.moc"
