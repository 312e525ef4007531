/*
 * Encrypts and decrypts AES messages streamed through the read and write methods of a CSAES
 * context. A message is a version byte, a zero byte, one encrypted random block R and the payload,
 * which is the plaintext plus four check bytes; nothing is padded, so 100 bytes of plaintext make
 * 122. aesEncode draws the payload from CPayloadSource, aesDecode passes it through COutputWindow,
 * which holds back the check, and both use CAesCipher for the block work. Errors are stored in the
 * context and the codec functions return false. The ToBuffer functions wrap both for data in
 * memory.
 */
#include "cryptography/CSAES.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <memory>

#include "cryptography/CCrc32.h"
#include "cryptography/CSAESBuffer.h"
#include "cryptography/CSecureRandom.h"

namespace {

constexpr int BlockSize = 16;
constexpr int HeaderSize = 2 + BlockSize;
// Blocks are moved through the context in chunks of this size; the memory
// used stays constant whatever the message size.
constexpr int ChunkSize = 16 * 1024;

const char *textForCode(int code)
{
    switch (code) {
    case CSAES::eUnknownVersion:
        return "unknown encryption version";
    case CSAES::eTooShort:
        return "minimum encrypted message length is 18 bytes";
    case CSAES::eShortWrite:
        return "too few bytes written on output";
    case CSAES::eCorrupt:
        return "curruption detected";
    case CSAES::eInvalidKey:
        return "invalid key";
    case CSAES::eNoMemory:
        return "insufficient memory";
    case CSAES::eNoRandom:
        return "random generator failure";
    default:
        return nullptr;
    }
}

void xorInto(unsigned char *target, const unsigned char *source, int length)
{
    for (int i = 0; i < length; ++i)
        target[i] ^= source[i];
}

// Work memory of one codec call: not zero-filled on allocation (the codec
// fills what it uses), wiped up to the highest byte used when released,
// since it holds plaintext.
class CScratch
{
public:
    explicit CScratch(size_t size = 0) { reserve(size); }
    ~CScratch() { release(); }
    CScratch(const CScratch &) = delete;
    CScratch &operator=(const CScratch &) = delete;

    unsigned char *data() { return m_Data.get(); }
    size_t size() const { return m_Size; }
    // Grows (the contents are kept) and notes how far it is used.
    void reserve(size_t size)
    {
        // Only the used part is copied. release() then wipes the old memory and resets m_Used to
        // 0, so a caller that grows the buffer has to call use() again, as COutputWindow::prepare
        // does.
        if (size > m_Size) {
            std::unique_ptr<unsigned char[]> grown(new unsigned char[size]);
            if (m_Used > 0)
                memcpy(grown.get(), m_Data.get(), m_Used);
            release();
            m_Data = std::move(grown);
            m_Size = size;
        }
    }
    void use(size_t size) { m_Used = qMax(m_Used, qMin(size, m_Size)); }

private:
    void release()
    {
        if (m_Data && m_Used > 0)
            OPENSSL_cleanse(m_Data.get(), m_Used);
        m_Data.reset();
        m_Used = 0;
    }

