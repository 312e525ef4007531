/*
 * Holds one pointer for each action, widget, menu and bar of a Qt main window, so the window code
 * can reach them by member name instead of searching the object tree. The pointers start null and
 * are the state that the private setup helpers share: what one helper stores, a later one can use
 * as a parent or as a menu entry. Control therefore runs from setupUi through those helpers, and
 * the text pass in retranslateUi depends on the objects they leave behind. The static lists
 * describe the same form as strings and need no instance. An empty class in namespace Ui gives the
 * form the name that Qt window code conventionally uses.
 */
#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

// Forward declarations are enough here because the class stores only pointers. A source file that
// calls a member of one of these types, or passes such a pointer as a QWidget, must include the
// full header, since the compiler does not know the base class of an incomplete type.
class CAddressBookModel;
class CClickableLabel;
class CClickableMacStyleSheetProgressBar;
class CDialogInvitation;
class CElidedLabel;
class CElidedLineEdit;
class CLinkableLineEdit;
class CMacStyleSheetProgressBar;
class CMultiToolBox;
class CTreeViewFiles;
// This is the type of treeViewVersions, just as CAddressBookModel is the type of
// listWidgetAddressBook. Code written against a QTreeView or QListWidget pointer accepts them only
// if the full class definition shows that base.
class CVersionModel;
class QAction;
class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMainWindow;
class QMenu;
class QMenuBar;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QScrollArea;
class QSplitter;
class QStackedWidget;
class QTabWidget;
class QTableView;
// QTableWidget stores its own items, while a QTableView displays an external model. So
// tblViewInvitationList can be filled cell by cell, but tblViewHistory shows no rows until
// setModel has been called, and it does not take ownership of that model.
class QTableWidget;
class QTextEdit;
class QToolBar;
class QToolButton;
class QTreeWidget;
// QWebView belongs to Qt's WebKit module. With only the name declared here, files that include
// this header do not need the WebKit headers unless they use the two web views themselves.
class QWebView;
class QWidget;

// The form of the main window, frmKorvalinkMain: setupUi creates every
// action, widget, menu and the tool bar of the window, names them and sets
// their fixed properties; retranslateUi sets every translatable text
// (context "frmKorvalinkMain"). The window code reaches the objects through
// these pointers, which only setupUi fills. The object names, classes,
// orders and the focus chain are the contract with the rest of the window
// code; objectClasses(), actionNames() and focusChain() list it.
class Ui_frmKorvalinkMain
{
public:
    // Pages of stkwWidgetTopViews, stkwInspector and stkwWidgetMainWindow.
    enum TopViewPage { MainViewsPage = 0, InvitationProgressPage = 1, NoInvitationsPage = 2, SpaceLimitReachedPage = 3,
                       // A stacked widget numbers its pages from 0 in the order they are added, so
                       // these values hold only while the pages are added in this order. For
                       // example, setCurrentIndex(InfoViewPage) passes 4 and shows the fifth page.
                       // Inserting a page earlier moves the later ones up by one, and the enum
                       // must change with it.
                       InfoViewPage = 4, RecoverViewPage = 5, NoDiskFreeSpacePage = 6 };
    // The enum is unscoped, so its values convert to int and can go straight to setCurrentIndex.
    // It also means the enumerator names share the class scope with TopViewPage and with the
    // members, so a new name must differ from those too.
    enum InspectorPage { SpaceInspectorPage = 0, MembersInspectorPage = 1, MessagesInspectorPage = 2,
                         InvitationInspectorPage = 3 };

    // Call this once, with an existing window, before using any of the pointers; until then they
    // are null. A second call on the same object would overwrite the pointers, and the first set
    // of widgets could no longer be reached through them.
    void setupUi(QMainWindow *window);
    // Needs the objects from setupUi, so it cannot run first. It can be repeated when the language
    // changes, typically on a LanguageChange event after the new translator is installed. A text
    // that the window code has put into the same property at run time is replaced and has to be
    // set again afterwards.
    void retranslateUi(QMainWindow *window);

