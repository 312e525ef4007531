// The Spaces view (file tree and version list) and the Space inspector of
// the main window's form.
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSplitter>
#include <QToolButton>
#include <QTreeWidget>

#include "ZQ2DataModules/CVersionModel.h"
#include "gui/CElidedLabel.h"
#include "gui/CMacStyleSheetProgressBar.h"
#include "gui/CMultiToolBox.h"
#include "gui/CTreeViewFiles.h"
#include "gui/FormBuilder.h"
#include "gui/Ui_frmKorvalinkMain.h"

using namespace FormBuilder;

namespace {

// Makes the caption half of a caption and value pair. It sets no text, so whoever labels the form
// has to fill it through the returned pointer or the member it is stored in. The Minimum
// horizontal policy stops a layout from shrinking the caption below its size hint.
QLabel *fieldName(QWidget *parent, const char *name)
{
    QLabel *label = make<QLabel>(parent, name);
    setPolicy(label, QSizePolicy::Minimum, QSizePolicy::Preferred);
    label->setStyleSheet(sheet({ QStringLiteral("FontsTextActive"), QStringLiteral("QLabelDefault") }));
    return label;
}

// Makes the value half of a pair as a single 14-pixel line. minimumWidth keeps the column usable
// when the text is short, and horizontalStretch is the share of spare width the label asks for.
// For example, lblStatusInfo passes 181 and 10, while the rows of the extended block pass 50 and
// 6.
CElidedLabel *fieldValue(QWidget *parent, const char *name, int minimumWidth, int horizontalStretch)
{
    CElidedLabel *label = make<CElidedLabel>(parent, name);
    setPolicy(label, QSizePolicy::Minimum, QSizePolicy::Fixed, horizontalStretch);
    label->setMinimumSize(minimumWidth, 14);
    // Equal minimum and maximum heights pin the line at 14 pixels, so a new text cannot change the
    // row height. Word wrap is off for the same reason, since a second line would have no room.
    label->setMaximumHeight(14);
    label->setWordWrap(false);
    // The two elided labels that are built by hand further down, lblSpaceName and lblSubline, go
    // through this call as well. Keep that up when adding another one without this helper.
    setPeerText(label);
    return label;
}

// Builds the usage bars for both server boxes, so that they share height, style and starting
// value. Just the horizontal policy differs: the two space bars pass Preferred and the traffic bar
// passes Expanding.
CMacStyleSheetProgressBar *quotaBar(QWidget *parent, const char *name, QSizePolicy::Policy horizontal)
{
    CMacStyleSheetProgressBar *bar = make<CMacStyleSheetProgressBar>(parent, name);
    setPolicy(bar, horizontal, QSizePolicy::Fixed);
    setHeight(bar, 15);
    bar->setStyleSheet(
        sheet({ QStringLiteral("ProgressBarBackgroundTWO"), QStringLiteral("ProgressBarChunkReachLimit") }));
    // Gives the bar a defined value from the start. A plain QProgressBar is in its reset state,
    // without a valid value, until one is set.
    bar->setValue(0);
    bar->setInvertedAppearance(false);
    return bar;
}

// Makes a left-aligned heading without text. Its height must fit the frame around it: the default
// of 21 pixels goes into a 27-pixel frame whose layout is asked for no top or bottom margin.
QLabel *headline(QWidget *parent, const char *name, int height = 21)
{
    QLabel *label = make<QLabel>(parent, name);
    setHeight(label, height);
    // Leaves the label's background unpainted by the palette, so that the styled frame behind the
    // heading can show through.
    label->setAutoFillBackground(false);
    label->setStyleSheet(sheet({ QStringLiteral("FontSideWindowHeadline") }));
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return label;
}

} // namespace

