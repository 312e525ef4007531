/*
 * Checks which actions of the main window are enabled and what its context menus contain, for
 * different selections, views, rights and Space states. Each test gets a new controller from the
 * fixture, sets the view and the selection, and then has the context menu object validate actions
 * or open a menu. Menus do not wait for a user: CModalSeam hands them to an answerer, usually the
 * one CMenuRecorder installs, which notes the entries and may choose one. Action names are
 * compared in order, so the expected lists also fix the order of the entries.
 */
#include <QAction>
#include <QHeaderView>
#include <QMenu>
#include <QStandardItemModel>
#include <QTreeView>

#include "../ZQ2DataModules/CControllerFixture.h"
#include "../support/CGuiTest.h"
#include "RegServerCom/CRegServer.h"
#include "core/CRightMap.h"
#include "core/CSpaceManager.h"
#include "db/CDBFileFlag.h"
#include "gui/CContextMenu.h"
#include "gui/CModalSeam.h"
#include "gui/CUserContextMenuHandler.h"
#include "gui/Ui_frmKorvalinkMain.h"
#include "kernel/CSettings.h"
#include "kernel/SettingData.h"

namespace {

// Takes the menus the window would run: their entries by object name
// ("sep" for a separator, the title for a sub-menu) and enabled states;
// chooses the entry with the given text, if any.
class CMenuRecorder
{
public:
    CMenuRecorder()
    {
        // The answerer keeps a pointer to this recorder, so the destructor has to remove it. A
        // recorder must be created before the menu is requested.
        CModalSeam::setMenuAnswerer([this](QMenu &menu) -> QAction * {
            // Entries and states describe the last menu only, while m_Menus goes on counting.
            m_Entries.clear();
            m_Enabled.clear();
            m_Menus++;
            QAction *chosen = nullptr;
            // The list holds each action added to the menu, separators too, so leading and doubled
            // separators turn up in the expected lists.
            for (QAction *action : menu.actions()) {
                const QString name = action->isSeparator() ? QStringLiteral("sep")
                                   : action->menu()        ? action->text()
                                                           : action->objectName();
                m_Entries << name;
                // Separators share one key, and so do actions without an object name; for these
                // the last state wins.
                m_Enabled.insert(name, action->isEnabled());
                // An empty m_Choose chooses nothing. Without this check it would match a separator
                // or another entry without text.
                if (!m_Choose.isEmpty() && action->text() == m_Choose) {
                    // A real click on a checkable entry flips its mark before the menu returns, so
                    // the recorder does the same.
                    action->toggle();
                    chosen = action;
                }
            }
            return chosen;
        });
    }
    ~CMenuRecorder() { CModalSeam::setMenuAnswerer({}); }

    QStringList m_Entries;
    QHash<QString, bool> m_Enabled;
    QString m_Choose;
    int m_Menus = 0;
};

} // namespace

// Which actions of the main window are enabled for the view, the selection
// and the Spaces' state, and what the context menus offer.
class CContextMenuTest : public QObject
{
    Q_OBJECT

    CControllerFixture m_Fixture;

    Ui::frmKorvalinkMain *ui() { return sMainFormBase()->getUi(); }
    CContextMenu *menu() { return sMainFormBase()->contextMenu(); }
    // The name has to exist: findChild gives a null pointer for an unknown one, and
    // enabledAfterCheck uses the result directly.
    QAction *action(const QString &name) { return sMainFormBase()->findChild<QAction *>(name); }

    // Validates the named actions; the names of those that came out enabled.
    QStringList enabledAfterCheck(const QStringList &names)
    {
        // The names come back in the order they were asked for, so a test can compare them with a
        // plain list.
        QList<QAction *> actions;
        for (const QString &name : names)
            actions << action(name);
        menu()->checkActions(actions);
        QStringList enabled;
        for (QAction *checked : actions)
            if (checked->isEnabled())
                enabled << checked->objectName();
        return enabled;
    }