    // Every named object of the form with the class it is created as, the
    // actions in creation order and the keyboard focus chain.
    static const QList<QPair<QString, QString>> &objectClasses();
    // Returns a list by value, unlike objectClasses(), which hands out a reference to a shared
    // constant list. Position carries meaning: index 0 belongs to actnSpaceInviteMember and, with
    // 86 actions declared, index 85 to actnShowNotifications. A new action therefore has to take
    // the same place in the list as in the creation order.
    static QStringList actionNames();
    // The entries are names, not pointers, so a caller has to resolve them, for instance with
    // findChild, which compares object names case-sensitively. Renaming a member still compiles
    // when such a string is forgotten, and the mismatch appears only at run time.
    static QStringList focusChain();

    // Actions, in creation order.
    QAction *actnSpaceInviteMember = nullptr;
    // One QAction can sit in several menus and tool bars at once. Its text, enabled state and
    // checked state live in the action, so a single setEnabled call updates each place that shows
    // it, and there is no need to touch the menus.
    QAction *actnShowPreferences = nullptr;
    QAction *actnExtrasSyncNow = nullptr;
    QAction *actnShowMembers = nullptr;
    QAction *actnExtrasSyncAllSpace = nullptr;
    QAction *actnShowSpaces = nullptr;
    QAction *actnShowMessages = nullptr;
    QAction *actnSpaceDelete = nullptr;
    QAction *actnSpaceArchive = nullptr;
    QAction *actnSpaceSync = nullptr;
    QAction *actnSpaceScann = nullptr;
    QAction *actnFileDelete = nullptr;
    QAction *actnFileDeleteFinally = nullptr;
    QAction *actnFileCopy = nullptr;
    QAction *actnFilePaste = nullptr;
    QAction *actnFileShowInFs = nullptr;
    QAction *actnFileAddComment = nullptr;
    QAction *actnFileOpen = nullptr;
    QAction *actnVersionMakeCurrent = nullptr;
    QAction *actnFileResolveConflict = nullptr;
    QAction *actnVersionOpen = nullptr;
    QAction *actnVersionDelete = nullptr;
    QAction *actnQuit = nullptr;
    QAction *actnFileRename = nullptr;
    QAction *actnHelpAbout = nullptr;
    QAction *actnCloseWindow = nullptr;
    QAction *actnHelpShowForum = nullptr;
    QAction *actnShowInvitationList = nullptr;
    QAction *actnHelpSendLogfiles = nullptr;
    QAction *actnHelpVisselSupport = nullptr;
    QAction *actnHelpTutorials = nullptr;
    QAction *actnFileEmptyTrash = nullptr;
    QAction *actnMessageSearchMsgTxt = nullptr;
    QAction *actnMessageSearchUser = nullptr;
    QAction *actnMessageSearchSpace = nullptr;
    QAction *actnMessageSearchAll = nullptr;
    QAction *actnMessageSearchDownload = nullptr;
    QAction *actnFileCreateFolder = nullptr;
    QAction *actnMessageSearchError = nullptr;
    QAction *actnMessageSearchUpload = nullptr;
    QAction *actnHelpFAQ = nullptr;
    QAction *actnSpaceRecover = nullptr;
    QAction *actnHelpCheckForUpdates = nullptr;
    QAction *actnFileRecoverFromTrash = nullptr;
    QAction *actnSpaceInviteAllOwnDevices = nullptr;
    QAction *actnVersionPublish = nullptr;
    QAction *actnVersionUnpublish = nullptr;
    QAction *actnUserChangeRights = nullptr;
    QAction *actnFilePurge = nullptr;
    QAction *actnFileOpenWith = nullptr;
    QAction *actnFileDownload = nullptr;
    QAction *actnVersionOpenWith = nullptr;
    QAction *actnVersionDownload = nullptr;
    QAction *actnSpaceDownloadCurrentVersions = nullptr;
    QAction *actnSpaceDownloadAllVersions = nullptr;
    QAction *actnFileUnpurge = nullptr;
    QAction *actnSpaceSendEMail = nullptr;
    QAction *actnSpaceCreate = nullptr;
    QAction *actnShowSideBar = nullptr;
    QAction *actnMessageSearchDownloadAll = nullptr;
    QAction *actnMessageSearchDownloadIncomplete = nullptr;
    QAction *actnMessageSearchDownloadInProgress = nullptr;
    QAction *actnMessageSearchUploadAll = nullptr;
    QAction *actnMessageSearchUploadIncomplete = nullptr;
    QAction *actnMessageSearchUploadInProgress = nullptr;
    QAction *actnTreeFilterConflicts = nullptr;
    QAction *actnTreeFilterUpload = nullptr;
    QAction *actnTreeFilterSpaces = nullptr;
    QAction *actnTreeFilterPublish = nullptr;
    QAction *actnTreeFilterAll = nullptr;
    QAction *actnTreeFilterDelayed = nullptr;
    QAction *actnTreeFilterComment = nullptr;
    QAction *actnSpaceRefreshSpacePath = nullptr;
    QAction *actnMessageSearchTrash = nullptr;
    QAction *actnTreeFilterMissing = nullptr;
    QAction *actnMessageSearchUserInvited = nullptr;
    QAction *actnMessageSearchUserJoined = nullptr;
    QAction *actnMessageSearchUserLeft = nullptr;
    QAction *actnMessageSearchUserKicked = nullptr;
    QAction *actnTreeFilterExplicit = nullptr;
    QAction *actnUserHide = nullptr;
    QAction *actnUserShow = nullptr;
    QAction *actnUserInvite = nullptr;
    QAction *actnUserKick = nullptr;
    // On macOS, Qt by default may move an action into the application menu when its text looks
    // like quit, about or preferences. If two actions have quit-like texts, set menuRole
    // explicitly on the one that has to stay in its own menu.
    QAction *actnQuit_and_Logout = nullptr;
    QAction *actnShowNotifications = nullptr;

