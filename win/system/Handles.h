// One owning wrapper per handle kind, so every early return and every
// exception closes what was opened.
#pragma once

#include <windows.h>

#include <utility>

template <class Traits>
class ScopedGeneric {
 public:
  using Type = typename Traits::Type;
  ScopedGeneric() = default;
  explicit ScopedGeneric(Type value) : value_(value) {}
  ScopedGeneric(const ScopedGeneric&) = delete;
  ScopedGeneric& operator=(const ScopedGeneric&) = delete;
  ScopedGeneric(ScopedGeneric&& other) noexcept : value_(other.release()) {}
  ScopedGeneric& operator=(ScopedGeneric&& other) noexcept {
    reset(other.release());
    return *this;
  }
  ~ScopedGeneric() { reset(); }

  Type get() const { return value_; }
  bool is_valid() const { return Traits::IsValid(value_); }
  explicit operator bool() const { return is_valid(); }
  Type release() { return std::exchange(value_, Traits::Invalid()); }
  void reset(Type value = Traits::Invalid()) {
    if (Traits::IsValid(value_)) Traits::Free(value_);
    value_ = value;
  }

 private:
  Type value_ = Traits::Invalid();
};

// Kernel handles whose "none" is null (processes, threads, mutexes, events).
struct KernelHandleTraits {
  using Type = HANDLE;
  static Type Invalid() { return nullptr; }
  static bool IsValid(Type h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }
  static void Free(Type h) { CloseHandle(h); }
};
using ScopedKernelHandle = ScopedGeneric<KernelHandleTraits>;

// File handles, whose "none" is INVALID_HANDLE_VALUE.
struct FileHandleTraits {
  using Type = HANDLE;
  static Type Invalid() { return INVALID_HANDLE_VALUE; }
  static bool IsValid(Type h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }
  static void Free(Type h) { CloseHandle(h); }
};
using ScopedFileHandle = ScopedGeneric<FileHandleTraits>;

struct RegKeyTraits {
  using Type = HKEY;
  static Type Invalid() { return nullptr; }
  static bool IsValid(Type h) { return h != nullptr; }
  static void Free(Type h) { RegCloseKey(h); }
};
using ScopedRegKey = ScopedGeneric<RegKeyTraits>;
