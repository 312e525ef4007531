/*
 * Decides which actions are enabled at the moment a menu opens, and builds the menus that depend
 * on the selection. A main menu's aboutToShow leads to checkActions(), which picks a procedure by
 * the current view; there an action has to pass isActionEnabled(), first the account test and then
 * the rule that ruleOf() finds under its object name. The rules read two validators, one for a
 * selected tree item and one for the selected versions. When the menu hides, enableActions()
 * switches its actions on again, save those also on the member tool bar.
 */
#include "gui/CContextMenu.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QActionGroup>
#include <QCursor>
#include <QHash>
#include <QHeaderView>
#include <QMenu>
#include <QMetaType>
#include <QSet>
#include <QToolBar>
#include <functional>

#include "ZQ2DataModules/CFileModelController.h"
#include "ZQ2DataModules/CFileModelItemBase.h"
#include "ZQ2DataModules/CVersionModel.h"
#include "RegServerCom/CRegServer.h"
#include "app/GuiGlobal.h"
#include "core/CGlobal.h"
#include "core/CNotificationCenter.h"
#include "core/CRightMap.h"
#include "core/CSpace.h"
#include "core/CSpaceManager.h"
#include "db/CDBFileFlag.h"
#include "gui/CActionValidator.h"
#include "gui/CMainFormBase.h"
#include "gui/CModalSeam.h"
#include "gui/CTreeViewFiles.h"
#include "ZQ2DataModules/CAddressBookModel.h"
#include "gui/CUserContextMenuHandler.h"
#include "gui/Ui_frmKorvalinkMain.h"
#include "threading/logging/CLogStream.h"

