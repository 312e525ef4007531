/*
 * Fills the Space and member pages of the main window's tool box and writes changed scan and
 * download settings back to the Space. m_SpaceID names the Space that the slots act on, and 0
 * stands for none. refresh() is the centre: showSpace() and the switch board's Space and user
 * signals lead to it, it caches the names in members, and it ends in onRegistrationChanged(),
 * which rebuilds the member list. The advanced details are read apart from that, when their part
 * is expanded. Widget changes made by code do not reach the setting slots, because those are
 * connected to signals that only user input emits.
 */
#include "gui/CSideWindowSharedSpaceInfo.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>

#include "ZQ2DataModules/CAppIcons.h"
#include "app/CMainController.h"
#include "app/GuiGlobal.h"
#include "core/CGlobal.h"
#include "core/CRightMap.h"
#include "core/CSpace.h"
#include "core/CSpaceHandle.h"
#include "core/CSpaceManager.h"
#include "core/CSpaceUser.h"
#include "core/CSwitchBoard.h"
#include "db/CDBAPI.h"
#include "gui/CElidedLabel.h"
#include "gui/CGuiHelper.h"
#include "gui/CMacStyleSheetProgressBar.h"
#include "gui/CMainFormBase.h"
#include "gui/CMultiToolBox.h"
#include "gui/CMultiToolBoxButton.h"
#include "gui/Ui_frmKorvalinkMain.h"
#include "kernel/CSettings.h"
#include "kernel/SettingData.h"
#include "misc/CGuiHelper.h"
#include "threading/logging/CLogStream.h"
#include "gui/PeerText.h"

namespace {
// The connect() call is the argument of this function, so the connection is made even in a build
// where ZQ_ASSERT expands to nothing.
void assertSpaceInfoConnected(bool connect_result)
{
    ZQ_ASSERT(connect_result);
}

// A Space still being imported from the file system counts as active. In any other phase the owner
// row and the join date are hidden and the member list stays empty.
bool isActivePhase(int phase)
{
    return phase == CSpace::P_ACTIVE || phase == CSpace::P_ACTIVE_IMPORT_SPACE_FROM_FS;
}

// Ids for sAppIcons()->getIcon(). fillMemberList() uses 0 for "no icon", so a user icon must not
// get that id.
constexpr int InfoIconMinus = 178;
constexpr int InfoIconPlus = 180;
constexpr int IconUserDefault = 276;
constexpr int IconUserEmailInvited = 278;
constexpr int IconUserInvited = 279;
constexpr int IconUserLeft = 281;
constexpr int IconUserSelf = 282;
// Scan intervals are handled in milliseconds: 60 * 60 * 1000 = 3600000.
constexpr qint64 OneHour = 3600000;

// Puts a size into a translated template that carries markup around its %1. The size text is
// escaped because the result is meant to be read as rich text.
QString boldSize(const QString &text, qint64 size)
{
    return text.arg(CGuiHelper::sizeToString(size, 1).toHtmlEscaped());
}
} // namespace

