// The hint pages, the banner strip and the bottom bar of the main window's form.
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QWebView>

#include "ZQ2DataModules/CThemeIcons.h"
#include "gui/CClickableLabel.h"
#include "gui/CClickableMacStyleSheetProgressBar.h"
#include "gui/CDialogInvitation.h"
#include "gui/CMacStyleSheetProgressBar.h"
#include "gui/FormBuilder.h"
#include "gui/Ui_frmKorvalinkMain.h"
#include "gui/WebViewSafety.h"

using namespace FormBuilder;

namespace {

// Gives the label the "Default" sheet and leaves the text empty for later code to fill. A later
// setStyleSheet call on the label replaces this sheet instead of adding to it, so a caller that
// wants an extra rule has to include "Default" again, as the red labels of the disk space page do.
QLabel *hintLabel(QWidget *parent, const char *name)
{
    QLabel *label = make<QLabel>(parent, name);
    label->setStyleSheet(sheet({ QStringLiteral("Default") }));
    return label;
}

// The header of a hint page: its head label, a stretch and the close button.
QFrame *hintHeader(QWidget *page, const char *frameName, QLabel *&head, const char *headName, QToolButton *&close,
                   const char *closeName, const QString &closeStyle = QStringLiteral("MainSearchButtonTWO"))
{
    // The frame must be a direct child of the page, because hintPage finds the page again through
    // the header's parent. The head label and the close button go back through the reference
    // parameters, so callers can pass their member pointers straight in.
    QFrame *frame = make<QFrame>(page, frameName);
    frame->setFrameShape(QFrame::StyledPanel);
    setHeight(frame, 27);
    frame->setStyleSheet(sheet({ QStringLiteral("InspectorHeadlineBackground") }));
    // The layout's name is the frame's name plus "Layout", so "frameSpaceLimit" gives
    // "frameSpaceLimitLayout". The temporary byte array lives until the end of the full statement,
    // so the pointer stays valid during the call.
    QHBoxLayout *layout = hbox(frame, QByteArray(QByteArray(frameName) + "Layout").constData(), 10, 0, 0, 0);
    head = make<QLabel>(frame, headName);
    head->setStyleSheet(sheet({ QStringLiteral("FontsTextWhite") }));
    // The order of items matters outside this function: label at index 0, stretch at 1, close
    // button at 2. The disk space page inserts its own widgets by these indices.
    layout->addWidget(head);
    // The expanding spacer takes the spare width, which keeps the label at the left edge and the
    // close button at the right.
    layout->addItem(spacer(181, 19, QSizePolicy::Expanding, QSizePolicy::Minimum));
    close = make<QToolButton>(frame, closeName);
    setFixed(close, 26, 26);
    close->setStyleSheet(sheet({ closeStyle }));
    close->setIcon(icon(QStringLiteral(":/misc/icons/buttons/misc/cross.png")));
    close->setIconSize(QSize(13, 13));
    layout->addWidget(close);
    return frame;
}

// The content frame of a hint page, centring its inner frame (when given) in
// row 1 between spacers of the given heights.
QFrame *hintContent(QWidget *page, const char *frameName, QWidget *inner, int above, int below,
                    QSizePolicy::Policy belowPolicy = QSizePolicy::Expanding)
{
    QFrame *frame = make<QFrame>(page, frameName);
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setStyleSheet(sheet({ QStringLiteral("MainDefaultBackground") }));
    // Without an inner frame the content frame is returned with no layout. The caller can then
    // install its own, which Qt would refuse if the frame already had one.
    if (!inner)
        return frame;
    // Inner frames are created without a parent, so this is where ownership passes to the content
    // frame, and through it to the page.
    inner->setParent(frame);
    // A grid of three by three with its corners left empty: the inner frame sits at (1,1), with
    // spacers above, below, left and right of it. The left and right spacers are alike, so spare
    // width is split evenly and the frame stays centred.
    QGridLayout *layout = grid(frame, QByteArray(QByteArray(frameName) + "Layout").constData());
    layout->addItem(spacer(20, above, QSizePolicy::Minimum, QSizePolicy::Expanding), 0, 1);
    layout->addItem(spacer(0, 20, QSizePolicy::MinimumExpanding, QSizePolicy::Minimum), 1, 0);
    layout->addWidget(inner, 1, 1);
    layout->addItem(spacer(0, 20, QSizePolicy::MinimumExpanding, QSizePolicy::Minimum), 1, 2);
    // With the default Expanding policy the lower spacer can shrink below its height when the
    // window is small. MinimumExpanding turns that height into a lower limit.
    layout->addItem(spacer(20, below, QSizePolicy::Minimum, belowPolicy), 2, 1);
    return frame;
}

// Finishes a page: names it, stacks header over content in a vertical layout and appends it to the
// stack. The page itself isn't a parameter but is read from the header, so the header must come
// from hintHeader, and the content must have been built for the same page.
QWidget *hintPage(QStackedWidget *stack, const char *name, QFrame *header, QFrame *content)
{
    QWidget *page = header->parentWidget();
    page->setObjectName(QString::fromLatin1(name));
    QVBoxLayout *layout = vbox(page, QByteArray(QByteArray(name) + "Layout").constData());
    layout->addWidget(header);
    layout->addWidget(content);
    // The stack takes ownership of the page, which had no parent until now. Pages are appended, so
    // their index follows the order in which they are built.
    stack->addWidget(page);
    return page;
}

// Builds the box shown in the middle of a hint page. It has no parent yet, so it must be passed on
// to hintContent, which adopts it. Equal minimum and maximum values fix a dimension: 300, 350,
// 350, 350 gives a box 300 to 350 pixels wide and exactly 350 high.
QFrame *innerFrame(const char *name, int minimumWidth, int minimumHeight, int maximumWidth, int maximumHeight,
                   const QStringList &style)
{
    QFrame *frame = make<QFrame>(nullptr, name);
    frame->setFrameShape(QFrame::NoFrame);
    frame->setFrameShadow(QFrame::Raised);
    frame->setMinimumSize(minimumWidth, minimumHeight);
    frame->setMaximumSize(maximumWidth, maximumHeight);
    frame->setStyleSheet(sheet(style));
    return frame;
}

// Makes a button without a style sheet of its own; sheets set on its ancestors still apply to it.
// Its text is left empty, and callers may replace the size policy afterwards, as the quota page
// does.
QPushButton *plainButton(QWidget *parent, const char *name)
{
    QPushButton *button = make<QPushButton>(parent, name);
    setPolicy(button, QSizePolicy::Preferred, QSizePolicy::Minimum);
    button->setStyleSheet(QString());
    return button;
}

// A centred button between two stretches.
QHBoxLayout *centred(const char *name, QWidget *button)
{
    // The layout has no parent, so the caller must pass it to addLayout, which takes it over. The
    // button keeps the parent it was created with, since a layout can't be the parent of a widget.
    QHBoxLayout *layout = hbox(nullptr, name, 0, 0, 0, 0, -1);
    layout->addItem(hStretch());
    layout->addWidget(button);
    layout->addItem(hStretch());
    return layout;
}

// Makes a bar 15 pixels high that starts at 0 and whose width follows its layout. The quota page
// and the disk space page use it with different sheets; the invitation page sets up its own bar
// because it also gives it a text format.
CMacStyleSheetProgressBar *hintBar(QWidget *parent, const char *name, const QStringList &style)
{
    CMacStyleSheetProgressBar *bar = make<CMacStyleSheetProgressBar>(parent, name);
    setPolicy(bar, QSizePolicy::Preferred, QSizePolicy::Fixed);
    setHeight(bar, 15);
    bar->setStyleSheet(sheet(style));
    bar->setValue(0);
    bar->setInvertedAppearance(false);
    return bar;
}

// The light grey gradient behind a value label of the hint pages.
void setGradientPalette(QLabel *label)
{
    // In ObjectBoundingMode the coordinates are fractions of the painted area, so the gradient
    // runs vertically from 40% to 60% of the height, and PadSpread continues the end colours
    // beyond that. On an area 20 pixels high, the top 8 are the lighter grey, the next 4 blend and
    // the last 8 are the darker grey.
    QLinearGradient gradient(0, 0.4, 0, 0.6);
    gradient.setSpread(QGradient::PadSpread);
    gradient.setCoordinateMode(QGradient::ObjectBoundingMode);
    gradient.setColorAt(0, QColor(243, 243, 243));
    gradient.setColorAt(1, QColor(230, 230, 230));
    QPalette palette;
    // The same brushes go to the active, inactive and disabled groups, so the palette doesn't
    // change the label's look when the window loses focus or the label is disabled. Roles not
    // named here keep coming from the parent or the application.
    for (QPalette::ColorGroup group : { QPalette::Active, QPalette::Inactive, QPalette::Disabled }) {
        for (QPalette::ColorRole role : { QPalette::WindowText, QPalette::Text, QPalette::ButtonText })
            palette.setBrush(group, role, QBrush(Qt::black));
        for (QPalette::ColorRole role : { QPalette::Button, QPalette::Base, QPalette::Window })
            palette.setBrush(group, role, QBrush(gradient));
    }
    label->setPalette(palette);
}

// Builds one of the checkable view buttons of the bottom bar, 30 by 30 pixels with an icon of the
// given size.
QPushButton *viewButton(QWidget *parent, const char *name, const char *offIcon, const char *onIcon, int iconSize)
{
    QPushButton *button = make<QPushButton>(parent, name);
    setPolicy(button, QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFixed(button, 30, 30);
    button->setSizeIncrement(30, 30);
    button->setBaseSize(30, 30);
    button->setStyleSheet(sheet({ QStringLiteral("StatusBarButton") }));
    button->setIcon(icon(QString::fromLatin1(offIcon), QString::fromLatin1(onIcon), QIcon::Active));
    button->setIconSize(QSize(iconSize, iconSize));
    button->setCheckable(true);
    // Without auto-exclusion, checking one view button leaves its siblings as they are. Several
    // can be checked at once, and keeping just one checked is up to the code that handles the
    // clicks.
    button->setAutoExclusive(false);
    button->setFlat(false);
    return button;
}

} // namespace

// Builds six pages and appends them to stkwWidgetTopViews, which must exist before this runs. Five
// follow the same steps: a bare page widget, hintHeader, an inner frame or web view inside
// hintContent, then hintPage to join them and hand the page to the stack. The invitation page is
// added directly. Many labels and buttons get no text here, so it has to be set later.
void Ui_frmKorvalinkMain::setupHintPages()
{
    // Page 1: checking for invitations.
    QWidget *page = new QWidget;
    QFrame *header = hintHeader(page, "frameInvitationProgress", lblInvitationProgress, "lblInvitationProgress",
                                tBtnInvitationProgressClose, "tBtnInvitationProgressClose");
    frameInvitationProgress = header;
    frameInvitationProgressInfo = innerFrame("frameInvitationProgressInfo", 300, 350, 350, 350,
                                             { QStringLiteral("DefaultFrame"), QStringLiteral("DefaultBorderFrame") });
    // A single column of eleven rows: rows 0, 8 and 10 are stretching spacers, rows 2, 4 and 6 are
    // fixed gaps, and the widgets take the rows between them. Row numbers are written out, so
    // inserting a widget means renumbering the rows below it.
    QGridLayout *progressGrid = grid(frameInvitationProgressInfo, "frameInvitationProgressInfoLayout", 0, 0, 0, 0, -1, -1);
    progressGrid->addItem(spacer(20, 20, QSizePolicy::Minimum, QSizePolicy::Expanding), 0, 0);
    lblProgressInfo = hintLabel(frameInvitationProgressInfo, "lblProgressInfo");
    setPolicy(lblProgressInfo, QSizePolicy::Expanding, QSizePolicy::Preferred);
    lblProgressInfo->setPixmap(QPixmap(QStringLiteral(":/images/icons/images/busy.png")));
    lblProgressInfo->setAlignment(Qt::AlignCenter);
    progressGrid->addWidget(lblProgressInfo, 1, 0);
    progressGrid->addItem(fixedSpacer(20, 10), 2, 0);
    lblCheckForInvitation = hintLabel(frameInvitationProgressInfo, "lblCheckForInvitation");
    lblCheckForInvitation->setMaximumHeight(30);
    progressGrid->addWidget(lblCheckForInvitation, 3, 0);
    progressGrid->addItem(fixedSpacer(20, 10), 4, 0);
    prgBarInvitationProggress = make<CMacStyleSheetProgressBar>(frameInvitationProgressInfo, "prgBarInvitationProggress");
    setHeight(prgBarInvitationProggress, 15);
    prgBarInvitationProggress->setStyleSheet(sheet({ QStringLiteral("ProgressBarBackgroundTWO") }));
    prgBarInvitationProggress->setValue(0);
    // Qt replaces %p with the percentage and keeps the second percent sign as text, so a bar that
    // is 40 percent done reads "40%".
    prgBarInvitationProggress->setFormat(QStringLiteral("%p%"));
    progressGrid->addWidget(prgBarInvitationProggress, 5, 0);
    progressGrid->addItem(fixedSpacer(20, 10), 6, 0);
    lblCheckForInvitationInfo = hintLabel(frameInvitationProgressInfo, "lblCheckForInvitationInfo");
    // The text may wrap over several lines, so it is pinned to the top left; Qt would otherwise
    // centre it vertically, and it would move as lines are added.
    lblCheckForInvitationInfo->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lblCheckForInvitationInfo->setWordWrap(true);
    progressGrid->addWidget(lblCheckForInvitationInfo, 7, 0);
    progressGrid->addItem(spacer(20, 10, QSizePolicy::Minimum, QSizePolicy::Expanding), 8, 0);
    pshBtnInvitationAbort = plainButton(frameInvitationProgressInfo, "pshBtnInvitationAbort");
    progressGrid->addLayout(centred("LayoutInvitationProgressInfo", pshBtnInvitationAbort), 9, 0);
    progressGrid->addItem(spacer(20, 94, QSizePolicy::Minimum, QSizePolicy::Expanding), 10, 0);
    // The spacer above prefers 31 pixels but can shrink, while the one below keeps at least 10, so
    // the box doesn't touch the bottom edge in a small window.
    frameInvitationProgressContent = hintContent(page, "frameInvitationProgressContent", frameInvitationProgressInfo,
                                                 31, 10, QSizePolicy::MinimumExpanding);
    invitationProgress = hintPage(stkwWidgetTopViews, "invitationProgress", header, frameInvitationProgressContent);

    // Page 2: no invitations.
    page = new QWidget;
    // The page variable can be reused because the previous page already belongs to the stack. This
    // header passes its own style for the close button in place of the default one.
    frameNoInvitations = hintHeader(page, "frameNoInvitations", lblNoInvitationsHead, "lblNoInvitationsHead",
                                    tBtnNoInvitationsClose, "tBtnNoInvitationsClose",
                                    QStringLiteral("MainInspectorSearchButtonTWO"));
    frameNoInvitationInnerInnerContent
        = innerFrame("frameNoInvitationInnerInnerContent", 300, 350, 350, 350,
                     { QStringLiteral("DefaultFrame"), QStringLiteral("DefaultBorderFrame") });
    // Three expanding spacers, at the top, between text and button, and at the bottom, share the
    // spare height of the box.
    QVBoxLayout *noInvitationsLayout = vbox(frameNoInvitationInnerInnerContent, "frameNoInvitationInnerInnerContentLayout",
                                            0, 0, 0, 0, -1);
    noInvitationsLayout->addItem(spacer(100, 20, QSizePolicy::Minimum, QSizePolicy::Expanding));
    lblNoInvitations = hintLabel(frameNoInvitationInnerInnerContent, "lblNoInvitations");
    lblNoInvitations->setMaximumHeight(30);
    lblNoInvitations->setAlignment(Qt::AlignCenter);
    noInvitationsLayout->addWidget(lblNoInvitations);
    noInvitationsLayout->addItem(spacer(20, 10, QSizePolicy::Minimum, QSizePolicy::Expanding));
    pshBtnInvitationClose = plainButton(frameNoInvitationInnerInnerContent, "pshBtnInvitationClose");
    noInvitationsLayout->addLayout(centred("LayoutNoInvitationsContent", pshBtnInvitationClose));
    noInvitationsLayout->addItem(spacer(20, 46, QSizePolicy::Minimum, QSizePolicy::Expanding));
    frameNoInvitationsContent
        = hintContent(page, "frameNoInvitationsContent", frameNoInvitationInnerInnerContent, 31, 30);
    noInvitations = hintPage(stkwWidgetTopViews, "noInvitations", frameNoInvitations, frameNoInvitationsContent);

    // Page 3: a server quota nearly used.
    page = new QWidget;
    page->setStyleSheet(QString());
    frameSpaceLimit = hintHeader(page, "frameSpaceLimit", lblSpaceLimitHead, "lblSpaceLimitHead", tBtnSpaceLimitClose,
                                 "tBtnSpaceLimitClose");
    // A tool button shows just its icon by default, so with the cross loaded this text isn't
    // visible.
    tBtnSpaceLimitClose->setText(QStringLiteral("..."));
    // The box is exactly 400 pixels high and 300 to 360 wide. The gaps inside are mostly fixed,
    // and the expanding spacer at the end takes up what is left, so new rows must fit into that
    // remainder.
    frameSpaceLimitInfo = innerFrame("frameSpaceLimitInfo", 300, 400, 360, 400,
                                     { QStringLiteral("SpaceLimitBackground"), QStringLiteral("DefaultBorderFrame") });
    QVBoxLayout *limitLayout = vbox(frameSpaceLimitInfo, "frameSpaceLimitInfoLayout", 0, 0, 0, 0, -1);
    limitLayout->addItem(fixedSpacer(20, 70));
    lblSpaceLimitInfo = hintLabel(frameSpaceLimitInfo, "lblSpaceLimitInfo");
    lblSpaceLimitInfo->setWordWrap(true);
    limitLayout->addWidget(lblSpaceLimitInfo);
    limitLayout->addItem(fixedSpacer(20, 10));
    // The list stays empty here. Its height is held between 50 and 70 pixels so that a long list
    // scrolls and doesn't push the bars below out of the box.
    lstwSpaceLimitSpaces = make<QListWidget>(frameSpaceLimitInfo, "lstwSpaceLimitSpaces");
    lstwSpaceLimitSpaces->setMinimumHeight(50);
    lstwSpaceLimitSpaces->setMaximumHeight(70);
    lstwSpaceLimitSpaces->setStyleSheet(sheet({ QStringLiteral("ListWidget") }));
    // The entries are for reading: NoSelection keeps clicks from highlighting them.
    lstwSpaceLimitSpaces->setSelectionMode(QAbstractItemView::NoSelection);
    limitLayout->addWidget(lstwSpaceLimitSpaces);
    limitLayout->addItem(fixedSpacer(20, 10));
    // This row layout starts without a parent and is owned by limitLayout once it is added below.
    // Its labels are created as children of the frame because a layout can't own widgets.
    QHBoxLayout *SpaceSizeLayout = hbox(nullptr, "SpaceSizeLayout", 0, 0, 0, 0, 5);
    lblSpaceSizeHeadline = hintLabel(frameSpaceLimitInfo, "lblSpaceSizeHeadline");
    SpaceSizeLayout->addWidget(lblSpaceSizeHeadline);
    lblSpaceSizeInfo = hintLabel(frameSpaceLimitInfo, "lblSpaceSizeInfo");
    setGradientPalette(lblSpaceSizeInfo);
    SpaceSizeLayout->addWidget(lblSpaceSizeInfo);
    SpaceSizeLayout->addItem(hStretch(20, 20));
    limitLayout->addLayout(SpaceSizeLayout);
    // Shared by the space bar and the traffic bar so that both look the same. The second sheet
    // styles the filled part and is not used for the bar of the disk space page.
    const QStringList quotaStyle = { QStringLiteral("ProgressBarBackgroundTWO"),
                                     QStringLiteral("ProgressBarChunkReachLimit") };
    prgBarSpaceLimit2 = hintBar(frameSpaceLimitInfo, "prgBarSpaceLimit2", quotaStyle);
    limitLayout->addWidget(prgBarSpaceLimit2);
    // Two gaps of 10 pixels add up to 20, which sets the space block apart from the traffic block.
    limitLayout->addItem(fixedSpacer(20, 10));
    limitLayout->addItem(fixedSpacer(20, 10));
    QHBoxLayout *TrafficLimitLayout = hbox(nullptr, "TrafficLimitLayout", 0, 0, 0, 0, 9);
    lblTrafficLimit = hintLabel(frameSpaceLimitInfo, "lblTrafficLimit");
    TrafficLimitLayout->addWidget(lblTrafficLimit);
    lblTrafficLimitInfo = hintLabel(frameSpaceLimitInfo, "lblTrafficLimitInfo");
    TrafficLimitLayout->addWidget(lblTrafficLimitInfo);
    TrafficLimitLayout->addItem(hStretch(20, 20));
    limitLayout->addLayout(TrafficLimitLayout);
    prgBarTrafficLimit2 = hintBar(frameSpaceLimitInfo, "prgBarTrafficLimit2", quotaStyle);
    limitLayout->addWidget(prgBarTrafficLimit2);
    limitLayout->addItem(fixedSpacer(20, 10));
    limitLayout->addItem(fixedSpacer(20, 10));
    QHBoxLayout *SpaceLimitLayout = hbox(nullptr, "SpaceLimitLayout");
    pshBtnSpaceLimitClose = plainButton(frameSpaceLimitInfo, "pshBtnSpaceLimitClose");
    // Replaces the Preferred width policy from plainButton. Minimum lets the button grow but not
    // shrink below its size hint, so its caption isn't cut off when both buttons compete for the
    // width of the row.
    setPolicy(pshBtnSpaceLimitClose, QSizePolicy::Minimum, QSizePolicy::Minimum);
    SpaceLimitLayout->addWidget(pshBtnSpaceLimitClose);
    SpaceLimitLayout->addItem(hStretch());
    pshBtnSpaceLimitUpgrade = plainButton(frameSpaceLimitInfo, "pshBtnSpaceLimitUpgrade");
    setPolicy(pshBtnSpaceLimitUpgrade, QSizePolicy::Minimum, QSizePolicy::Minimum);
    SpaceLimitLayout->addWidget(pshBtnSpaceLimitUpgrade);
    limitLayout->addLayout(SpaceLimitLayout);
    limitLayout->addItem(spacer(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
    frameSpaceLimitContent = hintContent(page, "frameSpaceLimitContent", frameSpaceLimitInfo, 31, 0);
    SpaceLimitReached = hintPage(stkwWidgetTopViews, "SpaceLimitReached", frameSpaceLimit, frameSpaceLimitContent);

    // Page 4: an information page.
    page = new QWidget;
    frameSpaceLimit2 = hintHeader(page, "frameSpaceLimit2", lblInformationHead, "lblInformationHead",
                                  tBtnInformationClose, "tBtnInformationClose");
    tBtnInformationClose->setText(QStringLiteral("..."));
    // Passing no inner frame gives a frame without a layout and leaves the two heights unused. The
    // web view then fills the frame through the layout added below.
    frameSpaceLimitContent2 = hintContent(page, "frameSpaceLimitContent2", nullptr, 0, 0);
    // Removes the background sheet that hintContent has just set.
    frameSpaceLimitContent2->setStyleSheet(QString());
    webViewInformation = make<QWebView>(frameSpaceLimitContent2, "webViewInformation");
    webViewInformation->setAutoFillBackground(false);
    webViewInformation->setStyleSheet(sheet({ QStringLiteral("MainDefaultQWebViewBackground") }));
    // Runs before the first URL is set, so its settings are in place when the view loads
    // something. Keep this order if the view is created elsewhere.
    WebViewSafety::secure(webViewInformation);
    webViewInformation->setUrl(QUrl(QStringLiteral("about:blank")));
    vbox(frameSpaceLimitContent2, "frameSpaceLimitContent2Layout")->addWidget(webViewInformation);
    infoView = hintPage(stkwWidgetTopViews, "infoView", frameSpaceLimit2, frameSpaceLimitContent2);

    // Page 5: the invitation page.
    recoverView = make<QWidget>(nullptr, "recoverView");
    // Empty window flags make this a plain child widget that is embedded in the page; a window
    // flag such as Qt::Dialog would turn it into a window of its own.
    FrameRecover = new CDialogInvitation(recoverView, Qt::WindowFlags());
    FrameRecover->setObjectName(QStringLiteral("FrameRecover"));
    FrameRecover->setStyleSheet(sheet({ QStringLiteral("MainDefaultBackground") }));
    FrameRecover->setFrameShape(QFrame::NoFrame);
    FrameRecover->setFrameShadow(QFrame::Plain);
    FrameRecover->setLineWidth(0);
    grid(recoverView, "recoverViewLayout")->addWidget(FrameRecover, 0, 0);
    // This page skips hintHeader and hintPage, so it gets no header bar or close button from here,
    // and it has to be added to the stack by hand to keep its place between the information page
    // and the disk space page.
    stkwWidgetTopViews->addWidget(recoverView);

    // Page 6: low disk space.
    page = new QWidget;
    FrameNoDiskFreeSpaceHeaderInfo
        = hintHeader(page, "FrameNoDiskFreeSpaceHeaderInfo", lblNoDiskFreeSpaceHead, "lblNoDiskFreeSpaceHead",
                     tBtnNoDiskFreeSpaceClose, "tBtnNoDiskFreeSpaceClose");
    tBtnNoDiskFreeSpaceClose->setText(QStringLiteral("..."));
    // The strip is a child of the finished header frame but isn't in its layout yet. It is
    // inserted further down, once its label and arrows are complete.
    frameNoDiskFreeSpaceHeaderNavi = make<QFrame>(FrameNoDiskFreeSpaceHeaderInfo, "frameNoDiskFreeSpaceHeaderNavi");
    frameNoDiskFreeSpaceHeaderNavi->setStyleSheet(sheet({ QStringLiteral("DefaultBorder") }));
    QHBoxLayout *naviLayout = hbox(frameNoDiskFreeSpaceHeaderNavi, "frameNoDiskFreeSpaceHeaderNaviLayout", 0, 0, 0, 0, -1);
    naviLayout->addItem(hStretch());
    lblNoDiskFreeSpaceNaviInfo = make<QLabel>(frameNoDiskFreeSpaceHeaderNavi, "lblNoDiskFreeSpaceNaviInfo");
    setPolicy(lblNoDiskFreeSpaceNaviInfo, QSizePolicy::Preferred, QSizePolicy::Preferred);
    lblNoDiskFreeSpaceNaviInfo->setStyleSheet(sheet({ QStringLiteral("FontsTextWhite") }));
    lblNoDiskFreeSpaceNaviInfo->setText(QStringLiteral("(.../...)"));
    lblNoDiskFreeSpaceNaviInfo->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    naviLayout->addWidget(lblNoDiskFreeSpaceNaviInfo);
    naviLayout->addItem(fixedSpacer(13, 17));
    QHBoxLayout *nextPrevious = hbox(nullptr, "frameNoDiskFreeSpaceHeaderNaviButtonNextPrev", 0, 0, 0, 0, -1);
    // Both arrow buttons are set up alike, so the loop pairs a pointer to the member with the
    // object name. make_pair turns the string literals into plain pointers, which gives both pairs
    // the same type although the names differ in length; the braced list needs that. The order of
    // the pairs is the order on screen, previous before next.
    for (auto entry : { std::make_pair(&Ui_frmKorvalinkMain::pshBtnNoDiskFreeSpacePrevious, "pshBtnNoDiskFreeSpacePrevious"),
                        std::make_pair(&Ui_frmKorvalinkMain::pshBtnNoDiskFreeSpaceNext, "pshBtnNoDiskFreeSpaceNext") }) {
        QPushButton *button = make<QPushButton>(frameNoDiskFreeSpaceHeaderNavi, entry.second);
        setPolicy(button, QSizePolicy::Fixed, QSizePolicy::Fixed);
        button->setMinimumSize(16, 16);
        button->setStyleSheet(sheet({ QStringLiteral("ArrowsButton") }));
        button->setIconSize(QSize(10, 10));
        nextPrevious->addWidget(button);
        // Stores the new button in the member the pair points to. Until the loop has run, neither
        // member may be used, which is why the icons are set after it.
        this->*entry.first = button;
    }
    pshBtnNoDiskFreeSpacePrevious->setIcon(icon(QStringLiteral(":/misc/icons/buttons/misc/arrow_left.png")));
    pshBtnNoDiskFreeSpaceNext->setIcon(icon(QStringLiteral(":/misc/icons/buttons/misc/arrow_right.png")));
    naviLayout->addLayout(nextPrevious);
    // Between the head label's stretch and the close button.
    QHBoxLayout *headerLayout = static_cast<QHBoxLayout *>(FrameNoDiskFreeSpaceHeaderInfo->layout());
    // The header starts as label 0, stretch 1, close button 2. Inserting the strip at 2 moves the
    // close button to 3, and the spacer inserted at 3 moves it to 4, so the strip ends up left of
    // the close button with a gap of 20 pixels. A change to the items in hintHeader needs a
    // matching change here.
    headerLayout->insertWidget(2, frameNoDiskFreeSpaceHeaderNavi);
    headerLayout->insertSpacerItem(3, fixedSpacer(20, 20));

    // Built by hand and not with innerFrame because it has a styled, raised border and a minimum
    // size but no maximum, so the box can grow with its texts.
    FrameNoDiskFreeSpace = make<QFrame>(nullptr, "FrameNoDiskFreeSpace");
    FrameNoDiskFreeSpace->setFrameShape(QFrame::StyledPanel);
    FrameNoDiskFreeSpace->setFrameShadow(QFrame::Raised);
    FrameNoDiskFreeSpace->setMinimumSize(300, 300);
    FrameNoDiskFreeSpace->setStyleSheet(
        sheet({ QStringLiteral("BackgroundNoDiskFreeSpace"), QStringLiteral("DefaultBorderFrame") }));
    // Three columns: captions stand in column 0, values span columns 1 and 2, and the long texts
    // and the bar span the full width. The settings button sits in column 2, at the right.
    QGridLayout *diskGrid = grid(FrameNoDiskFreeSpace, "FrameNoDiskFreeSpaceLayout", 0, 0, 0, 0, 5, 5);
    lblNoDiskFreeSpaceInfo = hintLabel(FrameNoDiskFreeSpace, "lblNoDiskFreeSpaceInfo");
    setPolicy(lblNoDiskFreeSpaceInfo, QSizePolicy::Expanding, QSizePolicy::Expanding);
    lblNoDiskFreeSpaceInfo->setWordWrap(true);
    lblNoDiskFreeSpaceInfo->setText(QStringLiteral(
        "You are running low on disk space on this drive. Please check if you can free space on this drive by "
        "deleting old or unnecessary files."));
    diskGrid->addWidget(lblNoDiskFreeSpaceInfo, 0, 0, 1, 3);
    diskGrid->addItem(fixedSpacer(20, 10), 1, 0, 1, 3);
    // Makes a value label with "..." as its first text. The user can select the text with the
    // mouse, for example to copy a path. The lambda reads FrameNoDiskFreeSpace through this, so
    // the frame must exist before the first call.
    const auto valueLabel = [this](const char *name) {
        QLabel *label = hintLabel(FrameNoDiskFreeSpace, name);
        label->setText(QStringLiteral("..."));
        label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse);
        return label;
    };
    lblNoDiskFreeSpacePath = hintLabel(FrameNoDiskFreeSpace, "lblNoDiskFreeSpacePath");
    diskGrid->addWidget(lblNoDiskFreeSpacePath, 2, 0);
    lblNoDiskFreeSpacePathInfo = valueLabel("lblNoDiskFreeSpacePathInfo");
    // A path of the user's disk: shown as it is.
    lblNoDiskFreeSpacePathInfo->setTextFormat(Qt::PlainText);
    setGradientPalette(lblNoDiskFreeSpacePathInfo);
    diskGrid->addWidget(lblNoDiskFreeSpacePathInfo, 2, 1, 1, 2);
    diskGrid->addItem(fixedSpacer(20, 5), 3, 1);
    lblNoDiskFreeSpaceCapacity = hintLabel(FrameNoDiskFreeSpace, "lblNoDiskFreeSpaceCapacity");
    diskGrid->addWidget(lblNoDiskFreeSpaceCapacity, 4, 0);
    lblNoDiskFreeSpaceCapacityInfo = valueLabel("lblNoDiskFreeSpaceCapacityInfo");
    diskGrid->addWidget(lblNoDiskFreeSpaceCapacityInfo, 4, 1, 1, 2);
    lblNoDiskFreeSpaceUsed = hintLabel(FrameNoDiskFreeSpace, "lblNoDiskFreeSpaceUsed");
    diskGrid->addWidget(lblNoDiskFreeSpaceUsed, 5, 0);
    lblNoDiskFreeSpaceUsedInfo = valueLabel("lblNoDiskFreeSpaceUsedInfo");
    // AutoText makes Qt show the string as rich text when it looks like markup, unlike the path
    // label above. Code that sets this value has to escape literal angle brackets.
    lblNoDiskFreeSpaceUsedInfo->setTextFormat(Qt::AutoText);
    diskGrid->addWidget(lblNoDiskFreeSpaceUsedInfo, 5, 1, 1, 2);
    // Contains "Default" as well as the red colour because setting it replaces the sheet that
    // hintLabel gave the labels.
    const QString red = sheet({ QStringLiteral("Default"), QStringLiteral("FontsColorRed") });
    lblNoDiskFreeSpacetFree = hintLabel(FrameNoDiskFreeSpace, "lblNoDiskFreeSpacetFree");
    lblNoDiskFreeSpacetFree->setStyleSheet(red);
    diskGrid->addWidget(lblNoDiskFreeSpacetFree, 6, 0);
    lblNoDiskFreeSpaceFreeInfo = valueLabel("lblNoDiskFreeSpaceFreeInfo");
    lblNoDiskFreeSpaceFreeInfo->setStyleSheet(red);
    lblNoDiskFreeSpaceFreeInfo->setTextFormat(Qt::AutoText);
    diskGrid->addWidget(lblNoDiskFreeSpaceFreeInfo, 6, 1, 1, 2);
    prgBarNoDiskFreeSpace
        = hintBar(FrameNoDiskFreeSpace, "prgBarNoDiskFreeSpace", { QStringLiteral("ProgressBarBackgroundTWO") });
    diskGrid->addWidget(prgBarNoDiskFreeSpace, 7, 0, 1, 3);
    diskGrid->addItem(fixedSpacer(20, 5), 8, 0, 1, 3);
    lblNoDiskFreeSpaceAdditionalInfo = hintLabel(FrameNoDiskFreeSpace, "lblNoDiskFreeSpaceAdditionalInfo");
    setPolicy(lblNoDiskFreeSpaceAdditionalInfo, QSizePolicy::Expanding, QSizePolicy::Expanding);
    lblNoDiskFreeSpaceAdditionalInfo->setWordWrap(true);
    lblNoDiskFreeSpaceAdditionalInfo->setText(QStringLiteral(
        "The volume contains the Korvalink Data Location including the Cache. You can change the Korvalink Data "
        "Location to a different volume or clean up the cache in the Korvalink settings."));
    diskGrid->addWidget(lblNoDiskFreeSpaceAdditionalInfo, 9, 0, 1, 3);
    pshBtnNoDiskFreeSpaceOpenSettings = plainButton(FrameNoDiskFreeSpace, "pshBtnNoDiskFreeSpaceOpenSettings");
    diskGrid->addWidget(pshBtnNoDiskFreeSpaceOpenSettings, 10, 2);
    // Three similar names stand for three levels: FrameNoDiskFreeSpace is the bordered box,
    // NoDiskFreeSpace the content frame around it, and widgetNoDiskFreeSpace the whole page in the
    // stack. The spacers of 180 and 179 pixels can both shrink, so they give way before the box
    // goes below its minimum height of 300.
    NoDiskFreeSpace = hintContent(page, "NoDiskFreeSpace", FrameNoDiskFreeSpace, 180, 179);
    NoDiskFreeSpace->setFrameShadow(QFrame::Raised);
    widgetNoDiskFreeSpace
        = hintPage(stkwWidgetTopViews, "widgetNoDiskFreeSpace", FrameNoDiskFreeSpaceHeaderInfo, NoDiskFreeSpace);
}

// Builds the banner strip as a child of cntrlWidget, which must exist by then. The strip isn't
// added to a layout here, so the caller has to place it.
void Ui_frmKorvalinkMain::setupBanner()
{
    frameWebView = make<QFrame>(cntrlWidget, "frameWebView");
    frameWebView->setFrameShape(QFrame::StyledPanel);
    frameWebView->setFrameShadow(QFrame::Raised);
    // The strip takes the full width it is offered but keeps its height, in line with the web view
    // inside, which is held at 100 pixels.
    setPolicy(frameWebView, QSizePolicy::Expanding, QSizePolicy::Fixed);
    frameWebView->setMinimumHeight(100);
    frameWebView->setSizeIncrement(0, 100);
    frameWebView->setStyleSheet(sheet({ QStringLiteral("AdvertisementBorder") }));
    webViewMain = make<QWebView>(frameWebView, "webViewMain");
    setPolicy(webViewMain, QSizePolicy::Expanding, QSizePolicy::Fixed);
    setHeight(webViewMain, 100);
    // As on the information page, this comes before the first URL so that it already applies to
    // the first load. The blank page then leaves the strip empty until other code sets an address.
    WebViewSafety::secure(webViewMain);
    webViewMain->setUrl(QUrl(QStringLiteral("about:blank")));
    vbox(frameWebView, "frameWebViewLayout")->addWidget(webViewMain);
}

// Builds the bar from left to right: view buttons, sync picture, a stretch, the delayed files
// button, upload and download progress, and the status picture. Items appear in the order they are
// added to the layout, so moving a block moves it on screen. Like the banner, the bar is a child
// of cntrlWidget and must be placed by the caller.
void Ui_frmKorvalinkMain::setupBottomBar()
{
    bottomNavi = make<QFrame>(cntrlWidget, "bottomNavi");
    bottomNavi->setFrameShape(QFrame::NoFrame);
    bottomNavi->setFrameShadow(QFrame::Plain);
    bottomNavi->setLineWidth(0);
    setPolicy(bottomNavi, QSizePolicy::Expanding, QSizePolicy::Fixed);
    setHeight(bottomNavi, 30);
    bottomNavi->setStyleSheet(sheet({ QStringLiteral("GradientSubnaviBackground"), QStringLiteral("BorderTopToolbar") }));
    QHBoxLayout *layout = hbox(bottomNavi, "bottomNaviLayout");

    frameViewButtons = make<QFrame>(bottomNavi, "frameViewButtons");
    frameViewButtons->setFrameShape(QFrame::NoFrame);
    frameViewButtons->setFrameShadow(QFrame::Plain);
    frameViewButtons->setLineWidth(0);
    setPolicy(frameViewButtons, QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFixed(frameViewButtons, 105, 30);
    frameViewButtons->setLayoutDirection(Qt::LeftToRight);
    frameViewButtons->setStyleSheet(sheet({ QStringLiteral("DefaultBorderFrame") }));
    // Buttons start in columns 0, 2 and 4 and span both rows, with gaps 12 pixels wide in columns
    // 1 and 3. A further button needs a new gap column as well.
    QGridLayout *buttons = grid(frameViewButtons, "frameViewButtonsLayout", 15, 0, 0, 0);
    pubnStatusBarSpaces = viewButton(frameViewButtons, "pubnStatusBarSpaces",
                                     ":/statusbar/icons/buttons/statusBar/SpaceIconStatusBar.png",
                                     ":/statusbar/icons/buttons/statusBar/SpaceIconStatusBarActive.png", 24);
    buttons->addWidget(pubnStatusBarSpaces, 0, 0, 2, 1);
    buttons->addItem(fixedSpacer(12, 5), 0, 1);
    pubnStatusBarAddressBook = viewButton(frameViewButtons, "pubnStatusBarAddressBook",
                                          ":/statusbar/icons/buttons/statusBar/UserIconStatusBar.png",
                                          ":/statusbar/icons/buttons/statusBar/UserIconStatusBarActive.png", 22);
    buttons->addWidget(pubnStatusBarAddressBook, 0, 2, 2, 1);
    buttons->addItem(fixedSpacer(12, 5), 0, 3);
    pubnStatusBarHistory = viewButton(frameViewButtons, "pubnStatusBarHistory",
                                      ":/statusbar/icons/buttons/statusBar/HistoryIconStatusBar.png",
                                      ":/statusbar/icons/buttons/statusBar/HistoryIconStatusBarActive.png", 24);
    buttons->addWidget(pubnStatusBarHistory, 0, 4, 2, 2);
    layout->addWidget(frameViewButtons);
    layout->addItem(fixedSpacer(8, 8));

    lblSyncStatus = make<QLabel>(bottomNavi, "lblSyncStatus");
    lblSyncStatus->setEnabled(true);
    setFixed(lblSyncStatus, 20, 20);
    lblSyncStatus->setPixmap(QPixmap(QStringLiteral(":/images/icons/images/busy_top.png")));
    // Scales the picture to the fixed 20 by 20 pixels of the label, whatever its own size.
    lblSyncStatus->setScaledContents(true);
    layout->addWidget(lblSyncStatus);
    // The stretch takes the free width, so what is added before it stays at the left and what
    // follows lines up at the right.
    layout->addItem(hStretch(10, 20));

    // Not made with viewButton because it differs in several points: it is flat, has a single
    // icon, and fixes its width at 30 pixels while its height follows the bar.
    pubnStatusBarDelayedFiles = make<QPushButton>(bottomNavi, "pubnStatusBarDelayedFiles");
    setPolicy(pubnStatusBarDelayedFiles, QSizePolicy::Preferred, QSizePolicy::Preferred);
    pubnStatusBarDelayedFiles->setMinimumWidth(30);
    pubnStatusBarDelayedFiles->setMaximumWidth(30);
    pubnStatusBarDelayedFiles->setStyleSheet(sheet({ QStringLiteral("StatusBarButton") }));
    pubnStatusBarDelayedFiles->setIcon(icon(QStringLiteral(":/statusbar/icons/buttons/statusBar/FileLookIconStatusBar.png")));
    pubnStatusBarDelayedFiles->setIconSize(QSize(24, 24));
    pubnStatusBarDelayedFiles->setCheckable(true);
    pubnStatusBarDelayedFiles->setAutoExclusive(false);
    pubnStatusBarDelayedFiles->setDefault(false);
    pubnStatusBarDelayedFiles->setFlat(true);
    layout->addWidget(pubnStatusBarDelayedFiles);
    layout->addItem(fixedSpacer(5, 20));

    // Created with plain new, so the object name has to be set separately. Style sheet selectors
    // and findChild look widgets up by that name.
    lblUploadIcon = new CClickableLabel(bottomNavi);
    lblUploadIcon->setObjectName(QStringLiteral("lblUploadIcon"));
    lblUploadIcon->setTextFormat(Qt::AutoText);
    lblUploadIcon->setPixmap(Icons::CThemeIcons::pixmapOfImage(QStringLiteral(":/statusbar/icons/buttons/statusBar/uploads.png")));
    layout->addWidget(lblUploadIcon);
    prgBarUpload = new CClickableMacStyleSheetProgressBar(bottomNavi);
    prgBarUpload->setObjectName(QStringLiteral("prgBarUpload"));
    setFixed(prgBarUpload, 90, 15);
    prgBarUpload->setStyleSheet(sheet({ QStringLiteral("ProgressBarBackground") }));
    prgBarUpload->setValue(24);
    // Shows counts and not a percentage: %v is the current value and %m the maximum. With a
    // maximum of 100, the starting value of 24 reads "24/100"; code that reports progress must set
    // both the maximum and the value.
    prgBarUpload->setFormat(QStringLiteral("%v/%m"));
    layout->addWidget(prgBarUpload);
    layout->addItem(fixedSpacer(5, 20));
    lblDownloadIcon = new CClickableLabel(bottomNavi);
    lblDownloadIcon->setObjectName(QStringLiteral("lblDownloadIcon"));
    lblDownloadIcon->setPixmap(Icons::CThemeIcons::pixmapOfImage(QStringLiteral(":/statusbar/icons/buttons/statusBar/downloads.png")));
    layout->addWidget(lblDownloadIcon);
    prgBarDownload = new CClickableMacStyleSheetProgressBar(bottomNavi);
    prgBarDownload->setObjectName(QStringLiteral("prgBarDownload"));
    setFixed(prgBarDownload, 90, 15);
    prgBarDownload->setStyleSheet(sheet({ QStringLiteral("ProgressBarBackground") }));
    // A starting value, like the 24 of the upload bar, that stands until real progress is set.
    prgBarDownload->setValue(50);
    prgBarDownload->setFormat(QStringLiteral("%v/%m"));
    layout->addWidget(prgBarDownload);
    layout->addItem(fixedSpacer(10, 20));

    lblStatus = make<QLabel>(bottomNavi, "lblStatus");
    setFixed(lblStatus, 31, 30);
    lblStatus->setStyleSheet(QString());
    lblStatus->setPixmap(Icons::CThemeIcons::pixmapOfImage(QStringLiteral(":/images/icons/images/Online.png")));
    // The picture keeps its own size and is centred in the 31 by 30 label, so a larger picture
    // would be cropped, not scaled down. It is the last item of the bar and sits at its right end.
    lblStatus->setScaledContents(false);
    lblStatus->setAlignment(Qt::AlignCenter);
    layout->addWidget(lblStatus);
}
