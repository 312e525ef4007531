// Path variables, data locations and the swap of an alternative installation
// into the default home: the part of CSettings that knows where things are.

#include "kernel/CSettings.h"

#include <QCoreApplication>
#include <QDir>

#include "cryptography/CEncryptedXMLReader.h"
#include "cryptography/CStaticMasterCrypter.h"
#include "fs/CDir.h"
#include "fs/CFile.h"
#include "kernel/ICurrentLogin.h"
#include "system/CShellGlobalWindows.h"
#include "threading/logging/CLogStream.h"

namespace {

const QString HomeFolderName = QStringLiteral("Korvalink3");

// The setting variables being expanded on this thread: a variable met again
// inside its own value stays as it is, so settings naming each other in a
// cycle cannot expand without end.
thread_local int t_Expanding = 0;

// A path variable whose value depends on settings, so that expanding it can lead back into
// settings, unlike those of expandStaticVariables. expandPathVariables goes through the four
// below, and expandSettingVariable picks the getter by bit.
struct SettingVariable
{
    const char *name;
    // Marks the variable in t_Expanding while its value is being fetched. It must be a single bit
    // that no other variable uses, or one variable would block another.
    int bit;
};

const SettingVariable DataPathVariable { "@data_path", 0x1 };
const SettingVariable HomeVariable { "@korvalink_home", 0x2 };
const SettingVariable SpacesPathVariable { "@spaces_path", 0x4 };
const SettingVariable DefaultSpacesPathVariable { "@default_spaces_path", 0x8 };

// Replaces every occurrence of variable in one pass: followed by "/" by the
// value with a trailing separator, bare by the value without it.
QString replaceVariable(const QString &text, const QString &variable, const CPath &path)
{
    if (!text.contains(variable))
        return text;
    // With a path X:/k, "@data_path/logs" becomes "X:/k/logs" and a lone "@data_path" becomes
    // "X:/k". For an empty path the slash is put back by hand, so "@data_path/logs" gives "/logs".
    QString withSlash = path.toString(false, true);
    if (withSlash.isEmpty())
        withSlash = QStringLiteral("/");
    QString bare = path.toString();
    if (bare.endsWith(QLatin1Char('/')) && bare.size() > 1)
        bare.chop(1);

    // The result is built beside the text instead of replacing in place, so a value that contains
    // the variable itself is not searched again and the loop ends.
    QString result;
    int position = 0;
    for (;;) {
        const int found = text.indexOf(variable, position);
        if (found < 0)
            break;
        result += text.midRef(position, found - position);
        position = found + variable.size();
        if (position < text.size() && text.at(position) == QLatin1Char('/')) {
            result += withSlash;
            ++position;
        } else {
            result += bare;
        }
    }
    result += text.midRef(position);
    return result;
}

CPath shellFolderBelow(int kind, const QString &name)
{
    const CPath folder = CShellGlobalWindows::getShellSpecialFolderPath(kind);
    return folder.isEmpty() ? CPath(name) : folder + CPath(name);
}

// The registration file of a home folder: the file itself or its "-tmp"
// copy, the first that exists; empty when neither does.
CPath findRegistrationFile(const CPath &home)
{
    const CPath file = home + CPath(CSettings::getRegistrationFileName());
    if (CFile::exists(file))
        return file;
    const CPath temporary = home + CPath(CSettings::getRegistrationFileName() + QStringLiteral("-tmp"));
    return CFile::exists(temporary) ? temporary : CPath();
}

// What is moved for one installation, in the order moveItems takes it. The registration file and
// its "-tmp" copy come last, so a move that fails earlier leaves them where they were. By SQLite's
// naming, the "-wal" file may hold committed data the database file lacks, so these have to move
// together. Folders not listed, such as logs and dbBackup, stay in the default home whichever
// installation occupies it.
QStringList homeItems()
{
    const QString database = CSettings::getDatabaseFileName();
    return QStringList() << QStringLiteral("media") << QStringLiteral("WOLQ.keys")
                         << QStringLiteral("reg-server-list.ini") << QStringLiteral("transferIn")
                         << QStringLiteral("transferOut") << QStringLiteral("versionCache")
                         << QStringLiteral("sqltemp") << database << database + QStringLiteral("-shm")
                         << database + QStringLiteral("-wal") << CSettings::getSettingsFileName()
                         << CSettings::getRegistrationFileName() + QStringLiteral("-tmp")
                         << CSettings::getRegistrationFileName();
}

} // namespace

