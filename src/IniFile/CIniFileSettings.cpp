/*
 * Keeps the user's settings in an ini file through one QSettings object, which open() creates and
 * a recursive mutex guards, so methods holding the lock may call one another. The plain setters
 * only change values in memory; sync() writes them without reporting a result, while
 * commitValues() writes at once and tells whether that worked. Proxy credentials pass through
 * readCredential() and writeCredential(), which encrypt them for this user and machine and replace
 * entries of the old form. A profile change travels as a signal from the settings object to one
 * process-wide relay, and from there to the registered hub.
 */
#include "IniFile/CIniFileSettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include "IniFile/CredentialIdentity.h"
#include "cryptography/CAtomicFile.h"
#include "cryptography/CUserDataCrypter.h"
#include "system/platform/CPlatformError.h"
#include "system/platform/CPlatformSync.h"
#include "threading/logging/CLogStream.h"

namespace {

const QString ProfileGroup = QStringLiteral("UserProfile");
const QString ProxyGroup = QStringLiteral("ProxySettings");

const QString HostKey = QStringLiteral("ProxySettings/Host");
const QString PortKey = QStringLiteral("ProxySettings/Port");
const QString TypeKey = QStringLiteral("ProxySettings/Type");
const QString PacFileKey = QStringLiteral("ProxySettings/PacFile");
// The old form: Base64 of the UTF-8 text. Still read, never written.
const QString UserNameKey = QStringLiteral("ProxySettings/UserName");
const QString PasswordKey = QStringLiteral("ProxySettings/Password");
// The current form: encrypted with the user-data crypter.
const QString EncryptedUserNameKey = QStringLiteral("ProxySettings/EncryptedUserName");
const QString EncryptedPasswordKey = QStringLiteral("ProxySettings/EncryptedPassword");

// Ties a stored key to its getter and setter, so that setUserProfile() and getUserProfile() walk
// the same list and a field added to the table is both written and read.
struct ProfileKey
{
    const char *name;
    QString (CUserProfile::*get)() const;
    void (CUserProfile::*set)(const QString &);
};

// These names are the keys in the file: after a rename, values stored under the old name are no
// longer found.
const ProfileKey ProfileKeys[] = {
    { "com.korvalink.name", &CUserProfile::getName, &CUserProfile::setName },
    { "com.korvalink.email", &CUserProfile::getEmail, &CUserProfile::setEmail },
    { "com.korvalink.phone", &CUserProfile::getPhone, &CUserProfile::setPhone },
    { "com.korvalink.mobile", &CUserProfile::getMobile, &CUserProfile::setMobile },
    { "com.korvalink.notes", &CUserProfile::getNotes, &CUserProfile::setNotes },
};

} // namespace

// Every settings file forwards doProfileChanged to this relay as it happens;
// registering a hub connects the relay to it, so the order in which the
// settings and the hub come to life does not matter. Never destroyed:
// settings files may emit while static objects are torn down.
CIniFileSettings *CIniFileSettings::profileRelay()
{
    static CIniFileSettings *relay = new CIniFileSettings(RelayTag {});
    return relay;
}

void CIniFileSettings::setSignalHub(QObject *hub, std::function<void()> tellHub)
{
    CIniFileSettings *relay = profileRelay();
    // The null receiver drops whatever listens to the relay's signal, so a replaced hub hears
    // nothing more. The settings files' connections into the relay stay, because there the relay
    // is the receiver.
    disconnect(relay, &CIniFileSettings::doProfileChanged, nullptr, nullptr);
    if (hub && tellHub) {
        // With the hub as context object, Qt runs tellHub on the hub's thread and ends the
        // connection when the hub is destroyed.
        const bool connect_result =
            bool(connect(relay, &CIniFileSettings::doProfileChanged, hub, std::move(tellHub), Qt::QueuedConnection));
        ZQ_ASSERT(connect_result);
    }
}

