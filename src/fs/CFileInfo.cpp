/*
 * Answers questions about one path from two sources: QFileInfo, and a CFSInfo for attributes, time
 * stamps and exact-case existence. The exact-case test asks CFSInfo first, lists folders through
 * findCaseSensitive when that gives no certain answer, and settles for plain existence when the
 * listing is uncertain too. Since const methods may create the CFSInfo, one object must not be
 * used by two threads at once.
 */
#include "fs/CFileInfo.h"

#include <QFile>

#include "fs/CDir.h"

// The CFSInfo part is made on first use: a walk keeps many CFileInfo values
// and asks few of them for attributes. Its path is the one the information
// was made for, or the absolute path of the entry.

CFileInfo::CFileInfo() = default;

CFileInfo::CFileInfo(const CPath &path)
    : QFileInfo(path.toString())
{
    setCaching(false);
}

CFileInfo::CFileInfo(const QString &file)
    : QFileInfo(CPath(file).toString())
{
    setCaching(false);
}

CFileInfo::CFileInfo(const QFile &file)
    : QFileInfo(file)
{
    setCaching(false);
}

CFileInfo::CFileInfo(const QFileInfo &info)
    : QFileInfo(info)
{
}

// The copy starts without a CFSInfo and makes its own when first asked.
CFileInfo::CFileInfo(const CFileInfo &other)
    : QFileInfo(other)
{
}

CFileInfo::~CFileInfo() = default;

CFileInfo &CFileInfo::operator=(const CFileInfo &other)
{
    if (this != &other) {
        QFileInfo::operator=(other);
        // The old CFSInfo belongs to the former path; if it were kept, attributes() would answer
        // for the wrong file. setFile drops it for the same reason.
        m_FSInfo.reset();
    }
    return *this;
}

void CFileInfo::setFile(const CPath &path)
{
    QFileInfo::setFile(path.toString());
    m_FSInfo.reset();
}

CFSInfo &CFileInfo::fsInfo() const
{
    // A relative path is resolved against the working directory of this moment, and the CFSInfo
    // keeps that result until it is reset.
    if (!m_FSInfo)
        m_FSInfo.reset(new CFSInfo(CPath::fromLocalPath(absoluteFilePath())));
    return *m_FSInfo;
}

int CFileInfo::attributes() const
{
    return fsInfo().attributes();
}

bool CFileInfo::setAttributes(int attributes)
{
    return fsInfo().setAttributes(attributes);
}

bool CFileInfo::setTimeStamps(const QDateTime &created, const QDateTime &modified, const QDateTime &accessed)
{
    return fsInfo().setTimeStamps(created, modified, accessed);
}

bool CFileInfo::existsCS(bool *ok) const
{
    return fsInfo().existsCS(ok);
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
        bool folder = false;
        const bool found = fsInfo().existsCS(&ok, &folder);
        // With a certain answer only the kind of entry is compared: a folder found with Files |
        // Hidden as filters gives false. Hidden itself is not tested here.
        if (ok) // the filters decide on files and folders
            return found && (folder ? (filters & (QDir::Dirs | QDir::AllDirs)) != 0
                                    : (filters & (QDir::Files | QDir::System)) != 0);
        // When the path leads to nothing the answer is no, without the cost of listing folders. A
        // link whose target is gone counts as nothing.
        if (!QFileInfo::exists())
            return false;
    }
    const QList<CFileInfo> list = findCaseSensitive(CPath::fromLocalPath(absoluteFilePath()), filters, &ok);
    // An empty list means "not there" only when ok is true; otherwise plain existence decides,
    // which may accept another letter case.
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
        // For /a/b/c this looks for "b" in /a, then for "a" in /, and stops at the root. A missing
        // parent folder skips the walk, and the readability test below then reports uncertainty.
        while (inside && !dir.isRoot()) {
            // Names inside a folder can be looked up only with execute permission on it, so a
            // refusal here means "unknown", not "absent".
            if (!QFileInfo(dir.absolutePath()).isExecutable()) {
                *ok = false;
                return {};
            }
            // Must be read before cdUp, which turns dir into the parent.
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

// The elements keep the caching setting of their source and have no CFSInfo yet, so the conversion
// itself does not question the file system.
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
        result.append(CPath::fromLocalPath(info.absoluteFilePath()));
    return result;
}