namespace {

// Masks of item kinds for getSelectedItems(). The file menu asks for fewer kinds than the
// validation does: 253 - 248 = 5, so bits 1 and 4 are left out.
constexpr int AllKinds = 253;
constexpr int FileMenuKinds = 248;
// Values of currentViewID(); -1 and 0 are treated as the view of the Spaces.
constexpr int MembersView = 1;
constexpr int MessagesView = 2;
// Bits of the local user's rights in a Space, tested one by one: rights of 0x3 allow reading and
// inviting, but neither removing members nor changing their rights.
constexpr quint32 ReadRight = 0x1;
constexpr quint32 InviteRight = 0x2;
constexpr quint32 RemoveRight = 0x4;
constexpr quint32 ChangeRightsRight = 0x8;
// Bits of serverStatus(); either one rules out recovering a Space.
constexpr int DeletedOnServer = 0x4;
constexpr int HostMissing = 0x400;

using I = const CActionValidator &;
using Rule = std::function<bool(I item, I versions)>;

// The common ground of the download actions; their rules add only what concerns the file or the
// versions.
bool spaceActionBase(I v)
{
    return v.isSpaceActive() && v.isSpaceStatusClear() && v.isSyncOn() && v.isServerUsable();
}

// The rule of each action by its object name; an action not listed is
// always allowed.
const QHash<QString, Rule> &rules()
{
    // Built on the first call and kept for the whole run. The first argument stands for one
    // selected tree item, the second for the selection in the version list, and a rule reads just
    // the one it concerns. The keys must match the object names in the form exactly: a renamed
    // action no longer finds its rule and is then always allowed.
    static const QHash<QString, Rule> table{
        {"actnVersionPublish",
         [](I i, I) {
             return i.isSpaceActive() && i.isSyncOn() && i.isSpaceStatusClear() && i.isServerStatusClear()
                 && i.hasPublishRight() && i.isFile();
         }},
        {"actnFileDeleteFinally",
         [](I i, I) {
             return i.isSpaceActive() && i.isServerUsable() && i.isSpaceStatusClear() && i.hasDeleteFinallyRight()
                 && i.isFolderOrFile() && i.isInTrash();
         }},
        {"actnFileOpen",
         [](I i, I) {
             return i.isSpaceActive() && i.hasNoSpaceErrors() && i.isServerUsable() && i.isFile()
                 && i.isInFileSystemOrAvailable() && i.isFileNameValid() && !i.isInTrash();
         }},
        {"actnSpaceCreate", [](I, I) { return CActionValidator::isRegularView(); }},
        {"actnSpaceDelete", [](I i, I) { return i.hasSpace() && i.isSpaceNotDeleted(); }},
        {"actnSpaceInviteAllOwnDevices",
         [](I i, I) { return i.isSpaceActive() && i.isSpaceStatusClear() && i.isServerStatusClear(); }},
        {"actnSpaceInviteMember",
         [](I i, I) {
             // The second half asks beyond the selected item, so the action can be on although the
             // selected Space itself does not permit inviting.
             return CActionValidator::isRegularView() && (i.canInviteMembers() || i.canInviteInAnySpace());
         }},
        {"actnSpaceArchive", [](I i, I) { return i.hasSpace() && i.isSpaceActive(); }},
        {"actnSpaceRecover",
         [](I i, I) {
             // For an unknown Space serverStatus() is 0, which would pass the mask test by itself;
             // hasSpace() keeps that case out.
             return i.hasSpace() && i.isSpaceNotGone() && !(i.serverStatus() & (DeletedOnServer | HostMissing));
         }},
        {"actnSpaceScann",
         [](I i, I) {
             return i.isSpaceActive() && i.isSpaceStatusClear() && i.isServerUsable() && i.hasFileChangeRight();
         }},
        {"actnSpaceSendEMail",
         [](I i, I) {
             return i.isSpaceActive() && i.isSyncOn() && i.isServerStatusClear() && (i.rights() & ReadRight);
         }},
        {"actnSpaceSync",
         [](I i, I) {
             return i.isSpaceNotGone() && i.phase() != CSpace::P_ARCHIVED && i.isServerUsable();
         }},
        {"actnSpaceRefreshSpacePath", [](I i, I) { return i.isSpaceNotGone() && i.isSpacePathNotFound(); }},
        {"actnUserChangeRights",
         [](I i, I) { return i.isSpaceActive() && i.isSpaceStatusClear() && i.isServerUsable(); }},
        {"actnFileShowInFs",
         [](I i, I) {
             return i.isSpaceActive() && i.isServerUsable() && !i.isSpacePathNotFound() && i.isFileNameValid()
                 && !i.isInTrash();
         }},
        {"actnFileUnpurge", [](I i, I) { return i.canRestoreMissing(); }},
        {"actnFilePurge",
         [](I i, I) {
             return i.isSpaceActive() && i.isServerUsable() && !i.isSpacePathNotFound() && i.isFileInFileSystem();
         }},
        {"actnFileCopy", [](I i, I) { return i.canCopy(); }},
        {"actnFileRename",
         [](I i, I) {
             return i.isSpaceActive() && i.hasNoSpaceErrors() && i.isServerUsable() && i.isFolderOrFile()
                 && i.hasFileChangeRight();
         }},
        {"actnFileCreateFolder", [](I i, I) { return i.canCreateFolder(); }},
        {"actnFileDownload",
         [](I i, I) { return spaceActionBase(i) && i.isFile() && !i.isInFileSystemOrAvailable(); }},
        {"actnVersionOpen",
         [](I, I v) {
             return v.isSingleVersion() && v.hasUndeletedVersions() && v.isSpaceActive() && v.hasNoSpaceErrors()
                 && v.isServerUsable();
         }},
        {"actnVersionDownload", [](I, I v) { return v.hasDownloadableVersions() && spaceActionBase(v); }},
        {"actnSpaceDownloadCurrentVersions", [](I i, I) { return spaceActionBase(i); }},
        {"actnFileDelete",
         [](I i, I) {
             return i.isSpaceActive() && i.hasNoSpaceErrors() && i.isServerUsable() && i.hasFileChangeRight()
                 && i.isFolderOrFile() && !i.isInTrash();
         }},
        {"actnFilePaste", [](I i, I) { return i.canInsertFiles(true, false); }},
        {"actnFileAddComment",
         [](I i, I) {
             return i.isSpaceActive() && i.isSpaceStatusClear() && i.isServerStatusClear() && i.hasFileChangeRight()
                 && i.isFile();
         }},
        {"actnFileEmptyTrash",
         [](I i, I) {
             return i.isSpaceActive() && i.isSpaceStatusClear() && i.isServerUsable() && i.hasDeleteFinallyRight();
         }},
        {"actnFileRecoverFromTrash",
         [](I i, I) {
             return i.isSpaceActive() && i.isSpaceStatusClear() && i.isServerStatusClear() && i.hasFileChangeRight()
                 && i.isFolderOrFile() && i.isInTrash();
         }},
        {"actnVersionMakeCurrent",
         [](I, I v) {
             // Making a version current needs exactly one target, and the version that is current
             // already is refused.
             return v.isSingleVersion() && v.hasUndeletedVersions() && !v.isCurrentVersion() && v.isSpaceActive()
                 && v.isSpaceStatusClear() && v.isServerStatusClear() && v.hasFileChangeRight();
         }},
        {"actnFileResolveConflict",
         [](I i, I) {
             const CDBFile &file = i.file();
             // The flags are read only after isValid() has passed. The file must carry the
             // conflict flag and must not be virtual.
             return i.isSpaceActive() && i.isSpaceStatusClear() && i.isServerStatusClear() && i.hasFileChangeRight()
                 && i.isFile() && file.isValid() && !(file.getFlags() & CDBFileFlag::Virtual)
                 && (file.getFlags() & CDBFileFlag::VersionConflict);
         }},
        {"actnVersionDelete",
         [](I, I v) {
             // The selection is judged as a whole: one current or conflicted version in it blocks
             // the deletion of the others as well.
             return !v.hasCurrentVersion() && v.hasUndeletedVersions() && !v.hasConflictedVersions()
                 && v.isSpaceActive() && v.isSpaceStatusClear() && v.isServerUsable() && v.hasDeleteFinallyRight();
         }},
        {"actnVersionUnpublish",
         [](I, I v) {
             // Either of the two rights is enough here, whereas publishing asks for the publish
             // right itself.
             return v.hasPublishedVersions() && v.isSpaceActive() && v.isSpaceStatusClear() && v.isSyncOn()
                 && v.isServerUsable() && (v.hasDeleteFinallyRight() || v.hasPublishRight());
         }},
        {"actnExtrasSyncNow", [](I, I) { return CActionValidator::isRegularView(); }},
        {"actnShowNotifications",
         [](I, I) { return !sNotificationCenter()->getNotifications().isEmpty(); }},
        {"actnHelpVisselSupport", [](I, I) { return CSpace::remoteSupportToolExists(); }},
        {"actnShowSideBar",
         [](I, I) { return CActionValidator::isRegularView() || CActionValidator::isInvitationView(); }},
    };
    return table;
}

// Actions that share another action's rule.
QString ruleName(const QString &name)
{
    // The name is looked up once and not followed further, so an alias must point to a key of
    // rules(). Pointing to another alias would find no rule and leave the action always allowed.
    static const QHash<QString, QString> aliases{
        {"actnFileOpenWith", "actnFileOpen"},
        {"actnVersionOpenWith", "actnVersionOpen"},
        {"actnSpaceDownloadAllVersions", "actnSpaceDownloadCurrentVersions"},
        {"actnShowInvitationList", "actnExtrasSyncNow"},
    };
    return aliases.value(name, name);
}

QList<CFileModelItemBase *> selectedItems(int kinds)
{
    // An empty selection becomes one null entry, so that loops over the result still run once and
    // the rules are asked for "no item". Callers must therefore expect a null pointer.
    QList<CFileModelItemBase *> items = sFileModelController()->getSelectedItems(kinds);
    if (items.isEmpty())
        items << nullptr;
    return items;
}

CActionValidator itemValidator(CFileModelItemBase *item)
{
    // The suffix in 0u matters: a plain 0 would convert equally well to the file ID and to the
    // item pointer, and the call would be ambiguous.
    return item ? CActionValidator(item) : CActionValidator(0u);
}

CActionValidator versionValidator(Ui::frmKorvalinkMain *ui)
{
    // The Space and file behind the version rules come from the file of the version list, not from
    // the selection in the tree. Without a list the validator stands for file 0.
    CVersionModel *versions = ui->treeViewVersions;
    if (!versions)
        return CActionValidator(0u);
    return CActionValidator(versions->currentFileID(), versions->getSelectedVersionIDs());
}

} // namespace

