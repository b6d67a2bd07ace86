#pragma once

#include <QMutex>
#include <QMutexLocker>

#include <atomic>
#include <type_traits>
#include <utility>

namespace LvModuleValueDetail {

template <typename T, bool = std::is_trivially_copyable_v<T>>
struct IsLockFree : std::false_type
{ };

// A type aligned below its size (QSize, QPoint: two ints) is not lock-free for Clang, which calls
// libatomic for it, so it takes the mutex as well.
template <typename T>
struct IsLockFree<T, true>
    : std::bool_constant<std::atomic<T>::is_always_lock_free && alignof(T) >= sizeof(T)>
{ };

} // namespace LvModuleValueDetail

/*
 * One value of a feature module that crosses threads: a property kept by a write's commit or by
 * the sync batch on the monitor's queue and read by getters, setters and the property snapshot on
 * any other thread (or the other way round).
 *
 * Small trivially copyable types (bool, int, enumerations, pointers, double) are held in a
 * lock-free atomic; any other type (QString, lists) behind a mutex of its own and read as a copy.
 * Every call may come from any thread. A read sees one whole write; two reads one after another
 * may see two different writes, so values that must agree with each other stay behind one mutex
 * of the module's own instead.
 */
template <typename T, bool Atomic = LvModuleValueDetail::IsLockFree<T>::value>
class LvModuleValue
{
public:
    LvModuleValue() = default;
    explicit LvModuleValue(T initial) : m_value(initial) { }

    T value() const { return m_value.load(); }
    void setValue(T value) { m_value.store(value); }
    // Stores `value` and returns the one held before.
    T exchange(T value) { return m_value.exchange(value); }

private:
    Q_DISABLE_COPY_MOVE(LvModuleValue)
    std::atomic<T> m_value{};
};

template <typename T>
class LvModuleValue<T, false>
{
public:
    LvModuleValue() = default;
    explicit LvModuleValue(T initial) : m_value(std::move(initial)) { }

    T value() const
    {
        QMutexLocker lock(&m_mutex);
        return m_value;
    }
    void setValue(T value)
    {
        QMutexLocker lock(&m_mutex);
        // The old value is released outside the lock.
        std::swap(m_value, value);
    }
    T exchange(T value)
    {
        QMutexLocker lock(&m_mutex);
        std::swap(m_value, value);
        return value;
    }

private:
    Q_DISABLE_COPY_MOVE(LvModuleValue)
    mutable QMutex m_mutex;
    T m_value{};
};