// The order matters: the template text is taken before a version can overwrite it, and the
// interval box is filled before refresh() touches the scan controls. The closing refresh() runs
// with Space 0 and so puts the pages into their empty state.
CSideWindowSharedSpaceInfo::CSideWindowSharedSpaceInfo(CMainFormBase *window)
    : QObject(window)
    , m_Window(window)
{
    m_ScanModeGroup = new QButtonGroup(this);
    Ui::frmKorvalinkMain *form = ui();
    connectWidgets();
    // With this policy the list emits customContextMenuRequested() and shows no menu by itself.
    form->trViewSpaceUsers->setContextMenuPolicy(Qt::CustomContextMenu);
    // updateVersionInfo() replaces the label's text with the filled-in one, which no longer has
    // the placeholder. The designed text is therefore kept here for every later file name.
    m_FileLineTemplate = form->lblSubline->text();
    // Names, paths and addresses come from peers and servers.
    for (QLabel *label : { static_cast<QLabel *>(form->lblSpaceName), static_cast<QLabel *>(form->lblOwnerInfo),
                           static_cast<QLabel *>(form->lblStatusInfo), static_cast<QLabel *>(form->lblPathInfo),
                           static_cast<QLabel *>(form->lblIdInfo), static_cast<QLabel *>(form->lblServerUrlInfo),
                           static_cast<QLabel *>(form->lblSpaceCreationInfo), static_cast<QLabel *>(form->lblSubline) })
        label->setTextFormat(Qt::PlainText);

    // clicked() is not emitted by setChecked(), so updateDownloadMode() can set the box without
    // writing the mode back to the Space.
    assertSpaceInfoConnected(connect(form->ckbxDownloadDirInfoOnly, &QCheckBox::clicked, this,
                            &CSideWindowSharedSpaceInfo::onDownloadDirInfoOnlyClicked));
    fillScanIntervals();

    form->rabnAutomaticScan->setChecked(true);
    form->rabnPeriodicScan->setChecked(false);
    // The button ids are the scan modes themselves, so idClicked() hands onScanModeChanged() a
    // value it can compare directly.
    m_ScanModeGroup->addButton(form->rabnAutomaticScan, CSpace::SM_Automatic);
    m_ScanModeGroup->addButton(form->rabnPeriodicScan, CSpace::SM_Periodic);
    m_ScanModeGroup->setExclusive(true);
    assertSpaceInfoConnected(connect(m_ScanModeGroup, &QButtonGroup::idClicked, this,
                            &CSideWindowSharedSpaceInfo::onScanModeChanged));
    assertSpaceInfoConnected(connect(form->ckbxScanOnStartup, &QCheckBox::clicked, this,
                            &CSideWindowSharedSpaceInfo::onScanAtStartupClicked));
    // activated() comes from user choice only. A setCurrentIndex() in code, also one with -1, does
    // not reach the slot.
    assertSpaceInfoConnected(connect(form->cbbxPeriodicScanInterval, qOverload<int>(&QComboBox::activated), this,
                            &CSideWindowSharedSpaceInfo::onScanIntervalChanged));

    // Collapses the advanced part. With false nothing is read from a Space, so this can run before
    // the rest is set up.
    onShowAdvancedClicked(false);
    m_SpaceID = 0;
    m_VersionID = 0;
    hideVersionPage();
    openDefaultSections();
    refresh();
    form->frameSpaceInfoHeadline->hide();
}

CSideWindowSharedSpaceInfo::~CSideWindowSharedSpaceInfo() = default;

// The form belongs to the window. This object is a child of the window and dereferences m_Window
// unchecked, so it must be given a window that is not null.
Ui::frmKorvalinkMain *CSideWindowSharedSpaceInfo::ui() const
{
    return m_Window->getUi();
}

void CSideWindowSharedSpaceInfo::connectWidgets()
{
    Ui::frmKorvalinkMain *form = ui();
    assertSpaceInfoConnected(connect(form->psbnSpaceInfoAdvanced, &QPushButton::clicked, this,
                            &CSideWindowSharedSpaceInfo::onShowAdvancedClicked));
    assertSpaceInfoConnected(
        connect(form->pshBtnMoreSpace, &QPushButton::clicked, this, &CSideWindowSharedSpaceInfo::onOrderDepot));
    // Adding, changing and removing a user share one slot, since each of them leads to a complete
    // refill of the list. The slots compare the Space id themselves, because the switch board
    // reports every Space.
    CSwitchBoard *hub = sSwitchBoard();
    assertSpaceInfoConnected(connect(hub, &CSwitchBoard::doUserAdded, this, &CSideWindowSharedSpaceInfo::onUserModified));
    assertSpaceInfoConnected(connect(hub, &CSwitchBoard::doUserModified, this, &CSideWindowSharedSpaceInfo::onUserModified));
    assertSpaceInfoConnected(connect(hub, &CSwitchBoard::doUserRemoved, this, &CSideWindowSharedSpaceInfo::onUserModified));
    assertSpaceInfoConnected(connect(hub, &CSwitchBoard::doSpaceModified, this, &CSideWindowSharedSpaceInfo::onSpaceModified));
    assertSpaceInfoConnected(
        connect(hub, &CSwitchBoard::versionEntryChanged, this, &CSideWindowSharedSpaceInfo::onVersionEntryChanged));
    assertSpaceInfoConnected(
        connect(hub, &CSwitchBoard::fileEntryChanged, this, &CSideWindowSharedSpaceInfo::onFileEntryChanged));
    assertSpaceInfoConnected(
        connect(hub, &CSwitchBoard::doRegEmailChanged, this, &CSideWindowSharedSpaceInfo::onRegistrationChanged));
}

