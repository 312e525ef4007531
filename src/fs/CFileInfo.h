#pragma once

#include <QDir>
#include <QFileInfo>
#include <memory>

#include "fs/CFSInfo.h"
#include "misc/CPath.h"

class QFile;

// File information that asks the file system anew on every question (no
// caching, except for copies of a caching QFileInfo), addressed by a CPath,
// with the attributes and the exact-case existence test of its own CFSInfo
// (made when first asked). Paths made from its texts keep names with '\'
// as one component.
class CFileInfo : public QFileInfo
{
public:
    CFileInfo();
    explicit CFileInfo(const CPath &path);
    explicit CFileInfo(const QString &file);
    explicit CFileInfo(const QFile &file);
    CFileInfo(const QFileInfo &info);
    CFileInfo(const CFileInfo &other);
    virtual ~CFileInfo();
    CFileInfo &operator=(const CFileInfo &other);

    void setFile(const CPath &path);

    int attributes() const;
    bool setAttributes(int attributes);
    bool setTimeStamps(const QDateTime &created, const QDateTime &modified, const QDateTime &accessed);
    bool existsCS(bool *ok) const;

    bool exists() const;
    // With Qt::CaseSensitive: exists with exactly this letter case (and, with
    // QDir::CaseSensitive in the filters, every folder above it too).
    bool exists(Qt::CaseSensitivity cs, QDir::Filters filters) const;
    bool exists(Qt::CaseSensitivity cs) const;

    // The entries of the path's folder named like the path; *ok false when
    // there is no certain answer.
    static QList<CFileInfo> findCaseSensitive(const CPath &path, QDir::Filters filters, bool *ok);

    static QList<CFileInfo> fromInfoList(const QFileInfoList &list);
    static CPathList toPathList(const QList<CFileInfo> &list);

private:
    CFSInfo &fsInfo() const;

    mutable std::unique_ptr<CFSInfo> m_FSInfo;
};

using CFileInfoList = QList<CFileInfo>;
