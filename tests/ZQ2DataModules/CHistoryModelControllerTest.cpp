/*
 * Drives the GUI-wide history controller, its model and the main window's table over a real
 * history, and checks icons, texts, sorting, filtering, selection and the inspector. addMessage()
 * writes through the history service, whose signals make the controller schedule a refresh;
 * waitForQuietTable() waits until that has settled. The tests share one controller, one table and
 * one growing history and run in the order they are declared. Later ones rely on rows added
 * earlier, such as "/first.txt", so a test that changes the search, filter, sorting or selection
 * puts it back.
 */
#include <QAbstractItemModelTester>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QTableView>

#include "../core/CMemberTestSupport.h"
#include "../support/CGuiTest.h"
#include "ZQ2DataModules/CAppIcons.h"
#include "ZQ2DataModules/CHistoryModel.h"
#include "ZQ2DataModules/CHistoryModelController.h"
#include "app/GuiGlobal.h"
#include "core/CTaskManager.h"
#include "gui/CColoredFilterWidgetsManager.h"
#include "gui/CMainFormBase.h"
#include "gui/CSideWindowHistoryInspector.h"
#include "gui/Ui_frmKorvalinkMain.h"

// Lets the test data tables carry a CHistoryMessageInfo, since QTest::addColumn and QFETCH need a
// registered metatype.
Q_DECLARE_METATYPE(CHistoryMessageInfo)

// The activity table over the real history: messages are added through the
// history service, the controller is the GUI-wide one and its table the
// main window's.
class CHistoryModelControllerTest : public QObject
{
    Q_OBJECT

    CMemberFixture m_World;
    quint32 m_SpaceID = 0;
    CHistoryModelController *m_Controller = nullptr;
    QTableView *m_View = nullptr;
    double m_Time = 1000.0;

    // Inserts one message and returns its history ID, or 0 when the insertion fails. A spaceID of
    // 0 stands for the Space made in initTestCase(). The table does not show the row yet when this
    // returns; callers wait for it.
    quint32 addMessage(const QString &subject, int kind = 3, int status = 520, quint32 spaceID = 0,
                       int origin = History::H_GUI)
    {
        quint32 id = 0;
        // Tests compare exact row positions under newest-first order, which equal times would
        // leave open. Starting at 1000, the first message gets 2000 and the second 3000.
        m_Time += 1000.0;
        // Every message changes at a time of its own.
        m_World.m_Clock.advance(1000);
        if (!sHistory()->insertHistoryEvent(spaceID ? spaceID : m_SpaceID, origin, kind, status, 0, QByteArray(), "Team",
                                            "alice", subject, QString(), 0, 0, id, m_Time))
            return 0;
        return id;
    }

    void showView(int viewID)
    {
        // The stack is emptied first, so that the pushed view is the only one on it. In these
        // tests 2 is the activity view, which refreshes the table when shown.
        sMainFormBase()->clearViewStack();
        sMainFormBase()->pushView(viewID);
        sMainFormBase()->updateCurrentView();
    }

    // The subjects of the table's rows, top to bottom.
    QStringList rowSubjects() const
    {
        // Read from the model's subject column and not from the painted table, so this also works
        // while another view is in front.
        QStringList subjects;
        CHistoryModel *model = m_Controller->model();
        for (int row = 0; row < model->rowCount(); ++row)
            subjects.append(model->data(model->index(row, 1)).toString());
        return subjects;
    }

    // Gives -1 when no row has the subject, which is why callers wait for a value of at least 0.
    // With equal subjects the topmost row wins.
    int rowOf(const QString &subject) const { return rowSubjects().indexOf(subject); }

    // Until the hub's queued signals are in and the refresh they started is done.
    void waitForQuietTable()
    {
        // Without this first pass a signal may still be queued, no update would be pending yet,
        // and the wait below would end too early. The last pass delivers what the refresh itself
        // has queued. A timeout marks the test as failed but only leaves this helper, so the
        // caller's next lines still run.
        QCoreApplication::processEvents();
        QTRY_VERIFY(!m_Controller->isUpdatePending());
        QCoreApplication::processEvents();
    }

