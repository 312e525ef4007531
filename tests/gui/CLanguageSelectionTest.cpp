/*
 * Tests the language box against real translation files. CLanguageSelection fills each combo box
 * registered through setComboBox, and a choice travels from the box's activated signal to
 * CTranslations and into the stored language setting. Both of these are singletons that outlive a
 * test, so init puts the language back to German each time, while the setting is written by the
 * tests that depend on it. The tests emit activated themselves, which stands for a user's click.
 */
#include <QComboBox>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "CGuiTest.h"
#include "CRecordingLog.h"
#include "core/CGlobal.h"
#include "gui/CLanguageSelection.h"
#include "gui/GuiResources.h"
#include "kernel/CSettings.h"
#include "kernel/CTranslations.h"

namespace {

const QLocale s_English(QLocale::English, QLocale::AnyCountry);

QStringList itemTexts(const QComboBox &box)
{
    QStringList texts;
    for (int i = 0; i < box.count(); ++i)
        texts << box.itemText(i);
    return texts;
}

// The item data is the locale name, such as de_DE, which is what a choice stores in the settings.
QStringList itemData(const QComboBox &box)
{
    QStringList data;
    for (int i = 0; i < box.count(); ++i)
        data << box.itemData(i, Qt::UserRole).toString();
    return data;
}

bool sameImage(const QIcon &icon, const QString &path)
{
    const QImage expected = QImage(path).convertToFormat(QImage::Format_ARGB32);
    // Asking for the pixmap in the size of the file avoids scaling. Both sides are brought to
    // ARGB32 because images of different formats would not compare as equal.
    return !icon.isNull() && icon.pixmap(expected.size()).toImage().convertToFormat(QImage::Format_ARGB32) == expected;
}

} // namespace

// The test translations: application_de, application_en, application_xx
// (not a locale: skipped) and qt_de.
class CLanguageSelectionTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void boxListsTheLanguages();
    void choosingInstallsAndStores();
    void choosingTheCurrentAgain();
    void unknownLocaleFallsBackToEnglish();
    void registeredOnce();
    void deletedBoxSkipped();
    void choiceFromAnUnregisteredBoxIgnored();
    // Adds a translation folder of its own: runs last.
    void applicationTranslationWithoutQtTranslation();

private:
    CTranslations *translations() { return CTranslations::instance(); }
};

void CLanguageSelectionTest::initTestCase()
{
    // The flag images are compiled into the resources and have to be registered before an icon or
    // sameImage can load them.
    initGuiResources();
    translations()->addTranslationsPath(CPath(QStringLiteral(TRANSLATIONS_DIR)));
}

void CLanguageSelectionTest::init()
{
    // German is the second item of the box, so the tests can tell the current language from a box
    // that merely stands on its first item.
    translations()->setLanguage(QLocale(QLocale::German, QLocale::Germany), s_English);
}

void CLanguageSelectionTest::boxListsTheLanguages()
{
    CLanguageSelection selection;
    QComboBox box;
    selection.setComboBox(&box);

    QCOMPARE(itemTexts(box), QStringList({ "English", "German" }));
    const QStringList data = itemData(box);
    QCOMPARE(data.size(), 2);
    // Only the language part is fixed for English; the country of the item is left open.
    QVERIFY(data.at(0).startsWith(QLatin1String("en_")));
    QCOMPARE(data.at(1), QStringLiteral("de_DE"));
    QVERIFY(sameImage(box.itemIcon(0), ":/flags/icons/images/flags/en.png"));
    QVERIFY(sameImage(box.itemIcon(1), ":/flags/icons/images/flags/de.png"));
    QCOMPARE(box.currentIndex(), 1);
}

void CLanguageSelectionTest::choosingInstallsAndStores()
{
    // Starts from English so that choosing German is a real change.
    translations()->setLanguage(s_English, s_English);
    CLanguageSelection selection;
    QComboBox box;
    selection.setComboBox(&box);
    QCOMPARE(box.currentText(), QStringLiteral("English"));

    // Emitting the signal does not move the current index of the box, so the slot has to work with
    // the index it is given.
    box.activated(1); // the user picks German
    QCOMPARE(translations()->getAppLocale().name(), QStringLiteral("de_DE"));
    QCOMPARE(translations()->getLocale().name(), QStringLiteral("de_DE"));
    QCOMPARE(sSettings()->getString(SettingID::Language), QStringLiteral("de_DE"));
    QCOMPARE(QCoreApplication::translate("CTranslationsTest", "Open"), QStringLiteral("Öffnen"));
}

void CLanguageSelectionTest::choosingTheCurrentAgain()
{
    // The setting deliberately differs from the language in use. If choosing the current language
    // were skipped as no change, en_US would stay stored.
    QVERIFY(sSettings()->setSetting(SettingID::Language, QStringLiteral("en_US")));
    CLanguageSelection selection;
    QComboBox box;
    selection.setComboBox(&box);
    QCOMPARE(box.currentIndex(), 1);
    box.activated(1);
    QCOMPARE(translations()->getAppLocale().name(), QStringLiteral("de_DE"));
    QCOMPARE(sSettings()->getString(SettingID::Language), QStringLiteral("de_DE"));
}

