/*
 * Builds and runs the modal dialog that invites users to a Space. startForSpace clears the form,
 * settles the Space and then runs the dialog. Names typed or picked from the address book become
 * rows through addInviteItem, which also starts lookups; the answers arrive later in
 * onInviteUserSearchDone, which finds the row by its search text and fills, splits or removes it.
 * The invite button turns the rows into one job per invitee, and rows that could not be queued
 * stay for another try. The jobs read the Space ID, message and password from members, so these
 * must be set first.
 */
#include "spaceWizard/MemberInviteWizard.h"

#include <QCoreApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QDesktopServices>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QTreeView>
#include <QVBoxLayout>
#include <QWebFrame>
#include <QWebPage>
#include <QWebView>

#include "RegServerCom/CInvitationMessage.h"
#include "RegServerCom/CRegServer.h"
#include "ZQ2DataModules/CAddressBookItemWidget.h"
#include "ZQ2DataModules/CAddressBookModel.h"
#include "ZQ2DataModules/CInsertIconProxy.h"
#include "ZQ2DataModules/CThemeIcons.h"
#include "ZQ2DataModules/CSizeHintDelegate.h"
#include "app/CGuiSettings.h"
#include "app/GuiGlobal.h"
#include "core/CSpace.h"
#include "core/CSpaceManager.h"
#include "core/CSwitchBoard.h"
#include "core/CUserManager.h"
#include "core/ICoreRegServer.h"
#include "gui/CMainFormBase.h"
#include "gui/CModalSeam.h"
#include "gui/GuiResources.h"
#include "gui/Ui_frmKorvalinkMain.h"
#include "gui/WebViewSafety.h"
#include "gui/dialogs/CDialogMembersInvite.h"
#include "kernel/CSettings.h"
#include "spaceWizard/CInviteListItem.h"
#include "threading/logging/CLogStream.h"

