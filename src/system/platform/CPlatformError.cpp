#include "system/platform/CPlatformError.h"

#include <atomic>
#include <cstring>

namespace {

thread_local int t_LastError = 0;

// One slot per operation; read on every call of the layer, so it stays a
// plain array of atomics without a lock.
std::atomic<int> s_Injected[CPlatformError::OperationCount];
std::atomic<bool> s_AnyInjected { false };

} // namespace

int CPlatformError::last()
{
    return t_LastError;
}

QString CPlatformError::lastText()
{
    return text(t_LastError);
}

void CPlatformError::set(int error)
{
    t_LastError = error;
}

void CPlatformError::clear()
{
    t_LastError = 0;
}

QString CPlatformError::text(int error)
{
    char buffer[256] = {};
    // GNU strerror_r returns the text, which may or may not be in the buffer.
    const char *message = strerror_r(error, buffer, sizeof(buffer));
    return QString::fromLocal8Bit(message ? message : buffer);
}

void CPlatformError::inject(Operation operation, int error)
{
    if (operation < 0 || operation >= OperationCount)
        return;
    s_Injected[operation].store(error, std::memory_order_release);
    bool any = false;
    for (const std::atomic<int> &slot : s_Injected)
        any = any || slot.load(std::memory_order_acquire) != 0;
    s_AnyInjected.store(any, std::memory_order_release);
}

void CPlatformError::clearInjected()
{
    for (std::atomic<int> &slot : s_Injected)
        slot.store(0, std::memory_order_release);
    s_AnyInjected.store(false, std::memory_order_release);
}

bool CPlatformError::failInjected(Operation operation)
{
    if (!s_AnyInjected.load(std::memory_order_acquire))
        return false;
    const int error = s_Injected[operation].load(std::memory_order_acquire);
    if (error == 0)
        return false;
    t_LastError = error;
    return true;
}