    // QWidget
    QWidget *cntrlWidget = nullptr;
    // These pointers do not own their widgets. The class declares no destructor, so destroying it
    // deletes none of them; Qt deletes a child together with its parent. After the window is gone
    // the pointers dangle, and they do not reset to null by themselves.
    QWidget *mainViews = nullptr;
    QWidget *WidgetMainWindowSpaces = nullptr;
    QWidget *WidgetMainWindowUser = nullptr;
    QWidget *WidgetMainWindowHistory = nullptr;
    QWidget *layoutWidget = nullptr;
    QWidget *WidgetInspector = nullptr;
    QWidget *wdgtSpaceInfoView = nullptr;
    QWidget *wdgtMembersView = nullptr;
    QWidget *wdgtVersionCommentsView = nullptr;
    QWidget *widgetMembersList = nullptr;
    QWidget *MembersPage = nullptr;
    QWidget *scrollAreaWidgetContents_2 = nullptr;
    QWidget *frameProfile = nullptr;
    QWidget *widgetButtons = nullptr;
    QWidget *pageDevices = nullptr;
    QWidget *pageUserPage2 = nullptr;
    QWidget *widgetUserPage2 = nullptr;
    QWidget *widgetMessages = nullptr;
    QWidget *historyInspectorContents = nullptr;
    QWidget *pageInvitation = nullptr;
    QWidget *scrollAreaWidgetContents = nullptr;
    QWidget *invitationProgress = nullptr;
    QWidget *noInvitations = nullptr;
    QWidget *SpaceLimitReached = nullptr;
    QWidget *infoView = nullptr;
    QWidget *recoverView = nullptr;
    QWidget *widgetNoDiskFreeSpace = nullptr;

    // QSplitter
    QSplitter *MainInspectorSplitter = nullptr;
    // A widget created with a QSplitter as parent becomes one of its panes automatically, in
    // creation order. Calls such as setSizes and saved splitter states go by that order, so
    // swapping two creation steps would apply the sizes to the wrong panes.
    QSplitter *MainSplitter = nullptr;

    // QStackedWidget
    QStackedWidget *stkwWidgetTopViews = nullptr;
    // Indexed by InspectorPage. Only the current page is visible, so filling a page does not bring
    // it to the front; the index has to be switched as well.
    QStackedWidget *stkwInspector = nullptr;
    QStackedWidget *stkwDevices = nullptr;

    // QTabWidget
    QTabWidget *stkwWidgetMainWindow = nullptr;

