/*
 * Runs one page that serves two tasks, answering invitations and recovering or restoring Spaces.
 * The mode decides where the entries come from (the reg server or m_SpaceList) and which of two
 * stored indexes is current. Navigation, the side pane and removals meet in onSelectSpace, which
 * clamps the index, fills the form for the entry and updates buttons and pane, or closes the page
 * when no entry is left. In recover mode setInvitations must come before setMode, since setMode
 * shows the first entry at once. The side pane is optional, and its signals are blocked while the
 * page changes its rows.
 */
#include "gui/CDialogInvitation.h"

#include <QCoreApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSpacerItem>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "RegServerCom/CInvitation.h"
#include "RegServerCom/CRegServer.h"
#include "RegServerCom/CRejectMessage.h"
#include "app/GuiGlobal.h"
#include "core/CGlobal.h"
#include "core/CPathValidator.h"
#include "core/CSpace.h"
#include "core/CSpaceManager.h"
#include "core/CSwitchBoard.h"
#include "fs/CFSVolumeInfo.h"
#include "gui/CElidedLabel.h"
#include "gui/CMainFormBase.h"
#include "gui/CModalSeam.h"
#include "gui/CSideWindowInvitationsList.h"
#include "kernel/CSettings.h"
#include "misc/CGuiHelper.h"
#include "misc/CTextHelpers.h"
#include "threading/logging/CLogStream.h"
#include "transfer/CServerTrustStore.h"
#include "transfer/CTransferUrl.h"

// Keeps the usual width but asks for a height of 70, so that the text takes a small part of the
// page.
QSize CPlainTextEdit::sizeHint() const
{
    QSize hint = QPlainTextEdit::sizeHint();
    hint.setHeight(70);
    return hint;
}

CDialogInvitation::CDialogInvitation(QWidget *parent, Qt::WindowFlags flags)
    : QFrame(parent, flags)
{
    // The widgets must exist before the join modes, the connections and the message frame can use
    // them. setupForm also sets the style sheet of frameErrors, which captureStyleSheet() below
    // relies on.
    setupForm();
    fillJoinModes();
    connectForm();
    m_MessageFrame.setWidgets(frameErrors, lblInvitationErrors);
    m_MessageFrame.captureStyleSheet();
    m_MessageFrame.timeLine()->stop();
    m_MessageFrame.clearMessage();
}

CDialogInvitation::~CDialogInvitation()
{
    // The list is created without a parent, so the page deletes it itself. The pointer is null if
    // createInvitationsList was not called, which delete accepts.
    delete m_InvitationsList;
}

// Creates the side pane on request; a second call keeps the existing one. The rest of the page
// tests the pointer before use and works without a pane.
void CDialogInvitation::createInvitationsList()
{
    if (m_InvitationsList)
        return;
    m_InvitationsList = new CSideWindowInvitationsList;
    // onSelectSpace is overloaded, so the variant taking the row has to be picked explicitly. A
    // row chosen in the pane thus takes the same path as the arrow buttons.
    const bool connect_result = connect(m_InvitationsList, &CSideWindowInvitationsList::doInvitationSelect, this,
                                        QOverload<qint32>::of(&CDialogInvitation::onSelectSpace));
    ZQ_ASSERT(connect_result);
}

