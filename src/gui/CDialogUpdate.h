#pragma once

#include <QDialog>

// The update dialog; it follows the availability of updates by itself once
// the update work comes.
class CDialogUpdate : public QDialog
{
    Q_OBJECT

public:
    explicit CDialogUpdate(QWidget *parent = nullptr);
};
