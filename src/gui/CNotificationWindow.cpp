/*
 * Shows the notification centre's entries in a small frameless window and runs its life as a state
 * machine. A signal from the switchboard rebuilds both lists and calls onShow, which takes the
 * window from Hidden through FadingIn to Displayed; the hide timer then leads through FadingOut
 * back to Hidden. One time line serves both fades, forwards and backwards, and m_DisplayState
 * tells its finished handler which fade has ended. Closing and forced showing skip the fades, so
 * they stop both timers and set the state themselves.
 */
#include "gui/CNotificationWindow.h"

#include <QAction>
#include <QCursor>
#include <QEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "app/GuiGlobal.h"
#include "core/CGlobal.h"
#include "core/CNotificationCenter.h"
#include "core/CNotificationEvent.h"
#include "core/CSwitchBoard.h"
#include "gui/CMainFormBase.h"
#include "gui/CModalSeam.h"
#include "gui/CNotificationWidgetItem.h"
#include "gui/CNotificationWidgetItemContainer.h"
#include "gui/CRotateImage.h"
#include "gui/GuiResources.h"
#include "kernel/CSettings.h"
#include "kernel/SettingData.h"
#include "threading/logging/CLogStream.h"

namespace {
void assertNotificationConnected(bool connect_result)
{
    ZQ_ASSERT(connect_result);
}

constexpr int FadeMs = 1000;
} // namespace

CNotificationWindow::CNotificationWindow(QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint)
{
    setObjectName(QStringLiteral("CNotificationWindow"));
    setAttribute(Qt::WA_TranslucentBackground);
    // macOS hides tool windows while their application is inactive; this attribute keeps the
    // pop-up visible then.
    setAttribute(Qt::WA_MacAlwaysShowToolWindow);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setContextMenuPolicy(Qt::CustomContextMenu);
    setWindowOpacity(0);
    // The containers below take frames that setupUi creates, so it has to run first.
    setupUi();
    m_ConflictsAndErrors.reset(
        new CNotificationWidgetItemContainer(frameConflictsAndErrors, frameConflictsAndErrorsItems));
    m_SentAndReceived.reset(new CNotificationWidgetItemContainer(frameSentAndReceived, frameSentAndReceivedItems));

    m_HideTimer.setSingleShot(true);
    m_FadeTimeLine.setDuration(FadeMs);
    m_FadeTimeLine.setLoopCount(1);
    m_FadeTimeLine.setFrameRange(0, 100);

    assertNotificationConnected(connect(sSwitchBoard(), &CSwitchBoard::newNotifications, this,
                            &CNotificationWindow::onNewNotifications));
    // valueChanged delivers the eased progress from 0.0 to 1.0, which serves directly as the
    // opacity.
    assertNotificationConnected(connect(&m_FadeTimeLine, &QTimeLine::valueChanged, this, &CNotificationWindow::onSetOpacity));
    assertNotificationConnected(connect(&m_FadeTimeLine, &QTimeLine::finished, this, &CNotificationWindow::onAnimationFinished));
    assertNotificationConnected(connect(&m_HideTimer, &QTimer::timeout, this, &CNotificationWindow::onHide));
    // The main form is looked up once here, so it has to exist before this window is built for the
    // two signals to reach it.
    if (hasMainFormBase()) {
        CMainFormBase *window = sMainFormBase();
        assertNotificationConnected(connect(this, &CNotificationWindow::doShowMainWindow, window, &CMainFormBase::onShowMainWindow));
        assertNotificationConnected(
            connect(this, &CNotificationWindow::doAlertMainWindow, window, &CMainFormBase::onAlertMainWindow));
    }
    assertNotificationConnected(connect(puBnCancel, &QPushButton::clicked, this, &CNotificationWindow::onClose));
    assertNotificationConnected(connect(this, &QWidget::customContextMenuRequested, this,
                            &CNotificationWindow::onCustomContextMenuRequested));
}

