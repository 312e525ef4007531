#pragma once

// Offers the desktop's application chooser for each path once the files are there.

#include <QList>

#include "gui/CGuiEventsFinishedTrigger.h"
#include "misc/CPath.h"

class CGuiEventsFinishedOpenFileWithApplicationTrigger : public CGuiEventsFinishedTrigger
{
public:
    CGuiEventsFinishedOpenFileWithApplicationTrigger(QList<CPath> paths, bool readOnly);
    void execute() override;

    const QList<CPath> &paths() const { return m_Paths; }

private:
    QList<CPath> m_Paths;
    bool m_ReadOnly = false;
};
