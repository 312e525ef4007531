/*
 * Wraps a stacked widget whose page 0 is the line edit and page 1 the picker; the page on show
 * decides where the name comes from. The picker frames the users with a prompt and an entry for
 * typing, and those two positions never count as a name.
 */
#include "gui/dialogs/CEditUserName.h"

#include <QComboBox>
#include <QLineEdit>
#include <QStackedWidget>
#include <QToolButton>

#include "core/CUserAddress.h"

namespace {
enum Page { eEditPage = 0, ePickPage = 1 };
} // namespace

CEditUserName::CEditUserName(QStackedWidget *pickOrEdit, QLineEdit *edit, QComboBox *picker, QToolButton *pickButton,
                             int *userCount, QObject *parent)
    : QObject(parent)
    , m_PickOrEdit(pickOrEdit)
    , m_Edit(edit)
    , m_Picker(picker)
    , m_PickButton(pickButton)
    , m_UserCount(userCount)
{
}

bool CEditUserName::isPicking() const
{
    return m_PickOrEdit->currentIndex() == ePickPage;
}

QString CEditUserName::getUserName() const
{
    if (!isPicking())
        return m_Edit->text().trimmed();
    const int index = m_Picker->currentIndex();
    // With two users the picker has four entries, and only indexes 1 and 2 yield a name. No
    // selection, index -1, gives an empty name too.
    if (index <= 0 || index >= m_Picker->count() - 1)
        return QString();
    return m_Picker->itemData(index, Qt::UserRole).toString();
}

void CEditUserName::setUserName(const QString &name)
{
    m_Edit->setText(name);
    m_PickOrEdit->setCurrentIndex(eEditPage);
}

void CEditUserName::copyTo(CEditUserName &other) const
{
    other.m_PickOrEdit->setCurrentIndex(m_PickOrEdit->currentIndex());
    other.m_Edit->setText(m_Edit->text());
    // Copies the index only, so both pickers must hold the same list.
    other.m_Picker->setCurrentIndex(m_Picker->currentIndex());
}

void CEditUserName::enableEditing()
{
    m_Edit->setReadOnly(false);
    // The button appears only from two stored logins on; a null counter hides it.
    m_PickButton->setVisible(m_UserCount && *m_UserCount >= 2);
}

void CEditUserName::setUserList(const QString &email, const QStringList &users)
{
    m_Picker->clear();
    m_Picker->addItem(tr("Select user..."), QString());
    for (const QString &user : users)
        m_Picker->addItem(formatNameAndEmail(user, email), user);
    m_Picker->addItem(tr("Enter user name..."), QString());
    m_Picker->setCurrentIndex(0);
    m_PickOrEdit->setCurrentIndex(ePickPage);
}
