#pragma once

// Shows each path selected in the file manager once the files are there.

#include <QList>

#include "gui/CGuiEventsFinishedTrigger.h"
#include "misc/CPath.h"

class CGuiEventsFinishedShowInFileSystemTrigger : public CGuiEventsFinishedTrigger
{
public:
    explicit CGuiEventsFinishedShowInFileSystemTrigger(QList<CPath> paths);
    void execute() override;

    const QList<CPath> &paths() const { return m_Paths; }

private:
    QList<CPath> m_Paths;
};
