/*
 * Builds the row from its generated form and gives the base class the form's progress bar and
 * label; a language change sets the form's texts again.
 */
#include "gui/CHistoryInspectorUserEvent.h"

#include <QEvent>

#include "gui/CMacStyleSheetProgressBar.h"

CHistoryInspectorUserEvent::CHistoryInspectorUserEvent(qint32 historyID)
    : CHistoryInspectorEventBase(historyID)
{
    ui.setupUi(this);
}

QProgressBar *CHistoryInspectorUserEvent::getProgressBar()
{
    return ui.prgBarProgress;
}

QLabel *CHistoryInspectorUserEvent::getProgressLabel()
{
    return ui.lblProgress;
}

void CHistoryInspectorUserEvent::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        ui.retranslateUi(this);
    QWidget::changeEvent(event);
}
