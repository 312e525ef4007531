// The main window's search lines, filter menus and clear buttons of the three
// views, and the activity table's connections to the history controller.
#include <QApplication>
#include <QCursor>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QThread>
#include <QToolButton>

#include "ZQ2DataModules/CAddressBookModel.h"
#include "ZQ2DataModules/CAppIcons.h"
#include "ZQ2DataModules/CFileModelController.h"
#include "ZQ2DataModules/CFileModelItemBase.h"
#include "ZQ2DataModules/CFileSortProxy.h"
#include "ZQ2DataModules/CHistoryModelController.h"
#include "app/GuiGlobal.h"
#include "gui/CClickableLabel.h"
#include "gui/CClickableMacStyleSheetProgressBar.h"
#include "gui/CContextMenu.h"
#include "gui/CMainFormBase.h"
#include "gui/CModalSeam.h"
#include "gui/Ui_frmKorvalinkMain.h"
#include "threading/logging/CLogStream.h"

namespace {

// Flags of a view's filter indicator.
const int MenuFilterFlag = 1;
// Each flag has its own bit, so the search text and the menu choice can be switched on and off
// independently of each other.
const int SearchTextFlag = 2;

// Icons of the icon provider.
const int IconSearchDefault = 201;
// Used for the Spaces and history buttons, which open a filter menu, and again when either is
// reset; the members button has no menu and gets the plain icon 201.
const int IconSearchDefaultMenu = 202;
const int IconColumn = 306;
const int IconUserEvents = 247;
const int IconUpDownloads = 305;

// The connect call is evaluated as this function's argument, so the connection is made whatever
// ZQ_ASSERT expands to.
void assertFiltersConnected(bool connect_result)
{
    ZQ_ASSERT(connect_result);
}

// The application object lives in the GUI thread, so its thread is the reference; qApp is tested
// first because thread() must not be called on null.
void assertGuiThread()
{
    ZQ_ASSERT(qApp && qApp->thread() == QThread::currentThread());
}

} // namespace

// Must run only once: the connections are not Qt::UniqueConnection, so a second run would make
// every slot fire twice per signal.
void CMainFormBase::connectFilters()
{
    const QList<QLineEdit *> searchLines = { m_Ui->lnEditSearchFieldSpaces, m_Ui->lnEditSearchFieldUser,
                                             m_Ui->lnEditSearchFieldHistory };
    // textChanged is also emitted when code changes the text, unlike textEdited; the clear slots
    // rely on this to reach onMainFilterChanged through clear().
    for (QLineEdit *line : searchLines)
        assertFiltersConnected(connect(line, &QLineEdit::textChanged, this, &CMainFormBase::onMainFilterChanged));
    const QList<QPair<QToolButton *, void (CMainFormBase::*)()>> filterButtons = {
        { m_Ui->tBtnSearchFieldSpaces, &CMainFormBase::onSpacesFilterButtonClicked },
        { m_Ui->tBtnSearchFieldUser, &CMainFormBase::onUserFilterButtonClicked },
        { m_Ui->tBtnSearchFieldHistory, &CMainFormBase::onHistoryFilterButtonClicked },
    };
    for (const auto &button : filterButtons) {
        // The signal carries a position that the slots do not take; Qt drops surplus arguments,
        // and the menus open at the cursor instead.
        assertFiltersConnected(connect(button.first, &QWidget::customContextMenuRequested, this, button.second));
        assertFiltersConnected(connect(button.first, &QToolButton::pressed, this, button.second));
    }
    // The order matters: the loop below uses the view ID as the index, so entry 0 must be Spaces,
    // 1 members and 2 history.
    const QList<QPair<QToolButton *, void (CMainFormBase::*)()>> clearButtons = {
        { m_Ui->tBtnClearSearchSpaces, &CMainFormBase::onClearSearchSpacesClicked },
        { m_Ui->tBtnClearSearchUser, &CMainFormBase::onClearSearchUserClicked },
        { m_Ui->tBtnClearSearchHistory, &CMainFormBase::onClearSearchHistoryClicked },
    };
    for (int viewID = MV_Spaces; viewID <= MV_Messages; ++viewID) {
        QToolButton *clear = clearButtons.at(viewID).first;
        assertFiltersConnected(connect(clear, &QToolButton::clicked, this, clearButtons.at(viewID).second));
        // The manager decides when its clear button is visible. The button is hidden by hand
        // below, since no signal has been emitted yet to set its first state.
        assertFiltersConnected(connect(&filterWidgetsManager(viewID), &CColoredFilterWidgetsManager::filterActive, clear,
                                &QWidget::setVisible));
        clear->hide();
    }
    m_Ui->tBtnSearchFieldSpaces->setIcon(sAppIcons()->getIcon(IconSearchDefaultMenu));
    m_Ui->tBtnSearchFieldUser->setIcon(sAppIcons()->getIcon(IconSearchDefault));
    m_Ui->tBtnSearchFieldHistory->setIcon(sAppIcons()->getIcon(IconSearchDefaultMenu));

    QTableView *table = m_Ui->tblViewHistory;
    // Comes before the selection model is used below: setting a model on a table view gives it a
    // new selection model, and a connection made earlier would stay with the old one.
    createHistoryModelController()->setTableView(table);
    // Without this policy the header would not emit customContextMenuRequested, which is connected
    // below.
    table->horizontalHeader()->setContextMenuPolicy(Qt::CustomContextMenu);
    table->horizontalHeader()->setSectionsMovable(true);
    assertFiltersConnected(connect(table, &QTableView::doubleClicked, this, &CMainFormBase::onShowHistoryMessageFile));
    assertFiltersConnected(connect(table->horizontalHeader(), &QWidget::customContextMenuRequested, this,
                            &CMainFormBase::onHistoryHeaderViewContextMenuRequested));
    assertFiltersConnected(connect(table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
                            &CMainFormBase::onHistorySelectionChanged));

    // The icons select the transfers in progress (filters 13 and 10), the progress bars the
    // incomplete ones (12 and 9).
    assertFiltersConnected(connect(m_Ui->lblUploadIcon, &CClickableLabel::clicked, this,
                            &CMainFormBase::onShowHistoryUploadInProgress));
    assertFiltersConnected(connect(m_Ui->lblDownloadIcon, &CClickableLabel::clicked, this,
                            &CMainFormBase::onShowHistoryDownloadInProgress));
    assertFiltersConnected(connect(m_Ui->prgBarUpload, &CClickableMacStyleSheetProgressBar::clicked, this,
                            &CMainFormBase::onShowHistoryUploadIncomplete));
    assertFiltersConnected(connect(m_Ui->prgBarDownload, &CClickableMacStyleSheetProgressBar::clicked, this,
                            &CMainFormBase::onShowHistoryDownloadIncomplete));
}

