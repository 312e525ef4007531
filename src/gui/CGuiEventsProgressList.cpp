/*
 * Shows running groups of GUI events as rows in one small window that stays on top. Rows and
 * triggers are kept in two maps under the event group's global ID, and that ID routes the hub's
 * started and finished signals to the right row. A row is registered and connected before it is
 * started. Its visible signal brings up the window; its done signal takes it out, refits or hides
 * the window, and then runs or drops the group's triggers.
 */
#include "gui/CGuiEventsProgressList.h"

#include <QApplication>
#include <QFrame>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

#include "app/GuiGlobal.h"
#include "core/CSwitchBoard.h"
#include "gui/CGuiEventsFinishedTrigger.h"
#include "gui/CGuiEventsProgressWidget.h"
#include "gui/CMainFormBase.h"
#include "gui/StyleSheetSections.h"
#include "sync/CGenerateEvent.h"
#include "threading/logging/CLogStream.h"

CGuiEventsProgressList::CGuiEventsProgressList()
    : QDialog(nullptr, Qt::Dialog | Qt::WindowMinimizeButtonHint | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint)
{
    // Must come first: it creates the frame whose layout is fetched below.
    setupUi();
    hide();

    // The rows go into this layout. If it is missing, no signals are connected and both methods
    // that add a row refuse.
    m_Layout = qobject_cast<QVBoxLayout *>(frameEventsProgressList->layout());
    if (!m_Layout) {
        ZQ_ASSERT(m_Layout);
        return;
    }
    CSwitchBoard *hub = CSwitchBoard::instance();
    // Queued, so the slots run from the event loop of this window's thread, whichever thread the
    // hub emits in.
    bool connect_result = connect(hub, &CSwitchBoard::doGuiEventProcessingStarted, this,
                                  &CGuiEventsProgressList::onGuiEventProcessingStarted, Qt::QueuedConnection);
    ZQ_ASSERT(connect_result);
    connect_result = connect(hub, &CSwitchBoard::doGuiEventProcessingFinished, this,
                             &CGuiEventsProgressList::onGuiEventProcessingFinished, Qt::QueuedConnection);
    ZQ_ASSERT(connect_result);
    connect_result = connect(hub, &CSwitchBoard::doGuiEventProcessingWaitForDownload, this,
                             &CGuiEventsProgressList::onGuiEventProcessingWaitForDownload, Qt::QueuedConnection);
    ZQ_ASSERT(connect_result);
}

// The rows are children of the frame once they are in its layout, so Qt deletes them with the
// window. Triggers are no QObjects and have to be deleted by hand.
CGuiEventsProgressList::~CGuiEventsProgressList()
{
    // Operations still running when the window goes open nothing.
    for (const QList<CGuiEventsFinishedTrigger *> &triggers : qAsConst(m_Triggers))
        qDeleteAll(triggers);
    m_Triggers.clear();
}

void CGuiEventsProgressList::setupUi()
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("FormEventsProgressList"));
    resize(250, 70);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    setMinimumSize(250, 70);
    setWindowIcon(QIcon(QStringLiteral(":/images/icons/images/logo/korvalink_icon.png")));
    setWindowTitle(QCoreApplication::translate("FormEventsProgressList", "Operations in progress"));
    setStyleSheet(StyleSheetSections::styleSheet({QStringLiteral("Global")})
                  + QStringLiteral(".QWidget{background-color: #FFF}"));

    auto *verticalLayout = new QVBoxLayout(this);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    verticalLayout->setSpacing(0);
    verticalLayout->setContentsMargins(0, 0, 0, 0);

    frameEventsProgressList = new QFrame(this);
    frameEventsProgressList->setObjectName(QStringLiteral("frameEventsProgressList"));
    frameEventsProgressList->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    frameEventsProgressList->setMinimumSize(0, 70);
    frameEventsProgressList->setStyleSheet(
        QStringLiteral("/*#HistoryBackgroundFrame#*/\nQFrame{background-color: #FFF}\n/*##*/"));
    verticalLayout->addWidget(frameEventsProgressList);

    auto *verticalLayout2 = new QVBoxLayout(frameEventsProgressList);
    verticalLayout2->setObjectName(QStringLiteral("verticalLayout_2"));
    verticalLayout2->setSpacing(0);
    verticalLayout2->setContentsMargins(0, 0, 0, 0);
}

