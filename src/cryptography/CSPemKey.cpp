#include "cryptography/CSPemKey.h"

#include <climits>
#include <cstring>
#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include "cryptography/CCryptoSecrets.h"
#include "cryptography/CHash.h"

namespace {

constexpr int DigestLength = 32;
constexpr int OaepOverhead = 42;

const char s_PublicBegin[] = "-----BEGIN PUBLIC KEY-----";
const char s_PrivateBegin[] = "-----BEGIN PRIVATE KEY-----";
const char s_EncryptedBegin[] = "-----BEGIN ENCRYPTED PRIVATE KEY-----";

// prefix followed by the text written into the memory stream; frees it.
bool appendBio(CSVarchar &text, const char *prefix, BIO *bio)
{
    char *data = nullptr;
    const long length = BIO_get_mem_data(bio, &data);
    const bool ok = text.assign(prefix) && text.append(data, static_cast<int>(length));
    BIO_free(bio);
    return ok;
}

QByteArray integrityDigest(const char *data, int length)
{
    return CHash::sha256(QByteArray(data, length) + CCryptoSecrets::rsaPayloadDigestText());
}

// Runs one OAEP encryption or decryption of a piece.
bool oaep(EVP_PKEY *key, bool encrypt, const unsigned char *in, int length, CSVarbin &out)
{
    EVP_PKEY_CTX *context = EVP_PKEY_CTX_new(key, nullptr);
    bool ok = context && (encrypt ? EVP_PKEY_encrypt_init(context) : EVP_PKEY_decrypt_init(context)) == 1
        && EVP_PKEY_CTX_set_rsa_padding(context, RSA_PKCS1_OAEP_PADDING) == 1;
    size_t size = 0;
    if (ok) {
        ok = (encrypt ? EVP_PKEY_encrypt(context, nullptr, &size, in, static_cast<size_t>(length))
                      : EVP_PKEY_decrypt(context, nullptr, &size, in, static_cast<size_t>(length)))
            == 1;
    }
    CSVarbin result;
    if (ok)
        ok = result.resize(static_cast<int>(size));
    if (ok) {
        auto *target = reinterpret_cast<unsigned char *>(result.data());
        ok = (encrypt ? EVP_PKEY_encrypt(context, target, &size, in, static_cast<size_t>(length))
                      : EVP_PKEY_decrypt(context, target, &size, in, static_cast<size_t>(length)))
            == 1;
    }
    EVP_PKEY_CTX_free(context);
    if (ok) {
        result.resize(static_cast<int>(size));
        out.takeOver(result);
    }
    return ok;
}

} // namespace

CSPemKey::~CSPemKey()
{
    EVP_PKEY_free(m_Pkey);
}

void CSPemKey::setKey(EVP_PKEY *key)
{
    EVP_PKEY_free(m_Pkey);
    m_Pkey = key;
}

bool CSPemKey::isRsaType(const char *type)
{
    const char *dot = strchr(type, '.');
    const char *slash = strchr(type, '/');
    return dot && slash && dot - type == 1 && type[0] == '1' && strcmp(slash + 1, "RSA/PEM") == 0;
}

bool CSPemKey::setOpenSslError(int fallbackCode, const char *fallbackText)
{
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0) {
        m_Error.set(fallbackCode, "%s", fallbackText);
        return false;
    }
    char text[CSError::TextSize];
    ERR_error_string_n(code, text, sizeof(text));
    m_Error.set(static_cast<int>(code), "%s", text);
    return false;
}

bool CSPemKey::generate(int bits)
{
    EVP_PKEY *key = nullptr;
    EVP_PKEY_CTX *context = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
    const bool ok = context && EVP_PKEY_keygen_init(context) == 1
        && EVP_PKEY_CTX_set_rsa_keygen_bits(context, bits) == 1 && EVP_PKEY_keygen(context, &key) == 1;
    EVP_PKEY_CTX_free(context);
    if (!ok)
        return setOpenSslError(CSError::eRsa, "PEM: Key not initialized");
    setKey(key);
    setTypeText("1.0/RSA/PEM");
    return true;
}

CSVarchar CSPemKey::exportPublicText()
{
    if (!m_Pkey) {
        m_Error.set(CSError::eRsa, "PEM: Key not initialized");
        return CSVarchar();
    }
    BIO *bio = BIO_new(BIO_s_mem());
    CSVarchar text;
    if (!bio || PEM_write_bio_PUBKEY(bio, m_Pkey) != 1) {
        BIO_free(bio);
        m_Error.setOutOfMemory("PEM");
        return CSVarchar();
    }
    if (!appendBio(text, "\r\n", bio))
        m_Error.setOutOfMemory("PEM");
    return text;
}