    std::unique_ptr<unsigned char[]> m_Data;
    size_t m_Size = 0;
    size_t m_Used = 0;
};

// AES key schedules of one codec call: single blocks and batches in ECB, and
// one CBC context for the chained batches of version 2.
// Ciphers fetched once per process: an implicit fetch at every context
// initialisation costs more than encrypting a small message.
const EVP_CIPHER *fetchedCipher(int keyLength, bool chained)
{
    // The table keeps the ciphers for the life of the process, so callers must not free them. The
    // first index is 0 for ECB and 1 for CBC, the second is 0, 1 or 2 for keys of 16, 24 or 32
    // bytes.
    static EVP_CIPHER *const ciphers[2][3] = {
        { EVP_CIPHER_fetch(nullptr, "AES-128-ECB", nullptr), EVP_CIPHER_fetch(nullptr, "AES-192-ECB", nullptr),
          EVP_CIPHER_fetch(nullptr, "AES-256-ECB", nullptr) },
        { EVP_CIPHER_fetch(nullptr, "AES-128-CBC", nullptr), EVP_CIPHER_fetch(nullptr, "AES-192-CBC", nullptr),
          EVP_CIPHER_fetch(nullptr, "AES-256-CBC", nullptr) }
    };
    const int index = keyLength == 16 ? 0 : keyLength == 24 ? 1 : keyLength == 32 ? 2 : -1;
    return index < 0 ? nullptr : ciphers[chained ? 1 : 0][index];
}

// AES key schedules of one codec call: single blocks and batches in ECB, and
// one CBC context for the chained batches of version 2.
class CAesCipher
{
public:
    ~CAesCipher()
    {
        EVP_CIPHER_CTX_free(m_Encrypt);
        EVP_CIPHER_CTX_free(m_Decrypt);
        EVP_CIPHER_CTX_free(m_Chain);
        OPENSSL_cleanse(m_Key, sizeof(m_Key));
    }

    // Prepares the ECB schedules asked for; false for a key that is not 16,
    // 24 or 32 bytes long.
    bool init(const unsigned char *key, int keyLength, bool encrypt, bool decrypt)
    {
        // A cipher is found only for 16, 24 or 32 bytes, so past this test the copy fits m_Key.
        // The key is kept because startChain builds its context from it later.
        const EVP_CIPHER *ecb = fetchedCipher(keyLength, false);
        if (!ecb || !key)
            return false;
        m_KeyLength = keyLength;
        memcpy(m_Key, key, static_cast<size_t>(keyLength));
        return (!encrypt || (m_Encrypt = newContext(ecb, nullptr, true)))
            && (!decrypt || (m_Decrypt = newContext(ecb, nullptr, false)));
    }

    // Starts the CBC chain with the given IV, for encryption or decryption.
    bool startChain(const unsigned char *iv, bool encrypt)
    {
        // Needs a successful init for the key and its length. Call it once per object: the pointer
        // is overwritten without freeing an earlier context.
        m_Chain = newContext(fetchedCipher(m_KeyLength, true), iv, encrypt);
        return m_Chain != nullptr;
    }

    // length is a multiple of the block size; in and out may be the same.
    void encrypt(const unsigned char *in, unsigned char *out, int length) { run(m_Encrypt, in, out, length); }
    void decrypt(const unsigned char *in, unsigned char *out, int length) { run(m_Decrypt, in, out, length); }
    void chain(const unsigned char *in, unsigned char *out, int length) { run(m_Chain, in, out, length); }

private:
    EVP_CIPHER_CTX *newContext(const EVP_CIPHER *cipher, const unsigned char *iv, bool encrypt)
    {
        EVP_CIPHER_CTX *context = cipher ? EVP_CIPHER_CTX_new() : nullptr;
        if (context && EVP_CipherInit_ex(context, cipher, nullptr, m_Key, iv, encrypt ? 1 : 0) == 1) {
            // With padding on, decryption would hold back the last block until a final call, which
            // is not made here.
            EVP_CIPHER_CTX_set_padding(context, 0);
            return context;
        }
        EVP_CIPHER_CTX_free(context);
        return nullptr;
    }

    static void run(EVP_CIPHER_CTX *context, const unsigned char *in, unsigned char *out, int length)
    {
        // Happens when encoding payloads of 17 to 31 bytes, where no whole block comes before the
        // stolen pair.
        if (length <= 0)
            return;
        // EVP_Cipher does a single block with less overhead; for the CBC context both calls
        // advance the same chaining state, so they can be mixed.
        if (length == BlockSize) {
            EVP_Cipher(context, out, in, BlockSize);
            return;
        }
        int produced = 0;
        EVP_CipherUpdate(context, out, &produced, in, length);
    }