    // Leaves exactly the given view on the stack, or an empty stack for -1.
    void setView(int viewID)
    {
        sMainFormBase()->clearViewStack();
        if (viewID >= 0)
            sMainFormBase()->pushView(viewID);
    }

private slots:
    void init()
    {
        QVERIFY(m_Fixture.setUpController());
        // Each test starts online and with an empty view stack, whatever the one before it did.
        sSettings()->setSetting(SettingID::Online, true);
        setView(-1);
    }
    void cleanup()
    {
        // The login flag and the view are put back while the controller still exists; tearing it
        // down comes last.
        sRegServer()->changeLoginFlag(CRegServer::LF_UserDisabled, false);
        setView(-1);
        m_Fixture.tearDownController();
    }

    void emptySelectionInTheSpacesView()
    {
        m_Fixture.select({});
        const QStringList enabled = enabledAfterCheck(
            {"actnSpaceCreate", "actnExtrasSyncNow", "actnShowInvitationList", "actnShowSideBar", "actnHelpAbout",
             "actnQuit", "actnFileDelete", "actnFileOpen", "actnFileCopy", "actnFilePaste", "actnVersionOpen",
             "actnVersionDelete", "actnSpaceScann", "actnSpaceDelete", "actnSpaceArchive", "actnSpaceSync"});
        // The ten file, version and Space actions at the end of the request need a selection and
        // drop out.
        QCOMPARE(enabled, (QStringList{"actnSpaceCreate", "actnExtrasSyncNow", "actnShowInvitationList",
                                       "actnShowSideBar", "actnHelpAbout", "actnQuit"}));
        // The user may invite into some Space of the tree.
        QVERIFY(menu()->validateSingleAction(action("actnSpaceInviteMember")));
    }

    // Enabled when any selected item allows it.
    void fileAndFolderSelected()
    {
        const CDBFile folder = m_Fixture.row(QStringLiteral("/"), QStringLiteral("Docs"), CControllerFixture::Dir);
        QDir().mkpath(m_Fixture.spaceRoot(QStringLiteral("Team")) + QStringLiteral("/Docs"));
        const CDBFile file = m_Fixture.file(QStringLiteral("/"), QStringLiteral("a.txt"), true);
        // The selection mixes a folder and a file, and an action stays on although the two may
        // differ in what they allow.
        m_Fixture.select({m_Fixture.item(folder.getID()), m_Fixture.item(file.getID())});
        const QStringList enabled = enabledAfterCheck({"actnFileDelete", "actnFileAddComment", "actnFileOpen"});
        QCOMPARE(enabled, (QStringList{"actnFileDelete", "actnFileAddComment", "actnFileOpen"}));
        // A Space-only action for a file selection.
        QVERIFY(!menu()->validateSingleAction(action("actnSpaceRefreshSpacePath")));
    }

    // In the members view inviting needs every selected item to allow it.
    void membersViewInviteNeedsEverySelectedItem()
    {
        // Its only right is reading, so this Space refuses invitations.
        const quint32 readOnly = m_Fixture.addSpace(QStringLiteral("Read"), CRightMap::eRead);
        setView(CMainFormBase::MV_Members);
        m_Fixture.select({m_Fixture.spaceItem(m_Fixture.m_SpaceID)});
        // Only a Space is selected, so deleting a file is off here.
        QCOMPARE(enabledAfterCheck({"actnSpaceInviteMember", "actnFileDelete", "actnShowMembers"}),
                 (QStringList{"actnSpaceInviteMember", "actnShowMembers"}));
        // The first Space alone allowed inviting; adding the read-only one turns the action off.
        m_Fixture.select({m_Fixture.spaceItem(m_Fixture.m_SpaceID), m_Fixture.spaceItem(readOnly)});
        QVERIFY(!menu()->validateSingleAction(action("actnSpaceInviteMember")));
    }

