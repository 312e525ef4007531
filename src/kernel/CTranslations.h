#pragma once

#include <QList>
#include <QLocale>
#include <QMutex>
#include <QString>

#include "kernel/CSingleton.h"
#include "misc/CPath.h"

class CTranslator;

// The process-wide translation manager: knows the folders that hold the
// translation files (named prefix + locale + suffix, like qt_de.qm and
// application_de.qm), lists the languages they offer, and installs one Qt
// and one application translation, each with a fallback language. Every
// translator it installs is a CTranslator, so the word "Space" is replaced
// in every text as the settings say.
class CTranslations : public CSingleton<CTranslations>
{
public:
    CTranslations();
    ~CTranslations() override;

    void addTranslationsPath(const CPath &folder);
    void setQtPrefix(const QString &prefix);
    void setAppPrefix(const QString &prefix);
    void setSuffix(const QString &suffix);

    // True when a file for the locale was loaded and installed; otherwise
    // the installed translator stays.
    bool installQtTranslation(const QLocale &locale);
    bool installAppTranslation(const QLocale &locale);
    // The locale's translations, else the fallback's; without any
    // application file an empty translator still rewrites "Space". Always true.
    bool setLanguage(const QLocale &locale, const QLocale &fallback);

    // The locale of the installed Qt translation, and of the application's.
    QLocale getLocale() const;
    QLocale getAppLocale() const;
    QString getLanguage() const;
    // "de" for de_DE.
    static QString languageCode(const QLocale &locale);

    QList<QLocale> availableQtTranslations() const;
    QList<QLocale> availableAppTranslations() const;
    QList<QLocale> availableTranslations(const QString &prefix, const QString &suffix) const;

private:
    bool loadTranslation(CTranslator *translator, const QString &prefix, const QLocale &locale) const;
    bool install(CTranslator **installed, QLocale *installedLocale, const QString &prefix, const QLocale &locale,
                 const char *kind);
    void replaceInstalled(CTranslator **installed, CTranslator *translator);

    mutable QRecursiveMutex m_Mutex;
    QList<CPath> m_Paths;
    QString m_QtPrefix = QStringLiteral("qt_");
    QString m_AppPrefix = QStringLiteral("application_");
    QString m_Suffix = QStringLiteral(".qm");
    QLocale m_QtLocale;
    QLocale m_AppLocale;
    CTranslator *m_QtTranslator = nullptr;
    CTranslator *m_AppTranslator = nullptr;
};
