#pragma once

#include <QLineEdit>

#include "gui/CElidedWidget.h"

// A line edit for texts of unknown length: read-only or disabled it shows
// the text elided in the middle, editable the full text.
class CElidedLineEdit : public CElidedWidget<QLineEdit>
{
    Q_OBJECT

public:
    explicit CElidedLineEdit(QWidget *parent = nullptr);

    void setReadOnly(bool readOnly);

protected:
    QString shownForm(const QString &text) const override;
    QString displayedText() const override;
    void applyElidedText(QLineEdit *edit, const QString &fullText) override;
};