void CDialogInvitation::setupForm()
{
    setObjectName(QStringLiteral("FrameRecover"));
    resize(307, 716);
    auto *pageLayout = new QVBoxLayout(this);

    auto *header = new QFrame(this);
    header->setObjectName(QStringLiteral("frameInvitationHeader"));
    auto *headerLayout = new QHBoxLayout(header);
    lblInvitationInfoText = new QLabel(header);
    frameInvitationHeaderNavi = new QFrame(header);
    auto *naviLayout = new QHBoxLayout(frameInvitationHeaderNavi);
    lblInvitationInfo = new QLabel(QStringLiteral("(.../...)"), frameInvitationHeaderNavi);
    pshBtnInvitationPrevious = new QPushButton(QIcon(QStringLiteral(":/misc/icons/buttons/misc/arrow_left.png")),
                                               QString(), frameInvitationHeaderNavi);
    pshBtnInvitationNext = new QPushButton(QIcon(QStringLiteral(":/misc/icons/buttons/misc/arrow_right.png")),
                                           QString(), frameInvitationHeaderNavi);
    naviLayout->addWidget(lblInvitationInfo);
    naviLayout->addWidget(pshBtnInvitationPrevious);
    naviLayout->addWidget(pshBtnInvitationNext);
    tBtnInvitationClose = new QToolButton(header);
    tBtnInvitationClose->setText(QStringLiteral("..."));
    tBtnInvitationClose->setIcon(QIcon(QStringLiteral(":/misc/icons/buttons/misc/cross.png")));
    headerLayout->addWidget(lblInvitationInfoText, 1);
    headerLayout->addWidget(frameInvitationHeaderNavi);
    headerLayout->addWidget(tBtnInvitationClose);
    pageLayout->addWidget(header);

    auto *scroll = new QScrollArea(this);
    // The data frame follows the width of the scroll area, and there is no horizontal scroll bar.
    // Contents that insist on more width would be cut off, which is why long values are elided
    // further down.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *data = new QFrame(scroll);
    data->setObjectName(QStringLiteral("frameInvitationData"));
    auto *grid = new QGridLayout(data);
    scroll->setWidget(data);
    pageLayout->addWidget(scroll, 1);

    // For values that come from other users or the server: plain text keeps markup in them from
    // being interpreted.
    const auto valueLabel = [data](QLabel *label) {
        label->setTextFormat(Qt::PlainText);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        return label;
    };
    lblInvitationSpaceName = new QLabel(data);
    ledInvitationSpaceName = new QLineEdit(data);
    lblInvitationFrom = new QLabel(data);
    lblInvitationFromInfo = valueLabel(new QLabel(data));
    lblInvitationDate = new QLabel(data);
    lblInvitationDateInfo = valueLabel(new QLabel(data));
    lblSpaceName = new QLabel(data);
    lblSpaceNameInfo = new CElidedLabel(data);
    lblInvitationSpaceSize = new QLabel(data);
    lblInvitationSpaceSizeInfo = valueLabel(new QLabel(data));
    lblInvitationPath = new QLabel(data);
    lblPathInfo = new CElidedLabel(data);
    pshBtnSpacePath = new QPushButton(QStringLiteral("..."), data);
    grid->addWidget(lblInvitationSpaceName, 0, 0);
    grid->addWidget(ledInvitationSpaceName, 0, 1, 1, 2);
    grid->addWidget(lblInvitationFrom, 1, 0);
    grid->addWidget(lblInvitationFromInfo, 1, 1, 1, 2);
    grid->addWidget(lblInvitationDate, 2, 0);
    grid->addWidget(lblInvitationDateInfo, 2, 1, 1, 2);
    grid->addWidget(lblSpaceName, 3, 0);
    grid->addWidget(lblSpaceNameInfo, 3, 1, 1, 2);
    grid->addWidget(lblInvitationSpaceSize, 4, 0);
    grid->addWidget(lblInvitationSpaceSizeInfo, 4, 1, 1, 2);
    grid->addWidget(lblInvitationPath, 5, 0);
    grid->addWidget(lblPathInfo, 5, 1);
    grid->addWidget(pshBtnSpacePath, 5, 2);

    txtBrowserInvitationText = new CPlainTextEdit(data);
    txtBrowserInvitationText->setReadOnly(true);
    // Must follow setReadOnly(), which sets interaction flags of its own and would drop the
    // selection by keyboard.
    txtBrowserInvitationText->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    txtBrowserInvitationText->setFrameShape(QFrame::NoFrame);
    txtBrowserInvitationText->viewport()->setAutoFillBackground(false);
    grid->addWidget(txtBrowserInvitationText, 6, 0, 1, 3);

    framePassword = new QFrame(data);
    auto *passwordLayout = new QHBoxLayout(framePassword);
    auto *lock = new QLabel(framePassword);
    lock->setObjectName(QStringLiteral("lblPassword"));
    lock->setPixmap(QPixmap(QStringLiteral(":/misc/icons/buttons/misc/lock.png")));
    lnEditPassword = new QLineEdit(framePassword);
    lnEditPassword->setEchoMode(QLineEdit::Password);
    checkBxShowPassword = new QCheckBox(framePassword);
    passwordLayout->addWidget(lock);
    passwordLayout->addWidget(lnEditPassword, 1);
    passwordLayout->addWidget(checkBxShowPassword);
    grid->addWidget(framePassword, 8, 0, 1, 3);

    lblJoinMode = new QLabel(data);
    cmbBoxJoinMode = new QComboBox(data);
    grid->addWidget(lblJoinMode, 10, 0);
    grid->addWidget(cmbBoxJoinMode, 10, 1, 1, 2);
    chkBoxBackupSpaceFolder = new QCheckBox(data);
    chkBoxBackupSpaceFolder->setChecked(true);
    grid->addWidget(chkBoxBackupSpaceFolder, 12, 1, 1, 2);
    psbnAdvanced = new QPushButton(data);
    psbnAdvanced->setCheckable(true);
    grid->addWidget(psbnAdvanced, 15, 1, 1, 2);

    frameAdvanced = new QFrame(data);
    auto *advancedLayout = new QGridLayout(frameAdvanced);
    lblPathOption = new QLabel(frameAdvanced);
    cbbxAdvancedBackupPath = new QComboBox(frameAdvanced);
    lblAdvancedPathInfo = new QLabel(frameAdvanced);
    lblAdvandcedPath = new CElidedLabel(frameAdvanced);
    pshBtnAdvancedPath = new QPushButton(QStringLiteral("..."), frameAdvanced);
    advancedLayout->addWidget(lblPathOption, 0, 0);
    advancedLayout->addWidget(cbbxAdvancedBackupPath, 0, 1, 1, 2);
    advancedLayout->addWidget(lblAdvancedPathInfo, 1, 0);
    advancedLayout->addWidget(lblAdvandcedPath, 1, 1);
    advancedLayout->addWidget(pshBtnAdvancedPath, 1, 2);
    // Starts closed, matching the unchecked psbnAdvanced; fillForm puts both back to this state
    // for each entry.
    frameAdvanced->hide();
    grid->addWidget(frameAdvanced, 16, 0, 1, 3);

    auto *buttons = new QFrame(data);
    buttons->setObjectName(QStringLiteral("frameInvitation"));
    auto *buttonLayout = new QHBoxLayout(buttons);
    pshBtnInvitationDecline = new QPushButton(buttons);
    pshBtnInvitationAccept = new QPushButton(buttons);
    buttonLayout->addStretch(1);
    buttonLayout->addWidget(pshBtnInvitationDecline);
    buttonLayout->addWidget(pshBtnInvitationAccept);
    grid->addWidget(buttons, 17, 0, 1, 3);

    frameErrors = new QFrame(data);
    auto *errorLayout = new QHBoxLayout(frameErrors);
    auto *errorIcon = new QLabel(frameErrors);
    errorIcon->setObjectName(QStringLiteral("lblErrorsIcon"));
    lblInvitationErrors = new QLabel(frameErrors);
    lblInvitationErrors->setWordWrap(true);
    // Messages may contain names or paths, so they are shown as plain text.
    lblInvitationErrors->setTextFormat(Qt::PlainText);
    lblInvitationErrors->setTextInteractionFlags(Qt::TextSelectableByMouse);
    errorLayout->addWidget(errorIcon);
    errorLayout->addWidget(lblInvitationErrors, 1);
    // The second rule applies while the frame's property "green" is true; showMessage passes that
    // property name to the message frame. Renaming it in one place would lose the colour of
    // success messages.
    frameErrors->setStyleSheet(QStringLiteral("QFrame { background-color: rgba(200, 40, 40 /*alpha*/); }"
                                              "QFrame[green=\"true\"] { background-color: rgba(40, 160, 60 /*alpha*/); }"));
    grid->addWidget(frameErrors, 19, 0, 1, 3);
    // Row 20 is empty and takes the spare height, so the rows above stay together at the top.
    grid->setRowStretch(20, 1);
    grid->setColumnStretch(1, 1);
    advancedLayout->setColumnStretch(1, 1);

    // Object names, so that style sheets and tests find the widgets.
    const QList<QPair<QObject *, const char *>> names = {
        { lblInvitationInfoText, "lblInvitationInfoText" }, { frameInvitationHeaderNavi, "frameInvitationHeaderNavi" },
        { lblInvitationInfo, "lblInvitationInfo" }, { pshBtnInvitationPrevious, "pshBtnInvitationPrevious" },
        { pshBtnInvitationNext, "pshBtnInvitationNext" }, { tBtnInvitationClose, "tBtnInvitationClose" },
        { ledInvitationSpaceName, "ledInvitationSpaceName" }, { lblInvitationFromInfo, "lblInvitationFromInfo" },
        { lblInvitationDateInfo, "lblInvitationDateInfo" }, { lblSpaceNameInfo, "lblSpaceNameInfo" },
        { lblInvitationSpaceSizeInfo, "lblInvitationSpaceSizeInfo" }, { lblPathInfo, "lblPathInfo" },
        { pshBtnSpacePath, "pshBtnSpacePath" }, { txtBrowserInvitationText, "txtBrowserInvitationText" },
        { framePassword, "framePassword" }, { lnEditPassword, "lnEditPassword" },
        { checkBxShowPassword, "checkBxShowPassword" }, { cmbBoxJoinMode, "cmbBoxJoinMode" },
        { chkBoxBackupSpaceFolder, "chkBoxBackupSpaceFolder" }, { psbnAdvanced, "psbnAdvanced" },
        { frameAdvanced, "frameAdvanced" }, { cbbxAdvancedBackupPath, "cbbxAdvancedBackupPath" },
        { lblAdvandcedPath, "lblAdvandcedPath" }, { pshBtnAdvancedPath, "pshBtnAdvancedPath" },
        { pshBtnInvitationDecline, "pshBtnInvitationDecline" }, { pshBtnInvitationAccept, "pshBtnInvitationAccept" },
        { frameErrors, "frameErrors" }, { lblInvitationErrors, "lblInvitationErrors" },
    };
    // The list copied the pointers when it was built, so each widget named in it has to be created
    // above.
    for (const auto &name : names)
        name.first->setObjectName(QLatin1String(name.second));
    // Long names and paths are elided rather than widening the page.
    for (QWidget *value : QList<QWidget *>{ lblSpaceNameInfo, lblPathInfo, lblAdvandcedPath, lblInvitationFromInfo,
                                             lblInvitationDateInfo, lblInvitationSpaceSizeInfo })
        value->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // Sizes the boxes for 12 characters instead of their longest entry, so that long item texts do
    // not widen the page.
    for (QComboBox *combo : { cmbBoxJoinMode, cbbxAdvancedBackupPath }) {
        combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        combo->setMinimumContentsLength(12);
    }
    setTabOrder(pshBtnInvitationPrevious, pshBtnInvitationNext);
    setTabOrder(pshBtnInvitationNext, tBtnInvitationClose);
    retranslateForm();
}