CContextMenu::CContextMenu(Ui::frmKorvalinkMain *ui, QObject *parent)
    : QObject(parent)
    , m_Ui(ui)
    , m_FileContextMenu(new QMenu)
    , m_UserContextMenuHandler(new CUserContextMenuHandler)
{
    if (!m_Ui)
        return; // a validator without its window (tests replace the rules)
    // Each main menu is validated just before it shows and released when it hides.
    connectMenu(m_Ui->menuEdit, &CContextMenu::onCheckEditActions, &CContextMenu::onEnableEditActions);
    connectMenu(m_Ui->menuExtended, &CContextMenu::onCheckExtendedActions, &CContextMenu::onEnableExtendedActions);
    connectMenu(m_Ui->menuExtras, &CContextMenu::onCheckExtrasActions, &CContextMenu::onEnableExtrasActions);
    connectMenu(m_Ui->menuFile, &CContextMenu::onCheckFileActions, &CContextMenu::onEnableFileActions);
    connectMenu(m_Ui->menuSpace, &CContextMenu::onCheckSpaceActions, &CContextMenu::onEnableSpaceActions);
    connectMenu(m_Ui->menuVersions, &CContextMenu::onCheckVersionsActions, &CContextMenu::onEnableVersionsActions);
    connectMenu(m_Ui->menuHelp, &CContextMenu::onCheckHelpActions, &CContextMenu::onEnableHelpActions);
    // The tree's signal also carries the keyboard modifiers, unlike the plain QWidget signal used
    // for the other lists. The member tree and the address book share one slot.
    bool connect_result = connect(m_Ui->treeViewFiles, &CTreeViewFiles::customContextMenuRequested, this,
                                  &CContextMenu::onCustomFileContextMenu);
    ZQ_ASSERT(connect_result);
    connect_result = connect(m_Ui->treeViewVersions, &QWidget::customContextMenuRequested, this,
                             &CContextMenu::onCustomVersionContextMenu);
    ZQ_ASSERT(connect_result);
    connect_result = connect(m_Ui->trViewSpaceUsers, &QWidget::customContextMenuRequested, this,
                             &CContextMenu::onCustomUserContextMenuRequested);
    ZQ_ASSERT(connect_result);
    connect_result = connect(m_Ui->listWidgetAddressBook, &QWidget::customContextMenuRequested, this,
                             &CContextMenu::onCustomUserContextMenuRequested);
    ZQ_ASSERT(connect_result);
}

