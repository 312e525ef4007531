#pragma once

#include <QList>
#include <QLocale>
#include <QMap>
#include <QObject>
#include <QPointer>

#include "kernel/CKernel.h"

class QComboBox;

// Fills the registered combo boxes with the languages the program has
// application translations for (flag, display name, the locale's name as
// user data), selects the installed one, and switches the program's
// language when the user picks another: Qt and application translations
// are installed and the setting "language" keeps the choice. The settings
// panel and the login dialog own one each. GUI thread only.
class CLanguageSelection : public QObject, public CGuiKernel
{
    Q_OBJECT

public:
    explicit CLanguageSelection(QObject *parent = nullptr);
    ~CLanguageSelection() override;

    // Registers a box once (a null box is ignored) and fills every box.
    void setComboBox(QComboBox *comboBox);
    // Reads the available translations again and refills every box; owners
    // call it when they retranslate, so the names follow the language.
    void refresh();

    const QMap<QString, QLocale> &languages() const { return m_Languages; }

protected slots:
    void onChangeLanguage(int index);

private:
    void fillComboBoxes();
    // Makes the box's list wide enough for every name it holds.
    static void fitListToNames(QComboBox *comboBox);

    QList<QPointer<QComboBox>> m_ComboBoxes;
    QMap<QString, QLocale> m_Languages;
};
