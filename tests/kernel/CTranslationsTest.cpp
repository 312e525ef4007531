/*
 * Checks the rewriting of the word "Space" in interface texts, the choice of a language with a
 * fallback, and the listing of translation files. The rewriting rows use a CTranslator of their
 * own, while the language tests go through the shared CTranslations instance and therefore see the
 * state left by earlier tests. initTestCase first stores the replacement words and the
 * translations folder that the others rely on. Log messages are part of the expected result: each
 * one announced with ignoreMessage must arrive, or Qt Test fails the test.
 */
#include <QtTest>

#include "CTestEnvironment.h"
#include "core/CGlobal.h"
#include "kernel/CSettings.h"
#include "kernel/CTranslations.h"
#include "kernel/CTranslator.h"

// Runs with LC_ALL=de_DE.UTF-8, so German is the system's own language.
class CTranslationsTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls initTestCase before the other slots and runs those in declaration order. The
    // order matters here: fallbackLanguage expects the German Qt translation that
    // translationsInstalled has put in place.
    void initTestCase();
    void spaceRewritten_data();
    void spaceRewritten();
    void translationsInstalled();
    void fallbackLanguage();
    void noFileStillRewrites();
    void availableLanguages();
    void languageCode_data();
    void languageCode();

private:
    // Lookups use the context "CTranslationsTest", so the translation files must hold these source
    // texts under that name. A null disambiguation stands for none given.
    static QString text(const char *source, const char *disambiguation = nullptr)
    {
        return QCoreApplication::translate("CTranslationsTest", source, disambiguation);
    }
    CTranslations *translations() const { return CTranslations::instance(); }
};

void CTranslationsTest::initTestCase()
{
    // Singular and plural are separate settings, so "Spaces" becomes "Folders" by its own
    // replacement word.
    QVERIFY(sSettings()->setSetting(SettingID::SpaceReplacement, QStringLiteral("Folder")));
    QVERIFY(sSettings()->setSetting(SettingID::SpacesReplacement, QStringLiteral("Folders")));
    translations()->addTranslationsPath(CPath(QStringLiteral(TRANSLATIONS_DIR)));
    // The same folder is added twice on purpose; availableLanguages later expects each language
    // once.
    translations()->addTranslationsPath(CPath(QStringLiteral(TRANSLATIONS_DIR)));
}

void CTranslationsTest::spaceRewritten_data()
{
    QTest::addColumn<QString>("context");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("disambiguation");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("warning");

    QTest::newRow("singular") << "CSpaceWizard" << "Create a new Space" << "SPACEFOLDER" << "Create a new Folder" << "";
    QTest::newRow("plural") << "CSpaceWizard" << "My Spaces" << "SPACEFOLDER" << "My Folders" << "";
    // Only the free-standing word is replaced; "Spaceship" and "Workspace" keep theirs.
    QTest::newRow("whole words only") << "CSpaceWizard" << "Spaceship in my Space Workspace" << "SPACEFOLDER"
                                      << "Spaceship in my Folder Workspace" << "";
    // OTHER marks a text where the word does not mean a folder, such as the key, so it stays and
    // no warning is expected.
    QTest::newRow("other meaning") << "CKeys" << "Press Space" << "OTHER" << "Press Space" << "";
    QTest::newRow("unknown disambiguation") << "CKeys" << "Press Space" << "KEY" << "Press Space"
                                            << "Space with unknown disambiguation";
    // Without a disambiguation the word is still replaced, but with a warning. An unknown one, as
    // in the row above, warns and leaves the text alone.
    QTest::newRow("no disambiguation") << "CKeys" << "Press Space" << "" << "Press Folder"
                                       << "'Space' without disambiguation";
    // These two contexts are exceptions to the warning for a missing disambiguation: the main
    // window's text is rewritten, the shortcut's is left as it is.
    QTest::newRow("main window") << "frmKorvalinkMain" << "New Space" << "" << "New Folder" << "";
    QTest::newRow("shortcut") << "QShortcut" << "Space" << "" << "Space" << "";
    QTest::newRow("product name") << "CAbout" << "About Korvalink 3" << "" << "About Korvalink 3" << "";
}

void CTranslationsTest::spaceRewritten()
{
    QFETCH(QString, context);
    QFETCH(QString, source);
    QFETCH(QString, disambiguation);
    QFETCH(QString, expected);
    QFETCH(QString, warning);

    CTranslator translator;
    QVERIFY(QCoreApplication::installTranslator(&translator));
    // The warning is literal text, so it is escaped before it serves as a pattern. The message
    // must be announced before the translate call that emits it.
    if (!warning.isEmpty())
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QRegularExpression::escape(warning)));
    const QByteArray disambiguationBytes = disambiguation.toUtf8();
    // An empty column is passed as a null pointer, the form translate uses for no disambiguation.
    // The named byte array keeps the other pointer valid during the call.
    const QString result = QCoreApplication::translate(context.toUtf8().constData(), source.toUtf8().constData(),
                                                       disambiguation.isEmpty() ? nullptr : disambiguationBytes.constData());
    QCOMPARE(result, expected);
    QCoreApplication::removeTranslator(&translator);
}

