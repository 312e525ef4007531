#include "core/CSpacePhaseUtils.h"

#include <QFileInfo>

namespace {

bool isTaken(const CPath &path)
{
    const QFileInfo info(path.toString());
    return info.exists() || info.isSymLink();
}

} // namespace

CPath CSpacePhaseUtils::makeUniqueFolderPath(const CPath &folder, const QString &tag)
{
    const CPath parent = folder.getParent();
    const QString name = folder.getName();
    CPath candidate = parent.childPath(QStringLiteral("%1_%2").arg(name, tag));
    for (int counter = 2; isTaken(candidate); ++counter)
        candidate = parent.childPath(QStringLiteral("%1_%2_%3").arg(name, tag, QString::number(counter)));
    return candidate;
}