    EVP_CIPHER_CTX *m_Encrypt = nullptr;
    EVP_CIPHER_CTX *m_Decrypt = nullptr;
    EVP_CIPHER_CTX *m_Chain = nullptr;
    int m_KeyLength = 0;
    unsigned char m_Key[32] = {};
};


// Delivers the payload of a message being encoded: the plaintext read through
// the context, then the four check bytes right after its last byte.
class CPayloadSource
{
public:
    CPayloadSource(CSAES &context, int version, const unsigned char *random)
        : m_Context(context), m_Version(version)
    {
        // Version 1 uses the first four bytes of R as its check; version 2 replaces them with the
        // CRC when the input ends.
        memcpy(m_Check, random, 4);
    }

    // Fills up to want bytes; fewer only when the payload has ended. -1 on a
    // read error (stored in the context).
    int take(unsigned char *buffer, int want)
    {
        int count = 0;
        if (!m_InputEnded && want > 0) {
            int error = 0;
            const qint64 got = m_Context.read(reinterpret_cast<char *>(buffer), want, error);
            if (got < 0) {
                m_Context.setError(error, "encode");
                return -1;
            }
            count = static_cast<int>(qMin<qint64>(got, want));
            // The CRC covers the plaintext only, so it is updated before any check bytes are added
            // to the buffer.
            if (m_Version == 2 && count > 0)
                m_Crc = crc32Update(m_Crc, buffer, static_cast<size_t>(count));
            // A short read counts as the end of the input, so read() must fill the request while
            // data remains. Decoding differs: readFully goes on until read() returns 0.
            if (count < want) {
                m_InputEnded = true;
                if (m_Version == 2) {
                    // Lowest byte first: the CRC of "123456789", CBF43926, is stored as 26 39 F4
                    // CB.
                    for (int i = 0; i < 4; ++i)
                        m_Check[i] = static_cast<unsigned char>((m_Crc >> (8 * i)) & 0xFF);
                }
            }
        }
        // The check may be split between calls. With 14 bytes of plaintext, take(16) returns these
        // and two check bytes, and the next call returns the other two.
        while (m_InputEnded && count < want && m_CheckPosition < 4)
            buffer[count++] = m_Check[m_CheckPosition++];
        return count;
    }

    bool isExhausted() const { return m_InputEnded && m_CheckPosition == 4; }

private:
    CSAES &m_Context;
    const int m_Version;
    quint32 m_Crc = 0;
    bool m_InputEnded = false;
    unsigned char m_Check[4];
    int m_CheckPosition = 0;
};

bool writeAll(CSAES &context, const unsigned char *data, int length, const char *operation)
{
    if (length <= 0)
        return true;
    int error = 0;
    const qint64 written = context.write(reinterpret_cast<const char *>(data), length, error);
    if (written < 0) {
        context.setError(error, operation);
        return false;
    }
    // write() is called once and gets no second try, so it must accept everything.
    if (written < length) {
        context.setError(CSAES::eShortWrite, operation);
        return false;
    }
    return true;
}

// Reads until want bytes arrived or the input ended; -1 on a read error.
int readFully(CSAES &context, unsigned char *buffer, int want)
{
    int count = 0;
    while (count < want) {
        int error = 0;
        const qint64 got = context.read(reinterpret_cast<char *>(buffer + count), want - count, error);
        if (got < 0) {
            context.setError(error, "decode");
            return -1;
        }
        // Only 0 ends the input; a short read just causes another one.
        if (got == 0)
            break;
        count += static_cast<int>(qMin<qint64>(got, want - count));
    }
    return count;
}

// Holds back the last four decoded bytes (the check) and writes the rest.
class COutputWindow
{
public:
    COutputWindow(CSAES &context, int version) : m_Context(context), m_Version(version) {}

