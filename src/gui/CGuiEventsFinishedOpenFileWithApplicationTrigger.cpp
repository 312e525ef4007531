/*
 * Keeps the paths and the read-only choice until execute() passes them to
 * CFileBrowser::openFileWithApplication(), one call for each path in list order, without looking
 * at what came of the call before.
 */
#include "gui/CGuiEventsFinishedOpenFileWithApplicationTrigger.h"

#include "app/CFileBrowser.h"

CGuiEventsFinishedOpenFileWithApplicationTrigger::CGuiEventsFinishedOpenFileWithApplicationTrigger(QList<CPath> paths,
                                                                                                   bool readOnly)
    : m_Paths(std::move(paths))
    , m_ReadOnly(readOnly)
{
}

void CGuiEventsFinishedOpenFileWithApplicationTrigger::execute()
{
    CFileBrowser browser;
    for (const CPath &path : qAsConst(m_Paths))
        browser.openFileWithApplication(path, QString(), m_ReadOnly, CFileBrowser::SM_ShowNormal);
}