    // A message made by hand for the icon functions, with nothing stored in the history. Only the
    // three arguments differ between test rows; the ID is just a non-zero filler.
    static CHistoryMessageInfo info(int kind, int status, int origin)
    {
        CHistoryMessageInfo result;
        result.m_Kind = kind;
        result.m_Status = status;
        result.m_Origin = origin;
        result.m_HistoryID = 1;
        return result;
    }

private slots:
    void initTestCase()
    {
        // Set before setUp(), so that the flag is in force when the world is built.
        m_World.m_WithRootRows = true;
        QVERIFY(m_World.setUp());
        m_SpaceID = m_World.insertSpace();
        CMemberFixture::member(m_SpaceID, CMemberFixture::address(QStringLiteral("bob")), CSpaceUser::U_ACTIVE, 0x1);
        // Loaded only after the Space and its member bob are stored, and before the controller is
        // created, so that it starts with both known.
        CMemberFixture::loadSpaces();
        m_Controller = createHistoryModelController();
        m_View = sMainFormBase()->getUi()->tblViewHistory;
        m_Controller->setTableView(m_View);
    }

    void cleanupTestCase()
    {
        m_World.tearDown();
        sTaskManager()->stop();
    }

    void statusClasses_data()
    {
        QTest::addColumn<QList<int>>("statuses");
        QTest::addColumn<int>("statusClass");
        // Class 1 is an outgoing transfer under way, 2 an incoming one, 0 everything else. The
        // failures 170 and 530 count as done, and so do numbers outside the known ones such as 999
        // and -5.
        QTest::newRow("outgoing") << QList<int> { -2, -1, 100, 110, 120, 125, 130, 140, 145, 290, 300, 310 } << 1;
        QTest::newRow("incoming") << QList<int> { -4, -3, 500, 510, 700 } << 2;
        QTest::newRow("done") << QList<int> { 0, 150, 160, 170, 320, 330, 520, 530, 710, 999, -5 } << 0;
    }

    void statusClasses()
    {
        QFETCH(QList<int>, statuses);
        QFETCH(int, statusClass);
        for (int status : statuses)
            QCOMPARE(CHistoryModelController::getStatusClass(status), statusClass);
    }

    void statusClassIsTheHistorysDirection()
    {
        // The controller and the history service each offer this classification. Comparing 1011
        // consecutive numbers also covers those that the table above does not list.
        for (int status = -10; status <= 1000; ++status)
            QCOMPARE(CHistoryModelController::getStatusClass(status), History::transferDirection(status));
    }

    void iconNumbers_data()
    {
        QTest::addColumn<CHistoryMessageInfo>("message");
        QTest::addColumn<int>("icon");
        // With status -4 the origin makes no difference: received and sent both give 290.
        QTest::newRow("download in progress, received") << info(2, -4, 1) << 290;
        QTest::newRow("download in progress, sent") << info(2, -4, 2) << 290;
        QTest::newRow("upload in progress") << info(3, -2, 2) << 292;
        // A failure is told by the status, not by the origin alone: the same kind 2 and origin 2
        // give 307 with 170, but 286 with 0 and 291 with 100.
        QTest::newRow("upload failed") << info(2, 170, 2) << 307;
        QTest::newRow("download failed") << info(3, 530, 1) << 308;
        QTest::newRow("file received") << info(2, 0, 1) << 285;
        QTest::newRow("file sent") << info(2, 0, 2) << 286;
        QTest::newRow("file incoming") << info(2, 500, 1) << 289;
        QTest::newRow("file outgoing") << info(2, 100, 2) << 291;
        QTest::newRow("join failed") << info(4, 330, 2) << 309;
        QTest::newRow("join incomplete") << info(4, 100, 2) << 295;
        QTest::newRow("joined") << info(4, 0, 1) << 280;
        QTest::newRow("invited by e-mail, failed") << info(9, 330, 2) << 309;
        QTest::newRow("invited by e-mail") << info(9, 320, 2) << 278;
        QTest::newRow("folder renamed, received") << info(11, 710, 1) << 338;
        QTest::newRow("folder moved, outgoing") << info(12, 300, 2) << 333;
        QTest::newRow("file trashed, incoming") << info(17, 700, 1) << 316;
        QTest::newRow("folder deletion 20, sent") << info(20, 0, 2) << 324;
        // Kinds 0, 1 and 24 fall back to 286 whatever the rest says. Kind 0 has the incoming
        // status 500 here and still does not get 289.
        QTest::newRow("kind 0") << info(0, 500, 1) << 286;
        QTest::newRow("kind 1") << info(1, 0, 1) << 286;
        QTest::newRow("kind 24") << info(24, 0, 1) << 286;
    }

