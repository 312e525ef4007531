/*
 * Answers HTTP requests as a registration server would, with outcomes that a test scripts
 * beforehand. control() changes the state (accounts, users, members, rules, files, boxes) and
 * start() must have succeeded before clients connect, because it makes the key pair that the key
 * page publishes. handle() receives each request, picks a source for the answer by path and
 * records the request afterwards. Service requests go through serviceAnswer(): decrypt, authorize,
 * learn the device's keys, look for a scripted rule, and otherwise build an answer from the
 * message box, account or default commands. answer() then encrypts the result for the key name
 * that authorization worked out, in the key store that the methods share.
 */
#include "CTestRegServerProgram.h"

#include <QDomDocument>
#include <QDomElement>
#include <QJsonDocument>
#include <QThread>
#include <chrono>

#include "cryptography/CCryptoSecrets.h"
#include "cryptography/CHash.h"
#include "cryptography/WOLQCache.h"

namespace {

// Takes the first element of that name anywhere in the document, whatever its parent, so a tag
// that occurs both inside and outside the authorization block yields the one that comes first. A
// missing element and an empty one both give an empty string.
QString elementText(const QDomDocument &document, const QString &tag)
{
    const QDomNodeList nodes = document.elementsByTagName(tag);
    return nodes.isEmpty() ? QString() : nodes.at(0).toElement().text();
}

CSVarchar block(const QString &text)
{
    // The length handed on is that of the UTF-8 bytes, not of the QString: a text with one umlaut
    // has one byte more than it has characters.
    const QByteArray bytes = text.toUtf8();
    return CSVarchar(bytes.constData(), bytes.size());
}

// A document nested deeper than any reader accepts, or one larger.
QByteArray generated(const QString &kind, int count)
{
    // For "deep" the count is the nesting depth (3 opens three elements inside each other and
    // closes three), for "large" it is the number of filler bytes. Another kind gives an empty
    // body.
    if (kind == QLatin1String("deep"))
        return "<?xml version='1.0'?><korvalink>" + QByteArray("<a>").repeated(count) + QByteArray("</a>").repeated(count)
            + "</korvalink>";
    if (kind == QLatin1String("large"))
        return "<?xml version='1.0'?><korvalink><message>" + QByteArray(count, 'x') + "</message></korvalink>";
    return QByteArray();
}

} // namespace

// The "regserver::" prefix keeps the server's own key pair apart from the device keys, which are
// named by device id, as in "7::alpha".
CTestRegServerProgram::CTestRegServerProgram(const QString &name)
    : m_Name(name)
    , m_KeyName(QStringLiteral("regserver::") + name)
{
    // The handler holds a plain pointer to this object, so the object must stay where it is as
    // long as m_Http serves requests.
    m_Http.setHandler([this](const CScriptedHttpServer::Request &request) { return handle(request); });
}

// Sets the store's path before init() and opens the port last. A false result means that the store
// or its keys failed, or that the HTTP server did not start.
bool CTestRegServerProgram::start(const QString &keyStorePath)
{
    WOLQCache *store = WOLQCache::instance();
    store->setPath(CPath(keyStorePath));
    CSError error;
    if (!store->init(error))
        return false;
    // A pair already in the store is kept, so a restart on the same store path can still read what
    // clients encrypted earlier. Otherwise both keys are needed, and a failure of either ends the
    // start.
    if (!store->keyExist(m_KeyName, 0)
        && (!store->createKey(m_KeyName, false, 256, error) || !store->createKey(m_KeyName, true, 2048, error)))
        return false;
    // A server publishes the same key texts every time (an export encrypts
    // the block afresh).
    CSVarchar newest;
    CSVarchar version1;
    if (!store->exportPublicKeys(m_KeyName, newest, version1, error))
        return false;
    // The export returns the newest key first, but "publickey" is the version 1 text and
    // "publickey2" the newest. Swapping them would publish each key under the other's element.
    m_PublicKey = version1.toByteArray();
    m_PublicKey2 = newest.toByteArray();
    // Listening begins only now, so no client can fetch the key page while the key texts are still
    // empty.
    return m_Http.start();
}

QJsonObject CTestRegServerProgram::fingerprints()
{
    // As the client computes it: over the published text without CR, trimmed.
    auto fingerprint = [](QByteArray text) {
        // The text comes in by value: CR is removed from a copy, and the published key text stays
        // as it was.
        text.replace('\r', QByteArray());
        return QString::fromLatin1(CHash::sha256(text.trimmed()).toHex());
    };
    return QJsonObject { { QStringLiteral("publickey"), fingerprint(m_PublicKey) },
                         { QStringLiteral("publickey2"), fingerprint(m_PublicKey2) } };
}

// Reads a rule with its defaults: used once, status 200, encrypted, no delay. A "times" of 0 or
// less makes a rule that takeRule() never uses up.
CTestRegServerProgram::Rule CTestRegServerProgram::ruleFrom(const QJsonObject &object)
{
    Rule rule;
    rule.command = object.value(QStringLiteral("command")).toString();
    rule.times = object.value(QStringLiteral("times")).toInt(1);
    rule.status = object.value(QStringLiteral("status")).toInt(200);
    rule.mode = object.value(QStringLiteral("mode")).toString(QStringLiteral("encrypted"));
    rule.delayMs = object.value(QStringLiteral("delayMs")).toInt(0);
    // One source fills the body: "primarycode" wins over "generate", and that wins over "body". A
    // rule with both a primary code and a body therefore answers the exception document.
    if (object.contains(QStringLiteral("primarycode"))) {
        rule.body = exceptionXml(object.value(QStringLiteral("primarycode")).toInt(),
                                 object.value(QStringLiteral("secondarycode")).toString(),
                                 object.value(QStringLiteral("message")).toString());
    } else if (object.contains(QStringLiteral("generate"))) {
        rule.body = generated(object.value(QStringLiteral("generate")).toString(),
                              object.value(QStringLiteral("count")).toInt());
    } else {
        rule.body = object.value(QStringLiteral("body")).toString().toUtf8();
    }
    return rule;
}

