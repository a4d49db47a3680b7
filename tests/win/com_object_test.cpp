// The class factory and the objects it hands out, called in-process exactly as
// COM calls them for a client, and the server's lock count with its quit
// message (LockServer through a proxy is a stub under Wine, so this is where
// it can be seen).
#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "app/ZarnicImpl.h"
#include "win/com/ComPtr.h"
#include "win/com/ComServer.h"

namespace {

// Pulls a pending WM_QUIT off this thread's queue; true when there was one
// with both parameters 0.
bool TakeQuitMessage() {
  MSG message;
  bool found = false;
  while (PeekMessageA(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
    found = found || (message.wParam == 0 && message.lParam == 0);
  }
  return found;
}

class ComObjectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    MSG message;
    PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE);  // this thread gets its queue
    TakeQuitMessage();
    StartModule({});
  }
  void TearDown() override {
    factory_.reset();
    TakeQuitMessage();
    CoUninitialize();
  }

  void StartModule(const std::vector<std::string>& arguments) {
    factory_.reset();
    module_ = std::make_unique<TComModule>();
    module_->Start(GetModuleHandleW(nullptr), arguments);
    factory_ = MakeFactory(*module_);
  }
  static TComPtr<IClassFactory> MakeFactory(TComModule& module) {
    TComPtr<IClassFactory> factory;
    *factory.put() = new TClassFactory<TZarnicImpl>(module, IntakeLink());  // adopts the creator's reference
    return factory;
  }
  TComPtr<IZarnic> NewZarnic() {
    TComPtr<IZarnic> zarnic;
    EXPECT_EQ(factory_->CreateInstance(nullptr, IID_IZarnic, zarnic.put_void()), S_OK);
    return zarnic;
  }

  std::unique_ptr<TComModule> module_;
  TComPtr<IClassFactory> factory_;
};

