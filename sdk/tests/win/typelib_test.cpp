// The hand-written Zarnic.h against the type libraries the kit ships
// (Zarnic_PRJ32.tlb and Zarnic_PRJ64.tlb, made from the gateway's IDL), so the
// two cannot drift apart: the GUIDs, the interface's base, its one method's
// slot, member id and parameter, and the class. A C translation unit
// (zarnic_in_c.c) checks the C declarations against the C++ ones.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "Zarnic.h"

extern "C" {
HRESULT ZarnicSendFromC(IZarnic* zarnic, BSTR text);
ULONG ZarnicAddRefFromC(IZarnic* zarnic);
ULONG ZarnicReleaseFromC(IZarnic* zarnic);
HRESULT ZarnicQueryFromC(IZarnic* zarnic, void** out);
const GUID* ZarnicGuidFromC(int which);
}

namespace {

// The kit's include folder as the build puts it together: bin/../kit/<name>/include.
std::wstring KitInclude() {
  wchar_t path[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder(path, length);
  folder.erase(folder.find_last_of(L'\\'));  // bin
  folder.erase(folder.find_last_of(L'\\'));  // the build folder
  const std::string name = GATEWAY_KIT_NAME;
  return folder + L"\\kit\\" + std::wstring(name.begin(), name.end()) + L"\\include";
}

struct TypeLibrary {
  const wchar_t* file;
  SYSKIND syskind;
  unsigned pointer_size;  // of the programs the library is made for
};

// Vtable sizes and offsets in whole slots. Loaded into a process of the other
// bitness, the type library services may give them in either pointer size
// (Wine scales the offsets but not the size), so both count.
bool IsSlots(int bytes, unsigned slots, unsigned library_pointer_size) {
  return bytes == static_cast<int>(slots * library_pointer_size) ||
         bytes == static_cast<int>(slots * sizeof(void*));
}

class TypeLibraryTest : public ::testing::TestWithParam<TypeLibrary> {
 protected:
  void SetUp() override {
    const std::wstring path = KitInclude() + L"\\" + GetParam().file;
    ASSERT_EQ(LoadTypeLibEx(path.c_str(), REGKIND_NONE, &library_), S_OK)
        << "cannot load " << std::string(path.begin(), path.end());
  }
  void TearDown() override {
    if (library_ != nullptr) library_->Release();
  }

  ITypeInfo* TypeOf(const GUID& guid) {
    ITypeInfo* info = nullptr;
    EXPECT_EQ(library_->GetTypeInfoOfGuid(guid, &info), S_OK);
    return info;
  }

  ITypeLib* library_ = nullptr;
};

TEST_P(TypeLibraryTest, LibraryIdentityMatchesTheHeader) {
  TLIBATTR* attributes = nullptr;
  ASSERT_EQ(library_->GetLibAttr(&attributes), S_OK);
  EXPECT_TRUE(IsEqualGUID(attributes->guid, LIBID_Zarnic_PRJ));
  EXPECT_EQ(attributes->wMajorVerNum, 1);
  EXPECT_EQ(attributes->wMinorVerNum, 0);
  EXPECT_EQ(attributes->syskind, GetParam().syskind);
  library_->ReleaseTLibAttr(attributes);
}

TEST_P(TypeLibraryTest, InterfaceIsIUnknownBasedWithSendString1InSlotThree) {
  ITypeInfo* info = TypeOf(IID_IZarnic);
  ASSERT_NE(info, nullptr);
  TYPEATTR* type = nullptr;
  ASSERT_EQ(info->GetTypeAttr(&type), S_OK);
  EXPECT_EQ(type->typekind, TKIND_INTERFACE);
  EXPECT_EQ(type->cFuncs, 1);
  EXPECT_NE(type->wTypeFlags & TYPEFLAG_FOLEAUTOMATION, 0);
  EXPECT_EQ(type->wTypeFlags & (TYPEFLAG_FDUAL | TYPEFLAG_FDISPATCHABLE), 0);
  EXPECT_TRUE(IsSlots(type->cbSizeVft, 4, GetParam().pointer_size))
      << type->cbSizeVft << " bytes: IUnknown's three and SendString1";
  ASSERT_EQ(type->cImplTypes, 1);
  info->ReleaseTypeAttr(type);

  HREFTYPE base_ref = 0;
  ITypeInfo* base = nullptr;
  ASSERT_EQ(info->GetRefTypeOfImplType(0, &base_ref), S_OK);
  ASSERT_EQ(info->GetRefTypeInfo(base_ref, &base), S_OK);
  TYPEATTR* base_type = nullptr;
  ASSERT_EQ(base->GetTypeAttr(&base_type), S_OK);
  EXPECT_TRUE(IsEqualGUID(base_type->guid, IID_IUnknown));
  base->ReleaseTypeAttr(base_type);
  base->Release();

  FUNCDESC* function = nullptr;
  ASSERT_EQ(info->GetFuncDesc(0, &function), S_OK);
  EXPECT_EQ(function->memid, 1);
  EXPECT_TRUE(IsSlots(function->oVft, 3, GetParam().pointer_size))
      << "offset " << function->oVft << ": slot 3";
  EXPECT_EQ(function->funckind, FUNC_PUREVIRTUAL);
  EXPECT_EQ(function->callconv, CC_STDCALL);
  EXPECT_EQ(function->elemdescFunc.tdesc.vt, VT_HRESULT);
  ASSERT_EQ(function->cParams, 1);
  EXPECT_EQ(function->lprgelemdescParam[0].tdesc.vt, VT_BSTR);
  EXPECT_NE(function->lprgelemdescParam[0].paramdesc.wParamFlags & PARAMFLAG_FIN, 0);
  BSTR names[2] = {};
  UINT count = 0;
  ASSERT_EQ(info->GetNames(function->memid, names, 2, &count), S_OK);
  ASSERT_EQ(count, 2u);
  EXPECT_STREQ(names[0], L"SendString1");
  EXPECT_STREQ(names[1], L"StringToSend");
  for (BSTR name : names) SysFreeString(name);
  info->ReleaseFuncDesc(function);
  info->Release();
}

TEST_P(TypeLibraryTest, ClassIsCreatableWithIZarnicAsDefault) {
  ITypeInfo* info = TypeOf(CLSID_Zarnic);
  ASSERT_NE(info, nullptr);
  TYPEATTR* type = nullptr;
  ASSERT_EQ(info->GetTypeAttr(&type), S_OK);
  EXPECT_EQ(type->typekind, TKIND_COCLASS);
  EXPECT_NE(type->wTypeFlags & TYPEFLAG_FCANCREATE, 0);
  ASSERT_EQ(type->cImplTypes, 1);
  info->ReleaseTypeAttr(type);
  HREFTYPE ref = 0;
  ITypeInfo* implemented = nullptr;
  ASSERT_EQ(info->GetRefTypeOfImplType(0, &ref), S_OK);
  ASSERT_EQ(info->GetRefTypeInfo(ref, &implemented), S_OK);
  TYPEATTR* implemented_type = nullptr;
  ASSERT_EQ(implemented->GetTypeAttr(&implemented_type), S_OK);
  EXPECT_TRUE(IsEqualGUID(implemented_type->guid, IID_IZarnic));
  implemented->ReleaseTypeAttr(implemented_type);
  implemented->Release();
  INT flags = 0;
  ASSERT_EQ(info->GetImplTypeFlags(0, &flags), S_OK);
  EXPECT_NE(flags & IMPLTYPEFLAG_FDEFAULT, 0);
  info->Release();
}

INSTANTIATE_TEST_SUITE_P(Kit, TypeLibraryTest,
                         ::testing::Values(TypeLibrary{L"Zarnic_PRJ32.tlb", SYS_WIN32, 4},
                                           TypeLibrary{L"Zarnic_PRJ64.tlb", SYS_WIN64, 8}),
                         [](const ::testing::TestParamInfo<TypeLibrary>& info) {
                           return info.param.syskind == SYS_WIN32 ? "Bits32" : "Bits64";
                         });

// An IZarnic made in C++ that records what reaches it.
class RecordingZarnic : public IZarnic {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IZarnic)) return E_NOINTERFACE;
    *out = static_cast<IZarnic*>(this);
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
  ULONG STDMETHODCALLTYPE Release() override { return --references; }
  HRESULT STDMETHODCALLTYPE SendString1(BSTR text) override {
    received = text != nullptr ? text : L"";
    return S_FALSE;
  }

