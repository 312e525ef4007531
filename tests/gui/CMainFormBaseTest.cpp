/*
 * Compares the finished main window with the fixed values its form must give it: object names and
 * classes, the order of actions, menus and pages, shortcuts, starting texts and web view settings.
 * It then switches views through the window's stack and loads a translation to see which texts
 * change. One window serves all tests and QtTest runs them in the order of declaration, so the
 * checks of starting values depend on standing before the tests that switch views or language.
 * Tests that alter buttons, web pages or texts put them back for those that follow.
 */
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QToolBar>
#include <QTreeWidget>
#include <QWebFrame>
#include <QWebSettings>
#include <QWebView>

#include "../support/CGuiTest.h"
#include "ZQ2DataModules/CThemeIcons.h"
#include "ZQ2DataModules/CVersionModel.h"
#include "gui/CClickableMacStyleSheetProgressBar.h"
#include "gui/CElidedLabel.h"
#include "gui/CElidedLineEdit.h"
#include "gui/CMacStyleSheetProgressBar.h"
#include "gui/CMainFormBase.h"
#include "gui/CMultiToolBox.h"
#include "gui/CTreeViewFiles.h"
#include "gui/GuiResources.h"
#include "gui/Ui_frmKorvalinkMain.h"
#include "gui/WebViewSafety.h"
#include "kernel/CSettings.h"
#include "kernel/CTranslator.h"
#include "kernel/SettingData.h"

// The main window's form: its objects, orders and set-up values, the view
// switching of the window, and its texts after a language change.
class CMainFormBaseTest : public QObject
{
    Q_OBJECT

    CMainFormBase *m_Window = nullptr;
    Ui::frmKorvalinkMain *m_Ui = nullptr;

    // Looks through the whole tree below the window and returns null when no object has both this
    // name and this type.
    template <class T>
    T *child(const char *name) const
    {
        return m_Window->findChild<T *>(QString::fromLatin1(name));
    }

    // Writes a menu as a list of names that can be compared as one string. Separators become "-"
    // and a sub-menu appears under the object name of its menu, not that of its action, so
    // "actnFileShowInFs - menuExtended" reads as an action, a separator and a sub-menu.
    static QStringList entries(const QMenu *menu)
    {
        QStringList names;
        for (const QAction *action : menu->actions())
            names.append(action->isSeparator() ? QStringLiteral("-")
                                               : action->menu() ? action->menu()->objectName() : action->objectName());
        return names;
    }

    // The image's picture: the theme's where it has one, else the image.
    static bool sameImage(const QIcon &icon, QIcon::Mode mode, QIcon::State state, const QString &path)
    {
        const QSize size(24, 24);
        const QIcon themed = Icons::CThemeIcons::iconOfImage(path);
        const QIcon expected = themed.isNull() ? QIcon(path) : themed;
        // The tested icon is drawn in the given mode and state, the expected one in its normal
        // state. An image set for the wrong state therefore shows as a difference.
        return icon.pixmap(size, mode, state).toImage() == expected.pixmap(size).toImage();
    }

private slots:
    void initTestCase()
    {
        // The resources come first, since the form takes its images from ":/" paths while the
        // window is being built.
        initGuiResources();
        m_Window = new CMainFormBase;
        m_Ui = m_Window->getUi();
    }

    void cleanupTestCase() { delete m_Window; }

    void objectName()
    {
        QCOMPARE(m_Window->objectName(), QStringLiteral("frmKorvalinkMain"));
        // A second window that already has a name shows that setupUi leaves an existing name
        // alone. The window made in initTestCase shows the other case, where the form's name is
        // given.
        QMainWindow named;
        named.setObjectName(QStringLiteral("otherWindow"));
        Ui::frmKorvalinkMain form;
        form.setupUi(&named);
        QCOMPARE(named.objectName(), QStringLiteral("otherWindow"));
    }

