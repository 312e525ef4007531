/*
 * Fills the settings store from its sources, answers typed reads and writes changes back. load()
 * applies the sources in a fixed order, each overwriting the one before unless a value is locked
 * and the source respects locks. Every source key passes through initSetting(), which strips the
 * qualifiers, turns away keys the source may not set and skips those for another platform before
 * the CSetting stores the text. Changes made at run time enter through setSetting() or
 * setSettingsSynced(), which can also update the settings file.
 */
#include "kernel/CSettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QSettings>
#include <QSysInfo>

#include "IniFile/CIniFileSettings.h"
#include "core/CGlobal.h"
#include "threading/logging/CLogStream.h"

ZQ_DEFINE_ACCESSOR(CSettings, sSettings)

namespace {

struct QualifierWord
{
    const char *word;
    int bits;
};

// A group word sets several bits and matches when one of them is this build's: "unix" gives 0x05,
// which contains the Linux bit 0x04, while "mobile" gives 0x18, which does not.
const QualifierWord QualifierWords[] = {
    { "ro", CSettings::eQualifierReadOnly },
    { "mac", CSettings::eQualifierMac },
    { "win", CSettings::eQualifierWin },
    { "linux", CSettings::eQualifierLinux },
    { "ios", CSettings::eQualifierIos },
    { "android", CSettings::eQualifierAndroid },
    { "unix", CSettings::eQualifierMac | CSettings::eQualifierLinux },
    { "mobile", CSettings::eQualifierIos | CSettings::eQualifierAndroid },
};

struct Range
{
    int id;
    qint64 min;
    qint64 max;
};

const qint64 NoMax = std::numeric_limits<qint64>::max();

// These limits act when a number is read, not when it is stored: 90 kept under the range 1 to 60
// stays "90" in the store and reads as 60.
const Range Ranges[] = {
    { SettingID::VersionCacheCleanupInterval, 120, NoMax },
    { SettingID::PollInterval, 20, NoMax },
    { SettingID::BlockSize, 256000, NoMax },
    { SettingID::AutostartDelay, 1, 60 },
    { SettingID::NotificationCount, 4, 16 },
    { SettingID::NotificationDisplayDuration, -1, 120 },
    { SettingID::NotificationReminderInterval, 0, 120 },
};

// Never pushed by the registration server.
bool refusedFromRegistrationServer(int id)
{
    switch (id) {
    case SettingID::KorvalinkHome:
    case SettingID::NewDataPath:
    case SettingID::IniFile:
    case SettingID::SettingsFile:
    case SettingID::RegServerListFile:
    case SettingID::AllowEmailLogin:
        return true;
    default:
        // Secret settings are refused by their flag, so a new secret row needs no case above.
        return (g_SettingData[id].flags & SettingData::eSecret) != 0;
    }
}

// Taken from the settings file only.
bool onlyFromSettingsFile(int id)
{
    return id == SettingID::DataPath || id == SettingID::CleanupDataPath || id == SettingID::LibraryPath
        || id == SettingID::PerformDbRecovery;
}

bool isBuiltIn(int id)
{
    return (g_SettingData[id].flags & SettingData::eBuiltIn) != 0;
}

// Whoever can write a file the load reads could otherwise replace the key
// that verifies the distributor file and sign his own.
bool builtInReplaceableFrom(CSettings::Source source)
{
    return CSettings::isTestingBuild() && source == CSettings::eProgramArgs;
}

bool refused(int id, CSettings::Source source)
{
    if (source == CSettings::eRegistrationServer && refusedFromRegistrationServer(id))
        return true;
    // This holds for the command line as well as for the ini file, the distributor file and the
    // registration server.
    if (source != CSettings::eSettingsFile && onlyFromSettingsFile(id))
        return true;
    // Outside a testing build no source passes this test, so a built-in setting keeps its table
    // default through the load.
    return isBuiltIn(id) && !builtInReplaceableFrom(source);
}

// The shared ini file lies in a folder for all users, which on most systems
// only an administrator may write: an installer places the file there. A
// start that cannot create it goes on without it.
void createMissingIniFile(const CPath &path)
{
    const QString file = path.toString();
    if (QFile::exists(file))
        return;
    const QString parent = path.getParentString();
    // mkdir() makes a single level. If the folder above is missing too, the open below fails and
    // ends in the log line.
    if (!parent.isEmpty() && !QDir(parent).exists())
        QDir().mkdir(parent);
    QFile created(file);
    if (created.open(QIODevice::WriteOnly)) {
        created.close();
        return;
    }
    // The word between keeps the path and the error two items in the line.
    ZQ_INFO << "No shared ini file, going on without it:" << file << "error:" << created.errorString();
}

// Qt's ini reader turns an unquoted value holding commas into a list.
QString settingText(const QVariant &value)
{
    // The join puts a space after each comma, so an unquoted a,b comes back as "a, b".
    if (value.type() == QVariant::StringList)
        return value.toStringList().join(QStringLiteral(", "));
    return value.toString();
}

// Whether the first argument names this program: its path as given, or, as
// Linux shells pass it, a relative path or a name found on PATH.
bool isOwnProgram(const QString &argument)
{
    const QString self = QCoreApplication::applicationFilePath();
    if (argument.compare(QDir::toNativeSeparators(self), Qt::CaseInsensitive) == 0)
        return true;
    // Options are ruled out before the path lookup, because a value holding a slash would
    // otherwise be taken for a path.
    if (argument.startsWith(QLatin1String("--")))
        return false;
    const QString resolved = argument.contains(QLatin1Char('/')) ? argument : QStandardPaths::findExecutable(argument);
    // canonicalFilePath() follows symbolic links and is empty for a file that does not exist,
    // hence the check for an empty result before the comparison.
    const QString canonical = resolved.isEmpty() ? QString() : QFileInfo(resolved).canonicalFilePath();
    return !canonical.isEmpty() && canonical == QFileInfo(self).canonicalFilePath();
}

} // namespace

