#include "gui/CMainFormBase.h"

#include "gui/CGuiEventsProgressList.h"

CMainFormBase::CMainFormBase(QWidget *parent)
    : QMainWindow(parent)
    , m_GuiEventsProgressList(new CGuiEventsProgressList)
{
}

CMainFormBase::~CMainFormBase() = default;

void CMainFormBase::setDelayedFileCount(int count)
{
    m_DelayedFileCount = count;
}