    void windowProperties()
    {
        QCOMPARE(m_Window->minimumSize(), QSize(600, 450));
        QCOMPARE(m_Window->iconSize(), QSize(24, 24));
        QCOMPARE(m_Window->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
        QCOMPARE(m_Window->contextMenuPolicy(), Qt::CustomContextMenu);
        QVERIFY(m_Window->acceptDrops());
        // The comparison is exact: Qt's default also allows tabbed docks, and that option must be
        // off here.
        QCOMPARE(m_Window->dockOptions(), QMainWindow::AnimatedDocks);
        QVERIFY(sameImage(m_Window->windowIcon(), QIcon::Normal, QIcon::Off,
                          QStringLiteral(":/images/icons/images/logo/korvalink_icon.png")));
    }

    void everyObjectWithItsClass()
    {
        const auto &table = Ui_frmKorvalinkMain::objectClasses();
        // The lower bound keeps the loop from passing on an empty or shortened table.
        QVERIFY(table.size() > 300);
        for (const auto &entry : table) {
            const QObject *object = m_Window->findChild<QObject *>(entry.first);
            QVERIFY2(object, qPrintable(entry.first));
            // inherits also accepts derived classes, so an object may be of a more special class
            // than the table names, but not of a more general one.
            QVERIFY2(object->inherits(entry.second.toLatin1().constData()), qPrintable(entry.first));
        }
    }

    void actionsInOrder()
    {
        // Only the window's direct children count, in the order they were created. Actions that
        // belong to menus or tool bars, such as those Qt makes for sub-menus, are left out, and
        // the prefix test drops other helper actions of the window.
        const QList<QAction *> actions = m_Window->findChildren<QAction *>(QString(), Qt::FindDirectChildrenOnly);
        QStringList named;
        for (const QAction *action : actions)
            if (action->objectName().startsWith(QLatin1String("actn")))
                named.append(action->objectName());
        QCOMPARE(named.size(), 86);
        QCOMPARE(named, Ui_frmKorvalinkMain::actionNames());
        QCOMPARE(named.first(), QStringLiteral("actnSpaceInviteMember"));
        QCOMPARE(named.last(), QStringLiteral("actnShowNotifications"));
        // The name is spelt with a double n, and the Space menu is checked for the same spelling.
        // Object names are looked up as text, so changing it in one place breaks the others.
        QVERIFY(named.contains(QStringLiteral("actnSpaceScann")));
    }

    void shortcuts_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("keys");
        QTest::newRow("spaces") << "actnShowSpaces" << "Ctrl+1";
        QTest::newRow("members") << "actnShowMembers" << "Ctrl+2";
        QTest::newRow("messages") << "actnShowMessages" << "Ctrl+3";
        QTest::newRow("details") << "actnShowSideBar" << "Ctrl+I";
        QTest::newRow("invite") << "actnSpaceInviteMember" << "Ctrl+Shift+I";
        QTest::newRow("own devices") << "actnSpaceInviteAllOwnDevices" << "Ctrl+Shift+O";
        QTest::newRow("invitations") << "actnShowInvitationList" << "Ctrl+Shift+L";
        QTest::newRow("remote changes") << "actnExtrasSyncNow" << "Ctrl+Shift+S";
        QTest::newRow("open") << "actnFileOpen" << "Ctrl+O";
        QTest::newRow("rename") << "actnFileRename" << "F2";
        QTest::newRow("copy") << "actnFileCopy" << "Ctrl+C";
        QTest::newRow("paste") << "actnFilePaste" << "Ctrl+V";
        QTest::newRow("delete") << "actnFileDelete" << "Del";
        QTest::newRow("delete on server") << "actnFileDeleteFinally" << "Ctrl+Shift+Del";
        QTest::newRow("close") << "actnCloseWindow" << "Ctrl+W";
        // Given by the window, not the form.
        QTest::newRow("quit") << "actnQuit" << "Ctrl+Q";
    }

    void shortcuts()
    {
        QFETCH(QString, action);
        QFETCH(QString, keys);
        const QAction *found = m_Window->findChild<QAction *>(action);
        QVERIFY(found);
        QCOMPARE(found->shortcut(), QKeySequence(keys));
        // Only the messages shortcut is valid in the whole application, so it also works while
        // another of its windows is active. All other rows need the main window to be the active
        // one.
        QCOMPARE(found->shortcutContext(),
                 action == QLatin1String("actnShowMessages") ? Qt::ApplicationShortcut : Qt::WindowShortcut);
    }