// Opens the Space and member pages only when no page is open, so sections the user has arranged
// stay as they are. After a version was shown alone, hideVersionPage() has closed the last open
// page, and both open again.
void CSideWindowSharedSpaceInfo::openDefaultSections()
{
    CMultiToolBox *box = ui()->tlbxViews;
    for (int index = 0; index < box->count(); ++index) {
        if (box->isIndexOpen(index))
            return;
    }
    box->toggleIndex(PageSpace);
    box->toggleIndex(PageMembers);
}

// The page is closed and not just hidden, as openDefaultSections() would otherwise find it open
// and leave the box without a visible section. The count check guards the index: PageVersion is 2,
// so the box needs at least three pages.
void CSideWindowSharedSpaceInfo::hideVersionPage()
{
    CMultiToolBox *box = ui()->tlbxViews;
    if (box->count() <= PageVersion)
        return;
    box->closeIndex(PageVersion);
    box->button(PageVersion)->setVisible(false);
}

// File and version ids are reset before the refresh, which makes onVersionEntryChanged() and
// onFileEntryChanged() ignore later events. hideVersionPage() has to come before
// openDefaultSections(), which looks at the pages still open.
void CSideWindowSharedSpaceInfo::showSpace(quint32 spaceID)
{
    // Showing the same Space again keeps the advanced part as the user left it. Another Space, or
    // none, collapses it, so that details of the former Space do not stay in view.
    if (spaceID != m_SpaceID || spaceID == 0)
        onShowAdvancedClicked(false);
    m_SpaceID = spaceID;
    m_FileID = 0;
    m_VersionID = 0;
    hideVersionPage();
    openDefaultSections();
    refresh();
}

// The user id is the one fillMemberList() stored under Qt::UserRole in column 0. Each refill
// clears the list and with it the current row, so take the result before a refresh.
CSpaceIDAndUserID CSideWindowSharedSpaceInfo::getSelectedMember() const
{
    const QTreeWidgetItem *item = ui()->trViewSpaceUsers->currentItem();
    return CSpaceIDAndUserID(m_SpaceID, item ? item->data(0, Qt::UserRole).toUInt() : 0);
}

// ---- Page 0: the Space

void CSideWindowSharedSpaceInfo::refresh()
{
    // Both branches leave their result in the name members, and the labels are then written once
    // for both. A Space id that is no longer found is treated like no Space.
    Ui::frmKorvalinkMain *form = ui();
    bool active = false;
    {
        // The handle lives only in this block. It is gone before onRegistrationChanged() and
        // fillMemberList() take handles of their own.
        const CSpaceHandle space(m_SpaceID ? sSpaceManager()->getSpace(m_SpaceID, 1, __FILE__, __LINE__)
                                           : QSharedPointer<CSpace>());
        if (space) {
            fillSpace(*space.data());
            active = isActivePhase(space->getPhase());
        } else {
            clearSpace();
        }
    }
    form->lblSpaceName->setText(m_SpaceName);
    form->lblOwner->setVisible(active);
    form->lblOwnerInfo->setVisible(active);
    form->lblOwnerInfo->setText(m_OwnerName);
    // Refills the member list, also without a Space, where that empties it.
    onRegistrationChanged();
}

// Also caches the creator's name, which updateAdvancedInfo() appends to the creation date later,
// so this has to run before the advanced part is expanded for the Space.
void CSideWindowSharedSpaceInfo::fillSpace(const CSpace &space)
{
    Ui::frmKorvalinkMain *form = ui();
    m_SpaceName = space.getName();
    // A renamed Space shows both names: "Photos", originally "Pictures", becomes "Photos
    // (Pictures)". Equal names are shown once.
    const QString original = space.getOriginalName();
    if (original != m_SpaceName)
        m_SpaceName += QStringLiteral(" (%1)").arg(original);
    m_CreatorName = space.getSpaceCreatorName(true);
    m_OwnerName = space.getSpaceOwnerName(true);
    updateTypeLine(space);
    updateServerGroup(space);
    updateScanSettings(space);
    updateDownloadMode(space);
    // icon is handed to getStatusText() and compared afterwards, so the text has to be fetched
    // before the error property is set.
    CSpace::Icon icon = CSpace::I_OK;
    form->lblStatusInfo->setText(space.getStatusText(icon));
    form->lblStatusInfo->setProperty("hasError", icon == CSpace::I_ERROR);
    form->lblPathInfo->setText(space.getSpaceRoot().toString());
}

