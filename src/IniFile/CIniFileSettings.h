#pragma once

#include <QMap>
#include <QMutex>
#include <QNetworkProxy>
#include <QObject>
#include <functional>
#include <QString>
#include <QVariant>
#include <memory>

#include "core/CUserProfile.h"
#include "misc/CPath.h"

class QSettings;

// The proxy configuration of the settings file.
struct CProxySettings
{
    // A QNetworkProxy::ProxyType value, or PacScript.
    enum { PacScript = 6 };

    int type = QNetworkProxy::NoProxy;
    QNetworkProxy proxy;
    QString pacFile;
};

// The persistent store of user choices: the settings file, in Qt's ini format.
// Holds the group "Settings" (written by CSettings), the member's profile
// ("UserProfile"), the proxy configuration ("ProxySettings") and the GUI
// state ("gui/..."). The file is kept readable by its owner only; the proxy
// credentials are stored encrypted for this user and machine. Every access
// is serialised, so any thread may use the object.
class CIniFileSettings : public QObject
{
    Q_OBJECT

public:
    // The signal hub lives in a library above this one; it registers itself
    // here with what tells it, so that doProfileChanged of every settings
    // file, existing or later, reaches it (queued, on the hub's thread).
    // Registering again replaces the hub; a null hub disconnects it.
    static void setSignalHub(QObject *hub, std::function<void()> tellHub);

    CIniFileSettings();
    ~CIniFileSettings() override;

    void open(const CPath &path);
    bool isOpen() const { return m_Store != nullptr; }
    // Writes pending changes and keeps the file owner-only.
    void sync();
    // Sets and removes the keys together and writes the file at once: one
    // file replaced, the file and its folder synced to disk. False when the
    // change did not reach the disk.
    bool commitValues(const QVariantMap &values, const QStringList &removedKeys);

    void setValue(const QString &key, const QVariant &value);
    QVariant value(const QString &key, const QVariant &defaultValue = QVariant()) const;
    void remove(const QString &key);
    QVariantMap readGroup(const QString &group) const;
    void writeGroup(const QString &group, const QVariantMap &values);

    // Writes only the given (non-null) texts of the profile.
    void setUserProfile(const CUserProfile &profile);
    CUserProfile getUserProfile() const;
    void setProxySettings(const CProxySettings &settings);
    // Credentials still in the old Base64 form are rewritten encrypted.
    CProxySettings getProxySettings();

signals:
    void doProfileChanged();

private:
    struct RelayTag
    {
    };
    explicit CIniFileSettings(RelayTag);
    static CIniFileSettings *profileRelay();

    void restrictPermissions() const;
    QString readCredential(const QString &encryptedKey, const QString &legacyKey, bool *legacy) const;
    void writeCredential(const QString &encryptedKey, const QString &legacyKey, const QString &value);

    // Components on any thread write through the settings store.
    mutable QRecursiveMutex m_Mutex;
    std::unique_ptr<QSettings> m_Store;
    QString m_FilePath;
};
