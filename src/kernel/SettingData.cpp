/*
 * Defines the table of settings with their names, types, default values, allowed values and flags.
 * Code finds a row by using its ID as the index, so the order of the rows must match SettingID:
 * row 56 is read as SettingID::SpaceReplacement. A row beyond SettingID::Count does not compile,
 * but a row too few leaves a zero-filled one with a null name at the end. The defaults call into
 * CSettings, CCryptoSecrets and QLocale during static initialisation, whose order between source
 * files is open, so those functions must not rely on global objects elsewhere, and global
 * constructors elsewhere must not read the table.
 */
#include "kernel/SettingData.h"

#include <QLocale>

#include "cryptography/CCryptoSecrets.h"
#include "kernel/CSetting.h"
#include "kernel/CSettings.h"

namespace {

// The rights mask of the role "Read/Write" of the rights map.
const int ReadWriteRights = 0x541;
// All four notification categories.
const int AllNotificationCategories = 15;

// The one-letter names fill the type column; the default itself is text whatever the type. A
// String may also hold a list: library-path is a String, not a Path, and its default joins two
// folders with ";".
const int S = CSetting::String;
// Path defaults are either empty or begin with a variable such as "@data_path". The table stores
// the variable as written, so code that reads defaultValue directly gets the name of the variable,
// not a folder.
const int P = CSetting::Path;
// Integer defaults are decimal text. The rights mask 0x541 passes through QString::number and is
// stored as "1345", not in hexadecimal.
const int I = CSetting::Integer;
// An Enum row needs its allowed values in the fifth column, and its default must be one of them,
// as "file" is for logging-channel. Rows of the other types have null there, so check the pointer
// before splitting the list.
const int E = CSetting::Enum;
// Bool defaults are spelled "true" or "false".
const int B = CSetting::Bool;

// Set on rows 73 to 81 and on no others. The flags are bits: row 77 also carries eBuiltIn, which
// makes 0x1 | 0x2 = 0x3, so test for a secret with & and not with ==. A new row with key material
// needs this flag as well.
const int Secret = SettingData::eSecret;

// Reads each byte as one Latin-1 character, so the literals in the table should stay ASCII: a
// UTF-8 "ä" has two bytes and would become two wrong characters. An empty literal gives an empty
// default.
QString text(const char *value)
{
    return QString::fromLatin1(value);
}

// Puts the slash between the two parts itself, so the variable is passed without a trailing slash
// and the file name without a leading one: "@data_path" and "pipe" give "@data_path/pipe". The
// variable is not resolved here.
QString underVariable(const char *variable, const QString &fileName)
{
    return QString::fromLatin1(variable) + QLatin1Char('/') + fileName;
}

} // namespace