// The cached names are cleared along with the widgets, because refresh() writes them to the labels
// afterwards and the last Space's name would stay in view.
void CSideWindowSharedSpaceInfo::clearSpace()
{
    Ui::frmKorvalinkMain *form = ui();
    m_SpaceName.clear();
    m_CreatorName.clear();
    m_OwnerName.clear();
    form->lblStatusInfo->setText(QString());
    form->lblStatusInfo->setProperty("hasError", false);
    form->lblPathInfo->setText(QString());
    form->lblOwnerInfo->setText(QString());
    form->grbxServer->hide();
    form->grbxPersonalServer->hide();
    form->grbxWebDAVServer->hide();
    // The casts give the braced list one element type, without which the loop could not deduce it
    // from labels of different classes.
    for (QLabel *label : { static_cast<QLabel *>(form->lblSizeInfo), static_cast<QLabel *>(form->lblFilesInfo),
                           static_cast<QLabel *>(form->lblTrashedFilesInfo), static_cast<QLabel *>(form->lblTypInfo),
                           static_cast<QLabel *>(form->lblIdInfo), static_cast<QLabel *>(form->lblServerUrlInfo) })
        label->setText(QString());
    resetScanSettings();
}

// Joins the parts that apply. Five versions, no right to change files and manual download give "5
// version(s) on server, Read Only, Manual Download".
void CSideWindowSharedSpaceInfo::updateTypeLine(const CSpace &space)
{
    QStringList parts;
    const int versionCount = space.getServerVersionCount();
    // Both 0 and -1 stand for no limit on the number of versions.
    if (versionCount != 0 && versionCount != -1)
        parts << tr("%n version(s) on server", nullptr, versionCount);
    else
        parts << tr("Keep all versions on server");
    // The rights are a bit mask, and this one bit decides the text whatever other bits are set.
    if (!(space.getLocalUserRights() & CRightMap::eFileChange))
        parts << tr("Read Only");
    // There is no default branch, which lets a compiler warn when a new mode is not handled here.
    // The normal mode adds no text.
    switch (space.getMode()) {
    case CSpace::M_Meta: parts << tr("Manual Download"); break;
    case CSpace::M_PureMeta: parts << tr("Pure Meta"); break;
    case CSpace::M_PureMetaOfflineAvailable: parts << tr("Pure Meta Offline Availble"); break;
    case CSpace::M_Normal: break;
    }
    ui()->lblTypInfo->setText(parts.join(QStringLiteral(", ")));
}

// Hides all three server groups first, since one may still be visible from the Space shown before,
// and then shows the one that fits the type of the address.
void CSideWindowSharedSpaceInfo::updateServerGroup(const CSpace &space)
{
    Ui::frmKorvalinkMain *form = ui();
    const CTransferUrl url = space.getSpaceURL();
    form->lblId->show();
    form->lblIdInfo->show();
    form->grbxPersonalServer->hide();
    form->grbxServer->hide();
    form->grbxWebDAVServer->hide();
    switch (url.getType()) {
    // An invalid address uses the same group as the two hosted types, with the user name of the
    // address as the id.
    case CTransferUrl::eInvalid:
    case CTransferUrl::eZQ1:
    case CTransferUrl::eZQ2:
        form->lblIdInfo->setText(url.getUserName());
        form->grbxServer->show();
        break;
    case CTransferUrl::eDAV:
        // The id rows are hidden for WebDAV only. They are shown again at the top of this method
        // for the next Space.
        form->lblId->hide();
        form->lblIdInfo->hide();
        form->grbxWebDAVServer->show();
        break;
    case CTransferUrl::eZQP:
        form->lblIdInfo->setText(url.getUserName());
        form->grbxPersonalServer->show();
        break;
    }
    // Never the user name or password of the address.
    form->lblServerUrlInfo->setText(
        url.asString(CTransferUrl::eHost | CTransferUrl::ePort | CTransferUrl::eScheme | CTransferUrl::ePath, false,
                     CTransferUrl::Unencoded));

    // Negative values become 0 before the cast. Without that, -1 would turn into
    // 18446744073709551615 and be shown as a size.
    const quint64 diskLimit = quint64(qMax<qint64>(0, space.getDepotDiskLimit()));
    const quint64 diskUsed = quint64(qMax<qint64>(0, space.getDepotDiskUsed()));
    // This type has a size label and bar of its own and no traffic figures, so the method ends
    // here. The other types, WebDAV included, go on to the widgets below.
    if (url.getType() == CTransferUrl::eZQP) {
        form->lblZQPSSpaceSize->setText(boldSize(tr("Size: <b>%1</b>"), diskLimit));
        CGuiHelper::setUsageBar(diskUsed, diskLimit, 1, form->prgBarZQPSSpaceLimit);
        return;
    }
    const quint64 trafficLimit = quint64(qMax<qint64>(0, space.getDepotTrafficLimit()));
    const quint64 trafficUsed = quint64(qMax<qint64>(0, space.getDepotTrafficUsed()));
    // More storage is offered only when the local user owns the Space.
    form->pshBtnMoreSpace->setVisible(space.getSpaceOwner() == space.getLocalUser());
    form->lblHostServerDepotLimit->setText(boldSize(tr("Size: <b>%1</b>"), diskLimit));
    CGuiHelper::setUsageBar(diskUsed, diskLimit, 1, form->prgBarSpaceLimit);
    form->lblTrafficLimitHeadline->setText(boldSize(tr("Traffic Limit: <b>%1</b> per Month"), trafficLimit));
    CGuiHelper::setUsageBar(trafficUsed, trafficLimit, 1, form->prgBarTrafficLimit);
}

