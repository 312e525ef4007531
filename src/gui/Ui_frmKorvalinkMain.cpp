/*
 * Builds the main window: its actions, tabbed views, inspector pages, banner, bottom bar, menus,
 * tool bar and keyboard focus order. setupUi drives everything; it calls one helper per area,
 * which fills in member pointers, and then puts those widgets into the splitter, stacks and
 * layouts. The actions come from the table s_Actions, through which createActions sets the members
 * that setupMenus later reads. Object names are the second link between the parts: focusChain
 * lists widgets by name and setFocusChain looks them up below the window. The order of the steps
 * matters, since later ones use pointers, names and page positions that earlier ones set.
 */
#include "gui/Ui_frmKorvalinkMain.h"

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QSplitter>
#include <QStackedWidget>
#include <QTabWidget>
#include <QToolBar>
#include <QVBoxLayout>
#include <QWebView>

#include "gui/CMultiToolBox.h"
#include "gui/FormBuilder.h"

using namespace FormBuilder;

namespace {

// One row of s_Actions: where the action's pointer goes, its object name and its picture. The
// table is constant data that exists independently of a form object, so it can hold no address of
// a real member.
struct ActionEntry
{
    // A pointer to member names the field without an object; createActions joins it to its own
    // object with this->*, so the same table serves each form object it is called on.
    QAction *Ui_frmKorvalinkMain::*member;
    const char *name;
    const char *icon;
};

// #name turns the identifier into the string, so the member and its object name cannot drift
// apart. ACTION(actnQuit, nullptr) becomes { &Ui_frmKorvalinkMain::actnQuit, "actnQuit", nullptr
// }. A name that is not a QAction member fails to compile. Renaming a member also renames the
// object, and objectClasses, which spells its names out by hand, must follow.
#define ACTION(name, icon) { &Ui_frmKorvalinkMain::name, #name, icon }

// The actions in creation order with the picture of their normal mode and
// off state (nullptr: none).
const ActionEntry s_Actions[] = {
    ACTION(actnSpaceInviteMember, ":/toolbar/icons/buttons/toolbar/invite.png"),
    ACTION(actnShowPreferences, ":/menu/icons/buttons/menu/settings.png"),
    ACTION(actnExtrasSyncNow, ":/toolbar/icons/buttons/toolbar/sync.png"),
    ACTION(actnShowMembers, ":/statusbar/icons/buttons/statusBar/UserIconStatusBar.png"),
    ACTION(actnExtrasSyncAllSpace, nullptr),
    ACTION(actnShowSpaces, ":/statusbar/icons/buttons/statusBar/SpaceIconStatusBar.png"),
    ACTION(actnShowMessages, ":/statusbar/icons/buttons/statusBar/HistoryIconStatusBar.png"),
    ACTION(actnSpaceDelete, ":/spaces/icons/spaces/delete.png"),
    ACTION(actnSpaceArchive, nullptr),
    ACTION(actnSpaceSync, ":/spaces/icons/spaces/sync_off.png"),
    ACTION(actnSpaceScann, nullptr),
    ACTION(actnFileDelete, ":/images/icons/images/delete.png"),
    ACTION(actnFileDeleteFinally, nullptr),
    ACTION(actnFileCopy, ":/files/icons/files/korvalink/copy_default.png"),
    ACTION(actnFilePaste, ":/images/icons/images/paste.png"),
    ACTION(actnFileShowInFs, nullptr),
    ACTION(actnFileAddComment, nullptr),
    ACTION(actnFileOpen, nullptr),
    ACTION(actnVersionMakeCurrent, nullptr),
    ACTION(actnFileResolveConflict, nullptr),
    ACTION(actnVersionOpen, nullptr),
    ACTION(actnVersionDelete, nullptr),
    ACTION(actnQuit, nullptr),
    ACTION(actnFileRename, ":/images/icons/images/text_write.png"),
    ACTION(actnHelpAbout, ":/images/icons/images/information.png"),
    ACTION(actnCloseWindow, nullptr),
    ACTION(actnHelpShowForum, nullptr),
    ACTION(actnShowInvitationList, ":/toolbar/icons/buttons/toolbar/invitations.png"),
    ACTION(actnHelpSendLogfiles, nullptr),
    ACTION(actnHelpVisselSupport, nullptr),
    ACTION(actnHelpTutorials, nullptr),
    ACTION(actnFileEmptyTrash, ":/folders/icons/folders/trash.png"),
    ACTION(actnMessageSearchMsgTxt, ":/images/icons/images/text_write.png"),
    ACTION(actnMessageSearchUser, ":/users/icons/users/default.png"),
    ACTION(actnMessageSearchSpace, ":/spaces/icons/spaces/space.png"),
    ACTION(actnMessageSearchAll, ":/searchfilter/icons/buttons/searchfilter/search.png"),
    ACTION(actnMessageSearchDownload, ":/images/icons/images/download.png"),
    ACTION(actnFileCreateFolder, ":/folders/icons/folders/add.png"),
    ACTION(actnMessageSearchError, ":/images/icons/images/error.png"),
    ACTION(actnMessageSearchUpload, ":/images/icons/images/upload.png"),
    ACTION(actnHelpFAQ, nullptr),
    ACTION(actnSpaceRecover, nullptr),
    ACTION(actnHelpCheckForUpdates, ":/menu/icons/buttons/menu/update.png"),
    ACTION(actnFileRecoverFromTrash, ":/folders/icons/folders/trash_undelete.png"),
    ACTION(actnSpaceInviteAllOwnDevices, ":/users/icons/users/self_invited.png"),
    ACTION(actnVersionPublish, ":/images/icons/images/file_publishing.png"),
    ACTION(actnVersionUnpublish, nullptr),
    ACTION(actnUserChangeRights, nullptr),
    ACTION(actnFilePurge, nullptr),
    ACTION(actnFileOpenWith, nullptr),
    ACTION(actnFileDownload, ":/files/icons/files/korvalink/download_default.png"),
    ACTION(actnVersionOpenWith, nullptr),
    ACTION(actnVersionDownload, ":/files/icons/files/korvalink/download_default.png"),
    ACTION(actnSpaceDownloadCurrentVersions, nullptr),
    ACTION(actnSpaceDownloadAllVersions, nullptr),
    ACTION(actnFileUnpurge, nullptr),
    ACTION(actnSpaceSendEMail, nullptr),
    ACTION(actnSpaceCreate, ":/toolbar/icons/buttons/toolbar/create_space.png"),
    ACTION(actnShowSideBar, ":/toolbar/icons/buttons/toolbar/details.png"),
    ACTION(actnMessageSearchDownloadAll, ":/history/icons/history/download_all.png"),
    ACTION(actnMessageSearchDownloadIncomplete, ":/history/icons/history/download_incomplete.png"),
    ACTION(actnMessageSearchDownloadInProgress, ":/history/icons/history/download_inprogress.png"),
    ACTION(actnMessageSearchUploadAll, ":/history/icons/history/upload_all.png"),
    ACTION(actnMessageSearchUploadIncomplete, ":/history/icons/history/upload_incomplete.png"),
    ACTION(actnMessageSearchUploadInProgress, ":/history/icons/history/upload_inprogress.png"),
    ACTION(actnTreeFilterConflicts, ":/images/icons/images/conflicted.png"),
    ACTION(actnTreeFilterUpload, ":/images/icons/images/upload_in_progress.png"),
    ACTION(actnTreeFilterSpaces, ":/spaces/icons/spaces/space.png"),
    ACTION(actnTreeFilterPublish, ":/images/icons/images/published.png"),
    ACTION(actnTreeFilterAll, ":/searchfilter/icons/buttons/searchfilter/search.png"),
    ACTION(actnTreeFilterDelayed, ":/images/icons/images/locked.png"),
    ACTION(actnTreeFilterComment, ":/images/icons/images/comment.png"),
    ACTION(actnSpaceRefreshSpacePath, nullptr),
    ACTION(actnMessageSearchTrash, ":/folders/icons/folders/trash.png"),
    ACTION(actnTreeFilterMissing, ":/images/icons/images/missing.png"),
    ACTION(actnMessageSearchUserInvited, ":/users/icons/users/email_invited.png"),
    ACTION(actnMessageSearchUserJoined, ":/users/icons/users/join.png"),
    ACTION(actnMessageSearchUserLeft, ":/users/icons/users/left.png"),
    ACTION(actnMessageSearchUserKicked, ":/users/icons/users/deleted.png"),
    ACTION(actnTreeFilterExplicit, ":/searchfilter/icons/buttons/searchfilter/search_explicit.png"),
    ACTION(actnUserHide, nullptr),
    ACTION(actnUserShow, nullptr),
    ACTION(actnUserInvite, nullptr),
    ACTION(actnUserKick, nullptr),
    ACTION(actnQuit_and_Logout, nullptr),
    ACTION(actnShowNotifications, nullptr),
};

#undef ACTION

// A separator in a menu list.
QAction *const Separator = nullptr;

// Appends the entries in list order, with a null entry standing for a separator. Submenus are
// passed as their menuAction(), so the list needs no second kind of entry. The menu does not take
// ownership of the actions added here, which is why one action can sit in a menu and the tool bar
// together.
void fillMenu(QMenu *menu, const QList<QAction *> &entries)
{
    for (QAction *entry : entries) {
        // A member that has not been created yet is null as well and would turn into a separator
        // without a message. createActions therefore has to run before the menus are filled.
        if (entry)
            menu->addAction(entry);
        else
            menu->addSeparator();
    }
}

} // namespace

