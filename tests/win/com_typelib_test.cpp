// The type library as it travels in the built program file (resource 1),
// read with the system's type-library services: the identity that clients
// and the marshaller rely on.
#include <gtest/gtest.h>

#include "Zarnic_PRJ_TLB.h"
#include "com_test_support.h"
#include "win/com/ComPtr.h"

namespace {

using comtest::Bstr;

// The standard OLE type library (stdole2.tlb) that declares IUnknown.
const GUID kStdOleLibId = {0x00020430, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

class ComTypeLibTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    ASSERT_EQ(LoadTypeLibEx(comtest::BuiltGatewayPath().c_str(), REGKIND_NONE, library_.put()),
              S_OK);
  }
  void TearDown() override {
    library_.reset();
    CoUninitialize();
  }

  std::wstring DocString(ITypeInfo* info) {
    Bstr doc;
    info->GetDocumentation(MEMBERID_NIL, nullptr, doc.put(), nullptr, nullptr);
    return doc.get() ? doc.get() : L"";
  }

  TComPtr<ITypeLib> library_;
};

TEST_F(ComTypeLibTest, LibraryIdentity) {
  TLIBATTR* attributes = nullptr;
  ASSERT_EQ(library_->GetLibAttr(&attributes), S_OK);
  EXPECT_TRUE(IsEqualGUID(attributes->guid, LIBID_Zarnic_PRJ));
  EXPECT_EQ(attributes->wMajorVerNum, 1);
  EXPECT_EQ(attributes->wMinorVerNum, 0);
  EXPECT_EQ(attributes->lcid, 0x409u);
  EXPECT_EQ(attributes->syskind, sizeof(void*) == 8 ? SYS_WIN64 : SYS_WIN32);
  library_->ReleaseTLibAttr(attributes);

  Bstr name, doc;
  ASSERT_EQ(library_->GetDocumentation(-1, name.put(), doc.put(), nullptr, nullptr), S_OK);
  EXPECT_EQ(std::wstring(name.get()), L"Zarnic_PRJ");
  EXPECT_EQ(std::wstring(doc.get()), L"Zarnic_PRJ Library");
}

TEST_F(ComTypeLibTest, IZarnicIsAnOleAutomationInterfaceOnIUnknownWithOneMethod) {
  TComPtr<ITypeInfo> info;
  ASSERT_EQ(library_->GetTypeInfoOfGuid(IID_IZarnic, info.put()), S_OK);
  TYPEATTR* attributes = nullptr;
  ASSERT_EQ(info->GetTypeAttr(&attributes), S_OK);
  EXPECT_EQ(attributes->typekind, TKIND_INTERFACE) << "neither dispinterface nor dual";
  EXPECT_TRUE(attributes->wTypeFlags & TYPEFLAG_FOLEAUTOMATION);
  EXPECT_FALSE(attributes->wTypeFlags & TYPEFLAG_FDUAL);
  EXPECT_FALSE(attributes->wTypeFlags & TYPEFLAG_FDISPATCHABLE);
  EXPECT_EQ(attributes->wMajorVerNum, 1);
  EXPECT_EQ(attributes->wMinorVerNum, 0);
  EXPECT_EQ(attributes->cFuncs, 1);
  EXPECT_EQ(attributes->cImplTypes, 1);
  info->ReleaseTypeAttr(attributes);
  EXPECT_EQ(DocString(info.get()), L"Interface for Zarnic Object");

  // Derived from IUnknown directly, which comes from the imported stdole2.
  HREFTYPE base_ref = 0;
  ASSERT_EQ(info->GetRefTypeOfImplType(0, &base_ref), S_OK);
  TComPtr<ITypeInfo> base;
  ASSERT_EQ(info->GetRefTypeInfo(base_ref, base.put()), S_OK);
  TYPEATTR* base_attributes = nullptr;
  ASSERT_EQ(base->GetTypeAttr(&base_attributes), S_OK);
  EXPECT_TRUE(IsEqualGUID(base_attributes->guid, IID_IUnknown));
  base->ReleaseTypeAttr(base_attributes);
  TComPtr<ITypeLib> stdole;
  UINT index = 0;
  ASSERT_EQ(base->GetContainingTypeLib(stdole.put(), &index), S_OK);
  TLIBATTR* stdole_attributes = nullptr;
  ASSERT_EQ(stdole->GetLibAttr(&stdole_attributes), S_OK);
  EXPECT_TRUE(IsEqualGUID(stdole_attributes->guid, kStdOleLibId));
  EXPECT_EQ(stdole_attributes->wMajorVerNum, 2);
  EXPECT_EQ(stdole_attributes->wMinorVerNum, 0);
  stdole->ReleaseTLibAttr(stdole_attributes);

  FUNCDESC* method = nullptr;
  ASSERT_EQ(info->GetFuncDesc(0, &method), S_OK);
  EXPECT_EQ(method->memid, 1);
  EXPECT_EQ(method->oVft, static_cast<SHORT>(3 * sizeof(void*))) << "first slot after IUnknown";
  EXPECT_EQ(method->funckind, FUNC_PUREVIRTUAL);
  EXPECT_EQ(method->elemdescFunc.tdesc.vt, VT_HRESULT);
  ASSERT_EQ(method->cParams, 1);
  EXPECT_EQ(method->lprgelemdescParam[0].tdesc.vt, VT_BSTR);
  EXPECT_TRUE(method->lprgelemdescParam[0].paramdesc.wParamFlags & PARAMFLAG_FIN);
  EXPECT_FALSE(method->lprgelemdescParam[0].paramdesc.wParamFlags & PARAMFLAG_FOUT);
  Bstr names[2];
  BSTR raw_names[2] = {};
  UINT count = 0;
  ASSERT_EQ(info->GetNames(1, raw_names, 2, &count), S_OK);
  *names[0].put() = raw_names[0];
  *names[1].put() = raw_names[1];
  ASSERT_EQ(count, 2u);
  EXPECT_EQ(std::wstring(names[0].get()), L"SendString1");
  EXPECT_EQ(std::wstring(names[1].get()), L"StringToSend");
  info->ReleaseFuncDesc(method);
}