void CTranslationsTest::translationsInstalled()
{
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression("installing qt translation for locale: de_DE"));
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression("installing app translation for locale: de_DE"));
    // The first locale is the wanted one, the second the fallback. German has both a Qt and an
    // application file, so the fallback is not reached.
    QVERIFY(translations()->setLanguage(QLocale(QStringLiteral("de_DE")), QLocale(QLocale::English)));
    QCOMPARE(translations()->getLanguage(), QStringLiteral("de"));
    QCOMPARE(translations()->getLocale(), QLocale(QStringLiteral("de_DE")));
    QCOMPARE(text("Open"), QString::fromUtf8("Öffnen"));
    // The word in the translation is replaced as well.
    QCOMPARE(text("Share this Space", "SPACEFOLDER"), QStringLiteral("Diesen Folder teilen"));
    QCOMPARE(text("Welcome to Korvalink 3"), QStringLiteral("Willkommen bei Korvalink 3"));
    QCOMPARE(QCoreApplication::translate("QDialogButtonBox", "Cancel"), QStringLiteral("Abbrechen"));
}

void CTranslationsTest::fallbackLanguage()
{
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("failed to install qt translation for locale: fr_FR"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("failed to install qt translation for locale: en_US"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("failed to install app translation for locale: fr_FR"));
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression("installing app translation for locale: en_US"));
    // The two kinds of file are searched separately: for Qt both locales fail, for the application
    // English is found. The call still succeeds, and getLanguage follows the application file
    // while getLocale follows the Qt one.
    QVERIFY(translations()->setLanguage(QLocale(QStringLiteral("fr_FR")), QLocale(QLocale::English)));
    QCOMPARE(translations()->getLanguage(), QStringLiteral("en"));
    QCOMPARE(text("Open"), QStringLiteral("Open (en)"));
    // No Qt file for either: the German Qt translation stays.
    QCOMPARE(translations()->getLocale(), QLocale(QStringLiteral("de_DE")));
    QCOMPARE(QCoreApplication::translate("QDialogButtonBox", "Cancel"), QStringLiteral("Abbrechen"));
}

void CTranslationsTest::noFileStillRewrites()
{
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("failed to install qt translation for locale: fr_FR"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("failed to install qt translation for locale: it_IT"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("failed to install app translation for locale: fr_FR"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("failed to install app translation for locale: it_IT"));
    QVERIFY(translations()->setLanguage(QLocale(QStringLiteral("fr_FR")), QLocale(QStringLiteral("it_IT"))));
    // The source text comes back, not "Open (en)": unlike the Qt translation, the earlier
    // application translation does not stay when neither locale has a file.
    QCOMPARE(text("Open"), QStringLiteral("Open"));
    // The rewriting does not depend on a loaded file, so it works on the untranslated source text
    // too.
    QCOMPARE(text("Create a new Space", "SPACEFOLDER"), QStringLiteral("Create a new Folder"));
}

void CTranslationsTest::availableLanguages()
{
    // The file for xx is reported as critical and gives no entry in the list below.
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("application_xx\\.qm"));
    const QList<QLocale> app = translations()->availableAppTranslations();
    // The folder was added once only.
    QCOMPARE(app, QList<QLocale>({ QLocale(QStringLiteral("de")), QLocale(QStringLiteral("en")) }));
    QCOMPARE(translations()->availableQtTranslations(), QList<QLocale>({ QLocale(QStringLiteral("de")) }));

    CAssertSpy spy;
    // With an empty prefix the assertion is recorded by the spy and the result is an empty list.
    QVERIFY(translations()->availableTranslations(QString(), QStringLiteral(".qm")).isEmpty());
    QVERIFY(spy.contains("!prefix.isEmpty() && !suffix.isEmpty()"));
}

void CTranslationsTest::languageCode_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("code");
    // The territory is dropped: pt_BR gives pt. A locale named by language alone gives the same
    // code back.
    QTest::newRow("pt_BR") << "pt_BR" << "pt";
    QTest::newRow("de_DE") << "de_DE" << "de";
    QTest::newRow("language only") << "fi" << "fi";
}

void CTranslationsTest::languageCode()
{
    QFETCH(QString, locale);
    QFETCH(QString, code);
    QCOMPARE(CTranslations::languageCode(QLocale(locale)), code);
}

ZQ_TEST_MAIN(CTranslationsTest)
#include "CTranslationsTest.moc"