// Gives object names with their class names as plain text. The pairs are written by hand and not
// read from the live widgets, so a renamed, added or retyped object needs its entry changed here
// too. The actions come first, in the same order as s_Actions, then the widgets grouped by class,
// then layouts. Not each named layout has a pair: mainViewsLayout and frameViewsLayout get their
// names in setupUi and are not in the list.
const QList<QPair<QString, QString>> &Ui_frmKorvalinkMain::objectClasses()
{
    // Built once, on the first call, and kept until the program ends, so the returned reference
    // stays usable and later calls cost nothing. Being a list of pairs, it keeps its order but has
    // no lookup by name; finding one means walking through it, and nothing here stops the same
    // name from being entered twice.
    static const QList<QPair<QString, QString>> table = {
        { QStringLiteral("actnSpaceInviteMember"), QStringLiteral("QAction") },
        { QStringLiteral("actnShowPreferences"), QStringLiteral("QAction") },
        { QStringLiteral("actnExtrasSyncNow"), QStringLiteral("QAction") },
        { QStringLiteral("actnShowMembers"), QStringLiteral("QAction") },
        { QStringLiteral("actnExtrasSyncAllSpace"), QStringLiteral("QAction") },
        { QStringLiteral("actnShowSpaces"), QStringLiteral("QAction") },
        { QStringLiteral("actnShowMessages"), QStringLiteral("QAction") },
        { QStringLiteral("actnSpaceDelete"), QStringLiteral("QAction") },
        { QStringLiteral("actnSpaceArchive"), QStringLiteral("QAction") },
        { QStringLiteral("actnSpaceSync"), QStringLiteral("QAction") },
        { QStringLiteral("actnSpaceScann"), QStringLiteral("QAction") },
        { QStringLiteral("actnFileDelete"), QStringLiteral("QAction") },
        { QStringLiteral("actnFileDeleteFinally"), QStringLiteral("QAction") },
        { QStringLiteral("actnFileCopy"), QStringLiteral("QAction") },
        { QStringLiteral("actnFilePaste"), QStringLiteral("QAction") },
        { QStringLiteral("actnFileShowInFs"), QStringLiteral("QAction") },
        { QStringLiteral("actnFileAddComment"), QStringLiteral("QAction") },
        { QStringLiteral("actnFileOpen"), QStringLiteral("QAction") },
        { QStringLiteral("actnVersionMakeCurrent"), QStringLiteral("QAction") },
        { QStringLiteral("actnFileResolveConflict"), QStringLiteral("QAction") },
        { QStringLiteral("actnVersionOpen"), QStringLiteral("QAction") },
        { QStringLiteral("actnVersionDelete"), QStringLiteral("QAction") },
        { QStringLiteral("actnQuit"), QStringLiteral("QAction") },
        { QStringLiteral("actnFileRename"), QStringLiteral("QAction") },
        { QStringLiteral("actnHelpAbout"), QStringLiteral("QAction") },
        { QStringLiteral("actnCloseWindow"), QStringLiteral("QAction") },
        { QStringLiteral("actnHelpShowForum"), QStringLiteral("QAction") },
        { QStringLiteral("actnShowInvitationList"), QStringLiteral("QAction") },
        { QStringLiteral("actnHelpSendLogfiles"), QStringLiteral("QAction") },
        { QStringLiteral("actnHelpVisselSupport"), QStringLiteral("QAction") },
        { QStringLiteral("actnHelpTutorials"), QStringLiteral("QAction") },
        { QStringLiteral("actnFileEmptyTrash"), QStringLiteral("QAction") },
        { QStringLiteral("actnMessageSearchMsgTxt"), QStringLiteral("QAction") },
        { QStringLiteral("actnMessageSearchUser"), QStringLiteral("QAction") },
        { QStringLiteral("actnMessageSearchSpace"), QStringLiteral("QAction") },
        { QStringLiteral("actnMessageSearchAll"), QStringLiteral("QAction") },
        { QStringLiteral("actnMessageSearchDownload"), QStringLiteral("QAction") },
        { QStringLiteral("actnFileCreateFolder"), QStringLiteral("QAction") },
        { QStringLiteral("actnMessageSearchError"), QStringLiteral("QAction") },
        { QStringLiteral("actnMessageSearchUpload"), QStringLiteral("QAction") },
        { QStringLiteral("actnHelpFAQ"), QStringLiteral("QAction") },
        { QStringLiteral("actnSpaceRecover"), QStringLiteral("QAction") },
        { QStringLiteral("actnHelpCheckForUpdates"), QStringLiteral("QAction") },
        { QStringLiteral("actnFileRecoverFromTrash"), QStringLiteral("QAction") },
        { QStringLiteral("actnSpaceInviteAllOwnDevices"), QStringLiteral("QAction") },
        { QStringLiteral("actnVersionPublish"), QStringLiteral("QAction") },
        { QStringLiteral("actnVersionUnpublish"), QStringLiteral("QAction") },
        { QStringLiteral("actnUserChangeRights"), QStringLiteral("QAction") },
        { QStringLiteral("actnFilePurge"), QStringLiteral("QAction") },
        { QStringLiteral("actnFileOpenWith"), QStringLiteral("QAction") },
        { QStringLiteral("actnFileDownload"), QStringLiteral("QAction") },
        { QStringLiteral("actnVersionOpenWith"), QStringLiteral("QAction") },
        { QStringLiteral("actnVersionDownload"), QStringLiteral("QAction") },
        { QStringLiteral("actnSpaceDownloadCurrentVersions"), QStringLiteral("QAction") },
        { QStringLiteral("actnSpaceDownloadAllVersions"), QStringLiteral("QAction") },
        { QStringLiteral("actnFileUnpurge"), QStringLiteral("QAction") },
        { QStringLiteral("actnSpaceSendEMail"), QStringLiteral("QAction") },
        { QStringLiteral("actnSpaceCreate"), QStringLiteral("QAction") },
        { QStringLiteral("actnShowSideBar"), QStringLiteral("QAction") },
        { QStringLiteral("actnMessageSearchDownloadAll"), QStringLiteral("QAction") },
        { QStringLiteral("actnMessageSearchDownloadIncomplete"), QStringLiteral("QAction") },
        { QStringLiteral("actnMessageSearchDownloadInProgress"), QStringLiteral("QAction") },
        { QStringLiteral("actnMessageSearchUploadAll"), QStringLiteral("QAction") },
        { QStringLiteral("actnMessageSearchUploadIncomplete"), QStringLiteral("QAction") },
        { QStringLiteral("actnMessageSearchUploadInProgress"), QStringLiteral("QAction") },
        { QStringLiteral("actnTreeFilterConflicts"), QStringLiteral("QAction") },
        { QStringLiteral("actnTreeFilterUpload"), QStringLiteral("QAction") },
        { QStringLiteral("actnTreeFilterSpaces"), QStringLiteral("QAction") },
        { QStringLiteral("actnTreeFilterPublish"), QStringLiteral("QAction") },
        { QStringLiteral("actnTreeFilterAll"), QStringLiteral("QAction") },
        { QStringLiteral("actnTreeFilterDelayed"), QStringLiteral("QAction") },
        { QStringLiteral("actnTreeFilterComment"), QStringLiteral("QAction") },
        { QStringLiteral("actnSpaceRefreshSpacePath"), QStringLiteral("QAction") },
        { QStringLiteral("actnMessageSearchTrash"), QStringLiteral("QAction") },
        { QStringLiteral("actnTreeFilterMissing"), QStringLiteral("QAction") },
        { QStringLiteral("actnMessageSearchUserInvited"), QStringLiteral("QAction") },
        { QStringLiteral("actnMessageSearchUserJoined"), QStringLiteral("QAction") },
        { QStringLiteral("actnMessageSearchUserLeft"), QStringLiteral("QAction") },
        { QStringLiteral("actnMessageSearchUserKicked"), QStringLiteral("QAction") },
        { QStringLiteral("actnTreeFilterExplicit"), QStringLiteral("QAction") },
        { QStringLiteral("actnUserHide"), QStringLiteral("QAction") },
        { QStringLiteral("actnUserShow"), QStringLiteral("QAction") },
        { QStringLiteral("actnUserInvite"), QStringLiteral("QAction") },
        { QStringLiteral("actnUserKick"), QStringLiteral("QAction") },
        { QStringLiteral("actnQuit_and_Logout"), QStringLiteral("QAction") },
        { QStringLiteral("actnShowNotifications"), QStringLiteral("QAction") },
        { QStringLiteral("cntrlWidget"), QStringLiteral("QWidget") },
        { QStringLiteral("mainViews"), QStringLiteral("QWidget") },
        { QStringLiteral("WidgetMainWindowSpaces"), QStringLiteral("QWidget") },
        { QStringLiteral("WidgetMainWindowUser"), QStringLiteral("QWidget") },
        { QStringLiteral("WidgetMainWindowHistory"), QStringLiteral("QWidget") },
        { QStringLiteral("layoutWidget"), QStringLiteral("QWidget") },
        { QStringLiteral("WidgetInspector"), QStringLiteral("QWidget") },
        { QStringLiteral("wdgtSpaceInfoView"), QStringLiteral("QWidget") },
        { QStringLiteral("wdgtMembersView"), QStringLiteral("QWidget") },
        { QStringLiteral("wdgtVersionCommentsView"), QStringLiteral("QWidget") },
        { QStringLiteral("widgetMembersList"), QStringLiteral("QWidget") },
        { QStringLiteral("MembersPage"), QStringLiteral("QWidget") },
        { QStringLiteral("scrollAreaWidgetContents_2"), QStringLiteral("QWidget") },
        { QStringLiteral("frameProfile"), QStringLiteral("QWidget") },
        { QStringLiteral("widgetButtons"), QStringLiteral("QWidget") },
        { QStringLiteral("pageDevices"), QStringLiteral("QWidget") },
        { QStringLiteral("pageUserPage2"), QStringLiteral("QWidget") },
        { QStringLiteral("widgetUserPage2"), QStringLiteral("QWidget") },
        { QStringLiteral("widgetMessages"), QStringLiteral("QWidget") },
        { QStringLiteral("historyInspectorContents"), QStringLiteral("QWidget") },
        { QStringLiteral("pageInvitation"), QStringLiteral("QWidget") },
        { QStringLiteral("scrollAreaWidgetContents"), QStringLiteral("QWidget") },
        { QStringLiteral("invitationProgress"), QStringLiteral("QWidget") },
        { QStringLiteral("noInvitations"), QStringLiteral("QWidget") },
        { QStringLiteral("SpaceLimitReached"), QStringLiteral("QWidget") },
        { QStringLiteral("infoView"), QStringLiteral("QWidget") },
        { QStringLiteral("recoverView"), QStringLiteral("QWidget") },
        { QStringLiteral("widgetNoDiskFreeSpace"), QStringLiteral("QWidget") },
        { QStringLiteral("MainInspectorSplitter"), QStringLiteral("QSplitter") },
        { QStringLiteral("MainSplitter"), QStringLiteral("QSplitter") },
        { QStringLiteral("stkwWidgetTopViews"), QStringLiteral("QStackedWidget") },
        { QStringLiteral("stkwInspector"), QStringLiteral("QStackedWidget") },
        { QStringLiteral("stkwDevices"), QStringLiteral("QStackedWidget") },
        { QStringLiteral("stkwWidgetMainWindow"), QStringLiteral("QTabWidget") },
        { QStringLiteral("frameViews"), QStringLiteral("QFrame") },
        { QStringLiteral("frameHeadNaviSpaces"), QStringLiteral("QFrame") },
        { QStringLiteral("frameSpaceInfoHeadline"), QStringLiteral("QFrame") },
        { QStringLiteral("frameSubline"), QStringLiteral("QFrame") },
        { QStringLiteral("frameMainContent"), QStringLiteral("QFrame") },
        { QStringLiteral("frameServer"), QStringLiteral("QFrame") },
        { QStringLiteral("frameWebDav"), QStringLiteral("QFrame") },
        { QStringLiteral("frameZQPS"), QStringLiteral("QFrame") },
        { QStringLiteral("frameBottomZQPS2"), QStringLiteral("QFrame") },
        { QStringLiteral("frameHttp"), QStringLiteral("QFrame") },
        { QStringLiteral("frameBottomHttp2"), QStringLiteral("QFrame") },
        { QStringLiteral("frameAdvancedButton"), QStringLiteral("QFrame") },
        { QStringLiteral("frameExtendedContent"), QStringLiteral("QFrame") },
        { QStringLiteral("framePeriodicScan"), QStringLiteral("QFrame") },
        { QStringLiteral("frameVersionDetails"), QStringLiteral("QFrame") },
        { QStringLiteral("frameVersionComments"), QStringLiteral("QFrame") },
        { QStringLiteral("frameHeadNaviUser"), QStringLiteral("QFrame") },
        { QStringLiteral("frameHeadNaviHistory"), QStringLiteral("QFrame") },
        { QStringLiteral("frameMembersHeadline"), QStringLiteral("QFrame") },
        { QStringLiteral("frameSpaceSubline"), QStringLiteral("QFrame") },
        { QStringLiteral("frameRegEmail"), QStringLiteral("QFrame") },
        { QStringLiteral("framePermissions"), QStringLiteral("QFrame") },
        { QStringLiteral("frameDevices"), QStringLiteral("QFrame") },
        { QStringLiteral("frameMessages"), QStringLiteral("QFrame") },
        { QStringLiteral("frameMessagesHeadline"), QStringLiteral("QFrame") },
        { QStringLiteral("frameMessagesSubline"), QStringLiteral("QFrame") },
        { QStringLiteral("frameInvitationHeadline"), QStringLiteral("QFrame") },
        { QStringLiteral("frameInvitation"), QStringLiteral("QFrame") },
        { QStringLiteral("frameUserProfile"), QStringLiteral("QFrame") },
        { QStringLiteral("frameUserProfileHeadline"), QStringLiteral("QFrame") },
        { QStringLiteral("frameUserProfileSubline"), QStringLiteral("QFrame") },
        { QStringLiteral("frameUserProfileContent"), QStringLiteral("QFrame") },
        { QStringLiteral("frameNotes"), QStringLiteral("QFrame") },
        { QStringLiteral("frameInvitationProgress"), QStringLiteral("QFrame") },
        { QStringLiteral("frameInvitationProgressContent"), QStringLiteral("QFrame") },
        { QStringLiteral("frameInvitationProgressInfo"), QStringLiteral("QFrame") },
        { QStringLiteral("frameNoInvitations"), QStringLiteral("QFrame") },
        { QStringLiteral("frameNoInvitationsContent"), QStringLiteral("QFrame") },
        { QStringLiteral("frameNoInvitationInnerInnerContent"), QStringLiteral("QFrame") },
        { QStringLiteral("frameSpaceLimit"), QStringLiteral("QFrame") },
        { QStringLiteral("frameSpaceLimitContent"), QStringLiteral("QFrame") },
        { QStringLiteral("frameSpaceLimitInfo"), QStringLiteral("QFrame") },
        { QStringLiteral("frameSpaceLimit2"), QStringLiteral("QFrame") },
        { QStringLiteral("frameSpaceLimitContent2"), QStringLiteral("QFrame") },
        { QStringLiteral("FrameNoDiskFreeSpaceHeaderInfo"), QStringLiteral("QFrame") },
        { QStringLiteral("frameNoDiskFreeSpaceHeaderNavi"), QStringLiteral("QFrame") },
        { QStringLiteral("NoDiskFreeSpace"), QStringLiteral("QFrame") },
        { QStringLiteral("FrameNoDiskFreeSpace"), QStringLiteral("QFrame") },
        { QStringLiteral("frameWebView"), QStringLiteral("QFrame") },
        { QStringLiteral("frameToolbarBorder"), QStringLiteral("QFrame") },
        { QStringLiteral("bottomNavi"), QStringLiteral("QFrame") },
        { QStringLiteral("frameViewButtons"), QStringLiteral("QFrame") },
        { QStringLiteral("tBtnSearchFieldSpaces"), QStringLiteral("QToolButton") },
        { QStringLiteral("tBtnClearSearchSpaces"), QStringLiteral("QToolButton") },
        { QStringLiteral("tBtnSearchFieldUser"), QStringLiteral("QToolButton") },
        { QStringLiteral("tBtnClearSearchUser"), QStringLiteral("QToolButton") },
        { QStringLiteral("tBtnSearchFieldHistory"), QStringLiteral("QToolButton") },
        { QStringLiteral("tBtnClearSearchHistory"), QStringLiteral("QToolButton") },
        { QStringLiteral("tBtnInvitationProgressClose"), QStringLiteral("QToolButton") },
        { QStringLiteral("tBtnNoInvitationsClose"), QStringLiteral("QToolButton") },
        { QStringLiteral("tBtnSpaceLimitClose"), QStringLiteral("QToolButton") },
        { QStringLiteral("tBtnInformationClose"), QStringLiteral("QToolButton") },
        { QStringLiteral("tBtnNoDiskFreeSpaceClose"), QStringLiteral("QToolButton") },
        { QStringLiteral("lnEditSearchFieldSpaces"), QStringLiteral("QLineEdit") },
        { QStringLiteral("lnEditSearchFieldUser"), QStringLiteral("QLineEdit") },
        { QStringLiteral("lnEditSearchFieldHistory"), QStringLiteral("QLineEdit") },
        { QStringLiteral("treeViewFiles"), QStringLiteral("CTreeViewFiles") },
        { QStringLiteral("treeViewVersions"), QStringLiteral("CVersionModel") },
        { QStringLiteral("tlbxViews"), QStringLiteral("CMultiToolBox") },
        { QStringLiteral("lblSpaceInfoHeadline"), QStringLiteral("QLabel") },
        { QStringLiteral("lblSpace"), QStringLiteral("QLabel") },
        { QStringLiteral("lblStatusHeadline"), QStringLiteral("QLabel") },
        { QStringLiteral("lblOwner"), QStringLiteral("QLabel") },
        { QStringLiteral("lblPath"), QStringLiteral("QLabel") },
        { QStringLiteral("lblStatusWebDAVInfo"), QStringLiteral("QLabel") },
        { QStringLiteral("lblMoreSpaceZQPS"), QStringLiteral("QLabel") },
        { QStringLiteral("lblZQPSSpaceSize"), QStringLiteral("QLabel") },
        { QStringLiteral("lblHostServerDepotLimit"), QStringLiteral("QLabel") },
        { QStringLiteral("lblTrafficLimitHeadline"), QStringLiteral("QLabel") },
        { QStringLiteral("lblSize"), QStringLiteral("QLabel") },
        { QStringLiteral("lblFiles"), QStringLiteral("QLabel") },
        { QStringLiteral("lblTrashedFiles"), QStringLiteral("QLabel") },
        { QStringLiteral("lblId"), QStringLiteral("QLabel") },
        { QStringLiteral("lblTyp"), QStringLiteral("QLabel") },
        { QStringLiteral("lblServerUrl"), QStringLiteral("QLabel") },
        { QStringLiteral("lblSpaceCreation"), QStringLiteral("QLabel") },
        { QStringLiteral("lblLastJoin"), QStringLiteral("QLabel") },
        { QStringLiteral("lblBxCommentsHeadline"), QStringLiteral("QLabel") },
        { QStringLiteral("lblMembersHeadline"), QStringLiteral("QLabel") },
        { QStringLiteral("lblRegEmailHeadline"), QStringLiteral("QLabel") },
        { QStringLiteral("lblPermissionsTitle"), QStringLiteral("QLabel") },
        { QStringLiteral("lblPermissions"), QStringLiteral("QLabel") },
        { QStringLiteral("lblProfile"), QStringLiteral("QLabel") },
        { QStringLiteral("lblName"), QStringLiteral("QLabel") },
        { QStringLiteral("lblEmail"), QStringLiteral("QLabel") },
        { QStringLiteral("lblTele"), QStringLiteral("QLabel") },
        { QStringLiteral("lblMobile"), QStringLiteral("QLabel") },
        { QStringLiteral("lblDevicesHeadline"), QStringLiteral("QLabel") },
        { QStringLiteral("lblMessagesHeadline"), QStringLiteral("QLabel") },
        { QStringLiteral("lblInvitationHeadline"), QStringLiteral("QLabel") },
        { QStringLiteral("lblEnterSpace"), QStringLiteral("QLabel") },
        { QStringLiteral("lblUserProfileHeadline"), QStringLiteral("QLabel") },
        { QStringLiteral("lblUserProfileSpace"), QStringLiteral("QLabel") },
        { QStringLiteral("lblUserProfileName"), QStringLiteral("QLabel") },
        { QStringLiteral("lblNameInfo"), QStringLiteral("QLabel") },
        { QStringLiteral("lblUserProfileEmail"), QStringLiteral("QLabel") },
        { QStringLiteral("lblUserProfileEmailInfo"), QStringLiteral("QLabel") },
        { QStringLiteral("lblPhone"), QStringLiteral("QLabel") },
        { QStringLiteral("lblPhoneInfo"), QStringLiteral("QLabel") },
        { QStringLiteral("lblUserProfileMobile"), QStringLiteral("QLabel") },
        { QStringLiteral("lblMobileInfo"), QStringLiteral("QLabel") },
        { QStringLiteral("lblMiscellaneous"), QStringLiteral("QLabel") },
        { QStringLiteral("lblInvitationProgress"), QStringLiteral("QLabel") },
        { QStringLiteral("lblProgressInfo"), QStringLiteral("QLabel") },
        { QStringLiteral("lblCheckForInvitation"), QStringLiteral("QLabel") },
        { QStringLiteral("lblCheckForInvitationInfo"), QStringLiteral("QLabel") },
        { QStringLiteral("lblNoInvitationsHead"), QStringLiteral("QLabel") },
        { QStringLiteral("lblNoInvitations"), QStringLiteral("QLabel") },
        { QStringLiteral("lblSpaceLimitHead"), QStringLiteral("QLabel") },
        { QStringLiteral("lblSpaceLimitInfo"), QStringLiteral("QLabel") },
        { QStringLiteral("lblSpaceSizeHeadline"), QStringLiteral("QLabel") },
        { QStringLiteral("lblSpaceSizeInfo"), QStringLiteral("QLabel") },
        { QStringLiteral("lblTrafficLimit"), QStringLiteral("QLabel") },
        { QStringLiteral("lblTrafficLimitInfo"), QStringLiteral("QLabel") },
        { QStringLiteral("lblInformationHead"), QStringLiteral("QLabel") },
        { QStringLiteral("lblNoDiskFreeSpaceHead"), QStringLiteral("QLabel") },
        { QStringLiteral("lblNoDiskFreeSpaceNaviInfo"), QStringLiteral("QLabel") },
        { QStringLiteral("lblNoDiskFreeSpaceInfo"), QStringLiteral("QLabel") },
        { QStringLiteral("lblNoDiskFreeSpacePath"), QStringLiteral("QLabel") },
        { QStringLiteral("lblNoDiskFreeSpacePathInfo"), QStringLiteral("QLabel") },
        { QStringLiteral("lblNoDiskFreeSpaceCapacity"), QStringLiteral("QLabel") },
        { QStringLiteral("lblNoDiskFreeSpaceCapacityInfo"), QStringLiteral("QLabel") },
        { QStringLiteral("lblNoDiskFreeSpaceUsed"), QStringLiteral("QLabel") },
        { QStringLiteral("lblNoDiskFreeSpaceUsedInfo"), QStringLiteral("QLabel") },
        { QStringLiteral("lblNoDiskFreeSpacetFree"), QStringLiteral("QLabel") },
        { QStringLiteral("lblNoDiskFreeSpaceFreeInfo"), QStringLiteral("QLabel") },
        { QStringLiteral("lblNoDiskFreeSpaceAdditionalInfo"), QStringLiteral("QLabel") },
        { QStringLiteral("lblSyncStatus"), QStringLiteral("QLabel") },
        { QStringLiteral("lblStatus"), QStringLiteral("QLabel") },
        { QStringLiteral("lblSpaceName"), QStringLiteral("CElidedLabel") },
        { QStringLiteral("lblStatusInfo"), QStringLiteral("CElidedLabel") },
        { QStringLiteral("lblOwnerInfo"), QStringLiteral("CElidedLabel") },
        { QStringLiteral("lblPathInfo"), QStringLiteral("CElidedLabel") },
        { QStringLiteral("lblSizeInfo"), QStringLiteral("CElidedLabel") },
        { QStringLiteral("lblFilesInfo"), QStringLiteral("CElidedLabel") },
        { QStringLiteral("lblTrashedFilesInfo"), QStringLiteral("CElidedLabel") },
        { QStringLiteral("lblIdInfo"), QStringLiteral("CElidedLabel") },
        { QStringLiteral("lblTypInfo"), QStringLiteral("CElidedLabel") },
        { QStringLiteral("lblServerUrlInfo"), QStringLiteral("CElidedLabel") },
        { QStringLiteral("lblSpaceCreationInfo"), QStringLiteral("CElidedLabel") },
        { QStringLiteral("lblLastJoinInfo"), QStringLiteral("CElidedLabel") },
        { QStringLiteral("lblSubline"), QStringLiteral("CElidedLabel") },
        { QStringLiteral("lblUserSubline"), QStringLiteral("CElidedLabel") },
        { QStringLiteral("lblMessagesSubline"), QStringLiteral("CElidedLabel") },
        { QStringLiteral("lblInvitationSpaceName"), QStringLiteral("CElidedLabel") },
        { QStringLiteral("lblUserProfileSpaceName"), QStringLiteral("CElidedLabel") },
        { QStringLiteral("grbxWebDAVServer"), QStringLiteral("QGroupBox") },
        { QStringLiteral("grbxPersonalServer"), QStringLiteral("QGroupBox") },
        { QStringLiteral("grbxServer"), QStringLiteral("QGroupBox") },
        { QStringLiteral("grBxComments"), QStringLiteral("QGroupBox") },
        { QStringLiteral("pshBtnMoreZqpsSpace"), QStringLiteral("QPushButton") },
        { QStringLiteral("pshBtnMoreSpace"), QStringLiteral("QPushButton") },
        { QStringLiteral("psbnSpaceInfoAdvanced"), QStringLiteral("QPushButton") },
        { QStringLiteral("tbShowMisc"), QStringLiteral("QPushButton") },
        { QStringLiteral("pbCancel"), QStringLiteral("QPushButton") },
        { QStringLiteral("pbEditSave"), QStringLiteral("QPushButton") },
        { QStringLiteral("pshBtnEditProfile"), QStringLiteral("QPushButton") },
        { QStringLiteral("pshBtnInvitationAbort"), QStringLiteral("QPushButton") },
        { QStringLiteral("pshBtnInvitationClose"), QStringLiteral("QPushButton") },
        { QStringLiteral("pshBtnSpaceLimitClose"), QStringLiteral("QPushButton") },
        { QStringLiteral("pshBtnSpaceLimitUpgrade"), QStringLiteral("QPushButton") },
        { QStringLiteral("pshBtnNoDiskFreeSpacePrevious"), QStringLiteral("QPushButton") },
        { QStringLiteral("pshBtnNoDiskFreeSpaceNext"), QStringLiteral("QPushButton") },
        { QStringLiteral("pshBtnNoDiskFreeSpaceOpenSettings"), QStringLiteral("QPushButton") },
        { QStringLiteral("pubnStatusBarSpaces"), QStringLiteral("QPushButton") },
        { QStringLiteral("pubnStatusBarAddressBook"), QStringLiteral("QPushButton") },
        { QStringLiteral("pubnStatusBarHistory"), QStringLiteral("QPushButton") },
        { QStringLiteral("pubnStatusBarDelayedFiles"), QStringLiteral("QPushButton") },
        { QStringLiteral("prgBarZQPSSpaceLimit"), QStringLiteral("CMacStyleSheetProgressBar") },
        { QStringLiteral("prgBarSpaceLimit"), QStringLiteral("CMacStyleSheetProgressBar") },
        { QStringLiteral("prgBarTrafficLimit"), QStringLiteral("CMacStyleSheetProgressBar") },
        { QStringLiteral("prgBarInvitationProggress"), QStringLiteral("CMacStyleSheetProgressBar") },
        { QStringLiteral("prgBarSpaceLimit2"), QStringLiteral("CMacStyleSheetProgressBar") },
        { QStringLiteral("prgBarTrafficLimit2"), QStringLiteral("CMacStyleSheetProgressBar") },
        { QStringLiteral("prgBarNoDiskFreeSpace"), QStringLiteral("CMacStyleSheetProgressBar") },
        { QStringLiteral("rabnAutomaticScan"), QStringLiteral("QRadioButton") },
        { QStringLiteral("rabnPeriodicScan"), QStringLiteral("QRadioButton") },
        { QStringLiteral("cbbxPeriodicScanInterval"), QStringLiteral("QComboBox") },
        { QStringLiteral("cbPermissions"), QStringLiteral("QComboBox") },
        { QStringLiteral("ckbxScanOnStartup"), QStringLiteral("QCheckBox") },
        { QStringLiteral("ckbxDownloadDirInfoOnly"), QStringLiteral("QCheckBox") },
        { QStringLiteral("trViewSpaceUsers"), QStringLiteral("QTreeWidget") },
        { QStringLiteral("trViewDeviceList"), QStringLiteral("QTreeWidget") },
        { QStringLiteral("listWidgetAddressBook"), QStringLiteral("CAddressBookModel") },
        { QStringLiteral("tblViewHistory"), QStringLiteral("QTableView") },
        { QStringLiteral("scrlMembers"), QStringLiteral("QScrollArea") },
        { QStringLiteral("scrlHistoryInspector"), QStringLiteral("QScrollArea") },
        { QStringLiteral("scrlInvitation"), QStringLiteral("QScrollArea") },
        { QStringLiteral("lbEditRegEmail"), QStringLiteral("CLinkableLineEdit") },
        { QStringLiteral("lnEditName"), QStringLiteral("CElidedLineEdit") },
        { QStringLiteral("lnEditEmail"), QStringLiteral("CElidedLineEdit") },
        { QStringLiteral("lnEditTele"), QStringLiteral("CElidedLineEdit") },
        { QStringLiteral("lnEditMobile"), QStringLiteral("CElidedLineEdit") },
        { QStringLiteral("teEditMisc"), QStringLiteral("QTextEdit") },
        { QStringLiteral("tblViewInvitationList"), QStringLiteral("QTableWidget") },
        { QStringLiteral("txtEditMiscellaneous"), QStringLiteral("QPlainTextEdit") },
        { QStringLiteral("lstwSpaceLimitSpaces"), QStringLiteral("QListWidget") },
        { QStringLiteral("webViewInformation"), QStringLiteral("QWebView") },
        { QStringLiteral("webViewMain"), QStringLiteral("QWebView") },
        { QStringLiteral("FrameRecover"), QStringLiteral("CDialogInvitation") },
        { QStringLiteral("lblUploadIcon"), QStringLiteral("CClickableLabel") },
        { QStringLiteral("lblDownloadIcon"), QStringLiteral("CClickableLabel") },
        { QStringLiteral("prgBarUpload"), QStringLiteral("CClickableMacStyleSheetProgressBar") },
        { QStringLiteral("prgBarDownload"), QStringLiteral("CClickableMacStyleSheetProgressBar") },
        { QStringLiteral("mBar"), QStringLiteral("QMenuBar") },
        { QStringLiteral("menuFile"), QStringLiteral("QMenu") },
        { QStringLiteral("menuExtended"), QStringLiteral("QMenu") },
        { QStringLiteral("menuVersions"), QStringLiteral("QMenu") },
        { QStringLiteral("menuEdit"), QStringLiteral("QMenu") },
        { QStringLiteral("menuSpace"), QStringLiteral("QMenu") },
        { QStringLiteral("menuExtras"), QStringLiteral("QMenu") },
        { QStringLiteral("menuView"), QStringLiteral("QMenu") },
        { QStringLiteral("menuHelp"), QStringLiteral("QMenu") },
        { QStringLiteral("tlBarMitglieder"), QStringLiteral("QToolBar") },
        // Named layouts.
        { QStringLiteral("verticalLayout_8"), QStringLiteral("QVBoxLayout") },
        { QStringLiteral("MainLayout"), QStringLiteral("QVBoxLayout") },
        { QStringLiteral("MainWindowLayout2"), QStringLiteral("QVBoxLayout") },
        { QStringLiteral("MainWindowHistoryLayout"), QStringLiteral("QVBoxLayout") },
        { QStringLiteral("grBxComments2"), QStringLiteral("QGridLayout") },
        { QStringLiteral("LayoutInvitationProgressInfo"), QStringLiteral("QHBoxLayout") },
        { QStringLiteral("LayoutNoInvitationsContent"), QStringLiteral("QHBoxLayout") },
        { QStringLiteral("SpaceSizeLayout"), QStringLiteral("QHBoxLayout") },
        { QStringLiteral("TrafficLimitLayout"), QStringLiteral("QHBoxLayout") },
        { QStringLiteral("SpaceLimitLayout"), QStringLiteral("QHBoxLayout") },
        { QStringLiteral("frameNoDiskFreeSpaceHeaderNaviButtonNextPrev"), QStringLiteral("QHBoxLayout") },
    };
    return table;
}

