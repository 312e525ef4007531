/*
 * Builds XML requests for a registration server, encrypts them with the server's public key, posts
 * them and turns the answer into a status code. An authorized call puts its proof of identity in
 * front of the body, then passes through encryption, posting and answer checking; when the server
 * reports that it cannot read the request, the call posts again and finally looks for a changed
 * server key. Posting blocks in a local event loop that the finished signal of the HTTP object
 * ends. The https mark and the kept ends of a refused answer describe just the latest exchange, so
 * they must be used before the next request, including the key requests made on the way.
 */
#include "RegServerCom/CRegServerAccess.h"

#include <QHash>
#include <QHostAddress>
#include <QMutex>
#include <QRegularExpression>
#include <QXmlStreamReader>
#include <atomic>

#include "RegServerCom/CRegServer.h"
#include "core/CNotificationCenter.h"
#include "core/CNotificationEvent.h"
#include "cryptography/CCryptoSecrets.h"
#include "cryptography/CHash.h"
#include "cryptography/WOLQCache.h"
#include "kernel/CSettings.h"
#include "misc/CClock.h"
#include "misc/CXMLReader.h"
#include "threading/logging/CLogStream.h"
#include "transfer/CHTTPImpl.h"

namespace {

// The first three are exit codes of the waiting loop, set by onRequestFinished; sendAndReceive
// takes any other value to mean that the loop was ended from outside.
constexpr int AnswerExitCode = 42;
constexpr int FailureExitCode = 43;
constexpr int TooLargeExitCode = 44;
constexpr int ServiceUnavailable = 503;
constexpr int ResendException = -12555;

// Shared by all instances and atomic, so it can be set from one thread while another sends. 0
// stands for no limit set.
std::atomic<qint64> g_AnswerLimit { 0 };

const char ServicePage[] = "service.htm";
const char ServerKeyPage[] = "serverkey.htm";

// Runs on answers nobody has vouched for, so the size is checked before any parsing: above 4096
// bytes the answer is not considered at all.
bool isResendAnswer(const QByteArray &answer)
{
    CXMLReader reader;
    if (answer.size() > 4096 || !reader.loadInXMLByString(QString::fromUtf8(answer)))
        return false;
    bool ok = false;
    return reader.getValue(QStringLiteral("primarycode")).trimmed().toInt(&ok) == ResendException && ok;
}

// Tells an absent key from a failing key store: getPublicAsTag may create a key for these codes,
// while other codes end it with an error.
bool isKeyNotFound(int code)
{
    return code == CSError::eKeyNotFound || code == -18123 || code == -18109;
}

QString urlText(const CTransferUrl &url)
{
    // Leaves out user name and password, since the result goes into the log.
    return url.toString(QUrl::RemoveUserInfo);
}

} // namespace

// A negative limit is stored as 0, which brings back the built-in MaxAnswerBytes.
void CRegServerAccess::setAnswerLimit(qint64 bytes)
{
    g_AnswerLimit.store(qMax<qint64>(0, bytes));
}

qint64 CRegServerAccess::answerLimit()
{
    const qint64 limit = g_AnswerLimit.load();
    return limit > 0 ? limit : MaxAnswerBytes;
}