TEST_F(ComObjectTest, OffersIUnknownAndIZarnicAsOnePointerAndNothingElse) {
  TComPtr<IZarnic> zarnic = NewZarnic();
  struct Case {
    const char* name;
    const IID& iid;
    HRESULT expected;
  } const cases[] = {
      {"IUnknown", IID_IUnknown, S_OK},
      {"IZarnic", IID_IZarnic, S_OK},
      {"IDispatch", IID_IDispatch, E_NOINTERFACE},
      {"ISupportErrorInfo", IID_ISupportErrorInfo, E_NOINTERFACE},
      {"IClassFactory", IID_IClassFactory, E_NOINTERFACE},
      {"IMarshal", IID_IMarshal, E_NOINTERFACE},
      {"IPersist", IID_IPersist, E_NOINTERFACE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    void* out = reinterpret_cast<void*>(0x1234);
    EXPECT_EQ(zarnic->QueryInterface(c.iid, &out), c.expected);
    if (c.expected == S_OK) {
      EXPECT_EQ(out, static_cast<void*>(zarnic.get()));
      static_cast<IUnknown*>(out)->Release();
    } else {
      EXPECT_EQ(out, nullptr);
    }
  }
  EXPECT_EQ(zarnic->QueryInterface(IID_IZarnic, nullptr), E_POINTER);
}

TEST_F(ComObjectTest, AddRefAndReleaseReturnTheNewCount) {
  TComPtr<IZarnic> zarnic = NewZarnic();
  EXPECT_EQ(zarnic->AddRef(), 2u);
  EXPECT_EQ(zarnic->AddRef(), 3u);
  EXPECT_EQ(zarnic->Release(), 2u);
  EXPECT_EQ(zarnic->Release(), 1u);
  EXPECT_EQ(module_->GetLockCount(), 1);
  EXPECT_EQ(zarnic.detach()->Release(), 0u);
  EXPECT_EQ(module_->GetLockCount(), 0);
}

// A minimal outer object of an aggregate: counts its references and asks the
// inner object for everything but IUnknown, as a real aggregate does.
class FakeOuter : public IUnknown {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    ++queries;
    if (IsEqualIID(riid, IID_IUnknown)) {
      *out = static_cast<IUnknown*>(this);
      AddRef();
      return S_OK;
    }
    return inner != nullptr ? inner->QueryInterface(riid, out) : E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
  ULONG STDMETHODCALLTYPE Release() override { return --refs; }

  IUnknown* inner = nullptr;
  ULONG refs = 1;
  int queries = 0;
};

TEST_F(ComObjectTest, CreateInstanceCases) {
  FakeOuter outer;
  struct Case {
    const char* name;
    bool with_outer;
    const IID& iid;
    bool null_out;
    HRESULT expected;
  } const cases[] = {
      {"null out pointer", false, IID_IZarnic, true, E_POINTER},
      {"aggregate asking for IZarnic", true, IID_IZarnic, false, CLASS_E_NOAGGREGATION},
      {"aggregate asking for IDispatch", true, IID_IDispatch, false, CLASS_E_NOAGGREGATION},
      {"interface not offered", false, IID_IDispatch, false, E_NOINTERFACE},
      {"IZarnic", false, IID_IZarnic, false, S_OK},
      {"IUnknown", false, IID_IUnknown, false, S_OK},
      {"aggregate asking for IUnknown", true, IID_IUnknown, false, S_OK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    void* out = reinterpret_cast<void*>(0x1234);  // must be cleared on failure
    HRESULT hr = factory_->CreateInstance(c.with_outer ? &outer : nullptr, c.iid,
                                          c.null_out ? nullptr : &out);
    EXPECT_EQ(hr, c.expected);
    if (c.null_out) continue;
    if (hr == S_OK) {
      ASSERT_NE(out, nullptr);
      EXPECT_EQ(module_->GetLockCount(), 1) << "a living object keeps the server";
      static_cast<IUnknown*>(out)->Release();
    } else {
      EXPECT_EQ(out, nullptr);
    }
    EXPECT_EQ(module_->GetLockCount(), 0) << "no object may outlive the call or its release";
  }
  EXPECT_EQ(outer.refs, 1u);
}

TEST_F(ComObjectTest, EveryClientGetsItsOwnObject) {
  TComPtr<IZarnic> first = NewZarnic();
  TComPtr<IZarnic> second = NewZarnic();
  EXPECT_NE(first.get(), second.get());
  EXPECT_EQ(module_->GetLockCount(), 2);
  first.reset();
  EXPECT_EQ(module_->GetLockCount(), 1);
  second.reset();
  EXPECT_EQ(module_->GetLockCount(), 0);
}

TEST_F(ComObjectTest, AggregatedObjectLeavesItsIdentityAndCountToTheOuterObject) {
  FakeOuter outer;
  TComPtr<IUnknown> inner;
  ASSERT_EQ(factory_->CreateInstance(&outer, IID_IUnknown, inner.put_void()), S_OK);
  outer.inner = inner.get();

  // The inner IUnknown is the aggregate's own, not the outer one.
  TComPtr<IUnknown> inner_again;
  ASSERT_EQ(inner->QueryInterface(IID_IUnknown, inner_again.put_void()), S_OK);
  EXPECT_EQ(inner_again.get(), inner.get());
  inner_again.reset();

  TComPtr<IZarnic> zarnic;
  ASSERT_EQ(inner->QueryInterface(IID_IZarnic, zarnic.put_void()), S_OK);
  EXPECT_EQ(outer.refs, 2u) << "an interface handed out counts on the outer object";
  EXPECT_EQ(zarnic->AddRef(), 3u);
  EXPECT_EQ(zarnic->Release(), 2u);

  int queries_before = outer.queries;
  TComPtr<IUnknown> identity;
  ASSERT_EQ(zarnic->QueryInterface(IID_IUnknown, identity.put_void()), S_OK);
  EXPECT_EQ(identity.get(), static_cast<IUnknown*>(&outer)) << "the aggregate's identity";
  EXPECT_EQ(outer.queries, queries_before + 1);
  identity.reset();

  zarnic.reset();
  EXPECT_EQ(outer.refs, 1u);
  EXPECT_EQ(module_->GetLockCount(), 1);
  inner.reset();
  EXPECT_EQ(module_->GetLockCount(), 0);
}

TEST_F(ComObjectTest, LockServerCountsUpAndDownAndAlwaysSucceeds) {
  EXPECT_EQ(factory_->LockServer(TRUE), S_OK);
  EXPECT_EQ(factory_->LockServer(TRUE), S_OK);
  EXPECT_EQ(module_->GetLockCount(), 2);
  EXPECT_EQ(factory_->LockServer(FALSE), S_OK);
  EXPECT_EQ(factory_->LockServer(FALSE), S_OK);
  EXPECT_EQ(module_->GetLockCount(), 0);
  EXPECT_EQ(factory_->LockServer(FALSE), S_OK);
  EXPECT_EQ(module_->GetLockCount(), -1) << "an unmatched unlock goes below zero";
}

// What ends an AUTOMATION server: the lock count falling to exactly zero.
TEST_F(ComObjectTest, QuitMessageWhenTheLastLockGoesInAnAutomationServer) {
  enum Step { kLock, kUnlock, kCreate, kRelease, kCreateUnoffered };
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    std::vector<Step> steps;
    LONG final_count;
    bool quits;
  } const cases[] = {
      {"lock then unlock", {"/Automation"}, {kLock, kUnlock}, 0, true},
      {"switch in any case, after -", {"-AUTOMATION", "-Embedding"}, {kLock, kUnlock}, 0, true},
      {"last object released", {"/Automation"}, {kCreate, kRelease}, 0, true},
      {"object gone but a lock held", {"/Automation"}, {kLock, kCreate, kRelease}, 1, false},
      {"lock gone but an object alive", {"/Automation"}, {kCreate, kLock, kUnlock}, 1, false},
      {"failed creation destroys the object",
       {"/Automation", "-Embedding"},
       {kCreateUnoffered},
       0,
       true},
      {"unmatched unlock goes below zero", {"/Automation"}, {kUnlock}, -1, false},
      {"back up to zero by a lock", {"/Automation"}, {kUnlock, kLock}, 0, false},
      {"started by COM without AUTOMATION", {"-Embedding"}, {kLock, kUnlock}, 0, false},
      {"started by hand", {}, {kCreate, kRelease}, 0, false},
      {"not quite the switch", {"/AutomationX"}, {kLock, kUnlock}, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartModule(c.arguments);
    TComPtr<IZarnic> zarnic;
    for (Step step : c.steps) {
      switch (step) {
        case kLock:
          factory_->LockServer(TRUE);
          break;
        case kUnlock:
          factory_->LockServer(FALSE);
          break;
        case kCreate:
          zarnic = NewZarnic();
          break;
        case kRelease:
          zarnic.reset();
          break;
        case kCreateUnoffered: {
          void* out = nullptr;
          EXPECT_EQ(factory_->CreateInstance(nullptr, IID_IDispatch, &out), E_NOINTERFACE);
          break;
        }
      }
    }
    EXPECT_EQ(module_->GetLockCount(), c.final_count);
    EXPECT_EQ(TakeQuitMessage(), c.quits);
    zarnic.reset();
    TakeQuitMessage();
  }
}

TEST_F(ComObjectTest, QuitMessageGoesToTheThreadThatStartedTheModule) {
  StartModule({"/Automation"});
  factory_->LockServer(TRUE);
  bool worker_got_quit = true;
  std::thread worker([&] {
    MSG message;
    PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE);
    factory_->LockServer(FALSE);
    worker_got_quit = TakeQuitMessage();
  });
  worker.join();
  EXPECT_FALSE(worker_got_quit);
  EXPECT_TRUE(TakeQuitMessage());
}

}  // namespace
