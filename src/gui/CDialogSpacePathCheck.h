#pragma once

#include <QDialog>
#include <QList>

class QPushButton;

// "Space Not Found": offers a new path for each Space whose folder is
// missing. (A small form until the full dialog takes its place.)
class CDialogSpacePathCheck : public QDialog
{
    Q_OBJECT

public:
    CDialogSpacePathCheck(const QList<quint32> &spaceIDs, QWidget *parent);

    // Runs the dialog for the next Space of the list.
    void checkNextSpace();
    const QList<quint32> &spaceIDs() const { return m_SpaceIDs; }

private:
    QList<quint32> m_SpaceIDs;
    QPushButton *pshBtnCancel = nullptr;
};