QJsonObject CTestRegServerProgram::control(const QJsonObject &command)
{
    const QString name = command.value(QStringLiteral("cmd")).toString();
    QJsonObject result { { QStringLiteral("ok"), true } };
    if (name == QLatin1String("account")) {
        // Creates the account on first mention. For a known device only the password hash changes,
        // and the member it belongs to stays.
        m_Accounts[quint32(command.value(QStringLiteral("deviceid")).toInt())].md5 =
            command.value(QStringLiteral("md5")).toString();
    } else if (name == QLatin1String("user")) {
        User &user = m_Users[command.value(QStringLiteral("name")).toString()];
        // Naming a user again replaces his list instead of extending it. The order of the array is
        // the order in which nextDevice() walks the devices.
        user.devices.clear();
        for (const QJsonValue &device : command.value(QStringLiteral("devices")).toArray()) {
            user.devices.append(quint32(device.toInt()));
            // A failed key turns "ok" to false but does not end the loop, so the remaining devices
            // are still entered.
            if (!createDeviceKey(quint32(device.toInt())))
                result.insert(QStringLiteral("ok"), false);
        }
    } else if (name == QLatin1String("box")) {
        result.insert(QStringLiteral("messages"),
                      QJsonArray::fromStringList(m_Boxes.value(quint32(command.value(QStringLiteral("deviceid")).toInt()))));
    } else if (name == QLatin1String("hosting")) {
        // The server name has two uses: it is the name of the hosting key pair in the store, and
        // once it is not empty isHostingPath() starts to match.
        m_HostingName = command.value(QStringLiteral("servername")).toString();
        m_HostingHome = command.value(QStringLiteral("home")).toString();
        WOLQCache *store = WOLQCache::instance();
        CSError error;
        CSVarchar newest;
        CSVarchar version1;
        // As in start(), an existing pair is reused, so calling this again with the same name
        // leaves the hosting keys in force.
        const bool made = store->keyExist(m_HostingName, 0)
            || (store->createKey(m_HostingName, false, 256, error) && store->createKey(m_HostingName, true, 2048, error));
        if (!made || !store->exportPublicKeys(m_HostingName, newest, version1, error))
            return QJsonObject { { QStringLiteral("ok"), false } };
        m_HostingKey = version1.toByteArray();
        m_HostingKey2 = newest.toByteArray();
        auto fingerprint = [](QByteArray text) {
            text.replace('\r', QByteArray());
            return QString::fromLatin1(CHash::sha256(text.trimmed()).toHex());
        };
        result.insert(QStringLiteral("publickey"), fingerprint(m_HostingKey));
        result.insert(QStringLiteral("publickey2"), fingerprint(m_HostingKey2));
    } else if (name == QLatin1String("foreign")) {
        // authorize() compares both values with the request, so a device is accepted only from the
        // home server and with the code given here.
        ForeignDevice &device = m_ForeignDevices[quint32(command.value(QStringLiteral("deviceid")).toInt())];
        device.regServer = command.value(QStringLiteral("regserver")).toString();
        device.code = command.value(QStringLiteral("code")).toString();
    } else if (name == QLatin1String("rule")) {
        // Rules are tried in the order they were added. A rule for any command placed first
        // therefore hides later, more specific ones until it is used up.
        m_Rules.append(ruleFrom(command));
    } else if (name == QLatin1String("installkey")) {
        result.insert(QStringLiteral("ok"), registerKeys(command.value(QStringLiteral("name")).toString(),
                                                         command.value(QStringLiteral("publickey")).toString(),
                                                         command.value(QStringLiteral("publickey2")).toString()));
    } else if (name == QLatin1String("fingerprints")) {
        // The reply is replaced as a whole, so it carries the two fingerprints and no "ok" member.
        result = fingerprints();
    } else if (name == QLatin1String("rotatekey")) {
        // A new key pair: what clients encrypted for the old one can no
        // longer be read, and they are asked to post again.
        CSError error;
        WOLQCache *store = WOLQCache::instance();
        CSVarchar newest;
        CSVarchar version1;
        // The old keys must go first: the name stays the same, and the export should find only the
        // new pair under it.
        if (!store->removeKeys(m_KeyName, error) || !store->createKey(m_KeyName, false, 256, error)
            || !store->createKey(m_KeyName, true, 2048, error) || !store->exportPublicKeys(m_KeyName, newest, version1, error))
            return QJsonObject { { QStringLiteral("ok"), false } };
        m_PublicKey = version1.toByteArray();
        m_PublicKey2 = newest.toByteArray();
        // From here on a request that cannot be decrypted is answered with -12555 (post again)
        // instead of -24910.
        m_ResendUnreadable = true;
        result = fingerprints();
    } else if (name == QLatin1String("requests")) {
        // "raw" is the body as received, in Base64 because JSON text cannot carry arbitrary bytes,
        // while "envelope" is the readable document after decryption. The time goes out as a
        // double, which is exact up to 2^53, about 9.0e15; microseconds since 1970 are near
        // 1.8e15.
        QJsonArray list;
        for (const Request &request : m_Requests) {
            list.append(QJsonObject { { QStringLiteral("path"), request.path },
                                      { QStringLiteral("encrypted"), request.encrypted },
                                      { QStringLiteral("command"), request.command },
                                      { QStringLiteral("raw"), QString::fromLatin1(request.raw.toBase64()) },
                                      { QStringLiteral("envelope"), QString::fromUtf8(request.envelope) },
                                      { QStringLiteral("receivedUs"), double(request.receivedUs) },
                                      { QStringLiteral("method"), QString::fromLatin1(request.method) },
                                      { QStringLiteral("target"), QString::fromLatin1(request.target) },
                                      { QStringLiteral("headers"), headersJson(request.headers) } });
        }
        result.insert(QStringLiteral("requests"), list);
    } else if (name == QLatin1String("member")) {
        // Works for a new member and a known one. A known member keeps his user id, pending
        // address and temporary password, and the devices he already has keep the password hash
        // they were given at login.
        Member &member = m_Members[command.value(QStringLiteral("name")).toString()];
        member.email = command.value(QStringLiteral("email")).toString();
        member.md5 = command.value(QStringLiteral("md5")).toString();
        member.activated = command.value(QStringLiteral("activated")).toBool();
        member.homeServer = command.value(QStringLiteral("homeserver")).toString();
        member.homeUrl = command.value(QStringLiteral("homeurl")).toString();
        // A user id of 0 marks a member just created here. The id decides the authentication code:
        // user 3 gets "code-3".
        if (member.userID == 0)
            member.userID = ++m_NextUserID;
        member.authenticationCode = QStringLiteral("code-%1").arg(member.userID);
    } else if (name == QLatin1String("confirmemail")) {
        Member &member = m_Members[command.value(QStringLiteral("name")).toString()];
        // The result must be taken before the pending address is cleared below, or it would read
        // false each time.
        result.insert(QStringLiteral("ok"), !member.pendingEmail.isEmpty());
        if (!member.pendingEmail.isEmpty())
            member.email = member.pendingEmail;
        member.pendingEmail.clear();
    } else if (name == QLatin1String("activate")) {
        m_Members[command.value(QStringLiteral("name")).toString()].activated = true;
    } else if (name == QLatin1String("memberinfo")) {
        const QString memberName = command.value(QStringLiteral("name")).toString();
        // Asked separately because value() returns a default member for an unknown name. The other
        // fields of such a reply are then empty and "ok" is what tells the difference.
        result.insert(QStringLiteral("ok"), m_Members.contains(memberName));
        const Member member = m_Members.value(memberName);
        QJsonArray devices;
        // A member keeps no list of his devices. The link is the user name in each account, so the
        // accounts are searched for it.
        for (auto it = m_Accounts.cbegin(); it != m_Accounts.cend(); ++it) {
            if (it->user == memberName)
                devices.append(qint64(it.key()));
        }
        result.insert(QStringLiteral("md5"), member.md5);
        result.insert(QStringLiteral("email"), member.email);
        result.insert(QStringLiteral("pendingemail"), member.pendingEmail);
        result.insert(QStringLiteral("tmppassword"), member.tmpPassword);
        result.insert(QStringLiteral("activated"), member.activated);
        result.insert(QStringLiteral("devices"), devices);
    } else if (name == QLatin1String("depot")) {
        // Base64 only carries the bytes through the control JSON. The plain bytes are stored, and
        // "getrepository" encodes them again for its answer.
        m_Depot = QByteArray::fromBase64(command.value(QStringLiteral("data")).toString().toLatin1());
    } else if (name == QLatin1String("file")) {
        const QString path = command.value(QStringLiteral("path")).toString();
        // The body of a file is plain text, unlike that of "respond", which arrives in Base64 and
        // may hold any bytes.
        m_Files.insert(path, command.value(QStringLiteral("body")).toString().toUtf8());
        m_FileDelays.insert(path, command.value(QStringLiteral("delayMs")).toInt(0));
    } else if (name == QLatin1String("respond")) {
        Responder responder;
        responder.status = command.value(QStringLiteral("status")).toInt(200);
        responder.body = QByteArray::fromBase64(command.value(QStringLiteral("body")).toString().toLatin1());
        responder.mode = command.value(QStringLiteral("mode")).toString();
        // A later responder for the same path replaces the earlier one. Unlike a rule it is not
        // used up by answering.
        m_Responders.insert(command.value(QStringLiteral("path")).toString(), responder);
    } else if (name == QLatin1String("post")) {
        BoxMessage message;
        // One counter numbers the messages of all devices, so ids rise within each box. getMessage
        // depends on this when it looks for an id above the last one the client has.
        message.id = ++m_NextMessageID;
        message.text = command.value(QStringLiteral("text")).toString().toUtf8();
        m_Inbox[quint32(command.value(QStringLiteral("deviceid")).toInt())].append(message);
        result.insert(QStringLiteral("messageid"), message.id);
    } else if (name == QLatin1String("postfiller")) {
        // A message of that many bytes, handed out as it stands.
        BoxMessage message;
        message.id = ++m_NextMessageID;
        message.text = QByteArray(command.value(QStringLiteral("bytes")).toInt(), 'A');
        // Marks the text as ready to send, so getMessage passes the filler bytes on without
        // encrypting them.
        message.encrypted = true;
        // An empty order gives an empty list, since empty parts are skipped, and getMessage then
        // falls back to its own order.
        message.order = command.value(QStringLiteral("order")).toString().split(QLatin1Char(','), Qt::SkipEmptyParts);
        m_Inbox[quint32(command.value(QStringLiteral("deviceid")).toInt())].append(message);
        result.insert(QStringLiteral("messageid"), message.id);
    } else if (name == QLatin1String("inbox")) {
        QJsonArray ids;
        for (const BoxMessage &message : m_Inbox.value(quint32(command.value(QStringLiteral("deviceid")).toInt())))
            ids.append(message.id);
        result.insert(QStringLiteral("messageids"), ids);
    } else if (name == QLatin1String("uploads")) {
        result.insert(QStringLiteral("uploads"), m_LogUploads.toJson());
    } else if (name == QLatin1String("clearrequests")) {
        m_Requests.clear();
    } else {
        // An unknown control command changes nothing and is reported as not ok.
        result.insert(QStringLiteral("ok"), false);
    }
    return result;
}

