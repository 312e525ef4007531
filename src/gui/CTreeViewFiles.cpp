#include "gui/CTreeViewFiles.h"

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
