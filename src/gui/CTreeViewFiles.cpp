#include "gui/CTreeViewFiles.h"

#include <QVariant>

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

QString CTreeViewFiles::backgroundStateName(int flags)
{
    if (flags & BG_NoDiskFreeSpace)
        return QStringLiteral("no_disk_free_space");
    if (flags & BG_Busy)
        return QStringLiteral("busy");
    if (flags & BG_Error)
        return QStringLiteral("error");
    if (flags & BG_SyncOff)
        return QStringLiteral("sync_off");
    return QString();
}

void CTreeViewFiles::setMainBackground(Background flag)
{
    const bool isSet = flag == BG_None ? m_Background != 0 : (m_Background & flag) == flag;
    if (isSet)
        return;
    m_Background |= flag;
    refreshMainBackground();
}

void CTreeViewFiles::resetMainBackground(Background flag)
{
    const bool isSet = flag == BG_None ? m_Background == 0 : (m_Background & flag) == flag;
    if (!isSet)
        return;
    m_Background &= ~flag;
    refreshMainBackground();
}

void CTreeViewFiles::refreshMainBackground()
{
    setProperty("backgroundState", backgroundStateName(m_Background));
    // Setting the sheet again makes the property selectors apply anew.
    setStyleSheet(styleSheet());
}