    // QFrame
    QFrame *frameViews = nullptr;
    // Hiding a frame also hides the widgets inside it but leaves their own flags alone. A label in
    // a hidden frame reports isVisible() as false and isHidden() as false, so use isHidden() to
    // find out whether the label itself was switched off.
    QFrame *frameHeadNaviSpaces = nullptr;
    QFrame *frameSpaceInfoHeadline = nullptr;
    QFrame *frameSubline = nullptr;
    QFrame *frameMainContent = nullptr;
    QFrame *frameServer = nullptr;
    QFrame *frameWebDav = nullptr;
    QFrame *frameZQPS = nullptr;
    QFrame *frameBottomZQPS2 = nullptr;
    QFrame *frameHttp = nullptr;
    QFrame *frameBottomHttp2 = nullptr;
    QFrame *frameAdvancedButton = nullptr;
    QFrame *frameExtendedContent = nullptr;
    QFrame *framePeriodicScan = nullptr;
    QFrame *frameVersionDetails = nullptr;
    QFrame *frameVersionComments = nullptr;
    QFrame *frameHeadNaviUser = nullptr;
    QFrame *frameHeadNaviHistory = nullptr;
    QFrame *frameMembersHeadline = nullptr;
    QFrame *frameSpaceSubline = nullptr;
    QFrame *frameRegEmail = nullptr;
    QFrame *framePermissions = nullptr;
    QFrame *frameDevices = nullptr;
    QFrame *frameMessages = nullptr;
    QFrame *frameMessagesHeadline = nullptr;
    QFrame *frameMessagesSubline = nullptr;
    QFrame *frameInvitationHeadline = nullptr;
    QFrame *frameInvitation = nullptr;
    QFrame *frameUserProfile = nullptr;
    QFrame *frameUserProfileHeadline = nullptr;
    QFrame *frameUserProfileSubline = nullptr;
    QFrame *frameUserProfileContent = nullptr;
    QFrame *frameNotes = nullptr;
    QFrame *frameInvitationProgress = nullptr;
    QFrame *frameInvitationProgressContent = nullptr;
    QFrame *frameInvitationProgressInfo = nullptr;
    QFrame *frameNoInvitations = nullptr;
    QFrame *frameNoInvitationsContent = nullptr;
    QFrame *frameNoInvitationInnerInnerContent = nullptr;
    QFrame *frameSpaceLimit = nullptr;
    QFrame *frameSpaceLimitContent = nullptr;
    QFrame *frameSpaceLimitInfo = nullptr;
    QFrame *frameSpaceLimit2 = nullptr;
    QFrame *frameSpaceLimitContent2 = nullptr;
    QFrame *FrameNoDiskFreeSpaceHeaderInfo = nullptr;
    QFrame *frameNoDiskFreeSpaceHeaderNavi = nullptr;
    QFrame *NoDiskFreeSpace = nullptr;
    QFrame *FrameNoDiskFreeSpace = nullptr;
    QFrame *frameWebView = nullptr;
    QFrame *frameToolbarBorder = nullptr;
    QFrame *bottomNavi = nullptr;
    QFrame *frameViewButtons = nullptr;

    // QToolButton
    QToolButton *tBtnSearchFieldSpaces = nullptr;
    // Clearing a QLineEdit from code emits textChanged but not textEdited. A filter that has to
    // react both to typing and to a clear button must therefore listen to textChanged.
    QToolButton *tBtnClearSearchSpaces = nullptr;
    QToolButton *tBtnSearchFieldUser = nullptr;
    QToolButton *tBtnClearSearchUser = nullptr;
    QToolButton *tBtnSearchFieldHistory = nullptr;
    QToolButton *tBtnClearSearchHistory = nullptr;
    QToolButton *tBtnInvitationProgressClose = nullptr;
    QToolButton *tBtnNoInvitationsClose = nullptr;
    QToolButton *tBtnSpaceLimitClose = nullptr;
    QToolButton *tBtnInformationClose = nullptr;
    QToolButton *tBtnNoDiskFreeSpaceClose = nullptr;

    // QLineEdit
    QLineEdit *lnEditSearchFieldSpaces = nullptr;
    QLineEdit *lnEditSearchFieldUser = nullptr;
    QLineEdit *lnEditSearchFieldHistory = nullptr;

    // CTreeViewFiles
    CTreeViewFiles *treeViewFiles = nullptr;

    // CVersionModel
    CVersionModel *treeViewVersions = nullptr;

    // CMultiToolBox
    CMultiToolBox *tlbxViews = nullptr;

