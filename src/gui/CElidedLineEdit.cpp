#include "gui/CElidedLineEdit.h"

#include <QTextDocument>

#include "gui/CGuiHelper.h"
#include "gui/PeerText.h"

CElidedLineEdit::CElidedLineEdit(QWidget *parent)
    : CElidedWidget<QLineEdit>(parent)
{
}

QString CElidedLineEdit::displayedText() const
{
    return text();
}

QString CElidedLineEdit::shownForm(const QString &text) const
{
    return isReadOnly() || !isEnabled() ? PeerText::displayForm(text) : text;
}

void CElidedLineEdit::applyElidedText(QLineEdit *edit, const QString &fullText)
{
    // Read-only it shows texts of others (names, addresses, paths) in their
    // display form; editable the text as it is, for editing.
    const QString shown = shownForm(fullText);
    if (!edit->isEnabled() || edit->isReadOnly()) {
        CGuiHelper::setElidedText(edit, shown, m_ElideMode);
        edit->home(false);
    } else if (edit->text() != fullText) {
        edit->QLineEdit::setText(fullText);
    }
    edit->setToolTip(edit->text() == shown ? QString() : Qt::convertFromPlainText(shown));
}

void CElidedLineEdit::setReadOnly(bool readOnly)
{
    if (isReadOnly() && !readOnly) {
        QLineEdit::setReadOnly(false);
        QLineEdit::setText(m_FullText);
        home(false);
    } else if (!isReadOnly() && readOnly) {
        // Read-only first, so that the text is shown in its read-only form.
        const QString typed = displayedText();
        QLineEdit::setReadOnly(true);
        CElidedWidget<QLineEdit>::setText(typed);
    }
}
