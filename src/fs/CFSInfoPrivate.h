#pragma once

#include <QDateTime>

#include "misc/CPath.h"

class CFSInfo;

// The platform side of CFSInfo: every failed system call is logged here with
// the system's error text and the path.
class CFSInfoPrivate
{
public:
    CFSInfoPrivate(CFSInfo *owner, const CPath &path);
    virtual ~CFSInfoPrivate();

    int attributes() const;
    bool setAttributes(int attributes);
    bool setTimeStamps(const QDateTime &created, const QDateTime &modified, const QDateTime &accessed);
    bool existsCS(bool *ok, bool *isFolder = nullptr) const;

    CFSInfo *const m_Owner;
    CPath m_FileName;
};
