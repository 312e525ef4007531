#pragma once

#include <QMutex>
#include <atomic>

#include "core/CGlobal.h"

// Base of lazily created single objects that have a mutex of their own:
//   class CSwitchBoard : public QObject, public CSingleton<CSwitchBoard> { ... };
//   CSwitchBoard::instance()
template <typename T>
class CSingleton
{
public:
    virtual ~CSingleton()
    {
        // The T part is gone here: compare the base address kept at creation
        // rather than casting this back to T.
        CSingleton *self = this;
        if (s_InstanceBase.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel))
            s_Instance.store(nullptr, std::memory_order_release);
    }

    static T *instance()
    {
        return zqCreateOnce(s_Instance, s_Mutex, [] {
            T *object = new T();
            s_InstanceBase.store(object, std::memory_order_release);
            return object;
        });
    }

    static bool hasInstance() { return s_Instance.load(std::memory_order_acquire) != nullptr; }

protected:
    CSingleton() = default;

private:
    static inline std::atomic<T *> s_Instance { nullptr };
    // The instance seen as this base, for the destructor.
    static inline std::atomic<CSingleton *> s_InstanceBase { nullptr };
    static inline QMutex s_Mutex;
};
