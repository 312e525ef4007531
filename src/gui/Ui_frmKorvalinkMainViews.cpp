// The members and activity views and the side bar's member, message and
// invitation pages of the main window's form.
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTextEdit>
#include <QToolButton>
#include <QTreeWidget>

#include "ZQ2DataModules/CAddressBookModel.h"
#include "gui/CElidedLabel.h"
#include "gui/CElidedLineEdit.h"
#include "gui/CLinkableLineEdit.h"
#include "gui/FormBuilder.h"
#include "gui/Ui_frmKorvalinkMain.h"

using namespace FormBuilder;

namespace {

// A headline frame of the side bar with its label.
QFrame *headlineFrame(QWidget *parent, const char *frameName, int height, QLabel *&label, const char *labelName,
                      QFrame::Shape shape = QFrame::StyledPanel)
{
    // The label goes back through the reference parameter, so the form's own member pointer is set
    // while the frame is the return value. The frame is a child of the given parent but is not yet
    // in that parent's layout; the caller has to add it, or it is not positioned with the other
    // rows.
    QFrame *frame = make<QFrame>(parent, frameName);
    frame->setFrameShape(shape);
    setHeight(frame, height);
    frame->setStyleSheet(sheet({ QStringLiteral("InspectorHeadlineBackground") }));
    label = make<QLabel>(frame, labelName);
    setHeight(label, 21);
    label->setAutoFillBackground(false);
    label->setStyleSheet(sheet({ QStringLiteral("FontSideWindowHeadline") }));
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // The layout's object name is built from the frame's, so "frameMembersHeadline" gives
    // "frameMembersHeadlineLayout". The outer QByteArray is a temporary that lives until the end
    // of this whole statement, which keeps the pointer from constData() valid during the call;
    // splitting the expression and keeping the pointer would leave it dangling.
    grid(frame, QByteArray(QByteArray(frameName) + "Layout").constData(), 10, 0, 10, 0)->addWidget(label, 0, 0);
    return frame;
}

// Makes a caption label in the FontsTextActive style with the two size policies the caller picks.
// It sets no text, and a caller that wants a further style must name FontsTextActive again,
// because a second setStyleSheet call replaces the first.
QLabel *activeName(QWidget *parent, const char *name, QSizePolicy::Policy horizontal, QSizePolicy::Policy vertical)
{
    QLabel *label = make<QLabel>(parent, name);
    setPolicy(label, horizontal, vertical);
    label->setStyleSheet(sheet({ QStringLiteral("FontsTextActive") }));
    return label;
}

// Makes a value field that looks like plain text: no frame and read-only. Being read-only, it
// still lets the user select and copy the value. Code that wants editing has to call
// setReadOnly(false) on the field itself.
CElidedLineEdit *profileField(QWidget *parent, const char *name)
{
    CElidedLineEdit *field = make<CElidedLineEdit>(parent, name);
    setPolicy(field, QSizePolicy::Expanding, QSizePolicy::Fixed, 4);
    field->setStyleSheet(
        sheet({ QStringLiteral("SideWindowMemberFields"), QStringLiteral("SideWindowMemberFieldsBorderWhite") }));
    field->setFrame(false);
    field->setReadOnly(true);
    return field;
}

} // namespace

// Builds the members page as a search bar above the address book list. The page is made with a
// null parent and is not put into any container here, so the code that calls this method has to
// place it, and must run it before anything uses the member pointers assigned here.
void Ui_frmKorvalinkMain::setupMembersView()
{
    WidgetMainWindowUser = make<QWidget>(nullptr, "WidgetMainWindowUser");
    QVBoxLayout *pageLayout = vbox(WidgetMainWindowUser, "WidgetMainWindowUserLayout");
    // This inner layout starts without a parent because it is nested into the page's layout by
    // addLayout at the end, which hands it over. A widget cannot have two top-level layouts, so it
    // must not be given WidgetMainWindowUser as parent as well.
    QVBoxLayout *MainWindowLayout2 = vbox(nullptr, "MainWindowLayout2");
    // The bar's tool buttons and line edit are passed as member pointers, each followed by its
    // object name. Keep the pairs together when changing the call: a swapped name would still
    // compile.
    frameHeadNaviUser = searchBar(WidgetMainWindowUser, "frameHeadNaviUser", tBtnSearchFieldUser, "tBtnSearchFieldUser",
                                  lnEditSearchFieldUser, "lnEditSearchFieldUser", tBtnClearSearchUser,
                                  "tBtnClearSearchUser");
    MainWindowLayout2->addWidget(frameHeadNaviUser);
    // Despite its name this class is used as an item view widget: it goes into the layout and
    // takes edit, selection and scroll settings. It is created with plain new instead of make, so
    // the object name has to be set by hand on the next line.
    listWidgetAddressBook = new CAddressBookModel(WidgetMainWindowUser);
    listWidgetAddressBook->setObjectName(QStringLiteral("listWidgetAddressBook"));
    // With this policy the list shows no menu of its own; it emits customContextMenuRequested, and
    // a menu appears only if a slot is connected to that signal.
    listWidgetAddressBook->setContextMenuPolicy(Qt::CustomContextMenu);
    listWidgetAddressBook->setFrameShadow(QFrame::Sunken);
    listWidgetAddressBook->setLineWidth(0);
    listWidgetAddressBook->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Without a horizontal bar the user has no bar to reach content wider than the list, so rows
    // have to fit the width.
    listWidgetAddressBook->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    listWidgetAddressBook->setEditTriggers(QAbstractItemView::NoEditTriggers);
    listWidgetAddressBook->setAlternatingRowColors(true);
    // Clicks never select a row here, so code reacting to the user must use the click signals or
    // the current index; asking for the selected rows after a click gives an empty result.
    listWidgetAddressBook->setSelectionMode(QAbstractItemView::NoSelection);
    listWidgetAddressBook->setIconSize(QSize(16, 16));
    MainWindowLayout2->addWidget(listWidgetAddressBook);
    pageLayout->addLayout(MainWindowLayout2);
}