CContextMenu::~CContextMenu()
{
    // Both were created without a parent. The form's actions in the menu belong to the form, so
    // deleting the menu does not delete them.
    delete m_FileContextMenu;
    delete m_UserContextMenuHandler;
}

void CContextMenu::connectMenu(QMenu *menu, void (CContextMenu::*checkSlot)(), void (CContextMenu::*enableSlot)())
{
    // Without the second connection an action disabled for one opening would stay disabled
    // afterwards, and its keyboard shortcut would do nothing until the next validation.
    bool connect_result = connect(menu, &QMenu::aboutToShow, this, checkSlot);
    ZQ_ASSERT(connect_result);
    connect_result = connect(menu, &QMenu::aboutToHide, this, enableSlot);
    ZQ_ASSERT(connect_result);
}

// ---- validation ------------------------------------------------------------------------------

void CContextMenu::checkActions(const QList<QAction *> &actions)
{
    // One action serves both directions, so its text is chosen from the window's visibility each
    // time the action is checked.
    if (actions.contains(m_Ui->actnCloseWindow)) {
        CMainFormBase *window = sMainFormBase();
        m_Ui->actnCloseWindow->setText(!window->isHidden() && window->isVisible() ? tr("Close Window")
                                                                                  : tr("Open Window"));
    }
    // The view chooses the procedure: in the Spaces view the selection decides, in the other views
    // a fixed list of actions does. The member and message views have the longer list and the
    // extra invite step; any further view gets the short list without it.
    const int view = sMainFormBase()->currentViewID();
    if (view == -1 || view == 0) {
        checkSpacesView(actions);
    } else if (view == MembersView || view == MessagesView) {
        checkOtherView(actions,
                       {m_Ui->actnSpaceCreate, m_Ui->actnExtrasSyncAllSpace, m_Ui->actnExtrasSyncNow,
                        m_Ui->actnHelpAbout, m_Ui->actnHelpCheckForUpdates, m_Ui->actnHelpFAQ,
                        m_Ui->actnHelpVisselSupport, m_Ui->actnHelpSendLogfiles, m_Ui->actnHelpShowForum,
                        m_Ui->actnHelpTutorials, m_Ui->actnQuit, m_Ui->actnQuit_and_Logout, m_Ui->actnCloseWindow,
                        m_Ui->actnShowInvitationList, m_Ui->actnShowMembers, m_Ui->actnShowMessages,
                        m_Ui->actnShowPreferences, m_Ui->actnShowSideBar, m_Ui->actnShowSpaces},
                       true);
    } else {
        checkOtherView(actions,
                       {m_Ui->actnQuit, m_Ui->actnQuit_and_Logout, m_Ui->actnCloseWindow,
                        m_Ui->actnExtrasSyncAllSpace, m_Ui->actnExtrasSyncNow, m_Ui->actnShowPreferences,
                        m_Ui->actnShowInvitationList, m_Ui->actnShowMembers, m_Ui->actnShowMessages,
                        m_Ui->actnShowSideBar, m_Ui->actnShowSpaces},
                       false);
    }
    // This runs last and for every view, so it replaces the result from above, even where the
    // action is missing from the short list. The action is hidden as well as disabled when its
    // rule fails. That rule reads neither validator, so empty ones will do.
    if (actions.contains(m_Ui->actnHelpVisselSupport)) {
        const bool enabled =
            isActionEnabled(m_Ui->actnHelpVisselSupport, CActionValidator(0u), CActionValidator(0u));
        m_Ui->actnHelpVisselSupport->setEnabled(enabled);
        m_Ui->actnHelpVisselSupport->setVisible(enabled);
    }
}