// Finds the first rule whose command matches or is empty, and counts down its uses. With times 2
// the first call leaves 1 and the second removes the rule; with 0 it stays. An empty command also
// matches the key page, which asks under the name "serverkey".
bool CTestRegServerProgram::takeRule(const QString &command, Rule *rule)
{
    for (int i = 0; i < m_Rules.size(); ++i) {
        Rule &candidate = m_Rules[i];
        if (!candidate.command.isEmpty() && candidate.command != command)
            continue;
        *rule = candidate;
        // The copy above has to be made before this line, because removeAt() ends the life of the
        // rule that candidate refers to.
        if (candidate.times > 0 && --candidate.times == 0)
            m_Rules.removeAt(i);
        return true;
    }
    return false;
}

// Both texts go in unescaped, so a scripted message must be valid XML content. A bare ampersand in
// it would make the whole document unreadable for the client.
QByteArray CTestRegServerProgram::exceptionXml(int primary, const QString &secondary, const QString &message)
{
    return "<?xml version='1.0' encoding='UTF-8' ?><korvalink><primarycode>" + QByteArray::number(primary)
        + "</primarycode><secondarycode>" + secondary.toUtf8() + "</secondarycode><message>" + message.toUtf8()
        + "</message></korvalink>";
}

// A list of name and value pairs instead of an object, so that repeated headers and their order
// survive. Latin-1 maps each byte to one character.
QJsonArray CTestRegServerProgram::headersJson(const QList<CScriptedHttpServer::Header> &headers)
{
    QJsonArray list;
    for (const CScriptedHttpServer::Header &header : headers)
        list.append(QJsonArray { QString::fromLatin1(header.first), QString::fromLatin1(header.second) });
    return list;
}