// Builds the activity page with the same nesting as the members page: a parentless page, an inner
// layout holding the search bar and the table, and a final addLayout that joins the two. No model
// is set on the table here, so it stays empty until one is attached.
void Ui_frmKorvalinkMain::setupActivityView()
{
    WidgetMainWindowHistory = make<QWidget>(nullptr, "WidgetMainWindowHistory");
    QVBoxLayout *pageLayout = vbox(WidgetMainWindowHistory, "WidgetMainWindowHistoryLayout");
    QVBoxLayout *MainWindowHistoryLayout = vbox(nullptr, "MainWindowHistoryLayout");
    frameHeadNaviHistory = searchBar(WidgetMainWindowHistory, "frameHeadNaviHistory", tBtnSearchFieldHistory,
                                     "tBtnSearchFieldHistory", lnEditSearchFieldHistory, "lnEditSearchFieldHistory",
                                     tBtnClearSearchHistory, "tBtnClearSearchHistory");
    MainWindowHistoryLayout->addWidget(frameHeadNaviHistory);
    tblViewHistory = make<QTableView>(WidgetMainWindowHistory, "tblViewHistory");
    tblViewHistory->setContextMenuPolicy(Qt::CustomContextMenu);
    tblViewHistory->setStyleSheet(sheet({ QStringLiteral("HistoryTree") }));
    tblViewHistory->setFrameShape(QFrame::NoFrame);
    tblViewHistory->setFrameShadow(QFrame::Plain);
    tblViewHistory->setLineWidth(0);
    tblViewHistory->setAlternatingRowColors(true);
    // A click on a cell selects the whole row, so a selection holds one index for each visible
    // column; handlers should work by row, not by index, or they handle the same entry several
    // times.
    tblViewHistory->setSelectionBehavior(QAbstractItemView::SelectRows);
    tblViewHistory->setIconSize(QSize(24, 24));
    tblViewHistory->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Row separation comes from the alternating colours, as no grid is drawn. The pen style below
    // matters only if the grid is switched on again.
    tblViewHistory->setShowGrid(false);
    tblViewHistory->setGridStyle(Qt::NoPen);
    // Clicking a column header makes the view call the model's sort(), so the attached model, or a
    // proxy in front of it, has to implement sorting; the base QAbstractItemModel::sort() does
    // nothing.
    tblViewHistory->setSortingEnabled(true);
    tblViewHistory->horizontalHeader()->setHighlightSections(false);
    tblViewHistory->horizontalHeader()->setStretchLastSection(true);
    tblViewHistory->verticalHeader()->setVisible(false);
    MainWindowHistoryLayout->addWidget(tblViewHistory);
    pageLayout->addLayout(MainWindowHistoryLayout);
}

