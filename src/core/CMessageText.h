#pragma once

#include <QString>

// Names the summary text of a set of notification types: a type, a group
// or a category text.
class CMessageText
{
public:
    enum Kind { MT_None = 0, MT_Type = 1, MT_Group = 2, MT_Category = 3 };

    CMessageText() = default;
    CMessageText(int kind, int value);
    virtual ~CMessageText();
    CMessageText(const CMessageText &) = default;
    CMessageText &operator=(const CMessageText &) = default;

    QString getText(int count) const;

private:
    int m_Kind = MT_None;
    int m_Type = 0;
    int m_Group = 0;
    int m_Category = 0;
};