// The order of the branches decides which source wins: a responder overrides everything else on
// its path, then come log uploads, files, the two key pages, and last the service commands.
CScriptedHttpServer::Response CTestRegServerProgram::handle(const CScriptedHttpServer::Request &request)
{
    Request record;
    // Taken before any scripted delay, so the time tells when the request came in and not when it
    // was answered.
    record.receivedUs = std::chrono::duration_cast<std::chrono::microseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    record.path = QString::fromUtf8(request.path());
    record.raw = request.body;
    record.method = request.method;
    record.target = request.target;
    record.headers = request.headers;
    CScriptedHttpServer::Response response;
    if (m_Responders.contains(record.path)) {
        const Responder responder = m_Responders.value(record.path);
        response = CScriptedHttpServer::Response(responder.status, responder.body);
        response.dropWithoutAnswer = responder.mode == QLatin1String("drop");
        response.stall = responder.mode == QLatin1String("stall");
    } else if (request.method == "POST" && record.path.endsWith(QLatin1String("/upload.php"))) {
        // The log-upload service the registration data names.
        const int status = m_LogUploads.receive(request.header("content-type"), request.body);
        response = CScriptedHttpServer::Response(status, status == 200 ? "ok" : "refused");
    } else if (request.method == "GET" && m_Files.contains(record.path)) {
        // A late answer: the whole server waits, as a slow one would.
        QThread::msleep(ulong(m_FileDelays.value(record.path)));
        // Reached for GET only; a POST to the same path goes on to the branches below.
        response = CScriptedHttpServer::Response(200, m_Files.value(record.path));
    } else if (record.path.endsWith(QLatin1String("serverkey.htm")) && isHostingPath(record.path)) {
        // The hosting key page must be tested before the general one, or its clients would get the
        // registration server's keys. It consults no rules, and its answer goes out in clear.
        record.envelope = request.body;
        QByteArray xml = "<?xml version='1.0' encoding='UTF-8' ?><korvalink><publickey>" + m_HostingKey + "</publickey>";
        if (!m_HostingKey2.isEmpty())
            xml += "<publickey2>" + m_HostingKey2 + "</publickey2>";
        response = answer(xml + "</korvalink>", QString(), QStringLiteral("clear"));
    } else if (record.path.endsWith(QLatin1String("serverkey.htm"))) {
        record.envelope = request.body;
        response = serverKeyAnswer(request.body);
    } else {
        // Passed by reference: serviceAnswer() fills in the decrypted envelope, the command and
        // the encrypted flag of the record.
        response = serviceAnswer(record);
    }
    // Appended after the answer is made, delays included, so a request in progress is not in the
    // list yet.
    m_Requests.append(record);
    return response;
}

// The body must be well-formed XML with the root "korvalink". Otherwise the answer is exception
// -1, and no rule is used up.
CScriptedHttpServer::Response CTestRegServerProgram::serverKeyAnswer(const QByteArray &body)
{
    QDomDocument document;
    if (!document.setContent(body) || document.documentElement().tagName() != QLatin1String("korvalink"))
        return answer(exceptionXml(-1, QString(), QStringLiteral("bad envelope")), QString(), QStringLiteral("clear"));
    Rule rule;
    if (takeRule(QStringLiteral("serverkey"), &rule)) {
        QThread::msleep(ulong(rule.delayMs));
        if (rule.status != 200)
            return CScriptedHttpServer::Response(rule.status, "unavailable");
        // The rule's mode is not looked at here: its body goes out in clear, since this request
        // names no key to encrypt for.
        return answer(rule.body, QString(), QStringLiteral("clear"));
    }
    QByteArray xml = "<?xml version='1.0' encoding='UTF-8' ?><korvalink><publickey>" + m_PublicKey + "</publickey>";
    if (!m_PublicKey2.isEmpty())
        xml += "<publickey2>" + m_PublicKey2 + "</publickey2>";
    return answer(xml + "</korvalink>", QString(), QStringLiteral("clear"));
}

// The order of steps matters: the envelope must be readable before authorize() can name the answer
// key, and the keys must be learned before an answer can be encrypted for the device.
CScriptedHttpServer::Response CTestRegServerProgram::serviceAnswer(Request &record)
{
    QByteArray envelope = record.raw;
    // Armoured text is decrypted first; anything else is taken as a document sent in clear and
    // handled the same way.
    if (envelope.startsWith("-----BEGIN ")) {
        record.encrypted = true;
        CSError error;
        const QByteArray password = CCryptoSecrets::keyStorePassword();
        const CSVarbin plain = WOLQCache::instance()->decryptMessage(CSVarchar(envelope.constData(), envelope.size()),
                                                                     password.constData(), error);
        // Both refusals go out in clear, because the sender's key name is inside the envelope that
        // could not be read. The recorded command stays empty for the same reason.
        if (plain.isEmpty() && m_ResendUnreadable)
            return answer(exceptionXml(-12555, QStringLiteral("decrypt"), QStringLiteral("post again")), QString(),
                          QStringLiteral("clear"));
        if (plain.isEmpty())
            return answer(exceptionXml(-24910, QStringLiteral("decrypt"), QStringLiteral("cannot decrypt")), QString(),
                          QStringLiteral("clear"));
        envelope = plain.toByteArray();
    }
    record.envelope = envelope;
    QDomDocument document;
    if (!document.setContent(envelope))
        return answer(exceptionXml(-1, QString(), QStringLiteral("bad envelope")), QString(), QStringLiteral("clear"));
    record.command = elementText(document, QStringLiteral("command"));
    QString answerKey;
    // The answer key is set even when the request is refused, so the refusal can be encrypted for
    // the client too.
    int refusal = authorize(envelope, &answerKey);
    // Without an authorization block there is no key name yet, so the keys that a hosting request
    // carries itself are tried.
    if (answerKey.isEmpty())
        answerKey = hostingAnswerKey(document);
    // A user who forgot his password proves himself with the temporary one.
    if (refusal != 0 && record.command == QLatin1String("setpasswordbytmp")) {
        const Member member = m_Members.value(memberOf(document));
        // The temporary password must not be empty. Otherwise a member who never asked for one
        // would match a request that leaves the element out, as two empty strings are equal.
        if (!member.tmpPassword.isEmpty() && member.tmpPassword == elementText(document, QStringLiteral("tmppassword")))
            refusal = 0;
    }
    // Only an accepted request may enter keys for its device. This also comes before the rule, so
    // a scripted answer can be encrypted for a device seen for the first time.
    if (refusal == 0)
        learnDeviceKeys(document, answerKey);
    Rule rule;
    // A rule is used up even when the request is refused. Its delay and HTTP status then still
    // apply, but the refusal takes the place of its body.
    const bool scripted = takeRule(record.command, &rule);
    if (scripted)
        QThread::msleep(ulong(rule.delayMs));
    if (scripted && rule.status != 200)
        return CScriptedHttpServer::Response(rule.status, "unavailable");
    if (refusal != 0)
        return answer(exceptionXml(refusal, QStringLiteral("authorization"), QStringLiteral("refused")), answerKey,
                      QStringLiteral("encrypted"));
    if (!scripted) {
        // An empty result means that the command is not one of the message box, and the default
        // answers take over.
        const QByteArray box = messageBoxAnswer(document, record.command, answerKey);
        if (!box.isEmpty())
            return answer(box, answerKey, QStringLiteral("encrypted"));
        return answer(defaultAnswer(document, record.command, isHostingPath(record.path)), answerKey,
                      QStringLiteral("encrypted"));
    }
    return answer(rule.body, answerKey, rule.mode);
}

