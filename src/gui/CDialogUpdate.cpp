#include "gui/CDialogUpdate.h"

CDialogUpdate::CDialogUpdate(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("CDialogUpdate"));
}