// Defined here because the unique_ptr members need the complete container type, which the header
// declares but does not define. The members go before the QWidget base, so the containers delete
// their rows while the parent frames still live.
CNotificationWindow::~CNotificationWindow() = default;

// ---- Form

QFrame *CNotificationWindow::makeSection(const char *name, QFrame *&header, QLabel *&headline,
                                         const char *headlineName, QFrame *&items, const char *itemsName)
{
    // The header, headline and item frame are handed back through the reference parameters, which
    // the caller binds to the window's members. The section itself starts without rows, and its
    // container hides it later.
    auto *section = new QFrame(this);
    section->setObjectName(QString::fromLatin1(name));
    auto *layout = new QVBoxLayout(section);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    header = new QFrame(section);
    header->setObjectName(QString::fromLatin1(name) + QStringLiteral("Header"));
    header->setStyleSheet(QStringLiteral("QFrame{background-color:#4a609b;}"));
    auto *headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(5, 2, 5, 2);
    headline = new QLabel(header);
    headline->setObjectName(QString::fromLatin1(headlineName));
    headline->setStyleSheet(QStringLiteral("QLabel{color:#FFF; font-size:9px;}"));
    headerLayout->addWidget(headline);
    layout->addWidget(header);
    items = new QFrame(section);
    items->setObjectName(QString::fromLatin1(itemsName));
    // The style is bound to the object name so that the border is not repeated on the frames and
    // labels inside the rows.
    items->setStyleSheet(QStringLiteral("QFrame#%1{background-color:#FFF; border:1px solid #4a609b; border-top:none;}")
                             .arg(QString::fromLatin1(itemsName)));
    auto *itemLayout = new QVBoxLayout(items);
    // One pixel is left free at the left, right and bottom, where the border is drawn; the top has
    // none. This leaves 300 - 2 = 298 pixels, the fixed width of a row.
    itemLayout->setContentsMargins(1, 0, 1, 1);
    itemLayout->setSpacing(0);
    layout->addWidget(items);
    return section;
}

void CNotificationWindow::setupUi()
{
    initGuiResources();
    setMinimumWidth(300);
    setMaximumWidth(300);
    resize(300, 52);
    setAutoFillBackground(false);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    frameHeader = new QFrame(this);
    frameHeader->setObjectName(QStringLiteral("frameHeader"));
    frameHeader->setStyleSheet(QStringLiteral("QFrame{background-color:#182b56}"));
    frameHeader->setFrameShape(QFrame::NoFrame);
    auto *headerLayout = new QHBoxLayout(frameHeader);
    headerLayout->setContentsMargins(4, 3, 4, 3);
    lblIcon = new QLabel(frameHeader);
    lblIcon->setObjectName(QStringLiteral("lblIcon"));
    lblIcon->setFixedSize(16, 16);
    lblIcon->setPixmap(QPixmap(QStringLiteral(":/images/icons/images/korvalink_app_icon.png")));
    lblIcon->setScaledContents(true);
    lblIcon->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    headerLayout->addWidget(lblIcon);
    lblNotificationHeadline = new QLabel(frameHeader);
    lblNotificationHeadline->setObjectName(QStringLiteral("lblNotificationHeadline"));
    lblNotificationHeadline->setStyleSheet(QStringLiteral("QLabel{color:#FFF; font-weight:bold; font-size:10px;}"));
    headerLayout->addWidget(lblNotificationHeadline, 1);
    puBnCancel = new QPushButton(frameHeader);
    puBnCancel->setObjectName(QStringLiteral("puBnCancel"));
    puBnCancel->setFixedSize(15, 15);
    puBnCancel->setStyleSheet(
        QStringLiteral("QPushButton{border:none; image:url(:/misc/icons/buttons/misc/cancel_history.png);}"));
    headerLayout->addWidget(puBnCancel);
    layout->addWidget(frameHeader);
    frameConflictsAndErrors =
        makeSection("frameConflictsAndErrors", frameConflictsAndErrorsHeader, lblNotificationConflictsErrorsHeaderHeadline,
                    "lblNotificationConflictsErrorsHeaderHeadline", frameConflictsAndErrorsItems,
                    "frameConflictsAndErrorsItems");
    layout->addWidget(frameConflictsAndErrors);
    frameSentAndReceived =
        makeSection("frameSentAndReceived", frameSentAndReceivedHeader, lblNotificationSentReceivedHeadline,
                    "lblNotificationSentReceivedHeadline", frameSentAndReceivedItems, "frameSentAndReceivedItems");
    layout->addWidget(frameSentAndReceived);
    // Comes last because it writes to the labels created above.
    retranslateUi();
}

