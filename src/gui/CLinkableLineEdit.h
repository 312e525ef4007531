#pragma once

#include <QLineEdit>

#include "transfer/CTransferUrl.h"

// A line edit that, read-only, opens its web address when pressed (the
// member pane's registration e-mail field). Every other press is dropped:
// it neither places the cursor nor starts a selection.
class CLinkableLineEdit : public QLineEdit
{
    Q_OBJECT

public:
    explicit CLinkableLineEdit(QWidget *parent = nullptr);
    ~CLinkableLineEdit() override;

    // Set by the owner; invalid at construction. Only http and https
    // addresses are ever opened.
    CTransferUrl m_Url;

protected:
    void mousePressEvent(QMouseEvent *event) override;
};