void CContextMenu::checkSpacesView(const QList<QAction *> &actions)
{
    // The validators are built once per selected item and shared by all actions, instead of being
    // built again for each action.
    const QList<CFileModelItemBase *> items = selectedItems(AllKinds);
    QList<CActionValidator> validators;
    for (CFileModelItemBase *item : items)
        validators << itemValidator(item);
    const CActionValidator versions = versionValidator(m_Ui);
    for (QAction *action : actions) {
        if (action->isSeparator())
            continue;
        bool enabled = false;
        // One passing item is enough. With a trashed file and a normal one selected,
        // actnFileDelete fails for the first and, if the remaining conditions hold, passes for the
        // second, so it is enabled. Code that carries out an action must therefore expect items in
        // the selection to which it does not apply.
        for (const CActionValidator &validator : validators) {
            if (isActionEnabled(action, validator, versions)) {
                enabled = true;
                break;
            }
        }
        action->setEnabled(enabled);
    }
    // The texts of the Space actions depend on the selection too, but are needed only when one of
    // these two actions is being checked.
    if (actions.contains(m_Ui->actnSpaceDelete) || actions.contains(m_Ui->actnSpaceSync))
        setSpaceTexts();
}

void CContextMenu::checkOtherView(const QList<QAction *> &actions, const QList<QAction *> &allowed, bool inviteStep)
{
    // These views have no tree item to judge, so the rules are asked with an empty validator. An
    // action must be in the list and pass its rule as well; being listed alone does not enable it.
    const CActionValidator none(0u);
    for (QAction *action : actions) {
        if (!action->isSeparator())
            action->setEnabled(allowed.contains(action) && isActionEnabled(action, none, none));
    }
    if (!inviteStep || !actions.contains(m_Ui->actnSpaceInviteMember))
        return;
    // Inviting from the member lists asks every selected item of the tree.
    for (CFileModelItemBase *item : selectedItems(AllKinds)) {
        // The first loop has switched this action off, as it is not in the list; the result here
        // replaces that. An empty selection is asked once with a null item.
        const bool enabled = isActionEnabled(m_Ui->actnSpaceInviteMember, itemValidator(item), none);
        m_Ui->actnSpaceInviteMember->setEnabled(enabled);
        // Stopping at the first refusal makes this "all items must pass", the opposite of
        // checkSpacesView(). Without the break a later item that passes would switch the action on
        // again.
        if (!enabled)
            break;
    }
}

void CContextMenu::setSpaceTexts()
{
    // Each set collects the distinct answers of the selected Spaces, so its size tells whether
    // they agree: 1 means all alike, 2 a mixture, 0 no Space found. Two active Spaces and an
    // archived one give {false, true} and so the combined text "Delete/Remove Spaces...".
    QSet<bool> archived;
    QSet<bool> transferEnabled;
    for (quint32 spaceID : sFileModelController()->getSelectedSpaceIds()) {
        // Held for reading: the phase and the switch are plain fields.
        QSharedPointer<CSpace> space = sSpaceManager()->getSpace(spaceID, 1, __FILE__, __LINE__);
        if (!space)
            continue;
        // Every Space obtained here must be unlocked again, so nothing between the null test and
        // unlock() may leave the loop early.
        archived << (space->getPhase() == CSpace::P_ARCHIVED);
        transferEnabled << space->isTransferEnabled();
        space->unlock();
    }
    if (archived.size() == 2) {
        m_Ui->actnSpaceDelete->setText(tr("Delete/Remove Spaces...", "SPACEFOLDER"));
        m_Ui->actnSpaceRecover->setText(tr("Recover/Restore Spaces...", "SPACEFOLDER"));
    } else if (archived.contains(true)) {
        m_Ui->actnSpaceDelete->setText(tr("Remove Space...", "SPACEFOLDER"));
        m_Ui->actnSpaceRecover->setText(tr("Restore Space...", "SPACEFOLDER"));
    } else if (archived.contains(false)) {
        m_Ui->actnSpaceDelete->setText(tr("Delete Space...", "SPACEFOLDER"));
        m_Ui->actnSpaceRecover->setText(tr("Recover Space...", "SPACEFOLDER"));
    }
    // The text names the state the command leads to, not the present one: Spaces that all have
    // transfer enabled give "Off". With no Space found, the previous text stays.
    if (transferEnabled.size() == 2)
        m_Ui->actnSpaceSync->setText(tr("Toggle Space Syncronization", "SPACEFOLDER"));
    else if (transferEnabled.contains(true))
        m_Ui->actnSpaceSync->setText(tr("Space Synchronization Off", "SPACEFOLDER"));
    else if (transferEnabled.contains(false))
        m_Ui->actnSpaceSync->setText(tr("Space Synchronization On", "SPACEFOLDER"));
}

