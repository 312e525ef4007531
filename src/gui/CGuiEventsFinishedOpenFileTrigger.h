#pragma once

// Opens each path with its associated application once the files are there;
// read-only (older versions) marks the file read-only first.

#include <QList>

#include "gui/CGuiEventsFinishedTrigger.h"
#include "misc/CPath.h"

class CGuiEventsFinishedOpenFileTrigger : public CGuiEventsFinishedTrigger
{
public:
    CGuiEventsFinishedOpenFileTrigger(QList<CPath> paths, bool readOnly);
    void execute() override;

    const QList<CPath> &paths() const { return m_Paths; }

private:
    QList<CPath> m_Paths;
    bool m_ReadOnly = false;
};