// Returns 0 to accept, or the primary code of the refusal. Three kinds of sender are told apart: a
// client without a device id, a device of this server, and a device of another registration
// server.
int CTestRegServerProgram::authorize(const QByteArray &envelope, QString *answerKey)
{
    QDomDocument document;
    document.setContent(envelope);
    const QDomNodeList blocks = document.elementsByTagName(QStringLiteral("authorization"));
    if (blocks.isEmpty())
        return 0; // commands that carry their own credentials
    const QDomElement block = blocks.at(0).toElement();
    // Searches inside the authorization block only, unlike elementText(), so that equal tags
    // elsewhere in the request do not count as credentials.
    auto text = [&block](const char *tag) {
        const QDomNodeList nodes = block.elementsByTagName(QLatin1String(tag));
        return nodes.isEmpty() ? QString() : nodes.at(0).toElement().text();
    };
    const QString deviceText = text("deviceid");
    const QString publicKey = text("publickey");
    const QString publicKey2 = text("publickey2");
    // A client that has no device id yet proves itself with the built-in code and gets its answer
    // encrypted for the temporary key it sends along.
    if (deviceText.isEmpty()) {
        *answerKey = QStringLiteral("$temporary-key$");
        // Every client names its temporary key alike: the latest one holds.
        CSError error;
        WOLQCache::instance()->removeKeys(*answerKey, error);
        registerKeys(*answerKey, publicKey, publicKey2);
        return text("code") == CCryptoSecrets::builtInRegServerAuthorizationCode() ? 0 : -24910;
    }
    const quint32 deviceID = deviceText.toUInt();
    // Names the device's home server when that is not this one. It becomes part of the key name:
    // on server "alpha", device 7 uses "7::alpha", and with the home "beta" it uses "7::beta", so
    // equal ids of two servers do not share keys.
    const QString foreignHome = text("regserver");
    *answerKey = QStringLiteral("%1::%2").arg(deviceID).arg(foreignHome.isEmpty() ? m_Name : foreignHome);
    if (foreignHome.isEmpty()) {
        // An unknown device and a wrong password hash get the same code. constFind() is used so
        // that asking for an unknown device does not create an account.
        auto account = m_Accounts.constFind(deviceID);
        return account != m_Accounts.constEnd() && account->md5 == text("md5password") ? 0 : -24902;
    }
    auto device = m_ForeignDevices.constFind(deviceID);
    if (device == m_ForeignDevices.constEnd() || device->regServer != foreignHome || device->code != text("code"))
        return -24910;
    // Keys of a foreign device are entered once, on its first accepted request; later requests
    // leave them as they are. Devices of this server get theirs in learnDeviceKeys().
    if (!publicKey.isEmpty() && !WOLQCache::instance()->keyExist(*answerKey, 0))
        registerKeys(*answerKey, publicKey, publicKey2);
    return 0;
}

// An empty key is skipped and counts as success. The second key is installed even if the first one
// failed, and the result is true only when neither failed.
bool CTestRegServerProgram::registerKeys(const QString &keyName, const QString &key, const QString &key2)
{
    CSError error;
    bool ok = key.isEmpty() || WOLQCache::instance()->installKey(keyName, block(key), error);
    if (!key2.isEmpty())
        ok = WOLQCache::instance()->installKey(keyName, block(key2), error) && ok;
    return ok;
}

CScriptedHttpServer::Response CTestRegServerProgram::answer(const QByteArray &xml, const QString &answerKey,
                                                            const QString &mode)
{
    if (mode == QLatin1String("empty"))
        return CScriptedHttpServer::Response(200, QByteArray());
    // Falls back to clear text when the mode asks for it or is unknown, when no key name was
    // found, or when the store lacks that key. The document also goes out in clear if the
    // encryption below returns nothing.
    if (mode != QLatin1String("encrypted") || answerKey.isEmpty()
        || !WOLQCache::instance()->keyExist(answerKey, 0))
        return CScriptedHttpServer::Response(200, xml);
    CSError error;
    const CSVarchar message = WOLQCache::instance()->encryptForKey(answerKey, xml.constData(), xml.size(), error);
    return CScriptedHttpServer::Response(200, message.isEmpty() ? xml : message.toByteArray());
}

// While no hosting is scripted this is false for any path, and the same addresses are served as
// those of the registration server.
bool CTestRegServerProgram::isHostingPath(const QString &path) const
{
    return !m_HostingName.isEmpty() && path.contains(QLatin1String("/velk/r4_as/r4a/"));
}

// Must build the same name as authorize() does for a device of this server, since keys are stored
// under one and looked up under the other.
QString CTestRegServerProgram::deviceKeyName(quint32 deviceID) const
{
    return QStringLiteral("%1::%2").arg(deviceID).arg(m_Name);
}

// Made for scripted users: the server holds the private key too, which is what lets deliver()
// decrypt their messages into a box.
bool CTestRegServerProgram::createDeviceKey(quint32 deviceID)
{
    WOLQCache *store = WOLQCache::instance();
    CSError error;
    return store->keyExist(deviceKeyName(deviceID), 0) || store->createKey(deviceKeyName(deviceID), false, 256, error);
}

