/*
 * Tracks one group of GUI events in a row of widgets and reports its end through done(), once.
 * startEventGroup() commits the group and keeps the accepted events in m_Events; eventFinished()
 * takes them out, and when the map is empty finish() reports whether the whole group succeeded.
 * The row starts hidden and comes up through showRow(): when the work has lasted, or is estimated
 * to last, 1500 ms, or at once on a lock conflict. Cancelling and the conflict timeout end in
 * finish() too. done() can fire inside startEventGroup(), so it must be connected before that
 * call.
 */
#include "gui/CGuiEventsProgressWidget.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpacerItem>
#include <QStackedWidget>
#include <QTextDocument>
#include <QVBoxLayout>

#include "core/CGlobal.h"
#include "gui/CElidedLabel.h"
#include "gui/CMacStyleSheetProgressBar.h"
#include "gui/StyleSheetSections.h"
#include "kernel/CSpacePathLockManager.h"
#include "sync/CGenerateEvent.h"
#include "threading/logging/CLogStream.h"

namespace {

// The section markers sit inside style sheet comments, so Qt's parser skips them. The QFrame
// selector also matches subclasses such as QLabel, so the labels inside the frame get the white
// background too.
const char *const FrameStyle = "/*#HistoryBackgroundFrame#*/\nQFrame{background-color: #FFF}\n/*##*/";
// Equal minimum and maximum sizes pin the image button to 15 by 15 pixels.
const char *const CancelButtonStyle =
    "/*#HistoryCancelButton#*/\n"
    "QPushButton{border:none; min-width:15px; max-width:15px; min-height:15px; max-height:15px;"
    " image:url(:/misc/icons/buttons/misc/cancel_history.png);}\n"
    "QPushButton:pressed{image:url(:/misc/icons/buttons/misc/cancel_press_history.png);}\n/*##*/";

} // namespace

CGuiEventsProgressWidget::CGuiEventsProgressWidget(QWidget *parent, const QString &title)
    : QWidget(parent)
    , m_WaitText(tr("\nPlease Wait ...\n"))
    , m_BusyTimer(this)
    , m_ForceShowTimer(this)
    , m_ForceDoneTimer(this)
{
    // Must come first: the lines below use the widgets it creates.
    setupUi(title);
    // An explicit hide keeps the row hidden when its parent is shown; only a later show() on the
    // row itself brings it up.
    hide();

    prgBarProgress->setRange(m_Minimum, m_Maximum);
    prgBarProgress->setValue(m_Value);
    stackedWidget->setCurrentIndex(0);

    puBnCancel->installEventFilter(this);
    puBnErrorCancel->installEventFilter(this);

    // The timers are left repeating, as QTimer is by default, so the handlers have to stop them.
    bool connect_result = connect(&m_BusyTimer, &QTimer::timeout, this, &CGuiEventsProgressWidget::onBusyTimerTimeOut);
    ZQ_ASSERT(connect_result);
    connect_result = connect(&m_ForceShowTimer, &QTimer::timeout, this, &CGuiEventsProgressWidget::onForceShow);
    ZQ_ASSERT(connect_result);
    connect_result = connect(&m_ForceDoneTimer, &QTimer::timeout, this, &CGuiEventsProgressWidget::onForceDone);
    ZQ_ASSERT(connect_result);
    connect_result = connect(puBnCancel, &QPushButton::clicked, this, &CGuiEventsProgressWidget::onAbort);
    ZQ_ASSERT(connect_result);
    connect_result = connect(puBnErrorCancel, &QPushButton::clicked, this, &CGuiEventsProgressWidget::onAbort);
    ZQ_ASSERT(connect_result);
}

// The path locks of the group last as long as the row object: finish() does not release them, so a
// row kept alive after done() still holds them.
CGuiEventsProgressWidget::~CGuiEventsProgressWidget()
{
    // Releasing under an empty id would be a programming error: a row that
    // never got a group holds no locks.
    if (!m_EventGroupGlobalID.isEmpty())
        sSpacePathLockManager()->unlockPaths(m_EventGroupGlobalID);
}