    // On a hint page the help entries are off; remote support shows only
    // when its program is installed (it is not here).
    void hintPageDisablesHelp()
    {
        setView(CMainFormBase::MV_Information);
        // The visibility check below holds only while the support program is absent, so this is
        // made sure of first.
        QVERIFY(!CSpace::remoteSupportToolExists());
        menu()->onCheckHelpActions();
        for (QAction *help : ui()->menuHelp->actions())
            if (!help->isSeparator())
                QVERIFY2(!help->isEnabled(), qPrintable(help->objectName()));
        QVERIFY(!ui()->actnHelpVisselSupport->isVisible());
        // Switching to the Spaces and quitting stay possible on the hint page, but creating a
        // Space does not.
        QVERIFY(enabledAfterCheck({"actnQuit", "actnShowSpaces", "actnSpaceCreate"})
                == (QStringList{"actnQuit", "actnShowSpaces"}));
        // Closing the menu enables its entries again for their shortcuts.
        menu()->onEnableHelpActions();
        QVERIFY(ui()->actnHelpAbout->isEnabled());
    }

    void disabledAccountLeavesHelpAndQuit()
    {
        // Accepts a flag that was changed now as well as one that was already set; either way the
        // account is disabled from here on.
        QVERIFY(sRegServer()->changeLoginFlag(CRegServer::LF_UserDisabled, true) || sRegServer()->isUserDisabled());
        m_Fixture.select({m_Fixture.spaceItem(m_Fixture.m_SpaceID)});
        QCOMPARE(enabledAfterCheck({"actnHelpAbout", "actnCloseWindow", "actnQuit", "actnQuit_and_Logout",
                                    "actnSpaceCreate", "actnSpaceScann", "actnShowPreferences"}),
                 (QStringList{"actnHelpAbout", "actnCloseWindow", "actnQuit", "actnQuit_and_Logout"}));

        CMenuRecorder recorder;
        quint32 localUser = 0;
        QVERIFY(sSpaceManager()->getLocalUserID(m_Fixture.m_SpaceID, localUser));
        // An ID other than the local user's, so the menu is asked for another member.
        menu()->userContextMenuHandler()->setSelectedMember({m_Fixture.m_SpaceID, localUser + 100});
        menu()->onCustomUserContextMenuRequested(QPoint());
        QCOMPARE(recorder.m_Menus, 1);
        // The menu still opens for a disabled account, but with every entry greyed.
        QVERIFY(!recorder.m_Enabled.values().contains(true));
    }

    void closeWindowTextFollowsTheWindow()
    {
        sMainFormBase()->hide();
        // The text is renewed by the validation, not by hiding or showing the window, so the
        // action is validated after each change.
        menu()->validateSingleAction(ui()->actnCloseWindow);
        QCOMPARE(ui()->actnCloseWindow->text(), QStringLiteral("Open Window"));
        sMainFormBase()->show();
        menu()->validateSingleAction(ui()->actnCloseWindow);
        QCOMPARE(ui()->actnCloseWindow->text(), QStringLiteral("Close Window"));
        sMainFormBase()->hide();
    }