    // The buffer to decode into: room for the held-back bytes in front.
    unsigned char *prepare(int length)
    {
        // The held-back bytes go in front so that commit() sees one unbroken run of decoded bytes.
        m_Buffer.reserve(static_cast<size_t>(length) + 4);
        m_Buffer.use(static_cast<size_t>(length) + 4);
        memcpy(m_Buffer.data(), m_Held, static_cast<size_t>(m_HeldLength));
        return m_Buffer.data() + m_HeldLength;
    }

    // Takes length decoded bytes placed by prepare().
    bool commit(int length)
    {
        // Until the input ends, the last four bytes may be plaintext or check, so they wait. A
        // first commit of 16384 bytes writes 16380; a following one of 20 makes 24 with the held
        // four, writes 20 and keeps 4.
        const int total = m_HeldLength + length;
        const int out = total - 4;
        if (out > 0) {
            if (!writeAll(m_Context, m_Buffer.data(), out, "decode"))
                return false;
            if (m_Version == 2)
                m_Crc = crc32Update(m_Crc, m_Buffer.data(), static_cast<size_t>(out));
        }
        const int keep = qMin(total, 4);
        memmove(m_Held, m_Buffer.data() + total - keep, static_cast<size_t>(keep));
        m_HeldLength = keep;
        return true;
    }

    bool push(const unsigned char *data, int length)
    {
        memcpy(prepare(length), data, static_cast<size_t>(length));
        return commit(length);
    }

    bool matches(const unsigned char *expectedV1) const
    {
        // Fewer than four bytes mean the payload could not even hold its check.
        if (m_HeldLength != 4)
            return false;
        if (m_Version == 1)
            return memcmp(m_Held, expectedV1, 4) == 0;
        for (int i = 0; i < 4; ++i) {
            if (m_Held[i] != static_cast<unsigned char>((m_Crc >> (8 * i)) & 0xFF))
                return false;
        }
        return true;
    }

private:
    CSAES &m_Context;
    const int m_Version;
    CScratch m_Buffer;
    unsigned char m_Held[4] = {};
    int m_HeldLength = 0;
    quint32 m_Crc = 0;
};

} // namespace

CSAES::CSAES()
{
    m_ErrorText[0] = '\0';
}

CSAES::~CSAES() = default;

// The default source is empty: 0 stands for the end of the input, a negative result for an error
// whose code goes to errorOut.
qint64 CSAES::read(char *buffer, qint64 maxLength, int &errorOut)
{
    Q_UNUSED(buffer)
    Q_UNUSED(maxLength)
    Q_UNUSED(errorOut)
    return 0;
}

// The default sink takes nothing, so writeAll turns output sent to it into eShortWrite.
qint64 CSAES::write(const char *buffer, qint64 length, int &errorOut)
{
    Q_UNUSED(buffer)
    Q_UNUSED(length)
    Q_UNUSED(errorOut)
    return 0;
}

void CSAES::setError(int code, const char *operation)
{
    m_ResultCode = code;
    const char *text = textForCode(code);
    // Codes reported by read() or write() have no text of their own here and are explained as
    // errno values.
    if (!text)
        text = strerror(code);
    snprintf(m_ErrorText, sizeof(m_ErrorText), "AES %s error- %s", operation, text);
}

void CSAES::clearError()
{
    m_ResultCode = 0;
    m_ErrorText[0] = '\0';
}

namespace {

// The checks both directions start with: version, key, key schedules.
bool prepare(CSAES &context, CAesCipher &cipher, int version, const unsigned char *key, int keyLength, bool encrypt)
{
    const char *op = encrypt ? "encode" : "decode";
    if (version != 1 && version != 2) {
        context.setError(CSAES::eUnknownVersion, op);
        return false;
    }
    // Tested before init so that a bad key length or a null key is told apart from a context that
    // could not be set up, reported below as eNoMemory.
    if (!fetchedCipher(keyLength, false) || !key) {
        context.setError(CSAES::eInvalidKey, op);
        return false;
    }
    // Decryption is prepared in both directions, because aesEncode decrypts R once to check it.
    if (!cipher.init(key, keyLength, encrypt, true)) {
        context.setError(CSAES::eNoMemory, op);
        return false;
    }
    return true;
}

} // namespace