// Derived from s_Actions, so an action added to that table appears here without further work, in
// creation order. No action needs to exist yet, as only the table is read. Each call builds a new
// list.
QStringList Ui_frmKorvalinkMain::actionNames()
{
    QStringList names;
    for (const ActionEntry &entry : s_Actions)
        names.append(QString::fromLatin1(entry.name));
    return names;
}

// The Tab order as object names, front to back, for setFocusChain. It runs through widgets of
// several pages in a single chain; Qt passes over hidden widgets when Tab is pressed, so the pages
// not on show do not get in the way. The names are text that the compiler does not check, so a
// renamed widget has to be renamed here as well.
QStringList Ui_frmKorvalinkMain::focusChain()
{
    // The pieces are joined into one literal before the split, so each line but the last must end
    // in a blank. Without the one after treeViewFiles the list would hold the single name
    // "treeViewFilestreeViewVersions", which matches no widget. A doubled blank would add an empty
    // entry, because split keeps empty parts by default.
    return QStringLiteral(
               "stkwWidgetMainWindow tBtnSearchFieldSpaces lnEditSearchFieldSpaces tBtnClearSearchSpaces treeViewFiles "
               "treeViewVersions webViewMain pubnStatusBarSpaces pubnStatusBarAddressBook pubnStatusBarDelayedFiles "
               "scrlHistoryInspector tBtnInvitationProgressClose pshBtnInvitationAbort tBtnNoInvitationsClose "
               "pshBtnInvitationClose tBtnSpaceLimitClose lstwSpaceLimitSpaces pshBtnSpaceLimitClose "
               "pshBtnSpaceLimitUpgrade tBtnInformationClose webViewInformation pshBtnNoDiskFreeSpacePrevious "
               "pshBtnNoDiskFreeSpaceNext tBtnNoDiskFreeSpaceClose pshBtnNoDiskFreeSpaceOpenSettings "
               "tBtnClearSearchHistory tBtnClearSearchUser tBtnSearchFieldHistory tBtnSearchFieldUser tblViewHistory "
               "listWidgetAddressBook lnEditSearchFieldUser lnEditSearchFieldHistory")
        .split(QLatin1Char(' '));
}

