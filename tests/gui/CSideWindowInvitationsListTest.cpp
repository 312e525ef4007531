#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

#include "../core/CMemberTestSupport.h"
#include "../support/CGuiTest.h"
#include "IniFile/CIniFileSettings.h"
#include "RegServerCom/CInvitation.h"
#include "RegServerCom/CRegServer.h"
#include "app/GuiGlobal.h"
#include "core/CTaskManager.h"
#include "gui/CElidedLabel.h"
#include "gui/CMainFormBase.h"
#include "gui/CSideWindowInvitationsList.h"
#include "gui/Ui_frmKorvalinkMain.h"
#include "gui/dialogs/CDialogEditSpaceProfile.h"
#include "kernel/CSettings.h"

// The pane with the profile editor answered by the test: what the editor
// was given, and what the "user" does in it.
class CAnsweredInvitationsList : public CSideWindowInvitationsList
{
public:
    int m_Result = QDialog::Rejected;
    // Set as the dialog's profile on acceptance (and stored as the default
    // profile when m_MakeDefault).
    CUserProfile m_Edited;
    bool m_Edit = false;
    bool m_MakeDefault = false;
    CUserProfile m_Given;
    int m_Runs = 0;

protected:
    int runProfileEditor(CDialogEditSpaceProfile &dialog) override
    {
        ++m_Runs;
        m_Given = dialog.getProfile();
        if (m_Result == QDialog::Accepted && m_Edit) {
            dialog.setProfile(m_Edited);
            if (m_MakeDefault)
                sSettings()->getSettingsFile()->setUserProfile(m_Edited);
        }
        return m_Result;
    }
};

// The invitation list pane over the main window's widgets: the invitation
// and Space lists in entry order, the headline, the current row, the
// action line and the member profile.
class CSideWindowInvitationsListTest : public QObject
{
    Q_OBJECT

    CMemberFixture m_World;
    QTemporaryDir m_Dir;
    std::unique_ptr<CAnsweredInvitationsList> m_Pane;
    quint32 m_NextRow = 100;