    void spaceTexts_data()
    {
        // One entry for each Space to create, and the transfer list has to be as long as the
        // phases.
        QTest::addColumn<QList<int>>("phases");
        QTest::addColumn<QList<bool>>("transfer");
        QTest::addColumn<QString>("deleteText");
        QTest::addColumn<QString>("recoverText");
        QTest::addColumn<QString>("syncText");
        // Mixed selections get the double wording: one archived and one active Space give
        // "Delete/Remove", and one with transfer on and one with it off give "Toggle".
        QTest::newRow("archived and not, on and off")
            << QList<int>{CSpace::P_ARCHIVED, CSpace::P_ACTIVE} << QList<bool>{true, false}
            << "Delete/Remove Spaces..." << "Recover/Restore Spaces..." << "Toggle Space Syncronization";
        // The text names what a click will do, not the present state: with transfer on it offers
        // "Off".
        QTest::newRow("only archived, on") << QList<int>{CSpace::P_ARCHIVED} << QList<bool>{true}
                                           << "Remove Space..." << "Restore Space..."
                                           << "Space Synchronization Off";
        QTest::newRow("none archived, off") << QList<int>{CSpace::P_ACTIVE, CSpace::P_ACTIVE}
                                            << QList<bool>{false, false} << "Delete Space..."
                                            << "Recover Space..." << "Space Synchronization On";
    }
    void spaceTexts()
    {
        QFETCH(QList<int>, phases);
        QFETCH(QList<bool>, transfer);
        QList<quint32> ids;
        for (int i = 0; i < phases.size(); ++i) {
            ids << m_Fixture.addSpace(QStringLiteral("T%1").arg(i), CRightMap::eAllRights, nullptr, phases.at(i));
            // Set before the refresh, so that the texts are worked out from Spaces already in
            // their final state.
            CMemberFixture::space(ids.last())->setTransferEnabled(transfer.at(i));
        }
        // Items once every Space is in the tree: a reload replaces them.
        QList<CFileModelItemBase *> items;
        m_Fixture.refresh();
        for (quint32 id : ids)
            items << m_Fixture.spaceItem(id);
        m_Fixture.select(items);
        menu()->onCheckSpaceActions();
        // QTEST compares with the named column of the current row.
        QTEST(ui()->actnSpaceDelete->text(), "deleteText");
        QTEST(ui()->actnSpaceRecover->text(), "recoverText");
        QTEST(ui()->actnSpaceSync->text(), "syncText");
    }

    void fileContextMenus_data()
    {
        QTest::addColumn<QString>("selection");
        QTest::addColumn<QStringList>("entries");
        QTest::newRow("one file") << "file"
                                  << QStringList{"sep", "actnFileShowInFs", "actnFileCreateFolder", "sep",
                                                 "actnFileCopy", "actnFilePaste", "sep", "actnFileRename",
                                                 "actnFileDelete", "actnFilePurge", "actnFileUnpurge",
                                                 "actnFileDownload", "actnFileOpen", "actnFileOpenWith",
                                                 "actnFileResolveConflict", "sep", "actnFileAddComment",
                                                 "actnVersionPublish"};
        QTest::newRow("one file in the trash")
            << "trashed" << QStringList{"sep", "actnFileCopy", "actnFilePaste", "actnFileRename",
                                        "actnFileRecoverFromTrash", "actnFileDeleteFinally", "actnFileEmptyTrash"};
        QTest::newRow("the trash") << "trash" << QStringList{"sep", "actnFileEmptyTrash"};
        QTest::newRow("nothing") << "" << QStringList{"actnSpaceCreate"};
        // The last two separators stand next to each other, with nothing between them for this
        // selection.
        QTest::newRow("one space")
            << "space" << QStringList{"sep", "actnFileShowInFs", "actnFileCreateFolder", "sep", "actnFileCopy",
                                      "actnFilePaste", "sep", "actnFilePurge", "actnFileUnpurge", "sep",
                                      "actnSpaceRecover", "actnSpaceArchive", "actnSpaceDelete", "sep",
                                      "actnSpaceScann", "sep", "actnSpaceSync", "sep", "actnSpaceInviteMember",
                                      "actnSpaceInviteAllOwnDevices", "actnSpaceSendEMail", "sep", "sep",
                                      "actnFileEmptyTrash"};
    }
    void fileContextMenus()
    {
        QFETCH(QString, selection);
        QFETCH(QStringList, entries);
        // The file is in conflict, so the rules offer its resolution.
        const CDBFile conflicted = m_Fixture.file(QStringLiteral("/"), QStringLiteral("c.txt"), true);
        // The new bit is added to the flags the file already has, so its other marks stay.
        CDBAPI().setFileFlags(conflicted.getID(), conflicted.getFlags() | CDBFileFlag::VersionConflict);
        const CDBFile trashed = m_Fixture.row(QStringLiteral("/"), QStringLiteral("t.txt"),
                                              CControllerFixture::File | CDBFileFlag::Trashed);
        // The flags were changed in the database, so cached items are dropped before the ones
        // below are fetched.
        sGuiItemCache()->clear();
        QHash<QString, CFileModelItemBase *> items{
            {"file", m_Fixture.item(conflicted.getID())},
            {"trashed", m_Fixture.item(trashed.getID(), true)},
            {"trash", m_Fixture.trashItem(m_Fixture.m_SpaceID)},
            {"space", m_Fixture.spaceItem(m_Fixture.m_SpaceID)},
        };
        // An empty name stands for no selection at all and not for a missing item.
        m_Fixture.select(selection.isEmpty() ? QList<CFileModelItemBase *>() : QList{items.value(selection)});
        CMenuRecorder recorder;
        menu()->onCustomFileContextMenu(QPoint(), Qt::NoModifier);
        QCOMPARE(recorder.m_Entries, entries);
        // Enabled again once the menu is gone.
        QVERIFY(ui()->actnFileDelete->isEnabled());
    }

