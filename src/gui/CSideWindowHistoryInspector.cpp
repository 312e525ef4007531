/*
 * Builds the details pane's rows from history records and keeps their progress display current.
 * showMessages turns message IDs into records, createEventWidget turns a record into a file row or
 * a member row, and the rows go into a container handed to the main window's scroll area. No list
 * of rows is kept: updateProgress finds them again as children of that container and asks the
 * history about each by the ID the row carries. Both methods return early without a main window.
 */
#include "gui/CSideWindowHistoryInspector.h"

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QThread>
#include <QVBoxLayout>

#include "ZQ2DataModules/CHistoryModelController.h"
#include "app/GuiGlobal.h"
#include "core/CHistory.h"
#include "core/CHistoryMessage.h"
#include "core/CUserManager.h"
#include "core/HistoryStates.h"
#include "gui/CElidedLabel.h"
#include "gui/CGuiHelper.h"
#include "gui/CHistoryInspectorNewVersionEvent.h"
#include "gui/CHistoryInspectorUserEvent.h"
#include "gui/CMainFormBase.h"
#include "gui/Ui_frmKorvalinkMain.h"
#include "misc/CGuiHelper.h"
#include "threading/logging/CLogStream.h"

namespace {

// For these types the record's subject is a user name, which is why it is passed to
// getDisplayNameInSpace. The message kind is tested with the same numbers.
bool isMemberEvent(int event)
{
    return event >= 4 && event <= 10;
}

// The range encloses the member events, so they are cut out: 3 and 11 are file events, 4 and 10
// are not. A type below 2 or above 23 is neither and gets no row.
bool isFileEvent(int event)
{
    return event >= 2 && event <= 23 && !isMemberEvent(event);
}

// For the other file events the row hides its size label and field.
bool hasFileSize(int event)
{
    return event == 2 || event == 3;
}

// The final statuses whose record may carry an error text.
bool showsError(int status)
{
    // Built once, at the first call, and only read afterwards.
    static const QSet<int> finalStatuses = { 150, 160, 170, 320, 330, 520, 530, 710 };
    return finalStatuses.contains(status);
}

// A template because it relies only on widget names: a form with grpBoxEvent, lblIcon and
// lblEventType will do. The title shows the time the history sorts by.
template <class Form>
void fillCommon(Form &ui, const CHistoryRecordPtr &record, const QDateTime &created, const QDateTime &changed,
                bool byCreationTime)
{
    ui.grpBoxEvent->setTitle((byCreationTime ? created : changed).toString(Qt::TextDate));
    ui.lblIcon->setPixmap(CHistoryModelController::getPixmap(record->getInfo()));
    ui.lblEventType->setText(record->getEventText());
}

// The error label needs both a text and a listed status: with an error text, status 150 shows it
// and status 151 hides it.
template <class Form>
void fillTimesAndStatus(Form &ui, const CHistoryRecordPtr &record, const QDateTime &created,
                        const QDateTime &changed)
{
    ui.ledCreationTime->setText(CGuiHelper::formatDateTime(created));
    ui.ledChangeTime->setText(CGuiHelper::formatDateTime(changed));
    ui.ledStatus->setText(record->getStatusText());
    const QString error = record->getDetailValue(QStringLiteral("Error"), QString());
    if (!error.isEmpty() && showsError(record->getEffectiveStatus())) {
        // The red colour needs markup, so the error itself is escaped; otherwise a "<" in it could
        // be read as the start of a tag.
        ui.lblErrorText->setText(QStringLiteral("<font color=red>%1</font>").arg(error.toHtmlEscaped()));
        ui.lblErrorText->show();
    } else {
        ui.lblErrorText->hide();
    }
}

} // namespace

CSideWindowHistoryInspector::CSideWindowHistoryInspector()
{
    // The scroll bars keep the application style: the platform has no
    // separate style for them.
}