bool aesEncode(CSAES &context, const unsigned char *key, int keyLength, int version)
{
    static const char *const op = "encode";
    context.clearError();
    CAesCipher cipher;
    if (!prepare(context, cipher, version, key, keyLength, true))
        return false;

    unsigned char random[BlockSize];
    if (!secureRandomBytes(random, BlockSize)) {
        context.setError(CSAES::eNoRandom, op);
        return false;
    }

    CPayloadSource source(context, version, random);
    // Pending payload: the block being encoded and what has been read after it.
    CScratch pending(static_cast<size_t>(ChunkSize) + 2 * BlockSize);
    CScratch out(pending.size());
    int length = source.take(pending.data(), BlockSize);
    if (length < 0)
        return false;
    pending.use(BlockSize);

    unsigned char header[HeaderSize + BlockSize] = { static_cast<unsigned char>(version), 0 };
    // Covers plaintexts of up to 11 bytes: with the check they are shorter than one block.
    if (length < BlockSize) {
        // Short form: R and the payload overlap in one 16 + n byte buffer.
        unsigned char *block = header + 2;
        const int n = length;
        memcpy(block, random, BlockSize);
        memcpy(block + BlockSize, pending.data(), static_cast<size_t>(n));
        // The first encryption covers the last 16 - n bytes of R and the payload, the second
        // covers bytes 0 to 15 and overlaps it. With n = 9 these are bytes 9 to 24, then 0 to 15.
        // Version 2 masks the payload with R before the first encryption, version 1 after it.
        if (version == 2) {
            xorInto(block + BlockSize, block, n);
            cipher.encrypt(block + n, block + n, BlockSize);
        } else {
            cipher.encrypt(block + n, block + n, BlockSize);
            xorInto(block + BlockSize, block, n);
        }
        cipher.encrypt(block, block, BlockSize);
        const bool ok = writeAll(context, header, HeaderSize + n, op);
        OPENSSL_cleanse(random, sizeof(random));
        OPENSSL_cleanse(header, sizeof(header));
        return ok;
    }

    // Long form: the encrypted R, checked against a decryption of itself.
    cipher.encrypt(random, header + 2, BlockSize);
    unsigned char check[BlockSize];
    cipher.decrypt(header + 2, check, BlockSize);
    if (memcmp(check, random, BlockSize) != 0) {
        context.setError(CSAES::eCorrupt, op);
        return false;
    }
    if (!writeAll(context, header, HeaderSize, op))
        return false;

    unsigned char chain[BlockSize];
    memcpy(chain, random, BlockSize);
    if (version == 2 && !cipher.startChain(random, true)) {
        context.setError(CSAES::eInvalidKey, op);
        return false;
    }
    OPENSSL_cleanse(random, sizeof(random));

    // Encodes count whole blocks of pending into out; a block is final only
    // once the block after it is known to be whole or absent.
    auto encodeBlocks = [&](const unsigned char *in, unsigned char *target, int count) {
        const int bytes = count * BlockSize;
        if (version == 2) {
            cipher.chain(in, target, bytes);
            return;
        }
        // in and target must be different buffers, because the plaintext is read again for the
        // chain after the output was written. Each output block is the encrypted P xor chain; then
        // chain takes in P.
        cipher.encrypt(in, target, bytes);
        for (int i = 0; i < count; ++i) {
            xorInto(target + i * BlockSize, chain, BlockSize);
            xorInto(chain, in + i * BlockSize, BlockSize);
        }
    };

    const int capacity = ChunkSize + BlockSize;
    for (;;) {
        while (!source.isExhausted() && length < capacity) {
            const int got = source.take(pending.data() + length, capacity - length);
            if (got < 0)
                return false;
            length += got;
        }
        pending.use(static_cast<size_t>(length));
        out.use(static_cast<size_t>(length) + BlockSize);
        if (!source.isExhausted()) {
            // With 16400 bytes pending, 1024 blocks go out and 16 bytes move to the front. That
            // block must wait, because stealing changes how the last whole block is written if a
            // tail follows.
            const int count = length / BlockSize - 1;
            encodeBlocks(pending.data(), out.data(), count);
            if (!writeAll(context, out.data(), count * BlockSize, op))
                return false;
            const int used = count * BlockSize;
            memmove(pending.data(), pending.data() + used, static_cast<size_t>(length - used));
            length -= used;
            continue;
        }

        // length is at least 16 here. A payload of 40 bytes gives whole = 2 and tail = 8: one
        // ordinary block, then a stolen pair of 16 and 8 bytes, 40 in all.
        const int tail = length % BlockSize;
        const int whole = length / BlockSize;
        if (tail == 0) {
            encodeBlocks(pending.data(), out.data(), whole);
            return writeAll(context, out.data(), whole * BlockSize, op);
        }

        // Ciphertext stealing over the last whole block P and the tail N.
        encodeBlocks(pending.data(), out.data(), whole - 1);
        int produced = (whole - 1) * BlockSize;
        const unsigned char *p = pending.data() + produced;
        const unsigned char *n = p + BlockSize;
        unsigned char c[BlockSize];
        unsigned char t[BlockSize];
        if (version == 2) {
            // c is the ordinary ciphertext of P. Its first tail bytes are sent as they are at the
            // end, while t carries the rest of c and N xor those first bytes, so t encrypted as
            // one block lets the decoder recover both.
            cipher.chain(p, c, BlockSize);
            memcpy(t, c, BlockSize);
            for (int i = 0; i < tail; ++i)
                t[i] = n[i] ^ c[i];
        } else {
            unsigned char y[BlockSize];
            // y is the encrypted P before the chain is applied. N is masked with P and chain here
            // instead of c; chain is not advanced past P, so the decoder can remove the mask with
            // its own chain and the recovered P.
            cipher.encrypt(p, y, BlockSize);
            memcpy(c, y, BlockSize);
            xorInto(c, chain, BlockSize);
            memcpy(t, y, BlockSize);
            for (int i = 0; i < tail; ++i)
                t[i] = n[i] ^ p[i] ^ chain[i];
        }
        cipher.encrypt(t, out.data() + produced, BlockSize);
        produced += BlockSize;
        memcpy(out.data() + produced, c, static_cast<size_t>(tail));
        produced += tail;
        return writeAll(context, out.data(), produced, op);
    }
}

