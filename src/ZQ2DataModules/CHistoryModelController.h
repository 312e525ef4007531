#pragma once

#include <QObject>

// The controller of the activity table; its model comes with the history view.
class CHistoryModelController : public QObject
{
    Q_OBJECT

public:
    explicit CHistoryModelController(QObject *parent = nullptr);
};
