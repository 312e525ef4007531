#include "gui/CDialogEditFileName.h"

#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

CDialogEditFileName::CDialogEditFileName(int mode, QWidget *parent)
    : QDialog(parent, Qt::WindowTitleHint | Qt::WindowSystemMenuHint)
    , m_Mode(mode)
{
    auto *layout = new QVBoxLayout(this);
    lnEditFileName = new QLineEdit(this);
    lnEditFileName->setObjectName(QStringLiteral("lnEditFileName"));
    pshButtonOk = new QPushButton(mode == eCreateFolder ? tr("Create") : tr("Rename"), this);
    pshButtonOk->setObjectName(QStringLiteral("pshButtonOk"));
    pshButtonOk->setDefault(true);
    pshButtonDecline = new QPushButton(tr("Cancel"), this);
    pshButtonDecline->setObjectName(QStringLiteral("pshButtonDecline"));
    layout->addWidget(lnEditFileName);
    layout->addWidget(pshButtonOk);
    layout->addWidget(pshButtonDecline);
    connect(pshButtonOk, &QPushButton::clicked, this, &CDialogEditFileName::onAccept);
    connect(pshButtonDecline, &QPushButton::clicked, this, &QDialog::reject);
}

int CDialogEditFileName::execDialog(quint32 spaceId, const CPath &parentPath, const QString &name, bool inTrash,
                                    bool modal)
{
    Q_UNUSED(spaceId)
    Q_UNUSED(parentPath)
    Q_UNUSED(inTrash)
    setModal(modal);
    m_Name = name.isEmpty() && m_Mode == eCreateFolder ? tr("New Folder") : name;
    lnEditFileName->setText(m_Name);
    return exec();
}

void CDialogEditFileName::onAccept()
{
    m_Name = lnEditFileName->text();
    accept();
}