    void actionFlagsAndIcons()
    {
        // On macOS the role decides which entries move from their menu to the application menu,
        // and it must be set explicitly, because otherwise Qt guesses it from the entry's text.
        QCOMPARE(m_Ui->actnShowPreferences->menuRole(), QAction::PreferencesRole);
        QCOMPARE(m_Ui->actnQuit->menuRole(), QAction::QuitRole);
        QCOMPARE(m_Ui->actnHelpAbout->menuRole(), QAction::AboutRole);
        QCOMPARE(m_Ui->actnQuit_and_Logout->menuRole(), QAction::ApplicationSpecificRole);
        QVERIFY(!m_Ui->actnSpaceSync->isCheckable());
        QVERIFY(m_Ui->actnShowSideBar->isCheckable());
        QVERIFY(!m_Ui->actnMessageSearchAll->isChecked());
        // One checkable action carries two images: the "back" one while it is checked and the
        // plain one while it is not. Both states are checked so that a swap cannot pass.
        QVERIFY(sameImage(m_Ui->actnShowSideBar->icon(), QIcon::Normal, QIcon::On,
                          QStringLiteral(":/toolbar/icons/buttons/toolbar/details_back.png")));
        QVERIFY(sameImage(m_Ui->actnShowSideBar->icon(), QIcon::Normal, QIcon::Off,
                          QStringLiteral(":/toolbar/icons/buttons/toolbar/details.png")));
        QVERIFY(sameImage(m_Ui->actnFileCopy->icon(), QIcon::Normal, QIcon::Off,
                          QStringLiteral(":/files/icons/files/korvalink/copy_default.png")));
        QVERIFY(m_Ui->actnQuit->icon().isNull());
    }

    void menusAndToolBar()
    {
        QStringList menus;
        for (const QAction *action : m_Ui->mBar->actions())
            menus.append(action->menu()->objectName());
        // The order counts, as it is the order shown in the menu bar. Each entry must have a menu,
        // since the loop above reads its name without a test for null.
        QCOMPARE(menus, QStringList({ "menuFile", "menuEdit", "menuSpace", "menuExtras", "menuView", "menuHelp" }));
        QCOMPARE(m_Window->menuBar(), m_Ui->mBar);
        QCOMPARE(entries(m_Ui->menuFile).join(' '),
                 QStringLiteral("actnSpaceCreate - actnFileCreateFolder actnFileDownload actnFileOpen actnFileOpenWith "
                                "actnFileRename actnFileShowInFs - menuExtended - menuVersions actnFileResolveConflict - "
                                "actnCloseWindow actnQuit_and_Logout actnQuit"));
        QCOMPARE(entries(m_Ui->menuExtended).join(' '), QStringLiteral("actnFilePurge actnFileUnpurge"));
        QCOMPARE(entries(m_Ui->menuVersions).join(' '),
                 QStringLiteral("actnVersionDownload actnVersionOpen actnVersionOpenWith actnVersionDelete "
                                "actnVersionUnpublish actnVersionMakeCurrent"));
        QCOMPARE(entries(m_Ui->menuEdit).join(' '),
                 QStringLiteral("actnFileCopy actnFilePaste actnFileDelete actnFileDeleteFinally - actnFileEmptyTrash "
                                "actnFileRecoverFromTrash - actnFileAddComment actnVersionPublish"));
        // The list ends in "-" because the menu's last entry is a separator. It belongs to the
        // expected result.
        QCOMPARE(entries(m_Ui->menuSpace).join(' '),
                 QStringLiteral("actnSpaceRecover actnSpaceArchive actnSpaceDelete - actnSpaceInviteMember "
                                "actnSpaceInviteAllOwnDevices - actnSpaceSync - actnSpaceScann - "
                                "actnSpaceDownloadCurrentVersions actnSpaceDownloadAllVersions - "
                                "actnSpaceRefreshSpacePath - actnSpaceSendEMail -"));
        QCOMPARE(entries(m_Ui->menuExtras).join(' '),
                 QStringLiteral("actnExtrasSyncNow actnExtrasSyncAllSpace actnShowNotifications actnShowPreferences"));
        QCOMPARE(entries(m_Ui->menuView).join(' '),
                 QStringLiteral("actnShowSpaces actnShowMembers actnShowMessages - actnShowInvitationList - "
                                "actnShowSideBar"));
        QCOMPARE(entries(m_Ui->menuHelp).join(' '),
                 QStringLiteral("actnHelpShowForum actnHelpTutorials actnHelpFAQ - actnHelpSendLogfiles "
                                "actnHelpVisselSupport - actnHelpCheckForUpdates - actnHelpAbout"));
        QCOMPARE(m_Ui->menuFile->title(), QStringLiteral("File"));
        QStringList tools;
        for (const QAction *action : m_Ui->tlBarMitglieder->actions())
            tools.append(action->objectName());
        QCOMPARE(tools, QStringList({ "actnSpaceCreate", "actnSpaceInviteMember", "actnShowInvitationList",
                                      "actnShowSideBar" }));
        QCOMPARE(m_Window->toolBarArea(m_Ui->tlBarMitglieder), Qt::TopToolBarArea);
        QVERIFY(!m_Ui->tlBarMitglieder->isMovable());
        QCOMPARE(m_Ui->tlBarMitglieder->windowTitle(), QStringLiteral("toolBar"));
    }