// Returns an empty name, and thus a clear answer, when no home server is scripted or the request
// lacks a device id or key. Keys already known under the name are kept.
QString CTestRegServerProgram::hostingAnswerKey(const QDomDocument &document)
{
    // The hosting service learns the device's keys from the request itself.
    const QString deviceText = elementText(document, QStringLiteral("deviceid"));
    const QString key = elementText(document, QStringLiteral("publickey"));
    if (m_HostingHome.isEmpty() || deviceText.isEmpty() || key.isEmpty())
        return QString();
    const QString name = QStringLiteral("%1::%2").arg(deviceText, m_HostingHome);
    if (!WOLQCache::instance()->keyExist(name, 0))
        registerKeys(name, key, elementText(document, QStringLiteral("publickey2")));
    return name;
}

QByteArray CTestRegServerProgram::deviceKeysAnswer(quint32 deviceID)
{
    // The texts a device sent itself come first and go out unchanged; only without them is a key
    // of the store exported. learnDeviceKeys() stores two entries each time, so the second may be
    // empty but can be read without a check.
    const QStringList texts = m_DeviceKeyTexts.value(deviceID);
    if (!texts.isEmpty()) {
        QByteArray xml = "<?xml version='1.0' encoding='UTF-8' ?><korvalink><publickey>" + texts.at(0).toUtf8()
            + "</publickey>";
        if (!texts.at(1).isEmpty())
            xml += "<publickey2>" + texts.at(1).toUtf8() + "</publickey2>";
        return xml + "</korvalink>";
    }
    CSVarchar newest;
    CSVarchar version1;
    CSError error;
    if (!WOLQCache::instance()->exportPublicKeys(deviceKeyName(deviceID), newest, version1, error))
        return exceptionXml(-24915, QStringLiteral("getkey"), QStringLiteral("no such device"));
    QByteArray xml = "<?xml version='1.0' encoding='UTF-8' ?><korvalink><publickey>" + version1.toByteArray()
        + "</publickey>";
    if (!newest.isEmpty())
        xml += "<publickey2>" + newest.toByteArray() + "</publickey2>";
    return xml + "</korvalink>";
}

QList<quint32> CTestRegServerProgram::devicesOf(const QString &member) const
{
    QList<quint32> devices;
    for (auto it = m_Accounts.cbegin(); it != m_Accounts.cend(); ++it) {
        // The test for an empty name is needed because accounts made by the "account" command
        // belong to no member. Without it a nameless request would collect all of them.
        if (!member.isEmpty() && it->user == member)
            devices.append(it.key());
    }
    return devices;
}

// Scripted user lists are searched before the devices of the account's member. With the list 5, 9,
// 12 the device after 5 is 9, after 9 it is 12, and after 12 the result is 0, which ends the walk
// unless another list continues it.
quint32 CTestRegServerProgram::nextDevice(quint32 deviceID) const
{
    QList<QList<quint32>> walks;
    for (const User &user : m_Users)
        walks.append(user.devices);
    walks.append(devicesOf(m_Accounts.value(deviceID).user));
    for (const QList<quint32> &devices : qAsConst(walks)) {
        const int at = devices.indexOf(deviceID);
        if (at >= 0 && at + 1 < devices.size())
            return devices.at(at + 1);
    }
    return 0;
}

// Stores one message and answers with the next device to send to, so that a client can follow the
// chain until it reads 0.
QByteArray CTestRegServerProgram::deliver(const QDomDocument &document, const QString &command)
{
    const quint32 deviceID = elementText(document, QStringLiteral("id")).toUInt();
    // Worked out before anything else, because a skipped notice has to return the next device as
    // well.
    const QByteArray next = "<?xml version='1.0' encoding='UTF-8' ?><korvalink><intresult>"
        + QByteArray::number(nextDevice(deviceID)) + "</intresult></korvalink>";
    // A notice to the user's own devices skips the device that sends it.
    if (command == QLatin1String("notify") && deviceID == authorizedDevice(document))
        return next;
    const QByteArray message = elementText(document, QStringLiteral("message")).toUtf8();
    CSError error;
    const QByteArray password = CCryptoSecrets::keyStorePassword();
    // Decrypting works as a test of who owns the device: it succeeds when this store holds the
    // private key, as for scripted users, and the plain text then goes to m_Boxes for the test to
    // read.
    const CSVarbin plain = WOLQCache::instance()->decryptMessage(CSVarchar(message.constData(), message.size()),
                                                                 password.constData(), error);
    if (plain.isEmpty() && m_Accounts.contains(deviceID)) {
        // A client's own device: only it can read the message.
        BoxMessage waiting;
        waiting.id = ++m_NextMessageID;
        waiting.text = message;
        // The text is already encrypted by the sender, so getMessage must hand it out untouched.
        waiting.encrypted = true;
        m_Inbox[deviceID].append(waiting);
        return next;
    }
    // Neither readable here nor addressed to a known account, so there is nowhere to put the
    // message.
    if (plain.isEmpty())
        return exceptionXml(-1, QStringLiteral("send"), QStringLiteral("cannot decrypt"));
    m_Boxes[deviceID].append(QString::fromUtf8(plain.toByteArray()));
    return next;
}

QByteArray CTestRegServerProgram::defaultAnswer(const QDomDocument &document, const QString &command, bool hosting)
{
    const QByteArray head = "<?xml version='1.0' encoding='UTF-8' ?><korvalink>";
    // The account commands are asked first. An empty result means that they did not handle the
    // command, and the search goes on below.
    const QByteArray account = accountAnswer(document, command);
    if (!account.isEmpty())
        return head + account + "</korvalink>";
    if (command == QLatin1String("getdeviceid")) {
        // The user asked about, not the one the authorization names.
        const QString userName = document.elementsByTagName(QStringLiteral("enduser"))
                                     .at(0)
                                     .firstChildElement(QStringLiteral("username"))
                                     .text();
        // A scripted user wins over a member of the same name. Otherwise the devices are those
        // added by the member's logins.
        const QList<quint32> devices =
            m_Users.contains(userName) ? m_Users.value(userName).devices : devicesOf(userName);
        // A name the server has never heard of: the unknown user (-2).
        const bool unknown = devices.isEmpty() && !m_Users.contains(userName) && !m_Members.contains(userName);
        // Three outcomes: -2 for a name nobody knows, 0 for a known user without devices, and else
        // the first device, where the walk through nextDevice() begins.
        const qint64 id = unknown ? -2 : devices.isEmpty() ? 0 : qint64(devices.first());
        return head + "<id>" + QByteArray::number(id)
            + "</id></korvalink>";
    }
    if (command == QLatin1String("getkey"))
        return deviceKeysAnswer(elementText(document, QStringLiteral("id")).toUInt());
    if (command == QLatin1String("send") || command == QLatin1String("notify"))
        return deliver(document, command);
    if (hosting && command == QLatin1String("getServerName"))
        return head + "<servername>" + m_HostingName.toUtf8() + "</servername></korvalink>";
    // Commands without an answer of their own are accepted with the result 0.
    return head + "<intresult>0</intresult></korvalink>";
}