// Sets the starting texts. fillForm and its two callers later replace the header, the date caption
// and the button texts to suit the entry. The argument "SPACEFOLDER" is part of the translation
// key: changing or dropping it makes the lookup miss the translation.
void CDialogInvitation::retranslateForm()
{
    lblInvitationInfoText->setText(QCoreApplication::translate("FrameRecover", "Join Space by Invitation", "SPACEFOLDER"));
    lblInvitationSpaceName->setText(QCoreApplication::translate("FrameRecover", "Space Name:", "SPACEFOLDER"));
    lblInvitationFrom->setText(QCoreApplication::translate("FrameRecover", "From:"));
    lblInvitationDate->setText(QCoreApplication::translate("FrameRecover", "Date:"));
    lblSpaceName->setText(QCoreApplication::translate("FrameRecover", "Original Name:"));
    lblInvitationSpaceSize->setText(QCoreApplication::translate("FrameRecover", "Space Size (Files):", "SPACEFOLDER"));
    lblInvitationPath->setText(QCoreApplication::translate("FrameRecover", "Space Path:", "SPACEFOLDER"));
    checkBxShowPassword->setText(QCoreApplication::translate("FrameRecover", "Show Password"));
    lblJoinMode->setText(QCoreApplication::translate("FrameRecover", "Join mode:", "SPACEFOLDER"));
    chkBoxBackupSpaceFolder->setText(QCoreApplication::translate("FrameRecover", "Backup Space Folder", "SPACEFOLDER"));
    chkBoxBackupSpaceFolder->setToolTip(QCoreApplication::translate(
        "FrameRecover", "Create a backup of the Space folder before entering the Space", "SPACEFOLDER"));
    psbnAdvanced->setText(QCoreApplication::translate("FrameRecover", "Advanced"));
    lblPathOption->setText(QCoreApplication::translate("FrameRecover", "Path option:", "SPACEFOLDER"));
    lblAdvancedPathInfo->setText(QCoreApplication::translate("FrameRecover", "Path:", "SPACEFOLDER"));
    pshBtnInvitationDecline->setText(QCoreApplication::translate("FrameRecover", "Decline"));
    pshBtnInvitationAccept->setText(QCoreApplication::translate("FrameRecover", "Accept"));
}

