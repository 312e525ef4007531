#pragma once

#include <QDialog>
#include <QString>

#include "misc/CPath.h"

class QLineEdit;
class QPushButton;

// Creating a folder or renaming an entry: asks for one name. (A small form
// until the dialog with its name validation and banner takes its place.)
class CDialogEditFileName : public QDialog
{
    Q_OBJECT

public:
    enum Mode { eCreateFolder = 0, eRenameFolder = 1, eRenameFile = 2 };

    CDialogEditFileName(int mode, QWidget *parent);

    int execDialog(quint32 spaceId, const CPath &parentPath, const QString &name, bool inTrash, bool modal);
    QString getName() const { return m_Name; }
    int mode() const { return m_Mode; }

protected slots:
    void onAccept();

private:
    int m_Mode = eCreateFolder;
    QString m_Name;
    QLineEdit *lnEditFileName = nullptr;
    QPushButton *pshButtonOk = nullptr;
    QPushButton *pshButtonDecline = nullptr;
};