// Plain http is accepted for this machine alone, for instance localhost or 127.0.0.1. Host names
// are not resolved here: any other name gives a null address and is refused, even if it would lead
// to this machine.
bool CRegServerAccess::isSecureTransport(const CTransferUrl &url)
{
    const QString scheme = url.getScheme().toLower();
    if (scheme == QLatin1String("https"))
        return true;
    if (scheme != QLatin1String("http"))
        return false;
    const QString host = url.getHost();
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

// Describes an answer for the log without its contents: the full size and up to 32 element names
// from the first 4096 bytes, repeats included. Closing tags do not match, as a slash cannot start
// a name. A korvalink element around a status element with value 0 is 41 bytes long and gives "41
// bytes, elements: korvalink status".
QString CRegServerAccess::answerOutline(const QByteArray &answer)
{
    QStringList names;
    static const QRegularExpression tag(QStringLiteral("<([A-Za-z_][A-Za-z0-9_.-]*)[\\s>]"));
    auto it = tag.globalMatch(QString::fromUtf8(answer.left(4096)));
    while (it.hasNext() && names.size() < 32)
        names.append(it.next().captured(1));
    return QStringLiteral("%1 bytes, elements: %2").arg(answer.size()).arg(names.join(QLatin1Char(' ')));
}

QString CRegServerAccess::serverKeyName(const QString &regServerName)
{
    // An empty name stays empty instead of becoming the bare prefix, which would look like a
    // usable key name.
    return regServerName.isEmpty() ? QString() : QStringLiteral("regserver::%1").arg(regServerName);
}

QString CRegServerAccess::deviceKeyName(quint32 deviceID, const QString &regServerName)
{
    // Device 17 at server "home" gives "17::home".
    return QStringLiteral("%1::%2").arg(deviceID).arg(regServerName);
}

CRegServerAccess::CRegServerAccess()
    : m_Http(new CHTTPImpl)
{
    // No answer is held whole beyond what the reader of outside XML takes.
    m_Http->setMaxReplySize(MaxAnswerBytes);
    m_Http->setRefusedReplyHeadSize(RefusedAnswerHeadBytes);
    m_Http->setRefusedReplyTailSize(RefusedAnswerTailBytes);
    // The slot is what ends the loop in sendAndReceive; without this connection a request would
    // wait on after its reply had come.
    if (!connect(m_Http.get(), &CHTTPImpl::requestFinished, this, &CRegServerAccess::onRequestFinished))
        zqPrintAssert("connect_result", __FILE__, __LINE__);
}

CRegServerAccess::~CRegServerAccess() = default;

void CRegServerAccess::init(const QString &regServerName, const QString &serverKeyName, const CTransferUrl &url,
                            const QByteArray &keyPassword)
{
    m_RegServerName = regServerName;
    m_ServerKeyName = serverKeyName;
    m_KeyPassword = keyPassword;
    setUrl(url);
}

void CRegServerAccess::setUrl(const CTransferUrl &url)
{
    if (!(url == m_Url))
        m_Url = url;
}

// 22 of the 23 characters are kept: a time of 10:20:30.987 is sent as 10:20:30.98.
QString CRegServerAccess::requestTime(const QDateTime &time)
{
    // Hundredths, cut rather than rounded.
    return time.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")).left(22);
}

// Picks the lightest form that keeps the XML well formed: plain text if there is nothing special
// in it, else a CDATA section, else entities. The last is needed when the value holds the sequence
// that closes a CDATA section, which would end the section early.
QByteArray CRegServerAccess::encodeText(const QString &value)
{
    static const QRegularExpression special(QStringLiteral("[<&>\"']"));
    if (!value.contains(special))
        return value.toUtf8();
    if (!value.contains(QLatin1String("]]>")))
        return "<![CDATA[" + value.toUtf8() + "]]>";
    QString escaped = value;
    // The ampersand has to go first: replaced later, it would also hit the ampersands of the
    // entities that the other lines insert.
    escaped.replace(QLatin1Char('&'), QLatin1String("&amp;"));
    escaped.replace(QLatin1Char('<'), QLatin1String("&lt;"));
    escaped.replace(QLatin1Char('>'), QLatin1String("&gt;"));
    escaped.replace(QLatin1Char('"'), QLatin1String("&quot;"));
    escaped.replace(QLatin1Char('\''), QLatin1String("&#39;"));
    return escaped.toUtf8();
}

// Just the value is encoded. The name is written as it stands and has to be a valid element name.
QByteArray CRegServerAccess::textElement(const char *name, const QString &value)
{
    return QByteArray("<") + name + '>' + encodeText(value) + "</" + name + '>';
}

QByteArray CRegServerAccess::buildEnvelope(const char *command, const QByteArray &body) const
{
    return buildEnvelope(command, body, QDateTime::currentDateTime());
}

// The body is inserted unchanged, so callers must hand over finished XML with its values already
// encoded, as textElement does. A null command leaves the command element out, which is how the
// server key is asked for.
QByteArray CRegServerAccess::buildEnvelope(const char *command, const QByteArray &body, const QDateTime &time) const
{
    QByteArray envelope = "<?xml version='1.0' encoding='UTF-8' ?><korvalink>";
    envelope += "<version>" + QByteArray::number(m_Version) + "</version>";
    if (command)
        envelope += QByteArray("<command>") + command + "</command>";
    envelope += "<requesttime>" + requestTime(time).toLatin1() + "</requesttime>";
    envelope += body;
    envelope += "</korvalink>";
    return envelope;
}

// Appends the public keys stored under keyName to the block, which stays untouched unless eOK is
// returned. The loop runs at most twice: creating a key clears generate, so the second pass either
// exports or gives up with an error. With generate false a missing key is reported as eKeyMissing
// and nothing is created.
int CRegServerAccess::getPublicAsTag(const QString &keyName, QByteArray &block, bool generate)
{
    WOLQCache *store = WOLQCache::instance();
    for (;;) {
        CSVarchar newest;
        CSVarchar version1;
        CSError error;
        if (!store->exportPublicKeys(keyName, newest, version1, error)) {
            if (!isKeyNotFound(error.code())) {
                ZQ_CRITICAL << "ERROR - exportPublicKey()" << error.code() << error.toString();
                return eServerException;
            }
            if (!generate)
                return eKeyMissing;
            if (!store->createKey(keyName, false, 256, error) || !store->createKey(keyName, true, 3072, error)) {
                ZQ_CRITICAL << "ERROR - generateKey()" << error.code() << error.toString();
                return eServerException;
            }
            generate = false;
            continue;
        }
        // The key exists but its export has no second public key: create that one and export
        // again. When generate is false the block simply goes out with the first key alone.
        if (newest.isEmpty() && generate) {
            if (!store->createKey(keyName, true, 3072, error)) {
                ZQ_CRITICAL << "ERROR - generateNewKey()" << error.code() << error.toString();
                return eServerException;
            }
            generate = false;
            continue;
        }
        block += "<publickey>" + version1.toByteArray() + "</publickey>";
        if (!newest.isEmpty())
            block += "<publickey2>" + newest.toByteArray() + "</publickey2>";
        return eOK;
    }
}

// The key name contains the home server, not the server being addressed, so a device offers the
// same keys to each foreign server.
int CRegServerAccess::addDevicePublicKeys(quint32 deviceID, QByteArray &block, bool generate)
{
    return getPublicAsTag(deviceKeyName(deviceID, regServer()->getRegServerName()), block, generate);
}

// Chooses one of three proofs of identity. A device at its home server sends its password hash; at
// a foreign server it sends the home server's name and an authentication code, with its public
// keys until that server is noted as having them; without a device ID the program's own code and a
// temporary key pair serve. If the needed proof is missing, the method returns before anything is
// sent.
int CRegServerAccess::sendAuthorized(const char *command, const QByteArray &body, QString *reply, CXMLReader *reader)
{
    // Without a server nothing below can succeed: no keys are made or
    // asked for.
    if (!m_Url.isValid()) {
        ZQ_CRITICAL << "Failed to makeURL!";
        return eInvalidUrl;
    }
    CRegServer *login = regServer();
    const quint32 deviceID = login->getDeviceID();
    const QString homeName = login->getRegServerName();
    QByteArray block = "<authorization>";
    bool keysAdded = false;
    if (deviceID != 0) {
        // The ID is written as a signed number: 4294967295 goes out as -1.
        block += "<deviceid>" + QByteArray::number(qint32(deviceID)) + "</deviceid>";
        // An empty server name counts as the home server.
        if (m_RegServerName.isEmpty() || m_RegServerName == homeName) {
            const QString hash = login->getMD5PassWd();
            if (hash.isEmpty())
                return ePasswordIncorrect;
            block += textElement("md5password", hash);
        } else {
            const QString code = login->getAuthenticationCode();
            if (code.isEmpty())
                return eNoAuthenticationCode;
            block += textElement("regserver", homeName) + textElement("code", code);
            if (!login->isKeyRegistered(m_RegServerName)) {
                // The device keys are not generated here: if they do not exist, eKeyMissing comes
                // back and the request is not sent.
                const int result = addDevicePublicKeys(deviceID, block, false);
                if (result != eOK)
                    return result;
                keysAdded = true;
            }
        }
    } else {
        block += textElement("regserver", homeName) + textElement("code", CCryptoSecrets::regServerAuthorizationCode());
        const int result = getPublicAsTag(temporaryKeyName(), block, true);
        if (result != eOK)
            return result;
    }
    block += "</authorization>";
    const int result = sendRequest(command, block + body, reply, reader);
    // Noted only after success. After a failed request the server may not have the keys, so the
    // next one carries them again.
    if (keysAdded && result == eOK)
        login->setKeyRegistered(m_RegServerName);
    return result;
}

// Posts up to MaxPosts times, going on only while the answer is eResent, then tries a key refresh
// and one last post. With clearAnswer set, an unencrypted answer to the encrypted request is
// accepted whatever the transport.
int CRegServerAccess::sendRequest(const char *command, const QByteArray &body, QString *reply, CXMLReader *reader,
                                  bool clearAnswer)
{
    if (!m_Url.isValid()) {
        ZQ_CRITICAL << "Failed to makeURL!";
        return eInvalidUrl;
    }
    // Built once, so all posts of this call carry the same request time; just the encryption is
    // done anew for each.
    const QByteArray envelope = buildEnvelope(command, body);
    int result = eOK;
    for (int post = 1; post <= MaxPosts; ++post) {
        QByteArray cipher;
        // On failure encryptForServer has put its own status into result, replacing the eResent of
        // an earlier post.
        if (!encryptForServer(result, envelope, cipher)) {
            ZQ_CRITICAL << "Failed to encryptForServer!";
            return result;
        }
        result = sendClearRequest(QLatin1String(ServicePage), cipher, reply, reader, !clearAnswer);
        if (result != eResent)
            return result;
    }
    // The server could not read any of them: encrypted for a key it no
    // longer has, perhaps.
    const int refreshed = refreshServerKey();
    // Here eResent from the refresh means that there is no new key to try, so the status of the
    // last post stands. Any other failure of the refresh is the more telling one and is returned
    // instead.
    if (refreshed != eOK)
        return refreshed == eResent ? result : refreshed;
    QByteArray cipher;
    if (!encryptForServer(result, envelope, cipher))
        return result;
    return sendClearRequest(QLatin1String(ServicePage), cipher, reply, reader, !clearAnswer);
}

// Neither encrypts the request nor insists on an encrypted answer, so it also works before a
// server key is installed.
int CRegServerAccess::sendClearCommand(const QString &page, const char *command, const QByteArray &body,
                                       QString *reply, CXMLReader *reader)
{
    return sendClearRequest(page, buildEnvelope(command, body), reply, reader, false);
}

// Posts the data as given. The flag encrypted does not encrypt anything: it says that the data
// already is, and that processAnswer must therefore be strict about a clear answer.
int CRegServerAccess::sendClearRequest(const QString &page, const QByteArray &data, QString *reply,
                                       CXMLReader *reader, bool encrypted)
{
    ZQ_ASSERT(page.isEmpty() || page.endsWith(QLatin1String(".htm")));
    QByteArray answer;
    int error = eOK;
    // Every failure of sendAndReceive is logged there with its cause.
    if (!sendAndReceive(page, data, answer, error))
        return error;
    // The answer is parsed even if the caller wants no reader, because exceptions are found in the
    // parsed XML.
    CXMLReader localReader;
    return processAnswer(answer, reply, reader ? *reader : localReader, encrypted);
}

// The order of the checks matters: decryption first, then the test whether a clear answer may be
// used, and only then the full parsing. The answer is taken by value because the decrypted text
// replaces it.
int CRegServerAccess::processAnswer(QByteArray answer, QString *reply, CXMLReader &reader, bool encrypted)
{
    // The text itself decides, not the flag, so an encrypted answer to a clear request is
    // decrypted too.
    if (answer.startsWith("-----BEGIN ")) {
        CSError error;
        const CSVarbin plain = WOLQCache::instance()->decryptMessage(CSVarchar(answer.constData(), answer.size()),
                                                                     m_KeyPassword.constData(), error);
        if (error.isError() || plain.isEmpty()) {
            ZQ_CRITICAL << "ERROR" << error.code() << error.toString();
            return eDecryptFailed;
        }
        answer = plain.toByteArray();
    } else if (encrypted && !m_VerifiedHttps) {
        // A server that cannot read the request cannot encrypt its answer:
        // its request to post again is taken in clear, it changes nothing
        // but the number of posts.
        if (isResendAnswer(answer))
            return eResent;
        // Anyone on the way could have written a clear answer.
        ZQ_CRITICAL << "unencrypted answer to an encrypted request," << answerOutline(answer);
        return eDecryptFailed;
    }
    if (!reader.loadInXMLByString(QString::fromUtf8(answer))) {
        ZQ_CRITICAL << "Could not load XML from reg server," << answer.size() << "bytes";
        return eBadAnswer;
    }
    int exception = eOK;
    // Checked before the korvalink element, so that an exception sent without that element still
    // gives its own status rather than eBadAnswer.
    if (hasException(reader, exception))
        return exception;
    if (!answer.contains("<korvalink>")) {
        ZQ_CRITICAL << "<korvalink>-Block missing. Answer is:" << answerOutline(answer);
        return eBadAnswer;
    }
    ZQ_TRACE << "answer:" << answerOutline(answer);
    // The reply is written on success alone, whereas the reader has already been loaded when an
    // exception or a missing element ends the call.
    if (reply)
        *reply = QString::fromUtf8(answer);
    return eOK;
}

// Looks synchronous to the caller, but other events of this thread are handled while the loop
// waits, so a timer or slot can call in here again. On false, error holds the reason and reply is
// unchanged.
bool CRegServerAccess::sendAndReceive(const QString &page, const QByteArray &data, QByteArray &reply, int &error)
{
    // A nested request would take the HTTP object from the waiting one.
    if (m_Loop.isRunning()) {
        zqPrintAssert("!rsa_Loop.isRunning()", __FILE__, __LINE__);
        error = eBusy;
        return false;
    }
    CTransferUrl url = m_Url;
    // The page is added just to a path that ends with a slash; otherwise the URL already names its
    // page and the argument is ignored.
    if (!page.isEmpty() && url.getPath().endsWithSlash())
        url.setPath(url.getPath() + CTransferPath(page));
    if (!url.isValid()) {
        ZQ_CRITICAL << "Failed to makeURL!";
        error = eInvalidUrl;
        return false;
    }
    // Over plain http anyone on the way could forge or replay an answer.
    if (!isSecureTransport(url)) {
        ZQ_CRITICAL << "Refused to contact" << urlText(url) << "of" << m_RegServerName
                    << "over an unprotected connection: registration servers are reached over https";
        error = eInvalidUrl;
        return false;
    }
    url.setCookie();
    // Cleared before the post, so that after a failure nothing from an earlier exchange can pass
    // for this one.
    m_Reply.clear();
    m_VerifiedHttps = false;
    m_RefusedHead.clear();
    m_RefusedTail.clear();
    m_RefusedTailOffset = 0;
    // The instance's own limit can lower the general one but not raise it: with a general limit of
    // 1000, an own limit of 200 gives 200 and one of 5000 gives 1000. An own limit of 0 means
    // none.
    const qint64 limit = m_AnswerLimit > 0 ? qMin(m_AnswerLimit, answerLimit()) : answerLimit();
    m_Http->setMaxReplySize(limit);
    m_Http->setRequestUrl(url);
    m_Http->post(data);
    // Blocks until onRequestFinished has filled m_Reply and left the loop with one of the exit
    // codes.
    const int exitCode = m_Loop.exec();
    if (exitCode == AnswerExitCode && !m_Reply.isEmpty()) {
        // processAnswer relies on this mark to accept a clear answer, and installServerKey to
        // accept a key that is not listed.
        m_VerifiedHttps = url.getScheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
        reply = m_Reply;
        return true;
    }
    if (exitCode == TooLargeExitCode) {
        ZQ_CRITICAL << "Answer larger than" << limit << "bytes refused, url" << urlText(url);
        // Copied for readRefusedEnds, which can still learn the message ID and status from the two
        // ends although the whole answer was refused.
        m_RefusedHead = m_Http->refusedReplyHead();
        m_RefusedTail = m_Http->refusedReplyTail();
        m_RefusedTailOffset = m_Http->refusedReplyTailOffset();
        m_RefusedOverHttps = url.getScheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
        error = eBadAnswer;
        return false;
    }
    if (exitCode == AnswerExitCode)
        ZQ_CRITICAL << "Empty reply, url" << urlText(url);
    else if (exitCode == FailureExitCode)
        ZQ_CRITICAL << "Comms failure, url:" << urlText(url);
    else
        // The thread's loops were ended: the program or the task is stopping.
        ZQ_LOG << "Request abandoned, the thread is stopping, url:" << urlText(url);
    // Shared by an empty reply, a failed transfer and a stopping thread; only the log tells them
    // apart.
    error = eNoAnswer;
    return false;
}

// Success depends on the head. A tail that cannot be decrypted is logged and left empty, and the
// result is still true. Without a refused answer the stored head is empty and the result is false.
bool CRegServerAccess::readRefusedEnds(QByteArray &plainHead, QByteArray &plainTail) const
{
    if (!m_RefusedHead.startsWith("-----BEGIN ")) {
        // A clear answer only over https, as for whole answers.
        plainHead = m_RefusedHead;
        plainTail = m_RefusedTail;
        return m_RefusedOverHttps && !m_RefusedHead.isEmpty();
    }
    CSError error;
    const CSVarbin plain = WOLQCache::instance()->decryptMessageHead(m_RefusedHead, m_KeyPassword.constData(), error);
    if (plain.isEmpty()) {
        ZQ_CRITICAL << "The start of the refused answer cannot be decrypted:" << error.code() << error.toString();
        return false;
    }
    plainHead = plain.toByteArray();
    plainTail.clear();
    if (!m_RefusedTail.isEmpty()) {
        CSError tailError;
        // The tail cannot be decrypted by itself: the head and the tail's offset are needed as
        // well.
        const CSVarbin tail = WOLQCache::instance()->decryptMessageTail(m_RefusedHead, m_RefusedTail, m_RefusedTailOffset,
                                                                        m_KeyPassword.constData(), tailError);
        if (tail.isEmpty())
            ZQ_WARNING << "The end of the refused answer cannot be decrypted:" << tailError.code()
                       << tailError.toString();
        plainTail = tail.toByteArray();
    }
    return true;
}

// Gives 0 if the ends cannot be read, the status is not 0 or there is no valid ID. It must be
// called before the next request, which clears the ends.
qint32 CRegServerAccess::refusedAnswerMessageID() const
{
    QByteArray head;
    QByteArray tail;
    return readRefusedEnds(head, tail) ? messageIDOfAnswer(head, tail) : 0;
}

// An answer too large to be read to its end may carry its status only
// there. Whatever message the next answer carries is not used: the poll
// fetches it again once the refused one is gone.
qint32 CRegServerAccess::confirmRefusedMessage(const char *command, const std::function<QByteArray(qint32)> &bodyAfter)
{
    QByteArray head;
    QByteArray tail;
    if (!readRefusedEnds(head, tail))
        return 0;
    // Above 0 only if the ends state a message ID but no status; otherwise the loop is skipped and
    // 0 is returned.
    const qint32 refused = unconfirmedMessageIDOfAnswer(head, tail);
    qint32 after = refused;
    // Say message 40 was refused with its status unread. The server is asked for what follows 40;
    // if that answer is too large as well and carries 41 without a status, it is asked for what
    // follows 41. Once a status of 0 is found, 40 is returned, not 41, since 40 is the message to
    // be confirmed.
    for (int question = 0; after > 0 && question < MaxStatusQuestions; ++question) {
        ZQ_WARNING << "The status of the answer carrying message" << refused << "lies beyond what was read:"
                   << "asked again after message" << after;
        CXMLReader reader;
        // Lowered for this one request, as just the status is wanted. It must be back at 0 before
        // any return, or later requests of this object would be cut short too.
        m_AnswerLimit = StatusAnswerBytes;
        const int result = sendAuthorized(command, bodyAfter(after), nullptr, &reader);
        m_AnswerLimit = 0;
        if (result == eOK)
            return reader.getValue(QStringLiteral("status")).trimmed() == QLatin1String("0") ? refused : 0;
        // eBadAnswer also stands for a whole answer that is not valid XML. In that case no ends
        // were kept, so readRefusedEnds returns false and the questions stop.
        if (result != eBadAnswer || !readRefusedEnds(head, tail))
            return 0;
        if (messageIDOfAnswer(head, tail) > 0)
            return refused;
        const qint32 next = unconfirmedMessageIDOfAnswer(head, tail);
        // IDs have to rise from question to question. An equal, lower or missing one ends the loop
        // instead of repeating the same question.
        after = next > after ? next : 0;
    }
    ZQ_CRITICAL << "The status of the answer carrying message" << refused << "could not be learnt";
    return 0;
}

namespace {

// The status and message id an answer head states before its message;
// false when the head declares entities of its own or carries an exception.
bool readAnswerHead(const QByteArray &plainHead, QString &status, QString &messageID)
{
    QXmlStreamReader xml(plainHead);
    // The head ends anywhere: reading stops at the first error, at a
    // declaration of its own entities, or where the message begins.
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::DTD)
            return false;
        if (token != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == QLatin1String("primarycode"))
            return false;
        // Elements inside the message may bear the same names, so nothing from there on is read as
        // the answer's own status or ID.
        if (xml.name() == QLatin1String("message"))
            break;
        if (xml.name() == QLatin1String("status"))
            status = xml.readElementText();
        else if (xml.name() == QLatin1String("messageid"))
            messageID = xml.readElementText();
    }
    return true;
}

