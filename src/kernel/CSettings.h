#pragma once

#include <QList>
#include <QMap>
#include <QMutex>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>

#include "IniFile/CIniFile.h"
#include "kernel/CSetting.h"
#include "kernel/SettingData.h"
#include "misc/CPath.h"
#include "misc/DistributorInfo.h"

class QSettings;
class CIniFileSettings;

// The process-wide settings store (sSettings). Holds one CSetting per row of
// the settings table, loads them at start-up from the command line, the
// distributor file, the ini file and the settings file, and gives every
// component typed reads by setting ID. Values that a component changes are
// written through to the settings file; values from a source never are.
//
// Its implementation is split by concern: CSettings.cpp (store and sources),
// CSettingsLocations.cpp (path variables and data locations) and
// CSettingsDistributor.cpp (the distributor file).
class CSettings
{
public:
    enum Source { eProgramArgs = 0, eDistributorFile = 1, eIniFile = 2, eSettingsFile = 3, eRegistrationServer = 4 };

    // Bits of the key qualifiers ("-ro", "-win", ...).
    enum Qualifier {
        eQualifierMac = 0x01,
        eQualifierWin = 0x02,
        eQualifierLinux = 0x04,
        eQualifierIos = 0x08,
        eQualifierAndroid = 0x10,
        eQualifierReadOnly = 0x20,
        ePlatformMask = 0x1F,
    };
    // The platform bit of this build.
    static constexpr int PlatformBit = eQualifierLinux;
    // What parseSettingName answers for a key that names no setting.
    static constexpr int UnknownSetting = SettingID::Count;
    // Whether this is a build for testing, which honours the testing
    // overrides: the test files of the distributor information and a
    // distributor verification key given on the command line.
#ifdef KL_TESTING_BUILD
    static constexpr bool isTestingBuild() { return true; }
#else
    static constexpr bool isTestingBuild() { return false; }
#endif

    CSettings();
    virtual ~CSettings();
    CSettings(const CSettings &) = delete;
    CSettings &operator=(const CSettings &) = delete;

    // Sources.
    void load(const QStringList &arguments);
    void setFromArgs(const QStringList &arguments);
    bool initSetting(const QString &key, bool apply, const QString &value, bool honourReadOnly, bool warnUnknown,
                     Source source);
    void applyEntries(const QList<CIniFile::Entry> &entries, Source source);
    void applyIniFile(QSettings &settings);
    void applySettingsFile(const QVariantMap &values);
    // The setting ID of a key (UnknownSetting when there is none) after
    // stripping its qualifiers, whose bits go to qualifiers.
    int parseSettingName(const QString &key, int *qualifiers = nullptr) const;
    static QString getSourceName(Source source);

    // A component's change, written to the settings file when it changes the
    // value. Refused for an unknown ID and for a locked setting.
    bool setSetting(int id, const QString &value);
    bool setSetting(int id, const char *value) { return setSetting(id, QString::fromUtf8(value)); }
    bool setSetting(int id, bool value);
    bool setSetting(int id, qint64 value);
    bool setSetting(int id, int value) { return setSetting(id, qint64(value)); }
    // Several settings changed together: one synced replacement of the
    // settings file, then the values in memory. A null text resets the
    // setting to its default. False, with nothing changed in memory, for an
    // unknown, locked or secret setting or when the file was not written.
    bool setSettingsSynced(const QMap<int, QString> &values);

    // Reads by table ID.
    QString getString(int id) const;
    CPath getPath(int id) const;
    bool getBool(int id) const;
    qint64 getInt(int id) const;
    double getDouble(int id) const;
    CSetting &setting(int id) { return m_SettingList[id]; }
    const CSetting &setting(int id) const { return m_SettingList[id]; }

    CIniFileSettings *getSettingsFile() const { return m_SettingsFile.get(); }

    // Path variables and data locations.
    static QString expandStaticVariables(const QString &text);
    QString expandPathVariables(const QString &text) const;
    QString expandVariables(const QString &text) const;

