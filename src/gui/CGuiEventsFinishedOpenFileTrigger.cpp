/*
 * Keeps the paths until execute() opens them one by one in list order; a path that cannot be
 * opened does not stop the rest.
 */
#include "gui/CGuiEventsFinishedOpenFileTrigger.h"

#include "app/CFileBrowser.h"

CGuiEventsFinishedOpenFileTrigger::CGuiEventsFinishedOpenFileTrigger(QList<CPath> paths, bool readOnly)
    : m_Paths(std::move(paths))
    , m_ReadOnly(readOnly)
{
}

void CGuiEventsFinishedOpenFileTrigger::execute()
{
    CFileBrowser browser;
    for (const CPath &path : qAsConst(m_Paths))
        browser.openFile(path, m_ReadOnly, CFileBrowser::SM_ShowNormal);
}