// The same after the message: the tail begins anywhere inside it.
bool readAnswerTail(const QByteArray &plainTail, QString &status, QString &messageID)
{
    // The last closing tag counts, because earlier ones could belong to the message's content. If
    // there is none, the tail tells nothing: the values stay empty, which is no failure.
    const int end = plainTail.lastIndexOf("</message>");
    if (end < 0)
        return true;
    // 10 is the length of the closing message tag. Latin-1 turns each byte into one character, so
    // even a tail cut inside a UTF-8 sequence converts, and the names and digits looked for are
    // plain ASCII.
    const QString rest = QString::fromLatin1(plainTail.mid(end + 10));
    // The patterns below do not parse XML, so a rest with an exception, declaration, comment or
    // CDATA section makes the whole tail unusable.
    if (rest.contains(QLatin1String("<primarycode")) || rest.contains(QLatin1String("<!")))
        return false;
    static const QRegularExpression statusElement(QStringLiteral("<status>([^<]*)</status>"));
    static const QRegularExpression idElement(QStringLiteral("<messageid>([^<]*)</messageid>"));
    const QRegularExpressionMatch statusMatch = statusElement.match(rest);
    const QRegularExpressionMatch idMatch = idElement.match(rest);
    if (statusMatch.hasMatch())
        status = statusMatch.captured(1);
    if (idMatch.hasMatch())
        messageID = idMatch.captured(1);
    return true;
}

