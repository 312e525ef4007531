/*
 * Fills the invitation page with the server's invitations or with given Spaces, and shows the
 * stored member profile. fill is the entry: it empties the table, lets fillInvitations or
 * fillSpaces write columns and rows, then sets the current row and fits the height. A change of
 * the current cell leaves as doInvitationSelect, whether the user or this code caused it. setSpace
 * remembers the Space name that onChangeSpaceProfile later hands to the editor. The constructor
 * already uses the main window's widgets, so these must exist first.
 */
#include "gui/CSideWindowInvitationsList.h"

#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>

#include "IniFile/CIniFileSettings.h"
#include "RegServerCom/CInvitation.h"
#include "RegServerCom/CRegServer.h"
#include "app/GuiGlobal.h"
#include "core/CGlobal.h"
#include "core/CSpace.h"
#include "core/CSpaceManager.h"
#include "gui/CElidedLabel.h"
#include "gui/CMainFormBase.h"
#include "gui/PeerText.h"
#include "gui/Ui_frmKorvalinkMain.h"
#include "gui/dialogs/CDialogEditSpaceProfile.h"
#include "kernel/CSettings.h"
#include "threading/logging/CLogStream.h"

namespace {
// The connect call is made as this function's argument, so it runs whatever ZQ_ASSERT does with
// its own.
void assertConnected(bool connect_result)
{
    ZQ_ASSERT(connect_result);
}

// Space names and inviters' names come from peers.
QTableWidgetItem *textItem(const QString &text)
{
    auto *item = new QTableWidgetItem(PeerText::displayForm(text));
    // Only the edit flag is removed; the cell can still be selected. The table takes ownership of
    // the item in setItem.
    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    return item;
}
} // namespace

CSideWindowInvitationsList::CSideWindowInvitationsList()
{
    loadProfile();
    Ui::frmKorvalinkMain *form = ui();
    // Bound to the current cell rather than to clicks, so moving by keyboard and the
    // setCurrentCell calls in fill and selectRow are reported too.
    assertConnected(connect(form->tblViewInvitationList, &QTableWidget::currentCellChanged, this,
                            [this](int row, int column, int, int) { onInvitationClicked(row, column); }));
    assertConnected(connect(form->pshBtnEditProfile, &QPushButton::clicked, this,
                            &CSideWindowInvitationsList::onChangeSpaceProfile));
    form->tblViewInvitationList->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // Names come from peers and the Space list.
    for (QLabel *label : { form->lblNameInfo, form->lblUserProfileEmailInfo, form->lblPhoneInfo, form->lblMobileInfo })
        label->setTextFormat(Qt::PlainText);
    // As plain text, a name that contains markup is shown literally instead of being rendered.
    form->lblInvitationSpaceName->setTextFormat(Qt::PlainText);
    form->lblUserProfileSpaceName->setTextFormat(Qt::PlainText);
}

CSideWindowInvitationsList::~CSideWindowInvitationsList() = default;

Ui::frmKorvalinkMain *CSideWindowInvitationsList::ui() const
{
    return sMainFormBase()->getUi();
}

void CSideWindowInvitationsList::fill(qint32 index, bool invitations, const QList<quint32> &spaceIDs)
{
    Ui::frmKorvalinkMain *form = ui();
    QTableWidget *table = form->tblViewInvitationList;
    // Row i must hold entry i: no sorting while the rows are written.
    table->setSortingEnabled(false);
    // clear drops the items and header labels but keeps the table's size, so the rows are removed
    // separately.
    table->clear();
    table->setRowCount(0);
    table->setEnabled(true);
    form->pshBtnEditProfile->setEnabled(true);
    QString title;
    if (invitations) {
        fillInvitations();
        title = tr("Invitation List");
        form->frameUserProfile->show();
    } else {
        title = fillSpaces(spaceIDs);
        form->frameUserProfile->hide();
    }
    form->lblInvitationHeadline->setText(title);
    // An index outside the rows, such as -1, or 3 with three rows, selects nothing. This must
    // follow the filling, and it emits doInvitationSelect through the table's signal.
    if (index >= 0 && index < table->rowCount())
        table->setCurrentCell(index, 0);
    fixTableHeight();
}

void CSideWindowInvitationsList::fillInvitations()
{
    QTableWidget *table = ui()->tblViewInvitationList;
    // Set before the labels, since labels are applied only to columns that exist.
    table->setColumnCount(2);
    table->setHorizontalHeaderLabels({ tr("Space Name", "SPACEFOLDER"), tr("Invited by") });
    CRegServer *server = sRegServer();
    const int count = server->getInvitationCount();
    // The rows must exist before setItem can place anything in them.
    table->setRowCount(count);
    for (int row = 0; row < count; ++row) {
        // The list may have shrunk since it was counted: an empty entry.
        const QSharedPointer<CInvitation> invitation = server->getInvitation(row);
        table->setItem(row, 0, textItem(invitation ? invitation->getSpaceName() : QString()));
        table->setItem(row, 1, textItem(invitation ? invitation->getUserDisplayName() : QString()));
    }
}