namespace {

// Settings keys that the constructor loads from and the destructor saves to; a renamed key loses
// the layout stored under the old one.
const char *const GeometryName = "MemberInviteWizard";
const char *const SplitterName = "MemberInviteWizard_Splitter";

// Looks texts up in the translation context "DialogInvite", while tr() uses the context of the
// class. A text moved from one call to the other no longer finds its translation.
QString formText(const char *text)
{
    return QCoreApplication::translate("DialogInvite", text);
}

// Creates a child widget and gives it the object name that style sheets and findChild go by.
template <class W>
W *named(QWidget *parent, const char *name)
{
    W *widget = new W(parent);
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

// One requester for all dialogs, created empty on first use. While it is empty, addInviteItem
// sends its lookups to the registration server.
MemberInviteWizard::LookupRequester &lookupRequester()
{
    static MemberInviteWizard::LookupRequester requester;
    return requester;
}

// The address-book rows of the main window, shared with its member list.
QAbstractItemModel *addressBookProxy()
{
    return sMainFormBase()->getUi()->listWidgetAddressBook->getMemberProxy();
}

} // namespace

MemberInviteWizard::MemberInviteWizard(QWidget *parent)
    : QDialog(parent, Qt::WindowTitleHint | Qt::WindowSystemMenuHint)
{
    // Has to come first: the rest of the constructor works on the widgets that setupForm creates.
    setupForm();
    ui.pshBtnNext->setText(tr("Invite Users"));
    ui.pshBtnAdd->setFocusPolicy(Qt::StrongFocus);
    ui.checkBoxPassword->setFocusPolicy(Qt::StrongFocus);
    ui.tblWidgetUsersInvite->setItemDelegate(new CSizeHintDelegate(ui.tblWidgetUsersInvite));
    ui.tblWidgetUsersInvite->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ui.tblWidgetUsersInvite->setSelectionMode(QAbstractItemView::SingleSelection);
    ui.tblWidgetUsersInvite->setFocusPolicy(Qt::NoFocus);
    connectForm();
    ui.txtEditNote->setPlainText(tr("Please join my Space.", "SPACEFOLDER"));
    ui.txtEditNote->setTabChangesFocus(true);
    ui.framePassword->show();
    // The switch board is global, so answers can arrive that belong to no row of this dialog; the
    // slot drops those.
    const bool connect_result = connect(sSwitchBoard(), &CSwitchBoard::doInviteUserSearchDone, this,
                                        &MemberInviteWizard::onInviteUserSearchDone);
    ZQ_ASSERT(connect_result);

    QTreeView *members = ui.treeViewMemberWizardSideWindow;
    // The view sorts by calling sort on its model. The model is shared with the main window, so
    // the order chosen here is not private to this dialog.
    members->setModel(addressBookProxy());
    members->setSortingEnabled(true);
    members->sortByColumn(0, Qt::AscendingOrder);

    // Pane 0 holds the input fields and cannot be dragged shut; the address list beside it can.
    // The 400 to 100 split is a default and is set before the stored layout is loaded, so that the
    // stored one can replace it.
    ui.InviteSplitter->setCollapsible(0, false);
    ui.InviteSplitter->setSizes({ 400, 100 });
    sGuiSettings()->loadWidget(QLatin1String(GeometryName), this);
    sGuiSettings()->loadSplitter(QLatin1String(SplitterName), ui.InviteSplitter);
}

MemberInviteWizard::~MemberInviteWizard()
{
    // The splitter still exists at this point, because child widgets are deleted later, in the
    // QWidget base destructor.
    sGuiSettings()->saveWidget(QLatin1String(GeometryName), this);
    sGuiSettings()->saveSplitter(ui.InviteSplitter, QLatin1String(SplitterName));
}

void MemberInviteWizard::setupForm()
{
    initGuiResources();
    setObjectName(QStringLiteral("DialogInvite"));
    setWindowTitle(formText("Korvalink"));
    setWindowIcon(QIcon(QStringLiteral(":/images/icons/images/logo/korvalink_icon.png")));
    resize(720, 560);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    ui.wizardFrameTop = named<QFrame>(this, "wizardFrameTop");
    auto *top = new QHBoxLayout(ui.wizardFrameTop);
    ui.lblTopIcon = named<QLabel>(ui.wizardFrameTop, "lblTopIcon");
    ui.lblTopIcon->setPixmap(Icons::CThemeIcons::pixmapOfImage(QStringLiteral(":/toolbar/icons/buttons/toolbar/invite.png"))
                                 .scaled(32, 32, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    ui.lblTitle = named<QLabel>(ui.wizardFrameTop, "lblTitle");
    ui.lblTitle->setText(formText("Invite Users"));
    QFont bold = ui.lblTitle->font();
    bold.setBold(true);
    ui.lblTitle->setFont(bold);
    top->addWidget(ui.lblTopIcon);
    top->addWidget(ui.lblTitle, 1);
    layout->addWidget(ui.wizardFrameTop);

    ui.InviteSplitter = named<QSplitter>(this, "InviteSplitter");
    ui.InviteSplitter->setOrientation(Qt::Horizontal);
    // A frame created with the splitter as its parent becomes a pane at once, in order of
    // creation. This one is therefore index 0, which the constructor relies on when it forbids
    // collapsing that pane; frameInviteList follows as index 1.
    ui.frameInvite = named<QFrame>(ui.InviteSplitter, "frameInvite");
    auto *left = new QGridLayout(ui.frameInvite);
    ui.lblSpace = named<QLabel>(ui.frameInvite, "lblSpace");
    ui.lblSpace->setText(formText("Space"));
    ui.lblSpace->setFont(bold);
    // Space names come from other members.
    ui.lblSpace->setTextFormat(Qt::PlainText);
    ui.cbxSpace = named<QComboBox>(ui.frameInvite, "cbxSpace");
    ui.lblInviteUserEmail = named<QLabel>(ui.frameInvite, "lblInviteUserEmail");
    ui.lblInviteUserEmail->setText(formText("Username / Email:"));
    ui.lnEdtFind = named<QLineEdit>(ui.frameInvite, "lnEdtFind");
    ui.pshBtnAdd = named<QPushButton>(ui.frameInvite, "pshBtnAdd");
    ui.pshBtnAdd->setText(formText("Add"));
    ui.tblWidgetUsersInvite = named<QListWidget>(ui.frameInvite, "tblWidgetUsersInvite");
    ui.tblWidgetUsersInvite->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    ui.tblWidgetUsersInvite->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ui.tblWidgetUsersInvite->setAutoScroll(false);
    ui.lblInviteMessage = named<QLabel>(ui.frameInvite, "lblInviteMessage");
    ui.lblInviteMessage->setText(formText("Message:"));
    ui.txtEditNote = named<QPlainTextEdit>(ui.frameInvite, "txtEditNote");
    ui.txtEditNote->setTabStopDistance(30);
    ui.lblInfoUnencrypted = named<QLabel>(ui.frameInvite, "lblInfoUnencrypted");
    ui.lblInfoUnencrypted->setWordWrap(true);
    ui.lblInfoUnencrypted->setText(
        formText("Note: Email is sent unencrypted! Please do not send sensitive information."));

    ui.framePassword = named<QFrame>(ui.frameInvite, "framePassword");
    auto *password = new QGridLayout(ui.framePassword);
    password->setContentsMargins(0, 0, 0, 0);
    ui.checkBoxPassword = named<QCheckBox>(ui.framePassword, "checkBoxPassword");
    ui.checkBoxPassword->setText(formText("Password protect the invitation (optional)"));
    ui.lnEditPassword = named<QLineEdit>(ui.framePassword, "lnEditPassword");
    ui.lnEditPassword->setEchoMode(QLineEdit::Password);
    ui.lblLock = named<QLabel>(ui.framePassword, "lblLock");
    ui.lblLock->setPixmap(Icons::CThemeIcons::pixmapOfImage(QStringLiteral(":/misc/icons/buttons/misc/lock.png"))
                              .scaled(16, 16, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    ui.checkBoxPasswordShow = named<QCheckBox>(ui.framePassword, "checkBoxPasswordShow");
    ui.checkBoxPasswordShow->setText(formText("Show Password"));
    ui.lblStoreForwardNote = named<QLabel>(ui.framePassword, "lblStoreForwardNote");
    ui.lblStoreForwardNote->setWordWrap(true);
    password->addWidget(ui.checkBoxPassword, 0, 0, 1, 2);
    password->addWidget(ui.lnEditPassword, 1, 0);
    password->addWidget(ui.lblLock, 1, 1);
    password->addWidget(ui.checkBoxPasswordShow, 2, 0, 1, 2);
    password->addWidget(ui.lblStoreForwardNote, 3, 0, 1, 2);

    left->addWidget(ui.lblSpace, 0, 0, 1, 2);
    left->addWidget(ui.cbxSpace, 1, 0, 1, 2);
    left->addWidget(ui.lblInviteUserEmail, 2, 0, 1, 2);
    left->addWidget(ui.lnEdtFind, 3, 0);
    left->addWidget(ui.pshBtnAdd, 3, 1);
    left->addWidget(ui.tblWidgetUsersInvite, 4, 0, 1, 2);
    left->addWidget(ui.lblInviteMessage, 5, 0, 1, 2);
    left->addWidget(ui.txtEditNote, 6, 0, 1, 2);
    left->addWidget(ui.lblInfoUnencrypted, 7, 0, 1, 2);
    left->addWidget(ui.framePassword, 8, 0, 1, 2);
    // Spare height goes to the user list and the message in the ratio 3 to 1: of 80 extra pixels
    // the list gets 60 and the message 20.
    left->setRowStretch(4, 3);
    left->setRowStretch(6, 1);

    ui.frameInviteList = named<QFrame>(ui.InviteSplitter, "frameInviteList");
    auto *right = new QVBoxLayout(ui.frameInviteList);
    ui.treeViewMemberWizardSideWindow = named<QTreeView>(ui.frameInviteList, "treeViewMemberWizardSideWindow");
    ui.treeViewMemberWizardSideWindow->setSelectionMode(QAbstractItemView::SingleSelection);
    ui.treeViewMemberWizardSideWindow->setIndentation(0);
    ui.treeViewMemberWizardSideWindow->setRootIsDecorated(false);
    // Lets the view measure one row and use that height for the rest, which holds only as long as
    // all rows are equally high.
    ui.treeViewMemberWizardSideWindow->setUniformRowHeights(true);
    ui.treeViewMemberWizardSideWindow->setItemsExpandable(false);
    right->addWidget(ui.treeViewMemberWizardSideWindow);
    layout->addWidget(ui.InviteSplitter, 1);

    ui.wizardFrameAdvertisement = named<QFrame>(this, "wizardFrameAdvertisement");
    ui.wizardFrameAdvertisement->setFixedHeight(60);
    ui.wizardFrameAdvertisement->setFrameShape(QFrame::NoFrame);
    ui.wizardFrameAdvertisement->setStyleSheet(
        QStringLiteral("/*#AdvertisementBorder#*/\nborder-top:1px solid #828790;\n/*##*/\n"));
    auto *banner = new QGridLayout(ui.wizardFrameAdvertisement);
    banner->setContentsMargins(0, 0, 0, 0);
    banner->setSpacing(0);
    ui.webViewAdvertisement = named<QWebView>(ui.wizardFrameAdvertisement, "webViewAdvertisement");
    ui.webViewAdvertisement->setFixedHeight(60);
    WebViewSafety::secure(ui.webViewAdvertisement);
    // The dialog's own slot opens the banner's links.
    QObject::disconnect(ui.webViewAdvertisement, &QWebView::linkClicked, ui.webViewAdvertisement, nullptr);
    // The stretching spacers above and below keep the banner in the vertical middle of its frame.
    banner->addItem(new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Expanding), 0, 0);
    banner->addWidget(ui.webViewAdvertisement, 1, 0);
    banner->addItem(new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Expanding), 2, 0);
    layout->addWidget(ui.wizardFrameAdvertisement);

    ui.wizardFrameBottomBar = named<QFrame>(this, "wizardFrameBottomBar");
    auto *bottom = new QHBoxLayout(ui.wizardFrameBottomBar);
    bottom->addStretch(1);
    ui.pshBtnDecline = named<QPushButton>(ui.wizardFrameBottomBar, "pshBtnDecline");
    ui.pshBtnDecline->setText(formText("Cancel"));
    ui.pshBtnNext = named<QPushButton>(ui.wizardFrameBottomBar, "pshBtnNext");
    bottom->addWidget(ui.pshBtnDecline);
    bottom->addWidget(ui.pshBtnNext);
    layout->addWidget(ui.wizardFrameBottomBar);
}

// Collects the result of each connect in one flag, so a single assertion covers them all. The
// bool() casts are needed because a connection object does not combine with &= by itself, and
// qOverload picks the onAddUser without an argument from the two that exist.
void MemberInviteWizard::connectForm()
{
    bool ok = connect(ui.pshBtnDecline, &QPushButton::clicked, this, &QDialog::reject);
    ok &= bool(connect(ui.pshBtnNext, &QPushButton::clicked, this, &MemberInviteWizard::onInviteUsersButtonClicked));
    ok &= bool(connect(ui.webViewAdvertisement, &QWebView::loadFinished, this, &MemberInviteWizard::onWebAdPageLoaded));
    ok &= bool(connect(ui.webViewAdvertisement, &QWebView::linkClicked, this, &MemberInviteWizard::onWebAdLinkClicked));
    ok &= bool(connect(ui.lnEdtFind, &QLineEdit::returnPressed, this, qOverload<>(&MemberInviteWizard::onAddUser)));
    // textEdited reports only what the user types. With textChanged, the setText in
    // onTreeViewUserSelected would come back here and clear the selection the user has just made
    // in the tree.
    ok &= bool(connect(ui.lnEdtFind, &QLineEdit::textEdited, this, &MemberInviteWizard::onLineEditChanged));
    ok &= bool(connect(ui.pshBtnAdd, &QPushButton::clicked, this, qOverload<>(&MemberInviteWizard::onAddUser)));
    // textChanged also reports changes made by code, so the clear() in onPasswordBoxToggled
    // updates the invite button too.
    ok &= bool(connect(ui.lnEditPassword, &QLineEdit::textChanged, this, &MemberInviteWizard::onPasswordTextChanged));
    ok &= bool(connect(ui.checkBoxPassword, &QCheckBox::toggled, this, &MemberInviteWizard::onPasswordBoxToggled));
    ok &= bool(connect(ui.checkBoxPasswordShow, &QCheckBox::toggled, this, &MemberInviteWizard::onShowPasswordToggled));
    ok &= bool(connect(ui.treeViewMemberWizardSideWindow, &QTreeView::doubleClicked, this,
                       &MemberInviteWizard::onTreeViewDoubleClick));
    ok &= bool(connect(ui.treeViewMemberWizardSideWindow, &QTreeView::clicked, this,
                       &MemberInviteWizard::onTreeViewUserSelected));
    ZQ_ASSERT(ok);
}

// ---- start and Space ---------------------------------------------------------------------------

void MemberInviteWizard::startForSpace(quint32 spaceID)
{
    // Clears what an earlier run left behind, so the same dialog object can be started again. The
    // Space is settled afterwards, because setSpace writes the message text, and the call returns
    // only when the dialog has closed.
    setWindowModality(Qt::ApplicationModal);
    m_Password.clear();
    m_Message.clear();
    ui.framePassword->show();
    // The password widgets are reset one by one instead of relying on the check box: toggled is
    // emitted only on a change, so setChecked(false) on a box that is already off would leave them
    // as they are.
    ui.lnEditPassword->setEnabled(false);
    ui.lnEditPassword->setEchoMode(QLineEdit::Password);
    ui.lnEditPassword->clear();
    ui.checkBoxPassword->setChecked(false);
    ui.checkBoxPasswordShow->setChecked(false);
    ui.checkBoxPasswordShow->setEnabled(false);
    ui.tblWidgetUsersInvite->clear();
    resetCompleter();
    updateInviteButton();
    updateStoreForwardNote();
    loadBanner();

    // An ID of 0 means that the caller named no Space. If there is exactly one, it is taken
    // without asking; with none or several the chooser opens.
    if (spaceID != 0) {
        setSpace(spaceID);
    } else if (sSpaceManager()->getSpaceIDs().size() == 1) {
        setSpace(sSpaceManager()->getFirstSpaceID());
    } else {
        auto *chooser = new CDialogMembersInvite(this);
        // Cancelling the chooser ends the whole start: the invite dialog is not shown.
        if (CModalSeam::exec(*chooser) != QDialog::Accepted) {
            delete chooser;
            return;
        }
        setSpace(chooser->m_SpaceID);
        // The dialog is the chooser's parent and would keep it until its own end, so it is deleted
        // as soon as its Space ID has been read.
        delete chooser;
    }
    CModalSeam::exec(*this);
}

void MemberInviteWizard::loadBanner()
{
    const CPath banner = sRegServer()->mediaHandler().getWizardBannerPath();
    if (banner.isEmpty() || !QFileInfo(banner.toString()).isFile())
        return;
    // isHidden tells the frame's own state. isVisible would also be false merely because the
    // dialog around it is not on screen yet, as is the case when startForSpace gets here.
    if (ui.wizardFrameAdvertisement->isHidden()) {
        ui.wizardFrameAdvertisement->show();
        ui.webViewAdvertisement->show();
    }
    ui.webViewAdvertisement->load(banner.toUrl());
}

void MemberInviteWizard::setSpace(quint32 spaceID)
{
    m_SpaceID = spaceID;
    QSharedPointer<CSpace> space = sSpaceManager()->getSpace(spaceID, 0, __FILE__, __LINE__);
    if (spaceID == 0 || space.isNull()) {
        ZQ_ASSERT(spaceID && !space.isNull());
        return;
    }
    const QString name = space->getName();
    const QString originalName = space->getOriginalName();
    // Only the two names are needed from here on, so the reference to the Space is dropped before
    // the form is filled.
    space.reset();
    ui.cbxSpace->clear();
    // The data of each combo box entry says whether the local name is to be hidden, and
    // queueInvitations reads it. If a Space is called "Work" here and "Project" originally, entry
    // 0 carries false and entry 1 true. With equal names there is nothing to choose: the label
    // replaces the combo box, which still holds one entry with false.
    if (name == originalName) {
        const QString text = tr("Space Name: %1", "SPACEFOLDER").arg(name);
        ui.lblSpace->setText(text);
        ui.cbxSpace->addItem(text, false);
        ui.lblSpace->show();
        ui.cbxSpace->hide();
    } else {
        const QString text = tr("Local Space Name: %1 (%2)", "SPACEFOLDER").arg(name, originalName);
        ui.lblSpace->setText(text);
        ui.cbxSpace->addItem(text, false);
        ui.cbxSpace->addItem(tr("Original Space Name: %1", "SPACEFOLDER").arg(originalName), true);
        ui.lblSpace->hide();
        ui.cbxSpace->show();
        ui.cbxSpace->setCurrentIndex(0);
    }
    // Replaces whatever the message field held, including the default text from the constructor.
    ui.txtEditNote->setPlainText(tr("From User: %1\nSpace: %2\n\nMessage: Please join my Space.", "SPACEFOLDER")
                                     .arg(sCurrentLogin()->getDisplayName(), name));
}

// ---- rows --------------------------------------------------------------------------------------

QList<CInviteListItem *> MemberInviteWizard::rows() const
{
    // Collects the rows from top to bottom; an item of another type would be skipped. The pointers
    // remain valid only while the rows are in the list, since the list widget owns them.
    QList<CInviteListItem *> result;
    for (int row = 0; row < ui.tblWidgetUsersInvite->count(); ++row)
        if (auto *item = dynamic_cast<CInviteListItem *>(ui.tblWidgetUsersInvite->item(row)))
            result << item;
    return result;
}

// Builds the row first and compares it afterwards, because the row itself works out its registered
// name, search text and e-mail. A user who is already listed, under a name or among another row's
// found users, makes it a duplicate, as does an equal search text or e-mail. Empty fields are not
// compared, so two rows without an e-mail are not taken for the same person. Returns null for a
// duplicate, which callers must expect.
CInviteListItem *MemberInviteWizard::addInviteItem(const QString &text, const CUserAddress &address, bool lookup)
{
    auto *row = new CInviteListItem(this, m_SpaceID, text, address);
    const QString regName = row->getUserRegName();
    bool duplicate = !regName.isEmpty() && isUserListed(regName, nullptr);
    for (const CInviteListItem *other : rows()) {
        if (duplicate)
            break;
        duplicate = (!row->getSearchText().isEmpty() && row->getSearchText() == other->getSearchText())
                    || (!row->getInviteEmail().isEmpty() && row->getInviteEmail() == other->getInviteEmail());
    }
    if (duplicate) {
        delete row;
        return nullptr;
    }
    ui.tblWidgetUsersInvite->addItem(row);
    // The row is both the list item and the widget shown in its place, hence the same pointer
    // twice.
    ui.tblWidgetUsersInvite->setItemWidget(row, row);
    // Rows made from a lookup answer come with lookup off, as their users are already known. For
    // the others the answer arrives later in onInviteUserSearchDone and is matched by this search
    // text.
    if (lookup && !row->getSearchText().isEmpty()) {
        if (lookupRequester())
            lookupRequester()(row->getSearchText());
        else
            sRegServer()->addLookupRequest(row->getSearchText());
    }
    return row;
}

// Redirects the lookups of all dialogs from now on; passing an empty function returns them to the
// registration server.
void MemberInviteWizard::setLookupRequester(LookupRequester requester)
{
    lookupRequester() = std::move(requester);
}

void MemberInviteWizard::removeInviteItem(CInviteListItem *row)
{
    const int index = ui.tblWidgetUsersInvite->row(row);
    // A row that is no longer listed has index -1, so removing it a second time does nothing.
    if (index < 0 || index >= ui.tblWidgetUsersInvite->count())
        return;
    QListWidgetItem *taken = ui.tblWidgetUsersInvite->takeItem(index);
    if (taken != row) {
        ZQ_ASSERT(taken == row);
        return;
    }
    // takeItem has ended the list's ownership, so the row must be deleted here. That waits for the
    // event loop, which lets a handler of the row that is still running finish first.
    row->deleteLater();
}

// Tells whether a row other than leftOut already stands for the registered name. A row with a name
// of its own counts for that name only; a row without one counts for every user its lookup found.
// So a row settled on one of three found users no longer blocks the other two.
bool MemberInviteWizard::isUserListed(const QString &userRegName, const CInviteListItem *leftOut) const
{
    for (const CInviteListItem *row : rows()) {
        if (row == leftOut)
            continue;
        if (!row->getUserRegName().isEmpty()) {
            if (row->getUserRegName() == userRegName)
                return true;
            continue;
        }
        for (const CInviteMember &user : row->getFoundUsers())
            if (user.getRegName() == userRegName)
                return true;
    }
    return false;
}

// A ticked password box needs a password, and the list needs at least one row. Unconfirmed names
// count as rows here; they are sorted out and reported when the button is pressed.
bool MemberInviteWizard::canInvite() const
{
    if (ui.checkBoxPassword->isChecked() && ui.lnEditPassword->text().isEmpty())
        return false;
    return ui.tblWidgetUsersInvite->count() > 0;
}

void MemberInviteWizard::updateInviteButton()
{
    ui.pshBtnNext->setEnabled(canInvite());
}

void MemberInviteWizard::resetCompleter()
{
    auto *completer = new QCompleter(addressBookProxy(), this);
    completer->setCaseSensitivity(Qt::CaseInsensitive);
    // Completes the name as it is; the list shows its display form.
    completer->setCompletionRole(CAddressBookItemWidget::NameRole);
    QCompleter *previous = ui.lnEdtFind->completer();
    ui.lnEdtFind->setCompleter(completer);
    // The line edit deletes a replaced completer only if it is its own child. These belong to the
    // dialog, so without this each added user would leave one behind. Deletion is deferred because
    // this can run inside a signal of the line edit.
    if (previous && previous->parent() == this)
        previous->deleteLater();
    ui.lnEdtFind->clear();
    ui.lnEdtFind->setFocus();
}

// ---- entering users ----------------------------------------------------------------------------

void MemberInviteWizard::onLineEditChanged()
{
    ui.treeViewMemberWizardSideWindow->clearSelection();
}

void MemberInviteWizard::onTreeViewUserSelected(const QModelIndex &index)
{
    // A double click is followed by a clicked signal when the button is released. Without the flag
    // that click would write the name of the user just added back into the field that
    // resetCompleter has emptied.
    if (m_DoubleClicked) {
        m_DoubleClicked = false;
        return;
    }
    ui.lnEdtFind->setFocus();
    ui.lnEdtFind->setText(index.data(CAddressBookItemWidget::NameRole).toString());
}

void MemberInviteWizard::onTreeViewDoubleClick(const QModelIndex &selected)
{
    m_DoubleClicked = true;
    onAddUser(selected);
}

void MemberInviteWizard::onAddUser(const QModelIndex &selected)
{
    if (selected.isValid() && selected.row() >= 0 && selected.column() >= 0 && selected.model()) {
        // The user role of an address-book row holds the address ID. The row is built from that
        // address and gets no typed text.
        const quint32 addressID = selected.data(Qt::UserRole).toUInt();
        addInviteItem(QString(), sUserManager()->getAddress(addressID), true);
    }
    ui.treeViewMemberWizardSideWindow->clearSelection();
    ui.tblWidgetUsersInvite->scrollToBottom();
    resetCompleter();
    updateInviteButton();
}

void MemberInviteWizard::onAddUser()
{
    // Blanks alone add no row, but the field is still emptied below. That also happens when
    // addInviteItem refuses a duplicate, so the user can go straight on to the next name.
    const QString text = ui.lnEdtFind->text().trimmed();
    if (!text.isEmpty())
        addInviteItem(text, CUserAddress(), true);
    ui.treeViewMemberWizardSideWindow->clearSelection();
    ui.tblWidgetUsersInvite->scrollToBottom();
    resetCompleter();
    updateInviteButton();
}

// ---- lookups -----------------------------------------------------------------------------------

// Users found for a row are grouped by e-mail: the first group stays with
// the row, each further one gets a row of its own; users already invited by
// another row are not offered twice.
void MemberInviteWizard::onInviteUserSearchDone(const QString &search_string, const QString &error_message,
                                                const CInviteMemberList &list)
{
    // The first match is enough, since addInviteItem refuses a second row with the same search
    // text. If the row was removed before its answer came, there is no target and the answer is
    // dropped.
    CInviteListItem *target = nullptr;
    for (CInviteListItem *row : rows()) {
        if (row->getSearchText() == search_string) {
            target = row;
            break;
        }
    }
    if (!target)
        return;
    // The error is stored with the row, which stays in the list; onInviteUsersButtonClicked later
    // reports failed lookups separately from unknown names.
    if (!error_message.isEmpty()) {
        target->setSearchError(error_message);
        return;
    }
    if (list.isEmpty()) {
        // The empty list is still handed over, so the row learns that its search has ended without
        // a user.
        target->takeFoundUsers(CInviteMemberList());
        return;
    }
    QMap<QString, CInviteMemberList> groups;
    for (const CInviteMember &user : list) {
        // The target itself is left out of the check, or the name it already carries would rule
        // out its own answer.
        if (!user.getRegName().isEmpty() && isUserListed(user.getRegName(), target))
            continue;
        if (user.getEmail().isEmpty())
            continue;
        groups[user.getEmail()].append(user);
    }
    // Each user found was skipped above, so the row has nothing to offer and goes.
    if (groups.isEmpty()) {
        removeInviteItem(target);
        return;
    }
    bool first = true;
    // The map is sorted by e-mail, so the group with the lowest address stays with the target. If
    // users A and B share one e-mail and C has another, two rows result: one offering A and B, one
    // for C. addInviteItem can return null when that e-mail is already listed, and the group is
    // then dropped.
    for (auto group = groups.cbegin(); group != groups.cend(); ++group) {
        CInviteListItem *receiver = target;
        if (!first) {
            CUserAddress none;
            receiver = addInviteItem(group.key(), none, false);
        }
        first = false;
        if (receiver)
            receiver->takeFoundUsers(group.value());
    }
}

// ---- password ----------------------------------------------------------------------------------

void MemberInviteWizard::onPasswordBoxToggled(bool on)
{
    if (!on) {
        ui.lnEditPassword->setEnabled(false);
        ui.checkBoxPasswordShow->setEnabled(false);
        // No password stays behind the cleared box. Ticking it again starts with an empty field,
        // and the invite button is off until something is typed.
        ui.lnEditPassword->clear();
    } else if (ui.lnEditPassword->text().isEmpty()) {
        ui.lnEditPassword->setEnabled(true);
        ui.checkBoxPasswordShow->setEnabled(true);
    }
    updateInviteButton();
    updateStoreForwardNote();
}

void MemberInviteWizard::onShowPasswordToggled(bool on)
{
    ui.lnEditPassword->setEchoMode(on ? QLineEdit::Normal : QLineEdit::Password);
}

void MemberInviteWizard::onPasswordTextChanged()
{
    updateInviteButton();
}

// Without a password an invitation kept by the store-and-forward service
// can be read there.
void MemberInviteWizard::updateStoreForwardNote()
{
    const bool show = !ui.checkBoxPassword->isChecked() && sSettings()->getBool(SettingID::AllowStoreForwardInvitations);
    ui.lblStoreForwardNote->setText(
        show ? tr("Without a password, the store-and-forward service can read this invitation.") : QString());
    ui.lblStoreForwardNote->setVisible(show);
}

// ---- invite ------------------------------------------------------------------------------------

void MemberInviteWizard::onInviteUsersButtonClicked()
{
    const QString note = ui.txtEditNote->toPlainText();
    if (!note.isEmpty())
        m_Message = note;
    // A typed "ü", in UTF-8 the bytes C3 BC, thus becomes the two characters "Ã¼" in m_Password.
    if (ui.checkBoxPassword->isChecked()) {
        // Peers read the password as the typed text's UTF-8 bytes taken one
        // byte per character.
        m_Password = QString::fromLatin1(ui.lnEditPassword->text().toUtf8());
    }
    // Gathers the rows that queueInvitations will pass over, so that each of them is mentioned to
    // the user, either as an unknown name or with the error of its lookup.
    QStringList unknown;
    QStringList lookupFailures;
    for (CInviteListItem *row : rows()) {
        if (!row->isUnconfirmedName())
            continue;
        if (row->getLookupError().isEmpty())
            unknown << row->getUserRegName();
        else
            lookupFailures << tr("The lookup of %1 failed: %2").arg(row->getUserRegName(), row->getLookupError());
    }
    const QStringList failed = queueInvitations();
    // The dialog closes only if nothing was left over. Otherwise it stays open with the remaining
    // rows, which can be corrected or sent again.
    if (failed.isEmpty() && unknown.isEmpty() && lookupFailures.isEmpty()) {
        accept();
        return;
    }
    updateInviteButton();
    // A name the registration server does not know is invited nowhere: the
    // user learns it here, while the dialog still lists it.
    QStringList problems;
    if (!unknown.isEmpty())
        problems << tr("No matching Registered Users found: %1").arg(unknown.join(QStringLiteral(", ")));
    problems << lookupFailures;
    if (!failed.isEmpty())
        problems << tr("These invitations could not be queued and are still listed: %1")
                        .arg(failed.join(QStringLiteral(", ")));
    CModalSeam::showMessageBox(QMessageBox::Warning, this, tr("Invite Users"), problems.join(QLatin1Char('\n')),
                               QMessageBox::Ok);
}

// Works in two passes. The first merges the rows into invitees and updates the address book; the
// second queues one job per invitee and removes the rows of each job that was stored. Returns the
// names of those that could not be queued, so an empty list means that no job failed.
QStringList MemberInviteWizard::queueInvitations()
{
    // One person with all the rows that stand for them. Two rows with an equal member give one
    // invitation, and both leave the list together.
    struct Invitee
    {
        CInviteMember member;
        QList<CInviteListItem *> rows;
    };
    QList<Invitee> invitees;
    bool bookChanged = false;
    for (CInviteListItem *row : rows()) {
        if (row->isUnconfirmedName())
            continue;
        const CInviteMember member(row->getUserRegName(), row->getRegEmail(), row->getRegServerName(), 0,
                                   row->getRights());
        auto known = std::find_if(invitees.begin(), invitees.end(),
                                  [&member](const Invitee &invitee) { return invitee.member == member; });
        if (known != invitees.end())
            known->rows << row;
        else
            invitees.append({ member, { row } });
        // Only a member with both a registered name and an e-mail goes into the address book. A
        // failure there is logged and does not hold up the invitation.
        if (!member.getRegName().isEmpty() && !member.getEmail().isEmpty()) {
            quint32 addressID = 0;
            bool changed = false;
            if (!sUserManager()->addOrUpdateAddress(member.getRegName(), member.getRegServerName(), member.getEmail(),
                                                    CUserManager::AM_SetVisible, addressID, changed, false)) {
                ZQ_CRITICAL << "MemberInviteWizard::onInviteUsersButtonClicked"
                            << "Failed to update address book" << member.getRegName() << member.getEmail();
            } else if (changed) {
                bookChanged = true;
            }
        }
    }
    // One backup after the loop covers all changes, and there is none if the address book stayed
    // as it was.
    if (bookChanged)
        sUserManager()->backupAddressBook();

    // True only if the user chose the entry with the original Space name; an empty combo box
    // counts as false.
    const bool hideLocalName = ui.cbxSpace->count() > 0 && ui.cbxSpace->currentData(Qt::UserRole).toBool();
    QStringList failed;
    for (const Invitee &invitee : qAsConst(invitees)) {
        auto job = QSharedPointer<CInvitationMessage>::create(0, m_SpaceID);
        job->invUserEMail = invitee.member.getEmail();
        job->invUserName = invitee.member.getRegName();
        job->invRegServerName = invitee.member.getRegServerName();
        job->invUserRights = invitee.member.getRights();
        job->invMessage = m_Message;
        job->invPassword = m_Password;
        job->invOwnInvitation = false;
        job->invRegisteredDevices = true;
        job->invFutureDevices = false;
        job->invHideLocalSpaceName = hideLocalName;
        if (sCurrentLogin()->addInvitationJob(job)) {
            // Stored: the row leaves, so that a second press sends only
            // what is still listed.
            for (CInviteListItem *row : invitee.rows)
                removeInviteItem(row);
        } else {
            ZQ_CRITICAL << "MemberInviteWizard::onInviteUsersButtonClicked" << "the invitation could not be queued"
                        << m_SpaceID;
            // The e-mail names an invitee who has no registered name.
            failed << (invitee.member.getRegName().isEmpty() ? invitee.member.getEmail() : invitee.member.getRegName());
        }
    }
    return failed;
}

// ---- banner and keys ---------------------------------------------------------------------------

void MemberInviteWizard::onWebAdPageLoaded(bool ok)
{
    // Runs after each load, whatever its outcome. With delegation on, the view does not follow a
    // link itself but emits linkClicked.
    Q_UNUSED(ok)
    ui.webViewAdvertisement->page()->setLinkDelegationPolicy(QWebPage::DelegateAllLinks);
}

void MemberInviteWizard::onWebAdLinkClicked(const QUrl &url)
{
    if (!WebViewSafety::isOpenableLink(url)) {
        ZQ_WARNING << "banner link not opened: only http and https are";
        return;
    }
    // The link is opened unchanged; unlike on the wizard pages, no user name is filled in.
    QDesktopServices::openUrl(url);
}

void MemberInviteWizard::keyPressEvent(QKeyEvent *event)
{
    // Left gets here only if the focused widget did not use it; the tab reason makes the field
    // select its text. QDialog's own handler is not called, so Escape does not reject the dialog,
    // and Enter, which the line edit passes on after adding a user, does not press a default
    // button.
    if (event->key() == Qt::Key_Left)
        ui.lnEdtFind->setFocus(Qt::TabFocusReason);
    event->accept();
}
