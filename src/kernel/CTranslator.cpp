/*
 * Turns a source text into the text that is shown: it looks the text up in the loaded translation
 * file, then rewrites the product name and the words "Space" and "Spaces" in the result. Qt calls
 * translate, which hands what it found, or nothing, to handleCustomization; texts of the macOS
 * application menu take a second lookup under this program's own context instead. The replacement
 * words are read during construction, so the settings must be ready before a translator is built.
 */
#include "kernel/CTranslator.h"

#include <QCoreApplication>
#include <QRegularExpression>

#include "kernel/CSettings.h"
#include "threading/logging/CLogStream.h"

namespace {

const char MacMenuContext[] = "MAC_APPLICATION_MENU";
const char *const MacMenuTexts[] = { "Services", "Hide %1", "Hide Others", "Show All",
                                     "Preferences...", "Quit %1", "About %1" };

// A replacement taken literally by QString::replace with a regular expression.
QString literalReplacement(QString text)
{
    return text.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
}

// An empty setting counts as unset, so clearing a replacement brings the original word back
// instead of deleting it from the texts.
QString settingOr(int id, const QString &fallback)
{
    const QString value = sSettings()->getString(id);
    return value.isEmpty() ? fallback : value;
}

} // namespace

CTranslator::CTranslator(QObject *parent)
    : QTranslator(parent),
      m_ProductName(QStringLiteral("Korvalink")),
      m_ProductNameWithVersion(QStringLiteral("Korvalink 3")),
      m_CompanyName(getCompanyName()),
      m_BrandedName(QStringLiteral("Korvalink")),
      m_BrandedNameWithVersion(QStringLiteral("Korvalink 3")),
      m_SingularWord(QStringLiteral("Space")),
      m_SingularReplacement(settingOr(SettingID::SpaceReplacement, QStringLiteral("Space"))),
      m_PluralWord(QStringLiteral("Spaces")),
      m_PluralReplacement(settingOr(SettingID::SpacesReplacement, QStringLiteral("Spaces")))
{
}

CTranslator::~CTranslator() = default;

QString CTranslator::getCompanyName()
{
    return QStringLiteral("Korvalink Software Ltd.");
}

QString CTranslator::translate(const char *context, const char *sourceText, const char *disambiguation, int n) const
{
    // The second lookup may reach this translator again, but under the context "CTranslator", so
    // this test fails then and the recursion ends.
    if (context && sourceText && qstrcmp(context, MacMenuContext) == 0) {
        for (const char *text : MacMenuTexts) {
            if (qstrcmp(sourceText, text) == 0)
                return translateMacApplicationMenu(context, sourceText);
        }
    }
    const QString translation = QTranslator::translate(context, sourceText, disambiguation, n);
    return handleCustomization(context, sourceText, disambiguation, translation);
}

bool CTranslator::isEmpty() const
{
    return false;
}

QString CTranslator::translateMacApplicationMenu(const char *, const char *sourceText) const
{
    return QCoreApplication::translate("CTranslator", sourceText);
}

QString CTranslator::handleCustomization(const char *context, const char *sourceText, const char *disambiguation,
                                         const QString &translation) const
{
    QString result = translation;
    const QString contextText = QString::fromUtf8(context);
    const QString disambiguationText = QString::fromUtf8(disambiguation);
    const QString source = QString::fromUtf8(sourceText);

    // Without a translation the result normally stays empty, and Qt goes on to its next translator
    // or the source text. The source is taken over only where it may need rewriting; under
    // "QShortcut" it is not, as "Space" names the key there.
    if (result.isEmpty() && !source.isEmpty()) {
        if (source.contains(m_ProductName)) {
            result = source;
        } else if (source.contains(m_SingularWord)) {
            if (disambiguationText.contains(QLatin1String("SPACEFOLDER"))) {
                result = source;
            } else if (!disambiguationText.isEmpty()) {
                if (!disambiguationText.contains(QLatin1String("OTHER"))) {
                    ZQ_WARNING << "Space with unknown disambiguation" << source << contextText << disambiguationText;
                }
            } else if (contextText != QLatin1String("QShortcut")) {
                if (contextText != QLatin1String("frmKorvalinkMain")) {
                    ZQ_WARNING << "'Space' without disambiguation" << source << contextText;
                }
                result = source;
            }
        }
    }

    // The company name contains the product name, so a text with the company name is left whole.
    // The versioned name goes first because it contains the shorter one.
    if (result.contains(m_ProductName) && !result.contains(m_CompanyName)) {
        result.replace(m_ProductNameWithVersion, m_BrandedNameWithVersion);
        result.replace(m_ProductName, m_BrandedName);
    }

    if (result.contains(m_SingularWord)) {
        static const QRegularExpression anyWord(QStringLiteral("(?:\\b)(Space|Spaces)(?:\\b)"));
        static const QRegularExpression singular(QStringLiteral("(?:\\b)(Space)(?:\\b)"));
        static const QRegularExpression plural(QStringLiteral("(?:\\b)(Spaces)(?:\\b)"));
        // Whole words only: with the replacements "Folder" and "Folders", "Space, Spaces,
        // Spacebar" becomes "Folder, Folders, Spacebar".
        if (result.contains(anyWord)) {
            result.replace(singular, literalReplacement(m_SingularReplacement));
            result.replace(plural, literalReplacement(m_PluralReplacement));
        }
    }
    return result;
}