void CNotificationWindow::retranslateUi()
{
    setWindowTitle(QString());
    // The lookup uses the context "NotificationWidget", while tr() would search under this class's
    // name. The third argument is a disambiguation and belongs to the lookup key as well.
    lblNotificationHeadline->setText(QCoreApplication::translate("NotificationWidget", "Notification", "SPACEFOLDER"));
    lblNotificationConflictsErrorsHeaderHeadline->setText(
        QCoreApplication::translate("NotificationWidget", "Conflicts and Errors"));
    lblNotificationSentReceivedHeadline->setText(QCoreApplication::translate("NotificationWidget", "Sent and Received"));
}

void CNotificationWindow::changeEvent(QEvent *event)
{
    // Qt sends this event when a translator is installed or removed. The headlines are renewed in
    // place; rows get their texts when a fetch builds them.
    if (event->type() == QEvent::LanguageChange)
        retranslateUi();
    QWidget::changeEvent(event);
}

CNotificationWidgetItemContainer *CNotificationWindow::container(ItemFrame frame) const
{
    return frame == ConflictsAndErrors ? m_ConflictsAndErrors.get() : m_SentAndReceived.get();
}

// ---- Filling

bool CNotificationWindow::fetchNotifications()
{
    // The lists are rebuilt from scratch on each fetch, and they are emptied even when the centre
    // has nothing to show.
    m_ConflictsAndErrors->clear();
    m_SentAndReceived->clear();
    const QList<CNotification> notifications = sNotificationCenter()->getNotifications();
    if (notifications.isEmpty())
        return false;
    for (const CNotification &notification : notifications) {
        const int categories = notification.getCategories();
        // The categories are bit flags and the first match wins: an entry carrying both bits
        // appears once, among the conflicts and errors. An entry with neither bit gets no row, yet
        // the result is still true, because it depends on the centre's list and not on the rows.
        if (categories & CNotificationEvent::NC_ConflictsAndErrors)
            m_ConflictsAndErrors->addItem(
                new CNotificationWidgetItem(frameConflictsAndErrorsItems, m_ConflictsAndErrors.get(), notification));
        else if (categories & CNotificationEvent::NC_SentAndReceived)
            m_SentAndReceived->addItem(
                new CNotificationWidgetItem(frameSentAndReceivedItems, m_SentAndReceived.get(), notification));
    }
    return true;
}

void CNotificationWindow::onNewNotifications()
{
    if (fetchNotifications())
        onShow();
}

// ---- Showing and fading

int CNotificationWindow::configuredAlignment() const
{
    return int(sSettings()->getInt(SettingID::NotificationDisplayPosition));
}

