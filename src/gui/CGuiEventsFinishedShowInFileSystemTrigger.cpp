/*
 * Keeps the paths until execute() shows them one by one in list order; a path that cannot be shown
 * does not stop the rest.
 */
#include "gui/CGuiEventsFinishedShowInFileSystemTrigger.h"

#include "app/CFileBrowser.h"

CGuiEventsFinishedShowInFileSystemTrigger::CGuiEventsFinishedShowInFileSystemTrigger(QList<CPath> paths)
    : m_Paths(std::move(paths))
{
}

void CGuiEventsFinishedShowInFileSystemTrigger::execute()
{
    CFileBrowser browser;
    for (const CPath &path : qAsConst(m_Paths))
        browser.showInFileSystem(path, CFileBrowser::SM_ShowNormal);
}
