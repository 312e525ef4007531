#pragma once

#include "gui/CDialogAddVersionComment.h"

// A message to the members of a Space, mailed to the members chosen. (A
// small form until the full dialog takes its place.)
class CDialogAddSpaceComment : public CDialogAddVersionComment
{
    Q_OBJECT

public:
    explicit CDialogAddSpaceComment(QWidget *parent);

    int execDialog(quint32 spaceID, const QString &spaceName, QStringList *recipients, int maxLength);
};
