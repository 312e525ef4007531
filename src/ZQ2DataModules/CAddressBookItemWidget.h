#pragma once

#include <QListWidgetItem>
#include <QWidget>

class CAddressBookModel;
class QFrame;
class QLabel;
class QPushButton;

// One row of the address book, both the list item and the widget shown for
// it: a member row (Space id 0) names an address; a Space row names the
// member of that address in a Space. Everything shown is read again from
// the user manager and the Spaces when the row is updated or sorted.
class CAddressBookItemWidget : public QWidget, public QListWidgetItem
{
    Q_OBJECT

public:
    // The row form.
    struct Form
    {
        QFrame *frameMember = nullptr;
        QPushButton *pbShowSpaces = nullptr;
        QLabel *lblUserIcon = nullptr;
        QLabel *lblUserName = nullptr;
        QWidget *frameSpace = nullptr;
        QLabel *lblSpaceIcon = nullptr;
        QLabel *lblSpaceName = nullptr;
    };

    // The member's name as it is, for typing it into a search (the row's
    // text is its display form).
    static constexpr int NameRole = Qt::UserRole + 1;

    CAddressBookItemWidget(quint32 addressID, quint32 spaceID, quint32 userID, CAddressBookModel *list);
    ~CAddressBookItemWidget() override;

    void updateContent();
    // Each output may be null. A Space row answers the member's data too.
    void getDisplayData(QString *memberName, int *memberIcon, QString *spaceName, int *spaceIcon) const;
    void setSelected(bool selected);
    bool operator<(const QListWidgetItem &other) const override;

    quint32 addressID() const { return m_AddressID; }
    quint32 spaceID() const { return m_SpaceID; }
    quint32 userID() const { return m_UserID; }
    bool isMemberRow() const { return m_SpaceID == 0; }
    bool isSelected() const { return m_Selected; }
    bool isExpanded() const { return m_Expanded; }
    void setExpanded(bool expanded);
    const Form *form() const { return m_Ui; }

    // The icon number of an address (the local user's, e-mail only,
    // invited, or the default one).
    static int memberIconNumber(quint32 addressID);

public slots:
    void onShowSpaceClicked();

private:
    static QString localUserName();
    QString displayName() const;

    Form *m_Ui;
    CAddressBookModel *m_List;
    quint32 m_AddressID;
    quint32 m_SpaceID;
    quint32 m_UserID;
    bool m_Selected = false;
    bool m_Expanded = false;
};