void CGuiEventsProgressList::reject()
{
    // Escape and close requests leave the list open.
}

QByteArray CGuiEventsProgressList::createProgressWidget(CGenerateEvent &group, QWidget *parent, const QString &title,
                                                        CGuiEventsFinishedTrigger *trigger)
{
    // The list owns the trigger from the moment of the call, so it is deleted even when no row can
    // be made.
    if (!m_Layout) {
        delete trigger;
        ZQ_ASSERT(false);
        return QByteArray();
    }
    auto *widget = new CGuiEventsProgressWidget(parent, title);
    const QByteArray id = group.getEventGroupGlobalID();
    // Before the start, because signals the row emitted while starting would be lost without the
    // connections made here.
    addProgressWidget(id, trigger, widget);
    widget->startEventGroup(id, group);
    return id;
}

// Takes over the widget: where an empty ID comes back, a widget that was passed in has been
// deleted, and the caller must not touch it again.
QByteArray CGuiEventsProgressList::startProgressWidget(CGuiEventsProgressWidget *widget)
{
    if (!widget) {
        ZQ_ASSERT(false);
        return QByteArray();
    }
    if (!m_Layout) {
        delete widget;
        ZQ_ASSERT(false);
        return QByteArray();
    }
    if (!widget->prepare()) {
        delete widget;
        return QByteArray();
    }
    // The ID is read after prepare() has succeeded and before start(), as the row has to be
    // registered under it first.
    const QByteArray id = widget->getEventGroupGlobalID();
    addProgressWidget(id, nullptr, widget);
    widget->start();
    return id;
}

void CGuiEventsProgressList::addProgressWidget(const QByteArray &eventGroupGlobalID, CGuiEventsFinishedTrigger *trigger,
                                               CGuiEventsProgressWidget *widget)
{
    ZQ_ASSERT(!eventGroupGlobalID.isEmpty());
    ZQ_ASSERT(!m_ProgressWidgets.contains(eventGroupGlobalID));
    // Queued, so a row that emits from inside its own code has returned from there before the list
    // reacts and removes it.
    bool connect_result = connect(widget, &CGuiEventsProgressWidget::visible, this,
                                  &CGuiEventsProgressList::onProgressWidgetVisible, Qt::QueuedConnection);
    ZQ_ASSERT(connect_result);
    connect_result = connect(widget, &CGuiEventsProgressWidget::done, this,
                             &CGuiEventsProgressList::onProgressWidgetDone, Qt::QueuedConnection);
    ZQ_ASSERT(connect_result);
    m_ProgressWidgets.insert(eventGroupGlobalID, widget);
    // Index 0 puts the newest row on top.
    m_Layout->insertWidget(0, widget);
    // The row takes no space in the window yet; the window comes up with the row's visible signal.
    widget->hide();
    if (trigger)
        m_Triggers[eventGroupGlobalID].append(trigger);
}

CGuiEventsProgressWidget *CGuiEventsProgressList::progressWidget(const QByteArray &eventGroupGlobalID) const
{
    // Null for an unknown ID and also for a row deleted elsewhere, since the map holds QPointers.
    return m_ProgressWidgets.value(eventGroupGlobalID).data();
}

QList<CGuiEventsProgressWidget *> CGuiEventsProgressList::rows() const
{
    QList<CGuiEventsProgressWidget *> result;
    if (!m_Layout)
        return result;
    // Layout order, so the newest row comes first; hidden rows are included.
    for (int i = 0; i < m_Layout->count(); ++i)
        if (auto *row = qobject_cast<CGuiEventsProgressWidget *>(m_Layout->itemAt(i)->widget()))
            result.append(row);
    return result;
}

int CGuiEventsProgressList::triggerCount() const
{
    int count = 0;
    // Counts triggers, not groups: two groups with one and two triggers give 3.
    for (const QList<CGuiEventsFinishedTrigger *> &triggers : m_Triggers)
        count += triggers.size();
    return count;
}

void CGuiEventsProgressList::onGuiEventProcessingStarted(QByteArray eventGroupGlobalID, quint32 guiEventID,
                                                         QString displayInfo)
{
    // An event of a group that has no row here is ignored.
    if (CGuiEventsProgressWidget *row = progressWidget(eventGroupGlobalID))
        row->eventStarted(guiEventID, displayInfo);
}