QPoint CNotificationWindow::getDisplayPosition(int alignment) const
{
    const QList<QScreen *> screens = QGuiApplication::screens();
    const qint64 number = sSettings()->getInt(SettingID::DefaultScreenForNotifications);
    // A negative number, or one left over from a screen since unplugged, falls back to the primary
    // screen.
    QScreen *screen = number >= 0 && number < screens.size() ? screens.at(int(number)) : QGuiApplication::primaryScreen();
    if (!screen)
        return QPoint();
    const QRect area = screen->availableGeometry();
    const QRect frame = frameGeometry();
    // QRect::right() and bottom() are the last pixels inside the area, hence the + 1. On an area
    // of 1920 x 1040 at the origin, a window of 300 x 140 at the bottom right goes to 1919 - 300 +
    // 1 = 1620 and 1039 - 140 + 1 = 900. Unknown alignments are treated as bottom right.
    switch (alignment) {
    case TopLeft: return area.topLeft();
    case TopRight: return QPoint(area.right() - frame.width() + 1, area.top());
    case BottomLeft: return QPoint(area.left(), area.bottom() - frame.height() + 1);
    default: return QPoint(area.right() - frame.width() + 1, area.bottom() - frame.height() + 1);
    }
}

void CNotificationWindow::onShow()
{
    if (sSettings()->getBool(SettingID::ShowApplicationAlertOnNotification))
        emit doAlertMainWindow();
    switch (m_DisplayState) {
    case Hidden:
        // The order matters: the window is transparent before it is shown, so it does not flash
        // up, and it has its final size before the move, because the position is computed from
        // that size.
        setWindowOpacity(0);
        adjustSize();
        move(getDisplayPosition(configuredAlignment()));
        show();
        fadeIn();
        break;
    case FadingOut: fadeIn(); break;
    // The fade already under way goes on, and the hide timer starts when it has finished.
    case FadingIn: m_HideTimer.stop(); break;
    case Displayed: restartHideTimer(); break;
    }
}

void CNotificationWindow::fadeIn()
{
    m_HideTimer.stop();
    // Read before stop(), which would change the state. A fade in progress is turned round from
    // its current time: 300 ms into fading out the time line stands at 700 of 1000, so fading in
    // takes the remaining 300 ms. An idle time line starts from the beginning.
    const bool running = m_FadeTimeLine.state() == QTimeLine::Running;
    m_FadeTimeLine.stop();
    m_FadeTimeLine.setEasingCurve(CRotateImage::easingCurve(CRotateImage::EaseInCurve));
    m_FadeTimeLine.setDirection(QTimeLine::Forward);
    m_DisplayState = FadingIn;
    if (running)
        m_FadeTimeLine.resume();
    else
        m_FadeTimeLine.start();
}

void CNotificationWindow::fadeOut()
{
    m_HideTimer.stop();
    // The mirror image of fadeIn: running backwards, start() begins at the full duration, while
    // resume() continues from the time reached. Hidden 400 ms into fading in, the window is gone
    // after another 400 ms.
    const bool running = m_FadeTimeLine.state() == QTimeLine::Running;
    m_FadeTimeLine.stop();
    m_FadeTimeLine.setEasingCurve(CRotateImage::easingCurve(CRotateImage::EaseOutCurve));
    m_FadeTimeLine.setDirection(QTimeLine::Backward);
    m_DisplayState = FadingOut;
    if (running)
        m_FadeTimeLine.resume();
    else
        m_FadeTimeLine.start();
}

void CNotificationWindow::onSetOpacity(qreal opacity)
{
    setWindowOpacity(opacity);
}

void CNotificationWindow::onAnimationFinished()
{
    // The time line does not say which way it ran, so the state decides. In the states Hidden and
    // Displayed the signal has no effect.
    if (m_DisplayState == FadingIn) {
        setWindowOpacity(1);
        raise();
        m_DisplayState = Displayed;
        restartHideTimer();
    } else if (m_DisplayState == FadingOut) {
        hide();
        setWindowOpacity(0);
        m_DisplayState = Hidden;
    }
}

void CNotificationWindow::onHide()
{
    m_HideTimer.stop();
    // A window already hidden or fading out is left alone; starting again would restart or disturb
    // its fade.
    if (m_DisplayState == FadingIn || m_DisplayState == Displayed)
        fadeOut();
}