CSVarchar CSPemKey::exportPrivateText()
{
    if (!m_Pkey) {
        m_Error.set(CSError::eRsa, "PEM: Key not initialized");
        return CSVarchar();
    }
    QByteArray password = CCryptoSecrets::keyStorePassword();
    BIO *bio = BIO_new(BIO_s_mem());
    const bool written = bio
        && PEM_write_bio_PKCS8PrivateKey(bio, m_Pkey, EVP_aes_256_cbc(), password.data(), password.size(), nullptr,
                                         nullptr)
            == 1;
    OPENSSL_cleanse(password.data(), static_cast<size_t>(password.size()));
    if (!written) {
        BIO_free(bio);
        setOpenSslError(CSError::eOutOfMemory, "PEM: Out of memory");
        return CSVarchar();
    }
    CSVarchar text;
    if (!appendBio(text, "pkey-enc=true\r\n\r\n", bio)) {
        text.clear();
        m_Error.setOutOfMemory("PEM");
    }
    return text;
}

bool CSPemKey::importText(const CSVarbin &text, const char *passPhrase)
{
    if (!isRsaType(m_Type.text())) {
        m_Error.set(CSError::eIncompatible, "Incompatible version '%s', upgrade required", m_Type.text());
        return false;
    }
    CSVarchar encrypted;
    const bool plainPrivate = findValue(text, "pkey-enc", encrypted) && strcmp(encrypted.text(), "false") == 0;

    int privateStart = text.indexOf(s_EncryptedBegin);
    if (privateStart < 0)
        privateStart = text.indexOf(s_PrivateBegin);
    const int publicStart = text.indexOf(s_PublicBegin);
    const bool canReadPrivate = privateStart >= 0 && (plainPrivate || (passPhrase && *passPhrase));
    if (!canReadPrivate && publicStart < 0) {
        m_Error.set(CSError::eRsa, "PEM Private/Public key not found");
        return false;
    }

    const int start = canReadPrivate ? privateStart : publicStart;
    BIO *bio = BIO_new_mem_buf(text.data() + start, text.length() - start);
    if (!bio) {
        m_Error.setOutOfMemory("PEM");
        return false;
    }
    EVP_PKEY *key = nullptr;
    if (canReadPrivate) {
        // An empty pass phrase never opens an encrypted block (and no prompt).
        const char *password = plainPrivate ? "" : passPhrase;
        key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, const_cast<char *>(password));
    } else {
        key = PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr);
    }
    BIO_free(bio);
    if (!key || EVP_PKEY_get_base_id(key) != EVP_PKEY_RSA) {
        EVP_PKEY_free(key);
        return setOpenSslError(CSError::eRsa, "PEM Private/Public key not found");
    }
    setKey(key);
    return true;
}

CSVarchar CSPemKey::encrypt(const void *data, int length)
{
    if (!m_Pkey) {
        m_Error.set(CSError::eRsa, "PEM: Key not initialized");
        return CSVarchar();
    }
    CSVarbin stream(data, length);
    const QByteArray digest = integrityDigest(stream.data(), stream.length());
    if (!stream.append(digest.constData(), digest.size())) {
        m_Error.setOutOfMemory("PEM");
        return CSVarchar();
    }
    const int size = EVP_PKEY_get_size(m_Pkey);
    const int pieceLength = size - OaepOverhead;
    // Sized once: growing by each piece would copy the payload every time.
    const qint64 pieces = (qint64(stream.length()) + pieceLength - 1) / pieceLength;
    const qint64 expected = 2 + pieces * (2 + size);
    CSVarchar payload;
    CSError error;
    if (expected > INT_MAX - 1 || !payload.resize(int(expected)) || !payload.writeAt(0, "\r\n", 2, error)) {
        m_Error.setOutOfMemory("PEM");
        return CSVarchar();
    }
    int written = 2;
    for (int position = 0; position < stream.length(); position += pieceLength) {
        CSVarbin cipher;
        if (!oaep(m_Pkey, true, stream.bytes() + position, qMin(pieceLength, stream.length() - position), cipher)) {
            setOpenSslError(CSError::eRsa, "PEM: Key not initialized");
            return CSVarchar();
        }
        const unsigned char prefix[2] = { static_cast<unsigned char>(cipher.length() & 0xFF),
                                          static_cast<unsigned char>((cipher.length() >> 8) & 0xFF) };
        if (!payload.writeAt(written, prefix, 2, error)
            || !payload.writeAt(written + 2, cipher.data(), cipher.length(), error)) {
            m_Error.setOutOfMemory("PEM");
            return CSVarchar();
        }
        written += 2 + cipher.length();
    }
    if (!payload.resize(written)) {
        m_Error.setOutOfMemory("PEM");
        return CSVarchar();
    }
    return payload;
}