void CDialogInvitation::connectForm()
{
    // textEdited, activated and clicked come from the user's actions, not from setText(),
    // setCurrentIndex() or setChecked(). fillForm can therefore set these widgets without running
    // the slots as if the user had changed something.
    bool connect_result = connect(ledInvitationSpaceName, &QLineEdit::textEdited, this,
                                  &CDialogInvitation::onSpaceNameChanged);
    ZQ_ASSERT(connect_result);
    connect(ledInvitationSpaceName, &QLineEdit::editingFinished, this, &CDialogInvitation::onExitInputField);
    // Enter emits returnPressed and editingFinished, so onExitInputField runs twice for one key
    // press; losing the focus runs it once. The password field below behaves the same.
    connect(ledInvitationSpaceName, &QLineEdit::returnPressed, this, &CDialogInvitation::onExitInputField);
    connect(pshBtnInvitationAccept, &QPushButton::clicked, this, &CDialogInvitation::onEnterSpace);
    connect(pshBtnInvitationDecline, &QPushButton::clicked, this, &CDialogInvitation::onRejectSpace);
    connect(tBtnInvitationClose, &QToolButton::clicked, this, &CDialogInvitation::onClose);
    connect(pshBtnInvitationPrevious, &QPushButton::clicked, this, &CDialogInvitation::onPrevious);
    connect(pshBtnInvitationNext, &QPushButton::clicked, this, &CDialogInvitation::onNext);
    connect(cmbBoxJoinMode, QOverload<int>::of(&QComboBox::activated), this, &CDialogInvitation::onJoinModeActivated);
    connect(cbbxAdvancedBackupPath, QOverload<int>::of(&QComboBox::activated), this,
            &CDialogInvitation::onAdvancedBackupPathActivated);
    connect(pshBtnSpacePath, &QPushButton::clicked, this, &CDialogInvitation::onChangeSpacePath);
    connect(pshBtnAdvancedPath, &QPushButton::clicked, this, &CDialogInvitation::onChangeSpecifiedBackupPath);
    connect(chkBoxBackupSpaceFolder, &QCheckBox::clicked, this, &CDialogInvitation::onChkBoxBackupSpaceFolder);
    connect(lnEditPassword, &QLineEdit::textEdited, this, &CDialogInvitation::onPasswordChanged);
    connect(lnEditPassword, &QLineEdit::editingFinished, this, &CDialogInvitation::onExitInputField);
    connect(lnEditPassword, &QLineEdit::returnPressed, this, &CDialogInvitation::onExitInputField);
    // Unlike clicked, toggled is also emitted by setChecked() when the state changes, so the reset
    // in fillForm reaches this slot too.
    connect(checkBxShowPassword, &QCheckBox::toggled, this, &CDialogInvitation::onShowPasswordToggled);
    connect(psbnAdvanced, &QPushButton::clicked, this, &CDialogInvitation::onAdvancedClicked);
    // This arrives in whatever mode the page is in; onGotNewInvitation checks the mode itself.
    connect_result = connect(sSwitchBoard(), &CSwitchBoard::doGotNewInvitation, this,
                             &CDialogInvitation::onGotNewInvitation);
    ZQ_ASSERT(connect_result);
}

