// Owning pointer and owned byte buffer. A buffer has one owner and is never copied.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>

template <typename T, typename Deleter = std::default_delete<T>> class APtr {
public:
    APtr() = default;
    explicit APtr(T* p) : m_ptr(p) {}
    APtr(const APtr&) = delete;
    APtr& operator=(const APtr&) = delete;
    APtr(APtr&&) noexcept = default;
    APtr& operator=(APtr&&) noexcept = default;

    // Assigning a new pointer deletes the object held before.
    APtr& operator=(T* p) {
        m_ptr.reset(p);
        return *this;
    }
    T* operator->() const { return m_ptr.get(); }
    T& operator*() const { return *m_ptr; }
    T* get() const { return m_ptr.get(); }
    explicit operator bool() const { return m_ptr != nullptr; }

protected:
    std::unique_ptr<T, Deleter> m_ptr;
};

class CBuffer : public APtr<char, std::default_delete<char[]>> {
public:
    CBuffer() = default;
    explicit CBuffer(uint32_t n) { Alloc(n); }
    CBuffer(CBuffer&&) noexcept = default;
    CBuffer& operator=(CBuffer&&) noexcept = default;

    // Allocates n bytes (plus 4 spare bytes that are not counted); contents not initialised.
    void Alloc(uint32_t n) {
        m_ptr.reset();
        size = 0;
        m_ptr.reset(new char[static_cast<size_t>(n) + 4]);
        size = n;
    }
    void Set(char c) {
        if (m_ptr) memset(m_ptr.get(), c, size);
    }
    operator char*() const { return m_ptr.get(); }
    uint32_t Size() const { return size; }

    uint32_t size = 0;
};
