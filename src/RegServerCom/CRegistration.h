#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "RegServerCom/CRegServerAccess.h"
#include "core/ICoreRegServer.h"
#include "kernel/CKernel.h"
#include "misc/CPath.h"

class CXMLReader;

// One conversation with one registration server, built on the stack by its
// caller: one method per command. Every int result is a client status code
// (0 for success); failures are logged at critical level.
class CRegistration : public CKernel
{
public:
    // The device walk of send() gives up after this many devices.
    static constexpr int MaxDevicesPerUser = 100;

    explicit CRegistration(const QString &regServerName);
    virtual ~CRegistration();

    // Sends the following commands to another URL (a media, ping or
    // notification server).
    void setUrl(const CTransferUrl &url) { m_Access.setUrl(url); }
    CRegServerAccess &access() { return m_Access; }
    QString regServerName() const { return m_RegServerName; }
    QString serverKeyName() const { return CRegServerAccess::serverKeyName(m_RegServerName); }
    QString deviceKeyName(quint32 deviceID) const { return CRegServerAccess::deviceKeyName(deviceID, m_RegServerName); }

    // ---- the three ways of sending
    // Authorized; a negative intresult is the status. A missing intresult is
    // an error (-2000) only when the caller asked for it.
    int sendAuthorizedRequest(CXMLReader *reader, qint64 *intResult, const char *command, const QByteArray &body);
    // "sendPasswd", unauthorized; a negative intresult hands over the url
    // and servername of the answer.
    int sendRequest(const QByteArray &body, CXMLReader *reader, QString *url, QString *serverName);
    // Authorized, the answer as text cut after the root's end tag; empty
    // with a non-zero result on failure.
    QString requestText(const char *command, const QByteArray &body, int &result);

    // ---- account and device commands
    QString connect(const QString &userName, const QString &md5Password, const QString &password,
                    const QString &tmpPassword, const QString &deviceName, const QString &distributor,
                    bool removeDevice, const QString &platform, int &result);
    QString registerUser(const QString &email, bool emailSearchable, const QString &md5Password,
                         const QString &password, const QString &userName, const QString &deviceName,
                         const QString &distributor, const QString &language, const QString &session,
                         const QString &platform, const QString &canvass, int &result);
    int sendPasswd(const QString &userName, const QString &distributor, QString &url, QString &serverName);
    int setPasswordByTmp(const QString &userName, const QString &newMd5Password, const QString &newPassword,
                         const QString &tmpPassword);
    int setPassword(const QString &newMd5Password, const QString &newPassword);
    int changeEmail(const QString &email);
    int getActivation();
    // -1000 while the account is not activated.
    int isActivated();
    int remove();
    QString getInfo(int &result);
    int getDeviceID(const QString &userName, quint32 &deviceID);
    // Fetches and installs the public keys of another device.
    int installUserKey(quint32 deviceID);
    // Whether the server holds a key of its device that the key store takes
    // (installed, as before a message to that device): held, missing when
    // the server says the device or its key is not there, no answer when
    // the server could not be asked.
    ICoreRegServer::DeviceKey deviceKeyState(quint32 deviceID);
    void removeMyKey(quint32 deviceID);
    // 0 when the server answers, -2000 when it cannot be reached.
    int pingRegServer();
    QString getBalanceServer(int &result);
    QString getRegServerList(int &result);
    // The personal repository document, cut after "</document>".
    QByteArray getDepot(int &result);

    // ---- message, notification, lookup and media commands
    int sendMessage(const QString &userName, const QString &document, const QString &spaceHash);
    int notify(const QString &userName, const QString &document, const QString &spaceHash);
    // Sends to every device of the user, as the server names them one by one.
    int send(const char *command, const QString &userName, const QString &document, const QString &spaceHash);
    int sendToDevice(const char *command, const QString &spaceHash, quint32 deviceID, const QString &document,
                     qint64 &nextDevice);
    // Store-and-forward: encrypted for the registration server's key.
    int sendsf(const QString &userName, const QString &spaceHash, const QString &email, const QString &document);
    int sendfd(quint32 userID, const QString &spaceHash, const QString &document);
    int revoke(const QString &userName, const QString &email, const QString &spaceHash, bool ownSpace);
    int sendEmail(const QString &userName, const QString &email, const QString &text, const QString &space,
                  const QString &distributor, int invitationType, qint64 &intResult);
    // refusedMessageID: of an answer refused for its size, the id of the
    // message it carries (0 when unknown).
    QString getMessage(const QString &distributor, const QString &media, const QString &platform,
                       qint32 lastMessageID, int &status, qint32 *refusedMessageID = nullptr);
    int deleteMessage(quint32 messageID);
    int sendNotification(const QString &distributor, quint32 type, const QStringList &receivers,
                         const QString &subject, const QString &text, QString &failureList);
    // The caller reads the users found from its reader.
    int search(bool lookupByEmail, const QString &searchPhrase, bool ask, CXMLReader *reader);
    // Writes the banner files the media server names into the folder.
    int getMediaUpdate(quint32 deviceID, const QString &distributor, const QString &language, const CPath &folder);
    // Writes the decoded data when its upper-case hex MD5 is the given one;
    // false when nothing was written.
    static bool writeFileToDisk(const QByteArray &base64, const CPath &path, const QByteArray &md5);

    // ---- element encoding
    static QByteArray clientVersionElement();
    // A text element, left out when the value is empty.
    static QByteArray optionalElement(const char *name, const QString &value);
    static QByteArray boolElement(const char *name, bool value);
    static QByteArray intElement(const char *name, qint64 value);
    // The four banner file names the media server may write.
    static bool isBannerFileName(const QString &name);

private:
    // "getkey" for a device id; the answer stays in the reader.
    int requestDeviceKeys(quint32 deviceID, CXMLReader &reader);
    int installDeviceKeys(quint32 deviceID, CXMLReader &reader);
    int encryptDocument(const QString &keyName, const QString &document, QByteArray &cipher);
    bool writeBanner(CXMLReader &reader, const char *node, const CPath &folder);

    QString m_RegServerName;
    CRegServerAccess m_Access;
};