// The answer is read back from the action itself, so the call has a lasting effect: the action
// keeps the enabled state it was given, and no enableActions() follows here.
bool CContextMenu::validateSingleAction(QAction *action)
{
    if (!action)
        return false;
    checkActions({action});
    return action->isEnabled();
}

void CContextMenu::enableActions(const QList<QAction *> &actions)
{
    // Actions that are also on this tool bar keep their validated state, because the tool bar goes
    // on showing them after the menu has closed. A missing tool bar counts as an empty one.
    const QList<QAction *> toolBar = m_Ui->tlBarMitglieder ? m_Ui->tlBarMitglieder->actions() : QList<QAction *>();
    for (QAction *action : actions) {
        if (!action->isSeparator() && !toolBar.contains(action))
            action->setEnabled(true);
    }
}

bool CContextMenu::isAccountDisabled() const
{
    return sRegServer()->isUserDisabled();
}

bool CContextMenu::isOpenWhenAccountDisabled(QAction *action) const
{
    // Help, closing the window and quitting must remain possible with a disabled account. The Help
    // actions are recognised by their place in the menu, so an action added there is covered
    // without a change here.
    return m_Ui->menuHelp->actions().contains(action) || action == m_Ui->actnCloseWindow
        || action == m_Ui->actnQuit || action == m_Ui->actnQuit_and_Logout;
}

bool CContextMenu::isActionEnabled(QAction *action, const CActionValidator &item,
                                   const CActionValidator &versions) const
{
    if (!action)
        return false;
    // The account test precedes the rule, so that it also stops actions that have no rule and
    // would otherwise be allowed.
    if (isAccountDisabled() && !isOpenWhenAccountDisabled(action))
        return false;
    return ruleOf(action, item, versions);
}

bool CContextMenu::ruleOf(QAction *action, const CActionValidator &item, const CActionValidator &versions) const
{
    const auto rule = rules().constFind(ruleName(action->objectName()));
    return rule == rules().constEnd() || (*rule)(item, versions);
}

// ---- the menu slots --------------------------------------------------------------------------

void CContextMenu::onCheckEditActions() { checkActions(m_Ui->menuEdit->actions()); }
void CContextMenu::onEnableEditActions() { enableActions(m_Ui->menuEdit->actions()); }
void CContextMenu::onCheckExtendedActions() { checkActions(m_Ui->menuExtended->actions()); }
void CContextMenu::onEnableExtendedActions() { enableActions(m_Ui->menuExtended->actions()); }
void CContextMenu::onCheckExtrasActions() { checkActions(m_Ui->menuExtras->actions()); }
void CContextMenu::onEnableExtrasActions() { enableActions(m_Ui->menuExtras->actions()); }
void CContextMenu::onCheckFileActions() { checkActions(m_Ui->menuFile->actions()); }
void CContextMenu::onEnableFileActions() { enableActions(m_Ui->menuFile->actions()); }
void CContextMenu::onCheckSpaceActions() { checkActions(m_Ui->menuSpace->actions()); }
void CContextMenu::onEnableSpaceActions() { enableActions(m_Ui->menuSpace->actions()); }
void CContextMenu::onCheckVersionsActions() { checkActions(m_Ui->menuVersions->actions()); }
void CContextMenu::onEnableVersionsActions() { enableActions(m_Ui->menuVersions->actions()); }
void CContextMenu::onCheckHelpActions() { checkActions(m_Ui->menuHelp->actions()); }
void CContextMenu::onEnableHelpActions() { enableActions(m_Ui->menuHelp->actions()); }

// ---- the file-tree menu ----------------------------------------------------------------------