// No variable name here occurs inside another, because each starts with "@": "@resource_data_path"
// does not contain "@data_path". A new name that begins with an existing one, such as
// "@user_home_x", would have to be replaced before the shorter one.
QString CSettings::expandStaticVariables(const QString &text)
{
    if (!text.contains(QLatin1Char('@')))
        return text;
    QString result = text;
    result = replaceVariable(result, QStringLiteral("@executable_path"), getExecutablePath());
    result = replaceVariable(result, QStringLiteral("@user_home"), getUserHomePath());
    result = replaceVariable(result, QStringLiteral("@user_shared_path"), getUserSharedPath());
    result = replaceVariable(result, QStringLiteral("@resource_data_path"), getResourceDataPath());
    result = replaceVariable(result, QStringLiteral("@resource_path"), getResourcePath());
    result = replaceVariable(result, QStringLiteral("@default_korvalink_home"), getDefaultHomePath());
    return result;
}

// Swaps one setting variable for its value. The bit stays set during the getter, so if reading
// that setting expands variables in turn and meets the same one, the inner call returns its text
// untouched.
QString CSettings::expandSettingVariable(const QString &text, const QString &variable, int bit) const
{
    if (!text.contains(variable) || (t_Expanding & bit))
        return text;
    t_Expanding |= bit;
    CPath value;
    if (bit == DataPathVariable.bit)
        value = getDataPath();
    else if (bit == HomeVariable.bit)
        value = getHomePath();
    else if (bit == SpacesPathVariable.bit)
        value = getSpacesPath();
    else
        value = getDefaultSpacesPath();
    t_Expanding &= ~bit;
    return replaceVariable(text, variable, value);
}

// The order counts: a "@korvalink_home" that arrives with the value of "@data_path" is still
// replaced, since its turn comes later, while a "@data_path" arriving with the home path stays in
// the result.
QString CSettings::expandPathVariables(const QString &text) const
{
    if (!text.contains(QLatin1Char('@')))
        return text;
    QString result = text;
    for (const SettingVariable &variable :
         { DataPathVariable, HomeVariable, SpacesPathVariable, DefaultSpacesPathVariable })
        result = expandSettingVariable(result, QLatin1String(variable.name), variable.bit);
    return result;
}

// Static variables go first, so one that arrives inside a setting's value is not replaced by this
// call; getPath has to deliver it already expanded.
QString CSettings::expandVariables(const QString &text) const
{
    if (!text.contains(QLatin1Char('@')))
        return text;
    return expandPathVariables(expandStaticVariables(text));
}

CPath CSettings::getHomePath() const
{
    return getPath(SettingID::KorvalinkHome);
}

CPath CSettings::getDataPath() const
{
    return getPath(SettingID::DataPath);
}

CPath CSettings::getSpacesPath() const
{
    return getPath(SettingID::SpacesPath);
}

// Needs the QCoreApplication object to exist; before that Qt has no program folder to give and
// returns an empty string.
CPath CSettings::getExecutablePath()
{
    return CPath(QCoreApplication::applicationDirPath());
}

CPath CSettings::getResourcePath()
{
    return getExecutablePath();
}

CPath CSettings::getResourceDataPath()
{
    return getExecutablePath() + CPath(QStringLiteral("data"));
}

CPath CSettings::getUserHomePath()
{
    return CPath(QDir::homePath());
}

CPath CSettings::getUserSharedPath()
{
    return shellFolderBelow(CShellGlobalWindows::COMMON_APPDATA, HomeFolderName);
}