// Builds the member page as one scroll area whose contents stack, from top to bottom, the
// headline, the user line, the registration e-mail, the permissions, the profile and the device
// pages. That order on screen is the order of the addWidget calls on contentsLayout, so moving a
// block here moves it in the side bar.
void Ui_frmKorvalinkMain::setupMemberDetails()
{
    MembersPage = make<QWidget>(nullptr, "MembersPage");
    QVBoxLayout *pageLayout = vbox(MembersPage, "MembersPageLayout");
    scrlMembers = make<QScrollArea>(MembersPage, "scrlMembers");
    setPolicy(scrlMembers, QSizePolicy::Preferred, QSizePolicy::Expanding);
    // The scroll area resizes its contents to follow the viewport, so the geometry given to the
    // contents below is just a starting size. Without this flag the contents would keep their own
    // size and leave a gap or be cut off when the side bar is resized.
    scrlMembers->setWidgetResizable(true);
    scrollAreaWidgetContents_2 = make<QWidget>(nullptr, "scrollAreaWidgetContents_2");
    scrollAreaWidgetContents_2->setGeometry(QRect(0, 0, 210, 417));
    QWidget *contents = scrollAreaWidgetContents_2;
    QVBoxLayout *contentsLayout = vbox(contents, "scrollAreaWidgetContents_2Layout");

    frameMembersHeadline = headlineFrame(contents, "frameMembersHeadline", 27, lblMembersHeadline, "lblMembersHeadline");
    contentsLayout->addWidget(frameMembersHeadline);

    frameSpaceSubline = make<QFrame>(contents, "frameSpaceSubline");
    frameSpaceSubline->setFrameShape(QFrame::NoFrame);
    frameSpaceSubline->setLineWidth(0);
    setHeight(frameSpaceSubline, 30);
    frameSpaceSubline->setStyleSheet(sheet({ QStringLiteral("InspectorFrameBackground") }));
    lblUserSubline = make<CElidedLabel>(frameSpaceSubline, "lblUserSubline");
    setPolicy(lblUserSubline, QSizePolicy::Preferred, QSizePolicy::Minimum);
    setHeight(lblUserSubline, 21);
    lblUserSubline->setStyleSheet(sheet({ QStringLiteral("FontSideWindowHeadline") }));
    setPeerText(lblUserSubline);
    hbox(frameSpaceSubline, "frameSpaceSublineLayout", 10, 0, 15, 0, 5)->addWidget(lblUserSubline);
    contentsLayout->addWidget(frameSpaceSubline);

    frameRegEmail = make<QFrame>(contents, "frameRegEmail");
    frameRegEmail->setFrameShape(QFrame::StyledPanel);
    frameRegEmail->setFrameShadow(QFrame::Raised);
    frameRegEmail->setStyleSheet(sheet({ QStringLiteral("InspectorBackgroundTWONoBorder") }));
    QGridLayout *regEmailGrid = grid(frameRegEmail, "frameRegEmailLayout", 10, 5, 10, 5, 5, 5);
    lblRegEmailHeadline = make<QLabel>(frameRegEmail, "lblRegEmailHeadline");
    setHeight(lblRegEmailHeadline, 21);
    regEmailGrid->addWidget(lblRegEmailHeadline, 0, 0);
    lbEditRegEmail = make<CLinkableLineEdit>(frameRegEmail, "lbEditRegEmail");
    setPolicy(lbEditRegEmail, QSizePolicy::Expanding, QSizePolicy::Fixed, 6);
    setHeight(lbEditRegEmail, 18);
    lbEditRegEmail->setReadOnly(false);
    // The field spans columns 1 and 2 of row 0, beside the headline in column 0.
    regEmailGrid->addWidget(lbEditRegEmail, 0, 1, 1, 2);
    contentsLayout->addWidget(frameRegEmail);

    framePermissions = make<QFrame>(contents, "framePermissions");
    framePermissions->setFrameShape(QFrame::StyledPanel);
    framePermissions->setFrameShadow(QFrame::Raised);
    framePermissions->setStyleSheet(sheet({ QStringLiteral("InspectorBackgroundTWONoBorder") }));
    QHBoxLayout *permissionsLayout = hbox(framePermissions, "framePermissionsLayout", 10, 5, 10, 5, 10);
    lblPermissionsTitle = make<QLabel>(framePermissions, "lblPermissionsTitle");
    setPolicy(lblPermissionsTitle, QSizePolicy::Minimum, QSizePolicy::Preferred);
    setHeight(lblPermissionsTitle, 21);
    permissionsLayout->addWidget(lblPermissionsTitle);
    lblPermissions = make<QLabel>(framePermissions, "lblPermissions");
    setPolicy(lblPermissions, QSizePolicy::Expanding, QSizePolicy::Preferred, 6);
    setHeight(lblPermissions, 21);
    setPeerText(lblPermissions);
    permissionsLayout->addWidget(lblPermissions);
    // The row holds both a label and a combo box for the permissions, and neither is hidden in
    // this method. Code that wants to show just one of them has to hide the other.
    cbPermissions = make<QComboBox>(framePermissions, "cbPermissions");
    setPolicy(cbPermissions, QSizePolicy::Expanding, QSizePolicy::Fixed, 6);
    setHeight(cbPermissions, 20);
    cbPermissions->setStyleSheet(sheet({ QStringLiteral("ComboBox") }));
    // Item 0 is Superuser and item 1 is Administrator. Adding items to an empty combo box makes
    // the first one current, so Superuser is selected until other code sets an index. Code that
    // goes by index depends on this order.
    cbPermissions->insertItems(0, { QStringLiteral("Superuser"), QStringLiteral("Administrator") });
    permissionsLayout->addWidget(cbPermissions);
    contentsLayout->addWidget(framePermissions);

    frameProfile = make<QWidget>(contents, "frameProfile");
    setPolicy(frameProfile, QSizePolicy::Preferred, QSizePolicy::Expanding);
    frameProfile->setLayoutDirection(Qt::LeftToRight);
    frameProfile->setAutoFillBackground(false);
    frameProfile->setStyleSheet(sheet({ QStringLiteral("DefaultBackgroundTWO") }));
    QGridLayout *profileGrid = grid(frameProfile, "frameProfileLayout", 10, 10, 10, -1, 10, 2);
    lblProfile = activeName(frameProfile, "lblProfile", QSizePolicy::Expanding, QSizePolicy::Preferred);
    // This replaces the sheet set by activeName rather than adding to it, which is why
    // FontsTextActive is listed again next to the border style.
    lblProfile->setStyleSheet(sheet({ QStringLiteral("FontsTextActive"), QStringLiteral("QLabelBorderBottomBlue") }));
    profileGrid->addWidget(lblProfile, 0, 0, 1, 2);
    // The captions and fields are created in reading order: name, e-mail, telephone, mobile. Qt's
    // tab order follows creation order by default, so the fields are tabbed through from top to
    // bottom; creating them in another order would change that even with the same grid cells. This
    // method sets no text on the captions.
    lblName = activeName(frameProfile, "lblName", QSizePolicy::Minimum, QSizePolicy::Fixed);
    lnEditName = profileField(frameProfile, "lnEditName");
    lblEmail = activeName(frameProfile, "lblEmail", QSizePolicy::Minimum, QSizePolicy::Fixed);
    lnEditEmail = profileField(frameProfile, "lnEditEmail");
    lblTele = activeName(frameProfile, "lblTele", QSizePolicy::Minimum, QSizePolicy::Fixed);
    lnEditTele = profileField(frameProfile, "lnEditTele");
    lblMobile = activeName(frameProfile, "lblMobile", QSizePolicy::Preferred, QSizePolicy::Fixed);
    lnEditMobile = profileField(frameProfile, "lnEditMobile");
    profileGrid->addWidget(lblName, 1, 0);
    profileGrid->addWidget(lnEditName, 1, 1);
    profileGrid->addWidget(lblEmail, 2, 0);
    profileGrid->addWidget(lnEditEmail, 2, 1);
    profileGrid->addWidget(lblTele, 3, 0);
    profileGrid->addWidget(lnEditTele, 3, 1);
    profileGrid->addWidget(lblMobile, 4, 0);
    profileGrid->addWidget(lnEditMobile, 4, 1);
    // Rows 5 and 7 are fixed gaps around the button in row 6. Row 8 is left unused, and an empty
    // grid row takes no height.
    profileGrid->addItem(spacer(20, 5, QSizePolicy::Minimum, QSizePolicy::Fixed), 5, 0);
    tbShowMisc = make<QPushButton>(frameProfile, "tbShowMisc");
    setPolicy(tbShowMisc, QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Mirroring the button puts its plus icon to the right of the text instead of the left.
    tbShowMisc->setLayoutDirection(Qt::RightToLeft);
    tbShowMisc->setStyleSheet(sheet({ QStringLiteral("LightPushButtonBackgroundGradient") }));
    tbShowMisc->setIcon(icon(QStringLiteral(":/misc/icons/buttons/misc/plus.png")));
    // Being checkable, the button keeps its pressed state and reports it through toggled(bool).
    // Nothing is connected to it here, and the icon is not switched by the state, so both are left
    // to other code.
    tbShowMisc->setCheckable(true);
    profileGrid->addWidget(tbShowMisc, 6, 0, 1, 2);
    profileGrid->addItem(spacer(0, 10, QSizePolicy::Minimum, QSizePolicy::Fixed), 7, 0, 1, 2);
    widgetButtons = make<QWidget>(frameProfile, "widgetButtons");
    widgetButtons->setStyleSheet(sheet({ QStringLiteral("DefaultBackgroundTWO") }));
    QGridLayout *buttonsGrid = grid(widgetButtons, "widgetButtonsLayout", 0, 0, 0, 0, 5, 5);
    teEditMisc = make<QTextEdit>(widgetButtons, "teEditMisc");
    setPolicy(teEditMisc, QSizePolicy::Expanding, QSizePolicy::Expanding);
    teEditMisc->setMinimumHeight(30);
    teEditMisc->setStyleSheet(sheet({ QStringLiteral("SideWindowMemberFields") }));
    // setReadOnly resets the text interaction flags, so the explicit flag two lines below has to
    // come after it. A later setReadOnly(false) likewise replaces that flag and makes the text
    // editable again.
    teEditMisc->setReadOnly(true);
    teEditMisc->setAcceptRichText(false);
    teEditMisc->setTextInteractionFlags(Qt::TextSelectableByMouse);
    buttonsGrid->addWidget(teEditMisc, 0, 0, 1, 3);
    // The stretching spacer in column 0 takes the spare width of row 1 and pushes the two buttons
    // to the right edge, under the text field that spans all three columns.
    buttonsGrid->addItem(spacer(5, 5, QSizePolicy::Expanding, QSizePolicy::Minimum), 1, 0);
    pbCancel = make<QPushButton>(widgetButtons, "pbCancel");
    setHeight(pbCancel, 23);
    pbCancel->setStyleSheet(sheet({ QStringLiteral("ButtonHeight") }));
    buttonsGrid->addWidget(pbCancel, 1, 1);
    pbEditSave = make<QPushButton>(widgetButtons, "pbEditSave");
    setPolicy(pbEditSave, QSizePolicy::Preferred, QSizePolicy::Preferred);
    setHeight(pbEditSave, 23);
    pbEditSave->setStyleSheet(sheet({ QStringLiteral("ButtonHeight") }));
    buttonsGrid->addWidget(pbEditSave, 1, 2);
    profileGrid->addWidget(widgetButtons, 9, 0, 1, 2);
    // The last row is a stretching spacer that takes spare height, so the profile rows stay at the
    // top of the frame even when widgetButtons is hidden.
    profileGrid->addItem(spacer(0, 0, QSizePolicy::Minimum, QSizePolicy::Expanding), 10, 0, 1, 2);
    // The buddy is set here and not beside the headline because widgetButtons does not exist until
    // this point. The label does not own its buddy.
    lblMembersHeadline->setBuddy(widgetButtons);
    contentsLayout->addWidget(frameProfile);

    // A stack shows one page at a time and makes the first added page current. The device list is
    // index 0 and pageUserPage2 is index 1, so swapping the two addWidget calls would change the
    // page shown at the start and break code that switches by index. Both pages are made without a
    // parent; addWidget takes them over.
    stkwDevices = make<QStackedWidget>(contents, "stkwDevices");
    stkwDevices->setLineWidth(0);
    stkwDevices->setStyleSheet(QStringLiteral("border-left:none;"));
    pageDevices = make<QWidget>(nullptr, "pageDevices");
    QVBoxLayout *devicesLayout = vbox(pageDevices, "pageDevicesLayout");
    frameDevices = make<QFrame>(pageDevices, "frameDevices");
    frameDevices->setFrameShape(QFrame::StyledPanel);
    setHeight(frameDevices, 25);
    // The literal rule is appended after the named sheet because, between rules of equal weight,
    // the later one wins, which removes any border set by an equal rule before it. QLabel derives
    // from QFrame, so the type selector reaches the headline label inside this frame too.
    frameDevices->setStyleSheet(sheet({ QStringLiteral("InspectorHeadlineBackground") })
                                + QStringLiteral("QFrame{border:none;}"));
    lblDevicesHeadline = make<QLabel>(frameDevices, "lblDevicesHeadline");
    setHeight(lblDevicesHeadline, 21);
    lblDevicesHeadline->setAutoFillBackground(false);
    lblDevicesHeadline->setStyleSheet(sheet({ QStringLiteral("FontSideWindowHeadline") }));
    lblDevicesHeadline->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    grid(frameDevices, "frameDevicesLayout", 10, 0, 10, 0)->addWidget(lblDevicesHeadline, 0, 0);
    devicesLayout->addWidget(frameDevices);
    trViewDeviceList = make<QTreeWidget>(pageDevices, "trViewDeviceList");
    trViewDeviceList->setColumnCount(2);
    setPolicy(trViewDeviceList, QSizePolicy::Preferred, QSizePolicy::Preferred);
    trViewDeviceList->setMinimumHeight(60);
    trViewDeviceList->setContextMenuPolicy(Qt::CustomContextMenu);
    trViewDeviceList->setAutoFillBackground(true);
    trViewDeviceList->setStyleSheet(sheet({ QStringLiteral("SpacesVersionTree") }));
    trViewDeviceList->setFrameShape(QFrame::NoFrame);
    trViewDeviceList->setFrameShadow(QFrame::Plain);
    trViewDeviceList->setLineWidth(0);
    trViewDeviceList->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    trViewDeviceList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    trViewDeviceList->setAutoScrollMargin(16);
    trViewDeviceList->setAutoExpandDelay(0);
    trViewDeviceList->setIndentation(5);
    // The tree takes one row's height for all rows, which makes layout faster but requires every
    // item to be equally high. An item with a larger font, icon or several lines would be cut off.
    trViewDeviceList->setUniformRowHeights(true);
    trViewDeviceList->setSortingEnabled(true);
    // Both columns get 160 pixels by default, but a tree view's header stretches its last section
    // to fill the view, so the second column takes what is left. The horizontal scroll bar is off,
    // so a narrow side bar squeezes or hides the second column first.
    trViewDeviceList->header()->setDefaultSectionSize(160);
    // This has to follow setSortingEnabled, which turns the sort arrow on; in the other order the
    // arrow would reappear.
    trViewDeviceList->header()->setSortIndicatorShown(false);
    devicesLayout->addWidget(trViewDeviceList);
    stkwDevices->addWidget(pageDevices);
    pageUserPage2 = make<QWidget>(nullptr, "pageUserPage2");
    setPolicy(pageUserPage2, QSizePolicy::Preferred, QSizePolicy::Minimum);
    pageUserPage2->setStyleSheet(sheet({ QStringLiteral("DefaultBackgroundTWO") }));
    widgetUserPage2 = make<QWidget>(pageUserPage2, "widgetUserPage2");
    setPolicy(widgetUserPage2, QSizePolicy::Preferred, QSizePolicy::Minimum);
    // The inner widget holds nothing but a stretching spacer, so the second page is an empty area
    // in the page colour. The layout takes ownership of the spacer.
    vbox(widgetUserPage2, "widgetUserPage2Layout")->addItem(spacer(20, 0, QSizePolicy::Minimum, QSizePolicy::Expanding));
    vbox(pageUserPage2, "pageUserPage2Layout")->addWidget(widgetUserPage2);
    stkwDevices->addWidget(pageUserPage2);
    contentsLayout->addWidget(stkwDevices);

    // The contents are handed over once their layout and children are complete: QScrollArea
    // expects the widget's layout to be in place before setWidget. The scroll area then owns the
    // contents, which were created without a parent.
    scrlMembers->setWidget(scrollAreaWidgetContents_2);
    pageLayout->addWidget(scrlMembers);
}

// Builds the message page. Unlike the member and invitation pages, the headline and subline sit
// outside the scroll area, so they stay in place while the contents below them scroll.
void Ui_frmKorvalinkMain::setupMessageDetails()
{
    widgetMessages = make<QWidget>(nullptr, "widgetMessages");
    QVBoxLayout *pageLayout = vbox(widgetMessages, "widgetMessagesLayout");
    frameMessages = make<QFrame>(widgetMessages, "frameMessages");
    frameMessages->setFrameShape(QFrame::StyledPanel);
    frameMessages->setFrameShadow(QFrame::Raised);
    QVBoxLayout *messagesLayout = vbox(frameMessages, "frameMessagesLayout");
    frameMessagesHeadline
        = headlineFrame(frameMessages, "frameMessagesHeadline", 28, lblMessagesHeadline, "lblMessagesHeadline");
    messagesLayout->addWidget(frameMessagesHeadline);
    frameMessagesSubline = make<QFrame>(frameMessages, "frameMessagesSubline");
    frameMessagesSubline->setFrameShape(QFrame::StyledPanel);
    setPolicy(frameMessagesSubline, QSizePolicy::Expanding, QSizePolicy::Preferred);
    setHeight(frameMessagesSubline, 29);
    frameMessagesSubline->setStyleSheet(sheet({ QStringLiteral("InspectorFrameBackground") }));
    lblMessagesSubline = make<CElidedLabel>(frameMessagesSubline, "lblMessagesSubline");
    setPolicy(lblMessagesSubline, QSizePolicy::Expanding, QSizePolicy::Preferred);
    setHeight(lblMessagesSubline, 21);
    lblMessagesSubline->setStyleSheet(sheet({ QStringLiteral("FontSideWindowHeadline") }));
    setPeerText(lblMessagesSubline);
    hbox(frameMessagesSubline, "frameMessagesSublineLayout", 10, 0, 10, 0)->addWidget(lblMessagesSubline);
    messagesLayout->addWidget(frameMessagesSubline);
    scrlHistoryInspector = make<QScrollArea>(frameMessages, "scrlHistoryInspector");
    scrlHistoryInspector->setAutoFillBackground(false);
    scrlHistoryInspector->setStyleSheet(sheet({ QStringLiteral("InspectorBackgroundScrollArea") }));
    scrlHistoryInspector->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scrlHistoryInspector->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scrlHistoryInspector->setWidgetResizable(true);
    // The contents get neither a layout nor children here, so the area is a blank white surface
    // until other code fills it.
    historyInspectorContents = make<QWidget>(nullptr, "historyInspectorContents");
    historyInspectorContents->setGeometry(QRect(0, 0, 100, 30));
    // The declaration has no selector, so it also reaches child widgets: anything placed inside
    // later is white as well, unless its own sheet sets another background.
    historyInspectorContents->setStyleSheet(QStringLiteral("background-color: rgb(255, 255, 255)"));
    scrlHistoryInspector->setWidget(historyInspectorContents);
    messagesLayout->addWidget(scrlHistoryInspector);
    pageLayout->addWidget(frameMessages);
}

// Builds the invitation page in one scroll area: the headline, the line naming the space, the
// table of invitations, and below it the profile block with its own headline, contact rows and
// notes. The headline scrolls along with the rest, as on the member page.
void Ui_frmKorvalinkMain::setupInvitationDetails()
{
    pageInvitation = make<QWidget>(nullptr, "pageInvitation");
    QVBoxLayout *pageLayout = vbox(pageInvitation, "pageInvitationLayout");
    scrlInvitation = make<QScrollArea>(pageInvitation, "scrlInvitation");
    scrlInvitation->setWidgetResizable(true);
    scrollAreaWidgetContents = make<QWidget>(nullptr, "scrollAreaWidgetContents");
    scrollAreaWidgetContents->setGeometry(QRect(0, 0, 273, 297));
    QWidget *contents = scrollAreaWidgetContents;
    QVBoxLayout *contentsLayout = vbox(contents, "scrollAreaWidgetContentsLayout");

    frameInvitationHeadline
        = headlineFrame(contents, "frameInvitationHeadline", 27, lblInvitationHeadline, "lblInvitationHeadline");
    setPolicy(frameInvitationHeadline, QSizePolicy::Preferred, QSizePolicy::Fixed);
    lblInvitationHeadline->setText(QStringLiteral("Invitation List"));
    contentsLayout->addWidget(frameInvitationHeadline);

    frameInvitation = make<QFrame>(contents, "frameInvitation");
    frameInvitation->setFrameShape(QFrame::StyledPanel);
    frameInvitation->setFrameShadow(QFrame::Raised);
    setPolicy(frameInvitation, QSizePolicy::Preferred, QSizePolicy::Fixed);
    setHeight(frameInvitation, 30);
    frameInvitation->setStyleSheet(sheet({ QStringLiteral("InspectorFrameBackground") }));
    QHBoxLayout *invitationLayout = hbox(frameInvitation, "frameInvitationLayout", 10, 0, 10, 0, 10);
    // The caption and the space name share this sheet so that they read as one line of text; a
    // change to the style belongs here and not at one of the two labels.
    const QString sublineStyle = sheet({ QStringLiteral("QLabelDefault"), QStringLiteral("FontSideWindowHeadline") });
    lblEnterSpace = make<QLabel>(frameInvitation, "lblEnterSpace");
    setPolicy(lblEnterSpace, QSizePolicy::Preferred, QSizePolicy::Preferred);
    setHeight(lblEnterSpace, 21);
    lblEnterSpace->setStyleSheet(sublineStyle);
    lblEnterSpace->setText(QStringLiteral("Joining Space"));
    invitationLayout->addWidget(lblEnterSpace);
    lblInvitationSpaceName = make<CElidedLabel>(frameInvitation, "lblInvitationSpaceName");
    setPolicy(lblInvitationSpaceName, QSizePolicy::MinimumExpanding, QSizePolicy::Preferred, 2);
    setHeight(lblInvitationSpaceName, 21);
    lblInvitationSpaceName->setStyleSheet(sublineStyle);
    setPeerText(lblInvitationSpaceName);
    invitationLayout->addWidget(lblInvitationSpaceName);
    contentsLayout->addWidget(frameInvitation);

    tblViewInvitationList = make<QTableWidget>(contents, "tblViewInvitationList");
    tblViewInvitationList->setColumnCount(2);
    // The columns have to exist before header items are set, hence setColumnCount first. The table
    // owns these items. The header is hidden further down, so the texts are not displayed but can
    // still be read through horizontalHeaderItem.
    tblViewInvitationList->setHorizontalHeaderItem(0, new QTableWidgetItem(QStringLiteral("Space")));
    tblViewInvitationList->setHorizontalHeaderItem(1, new QTableWidgetItem(QStringLiteral("User")));
    setPolicy(tblViewInvitationList, QSizePolicy::Expanding, QSizePolicy::Minimum);
    tblViewInvitationList->setMinimumHeight(30);
    tblViewInvitationList->setStyleSheet(
        sheet({ QStringLiteral("InspectorBackgroundTableWidget"), QStringLiteral("InvitationTableWidget") }));
    tblViewInvitationList->setFrameShape(QFrame::NoFrame);
    tblViewInvitationList->setFrameShadow(QFrame::Plain);
    tblViewInvitationList->setLineWidth(0);
    tblViewInvitationList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tblViewInvitationList->setSelectionBehavior(QAbstractItemView::SelectRows);
    tblViewInvitationList->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    tblViewInvitationList->setShowGrid(false);
    tblViewInvitationList->setGridStyle(Qt::NoPen);
    // Sorting is on from the start, so setting an item in the sorted column can move its row at
    // once. Code that fills rows should turn sorting off first and on again afterwards; otherwise
    // the item for column 1 may land in a different row than the one for column 0.
    tblViewInvitationList->setSortingEnabled(true);
    tblViewInvitationList->setRowCount(0);
    tblViewInvitationList->horizontalHeader()->setVisible(false);
    tblViewInvitationList->horizontalHeader()->setStretchLastSection(true);
    tblViewInvitationList->verticalHeader()->setVisible(false);
    // The hidden vertical header still governs the row height, so this is what makes the rows 20
    // pixels high.
    tblViewInvitationList->verticalHeader()->setDefaultSectionSize(20);
    tblViewInvitationList->verticalHeader()->setHighlightSections(false);
    tblViewInvitationList->verticalHeader()->setSortIndicatorShown(false);
    tblViewInvitationList->verticalHeader()->setStretchLastSection(false);
    contentsLayout->addWidget(tblViewInvitationList);

    frameUserProfile = make<QFrame>(contents, "frameUserProfile");
    frameUserProfile->setFrameShape(QFrame::StyledPanel);
    frameUserProfile->setFrameShadow(QFrame::Raised);
    frameUserProfile->setStyleSheet(QString());
    QVBoxLayout *profileLayout = vbox(frameUserProfile, "frameUserProfileLayout");
    // This headline passes NoFrame in place of the default StyledPanel shape, and its label's
    // sheet is replaced below, so the headline font has to be named again there.
    frameUserProfileHeadline = headlineFrame(frameUserProfile, "frameUserProfileHeadline", 27, lblUserProfileHeadline,
                                             "lblUserProfileHeadline", QFrame::NoFrame);
    setPolicy(frameUserProfileHeadline, QSizePolicy::Preferred, QSizePolicy::Fixed);
    lblUserProfileHeadline->setStyleSheet(
        sheet({ QStringLiteral("FontSideWindowHeadline"), QStringLiteral("DefaultBorderQLabel") }));
    lblUserProfileHeadline->setFrameShape(QFrame::NoFrame);
    profileLayout->addWidget(frameUserProfileHeadline);

    frameUserProfileSubline = make<QFrame>(frameUserProfile, "frameUserProfileSubline");
    frameUserProfileSubline->setFrameShape(QFrame::StyledPanel);
    setPolicy(frameUserProfileSubline, QSizePolicy::Minimum, QSizePolicy::Fixed);
    setHeight(frameUserProfileSubline, 30);
    frameUserProfileSubline->setStyleSheet(sheet({ QStringLiteral("InspectorFrameBackground") }));
    QHBoxLayout *profileSublineLayout = hbox(frameUserProfileSubline, "frameUserProfileSublineLayout", 10, 0, 10, 0, -1);
    const QString profileSublineStyle
        = sheet({ QStringLiteral("FontSideWindowHeadline"), QStringLiteral("DefaultBorderQLabel") });
    lblUserProfileSpace = make<QLabel>(frameUserProfileSubline, "lblUserProfileSpace");
    setHeight(lblUserProfileSpace, 21);
    lblUserProfileSpace->setStyleSheet(profileSublineStyle);
    profileSublineLayout->addWidget(lblUserProfileSpace);
    lblUserProfileSpaceName = make<CElidedLabel>(frameUserProfileSubline, "lblUserProfileSpaceName");
    setPolicy(lblUserProfileSpaceName, QSizePolicy::Preferred, QSizePolicy::Preferred, 1);
    setHeight(lblUserProfileSpaceName, 21);
    lblUserProfileSpaceName->setStyleSheet(profileSublineStyle);
    lblUserProfileSpaceName->setWordWrap(true);
    lblUserProfileSpaceName->setIndent(0);
    setPeerText(lblUserProfileSpaceName);
    profileSublineLayout->addWidget(lblUserProfileSpaceName);
    pshBtnEditProfile = make<QPushButton>(frameUserProfileSubline, "pshBtnEditProfile");
    setPolicy(pshBtnEditProfile, QSizePolicy::Preferred, QSizePolicy::Preferred);
    pshBtnEditProfile->setMinimumHeight(23);
    pshBtnEditProfile->setStyleSheet(sheet({ QStringLiteral("ButtonHeight") }));
    profileSublineLayout->addWidget(pshBtnEditProfile);
    profileLayout->addWidget(frameUserProfileSubline);

    frameUserProfileContent = make<QFrame>(frameUserProfile, "frameUserProfileContent");
    setPolicy(frameUserProfileContent, QSizePolicy::Minimum, QSizePolicy::Minimum);
    // The four rows built below need at least 4 x 15 = 60 of these 96 pixels before margins are
    // counted. A fifth row would need 75, so check this height when adding one.
    setHeight(frameUserProfileContent, 96);
    frameUserProfileContent->setStyleSheet(sheet({ QStringLiteral("InspectorBackgroundFrame") }));
    QGridLayout *profileGrid = grid(frameUserProfileContent, "frameUserProfileContentLayout", 10, 10, 10, 10, 5, 0);
    struct Row
    {
        // Each row names two form members through pointers to members, along with the object names
        // for the widgets. This lets one loop create the labels and still store them in their
        // separate fields on the form.
        QLabel *Ui_frmKorvalinkMain::*name;
        const char *nameText;
        QLabel *Ui_frmKorvalinkMain::*value;
        const char *valueText;
    };
    // The order of the entries is the order of the rows on screen: name, e-mail, phone, mobile.
    // The members do not follow one naming pattern, and each string must match the member beside
    // it, since the compiler does not check that the two agree.
    const Row rows[] = {
        { &Ui_frmKorvalinkMain::lblUserProfileName, "lblUserProfileName", &Ui_frmKorvalinkMain::lblNameInfo,
          "lblNameInfo" },
        { &Ui_frmKorvalinkMain::lblUserProfileEmail, "lblUserProfileEmail", &Ui_frmKorvalinkMain::lblUserProfileEmailInfo,
          "lblUserProfileEmailInfo" },
        { &Ui_frmKorvalinkMain::lblPhone, "lblPhone", &Ui_frmKorvalinkMain::lblPhoneInfo, "lblPhoneInfo" },
        { &Ui_frmKorvalinkMain::lblUserProfileMobile, "lblUserProfileMobile", &Ui_frmKorvalinkMain::lblMobileInfo,
          "lblMobileInfo" },
    };
    int gridRow = 0;
    for (const Row &row : rows) {
        QLabel *name = make<QLabel>(frameUserProfileContent, row.nameText);
        name->setMinimumHeight(15);
        name->setStyleSheet(sheet({ QStringLiteral("FontsTextActive"), QStringLiteral("DefaultBorderQLabel") }));
        name->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        QLabel *value = make<QLabel>(frameUserProfileContent, row.valueText);
        setPolicy(value, QSizePolicy::Expanding, QSizePolicy::Preferred);
        value->setMinimumHeight(15);
        value->setStyleSheet(sheet({ QStringLiteral("DefaultBorderQLabel") }));
        // The value label goes through setPeerText and the caption does not. The same split is
        // kept for the other caption and value pairs of labels on the side bar pages, so a new
        // value label should get this call too.
        setPeerText(value);
        // The dot binds tighter than ->*, so this reads as this->*(row.name) and writes the label
        // into the form member the row names. Until the loop has reached a row, that row's two
        // members are not set by this method.
        this->*row.name = name;
        this->*row.value = value;
        // gridRow starts at 0 and grows by one per entry, so the name pair lands in row 0 and the
        // mobile pair in row 3, with captions in column 0 and values in column 1.
        profileGrid->addWidget(name, gridRow, 0);
        profileGrid->addWidget(value, gridRow, 1);
        ++gridRow;
    }
    // This has to stay after the loop, which is where lblUserProfileEmailInfo gets its label;
    // before it the pointer would not yet be set.
    lblUserProfileEmailInfo->setScaledContents(true);
    profileLayout->addWidget(frameUserProfileContent);

    frameNotes = make<QFrame>(frameUserProfile, "frameNotes");
    frameNotes->setFrameShape(QFrame::StyledPanel);
    frameNotes->setFrameShadow(QFrame::Raised);
    setPolicy(frameNotes, QSizePolicy::Preferred, QSizePolicy::Fixed);
    setHeight(frameNotes, 27);
    frameNotes->setStyleSheet(sheet({ QStringLiteral("InspectorHeadlineBackground") }));
    lblMiscellaneous = make<QLabel>(frameNotes, "lblMiscellaneous");
    setPolicy(lblMiscellaneous, QSizePolicy::Preferred, QSizePolicy::Fixed);
    setHeight(lblMiscellaneous, 21);
    lblMiscellaneous->setStyleSheet(sheet({ QStringLiteral("FontSideWindowHeadline") }));
    lblMiscellaneous->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    hbox(frameNotes, "frameNotesLayout", 10, 0, 10, 0)->addWidget(lblMiscellaneous);
    profileLayout->addWidget(frameNotes);

    txtEditMiscellaneous = make<QPlainTextEdit>(frameUserProfile, "txtEditMiscellaneous");
    setPolicy(txtEditMiscellaneous, QSizePolicy::Expanding, QSizePolicy::Minimum);
    txtEditMiscellaneous->setMinimumHeight(30);
    txtEditMiscellaneous->setStyleSheet(sheet({ QStringLiteral("InspectorBackgroundPlainText") }));
    txtEditMiscellaneous->setFrameShape(QFrame::NoFrame);
    txtEditMiscellaneous->setFrameShadow(QFrame::Plain);
    txtEditMiscellaneous->setLineWidth(0);
    // As with the notes field on the member page, setReadOnly rewrites the interaction flags, so
    // the explicit flag below must come later. The text can be selected with the mouse but not
    // edited.
    txtEditMiscellaneous->setReadOnly(true);
    // The distance is in pixels, not characters, so it does not grow with the font.
    txtEditMiscellaneous->setTabStopDistance(60);
    txtEditMiscellaneous->setTextInteractionFlags(Qt::TextSelectableByMouse);
    profileLayout->addWidget(txtEditMiscellaneous);
    contentsLayout->addWidget(frameUserProfile);

    // Done last, when the contents have their layout and all blocks; from here on the scroll area
    // owns them.
    scrlInvitation->setWidget(scrollAreaWidgetContents);
    pageLayout->addWidget(scrlInvitation);
}
