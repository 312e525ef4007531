#pragma once

#include <QMap>
#include <QPair>
#include <QString>

#include "kernel/CSingleton.h"

// The modules loaded into this process, read once at first use, so that
// return addresses of a call stack can be shown with the module that holds
// them. Modules loaded later are reported as unknown.
class CModuleMap : public CSingleton<CModuleMap>
{
public:
    CModuleMap();
    ~CModuleMap() override;

    // "[bt] %1 0x%3 [0x%4] %2": the index right-aligned in 3 characters, the
    // module name, its base and the address in full pointer width.
    QString formatFrame(int index, quintptr address) const;

    // For tests and diagnostics: module base -> (name, size).
    QMap<quint64, QPair<QString, qint64>> modules() const { return m_Modules; }

private:
    friend class CCallStackTest;
    explicit CModuleMap(const QMap<quint64, QPair<QString, qint64>> &modules);

    QMap<quint64, QPair<QString, qint64>> m_Modules;
};