bool CSPemKey::decryptPieces(const CSVarbin &payload, CSVarbin &plain, bool &complete)
{
    if (!m_Pkey) {
        m_Error.set(CSError::eFailed, "PEM: Key not initialized");
        return false;
    }
    CSVarbin pieces(payload);
    dropToFirstEmptyLine(pieces);
    return decryptRecords(pieces, plain, complete);
}

bool CSPemKey::decryptRecords(const CSVarbin &pieces, CSVarbin &plain, bool &complete)
{
    // The plain text is shorter than its pieces: sized once, cut at the end.
    CSError error;
    if (!plain.resize(pieces.length())) {
        m_Error.setOutOfMemory("PEM");
        return false;
    }
    int written = 0;
    int position = 0;
    while (pieces.length() - position >= 2) {
        const int size = pieces.bytes()[position] | (pieces.bytes()[position + 1] << 8);
        if (size <= 0 || size > pieces.length() - position - 2)
            break;
        CSVarbin piece;
        if (!oaep(m_Pkey, false, pieces.bytes() + position + 2, size, piece)) {
            setOpenSslError(CSError::eRsa, "PEM: Decryption integrity failure");
            return false;
        }
        if (!plain.writeAt(written, piece.data(), piece.length(), error)) {
            m_Error.setOutOfMemory("PEM");
            return false;
        }
        written += piece.length();
        position += 2 + size;
    }
    complete = position == pieces.length();
    if (written == 0) {
        plain.clear();
        return true;
    }
    if (!plain.resize(written)) {
        m_Error.setOutOfMemory("PEM");
        return false;
    }
    return true;
}

CSVarbin CSPemKey::decryptStretch(const CSVarbin &stretch, qint64 offset, qint64 piecesStart)
{
    if (!m_Pkey) {
        m_Error.set(CSError::eFailed, "PEM: Key not initialized");
        return CSVarbin();
    }
    const qint64 record = 2 + EVP_PKEY_get_size(m_Pkey);
    qint64 first = piecesStart;
    if (offset > piecesStart)
        first += (offset - piecesStart + record - 1) / record * record;
    const qint64 skip = first - offset;
    if (skip < 0 || skip >= stretch.length()) {
        m_Error.set(CSError::eRsa, "PEM: no complete piece");
        return CSVarbin();
    }
    const CSVarbin pieces(stretch.bytes() + skip, int(stretch.length() - skip));
    CSVarbin plain;
    bool complete = false;
    if (!decryptRecords(pieces, plain, complete))
        return CSVarbin();
    if (plain.isEmpty())
        m_Error.set(CSError::eRsa, "PEM: no complete piece");
    return plain;
}

CSVarbin CSPemKey::decryptHead(const CSVarbin &payload)
{
    CSVarbin plain;
    bool complete = false;
    if (!decryptPieces(payload, plain, complete))
        return CSVarbin();
    if (plain.isEmpty())
        m_Error.set(CSError::eRsa, "PEM: no complete piece");
    return plain;
}

CSVarbin CSPemKey::decrypt(const CSVarbin &payload)
{
    CSVarbin plain;
    bool complete = false;
    if (!decryptPieces(payload, plain, complete))
        return CSVarbin();
    if (!complete || plain.length() < DigestLength) {
        m_Error.set(CSError::eRsa, "PEM: Decryption integrity failure");
        return CSVarbin();
    }
    const int dataLength = plain.length() - DigestLength;
    const QByteArray digest = integrityDigest(plain.data(), dataLength);
    if (CRYPTO_memcmp(digest.constData(), plain.data() + dataLength, DigestLength) != 0) {
        m_Error.set(CSError::eRsa, "PEM: Decryption integrity failure");
        return CSVarbin();
    }
    plain.resize(dataLength);
    return plain;
}
