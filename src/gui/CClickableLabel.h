#pragma once

#include <QLabel>

#include "gui/CClickableWidget.h"

// A label that signals clicks (the upload and download icons of the bottom bar).
class CClickableLabel : public CClickableWidget<QLabel>
{
    Q_OBJECT

public:
    explicit CClickableLabel(QWidget *parent = nullptr);

signals:
    void clicked();
    void doubleClicked();
};
