/*
 * Parses both texts and swaps the operands, so CLogPosition's operator< suffices; empty text
 * becomes (0, 0).
 */
#include "core/LogPositionOrder.h"

#include "transfer/CLogPosition.h"

namespace {

CLogPosition readPosition(const QString &text)
{
    return text.isEmpty() ? CLogPosition(0, 0) : CLogPosition::fromString(text);
}

} // namespace

bool isLogPositionGreater(const QString &first, const QString &second)
{
    return readPosition(second) < readPosition(first);
}
