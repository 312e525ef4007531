#include "gui/CMessageFrame.h"

#include <QLabel>
#include <QWidget>

#include "threading/logging/CLogStream.h"

namespace {

const QString AlphaMarker = QStringLiteral("/*alpha*/");

} // namespace

CMessageFrame::CMessageFrame() = default;

void CMessageFrame::setWidgets(QWidget *frame, QLabel *label)
{
    m_Frame = frame;
    m_Label = label;
    if (m_Frame)
        captureStyleSheet();
    m_Shown = false;
    if (m_Label)
        m_Label->clear();
    if (m_Frame)
        m_Frame->hide();
}

void CMessageFrame::captureStyleSheet()
{
    if (!m_Frame)
        return;
    m_StyleSheet = m_Frame->styleSheet();
    m_HasAlphaMarker = m_StyleSheet.contains(AlphaMarker);
    // Shown at once: the colour takes its full alpha.
    if (m_HasAlphaMarker)
        m_Frame->setStyleSheet(QString(m_StyleSheet).replace(AlphaMarker, QStringLiteral(",255")));
}

void CMessageFrame::setMessage(const QString &text, const char *propertyName, const QVariant &propertyValue)
{
    ZQ_ASSERT(m_Label);
    ZQ_ASSERT(m_Frame);
    if (!m_Label || !m_Frame)
        return;
    if (text.isEmpty()) {
        m_Shown = false;
        m_Label->clear();
        m_Frame->hide();
        return;
    }
    if (propertyName && propertyValue.isValid()) {
        m_Frame->setProperty(propertyName, propertyValue);
        m_Frame->setStyleSheet(m_Frame->styleSheet());
    }
    m_Label->setText(text);
    m_Shown = true;
    m_Frame->show();
}

void CMessageFrame::clearMessage()
{
    setMessage(QString());
}
