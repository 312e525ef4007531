#pragma once

#include <QDialog>

class CDialogUpdate;

// The about dialog (version, distributor, update check through the update
// dialog). Its form comes with the support work.
class CDialogInfo : public QDialog
{
    Q_OBJECT

public:
    CDialogInfo(CDialogUpdate *updateDialog, QWidget *parent = nullptr);

private:
    CDialogUpdate *m_UpdateDialog;
};