    // QLabel
    QLabel *lblSpaceInfoHeadline = nullptr;
    QLabel *lblSpace = nullptr;
    QLabel *lblStatusHeadline = nullptr;
    QLabel *lblOwner = nullptr;
    QLabel *lblPath = nullptr;
    QLabel *lblStatusWebDAVInfo = nullptr;
    QLabel *lblMoreSpaceZQPS = nullptr;
    QLabel *lblZQPSSpaceSize = nullptr;
    QLabel *lblHostServerDepotLimit = nullptr;
    QLabel *lblTrafficLimitHeadline = nullptr;
    QLabel *lblSize = nullptr;
    QLabel *lblFiles = nullptr;
    QLabel *lblTrashedFiles = nullptr;
    QLabel *lblId = nullptr;
    QLabel *lblTyp = nullptr;
    QLabel *lblServerUrl = nullptr;
    QLabel *lblSpaceCreation = nullptr;
    QLabel *lblLastJoin = nullptr;
    QLabel *lblBxCommentsHeadline = nullptr;
    QLabel *lblMembersHeadline = nullptr;
    QLabel *lblRegEmailHeadline = nullptr;
    QLabel *lblPermissionsTitle = nullptr;
    QLabel *lblPermissions = nullptr;
    QLabel *lblProfile = nullptr;
    QLabel *lblName = nullptr;
    QLabel *lblEmail = nullptr;
    QLabel *lblTele = nullptr;
    QLabel *lblMobile = nullptr;
    QLabel *lblDevicesHeadline = nullptr;
    QLabel *lblMessagesHeadline = nullptr;
    QLabel *lblInvitationHeadline = nullptr;
    QLabel *lblEnterSpace = nullptr;
    QLabel *lblUserProfileHeadline = nullptr;
    QLabel *lblUserProfileSpace = nullptr;
    QLabel *lblUserProfileName = nullptr;
    QLabel *lblNameInfo = nullptr;
    QLabel *lblUserProfileEmail = nullptr;
    QLabel *lblUserProfileEmailInfo = nullptr;
    QLabel *lblPhone = nullptr;
    QLabel *lblPhoneInfo = nullptr;
    QLabel *lblUserProfileMobile = nullptr;
    QLabel *lblMobileInfo = nullptr;
    QLabel *lblMiscellaneous = nullptr;
    QLabel *lblInvitationProgress = nullptr;
    QLabel *lblProgressInfo = nullptr;
    QLabel *lblCheckForInvitation = nullptr;
    QLabel *lblCheckForInvitationInfo = nullptr;
    QLabel *lblNoInvitationsHead = nullptr;
    QLabel *lblNoInvitations = nullptr;
    QLabel *lblSpaceLimitHead = nullptr;
    QLabel *lblSpaceLimitInfo = nullptr;
    QLabel *lblSpaceSizeHeadline = nullptr;
    QLabel *lblSpaceSizeInfo = nullptr;
    QLabel *lblTrafficLimit = nullptr;
    QLabel *lblTrafficLimitInfo = nullptr;
    QLabel *lblInformationHead = nullptr;
    QLabel *lblNoDiskFreeSpaceHead = nullptr;
    QLabel *lblNoDiskFreeSpaceNaviInfo = nullptr;
    QLabel *lblNoDiskFreeSpaceInfo = nullptr;
    QLabel *lblNoDiskFreeSpacePath = nullptr;
    QLabel *lblNoDiskFreeSpacePathInfo = nullptr;
    QLabel *lblNoDiskFreeSpaceCapacity = nullptr;
    // This value label is a plain QLabel, as are the neighbouring ones for the disk space figures,
    // whereas lblSizeInfo and lblFilesInfo are CElidedLabel. A helper that takes a CElidedLabel
    // pointer will not accept it.
    QLabel *lblNoDiskFreeSpaceCapacityInfo = nullptr;
    QLabel *lblNoDiskFreeSpaceUsed = nullptr;
    QLabel *lblNoDiskFreeSpaceUsedInfo = nullptr;
    QLabel *lblNoDiskFreeSpacetFree = nullptr;
    QLabel *lblNoDiskFreeSpaceFreeInfo = nullptr;
    QLabel *lblNoDiskFreeSpaceAdditionalInfo = nullptr;
    QLabel *lblSyncStatus = nullptr;
    QLabel *lblStatus = nullptr;