// One value from the two ends; stated by both, it must agree.
bool joinEnds(const QString &head, const QString &tail, QString &value)
{
    // Head "0" and tail " 0" agree, head "0" and tail "5" do not. If one end is empty the other
    // one's value is used, and two empty ends give an empty value, which is not an error.
    if (!head.isEmpty() && !tail.isEmpty() && head.trimmed() != tail.trimmed())
        return false;
    value = head.isEmpty() ? tail : head;
    return true;
}

// The status and message id both ends state together; false when they
// disagree or either end is unusable.
bool readAnswerEnds(const QByteArray &plainHead, const QByteArray &plainTail, QString &status, qint32 &id)
{
    QString headStatus, headID, tailStatus, tailID;
    if (!readAnswerHead(plainHead, headStatus, headID) || !readAnswerTail(plainTail, tailStatus, tailID))
        return false;
    QString messageID;
    if (!joinEnds(headStatus, tailStatus, status) || !joinEnds(headID, tailID, messageID))
        return false;
    bool ok = false;
    // A missing, unreadable, zero or negative ID becomes 0 while the function still returns true;
    // callers take 0 to mean no message.
    id = messageID.trimmed().toInt(&ok);
    if (!ok || id <= 0)
        id = 0;
    status = status.trimmed();
    return true;
}

} // namespace