void CGuiEventsProgressWidget::setupUi(const QString &title)
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("EventsProgressWidget"));
    setWindowTitle(QStringLiteral("Form"));
    resize(205, 70);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Equal minimum and maximum heights fix the row at 70 pixels, while 16777215 is Qt's largest
    // widget size and leaves the width unlimited.
    setMinimumSize(0, 70);
    setMaximumSize(16777215, 70);
    setStyleSheet(StyleSheetSections::styleSheet({QStringLiteral("Global")}));

    auto *verticalLayout = new QVBoxLayout(this);
    verticalLayout->setSpacing(0);
    verticalLayout->setContentsMargins(0, 0, 0, 0);

    auto *frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("frameEventsProgress"));
    frame->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    frame->setStyleSheet(QLatin1String(FrameStyle));
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setFrameShadow(QFrame::Raised);
    verticalLayout->addWidget(frame);

    auto *gridLayout6 = new QGridLayout(frame);
    gridLayout6->setHorizontalSpacing(6);
    gridLayout6->setVerticalSpacing(5);
    gridLayout6->setContentsMargins(10, 0, 10, 0);

    grpBoxEvent = new QGroupBox(frame);
    grpBoxEvent->setObjectName(QStringLiteral("grpBoxEvent"));
    grpBoxEvent->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    grpBoxEvent->setFlat(true);
    grpBoxEvent->setTitle(QCoreApplication::translate("EventsProgressWidget", "Progress"));
    gridLayout6->addWidget(grpBoxEvent, 0, 0, 1, 1);

    auto *gridLayout = new QGridLayout(grpBoxEvent);
    gridLayout->setSpacing(5);
    gridLayout->setContentsMargins(2, 5, 0, 5);
    gridLayout->addItem(new QSpacerItem(20, 2, QSizePolicy::Minimum, QSizePolicy::Fixed), 0, 0, 1, 2);

    stackedWidget = new QStackedWidget(grpBoxEvent);
    stackedWidget->setObjectName(QStringLiteral("stackedWidget"));
    gridLayout->addWidget(stackedWidget, 1, 0, 1, 1);

    // Page 0: progress.
    auto *page = new QWidget();
    page->setObjectName(QStringLiteral("page"));
    auto *gridLayout2 = new QGridLayout(page);
    gridLayout2->setSpacing(5);
    gridLayout2->setContentsMargins(0, 0, 0, 0);
    auto *gridLayout3 = new QGridLayout();
    gridLayout3->setHorizontalSpacing(10);
    gridLayout3->setVerticalSpacing(5);
    gridLayout2->addLayout(gridLayout3, 1, 0, 1, 1);

    lblEvent = new CElidedLabel(page);
    lblEvent->setObjectName(QStringLiteral("lblEvent"));
    lblEvent->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    lblEvent->setMinimumSize(0, 18);
    lblEvent->setMaximumSize(16777215, 18);
    lblEvent->setStyleSheet(QStringLiteral("/*#FontsTextActive#*/\nQLabel{color:#4a609b;}\n/*##*/"));
    lblEvent->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    lblEvent->setWordWrap(false);
    // Display texts carry peers' file names: never rich text, never links.
    lblEvent->setTextFormat(Qt::PlainText);
    lblEvent->setTextInteractionFlags(Qt::TextSelectableByMouse);
    gridLayout3->addWidget(lblEvent, 0, 0, 1, 1);

    prgBarProgress = new CMacStyleSheetProgressBar(page);
    prgBarProgress->setObjectName(QStringLiteral("prgBarProgress"));
    prgBarProgress->setMinimumSize(0, 15);
    prgBarProgress->setMaximumSize(16777215, 15);
    prgBarProgress->setStyleSheet(QStringLiteral("/*#FontColorWhite#*/\ncolor:#FFF;\n/*##*/\n"));
    prgBarProgress->setInvertedAppearance(false);
    // QProgressBar replaces %p with the completed percentage: 2 of 8 events finished reads "25%".
    prgBarProgress->setFormat(QStringLiteral("%p%"));
    gridLayout3->addWidget(prgBarProgress, 1, 0, 1, 1);

    puBnCancel = new QPushButton(page);
    puBnCancel->setObjectName(QStringLiteral("puBnCancel"));
    puBnCancel->setStyleSheet(QLatin1String(CancelButtonStyle));
    gridLayout3->addWidget(puBnCancel, 1, 1, 1, 1);
    // The order of the addWidget() calls gives the page indexes: this page is 0 and the conflict
    // page 1, as the setCurrentIndex() calls expect. The stack also takes ownership of the pages,
    // which were created without a parent.
    stackedWidget->addWidget(page);

    // Page 1: lock conflict.
    auto *page2 = new QWidget();
    page2->setObjectName(QStringLiteral("page_2"));
    auto *verticalLayout2 = new QVBoxLayout(page2);
    verticalLayout2->setSpacing(5);
    verticalLayout2->setContentsMargins(0, 0, 0, 0);
    auto *horizontalLayout2 = new QHBoxLayout();
    verticalLayout2->addLayout(horizontalLayout2);

    auto *verticalLayout3 = new QVBoxLayout();
    // Expanding spacers above and below keep the icon vertically centred; the cancel button of
    // this page is centred the same way.
    verticalLayout3->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
    lblErrorIcon = new QLabel(page2);
    lblErrorIcon->setObjectName(QStringLiteral("lblErrorIcon"));
    lblErrorIcon->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    lblErrorIcon->setMinimumSize(25, 0);
    lblErrorIcon->setMaximumSize(25, 25);
    lblErrorIcon->setPixmap(QPixmap(QStringLiteral(":/images/icons/images/error.png")));
    lblErrorIcon->setScaledContents(true);
    lblErrorIcon->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    verticalLayout3->addWidget(lblErrorIcon);
    verticalLayout3->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
    horizontalLayout2->addLayout(verticalLayout3);

    lblErrorEvent = new QLabel(page2);
    lblErrorEvent->setObjectName(QStringLiteral("lblErrorEvent"));
    lblErrorEvent->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    lblErrorEvent->setMinimumHeight(35);
    lblErrorEvent->setStyleSheet(QStringLiteral("/*#FontsTextError#*/\nQLabel{color:red;}\n/*##*/"));
    lblErrorEvent->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    lblErrorEvent->setWordWrap(true);
    lblErrorEvent->setTextFormat(Qt::PlainText);
    lblErrorEvent->setTextInteractionFlags(Qt::TextSelectableByMouse);
    horizontalLayout2->addWidget(lblErrorEvent);

    auto *verticalLayout4 = new QVBoxLayout();
    verticalLayout4->addItem(new QSpacerItem(10, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
    puBnErrorCancel = new QPushButton(page2);
    puBnErrorCancel->setObjectName(QStringLiteral("puBnErrorCancel"));
    puBnErrorCancel->setStyleSheet(QLatin1String(CancelButtonStyle));
    verticalLayout4->addWidget(puBnErrorCancel);
    verticalLayout4->addItem(new QSpacerItem(10, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
    horizontalLayout2->addLayout(verticalLayout4);
    stackedWidget->addWidget(page2);

    // Replaces the "Progress" title set above; an operation without a title gets the general
    // waiting text.
    grpBoxEvent->setTitle(title.isEmpty() ? tr("Please Wait ...") : title);
}

// Swallows key presses and releases on both cancel buttons, so a Space typed while one has the
// focus cannot abort the operation. Mouse events pass through and still click.
bool CGuiEventsProgressWidget::eventFilter(QObject *watched, QEvent *event)
{
    if ((watched == puBnCancel || watched == puBnErrorCancel)
        && (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease))
        return true;
    return QWidget::eventFilter(watched, event);
}

// The base version only asserts and reports failure; a row that prepares itself must override it.
bool CGuiEventsProgressWidget::prepare()
{
    ZQ_ASSERT(false);
    return false;
}

void CGuiEventsProgressWidget::start()
{
    ZQ_ASSERT(false);
}

void CGuiEventsProgressWidget::startEventGroup(const QByteArray &eventGroupGlobalID, CGenerateEvent &group)
{
    // Stored before any way out below, because done() carries this ID and the destructor unlocks
    // by it.
    m_EventGroupGlobalID = eventGroupGlobalID;
    const int eventCount = group.getEntries().size();
    m_Maximum = eventCount;
    prgBarProgress->setRange(m_Minimum, m_Maximum);
    prgBarProgress->setValue(m_Value);

    // On a lock conflict the group is never committed, so m_Events stays empty and no event can
    // end the row. The conflict page shows without delay and stays until the user cancels or 20
    // seconds have passed; both report failure.
    if (!group.getLockFailures().isEmpty()) {
        m_ForceDoneTimer.start(ForceDoneTimeoutMs);
        stackedWidget->setCurrentIndex(1);
        lblErrorEvent->setText(tr("Space locked by another operation!", "SPACEFOLDER"));
        showRow();
        return;
    }
    // An empty group counts as a success and ends here, without ever showing the row.
    if (eventCount == 0) {
        finish(true);
        return;
    }

    // Reports are matched against this map by event ID, so it decides which of them count for this
    // row.
    m_Events = group.commit();
    if (m_Events.size() < eventCount) {
        // Some Space refused its events (or is gone): they never report.
        m_Failed = true;
        // The bar counts accepted events only. With 5 entries of which 3 were accepted it runs
        // from 0 to 3 and can still fill up, but done() reports false because m_Failed is already
        // set.
        m_Maximum = m_Events.size();
        prgBarProgress->setRange(m_Minimum, m_Maximum);
        if (m_Events.isEmpty()) {
            finish(false);
            return;
        }
    }
    // The timer shows the row after the delay even if no event finishes; the elapsed clock feeds
    // the estimate in decideShowing(), which does nothing until it is started.
    m_ForceShowTimer.start(m_ShowDelay);
    m_ElapsedTimer.start();
}

void CGuiEventsProgressWidget::eventStarted(quint32 guiEventID, const QString &displayInfo)
{
    // An event of another group, or one without a text, gets the waiting text and does not start
    // the busy timer.
    if (m_Events.contains(guiEventID) && !displayInfo.isEmpty()) {
        m_DisplayInfo = displayInfo;
        lblEvent->setText(displayInfo);
        // Tooltips detect rich text by themselves, unlike the label set to plain text, so the text
        // is escaped first and markup in a file name appears literally.
        lblEvent->setToolTip(Qt::convertFromPlainText(displayInfo));
        // Each start begins the 2 seconds anew; if no event finishes in that time, the bar turns
        // into a busy indicator.
        m_BusyTimer.start(BusyTimeoutMs);
    } else {
        lblEvent->setText(m_WaitText);
    }
}

void CGuiEventsProgressWidget::eventFinished(quint32 guiEventID, bool result)
{
    m_BusyTimer.stop();
    // Unknown and repeated IDs stop here, so an event is counted at most once.
    if (!m_Events.contains(guiEventID))
        return;

    // The bar may be in its busy state with the range 0 to 0; the real range has to be back before
    // the new value is set.
    restoreRange();
    m_Events.remove(guiEventID);
    ++m_Value;
    prgBarProgress->setValue(m_Value);
    if (!result)
        m_Failed = true;

    if (m_Events.isEmpty())
        finish(!m_Failed);
    // After the last event this returns at once, since finish() has set m_Done.
    decideShowing();
}

void CGuiEventsProgressWidget::restoreRange()
{
    if (prgBarProgress->minimum() != m_Minimum || prgBarProgress->maximum() != m_Maximum)
        prgBarProgress->setRange(m_Minimum, m_Maximum);
}

// Brings the row up early when the work is likely to take long. The time left is extrapolated from
// the average time per finished event: with 10 events, 2 of them finished after 400 ms, it is 8 *
// 400 / 2 = 1600 ms, which reaches the 1500 ms delay and shows the row. With 3 finished it is 7 *
// 400 / 3 = 933 ms and the row stays hidden.
void CGuiEventsProgressWidget::decideShowing()
{
    if (m_Done || !m_ElapsedTimer.isValid())
        return;
    const qint64 elapsed = m_ElapsedTimer.elapsed();
    if (elapsed >= m_ShowDelay) {
        showRow();
        return;
    }
    // In the first 50 ms the measured time is too short for a useful estimate.
    if (elapsed <= MinEstimateElapsedMs)
        return;
    const qint64 remaining = m_Maximum - m_Value;
    const qint64 finished = m_Value - m_Minimum;
    // Nothing finished yet: no estimate, the force-show timer decides.
    if (finished <= 0)
        return;
    if (remaining * elapsed / finished >= m_ShowDelay)
        showRow();
}

void CGuiEventsProgressWidget::showRow()
{
    m_ForceShowTimer.stop();
    // visible() goes out only on the first showing, and before the row itself is shown.
    if (!m_Shown) {
        m_Shown = true;
        emit visible();
    }
    show();
}

void CGuiEventsProgressWidget::finish(bool result)
{
    // Several paths can lead here, such as a cancel followed by the conflict timeout; the flag
    // lets only the first one emit done().
    if (m_Done)
        return;
    m_Done = true;
    // An ended row never shows itself any more: the list removes it.
    m_ForceShowTimer.stop();
    m_BusyTimer.stop();
    emit done(m_EventGroupGlobalID, result);
}

void CGuiEventsProgressWidget::onBusyTimerTimeOut()
{
    m_BusyTimer.stop();
    // Already busy: the saved range is the real one.
    if (prgBarProgress->minimum() == 0 && prgBarProgress->maximum() == 0)
        return;
    // Saves the bar's state before switching to the range 0 to 0, which QProgressBar draws as a
    // busy indicator. restoreRange() and the next eventFinished() put range and value back from
    // these members.
    m_Minimum = prgBarProgress->minimum();
    m_Maximum = prgBarProgress->maximum();
    m_Value = prgBarProgress->value();
    prgBarProgress->setRange(0, 0);
    prgBarProgress->setValue(0);
}

void CGuiEventsProgressWidget::onForceShow()
{
    if (m_Shown) {
        m_ForceShowTimer.stop();
        return;
    }
    showRow();
}

void CGuiEventsProgressWidget::onForceDone()
{
    m_ForceDoneTimer.stop();
    m_ForceShowTimer.stop();
    finish(false);
}

void CGuiEventsProgressWidget::onAbort()
{
    m_BusyTimer.stop();
    m_ForceShowTimer.stop();
    // The events are handed over before the map is cleared. Once it is empty, late reports of the
    // aborted events fail the lookup in eventFinished() and change nothing. On the conflict page
    // the map is already empty, so cancelling merely ends the row early.
    CGenerateEvent::abort(m_Events.values());
    m_Events.clear();
    finish(false);
}