CSettings::CSettings()
    : m_SettingsFile(std::make_unique<CIniFileSettings>())
{
    for (int i = 0; i < SettingID::Count; ++i)
        m_SettingList[i].init(this, i);
    for (int i = 0; i < SettingID::Count; ++i)
        m_NameToID.insert(QString::fromLatin1(g_SettingData[i].name), i);
    // This has to follow init(), which sets every range back to the full span of qint64.
    for (const Range &range : Ranges)
        m_SettingList[range.id].setRange(range.min, range.max);
}

CSettings::~CSettings() = default;

QString CSettings::getSourceName(Source source)
{
    // There is no default label, so a compiler that checks enum switches can point out a source
    // added later.
    switch (source) {
    case eProgramArgs:
        return QStringLiteral("program args");
    case eDistributorFile:
        return QStringLiteral("DISTRIBUTOR file");
    case eIniFile:
        return getIniFileName() + QStringLiteral(" file");
    case eSettingsFile:
        return getSettingsFileName() + QStringLiteral(" file");
    case eRegistrationServer:
        return QStringLiteral("Registration Server");
    }
    return QString();
}

void CSettings::load(const QStringList &arguments)
{
    // The first pass comes before any file is opened because an argument may set the path of the
    // ini file.
    setFromArgs(arguments);

    const CPath iniPath = getPath(SettingID::IniFile);
    createMissingIniFile(iniPath);
    QSettings iniSettings(iniPath.toString(), QSettings::IniFormat);

    // Distributor entries go in ahead of the ini file and the settings file, so a key marked "-ro"
    // here keeps both of them from changing the value.
    if (openDistributorFile())
        applyEntries(m_DistributorFile->getEntries(), eDistributorFile);

    applyIniFile(iniSettings);
    moveDefaultHome();

    // The path is looked up only now, after the ini file and the move of the default home have had
    // their effect.
    m_SettingsFile->open(getPath(SettingID::SettingsFile));
    applySettingsFile(m_SettingsFile->readGroup(QStringLiteral("Settings")));

    // The second pass puts back what the files have overwritten. Arguments ignore read-only locks,
    // so they also win over a value that a file has locked.
    setFromArgs(arguments);
}

void CSettings::setFromArgs(const QStringList &arguments)
{
    QStringList remaining = arguments;
    if (!remaining.isEmpty() && isOwnProgram(remaining.first()))
        remaining.removeFirst();
    for (const QString &argument : qAsConst(remaining)) {
        if (argument.startsWith(QLatin1String("--"))) {
            // Only the first equals sign separates, so a value may contain more of them. For
            // "--Name-ro=30" it is found at 9, the key is the 7 characters "Name-ro" and the value
            // is "30".
            const int separator = argument.indexOf(QLatin1Char('='));
            const QString key = argument.mid(2, separator < 0 ? -1 : separator - 2);
            const QString value = separator < 0 ? QString() : argument.mid(separator + 1);
            // Without an equals sign apply is false and the value stays as it is, but "--Name-ro"
            // still locks it.
            initSetting(key, separator >= 0, value, false, true, eProgramArgs);
        } else if (argument.compare(QLatin1String("shutdown"), Qt::CaseInsensitive) != 0
                   && argument.compare(QLatin1String("autostart"), Qt::CaseInsensitive) != 0) {
            ZQ_WARNING << "Unknown command line argument:" << argument;
        }
    }
}