CPath CSettings::getDefaultHomePath()
{
    return shellFolderBelow(CShellGlobalWindows::APPDATA, HomeFolderName);
}

bool CSettings::isPortableInstallation() const
{
    return getString(SettingID::InstallationType) == QLatin1String("PortableApps");
}

// For a portable installation the result follows the working folder at the time of the call. From
// X:/a/b/c/d, four levels up is X:/, so X:/Documents is tried; if cd fails because it does not
// exist, the folder three levels up, X:/a, is used. The SpacesReplacement name is appended in each
// case.
CPath CSettings::getDefaultSpacesPath() const
{
    const QString name = getString(SettingID::SpacesReplacement);
    if (isPortableInstallation()) {
        QDir documents(QDir::currentPath());
        if (documents.cd(QStringLiteral("../../../../Documents")))
            return CPath(documents.absolutePath()) + CPath(name);
        return CPath(QDir(QDir::currentPath()).absoluteFilePath(QStringLiteral("../../../"))) + CPath(name);
    }
    return shellFolderBelow(CShellGlobalWindows::PERSONAL, name);
}

QStringList CSettings::getDataSubDirectories()
{
    const QString database = getDatabaseFileName();
    return QStringList() << QStringLiteral("dbBackup/") << QStringLiteral("logs/") << QStringLiteral("logsForSend/")
                         << QStringLiteral("media/") << QStringLiteral("mysql/") << QStringLiteral("sqltemp/")
                         << database << database + QStringLiteral("-shm") << database + QStringLiteral("-wal")
                         << QStringLiteral("transferIn/") << QStringLiteral("transferOut/")
                         << QStringLiteral("update/") << QStringLiteral("versionCache/");
}

// clang-format off
CPath CSettings::getAppIconPath() const { return CPath(expandVariables(QStringLiteral("@resource_data_path/Korvalink2.ico"))); }
CPath CSettings::getDefaultSpacesFolderIconPath() const { return CPath(expandVariables(QStringLiteral("@resource_data_path/defaultSpacesFolder.ico"))); }
CPath CSettings::getXPFolderIconPath() const { return CPath(expandVariables(QStringLiteral("@resource_data_path/xp/folder.ico"))); }
CPath CSettings::getVistaFolderIconPath() const { return CPath(expandVariables(QStringLiteral("@resource_data_path/vista/folder.ico"))); }
CPath CSettings::getXPReadOnlyFolderIconPath() const { return CPath(expandVariables(QStringLiteral("@resource_data_path/xp/folderReadOnly.ico"))); }
CPath CSettings::getVistaReadOnlyFolderIconPath() const { return CPath(expandVariables(QStringLiteral("@resource_data_path/vista/folderReadOnly.ico"))); }
CPath CSettings::getXPMetaFolderIconPath() const { return CPath(expandVariables(QStringLiteral("@resource_data_path/xp/folderMeta.ico"))); }
CPath CSettings::getVistaMetaFolderIconPath() const { return CPath(expandVariables(QStringLiteral("@resource_data_path/vista/folderMeta.ico"))); }
CPath CSettings::getSqlTempPath() const { return CPath(expandVariables(QStringLiteral("@data_path/sqltemp"))); }
CPath CSettings::getLogsPath() const { return CPath(expandVariables(QStringLiteral("@data_path/logs/"))); }
CPath CSettings::getLogsForSendPath() const { return CPath(expandVariables(QStringLiteral("@data_path/logsForSend/"))); }
CPath CSettings::getRemoteSupportToolPath() const { return CPath(expandVariables(QStringLiteral("@resource_path/vissel/KorvalinkRemoteSupport"))); }
CPath CSettings::getTransferInTempPath() const { return CPath(expandVariables(QStringLiteral("@data_path/transferIn/tmp/"))); }
// The id is filled in before the variables are expanded, so a "%1" in the data path itself is not
// taken for a placeholder.
CPath CSettings::getTransferInPath(quint32 spaceId) const { return CPath(expandVariables(QStringLiteral("@data_path/transferIn/%1/").arg(spaceId))); }
CPath CSettings::getTransferOutPath(quint32 spaceId) const { return CPath(expandVariables(QStringLiteral("@data_path/transferOut/%1/").arg(spaceId))); }
CPath CSettings::getLastVersionPath() const { return CPath(expandVariables(QStringLiteral("@korvalink_home/LAST_VERSION"))); }
CPath CSettings::getResourceFolder() const { return CPath(expandVariables(QStringLiteral("@resource_path"))); }
// clang-format on

