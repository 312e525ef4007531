#pragma once

#include <QObject>

class CMainFormBase;

namespace Ui {
class frmKorvalinkMain;
}

// The low-disk-space page of the main window: shown while the disk-space
// check reports warnings. Paging through the warnings and the settings
// button come with the page's own work.
class CDiskFreeSpaceWarning : public QObject
{
    Q_OBJECT

public:
    CDiskFreeSpaceWarning(Ui::frmKorvalinkMain *form, CMainFormBase *window);

    // Hides the page without warnings; else puts it on the view stack once.
    void refresh();

public slots:
    void onClose();

private:
    Ui::frmKorvalinkMain *m_Form;
    CMainFormBase *m_Window;
};
