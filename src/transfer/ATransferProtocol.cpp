/*
 * Opens the local files that a transfer reads from or writes to. Both functions return either an
 * open CFile or null, and delete the object themselves when opening fails. A returned file has no
 * parent object, so the caller must delete it.
 */
#include "transfer/ATransferProtocol.h"

#include "fs/CDir.h"
#include "fs/CFile.h"
#include "threading/logging/CLogStream.h"

CFile *ATransferProtocol::createNewFileForReading(const CPath &from)
{
    ZQ_ASSERT(!from.isEmpty());
    if (from.isEmpty())
        return nullptr;
    if (!QFileInfo::exists(from.toString())) {
        ZQ_CRITICAL << "Src does not exists" << from.toString();
        ZQ_ASSERT(false);
        return nullptr;
    }
    auto *file = new CFile(from);
    if (!file->open(QIODevice::ReadOnly)) {
        ZQ_CRITICAL << "Could not open " << from.toString() << file->errorString();
        delete file;
        ZQ_ASSERT(false);
        return nullptr;
    }
    return file;
}

CFile *ATransferProtocol::createNewFileForWriting(const CPath &to)
{
    ZQ_ASSERT(!to.isEmpty());
    if (to.isEmpty())
        return nullptr;
    const CPath parent = to.getParent();
    // Opening a file does not create folders, so missing ones are made first.
    if (!QFileInfo::exists(parent.toString()) && !CDir().mkpath(parent)) {
        ZQ_CRITICAL << "Could not create" << parent.toString();
        ZQ_ASSERT(false);
        return nullptr;
    }
    auto *file = new CFile(to);
    // Append keeps what the file already holds and writes after it, so a caller that wants a fresh
    // file must remove the old one first.
    if (!file->open(QIODevice::WriteOnly | QIODevice::Append)) {
        ZQ_CRITICAL << "Could not open" << to.toString() << file->errorString();
        delete file;
        ZQ_ASSERT(false);
        return nullptr;
    }
    return file;
}