    void pagesAndTabs()
    {
        QCOMPARE(m_Ui->stkwWidgetTopViews->count(), 7);
        const QStringList topPages = { "mainViews", "invitationProgress", "noInvitations", "SpaceLimitReached",
                                       "infoView", "recoverView", "widgetNoDiskFreeSpace" };
        // Pages are compared index by index, because code that switches a stack by number would
        // show another page if one were inserted or moved.
        for (int index = 0; index < topPages.size(); ++index)
            QCOMPARE(m_Ui->stkwWidgetTopViews->widget(index)->objectName(), topPages.at(index));
        const QStringList inspectorPages = { "WidgetInspector", "MembersPage", "widgetMessages", "pageInvitation" };
        QCOMPARE(m_Ui->stkwInspector->count(), 4);
        for (int index = 0; index < inspectorPages.size(); ++index)
            QCOMPARE(m_Ui->stkwInspector->widget(index)->objectName(), inspectorPages.at(index));
        const QStringList tabs = { "WidgetMainWindowSpaces", "WidgetMainWindowUser", "WidgetMainWindowHistory" };
        QCOMPARE(m_Ui->stkwWidgetMainWindow->count(), 3);
        for (int index = 0; index < tabs.size(); ++index)
            QCOMPARE(m_Ui->stkwWidgetMainWindow->widget(index)->objectName(), tabs.at(index));
        // These are the indexes the form starts with. They hold here because
        // viewStackShowsPagesByName, which moves three of these stacks, is declared further down.
        QCOMPARE(m_Ui->stkwWidgetTopViews->currentIndex(), 0);
        QCOMPARE(m_Ui->stkwInspector->currentIndex(), 0);
        QCOMPARE(m_Ui->stkwWidgetMainWindow->currentIndex(), 0);
        QCOMPARE(m_Ui->stkwDevices->currentIndex(), 0);
        QCOMPARE(m_Ui->stkwDevices->currentWidget()->objectName(), QStringLiteral("pageDevices"));
        QCOMPARE(m_Ui->tlbxViews->count(), 3);
        // The sections of the tool box are found by widget, so this ties each one to its position
        // as well as to its presence.
        QCOMPARE(m_Ui->tlbxViews->indexOf(m_Ui->wdgtSpaceInfoView), 0);
        QCOMPARE(m_Ui->tlbxViews->indexOf(m_Ui->wdgtMembersView), 1);
        QCOMPARE(m_Ui->tlbxViews->indexOf(m_Ui->wdgtVersionCommentsView), 2);
    }

    void focusChain()
    {
        const QStringList chain = Ui_frmKorvalinkMain::focusChain();
        QCOMPARE(chain.size(), 33);
        // Walk the window's chain from its first entry: the named widgets
        // come in the listed order (their children may come between).
        QWidget *widget = child<QWidget>("stkwWidgetMainWindow");
        int next = 0;
        // The focus chain is a ring, so a name that is missing would keep the walk going for ever
        // without the step limit. next is the index of the name being looked for; it reaches 33
        // only when each name has been met after the one before it.
        for (int step = 0; step < 5000 && next < chain.size(); ++step) {
            if (widget->objectName() == chain.at(next))
                ++next;
            widget = widget->nextInFocusChain();
        }
        QCOMPARE(next, chain.size());
    }

