#pragma once

#include <QDateTime>
#include <memory>

#include "misc/CPath.h"

class CFSInfoPrivate;

// Attributes and time stamps of one path, and the test whether the path
// exists in exactly the letter case given. CFile and CDir derive from it,
// CFileInfo holds one.
class CFSInfo
{
public:
    // Our own bit values; the platform layer maps them.
    enum Attribute { Hidden = 1, ReadOnly = 2, System = 4 };

    CFSInfo();
    explicit CFSInfo(const CPath &path);
    virtual ~CFSInfo();
    CFSInfo(const CFSInfo &) = delete;
    CFSInfo &operator=(const CFSInfo &) = delete;

    // The Attribute set of the path; 0 on failure.
    int attributes() const;
    // True when the three attributes of the path now equal the set.
    bool setAttributes(int attributes);
    // Invalid times stay as they are. A creation time cannot be set on this
    // platform: asking for one makes the call report false (the other two
    // times are still set).
    bool setTimeStamps(const QDateTime &created, const QDateTime &modified, const QDateTime &accessed);
    bool setTimeStamps(const QDateTime &created);
    // True when the path exists with exactly its letter case; *ok tells
    // whether the answer is certain (else list the parent folder).
    bool existsCS(bool *ok) const;
    // The same, telling also whether what exists is a folder.
    bool existsCS(bool *ok, bool *isFolder) const;

    CPath getInfoPath() const;

protected:
    void setInfoPath(const CPath &path);

private:
    friend class CFSInfoPrivate;
    std::unique_ptr<CFSInfoPrivate> m_InfoPrivate;
};
