#pragma once

#include <atomic>

/** A value that one thread writes while another reads it, read and written
    whole with relaxed ordering. Unlike std::atomic it can be copied, so records
    of such values stay plain value types. */
template <typename T>
class Relaxed
{
public:
    static_assert (std::atomic<T>::is_always_lock_free, "shared settings must be lock-free");

    constexpr Relaxed() noexcept
        : value (T {})
    {
    }
    constexpr Relaxed (T initial) noexcept
        : value (initial)
    {
    }
    Relaxed (const Relaxed& other) noexcept
        : value (other.load())
    {
    }

    Relaxed& operator= (const Relaxed& other) noexcept
    {
        store (other.load());
        return *this;
    }
    Relaxed& operator= (T newValue) noexcept
    {
        store (newValue);
        return *this;
    }

    operator T() const noexcept { return load(); }

    T load() const noexcept { return value.load (std::memory_order_relaxed); }
    void store (T newValue) noexcept { value.store (newValue, std::memory_order_relaxed); }

private:
    std::atomic<T> value;
};
