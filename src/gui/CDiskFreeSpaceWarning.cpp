#include "gui/CDiskFreeSpaceWarning.h"

#include "core/CDiskFreeSpaceCheck.h"
#include "core/CGlobal.h"
#include "gui/CMainFormBase.h"

CDiskFreeSpaceWarning::CDiskFreeSpaceWarning(Ui::frmKorvalinkMain *form, CMainFormBase *window)
    : QObject(window)
    , m_Form(form)
    , m_Window(window)
{
}

void CDiskFreeSpaceWarning::refresh()
{
    if (sDiskFreeSpaceCheck()->getWarnings().isEmpty()) {
        if (m_Window->viewStack().contains(CMainFormBase::MV_NoDiskFreeSpace))
            onClose();
        return;
    }
    if (!m_Window->viewStack().contains(CMainFormBase::MV_NoDiskFreeSpace)) {
        m_Window->pushView(CMainFormBase::MV_NoDiskFreeSpace);
        m_Window->updateCurrentView();
    }
}

void CDiskFreeSpaceWarning::onClose()
{
    m_Window->closeView(CMainFormBase::MV_NoDiskFreeSpace);
}
