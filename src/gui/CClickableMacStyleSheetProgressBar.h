#pragma once

#include "gui/CClickableWidget.h"
#include "gui/CMacStyleSheetProgressBar.h"

// A progress bar that signals clicks (the upload and download bars of the bottom bar).
class CClickableMacStyleSheetProgressBar : public CClickableWidget<CMacStyleSheetProgressBar>
{
    Q_OBJECT

public:
    explicit CClickableMacStyleSheetProgressBar(QWidget *parent = nullptr);

signals:
    void clicked();
    void doubleClicked();
};