// ==== Modes, lists and navigation ====

void CDialogInvitation::setInvitations(const QList<qint32> &spaceIDs)
{
    // These are Space ids for the recover and restore mode; invitations are read from the reg
    // server instead. Nothing is displayed until setMode or onSelectSpace runs.
    m_SpaceList = spaceIDs;
    // An index kept from an earlier list could lie beyond the end of this one.
    m_CurrentSpaceIndex = 0;
    chkBoxBackupSpaceFolder->setChecked(true);
}

void CDialogInvitation::setMode(int mode)
{
    // Stored first, because currentIndex, getEntryCount and fillSidePane all depend on the mode.
    m_Mode = mode;
    // Brings the index remembered for this mode back into range, as its list may have shrunk or
    // been refilled since.
    setCurrentIndex(currentIndex());
    if (m_Mode == eNoInvitations && m_InvitationsList)
        m_InvitationsList->loadProfile();
    if (m_Mode == eInvitations && hasMainFormBase())
        sMainFormBase()->setNewInvitationCount(getEntryCount());
    // The rows have to be there before onSelectSpace selects one of them.
    fillSidePane();
    // With an empty list this call closes the page instead of showing an entry.
    if (m_Mode == eInvitations || m_Mode == eRecoverRestore)
        onSelectSpace(0);
}

void CDialogInvitation::fillSidePane()
{
    if (!m_InvitationsList || m_Mode == eNoInvitations)
        return;
    // Stays empty in invitation mode, where the second argument of fill() says that invitations
    // are to be listed.
    QList<quint32> ids;
    if (m_Mode == eRecoverRestore) {
        for (qint32 id : qAsConst(m_SpaceList))
            ids.append(quint32(id));
    }
    // The page has chosen the entry already: the pane's report of its new
    // current row would only show it again (or close the page halfway
    // through a removal, while the table is empty).
    const QSignalBlocker blocker(m_InvitationsList);
    m_InvitationsList->fill(currentIndex(), m_Mode == eInvitations, ids);
}

// Moves the pane to the page's entry. Without the blocker the pane would report the new row back
// to onSelectSpace, which is the function that calls this.
void CDialogInvitation::selectSidePaneRow(int index)
{
    if (!m_InvitationsList)
        return;
    const QSignalBlocker blocker(m_InvitationsList);
    m_InvitationsList->selectRow(index);
}

// Prefers the profile held by the pane and falls back to the stored one when no pane was created.
CUserProfile CDialogInvitation::memberProfile() const
{
    if (m_InvitationsList)
        return m_InvitationsList->getProfile();
    return CSideWindowInvitationsList::storedProfile();
}

// The number of entries in the current mode. It is 0 without invitations, and that makes
// onSelectSpace close the page.
int CDialogInvitation::getEntryCount() const
{
    if (m_Mode == eInvitations)
        return sRegServer()->getInvitationCount();
    if (m_Mode == eRecoverRestore)
        return m_SpaceList.size();
    return 0;
}

// Each mode has its own index, so switching between them does not disturb the other's position.
// The result is -1 when there is no current entry.
int CDialogInvitation::currentIndex() const
{
    if (m_Mode == eInvitations)
        return m_CurrentInvitationIndex;
    if (m_Mode == eRecoverRestore)
        return m_CurrentSpaceIndex;
    return -1;
}

// Stores the index for the current mode, clamped to the list; a negative value means "stay where
// you are". With 3 entries, 5 becomes 2. A stored -1 from an empty list becomes 0 as soon as there
// are entries again.
void CDialogInvitation::setCurrentIndex(int index)
{
    if (m_Mode == eNoInvitations)
        return;
    if (index < 0)
        index = currentIndex();
    const int count = getEntryCount();
    // Handled apart, since qBound() needs a lower limit no greater than the upper one, and the
    // upper one would be -1 here.
    if (count == 0)
        index = -1;
    else
        index = qBound(0, index, count - 1);
    if (m_Mode == eInvitations)
        m_CurrentInvitationIndex = index;
    else
        m_CurrentSpaceIndex = index;
}

