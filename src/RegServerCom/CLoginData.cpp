/*
 * Keeps the login record in memory and turns it into and out of encrypted XML. packLoginData and
 * unpackLoginData mirror each other and share element names and text formats; loadRegistrationFile
 * sends the older on-disk form through readFile into the same unpacking. Names that become folder
 * names pass isAcceptableName whether they come from a record or a setter. Methods that hold
 * m_LoginMutex call others that lock it again, so it has to stay recursive.
 */
#include "RegServerCom/CLoginData.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QFile>

#include "IniFile/CIniFile.h"
#include "IniFile/CIniFileSettings.h"
#include "core/CUserAddress.h"
#include "cryptography/CEncryptedXMLReader.h"
#include "cryptography/CEncryptedXMLWriter.h"
#include "cryptography/CStaticMasterCrypter.h"
#include "fs/CFile.h"
#include "kernel/CSettings.h"
#include "threading/logging/CLogStream.h"

namespace {

QString flagText(bool flag)
{
    return flag ? QStringLiteral("true") : QStringLiteral("false");
}

// The default goes in as text so that it meets the same comparison as a stored value. Anything but
// the exact lower-case word is false: "True" or "1" gives false even where the default is true.
bool readFlag(CEncryptedXMLReader &reader, const char *name, bool defaultValue)
{
    return reader.getStringValue(QLatin1String(name), flagText(defaultValue)) == QLatin1String("true");
}

} // namespace

CLoginData::CLoginData() = default;

CLoginData::~CLoginData() = default;

// Empty passes because it means "not set": getDistributor and getRegServerName then answer from
// the settings. The warning gives the length only, which keeps the refused text out of the log.
bool CLoginData::isAcceptableName(const QString &name, const char *what)
{
    if (name.isEmpty() || CSettings::isValidFolderName(name))
        return true;
    ZQ_WARNING << "Refused" << what << "that is not one plain name, length" << name.size();
    return false;
}

// The checks that can fail the call come before the first assignment, so a failed call leaves the
// old record whole. After them nothing fails any more: flags are read with the same defaults the
// members start with, and a refused name is stored as empty.
bool CLoginData::unpackLoginData(const QByteArray &data, QString &error)
{
    QMutexLocker locker(&m_LoginMutex);
    CStaticMasterCrypter crypter;
    CEncryptedXMLReader reader(&crypter);
    reader.setRequireEncrypted(true);
    QDomDocument document;
    // Decrypting is not enough: the root element must be the one packLoginData writes, or another
    // document encrypted with the same crypter could replace the record with blanks.
    if (!reader.readEncrypted(data) || !reader.getDocument(document)
        || document.documentElement().tagName() != QLatin1String("Settings")) {
        ZQ_CRITICAL << "Failed to read encrypted reg data";
        error = QCoreApplication::translate("CRegServer", "Failed to read or decrypt registration information.");
        return false;
    }
    m_DefaultToLogin = readFlag(reader, "DefaultToLogin", true);
    m_Activated = readFlag(reader, "Activated", false);
    m_PasswordWrong = readFlag(reader, "PasswordWrong", false);
    m_UserDisabled = readFlag(reader, "UserDisabled", false);
    m_EmailChangeNotified = readFlag(reader, "EmailChangeNotified", false);
    const QString distributor = reader.getStringValue(QStringLiteral("Distributor"));
    m_Distributor = isAcceptableName(distributor, "distributor code") ? distributor : QString();
    const QString regServerName = reader.getStringValue(QStringLiteral("RegServerName"));
    m_RegServerName = isAcceptableName(regServerName, "registration-server name") ? regServerName : QString();
    m_UserID = reader.getUIntValue(QStringLiteral("UserID"));
    m_DeviceID = reader.getUIntValue(QStringLiteral("DeviceID"));
    m_UserName = reader.getStringValue(QStringLiteral("UserName"));
    m_UserEmail = reader.getStringValue(QStringLiteral("UserEmail"));
    m_NewUserEmail = reader.getStringValue(QStringLiteral("NewUserEmail"));
    m_MD5PassWd = reader.getStringValue(QStringLiteral("MD5PassWd"));
    // Reverses the toHex of packLoginData: the bytes 0x0A 0xFF are stored as "0aff". fromHex skips
    // characters that are no hex digits, so damaged text yields a different hash, not an error.
    m_SHA256PassWd = QByteArray::fromHex(reader.getStringValue(QStringLiteral("SHA256PassWd")).toLatin1());
    m_GlobalDeviceID = reader.getStringValue(QStringLiteral("GlobalDeviceID"));
    m_AuthenticationCode = reader.getStringValue(QStringLiteral("AuthenticationCode"));
    m_ClientSettings = reader.getStringValue(QStringLiteral("ClientSettings"));
    return true;
}

