#include "gui/CDialogSpacePathCheck.h"

#include <QPushButton>
#include <QVBoxLayout>

CDialogSpacePathCheck::CDialogSpacePathCheck(const QList<quint32> &spaceIDs, QWidget *parent)
    : QDialog(parent)
    , m_SpaceIDs(spaceIDs)
{
    setWindowTitle(tr("Space Not Found"));
    auto *layout = new QVBoxLayout(this);
    pshBtnCancel = new QPushButton(tr("Cancel"), this);
    pshBtnCancel->setObjectName(QStringLiteral("pshBtnCancel"));
    layout->addWidget(pshBtnCancel);
    connect(pshBtnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void CDialogSpacePathCheck::checkNextSpace()
{
    if (!m_SpaceIDs.isEmpty())
        exec();
}