void CContextMenu::buildFileContextMenu()
{
    // The menu object is reused for each request. clear() deletes the separators, which the menu
    // owns, but not the form's actions, which it only lists.
    m_FileContextMenu->clear();
    const QList<CFileModelItemBase *> items = sFileModelController()->getSelectedItems(FileMenuKinds);
    // Both flags start true and are narrowed by each item. A selection mixing trashed and normal
    // items ends with both false and gets neither set of special actions.
    bool noneTrashed = true;
    bool allTrashed = true;
    int kinds = 0;
    for (CFileModelItemBase *item : items) {
        noneTrashed = noneTrashed && !item->isTrashed();
        allTrashed = allTrashed && item->isTrashed();
        kinds |= item->getType();
    }
    // A null action stands for a separator in front of the next action.
    QAction *const sep = nullptr;
    auto &ui = *m_Ui;
    // Each group pairs the item kinds it suits with its actions, and the order of the groups is
    // the order in the menu.
    QList<QPair<int, QList<QAction *>>> groups;
    QList<QAction *> group1;
    if (noneTrashed)
        group1 << sep << ui.actnFileShowInFs << ui.actnFileCreateFolder;
    group1 << sep << ui.actnFileCopy << ui.actnFilePaste;
    if (noneTrashed)
        group1 << sep << ui.actnFilePurge << ui.actnFileUnpurge;
    groups.append({CFileModelItemBase::SPACE_ITEM | CFileModelItemBase::FOLDER_ITEM | CFileModelItemBase::FILE_ITEM,
                   group1});
    groups.append({CFileModelItemBase::SPACE_ITEM,
                   {sep, ui.actnSpaceRecover, ui.actnSpaceArchive, ui.actnSpaceDelete, sep, ui.actnSpaceScann, sep,
                    ui.actnSpaceSync, sep, ui.actnSpaceInviteMember, ui.actnSpaceInviteAllOwnDevices,
                    ui.actnSpaceSendEMail, sep, ui.actnFileEmptyTrash}});
    QList<QAction *> group3{ui.actnFileRename};
    if (allTrashed)
        group3 << ui.actnFileRecoverFromTrash << ui.actnFileDeleteFinally << ui.actnFileEmptyTrash;
    if (noneTrashed)
        group3 << ui.actnFileDelete << ui.actnFilePurge << ui.actnFileUnpurge;
    groups.append({CFileModelItemBase::FOLDER_ITEM | CFileModelItemBase::FILE_ITEM, group3});
    QList<QAction *> group4;
    if (noneTrashed)
        group4 << ui.actnFileDownload << ui.actnFileOpen << ui.actnFileOpenWith;
    group4 << ui.actnFileResolveConflict;
    if (noneTrashed)
        group4 << sep << ui.actnFileAddComment << ui.actnVersionPublish;
    groups.append({CFileModelItemBase::FILE_ITEM, group4});
    groups.append({CFileModelItemBase::SPACE_ITEM | CFileModelItemBase::TRASH_ITEM, {sep, ui.actnFileEmptyTrash}});

    for (const auto &group : groups) {
        // With nothing selected each pass adds the same action. QMenu moves an action it already
        // holds instead of listing it twice, so one entry remains.
        if (kinds == 0) {
            m_FileContextMenu->addAction(ui.actnSpaceCreate);
            continue;
        }
        // A group is used only if it covers every selected kind. A folder and a file together get
        // the first and the third group; the Space group and the group for files alone are
        // skipped, since each lacks a selected kind.
        if ((kinds & group.first) != kinds)
            continue;
        // An action found in several groups ends up at its last position. For a Space,
        // actnFileEmptyTrash comes with the second group and is moved to the end by the last one.
        for (QAction *action : group.second) {
            if (action)
                m_FileContextMenu->addAction(action);
            else
                m_FileContextMenu->addSeparator();
        }
    }
}

void CContextMenu::onCustomFileContextMenu(const QPoint &, Qt::KeyboardModifiers)
{
    // The order matters: the validation works on the finished list, and the conflict action can be
    // taken out only once its state is known. This menu has no connectMenu() link, so checking and
    // enabling are done by hand around the modal call.
    buildFileContextMenu();
    checkActions(m_FileContextMenu->actions());
    if (!m_Ui->actnFileResolveConflict->isEnabled())
        m_FileContextMenu->removeAction(m_Ui->actnFileResolveConflict);
    CModalSeam::execMenu(*m_FileContextMenu, QCursor::pos());
    enableActions(m_FileContextMenu->actions());
}

void CContextMenu::onCustomVersionContextMenu(const QPoint &)
{
    // This is the main menu's own version menu, so its aboutToShow and aboutToHide links do the
    // validation.
    CModalSeam::execMenu(*m_Ui->menuVersions, QCursor::pos());
}

// ---- the member menu -------------------------------------------------------------------------