TEST_F(ComTypeLibTest, ZarnicIsACreatableClassWithIZarnicAsDefault) {
  TComPtr<ITypeInfo> info;
  ASSERT_EQ(library_->GetTypeInfoOfGuid(CLSID_Zarnic, info.put()), S_OK);
  TYPEATTR* attributes = nullptr;
  ASSERT_EQ(info->GetTypeAttr(&attributes), S_OK);
  EXPECT_EQ(attributes->typekind, TKIND_COCLASS);
  EXPECT_TRUE(attributes->wTypeFlags & TYPEFLAG_FCANCREATE);
  EXPECT_EQ(attributes->cImplTypes, 1) << "IZarnic is its only interface";
  info->ReleaseTypeAttr(attributes);
  EXPECT_EQ(DocString(info.get()), L"Zarnic");

  INT flags = 0;
  ASSERT_EQ(info->GetImplTypeFlags(0, &flags), S_OK);
  EXPECT_TRUE(flags & IMPLTYPEFLAG_FDEFAULT);
  HREFTYPE ref = 0;
  ASSERT_EQ(info->GetRefTypeOfImplType(0, &ref), S_OK);
  TComPtr<ITypeInfo> interface_info;
  ASSERT_EQ(info->GetRefTypeInfo(ref, interface_info.put()), S_OK);
  TYPEATTR* interface_attributes = nullptr;
  ASSERT_EQ(interface_info->GetTypeAttr(&interface_attributes), S_OK);
  EXPECT_TRUE(IsEqualGUID(interface_attributes->guid, IID_IZarnic));
  interface_info->ReleaseTypeAttr(interface_attributes);
}

// The type libraries beside the program, one per client platform: the setup
// registers the 32-bit one as the win32 entry, where a 32-bit client's
// marshaller looks (a library built for 64-bit lays out IZarnic for 64-bit).
TEST(ComTypeLibFilesTest, EachFileDescribesZarnicForItsOwnPlatform) {
  ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
  struct Case {
    const wchar_t* file;
    SYSKIND syskind;
  } const cases[] = {
      {L"Zarnic_PRJ32.tlb", SYS_WIN32},
      {L"Zarnic_PRJ64.tlb", SYS_WIN64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Ansi(c.file));
    TComPtr<ITypeLib> library;
    const std::wstring path = comtest::BinFolder() + L"\\" + c.file;
    ASSERT_EQ(LoadTypeLibEx(path.c_str(), REGKIND_NONE, library.put()), S_OK);
    TLIBATTR* attributes = nullptr;
    ASSERT_EQ(library->GetLibAttr(&attributes), S_OK);
    EXPECT_TRUE(IsEqualGUID(attributes->guid, LIBID_Zarnic_PRJ));
    EXPECT_EQ(attributes->syskind, c.syskind);
    EXPECT_EQ(attributes->lcid, 0x409u);
    EXPECT_EQ(attributes->wMajorVerNum, 1);
    EXPECT_EQ(attributes->wMinorVerNum, 0);
    library->ReleaseTLibAttr(attributes);
    TComPtr<ITypeInfo> zarnic;
    EXPECT_EQ(library->GetTypeInfoOfGuid(CLSID_Zarnic, zarnic.put()), S_OK);
    TComPtr<ITypeInfo> interface_info;
    EXPECT_EQ(library->GetTypeInfoOfGuid(IID_IZarnic, interface_info.put()), S_OK);
  }
  CoUninitialize();
}

}  // namespace
