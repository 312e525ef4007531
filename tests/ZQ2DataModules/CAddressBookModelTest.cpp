/*
 * Drives a member list widget over a small database world and checks its rows, icons, selection
 * and the member pane that follows the selection. The Spaces and members are built once and the
 * list is created last; each test then starts from a fresh, unfiltered reload and ends with a
 * check that no Space lock is still held. Slots are called directly, as the core or a click would
 * call them, and the visible rows are compared. The world is shared, so a test that alters it has
 * to leave the rows the next one expects.
 */
#include <QAbstractItemModelTester>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>

#include "../core/CMemberTestSupport.h"
#include "../support/CGuiTest.h"
#include "IniFile/CIniFileSettings.h"
#include "ZQ2DataModules/CAddressBookItemWidget.h"
#include "ZQ2DataModules/CAddressBookModel.h"
#include "ZQ2DataModules/CFileModel.h"
#include "ZQ2DataModules/CFileModelController.h"
#include "ZQ2DataModules/CInsertIconProxy.h"
#include "app/GuiGlobal.h"
#include "core/CSwitchBoard.h"
#include "core/CTaskManager.h"
#include "gui/CMainFormBase.h"
#include "gui/CSideWindowMember.h"

// The members list over the member fixtures: alice (the local user) shares
// the Spaces "Alpha", "Beta" and "Gamma" (where she may not read the member
// list) with bob, carol and dave, and invited erin by e-mail.
class CAddressBookModelTest : public QObject
{
    Q_OBJECT

    CMemberFixture m_World;
    // Holds the settings file opened in initTestCase, so it has to live as long as the tests run.
    QTemporaryDir m_Dir;
    CAddressBookModel *m_List = nullptr;
    quint32 m_Alpha = 0;
    quint32 m_Beta = 0;
    quint32 m_Gamma = 0;
    quint32 m_Bob = 0;
    quint32 m_Carol = 0;
    quint32 m_Erin = 0;
    quint32 m_CarolInAlpha = 0;
    quint32 m_ErinInAlpha = 0;

    // The name comes from the last part of SpaceRoot: '/data/Alpha' makes getName() return
    // "Alpha", which initTestCase checks after loading. Only the database is written here, so
    // loadSpaces has to follow.
    quint32 space(const QString &name, quint32 localRights)
    {
        const quint32 id = m_World.insertSpace(CSpace::P_ACTIVE, localRights);
        dbtest::exec(QStringLiteral("UPDATE tbl_space SET SpaceRoot = '/data/%1' WHERE ID = %2").arg(name).arg(id));
        return id;
    }

    // Display names of the rows, Space rows as "  " and the Space's name.
    QStringList rows() const
    {
        QStringList names;
        for (int row = 0; row < m_List->count(); ++row) {
            const CAddressBookItemWidget *widget = m_List->rowWidget(row);
            names.append(widget->isMemberRow() ? widget->form()->lblUserName->text()
                                               : "  " + widget->form()->lblSpaceName->text());
        }
        return names;
    }

    // Looks at member rows only, so a Space row opened below a member is never the match. Returns
    // -1 when the address is not listed; callers that add 1 to reach the first Space row need the
    // member to be there.
    int rowOfAddress(quint32 addressID) const
    {
        for (int row = 0; row < m_List->count(); ++row)
            if (m_List->rowWidget(row)->isMemberRow() && m_List->rowWidget(row)->addressID() == addressID)
                return row;
        return -1;
    }

