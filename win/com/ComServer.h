// Our own small COM server layer for an out-of-process (EXE) server: the
// server module with its lock count, the reference-count root of an object,
// the object wrappers that hand an implementation class to clients (plain and
// aggregated), the class factory, and the error information a method returns.
//
// An implementation class T derives from TComObjectRoot and its interfaces,
// leaves IUnknown's methods to the wrappers, and says which interfaces it
// offers with a member `void* FindInterface(REFIID riid)` (the interface
// pointer, or nullptr when not offered). Each object is constructed from the
// class object's `typename T::Context` (what every object of the class
// shares, such as where it hands its work).
//
// Threading: reference counts and the lock count change only through
// interlocked operations; everything else is set up and read on the thread
// that started the module (the apartment of the server).
#pragma once

#include <ole2.h>
#include <windows.h>

#include <new>
#include <string>
#include <utility>
#include <vector>

// Per-process state of the server: how many objects and server locks clients
// hold, and where the quit message goes when the last one is let go.
class TComModule {
 public:
  // Records the instance, the calling thread as the main thread, and whether
  // the command line (arguments after the program name) holds the AUTOMATION
  // switch, which makes the process end when the lock count falls to zero.
  void Start(HINSTANCE instance, const std::vector<std::string>& arguments);

  // One more object alive or one more server lock. Returns the new count.
  LONG Lock();
  // One less. When the new count is exactly zero and the process was started
  // with AUTOMATION, posts WM_QUIT (both parameters 0) to the main thread.
  LONG Unlock();
  LONG GetLockCount() const { return lock_count_; }

  HINSTANCE Instance = nullptr;
  DWORD MainThreadId = 0;
  // False in a process that only registers or unregisters itself.
  bool Run = true;
  // An EXE server (the only kind here).
  bool IsExeServer = true;
  // Marked as an automation server: registration appends " /Automation" to
  // the server command line.
  bool Automation = false;

 private:
  volatile LONG lock_count_ = 0;
  bool quit_when_unlocked_ = false;
};

// The reference count of one object; the wrappers below own what it means.
class TComObjectRoot {
 protected:
  ULONG InternalAddRef() { return static_cast<ULONG>(InterlockedIncrement(&ref_count_)); }
  ULONG InternalRelease() { return static_cast<ULONG>(InterlockedDecrement(&ref_count_)); }

 private:
  volatile LONG ref_count_ = 0;
};

// The object handed to a client: owns the count, deletes itself at zero, and
// keeps the server alive (one lock) while it exists.
template <class T>
class TComObject final : public T {
 public:
  TComObject(TComModule& module, const typename T::Context& context) : T(context), module_(module) {
    module_.Lock();
  }
  ~TComObject() { module_.Unlock(); }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = this->FindInterface(riid);
    if (*out == nullptr) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return this->InternalAddRef(); }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG count = this->InternalRelease();
    if (count == 0) delete this;
    return count;
  }

 private:
  TComModule& module_;
};

// The implementation inside an aggregate: its interfaces' IUnknown methods
// belong to the outer object, as COM's aggregation rules require.
template <class T>
class TComContainedObject final : public T {
 public:
  TComContainedObject(IUnknown* outer, const typename T::Context& context)
      : T(context), outer_(outer) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    return outer_->QueryInterface(riid, out);
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return outer_->AddRef(); }
  ULONG STDMETHODCALLTYPE Release() override { return outer_->Release(); }

 private:
  IUnknown* outer_;  // not counted: the outer object owns us
};

