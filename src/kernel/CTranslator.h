#pragma once

#include <QString>
#include <QTranslator>

#include "kernel/CKernel.h"

// A translator that rewrites what it gives: the words "Space" and "Spaces"
// (the shared folders of this program) become the values of the settings
// space-replacement and spaces-replacement, so a distributor can rename the
// concept in every text without new translation files. Source texts without
// a translation are rewritten only when their disambiguation is
// "SPACEFOLDER"; "OTHER" marks a text about something else.
//
// The replacements are read once, when the translator is built.
class CTranslator : public QTranslator, public CKernel
{
    Q_OBJECT

public:
    explicit CTranslator(QObject *parent = nullptr);
    ~CTranslator() override;

    QString translate(const char *context, const char *sourceText, const char *disambiguation = nullptr,
                      int n = -1) const override;
    // Never empty, even without a file: Qt installs no empty translator,
    // and this one rewrites the source texts too.
    bool isEmpty() const override;

    QString handleCustomization(const char *context, const char *sourceText, const char *disambiguation,
                                const QString &translation) const;
    QString translateMacApplicationMenu(const char *context, const char *sourceText) const;

    static QString getCompanyName();

private:
    const QString m_ProductName;
    const QString m_ProductNameWithVersion;
    const QString m_CompanyName;
    const QString m_BrandedName;
    const QString m_BrandedNameWithVersion;
    const QString m_SingularWord;
    const QString m_SingularReplacement;
    const QString m_PluralWord;
    const QString m_PluralReplacement;
};
