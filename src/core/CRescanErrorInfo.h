#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QString>

#include "misc/CPath.h"

class CSpaceTask;

// One step that found the Space folder unlike the database: where, while
// applying which event (its identity digest), what it met and which task.
class CRescanErrorInfo
{
    Q_GADGET

public:
    enum Error : int {
        None = 0,
        NotADirectory = 1,
        NotAFile = 2,
        FileExists = 3,
        FileDoesNotExist = 4,
        DirectoryExists = 5,
        DirectoryDoesNotExist = 6,
        NotIdenticDir = 7,
        NotIdenticFile = 8,
    };
    Q_ENUM(Error)

    CRescanErrorInfo() = default;
    CRescanErrorInfo(const CPath &path, const QByteArray &eventMD5, Error error, CSpaceTask *task);

    const CPath &getPath() const { return m_Path; }
    const QByteArray &getEventMD5() const { return m_EventMD5; }
    Error getError() const { return m_Error; }
    // Not owned; identifies the task, which may be gone.
    CSpaceTask *getTask() const { return m_Task; }

    // True when path, digest, error and task are all empty or zero.
    bool isNull() const;

    // "P: %1 E: %2 T: %3 EMD5: %4" for logs.
    QString toString() const;

    bool operator==(const CRescanErrorInfo &other) const;
    bool operator!=(const CRescanErrorInfo &other) const { return !(*this == other); }

private:
    CPath m_Path;
    QByteArray m_EventMD5;
    Error m_Error = None;
    CSpaceTask *m_Task = nullptr;
};
