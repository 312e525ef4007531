#pragma once

#include <QString>

// One row of the settings table. The row's position is its setting ID, which
// code everywhere uses, so rows are only ever appended.
struct SettingData
{
    enum Flag {
        eNoFlags = 0x0,
        // Built-in key material or passwords: never logged, never expanded,
        // never taken from the registration server.
        eSecret = 0x1,
        // The key that verifies the distributor file: the built-in value holds;
        // only a testing build takes another, from the command line.
        eBuiltIn = 0x2,
    };

    int ID;
    const char *name;
    int type; // CSetting::Type
    QString defaultValue;
    const char *allowedValues; // enumerations only, items separated by ","
    int flags;
};

// The IDs of the settings that components read by number.
namespace SettingID {
enum {
    KorvalinkHome = 0,
    DataPath = 1,
    NewDataPath = 2,
    CleanupDataPath = 3,
    IniFile = 4,
    SettingsFile = 5,
    RegServerListFile = 6,
    LibraryPath = 7,
    LogLevel = 8,
    LoggingChannel = 9,
    LoggingPerThread = 10,
    ConsolePipe = 11,
    SpacesPath = 12,
    VersionCacheSize = 13,
    VersionCacheTimeout = 14,
    VersionCacheEnabled = 15,
    VersionCacheCleanupInterval = 16,
    Online = 17,
    CheckForUpdates = 18,
    IgnoreVersion = 19,
    DefaultServer = 20,
    PerformBackup = 21,
    BackupPath = 22,
    PollInterval = 23,
    BackgroundPollFactor = 24,
    InternetConnections = 25,
    UseBlocks = 26,
    BlockSize = 27,
    AutoAcceptInvitation = 28,
    BackupDbOnStartup = 29,
    BackupDbOnUpdate = 30,
    PerformDbRecovery = 31,
    HttpUserAgent = 32,
    ScanEnabled = 33,
    RestoredVersionsPath = 34,
    FsFilterFile = 35,
    CompressionFilterFile = 36,
    Language = 37,
    CustomUserRights = 38,
    HttpApiType = 39,
    HttpApiPort = 40,
    EnableChangeEmail = 41,
    EnableRegistration = 42,
    EnableLostPassword = 43,
    EnableEnterpriseServer = 44,
    EnableZqps = 45,
    EnableWebdav = 46,
    SendPlaintextPassword = 47,
    RegNameComplexity = 48,
    AutostartDelay = 49,
    RequireProfile = 50,
    AllowEmailLogin = 51,
    DisplayFullName = 52,
    EnableSetPassword = 53,
    LowThreadPriorityScan = 54,
    HashCompareFiles = 55,
    SpaceReplacement = 56,
    SpacesReplacement = 57,
    DefaultServerVersionCount = 58,
    AllowStoreForwardInvitations = 59,
    DefaultInvitationRights = 60,
    ServerVersionCountList = 61,
    InstallationType = 62,
    EnableNetworkVolumes = 63,
    ProxyCredentials = 64,
    NotificationCount = 65,
    NotificationDisplayPosition = 66,
    NotificationDisplayDuration = 67,
    ShowApplicationAlertOnNotification = 68,
    DisplayNotificationCategories = 69,
    EmailNotificationCategories = 70,
    DefaultScreenForNotifications = 71,
    NotificationReminderInterval = 72,
    // Built-in key material, kept as settings with the built-in values.
    MasterKeyMaterial = 73,
    CachePassPhrase = 74,
    KeyStorePassword = 75,
    RsaPayloadDigestText = 76,
    DistributorPublicKey = 77,
    // SHA-256 fingerprints of registration-server keys, set by the signed
    // distributor file: a fetched server key is installed only when it is
    // listed here or came over verified https.
    RegServerKeyFingerprints = 78,
    // Built-in secrets of the registration-server protocol.
    RegServerAuthorizationCode = 79,
    PasswordSalt = 80,
    // Mixed into the check item of the storage order page.
    OrderPageSalt = 81,
    Count = 82
};
}

// The table, built once during static initialisation.
extern const SettingData g_SettingData[SettingID::Count];