// All three search lines share this slot. It does not ask which line changed but reads the line of
// the view on top, so the stack decides which filter is set.
void CMainFormBase::onMainFilterChanged()
{
    QString text;
    int viewID = currentViewID();
    switch (viewID) {
    case -1:
    case MV_Spaces:
        // An empty stack (-1) counts as the Spaces view; the ID is normalised because it selects
        // the manager after the switch.
        viewID = MV_Spaces;
        text = m_Ui->lnEditSearchFieldSpaces->text();
        sFileModelController()->setFilterText(text);
        break;
    case MV_Members:
        text = m_Ui->lnEditSearchFieldUser->text();
        m_Ui->listWidgetAddressBook->setFilterText(text);
        break;
    case MV_Messages:
        assertGuiThread();
        text = m_Ui->lnEditSearchFieldHistory->text();
        createHistoryModelController()->setSearchText(text);
        break;
    default:
        // A hint page: the views keep their filters.
        return;
    }
    // Only the text bit is reported, so a menu filter keeps its own state. The text is not
    // trimmed: typing a single blank in the members view calls setFilterActive(2, true) on manager
    // 1, and deleting it passes false.
    filterWidgetsManager(viewID).setFilterActive(SearchTextFlag, !text.isEmpty());
}

void CMainFormBase::onSpacesFilterButtonClicked()
{
    // The menu lives only for this call; addActions does not take ownership, so the form's actions
    // outlive it.
    QMenu menu;
    menu.addActions({ m_Ui->actnTreeFilterAll, m_Ui->actnTreeFilterExplicit, m_Ui->actnTreeFilterUpload,
                      m_Ui->actnTreeFilterConflicts, m_Ui->actnTreeFilterPublish, m_Ui->actnTreeFilterDelayed,
                      m_Ui->actnTreeFilterComment, m_Ui->actnTreeFilterMissing });
    QAction *chosen = CModalSeam::execMenu(menu, QCursor::pos());
    // Unchecked before the choice is examined, because setChecked emits toggled only on a real
    // change: if the button was already on, the setChecked(true) of the delayed branch would
    // otherwise do nothing.
    m_Ui->pubnStatusBarDelayedFiles->setChecked(false);
    // Actions are compared by pointer. When none matches, as with a null result, the icon and the
    // filter type stay as they are.
    if (chosen == m_Ui->actnTreeFilterAll) {
        setTreeFilter(IconSearchDefaultMenu, CFileModelItemBase::FT_All);
    } else if (chosen == m_Ui->actnTreeFilterExplicit) {
        setTreeFilter(204, CFileModelItemBase::FT_Explicit);
    } else if (chosen == m_Ui->actnTreeFilterUpload) {
        setTreeFilter(216, CFileModelItemBase::FT_Upload);
    } else if (chosen == m_Ui->actnTreeFilterConflicts) {
        setTreeFilter(213, CFileModelItemBase::FT_Conflicts);
    } else if (chosen == m_Ui->actnTreeFilterPublish) {
        setTreeFilter(215, CFileModelItemBase::FT_Published);
    } else if (chosen == m_Ui->actnTreeFilterDelayed) {
        setTreeFilter(214, CFileModelItemBase::FT_Delayed);
        // Checking the button again shows the Spaces view with the same filter.
        m_Ui->pubnStatusBarDelayedFiles->setChecked(true);
    } else if (chosen == m_Ui->actnTreeFilterComment) {
        setTreeFilter(212, CFileModelItemBase::FT_Comments);
    } else if (chosen == m_Ui->actnTreeFilterMissing) {
        setTreeFilter(218, CFileModelItemBase::FT_Missing);
    }
}