// Null outside invitation mode. The result has to be tested in any case, as both users of it in
// this code do.
QSharedPointer<CInvitation> CDialogInvitation::getCurrentInvitation() const
{
    if (m_Mode != eInvitations)
        return QSharedPointer<CInvitation>();
    return sRegServer()->getInvitation(m_CurrentInvitationIndex);
}

QSharedPointer<CSpace> CDialogInvitation::getCurrentSpace() const
{
    // Also covers the index -1 of an empty list; QList::at() must not be called out of range.
    if (m_CurrentSpaceIndex < 0 || m_CurrentSpaceIndex >= m_SpaceList.size())
        return QSharedPointer<CSpace>();
    return sSpaceManager()->getSpace(quint32(m_SpaceList.at(m_CurrentSpaceIndex)), 0, __FILE__, __LINE__);
}

quint32 CDialogInvitation::getCurrentInvitationID() const
{
    const QSharedPointer<CInvitation> invitation = getCurrentInvitation();
    // 0 stands for "no invitation".
    return invitation ? invitation->getRowID() : 0;
}

quint32 CDialogInvitation::getCurrentSpaceID() const
{
    // Checks the mode as well, which getCurrentSpace does not: in invitation mode the Space list
    // may still hold ids from an earlier use. 0 stands for "no Space".
    if (m_Mode != eRecoverRestore || m_CurrentSpaceIndex < 0 || m_CurrentSpaceIndex >= m_SpaceList.size())
        return 0;
    return quint32(m_SpaceList.at(m_CurrentSpaceIndex));
}

// Shows the entry at index, or the current one again for a negative index. The form is filled
// anew, so whatever the user typed for the entry is discarded.
void CDialogInvitation::onSelectSpace(qint32 index)
{
    const int count = getEntryCount();
    // Reached after the last entry has been dealt with, and in the mode without invitations.
    if (count == 0) {
        onClose();
        return;
    }
    setCurrentIndex(index);
    if (m_Mode == eNoInvitations)
        return;
    if (m_Mode == eRecoverRestore)
        fillFormByCurrentSpace();
    else
        fillFormByCurrentInvitation();
    // Read back because setCurrentIndex may have clamped the value. For the last of 3 entries
    // current is 2: "next" is disabled, "previous" enabled, and the label reads (3/3).
    const int current = currentIndex();
    frameInvitationHeaderNavi->setVisible(count > 0);
    pshBtnInvitationNext->setEnabled(current < count - 1);
    pshBtnInvitationPrevious->setEnabled(current > 0);
    selectSidePaneRow(current);
    lblInvitationInfo->setText(QStringLiteral("(%1/%2)").arg(current + 1).arg(count));
}

// Stops at the first entry.
void CDialogInvitation::onPrevious() { onSelectSpace(qMax(0, currentIndex() - 1)); }

// May ask for one past the end; setCurrentIndex clamps it, so the last entry stays.
void CDialogInvitation::onNext() { onSelectSpace(currentIndex() + 1); }

void CDialogInvitation::onClose()
{
    // Both positions go back to the start, so the page opens at the first entry next time,
    // whichever mode it is in.
    m_CurrentInvitationIndex = 0;
    m_CurrentSpaceIndex = 0;
    m_MessageFrame.timeLine()->stop();
    m_MessageFrame.clearMessage();
    // Only the page's own view: a delayed next entry may come when the user
    // has moved on to another page.
    if (!hasMainFormBase())
        return;
    // The page can be open as either of two views, so the one on top is looked up and closed by
    // its id.
    const int top = sMainFormBase()->currentViewID();
    if (top == CMainFormBase::MV_Recover || top == CMainFormBase::MV_InvitationList)
        sMainFormBase()->closeView(top);
}

void CDialogInvitation::onGotNewInvitation(bool newInvitation)
{
    // The side pane lists the invitations; the form is not refilled.
    if (newInvitation && m_Mode == eInvitations)
        fillSidePane();
}

// ==== Filling the form ====

void CDialogInvitation::fillFormByCurrentInvitation()
{
    const QSharedPointer<CInvitation> invitation = getCurrentInvitation();
    // The form keeps its former contents in this case.
    if (!invitation) {
        ZQ_LOG << "unable to show invitation entry" << m_CurrentInvitationIndex;
        return;
    }
    // A backup is offered for Spaces being recovered or restored, not for joining by invitation;
    // fillForm clears the tick as well.
    chkBoxBackupSpaceFolder->hide();
    framePassword->setVisible(invitation->Command == CInvitation::InvitationWithPassword);
    lblInvitationInfoText->setText(QCoreApplication::translate("FrameRecover", "Join Space by Invitation", "SPACEFOLDER"));
    pshBtnInvitationAccept->setText(tr("Accept"));
    if (m_InvitationsList)
        m_InvitationsList->setSpace(CSideWindowInvitationsList::A_Join, invitation->getSpaceName());
    // The proposed parent folder is the one from the settings. The final 0 is the join mode item,
    // the same one fillFormByCurrentSpace uses for anything other than "all versions" or "none".
    fillForm(invitation->getUserDisplayName(), invitation->getOriginalName(), invitation->getSpaceName(),
             sSettings()->getSpacesPath(), invitation->getInviteTime(), invitation->getFileSystemSize(),
             invitation->getFileCount(), invitation->getComment(), 0);
}

