#include "gui/CElidedLineEdit.h"

#include <QTextDocument>

#include "gui/CGuiHelper.h"

CElidedLineEdit::CElidedLineEdit(QWidget *parent)
    : CElidedWidget<QLineEdit>(parent)
{
}

QString CElidedLineEdit::displayedText() const
{
    return text();
}

void CElidedLineEdit::applyElidedText(QLineEdit *edit, const QString &fullText)
{
    if (!edit->isEnabled() || edit->isReadOnly()) {
        CGuiHelper::setElidedText(edit, fullText, m_ElideMode);
        edit->home(false);
    } else if (edit->text() != fullText) {
        // Editable: the full text, for editing.
        edit->QLineEdit::setText(fullText);
    }
    edit->setToolTip(edit->text() == fullText ? QString() : Qt::convertFromPlainText(fullText));
}

void CElidedLineEdit::setReadOnly(bool readOnly)
{
    if (isReadOnly() && !readOnly) {
        QLineEdit::setText(m_FullText);
        home(false);
    } else if (!isReadOnly() && readOnly) {
        CElidedWidget<QLineEdit>::setText(displayedText());
    }
    QLineEdit::setReadOnly(readOnly);
}