    // CElidedLabel
    CElidedLabel *lblSpaceName = nullptr;
    CElidedLabel *lblStatusInfo = nullptr;
    CElidedLabel *lblOwnerInfo = nullptr;
    CElidedLabel *lblPathInfo = nullptr;
    CElidedLabel *lblSizeInfo = nullptr;
    CElidedLabel *lblFilesInfo = nullptr;
    CElidedLabel *lblTrashedFilesInfo = nullptr;
    CElidedLabel *lblIdInfo = nullptr;
    CElidedLabel *lblTypInfo = nullptr;
    CElidedLabel *lblServerUrlInfo = nullptr;
    CElidedLabel *lblSpaceCreationInfo = nullptr;
    CElidedLabel *lblLastJoinInfo = nullptr;
    CElidedLabel *lblSubline = nullptr;
    CElidedLabel *lblUserSubline = nullptr;
    CElidedLabel *lblMessagesSubline = nullptr;
    CElidedLabel *lblInvitationSpaceName = nullptr;
    CElidedLabel *lblUserProfileSpaceName = nullptr;

    // QGroupBox
    QGroupBox *grbxWebDAVServer = nullptr;
    QGroupBox *grbxPersonalServer = nullptr;
    QGroupBox *grbxServer = nullptr;
    QGroupBox *grBxComments = nullptr;

    // QPushButton
    QPushButton *pshBtnMoreZqpsSpace = nullptr;
    QPushButton *pshBtnMoreSpace = nullptr;
    QPushButton *psbnSpaceInfoAdvanced = nullptr;
    QPushButton *tbShowMisc = nullptr;
    QPushButton *pbCancel = nullptr;
    QPushButton *pbEditSave = nullptr;
    QPushButton *pshBtnEditProfile = nullptr;
    QPushButton *pshBtnInvitationAbort = nullptr;
    QPushButton *pshBtnInvitationClose = nullptr;
    QPushButton *pshBtnSpaceLimitClose = nullptr;
    QPushButton *pshBtnSpaceLimitUpgrade = nullptr;
    QPushButton *pshBtnNoDiskFreeSpacePrevious = nullptr;
    QPushButton *pshBtnNoDiskFreeSpaceNext = nullptr;
    QPushButton *pshBtnNoDiskFreeSpaceOpenSettings = nullptr;
    QPushButton *pubnStatusBarSpaces = nullptr;
    QPushButton *pubnStatusBarAddressBook = nullptr;
    QPushButton *pubnStatusBarHistory = nullptr;
    QPushButton *pubnStatusBarDelayedFiles = nullptr;

    // CMacStyleSheetProgressBar
    CMacStyleSheetProgressBar *prgBarZQPSSpaceLimit = nullptr;
    CMacStyleSheetProgressBar *prgBarSpaceLimit = nullptr;
    CMacStyleSheetProgressBar *prgBarTrafficLimit = nullptr;
    CMacStyleSheetProgressBar *prgBarInvitationProggress = nullptr;
    // A separate object from prgBarSpaceLimit, just as prgBarTrafficLimit2 is separate from
    // prgBarTrafficLimit. Setting a value on one bar of a pair does not change the other unless
    // the two are connected, so update the one that is on display.
    CMacStyleSheetProgressBar *prgBarSpaceLimit2 = nullptr;
    CMacStyleSheetProgressBar *prgBarTrafficLimit2 = nullptr;
    CMacStyleSheetProgressBar *prgBarNoDiskFreeSpace = nullptr;

    // QRadioButton
    QRadioButton *rabnAutomaticScan = nullptr;
    // Radio buttons exclude each other by default only when they have the same parent widget. If
    // this one and rabnAutomaticScan are moved into different frames, they need a QButtonGroup, or
    // both can be checked at once.
    QRadioButton *rabnPeriodicScan = nullptr;

    // QComboBox
    QComboBox *cbbxPeriodicScanInterval = nullptr;
    // Evaluate the selection by index or item data rather than by the displayed text, because a
    // translated text changes with the language.
    QComboBox *cbPermissions = nullptr;