// Gives the ID only if the status is exactly 0, that is, the server reported success for the
// answer carrying the message.
qint32 CRegServerAccess::messageIDOfAnswer(const QByteArray &plainHead, const QByteArray &plainTail)
{
    QString status;
    qint32 id = 0;
    return readAnswerEnds(plainHead, plainTail, status, id) && status == QLatin1String("0") ? id : 0;
}

// The counterpart of messageIDOfAnswer for answers whose ends state no status at all. A status
// other than 0 gives 0 in both, so at most one of the two returns an ID for the same ends.
qint32 CRegServerAccess::unconfirmedMessageIDOfAnswer(const QByteArray &plainHead, const QByteArray &plainTail)
{
    QString status;
    qint32 id = 0;
    return readAnswerEnds(plainHead, plainTail, status, id) && status.isEmpty() ? id : 0;
}

// Runs inside the loop of sendAndReceive. Each path has to leave that loop, or the sender would go
// on waiting. Statuses from 200 to 299 count as answered, even with an empty body, which
// sendAndReceive then reports as an empty reply.
void CRegServerAccess::onRequestFinished(bool error)
{
    const CHTTPImpl::CStatus status = m_Http->getStatus();
    const bool answered = status.httpStatus >= 200 && status.httpStatus < 300;
    if (!error && answered) {
        m_Reply = m_Http->getData();
        m_Loop.exit(AnswerExitCode);
        return;
    }
    ZQ_CRITICAL << "Error while Reg-Server-Operation..." << status.method << "HTTP" << status.httpStatus
                << "network error" << status.networkError << status.errorText;
    // A 503 also schedules the sync task again; the current request still ends as a failure.
    if (status.httpStatus == ServiceUnavailable)
        regServer()->syncNowCompleteTask().scheduleAsap(0, false);
    m_Loop.exit(m_Http->isReplyTooLarge() ? TooLargeExitCode : FailureExitCode);
}