CPath CSettings::getResourceMediaPath(const QString &name) const
{
    return CPath(expandVariables(QStringLiteral("@resource_path/media/%1").arg(name)));
}

QString CSettings::getDatabasePath() const
{
    return CPath(expandVariables(QStringLiteral("@data_path/") + getDatabaseFileName())).toString();
}

// For names that come from outside and get appended to a home or media folder. "a/b" and ".." are
// refused, so the result stays directly below that folder.
bool CSettings::isValidFolderName(const QString &name)
{
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')))
        return false;
    if (CPath::isDotOrDotDot(name))
        return false;
    const CPath path(name);
    if (!path.isRelative() || path.size() != 1 || path.getName() != name)
        return false;
    return !CPath::isFileNameInvalid(name, false);
}

// Tries the login's code, then the installation's own, and returns an empty path without creating
// anything when neither is a valid folder name. Callers have to be ready for that.
CPath CSettings::getMediaPath(const QString &name, bool create) const
{
    // The login's code comes from the registration server: it becomes a
    // folder name only when it is one plain name.
    QString code;
    if (const ICurrentLogin *login = ICurrentLogin::current())
        code = login->getDistributor();
    if (!code.isEmpty() && !isValidFolderName(code)) {
        ZQ_WARNING << "Ignoring the login's distributor code as media folder name:" << code;
        code.clear();
    }
    if (code.isEmpty())
        code = getDistributorCode();
    if (!isValidFolderName(code)) {
        ZQ_WARNING << "No valid distributor code for the media folder:" << code;
        return CPath();
    }

    CPath path(expandVariables(QStringLiteral("@data_path/media/%1/").arg(code)));
    if (create && !CFile::exists(path))
        CDir().mkpath(path);
    if (!name.isEmpty())
        path += CPath(name);
    return path;
}

// Stops at the first rename that fails. *moved then is the length of the handled start of items,
// with items missing in the source counted too: if the sixth fails, it is 5 and moveItemsBack
// walks indexes 0 to 4. The caller sets it to 0 beforehand.
bool CSettings::moveItems(const CPath &from, const CPath &to, const QStringList &items, int *moved) const
{
    for (const QString &item : items) {
        const CPath source = from + CPath(item);
        if (CFile::exists(source) && !CDir().rename(source, to + CPath(item))) {
            ZQ_WARNING << "Failed to move file" << source.toString();
            return false;
        }
        ++*moved;
    }
    return true;
}

// Undoes moveItems, given its count and the two folders exchanged. Unlike there, a failed rename
// is only logged and the rest still goes back, so that as much as possible is restored.
void CSettings::moveItemsBack(const CPath &from, const CPath &to, const QStringList &items, int count,
                              const char *failure) const
{
    for (int i = 0; i < count; ++i) {
        const CPath source = from + CPath(items.at(i));
        if (CFile::exists(source) && !CDir().rename(source, to + CPath(items.at(i)))) {
            ZQ_WARNING << failure << source.toString();
        }
    }
}

