#include "gui/CMainFormBase.h"

#include <QApplication>

CMainFormBase::CMainFormBase(QWidget *parent)
    : QMainWindow(parent)
{
}

void CMainFormBase::setDelayedFileCount(int count)
{
    m_DelayedFileCount = count;
}

void CMainFormBase::onAlertMainWindow()
{
    if (isHidden())
        showMinimized();
    QApplication::alert(this);
}
