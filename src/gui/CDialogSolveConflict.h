#pragma once

#include <QDialog>
#include <QList>

#include "db/CDBFile.h"
#include "db/CDBVersion.h"

class QPushButton;

// Lets the user pick which of a file's conflicted versions becomes current.
// (A small form until the full dialog takes its place.)
class CDialogSolveConflict : public QDialog
{
    Q_OBJECT

public:
    CDialogSolveConflict(const QList<CDBVersion> &versions, const CDBFile &file, QWidget *parent);

    static void solveConflict(const QList<CDBVersion> &versions, const CDBFile &file, QWidget *parent);

    const QList<CDBVersion> &versions() const { return m_Versions; }
    const CDBFile &file() const { return m_File; }

protected slots:
    void onReject();
    void onAccept();

private:
    QList<CDBVersion> m_Versions;
    CDBFile m_File;
    QPushButton *pubnAccept = nullptr;
    QPushButton *pubnCancel = nullptr;
};
