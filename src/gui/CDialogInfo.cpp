#include "gui/CDialogInfo.h"

CDialogInfo::CDialogInfo(CDialogUpdate *updateDialog, QWidget *parent)
    : QDialog(parent)
    , m_UpdateDialog(updateDialog)
{
    setObjectName(QStringLiteral("CDialogInfo"));
}