CIniFileSettings::CIniFileSettings()
    : QObject(nullptr)
{
    // Direct, so the relay passes the signal on within the emitting thread and needs no event loop
    // of its own; the change of thread happens in the queued connection to the hub.
    connect(this, &CIniFileSettings::doProfileChanged, profileRelay(), &CIniFileSettings::doProfileChanged,
            Qt::DirectConnection);
}

// Connects nothing: the default constructor calls profileRelay(), which would re-enter the
// initialisation of its own static object if the relay were built that way.
CIniFileSettings::CIniFileSettings(RelayTag)
    : QObject(nullptr)
{
}

CIniFileSettings::~CIniFileSettings()
{
    QMutexLocker locker(&m_Mutex);
    if (m_Store)
        sync();
}

void CIniFileSettings::open(const CPath &path)
{
    QMutexLocker locker(&m_Mutex);
    // Must run before m_FilePath changes, because sync() restricts the permissions of the file
    // that m_FilePath names.
    if (m_Store)
        sync();
    m_FilePath = path.toString();
    const QString folder = path.getParentString();
    if (!folder.isEmpty() && !QDir().mkpath(folder)) {
        ZQ_WARNING << "Cannot create the folder of the settings file" << folder;
    }
    // Created owner-only before Qt writes it; Qt keeps the permissions of an
    // existing file when it replaces it.
    if (!QFile::exists(m_FilePath)) {
        QFile file(m_FilePath);
        // WriteOnly truncates, so this has to stay behind the exists() check; otherwise each start
        // would empty the settings.
        if (file.open(QIODevice::WriteOnly))
            file.close();
    }
    restrictPermissions();
    CAtomicFile::removeStaleTemporaries(path);
    m_Store = std::make_unique<QSettings>(m_FilePath, QSettings::IniFormat);
}

void CIniFileSettings::restrictPermissions() const
{
    QFile file(m_FilePath);
    if (!file.exists())
        return;
    const QFile::Permissions ownerOnly = QFile::ReadOwner | QFile::WriteOwner;
    // Only rights beyond the owner's lead to a change. Mode 0644 leaves the group and other read
    // bits after masking and becomes 0600; 0600 or 0400 leaves nothing and is not touched.
    if ((file.permissions() & ~(ownerOnly | QFile::ReadUser | QFile::WriteUser)) != 0)
        file.setPermissions(ownerOnly);
}

// The permissions are checked after the write, since that write may have created or replaced the
// file.
void CIniFileSettings::sync()
{
    QMutexLocker locker(&m_Mutex);
    if (!m_Store)
        return;
    m_Store->sync();
    restrictPermissions();
}

// False does not mean rolled back: the changes stay in m_Store, so value() returns them and a
// later sync() may still write them.
bool CIniFileSettings::commitValues(const QVariantMap &values, const QStringList &removedKeys)
{
    QMutexLocker locker(&m_Mutex);
    if (!m_Store)
        return false;
    // QSettings keeps its first error for good: an earlier failure must not
    // make this write look failed, nor hide whether this one succeeded. The
    // new object shares the pending changes of the old one.
    if (m_Store->status() != QSettings::NoError) {
        // Built while the old object still lives, so the pending changes they share are not lost
        // in between; after the swap the old one goes away at the end of this block.
        auto fresh = std::make_unique<QSettings>(m_FilePath, QSettings::IniFormat);
        m_Store.swap(fresh);
    }
    // Removals come first, so a key named in both arguments ends up set. QSettings also removes
    // everything below a key: removing "gui" takes "gui/a" with it.
    for (const QString &key : removedKeys)
        m_Store->remove(key);
    for (auto it = values.constBegin(); it != values.constEnd(); ++it)
        m_Store->setValue(it.key(), it.value());
    // QSettings writes a temporary file, syncs it and renames it over the
    // file; the folder holds the rename.
    m_Store->sync();
    restrictPermissions();
    if (m_Store->status() != QSettings::NoError) {
        ZQ_ERROR << "Cannot write the settings file" << m_FilePath;
        return false;
    }
    const QString folder = QFileInfo(m_FilePath).absolutePath();
    // At this point the file already holds the new values; a failure only means that the rename
    // might not outlast a crash.
    if (!CPlatformSync::syncPath(folder)) {
        ZQ_ERROR << "Cannot sync the folder of the settings file" << folder << CPlatformError::lastText();
        return false;
    }
    return true;
}