// The type travels as an int because the header does not include the FilterType enum. The cast
// back is unchecked, so callers must pass one of the FT_ values.
void CMainFormBase::setTreeFilter(int iconNumber, int filterType)
{
    m_Ui->tBtnSearchFieldSpaces->setIcon(sAppIcons()->getIcon(iconNumber));
    sFileModelController()->onToggleFilterDelayedFiles(static_cast<CFileModelItemBase::FilterType>(filterType));
}

// Does nothing, but gives the members button a slot, so that connectFilters can treat the three
// buttons alike.
void CMainFormBase::onUserFilterButtonClicked()
{
}

void CMainFormBase::onHistoryFilterButtonClicked()
{
    QMenu menu;
    menu.addAction(m_Ui->actnMessageSearchAll);
    // The submenus belong to the menu and are destroyed with it when the function returns.
    QMenu *columns = menu.addMenu(sAppIcons()->getIcon(IconColumn), tr("Column"));
    columns->addActions({ m_Ui->actnMessageSearchMsgTxt, m_Ui->actnMessageSearchSpace, m_Ui->actnMessageSearchUser });
    QMenu *userEvents = menu.addMenu(sAppIcons()->getIcon(IconUserEvents), tr("User Events"));
    userEvents->addActions({ m_Ui->actnMessageSearchUserInvited, m_Ui->actnMessageSearchUserJoined,
                             m_Ui->actnMessageSearchUserLeft, m_Ui->actnMessageSearchUserKicked });
    QMenu *transfers = menu.addMenu(sAppIcons()->getIcon(IconUpDownloads), tr("Up/Downloads"));
    transfers->addActions({ m_Ui->actnMessageSearchUploadAll, m_Ui->actnMessageSearchUploadIncomplete,
                            m_Ui->actnMessageSearchUploadInProgress, m_Ui->actnMessageSearchDownloadAll,
                            m_Ui->actnMessageSearchDownloadIncomplete, m_Ui->actnMessageSearchDownloadInProgress });
    menu.addActions({ m_Ui->actnMessageSearchError, m_Ui->actnMessageSearchTrash });
    // The chosen action runs its slot through its own connection.
    CModalSeam::execMenu(menu, QCursor::pos());
}

// Common path of all history filters: the button icon and the controller's filter change together,
// so the icon shows which filter is on. With showMessages the activity view is brought up first; a
// click on the upload bar, for example, gives icon 210 and filter 12 there, even when it starts
// from the Spaces view.
void CMainFormBase::setHistoryFilter(int iconNumber, int filterID, bool showMessages)
{
    assertGuiThread();
    if (showMessages)
        showMessagesView();
    m_Ui->tBtnSearchFieldHistory->setIcon(sAppIcons()->getIcon(iconNumber));
    createHistoryModelController()->setFilter(filterID);
}

