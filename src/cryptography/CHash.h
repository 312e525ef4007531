#pragma once

#include <QByteArray>
#include <QString>

#include "misc/CPath.h"

typedef struct evp_md_ctx_st EVP_MD_CTX;

// MD5 and SHA-256 digests and fresh random keys. All operations are static
// and keep no shared state.
class CHash
{
public:
    // 16 raw digest bytes.
    static QByteArray md5(const QByteArray &data);
    // MD5 of the text's UTF-8 bytes.
    static QByteArray md5(const QString &text);
    // 32 raw digest bytes.
    static QByteArray sha256(const QByteArray &data);
    // SHA-256 of the text's UTF-8 bytes.
    static QByteArray sha256(const QString &text);

    // Finish a digest context the caller has initialised and fed; the context
    // stays the caller's.
    static QByteArray md5Final(EVP_MD_CTX *context);
    static QByteArray sha256Final(EVP_MD_CTX *context);

    // 32 bytes from the secure random generator; empty when it fails.
    static QByteArray generateRandomKey();

    // MD5 of a file's content, read in blocks of at most 2 MiB. False (md5
    // untouched) when the file is missing, cannot be read, shrinks while it is
    // read, or the calling thread is told to stop.
    static bool hashFile(const CPath &path, QByteArray &md5);

    static constexpr qint64 HashFileBlockSize = 2 * 1024 * 1024;
};