// Expects a valid window and is meant to run once for it, since a second run would create the
// actions and widgets again. The sequence is window properties, actions, central widget with its
// contents, menus, focus order, texts and finally the starting pages. Within the central widget
// each area's helper runs right before its result is added to a container.
void Ui_frmKorvalinkMain::setupUi(QMainWindow *window)
{
    // A name the caller has already given is kept, so the default applies just to an unnamed
    // window.
    if (window->objectName().isEmpty())
        window->setObjectName(QStringLiteral("frmKorvalinkMain"));
    // The starting size equals the minimum set below, so from here the user can only make the
    // window larger.
    window->resize(600, 450);
    window->setMinimumSize(600, 450);
    // A newly made policy has its height-for-width flag off. The flag is copied from the window's
    // present policy, because setSizePolicy replaces the whole policy and would otherwise drop it.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(window->sizePolicy().hasHeightForWidth());
    window->setSizePolicy(policy);
    // With tracking on, the window gets mouse move events even while no button is held down.
    window->setMouseTracking(true);
    // A right click now emits customContextMenuRequested. Under the default policy QMainWindow
    // would show its own popup for switching tool bars and dock widgets on and off.
    window->setContextMenuPolicy(Qt::CustomContextMenu);
    window->setAcceptDrops(true);
    window->setWindowTitle(QStringLiteral("Korvalink - User Name"));
    window->setWindowIcon(icon(QStringLiteral(":/images/icons/images/logo/korvalink_icon.png")));
    window->setAutoFillBackground(false);
    // A sheet set on the window also applies to the widgets below it. Where a child has a sheet of
    // its own, as many below do, the child's rules win over these in a conflict.
    window->setStyleSheet(sheet({ QStringLiteral("Global") }));
    window->setIconSize(QSize(24, 24));
    window->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    window->setAnimated(true);
    // This replaces the whole set of dock options. AnimatedDocks has to be named again, or the
    // setAnimated call above would be undone; tabbed docks, which Qt allows by default, are left
    // out and so switched off.
    window->setDockOptions(QMainWindow::AnimatedDocks);
    // No effect beside the Mac's title bar.
    window->setUnifiedTitleAndToolBarOnMac(true);

    // First of the building steps, because setupMenus reads the action members. It also has to
    // come before the menus for the sake of the menu roles, which on macOS must be set before an
    // action enters the menu bar.
    createActions(window);

    cntrlWidget = make<QWidget>(window, "cntrlWidget");
    setPolicy(cntrlWidget, QSizePolicy::Preferred, QSizePolicy::Preferred);
    QPalette palette;
    // Sets 3 roles in 3 groups, 9 brushes in all, to white. All three groups are needed: with
    // Active alone the colours would change as soon as the window lost the focus or the widget was
    // disabled. Children inherit these palette entries unless they set their own. As
    // autoFillBackground is switched off below, Qt does not fill this widget's own background from
    // the palette by itself.
    for (QPalette::ColorGroup group : { QPalette::Active, QPalette::Inactive, QPalette::Disabled })
        for (QPalette::ColorRole role : { QPalette::Button, QPalette::Base, QPalette::Window })
            palette.setBrush(group, role, QBrush(QColor(255, 255, 255), Qt::SolidPattern));
    cntrlWidget->setPalette(palette);
    cntrlWidget->setAcceptDrops(true);
    cntrlWidget->setAutoFillBackground(false);
    // Stacks the window's contents from top to bottom in the order of the addWidget calls further
    // down: the splitter, the banner frameWebView, the thin line frameToolbarBorder and
    // bottomNavi.
    QVBoxLayout *verticalLayout_8 = vbox(cntrlWidget, "verticalLayout_8");

    // Holds the views on the left and the inspector on the right. The panes' minimum widths and
    // the handle come to 315 + 5 + 275 = 595, which stays within the window's minimum width of
    // 600. Raising one of these numbers means checking the others too.
    MainInspectorSplitter = make<QSplitter>(cntrlWidget, "MainInspectorSplitter");
    setPolicy(MainInspectorSplitter, QSizePolicy::Preferred, QSizePolicy::Preferred);
    MainInspectorSplitter->setMinimumWidth(500);
    MainInspectorSplitter->setStyleSheet(sheet({ QStringLiteral("SplitterTWO") }));
    MainInspectorSplitter->setLineWidth(5);
    MainInspectorSplitter->setMidLineWidth(6);
    MainInspectorSplitter->setOrientation(Qt::Horizontal);
    // The panes are laid out again while the handle is being dragged and not just when it is let
    // go.
    MainInspectorSplitter->setOpaqueResize(true);
    MainInspectorSplitter->setHandleWidth(5);
    // Lets the user drag a pane shut altogether: its minimum width holds down to that point, then
    // the pane snaps to zero. Code that reads the splitter's sizes must therefore expect 0.
    MainInspectorSplitter->setChildrenCollapsible(true);

    // Shows one page at a time: the normal views in mainViews, or another page that covers them.
    // The inspector to its right is a separate stack and is not affected by a page change here.
    stkwWidgetTopViews = make<QStackedWidget>(MainInspectorSplitter, "stkwWidgetTopViews");
    setPolicy(stkwWidgetTopViews, QSizePolicy::Preferred, QSizePolicy::Preferred);
    stkwWidgetTopViews->setMinimumWidth(315);
    stkwWidgetTopViews->setAcceptDrops(true);
    stkwWidgetTopViews->setLineWidth(0);

    mainViews = make<QWidget>(stkwWidgetTopViews, "mainViews");
    // Needed here besides the window and cntrlWidget: Qt offers a drag to the widget under the
    // mouse or else to its nearest ancestor that accepts drops, so this page receives those that
    // its children refuse.
    mainViews->setAcceptDrops(true);
    QVBoxLayout *mainViewsLayout = vbox(mainViews, "mainViewsLayout");
    frameViews = make<QFrame>(mainViews, "frameViews");
    frameViews->setFrameShape(QFrame::StyledPanel);
    frameViews->setFrameShadow(QFrame::Raised);
    frameViews->setStyleSheet(sheet({ QStringLiteral("AdminPanelTabBackground") }));
    QGridLayout *frameViewsLayout = grid(frameViews, "frameViewsLayout");
    // A QTabWidget in spite of its name. Its tabs are added in the order Spaces, members, history,
    // which makes their indexes 0, 1 and 2; the call setCurrentIndex(0) at the end relies on that.
    stkwWidgetMainWindow = make<QTabWidget>(frameViews, "stkwWidgetMainWindow");
    stkwWidgetMainWindow->setEnabled(true);
    stkwWidgetMainWindow->setMinimumWidth(200);
    // A drag over the tabs thus passes on to mainViews, the nearest ancestor that accepts drops,
    // unless a widget inside a tab page accepts it itself.
    stkwWidgetMainWindow->setAcceptDrops(false);
    // Fixes the direction for the tabs and for children that set none, so a right-to-left
    // application language does not mirror them.
    stkwWidgetMainWindow->setLayoutDirection(Qt::LeftToRight);
    stkwWidgetMainWindow->setAutoFillBackground(false);
    stkwWidgetMainWindow->setStyleSheet(sheet({ QStringLiteral("MainTab") }));
    stkwWidgetMainWindow->setTabShape(QTabWidget::Rounded);
    stkwWidgetMainWindow->setIconSize(QSize(16, 16));
    // A title too long for its tab loses its beginning and keeps its end. Together with the
    // missing scroll buttons this means that a narrow tab bar shows shortened titles and no
    // arrows.
    stkwWidgetMainWindow->setElideMode(Qt::ElideLeft);
    stkwWidgetMainWindow->setUsesScrollButtons(false);
    stkwWidgetMainWindow->setDocumentMode(false);
    stkwWidgetMainWindow->setTabsClosable(false);
    stkwWidgetMainWindow->setMovable(false);
    frameViewsLayout->addWidget(stkwWidgetMainWindow, 0, 0);
    mainViewsLayout->addWidget(frameViews);

    // Has to come before addTab, whose argument WidgetMainWindowSpaces is read at the moment of
    // the call. The same pairing of helper and page holds for the next two tabs. Swapping the
    // pairs would compile and run, but would change the tab indexes.
    setupSpacesView();
    // The tab icon carries a second picture for QIcon::Active, the mode Qt uses while the user is
    // interacting with the item, for example when the mouse is over it.
    stkwWidgetMainWindow->addTab(WidgetMainWindowSpaces,
                                 icon(QStringLiteral(":/statusbar/icons/buttons/statusBar/SpaceIconStatusBar.png"),
                                      QStringLiteral(":/statusbar/icons/buttons/statusBar/SpaceIconStatusBarActive.png"),
                                      QIcon::Active),
                                 QString());
    setupMembersView();
    stkwWidgetMainWindow->addTab(WidgetMainWindowUser,
                                 icon(QStringLiteral(":/statusbar/icons/buttons/statusBar/UserIconStatusBar.png"),
                                      QStringLiteral(":/statusbar/icons/buttons/statusBar/UserIconStatusBarActive.png"),
                                      QIcon::Active),
                                 QString());
    setupActivityView();
    stkwWidgetMainWindow->addTab(
        WidgetMainWindowHistory,
        icon(QStringLiteral(":/statusbar/icons/buttons/statusBar/HistoryIconStatusBar.png"),
             QStringLiteral(":/statusbar/icons/buttons/statusBar/HistoryIconStatusBarActive.png"), QIcon::Active),
        QString());
    // Added before setupHintPages runs, so a page which that function adds comes after mainViews
    // and cannot move its index. MainViewsPage, selected at the end, has to match this position.
    stkwWidgetTopViews->addWidget(mainViews);
    setupHintPages();
    // The splitter places its panes in the order they are added, from left to right. The inspector
    // follows further down and so ends up on the right.
    MainInspectorSplitter->addWidget(stkwWidgetTopViews);

    // The right-hand pane, with a page for a Space, a member, a message and an invitation. The
    // frame is switched off by shape, shadow and line width, so that the splitter handle is the
    // single dividing line.
    stkwInspector = make<QStackedWidget>(MainInspectorSplitter, "stkwInspector");
    setPolicy(stkwInspector, QSizePolicy::Expanding, QSizePolicy::Preferred);
    stkwInspector->setMinimumWidth(275);
    stkwInspector->setStyleSheet(sheet({ QStringLiteral("InspectorBorderNone") }));
    stkwInspector->setFrameShape(QFrame::NoFrame);
    stkwInspector->setFrameShadow(QFrame::Plain);
    stkwInspector->setLineWidth(0);
    // Each helper creates its page and sets the member, and addWidget then appends it:
    // WidgetInspector, MembersPage, widgetMessages, pageInvitation. A page's index follows from
    // this order, and constants such as SpaceInspectorPage must agree with it. A new page is best
    // appended at the end, since one put in between would shift those behind it.
    setupSpaceInspector();
    stkwInspector->addWidget(WidgetInspector);
    setupMemberDetails();
    stkwInspector->addWidget(MembersPage);
    setupMessageDetails();
    stkwInspector->addWidget(widgetMessages);
    setupInvitationDetails();
    stkwInspector->addWidget(pageInvitation);
    MainInspectorSplitter->addWidget(stkwInspector);
    verticalLayout_8->addWidget(MainInspectorSplitter);

    // Sets frameWebView, which the next line adds below the splitter. The banner therefore takes
    // its height from the splitter, not from the bottom bar.
    setupBanner();
    verticalLayout_8->addWidget(frameWebView);
    frameToolbarBorder = make<QFrame>(cntrlWidget, "frameToolbarBorder");
    // One pixel high: the frame serves as a dividing line above the bottom bar, drawn by its style
    // sheet.
    setHeight(frameToolbarBorder, 1);
    frameToolbarBorder->setStyleSheet(sheet({ QStringLiteral("ToolbarBorderTop") }));
    frameToolbarBorder->setFrameShape(QFrame::StyledPanel);
    frameToolbarBorder->setFrameShadow(QFrame::Raised);
    verticalLayout_8->addWidget(frameToolbarBorder);
    setupBottomBar();
    verticalLayout_8->addWidget(bottomNavi);

    // The window takes ownership of cntrlWidget here and will delete it together with everything
    // below it. A central widget the window had before is replaced.
    window->setCentralWidget(cntrlWidget);
    setupMenus(window);
    // Runs after the views, the inspector and the bar are in place, because the widgets are
    // searched for by name below the window, and one that is not there yet would leave a gap in
    // the chain.
    setFocusChain(window);

    // Comes after the last widget, action and menu has been made, since setting the texts goes
    // through their pointers. It can be called again later for a change of language without
    // building anything anew.
    retranslateUi(window);

    // The starting pages are chosen once the stacks are full; a stacked widget ignores an index
    // for which it has no page. Choosing them by hand also frees the start from the rule that the
    // first page added becomes the current one.
    stkwWidgetTopViews->setCurrentIndex(MainViewsPage);
    stkwWidgetMainWindow->setCurrentIndex(0);
    stkwInspector->setCurrentIndex(SpaceInspectorPage);
    // Removes the gaps between the boxes of the tool box. It reaches through the tool box to its
    // content widget and that widget's layout, so both must exist by now; the line cannot move up
    // ahead of the helpers.
    tlbxViews->widget()->layout()->setSpacing(0);
    stkwDevices->setCurrentIndex(0);
}