  ULONG references = 1;
  std::wstring received;
};

TEST(ZarnicHeaderTest, CAndCppDeclarationsReachTheSameMethods) {
  RecordingZarnic zarnic;
  BSTR text = SysAllocString(L"from C");
  EXPECT_EQ(ZarnicSendFromC(&zarnic, text), S_FALSE);
  SysFreeString(text);
  EXPECT_EQ(zarnic.received, L"from C");
  EXPECT_EQ(ZarnicAddRefFromC(&zarnic), 2u);
  EXPECT_EQ(ZarnicReleaseFromC(&zarnic), 1u);
  void* same = nullptr;
  EXPECT_EQ(ZarnicQueryFromC(&zarnic, &same), S_OK);
  EXPECT_EQ(same, static_cast<IZarnic*>(&zarnic));
}

TEST(ZarnicHeaderTest, GuidsAgreeBetweenCAndCpp) {
  EXPECT_TRUE(IsEqualGUID(*ZarnicGuidFromC(0), LIBID_Zarnic_PRJ));
  EXPECT_TRUE(IsEqualGUID(*ZarnicGuidFromC(1), IID_IZarnic));
  EXPECT_TRUE(IsEqualGUID(*ZarnicGuidFromC(2), CLSID_Zarnic));
  EXPECT_TRUE(IsEqualGUID(__uuidof(IZarnic), IID_IZarnic));
}

}  // namespace
