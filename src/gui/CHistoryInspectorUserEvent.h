#pragma once

#include "gui/CHistoryInspectorEventBase.h"
#include "gui/Ui_formHistoryInspector.h"

// The inspector row of a member event (joined, removed, left, invited).
class CHistoryInspectorUserEvent : public CHistoryInspectorEventBase
{
    Q_OBJECT

public:
    explicit CHistoryInspectorUserEvent(qint32 historyID);

    QProgressBar *getProgressBar() override;
    QLabel *getProgressLabel() override;
    QPushButton *getPauseButton() override { return nullptr; }

    Ui_formHistoryInspectorUserEvent ui;

protected:
    void changeEvent(QEvent *event) override;
};