    // QCheckBox
    QCheckBox *ckbxScanOnStartup = nullptr;
    // Calling setChecked from code emits toggled when the state changes, while clicked comes only
    // from a user action or click(). When loading a stored setting, block the signals or listen to
    // clicked, otherwise the load looks like a user change.
    QCheckBox *ckbxDownloadDirInfoOnly = nullptr;

    // QTreeWidget
    QTreeWidget *trViewSpaceUsers = nullptr;
    // A QTreeWidget owns its items, and clear() deletes them. Pointers to items kept from before a
    // refresh are invalid afterwards, so look the items up again.
    QTreeWidget *trViewDeviceList = nullptr;

    // CAddressBookModel
    CAddressBookModel *listWidgetAddressBook = nullptr;

    // QTableView
    QTableView *tblViewHistory = nullptr;

    // QScrollArea
    QScrollArea *scrlMembers = nullptr;
    // A QScrollArea scrolls one content widget, which it owns once setWidget has been called. Put
    // new controls into the layout of that content widget; children added to the area itself do
    // not scroll.
    QScrollArea *scrlHistoryInspector = nullptr;
    QScrollArea *scrlInvitation = nullptr;

    // CLinkableLineEdit
    CLinkableLineEdit *lbEditRegEmail = nullptr;

    // CElidedLineEdit
    CElidedLineEdit *lnEditName = nullptr;
    CElidedLineEdit *lnEditEmail = nullptr;
    CElidedLineEdit *lnEditTele = nullptr;
    CElidedLineEdit *lnEditMobile = nullptr;

    // QTextEdit
    QTextEdit *teEditMisc = nullptr;

    // QTableWidget
    QTableWidget *tblViewInvitationList = nullptr;

    // QPlainTextEdit
    QPlainTextEdit *txtEditMiscellaneous = nullptr;

    // QListWidget
    QListWidget *lstwSpaceLimitSpaces = nullptr;

    // QWebView
    QWebView *webViewInformation = nullptr;
    QWebView *webViewMain = nullptr;

    // CDialogInvitation
    CDialogInvitation *FrameRecover = nullptr;

    // CClickableLabel
    CClickableLabel *lblUploadIcon = nullptr;
    CClickableLabel *lblDownloadIcon = nullptr;

    // CClickableMacStyleSheetProgressBar
    CClickableMacStyleSheetProgressBar *prgBarUpload = nullptr;
    CClickableMacStyleSheetProgressBar *prgBarDownload = nullptr;

    // QMenuBar
    QMenuBar *mBar = nullptr;

    // QMenu
    QMenu *menuFile = nullptr;
    QMenu *menuExtended = nullptr;
    QMenu *menuVersions = nullptr;
    QMenu *menuEdit = nullptr;
    QMenu *menuSpace = nullptr;
    QMenu *menuExtras = nullptr;
    QMenu *menuView = nullptr;
    QMenu *menuHelp = nullptr;

    // QToolBar
    QToolBar *tlBarMitglieder = nullptr;

private:
    // Has to run before any step that adds actions to a menu or tool bar, because the action
    // pointers are still null until then.
    void createActions(QMainWindow *window);
    // This helper and the ones after it up to setupBottomBar take no window argument, so the
    // parents they need have to come from members that are already filled. Calling one before its
    // container exists would leave it with a null parent pointer.
    void setupSpacesView();
    void setupSpaceInspector();
    void setupMembersView();
    void setupActivityView();
    void setupMemberDetails();
    void setupMessageDetails();
    void setupInvitationDetails();
    void setupHintPages();
    void setupBanner();
    void setupBottomBar();
    // Menus show their entries in the order they are added, so the sequence of the calls in here
    // is what the user sees.
    void setupMenus(QMainWindow *window);
    // QWidget::setTabOrder links two existing widgets of the same window, so this step belongs
    // after the widgets have been created and placed. Chain the pairs in order, first a to b, then
    // b to c; doing the later pair first can give a different sequence.
    void setFocusChain(QMainWindow *window);
};

namespace Ui {
// Adds no members, so it converts to Ui_frmKorvalinkMain wherever that is expected and inherits
// the page enums, for example Ui::frmKorvalinkMain::InfoViewPage. The window header can forward
// declare this name and hold a pointer. The base has no virtual destructor, so delete an instance
// through this type and not through a base pointer.
class frmKorvalinkMain : public Ui_frmKorvalinkMain
{
};
} // namespace Ui
