/*
 * Binds the form of a history row to the inspector's interface: the accessors hand out the form's
 * own progress bar, label and pause button, which stay owned by the row. A click on the pause
 * button aborts the transfer of the row's history record.
 */
#include "gui/CHistoryInspectorNewVersionEvent.h"

#include <QEvent>
#include <QPushButton>

#include "core/CHistory.h"
#include "gui/CMacStyleSheetProgressBar.h"
#include "threading/logging/CLogStream.h"

CHistoryInspectorNewVersionEvent::CHistoryInspectorNewVersionEvent(qint32 historyID)
    : CHistoryInspectorEventBase(historyID)
{
    // Creates the button that the connection below needs.
    ui.setupUi(this);
    const bool connect_result =
        connect(ui.puBnPause, &QPushButton::clicked, this, &CHistoryInspectorNewVersionEvent::onPauseTransfer);
    ZQ_ASSERT(connect_result);
}

QProgressBar *CHistoryInspectorNewVersionEvent::getProgressBar()
{
    return ui.prgBarProgress;
}

QLabel *CHistoryInspectorNewVersionEvent::getProgressLabel()
{
    return ui.lblProgress;
}

QPushButton *CHistoryInspectorNewVersionEvent::getPauseButton()
{
    return ui.puBnPause;
}

// The row stays as it is; the next progress report updates it.
void CHistoryInspectorNewVersionEvent::onPauseTransfer()
{
    history()->abortTransfer(quint32(m_HistoryID));
}

void CHistoryInspectorNewVersionEvent::changeEvent(QEvent *event)
{
    // Qt sends this event when the translators change.
    if (event->type() == QEvent::LanguageChange)
        ui.retranslateUi(this);
    QWidget::changeEvent(event);
}