// Serves as the button's slot and is also called directly by the constructor and showSpace() to
// collapse the part.
void CSideWindowSharedSpaceInfo::onShowAdvancedClicked(bool show)
{
    Ui::frmKorvalinkMain *form = ui();
    // On a click the button has already changed its own state. On a direct call sender() is not
    // the button, and its state has to be brought in line here.
    if (sender() != form->psbnSpaceInfoAdvanced)
        form->psbnSpaceInfoAdvanced->setChecked(show);
    // The details need a file count and database queries, so they are read when the part is
    // expanded and not on each refresh.
    if (show)
        updateAdvancedInfo();
    form->psbnSpaceInfoAdvanced->setIcon(sAppIcons()->getIcon(show ? InfoIconMinus : InfoIconPlus));
    form->frameExtendedContent->setVisible(show);
}

// All values start at zero or empty. Without a Space the method therefore shows sizes and counts
// of 0 and hides the creation and join rows.
void CSideWindowSharedSpaceInfo::updateAdvancedInfo()
{
    Ui::frmKorvalinkMain *form = ui();
    int fileCount = 0;
    qint64 sizeInFS = 0;
    qint64 size = 0;
    qint32 trashedCount = 0;
    QString creationText;
    QString joinText;
    bool active = false;
    const QSharedPointer<CSpace> space =
        m_SpaceID ? sSpaceManager()->getSpace(m_SpaceID, 0, __FILE__, __LINE__) : QSharedPointer<CSpace>();
    if (space) {
        space->getFileCountAndSize(fileCount, sizeInFS, size, false);
        CDBAPI api;
        qint64 trashedSize = 0;
        api.getTrashStatistics(m_SpaceID, &trashedCount, &trashedSize);
        const QDateTime created = space->getCreationTime();
        if (created.isValid())
            creationText = CGuiHelper::formatDateTime(created.toLocalTime());
        QDateTime joined;
        quint32 localUser = 0;
        int phase = 0;
        {
            // The handle covers just the two values copied out of the Space. The join time is
            // queried after it has ended.
            const CSpaceHandle held(sSpaceManager()->getSpace(m_SpaceID, 1, __FILE__, __LINE__));
            if (held) {
                localUser = held->getLocalUser();
                phase = held->getPhase();
            }
        }
        active = isActivePhase(phase);
        // The join text needs a known local user, a successful query and a valid date. If one is
        // lacking, it stays empty and the row is hidden.
        if (localUser && api.getUserJoinTime(localUser, joined) && joined.isValid())
            joinText = CGuiHelper::formatDateTime(joined.toLocalTime());
    }
    const QString fsText = CGuiHelper::sizeToString(sizeInFS, 1);
    // Equal sizes appear once. Otherwise the size in the file system comes first and the other
    // follows in brackets.
    form->lblSizeInfo->setText(sizeInFS != size
                                   ? QStringLiteral("%1 (%2)").arg(fsText, CGuiHelper::sizeToString(size, 1))
                                   : fsText);
    form->lblFilesInfo->setText(QString::number(fileCount));
    form->lblTrashedFilesInfo->setText(QString::number(trashedCount));
    // Decided before the creator is appended, since a creator's name alone would make the text
    // non-empty and show a row without a date.
    const bool withCreation = !creationText.isEmpty();
    form->lblSpaceCreation->setVisible(withCreation);
    form->lblSpaceCreationInfo->setVisible(withCreation);
    if (!m_CreatorName.isEmpty())
        creationText += QStringLiteral(" (%1)").arg(m_CreatorName);
    form->lblSpaceCreationInfo->setText(creationText);
    const bool withJoin = !joinText.isEmpty() && active;
    form->lblLastJoin->setVisible(withJoin);
    form->lblLastJoinInfo->setVisible(withJoin);
    form->lblLastJoinInfo->setText(joinText);
}