void CIniFileSettings::setValue(const QString &key, const QVariant &value)
{
    QMutexLocker locker(&m_Mutex);
    ZQ_ASSERT(m_Store);
    if (m_Store)
        m_Store->setValue(key, value);
}

QVariant CIniFileSettings::value(const QString &key, const QVariant &defaultValue) const
{
    QMutexLocker locker(&m_Mutex);
    ZQ_ASSERT(m_Store);
    return m_Store ? m_Store->value(key, defaultValue) : defaultValue;
}

// An empty key clears the whole store, because QSettings then removes all keys of the current
// group and no group is open here.
void CIniFileSettings::remove(const QString &key)
{
    QMutexLocker locker(&m_Mutex);
    if (m_Store)
        m_Store->remove(key);
}

// Returns the direct keys of the group, without its prefix: for group "gui", "gui/a" appears as
// "a" while "gui/b/c" is left out.
QVariantMap CIniFileSettings::readGroup(const QString &group) const
{
    QMutexLocker locker(&m_Mutex);
    QVariantMap values;
    ZQ_ASSERT(m_Store);
    if (!m_Store)
        return values;
    // The group prefix is state of the shared QSettings object, so the lock has to cover
    // everything up to endGroup(); another thread's key would otherwise land in this group.
    m_Store->beginGroup(group);
    const QStringList keys = m_Store->childKeys();
    for (const QString &key : keys)
        values.insert(key, m_Store->value(key, QVariant()));
    m_Store->endGroup();
    return values;
}

// Merges into the group: keys missing from values keep what is stored.
void CIniFileSettings::writeGroup(const QString &group, const QVariantMap &values)
{
    QMutexLocker locker(&m_Mutex);
    ZQ_ASSERT(m_Store);
    if (!m_Store)
        return;
    m_Store->beginGroup(group);
    for (auto it = values.constBegin(); it != values.constEnd(); ++it)
        m_Store->setValue(it.key(), it.value());
    m_Store->endGroup();
}

void CIniFileSettings::setUserProfile(const CUserProfile &profile)
{
    ZQ_ASSERT(m_Store);
    if (m_Store) {
        QMutexLocker locker(&m_Mutex);
        m_Store->beginGroup(ProfileGroup);
        for (const ProfileKey &key : ProfileKeys) {
            const QString field = (profile.*key.get)();
            // Null means not given and leaves the stored text alone; an empty but non-null text
            // overwrites it.
            if (!field.isNull())
                m_Store->setValue(QLatin1String(key.name), field);
        }
        m_Store->endGroup();
    }
    // Emitted after the lock is released, so directly connected slots do not hold up other threads
    // at the store.
    emit doProfileChanged();
}

// One readGroup() call fetches all fields under a single lock, so they belong together. A field
// without a stored key keeps the value a new CUserProfile has.
CUserProfile CIniFileSettings::getUserProfile() const
{
    CUserProfile profile;
    const QVariantMap values = readGroup(ProfileGroup);
    for (const ProfileKey &key : ProfileKeys) {
        const QString name = QLatin1String(key.name);
        if (values.contains(name))
            (profile.*key.set)(values.value(name).toString());
    }
    return profile;
}