// The IDs and the flag are stored before the main window is looked for, so the accessors report
// the last request even when nothing could be drawn.
void CSideWindowHistoryInspector::showMessages(const QList<quint32> &messageIDs, bool newSelection)
{
    ZQ_ASSERT(qApp && qApp->thread() == QThread::currentThread());
    m_MessageIDs = messageIDs;
    m_NewSelection = newSelection;
    // Nothing to fill before the main window exists.
    if (!hasMainFormBase())
        return;
    Ui::frmKorvalinkMain *form = sMainFormBase()->getUi();
    QScrollArea *area = form->scrlHistoryInspector;

    auto *layout = new QVBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Read before setWidget replaces the content, which can change the bar's range and value.
    const int scrollPosition = area->horizontalScrollBar()->value();
    const bool byCreationTime = history()->isSortEventsByStartTime();

    if (messageIDs.size() == 1) {
        CHistoryMessage message(history(), messageIDs.constFirst());
        if (message.isValid()) {
            const CHistoryMessageInfo info = message.getInfo();
            // A member event's title names the user as known in that Space, and the Space; other
            // events use the subject itself.
            if (isMemberEvent(info.getKind()))
                m_Title = tr("%1 in %2").arg(userManager()->getDisplayNameInSpace(info.getSpaceID(), info.getSubject()),
                                             info.getSpaceName());
            else
                m_Title = info.getSubject();
            // The title already names the subject, so the rows repeat it as a path only when
            // spellings such as "Plan.txt" and "plan.txt" must be told apart.
            const bool showPath = hasSubjectCaseConflict(message);
            // A record without a widget still uses up its index: of 55 records the first 40 are
            // tried, and fewer rows may result.
            for (int index = 0; index < MaxRows && index < message.getRecordCount(); ++index) {
                if (QWidget *row = createEventWidget(byCreationTime, false, showPath, message.getRecord(index)))
                    layout->addWidget(row);
            }
        }
    } else if (messageIDs.isEmpty()) {
        m_Title = tr("Message Details");
    } else {
        m_Title = tr("Selected Messages");
        int shown = 0;
        for (quint32 id : messageIDs) {
            CHistoryMessage message(history(), id);
            if (!message.isValid())
                continue;
            // Rows may come from different Spaces and subjects, so both are shown.
            if (QWidget *row = createEventWidget(byCreationTime, true, true, message.getRecord(0)))
                layout->addWidget(row);
            // Counts valid messages, whether or not they gave a row; invalid ones were skipped
            // before.
            if (++shown == MaxRows)
                break;
        }
    }
    form->lblMessagesSubline->setText(m_Title);

    // Takes the spare height, so that a few rows stay together at the top.
    layout->addStretch(0);
    auto *container = new QWidget;
    container->setStyleSheet(QStringLiteral("background-color: rgb(255, 255, 255)"));
    container->setContentsMargins(0, 0, 0, 0);
    // Gives the layout and the rows, parentless until now, to the container.
    container->setLayout(layout);
    // Deletes the previous container with its rows, so no pointer to a row may be kept across
    // calls. The layout has to be set before this.
    area->setWidget(container);
    if (!newSelection)
        area->horizontalScrollBar()->setValue(scrollPosition);
    // Reads the container from the scroll area, so it must follow setWidget.
    updateProgress();
}

// Maps each lower-case subject to its first spelling; the same key with another spelling is a
// conflict, an exact repeat is not. Looks at all records, also those beyond MaxRows.
bool CSideWindowHistoryInspector::hasSubjectCaseConflict(CHistoryMessage &message)
{
    QHash<QString, QString> subjects;
    for (int index = 0; index < message.getRecordCount(); ++index) {
        const CHistoryRecordPtr record = message.getRecord(index);
        if (!isFileEvent(record->getEvent()))
            continue;
        const QString subject = record->getSubject();
        const QString key = subject.toLower();
        const auto known = subjects.constFind(key);
        if (known == subjects.constEnd())
            subjects.insert(key, subject);
        else if (known.value() != subject)
            return true;
    }
    return false;
}

