#pragma once

#include "gui/CHistoryInspectorEventBase.h"
#include "gui/Ui_formHistoryInspector.h"
#include "kernel/CKernel.h"

// The inspector row of a file or directory event, with the button that
// pauses the record's running transfer.
class CHistoryInspectorNewVersionEvent : public CHistoryInspectorEventBase, public CKernel
{
    Q_OBJECT

public:
    explicit CHistoryInspectorNewVersionEvent(qint32 historyID);

    QProgressBar *getProgressBar() override;
    QLabel *getProgressLabel() override;
    QPushButton *getPauseButton() override;

    Ui_formHistoryInspectorNewVersionEvent ui;

public slots:
    void onPauseTransfer();

protected:
    void changeEvent(QEvent *event) override;
};
