#pragma once

#include "cryptography/CSRWFile.h"
#include "misc/CPath.h"

// A whole file of the key library: the key store's file, and other files
// the registration code writes in one piece. Writing replaces the file
// atomically (temporary file, then rename), readable by the owner only; with
// the companion lock on (the key store), under a file lock ("<file>.lock")
// that keeps writers in other processes apart.
class DumpFile : public CSRWFile
{
public:
    DumpFile() = default;
    explicit DumpFile(const CPath &path) : m_Path(path) {}

    void setPath(const CPath &path) { m_Path = path; }
    CPath getPath() const { return m_Path; }
    void setUseLock(bool useLock) { m_UseLock = useLock; }

    // Code 2 when the file does not exist, -1 when it cannot be read.
    bool readFile(CSVarchar &contents, CSError &error) override;
    // Code -1 when the file cannot be created or written, or another writer
    // keeps its lock for half a second; the old file then stays as it was.
    bool writeFile(const CSVarbin &data, CSError &error) override;

private:
    CPath m_Path;
    bool m_UseLock = false;
};