// Creates the actions of s_Actions in one pass, then sets what differs for single ones. Adding an
// action takes a member in the class and a table row; the special settings below are needed just
// for those that depart from QAction's defaults. The window is the parent of each action and
// deletes it, so the members must not be used after the window is gone.
void Ui_frmKorvalinkMain::createActions(QMainWindow *window)
{
    for (const ActionEntry &entry : s_Actions) {
        QAction *action = new QAction(window);
        action->setObjectName(QString::fromLatin1(entry.name));
        // A null picture means that the action gets no icon at all; fromLatin1 is then never
        // reached.
        if (entry.icon)
            action->setIcon(icon(QString::fromLatin1(entry.icon)));
        // Writes the new action into the field the row points to. For the row of actnQuit this is
        // the same as actnQuit = action, so after the loop the members named in the table are set
        // and can be used directly below.
        this->*entry.member = action;
    }
    // The roles matter on macOS, where Qt moves such actions into the application menu; elsewhere
    // they stay in the menus that setupMenus puts them in. By default Qt guesses the role from the
    // action's text, which changes with the language, so it is stated here for the entries that
    // must end up there.
    actnShowPreferences->setMenuRole(QAction::PreferencesRole);
    // The shortcut works while any window of the application is active, not just this one. This
    // line sets the scope alone; it assigns no key.
    actnShowMessages->setShortcutContext(Qt::ApplicationShortcut);
    actnSpaceSync->setCheckable(false);
    actnQuit->setMenuRole(QAction::QuitRole);
    actnHelpAbout->setMenuRole(QAction::AboutRole);
    actnMessageSearchAll->setChecked(false);
    // Makes the action a switch that keeps its state between clicks. In the menu it then shows as
    // a checkable entry, and in the tool bar as a button that stays pressed.
    actnShowSideBar->setCheckable(true);
    // Replaces the single picture from the table with an icon of two pictures, so this second call
    // has to come after the loop, which would otherwise overwrite it.
    actnShowSideBar->setIcon(icon(QStringLiteral(":/toolbar/icons/buttons/toolbar/details.png"),
                                  QStringLiteral(":/toolbar/icons/buttons/toolbar/details_back.png"), QIcon::Normal));
    // On macOS this action joins the application menu as well, although it has none of the
    // standard roles there.
    actnQuit_and_Logout->setMenuRole(QAction::ApplicationSpecificRole);
}

