/*
 * Keeps one translator for Qt's texts and one for the program's, and swaps them in the application
 * when the language changes. Folders, prefixes and suffix have to be set first, since the file
 * names are built from them. setLanguage goes through both kinds and falls back to a second
 * locale, while the listing methods report what the same folders offer. Methods call one another
 * with m_Mutex held, so it has to be a recursive mutex.
 */
#include "kernel/CTranslations.h"

#include <QCoreApplication>
#include <QStringList>

#include "fs/CDir.h"
#include "kernel/CTranslator.h"
#include "threading/logging/CLogStream.h"

// These two are not installed yet; they only make sure that replaceInstalled has an object to
// remove and delete.
CTranslations::CTranslations()
    : m_QtTranslator(new CTranslator), m_AppTranslator(new CTranslator)
{
}

CTranslations::~CTranslations()
{
    QCoreApplication::removeTranslator(m_QtTranslator);
    QCoreApplication::removeTranslator(m_AppTranslator);
    delete m_QtTranslator;
    delete m_AppTranslator;
}

void CTranslations::addTranslationsPath(const CPath &folder)
{
    QMutexLocker locker(&m_Mutex);
    if (!m_Paths.contains(folder))
        m_Paths.append(folder);
}

// Read at the next load or listing only; a translation already installed stays as it is.
void CTranslations::setQtPrefix(const QString &prefix)
{
    QMutexLocker locker(&m_Mutex);
    m_QtPrefix = prefix;
}

void CTranslations::setAppPrefix(const QString &prefix)
{
    QMutexLocker locker(&m_Mutex);
    m_AppPrefix = prefix;
}

void CTranslations::setSuffix(const QString &suffix)
{
    QMutexLocker locker(&m_Mutex);
    m_Suffix = suffix;
}

// Folders are tried in the order they were added, and the first that has a match for the locale
// wins, even if a later one has a closer match.
bool CTranslations::loadTranslation(CTranslator *translator, const QString &prefix, const QLocale &locale) const
{
    // QTranslator::load tries de_DE, then de.
    for (const CPath &folder : m_Paths) {
        if (translator->load(prefix + locale.name(), folder.toString(), QString(), m_Suffix))
            return true;
    }
    return false;
}

void CTranslations::replaceInstalled(CTranslator **installed, CTranslator *translator)
{
    QCoreApplication::removeTranslator(*installed);
    delete *installed;
    *installed = translator;
    QCoreApplication::installTranslator(translator);
}

// The file is loaded into a new translator before the installed one is touched, so a failure
// leaves the old translator and its locale in use.
bool CTranslations::install(CTranslator **installed, QLocale *installedLocale, const QString &prefix,
                            const QLocale &locale, const char *kind)
{
    QMutexLocker locker(&m_Mutex);
    CTranslator *translator = new CTranslator;
    if (!loadTranslation(translator, prefix, locale)) {
        ZQ_WARNING << QStringLiteral("failed to install %1 translation for locale: %2")
                          .arg(QLatin1String(kind), locale.name());
        delete translator;
        return false;
    }
    ZQ_LOG << QStringLiteral("installing %1 translation for locale: %2").arg(QLatin1String(kind), locale.name());
    replaceInstalled(installed, translator);
    *installedLocale = locale;
    return true;
}

bool CTranslations::installQtTranslation(const QLocale &locale)
{
    QMutexLocker locker(&m_Mutex);
    return install(&m_QtTranslator, &m_QtLocale, m_QtPrefix, locale, "qt");
}

bool CTranslations::installAppTranslation(const QLocale &locale)
{
    QMutexLocker locker(&m_Mutex);
    return install(&m_AppTranslator, &m_AppLocale, m_AppPrefix, locale, "app");
}

// Qt searches the translator installed last first, so installing the program's after Qt's lets its
// texts win. When no Qt translation loads for either locale, the earlier one stays.
bool CTranslations::setLanguage(const QLocale &locale, const QLocale &fallback)
{
    QMutexLocker locker(&m_Mutex);
    if (!installQtTranslation(locale))
        installQtTranslation(fallback);
    if (!installAppTranslation(locale) && !installAppTranslation(fallback)) {
        // The source texts are shown, still with "Space" rewritten.
        replaceInstalled(&m_AppTranslator, new CTranslator);
        // The fallback is recorded although no file was loaded, so getLanguage reports it as the
        // language of the source texts.
        m_AppLocale = fallback;
    }
    return true;
}

QLocale CTranslations::getLocale() const
{
    QMutexLocker locker(&m_Mutex);
    return m_QtLocale;
}

QLocale CTranslations::getAppLocale() const
{
    QMutexLocker locker(&m_Mutex);
    return m_AppLocale;
}

QString CTranslations::getLanguage() const
{
    QMutexLocker locker(&m_Mutex);
    return languageCode(m_AppLocale);
}

// For de_DE the name splits into "de" and "DE", and the first part is returned.
QString CTranslations::languageCode(const QLocale &locale)
{
    const QStringList localeSplit = locale.name().split(QLatin1Char('_'), Qt::SkipEmptyParts);
    ZQ_ASSERT(!localeSplit.isEmpty());
    if (localeSplit.isEmpty())
        return QString();
    return localeSplit.first().toLower();
}

QList<QLocale> CTranslations::availableQtTranslations() const
{
    QMutexLocker locker(&m_Mutex);
    return availableTranslations(m_QtPrefix, m_Suffix);
}

QList<QLocale> CTranslations::availableAppTranslations() const
{
    QMutexLocker locker(&m_Mutex);
    return availableTranslations(m_AppPrefix, m_Suffix);
}

// Turns file names back into locales: with prefix "app_" and suffix ".qm", "app_de_DE.qm" leaves
// "de_DE". A locale present in two folders is listed twice.
QList<QLocale> CTranslations::availableTranslations(const QString &prefix, const QString &suffix) const
{
    QList<QLocale> locales;
    ZQ_ASSERT(!prefix.isEmpty() && !suffix.isEmpty());
    if (prefix.isEmpty() || suffix.isEmpty())
        return locales;

    QMutexLocker locker(&m_Mutex);
    const QStringList pattern(QStringLiteral("%1*%2").arg(prefix, suffix));
    QStringList names;
    for (const CPath &folder : m_Paths)
        names += CDir(folder).entryList(pattern, QDir::Files | QDir::NoDotAndDotDot);

    // Read once per process, so a later change of the system locale is not noticed here.
    static const QLocale systemLocale = QLocale::system();
    const QLocale cLocale(QLocale::C, QLocale::AnyCountry);
    for (const QString &name : names) {
        QString rest = name;
        if (rest.endsWith(suffix))
            rest.chop(suffix.size());
        if (rest.startsWith(prefix))
            rest.remove(0, prefix.size());
        const QLocale locale(rest);
        if (locale == cLocale) {
            ZQ_CRITICAL << QStringLiteral("invalid locale format: %1").arg(name);
            continue;
        }
        // An unknown name can come back as the system locale; the system's
        // own language is recognised by its language code.
        if (locale == systemLocale
            && languageCode(locale) != rest.section(QLatin1Char('_'), 0, 0).toLower()) {
            ZQ_CRITICAL << QStringLiteral("unknown language and country: %1 ,defaulting to system locale: %2")
                               .arg(name, systemLocale.name());
            continue;
        }
        locales.append(locale);
    }
    return locales;
}