// If no key is stored yet, it is fetched first by a complete request of its own through the same
// HTTP object. That has to be over before the real post starts, and it overwrites the marks of the
// previous exchange. On false, error holds the status.
bool CRegServerAccess::encryptForServer(int &error, const QByteArray &envelope, QByteArray &cipher)
{
    WOLQCache *store = WOLQCache::instance();
    if (!store->keyExist(m_ServerKeyName, 0)) {
        error = installServerKey();
        if (error != eOK)
            return false;
    }
    CSError keyError;
    const CSVarchar message = store->encryptForKey(m_ServerKeyName, envelope.constData(), envelope.size(), keyError);
    if (message.isEmpty()) {
        ZQ_CRITICAL << "ERROR" << keyError.code() << keyError.toString();
        error = eEncryptFailed;
        return false;
    }
    cipher = message.toByteArray();
    return true;
}

// The result is lower-case hex of a SHA-256 hash. Changing the clean-up of the text would change
// the fingerprints and so break the match with those already listed.
QString CRegServerAccess::keyFingerprint(const QString &keyText)
{
    // The text as the server publishes it, whatever line ends the way gave it.
    QString text = keyText;
    text.remove(QLatin1Char('\r'));
    return QString::fromLatin1(CHash::sha256(text.trimmed().toUtf8()).toHex());
}

