#pragma once

#include <QList>
#include <QString>
#include <QValidator>

#include "db/CDBFile.h"
#include "kernel/CKernel.h"
#include "misc/CPath.h"

// The validator of a name about to be given to a file or folder of a Space
// folder (and of the name fields of the server access dialogs). Up to five
// tests run in a fixed order: name rules, path length, ignore filter,
// existence on disk, existence in the database. The first that fails gives
// the verdict and leaves its reason in getError(). Nothing is cached: each
// call asks the disk and the database anew. GUI thread only.
class CFileNameValidator : public QValidator, public CKernel
{
    Q_OBJECT

public:
    enum Error {
        None = 0,
        EmptyFileName = 1,
        InvalidFileName = 2,
        FilteredFileName = 3,
        PathTooLong = 4,
        DirExistsInFS = 5,
        FileExistsInFS = 6,
        DirExistsInDB = 7,
        FileExistsInDB = 8,
        // A character that changes the writing direction: it lets a name
        // show as another ("doc\u202Efdp.exe" reads "docexe.pdf").
        DirectionControl = 9,
        // A line or paragraph separator, or a character drawn as nothing.
        InvisibleOrBreak = 10
    };
    Q_ENUM(Error)

    enum CheckFlag {
        eCheckInvalidName = 0x01,
        eCheckTooLong = 0x02,
        eCheckFiltered = 0x04,
        // Existence on disk, letter case ignored.
        eCheckExistsInFS = 0x10,
        // Existence on disk with exact letter case; it also makes the
        // database test of this class match the exact letter case.
        eCheckExistsInFSExactCase = 0x20,
        eCheckExistsInDB = 0x40,
        // Enables the database test as eCheckExistsInDB does.
        eCheckExistsInDBToo = 0x80
    };

    // Flags 0 are taken as eCheckInvalidName.
    CFileNameValidator(bool isDirectory, int checkFlags, QObject *parent = nullptr);

    // An empty path stands for "/".
    void setParentPath(const CPath &parentPath, bool inTrash);
    void setSpaceID(quint32 spaceID);
    void setOriginalName(const QString &name);

    State validate(QString &input, int &pos) const override;

    Error getError() const { return m_Error; }
    static QString getErrorText(int error);
    QString getLastErrorText() const { return getErrorText(m_Error); }

    // The verdict of a folder-kind validator with these flags below the
    // parent path, without a Space.
    static bool isAcceptable(const QString &name, int checkFlags, const CPath &parentPath);

    // The visible entries of the parent folder (those in the Trash when the
    // parent lies there) that carry the name.
    QList<CDBFile> findDBEntries(const QString &name, bool caseSensitive) const;

protected:
    virtual bool existsInFileSystem(const QString &name, bool caseSensitive) const;
    virtual bool existsInDatabase(const QString &name, bool caseSensitive) const;
    virtual bool isFiltered(const QString &name) const;
    virtual State checkInvalidName(QString &input, int &pos) const;
    virtual State checkTooLong(QString &input, int &pos) const;
    virtual State checkFiltered(QString &input, int &pos) const;
    virtual State checkExistsInFileSystem(QString &input, int &pos) const;
    virtual State checkExistsInDatabase(QString &input, int &pos) const;

    // The parent path joined with the name; empty for a name that is no
    // single component ("", ".", "..", or one holding '/').
    CPath entryPath(const QString &name) const;
    // Past what every member can hold below its Space root: the sync
    // engine would not send the entry (CSpacePathBudget).
    bool isBeyondPathBudget(const CPath &path) const;
    bool checksFileSystem() const { return (m_Flags & (eCheckExistsInFS | eCheckExistsInFSExactCase)) && !m_InTrash; }
    bool checksDatabase() const { return m_Flags & (eCheckExistsInDB | eCheckExistsInDBToo); }
    // The kind of the entry found for the path: the exact name when it
    // exists, else the entry of the folder that matches it ignoring case.
    static bool foundEntryIsDirectory(const CPath &path);
    void setFoundInFileSystem(bool isDirectory) const;
    void setFoundInDatabase(const CDBFile &first) const;

    bool m_IsDirectory;
    bool m_InTrash = false;
    quint32 m_SpaceID = 0;
    CPath m_ParentPath;
    QString m_OriginalName;
    CPath m_SpaceRoot;
    int m_Flags;
    mutable Error m_Error = None;
};