    void inspectorBeforeAnySelection()
    {
        QCOMPARE(m_Ui->lblStatusInfo->text(), QStringLiteral("OK"));
        // Two labels start with the sample texts of the form, while the nine labels in the loop
        // start empty.
        QCOMPARE(m_Ui->lblSizeInfo->text(), QStringLiteral("123.7 MB"));
        for (const CElidedLabel *label : { m_Ui->lblOwnerInfo, m_Ui->lblPathInfo, m_Ui->lblFilesInfo,
                                           m_Ui->lblTrashedFilesInfo, m_Ui->lblIdInfo, m_Ui->lblTypInfo,
                                           m_Ui->lblServerUrlInfo, m_Ui->lblSpaceCreationInfo,
                                           m_Ui->lblLastJoinInfo }) {
            QVERIFY2(label->text().isEmpty(), qPrintable(label->objectName()));
            // Plain text keeps names, paths and addresses from being read as markup: a "<b>" in a
            // path is shown as typed. Qt's default would guess the format from the content.
            QCOMPARE(label->textFormat(), Qt::PlainText);
        }
        // The casts give the braced list one element type; the bars are of different classes
        // derived from QProgressBar, and the list could not be deduced from them.
        for (const QProgressBar *bar : { static_cast<QProgressBar *>(m_Ui->prgBarSpaceLimit),
                                         static_cast<QProgressBar *>(m_Ui->prgBarTrafficLimit),
                                         static_cast<QProgressBar *>(m_Ui->prgBarZQPSSpaceLimit),
                                         static_cast<QProgressBar *>(m_Ui->prgBarSpaceLimit2),
                                         static_cast<QProgressBar *>(m_Ui->prgBarTrafficLimit2) })
            QCOMPARE(bar->value(), 0);
        QCOMPARE(m_Ui->lblSpaceName->textFormat(), Qt::PlainText);
    }

