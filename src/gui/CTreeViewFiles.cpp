#include "gui/CTreeViewFiles.h"

#include <QContextMenuEvent>

#include "ZQ2DataModules/CFileSortProxy.h"

CTreeViewFiles::CTreeViewFiles(QWidget *parent)
    : QTreeView(parent)
{
    setObjectName(QStringLiteral("treeViewFiles"));
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
}

void CTreeViewFiles::setSortProxy(CFileSortProxy *proxy)
{
    m_Proxy = proxy;
}

CFileSortProxy *CTreeViewFiles::sortProxy() const
{
    return m_Proxy.data();
}

void CTreeViewFiles::contextMenuEvent(QContextMenuEvent *event)
{
    emit customContextMenuRequested(event->pos(), event->modifiers());
    event->accept();
}
