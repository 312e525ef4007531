/*
 * Derives counts and a text summary from the result lists of one comparison. Equal files are kept
 * only as a number, the other findings as records or pairs, so each count adds m_Equals to list
 * sizes.
 */
#include "sync/CCompareResult.h"

qint64 CCompareResult::totalCount() const
{
    // A pair stands for one file on each side and counts twice, a single once. With 5 equals, 1
    // diff and 2 left singles this gives 2 * 6 + 2 = 14, with 8 left, 6 right and 8 items.
    return 2 * (m_Equals + m_Diffs.size() + m_Moves.size() + m_MoveDiffs.size()) + m_SinglesLeft.size()
        + m_SinglesRight.size();
}

qint64 CCompareResult::totalLeftCount() const
{
    return m_Equals + m_Diffs.size() + m_Moves.size() + m_MoveDiffs.size() + m_SinglesLeft.size();
}

qint64 CCompareResult::totalRightCount() const
{
    return m_Equals + m_Diffs.size() + m_Moves.size() + m_MoveDiffs.size() + m_SinglesRight.size();
}

qint64 CCompareResult::itemCount() const
{
    return m_Equals + m_Diffs.size() + m_Moves.size() + m_MoveDiffs.size() + m_SinglesLeft.size()
        + m_SinglesRight.size();
}

void CCompareResult::clear()
{
    m_SinglesLeft.clear();
    m_SinglesRight.clear();
    m_Diffs.clear();
    m_Moves.clear();
    m_MoveDiffs.clear();
    m_Equals = 0;
}

QString CCompareResult::toString() const
{
    QString text;
    const qint64 left = totalLeftCount();
    const qint64 right = totalRightCount();
    // Both totals can match m_Equals only when all lists are empty, so one line says everything;
    // an empty comparison gives an empty text.
    if (left == right && right == m_Equals) {
        if (m_Equals != 0)
            text += QStringLiteral("\nEquals[L and R] : %1").arg(m_Equals);
    } else {
        if (left != 0)
            text += QStringLiteral("\nTotal    [Left] : %1").arg(left);
        if (right != 0)
            text += QStringLiteral("\nTotal   [Right] : %1").arg(right);
        if (m_Equals != 0)
            text += QStringLiteral("\nEquals          : %1").arg(m_Equals);
    }
    if (!m_Diffs.isEmpty())
        text += QStringLiteral("\nDiffs           : %1").arg(m_Diffs.size());
    if (!m_Moves.isEmpty())
        text += QStringLiteral("\nMoves           : %1").arg(m_Moves.size());
    if (!m_MoveDiffs.isEmpty())
        text += QStringLiteral("\nMoveDiffs       : %1").arg(m_MoveDiffs.size());
    if (!m_SinglesLeft.isEmpty())
        text += QStringLiteral("\nSingles  [Left] : %1").arg(m_SinglesLeft.size());
    if (!m_SinglesRight.isEmpty())
        text += QStringLiteral("\nSingles [Right] : %1").arg(m_SinglesRight.size());
    return text;
}
