#include "gui/CMainFormBase.h"

CMainFormBase::CMainFormBase(QWidget *parent)
    : QMainWindow(parent)
{
}

void CMainFormBase::setDelayedFileCount(int count)
{
    m_DelayedFileCount = count;
}