// Builds the page from the outside in: page, vertical splitter, then two panes. The upper pane is
// a plain widget that stacks the search bar over the file tree, the lower one is the version list
// itself. The method creates and configures widgets, but sets no visible texts, connects no
// signals and loads no data.
void Ui_frmKorvalinkMain::setupSpacesView()
{
    // The page is created without a parent and is not placed anywhere in this method. It needs a
    // place in the window afterwards, which also settles who deletes it.
    WidgetMainWindowSpaces = make<QWidget>(nullptr, "WidgetMainWindowSpaces");
    QVBoxLayout *pageLayout = vbox(WidgetMainWindowSpaces, "WidgetMainWindowSpacesLayout");
    MainSplitter = make<QSplitter>(WidgetMainWindowSpaces, "MainSplitter");
    MainSplitter->setOrientation(Qt::Vertical);
    MainSplitter->setHandleWidth(5);
    MainSplitter->setStyleSheet(sheet({ QStringLiteral("SplitterTWO") }));

    // A splitter handles each direct child as one pane. The search bar and the tree therefore need
    // this common container; added separately, they would become two panes with a handle between
    // them.
    layoutWidget = make<QWidget>(MainSplitter, "layoutWidget");
    QVBoxLayout *MainLayout = vbox(layoutWidget, "MainLayout");
    // The three controls inside the bar are handed over as members along with their object names,
    // while the frame comes back as the result. The frame still has to be added to the layout,
    // which the next statement does.
    frameHeadNaviSpaces = searchBar(layoutWidget, "frameHeadNaviSpaces", tBtnSearchFieldSpaces, "tBtnSearchFieldSpaces",
                                    lnEditSearchFieldSpaces, "lnEditSearchFieldSpaces", tBtnClearSearchSpaces,
                                    "tBtnClearSearchSpaces");
    MainLayout->addWidget(frameHeadNaviSpaces);

    treeViewFiles = make<CTreeViewFiles>(layoutWidget, "treeViewFiles");
    treeViewFiles->setFocusPolicy(Qt::StrongFocus);
    // The dynamic property is in place before the style sheet is set, so a rule that selects on it
    // can match from the first evaluation. Qt does not re-evaluate such rules when the property
    // changes later; the widget's style has to be unpolished and polished again.
    treeViewFiles->setProperty("backgroundState", QString());
    treeViewFiles->setStyleSheet(sheet({ QStringLiteral("WindowStatusButtom"), QStringLiteral("SpacesVersionTree"),
                                         QStringLiteral("SpacesTreeBorderBottom") }));
    treeViewFiles->setFrameShape(QFrame::NoFrame);
    treeViewFiles->setFrameShadow(QFrame::Plain);
    treeViewFiles->setLineWidth(1);
    // DragDrop makes the view both a source of drags and a target for drops. What a drop does is
    // decided by the view and its model, not by this setting.
    treeViewFiles->setDragDropMode(QAbstractItemView::DragDrop);
    // Extended selection lets the user pick several rows with Ctrl and Shift. Code that acts on
    // the selection must be ready for none, one or many items.
    treeViewFiles->setSelectionMode(QAbstractItemView::ExtendedSelection);
    treeViewFiles->setIconSize(QSize(18, 18));
    treeViewFiles->setRootIsDecorated(true);
    treeViewFiles->setSortingEnabled(true);
    treeViewFiles->setAllColumnsShowFocus(true);
    MainLayout->addWidget(treeViewFiles);
    MainSplitter->addWidget(layoutWidget);

    // The pane order follows the order in which the widgets enter the splitter. With vertical
    // orientation the file tree is on top and the version list below it.
    treeViewVersions = make<CVersionModel>(MainSplitter, "treeViewVersions");
    // A QTreeWidget takes its column count from its header item. Setting an icon at index 8 widens
    // the item to nine columns, 0 to 8, so the two icon columns are the last two. Moving a column
    // means changing these indexes too. The tree owns the item once it is set as header.
    QTreeWidgetItem *header = new QTreeWidgetItem;
    header->setIcon(7, icon(QStringLiteral(":/images/icons/images/comment_gray.png")));
    header->setIcon(8, icon(QStringLiteral(":/images/icons/images/published_gray.png")));
    treeViewVersions->setHeaderItem(header);
    // With this policy a right click emits customContextMenuRequested instead of going to the
    // widget's own context menu handler. A menu appears when a slot connected to that signal opens
    // one.
    treeViewVersions->setContextMenuPolicy(Qt::CustomContextMenu);
    treeViewVersions->setAutoFillBackground(true);
    treeViewVersions->setStyleSheet(sheet({ QStringLiteral("SpacesVersionTree") }));
    treeViewVersions->setFrameShape(QFrame::NoFrame);
    treeViewVersions->setFrameShadow(QFrame::Plain);
    treeViewVersions->setSelectionMode(QAbstractItemView::ExtendedSelection);
    treeViewVersions->setIndentation(10);
    treeViewVersions->setRootIsDecorated(false);
    // The view measures one row and uses that height for the others, which keeps long lists quick.
    // It requires that the rows really are equally high.
    treeViewVersions->setUniformRowHeights(true);
    // While sorting is on, a QTreeWidget places inserted items by the current sort column. Code
    // that fills the list should not count on an item staying at the index where it was inserted;
    // switching sorting off during a large fill also saves repeated sorting.
    treeViewVersions->setSortingEnabled(true);
    treeViewVersions->setAllColumnsShowFocus(true);
    treeViewVersions->setWordWrap(true);
    MainSplitter->addWidget(treeViewVersions);
    pageLayout->addWidget(MainSplitter);
}