void CSideWindowSharedSpaceInfo::onOrderDepot()
{
    sMainController()->openStorageOrderPage(m_SpaceID, QString());
}

// Changes to other Spaces are ignored, as they do not affect what is shown.
void CSideWindowSharedSpaceInfo::onSpaceModified(quint32 spaceID)
{
    if (spaceID == m_SpaceID)
        refresh();
}

void CSideWindowSharedSpaceInfo::onUserModified(quint32 spaceID, quint32 userID)
{
    // The single user does not matter, because refresh() rebuilds the whole list.
    Q_UNUSED(userID);
    if (spaceID == m_SpaceID)
        refresh();
}

// ---- Page 1: the members

void CSideWindowSharedSpaceInfo::onRegistrationChanged()
{
    // Runs before the early returns, so that the list is emptied when there is no active Space.
    fillMemberList();
    if (!m_SpaceID)
        return;
    const CSpaceHandle space(sSpaceManager()->getSpace(m_SpaceID, 1, __FILE__, __LINE__));
    if (!space || !isActivePhase(space->getPhase()))
        return;
    Ui::frmKorvalinkMain *form = ui();
    // Checking one radio button of the exclusive group unchecks the other. setChecked() does not
    // emit idClicked(), so the mode is not written back.
    const bool periodic = space->getScanMode() == CSpace::SM_Periodic;
    (periodic ? form->rabnPeriodicScan : form->rabnAutomaticScan)->setChecked(true);
    form->cbbxPeriodicScanInterval->setEnabled(periodic);
    // Bit 0 of the scan options is the scan on startup: options 3 check the box, options 2 clear
    // it.
    form->ckbxScanOnStartup->setChecked(space->getScanOptions() & 1);
    // This only ever disables the box. Enabling it again is left to updateScanSettings(), which
    // also sets its text and tool tip.
    if (!sSettings()->getBool(SettingID::ScanEnabled))
        form->ckbxScanOnStartup->setEnabled(false);
}

// Lists the members of an active Space, ordered by user id. Each row copies its texts and the id,
// so the tree keeps no pointer to a CSpaceUser once the handle is gone.
void CSideWindowSharedSpaceInfo::fillMemberList()
{
    QTreeWidget *list = ui()->trViewSpaceUsers;
    list->clear();
    const CSpaceHandle space(m_SpaceID ? sSpaceManager()->getSpace(m_SpaceID, 1, __FILE__, __LINE__)
                                       : QSharedPointer<CSpace>());
    if (space && isActivePhase(space->getPhase())) {
        const quint32 localUser = space->getLocalUser();
        const bool mayRead = space->getLocalUserRights() & CRightMap::eRead;
        QList<CSpaceUser *> users = space->getUsers().values();
        // Sorting by id keeps the rows in the same order from one refill to the next, whatever
        // order the container gives.
        std::sort(users.begin(), users.end(),
                  [](const CSpaceUser *a, const CSpaceUser *b) { return a->getID() < b->getID(); });
        for (const CSpaceUser *user : qAsConst(users)) {
            const int status = user->getUserStatus();
            if (status == CSpaceUser::U_KICKED || status == CSpaceUser::U_NOT_IN_SPACE)
                continue;
            // Without the read right the local user sees only their own entry.
            if (!mayRead && user->getID() != localUser)
                continue;
            // Constructed with the list as parent, the item is appended to it and owned by it.
            // clear() deletes it on the next refill.
            auto *item = new QTreeWidgetItem(list);
            item->setData(0, Qt::UserRole, user->getID());
            const QString name = PeerText::displayForm(user->getDisplayName(*space.data()));
            item->setText(0, user->getID() == space->getSpaceOwner() ? tr("%1 (Owner)").arg(name) : name);
            // Rights are held from the join on: an invitee is shown as such.
            const bool invited = status == CSpaceUser::U_INVITED || status == CSpaceUser::U_INVITED_NOT_REGISTERED;
            item->setText(1, invited ? tr("Invited") : CRightMap::instance()->getRoleName(user->getUserRights()));
            // 0 means no icon. A status the switch does not name keeps it, and the row is shown
            // with text alone.
            int icon = 0;
            switch (status) {
            case CSpaceUser::U_ACTIVE: icon = user->getID() == localUser ? IconUserSelf : IconUserDefault; break;
            case CSpaceUser::U_INVITED_NOT_REGISTERED: icon = IconUserEmailInvited; break;
            case CSpaceUser::U_INVITED: icon = IconUserInvited; break;
            case CSpaceUser::U_INACTIVE: icon = IconUserLeft; break;
            default: break;
            }
            if (icon)
                item->setIcon(0, sAppIcons()->getIcon(icon));
        }
    }
    const int rows = list->topLevelItemCount();
    // An empty list has no row to measure, and sizeHintForRow() would return -1 for it. The first
    // row's height stands for all rows.
    const int rowHeight = rows ? list->sizeHintForRow(0) : 0;
    // Fits the list to its rows, but not below its minimum: 4 rows of 20 and a header of 24 give
    // 80 + 24 + 3 = 107.
    list->setFixedHeight(
        qMax(list->minimumSizeHint().height(), rowHeight * rows + list->header()->sizeHint().height() + 3));
}