bool aesDecode(CSAES &context, const unsigned char *key, int keyLength)
{
    static const char *const op = "decode";
    context.clearError();

    unsigned char header[HeaderSize];
    const int headerLength = readFully(context, header, HeaderSize);
    if (headerLength < 0)
        return false;
    if (headerLength < HeaderSize) {
        context.setError(CSAES::eTooShort, op);
        return false;
    }
    // The version comes from the message itself; the second header byte is not examined.
    const int version = header[0];
    CAesCipher cipher;
    if (!prepare(context, cipher, version, key, keyLength, false))
        return false;

    // R in the long form; in the short form its first four bytes as well.
    unsigned char first[BlockSize];
    cipher.decrypt(header + 2, first, BlockSize);
    unsigned char expected[4];
    memcpy(expected, first, 4);

    COutputWindow window(context, version);
    const int capacity = ChunkSize + BlockSize;
    CScratch pending(static_cast<size_t>(capacity));
    int length = readFully(context, pending.data(), capacity);
    if (length < 0)
        return false;
    // readFully stops short only at the end of the input, so a full buffer leaves the question
    // open.
    bool inputEnded = length < capacity;

    if (length < BlockSize) {
        const int n = length;
        unsigned char block[2 * BlockSize];
        // For n payload bytes, the first n bytes of this decryption are R and the other 16 - n are
        // still encrypted; decrypting the 16 bytes at n finishes the job, with the encoder's steps
        // undone in reverse order.
        memcpy(block, first, BlockSize);
        memcpy(block + BlockSize, pending.data(), static_cast<size_t>(n));
        if (version == 2) {
            cipher.decrypt(block + n, block + n, BlockSize);
            xorInto(block + BlockSize, block, n);
        } else {
            xorInto(block + BlockSize, block, n);
            cipher.decrypt(block + n, block + n, BlockSize);
        }
        if (!window.push(block + BlockSize, n))
            return false;
        // Messages of 18 to 21 bytes leave n at 0 to 3, which matches() refuses, so expected
        // counts only when n is at least 4 and its bytes really are R.
        if (!window.matches(expected)) {
            context.setError(CSAES::eCorrupt, op);
            return false;
        }
        return true;
    }

    // Version 2 chains on the previous ciphertext block, version 1 on the
    // running exclusive-or of R and the plaintext blocks.
    unsigned char chain[BlockSize];
    memcpy(chain, first, BlockSize);
    if (version == 2 && !cipher.startChain(first, false)) {
        context.setError(CSAES::eInvalidKey, op);
        return false;
    }
    OPENSSL_cleanse(first, sizeof(first));

    auto decodeBlocks = [&](const unsigned char *in, unsigned char *target, int count) {
        // With count 0 the copy of the last ciphertext block would reach in front of in; chain
        // then has to stay as it was.
        if (count <= 0)
            return;
        if (version == 2) {
            cipher.chain(in, target, count * BlockSize);
            // The stolen block is decrypted outside the CBC context and needs the preceding
            // ciphertext block, kept here.
            memcpy(chain, in + (count - 1) * BlockSize, BlockSize);
            return;
        }
        for (int i = 0; i < count; ++i) {
            unsigned char *p = target + i * BlockSize;
            memcpy(p, in + i * BlockSize, BlockSize);
            // Removes the chain before decrypting, the reverse of the encoder, then takes the
            // recovered plaintext into the chain.
            xorInto(p, chain, BlockSize);
            cipher.decrypt(p, p, BlockSize);
            xorInto(chain, p, BlockSize);
        }
    };

    for (;;) {
        if (!inputEnded) {
            while (length < capacity) {
                const int got = readFully(context, pending.data() + length, capacity - length);
                if (got < 0)
                    return false;
                length += got;
                if (got == 0 || length < capacity) {
                    inputEnded = true;
                    break;
                }
            }
        }
        if (!inputEnded) {
            // One whole block is held back, as in aesEncode: it could turn out to be the first
            // block of a stolen pair.
            const int count = length / BlockSize - 1;
            decodeBlocks(pending.data(), window.prepare(count * BlockSize), count);
            if (!window.commit(count * BlockSize))
                return false;
            const int used = count * BlockSize;
            memmove(pending.data(), pending.data() + used, static_cast<size_t>(length - used));
            length -= used;
            continue;
        }

        const int tail = length % BlockSize;
        const int whole = length / BlockSize;
        if (tail == 0) {
            decodeBlocks(pending.data(), window.prepare(length), whole);
            if (!window.commit(length))
                return false;
            break;
        }

        const int before = (whole - 1) * BlockSize;
        unsigned char *target = window.prepare(before + BlockSize + tail);
        decodeBlocks(pending.data(), target, whole - 1);
        const unsigned char *k = pending.data() + before;
        const unsigned char *z = k + BlockSize;
        unsigned char *p = target + before;
        unsigned char *n = p + BlockSize;
        unsigned char t[BlockSize];
        cipher.decrypt(k, t, BlockSize);
        unsigned char c[BlockSize];
        if (version == 2) {
            // t holds the end of c and z its beginning; joined they give c, and decrypting it and
            // removing the previous ciphertext block gives P. N comes from t and z.
            memcpy(c, t, BlockSize);
            memcpy(c, z, static_cast<size_t>(tail));
            cipher.decrypt(c, p, BlockSize);
            xorInto(p, chain, BlockSize);
            for (int i = 0; i < tail; ++i)
                n[i] = t[i] ^ z[i];
        } else {
            memcpy(c, t, BlockSize);
            // z had the chain applied, so removing it gives back the start of y; its end is in t.
            // N needs P, hence P is decrypted first.
            for (int i = 0; i < tail; ++i)
                c[i] = z[i] ^ chain[i];
            cipher.decrypt(c, p, BlockSize);
            for (int i = 0; i < tail; ++i)
                n[i] = t[i] ^ p[i] ^ chain[i];
        }
        if (!window.commit(before + BlockSize + tail))
            return false;
        break;
    }

    // By now the plaintext has already gone to write(), without the four held bytes, so a caller
    // must discard the output when this fails.
    if (!window.matches(expected)) {
        context.setError(CSAES::eCorrupt, op);
        return false;
    }
    return true;
}

