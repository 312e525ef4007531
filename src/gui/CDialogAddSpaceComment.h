#pragma once

#include "gui/CDialogAddVersionComment.h"

// The user writes a message to chosen members of a Space.
class CDialogAddSpaceComment : public CDialogAddVersionComment
{
    Q_OBJECT

public:
    explicit CDialogAddSpaceComment(QWidget *parent = nullptr);

    using CDialogAddVersionComment::execDialog;
    // Offers the members named in recipients, all ticked; returns there the
    // ticked ones of an accepted dialog.
    virtual int execDialog(quint32 spaceID, const QString &spaceName, QStringList *recipients, int maxLength);
};