// Returns the headline that fits the phases found. One archived Space and one in another phase
// give "Recover/Restore List"; archived ones alone give "Restore List". An empty list, or one
// whose Spaces have all vanished, gives an empty headline.
QString CSideWindowInvitationsList::fillSpaces(const QList<quint32> &spaceIDs)
{
    QTableWidget *table = ui()->tblViewInvitationList;
    table->setColumnCount(1);
    table->setHorizontalHeaderLabels({ tr("Space Name", "SPACEFOLDER") });
    table->setRowCount(spaceIDs.size());
    bool restorable = false;
    bool recoverable = false;
    for (int row = 0; row < spaceIDs.size(); ++row) {
        const QSharedPointer<CSpace> space = sSpaceManager()->getSpace(spaceIDs.at(row), 0, __FILE__, __LINE__);
        // A vanished Space keeps its row, empty, so later rows stay on
        // their entries.
        if (!space)
            continue;
        table->setItem(row, 0, textItem(space->getName()));
        if (space->getPhase() == CSpace::P_ARCHIVED)
            restorable = true;
        else
            recoverable = true;
    }
    if (restorable && recoverable)
        return tr("Recover/Restore List");
    if (recoverable)
        return tr("Recover List");
    if (restorable)
        return tr("Restore List");
    return QString();
}

// Takes the first row's height for every row: 4 rows of 30 with a header of 25 give 120 + 25 + 3 =
// 148. An empty table counts no row height, and the result never falls below the minimum size
// hint.
void CSideWindowInvitationsList::fixTableHeight()
{
    QTableWidget *table = ui()->tblViewInvitationList;
    const int rows = table->rowCount();
    int height = (rows ? table->rowHeight(0) : 0) * rows + table->horizontalHeader()->height() + 3;
    if (height <= table->minimumSizeHint().height())
        height = table->minimumSizeHint().height();
    table->setFixedHeight(height);
}

// A_None or an unknown action keeps the previous action line, but the name is replaced in any
// case.
void CSideWindowInvitationsList::setSpace(int action, const QString &name)
{
    Ui::frmKorvalinkMain *form = ui();
    switch (action) {
    case A_Recover: form->lblEnterSpace->setText(tr("Recovering Space", "SPACEFOLDER")); break;
    case A_Restore: form->lblEnterSpace->setText(tr("Restoring Space", "SPACEFOLDER")); break;
    case A_Join: form->lblEnterSpace->setText(tr("Joining Space", "SPACEFOLDER")); break;
    default: break;
    }
    m_SpaceName = name;
    form->lblInvitationSpaceName->setText(name);
    form->lblUserProfileSpaceName->setText(name);
}

void CSideWindowInvitationsList::selectRow(int index)
{
    QTableWidget *table = ui()->tblViewInvitationList;
    // Returning when the row is already current also means that answering doInvitationSelect with
    // this call does not set off another signal.
    if (index < 0 || index >= table->rowCount() || table->currentRow() == index)
        return;
    table->setCurrentCell(index, 0, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

CUserProfile CSideWindowInvitationsList::storedProfile()
{
    // Empty until a settings file is open (the window may come first).
    const CIniFileSettings *settingsFile = sSettings()->getSettingsFile();
    return settingsFile && settingsFile->isOpen() ? settingsFile->getUserProfile() : CUserProfile();
}

// m_Profile and the labels change together, so getProfile returns what the page shows.
void CSideWindowInvitationsList::loadProfile()
{
    m_Profile = storedProfile();
    Ui::frmKorvalinkMain *form = ui();
    form->lblNameInfo->setText(m_Profile.getName());
    form->lblUserProfileEmailInfo->setText(m_Profile.getEmail());
    form->lblPhoneInfo->setText(m_Profile.getPhone());
    form->lblMobileInfo->setText(m_Profile.getMobile());
    form->txtEditMiscellaneous->setPlainText(m_Profile.getNotes());
}

// Only the row matters to listeners. It can be -1, Qt's value for no current cell.
void CSideWindowInvitationsList::onInvitationClicked(int row, int column)
{
    Q_UNUSED(column);
    emit doInvitationSelect(row);
}

// Virtual, so that a subclass can supply the result; the caller goes on only with
// QDialog::Accepted.
int CSideWindowInvitationsList::runProfileEditor(CDialogEditSpaceProfile &dialog)
{
    return dialog.editProfile(false, true);
}

// The editor starts from the settings file's profile, not from m_Profile. After an accepted change
// the page reads the file again instead of taking over the dialog's values, so it shows what is
// stored.
void CSideWindowInvitationsList::onChangeSpaceProfile()
{
    CDialogEditSpaceProfile dialog(sMainFormBase());
    const CUserProfile before = storedProfile();
    dialog.setProfile(before);
    dialog.setSpaceName(m_SpaceName);
    if (runProfileEditor(dialog) != QDialog::Accepted)
        return;
    if (dialog.getProfile() != before)
        loadProfile();
}
