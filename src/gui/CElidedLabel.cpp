#include "gui/CElidedLabel.h"

#include <QStringList>
#include <QTextLayout>
#include <QTextOption>

#include <QTextDocument>

#include "gui/CGuiHelper.h"
#include "gui/PeerText.h"

CElidedLabel::CElidedLabel(QWidget *parent)
    : CElidedWidget<QLabel>(parent)
{
    // Names and paths come from peers: never rich text.
    setTextFormat(Qt::PlainText);
}

QString CElidedLabel::displayedText() const
{
    return text();
}

QString CElidedLabel::shownForm(const QString &text) const
{
    return PeerText::displayForm(text);
}

void CElidedLabel::applyElidedText(QLabel *label, const QString &fullText)
{
    const QString shown = shownForm(fullText);
    if (label->wordWrap())
        label->setText(elideWrappedText(shown));
    else
        CGuiHelper::setElidedText(label, shown, m_ElideMode);
    label->setToolTip(label->text() == shown ? QString() : Qt::convertFromPlainText(shown));
}

QString CElidedLabel::elideWrappedText(const QString &fullText) const
{
    const QString text = fullText.simplified();
    const QFontMetrics metrics = fontMetrics();
    const int lineSpacing = metrics.lineSpacing();
    // The label's own height: its size hint follows the text shown before,
    // which would let a long text keep as many lines as it once had.
    const int available = height();
    const int lineWidth = width();

    QTextLayout layout(text, font());
    QTextOption option(alignment());
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);

    QStringList lines;
    int y = 0;
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(lineWidth);
        y += lineSpacing;
        if (available < y + lineSpacing) {
            // The last line that fits: the text goes on behind its ellipsis.
            lines << metrics.elidedText(text.mid(line.textStart()), Qt::ElideRight, lineWidth);
            break;
        }
        QString lineText = text.mid(line.textStart(), line.textLength()).trimmed();
        if (metrics.horizontalAdvance(lineText) >= lineWidth)
            lineText = metrics.elidedText(lineText, m_ElideMode, lineWidth);
        lines << lineText;
    }
    layout.endLayout();
    return lines.join(QLatin1Char('\n'));
}