    static Ui::frmKorvalinkMain *form() { return sMainFormBase()->getUi(); }
    static QTableWidget *table() { return form()->tblViewInvitationList; }
    static QString cell(int row, int column)
    {
        const QTableWidgetItem *item = table()->item(row, column);
        return item ? item->text() : QString();
    }
    void invite(const QString &space, const QString &inviter)
    {
        QSharedPointer<CInvitation> entry(new CInvitation);
        QVERIFY(entry->loadDocument(
            QStringLiteral("<document><Command>100</Command><GlobalSpaceID>G%1</GlobalSpaceID><SpaceURL>u</SpaceURL>"
                           "<SpaceKey>k</SpaceKey><SpaceRights>1</SpaceRights><SpaceName>%2</SpaceName>"
                           "<UserDisplayName>%3</UserDisplayName></document>")
                .arg(m_NextRow)
                .arg(space, inviter)));
        entry->setRowID(m_NextRow++);
        sRegServer()->addInvitation(entry);
    }
    quint32 space(const QString &name, int phase)
    {
        const quint32 id = m_World.insertSpace(phase);
        CMemberFixture::setSpaceColumn(id, QStringLiteral("Phase"), quint32(phase));
        dbtest::exec(QStringLiteral("UPDATE tbl_space SET SpaceRoot = '/data/%1' WHERE ID = %2").arg(name).arg(id));
        return id;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_World.setUp());
        sSettings()->getSettingsFile()->open(CPath(m_Dir.filePath(QStringLiteral("korvalink.settings"))));
        sSettings()->getSettingsFile()->setUserProfile(
            CUserProfile(QStringLiteral("Alice A."), QStringLiteral("alice@example.org"), QStringLiteral("1"),
                         QStringLiteral("2"), QStringLiteral("notes")));
        m_Pane.reset(new CAnsweredInvitationsList);
    }
    void cleanupTestCase()
    {
        m_Pane.reset();
        m_World.tearDown();
        sTaskManager()->stop();
    }

    // Entry order, not name order; each row pairs a Space with its inviter.
    void pendingInvitations()
    {
        invite(QStringLiteral("Zeta"), QStringLiteral("bob"));
        invite(QStringLiteral("Alpha"), QStringLiteral("carol"));
        invite(QStringLiteral("Mid"), QStringLiteral("dave"));
        QSignalSpy selected(m_Pane.get(), &CSideWindowInvitationsList::doInvitationSelect);
        m_Pane->fill(1, true, {});
        QCOMPARE(table()->columnCount(), 2);
        QCOMPARE(table()->horizontalHeaderItem(0)->text(), QStringLiteral("Space Name"));
        QCOMPARE(table()->horizontalHeaderItem(1)->text(), QStringLiteral("Invited by"));
        QCOMPARE(table()->rowCount(), 3);
        QCOMPARE(QStringList({ cell(0, 0), cell(1, 0), cell(2, 0) }),
                 QStringList({ QStringLiteral("Zeta"), QStringLiteral("Alpha"), QStringLiteral("Mid") }));
        QCOMPARE(cell(1, 1), QStringLiteral("carol"));
        QCOMPARE(form()->lblInvitationHeadline->text(), QStringLiteral("Invitation List"));
        QVERIFY(!form()->frameUserProfile->isHidden());
        QCOMPARE(table()->currentRow(), 1);
        QCOMPARE(selected.size(), 1);
        QCOMPARE(selected.first().first().toInt(), 1);
        QCOMPARE(table()->height(), qMax(table()->minimumSizeHint().height(),
                                         table()->rowHeight(0) * 3 + table()->horizontalHeader()->height() + 3));
        QCOMPARE(form()->lblNameInfo->text(), QStringLiteral("Alice A."));
    }

    // A Space name and an inviter's name from peers are drawn in their
    // display form.
    void peerNamesInTheirDisplayForm()
    {
        invite(QStringLiteral("Plan&#x202E;gpj.exe"), QStringLiteral("bob&#10;x"));
        m_Pane->fill(1, true, {});
        const int last = table()->rowCount() - 1;
        QCOMPARE(cell(last, 0), QStringLiteral("Plan[U+202E]gpj.exe"));
        QCOMPARE(cell(last, 1), QStringLiteral("bob\u21B5x"));
    }

    void spaceLists_data()
    {
        QTest::addColumn<QList<int>>("phases");
        QTest::addColumn<QString>("title");
        QTest::newRow("both") << QList<int>{ CSpace::P_ARCHIVED, CSpace::P_JOINING } << "Recover/Restore List";
        QTest::newRow("archived only") << QList<int>{ CSpace::P_ARCHIVED } << "Restore List";
        QTest::newRow("others only") << QList<int>{ CSpace::P_JOINING, CSpace::P_USER_LEAVING_ARC } << "Recover List";
        QTest::newRow("empty") << QList<int>{} << "";
    }
    void spaceLists()
    {
        QFETCH(QList<int>, phases);
        QFETCH(QString, title);
        QList<quint32> ids;
        for (int phase : phases)
            ids << space(QStringLiteral("S%1").arg(ids.size()), phase);
        CMemberFixture::loadSpaces();
        m_Pane->fill(-1, false, ids);
        QCOMPARE(table()->columnCount(), 1);
        QCOMPARE(table()->rowCount(), ids.size());
        QCOMPARE(form()->lblInvitationHeadline->text(), title);
        QVERIFY(form()->frameUserProfile->isHidden());
        QCOMPARE(table()->currentRow(), -1);
        if (ids.isEmpty())
            QCOMPARE(table()->height(),
                     qMax(table()->minimumSizeHint().height(), table()->horizontalHeader()->height() + 3));
    }

    // A vanished Space leaves its own row empty; the next row stays on its
    // entry.
    void vanishedSpaceKeepsItsRow()
    {
        const quint32 first = space(QStringLiteral("First"), CSpace::P_ARCHIVED);
        const quint32 last = space(QStringLiteral("Last"), CSpace::P_ARCHIVED);
        CMemberFixture::loadSpaces();
        QSignalSpy selected(m_Pane.get(), &CSideWindowInvitationsList::doInvitationSelect);
        m_Pane->fill(2, false, { first, 999999, last });
        QCOMPARE(QStringList({ cell(0, 0), cell(1, 0), cell(2, 0) }),
                 QStringList({ QStringLiteral("First"), QString(), QStringLiteral("Last") }));
        QCOMPARE(selected.last().first().toInt(), 2);
    }

    void currentIndexOutsideTheRows_data()
    {
        QTest::addColumn<int>("index");
        QTest::newRow("minus one") << -1;
        QTest::newRow("row count") << 1;
        QTest::newRow("beyond") << 5;
    }
    void currentIndexOutsideTheRows()
    {
        QFETCH(int, index);
        const quint32 id = space(QStringLiteral("One"), CSpace::P_ARCHIVED);
        CMemberFixture::loadSpaces();
        m_Pane->fill(index, false, { id });
        QCOMPARE(table()->currentRow(), -1);
    }

    void actionLines()
    {
        m_Pane->setSpace(CSideWindowInvitationsList::A_Join, QStringLiteral("<b>Team</b>"));
        QCOMPARE(form()->lblEnterSpace->text(), QStringLiteral("Joining Space"));
        for (int action : { 0, 4 }) {
            m_Pane->setSpace(action, QStringLiteral("Other %1").arg(action));
            QCOMPARE(form()->lblEnterSpace->text(), QStringLiteral("Joining Space"));
            QCOMPARE(form()->lblInvitationSpaceName->fullText(), QStringLiteral("Other %1").arg(action));
            QCOMPARE(form()->lblUserProfileSpaceName->fullText(), QStringLiteral("Other %1").arg(action));
        }
        m_Pane->setSpace(CSideWindowInvitationsList::A_Recover, QString());
        QCOMPARE(form()->lblEnterSpace->text(), QStringLiteral("Recovering Space"));
        m_Pane->setSpace(CSideWindowInvitationsList::A_Restore, QString());
        QCOMPARE(form()->lblEnterSpace->text(), QStringLiteral("Restoring Space"));
    }

    // Cancelled or unchanged: nothing reloaded; changed: what the settings
    // file holds now.
    void profileEditor()
    {
        CIniFileSettings *file = sSettings()->getSettingsFile();
        const CUserProfile shown = m_Pane->getProfile();
        file->setUserProfile(CUserProfile(QStringLiteral("Stored"), QStringLiteral("s@example.org"),
                                          QStringLiteral("3"), QStringLiteral("4"), QStringLiteral("n")));
        const CUserProfile stored = file->getUserProfile();
        QCOMPARE(stored.getName(), QStringLiteral("Stored"));

        m_Pane->m_Result = QDialog::Rejected;
        m_Pane->onChangeSpaceProfile();
        QCOMPARE(m_Pane->m_Given, stored);
        QCOMPARE(m_Pane->getProfile(), shown);

        m_Pane->m_Result = QDialog::Accepted;
        m_Pane->m_Edit = false;
        m_Pane->onChangeSpaceProfile();
        QCOMPARE(m_Pane->getProfile(), shown);

        // Changed without "Make Default": the unchanged default comes back.
        m_Pane->m_Edit = true;
        m_Pane->m_Edited = CUserProfile(QStringLiteral("Edited"), QStringLiteral("e@example.org"), QStringLiteral("5"), QStringLiteral("6"), QStringLiteral("m"));
        m_Pane->onChangeSpaceProfile();
        QCOMPARE(m_Pane->getProfile(), stored);
        QCOMPARE(form()->lblNameInfo->text(), QStringLiteral("Stored"));

        m_Pane->m_MakeDefault = true;
        m_Pane->onChangeSpaceProfile();
        QCOMPARE(m_Pane->getProfile().getName(), QStringLiteral("Edited"));
        QCOMPARE(form()->lblNameInfo->text(), QStringLiteral("Edited"));
        QCOMPARE(m_Pane->m_Runs, 4);
    }

    void screenshot()
    {
        m_Pane->fill(0, true, {});
        m_Pane->setSpace(CSideWindowInvitationsList::A_Join, QStringLiteral("Zeta"));
        CMainFormBase *window = sMainFormBase();
        window->resize(1000, 700);
        window->clearViewStack();
        window->pushView(CMainFormBase::MV_InvitationList);
        window->updateCurrentView();
        window->show();
        QCoreApplication::processEvents();
        const QImage image = GuiTest::keepScreenshot(window, QStringLiteral("gui-invitation-list"));
        QVERIFY(GuiTest::hasDifferentPixels(image));
    }
};

ZQ_GUI_TEST_MAIN(CSideWindowInvitationsListTest)
#include "CSideWindowInvitationsListTest.moc"
