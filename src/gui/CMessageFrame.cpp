#include "gui/CMessageFrame.h"

#include <QFrame>
#include <QLabel>

#include "threading/logging/CLogStream.h"

CMessageFrame::CMessageFrame(QObject *parent)
    : QObject(parent)
{
}

void CMessageFrame::setWidgets(QLabel *label, QFrame *frame)
{
    m_Label = label;
    m_Frame = frame;
    clearMessage();
}

void CMessageFrame::setMessage(const QString &text)
{
    setMessage(nullptr, QVariant(), text);
}

void CMessageFrame::setMessage(const char *propertyName, const QVariant &value, const QString &text)
{
    ZQ_ASSERT(m_Label);
    ZQ_ASSERT(m_Frame);
    if (!m_Label || !m_Frame)
        return;
    if (propertyName && value.isValid()) {
        m_Frame->setProperty(propertyName, value);
        m_Frame->setStyleSheet(m_Frame->styleSheet());
    }
    if (text.isEmpty()) {
        clearMessage();
        return;
    }
    m_Label->setText(text);
    m_Frame->show();
    m_Shown = true;
}

void CMessageFrame::clearMessage()
{
    m_Shown = false;
    if (m_Label)
        m_Label->clear();
    if (m_Frame)
        m_Frame->hide();
}
