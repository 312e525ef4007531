#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

#include "system/platform/CPlatformFileSystem.h"

struct dirent64;
struct statx;

// Lists a folder, and on request every folder below it, with the system's
// directory reading: each folder is opened relative to its parent (never
// through a symbolic link), kinds come from the directory entries, and an
// entry's status costs one statx relative to its folder, its hidden and
// system bits one attribute read, both only when asked for.
//
// Only regular files and folders are given: symbolic links, devices, pipes
// and sockets are left out and never followed. A folder is given before the
// entries below it. Names are the bytes on disk, one opaque component each
// ("\" and newlines are ordinary characters).
//
// A folder that cannot be opened or read to its end is reported as a step of
// its own (FolderFailed), never as an empty folder; the walk then goes on
// beside it. So is a folder whose entries came in several reads of the
// kernel and that changed meanwhile (ESTALE, by its change time): a rename
// between two reads can hide an entry under both its names. A folder read in
// one read is one view of it. A folder that is not the one
// its parent's listing named (renamed away and another put in its place, by
// inode) or whose status() was read when it was given fails with ESTALE; so
// does the start folder when it is not the one expected. An entry whose
// status shows another kind than the listing named, or a folder another
// inode, gives ESTALE from status().
// Nothing is logged here: the errno of a failure is error() and
// CPlatformError::last().
class CPlatformDirWalker
{
public:
    enum Step {
        Entry,        // a file or folder: relativePath(), kind(), status()
        FolderFailed, // the folder at relativePath() ("" for the start folder) could not be listed: error()
        End
    };

    // Folders deeper than this below the start folder are reported as failed
    // (ENAMETOOLONG): every level keeps one descriptor open.
    static constexpr int MaxDepth = 512;

    // A folder's identity on its file system.
    // (No member initializers: it is the default argument below; Identity()
    // is all zero.)
    struct Identity
    {
        quint64 device;
        quint64 inode;
        bool isValid() const { return inode != 0; }
    };

    // With a valid start identity, a start folder that is another one now
    // (renamed away and replaced since it was listed) fails with ESTALE.
    CPlatformDirWalker(const QString &folder, bool recursive, const Identity &start = Identity());
    ~CPlatformDirWalker();
    CPlatformDirWalker(const CPlatformDirWalker &) = delete;
    CPlatformDirWalker &operator=(const CPlatformDirWalker &) = delete;

    Step next();

    // The current entry's path below the start folder, components joined by
    // '/' ("docs/a.txt"), and its last component.
    const QByteArray &relativePath() const { return m_Path; }
    QByteArray name() const { return m_Path.mid(m_NameStart); }
    // The whole path: the start folder made absolute, then relativePath().
    const QByteArray &absolutePath() const { return m_Absolute; }
    bool isFolder() const { return m_Kind == CPlatformFileSystem::KindFolder; }

    // The status of the current entry: one statx (links not followed), and
    // with attributes its hidden and system bits as CPlatformFileSystem
    // keeps them (an entry that may not be read counts as neither). False
    // with the error set; ENOENT when it went away since its folder was read.
    bool status(CPlatformFileSystem::EntryState *state, bool withAttributes = true);

    // errno of the last FolderFailed step.
    int error() const { return m_Error; }

    // Tests: called on the walking thread with a folder's relative path
    // ("" for the start folder) right after the walk opened it, before its
    // first entry is read.
    static void setTestFolderEnteredHook(const std::function<void(const QByteArray &)> &hook);

private:
    // The kernel's directory entries are read this many bytes at a time.
    static constexpr int ReadBufferBytes = 32768;

    struct Level
    {
        int descriptor = -1;
        int pathLength = 0; // length of the folder's relative path
        quint64 device = 0; // the folder's own
        qint64 changed = 0; // its change time when it was opened (ns; 0: not known)
        // Its entries as the kernel gave them, how many bytes of them, how
        // far they are taken, and how many reads gave entries.
        std::unique_ptr<char[]> entries;
        int filled = 0;
        int taken = 0;
        int reads = 0;
    };

    bool openStart();
    void enterLevel(int descriptor, int pathLength, const struct statx &opened);
    // The next entry of the folder; null at its end (error 0) or on failure.
    static const struct dirent64 *readEntry(Level &level, int *error);
    bool descend();
    bool readStatus();
    bool isListedFolder(int descriptor, struct statx *opened) const;
    static qint64 changeTimeOf(int descriptor, const struct statx &opened);
    // 0, or the error that ends the listing of a folder changed since it was opened.
    int changedSinceOpened(const Level &level) const;
    bool matchesListing(quint64 device, quint64 inode, bool mountRoot) const;
    void leaveLevel();
    void setCurrent(const Level &level, const char *name, size_t length);
    void setAbsolute();
    int userBits();

    QByteArray m_Start;    // absolute, as given to the system
    QByteArray m_Path;     // relative path of the current entry
    QByteArray m_Absolute; // m_Start + '/' + m_Path
    int m_NameStart = 0;
    bool m_Recursive = false;
    bool m_Started = false;
    bool m_DescendPending = false;
    CPlatformFileSystem::Kind m_Kind = CPlatformFileSystem::KindOther;
    // What the parent's listing said of the current entry (KindOther: no kind given).
    CPlatformFileSystem::Kind m_ListedKind = CPlatformFileSystem::KindOther;
    quint64 m_ListedInode = 0;
    Identity m_StartIdentity {};
    int m_Error = 0;

    std::vector<Level> m_Levels;

    // The status read for the current entry, if any.
    bool m_HaveStatus = false;
    int m_StatusError = 0;
    CPlatformFileSystem::EntryState m_Status;
    quint64 m_Device = 0;
    // A device that keeps no user attributes: its entries go to the table.
    bool m_HaveUnsupportedDevice = false;
    quint64 m_UnsupportedDevice = 0;
};