// Builds the tool bar, then the menu bar, and fills both from the same QAction objects.
// actnSpaceCreate, for instance, is in menuFile and in the tool bar, so disabling it or changing
// its text once takes effect in both places. The action members must be set beforehand.
void Ui_frmKorvalinkMain::setupMenus(QMainWindow *window)
{
    tlBarMitglieder = make<QToolBar>(window, "tlBarMitglieder");
    setPolicy(tlBarMitglieder, QSizePolicy::Preferred, QSizePolicy::Preferred);
    // The bar opens no context menu itself and leaves the request to its parent. The window, with
    // its CustomContextMenu policy, then reports it by signal, so no popup appears with which the
    // user could hide the bar.
    tlBarMitglieder->setContextMenuPolicy(Qt::NoContextMenu);
    tlBarMitglieder->setWindowTitle(QStringLiteral("toolBar"));
    tlBarMitglieder->setStyleSheet(sheet({ QStringLiteral("ToolBar") }));
    // Without movement the bar has no handle to drag, so it stays at the top, which is also the
    // one area allowed below.
    tlBarMitglieder->setMovable(false);
    tlBarMitglieder->setAllowedAreas(Qt::TopToolBarArea);
    // Size and button style repeat the values set on the window. Once set on the bar itself they
    // no longer follow the window, so a later change has to be made in both places.
    tlBarMitglieder->setIconSize(QSize(24, 24));
    tlBarMitglieder->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    tlBarMitglieder->setFloatable(true);
    window->addToolBar(Qt::TopToolBarArea, tlBarMitglieder);

    mBar = make<QMenuBar>(window, "mBar");
    mBar->setEnabled(true);
    // A first position only; when setMenuBar hands the bar to the window, the window's layout
    // decides its place and width.
    mBar->setGeometry(QRect(0, 0, 600, 20));
    menuFile = make<QMenu>(mBar, "menuFile");
    // Having menuFile as parent settles who deletes the submenu but does not make it appear there.
    // It becomes visible through its menuAction() in the list given to fillMenu further down; the
    // same goes for menuVersions.
    menuExtended = make<QMenu>(menuFile, "menuExtended");
    menuVersions = make<QMenu>(menuFile, "menuVersions");
    menuEdit = make<QMenu>(mBar, "menuEdit");
    menuSpace = make<QMenu>(mBar, "menuSpace");
    menuExtras = make<QMenu>(mBar, "menuExtras");
    menuView = make<QMenu>(mBar, "menuView");
    menuHelp = make<QMenu>(mBar, "menuHelp");
    menuHelp->setTearOffEnabled(false);
    window->setMenuBar(mBar);

    // The order of this list is the order on the menu bar. menuExtended and menuVersions are left
    // out on purpose of the structure: they open from menuFile and would otherwise show up a
    // second time as top-level menus.
    for (QMenu *menu : { menuFile, menuEdit, menuSpace, menuExtras, menuView, menuHelp })
        mBar->addAction(menu->menuAction());
    // The two submenus stand in the list as menuAction(), the action that opens a menu. Hiding or
    // disabling that action affects the whole submenu. If the entries between two separators are
    // hidden at run time, QMenu merges the separators by default, so no double line remains.
    fillMenu(menuFile, { actnSpaceCreate, Separator, actnFileCreateFolder, actnFileDownload, actnFileOpen,
                         actnFileOpenWith, actnFileRename, actnFileShowInFs, Separator, menuExtended->menuAction(),
                         Separator, menuVersions->menuAction(), actnFileResolveConflict, Separator, actnCloseWindow,
                         actnQuit_and_Logout, actnQuit });
    fillMenu(menuExtended, { actnFilePurge, actnFileUnpurge });
    fillMenu(menuVersions, { actnVersionDownload, actnVersionOpen, actnVersionOpenWith, actnVersionDelete,
                             actnVersionUnpublish, actnVersionMakeCurrent });
    fillMenu(menuEdit, { actnFileCopy, actnFilePaste, actnFileDelete, actnFileDeleteFinally, Separator,
                         actnFileEmptyTrash, actnFileRecoverFromTrash, Separator, actnFileAddComment,
                         actnVersionPublish });
    // The Separator at the end is not drawn while nothing follows it, because QMenu by default
    // hides separators at either end of a menu. An action appended to this menu at run time would
    // stand below that line, set apart from the entries here.
    fillMenu(menuSpace, { actnSpaceRecover, actnSpaceArchive, actnSpaceDelete, Separator, actnSpaceInviteMember,
                          actnSpaceInviteAllOwnDevices, Separator, actnSpaceSync, Separator, actnSpaceScann, Separator,
                          actnSpaceDownloadCurrentVersions, actnSpaceDownloadAllVersions, Separator,
                          actnSpaceRefreshSpacePath, Separator, actnSpaceSendEMail, Separator });
    fillMenu(menuExtras, { actnExtrasSyncNow, actnExtrasSyncAllSpace, actnShowNotifications, actnShowPreferences });
    fillMenu(menuView, { actnShowSpaces, actnShowMembers, actnShowMessages, Separator, actnShowInvitationList,
                         Separator, actnShowSideBar });
    fillMenu(menuHelp, { actnHelpShowForum, actnHelpTutorials, actnHelpFAQ, Separator, actnHelpSendLogfiles,
                         actnHelpVisselSupport, Separator, actnHelpCheckForUpdates, Separator, actnHelpAbout });
    // These are the very objects that the menus hold, not copies. actnShowSideBar is checkable, so
    // switching it in menuView also changes the state of its button here, and the other way round.
    for (QAction *action : { actnSpaceCreate, actnSpaceInviteMember, actnShowInvitationList, actnShowSideBar })
        tlBarMitglieder->addAction(action);
}

// Turns the names of focusChain into Qt's tab order by linking neighbours. The 33 names give at
// most 32 links. Each setTabOrder call places the second widget directly after the first, which
// gives the intended sequence only if the pairs are linked from front to back, as the loop does.
void Ui_frmKorvalinkMain::setFocusChain(QMainWindow *window)
{
    // Null for the first name, which has no predecessor, so the first pass makes no link and just
    // remembers its widget.
    QWidget *previous = nullptr;
    for (const QString &name : focusChain()) {
        // Searches the whole tree below the window, not just direct children, and returns a null
        // pointer if no widget has that name. Since one match is returned, the names in the chain
        // need to be unique within the window.
        QWidget *next = window->findChild<QWidget *>(name);
        // Both ends must have been found. A missing name in the middle costs two links, the one to
        // it and the one from it, so 30 of the 32 remain; a missing first or last name costs one.
        if (previous && next)
            QWidget::setTabOrder(previous, next);
        // Assigned even when the search failed, so the chain is not closed over a gap. For A, B,
        // C, D with B missing, A and C are not linked, and linking starts again with C and D. The
        // widgets around the gap keep the order Qt gave them when they were created.
        previous = next;
    }
}