// clang-format off
const SettingData g_SettingData[SettingID::Count] = {
    { 0, "korvalink-home", P, text("@default_korvalink_home/"), nullptr, 0 },
    { 1, "data-path", P, text("@korvalink_home"), nullptr, 0 },
    { 2, "new-data-path", P, text(""), nullptr, 0 },
    { 3, "cleanup-data-path", P, text(""), nullptr, 0 },
    { 4, "ini-file", P, underVariable("@user_shared_path", CSettings::getIniFileName()), nullptr, 0 },
    { 5, "settings-file", P, underVariable("@korvalink_home", CSettings::getSettingsFileName()), nullptr, 0 },
    { 6, "reg-server-list-file", P, text("@korvalink_home/reg-server-list.ini"), nullptr, 0 },
    { 7, "library-path", S, text("@executable_path;@executable_path/plugins"), nullptr, 0 },
    { 8, "log-level", E, text("debug"), "debug, warning, critical, fatal, none", 0 },
    { 9, "logging-channel", E, text("file"), "stdout, stderr, stdout-stderr, file", 0 },
    { 10, "logging-per-thread", B, text("false"), nullptr, 0 },
    // Kept in the user's own data folder, not in the shared /tmp.
    { 11, "console-pipe", P, underVariable("@data_path", CSettings::getPipeFileName()), nullptr, 0 },
    { 12, "spaces-path", P, text("@default_spaces_path/"), nullptr, 0 },
    { 13, "version-cache-size", I, text("524288000"), nullptr, 0 },
    { 14, "version-cache-timeout", I, text("300"), nullptr, 0 },
    { 15, "version-cache-enabled", B, text("true"), nullptr, 0 },
    { 16, "version-cache-cleanup-interval", I, text("3600000"), nullptr, 0 },
    { 17, "online", B, text("true"), nullptr, 0 },
    { 18, "check-for-updates", B, text("true"), nullptr, 0 },
    { 19, "ignore-version", S, text(""), nullptr, 0 },
    { 20, "default-server", S, text(""), nullptr, 0 },
    { 21, "perform-backup", B, text("true"), nullptr, 0 },
    { 22, "backup-path", P, text("@spaces_path/Backups"), nullptr, 0 },
    { 23, "poll-interval", I, text("60"), nullptr, 0 },
    { 24, "background-poll-factor", I, text("5"), nullptr, 0 },
    { 25, "internet-connections", I, text("3"), nullptr, 0 },
    { 26, "use-blocks", B, text("false"), nullptr, 0 },
    { 27, "block-size", I, text("256000"), nullptr, 0 },
    { 28, "auto-accept-invitation", B, text("false"), nullptr, 0 },
    { 29, "backup-db-on-startup", B, text("false"), nullptr, 0 },
    { 30, "backup-db-on-update", B, text("true"), nullptr, 0 },
    { 31, "perform-db-recovery", B, text("false"), nullptr, 0 },
    { 32, "http-user-agent", S, text(""), nullptr, 0 },
    { 33, "scan-enabled", B, text("true"), nullptr, 0 },
    { 34, "restored-versions-path", P, text("@data_path/versionCache/restoredVersions"), nullptr, 0 },
    { 35, "fs-filter-file", P, underVariable("@user_shared_path", CSettings::getFSFilterFileName()), nullptr, 0 },
    { 36, "compression-filter-file", P, underVariable("@user_shared_path", CSettings::getCompressionFilterFileName()), nullptr, 0 },
    { 37, "language", S, QLocale::system().name(), nullptr, 0 },
    { 38, "custom-user-rights", S, text(""), nullptr, 0 },
    { 39, "http-api-type", E, text("local"), "local, tcp, ssl, udp", 0 },
    { 40, "http-api-port", S, text(""), nullptr, 0 },
    { 41, "enable-change-email", B, text("true"), nullptr, 0 },
    { 42, "enable-registration", B, text("true"), nullptr, 0 },
    { 43, "enable-lost-password", B, text("true"), nullptr, 0 },
    { 44, "enable-enterprise-server", B, text("true"), nullptr, 0 },
    { 45, "enable-zqps", B, text("true"), nullptr, 0 },
    { 46, "enable-webdav", B, text("true"), nullptr, 0 },
    { 47, "send-plaintext-password", B, text("false"), nullptr, 0 },
    { 48, "reg-name-complexity", E, text("basic-ascii"), "basic-ascii, non-space-ascii, printable-unicode, all-unicode", 0 },
    { 49, "autostart-delay", I, text("1"), nullptr, 0 },
    { 50, "require-profile", B, text("false"), nullptr, 0 },
    { 51, "allow-email-login", B, text("false"), nullptr, 0 },
    { 52, "display-full-name", B, text("false"), nullptr, 0 },
    { 53, "enable-set-password", B, text("true"), nullptr, 0 },
    { 54, "low-thread-priority-scan", B, text("false"), nullptr, 0 },
    { 55, "hash-compare-files", B, text("false"), nullptr, 0 },
    { 56, "space-replacement", S, text("Space"), nullptr, 0 },
    { 57, "spaces-replacement", S, text("Spaces"), nullptr, 0 },
    { 58, "default-server-version-count", I, text("-1"), nullptr, 0 },
    { 59, "allow-store-forward-invitations", B, text("true"), nullptr, 0 },
    { 60, "default-invitation-rights", I, QString::number(ReadWriteRights), nullptr, 0 },
    { 61, "server-version-count-list", S, text("-1, 10, 5, 3, 1"), nullptr, 0 },
    { 62, "installation-type", S, text(""), nullptr, 0 },
    { 63, "enable-network-volumes", B, text("true"), nullptr, 0 },
    { 64, "proxy-credentials", S, text(""), nullptr, 0 },
    { 65, "notification-count", I, text("4"), nullptr, 0 },
    { 66, "notification-display-position", E, text("bottom-right"), "top-left, top-right, bottom-left, bottom-right", 0 },
    { 67, "notification-display-duration", I, text("30"), nullptr, 0 },
    { 68, "show-application-alert-on-notification", B, text("false"), nullptr, 0 },
    { 69, "display-notification-categories", I, QString::number(AllNotificationCategories), nullptr, 0 },
    { 70, "email-notification-categories", I, text("0"), nullptr, 0 },
    { 71, "default-screen-for-notifications", I, text("0"), nullptr, 0 },
    { 72, "notification-reminder-interval", I, text("0"), nullptr, 0 },
    { 73, "master-key-material", S, CCryptoSecrets::builtInMasterKeyMaterial(), nullptr, Secret },
    { 74, "cache-pass-phrase", S, CCryptoSecrets::builtInCachePassPhrase(), nullptr, Secret },
    { 75, "key-store-password", S, CCryptoSecrets::builtInKeyStorePassword(), nullptr, Secret },
    { 76, "rsa-payload-digest-text", S, CCryptoSecrets::builtInRsaPayloadDigestText(), nullptr, Secret },
    { 77, "distributor-public-key", S, CCryptoSecrets::builtInDistributorPublicKey(), nullptr,
      Secret | SettingData::eBuiltIn },
    { 78, "reg-server-key-fingerprints", S, text(""), nullptr, Secret },
    { 79, "reg-server-authorization-code", S, CCryptoSecrets::builtInRegServerAuthorizationCode(), nullptr, Secret },
    { 80, "password-salt", S, CCryptoSecrets::builtInPasswordSalt(), nullptr, Secret },
    { 81, "order-page-salt", S, CCryptoSecrets::builtInOrderPageSalt(), nullptr, Secret },
};
// clang-format on