CHistoryInspectorEventBase *CSideWindowHistoryInspector::createEventWidget(bool byCreationTime, bool showSpace,
                                                                          bool showPath,
                                                                          const CHistoryRecordPtr &record)
{
    const QDateTime created = record->getStartTime().toLocalTime();
    const QDateTime changed = record->getLastActiveTime().toLocalTime();
    const int event = record->getEvent();
    // Pairs with the cast back to quint32 in updateProgress: an ID above 2147483647 turns negative
    // here and regains its value there.
    const qint32 historyID = qint32(record->getHistoryID());

    if (isFileEvent(event)) {
        auto *row = new CHistoryInspectorNewVersionEvent(historyID);
        Ui_formHistoryInspectorNewVersionEvent &ui = row->ui;
        fillCommon(ui, record, created, changed, byCreationTime);
        if (showSpace) {
            ui.ledSpace->setText(record->getSpaceName());
        } else {
            ui.lblSpace->hide();
            ui.ledSpace->hide();
        }
        if (showPath) {
            ui.ledPath->setText(record->getSubject());
        } else {
            ui.lblPath->hide();
            ui.ledPath->hide();
        }
        ui.ledUser->setText(sUserManager()->getDisplayNameInSpace(record->getSpaceID(), record->getUserName()));
        if (hasFileSize(event)) {
            ui.ledFileSize->setText(CGuiHelper::sizeToString(record->getSize(), 1));
        } else {
            ui.lblFileSize->hide();
            ui.ledFileSize->hide();
        }
        fillTimesAndStatus(ui, record, created, changed);
        return row;
    }
    if (isMemberEvent(event)) {
        auto *row = new CHistoryInspectorUserEvent(historyID);
        Ui_formHistoryInspectorUserEvent &ui = row->ui;
        fillCommon(ui, record, created, changed, byCreationTime);
        // With both flags off, the pane's title already names the user and the Space.
        if (showSpace || showPath) {
            ui.ledUser->setText(sUserManager()->getDisplayNameInSpace(record->getSpaceID(), record->getSubject()));
            ui.ledSpace->setText(record->getSpaceName());
        } else {
            for (QWidget *widget : { static_cast<QWidget *>(ui.lblUser), static_cast<QWidget *>(ui.ledUser),
                                     static_cast<QWidget *>(ui.lblSpace), static_cast<QWidget *>(ui.ledSpace) })
                widget->hide();
        }
        ui.lblBy->hide();
        ui.ledBy->hide();
        fillTimesAndStatus(ui, record, created, changed);
        return row;
    }
    // showMessages tests for null, so such a record simply leaves no row.
    return nullptr;
}

// The history answers -2 for no progress display, -1 for a transfer without a percentage, and
// otherwise the percentage.
void CSideWindowHistoryInspector::updateProgress()
{
    if (!hasMainFormBase())
        return;
    QWidget *container = sMainFormBase()->getUi()->scrlHistoryInspector->widget();
    if (!container)
        return;
    for (CHistoryInspectorEventBase *row : container->findChildren<CHistoryInspectorEventBase *>()) {
        const quint32 historyID = quint32(row->historyID());
        const int progress = history()->getTransferProgress(historyID);
        QProgressBar *bar = row->getProgressBar();
        QLabel *label = row->getProgressLabel();
        if (progress == -2) {
            label->hide();
            bar->hide();
        } else {
            label->show();
            bar->show();
            if (progress == -1) {
                // An empty range makes the bar a busy indicator.
                bar->setRange(0, 0);
                bar->setValue(0);
            } else {
                bar->setFormat(QStringLiteral("%p%"));
                // Brings back the percentage scale that an earlier -1 may have replaced.
                bar->setRange(0, 100);
                bar->setValue(progress);
            }
        }
        // A row may have no pause button.
        if (QPushButton *pause = row->getPauseButton())
            pause->setVisible(history()->isTransferActive(historyID));
    }
}