    void click(int row) { m_List->onRowClicked(m_List->model()->index(row, 0)); }

private slots:
    // The order matters: the settings file is open before the list and its pane exist, and all
    // rows are inserted before loadSpaces brings them into the core, so that init() finds a
    // complete world.
    void initTestCase()
    {
        QVERIFY(m_World.setUp());
        // The member pane shows the own profile of the settings file.
        QVERIFY(m_Dir.isValid());
        sSettings()->getSettingsFile()->open(CPath(m_Dir.filePath(QStringLiteral("korvalink.settings"))));
        m_Alpha = space(QStringLiteral("Alpha"), 0x7FF);
        m_Beta = space(QStringLiteral("Beta"), 0x7FF);
        m_Gamma = space(QStringLiteral("Gamma"), 0);
        m_Bob = CMemberFixture::address(QStringLiteral("bob"));
        m_Carol = CMemberFixture::address(QStringLiteral("carol"));
        const quint32 dave = CMemberFixture::address(QStringLiteral("dave"), QStringLiteral("dave@example.org"));
        m_Erin = CMemberFixture::address(QString(), QStringLiteral("erin@example.org"));
        // The states are picked for the icon test: bob is active in one Space and invited in
        // another, carol is only invited, dave is only kicked, and erin has no registered name.
        // Each call returns the ID of the membership, which is not the address ID.
        CMemberFixture::member(m_Alpha, m_Bob, CSpaceUser::U_ACTIVE, 0x1);
        CMemberFixture::member(m_Beta, m_Bob, CSpaceUser::U_INVITED, 0x1);
        CMemberFixture::member(m_Gamma, m_Bob, CSpaceUser::U_ACTIVE, 0x1);
        m_CarolInAlpha = CMemberFixture::member(m_Alpha, m_Carol, CSpaceUser::U_INVITED, 0x1);
        CMemberFixture::member(m_Beta, m_Carol, CSpaceUser::U_INVITED, 0x1);
        CMemberFixture::member(m_Alpha, dave, CSpaceUser::U_KICKED, 0x1);
        m_ErinInAlpha = CMemberFixture::member(m_Alpha, m_Erin, CSpaceUser::U_INVITED_NOT_REGISTERED, 0x1);
        CMemberFixture::loadSpaces();
        QCOMPARE(CMemberFixture::space(m_Alpha)->getName(), QStringLiteral("Alpha"));
        m_List = new CAddressBookModel;
        m_List->init();
    }

    // The list goes before the world it reads from.
    void cleanupTestCase()
    {
        delete m_List;
        m_World.tearDown();
        sTaskManager()->stop();
    }

    // The empty text drops a filter left by the test before, closes opened members and clears the
    // selection. arrowKeysWrapAround depends on this, as the test ahead of it leaves bob selected.
    void init() { m_List->reload(QString()); }

    // The list reads Spaces under their read lock and gives it back.
    void cleanup() { QCOMPARE(CSpace::locksHeldByCurrentThread(), 0); }

    void localUserFirstThenByName()
    {
        // Erin has no registered name, so her e-mail address serves as both display name and sort
        // key.
        QCOMPARE(rows(), QStringList({ "alice", "bob", "carol", "dave", "erin@example.org" }));
        QCOMPARE(m_List->item(0)->data(Qt::UserRole).toUInt(), sUserManager()->findAddressByName("alice").getID());
    }

