/*
 * Computes MD5 and SHA-256 digests with OpenSSL and draws random keys. Data in memory goes through
 * digestOf in one call, text is first turned into UTF-8, and hashFile feeds an MD5 context block
 * by block and closes it with md5Final. An empty array stands for failure in the functions that
 * return one, so callers have to test for it.
 */
#include "cryptography/CHash.h"

#include <QFileInfo>
#include <openssl/evp.h>

#include "cryptography/CSecureRandom.h"
#include "fs/CFile.h"
#include "threading/logging/CLogStream.h"
#include "threading/threads/CBasicThread.h"

namespace {

QByteArray digestOf(const EVP_MD *type, const QByteArray &data)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // The buffer has room for the largest digest; length then tells the real size, 16 for MD5 and
    // 32 for SHA-256.
    if (EVP_Digest(data.constData(), static_cast<size_t>(data.size()), digest, &length, type, nullptr) != 1)
        return QByteArray();
    return QByteArray(reinterpret_cast<const char *>(digest), static_cast<int>(length));
}

QByteArray finish(EVP_MD_CTX *context)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // After this the context takes no more data until it is initialised again. The algorithm comes
    // from that initialisation, so md5Final and sha256Final can share this function.
    if (!context || EVP_DigestFinal_ex(context, digest, &length) != 1)
        return QByteArray();
    return QByteArray(reinterpret_cast<const char *>(digest), static_cast<int>(length));
}

} // namespace

QByteArray CHash::md5(const QByteArray &data)
{
    return digestOf(EVP_md5(), data);
}

QByteArray CHash::md5(const QString &text)
{
    return md5(text.toUtf8());
}

QByteArray CHash::sha256(const QByteArray &data)
{
    return digestOf(EVP_sha256(), data);
}

QByteArray CHash::sha256(const QString &text)
{
    return sha256(text.toUtf8());
}

QByteArray CHash::md5Final(EVP_MD_CTX *context)
{
    return finish(context);
}

QByteArray CHash::sha256Final(EVP_MD_CTX *context)
{
    return finish(context);
}

QByteArray CHash::generateRandomKey()
{
    QByteArray key(32, '\0');
    if (!secureRandomBytes(reinterpret_cast<unsigned char *>(key.data()), key.size())) {
        ZQ_CRITICAL << "secure random generator failed";
        return QByteArray();
    }
    return key;
}

bool CHash::hashFile(const CPath &path, QByteArray &md5)
{
    QFileInfo info(path.toString());
    if (!info.exists()) {
        ZQ_CRITICAL << "File does not exist:" << path;
        return false;
    }
    const qint64 size = info.size();
    if (size == 0) {
        md5 = CHash::md5(QByteArray());
        return true;
    }

    CFile file(path);
    if (!file.openRegularFile()) {
        ZQ_CRITICAL << "failed to open file:" << path << file.errorString();
        return false;
    }

    EVP_MD_CTX *context = EVP_MD_CTX_new();
    if (!context || EVP_DigestInit_ex(context, EVP_md5(), nullptr) != 1) {
        EVP_MD_CTX_free(context);
        ZQ_CRITICAL << "failed to start digest for" << path;
        return false;
    }

    QByteArray block;
    qint64 total = 0;
    bool complete = true;
    bool proceed = CBasicThread::shouldContinue();
    while (proceed && total < size) {
        // The size taken at the start is the limit: bytes appended meanwhile are not hashed. A 5
        // MiB file is read as 2, 2 and 1 MiB.
        block.resize(static_cast<int>(qMin(HashFileBlockSize, size - total)));
        const qint64 count = file.read(block.data(), block.size());
        if (count <= 0) {
            // The file shrank (or failed) under us: stop instead of spinning.
            ZQ_CRITICAL << "failed to read file:" << path << "at" << total << "of" << size << file.errorString();
            complete = false;
            break;
        }
        // A read may return less than asked for, so count, not the block size, is fed.
        EVP_DigestUpdate(context, block.constData(), static_cast<size_t>(count));
        total += count;
        proceed = CBasicThread::shouldContinue();
    }
    file.close();

    // A stop request seen after the last block also gives false.
    const bool ok = complete && proceed;
    if (ok)
        md5 = md5Final(context);
    EVP_MD_CTX_free(context);
    return ok;
}