    void viewsAndLists()
    {
        QCOMPARE(m_Ui->treeViewVersions->columnCount(), 9);
        const QTreeWidgetItem *header = m_Ui->treeViewVersions->headerItem();
        QCOMPARE(header->text(0), QStringLiteral("Version"));
        // The last two columns are headed by an icon instead of text, so their meaning is given
        // only by the tool tip, such as "Published" for column 8.
        QVERIFY(header->text(7).isEmpty() && header->text(8).isEmpty());
        QVERIFY(!header->icon(7).isNull() && !header->icon(8).isNull());
        QCOMPARE(header->toolTip(8), QStringLiteral("Published"));
        QCOMPARE(m_Ui->trViewSpaceUsers->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QCOMPARE(m_Ui->trViewSpaceUsers->columnCount(), 2);
        QCOMPARE(m_Ui->tblViewInvitationList->columnCount(), 2);
        QCOMPARE(m_Ui->tblViewInvitationList->rowCount(), 0);
        QVERIFY(m_Ui->tblViewInvitationList->horizontalHeader()->isHidden());
        QVERIFY(m_Ui->tblViewInvitationList->verticalHeader()->isHidden());
        QCOMPARE(m_Ui->cbPermissions->count(), 2);
        QCOMPARE(m_Ui->cbPermissions->itemText(0), QStringLiteral("Superuser"));
        QCOMPARE(m_Ui->cbPermissions->itemText(1), QStringLiteral("Administrator"));
        for (const CElidedLineEdit *field : { m_Ui->lnEditName, m_Ui->lnEditEmail, m_Ui->lnEditTele, m_Ui->lnEditMobile })
            QVERIFY(field->isReadOnly());
        QCOMPARE(m_Ui->tblViewHistory->selectionBehavior(), QAbstractItemView::SelectRows);
        QVERIFY(m_Ui->tblViewHistory->verticalHeader()->isHidden());
        QCOMPARE(static_cast<QListWidget *>(child<QListWidget>("listWidgetAddressBook"))->selectionMode(),
                 QAbstractItemView::NoSelection);
        QCOMPARE(m_Ui->treeViewFiles->dragDropMode(), QAbstractItemView::DragDrop);
        QCOMPARE(m_Ui->treeViewFiles->selectionMode(), QAbstractItemView::ExtendedSelection);
        QCOMPARE(m_Ui->lblUserProfileSpaceName->textFormat(), Qt::PlainText);
    }

    void bottomBarAndHintPages()
    {
        for (const QPushButton *button :
             { m_Ui->pubnStatusBarSpaces, m_Ui->pubnStatusBarAddressBook, m_Ui->pubnStatusBarHistory }) {
            QVERIFY(button->isCheckable());
            // The buttons are not exclusive by themselves: checking the second below leaves the
            // first checked. Keeping just one of them down is thus left to code outside the
            // buttons.
            QVERIFY(!button->autoExclusive());
        }
        m_Ui->pubnStatusBarSpaces->setChecked(true);
        m_Ui->pubnStatusBarAddressBook->setChecked(true);
        QVERIFY(m_Ui->pubnStatusBarSpaces->isChecked());
        // Both buttons are released again, as later tests use the same window.
        m_Ui->pubnStatusBarSpaces->setChecked(false);
        m_Ui->pubnStatusBarAddressBook->setChecked(false);
        QCOMPARE(m_Ui->prgBarUpload->text(), QStringLiteral("24/100"));
        QCOMPARE(m_Ui->prgBarDownload->text(), QStringLiteral("50/100"));
        QCOMPARE(m_Ui->stkwWidgetTopViews->currentWidget(), m_Ui->mainViews);
        // Colours from a style sheet reach the palette only when a widget is polished, which
        // otherwise happens when it is first shown. The window is not shown here, so without this
        // call the palette could still hold the default colour.
        m_Ui->lblNoDiskFreeSpacetFree->ensurePolished();
        m_Ui->lblNoDiskFreeSpaceFreeInfo->ensurePolished();
        QCOMPARE(m_Ui->lblNoDiskFreeSpacetFree->palette().color(QPalette::WindowText), QColor(Qt::red));
        QCOMPARE(m_Ui->lblNoDiskFreeSpaceFreeInfo->palette().color(QPalette::WindowText), QColor(Qt::red));
        // The third label guards against a rule that colours the whole page red instead of the two
        // labels meant.
        QVERIFY(m_Ui->lblNoDiskFreeSpaceUsed->palette().color(QPalette::WindowText) != QColor(Qt::red));
    }

    void webViewsAreBlankAndSafe()
    {
        for (QWebView *view : { m_Ui->webViewMain, m_Ui->webViewInformation }) {
            QCOMPARE(view->url(), QUrl(QStringLiteral("about:blank")));
            const QWebSettings *settings = view->settings();
            QVERIFY(!settings->testAttribute(QWebSettings::JavascriptEnabled));
            QVERIFY(!settings->testAttribute(QWebSettings::PluginsEnabled));
            QVERIFY(!settings->testAttribute(QWebSettings::JavaEnabled));
            QVERIFY(!settings->testAttribute(QWebSettings::LocalContentCanAccessFileUrls));
            QVERIFY(!settings->testAttribute(QWebSettings::LocalContentCanAccessRemoteUrls));
            // With all links delegated, a click is reported by a signal and the view does not
            // follow the link by itself.
            QCOMPARE(view->page()->linkDelegationPolicy(), QWebPage::DelegateAllLinks);
            // A script in a page loaded meanwhile does not run.
            view->setHtml(QStringLiteral("<p id='p'>before</p><script>document.getElementById('p').innerHTML='after'"
                                         "</script>"));
            // Loading may finish later, so the test waits for the text to arrive. Only then does
            // the next check mean something: on a page still empty, "after" would be missing in
            // any case.
            QTRY_VERIFY(view->page()->mainFrame()->toPlainText().contains(QLatin1String("before")));
            QVERIFY(!view->page()->mainFrame()->toPlainText().contains(QLatin1String("after")));
            view->setUrl(QUrl(QStringLiteral("about:blank")));
        }
    }

    void openableLinks_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("openable");
        QTest::newRow("https") << "https://example.org/offer" << true;
        QTest::newRow("http") << "http://example.org/" << true;
        QTest::newRow("file") << "file:///etc/passwd" << false;
        QTest::newRow("script") << "javascript:alert(1)" << false;
        QTest::newRow("ftp") << "ftp://example.org/x" << false;
        // The scheme alone is not enough: "http:relative" parses as http but has no host, so it
        // must be refused.
        QTest::newRow("no host") << "http:relative" << false;
    }

    void openableLinks()
    {
        QFETCH(QString, url);
        QFETCH(bool, openable);
        QCOMPARE(WebViewSafety::isOpenableLink(QUrl(url)), openable);
    }