QString CTestRegServerProgram::memberOf(const QDomDocument &document) const
{
    const QDomNodeList blocks = document.elementsByTagName(QStringLiteral("authorization"));
    if (blocks.isEmpty())
        return QString();
    const QDomElement device = blocks.at(0).firstChildElement(QStringLiteral("deviceid"));
    // A block that names a home server belongs to a foreign device. Its id was given out elsewhere
    // and may equal one of this server, so it must not be looked up among the local accounts.
    if (device.isNull() || !blocks.at(0).firstChildElement(QStringLiteral("regserver")).isNull())
        return QString();
    return m_Accounts.value(device.text().toUInt()).user;
}

void CTestRegServerProgram::learnDeviceKeys(const QDomDocument &document, const QString &answerKey)
{
    // Lets through only key names of this server's devices. The temporary key, foreign devices and
    // an empty name all lack this ending.
    if (!answerKey.endsWith(QStringLiteral("::") + m_Name))
        return;
    // The part before the first separator is the id: "7::alpha" gives 7.
    const quint32 deviceID = answerKey.section(QStringLiteral("::"), 0, 0).toUInt();
    const QString key = elementText(document, QStringLiteral("publickey"));
    // Other devices fetch the texts as the device sent them ("getkey").
    if (!key.isEmpty() && m_Accounts.contains(deviceID) && !m_DeviceKeyTexts.contains(deviceID))
        m_DeviceKeyTexts.insert(deviceID, { key, elementText(document, QStringLiteral("publickey2")) });
    // A key already in the store stays. This matters for devices made by createDeviceKey(), whose
    // private key deliver() needs.
    if (WOLQCache::instance()->keyExist(answerKey, 0))
        return;
    if (!key.isEmpty())
        registerKeys(answerKey, key, elementText(document, QStringLiteral("publickey2")));
}

// The account gets its own copy of the member's password hash, which authorize() compares later.
// Commands that change the password must therefore update the accounts as well.
quint32 CTestRegServerProgram::addDevice(const QString &member)
{
    const quint32 deviceID = ++m_NextDeviceID;
    m_Accounts[deviceID] = Account { m_Members.value(member).md5, member };
    return deviceID;
}

// Returns the inner elements without the document head, or nothing when the command is not
// handled. The commands up to "lookupemail" bring their own credentials or need none; those after
// it act on the member whose device sent the request.
QByteArray CTestRegServerProgram::accountAnswer(const QDomDocument &document, const QString &command)
{
    auto text = [&document](const char *tag) -> QString { return elementText(document, QLatin1String(tag)); };
    auto status = [](int code) -> QByteArray { return "<status>" + QByteArray::number(code) + "</status>"; };
    auto intResult = [](qint64 value) -> QByteArray { return "<intresult>" + QByteArray::number(value) + "</intresult>"; };
    auto escaped = [](const QString &value) -> QByteArray { return value.toHtmlEscaped().toUtf8(); };
    // Each login adds a device, so connecting twice gives two ids. The reference to the member
    // stays valid meanwhile, because addDevice() changes only the accounts.
    auto login = [&](const QString &name) -> QByteArray {
        const Member &member = m_Members[name];
        return status(0) + "<userid>" + QByteArray::number(member.userID) + "</userid><deviceid>"
            + QByteArray::number(addDevice(name)) + "</deviceid><authenticationcode>" + member.authenticationCode.toUtf8()
            + "</authenticationcode>";
    };
    auto elsewhere = [&escaped](const Member &member) -> QByteArray {
        return "<servername>" + escaped(member.homeServer) + "</servername><url>" + escaped(member.homeUrl) + "</url>";
    };
    const QString userName = text("username");
    if (command == QLatin1String("register")) {
        if (m_Members.contains(userName))
            return status(-1);
        Member &member = m_Members[userName];
        member.email = text("email");
        // Has to be set before login(), which copies the hash into the new device's account.
        member.md5 = text("md5password");
        member.userID = ++m_NextUserID;
        member.authenticationCode = QStringLiteral("code-%1").arg(member.userID);
        return login(userName);
    }
    if (command == QLatin1String("connect")) {
        if (!m_Members.contains(userName))
            return status(-2);
        const Member member = m_Members.value(userName);
        // Tested before the password: the client is sent on to the member's home server with
        // status -13, whatever password it gave.
        if (!member.homeServer.isEmpty())
            return status(-13) + elsewhere(member);
        const QString tmp = text("tmppassword");
        // Either password is enough. The temporary one counts only if the request really contains
        // one, so that two empty strings do not pass as a match.
        if (member.md5 != text("md5password") && (tmp.isEmpty() || tmp != member.tmpPassword))
            return status(-3);
        return login(userName);
    }
    if (command == QLatin1String("sendPasswd")) {
        if (!m_Members.contains(userName))
            return intResult(-2);
        Member &member = m_Members[userName];
        if (!member.homeServer.isEmpty())
            return intResult(-13) + elsewhere(member);
        // Derived from the user id, so user 4 gets "tmp-4". A test can also read it through
        // "memberinfo", as no mail is sent here.
        member.tmpPassword = QStringLiteral("tmp-%1").arg(member.userID);
        return intResult(0);
    }
    if (command == QLatin1String("lookupemail")) {
        // The list element is returned even without a hit, so an unknown address gives an empty
        // list and not the default result.
        QByteArray list = "<userlist>";
        const QString phrase = text("searchphrase");
        for (auto it = m_Members.cbegin(); it != m_Members.cend(); ++it) {
            if (it->email.compare(phrase, Qt::CaseInsensitive) == 0)
                list += "<enduser><username>" + escaped(it.key()) + "</username><email>" + escaped(it->email)
                    + "</email></enduser>";
        }
        return list + "</userlist>";
    }
    const QString name = memberOf(document);
    // Without a member behind the device the remaining commands are left to defaultAnswer().
    if (name.isEmpty())
        return QByteArray();
    Member &member = m_Members[name];
    if (command == QLatin1String("setpasswordbytmp")) {
        member.md5 = text("newmd5password");
        // The temporary password works for one change only; "sendPasswd" has to set it again.
        member.tmpPassword.clear();
        // The member's devices hold copies of the hash. Without this loop their next request with
        // the new password would be refused with -24902.
        for (Account &account : m_Accounts) {
            if (account.user == name)
                account.md5 = member.md5;
        }
        return intResult(0);
    }
    if (command == QLatin1String("setpassword")) {
        member.md5 = text("newmd5password");
        for (Account &account : m_Accounts) {
            if (account.user == name)
                account.md5 = member.md5;
        }
        return intResult(0);
    }
    if (command == QLatin1String("changeEmail")) {
        // Changed once the new address confirms it ("confirmemail").
        member.pendingEmail = text("email");
        return intResult(0);
    }
    // The result is 0 for an activated member and 1 for one who is not, the reverse of a truth
    // value.
    if (command == QLatin1String("isActivated"))
        return intResult(member.activated ? 0 : 1);
    if (command == QLatin1String("getactivation"))
        return intResult(1);
    if (command == QLatin1String("remove")) {
        const QDomElement device = document.elementsByTagName(QStringLiteral("authorization"))
                                       .at(0)
                                       .firstChildElement(QStringLiteral("deviceid"));
        // Only the device that asks is removed; the member and his other devices stay. Its key
        // remains in the store, so this answer can still be encrypted for it.
        m_Accounts.remove(device.text().toUInt());
        m_DeviceKeyTexts.remove(device.text().toUInt());
        return intResult(0);
    }
    if (command == QLatin1String("getinfo"))
        return "<username>" + escaped(name) + "</username><email>" + escaped(member.email)
            + "</email><authenticationcode>" + member.authenticationCode.toUtf8() + "</authenticationcode>";
    // While no depot is set the command falls through, and the client gets the default result 0.
    if (command == QLatin1String("getrepository") && !m_Depot.isEmpty())
        return "<depot>" + m_Depot.toBase64() + "</depot>";
    return QByteArray();
}

