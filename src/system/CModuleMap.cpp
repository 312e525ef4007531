/*
 * Keeps a snapshot of the process's modules, keyed by base address, and turns an address into one
 * line of call-stack text. The default constructor fills the map through CPlatformCrash, and
 * formatFrame searches it without refreshing it.
 */
#include "system/CModuleMap.h"

#include "system/platform/CPlatformCrash.h"

namespace {

QString hexAddress(quint64 value)
{
    return QStringLiteral("%1").arg(value, int(sizeof(void *) * 2), 16, QLatin1Char('0'));
}

} // namespace

CModuleMap::CModuleMap()
{
    QList<CPlatformCrash::Module> modules;
    int error = 0;
    if (!CPlatformCrash::loadedModules(&modules, &error)) {
        // One entry covering every address carries the reason.
        m_Modules.insert(0, qMakePair(QStringLiteral("unable to load modules: %1").arg(error), qint64(-1)));
        return;
    }
    for (const CPlatformCrash::Module &module : modules)
        m_Modules.insert(module.base, qMakePair(module.name, module.size));
}

CModuleMap::CModuleMap(const QMap<quint64, QPair<QString, qint64>> &modules) : m_Modules(modules)
{
}

CModuleMap::~CModuleMap() = default;

QString CModuleMap::formatFrame(int index, quintptr address) const
{
    QString name = QStringLiteral("unknown Module");
    quint64 base = 0;
    const quint64 target = address;
    for (auto it = m_Modules.constBegin(); it != m_Modules.constEnd(); ++it) {
        const quint64 start = it.key();
        // A size of -1 wraps to the largest 64-bit value, so the failure entry at base 0 matches
        // the addresses in between and its text appears as the module name.
        const quint64 end = start + quint64(it.value().second);
        if (start < target && target < end) {
            name = it.value().first;
            base = start;
        }
    }
    // The strings go through one multi-argument arg call, so a module name holding %3 is not
    // expanded.
    return QStringLiteral("[bt] %1 0x%3 [0x%4] %2")
        .arg(index, 3, 10, QLatin1Char(' '))
        .arg(name, hexAddress(base), hexAddress(target));
}