bool CRegServerAccess::isFingerprintListed(const QString &keyText) const
{
    const QString fingerprint = keyFingerprint(keyText);
    // A hosting service has no registration-server name: its key is listed
    // under the key name it is asked with (its server name).
    const QString owner = m_RegServerName.isEmpty() ? m_ServerKeyName : m_RegServerName;
    const QString distributorServer = sSettings()->getDefaultRegServerName();
    // An item is either server=fingerprint or a bare fingerprint, which belongs to the default
    // server. Items are separated by white space, commas or semicolons.
    static const QRegularExpression separators(QStringLiteral("[\\s,;]+"));
    const QStringList items = CCryptoSecrets::regServerKeyFingerprints().split(separators, Qt::SkipEmptyParts);
    for (const QString &item : items) {
        // The last equals sign splits the item, so a server name may contain one itself. For
        // "home=ab12" the position is 4 and the text from 5 on is "ab12"; without a sign the
        // position is -1 and the text from 0 on is the whole item.
        const int equals = item.lastIndexOf(QLatin1Char('='));
        const QString server = equals < 0 ? distributorServer : item.left(equals);
        if (server == owner && item.mid(equals + 1).compare(fingerprint, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// Goes out in clear, as there may be no key yet to encrypt with. Afterwards m_VerifiedHttps
// describes this exchange, which installServerKey depends on.
bool CRegServerAccess::fetchServerKeys(QString &key, QString &key2, int &error)
{
    CXMLReader reader;
    error = sendClearCommand(QLatin1String(ServerKeyPage), nullptr, QByteArray(), nullptr, &reader);
    if (error != eOK)
        return false;
    key = reader.getValue(QStringLiteral("publickey"));
    key2 = reader.getValue(QStringLiteral("publickey2"));
    return true;
}

int CRegServerAccess::installServerKey()
{
    QString key;
    QString key2;
    int result = eOK;
    if (!fetchServerKeys(key, key2, result))
        return result;
    // Whoever answered a clear request could have sent his own key: it is
    // taken only over verified https or when the distributor file lists it.
    if (!m_VerifiedHttps && (!isFingerprintListed(key) || (!key2.isEmpty() && !isFingerprintListed(key2)))) {
        ZQ_CRITICAL << "ERROR" << "the key of" << m_RegServerName
                    << "is neither from verified https nor listed in the distributor file";
        return eServerKeyFailed;
    }
    return storeServerKeys(key, key2);
}

// Returns eOK only when the stored key has really been replaced, so that another post makes sense.
// eResent means nothing new was found: the last attempt was too recent, or the server still offers
// the key already held.
int CRegServerAccess::refreshServerKey()
{
    // Shared by all instances, so several objects for one server key name do not each ask within
    // the interval. The mutex guards just the table and is released before the network request,
    // which may take long.
    static QMutex mutex;
    static QHash<QString, qint64> lastRefresh;
    const qint64 now = CClock::nowMSecsSinceEpoch();
    {
        QMutexLocker locker(&mutex);
        const auto last = lastRefresh.constFind(m_ServerKeyName);
        if (last != lastRefresh.constEnd() && now - *last < KeyRefreshIntervalMSecs)
            return eResent;
        // Noted before the fetch, so a failed attempt also counts and is not repeated until the
        // interval has passed.
        lastRefresh.insert(m_ServerKeyName, now);
    }
    QString key;
    QString key2;
    int result = eOK;
    if (!fetchServerKeys(key, key2, result))
        return result;
    const QByteArray keyBytes = key.toUtf8();
    if (WOLQCache::instance()->holdsKey(m_ServerKeyName, CSVarchar(keyBytes.constData(), keyBytes.size())))
        return eResent;
    // A changed key is taken only when the distributor file lists it, https
    // or not: the installed one is what this client has verified.
    if (!isFingerprintListed(key) || (!key2.isEmpty() && !isFingerprintListed(key2))) {
        ZQ_CRITICAL << "The key of registration server" << m_RegServerName
                    << "has changed and the new key is not listed in the distributor file: the installed key stays";
        CNotificationEvent event(CNotificationEvent::NET_RegServerKeyRefused);
        event.setDetail(m_RegServerName.isEmpty() ? m_ServerKeyName : m_RegServerName);
        sNotificationCenter()->addEvent(event);
        return eServerKeyFailed;
    }
    // Both keys are handed over in one call, since they replace what is stored under the name
    // together.
    QList<CSVarchar> blocks { CSVarchar(keyBytes.constData(), keyBytes.size()) };
    const QByteArray key2Bytes = key2.toUtf8();
    if (!key2.isEmpty())
        blocks.append(CSVarchar(key2Bytes.constData(), key2Bytes.size()));
    CSError error;
    if (!WOLQCache::instance()->replaceKeys(m_ServerKeyName, blocks, error)) {
        ZQ_CRITICAL << "ERROR" << error.code() << error.toString();
        return eServerKeyFailed;
    }
    ZQ_WARNING << "The key of registration server" << m_RegServerName << "has changed: the listed new key replaces it";
    return eOK;
}

// The first key decides the result. If the second cannot be installed this is logged and the
// method still returns eOK, as requests can be encrypted with the first.
int CRegServerAccess::storeServerKeys(const QString &key, const QString &key2)
{
    WOLQCache *store = WOLQCache::instance();
    CSError error;
    const QByteArray keyBytes = key.toUtf8();
    if (!store->installKey(m_ServerKeyName, CSVarchar(keyBytes.constData(), keyBytes.size()), error)) {
        ZQ_CRITICAL << "ERROR" << error.code() << error.toString();
        return eServerKeyFailed;
    }
    if (!key2.isEmpty()) {
        const QByteArray key2Bytes = key2.toUtf8();
        if (!store->installKey(m_ServerKeyName, CSVarchar(key2Bytes.constData(), key2Bytes.size()), error))
            ZQ_CRITICAL << "ERROR (key2)" << error.code() << error.toString();
    }
    return eOK;
}

// Translates the server's primary code into a local status. 0 means no exception, and codes not
// listed end up as the general eServerException.
int CRegServerAccess::statusOfException(int primaryCode)
{
    switch (primaryCode) {
    case 0: return eOK;
    case -24901: return eNotActivated;
    case -24902: return ePasswordIncorrect;
    case -24903: return eDeviceRemoved;
    case -24905: return eProductNotFound;
    case -24907: return ePermissionDenied;
    case -24909: return eAccessDenied;
    case -24910: return eAuthorizationFailed;
    case -24912: return eUserDeactivated;
    case -24914: return eNoBanner;
    case -24915: return eDeviceNotFound;
    case -24957: return eHostAuthorizationFailed;
    case ResendException: return eResent;
    case -10004: return eNotSupported;
    default: return eServerException;
    }
}

// True means the answer is an exception and error holds its status. A primary code of -24902 gives
// ePasswordIncorrect, text that is not a number gives eServerException, and 0 gives eOK and false.
// Without a primary code, error is left as it was.
bool CRegServerAccess::hasException(CXMLReader &reader, int &error)
{
    const QString primary = reader.getValue(QStringLiteral("primarycode"));
    if (primary.isEmpty())
        return false;
    const QString secondary = reader.getValue(QStringLiteral("secondarycode"));
    const QString message = reader.getValue(QStringLiteral("message"));
    ZQ_CRITICAL << "REG SERVER EXCEPTION " + primary + "(" + secondary + ")" + message;
    bool ok = false;
    const int code = primary.trimmed().toInt(&ok);
    error = ok ? statusOfException(code) : eServerException;
    return error != eOK;
}