// The inner, non-delegating IUnknown of an aggregated object: the outer object
// holds it and asks it for the implementation's interfaces.
template <class T>
class TComAggObject final : public IUnknown {
 public:
  TComAggObject(IUnknown* outer, TComModule& module, const typename T::Context& context)
      : contained_(outer, context), module_(module) {
    module_.Lock();
  }
  ~TComAggObject() { module_.Unlock(); }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown)) {
      *out = static_cast<IUnknown*>(this);
      AddRef();
      return S_OK;
    }
    *out = contained_.FindInterface(riid);
    if (*out == nullptr) return E_NOINTERFACE;
    static_cast<IUnknown*>(*out)->AddRef();  // counts on the outer object
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override {
    return static_cast<ULONG>(InterlockedIncrement(&ref_count_));
  }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG count = static_cast<ULONG>(InterlockedDecrement(&ref_count_));
    if (count == 0) delete this;
    return count;
  }

 private:
  TComContainedObject<T> contained_;
  TComModule& module_;
  volatile LONG ref_count_ = 0;
};

// The class object for T. Every CreateInstance makes a new object; the factory
// itself does not keep the server alive (COM holds it while it is registered).
template <class T>
class TClassFactory final : public IClassFactory {
 public:
  TClassFactory(TComModule& module, typename T::Context context)
      : module_(module), context_(std::move(context)) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IClassFactory)) {
      *out = static_cast<IClassFactory*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override {
    return static_cast<ULONG>(InterlockedIncrement(&ref_count_));
  }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG count = static_cast<ULONG>(InterlockedDecrement(&ref_count_));
    if (count == 0) delete this;
    return count;
  }

  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    // An aggregate may only ask for the inner IUnknown.
    if (outer != nullptr && !IsEqualIID(riid, IID_IUnknown)) return CLASS_E_NOAGGREGATION;
    if (outer != nullptr) {
      return QueryNew(new (std::nothrow) TComAggObject<T>(outer, module_, context_), riid, out);
    }
    return QueryNew(new (std::nothrow) TComObject<T>(module_, context_), riid, out);
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
    if (lock) {
      module_.Lock();
    } else {
      module_.Unlock();
    }
    return S_OK;
  }

 private:
  // A new object starts at count 0: the successful query gives the client its
  // one reference, a failed one leaves nobody holding it.
  template <class Object>
  static HRESULT QueryNew(Object* object, REFIID riid, void** out) {
    if (object == nullptr) return E_OUTOFMEMORY;
    HRESULT hr = object->QueryInterface(riid, out);
    if (FAILED(hr)) delete object;
    return hr;
  }

  TComModule& module_;
  const typename T::Context context_;
  volatile LONG ref_count_ = 1;  // the creator's reference
};

// The class object for T registered with COM for local-server, multiple-use
// activation while Registered(): from Register until Revoke or destruction.
// COM holds the factory's only reference while it is registered. Apartment
// thread only.
template <class T>
class TClassObjectRegistration {
 public:
  TClassObjectRegistration(TComModule& module, REFCLSID clsid, typename T::Context context)
      : module_(module), clsid_(clsid), context_(std::move(context)) {}
  ~TClassObjectRegistration() { Revoke(); }
  TClassObjectRegistration(const TClassObjectRegistration&) = delete;
  TClassObjectRegistration& operator=(const TClassObjectRegistration&) = delete;

  HRESULT Register() {
    if (Registered()) return S_OK;
    auto* factory = new (std::nothrow) TClassFactory<T>(module_, context_);
    if (factory == nullptr) return E_OUTOFMEMORY;
    const HRESULT hr =
        CoRegisterClassObject(clsid_, factory, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie_);
    factory->Release();
    if (FAILED(hr)) cookie_ = 0;
    return hr;
  }
  void Revoke() {
    if (!Registered()) return;
    CoRevokeClassObject(cookie_);
    cookie_ = 0;
  }
  bool Registered() const { return cookie_ != 0; }

 private:
  TComModule& module_;
  const CLSID clsid_;
  const typename T::Context context_;
  DWORD cookie_ = 0;
};

// Makes message the calling thread's COM error information (GUID iid, source
// the ProgID registered for clsid if any, no help) and returns
// DISP_E_EXCEPTION, the result a method gives for a failure it describes.
// message is ANSI text. Never throws.
HRESULT ReportComError(REFCLSID clsid, REFIID iid, const std::string& message) noexcept;
