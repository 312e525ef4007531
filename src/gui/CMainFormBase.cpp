#include "gui/CMainFormBase.h"

#include "ZQ2DataModules/CVersionModel.h"
#include "app/CMainController.h"
#include "app/GuiGlobal.h"
#include "gui/CColoredFilterWidgetsManager.h"
#include "gui/CGuiEventsProgressList.h"
#include "gui/CSideWindowSharedSpaceInfo.h"
#include "gui/CTreeViewFiles.h"

CMainFormBase::CMainFormBase(QWidget *parent)
    : QMainWindow(parent)
{
}

CMainFormBase::~CMainFormBase()
{
    // ---- file-tree controller's views: the list has no parent.
    delete m_ProgressList;
    // ----
}

void CMainFormBase::setDelayedFileCount(int count)
{
    m_DelayedFileCount = count;
}

// ---- file-tree controller's views ----------------------------------------------------------

CTreeViewFiles *CMainFormBase::treeViewFiles()
{
    if (!m_TreeViewFiles)
        m_TreeViewFiles = new CTreeViewFiles(this);
    return m_TreeViewFiles;
}

CVersionModel *CMainFormBase::versionModel()
{
    if (!m_VersionModel)
        m_VersionModel = new CVersionModel(this);
    return m_VersionModel;
}

CGuiEventsProgressList *CMainFormBase::progressList()
{
    if (!m_ProgressList)
        m_ProgressList = new CGuiEventsProgressList;
    return m_ProgressList;
}

CSideWindowSharedSpaceInfo *CMainFormBase::sharedSpaceInfo()
{
    if (!m_SharedSpaceInfo)
        m_SharedSpaceInfo = new CSideWindowSharedSpaceInfo(this);
    return m_SharedSpaceInfo;
}

CColoredFilterWidgetsManager *CMainFormBase::spacesFilterManager()
{
    if (!m_SpacesFilterManager)
        m_SpacesFilterManager = new CColoredFilterWidgetsManager(this);
    return m_SpacesFilterManager;
}

void CMainFormBase::showRecoverView(const QList<quint32> &spaceIDs)
{
    if (!sMainController()->checkSpaceOnline(0))
        return;
    m_RecoverSpaceIDs = spaceIDs;
}