// The lock is held until encryption is done, so the result is one consistent state of the record.
// A field added here must be read in unpackLoginData under the same name and format, or it is lost
// on the next load.
QByteArray CLoginData::packLoginData() const
{
    QMutexLocker locker(&m_LoginMutex);
    CStaticMasterCrypter crypter;
    CEncryptedXMLWriter writer(&crypter);
    writer.writeStartDocument();
    writer.writeStartElement(QStringLiteral("Settings"));
    writer.writeTextElement(QStringLiteral("DefaultToLogin"), flagText(m_DefaultToLogin));
    writer.writeTextElement(QStringLiteral("Activated"), flagText(m_Activated));
    writer.writeTextElement(QStringLiteral("PasswordWrong"), flagText(m_PasswordWrong));
    writer.writeTextElement(QStringLiteral("UserDisabled"), flagText(m_UserDisabled));
    writer.writeTextElement(QStringLiteral("EmailChangeNotified"), flagText(m_EmailChangeNotified));
    writer.writeTextElement(QStringLiteral("Distributor"), m_Distributor);
    writer.writeTextElement(QStringLiteral("RegServerName"), m_RegServerName);
    writer.writeTextElement(QStringLiteral("UserID"), QString::number(m_UserID));
    writer.writeTextElement(QStringLiteral("DeviceID"), QString::number(m_DeviceID));
    writer.writeTextElement(QStringLiteral("UserName"), m_UserName);
    writer.writeTextElement(QStringLiteral("UserEmail"), m_UserEmail);
    writer.writeTextElement(QStringLiteral("NewUserEmail"), m_NewUserEmail);
    writer.writeTextElement(QStringLiteral("MD5PassWd"), m_MD5PassWd);
    writer.writeTextElement(QStringLiteral("SHA256PassWd"), QString::fromLatin1(m_SHA256PassWd.toHex()));
    writer.writeTextElement(QStringLiteral("GlobalDeviceID"), m_GlobalDeviceID);
    writer.writeTextElement(QStringLiteral("AuthenticationCode"), m_AuthenticationCode);
    writer.writeTextElement(QStringLiteral("ClientSettings"), m_ClientSettings);
    writer.writeEndElement();
    writer.writeEndDocument();
    QByteArray packed;
    if (!writer.writeEncrypted(&crypter, &packed) || packed.isEmpty()) {
        ZQ_CRITICAL << "Failed to create encrypted reg data";
        return QByteArray();
    }
    return packed;
}

// The file holds one QByteArray in QDataStream form, a big-endian 32-bit length and then the
// bytes: 00 00 00 05 announces five bytes of encrypted XML. The fixed stream version keeps this
// independent of the Qt the program is built with.
bool CLoginData::readFile(const CPath &path, QString &error)
{
    QFile file(path.toString());
    if (!file.open(QIODevice::ReadOnly)) {
        ZQ_CRITICAL << "Failed to open registration file:" << path.toString();
        error = QCoreApplication::translate("CRegServer", "Failed to read registration information.");
        return false;
    }
    QDataStream stream(&file);
    stream.setVersion(QDataStream::Qt_4_8);
    QByteArray data;
    stream >> data;
    file.close();
    // An empty or cut-off file ends the read early and shows up here, before a partial array can
    // reach the decryption.
    if (stream.status() != QDataStream::Ok) {
        ZQ_CRITICAL << "Failed to read registration file:" << path.toString();
        error = QCoreApplication::translate("CRegServer", "Failed to read registration information.");
        return false;
    }
    return unpackLoginData(data, error);
}