// The caller holds the lock and has checked m_Store. An encrypted entry takes precedence, and if
// it cannot be decrypted the result is null without a look at the old form. *legacy is set to true
// but never reset, so one flag can collect the answer for both credentials.
QString CIniFileSettings::readCredential(const QString &encryptedKey, const QString &legacyKey, bool *legacy) const
{
    const QByteArray encrypted = m_Store->value(encryptedKey).toByteArray();
    if (!encrypted.isEmpty()) {
        QByteArray plain;
        CUserDataCrypter crypter(credentialIdentity());
        if (crypter.decrypt(encrypted, plain))
            return QString::fromUtf8(plain);
        ZQ_WARNING << "Cannot decrypt the stored proxy credential" << encryptedKey << "of" << m_FilePath;
        return QString();
    }
    const QByteArray old = m_Store->value(legacyKey).toByteArray();
    if (old.isEmpty())
        return QString();
    *legacy = true;
    return QString::fromUtf8(QByteArray::fromBase64(old));
}

// The old form is removed first on every path, so no readable copy outlives a write. An empty
// value, like a failed encryption, leaves neither entry, and the credential then reads back as
// null.
void CIniFileSettings::writeCredential(const QString &encryptedKey, const QString &legacyKey, const QString &value)
{
    m_Store->remove(legacyKey);
    if (value.isEmpty()) {
        m_Store->remove(encryptedKey);
        return;
    }
    QByteArray encrypted;
    CUserDataCrypter crypter(credentialIdentity());
    if (!crypter.encrypt(value.toUtf8(), encrypted)) {
        // Never fall back to storing the credential in clear.
        ZQ_CRITICAL << "Cannot encrypt the proxy credential" << encryptedKey << "of" << m_FilePath;
        m_Store->remove(encryptedKey);
        return;
    }
    m_Store->setValue(encryptedKey, encrypted);
}

// The values are only pending afterwards; sync() brings them to the file.
void CIniFileSettings::setProxySettings(const CProxySettings &settings)
{
    QMutexLocker locker(&m_Mutex);
    if (!m_Store)
        return;
    m_Store->setValue(HostKey, settings.proxy.hostName());
    writeCredential(EncryptedPasswordKey, PasswordKey, settings.proxy.password());
    m_Store->setValue(PortKey, uint(settings.proxy.port()));
    m_Store->setValue(TypeKey, settings.type);
    writeCredential(EncryptedUserNameKey, UserNameKey, settings.proxy.user());
    m_Store->setValue(PacFileKey, settings.pacFile);
}

CProxySettings CIniFileSettings::getProxySettings()
{
    QMutexLocker locker(&m_Mutex);
    CProxySettings settings;
    if (!m_Store)
        return settings;
    // A file without a type gives 0, which is DefaultProxy, and not the NoProxy a new
    // CProxySettings starts with.
    settings.type = int(m_Store->value(TypeKey).toUInt());
    bool legacy = false;
    const QString host = m_Store->value(HostKey).toString();
    const QString password = readCredential(EncryptedPasswordKey, PasswordKey, &legacy);
    const quint16 port = quint16(m_Store->value(PortKey).toUInt());
    const QString user = readCredential(EncryptedUserNameKey, UserNameKey, &legacy);
    settings.pacFile = m_Store->value(PacFileKey).toString();

    // Only HttpProxy yields an active proxy object. For other types it is NoProxy but still
    // carries host, port and credentials, so callers must look at settings.type for the real
    // choice.
    settings.proxy = QNetworkProxy(settings.type == QNetworkProxy::HttpProxy ? QNetworkProxy::HttpProxy
                                                                             : QNetworkProxy::NoProxy,
                                   host, port, user, password);
    // A script choice without a script falls back to the default proxy in the result only; the
    // stored type stays 6.
    if (settings.type == CProxySettings::PacScript && settings.pacFile.isEmpty())
        settings.type = QNetworkProxy::DefaultProxy;

    // This is why the method is not const. Writing removes the old entries, so the next read finds
    // no old form and skips this step.
    if (legacy) {
        writeCredential(EncryptedPasswordKey, PasswordKey, password);
        writeCredential(EncryptedUserNameKey, UserNameKey, user);
    }
    return settings;
}
