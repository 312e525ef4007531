#pragma once

#include <QFrame>

#include "gui/CClickableWidget.h"

// A frame that signals clicks (the rows of the notification pop-up).
class CClickableFrame : public CClickableWidget<QFrame>
{
    Q_OBJECT

public:
    explicit CClickableFrame(QWidget *parent = nullptr);

signals:
    void clicked();
    void doubleClicked();
};