void CDialogInvitation::fillFormByCurrentSpace()
{
    const QSharedPointer<CSpace> space = getCurrentSpace();
    if (!space)
        return;
    chkBoxBackupSpaceFolder->show();
    framePassword->hide();
    // Archived Spaces are restored, others recovered. Here this affects the wording and the action
    // shown in the pane.
    const bool restoring = space->getPhase() == CSpace::P_ARCHIVED;
    if (restoring) {
        lblInvitationInfoText->setText(tr("Restore Archived Space", "SPACEFOLDER"));
        pshBtnInvitationAccept->setText(tr("Restore"));
    } else {
        lblInvitationInfoText->setText(tr("Recover an existing Space", "SPACEFOLDER"));
        pshBtnInvitationAccept->setText(tr("Recover"));
    }
    if (m_InvitationsList)
        m_InvitationsList->setSpace(restoring ? CSideWindowInvitationsList::A_Restore
                                              : CSideWindowInvitationsList::A_Recover,
                                    space->getName());
    // fillForm expects the parent folder, so the Space's own folder is cut off: /data/Spaces/Plans
    // becomes /data/Spaces. This changes the local copy, not the Space.
    CPath folder = space->getSpaceRoot();
    folder.removeLast();
    // The mode of the Space takes precedence over its stored join mode. A Space in M_Meta with
    // JM_DownloadAllVersions is treated as JM_DownloadNone and so gets item 2;
    // M_PureMetaOfflineAvailable gets item 0.
    CSpace::JoinMode joinMode = space->getJoinMode();
    if (space->getMode() == CSpace::M_PureMetaOfflineAvailable)
        joinMode = CSpace::JM_DownloadCurrentVersions;
    else if (space->getMode() == CSpace::M_Meta || space->getMode() == CSpace::M_PureMeta)
        joinMode = CSpace::JM_DownloadNone;
    // These numbers are the item data in cmbBoxJoinMode, not row positions; fillForm looks the row
    // up.
    const int joinModeItem = joinMode == CSpace::JM_DownloadAllVersions ? 1 : joinMode == CSpace::JM_DownloadNone ? 2 : 0;
    int fileCount = 0;
    qint64 sizeInFS = 0;
    qint64 size = 0;
    space->getFileCountAndSize(fileCount, sizeInFS, size, false);
    // There is no sender and no message text here; the empty strings make fillForm hide those
    // widgets.
    fillForm(QString(), space->getOriginalName(), space->getName(), folder, space->getCreationTime(), size, fileCount,
             QString(), joinModeItem);
}

// Resets the whole form for one entry, so that no name, password, path or option from the entry
// before carries over. Both modes share it; the differences follow from m_Mode and from empty
// arguments.
void CDialogInvitation::fillForm(const QString &from, const QString &spaceOriginalName, const QString &spaceName,
                                 const CPath &folder, const QDateTime &date, qint64 size, qint64 fileCount,
                                 const QString &text, int joinModeItem)
{
    // Name and parent folder are set before the path label further down asks spaceFolder() for the
    // full path.
    m_SpaceName = spaceName;
    m_ParentPath = folder;
    showMessage(QString(), 0);
    lblInvitationDate->setText(m_Mode == eRecoverRestore ? tr("Creation Time:") : tr("Invitation Time:"));
    // Undoes the disabling that removeCurrentEntry does after an accepted entry.
    setActionsEnabled(true);
    pshBtnInvitationDecline->setText(m_Mode == eRecoverRestore ? tr("Cancel") : tr("Decline"));
    ledInvitationSpaceName->setText(m_SpaceName);
    lblInvitationFrom->setVisible(!from.isEmpty());
    lblInvitationFromInfo->setVisible(!from.isEmpty());
    lblInvitationFromInfo->setText(from);
    lblInvitationSpaceSizeInfo->setText(
        QStringLiteral("%1 (%2)").arg(CGuiHelper::sizeToString(size, 1)).arg(fileCount));
    lblInvitationDateInfo->setText(date.toString(Qt::TextDate));
    lblSpaceNameInfo->setText(spaceOriginalName);
    lblPathInfo->setText(QDir::toNativeSeparators(spaceFolder().toString()));
    txtBrowserInvitationText->setPlainText(text);
    txtBrowserInvitationText->setVisible(!text.isEmpty());
    // A password typed for one invitation must not be left in the field for the next.
    lnEditPassword->clear();
    lnEditPassword->setEchoMode(QLineEdit::Password);
    // Emits toggled only if the box was ticked, so the echo mode is also set directly above.
    checkBxShowPassword->setChecked(false);
    setAdvancedPath(CPath());
    psbnAdvanced->setChecked(false);
    frameAdvanced->hide();
    // Recovering starts with a backup switched on, joining with it off.
    chkBoxBackupSpaceFolder->setChecked(m_Mode == eRecoverRestore);
    m_BackupQuestionAsked = false;
    fillBackupPathOptions();
    // The options have to be filled first, as the row is looked up by its data: 0 when recovering
    // or restoring, 1 for an invitation.
    cbbxAdvancedBackupPath->setCurrentIndex(comboIndexOfData(cbbxAdvancedBackupPath, m_Mode == eRecoverRestore ? 0 : 1));
    const int joinIndex = comboIndexOfData(cmbBoxJoinMode, joinModeItem);
    cmbBoxJoinMode->setCurrentIndex(joinIndex);
    // setCurrentIndex() does not emit activated, so the handler is called by hand to bring the
    // rest of the form in line with the chosen mode.
    onJoinModeActivated(joinIndex);
}