CPath CLoginData::registrationFilePath()
{
    return sSettings()->getHomePath() + CPath(CSettings::getRegistrationFileName());
}

CPath CLoginData::registrationTempFilePath()
{
    CPath path = registrationFilePath();
    path.appendToName(QStringLiteral("-tmp"));
    return path;
}

// The temporary file stands in when the main one is missing or unreadable. With neither file there
// is nothing to load, which counts as success and leaves the fields alone. After a fallback, error
// can still hold the text of the failed main read, so go by the return value.
bool CLoginData::loadRegistrationFile(QString &error)
{
    QMutexLocker locker(&m_LoginMutex);
    const CPath main = registrationFilePath();
    const CPath temporary = registrationTempFilePath();
    const bool hasTemporary = CFile::exists(temporary);
    if (CFile::exists(main)) {
        if (readFile(main, error)) {
            if (hasTemporary)
                CFile::remove(temporary);
            return true;
        }
        if (!hasTemporary)
            return false;
    } else if (!hasTemporary) {
        return true;
    }
    if (!readFile(temporary, error))
        return false;
    // The fields are loaded by now, so trouble here is only logged. The main file goes first to
    // free its name for the rename. If either step fails, the temporary file is still there for
    // the next load.
    if (CFile::exists(main) && !CFile::remove(main))
        ZQ_CRITICAL << "Failed to remove unreadable registration file:" << main.toString();
    else if (!CFile::rename(temporary, main))
        ZQ_CRITICAL << "Failed to rename registration file:" << temporary.toString();
    return true;
}

void CLoginData::removeRegistrationFile()
{
    const CPath main = registrationFilePath();
    if (CFile::exists(main) && !CFile::remove(main))
        ZQ_CRITICAL << "Failed to remove registration file:" << main.toString();
}

void CLoginData::setRegistrationSettings()
{
    QMutexLocker locker(&m_LoginMutex);
    const CIniFile ini(m_ClientSettings.toUtf8(), CPath(), false, false);
    const QList<CIniFile::Entry> entries = ini.getEntries(QLatin1String(""));
    if (entries.isEmpty())
        return;
    // The values may hold credentials: the log names the keys only.
    ZQ_LOG << "SERVER SETTINGS:";
    for (const CIniFile::Entry &entry : entries)
        ZQ_LOG << entry.key << "= (" << entry.value.size() << "characters )";
    ZQ_LOG << "---";
    sSettings()->applyEntries(entries, CSettings::eRegistrationServer);
}

// The fallback is looked up at each call and not stored, so packLoginData keeps writing an empty
// element and a later change of the configured code takes effect.
QString CLoginData::getDistributor() const
{
    QMutexLocker locker(&m_LoginMutex);
    return m_Distributor.isEmpty() ? sSettings()->getDistributorCode() : m_Distributor;
}

QString CLoginData::getRegServerName() const
{
    QMutexLocker locker(&m_LoginMutex);
    return m_RegServerName.isEmpty() ? sSettings()->getDefaultRegServerName() : m_RegServerName;
}

QString CLoginData::getUserName() const
{
    QMutexLocker locker(&m_LoginMutex);
    return m_UserName;
}

quint32 CLoginData::getUserID() const
{
    QMutexLocker locker(&m_LoginMutex);
    return m_UserID;
}

QString CLoginData::getMD5PassWd() const
{
    QMutexLocker locker(&m_LoginMutex);
    return m_MD5PassWd;
}

QString CLoginData::getAuthenticationCode() const
{
    QMutexLocker locker(&m_LoginMutex);
    return m_AuthenticationCode;
}

QByteArray CLoginData::getSHA256PassWd() const
{
    QMutexLocker locker(&m_LoginMutex);
    return m_SHA256PassWd;
}