// ---- Scan settings and download mode

void CSideWindowSharedSpaceInfo::fillScanIntervals()
{
    // Builds 29 entries with the interval in milliseconds as quint64 data: index 0 holds 600000
    // (10 minutes), index 5 holds 3600000 (1 hour) and index 28 holds 86400000 (24 hours). The
    // setting slots read this data and not the text.
    QComboBox *box = ui()->cbbxPeriodicScanInterval;
    box->clear();
    // Ends at 50 minutes because 60 is already the first hour entry.
    for (int minutes = 10; minutes <= 50; minutes += 10)
        box->addItem(tr("%n minute(s)", nullptr, minutes), QVariant::fromValue<quint64>(quint64(minutes) * 60000));
    for (int hours = 1; hours <= 24; ++hours)
        box->addItem(tr("%n hour(s)", nullptr, hours), QVariant::fromValue<quint64>(quint64(hours) * OneHour));
    box->setCurrentIndex(-1);
}

// Shows the Space's settings and enables the radio buttons again, which resetScanSettings()
// disables while no Space is shown.
void CSideWindowSharedSpaceInfo::updateScanSettings(const CSpace &space)
{
    Ui::frmKorvalinkMain *form = ui();
    form->rabnPeriodicScan->setEnabled(true);
    form->rabnAutomaticScan->setEnabled(true);
    QComboBox *box = form->cbbxPeriodicScanInterval;
    if (space.getScanMode() == CSpace::SM_Periodic) {
        form->rabnPeriodicScan->setChecked(true);
        box->setEnabled(true);
        // An interval that is not among the entries, such as 900000 (15 minutes), makes findData()
        // return -1, and the box then shows no selection. The cast matches the type stored by
        // fillScanIntervals().
        box->setCurrentIndex(box->findData(QVariant::fromValue<quint64>(quint64(space.getScanInterval()))));
    } else {
        form->rabnAutomaticScan->setChecked(true);
        box->setEnabled(false);
    }
    QCheckBox *startup = form->ckbxScanOnStartup;
    // The program-wide setting overrules the Space. Text and tool tip are set in both branches,
    // since the box may still carry those of the other state.
    if (sSettings()->getBool(SettingID::ScanEnabled)) {
        startup->setEnabled(true);
        startup->setText(tr("Scan on startup"));
        startup->setToolTip(QString());
    } else {
        startup->setEnabled(false);
        startup->setText(tr("Scan on startup (disabled)"));
        startup->setToolTip(tr("to enable this option please go to 'Space Settings' menu", "SPACEFOLDER"));
    }
    // Shows the Space's own option even while the box is disabled.
    startup->setChecked(space.getScanOptions() & 1);
}

void CSideWindowSharedSpaceInfo::updateDownloadMode(const CSpace &space)
{
    QCheckBox *box = ui()->ckbxDownloadDirInfoOnly;
    // Every mode other than the normal one shows as checked, the pure meta modes included.
    box->setChecked(space.getMode() != CSpace::M_Normal);
    box->setEnabled(true);
}

