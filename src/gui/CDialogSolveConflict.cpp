#include "gui/CDialogSolveConflict.h"

#include <QPushButton>
#include <QVBoxLayout>

CDialogSolveConflict::CDialogSolveConflict(const QList<CDBVersion> &versions, const CDBFile &file, QWidget *parent)
    : QDialog(parent, Qt::WindowTitleHint | Qt::WindowSystemMenuHint)
    , m_Versions(versions)
    , m_File(file)
{
    setWindowTitle(tr("Resolve Conflict"));
    auto *layout = new QVBoxLayout(this);
    pubnAccept = new QPushButton(tr("Accept"), this);
    pubnAccept->setObjectName(QStringLiteral("pubnAccept"));
    pubnCancel = new QPushButton(tr("Cancel"), this);
    pubnCancel->setObjectName(QStringLiteral("pubnCancel"));
    layout->addWidget(pubnAccept);
    layout->addWidget(pubnCancel);
    connect(pubnAccept, &QPushButton::clicked, this, &CDialogSolveConflict::onAccept);
    connect(pubnCancel, &QPushButton::clicked, this, &CDialogSolveConflict::onReject);
}

void CDialogSolveConflict::solveConflict(const QList<CDBVersion> &versions, const CDBFile &file, QWidget *parent)
{
    CDialogSolveConflict dialog(versions, file, parent);
    dialog.exec();
}

void CDialogSolveConflict::onReject()
{
    reject();
}

void CDialogSolveConflict::onAccept()
{
    accept();
}