QString CLoginData::getClientSettings() const
{
    QMutexLocker locker(&m_LoginMutex);
    return m_ClientSettings;
}

QString CLoginData::getCurrentUserEmail() const
{
    QMutexLocker locker(&m_LoginMutex);
    return m_NewUserEmail.isEmpty() ? m_UserEmail : m_NewUserEmail;
}

QString CLoginData::getNewUserEmail(bool &notified) const
{
    QMutexLocker locker(&m_LoginMutex);
    notified = m_EmailChangeNotified;
    return m_NewUserEmail;
}

// Holding the lock across the nested getCurrentUserEmail keeps name and address from the same
// state of the record. A placeholder name is still returned when no e-mail address is known.
QString CLoginData::getLoginName() const
{
    QMutexLocker locker(&m_LoginMutex);
    const QString email = getCurrentUserEmail();
    if (isPlaceholderRegName(m_UserName) && !email.isEmpty())
        return email;
    return m_UserName;
}

QString CLoginData::getDisplayName() const
{
    if (sSettings()->getBool(SettingID::DisplayFullName) && sSettings()->getSettingsFile()) {
        const QString fullName = sSettings()->getSettingsFile()->getUserProfile().getName();
        if (!fullName.isEmpty())
            return fullName;
    }
    return getLoginName();
}

// An empty code is accepted and brings getDistributor back to the configured one. A refused code
// leaves the stored one in place.
bool CLoginData::setDistributor(const QString &distributor)
{
    if (!isAcceptableName(distributor, "distributor code"))
        return false;
    QMutexLocker locker(&m_LoginMutex);
    if (m_Distributor != distributor)
        m_Distributor = distributor;
    return true;
}

bool CLoginData::setRegServerName(const QString &name)
{
    if (!isAcceptableName(name, "registration-server name"))
        return false;
    QMutexLocker locker(&m_LoginMutex);
    m_RegServerName = name;
    return true;
}

void CLoginData::setDeviceID(quint32 deviceID)
{
    QMutexLocker locker(&m_LoginMutex);
    m_DeviceID = deviceID;
}

void CLoginData::setUserName(const QString &name)
{
    QMutexLocker locker(&m_LoginMutex);
    m_UserName = name;
}

void CLoginData::setMD5PassWd(const QString &hash)
{
    QMutexLocker locker(&m_LoginMutex);
    m_MD5PassWd = hash;
}

void CLoginData::setSHA256PassWd(const QByteArray &hash)
{
    QMutexLocker locker(&m_LoginMutex);
    m_SHA256PassWd = hash;
}

void CLoginData::setAuthenticationCode(const QString &code)
{
    QMutexLocker locker(&m_LoginMutex);
    m_AuthenticationCode = code;
}

void CLoginData::setUserEmail(const QString &email)
{
    QMutexLocker locker(&m_LoginMutex);
    m_UserEmail = email;
    m_NewUserEmail.clear();
    m_EmailChangeNotified = false;
}

// True means that the recorded address changed. The notified mark belongs to one address, so a
// different one starts without it.
bool CLoginData::setNewUserEmail(const QString &email)
{
    QMutexLocker locker(&m_LoginMutex);
    if (email == m_NewUserEmail)
        return false;
    m_NewUserEmail = email;
    m_EmailChangeNotified = false;
    return true;
}

// The address may have changed since the caller got it from getNewUserEmail; a notice about the
// old address must not mark the newer one as notified.
bool CLoginData::setEmailChangeNotified(const QString &email)
{
    QMutexLocker locker(&m_LoginMutex);
    if (email != m_NewUserEmail)
        return false;
    m_EmailChangeNotified = true;
    return true;
}

// Unchanged text is not applied again. Until isStarted is true the text is only stored, and
// setRegistrationSettings has to be called later to apply it.
void CLoginData::setClientSettings(const QString &settings)
{
    QMutexLocker locker(&m_LoginMutex);
    if (settings == m_ClientSettings)
        return;
    m_ClientSettings = settings;
    if (isStarted())
        setRegistrationSettings();
}
