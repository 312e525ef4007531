/*
 * Registers the event model's value types with Qt under their class names, most of them with a
 * debug-stream operator as well.
 */
#include "events/EventMetaTypes.h"

#include <QMetaType>

#include "events/CEvent.h"
#include "events/CMetaDataList.h"
#include "events/CValueHash.h"
#include "events/CValueList.h"
#include "events/CValueMap.h"
#include "sync/CFileRecord.h"

namespace {

template <typename T>
void registerType(const char *name)
{
    qRegisterMetaType<T>(name);
    QMetaType::registerDebugStreamOperator<T>();
}

} // namespace

void registerEventMetaTypes()
{
    // The initialiser of a function-local static runs once, even when threads call at the same
    // time, so later calls do nothing.
    static const bool registered = [] {
        registerType<CValueList>("CValueList");
        registerType<CValueMap>("CValueMap");
        registerType<CValueHash>("CValueHash");
        registerType<CMetaData>("CMetaData");
        registerType<CMetaDataList>("CMetaDataList");
        registerType<CEvent>("CEvent");
        // Registered by name only, without a debug-stream operator.
        qRegisterMetaType<CFileRecord>("CFileRecord");
        return true;
    }();
    Q_UNUSED(registered);
}
