#pragma once

#include <QDateTime>
#include <QString>

// File services that plain Qt does not give, on Linux:
// - attributes: read-only is the owner's write bit; hidden and system live in
//   the user extended attribute "user.korvalink.attributes", or in a per-process
//   table where the file system keeps no user attributes;
// - time stamps: modification and access times (a creation time cannot be set);
// - copy, rename and remove that never replace an existing target and that
//   refuse to delete a read-only file;
// - the exact-case existence test.
//
// Paths are texts with '/' separators. Every failed call returns false (or its
// failure value) and leaves errno in CPlatformError::last(); nothing is logged
// here, the callers log with their own context.
class CPlatformFileSystem
{
public:
    // The same bit values as CFSInfo::Attribute.
    enum Attribute { AttributeHidden = 1, AttributeReadOnly = 2, AttributeSystem = 4 };

    static const char *const UserAttributeName;

    static bool attributes(const QString &path, int *attributes);
    // The same for an entry whose mode was read already (entryTimes): only
    // the hidden and system bits are read.
    static bool attributes(const QString &path, quint32 mode, int *attributes);
    // The permissions Qt's file information gives (QFile::Permissions): the
    // owner, group and other bits of the mode read already, and whether
    // this process may read, write and run the entry (asked of the system,
    // which knows its access lists and read-only mounts).
    static quint32 permissions(const QString &path, quint32 mode);
    // Changes only what differs; true when the three attributes now equal the set.
    static bool setAttributes(const QString &path, int attributes);

    // Invalid times are left as they are. A valid creation time cannot be set:
    // the other two are still set, then the call fails with ENOTSUP.
    static bool setTimes(const QString &path, const QDateTime &created, const QDateTime &modified,
                         const QDateTime &accessed);

    // Renames a file or folder; an existing target fails with EEXIST and stays
    // as it is. A file is moved across file systems by copy and removal.
    static bool renameNoReplace(const QString &from, const QString &to);

    // Copies a regular file with its permissions, modification time and
    // attributes; an existing target fails with EEXIST and stays as it is.
    static bool copyFile(const QString &from, const QString &to);

    // Removes a file (not a folder); a read-only file is refused with EACCES.
    static bool removeFile(const QString &path);

    // Whether the path exists with exactly the given letter case: one statx
    // in the common case, for whether a file system ignores case is asked
    // once per mount.
    enum ExactCase {
        ExactCaseMissing,   // certain: nothing of that name
        ExactCaseExists,    // certain: it exists in that very case
        ExactCaseUncertain, // it exists, but the file system ignores case: list the folder
        ExactCaseFailed     // the test failed (error set)
    };
    // With kind given, an existing entry's kind is left there (links not
    // followed).
    enum Kind { KindOther, KindFile, KindFolder, KindLink };
    static ExactCase existsExactCase(const QString &path, Kind *kind = nullptr);

