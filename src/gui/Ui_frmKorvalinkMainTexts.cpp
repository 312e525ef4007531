// The texts of the main window's form (context "frmKorvalinkMain"; texts
// marked for the Space word carry the disambiguation "SPACEFOLDER", which the
// Space-word replacement of the settings acts on).
#include <QAction>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QCheckBox>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidget>

#include "ZQ2DataModules/CVersionModel.h"
#include "gui/CClickableLabel.h"
#include "gui/CElidedLabel.h"
#include "gui/CElidedLineEdit.h"
#include "gui/CMacStyleSheetProgressBar.h"
#include "gui/CMultiToolBox.h"
#include "gui/Ui_frmKorvalinkMain.h"

// Hands the form its wording through QCoreApplication::translate, which looks up context and
// English source in the translators installed at that moment and returns the English source when
// no entry matches. The widgets store the result, so a language change becomes visible after
// another call. The members are used without null checks, so the objects must exist before the
// first call. No program state is consulted: a run overwrites whatever the window code has put
// into the same properties, and that code has to fill them again afterwards.
void Ui_frmKorvalinkMain::retranslateUi(QMainWindow *window)
{
    // The parameter keeps the signature that uic gives to retranslateUi, while the objects are
    // reached through the members, so Q_UNUSED silences the compiler warning. The window title is
    // not set in this method; a translated title has to come from other code.
    Q_UNUSED(window)
    actnSpaceCreate->setText(QCoreApplication::translate("frmKorvalinkMain", "Create Space..."));
    // Without an explicit tooltip, QAction derives one from its text and drops the dots: "Create
    // Space..." would give "Create Space". The call is needed here because the wording differs
    // from that default. Actions below without a setToolTip line rely on the default unless other
    // code sets one.
    actnSpaceCreate->setToolTip(QCoreApplication::translate("frmKorvalinkMain", "Create a New Space"));
    actnSpaceInviteMember->setText(QCoreApplication::translate("frmKorvalinkMain", "Invite Members..."));
    // The third argument is part of the lookup key, next to context and source text. Adding or
    // removing it therefore points the call at a different catalogue entry, and the translation
    // files have to be updated along with it.
    actnSpaceInviteMember->setToolTip(QCoreApplication::translate("frmKorvalinkMain", "Invite Members to a Space", "SPACEFOLDER"));
    // Shortcuts pass through the catalogue too, so a language can bring its own keys; a translated
    // string must still be one that QKeySequence can parse. On macOS, Qt maps "Ctrl" to the
    // Command key. setShortcut replaces the shortcuts the action had before, so keys assigned at
    // run time have to be applied again after this method.
    actnSpaceInviteMember->setShortcut(QKeySequence(QCoreApplication::translate("frmKorvalinkMain", "Ctrl+Shift+I")));
    actnSpaceInviteAllOwnDevices->setText(QCoreApplication::translate("frmKorvalinkMain", "Invite All My Devices"));
    actnSpaceInviteAllOwnDevices->setShortcut(QKeySequence(QCoreApplication::translate("frmKorvalinkMain", "Ctrl+Shift+O")));
    actnSpaceRecover->setText(QCoreApplication::translate("frmKorvalinkMain", "Restore Space..."));
    actnSpaceArchive->setText(QCoreApplication::translate("frmKorvalinkMain", "Archive Space..."));
    actnSpaceDelete->setText(QCoreApplication::translate("frmKorvalinkMain", "Delete Space..."));
    actnSpaceSync->setText(QCoreApplication::translate("frmKorvalinkMain", "Synchronize Space"));
    // Menus do not show action tooltips by default, so this shorter wording matters mainly where
    // the action sits on a tool button, while the menu shows the text from the line above.
    actnSpaceSync->setToolTip(QCoreApplication::translate("frmKorvalinkMain", "Sync Space"));
    actnSpaceScann->setText(QCoreApplication::translate("frmKorvalinkMain", "Scan Space for Changes"));
    actnSpaceDownloadCurrentVersions->setText(QCoreApplication::translate("frmKorvalinkMain", "Download Current Versions"));
    actnSpaceDownloadAllVersions->setText(QCoreApplication::translate("frmKorvalinkMain", "Download All Versions"));
    actnSpaceRefreshSpacePath->setText(QCoreApplication::translate("frmKorvalinkMain", "Refresh Space Path"));
    actnSpaceSendEMail->setText(QCoreApplication::translate("frmKorvalinkMain", "Send Email to Space Members..."));
    actnSpaceSendEMail->setToolTip(QCoreApplication::translate("frmKorvalinkMain", "Send Email to Space Members"));
    // An action is a single object that may appear in several menus and buttons. Setting its text
    // once updates all of them through its change signal, so no separate lines are needed for the
    // places that show it.
    actnFileOpen->setText(QCoreApplication::translate("frmKorvalinkMain", "Open File"));
    actnFileOpen->setShortcut(QKeySequence(QCoreApplication::translate("frmKorvalinkMain", "Ctrl+O")));
    actnFileOpenWith->setText(QCoreApplication::translate("frmKorvalinkMain", "Open File With..."));
    actnFileDownload->setText(QCoreApplication::translate("frmKorvalinkMain", "Download File"));
    actnFileRename->setText(QCoreApplication::translate("frmKorvalinkMain", "Rename..."));
    actnFileRename->setShortcut(QKeySequence(QCoreApplication::translate("frmKorvalinkMain", "F2")));
    actnFileCreateFolder->setText(QCoreApplication::translate("frmKorvalinkMain", "Create Folder..."));
    actnFileShowInFs->setText(QCoreApplication::translate("frmKorvalinkMain", "Show in File System"));
    actnFileResolveConflict->setText(QCoreApplication::translate("frmKorvalinkMain", "Resolve Conflict"));
    actnFileCopy->setText(QCoreApplication::translate("frmKorvalinkMain", "Copy"));
    // The shortcut strings in this method are distinct from one another. Keep it that way, in
    // translations as well: when two enabled actions in the same shortcut context share a
    // sequence, Qt reports it as ambiguous and triggers neither of them.
    actnFileCopy->setShortcut(QKeySequence(QCoreApplication::translate("frmKorvalinkMain", "Ctrl+C")));
    actnFilePaste->setText(QCoreApplication::translate("frmKorvalinkMain", "Paste"));
    actnFilePaste->setShortcut(QKeySequence(QCoreApplication::translate("frmKorvalinkMain", "Ctrl+V")));
    actnFileDelete->setText(QCoreApplication::translate("frmKorvalinkMain", "Delete"));
    actnFileDelete->setShortcut(QKeySequence(QCoreApplication::translate("frmKorvalinkMain", "Del")));
    actnFileDeleteFinally->setText(QCoreApplication::translate("frmKorvalinkMain", "Delete on Server"));
    // Modifiers are part of the sequence, so "Ctrl+Shift+Del" and the plain "Del" of
    // actnFileDelete are two separate shortcuts. Dropping the modifiers here would make both
    // actions claim the same key.
    actnFileDeleteFinally->setShortcut(QKeySequence(QCoreApplication::translate("frmKorvalinkMain", "Ctrl+Shift+Del")));
    actnFilePurge->setText(QCoreApplication::translate("frmKorvalinkMain", "Remove Locally"));
    // An explicit tooltip no longer follows the action's text. Although both strings are equal
    // here, changing the text alone would leave the old wording in the tooltip, so the two lines
    // have to be edited together. The same goes for the other actions whose text and tooltip
    // match.
    actnFilePurge->setToolTip(QCoreApplication::translate("frmKorvalinkMain", "Remove Locally"));
    actnFileUnpurge->setText(QCoreApplication::translate("frmKorvalinkMain", "Restore Missing Files"));
    actnFileUnpurge->setToolTip(QCoreApplication::translate("frmKorvalinkMain", "Restore Missing Files"));
    actnFileEmptyTrash->setText(QCoreApplication::translate("frmKorvalinkMain", "Empty Trash"));
    actnFileRecoverFromTrash->setText(QCoreApplication::translate("frmKorvalinkMain", "Restore from Trash"));
    actnFileRecoverFromTrash->setToolTip(QCoreApplication::translate("frmKorvalinkMain", "Restore from Trash"));
    actnFileAddComment->setText(QCoreApplication::translate("frmKorvalinkMain", "Add Comment..."));
    actnVersionOpen->setText(QCoreApplication::translate("frmKorvalinkMain", "Open"));
    actnVersionOpenWith->setText(QCoreApplication::translate("frmKorvalinkMain", "Open With..."));
    actnVersionDownload->setText(QCoreApplication::translate("frmKorvalinkMain", "Download Version"));
    // Same context, same source and no disambiguation as for actnFileDelete, so both actions share
    // one catalogue entry and get the same translation. If a language needs different words for a
    // file and a version, one of the calls needs a disambiguation of its own.
    actnVersionDelete->setText(QCoreApplication::translate("frmKorvalinkMain", "Delete"));
    actnVersionMakeCurrent->setText(QCoreApplication::translate("frmKorvalinkMain", "Make Version Current"));
    actnVersionPublish->setText(QCoreApplication::translate("frmKorvalinkMain", "Publish Version..."));
    actnVersionUnpublish->setText(QCoreApplication::translate("frmKorvalinkMain", "Unpublish"));
    actnShowSpaces->setText(QCoreApplication::translate("frmKorvalinkMain", "Show Spaces"));
    actnShowSpaces->setToolTip(QCoreApplication::translate("frmKorvalinkMain", "Show Spaces"));
    actnShowSpaces->setShortcut(QKeySequence(QCoreApplication::translate("frmKorvalinkMain", "Ctrl+1")));
    actnShowMembers->setText(QCoreApplication::translate("frmKorvalinkMain", "Show Members"));
    actnShowMembers->setShortcut(QKeySequence(QCoreApplication::translate("frmKorvalinkMain", "Ctrl+2")));
    actnShowMessages->setText(QCoreApplication::translate("frmKorvalinkMain", "Show Messages"));
    actnShowMessages->setShortcut(QKeySequence(QCoreApplication::translate("frmKorvalinkMain", "Ctrl+3")));
    actnShowInvitationList->setText(QCoreApplication::translate("frmKorvalinkMain", "Invitation List..."));
    actnShowInvitationList->setToolTip(QCoreApplication::translate("frmKorvalinkMain", "Check and List Invitations"));
    actnShowInvitationList->setShortcut(QKeySequence(QCoreApplication::translate("frmKorvalinkMain", "Ctrl+Shift+L")));
    actnShowSideBar->setText(QCoreApplication::translate("frmKorvalinkMain", "Details View"));
    actnShowSideBar->setToolTip(QCoreApplication::translate("frmKorvalinkMain", "Hide and Show Details"));
    actnShowSideBar->setShortcut(QKeySequence(QCoreApplication::translate("frmKorvalinkMain", "Ctrl+I")));
    actnShowNotifications->setText(QCoreApplication::translate("frmKorvalinkMain", "Show Notifications"));
    // On macOS, an action whose menu role is left at the default may be moved into the application
    // menu because of its text, with words such as settings, quit or about being recognised.
    // Rewording these actions can therefore change where they appear there, unless a role is set
    // explicitly.
    actnShowPreferences->setText(QCoreApplication::translate("frmKorvalinkMain", "Settings..."));
    actnShowPreferences->setToolTip(QCoreApplication::translate("frmKorvalinkMain", "Settings"));
    actnExtrasSyncNow->setText(QCoreApplication::translate("frmKorvalinkMain", "Check for Remote Changes"));
    actnExtrasSyncNow->setToolTip(QCoreApplication::translate("frmKorvalinkMain", "Check for changes made by other users"));
    actnExtrasSyncNow->setShortcut(QKeySequence(QCoreApplication::translate("frmKorvalinkMain", "Ctrl+Shift+S")));
    // The wording is fixed and does not depend on whether synchronization is running. If other
    // code changes this text with the state, it has to do so again after each call of this method.
    actnExtrasSyncAllSpace->setText(QCoreApplication::translate("frmKorvalinkMain", "Synchronization On"));
    actnCloseWindow->setText(QCoreApplication::translate("frmKorvalinkMain", "Close Window"));
    actnCloseWindow->setShortcut(QKeySequence(QCoreApplication::translate("frmKorvalinkMain", "Ctrl+W")));
    actnQuit->setText(QCoreApplication::translate("frmKorvalinkMain", "Quit"));
    actnQuit_and_Logout->setText(QCoreApplication::translate("frmKorvalinkMain", "Quit and Logout"));
    actnQuit_and_Logout->setToolTip(QCoreApplication::translate("frmKorvalinkMain", "Quit and Logout"));
    actnHelpShowForum->setText(QCoreApplication::translate("frmKorvalinkMain", "Forum"));
    actnHelpTutorials->setText(QCoreApplication::translate("frmKorvalinkMain", "Tutorials..."));
    actnHelpFAQ->setText(QCoreApplication::translate("frmKorvalinkMain", "FAQ..."));
    actnHelpSendLogfiles->setText(QCoreApplication::translate("frmKorvalinkMain", "Send Log Files..."));
    actnHelpVisselSupport->setText(QCoreApplication::translate("frmKorvalinkMain", "Remote Support..."));
    actnHelpVisselSupport->setToolTip(QCoreApplication::translate("frmKorvalinkMain", "Remote Support"));
    actnHelpCheckForUpdates->setText(QCoreApplication::translate("frmKorvalinkMain", "Check for Updates"));
    actnHelpAbout->setText(QCoreApplication::translate("frmKorvalinkMain", "About Korvalink..."));
    actnUserShow->setText(QCoreApplication::translate("frmKorvalinkMain", "Show User Details"));
    actnUserShow->setToolTip(QCoreApplication::translate("frmKorvalinkMain", "Show User Details"));
    actnUserInvite->setText(QCoreApplication::translate("frmKorvalinkMain", "Re-invite User To Space"));
    actnUserInvite->setToolTip(QCoreApplication::translate("frmKorvalinkMain", "Re-invite User To Space"));
    actnUserKick->setText(QCoreApplication::translate("frmKorvalinkMain", "Remove User From Space"));
    actnUserKick->setToolTip(QCoreApplication::translate("frmKorvalinkMain", "Remove User From Space"));
    actnUserHide->setText(QCoreApplication::translate("frmKorvalinkMain", "Delete User From Address Book"));
    actnUserHide->setToolTip(QCoreApplication::translate("frmKorvalinkMain", "Delete User From Address Book"));
    actnUserChangeRights->setText(QCoreApplication::translate("frmKorvalinkMain", "Change Rights"));
    // The text shares its entry with actnTreeFilterAll further down, since both look up "Search
    // All" in the same context. The tooltip is what tells the message search apart, so it is set
    // explicitly.
    actnMessageSearchAll->setText(QCoreApplication::translate("frmKorvalinkMain", "Search All"));
    actnMessageSearchAll->setToolTip(QCoreApplication::translate("frmKorvalinkMain", "Search All Fields"));
    actnMessageSearchMsgTxt->setText(QCoreApplication::translate("frmKorvalinkMain", "Subject"));
    actnMessageSearchMsgTxt->setToolTip(QCoreApplication::translate("frmKorvalinkMain", "Search the Event Subject"));
    actnMessageSearchSpace->setText(QCoreApplication::translate("frmKorvalinkMain", "Space"));
    actnMessageSearchSpace->setToolTip(QCoreApplication::translate("frmKorvalinkMain", "Search Space Name"));
    actnMessageSearchUser->setText(QCoreApplication::translate("frmKorvalinkMain", "User"));
    actnMessageSearchUser->setToolTip(QCoreApplication::translate("frmKorvalinkMain", "Search for a User"));
    actnMessageSearchUserInvited->setText(QCoreApplication::translate("frmKorvalinkMain", "User Invited"));
    actnMessageSearchUserInvited->setToolTip(QCoreApplication::translate("frmKorvalinkMain", "Show User Invited"));
    actnMessageSearchUserJoined->setText(QCoreApplication::translate("frmKorvalinkMain", "User Joined"));
    actnMessageSearchUserJoined->setToolTip(QCoreApplication::translate("frmKorvalinkMain", "Show User Joined"));
    actnMessageSearchUserLeft->setText(QCoreApplication::translate("frmKorvalinkMain", "User Left"));
    actnMessageSearchUserLeft->setToolTip(QCoreApplication::translate("frmKorvalinkMain", "Show User Left"));
    actnMessageSearchUserKicked->setText(QCoreApplication::translate("frmKorvalinkMain", "User Kicked"));
    actnMessageSearchUserKicked->setToolTip(QCoreApplication::translate("frmKorvalinkMain", "Show User Kicked"));
    actnMessageSearchDownload->setText(QCoreApplication::translate("frmKorvalinkMain", "Download"));
    actnMessageSearchDownload->setToolTip(QCoreApplication::translate("frmKorvalinkMain", "Show Download Events"));
    actnMessageSearchUpload->setText(QCoreApplication::translate("frmKorvalinkMain", "Upload"));
    actnMessageSearchUpload->setToolTip(QCoreApplication::translate("frmKorvalinkMain", "Show Upload Events"));
    // This text is the same source string as the tooltip of actnMessageSearchDownload, so one
    // translation serves a menu text and a tooltip. The upload pair below is built the same way. A
    // change to one of the two strings splits them into separate entries.
    actnMessageSearchDownloadAll->setText(QCoreApplication::translate("frmKorvalinkMain", "Show Download Events"));
    actnMessageSearchDownloadAll->setToolTip(QCoreApplication::translate("frmKorvalinkMain", "Show All Downloads"));
    actnMessageSearchDownloadIncomplete->setText(QCoreApplication::translate("frmKorvalinkMain", "Incomplete Downloads"));
    actnMessageSearchDownloadIncomplete->setToolTip(QCoreApplication::translate("frmKorvalinkMain", "Show Incomplete Downloads"));
    actnMessageSearchDownloadInProgress->setText(QCoreApplication::translate("frmKorvalinkMain", "Downloads in Progress"));
    actnMessageSearchDownloadInProgress->setToolTip(QCoreApplication::translate("frmKorvalinkMain", "Show Downloads in Progress"));
    actnMessageSearchUploadAll->setText(QCoreApplication::translate("frmKorvalinkMain", "Show Upload Events"));
    actnMessageSearchUploadAll->setToolTip(QCoreApplication::translate("frmKorvalinkMain", "Show All Uploads"));
    actnMessageSearchUploadIncomplete->setText(QCoreApplication::translate("frmKorvalinkMain", "Incomplete Uploads"));
    actnMessageSearchUploadIncomplete->setToolTip(QCoreApplication::translate("frmKorvalinkMain", "Show Incomplete Uploads"));
    actnMessageSearchUploadInProgress->setText(QCoreApplication::translate("frmKorvalinkMain", "Uploads in Progress"));
    actnMessageSearchUploadInProgress->setToolTip(QCoreApplication::translate("frmKorvalinkMain", "Show Uploads in Progress"));
    actnMessageSearchError->setText(QCoreApplication::translate("frmKorvalinkMain", "Errors"));
    actnMessageSearchError->setToolTip(QCoreApplication::translate("frmKorvalinkMain", "Show Errors"));
    actnMessageSearchTrash->setText(QCoreApplication::translate("frmKorvalinkMain", "Trash"));
    actnMessageSearchTrash->setToolTip(QCoreApplication::translate("frmKorvalinkMain", "Search Trash"));
    // The filter actions without a tooltip line show their text as tooltip by default. For
    // actnTreeFilterUpload that is "Upload in Progress", whereas actnTreeFilterConflicts needs its
    // own line because its tooltip says "Search Conflicts".
    actnTreeFilterAll->setText(QCoreApplication::translate("frmKorvalinkMain", "Search All"));
    actnTreeFilterExplicit->setText(QCoreApplication::translate("frmKorvalinkMain", "Search Explicit"));
    actnTreeFilterExplicit->setToolTip(QCoreApplication::translate("frmKorvalinkMain", "Search Explicit"));
    actnTreeFilterUpload->setText(QCoreApplication::translate("frmKorvalinkMain", "Upload in Progress"));
    actnTreeFilterConflicts->setText(QCoreApplication::translate("frmKorvalinkMain", "Conflicts"));
    actnTreeFilterConflicts->setToolTip(QCoreApplication::translate("frmKorvalinkMain", "Search Conflicts"));
    actnTreeFilterPublish->setText(QCoreApplication::translate("frmKorvalinkMain", "Published Files"));
    actnTreeFilterDelayed->setText(QCoreApplication::translate("frmKorvalinkMain", "Delayed Files"));
    actnTreeFilterComment->setText(QCoreApplication::translate("frmKorvalinkMain", "Filter Comments"));
    actnTreeFilterMissing->setText(QCoreApplication::translate("frmKorvalinkMain", "Missing Files"));
    actnTreeFilterMissing->setToolTip(QCoreApplication::translate("frmKorvalinkMain", "Search Missing Files"));
    actnTreeFilterSpaces->setText(QCoreApplication::translate("frmKorvalinkMain", "Spaces"));

    // The tab is found through its page widget instead of a fixed number, so the tabs can be
    // reordered without touching these lines. If the page is not in the tab widget, indexOf gives
    // -1 and QTabWidget ignores the call, so a removed page keeps no text from here and needs one
    // when it is inserted again.
    stkwWidgetMainWindow->setTabText(stkwWidgetMainWindow->indexOf(WidgetMainWindowSpaces), QCoreApplication::translate("frmKorvalinkMain", "Spaces", "SPACEFOLDER"));
    stkwWidgetMainWindow->setTabToolTip(stkwWidgetMainWindow->indexOf(WidgetMainWindowSpaces), QCoreApplication::translate("frmKorvalinkMain", "Spaces", "SPACEFOLDER"));
    stkwWidgetMainWindow->setTabText(stkwWidgetMainWindow->indexOf(WidgetMainWindowUser), QCoreApplication::translate("frmKorvalinkMain", "Members"));
    // The tooltip is a lookup of its own and differs from the tab text on purpose of the strings
    // alone: "Members" on the tab, "User" in the tooltip. Translating one of them does not affect
    // the other.
    stkwWidgetMainWindow->setTabToolTip(stkwWidgetMainWindow->indexOf(WidgetMainWindowUser), QCoreApplication::translate("frmKorvalinkMain", "User"));
    stkwWidgetMainWindow->setTabText(stkwWidgetMainWindow->indexOf(WidgetMainWindowHistory), QCoreApplication::translate("frmKorvalinkMain", "Activity"));
    stkwWidgetMainWindow->setTabToolTip(stkwWidgetMainWindow->indexOf(WidgetMainWindowHistory), QCoreApplication::translate("frmKorvalinkMain", "Show activities and history"));
    // The header item belongs to the tree widget; the pointer is borrowed for the calls below and
    // must not be deleted or kept. Columns are addressed by position, so inserting or moving a
    // column means renumbering these lines together with the code that fills the rows.
    QTreeWidgetItem *versionsHeader = treeViewVersions->headerItem();
    versionsHeader->setText(0, QCoreApplication::translate("frmKorvalinkMain", "Version"));
    versionsHeader->setText(1, QCoreApplication::translate("frmKorvalinkMain", "Size"));
    versionsHeader->setText(2, QCoreApplication::translate("frmKorvalinkMain", "Date"));
    versionsHeader->setText(3, QCoreApplication::translate("frmKorvalinkMain", "User"));
    versionsHeader->setText(4, QCoreApplication::translate("frmKorvalinkMain", "Parent"));
    versionsHeader->setText(5, QCoreApplication::translate("frmKorvalinkMain", "Deleted from"));
    versionsHeader->setText(6, QCoreApplication::translate("frmKorvalinkMain", "Deleted"));
    // Columns 7 and 8 get a tooltip but no heading text here, unlike columns 0 to 6. Whatever
    // their headers display has to be set by other code, and this method leaves it untouched.
    versionsHeader->setToolTip(7, QCoreApplication::translate("frmKorvalinkMain", "Commented"));
    versionsHeader->setToolTip(8, QCoreApplication::translate("frmKorvalinkMain", "Published"));
    trViewSpaceUsers->headerItem()->setText(0, QCoreApplication::translate("frmKorvalinkMain", "User"));
    trViewSpaceUsers->headerItem()->setText(1, QCoreApplication::translate("frmKorvalinkMain", "Rights"));
    trViewDeviceList->headerItem()->setText(0, QCoreApplication::translate("frmKorvalinkMain", "Name"));
    trViewDeviceList->headerItem()->setText(1, QCoreApplication::translate("frmKorvalinkMain", "Platform"));
    // As with the tabs, the index is looked up from the page widget at the time of the call, so
    // the order of the pages is free. The same source and disambiguation are used for
    // lblSpaceInfoHeadline below, which keeps page title and headline identical in each language.
    tlbxViews->setItemText(tlbxViews->indexOf(wdgtSpaceInfoView), QCoreApplication::translate("frmKorvalinkMain", "Space Information", "SPACEFOLDER"));
    tlbxViews->setItemText(tlbxViews->indexOf(wdgtMembersView), QCoreApplication::translate("frmKorvalinkMain", "Members"));
    tlbxViews->setItemText(tlbxViews->indexOf(wdgtVersionCommentsView), QCoreApplication::translate("frmKorvalinkMain", "Version Information"));

    lblInvitationProgress->setText(QCoreApplication::translate("frmKorvalinkMain", "Invitations"));
    // The three dots are an ordinary catalogue entry, shared with the other widgets in this method
    // that are given the same string. Translating it would change all of them at once.
    tBtnInvitationProgressClose->setText(QCoreApplication::translate("frmKorvalinkMain", "..."));
    lblCheckForInvitation->setText(QCoreApplication::translate("frmKorvalinkMain", "Checking for Invitations"));
    lblCheckForInvitationInfo->setText(QCoreApplication::translate("frmKorvalinkMain", "Korvalink is checking the Server for new Invitations"));
    pshBtnInvitationAbort->setText(QCoreApplication::translate("frmKorvalinkMain", "Cancel"));
    lblNoInvitationsHead->setText(QCoreApplication::translate("frmKorvalinkMain", "Invitations"));
    tBtnNoInvitationsClose->setText(QCoreApplication::translate("frmKorvalinkMain", "..."));
    lblNoInvitations->setText(QCoreApplication::translate("frmKorvalinkMain", "There are no Invitations at the moment"));
    pshBtnInvitationClose->setText(QCoreApplication::translate("frmKorvalinkMain", "OK"));
    lblSpaceLimitHead->setText(QCoreApplication::translate("frmKorvalinkMain", "Information"));
    // The sentence is passed as one literal, which lets a translator reorder its parts freely and
    // lets lupdate extract it; a text assembled at run time could not be collected that way. It
    // ends in a colon, so the names of the Spaces have to be shown after it by other code.
    lblSpaceLimitInfo->setText(QCoreApplication::translate("frmKorvalinkMain", "You will soon exceed your Disk space or Traffic limit. Please upgrade the Server capacity, or free up some space in these Spaces:", "SPACEFOLDER"));
    lblSpaceSizeHeadline->setText(QCoreApplication::translate("frmKorvalinkMain", "Size Quota:"));
    // The dots stand in for a value that this method does not know. A later run puts them back
    // over a figure already shown, so the code that computes the value has to write it again after
    // a language change. lblTrafficLimitInfo follows the same rule.
    lblSpaceSizeInfo->setText(QCoreApplication::translate("frmKorvalinkMain", "..."));
    lblTrafficLimit->setText(QCoreApplication::translate("frmKorvalinkMain", "Monthly Traffic Quota::"));
    lblTrafficLimitInfo->setText(QCoreApplication::translate("frmKorvalinkMain", "..."));
    pshBtnSpaceLimitClose->setText(QCoreApplication::translate("frmKorvalinkMain", "Continue"));
    pshBtnSpaceLimitUpgrade->setText(QCoreApplication::translate("frmKorvalinkMain", "Expand Storage"));
    lblInformationHead->setText(QCoreApplication::translate("frmKorvalinkMain", "Information"));
    lblNoDiskFreeSpaceHead->setText(QCoreApplication::translate("frmKorvalinkMain", "Information"));
    pshBtnNoDiskFreeSpaceOpenSettings->setText(QCoreApplication::translate("frmKorvalinkMain", "Settings..."));
    lblNoDiskFreeSpaceCapacity->setText(QCoreApplication::translate("frmKorvalinkMain", "Capacity"));
    lblNoDiskFreeSpacetFree->setText(QCoreApplication::translate("frmKorvalinkMain", "Free:"));
    lblNoDiskFreeSpaceUsed->setText(QCoreApplication::translate("frmKorvalinkMain", "Used:"));
    lblNoDiskFreeSpacePath->setText(QCoreApplication::translate("frmKorvalinkMain", "Path:"));
    lblSpaceInfoHeadline->setText(QCoreApplication::translate("frmKorvalinkMain", "Space Information", "SPACEFOLDER"));
    lblSpace->setText(QCoreApplication::translate("frmKorvalinkMain", "Space:", "SPACEFOLDER"));
    lblOwner->setText(QCoreApplication::translate("frmKorvalinkMain", "Owner:"));
    lblStatusHeadline->setText(QCoreApplication::translate("frmKorvalinkMain", "Status:"));
    lblPath->setText(QCoreApplication::translate("frmKorvalinkMain", "Path:"));
    // The disambiguation applies to the sentence as a whole, so a single entry covers both places
    // where the word Space occurs in it.
    lblStatusWebDAVInfo->setText(QCoreApplication::translate("frmKorvalinkMain", "This Space is a WebDAV Space, no status information is available.", "SPACEFOLDER"));
    lblZQPSSpaceSize->setText(QCoreApplication::translate("frmKorvalinkMain", "Size:"));
    pshBtnMoreSpace->setText(QCoreApplication::translate("frmKorvalinkMain", "Upgrade..."));
    lblHostServerDepotLimit->setText(QCoreApplication::translate("frmKorvalinkMain", "Size:"));
    lblTrafficLimitHeadline->setText(QCoreApplication::translate("frmKorvalinkMain", "Traffic Limit:"));
    psbnSpaceInfoAdvanced->setText(QCoreApplication::translate("frmKorvalinkMain", "Advanced"));
    lblTyp->setText(QCoreApplication::translate("frmKorvalinkMain", "Type:"));
    lblId->setText(QCoreApplication::translate("frmKorvalinkMain", "Space ID:", "SPACEFOLDER"));
    lblTrashedFiles->setText(QCoreApplication::translate("frmKorvalinkMain", "Trashed Files:"));
    lblSize->setText(QCoreApplication::translate("frmKorvalinkMain", "Size:"));
    lblFiles->setText(QCoreApplication::translate("frmKorvalinkMain", "Files:"));
    lblServerUrl->setText(QCoreApplication::translate("frmKorvalinkMain", "Server URL:"));
    lblLastJoin->setText(QCoreApplication::translate("frmKorvalinkMain", "Last join date:"));
    lblSpaceCreation->setText(QCoreApplication::translate("frmKorvalinkMain", "Space creation date:"));
    // In button texts an ampersand marks the following letter as the keyboard mnemonic. None of
    // the source strings here contains one; a translation may add it, and a literal ampersand has
    // to be written as "&&".
    rabnPeriodicScan->setText(QCoreApplication::translate("frmKorvalinkMain", "Periodic Scan"));
    rabnAutomaticScan->setText(QCoreApplication::translate("frmKorvalinkMain", "Automatic Scan and Monitoring"));
    ckbxScanOnStartup->setText(QCoreApplication::translate("frmKorvalinkMain", "Scan on startup"));
    ckbxDownloadDirInfoOnly->setText(QCoreApplication::translate("frmKorvalinkMain", "Download directory information only"));
    // The label receives the raw pattern with its marker. The code that knows the file has to
    // apply arg() to the translated pattern: with "a.txt" it becomes "File: a.txt". Translations
    // must keep %1, or the name has nowhere to go, and a new run of this method brings the
    // unfilled pattern back.
    lblSubline->setText(QCoreApplication::translate("frmKorvalinkMain", "File: %1"));
    lblBxCommentsHeadline->setText(QCoreApplication::translate("frmKorvalinkMain", "Details"));
    lblMembersHeadline->setText(QCoreApplication::translate("frmKorvalinkMain", "User"));
    lblRegEmailHeadline->setText(QCoreApplication::translate("frmKorvalinkMain", "Registration Email:"));
    lblPermissionsTitle->setText(QCoreApplication::translate("frmKorvalinkMain", "Permissions:"));
    tbShowMisc->setText(QCoreApplication::translate("frmKorvalinkMain", "Notes"));
    lblTele->setText(QCoreApplication::translate("frmKorvalinkMain", "Phone:"));
    lblEmail->setText(QCoreApplication::translate("frmKorvalinkMain", "Email:"));
    lblName->setText(QCoreApplication::translate("frmKorvalinkMain", "Name:"));
    lblProfile->setText(QCoreApplication::translate("frmKorvalinkMain", "Profile"));
    lblMobile->setText(QCoreApplication::translate("frmKorvalinkMain", "Mobile:"));
    // The button goes back to "Edit" on each run, since no editing state is checked. Code that
    // shows a different word while the fields are being edited has to set it again after a
    // language change.
    pbEditSave->setText(QCoreApplication::translate("frmKorvalinkMain", "Edit"));
    pbCancel->setText(QCoreApplication::translate("frmKorvalinkMain", "Cancel"));
    lblDevicesHeadline->setText(QCoreApplication::translate("frmKorvalinkMain", "Devices"));
    lblMessagesHeadline->setText(QCoreApplication::translate("frmKorvalinkMain", "Messages"));
    lblMessagesSubline->setText(QCoreApplication::translate("frmKorvalinkMain", "Message Events"));
    lblUserProfileHeadline->setText(QCoreApplication::translate("frmKorvalinkMain", "User Profile"));
    lblUserProfileSpace->setText(QCoreApplication::translate("frmKorvalinkMain", "For Space", "SPACEFOLDER"));
    pshBtnEditProfile->setText(QCoreApplication::translate("frmKorvalinkMain", "Edit Profile"));
    // These captions reuse the strings of lblName, lblTele, lblMobile and lblEmail above, so both
    // views draw on the same entries and stay worded alike.
    lblUserProfileName->setText(QCoreApplication::translate("frmKorvalinkMain", "Name:"));
    lblPhone->setText(QCoreApplication::translate("frmKorvalinkMain", "Phone:"));
    lblUserProfileMobile->setText(QCoreApplication::translate("frmKorvalinkMain", "Mobile:"));
    lblUserProfileEmail->setText(QCoreApplication::translate("frmKorvalinkMain", "Email:"));
    lblMiscellaneous->setText(QCoreApplication::translate("frmKorvalinkMain", "Notes"));

    grbxWebDAVServer->setTitle(QCoreApplication::translate("frmKorvalinkMain", "WebDAV Server"));
    grbxPersonalServer->setTitle(QCoreApplication::translate("frmKorvalinkMain", "Personal Server"));
    grbxServer->setTitle(QCoreApplication::translate("frmKorvalinkMain", "Server"));
    // A null string clears the title, so the group box is drawn without one. It needs no
    // translation, but it does remove a title set elsewhere whenever this method runs.
    grBxComments->setTitle(QString());
    // A widget without a tooltip passes the request on to its parent, so the text on a frame also
    // serves such children inside it. The interval is written into the sentence and not read from
    // a timer: if the refresh interval changes, the five identical strings here have to change
    // with it.
    frameZQPS->setToolTip(QCoreApplication::translate("frmKorvalinkMain", "Updates every 15 minutes"));
    prgBarZQPSSpaceLimit->setToolTip(QCoreApplication::translate("frmKorvalinkMain", "Updates every 15 minutes"));
    frameHttp->setToolTip(QCoreApplication::translate("frmKorvalinkMain", "Updates every 15 minutes"));
    prgBarTrafficLimit->setToolTip(QCoreApplication::translate("frmKorvalinkMain", "Updates every 15 minutes"));
    prgBarSpaceLimit->setToolTip(QCoreApplication::translate("frmKorvalinkMain", "Updates every 15 minutes"));
    // The status bar buttons repeat the words of the tabs. "Members" and "Activity" share the
    // tabs' entries, but "Spaces" is looked up here without the disambiguation used for the tab,
    // so it is a separate entry and may be translated differently.
    pubnStatusBarSpaces->setToolTip(QCoreApplication::translate("frmKorvalinkMain", "Spaces"));
    pubnStatusBarAddressBook->setToolTip(QCoreApplication::translate("frmKorvalinkMain", "Members"));
    pubnStatusBarHistory->setToolTip(QCoreApplication::translate("frmKorvalinkMain", "Activity"));
    // This tooltip is set whatever the synchronization is doing at the moment. Code that words it
    // by state has to do so again after this method.
    lblSyncStatus->setToolTip(QCoreApplication::translate("frmKorvalinkMain", "Synchronizing ..."));
    pubnStatusBarDelayedFiles->setToolTip(QCoreApplication::translate("frmKorvalinkMain", "Delayed Files"));
    // QProgressBar replaces %v with the current value and %p with the percentage; the last % is
    // printed as it stands. With a range of 0 to 1000 and a value of 250 the bar reads "250 MB
    // (25%)". The value is printed unconverted, so it has to be supplied in MB, and translations
    // must keep both placeholders.
    prgBarZQPSSpaceLimit->setFormat(QCoreApplication::translate("frmKorvalinkMain", "%v MB (%p%)"));
    prgBarTrafficLimit->setFormat(QCoreApplication::translate("frmKorvalinkMain", "%v MB (%p%)"));
    prgBarSpaceLimit->setFormat(QCoreApplication::translate("frmKorvalinkMain", "%v MB (%p%)"));
    // These bars show the share alone: a value of 250 in a range of 0 to 1000 reads "25% Used".
    // The unit of the value does not matter here, as long as value and range use the same one.
    prgBarSpaceLimit2->setFormat(QCoreApplication::translate("frmKorvalinkMain", "%p% Used"));
    prgBarTrafficLimit2->setFormat(QCoreApplication::translate("frmKorvalinkMain", "%p% Used"));
    prgBarNoDiskFreeSpace->setFormat(QCoreApplication::translate("frmKorvalinkMain", "%p% Used"));
    // The style sheet is looked up like a text, so an entry for it in a translation file must
    // remain valid style sheet syntax. setStyleSheet replaces the whole sheet of the widget, which
    // means that rules added to recoverView by other code are dropped on each run.
    recoverView->setStyleSheet(QCoreApplication::translate("frmKorvalinkMain", "margin: 0px 0px 0px 0px;"));

    // Filled by the window code.
    lnEditSearchFieldSpaces->setText(QString());
    // Clearing a search field discards what the user has typed. QLineEdit also emits textChanged
    // when its content really changes, so a connected filter reacts to this line as if the user
    // had emptied the field.
    lnEditSearchFieldUser->setText(QString());
    lnEditSearchFieldHistory->setText(QString());
    lblProgressInfo->setText(QString());
    lblUserSubline->setText(QString());
    // The contact fields lose their content on each run, unsaved input included. The window code
    // has to load the details of the selected user again after a language change.
    lnEditTele->setText(QString());
    lnEditEmail->setText(QString());
    lnEditName->setText(QString());
    lnEditMobile->setText(QString());
    pshBtnNoDiskFreeSpacePrevious->setText(QString());
    pshBtnNoDiskFreeSpaceNext->setText(QString());
    // With empty texts, the tooltips set above are the words this method gives these buttons. New
    // wording for them therefore belongs in the setToolTip lines, not here.
    pubnStatusBarSpaces->setText(QString());
    pubnStatusBarAddressBook->setText(QString());
    pubnStatusBarHistory->setText(QString());
    pubnStatusBarDelayedFiles->setText(QString());
    lblSyncStatus->setText(QString());
    lblUploadIcon->setText(QString());
    lblDownloadIcon->setText(QString());

    // A menu's title is stored in its menu action, so the entry in the menu bar or parent menu
    // changes with it and the menus need not be rebuilt. The titles carry no ampersand, so the
    // source texts define no mnemonics for them.
    menuFile->setTitle(QCoreApplication::translate("frmKorvalinkMain", "File"));
    menuExtended->setTitle(QCoreApplication::translate("frmKorvalinkMain", "Extended"));
    menuVersions->setTitle(QCoreApplication::translate("frmKorvalinkMain", "Versions"));
    menuEdit->setTitle(QCoreApplication::translate("frmKorvalinkMain", "Edit"));
    menuExtras->setTitle(QCoreApplication::translate("frmKorvalinkMain", "Extras"));
    menuHelp->setTitle(QCoreApplication::translate("frmKorvalinkMain", "Help"));
    menuView->setTitle(QCoreApplication::translate("frmKorvalinkMain", "View"));
    menuSpace->setTitle(QCoreApplication::translate("frmKorvalinkMain", "Space"));
}