    // A resolution the rules refuse is left out rather than greyed.
    void refusedConflictResolutionIsLeftOut()
    {
        const CDBFile plain = m_Fixture.file(QStringLiteral("/"), QStringLiteral("p.txt"), true);
        m_Fixture.select({m_Fixture.item(plain.getID())});
        CMenuRecorder recorder;
        // Same kind of file and same call as in fileContextMenus, but without the conflict flag;
        // the entry must be missing, while opening is still offered.
        menu()->onCustomFileContextMenu(QPoint(), Qt::NoModifier);
        QVERIFY(!recorder.m_Entries.contains("actnFileResolveConflict"));
        QVERIFY(recorder.m_Entries.contains("actnFileOpen"));
    }

    void headerMenuOffersColumnsFromOne()
    {
        QStandardItemModel model(1, 3);
        model.setHorizontalHeaderLabels({"Name", "Size", ""});
        // The third column has an empty heading, so its entry in the menu takes the tooltip as its
        // text.
        model.setHeaderData(2, Qt::Horizontal, "Comment", Qt::ToolTipRole);
        QTreeView view;
        view.setModel(&model);
        CMenuRecorder recorder;
        // The recorder finds the entry by its text and flips it; the column was visible, so this
        // hides it.
        recorder.m_Choose = QStringLiteral("Size");
        CContextMenu::showHeaderContextMenu(&model, view.header());
        // Two entries for three columns: column 0 is not offered, so the first column cannot be
        // hidden from here.
        QCOMPARE(recorder.m_Entries, QStringList({"", ""})); // untitled actions: no object names
        QVERIFY(view.header()->isSectionHidden(1));
        QVERIFY(!view.header()->isSectionHidden(2));
        recorder.m_Choose = QStringLiteral("Comment");
        CContextMenu::showHeaderContextMenu(&model, view.header());
        QVERIFY(view.header()->isSectionHidden(2));
    }

