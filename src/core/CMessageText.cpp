/*
 * Picks one of three notification texts. The constructor stores the value under the field matching
 * its kind, and getText passes that field and the count on; an unknown kind gives an empty text.
 */
#include "core/CMessageText.h"

#include "core/CNotificationEvent.h"

CMessageText::CMessageText(int kind, int value)
    : m_Kind(kind)
    , m_Type(kind == MT_Type ? value : 0)
    , m_Group(kind == MT_Group ? value : 0)
    , m_Category(kind == MT_Category ? value : 0)
{
}

CMessageText::~CMessageText() = default;

QString CMessageText::getText(int count) const
{
    switch (m_Kind) {
    case MT_Type: return CNotificationEvent::getTypeText(m_Type, count);
    case MT_Group: return CNotificationEvent::getGroupText(m_Group, count);
    case MT_Category: return CNotificationEvent::getCategoryText(m_Category, count);
    default: return QString();
    }
}