    void iconNumbers()
    {
        QFETCH(CHistoryMessageInfo, message);
        QFETCH(int, icon);
        QCOMPARE(CHistoryModelController::getIconNumber(message), icon);
    }

    void everyIconIsAPicture()
    {
        // Combined with 26 kinds and 3 origins these 22 statuses give 1716 messages. Kinds 0, 1,
        // 24 and 25 and origin 0 are included on purpose, because the fallback must end in a
        // loadable picture as well.
        const QList<int> statuses
            = { -4, -3, -2, -1, 0, 100, 110, 145, 150, 160, 170, 290, 300, 310, 320, 330, 500, 510, 520, 530, 700, 710 };
        for (int kind = 0; kind <= 25; ++kind)
            for (int status : statuses)
                for (int origin = 0; origin <= 2; ++origin) {
                    const CHistoryMessageInfo message = info(kind, status, origin);
                    const int number = CHistoryModelController::getIconNumber(message);
                    // The number is checked apart from the picture, so that a failure names the
                    // number that was chosen.
                    QVERIFY2(CHistoryModelController::isHistoryIconNumber(number), qPrintable(QString::number(number)));
                    QVERIFY(!CHistoryModelController::getPixmap(message).isNull());
                }
    }

    void freshControllerDefaults()
    {
        // Has to run before the tests that sort or filter. The controller, the header's indicator
        // and the history service each hold part of this state and must agree from the start.
        QCOMPARE(m_Controller->filter(), 7);
        QCOMPARE(m_Controller->sortColumn(), 5);
        QCOMPARE(m_Controller->sortOrder(), Qt::DescendingOrder);
        QCOMPARE(m_View->horizontalHeader()->sortIndicatorSection(), 5);
        QCOMPARE(m_View->horizontalHeader()->sortIndicatorOrder(), Qt::DescendingOrder);
        QCOMPARE(sHistory()->getFilter().m_Filter, 7);
    }

    void aMissingTableIsRefused()
    {
        // The spy records the assertion, so the test can go on and check that the refused call
        // left the old table attached and its sort indicator in place.
        CAssertSpy spy;
        m_Controller->setTableView(nullptr);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(m_View->model(), m_Controller->model());
        QCOMPARE(m_View->horizontalHeader()->sortIndicatorSection(), m_Controller->sortColumn());
    }

    void showingTheViewFillsTheTable()
    {
        // Owned by the controller, so it outlives this test and goes on checking the model's
        // signals and indexes during the later ones.
        new QAbstractItemModelTester(m_Controller->model(), QAbstractItemModelTester::FailureReportingMode::QtTest,
                                     m_Controller);
        showView(0);
        addMessage(QStringLiteral("/first.txt"));
        addMessage(QStringLiteral("/second.txt"));
        waitForQuietTable();
        // The messages are stored, but the table stays empty as long as view 0 is in front.
        // Switching to view 2 then refreshes exactly once and at once, with no waiting in between.
        QCOMPARE(m_Controller->model()->rowCount(), 0);
        const int before = m_Controller->refreshCount();
        showView(2);
        QCOMPARE(m_Controller->refreshCount(), before + 1);
        // Newest change first.
        QCOMPARE(rowSubjects(), QStringList({ "/second.txt", "/first.txt" }));
    }

    void headers()
    {
        const CHistoryModel *model = m_Controller->model();
        // Column 0 has no title because it holds only the icon; the remaining texts fix the column
        // numbers used throughout these tests.
        const QStringList texts = { "", "Subject", "Space", "Event created", "User", "Event changed" };
        for (int section = 0; section < texts.size(); ++section) {
            QCOMPARE(model->headerData(section, Qt::Horizontal).toString(), texts.at(section));
            // The value 1 is Qt::AlignLeft.
            QCOMPARE(model->headerData(section, Qt::Horizontal, Qt::TextAlignmentRole).toInt(), 1);
            QVERIFY(!model->headerData(section, Qt::Vertical).isValid());
        }
    }

