#pragma once

#include <QObject>
#include <QString>

#include "core/CTask.h"
#include "misc/CPath.h"

class CArchiveManager;

// Deletes every file under the archive path that is not a package or the
// package log of a known Space, and the folders left empty. Runs after the
// user started a cleanup while junk was found.
class CRemoveArchiveJunkTask : public QObject, public CTask
{
    Q_OBJECT

public:
    explicit CRemoveArchiveJunkTask(CArchiveManager *manager);
    ~CRemoveArchiveJunkTask() override;

    void performTask() override;
    void removeJunk(const CPath &folder);
    bool isJunk(const CPath &file);

private:
    qint64 m_Removed = 0;
    QString m_SpaceFolder;
    quint32 m_SpaceID = 0;
    CArchiveManager *m_Manager;
};