void CNotificationWindow::restartHideTimer()
{
    const qint64 seconds = sSettings()->getInt(SettingID::NotificationDisplayDuration);
    // With a duration of zero or less no countdown starts, so the window stays until something
    // else closes it.
    if (seconds <= 0)
        return;
    // The product is formed in 64 bits and capped, as QTimer takes an int. A setting of 3000000
    // seconds gives 3000000000 ms and is cut to 2147483647, almost 25 days.
    m_HideTimer.setInterval(int(qMin<qint64>(seconds * 1000, std::numeric_limits<int>::max())));
    m_HideTimer.start();
}

void CNotificationWindow::onClose()
{
    m_HideTimer.stop();
    // stop() does not emit finished, so the end state of a fade-out is set by hand below.
    m_FadeTimeLine.stop();
    hide();
    setWindowOpacity(0);
    m_DisplayState = Hidden;
    // Cleared here too, so that the main form's flag does not depend on a leave event for the
    // vanishing window.
    setPointerOver(false);
}

void CNotificationWindow::onShowForced()
{
    // No countdown is started here, so the window stays up until the caller or a later event
    // starts one.
    m_HideTimer.stop();
    m_FadeTimeLine.stop();
    setWindowOpacity(1);
    show();
    raise();
    m_DisplayState = Displayed;
}

// ---- Events

void CNotificationWindow::setPointerOver(bool over)
{
    if (hasMainFormBase())
        sMainFormBase()->setPointerOverNotification(over);
}

void CNotificationWindow::resizeEvent(QResizeEvent *event)
{
    // The pointer test covers a resize before the containers exist. Once both lists are empty the
    // window closes instead of standing there with just its header.
    if (m_ConflictsAndErrors && m_ConflictsAndErrors->isEmpty() && m_SentAndReceived->isEmpty()) {
        onClose();
        return;
    }
    // At the bottom corners the top edge depends on the height: growing from 140 to 180 pixels on
    // the area used above moves it from 900 to 860. Each resize therefore places the window anew.
    move(getDisplayPosition(configuredAlignment()));
    QWidget::resizeEvent(event);
}

void CNotificationWindow::enterEvent(QEvent *event)
{
    setPointerOver(true);
    // The countdown pauses while the pointer rests on the window, and leaving starts it again with
    // the full duration.
    if (m_DisplayState == Displayed)
        m_HideTimer.stop();
    QWidget::enterEvent(event);
}

void CNotificationWindow::leaveEvent(QEvent *event)
{
    setPointerOver(false);
    // Opening the context menu can itself cause a leave event; the flag keeps the window from
    // timing out beneath its menu.
    if (m_DisplayState == Displayed && !m_ContextMenuOpen)
        restartHideTimer();
    QWidget::leaveEvent(event);
}

void CNotificationWindow::onCustomContextMenuRequested(const QPoint &position)
{
    Q_UNUSED(position);
    // Set before the menu runs, so that leaveEvent sees it. The forced show then ends any fade and
    // holds the window fully visible.
    m_ContextMenuOpen = true;
    onShowForced();
    auto *menu = new QMenu(this);
    QAction *open = menu->addAction(tr("&Open Korvalink"));
    connect(open, &QAction::triggered, this, &CNotificationWindow::doShowMainWindow);
    if (hasMainFormBase())
        menu->addAction(sMainFormBase()->getPreferencesAction());
    menu->addSeparator();
    QAction *close = menu->addAction(tr("Close"));
    connect(close, &QAction::triggered, this, &CNotificationWindow::onClose);
    QAction *chosen = CModalSeam::execMenu(*menu, QCursor::pos());
    // The menu is a child of this long-lived window and would otherwise pile up with each request.
    // The preferences action survives, since QMenu does not take ownership of an action passed to
    // it.
    menu->deleteLater();
    // A dismissed menu yields no action and also restarts the countdown. After "Close" the window
    // is already hidden, so no timer should run.
    if (chosen != close)
        restartHideTimer();
    m_ContextMenuOpen = false;
}