    // One entry as a directory walk needs it: one statx (links not followed)
    // and one attribute read. Times in milliseconds since 1970 (UTC);
    // createdMs is -1 where the file system keeps no birth time. A birth
    // time keeps the fraction of a millisecond the file system gives
    // (birthMilliseconds): entries born within one millisecond still differ.
    struct EntryState {
        Kind kind = KindOther;
        qint64 size = 0;
        qint64 modifiedMs = 0;
        double createdMs = -1; // -1: the file system keeps no birth time
        quint32 mode = 0;
        int attributes = 0;
        // The entry's identity on its file system.
        quint64 device = 0;
        quint64 inode = 0;
        quint32 owner = 0; // user id
    };
    static bool entryState(const QString &path, EntryState *state);
    // What tells whether an open file's content may have changed: its
    // identity, size and the nanoseconds of its modification and status
    // change. Any write, truncation or change of times moves the status
    // change time to the time of the change.
    struct ContentStamp
    {
        quint64 device = 0;
        quint64 inode = 0;
        qint64 size = -1;
        qint64 modifiedNs = 0;
        qint64 changedNs = 0;
        bool operator==(const ContentStamp &other) const
        {
            return device == other.device && inode == other.inode && size == other.size
                && modifiedNs == other.modifiedNs && changedNs == other.changedNs;
        }
        bool operator!=(const ContentStamp &other) const { return !(*this == other); }
    };
    // The kind, size and times of an entry in one statx, as instants
    // (milliseconds since 1970, UTC): nothing is converted to local time.
    // followLink reads what a link leads to, as Qt's file information does.
    // bornMs is the birth time cut down to milliseconds, as that file
    // information gives it, createdMs the same with its fraction
    // (birthMilliseconds); hasBirth is false where the file system keeps no
    // birth time. The test switch that hides birth times is the caller's.
    // The same read gives the mode, the content stamp and the mount: a
    // caller hands the status along to the steps that need them (the record
    // of the entry, the exact-case test, the comparison with a read ahead)
    // instead of each reading it again.
    struct EntryTimes {
        Kind kind = KindOther;
        qint64 size = 0;
        qint64 modifiedMs = 0;
        bool hasBirth = false;
        qint64 bornMs = 0;
        double createdMs = 0;
        quint32 mode = 0;
        ContentStamp stamp;
        quint64 mountId = 0; // 0 where the kernel gives none
        bool mayBeMountRoot = false;
    };
    static bool entryTimes(const QString &path, bool followLink, EntryTimes *times);
    // The same of an open file.
    static bool openFileTimes(int descriptor, EntryTimes *times);
    // The exact-case test answered from a status of the path read already
    // (entryTimes, links not followed): no second read where the file
    // system is known to heed case.
    static ExactCase existsExactCase(const QString &path, const EntryTimes &status);
    // The content stamp alone, of an open file.
    static bool openFileStamp(int descriptor, ContentStamp *stamp);
    // The same of the entry a path names (a link is not followed).
    static bool entryStamp(const QString &path, ContentStamp *stamp);
    // The wall clock, in nanoseconds since 1970, as coarse as the clock the
    // file system stamps changes with: a change made after this reading
    // never gets an earlier status change time.
    static qint64 changeClockNs();
    // A birth time of seconds and nanoseconds as milliseconds with their
    // fraction (a double keeps it to a fraction of a microsecond today).
    // Whole milliseconds of it are those the time cut down to milliseconds
    // gives.
    static double birthMilliseconds(qint64 seconds, qint64 nanoseconds);
    // Tests only: statuses read through this layer tell no birth time, as on
    // a file system that keeps none (NFS, sshfs, ext4 with small inodes).
    static void setTestHideBirthTimes(bool hide);
    static bool testHidesBirthTimes();

    // Whether names on the file system of the path compare ignoring case;
    // false with *ok false when the file system could not be asked.
    static bool isCaseInsensitive(const QString &path, bool *ok);
    // Tests only (no case-insensitive file system in CI): names inside the
    // folder are taken to ignore case, as on such a file system. The exact
    // test then lists the folder, and callers that look for a name in
    // another letter case list it too. An empty folder ends it.
    static void setTestCaseInsensitiveFolder(const QString &folder);
    // How often isCaseInsensitive asked a file system; for tests.
    static int caseQueryCount();

    // The per-process table used where the file system keeps no user
    // attributes; exposed so tests can see which road was taken.
    static bool hasFallbackAttributes(const QString &path);

    // For directory walks: the hidden and system bits of an entry named
    // relative to an open folder (links not followed). path is the entry's
    // whole path, used where the system cannot read relative to a folder.
    // Unsupported: the file system keeps no user attributes (then
    // fallbackAttributes answers for its entries); Failed: the entry may not
    // be read, bits 0.
    enum UserAttributeRead { UserAttributesRead, UserAttributesUnsupported, UserAttributesFailed };
    static UserAttributeRead userAttributesAt(int folder, const char *name, const QByteArray &path, int *bits);
    static int fallbackAttributes(const QString &path);
};