// Strips qualifier words from the end of the key until the last part is not one. "Name-ro-win"
// first loses "win" (0x02), then "ro" (0x20), and "Name" is looked up with the bits 0x22. A dash
// followed by another word stays part of the name, and the comparison is case-sensitive.
int CSettings::parseSettingName(const QString &key, int *qualifiers) const
{
    int bits = 0;
    QString name = key;
    for (;;) {
        const int dash = name.lastIndexOf(QLatin1Char('-'));
        const QString suffix = name.mid(dash + 1);
        int found = -1;
        for (const QualifierWord &word : QualifierWords) {
            if (suffix == QLatin1String(word.word)) {
                found = word.bits;
                break;
            }
        }
        // A key made of a qualifier word alone has nothing left to strip.
        if (found < 0 || dash < 0)
            break;
        bits |= found;
        name.truncate(dash);
    }
    if (qualifiers)
        *qualifiers = bits;
    return m_NameToID.value(name, UnknownSetting);
}

bool CSettings::initSetting(const QString &key, bool apply, const QString &value, bool honourReadOnly,
                            bool warnUnknown, Source source)
{
    int qualifiers = 0;
    const int id = parseSettingName(key, &qualifiers);
    if (id == UnknownSetting) {
        if (warnUnknown && !key.startsWith(QLatin1Char('#'))) {
            ZQ_WARNING << "Ignoring unknown parameter:" << key;
        }
        return false;
    }
    // The refusal comes before the platform test, so a forbidden key is reported even when it is
    // meant for another platform.
    if (refused(id, source)) {
        ZQ_CRITICAL << "Parameter" << key << "may not be set by the" << getSourceName(source);
        return false;
    }
    // A key without a platform word applies everywhere. One for another platform is dropped
    // silently, before its "-ro" could lock the setting.
    if ((qualifiers & ePlatformMask) != 0 && (qualifiers & PlatformBit) == 0)
        return false;

    CSetting &setting = m_SettingList[id];
    const QString expanded = setting.isSecret() ? value : expandStaticVariables(value);
    const bool result = setting.setValue(apply, expanded, (qualifiers & eQualifierReadOnly) != 0, honourReadOnly,
                                         false);
    // Values pushed from outside are named in the log, never shown.
    if (result && apply && source == eRegistrationServer) {
        ZQ_INFO << "Parameter" << key << "set by the" << getSourceName(source);
    }
    return result;
}

void CSettings::applyEntries(const QList<CIniFile::Entry> &entries, Source source)
{
    // The ini file and the settings file respect a lock set earlier, while the other sources
    // replace a locked value.
    const bool honourReadOnly = source == eIniFile || source == eSettingsFile;
    const bool warnUnknown = source != eDistributorFile;
    for (const CIniFile::Entry &entry : entries)
        initSetting(entry.key, true, entry.value, honourReadOnly, warnUnknown, source);
}

void CSettings::applyIniFile(QSettings &settings)
{
    // Qt returns keys of the General section bare and those of other sections as "section/key",
    // and the lookup uses that whole text as the name.
    const QStringList keys = settings.allKeys();
    for (const QString &key : keys) {
        const QVariant value = settings.value(key);
        if (value.isValid())
            initSetting(key, true, settingText(value), true, true, eIniFile);
    }
}

void CSettings::applySettingsFile(const QVariantMap &values)
{
    for (auto it = values.constBegin(); it != values.constEnd(); ++it) {
        if (it.value().isValid())
            initSetting(it.key(), true, settingText(it.value()), true, true, eSettingsFile);
    }
}

bool CSettings::setSetting(int id, const QString &value)
{
    if (id < 0 || id >= SettingID::Count) {
        ZQ_CRITICAL << "Invalid setting" << id;
        return false;
    }
    // It would land in the settings file, which may not replace it either.
    if (isBuiltIn(id)) {
        ZQ_CRITICAL << "Parameter" << QString::fromLatin1(g_SettingData[id].name) << "is built in";
        return false;
    }
    // A locked setting makes this return false. A secret one changes in memory only, since
    // setValue() does not persist it.
    return m_SettingList[id].setValue(true, value, false, true, true);
}