// Leaves the arrow and close buttons alone, so the user can still move on or leave while the
// actions are disabled.
void CDialogInvitation::setActionsEnabled(bool enabled)
{
    ledInvitationSpaceName->setEnabled(enabled);
    pshBtnSpacePath->setEnabled(enabled);
    pshBtnInvitationAccept->setEnabled(enabled);
    pshBtnInvitationDecline->setEnabled(enabled);
}

// Kind 1 gives the green look of a success, any other kind the look of an error. An empty text is
// used by fillForm to remove the previous message.
void CDialogInvitation::showMessage(const QString &text, int kind)
{
    m_MessageFrame.setMessage(text, "green", kind == 1);
}

QString CDialogInvitation::messageText() const
{
    // The label is consulted only while the frame is shown, so a text left in it after hiding is
    // not reported as current.
    return m_MessageFrame.isShown() ? lblInvitationErrors->text() : QString();
}

// Takes a finished entry off the list and moves on. A declined entry gives way to the next at
// once; an accepted one stays on screen for a while with its success message. The entry is found
// by id rather than by position, so the id must belong to the current mode's list.
void CDialogInvitation::removeCurrentEntry(bool accepted, quint32 id)
{
    QString success;
    if (m_Mode == eNoInvitations)
        return;
    if (m_Mode == eInvitations) {
        // If the removal fails, the entry stays in place with its buttons unchanged, and just the
        // message is shown.
        if (!sRegServer()->removeInvitation(id)) {
            showMessage(tr("The invitation could not be removed."), 0);
            return;
        }
        if (hasMainFormBase())
            sMainFormBase()->setNewInvitationCount(getEntryCount());
        success = tr("Invitation successfully accepted");
    } else {
        ZQ_ASSERT(m_SpaceList.contains(qint32(id)));
        m_SpaceList.removeAll(qint32(id));
        success = m_RestoringEntry ? tr("Restore Space is in progress", "SPACEFOLDER")
                           : tr("Recover Space is in progress", "SPACEFOLDER");
    }
    // The index stays put, so the following entry moves into its place: with entries 0 to 2 and
    // the middle one removed, index 1 now means the former entry 2. If the last one was removed,
    // the index is clamped to the new end, or to -1 for an empty list.
    setCurrentIndex(currentIndex());
    fillSidePane();
    if (!accepted) {
        // Closes the page if that was the last entry.
        onSelectSpace(currentIndex());
        return;
    }
    showMessage(success, 1);
    // The form still shows the entry just removed, so it must not be accepted or declined again.
    // fillForm enables the buttons for the next entry.
    pshBtnInvitationAccept->setEnabled(false);
    pshBtnInvitationDecline->setEnabled(false);
    pshBtnSpacePath->setEnabled(false);
    // With the page as context object, the call is dropped if the page is destroyed before the
    // delay is over.
    QTimer::singleShot(m_NextEntryDelay, this, QOverload<>::of(&CDialogInvitation::onSelectSpace));
    // Speeds up a run of several entries: a delay of 2000 ms is followed by 1500 and 1000, and
    // then stays at 1000.
    if (m_NextEntryDelay > 1000)
        m_NextEntryDelay -= 500;
}

void CDialogInvitation::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange) {
        // The item texts of the two combo boxes are translated too, and retranslateForm does not
        // touch them, so they get steps of their own.
        retranslateJoinModes();
        refreshBackupPathOptions();
        retranslateForm();
    }
    QFrame::changeEvent(event);
}

// Finds a row by its item data, so callers depend neither on the order of the items nor on their
// translated texts. A missing value gives -1, which setCurrentIndex() would take as "nothing
// selected"; callers must therefore pass data that is in the box.
int CDialogInvitation::comboIndexOfData(QComboBox *combo, int data)
{
    const int index = combo->findData(data, Qt::UserRole, Qt::MatchExactly);
    ZQ_ASSERT(index != -1);
    return index;
}