    // The rows build on each other and must keep their order. Views 3, 8 and 10 change the top
    // page but not the tab, so "information" still expects tab 2 from "activity" before it. "low
    // disk space" likewise keeps the inspector page that "invitation list" set. Run alone or
    // moved, such a row would find other values.
    void viewStackShowsPagesByName_data()
    {
        QTest::addColumn<int>("view");
        QTest::addColumn<QString>("topPage");
        QTest::addColumn<int>("tab");
        QTest::addColumn<QString>("inspectorPage");
        QTest::newRow("empty stack") << -2 << "mainViews" << 0 << "WidgetInspector";
        QTest::newRow("members") << 1 << "mainViews" << 1 << "MembersPage";
        QTest::newRow("activity") << 2 << "mainViews" << 2 << "widgetMessages";
        QTest::newRow("information") << 3 << "infoView" << 2 << "widgetMessages";
        QTest::newRow("invitation list") << 8 << "recoverView" << 2 << "pageInvitation";
        QTest::newRow("low disk space") << 10 << "widgetNoDiskFreeSpace" << 2 << "pageInvitation";
        QTest::newRow("spaces") << 0 << "mainViews" << 0 << "WidgetInspector";
    }

    void viewStackShowsPagesByName()
    {
        QFETCH(int, view);
        QFETCH(QString, topPage);
        QFETCH(int, tab);
        QFETCH(QString, inspectorPage);
        m_Window->clearViewStack();
        // The value -2 pushes nothing and leaves the stack empty, which must show the same pages
        // as Spaces. Being the first row, it finds the window in its starting state.
        if (view != -2)
            m_Window->pushView(view);
        m_Window->updateCurrentView();
        QCOMPARE(m_Ui->stkwWidgetTopViews->currentWidget()->objectName(), topPage);
        QCOMPARE(m_Ui->stkwWidgetMainWindow->currentIndex(), tab);
        QCOMPARE(m_Ui->stkwInspector->currentWidget()->objectName(), inspectorPage);
    }

    void textsFollowTheLanguage()
    {
        // Title and replacement word are set before the translator is installed: the title to see
        // that a language change leaves it alone, the word because the expected tool tip contains
        // "Raum".
        m_Window->setWindowTitle(QStringLiteral("Korvalink 3 - alice"));
        sSettings()->setSetting(SettingID::SpaceReplacement, QStringLiteral("Raum"));
        CTranslator translator;
        // The directory is a macro given by the build. It must be a string literal, since it is
        // joined with the file name at compile time.
        QVERIFY(translator.load(QStringLiteral(TRANSLATIONS_DIR "/mainform_de.qm")));
        QCoreApplication::installTranslator(&translator);
        // Installing a translator reaches the widgets through posted events, so the texts change
        // only after the events have been processed. The same holds for its removal below.
        QCoreApplication::processEvents();
        QCOMPARE(m_Ui->actnSpaceInviteMember->text(), QStringLiteral("Mitglieder einladen..."));
        QCOMPARE(m_Ui->actnSpaceInviteMember->toolTip(), QStringLiteral("Mitglieder in einen Raum einladen"));
        QCOMPARE(m_Ui->menuFile->title(), QStringLiteral("Datei"));
        QCOMPARE(m_Ui->stkwWidgetMainWindow->tabToolTip(2), QString::fromUtf8("Aktivitäten und Verlauf zeigen"));
        QCOMPARE(m_Ui->treeViewVersions->headerItem()->text(0), QStringLiteral("Fassung"));
        // Without a translation the source text stays.
        QCOMPARE(m_Ui->menuEdit->title(), QStringLiteral("Edit"));
        // What the window's code set stays until the code sets it again.
        QCOMPARE(m_Window->windowTitle(), QStringLiteral("Korvalink 3 - alice"));
        // The translator is a local object and is taken out before it goes. The title "File" then
        // shows that the change works in both directions and that the window is back in its source
        // language.
        QCoreApplication::removeTranslator(&translator);
        QCoreApplication::processEvents();
        QCOMPARE(m_Ui->menuFile->title(), QStringLiteral("File"));
    }
};

ZQ_GUI_TEST_MAIN(CMainFormBaseTest)
#include "CMainFormBaseTest.moc"