// Works in three steps: check every entry, write the file, then update memory. A bad entry or a
// failed write returns before the first value in memory is touched.
bool CSettings::setSettingsSynced(const QMap<int, QString> &values)
{
    QVariantMap written;
    QStringList removed;
    for (auto it = values.constBegin(); it != values.constEnd(); ++it) {
        const int id = it.key();
        if (id < 0 || id >= SettingID::Count || m_SettingList[id].isSecret()) {
            ZQ_CRITICAL << "Invalid setting" << id;
            return false;
        }
        const QString key = QStringLiteral("Settings/") + m_SettingList[id].getKey();
        // Null and empty differ here: a null text asks for a reset, while an empty one is stored
        // as a value. A reset is tested before the lock and so goes through on a read-only
        // setting.
        if (it.value().isNull()) {
            removed << key;
        } else if (m_SettingList[id].isReadOnly()) {
            ZQ_WARNING << "Parameter" << m_SettingList[id].getKey() << "is readonly";
            return false;
        } else {
            // Expanded as setValue() does it below, so the file and memory hold the same text.
            written.insert(key, expandStaticVariables(it.value()));
        }
    }
    if (!m_SettingsFile->commitValues(written, removed))
        return false;
    for (auto it = values.constBegin(); it != values.constEnd(); ++it) {
        const bool reset = it.value().isNull();
        const QString value = reset ? g_SettingData[it.key()].defaultValue : it.value();
        // persist is false because commitValues() has already written the file.
        m_SettingList[it.key()].setValue(true, value, false, !reset, false);
    }
    return true;
}

bool CSettings::setSetting(int id, bool value)
{
    return setSetting(id, value ? QStringLiteral("true") : QStringLiteral("false"));
}

bool CSettings::setSetting(int id, qint64 value)
{
    if (id < 0 || id >= SettingID::Count) {
        ZQ_CRITICAL << "Invalid setting" << id;
        return false;
    }
    // A number for a boolean is its index too, so 1 stores "true", not "1".
    if (g_SettingData[id].type == CSetting::Enum || g_SettingData[id].type == CSetting::Bool) {
        // The order must match the list built in CSetting::init(), so that a number stored here
        // reads back as the same number.
        const QStringList items = g_SettingData[id].type == CSetting::Bool
            ? QStringList { QStringLiteral("false"), QStringLiteral("true") }
            : QString::fromLatin1(g_SettingData[id].allowedValues).split(QLatin1Char(','));
        // The test runs on the full 64-bit value, before items.at() narrows it to int. With three
        // allowed values, 0 to 2 pass.
        if (value < 0 || value >= items.size()) {
            ZQ_CRITICAL << "Invalid enum" << id << value;
            return false;
        }
        return setSetting(id, items.at(int(value)).trimmed());
    }
    return setSetting(id, QString::number(value));
}

// The readers index the list without a range check, so id must be below SettingID::Count. This one
// is for settings that are not of type Path, which getPath() serves.
QString CSettings::getString(int id) const
{
    return m_SettingList[id].toString();
}

CPath CSettings::getPath(int id) const
{
    return m_SettingList[id].toPath();
}

bool CSettings::getBool(int id) const
{
    // For a boolean this is the index in the list of false and true, so text that is neither reads
    // as false and logs a warning.
    return m_SettingList[id].toInt() != 0;
}

qint64 CSettings::getInt(int id) const
{
    return m_SettingList[id].toInt();
}

double CSettings::getDouble(int id) const
{
    return m_SettingList[id].toDouble();
}

void CSettings::persistValue(const QString &key, const QString &value)
{
    // A change made before load() has opened the file stays in memory. The prefix has to match the
    // group that load() reads.
    if (m_SettingsFile->isOpen())
        m_SettingsFile->setValue(QStringLiteral("Settings/") + key, value);
}

void CSettings::removePersistedValue(const QString &key)
{
    m_SettingsFile->remove(QStringLiteral("Settings/") + key);
}

QString CSettings::getWindowsVersion(QString *displayName)
{
    // Reported to the update check, the registration server and support;
    // this build runs on Linux and says so with a code of the same form.
    if (displayName) {
        // displayName may be null, and the returned code does not depend on it.
        const QString pretty = QSysInfo::prettyProductName();
        *displayName = pretty.isEmpty() ? QStringLiteral("Linux") : pretty;
    }
    return QStringLiteral("Linux");
}