namespace {

void copyError(const CSAES &from, CSAES *to, const char *operation)
{
    if (!to)
        return;
    // Success clears an error left in the caller's context by an earlier call.
    if (from.getResultCode() == 0)
        to->clearError();
    else
        to->setError(from.getResultCode(), operation);
}

} // namespace

int aesEncodeToBuffer(const unsigned char *input, int inputLength, int version, const unsigned char *key,
                      int keyLength, unsigned char **output, CSAES *errorContext)
{
    *output = nullptr;
    CSAESBuffer context;
    const bool known = version == 1 || version == 2;
    // The message is 18 header and 4 check bytes longer than the input, 122 for 100. An unknown
    // version gets no room, as aesEncode fails before writing.
    const int capacity = known ? qMax(inputLength, 0) + CSAES::MessageOverhead : 0;
    // The extra byte holds the terminating zero, which is not counted in the result. On success
    // the caller gets the buffer and releases it with free().
    auto *buffer = static_cast<unsigned char *>(malloc(static_cast<size_t>(capacity) + 1));
    if (!buffer) {
        context.setError(CSAES::eNoMemory, "encode");
        copyError(context, errorContext, "encode");
        return -1;
    }
    context.setInput(input, inputLength);
    context.setOutput(buffer, capacity);
    if (!aesEncode(context, key, keyLength, version)) {
        free(buffer);
        copyError(context, errorContext, "encode");
        return -1;
    }
    const int length = static_cast<int>(context.getOutputLength());
    buffer[length] = 0;
    *output = buffer;
    copyError(context, errorContext, "encode");
    return length;
}