// The controls are disabled and not just cleared, because their slots expect an existing Space and
// assert when there is none.
void CSideWindowSharedSpaceInfo::resetScanSettings()
{
    Ui::frmKorvalinkMain *form = ui();
    form->ckbxScanOnStartup->setChecked(false);
    form->ckbxScanOnStartup->setEnabled(false);
    form->rabnAutomaticScan->setChecked(true);
    form->rabnAutomaticScan->setEnabled(false);
    form->rabnPeriodicScan->setEnabled(false);
    form->cbbxPeriodicScanInterval->setEnabled(false);
    form->cbbxPeriodicScanInterval->setCurrentIndex(-1);
    form->ckbxDownloadDirInfoOnly->setChecked(false);
    form->ckbxDownloadDirInfoOnly->setEnabled(false);
}

void CSideWindowSharedSpaceInfo::onScanModeChanged(int id)
{
    // The Space is looked up first, so that without one neither the box nor a setting is changed.
    const QSharedPointer<CSpace> space = sSpaceManager()->getSpace(m_SpaceID, 0, __FILE__, __LINE__);
    if (space.isNull()) {
        ZQ_ASSERT(!space.isNull());
        return;
    }
    QComboBox *box = ui()->cbbxPeriodicScanInterval;
    if (id == CSpace::SM_Automatic) {
        box->setEnabled(false);
        // Automatic mode has no interval: the box loses its selection and the Space stores 0.
        box->setCurrentIndex(-1);
        space->setScanMode(CSpace::SM_Automatic);
        space->setScanInterval(0);
    } else if (id == CSpace::SM_Periodic) {
        box->setEnabled(true);
        // Periodic mode starts at one hour, index 5 of the box. A former interval is not restored.
        box->setCurrentIndex(box->findData(QVariant::fromValue<quint64>(OneHour)));
        space->setScanMode(CSpace::SM_Periodic);
        bool ok = false;
        // If the hour entry were not found, currentData() would be invalid, ok would become false
        // and the constant would be used.
        quint64 interval = box->currentData().toULongLong(&ok);
        if (!ok) {
            ZQ_ASSERT(ok);
            interval = OneHour;
        }
        space->setScanInterval(qint64(interval));
    } else {
        // The click has already switched a radio button, so for an unknown id the controls are set
        // back to what the Space holds.
        ZQ_ASSERT(false);
        const CSpaceHandle held(sSpaceManager()->getSpace(m_SpaceID, 1, __FILE__, __LINE__));
        if (held)
            updateScanSettings(*held.data());
    }
}

void CSideWindowSharedSpaceInfo::onScanIntervalChanged(int index)
{
    if (index < 0) {
        ZQ_ASSERT(index >= 0);
        return;
    }
    const QSharedPointer<CSpace> space = sSpaceManager()->getSpace(m_SpaceID, 0, __FILE__, __LINE__);
    if (space.isNull()) {
        ZQ_ASSERT(!space.isNull());
        return;
    }
    // The box is enabled in periodic mode only, so a choice made in it implies that mode.
    ZQ_ASSERT(space->getScanMode() == CSpace::SM_Periodic);
    bool ok = false;
    quint64 interval = ui()->cbbxPeriodicScanInterval->itemData(index).toULongLong(&ok);
    if (!ok) {
        ZQ_ASSERT(ok);
        // An entry without a usable number falls back to one minute.
        interval = 60000;
    }
    space->setScanInterval(qint64(interval));
}

void CSideWindowSharedSpaceInfo::onScanAtStartupClicked(bool checked)
{
    const QSharedPointer<CSpace> space = sSpaceManager()->getSpace(m_SpaceID, 0, __FILE__, __LINE__);
    if (space.isNull()) {
        ZQ_ASSERT(!space.isNull());
        return;
    }
    // Only the Space is told here, as the check box has already changed its own state with the
    // click.
    if (checked)
        space->enableScanAtStart();
    else
        space->disableScanAtStart();
}

void CSideWindowSharedSpaceInfo::onDownloadDirInfoOnlyClicked(bool checked)
{
    const QSharedPointer<CSpace> space = sSpaceManager()->getSpace(m_SpaceID, 0, __FILE__, __LINE__);
    if (space.isNull()) {
        ZQ_ASSERT(!space.isNull());
        return;
    }
    // A click chooses between two modes only. The pure meta modes can be displayed by this box but
    // not set with it.
    space->setMode(checked ? CSpace::M_Meta : CSpace::M_Normal);
}
