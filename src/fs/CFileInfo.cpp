#include "fs/CFileInfo.h"

#include <QFile>

#include "fs/CDir.h"

CFileInfo::CFileInfo()
    : m_FSInfo(new CFSInfo())
{
}

CFileInfo::CFileInfo(const CPath &path)
    : QFileInfo(path.toString())
    , m_FSInfo(new CFSInfo(path))
{
    setCaching(false);
}

CFileInfo::CFileInfo(const QString &file)
    : QFileInfo(CPath(file).toString())
{
    setCaching(false);
    m_FSInfo.reset(new CFSInfo(CPath(absoluteFilePath())));
}

CFileInfo::CFileInfo(const QFile &file)
    : QFileInfo(file)
{
    setCaching(false);
    m_FSInfo.reset(new CFSInfo(CPath(absoluteFilePath())));
}

CFileInfo::CFileInfo(const QFileInfo &info)
    : QFileInfo(info)
    , m_FSInfo(new CFSInfo(CPath(absoluteFilePath())))
{
}

CFileInfo::CFileInfo(const CFileInfo &other)
    : QFileInfo(other)
    , m_FSInfo(new CFSInfo(CPath(absoluteFilePath())))
{
}

CFileInfo::~CFileInfo() = default;

CFileInfo &CFileInfo::operator=(const CFileInfo &other)
{
    if (this != &other) {
        QFileInfo::operator=(other);
        m_FSInfo.reset(new CFSInfo(CPath(other.absoluteFilePath())));
    }
    return *this;
}

void CFileInfo::setFile(const CPath &path)
{
    QFileInfo::setFile(path.toString());
    m_FSInfo.reset(new CFSInfo(path));
}

int CFileInfo::attributes() const
{
    return m_FSInfo->attributes();
}

bool CFileInfo::setAttributes(int attributes)
{
    return m_FSInfo->setAttributes(attributes);
}

bool CFileInfo::setTimeStamps(const QDateTime &created, const QDateTime &modified, const QDateTime &accessed)
{
    return m_FSInfo->setTimeStamps(created, modified, accessed);
}

bool CFileInfo::existsCS(bool *ok) const
{
    return m_FSInfo->existsCS(ok);
}

bool CFileInfo::exists() const
{
    return QFileInfo::exists();
}

bool CFileInfo::exists(Qt::CaseSensitivity cs, QDir::Filters filters) const
{
    bool ok = false;
    if (cs == Qt::CaseSensitive) {
        filters |= QDir::CaseSensitive;
        const bool found = existsCS(&ok);
        if (ok) // the quick test knows no kinds: the filters decide on files and folders
            return found && (isDir() ? (filters & (QDir::Dirs | QDir::AllDirs)) != 0
                                     : (filters & (QDir::Files | QDir::System)) != 0);
        if (!QFileInfo::exists())
            return false;
    }
    const QList<CFileInfo> list = findCaseSensitive(CPath(absoluteFilePath()), filters, &ok);
    return ok ? !list.isEmpty() : QFileInfo::exists();
}

bool CFileInfo::exists(Qt::CaseSensitivity cs) const
{
    return exists(cs, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

QList<CFileInfo> CFileInfo::findCaseSensitive(const CPath &path, QDir::Filters filters, bool *ok)
{
    *ok = true;
    const QDir::Filters folderFilters =
        QDir::Dirs | QDir::Hidden | QDir::System | QDir::CaseSensitive | QDir::NoDotAndDotDot;
    if (filters & QDir::CaseSensitive) {
        // Every folder above must carry exactly its letter case too.
        CDir dir(path.getParent());
        bool inside = dir.exists();
        while (inside && !dir.isRoot()) {
            if (!QFileInfo(dir.absolutePath()).isExecutable()) {
                *ok = false;
                return {};
            }
            const QString name = dir.dirName();
            if (!dir.cdUp() || !QFileInfo(dir.absolutePath()).isReadable()) {
                *ok = false;
                return {};
            }
            if (dir.entryList(QStringList(name), folderFilters, QDir::NoSort, true).isEmpty())
                return {};
            inside = dir.exists();
        }
    }
    // The name may exist only in another letter case: then the folder that
    // holds it must be readable for the listing below.
    const QFileInfo info(path.toString());
    const bool readable = info.exists() ? info.isReadable() : QFileInfo(path.getParentString()).isReadable();
    if (!readable) {
        *ok = false;
        return {};
    }
    return CDir(path.getParent()).entryInfoList(QStringList(path.getName()), filters, QDir::NoSort, true);
}

QList<CFileInfo> CFileInfo::fromInfoList(const QFileInfoList &list)
{
    QList<CFileInfo> result;
    result.reserve(list.size());
    for (const QFileInfo &info : list)
        result.append(CFileInfo(info));
    return result;
}

CPathList CFileInfo::toPathList(const QList<CFileInfo> &list)
{
    CPathList result;
    result.reserve(list.size());
    for (const CFileInfo &info : list)
        result.append(CPath(info.absoluteFilePath()));
    return result;
}
