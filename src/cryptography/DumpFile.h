#pragma once

#include "cryptography/CSRWFile.h"
#include "misc/CPath.h"

// A whole file of the key library: the key store's file, and other files
// the registration code writes in one piece. Writing replaces the file
// atomically (temporary file, then rename), readable by the owner only.
// Links are never followed: a store path that is a symbolic link is refused
// for reading and writing, and its target stays untouched.
//
// Writers in other processes are kept apart by a lock on a companion file
// ("<file>.lock"): with the lock on (the key store), writeFile takes it
// unless the caller already holds it through lock().
class DumpFile : public CSRWFile
{
public:
    static constexpr int DefaultLockTimeoutMs = 5000;

    DumpFile() = default;
    explicit DumpFile(const CPath &path) : m_Path(path) {}
    ~DumpFile() override;
    DumpFile(const DumpFile &) = delete;
    DumpFile &operator=(const DumpFile &) = delete;

    void setPath(const CPath &path) { m_Path = path; }
    CPath getPath() const { return m_Path; }
    void setUseLock(bool useLock) { m_UseLock = useLock; }
    // How long lock() waits for another writer before it gives up.
    void setLockTimeout(int msecs) { m_LockTimeoutMs = msecs; }

    // Code 2 when the file does not exist, -1 when it cannot be read.
    bool readFile(CSVarchar &contents, CSError &error) override;
    // Code -1 when the file cannot be created or written, or another writer
    // keeps its lock; the old file then stays as it was.
    bool writeFile(const CSVarbin &data, CSError &error) override;

    // The companion lock, held until unlock(): a read, merge and write done
    // inside it cannot interleave with another process's. Waits up to the
    // lock timeout; a writer that keeps it longer fails this with code -1
    // and one log line.
    bool lock(CSError &error);
    void unlock();
    bool isLocked() const { return m_LockHandle >= 0; }

    // Removes the temporary copies that interrupted writes of the file left
    // behind (see CAtomicFile), under the companion lock so that no write in
    // progress loses its file; skipped when another writer holds the lock.
    void removeStaleTemporaries();

private:
    CPath lockPath() const;
    bool tryLock();

    CPath m_Path;
    bool m_UseLock = false;
    int m_LockTimeoutMs = DefaultLockTimeoutMs;
    int m_LockHandle = -1;
};
