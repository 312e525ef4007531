#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QEventLoop>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

#include "core/RegServerStatusCodes.h"
#include "kernel/CKernel.h"
#include "misc/CXMLReader.h"
#include "transfer/CTransferUrl.h"

class CHTTPImpl;
class CXMLReader;

// The transport of every conversation with a registration server: wraps a
// command into the XML request envelope with the authorization block of the
// user and device, encrypts it for the server's public key, posts it, waits
// for the answer in a local event loop on the calling thread, decrypts and
// parses the answer and turns a server exception into a client status code
// (0 for success).
//
// Lives on one thread: the one that made it.
class CRegServerAccess : public QObject, public CKernel, public RegServerStatusCodes
{
    Q_OBJECT

public:
    // The protocol version of every envelope.
    static constexpr int ProtocolVersion = 1000;
    // Posts of one request when the server asks for a resend.
    static constexpr int MaxPosts = 3;
    // Answers are refused while they arrive once they pass the size the
    // reader of outside XML takes.
    static constexpr qint64 MaxAnswerBytes = CXMLReader::MaxSize;
    // Tests lower the answer limit; 0 or less restores MaxAnswerBytes.
    static void setAnswerLimit(qint64 bytes);
    static qint64 answerLimit();
    // The key pair used while the device has no device id.
    static QString temporaryKeyName() { return QStringLiteral("$temporary-key$"); }
    static QString serverKeyName(const QString &regServerName);
    static QString deviceKeyName(quint32 deviceID, const QString &regServerName);

    CRegServerAccess();
    ~CRegServerAccess() override;

    void init(const QString &regServerName, const QString &serverKeyName, const CTransferUrl &url,
              const QByteArray &keyPassword);
    void setUrl(const CTransferUrl &url);
    CTransferUrl getUrl() const { return m_Url; }

    int sendAuthorized(const char *command, const QByteArray &body, QString *reply = nullptr,
                       CXMLReader *reader = nullptr);
    // clearAnswer: the command carries no key of this device (connect,
    // register, sendPasswd, getMediaUpdate), so the server can only answer
    // in clear, and a clear answer is read.
    int sendRequest(const char *command, const QByteArray &body, QString *reply = nullptr, CXMLReader *reader = nullptr,
                    bool clearAnswer = false);
    int sendClearCommand(const QString &page, const char *command, const QByteArray &body, QString *reply = nullptr,
                         CXMLReader *reader = nullptr);
    // encrypted: the data is an armoured envelope, so only an armoured
    // answer (or one over verified https) is accepted.
    int sendClearRequest(const QString &page, const QByteArray &data, QString *reply, CXMLReader *reader,
                         bool encrypted = false);
    bool sendAndReceive(const QString &page, const QByteArray &data, QByteArray &reply, int &error);

    bool encryptForServer(int &error, const QByteArray &envelope, QByteArray &cipher);
    int installServerKey();
    // After the server asked for every post again: its key may have
    // changed. At most once an hour per server the key is fetched again; a
    // different key replaces the installed one only when the distributor
    // file lists it. eOK when a new key is installed.
    int refreshServerKey();
    static constexpr qint64 KeyRefreshIntervalMSecs = 3600 * 1000;
    static bool hasException(CXMLReader &reader, int &error);
    static int getPublicAsTag(const QString &keyName, QByteArray &block, bool generate);
    int addDevicePublicKeys(quint32 deviceID, QByteArray &block, bool generate);
    QByteArray buildEnvelope(const char *command, const QByteArray &body) const;
    QByteArray buildEnvelope(const char *command, const QByteArray &body, const QDateTime &time) const;

    static QString requestTime(const QDateTime &time = QDateTime::currentDateTime());
    // One command element with its text encoded: unchanged without special
    // characters, else a CDATA section, else entities.
    static QByteArray textElement(const char *name, const QString &value);
    static QByteArray encodeText(const QString &value);
    // The server exception's primary code as a client status code.
    static int statusOfException(int primaryCode);

    // The SHA-256 (hex) of a public key text as the server publishes it,
    // without CR and trimmed: what the setting reg-server-key-fingerprints
    // lists.
    static QString keyFingerprint(const QString &keyText);

    // Answers may carry authentication codes and keys: the log shows the
    // element names and the lengths of their texts.
    static QString answerOutline(const QByteArray &answer);

    // Whether a registration or hosting server may be reached at this URL:
    // https (its certificate is checked), or plain http to a loopback
    // address only, where nobody stands on the way.
    static bool isSecureTransport(const CTransferUrl &url);

    // Whether the last exchange went over https with a verified certificate.
    bool wasVerifiedHttps() const { return m_VerifiedHttps; }

    // Of an answer refused for its size, the first and the last bytes
    // (the rest is read past, never held) are read again for what the
    // message box states before and after the message itself: the message
    // id (> 0) when the answer's status is 0, else 0. Nothing else of such
    // an answer is used.
    qint32 refusedAnswerMessageID() const;
    static constexpr int RefusedAnswerHeadBytes = 16 * 1024;
    static constexpr int RefusedAnswerTailBytes = 16 * 1024;
    // The same when the ends read state no status (the tail was beyond
    // what is read past): the status of a message-box answer is the
    // account's, so it is asked for again with the command, whose body
    // bodyAfter gives for the last message id, after the refused message.
    // That answer is read up to StatusAnswerBytes only; when it is refused
    // too, the id its head states is asked past in turn, at most
    // MaxStatusQuestions times. The refused message's id when a status 0
    // came back, else 0.
    qint32 confirmRefusedMessage(const char *command, const std::function<QByteArray(qint32)> &bodyAfter);
    static constexpr qint64 StatusAnswerBytes = 64 * 1024;
    static constexpr int MaxStatusQuestions = 4;
    // The message id of a plain answer head, read until its "message".
    static qint32 messageIDOfAnswerHead(const QByteArray &plainHead) { return messageIDOfAnswer(plainHead, {}); }
    // The same of the head and the tail, read after the last "</message>";
    // a status or id that both state differently gives 0.
    static qint32 messageIDOfAnswer(const QByteArray &plainHead, const QByteArray &plainTail);
    // The message id the head states when neither end states a status or
    // anything against it; else 0.
    static qint32 unconfirmedMessageIDOfAnswer(const QByteArray &plainHead, const QByteArray &plainTail);

private slots:
    void onRequestFinished(bool error);

private:
    int processAnswer(QByteArray answer, QString *reply, CXMLReader &reader, bool encrypted);
    // The plain head and tail of the last refused answer; false when they
    // cannot be used.
    bool readRefusedEnds(QByteArray &plainHead, QByteArray &plainTail) const;
    bool isFingerprintListed(const QString &keyText) const;
    // The key page's texts; false (error set) when it cannot be read.
    bool fetchServerKeys(QString &key, QString &key2, int &error);
    int storeServerKeys(const QString &key, const QString &key2);

    QString m_RegServerName;
    QString m_ServerKeyName;
    CTransferUrl m_Url;
    QByteArray m_KeyPassword;
    const int m_Version = ProtocolVersion;
    std::unique_ptr<CHTTPImpl> m_Http;
    QByteArray m_Reply;
    QEventLoop m_Loop;
    bool m_VerifiedHttps = false;
    QByteArray m_RefusedHead;
    QByteArray m_RefusedTail;
    qint64 m_RefusedTailOffset = 0;
    bool m_RefusedOverHttps = false;
    // The answer limit of the requests sent now (0: answerLimit()).
    qint64 m_AnswerLimit = 0;
};
