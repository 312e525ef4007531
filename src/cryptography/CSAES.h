#pragma once

#include <QtGlobal>

// The program's AES message codec.
//
// A message is the version byte (1 or 2), a reserved zero byte, the random
// block R encrypted with the key, and the payload (plaintext followed by four
// check bytes) encrypted with chaining and ciphertext stealing: always exactly
// 22 bytes longer than the plaintext, no padding. Version 1 checks with the
// first four bytes of R, version 2 with the CRC-32 of the plaintext.
//
// CSAES is the codec context: the codec pulls its input through read() and
// pushes its output through write(), so memory buffers, files and devices
// share the code; the result code and error text of the last failure stay in
// the context.
class CSAES
{
public:
    enum EResult {
        eOk = 0,
        eUnknownVersion = -1,
        eTooShort = -2,
        eShortWrite = -3,
        eCorrupt = -4,
        eInvalidKey = -5,
        eNoMemory = -6,
        eNoRandom = -7
    };

    static constexpr int MessageOverhead = 22;
    static constexpr int ErrorTextSize = 128;

    CSAES();
    virtual ~CSAES();

    // Delivers up to maxLength bytes (fewer only at the end of the input), or
    // -1 with an error code stored in errorOut.
    virtual qint64 read(char *buffer, qint64 maxLength, int &errorOut);
    // Accepts up to length bytes and returns the count, or -1 with an error
    // code stored in errorOut.
    virtual qint64 write(const char *buffer, qint64 length, int &errorOut);

    int getResultCode() const { return m_ResultCode; }
    const char *getErrorText() const { return m_ErrorText; }

    // Sets the code and formats the text "AES <operation> error- ...".
    void setError(int code, const char *operation);
    void clearError();

private:
    int m_ResultCode = 0;
    char m_ErrorText[ErrorTextSize];
};

// Reads the whole plaintext through the context and writes the message.
bool aesEncode(CSAES &context, const unsigned char *key, int keyLength, int version);
// Reads a message (version 1 or 2) and writes the plaintext.
bool aesDecode(CSAES &context, const unsigned char *key, int keyLength);

// Encode or decode between memory blocks. The output is a new block from the
// C heap, zero-terminated, that the caller frees with free(); the result is
// its length or -1. When errorContext is given it receives the result code
// and error text.
int aesEncodeToBuffer(const unsigned char *input, int inputLength, int version, const unsigned char *key,
                      int keyLength, unsigned char **output, CSAES *errorContext = nullptr);
int aesDecodeToBuffer(const unsigned char *input, int inputLength, const unsigned char *key, int keyLength,
                      unsigned char **output, CSAES *errorContext = nullptr);