bool CContextMenu::buildUserContextMenu(QMenu &menu)
{
    // The action group and the submenu are children of the menu and are destroyed with it.
    auto *group = new QActionGroup(&menu);
    QMenu *rightsMenu = new QMenu(tr("Change Rights"), &menu);
    const CSpaceIDAndUserID member = m_UserContextMenuHandler->getSelectedMember();
    // Stays 0 when the rights cannot be read, so the bit tests further down all fail and the role
    // list stays empty.
    quint32 rights = 0;
    const bool haveRights = member.m_SpaceID != 0 && hasSpaceManager()
                         && sSpaceManager()->getLocalUserRights(member.m_SpaceID, rights);
    if (haveRights) {
        // Only roles that fit within the local user's own rights are offered for assignment.
        for (const QString &role : CRightMap::instance()->getRoleNamesWithin(rights)) {
            QAction *action = group->addAction(role);
            CUserContextMenuHandler::setRoleRights(action, CRightMap::instance()->getRights(role));
            rightsMenu->addAction(action);
        }
    }
    const bool membersView = sMainFormBase()->currentViewID() == MembersView;
    menu.addAction(m_Ui->actnUserInvite);
    menu.addMenu(rightsMenu);
    if (!membersView)
        menu.addAction(m_Ui->actnUserShow);
    menu.addAction(m_Ui->actnUserKick);
    if (membersView) {
        menu.addAction(m_Ui->actnUserHide);
        m_Ui->actnUserHide->setEnabled(m_UserContextMenuHandler->canHideUser());
    }

    // Without a complete member the menu still opens, but with these four entries disabled and the
    // role group unconnected.
    const bool bothIDs = member.m_SpaceID != 0 && member.m_UserID != 0;
    for (QAction *action : {rightsMenu->menuAction(), m_Ui->actnUserShow, m_Ui->actnUserInvite, m_Ui->actnUserKick})
        action->setEnabled(bothIDs);
    if (bothIDs) {
        QSharedPointer<CSpace> space =
            hasSpaceManager() ? sSpaceManager()->getSpace(member.m_SpaceID, 0, __FILE__, __LINE__)
                              : QSharedPointer<CSpace>();
        // A selected member whose Space cannot be found makes the build fail, and the caller then
        // shows no menu. Only the existence of the Space is asked, so no unlock() follows, unlike
        // in setSpaceTexts().
        if (space.isNull()) {
            ZQ_ASSERT(!space.isNull());
            return false;
        }
        quint32 localUserID = 0;
        const bool self = sSpaceManager()->getLocalUserID(member.m_SpaceID, localUserID)
                       && localUserID == member.m_UserID;
        // These lines refine the general enabling above by the local user's rights. Users can
        // neither change their own rights nor remove themselves here, whatever rights they hold.
        rightsMenu->menuAction()->setEnabled(!self && (rights & ChangeRightsRight));
        m_Ui->actnUserInvite->setEnabled(rights & InviteRight);
        m_Ui->actnUserKick->setEnabled(!self && (rights & RemoveRight));
        bool connect_result = connect(group, &QActionGroup::triggered, m_UserContextMenuHandler,
                                      &CUserContextMenuHandler::onChangeRights);
        ZQ_ASSERT(connect_result);
    }
    // Must stay the last step, as the lines above would enable entries again.
    if (isAccountDisabled()) {
        for (QAction *action : menu.actions())
            action->setEnabled(false);
    }
    return true;
}

void CContextMenu::onCustomUserContextMenuRequested(const QPoint &)
{
    // A new menu for each request. deleteLater() postpones its end until control is back in the
    // event loop, and its submenu and role actions go with it; this also covers the case where the
    // build failed and nothing was shown.
    QMenu *menu = new QMenu;
    if (buildUserContextMenu(*menu))
        CModalSeam::execMenu(*menu, QCursor::pos());
    menu->deleteLater();
}

// ---- the header menu -------------------------------------------------------------------------

void CContextMenu::showHeaderContextMenu(QAbstractItemModel *model, QHeaderView *header)
{
    if (!model || !header)
        return;
    QMenu *menu = new QMenu;
    // Starts at 1, so column 0 is never offered and cannot be hidden from this menu. Columns whose
    // header has no text are named by their tool tip.
    for (int column = 1; column < model->columnCount(); ++column) {
        QString text = model->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
        if (text.isEmpty())
            text = model->headerData(column, Qt::Horizontal, Qt::ToolTipRole).toString();
        QAction *action = menu->addAction(text);
        action->setCheckable(true);
        action->setChecked(!header->isSectionHidden(column));
        action->setData(column);
    }
    // A dismissed menu returns null and changes nothing. Choosing a checkable action toggles it
    // first, so isChecked() is already the wanted state: a visible column 2 starts checked, the
    // click unchecks it, and section 2 is hidden.
    if (QAction *chosen = CModalSeam::execMenu(*menu, QCursor::pos())) {
        header->setSectionHidden(chosen->data().toInt(), !chosen->isChecked());
        header->resizeSections(QHeaderView::ResizeToContents);
    }
    menu->deleteLater();
}
