#pragma once

#include <QByteArray>
#include <QString>

// What tells an entry from a later one that the file system gives the same
// inode number: a removed folder's inode goes to the next new folder at
// once on ext4, so a device and an inode alone do not name one folder over
// time. The file system's handle of the entry (name_to_handle_at; ext4,
// tmpfs, btrfs and xfs put the inode's generation in it) does, and so does
// the inode's generation (FS_IOC_GETVERSION) where the file system gives no
// handle. Neither changes when the entry is renamed.
class CPlatformEntryIdentity
{
public:
    // The handle ("h" and its type and bytes) or the generation ("g" and its
    // number) of the entry at path, read through one descriptor whose device
    // and inode must be the ones given (the entry was not swapped since they
    // were read). Empty, with the errno in CPlatformError, when the file
    // system gives neither, the entry is another one now, or it is gone.
    // Links are not followed.
    static QByteArray generationOf(const QString &path, quint64 device, quint64 inode);

    // Tests stand for a file system that gives neither.
    static void setTestNoGenerations(bool none);
};