    void memberIcons_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("icon");
        QTest::newRow("self") << "alice" << 282;
        // One active membership outweighs the invitation, so bob gets 276 and not carol's 279.
        QTest::newRow("invited in one Space, active in another") << "bob" << 276;
        QTest::newRow("invited everywhere") << "carol" << 279;
        QTest::newRow("gone from every Space") << "dave" << 276;
        QTest::newRow("known by e-mail only") << "erin@example.org" << 278;
    }

    void memberIcons()
    {
        QFETCH(QString, name);
        QFETCH(int, icon);
        const CAddressBookItemWidget *row = m_List->rowWidget(rows().indexOf(name));
        QVERIFY(row);
        int number = 0;
        // Only the icon number is wanted; the other outputs are passed as null.
        row->getDisplayData(nullptr, &number, nullptr, nullptr);
        QCOMPARE(number, icon);
    }

    // "BO" finds "bob", so the filter ignores case. Carol does not match it and still appears
    // after onUserAdded, because a member reported later is added without applying the filter. The
    // slot takes the membership ID, not the address ID.
    void filterTextAndLaterMembers()
    {
        m_List->reload(QStringLiteral("BO"));
        QCOMPARE(rows(), QStringList({ "bob" }));
        m_List->onUserAdded(m_Alpha, m_CarolInAlpha);
        QCOMPARE(rows(), QStringList({ "bob", "carol" }));
    }

    // Opening a member also selects it and checks its button; a second toggle removes the Space
    // rows again.
    void openAndCloseAMember()
    {
        const int bob = rowOfAddress(m_Bob);
        m_List->toggleSpaces(bob);
        // Not Gamma: there the local user may not read the members.
        QCOMPARE(rows(), QStringList({ "alice", "bob", "  Alpha", "  Beta", "carol", "dave", "erin@example.org" }));
        QCOMPARE(m_List->rowWidget(bob)->form()->pbShowSpaces->isChecked(), true);
        QCOMPARE(m_List->getSelectedAddressID(), m_Bob);
        m_List->toggleSpaces(bob);
        QCOMPARE(rows(), QStringList({ "alice", "bob", "carol", "dave", "erin@example.org" }));
    }

    // With five rows and nothing selected, Down goes to row 0, Up wraps to row 4, and Down wraps
    // back to 0. The old row must lose its selected look when the new one gains it.
    void arrowKeysWrapAround()
    {
        QTest::keyClick(m_List, Qt::Key_Down);
        QCOMPARE(m_List->selectedRow(), 0);
        QTest::keyClick(m_List, Qt::Key_Up);
        QCOMPARE(m_List->selectedRow(), m_List->count() - 1);
        QTest::keyClick(m_List, Qt::Key_Down);
        QCOMPARE(m_List->selectedRow(), 0);
        QVERIFY(m_List->rowWidget(0)->isSelected());
        QVERIFY(!m_List->rowWidget(m_List->count() - 1)->isSelected());
    }

    // The selection belongs to the member, not to the row number. Removing bob moves carol from
    // row 2 to row 1; she stays selected, and the pane is not refreshed because its address is
    // unchanged. Removing her own row then clears the selection (-1) and sets the pane to address
    // 0.
    void removingRowsKeepsTheSelectedMember()
    {
        click(rowOfAddress(m_Carol));
        CSideWindowMember *pane = m_List->memberWindow();
        QCOMPARE(pane->addressID(), m_Carol);
        const int refreshes = pane->refreshCount();
        m_List->removeRow(rowOfAddress(m_Bob));
        QCOMPARE(m_List->getSelectedAddressID(), m_Carol);
        QCOMPARE(m_List->selectedRow(), rowOfAddress(m_Carol));
        QCOMPARE(pane->refreshCount(), refreshes);
        m_List->removeRow(m_List->selectedRow());
        QCOMPARE(m_List->selectedRow(), -1);
        QCOMPARE(m_List->getSelectedAddressID(), quint32(0));
        QCOMPARE(pane->addressID(), quint32(0));
    }

    void renameKeepsTheSelectedMember()
    {
        click(rowOfAddress(m_Erin));
        QCOMPARE(m_List->getSelectedAddressID(), m_Erin);
        // Erin's entry gets the name "aaron": the row moves up behind the local user.
        const auto rename = [this](const QString &name) {
            dbtest::exec(QStringLiteral("UPDATE tbl_addressbook SET UserRegName = %1 WHERE ID = %2")
                             .arg(name.isEmpty() ? QStringLiteral("NULL") : "'" + name + "'")
                             .arg(m_Erin));
            // The entry was changed directly in the database, so the user manager must read it
            // again before the list is told; otherwise the list would still see the old name.
            sUserManager()->loadAddressBook();
            m_List->onAddressUpdated(m_Erin);
        };
        rename(QStringLiteral("aaron"));
        QCOMPARE(rowOfAddress(m_Erin), 1);
        QCOMPARE(m_List->getSelectedAddressID(), m_Erin);
        QCOMPARE(m_List->selectedRow(), 1);
        QVERIFY(m_List->rowWidget(1)->isSelected());
        QCOMPARE(m_List->memberWindow()->addressID(), m_Erin);
        // The empty name is written as NULL, so erin is shown by her e-mail address again and
        // returns to row 4. This also restores the order later tests compare.
        rename(QString());
        QCOMPARE(rowOfAddress(m_Erin), 4);
        QCOMPARE(m_List->selectedRow(), 4);
    }

    // A selected member row reports Space 0. The row just below the opened bob is Alpha, and
    // selecting it gives that Space together with bob's user ID there, which is looked up by his
    // address.
    void selectedSpaceRowGivesTheMember()
    {
        m_List->selectAddress(m_Bob);
        QCOMPARE(m_List->getSelectedAddressID(), m_Bob);
        QCOMPARE(m_List->getSelectedSpaceIDAndUserID().m_SpaceID, quint32(0));
        m_List->toggleSpaces(rowOfAddress(m_Bob));
        click(rowOfAddress(m_Bob) + 1);
        const CSpaceIDAndUserID selected = m_List->getSelectedSpaceIDAndUserID();
        QCOMPARE(selected.m_SpaceID, m_Alpha);
        QCOMPARE(selected.m_UserID, CMemberFixture::space(m_Alpha)->getUserByAddressID(m_Bob)->getID());
        m_List->scrollToAddress(m_Bob);
    }

    // A double click on the member row leaves the Members view in place. On the Space row it
    // replaces the view stack, so Spaces is the only entry left and not one pushed on top of
    // Members.
    void doubleClickOnASpaceRowShowsTheSpace()
    {
        sMainFormBase()->pushView(CMainFormBase::MV_Members);
        m_List->onRowDoubleClicked(m_List->model()->index(rowOfAddress(m_Bob), 0));
        QCOMPARE(sMainFormBase()->currentViewID(), int(CMainFormBase::MV_Members));
        m_List->toggleSpaces(rowOfAddress(m_Bob));
        m_List->onRowDoubleClicked(m_List->model()->index(rowOfAddress(m_Bob) + 1, 0));
        QCOMPARE(sMainFormBase()->viewStack(), QList<int>({ CMainFormBase::MV_Spaces }));
        // The jump made the file tree, which would follow the fixture's
        // Spaces; they have no folder rows, so it stops listening here.
        QObject::disconnect(sSwitchBoard(), nullptr, sFileModelController()->fileModel(), nullptr);
    }

    // Only the slot is called and the database keeps Beta, so the next reload shows it again, as
    // the following test expects.
    void spaceDeletedRemovesItsRows()
    {
        m_List->toggleSpaces(rowOfAddress(m_Bob));
        m_List->onSpaceDeleted(m_Beta);
        QCOMPARE(rows(), QStringList({ "alice", "bob", "  Alpha", "carol", "dave", "erin@example.org" }));
    }

    // Covers the gap in which a row outlives its Space: updateContent must cope with a failed
    // lookup and then shows an empty name. onSpaceDeleted has to find the row by ID, since the
    // Space can no longer be asked.
    void spaceGoneBeforeItsRows()
    {
        m_List->toggleSpaces(rowOfAddress(m_Bob));
        QCOMPARE(rows().at(rowOfAddress(m_Bob) + 1), QStringLiteral("  Alpha"));
        // Alpha leaves the registration before the list hears of it.
        CMemberFixture::setSpaceColumn(m_Alpha, QStringLiteral("RegistrationID"), 99);
        sSpaceManager()->forgetSpace(m_Alpha);
        QVERIFY(!CMemberFixture::space(m_Alpha));
        m_List->rowWidget(rowOfAddress(m_Bob) + 1)->updateContent();
        QCOMPARE(rows().at(rowOfAddress(m_Bob) + 1), QStringLiteral("  "));
        m_List->onSpaceDeleted(m_Alpha);
        // Brings Alpha back for the later tests. The list itself is not reloaded, so its rows
        // still lack Alpha until the next init().
        CMemberFixture::setSpaceColumn(m_Alpha, QStringLiteral("RegistrationID"), 1);
        CMemberFixture::loadSpaces();
        QCOMPARE(rows(), QStringList({ "alice", "bob", "  Beta", "carol", "dave", "erin@example.org" }));
        QVERIFY(CMemberFixture::space(m_Alpha));
    }

    // The plain item lands at row 0, ahead of the members, so both searches meet it first. Each
    // one asserts once and stops before reaching bob, hence two asserts and no selected address.
    void rowWithoutWidgetStopsTheSearch()
    {
        QListWidgetItem *plain = new QListWidgetItem;
        m_List->addItem(plain);
        QCOMPARE(m_List->row(plain), 0);
        CAssertSpy spy;
        m_List->selectAddress(m_Bob);
        m_List->scrollToAddress(m_Bob);
        QCOMPARE(spy.count(), 2);
        QVERIFY(spy.contains(QStringLiteral("itemWidget")));
        QCOMPARE(m_List->getSelectedAddressID(), quint32(0));
        // Deleting a QListWidgetItem also takes it out of its list, so no row without a widget is
        // left behind.
        delete plain;
    }

    void memberProxy()
    {
        m_List->toggleSpaces(rowOfAddress(m_Bob));
        CInsertIconProxy *proxy = m_List->getMemberProxy();
        QAbstractItemModelTester tester(proxy, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // The list has seven rows while bob is open; the proxy shows the five members and leaves
        // out his two Space rows.
        QCOMPARE(proxy->rowCount(), 5);
        QCOMPARE(proxy->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Users"));
        for (int row = 0; row < proxy->rowCount(); ++row) {
            QVERIFY(!proxy->data(proxy->index(row, 0)).toString().isEmpty());
            QVERIFY(!proxy->data(proxy->index(row, 0), Qt::DecorationRole).value<QIcon>().isNull());
        }
    }

    void peerNamesAreText()
    {
        const quint32 mallory = CMemberFixture::address(QStringLiteral("<b>mallory</b>"));
        // Nothing calls the list here; it hears of the new address by itself and perhaps later, so
        // the test has to wait for the row.
        QTRY_VERIFY(rowOfAddress(mallory) >= 0);
        const QLabel *name = m_List->rowWidget(rowOfAddress(mallory))->form()->lblUserName;
        QCOMPARE(name->textFormat(), Qt::PlainText);
        QCOMPARE(name->text(), QStringLiteral("<b>mallory</b>"));
        // Hides the extra member again, which also takes its row out of the rows later tests would
        // see.
        QVERIFY(sUserManager()->setAddressFlags(mallory, CUserAddress::A_Invisible));
        QTRY_COMPARE(rowOfAddress(mallory), -1);
    }

    // Erin, known by e-mail only, vanishes and is flagged invisible once her last membership ends,
    // whereas dave, also kicked, stays listed in the tests above. Her change is not undone, so
    // this test must stay last.
    void emailOnlyMemberLeavingItsLastSpaceDisappears()
    {
        QVERIFY(rowOfAddress(m_Erin) >= 0);
        CMemberFixture::setSpaceColumn(m_Alpha, QStringLiteral("Mode"), 0);
        dbtest::exec(QStringLiteral("UPDATE tbl_user SET UserStatus = %1 WHERE ID = %2")
                         .arg(int(CSpaceUser::U_KICKED))
                         .arg(m_ErinInAlpha));
        CMemberFixture::loadSpaces();
        m_List->onUserRemoved(m_Alpha, m_ErinInAlpha);
        QTRY_COMPARE(rowOfAddress(m_Erin), -1);
        QVERIFY(sUserManager()->getAddress(m_Erin).isInvisible());
    }
};

ZQ_GUI_TEST_MAIN(CAddressBookModelTest)
#include "CAddressBookModelTest.moc"
