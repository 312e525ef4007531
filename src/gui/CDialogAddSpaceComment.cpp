/*
 * Reuses the version comment dialog for a Space as a whole by passing no file name to the base
 * class.
 */
#include "gui/CDialogAddSpaceComment.h"

CDialogAddSpaceComment::CDialogAddSpaceComment(QWidget *parent)
    : CDialogAddVersionComment(parent)
{
}

int CDialogAddSpaceComment::execDialog(quint32 spaceID, const QString &spaceName, QStringList *recipients,
                                       int maxLength)
{
    return CDialogAddVersionComment::execDialog(spaceID, spaceName, QString(), recipients, maxLength);
}