// Gives 0 when there is no authorization block or no device id in it. Unlike memberOf() it does
// not look at the home server.
quint32 CTestRegServerProgram::authorizedDevice(const QDomDocument &document) const
{
    const QDomNodeList blocks = document.elementsByTagName(QStringLiteral("authorization"));
    if (blocks.isEmpty())
        return 0;
    return blocks.at(0).firstChildElement(QStringLiteral("deviceid")).text().toUInt();
}

QByteArray CTestRegServerProgram::messageBoxAnswer(const QDomDocument &document, const QString &command,
                                                   const QString &answerKey)
{
    const QByteArray head = "<?xml version='1.0' encoding='UTF-8' ?><korvalink>";
    const quint32 deviceID = authorizedDevice(document);
    if (command == QLatin1String("getMessage")) {
        // The client names the last id it has, and the first higher one is handed out. With 3, 5
        // and 8 waiting, 5 brings message 8 and 8 brings none. A missing element reads as 0.
        const qint32 last = elementText(document, QStringLiteral("lastmessageid")).toInt();
        for (const BoxMessage &message : m_Inbox.value(deviceID)) {
            if (message.id <= last)
                continue;
            QByteArray text = message.text;
            if (!message.encrypted) {
                CSError error;
                // A posted text is encrypted only now, because the device's key may have become
                // known with this very request.
                const CSVarchar sealed = WOLQCache::instance()->encryptForKey(answerKey, text.constData(), text.size(), error);
                text = sealed.toByteArray();
            }
            // Kept by name so that the order below can arrange them. A name left out of the order
            // is missing from the answer, and an unknown name adds nothing.
            const QMap<QString, QByteArray> elements {
                { QStringLiteral("status"), "<status>0</status>" },
                { QStringLiteral("messageid"), "<messageid>" + QByteArray::number(message.id) + "</messageid>" },
                { QStringLiteral("message"), "<message>" + text + "</message>" },
            };
            const QStringList order = message.order.isEmpty()
                ? QStringList { QStringLiteral("status"), QStringLiteral("messageid"), QStringLiteral("message") }
                : message.order;
            QByteArray answer = head;
            for (const QString &name : order)
                answer += elements.value(name);
            // The message stays in the box. It is gone only after "deleteMessage", so asking again
            // with the same last id returns it once more.
            return answer + "</korvalink>";
        }
        // Status 0 without a message id tells that nothing newer is waiting.
        return head + "<status>0</status></korvalink>";
    }
    if (command == QLatin1String("deleteMessage")) {
        const qint32 id = elementText(document, QStringLiteral("messageid")).toInt();
        // A reference to the stored box is needed here; value() would return a copy and the
        // message would stay.
        QList<BoxMessage> &box = m_Inbox[deviceID];
        for (int i = 0; i < box.size(); ++i) {
            // Stepping the index back makes up for the removal, which moves the next message into
            // the freed place.
            if (box.at(i).id == id)
                box.removeAt(i--);
        }
        return head + "<intresult>0</intresult></korvalink>";
    }
    if (command == QLatin1String("search")) {
        const QString phrase = elementText(document, QStringLiteral("searchphrase"));
        QStringList found;
        for (auto it = m_Members.cbegin(); it != m_Members.cend(); ++it) {
            // A registration name or an e-mail address, either letter case.
            if (it->email.compare(phrase, Qt::CaseInsensitive) == 0 || it.key().compare(phrase, Qt::CaseInsensitive) == 0)
                found.append(it.key());
        }
        // The hit count (and the one user) that an invitation by e-mail
        // reads, and the user list that the invite dialog's lookup reads.
        QByteArray xml = head + "<hitcount>" + QByteArray::number(found.size()) + "</hitcount>";
        // The name and its server appear only for exactly one hit; with none or several the client
        // has just the count and the list.
        if (found.size() == 1)
            xml += "<username>" + found.first().toHtmlEscaped().toUtf8() + "</username><RegServerName>"
                + m_Name.toHtmlEscaped().toUtf8() + "</RegServerName>";
        xml += "<userlist>";
        for (const QString &name : qAsConst(found))
            xml += "<user><username>" + name.toHtmlEscaped().toUtf8() + "</username><email>"
                + m_Members.value(name).email.toHtmlEscaped().toUtf8() + "</email></user>";
        return xml + "</userlist></korvalink>";
    }
    // Empty tells serviceAnswer() that the command belongs to the other answers.
    return QByteArray();
}
