#include "gui/CFileRenameValidator.h"

#include "fs/CFileInfo.h"

CFileRenameValidator::CFileRenameValidator(bool isDirectory, int checkFlags, QObject *parent)
    : CFileNameValidator(isDirectory, checkFlags, parent)
{
}

QValidator::State CFileRenameValidator::validate(QString &input, int &pos) const
{
    return CFileNameValidator::validate(input, pos);
}

QValidator::State CFileRenameValidator::checkExistsInFileSystem(QString &input, int &) const
{
    if (!checksFileSystem())
        return Acceptable;
    const CPath path = entryPath(input);
    if (path.isEmpty())
        return Acceptable;
    // Only the exact name counts on disk: the entry being renamed may exist
    // under its own name, and a change of letter case only is not found here.
    const CFileInfo info(path);
    if (!info.exists(Qt::CaseSensitive))
        return Acceptable;
    // Another entry under exactly this name: a rename onto it would fail.
    const bool isOtherEntry = info.isDir() != m_IsDirectory || input != m_OriginalName;
    if (!isOtherEntry)
        return Acceptable;
    setFoundInFileSystem(info.isDir());
    return Intermediate;
}

QValidator::State CFileRenameValidator::checkExistsInDatabase(QString &input, int &) const
{
    if (!checksDatabase())
        return Acceptable;
    const QList<CDBFile> entries = findDBEntries(input, false);
    if (entries.isEmpty())
        return Acceptable;
    // The one entry of that name is the one whose name changes.
    if (entries.size() == 1 && entries.first().getName().compare(input, Qt::CaseInsensitive) == 0
        && m_OriginalName.compare(input, Qt::CaseInsensitive) == 0)
        return Acceptable;
    setFoundInDatabase(entries.first());
    return Intermediate;
}