// Filters 0 to 2 are the entries of the Column submenu; they pass false and leave the view on top
// unchanged.
void CMainFormBase::onMessageSearchMsgTxt()
{
    setHistoryFilter(193, 0, false);
}

void CMainFormBase::onMessageSearchSpace()
{
    setHistoryFilter(194, 1, false);
}

void CMainFormBase::onMessageSearchUser()
{
    setHistoryFilter(196, 2, false);
}

// Filters 3 to 6 are the user events, also without a change of view.
void CMainFormBase::onMessageSearchUserInvited()
{
    setHistoryFilter(197, 3, false);
}

void CMainFormBase::onMessageSearchUserJoined()
{
    setHistoryFilter(198, 4, false);
}

void CMainFormBase::onMessageSearchUserLeft()
{
    setHistoryFilter(199, 5, false);
}

void CMainFormBase::onMessageSearchUserKicked()
{
    setHistoryFilter(200, 6, false);
}

// Resets the icon and the filter but not the search text, which the controller receives separately
// through setSearchText.
void CMainFormBase::onMessageSearchAll()
{
    setHistoryFilter(IconSearchDefaultMenu, CHistoryModelController::DefaultFilter, false);
}

// The transfer filters 8 to 13 pass true, since several are also reached from the status bar while
// another view may be on top.
void CMainFormBase::onShowHistoryDownloadAll()
{
    setHistoryFilter(206, 8, true);
}

void CMainFormBase::onShowHistoryDownloadIncomplete()
{
    setHistoryFilter(209, 9, true);
}

void CMainFormBase::onShowHistoryDownloadInProgress()
{
    setHistoryFilter(208, 10, true);
}

void CMainFormBase::onShowHistoryUploadAll()
{
    setHistoryFilter(207, 11, true);
}

void CMainFormBase::onShowHistoryUploadIncomplete()
{
    setHistoryFilter(210, 12, true);
}

void CMainFormBase::onShowHistoryUploadInProgress()
{
    setHistoryFilter(211, 13, true);
}

// Filters 14 and 15 leave the view unchanged again.
void CMainFormBase::onMessageSearchError()
{
    setHistoryFilter(192, 14, false);
}

void CMainFormBase::onMessageSearchTrash()
{
    setHistoryFilter(217, 15, false);
}

// Undoes both kinds of filter. Clearing the line emits textChanged, which leads to
// onMainFilterChanged for the text part; an already empty line emits nothing, so the menu part is
// reset explicitly here.
void CMainFormBase::onClearSearchSpacesClicked()
{
    m_Ui->lnEditSearchFieldSpaces->clear();
    m_Ui->tBtnSearchFieldSpaces->setIcon(sAppIcons()->getIcon(IconSearchDefaultMenu));
    filterWidgetsManager(MV_Spaces).setFilterActive(MenuFilterFlag, false);
    // The proxy may be null, in which case there is no filter type to reset.
    if (CFileSortProxy *proxy = sFileModelController()->sortProxy())
        proxy->setFilterType(CFileModelItemBase::FT_All);
}

// With no menu filter in this view, clearing the line is enough: textChanged passes the empty text
// to the address book and switches the text flag off.
void CMainFormBase::onClearSearchUserClicked()
{
    m_Ui->lnEditSearchFieldUser->clear();
}

// The text and the menu filter are separate settings of the controller, so each needs its own
// reset.
void CMainFormBase::onClearSearchHistoryClicked()
{
    m_Ui->lnEditSearchFieldHistory->clear();
    onMessageSearchAll();
}

// A click on a row that is already selected causes no selectionChanged; this slot takes the same
// path to the inspector without needing the index.
void CMainFormBase::onHistoryClicked(QModelIndex index)
{
    Q_UNUSED(index)
    onHistorySelectionChanged();
}

void CMainFormBase::onHistorySelectionChanged()
{
    assertGuiThread();
    // No row is passed on; the controller was given the table in connectFilters.
    createHistoryModelController()->updateInspector();
}

void CMainFormBase::onShowHistoryMessageFile()
{
    createHistoryModelController()->showMessageFile();
}

void CMainFormBase::onHistoryHeaderViewContextMenuRequested()
{
    QTableView *table = m_Ui->tblViewHistory;
    // The model is read from the table at each request, so the menu follows whichever model is set
    // at that moment.
    CContextMenu::showHeaderContextMenu(table->model(), table->horizontalHeader());
}