void CGuiEventsProgressList::onGuiEventProcessingFinished(QByteArray eventGroupGlobalID, quint32 guiEventID,
                                                          bool result)
{
    if (CGuiEventsProgressWidget *row = progressWidget(eventGroupGlobalID))
        row->eventFinished(guiEventID, result);
}

void CGuiEventsProgressList::onGuiEventProcessingWaitForDownload(QByteArray eventGroupGlobalID, quint32 guiEventID)
{
    Q_UNUSED(eventGroupGlobalID)
    Q_UNUSED(guiEventID)
}

void CGuiEventsProgressList::onProgressWidgetVisible()
{
    // Already on screen: the height is refitted but the position is kept, so a window the user has
    // moved does not jump back to the centre.
    if (isVisible() && !isMinimized()) {
        show();
        fitHeight();
        return;
    }
    if (isMinimized())
        showNormal();
    show();
    fitHeight();
    // Centred with the height it has just taken.
    centreOnMainWindowScreen();
}

void CGuiEventsProgressList::centreOnMainWindowScreen()
{
    // Tries the screen of the main window's native window, then the screen under the centre of its
    // geometry, then the primary screen. Without any screen the window stays where it is.
    QScreen *screen = nullptr;
    if (hasMainFormBase()) {
        CMainFormBase *window = sMainFormBase();
        if (window->windowHandle())
            screen = window->windowHandle()->screen();
        if (!screen)
            screen = QGuiApplication::screenAt(window->geometry().center());
    }
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // Inside the available area, wherever it lies on the virtual desktop.
    const QRect area = screen->availableGeometry();
    // A 250 by 70 window in an area that starts at 1920,0 and measures 1920 by 1040 goes to 1920 +
    // 835 = 2755 and 0 + 485 = 485.
    move(area.left() + (area.width() - width()) / 2, area.top() + (area.height() - height()) / 2);
}

void CGuiEventsProgressList::fitHeight()
{
    const int currentWidth = width();
    // Lifts the fixed height set by the previous call; with it in place adjustSize() could neither
    // grow nor shrink the window.
    setMinimumHeight(0);
    setMaximumHeight(16777215);
    // Rows shown or removed just now: the layouts' cached sizes are stale.
    if (m_Layout)
        m_Layout->invalidate();
    layout()->invalidate();
    frameEventsProgressList->updateGeometry();
    frameEventsProgressList->adjustSize();
    adjustSize();
    const int newHeight = height();
    // adjustSize() may change the width as well, so the old width is put back.
    resize(currentWidth, newHeight);
    // Equal limits fix the height, while the width can still be changed.
    setMinimumHeight(newHeight);
    setMaximumHeight(newHeight);
}

bool CGuiEventsProgressList::hasShownRow() const
{
    for (const QPointer<CGuiEventsProgressWidget> &row : m_ProgressWidgets)
        if (row && row->wasShown())
            return true;
    return false;
}

void CGuiEventsProgressList::onProgressWidgetDone(QByteArray eventGroupGlobalID, bool result)
{
    // Out of the map first, so that hasShownRow() below no longer counts this row.
    QPointer<CGuiEventsProgressWidget> row = m_ProgressWidgets.take(eventGroupGlobalID);
    if (!row) {
        // The row is gone or never came: its triggers can no longer run.
        takeTriggers(eventGroupGlobalID, false);
        return;
    }
    row->hide();
    // Out of the layout before fitHeight(), so its height is not reckoned in. The deletion itself
    // waits for the event loop.
    m_Layout->removeWidget(row);
    row->deleteLater();

    if (isVisible())
        fitHeight();
    // Rows that have not been shown may still be running; they do not keep the window open.
    if (!hasShownRow())
        hide();
    // Last, when the row is gone and the window has been refitted or hidden, so what a trigger
    // opens comes after that.
    takeTriggers(eventGroupGlobalID, result);
}

void CGuiEventsProgressList::takeTriggers(const QByteArray &eventGroupGlobalID, bool run)
{
    // Taken out of the map before running, so neither a second done signal nor the destructor can
    // meet the same triggers again.
    const QList<CGuiEventsFinishedTrigger *> triggers = m_Triggers.take(eventGroupGlobalID);
    for (CGuiEventsFinishedTrigger *trigger : triggers) {
        // A failed group skips the run, but its triggers are deleted just the same.
        if (run)
            trigger->execute();
        delete trigger;
    }
}