void CLanguageSelectionTest::unknownLocaleFallsBackToEnglish()
{
    CLanguageSelection selection;
    QComboBox box;
    selection.setComboBox(&box);
    // An item whose locale has no translation (as a stale list could hold).
    box.addItem(QStringLiteral("Finnish"), QStringLiteral("fi_FI"));
    // The new item is the last of three, index 2. The user's choice fi_FI is stored as it is,
    // although the texts fall back to English.
    box.activated(box.count() - 1);
    QCOMPARE(translations()->getAppLocale().language(), QLocale::English);
    QCOMPARE(sSettings()->getString(SettingID::Language), QStringLiteral("fi_FI"));
    QCOMPARE(QCoreApplication::translate("CTranslationsTest", "Open"), QStringLiteral("Open (en)"));
}

void CLanguageSelectionTest::registeredOnce()
{
    // The log lines of one choice, with the box registered once, then twice.
    auto installLines = [](int registrations) {
        CLanguageSelection selection;
        QComboBox box;
        for (int i = 0; i < registrations; ++i)
            selection.setComboBox(&box);
        // Registering null must be harmless and must not add anything to the count below.
        selection.setComboBox(nullptr);
        CRecordingLog log;
        // Recording starts after the registrations, so only the lines caused by the choice itself
        // are counted.
        log.start();
        box.activated(0);
        return QPair<int, int>(box.count(), log.count(QStringLiteral("translation for locale")));
    };
    const QPair<int, int> once = installLines(1);
    const QPair<int, int> twice = installLines(2);
    // A second registration must neither double the two items nor connect the signal again, which
    // would install the translation twice per choice.
    QCOMPARE(twice.first, 2);
    // Without this check the comparison below would also hold if nothing had been logged at all.
    QVERIFY(once.second > 0);
    QCOMPARE(twice.second, once.second);
}

void CLanguageSelectionTest::deletedBoxSkipped()
{
    CLanguageSelection selection;
    QComboBox kept;
    auto *gone = new QComboBox;
    // Registered first, so that refresh comes across the deleted box before it reaches the one
    // that is still there.
    selection.setComboBox(gone);
    selection.setComboBox(&kept);
    delete gone;
    // Emptied so that the items found afterwards can only come from refresh.
    kept.clear();
    selection.refresh();
    QCOMPARE(itemTexts(kept), QStringList({ "English", "German" }));
}

void CLanguageSelectionTest::choiceFromAnUnregisteredBoxIgnored()
{
    QVERIFY(sSettings()->setSetting(SettingID::Language, QStringLiteral("de_DE")));
    CLanguageSelection selection;
    QComboBox registered;
    selection.setComboBox(&registered);
    QComboBox other;
    other.addItem(QStringLiteral("English"), QStringLiteral("en_US"));
    // With selection as the context object, the slot runs while other is the sender of the current
    // signal. Item 0 is English in both boxes, so a choice that was let through would change the
    // setting from de_DE.
    connect(&other, QOverload<int>::of(&QComboBox::activated), &selection,
            [&selection](int) { QMetaObject::invokeMethod(&selection, "onChangeLanguage", Q_ARG(int, 0)); });
    other.activated(0);
    QCOMPARE(sSettings()->getString(SettingID::Language), QStringLiteral("de_DE"));
    QCOMPARE(translations()->getAppLocale().name(), QStringLiteral("de_DE"));
}

void CLanguageSelectionTest::applicationTranslationWithoutQtTranslation()
{
    QTemporaryDir folder;
    // The content is still German, but only the file name counts here: it announces French, for
    // which there is no qt_ file.
    QVERIFY(QFile::copy(QStringLiteral(TRANSLATIONS_DIR "/application_de.qm"),
                        folder.filePath(QStringLiteral("application_fr_FR.qm"))));
    translations()->addTranslationsPath(CPath(folder.path()));

    CLanguageSelection selection;
    QComboBox box;
    CRecordingLog log;
    // Recording has to start before setComboBox, because the warning is written while the list is
    // being built.
    log.start();
    selection.setComboBox(&box);
    QCOMPARE(log.count(QStringLiteral("no qt translation found for")), 1);
    QVERIFY(log.contains(QStringLiteral("[Warning]")));
    QVERIFY(log.contains(QStringLiteral("no qt translation found for fr_FR")));
    // The missing Qt translation is only worth a warning: French is still offered, and sorted by
    // name it lands at index 1.
    QCOMPARE(itemTexts(box), QStringList({ "English", "French", "German" }));
    QCOMPARE(box.itemData(1).toString(), QStringLiteral("fr_FR"));
    QVERIFY(sameImage(box.itemIcon(1), ":/flags/icons/images/flags/fr.png"));
}

ZQ_GUI_TEST_MAIN(CLanguageSelectionTest)
#include "CLanguageSelectionTest.moc"
