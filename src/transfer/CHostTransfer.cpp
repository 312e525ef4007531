#include "transfer/CHostTransfer.h"

#include "threading/logging/CLogStream.h"
#include "transfer/CLogPosition.h"

namespace {

// An empty text is the start of the log.
CLogPosition readPosition(const QString &text)
{
    return text.isEmpty() ? CLogPosition(0, 0) : CLogPosition::fromString(text);
}

} // namespace

bool CHostTransfer::isLogPositionLess(const QString &spacePosition, const QString &replyPosition)
{
    return readPosition(replyPosition) < readPosition(spacePosition);
}
