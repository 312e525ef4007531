#pragma once

#include <QFile>

#include "fs/CFSInfo.h"
#include "fs/CFSLock.h"
#include "misc/CPath.h"

// The file object: a QFile addressed by a CPath that can also be locked
// against other processes and have its attributes and time stamps changed.
// Its copy, rename and remove (member and static) are the only way the
// program copies, renames and deletes single files; none of them ever
// replaces an existing target, and every failure is logged with the system's
// error text.
class CFile : public QFile, public CFSLock, public CFSInfo
{
public:
    CFile();
    explicit CFile(const CPath &path);
    ~CFile() override;

    void setFileName(const CPath &path);

    // Closes the file and releases this object's lock first. copy creates the
    // missing target folder when asked, rename always; remove clears a
    // read-only attribute first.
    bool copy(const CPath &newName, bool createPath = false);
    bool rename(const CPath &newName);
    bool remove();

    // The same on paths, creating no folders and leaving attributes alone (a
    // read-only file is not removed).
    static bool copy(const CPath &from, const CPath &to);
    static bool rename(const CPath &from, const CPath &to);
    static bool remove(const CPath &path);

    // Opens the file for reading only when it is a regular file, without
    // waiting on a FIFO or following a link (CPlatformFile); false, with the
    // system's text in errorString(), otherwise.
    bool openRegularFile(QIODevice::OpenMode extraMode = QIODevice::NotOpen);

    bool exists() const;
    static bool exists(const CPath &path);
    // A file (not a folder) of exactly that letter case exists.
    static bool existsCaseSensitive(const CPath &path);
    bool existsCaseSensitive() const;

    // True when the folder exists or could be created with its parents.
    static bool ensureDirectory(const CPath &folder);

    // Whether the sync engine supports the permission set for a file or folder.
    static bool isValidPermissions(QFile::Permissions permissions, bool isDirectory);

private:
    void updatePaths();
};