int aesDecodeToBuffer(const unsigned char *input, int inputLength, const unsigned char *key, int keyLength,
                      unsigned char **output, CSAES *errorContext)
{
    *output = nullptr;
    CSAESBuffer context;
    // Room is derived from the message length; a version other than 1 or 2 gets none, since
    // aesDecode refuses it before producing output.
    const bool known = input && inputLength > 0 && (input[0] == 1 || input[0] == 2);
    const int capacity = known ? qMax(inputLength - CSAES::MessageOverhead, 0) : 0;
    auto *buffer = static_cast<unsigned char *>(malloc(static_cast<size_t>(capacity) + 1));
    if (!buffer) {
        context.setError(CSAES::eNoMemory, "decode");
        copyError(context, errorContext, "decode");
        return -1;
    }
    context.setInput(input, inputLength);
    context.setOutput(buffer, capacity);
    if (!aesDecode(context, key, keyLength)) {
        // May hold plaintext written before the check failed.
        OPENSSL_cleanse(buffer, static_cast<size_t>(capacity));
        free(buffer);
        copyError(context, errorContext, "decode");
        return -1;
    }
    const int length = static_cast<int>(context.getOutputLength());
    buffer[length] = 0;
    *output = buffer;
    copyError(context, errorContext, "decode");
    return length;
}
