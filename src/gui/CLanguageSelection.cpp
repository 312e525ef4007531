/*
 * Keeps a list of combo boxes filled from one map of languages. Registering a box calls refresh(),
 * which rebuilds m_Languages from the installed translations and then has every box still alive
 * filled again. The map is keyed by display name, so the boxes list the languages sorted by name.
 * A pick runs back through onChangeLanguage(), which switches the program first and stores the
 * choice afterwards.
 */
#include "gui/CLanguageSelection.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QScrollBar>
#include <QIcon>

#include "gui/CGuiHelper.h"
#include "kernel/CSettings.h"
#include "kernel/CTranslations.h"
#include "threading/logging/CLogStream.h"

CLanguageSelection::CLanguageSelection(QObject *parent)
    : QObject(parent)
{
}

CLanguageSelection::~CLanguageSelection() = default;

void CLanguageSelection::setComboBox(QComboBox *comboBox)
{
    if (!comboBox)
        return;
    // A box registered twice would be connected twice, and each pick would switch the language
    // twice.
    for (const QPointer<QComboBox> &registered : qAsConst(m_ComboBoxes)) {
        if (registered == comboBox)
            return;
    }
    m_ComboBoxes.append(comboBox);
    // activated is emitted for a user's pick and not for clear() or setCurrentIndex(), so filling
    // the boxes does not switch the language.
    const bool connect_result =
        connect(comboBox, QOverload<int>::of(&QComboBox::activated), this, &CLanguageSelection::onChangeLanguage);
    ZQ_ASSERT(connect_result);
    refresh();
}

void CLanguageSelection::refresh()
{
    CTranslations *translations = CTranslations::instance();
    const QList<QLocale> qtLocales = translations->availableQtTranslations();
    const QList<QLocale> appLocales = translations->availableAppTranslations();
    m_Languages.clear();
    // The program's own texts are English: that language is offered even
    // when no translation is installed; a shipped English translation
    // takes its place.
    const QLocale builtIn(QLocale::English, QLocale::AnyCountry);
    m_Languages.insert(CGuiHelper::languageName(builtIn), builtIn);
    for (const QLocale &locale : appLocales) {
        if (!qtLocales.contains(locale) && locale.language() != QLocale::English)
            ZQ_WARNING << QStringLiteral("no qt translation found for %1").arg(locale.name());
        m_Languages.insert(CGuiHelper::languageName(locale), locale);
    }
    if (!m_ComboBoxes.isEmpty())
        fillComboBoxes();
}

void CLanguageSelection::fillComboBoxes()
{
    const QString current = CTranslations::instance()->getAppLocale().name();
    for (const QPointer<QComboBox> &comboBox : qAsConst(m_ComboBoxes)) {
        // A box deleted by its owner leaves a null pointer in the list.
        if (!comboBox)
            continue;
        comboBox->clear();
        for (auto it = m_Languages.constBegin(); it != m_Languages.constEnd(); ++it) {
            const QString code = CTranslations::languageCode(it.value());
            // Images of the resource tree; a code without a flag gets an empty icon.
            const QIcon flag(QStringLiteral(":/flags/icons/images/flags/%1.png").arg(code));
            comboBox->addItem(flag, it.key(), it.value().name());
        }
        // A locale that is not offered gives -1, and the box then shows no selection.
        comboBox->setCurrentIndex(
            comboBox->findData(current, Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive));
        fitListToNames(comboBox);
    }
}

void CLanguageSelection::fitListToNames(QComboBox *comboBox)
{
    // The list opens as wide as the box, and its rows (drawn as menu items,
    // with room for a check mark) would cut names the box itself shows.
    QAbstractItemView *list = comboBox->view();
    int widest = 0;
    for (int row = 0; row < comboBox->count(); ++row)
        widest = qMax(widest, list->sizeHintForIndex(comboBox->model()->index(row, comboBox->modelColumn())).width());
    if (comboBox->count() > comboBox->maxVisibleItems())
        widest += list->verticalScrollBar()->sizeHint().width();
    list->setMinimumWidth(widest + 2 * list->frameWidth());
}

void CLanguageSelection::onChangeLanguage(int index)
{
    auto *comboBox = qobject_cast<QComboBox *>(sender());
    // A direct call has no sender and ends here.
    if (!comboBox || !m_ComboBoxes.contains(comboBox))
        return;
    // Copied before the switch, because owners that retranslate call refresh(), which rebuilds the
    // rows.
    const QString name = comboBox->itemData(index, Qt::UserRole).toString();
    // A language that could not be installed is not stored.
    if (CTranslations::instance()->setLanguage(QLocale(name), QLocale(QLocale::English, QLocale::AnyCountry)))
        settings()->setSetting(SettingID::Language, name);
}