    CPath getHomePath() const;
    CPath getDataPath() const;
    CPath getSpacesPath() const;
    static CPath getDefaultHomePath();
    CPath getDefaultSpacesPath() const;
    static CPath getUserSharedPath();
    static CPath getUserHomePath();
    static CPath getResourcePath();
    static CPath getExecutablePath();
    static CPath getResourceDataPath();
    bool isPortableInstallation() const;
    static QStringList getDataSubDirectories();

    static QString getRegistrationFileName() { return QStringLiteral("registration.korvalink"); }
    static QString getDatabaseFileName() { return QStringLiteral("korvalink.sqlite"); }
    static QString getSettingsFileName() { return QStringLiteral("korvalink.settings"); }
    static QString getIniFileName() { return QStringLiteral("korvalink.ini"); }
    static QString getPipeFileName() { return QStringLiteral("korvalink.pipe"); }
    static QString getFSFilterFileName() { return QStringLiteral("korvalink.fsfilter"); }
    static QString getCompressionFilterFileName() { return QStringLiteral("korvalink.xfilter"); }
    static QString getDefaultWebDavFolderName() { return QStringLiteral("korvalink2"); }
    static QString getEmptyText() { return QString(); }

    CPath getAppIconPath() const;
    CPath getDefaultSpacesFolderIconPath() const;
    CPath getXPFolderIconPath() const;
    CPath getVistaFolderIconPath() const;
    CPath getXPReadOnlyFolderIconPath() const;
    CPath getVistaReadOnlyFolderIconPath() const;
    CPath getXPMetaFolderIconPath() const;
    CPath getVistaMetaFolderIconPath() const;
    CPath getSqlTempPath() const;
    CPath getLogsPath() const;
    CPath getLogsForSendPath() const;
    CPath getRemoteSupportToolPath() const;
    CPath getTransferInTempPath() const;
    CPath getTransferInPath(quint32 spaceId) const;
    CPath getTransferOutPath(quint32 spaceId) const;
    CPath getLastVersionPath() const;
    CPath getResourceFolder() const;
    CPath getResourceMediaPath(const QString &name) const;
    QString getDatabasePath() const;
    // "@data_path/media/<distributor code>/", created on demand, with name
    // appended. Empty when the distributor code is not a valid folder name.
    CPath getMediaPath(const QString &name, bool create) const;

    // Makes the installation of the distributor's registration server the one
    // in the default home (see CSettingsLocations.cpp).
    void moveDefaultHome();

    // Distributor file.
    CPath findDistributorFile() const;
    // True when the file was read, its signature verified and it has entries.
    bool openDistributorFile();
    DistributorInfo getDistributorInfo() const;
    QString getDistributorCode() const;
    QString getDefaultRegServerName() const;
    QString getRegServerListUrl() const;
    CIniFile *getDistributorFile() const { return m_DistributorFile.get(); }
    void applyTestingOverrides(DistributorInfo &info) const;

    // The system's release code, and its display name when asked for, as the
    // update check, the registration server and support see them. This build
    // answers the code "Linux" and the distribution's own name (QSysInfo's
    // pretty product name, "Linux" when there is none).
    static QString getWindowsVersion(QString *displayName = nullptr);

    // Whether a text from outside may become one folder name.
    static bool isValidFolderName(const QString &name);

    // For CSetting: the lock of every value, and the settings file.
    QMutex &valueMutex() const { return m_ValueMutex; }
    void persistValue(const QString &key, const QString &value);
    void removePersistedValue(const QString &key);

private:
    QString expandSettingVariable(const QString &text, const QString &variable, int bit) const;
    bool moveItems(const CPath &from, const CPath &to, const QStringList &items, int *moved) const;
    void moveItemsBack(const CPath &from, const CPath &to, const QStringList &items, int count,
                       const char *failure) const;

    CSetting m_SettingList[SettingID::Count];
    QMap<QString, int> m_NameToID;
    std::unique_ptr<CIniFileSettings> m_SettingsFile;
    std::unique_ptr<CIniFile> m_DistributorFile;
    DistributorInfo m_Distributor;
    mutable QMutex m_ValueMutex;
};