    // Roles within the local user's rights; changing rights and kicking only
    // for another member; hiding only in the members view.
    void memberMenu_data()
    {
        QTest::addColumn<uint>("rights");
        QTest::addColumn<bool>("self");
        QTest::addColumn<bool>("changeRights");
        QTest::addColumn<bool>("invite");
        QTest::addColumn<bool>("kick");
        QTest::newRow("administrator, other") << uint(CRightMap::eAllRights) << false << true << true << true;
        QTest::newRow("administrator, self") << uint(CRightMap::eAllRights) << true << false << true << false;
        // May invite but not change roles or remove members, so the three states do not simply
        // follow each other.
        QTest::newRow("inviter") << uint(CRightMap::eRead | CRightMap::eInviteMembers) << false << false << true
                                 << false;
        QTest::newRow("reader") << uint(CRightMap::eRead) << false << false << false << false;
    }
    void memberMenu()
    {
        QFETCH(uint, rights);
        QFETCH(bool, self);
        const quint32 spaceID = m_Fixture.addSpace(QStringLiteral("M"), rights);
        quint32 localUser = 0;
        QVERIFY(sSpaceManager()->getLocalUserID(spaceID, localUser));
        // The offset makes the selected member someone other than the local user.
        menu()->userContextMenuHandler()->setSelectedMember({spaceID, self ? localUser : localUser + 100});
        CMenuRecorder recorder;
        menu()->onCustomUserContextMenuRequested(QPoint());
        // The same four entries come for every row of the table; missing rights only grey them.
        QCOMPARE(recorder.m_Entries,
                 (QStringList{"actnUserInvite", "Change Rights", "actnUserShow", "actnUserKick"}));
        QTEST(recorder.m_Enabled.value("Change Rights"), "changeRights");
        QTEST(recorder.m_Enabled.value("actnUserInvite"), "invite");
        QTEST(recorder.m_Enabled.value("actnUserKick"), "kick");

        // In the members view the entry for showing the member gives way to one for hiding, placed
        // last.
        setView(CMainFormBase::MV_Members);
        menu()->onCustomUserContextMenuRequested(QPoint());
        QCOMPARE(recorder.m_Entries,
                 (QStringList{"actnUserInvite", "Change Rights", "actnUserKick", "actnUserHide"}));
    }

    // The roles offered carry their masks, and choosing one hands it on.
    void memberMenuRolesCarryTheirRights()
    {
        quint32 localUser = 0;
        QVERIFY(sSpaceManager()->getLocalUserID(m_Fixture.m_SpaceID, localUser));
        menu()->userContextMenuHandler()->setSelectedMember({m_Fixture.m_SpaceID, localUser + 100});
        QList<uint> chosen;
        connect(menu()->userContextMenuHandler(), &CUserContextMenuHandler::doChangeRights, this,
                [&chosen](quint32, quint32, uint rights) { chosen << rights; });
        // CMenuRecorder looks only at the top level, so this answerer goes into the first sub-menu
        // that has entries and triggers its first role.
        CModalSeam::setMenuAnswerer([](QMenu &menu) -> QAction * {
            for (QAction *entry : menu.actions())
                if (entry->menu() && !entry->menu()->actions().isEmpty()) {
                    QAction *role = entry->menu()->actions().constFirst();
                    // Triggered before the menu returns, so the handler gets the choice from the
                    // role's action itself.
                    role->trigger();
                    return role;
                }
            return nullptr;
        });
        menu()->onCustomUserContextMenuRequested(QPoint());
        CModalSeam::setMenuAnswerer({});
        const QStringList roles = CRightMap::instance()->getRoleNamesWithin(CRightMap::eAllRights);
        // Relies on the sub-menu listing the roles in the order of getRoleNamesWithin: the first
        // entry must carry the mask of the first name, and the signal must come once.
        QCOMPARE(chosen, QList<uint>{CRightMap::instance()->getRights(roles.constFirst())});
    }

    // A member of a Space the manager cannot give gets no menu.
    void memberMenuOfAnUnknownSpace()
    {
        // No Space with this ID has been created, so the lookup gives a null Space.
        menu()->userContextMenuHandler()->setSelectedMember({99999, 5});
        CMenuRecorder recorder;
        CAssertSpy spy;
        menu()->onCustomUserContextMenuRequested(QPoint());
        // The request must end at the failed assertion, before a menu is built and run.
        QCOMPARE(recorder.m_Menus, 0);
        QVERIFY(spy.contains(QStringLiteral("!space.isNull()")));
    }
};

ZQ_GUI_TEST_MAIN(CContextMenuTest)
#include "CContextMenuTest.moc"