// Builds a tool box with three pages. Each page is created without a parent, filled completely and
// then handed over with addItem, so the order of the three addItem calls is the page order. The
// first page is by far the largest: headline, name line, status block, three server boxes, the
// button for advanced details and the extended block.
void Ui_frmKorvalinkMain::setupSpaceInspector()
{
    WidgetInspector = make<QWidget>(nullptr, "WidgetInspector");
    setPolicy(WidgetInspector, QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Qt style sheets cascade to child widgets, and a child's own sheet wins where the two
    // conflict. A change here can therefore show up in any descendant that does not set the same
    // property itself.
    WidgetInspector->setStyleSheet(sheet({ QStringLiteral("DefaultBackgroundTWO") }));
    QVBoxLayout *inspectorLayout = vbox(WidgetInspector, "WidgetInspectorLayout");
    tlbxViews = make<CMultiToolBox>(WidgetInspector, "tlbxViews");
    setPolicy(tlbxViews, QSizePolicy::Expanding, QSizePolicy::Preferred);
    tlbxViews->setLayoutDirection(Qt::LeftToRight);
    tlbxViews->setAutoFillBackground(false);
    tlbxViews->setStyleSheet(sheet({ QStringLiteral("InspectorToolBox") }));
    tlbxViews->setFrameShape(QFrame::NoFrame);
    tlbxViews->setFrameShadow(QFrame::Plain);
    tlbxViews->setLineWidth(0);
    tlbxViews->setMidLineWidth(0);
    inspectorLayout->addWidget(tlbxViews);

    // Page 0: the Space.
    wdgtSpaceInfoView = make<QWidget>(nullptr, "wdgtSpaceInfoView");
    // This is just a starting size. Once a layout takes charge of the page, it sets the real
    // geometry.
    wdgtSpaceInfoView->setGeometry(QRect(0, 0, 258, 760));
    QVBoxLayout *infoLayout = vbox(wdgtSpaceInfoView, "wdgtSpaceInfoViewLayout");

    frameSpaceInfoHeadline = make<QFrame>(wdgtSpaceInfoView, "frameSpaceInfoHeadline");
    frameSpaceInfoHeadline->setFrameShape(QFrame::NoFrame);
    setHeight(frameSpaceInfoHeadline, 27);
    frameSpaceInfoHeadline->setStyleSheet(sheet({ QStringLiteral("InspectorHeadlineBackground") }));
    lblSpaceInfoHeadline = headline(frameSpaceInfoHeadline, "lblSpaceInfoHeadline");
    lblSpaceInfoHeadline->setFrameShape(QFrame::NoFrame);
    // The layout is installed on the frame that is passed in, which owns it from then on. The
    // returned pointer is needed for this one addWidget call and is not kept.
    hbox(frameSpaceInfoHeadline, "frameSpaceInfoHeadlineLayout", 10, 0, 10, 0)->addWidget(lblSpaceInfoHeadline);
    infoLayout->addWidget(frameSpaceInfoHeadline);

    frameSubline = make<QFrame>(wdgtSpaceInfoView, "frameSubline");
    frameSubline->setFrameShape(QFrame::StyledPanel);
    setHeight(frameSubline, 30);
    frameSubline->setStyleSheet(sheet({ QStringLiteral("InspectorFrameBackground") }));
    QHBoxLayout *sublineLayout = hbox(frameSubline, "frameSublineLayout", 10, 0, 10, 0, 10);
    lblSpace = make<QLabel>(frameSubline, "lblSpace");
    setPolicy(lblSpace, QSizePolicy::Preferred, QSizePolicy::Preferred);
    setHeight(lblSpace, 21);
    lblSpace->setStyleSheet(sheet({ QStringLiteral("FontSideWindowHeadline") }));
    sublineLayout->addWidget(lblSpace);
    lblSpaceName = make<CElidedLabel>(frameSubline, "lblSpaceName");
    // The fourth argument is the horizontal stretch. Of the two labels in this line just the name
    // gets one, so spare width goes to the name and lblSpace stays near its size hint.
    setPolicy(lblSpaceName, QSizePolicy::Preferred, QSizePolicy::Preferred, 1);
    setHeight(lblSpaceName, 21);
    lblSpaceName->setStyleSheet(sheet({ QStringLiteral("FontSideWindowHeadline") }));
    setPeerText(lblSpaceName);
    sublineLayout->addWidget(lblSpaceName);
    infoLayout->addWidget(frameSubline);

    frameMainContent = make<QFrame>(wdgtSpaceInfoView, "frameMainContent");
    frameMainContent->setFrameShape(QFrame::NoFrame);
    frameMainContent->setFrameShadow(QFrame::Raised);
    setPolicy(frameMainContent, QSizePolicy::Preferred, QSizePolicy::Fixed);
    // The block has a set height and does not grow with its content. The three value lines take 3
    // x 14 = 42 of the 64 pixels, and the rest is left for margins and spacing. A fourth pair
    // would need a larger number here.
    setHeight(frameMainContent, 64);
    frameMainContent->setStyleSheet(sheet({ QStringLiteral("InspectorBackgroundFrame") }));
    QGridLayout *mainGrid = grid(frameMainContent, "frameMainContentLayout", 10, 5, 10, 5, 10, 5);
    lblStatusHeadline = fieldName(frameMainContent, "lblStatusHeadline");
    // A grid column takes the largest stretch found among its cells. The 10 given here therefore
    // widens the whole value column, and the other two values can pass 0.
    lblStatusInfo = fieldValue(frameMainContent, "lblStatusInfo", 181, 10);
    lblStatusInfo->setText(QStringLiteral("OK"));
    lblOwner = fieldName(frameMainContent, "lblOwner");
    lblOwnerInfo = fieldValue(frameMainContent, "lblOwnerInfo", 181, 0);
    lblPath = fieldName(frameMainContent, "lblPath");
    lblPathInfo = fieldValue(frameMainContent, "lblPathInfo", 181, 0);
    // Counting starts at row 1. A grid row without items takes up no height, so the unused row 0
    // leaves no gap. The same holds for the skipped row numbers in the grids below.
    mainGrid->addWidget(lblStatusHeadline, 1, 0);
    mainGrid->addWidget(lblStatusInfo, 1, 1);
    mainGrid->addWidget(lblOwner, 2, 0);
    mainGrid->addWidget(lblOwnerInfo, 2, 1);
    mainGrid->addWidget(lblPath, 3, 0);
    mainGrid->addWidget(lblPathInfo, 3, 1);
    // The spacer spans both columns in the row under the last pair. It takes up spare height, so
    // that the three pairs stay together at the top.
    mainGrid->addItem(spacer(20, 1, QSizePolicy::Minimum, QSizePolicy::Expanding), 4, 0, 1, 2);
    infoLayout->addWidget(frameMainContent);

    frameServer = make<QFrame>(wdgtSpaceInfoView, "frameServer");
    frameServer->setFrameShape(QFrame::NoFrame);
    frameServer->setFrameShadow(QFrame::Plain);
    frameServer->setLineWidth(0);
    setPolicy(frameServer, QSizePolicy::Expanding, QSizePolicy::Minimum);
    frameServer->setStyleSheet(sheet({ QStringLiteral("BackgroundFrameWhite") }));
    QVBoxLayout *serverLayout = vbox(frameServer, "frameServerLayout", 10, 10, 10, -1, 5);

    grbxWebDAVServer = make<QGroupBox>(frameServer, "grbxWebDAVServer");
    setPolicy(grbxWebDAVServer, QSizePolicy::Expanding, QSizePolicy::Minimum);
    // The cap has to leave room for the frame inside. That frame asks for at least 49 pixels, so
    // 75 - 49 = 26 remain for the layout margins and the group box's own title and border. Raise
    // both numbers together.
    grbxWebDAVServer->setMaximumHeight(75);
    grbxWebDAVServer->setStyleSheet(sheet({ QStringLiteral("GroupboxBorderRadius") }));
    QGridLayout *webDavGrid = grid(grbxWebDAVServer, "grbxWebDAVServerLayout", 10, 5, 10, 5);
    frameWebDav = make<QFrame>(grbxWebDAVServer, "frameWebDav");
    frameWebDav->setFrameShape(QFrame::StyledPanel);
    frameWebDav->setMinimumHeight(49);
    frameWebDav->setStyleSheet(sheet({ QStringLiteral("InspectorFrameNoBackground") }));
    QGridLayout *webDavInner = grid(frameWebDav, "frameWebDavLayout", 0, 0, 0, 5, 5, 5);
    lblStatusWebDAVInfo = make<QLabel>(frameWebDav, "lblStatusWebDAVInfo");
    setPolicy(lblStatusWebDAVInfo, QSizePolicy::Preferred, QSizePolicy::Preferred);
    lblStatusWebDAVInfo->setStyleSheet(sheet({ QStringLiteral("FontsTextSmall") }));
    lblStatusWebDAVInfo->setScaledContents(true);
    // With wrapping on, the height this text needs depends on the width it gets. A long message is
    // thus limited by the cap on the group box around it.
    lblStatusWebDAVInfo->setWordWrap(true);
    lblStatusWebDAVInfo->setTextInteractionFlags(Qt::TextSelectableByMouse);
    webDavInner->addWidget(lblStatusWebDAVInfo, 0, 0);
    webDavGrid->addWidget(frameWebDav, 0, 0);
    serverLayout->addWidget(grbxWebDAVServer);

    grbxPersonalServer = make<QGroupBox>(frameServer, "grbxPersonalServer");
    setPolicy(grbxPersonalServer, QSizePolicy::Preferred, QSizePolicy::Preferred);
    grbxPersonalServer->setStyleSheet(sheet({ QStringLiteral("GroupboxBorderRadius") }));
    QVBoxLayout *personalLayout = vbox(grbxPersonalServer, "grbxPersonalServerLayout", 10, 5, 10, 5, 5);
    frameZQPS = make<QFrame>(grbxPersonalServer, "frameZQPS");
    frameZQPS->setFrameShape(QFrame::StyledPanel);
    frameZQPS->setFrameShadow(QFrame::Plain);
    setPolicy(frameZQPS, QSizePolicy::Expanding, QSizePolicy::Preferred);
    frameZQPS->setAutoFillBackground(false);
    frameZQPS->setStyleSheet(sheet({ QStringLiteral("InspectorFrameNoBackground") }));
    QGridLayout *zqpsGrid = grid(frameZQPS, "frameZQPSLayout", 0, 0, 1, 5);
    frameBottomZQPS2 = make<QFrame>(frameZQPS, "frameBottomZQPS2");
    frameBottomZQPS2->setFrameShape(QFrame::StyledPanel);
    frameBottomZQPS2->setFrameShadow(QFrame::Plain);
    frameBottomZQPS2->setAutoFillBackground(false);
    frameBottomZQPS2->setStyleSheet(sheet(
        { QStringLiteral("SideWindowProgressBarBackgroundDefault"), QStringLiteral("InspectorFrameNoBackground") }));
    QGridLayout *zqpsInner = grid(frameBottomZQPS2, "frameBottomZQPS2Layout", 0, 0, 0, 0, 0, 5);
    lblMoreSpaceZQPS = make<QLabel>(frameBottomZQPS2, "lblMoreSpaceZQPS");
    lblMoreSpaceZQPS->setStyleSheet(sheet(
        { QStringLiteral("FontsTextActive"), QStringLiteral("QLabelDefault"), QStringLiteral("QLabelDefault") }));
    lblMoreSpaceZQPS->setScaledContents(true);
    lblMoreSpaceZQPS->setWordWrap(true);
    // The text can be neither selected nor followed as a link, unlike the WebDAV status text,
    // which can be selected with the mouse.
    lblMoreSpaceZQPS->setTextInteractionFlags(Qt::NoTextInteraction);
    zqpsInner->addWidget(lblMoreSpaceZQPS, 1, 0, 1, 3);
    lblZQPSSpaceSize = make<QLabel>(frameBottomZQPS2, "lblZQPSSpaceSize");
    lblZQPSSpaceSize->setStyleSheet(sheet({ QStringLiteral("FontsTextSmallInfo"), QStringLiteral("QLabelDefault") }));
    lblZQPSSpaceSize->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    zqpsInner->addWidget(lblZQPSSpaceSize, 3, 0, 1, 3);
    prgBarZQPSSpaceLimit = quotaBar(frameBottomZQPS2, "prgBarZQPSSpaceLimit", QSizePolicy::Preferred);
    zqpsInner->addWidget(prgBarZQPSSpaceLimit, 5, 0, 1, 3);
    zqpsGrid->addWidget(frameBottomZQPS2, 0, 0, 1, 2);
    // Row 1 is a fixed 5-pixel gap between the usage block and the button. In row 2 the stretch in
    // column 0 pushes the button in column 1 to the right edge, which is why the usage block above
    // has to span both columns.
    zqpsGrid->addItem(spacer(20, 5, QSizePolicy::Minimum, QSizePolicy::Fixed), 1, 0);
    zqpsGrid->addItem(hStretch(), 2, 0);
    pshBtnMoreZqpsSpace = make<QPushButton>(frameZQPS, "pshBtnMoreZqpsSpace");
    setPolicy(pshBtnMoreZqpsSpace, QSizePolicy::Preferred, QSizePolicy::Minimum);
    setHeight(pshBtnMoreZqpsSpace, 23);
    pshBtnMoreZqpsSpace->setStyleSheet(sheet({ QStringLiteral("ButtonHeight") }));
    zqpsGrid->addWidget(pshBtnMoreZqpsSpace, 2, 1);
    personalLayout->addWidget(frameZQPS);
    serverLayout->addWidget(grbxPersonalServer);

    grbxServer = make<QGroupBox>(frameServer, "grbxServer");
    setPolicy(grbxServer, QSizePolicy::Preferred, QSizePolicy::Preferred);
    grbxServer->setFlat(false);
    grbxServer->setStyleSheet(sheet({ QStringLiteral("GroupboxBorderRadius") }));
    QVBoxLayout *hostLayout = vbox(grbxServer, "grbxServerLayout", 10, 5, 10, 5, 5);
    frameHttp = make<QFrame>(grbxServer, "frameHttp");
    frameHttp->setFrameShape(QFrame::StyledPanel);
    frameHttp->setFrameShadow(QFrame::Plain);
    setPolicy(frameHttp, QSizePolicy::Expanding, QSizePolicy::Fixed);
    frameHttp->setStyleSheet(sheet({ QStringLiteral("InspectorFrameNoBackground") }));
    QGridLayout *httpGrid = grid(frameHttp, "frameHttpLayout", 0, 0, 1, 0, 5, 5);
    frameBottomHttp2 = make<QFrame>(frameHttp, "frameBottomHttp2");
    frameBottomHttp2->setFrameShape(QFrame::StyledPanel);
    frameBottomHttp2->setLineWidth(0);
    frameBottomHttp2->setStyleSheet(QString());
    // The row numbers used here are 2, 3, 4, 6 and 9. They set the order from top to bottom; the
    // numbers left out are free for further widgets and take no space.
    QGridLayout *httpInner = grid(frameBottomHttp2, "frameBottomHttp2Layout", 0, 0, 5, 5, 0, 5);
    lblHostServerDepotLimit = make<QLabel>(frameBottomHttp2, "lblHostServerDepotLimit");
    lblHostServerDepotLimit->setLayoutDirection(Qt::LeftToRight);
    lblHostServerDepotLimit->setStyleSheet(sheet({ QStringLiteral("FontsTextActive"), QStringLiteral("QLabelDefault") }));
    lblHostServerDepotLimit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    httpInner->addWidget(lblHostServerDepotLimit, 2, 0, 1, 4);
    prgBarSpaceLimit = quotaBar(frameBottomHttp2, "prgBarSpaceLimit", QSizePolicy::Preferred);
    httpInner->addWidget(prgBarSpaceLimit, 3, 0, 1, 2);
    lblTrafficLimitHeadline = make<QLabel>(frameBottomHttp2, "lblTrafficLimitHeadline");
    lblTrafficLimitHeadline->setLayoutDirection(Qt::LeftToRight);
    lblTrafficLimitHeadline->setStyleSheet(sheet({ QStringLiteral("FontsTextActive"), QStringLiteral("QLabelDefault") }));
    lblTrafficLimitHeadline->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    httpInner->addWidget(lblTrafficLimitHeadline, 4, 0, 1, 2);
    prgBarTrafficLimit = quotaBar(frameBottomHttp2, "prgBarTrafficLimit", QSizePolicy::Expanding);
    httpInner->addWidget(prgBarTrafficLimit, 6, 0, 1, 2);
    // The stretch in column 0 moves the button in column 1 to the right. The two bars above span
    // both columns and so keep the full width.
    httpInner->addItem(hStretch(), 9, 0);
    pshBtnMoreSpace = make<QPushButton>(frameBottomHttp2, "pshBtnMoreSpace");
    setPolicy(pshBtnMoreSpace, QSizePolicy::Preferred, QSizePolicy::Minimum);
    pshBtnMoreSpace->setStyleSheet(sheet({ QStringLiteral("ButtonHeight") }));
    httpInner->addWidget(pshBtnMoreSpace, 9, 1);
    httpGrid->addWidget(frameBottomHttp2, 0, 0);
    hostLayout->addWidget(frameHttp);
    serverLayout->addWidget(grbxServer);

    frameAdvancedButton = make<QFrame>(frameServer, "frameAdvancedButton");
    frameAdvancedButton->setFrameShape(QFrame::StyledPanel);
    frameAdvancedButton->setFrameShadow(QFrame::Raised);
    setPolicy(frameAdvancedButton, QSizePolicy::Preferred, QSizePolicy::Fixed);
    frameAdvancedButton->setStyleSheet(sheet({ QStringLiteral("DefaultBackgroundFrame") }));
    QVBoxLayout *advancedLayout = vbox(frameAdvancedButton, "frameAdvancedButtonLayout", 0, 0, 0, 0, 5);
    psbnSpaceInfoAdvanced = make<QPushButton>(frameAdvancedButton, "psbnSpaceInfoAdvanced");
    setPolicy(psbnSpaceInfoAdvanced, QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Right-to-left direction is used here for placement: a push button puts its icon on the
    // leading side, so the plus sign ends up to the right of the text.
    psbnSpaceInfoAdvanced->setLayoutDirection(Qt::RightToLeft);
    psbnSpaceInfoAdvanced->setStyleSheet(sheet({ QStringLiteral("LightPushButtonBackgroundGradient") }));
    psbnSpaceInfoAdvanced->setIcon(icon(QStringLiteral(":/misc/icons/buttons/misc/plus.png")));
    // Being checkable, the button keeps its state between clicks and reports it through toggled.
    // This method does not tie that state to frameExtendedContent, which is laid out right below
    // without being hidden.
    psbnSpaceInfoAdvanced->setCheckable(true);
    advancedLayout->addWidget(psbnSpaceInfoAdvanced);
    serverLayout->addWidget(frameAdvancedButton);

    frameExtendedContent = make<QFrame>(frameServer, "frameExtendedContent");
    frameExtendedContent->setFrameShape(QFrame::NoFrame);
    frameExtendedContent->setFrameShadow(QFrame::Raised);
    frameExtendedContent->setLineWidth(0);
    setPolicy(frameExtendedContent, QSizePolicy::Preferred, QSizePolicy::Preferred);
    frameExtendedContent->setStyleSheet(sheet({ QStringLiteral("DefaultBackgroundFrame") }));
    QGridLayout *extendedGrid = grid(frameExtendedContent, "frameExtendedContentLayout", 10, 10, 0, 0, 5, 2);
    // Describes one line of the extended block. The two member pointers say where the new widgets
    // are stored, the two strings are their object names. The pointer types must match the member
    // declarations exactly, so a value member has to be a CElidedLabel pointer.
    struct Row
    {
        QLabel *Ui_frmKorvalinkMain::*name;
        const char *nameText;
        CElidedLabel *Ui_frmKorvalinkMain::*value;
        const char *valueText;
    };
    // The order of the entries is the order on screen. Each object name repeats its member's name,
    // and style rules or lookups by object name depend on that text, so rename both together.
    const Row rows[] = {
        { &Ui_frmKorvalinkMain::lblSize, "lblSize", &Ui_frmKorvalinkMain::lblSizeInfo, "lblSizeInfo" },
        { &Ui_frmKorvalinkMain::lblFiles, "lblFiles", &Ui_frmKorvalinkMain::lblFilesInfo, "lblFilesInfo" },
        { &Ui_frmKorvalinkMain::lblTrashedFiles, "lblTrashedFiles", &Ui_frmKorvalinkMain::lblTrashedFilesInfo,
          "lblTrashedFilesInfo" },
        { &Ui_frmKorvalinkMain::lblId, "lblId", &Ui_frmKorvalinkMain::lblIdInfo, "lblIdInfo" },
        { &Ui_frmKorvalinkMain::lblTyp, "lblTyp", &Ui_frmKorvalinkMain::lblTypInfo, "lblTypInfo" },
        { &Ui_frmKorvalinkMain::lblServerUrl, "lblServerUrl", &Ui_frmKorvalinkMain::lblServerUrlInfo,
          "lblServerUrlInfo" },
        { &Ui_frmKorvalinkMain::lblSpaceCreation, "lblSpaceCreation", &Ui_frmKorvalinkMain::lblSpaceCreationInfo,
          "lblSpaceCreationInfo" },
        { &Ui_frmKorvalinkMain::lblLastJoin, "lblLastJoin", &Ui_frmKorvalinkMain::lblLastJoinInfo,
          "lblLastJoinInfo" },
    };
    // The eight entries fill grid rows 1 to 8: lblSize goes to row 1 and lblLastJoin to row 8. The
    // scan frame is added further down at the literal row 9. A ninth entry would land in that same
    // row, so the literal has to move along with the table.
    int gridRow = 1;
    for (const Row &row : rows) {
        QLabel *name = fieldName(frameExtendedContent, row.nameText);
        CElidedLabel *value = fieldValue(frameExtendedContent, row.valueText, 50, 6);
        // The member access in row.name binds tighter than the pointer-to-member operator. The
        // line therefore reads as this->*(row.name) and stores the label in the member chosen by
        // the table.
        this->*row.name = name;
        this->*row.value = value;
        extendedGrid->addWidget(name, gridRow, 0);
        // The value covers columns 1 and 2. The grid thus has three columns, which is the span the
        // scan frame uses below.
        extendedGrid->addWidget(value, gridRow, 1, 1, 2);
        ++gridRow;
    }
    // These calls adjust a widget that the loop has just created, so they must stay after it.
    // Before the loop this method has not yet assigned lblSizeInfo.
    setPolicy(lblSizeInfo, QSizePolicy::Minimum, QSizePolicy::Fixed);
    lblSizeInfo->setStyleSheet(QString());
    lblSizeInfo->setText(QStringLiteral("123.7 MB"));

    framePeriodicScan = make<QFrame>(frameExtendedContent, "framePeriodicScan");
    framePeriodicScan->setFrameShape(QFrame::StyledPanel);
    framePeriodicScan->setFrameShadow(QFrame::Raised);
    setPolicy(framePeriodicScan, QSizePolicy::Minimum, QSizePolicy::Preferred);
    QGridLayout *scanGrid = grid(framePeriodicScan, "framePeriodicScanLayout", 0, 0, 0, 0, 5, 5);
    scanGrid->addItem(spacer(20, 13, QSizePolicy::Minimum, QSizePolicy::Fixed), 0, 0);
    rabnAutomaticScan = make<QRadioButton>(framePeriodicScan, "rabnAutomaticScan");
    setHeight(rabnAutomaticScan, 18);
    // Radio buttons with the same parent normally exclude each other. With that switched off on
    // both, checking one leaves the other as it is, and a click on a checked one clears it. If one
    // choice should rule out the other, the code that handles the buttons has to see to it.
    rabnAutomaticScan->setAutoExclusive(false);
    scanGrid->addWidget(rabnAutomaticScan, 1, 0, 1, 3);
    rabnPeriodicScan = make<QRadioButton>(framePeriodicScan, "rabnPeriodicScan");
    setPolicy(rabnPeriodicScan, QSizePolicy::Expanding, QSizePolicy::Fixed);
    setHeight(rabnPeriodicScan, 18);
    rabnPeriodicScan->setAutoExclusive(false);
    scanGrid->addWidget(rabnPeriodicScan, 2, 0);
    cbbxPeriodicScanInterval = make<QComboBox>(framePeriodicScan, "cbbxPeriodicScanInterval");
    setPolicy(cbbxPeriodicScanInterval, QSizePolicy::Preferred, QSizePolicy::Fixed);
    scanGrid->addWidget(cbbxPeriodicScanInterval, 2, 1);
    // Takes up the spare width to the right of the interval box, so that the box stays next to its
    // radio button.
    scanGrid->addItem(hStretch(), 2, 2);
    ckbxScanOnStartup = make<QCheckBox>(framePeriodicScan, "ckbxScanOnStartup");
    setHeight(ckbxScanOnStartup, 18);
    scanGrid->addWidget(ckbxScanOnStartup, 3, 0, 1, 3);
    scanGrid->addItem(spacer(20, 10, QSizePolicy::Minimum, QSizePolicy::Fixed), 4, 0);
    ckbxDownloadDirInfoOnly = make<QCheckBox>(framePeriodicScan, "ckbxDownloadDirInfoOnly");
    setHeight(ckbxDownloadDirInfoOnly, 18);
    ckbxDownloadDirInfoOnly->setStyleSheet(sheet({ QStringLiteral("CheckboxMarginLeft") }));
    scanGrid->addWidget(ckbxDownloadDirInfoOnly, 5, 0, 1, 2);
    extendedGrid->addWidget(framePeriodicScan, 9, 0, 1, 3);
    serverLayout->addWidget(frameExtendedContent);
    // A spacer without height of its own that can grow, placed after the last block to absorb
    // spare height below it.
    serverLayout->addItem(spacer(20, 0, QSizePolicy::Minimum, QSizePolicy::Preferred));
    infoLayout->addWidget(frameServer);
    // The page is handed over once its layout and content are complete. From here on the tool box
    // is responsible for placing it.
    tlbxViews->addItem(wdgtSpaceInfoView, QStringLiteral("Space Information"));

    // Page 1: the Space's members.
    wdgtMembersView = make<QWidget>(nullptr, "wdgtMembersView");
    wdgtMembersView->setGeometry(QRect(0, 0, 256, 69));
    QVBoxLayout *membersLayout = vbox(wdgtMembersView, "wdgtMembersViewLayout");
    // Qt reads a spacing of -1 as the default of the style or the enclosing layout, replacing what
    // the vbox helper set. The layout holds a single widget, so the value shows only if a second
    // one is added.
    membersLayout->setSpacing(-1);
    widgetMembersList = make<QWidget>(wdgtMembersView, "widgetMembersList");
    setPolicy(widgetMembersList, QSizePolicy::Preferred, QSizePolicy::Expanding);
    widgetMembersList->setStyleSheet(QString());
    QVBoxLayout *listLayout = vbox(widgetMembersList, "widgetMembersListLayout");
    trViewSpaceUsers = make<QTreeWidget>(widgetMembersList, "trViewSpaceUsers");
    trViewSpaceUsers->setColumnCount(2);
    setPolicy(trViewSpaceUsers, QSizePolicy::Minimum, QSizePolicy::Expanding);
    trViewSpaceUsers->setContextMenuPolicy(Qt::CustomContextMenu);
    trViewSpaceUsers->setAutoFillBackground(false);
    trViewSpaceUsers->setStyleSheet(sheet({ QStringLiteral("SpacesVersionTree") }));
    trViewSpaceUsers->setFrameShape(QFrame::NoFrame);
    trViewSpaceUsers->setFrameShadow(QFrame::Plain);
    trViewSpaceUsers->setLineWidth(0);
    trViewSpaceUsers->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    trViewSpaceUsers->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    trViewSpaceUsers->setAutoScrollMargin(16);
    trViewSpaceUsers->setAutoExpandDelay(0);
    trViewSpaceUsers->setIndentation(5);
    trViewSpaceUsers->setRootIsDecorated(false);
    trViewSpaceUsers->setUniformRowHeights(true);
    trViewSpaceUsers->setSortingEnabled(true);
    trViewSpaceUsers->setAllColumnsShowFocus(true);
    trViewSpaceUsers->setWordWrap(true);
    // The default and minimum widths are both 160 pixels, so a column starts at its narrowest. The
    // two columns together need at least 2 x 160 = 320 pixels, and the horizontal scroll bar is
    // switched off.
    trViewSpaceUsers->header()->setDefaultSectionSize(160);
    trViewSpaceUsers->header()->setMinimumSectionSize(160);
    trViewSpaceUsers->header()->setSortIndicatorShown(true);
    // Passing the tree as parent appends the item as a top-level row and gives the tree ownership,
    // so the pointer need not be kept. Code that fills the list finds this blank row already there
    // and has to clear or reuse it.
    new QTreeWidgetItem(trViewSpaceUsers);
    listLayout->addWidget(trViewSpaceUsers);
    listLayout->addItem(spacer(20, 0, QSizePolicy::Minimum, QSizePolicy::Expanding));
    membersLayout->addWidget(widgetMembersList);
    tlbxViews->addItem(wdgtMembersView, QStringLiteral("Members"));

    // Page 2: the selected version.
    wdgtVersionCommentsView = make<QWidget>(nullptr, "wdgtVersionCommentsView");
    wdgtVersionCommentsView->setGeometry(QRect(0, 0, 100, 52));
    QVBoxLayout *versionLayout = vbox(wdgtVersionCommentsView, "wdgtVersionCommentsViewLayout");
    frameVersionDetails = make<QFrame>(wdgtVersionCommentsView, "frameVersionDetails");
    frameVersionDetails->setFrameShape(QFrame::StyledPanel);
    frameVersionDetails->setMinimumSize(16, 26);
    // Together with the minimum height this fixes the frame at 26 pixels, enough for the 21-pixel
    // label in a layout without top or bottom margin.
    frameVersionDetails->setMaximumHeight(26);
    frameVersionDetails->setStyleSheet(sheet({ QStringLiteral("InspectorFrameBackground") }));
    lblSubline = make<CElidedLabel>(frameVersionDetails, "lblSubline");
    setHeight(lblSubline, 21);
    lblSubline->setStyleSheet(sheet({ QStringLiteral("FontSideWindowHeadline") }));
    setPeerText(lblSubline);
    hbox(frameVersionDetails, "frameVersionDetailsLayout", 10, 0, 10, 0)->addWidget(lblSubline);
    versionLayout->addWidget(frameVersionDetails);
    frameVersionComments = make<QFrame>(wdgtVersionCommentsView, "frameVersionComments");
    frameVersionComments->setFrameShape(QFrame::StyledPanel);
    frameVersionComments->setFrameShadow(QFrame::Raised);
    setPolicy(frameVersionComments, QSizePolicy::Preferred, QSizePolicy::Minimum);
    frameVersionComments->setStyleSheet(sheet({ QStringLiteral("InspectorBackgroundFrame") }));
    QVBoxLayout *commentsLayout = vbox(frameVersionComments, "frameVersionCommentsLayout");
    // This grid is created without a parent widget and belongs to nothing until addLayout nests it
    // in commentsLayout below. That call must stay, or the group box would be left without a
    // layout to place it.
    QGridLayout *grBxComments2 = grid(nullptr, "grBxComments2", 10, 5, 10, 5);
    grBxComments = make<QGroupBox>(frameVersionComments, "grBxComments");
    setPolicy(grBxComments, QSizePolicy::Expanding, QSizePolicy::Expanding);
    grBxComments->setFlat(false);
    // The selector names this box by its object name, which limits the missing border to it and
    // spares other group boxes. Renaming the object without changing this string would bring the
    // border back.
    grBxComments->setStyleSheet(QStringLiteral("QGroupBox#grBxComments { border:none; }"));
    lblBxCommentsHeadline = make<QLabel>(grBxComments, "lblBxCommentsHeadline");
    setPolicy(lblBxCommentsHeadline, QSizePolicy::Preferred, QSizePolicy::Preferred);
    lblBxCommentsHeadline->setStyleSheet(sheet({ QStringLiteral("FontsTextActive"), QStringLiteral("Underscore") }));
    lblBxCommentsHeadline->setIndent(0);
    // Links in this text react to the mouse. Unless setOpenExternalLinks is switched on, a QLabel
    // does not open them itself but emits linkActivated, so a connected slot decides what happens.
    lblBxCommentsHeadline->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse);
    vbox(grBxComments, "grBxCommentsLayout")->addWidget(lblBxCommentsHeadline);
    grBxComments2->addWidget(grBxComments, 0, 0);
    // The empty second row takes up spare height under the group box.
    grBxComments2->addItem(spacer(20, 0, QSizePolicy::Minimum, QSizePolicy::Expanding), 1, 0);
    commentsLayout->addLayout(grBxComments2);
    versionLayout->addWidget(frameVersionComments);
    tlbxViews->addItem(wdgtVersionCommentsView, QStringLiteral("Version Information"));
}