// Puts the installation for the server named by the distributor file into the default home. If the
// home is registered to A and the file names B, the items of home go to home/A and those of home/B
// go to home; a later distributor file naming A finds home/A as its alternative in the same way.
// All checks come before the first move, so a refusal by one of them leaves the items where they
// are.
void CSettings::moveDefaultHome()
{
    const CPath home = getDefaultHomePath();
    // Only a verified distributor file names the registration server. Without
    // one there is nothing to swap: the start-up stops on its state.
    if (!m_DistributorFile || m_DistributorFile->getSignatureState() != CIniFile::eSignatureValid)
        return;
    const QString reg_server_name =
        m_DistributorFile->value(DistributorInfo::keys().at(DistributorInfo::eRegServerName));
    if (reg_server_name.isEmpty()) {
        ZQ_ASSERT(!reg_server_name.isEmpty());
        return;
    }
    if (!isValidFolderName(reg_server_name)) {
        ZQ_WARNING << "Ignoring a registration-server name that is no folder name:" << reg_server_name;
        return;
    }
    const CPath alternative = home + CPath(reg_server_name);
    if (!CFile::exists(alternative))
        return;
    ZQ_INFO << "Found alternative installation:" << alternative.toString();

    // After a finished swap the alternative folder still exists without its items. The next start
    // finds no registration in it and returns here instead of swapping again.
    const CPath alternativeRegistration = findRegistrationFile(alternative);
    if (alternativeRegistration.isEmpty()) {
        ZQ_WARNING << "Alternative registration file not found:"
                   << (alternative + CPath(getRegistrationFileName())).toString();
        return;
    }
    ZQ_INFO << "Found alternative registration file:" << alternativeRegistration.toString();

    const QStringList items = homeItems();
    CPath park;
    int parked = 0;
    const CPath defaultRegistration = findRegistrationFile(home);
    if (!defaultRegistration.isEmpty()) {
        ZQ_INFO << "Default registration found:" << defaultRegistration.toString();
        CStaticMasterCrypter crypter;
        CEncryptedXMLReader reader(&crypter);
        if (!reader.readFileEncrypted(defaultRegistration))
            return;
        const QString parkName = reader.getStringValue(QStringLiteral("RegServerName"));
        if (parkName.isEmpty()) {
            ZQ_WARNING << "Default registration does not contain Reg Server Name";
            return;
        }
        // Both names become folders in home, and Windows does not normally tell folder names apart
        // by case, so "Srv" and "srv" would make the parking place and the alternative the same
        // folder.
        if (parkName.compare(reg_server_name, Qt::CaseInsensitive) == 0) {
            ZQ_WARNING << "Installations use the same Reg Server" << parkName;
            return;
        }
        if (!isValidFolderName(parkName)) {
            ZQ_WARNING << "Ignoring a registered server name that is no folder name:" << parkName;
            return;
        }
        ZQ_INFO << "Copying default registration to:" << parkName;
        park = home + CPath(parkName);
        if (!CFile::exists(park) && !CDir().mkdir(park)) {
            ZQ_WARNING << "Failed to created directory" << park.toString();
            return;
        }
        if (!moveItems(home, park, items, &parked)) {
            ZQ_INFO << "UNDOING...";
            moveItemsBack(park, home, items, parked, "Restore failed to move back in file");
            return;
        }
    } else {
        ZQ_WARNING << "Default registration not found:" << (home + CPath(getRegistrationFileName())).toString();
        // Items without a registration have no server name to be parked under, so a single
        // leftover stops the swap rather than being mixed with or replaced by the alternative.
        for (const QString &item : items) {
            const CPath path = home + CPath(item);
            if (CFile::exists(path)) {
                ZQ_CRITICAL << "Cannot copy installation, file in the way:" << path.toString();
                return;
            }
        }
        ZQ_INFO << "Default Korvalink home is empty";
    }

    ZQ_INFO << "Copying alternative registration to default:" << alternative.toString();
    int moved = 0;
    if (!moveItems(alternative, home, items, &moved)) {
        ZQ_INFO << "UNDOING...";
        // Home has to be cleared of the alternative's items before the parked ones return, since
        // they carry the same names. park is empty when the home held no registration, and then
        // there is nothing to bring back.
        moveItemsBack(home, alternative, items, moved, "Restore failed move back out file");
        if (!park.isEmpty())
            moveItemsBack(park, home, items, parked, "Restore failed to move back in file");
        return;
    }
    ZQ_INFO << "Starting alternative registration in default home";
}