    void subjects_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QString>("text");
        QTest::newRow("joined") << 4 << 0 << "bob" << "bob Joined";
        QTest::newRow("removed") << 5 << 0 << "bob" << "bob Removed";
        QTest::newRow("removed by e-mail") << 6 << 0 << "bob" << "bob Removed";
        QTest::newRow("left") << 7 << 0 << "bob" << "bob Left";
        // The status picks the wording within one kind: kind 8 reads "Inviting bob" at 290 and
        // "bob Invited" at 320.
        QTest::newRow("inviting") << 8 << 290 << "bob" << "Inviting bob";
        QTest::newRow("inviting by e-mail") << 9 << 290 << "Bob@Example.org" << "Inviting Bob@Example.org";
        QTest::newRow("invitation failed") << 10 << 330 << "bob" << "bob Invitation Failed";
        QTest::newRow("invited") << 8 << 320 << "bob" << "bob Invited";
        // A file subject passes through unchanged; the markup in the name is neither escaped nor
        // removed.
        QTest::newRow("file") << 3 << 0 << "/a/<b>b</b>.txt" << "/a/<b>b</b>.txt";
    }

    void subjects()
    {
        QFETCH(int, kind);
        QFETCH(int, status);
        QFETCH(QString, subject);
        QFETCH(QString, text);
        QCOMPARE(CHistoryModel::subjectText(kind, status, m_SpaceID, subject), text);
    }

    void userColumnShowsTheDisplayName()
    {
        addMessage(QStringLiteral("/user.txt"));
        QTRY_VERIFY(rowOf(QStringLiteral("/user.txt")) >= 0);
        const int row = rowOf(QStringLiteral("/user.txt"));
        const CHistoryModel *model = m_Controller->model();
        // The expected name is asked from the user manager and not written out, so the check
        // follows whatever rule that class applies.
        QCOMPARE(model->data(model->index(row, 4)).toString(),
                 sUserManager()->getDisplayNameInSpace(m_SpaceID, QStringLiteral("alice")));
        QCOMPARE(model->data(model->index(row, 2)).toString(), QStringLiteral("Team"));
        QVERIFY(model->data(model->index(row, 5)).toDateTime().isValid());
        QVERIFY(!model->data(model->index(row, 0), Qt::DecorationRole).value<QIcon>().isNull());
    }

    void unknownMessagesGiveEmptyRows()
    {
        CHistoryModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // Neither ID is in the history. The model still keeps a row for each, answers with invalid
        // values, and gives ID 0 for row numbers outside its two rows.
        model.setMessageIDs(QModelIndexList(), { 999999, 0 });
        QCOMPARE(model.rowCount(), 2);
        for (int column = 0; column < 6; ++column) {
            QVERIFY(!model.data(model.index(0, column)).isValid());
            QVERIFY(!model.data(model.index(1, column), Qt::DecorationRole).isValid());
        }
        QCOMPARE(model.getMessageID(2), quint32(0));
        QCOMPARE(model.getMessageID(-1), quint32(0));
    }

    void keystrokesGiveOneRefresh()
    {
        waitForQuietTable();
        const int before = m_Controller->refreshCount();
        m_Controller->setSearchText(QStringLiteral("s"));
        m_Controller->setSearchText(QStringLiteral("se"));
        m_Controller->setSearchText(QStringLiteral("sec"));
        // No refresh may run inside setSearchText() itself. The three calls share one delayed
        // refresh, which uses the last text, and "sec" matches only "/second.txt".
        QCOMPARE(m_Controller->refreshCount(), before);
        QTRY_COMPARE(m_Controller->refreshCount(), before + 1);
        QCOMPARE(rowSubjects(), QStringList({ "/second.txt" }));
        // The search is cleared and the full list awaited, because the following tests count all
        // rows.
        m_Controller->setSearchText(QString());
        QTRY_VERIFY(rowSubjects().size() > 1);
        waitForQuietTable();
    }

    void burstOfMessagesGivesOneRefresh()
    {
        waitForQuietTable();
        const int before = m_Controller->refreshCount();
        const int rows = m_Controller->model()->rowCount();
        for (int i = 0; i < 20; ++i)
            QVERIFY(addMessage(QStringLiteral("/burst%1.txt").arg(i)) != 0);
        // The wait ends as soon as the counter moves. The full 20 new rows and the idle flag
        // afterwards show that this single refresh took in the whole burst and that no second one
        // is waiting.
        QTRY_COMPARE(m_Controller->refreshCount(), before + 1);
        QCOMPARE(m_Controller->model()->rowCount(), rows + 20);
        QVERIFY(!m_Controller->isUpdatePending());
    }

    void changesWaitForTheActivityView()
    {
        waitForQuietTable();
        showView(1);
        const int before = m_Controller->refreshCount();
        const int rows = m_Controller->model()->rowCount();
        addMessage(QStringLiteral("/hidden.txt"));
        // Both waits are needed in this order. Waiting only for the idle state could succeed
        // before the message's signal has arrived, and the unchanged counter would then prove
        // nothing.
        QTRY_VERIFY(m_Controller->isUpdatePending());
        QTRY_VERIFY(!m_Controller->isUpdatePending());
        QCOMPARE(m_Controller->refreshCount(), before);
        QCOMPARE(m_Controller->model()->rowCount(), rows);
        showView(2);
        QCOMPARE(m_Controller->refreshCount(), before + 1);
        QCOMPARE(rowOf(QStringLiteral("/hidden.txt")), 0);
    }

    void sortColumnsOutsideTheTableAreIgnored_data()
    {
        QTest::addColumn<int>("column");
        // The table has columns 0 to 5, so -1 and 6 are the nearest values on either side.
        QTest::newRow("-1") << -1;
        QTest::newRow("6") << 6;
    }

    void sortColumnsOutsideTheTableAreIgnored()
    {
        QFETCH(int, column);
        const int before = m_Controller->refreshCount();
        m_Controller->onSortOrderChanged(column, Qt::AscendingOrder);
        QCOMPARE(m_Controller->sortColumn(), 5);
        QCOMPARE(m_Controller->sortOrder(), Qt::DescendingOrder);
        QCOMPARE(m_Controller->refreshCount(), before);
    }

    void sortBySubject()
    {
        // Set on the header and not on the controller, so the change takes the same signal path as
        // a click on a column title.
        m_View->horizontalHeader()->setSortIndicator(1, Qt::AscendingOrder);
        QCOMPARE(m_Controller->sortColumn(), 1);
        QStringList expected = rowSubjects();
        // Plain QString order, in which "/burst10.txt" comes before "/burst2.txt".
        std::sort(expected.begin(), expected.end());
        QCOMPARE(rowSubjects(), expected);
        // Back to the default, since the later tests expect the newest message in row 0.
        m_View->horizontalHeader()->setSortIndicator(5, Qt::DescendingOrder);
        QCOMPARE(rowOf(QStringLiteral("/hidden.txt")), 0);
    }

    void selectionFollowsItsMessage()
    {
        waitForQuietTable();
        const int row = rowOf(QStringLiteral("/first.txt"));
        QVERIFY(row > 0);
        m_View->selectRow(row);
        // The current cell is kept apart from the selection, so it gets a column of its own to
        // check after the refresh.
        m_View->setCurrentIndex(m_Controller->model()->index(row, 2));
        addMessage(QStringLiteral("/newer.txt"));
        QTRY_COMPARE(rowOf(QStringLiteral("/newer.txt")), 0);
        const int moved = rowOf(QStringLiteral("/first.txt"));
        // One newer message on top pushes the selected one down by one: from row 23 to 24 when the
        // whole class has run up to here.
        QCOMPARE(moved, row + 1);
        const QModelIndexList selected = m_View->selectionModel()->selectedIndexes();
        // One index for each of the six columns, which means one whole row and no leftover of the
        // old one.
        QCOMPARE(selected.size(), 6);
        for (const QModelIndex &index : selected)
            QCOMPARE(index.row(), moved);
        QCOMPARE(m_View->currentIndex().row(), moved);
        QCOMPARE(m_View->currentIndex().column(), 2);
    }

    void inspectorGetsAtMostFortyIDs()
    {
        for (int i = 0; i < 20; ++i)
            addMessage(QStringLiteral("/more%1.txt").arg(i));
        // In a full run 25 rows are there already, and 20 more make 45, enough to go past the
        // limit of 40.
        QTRY_VERIFY(m_Controller->model()->rowCount() > 40);
        waitForQuietTable();
        m_View->selectAll();
        QVERIFY(m_Controller->model()->rowCount() > 40);
        // Called directly, so the check does not depend on when the selection change would reach
        // the inspector.
        m_Controller->updateInspector();
        QCOMPARE(m_Controller->inspector()->shownMessageIDs().size(), 40);
        QVERIFY(m_Controller->inspector()->lastWasNewSelection());
        QCOMPARE(m_Controller->getSelectedSpaceIDs(), QSet<quint32>({ m_SpaceID }));
        m_View->clearSelection();
    }

    void inspectorRefreshesAChangedMessage()
    {
        const quint32 id = m_Controller->model()->getMessageID(0);
        m_View->selectRow(0);
        m_Controller->updateInspector();
        // The message is already shown, so the inspector must reload it in place and not treat it
        // as a new selection.
        m_Controller->onHistoryMessageChanged(id);
        QVERIFY(!m_Controller->inspector()->lastWasNewSelection());
        QCOMPARE(m_Controller->inspector()->shownMessageIDs(), QList<quint32>({ id }));
        m_View->clearSelection();
    }

    void downloadsInProgressFilter()
    {
        const quint32 inProgress = addMessage(QStringLiteral("/loading.bin"), 3, -4);
        addMessage(QStringLiteral("/loaded.bin"), 3, 500);
        QVERIFY(inProgress != 0);
        waitForQuietTable();
        // Setting the filter refreshes the table at once. Only status -4 passes; "/loaded.bin"
        // with 500 is incoming too, but stays out.
        m_Controller->setFilter(10);
        QCOMPARE(sMainFormBase()->filterWidgetsManager(2).activeFilters() & 1, 1);
        QCOMPARE(rowSubjects(), QStringList({ "/loading.bin" }));
        // Filter 7 is the default and switches the filter widgets off again, so the later tests
        // see all rows.
        m_Controller->setFilter(7);
        QCOMPARE(sMainFormBase()->filterWidgetsManager(2).activeFilters(), 0);
        QVERIFY(rowSubjects().size() > 2);
    }

    void jumpToARenamedFolder_data()
    {
        QTest::addColumn<QString>("subject");
        QTest::addColumn<bool>("jumps");
        QTest::addColumn<bool>("asserts");
        // The subject must split at the arrow into exactly two parts, old and new path. The "->"
        // row gives one part and the double arrow three, and both assert. An unknown folder splits
        // well and just does not jump.
        QTest::newRow("new path") << QString::fromUtf8("/Old \u2794 /Docs") << true << false;
        QTest::newRow("no separator") << QStringLiteral("/Old -> /Docs") << false << true;
        QTest::newRow("two separators") << QString::fromUtf8("/A \u2794 /B \u2794 /Docs") << false << true;
        QTest::newRow("folder not found") << QString::fromUtf8("/Old \u2794 /Missing") << false << false;
    }

    void jumpToARenamedFolder()
    {
        QFETCH(QString, subject);
        QFETCH(bool, jumps);
        QFETCH(bool, asserts);
        static quint32 folderID = 0;
        // The function runs once for each data row but the folder may be inserted only once, so
        // the ID is kept in a static variable.
        if (!folderID) {
            CDBAPI api;
            QVERIFY(api.insertFile(m_SpaceID, 1, 0, 0, QStringLiteral("/"), QStringLiteral("Docs"), "DOCS", 0, 0x5, 0,
                                   0x644, &folderID, 1000, 0));
        }
        // A jump in the previous data row leaves view 0 in front, where new messages do not reach
        // the table.
        showView(2);
        addMessage(subject, History::H_E_RENAME_DIRECTORY, 710);
        waitForQuietTable();
        QTRY_VERIFY(rowOf(subject) >= 0);
        m_View->selectRow(rowOf(subject));
        CAssertSpy spy;
        // A successful jump brings view 0 to the front; in the other cases the activity view
        // stays.
        m_Controller->showMessageFile();
        QCOMPARE(spy.contains(QStringLiteral("splittedSubject.size() == 2")), asserts);
        QCOMPARE(sMainFormBase()->currentViewID(), jumps ? 0 : 2);
        m_View->clearSelection();
    }

    void removedMessageStopsTheSpaceList()
    {
        waitForQuietTable();
        // The second selected message is gone from the history meanwhile.
        const quint32 known = m_Controller->model()->getMessageID(0);
        // Planted straight into the model, with an ID that the history does not know between two
        // good ones. The Space collected before the assertion must still be returned.
        m_Controller->model()->setMessageIDs(QModelIndexList(), { known, 999999, known });
        m_View->selectAll();
        m_Controller->updateInspector();
        CAssertSpy spy;
        QCOMPARE(m_Controller->getSelectedSpaceIDs(), QSet<quint32>({ m_SpaceID }));
        QVERIFY(spy.contains(QStringLiteral("data.spaceID != 0")));
        m_View->clearSelection();
        // Replaces the planted IDs by the rows of the real history.
        m_Controller->refresh();
    }
};

// The class is declared in this source file, so its moc output has to be included after it.
ZQ_GUI_TEST_MAIN(CHistoryModelControllerTest)
#include "CHistoryModelControllerTest.moc"
