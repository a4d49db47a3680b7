/* Zarnic.h: the COM Gateway's report intake, for C and C++.
 *
 * The gateway is a local COM server. Its class Zarnic (ProgID
 * "Zarnic_PRJ.Zarnic") has one interface, IZarnic, which derives from
 * IUnknown directly (it is not a dispatch interface) and has one method:
 *
 *   HRESULT SendString1(BSTR StringToSend);   vtable slot 3, member id 1
 *
 * S_OK: the report is in the gateway's queue. DISP_E_EXCEPTION: refused and
 * not queued; the error information's description says why (README.txt).
 *
 * Written by hand from Zarnic_PRJ.idl (beside this file), so no IDL compiler
 * is needed; the kit's tests check it against the type libraries
 * Zarnic_PRJ32.tlb and Zarnic_PRJ64.tlb. Compiles as C and C++ with MSVC and
 * MinGW, 32 and 64 bits. Link with ole32 and oleaut32.
 */
#ifndef ZARNIC_H_
#define ZARNIC_H_

#include <objbase.h> /* IUnknown, GUID, HRESULT, CoCreateInstance */
#include <oleauto.h> /* BSTR, SysAllocString */

/* Every translation unit gets its own copy of the three GUIDs, so none has to
 * be defined in one chosen file. */
#if defined(__GNUC__) || defined(__clang__)
#define ZARNIC_UNUSED __attribute__((unused))
#else
#define ZARNIC_UNUSED
#endif

/* Type library Zarnic_PRJ, version 1.0. */
static const GUID LIBID_Zarnic_PRJ ZARNIC_UNUSED = {
    0x4F9EC1D6, 0x3FB6, 0x11D4, {0xBB, 0xB5, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}};
/* Interface IZarnic. */
static const IID IID_IZarnic ZARNIC_UNUSED = {
    0x4F9EC1D7, 0x3FB6, 0x11D4, {0xBB, 0xB5, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}};
/* Class Zarnic: CoCreateInstance(CLSID_Zarnic, NULL, CLSCTX_LOCAL_SERVER, ...). */
static const CLSID CLSID_Zarnic ZARNIC_UNUSED = {
    0x4F9EC1D9, 0x3FB6, 0x11D4, {0xBB, 0xB5, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}};

#if defined(__cplusplus) && !defined(CINTERFACE)

#if defined(_MSC_VER)
struct __declspec(uuid("4F9EC1D7-3FB6-11D4-BBB5-000000000000")) __declspec(novtable) IZarnic
    : public IUnknown {
#else
struct IZarnic : public IUnknown {
#endif
  /* Slot 3, after QueryInterface, AddRef and Release. */
  virtual HRESULT STDMETHODCALLTYPE SendString1(BSTR StringToSend) = 0;
};

/* MinGW's __uuidof(IZarnic) (MSVC reads the uuid above). */
#if !defined(_MSC_VER) && defined(__CRT_UUID_DECL)
__CRT_UUID_DECL(IZarnic, 0x4F9EC1D7, 0x3FB6, 0x11D4, 0xBB, 0xB5, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00)
#endif

#else /* C, or C++ with CINTERFACE */

typedef struct IZarnic IZarnic;

typedef struct IZarnicVtbl {
  HRESULT(STDMETHODCALLTYPE* QueryInterface)(IZarnic* This, REFIID riid, void** ppvObject);
  ULONG(STDMETHODCALLTYPE* AddRef)(IZarnic* This);
  ULONG(STDMETHODCALLTYPE* Release)(IZarnic* This);
  HRESULT(STDMETHODCALLTYPE* SendString1)(IZarnic* This, BSTR StringToSend);
} IZarnicVtbl;

struct IZarnic {
  const IZarnicVtbl* lpVtbl;
};

#define IZarnic_QueryInterface(This, riid, ppvObject) \
  ((This)->lpVtbl->QueryInterface(This, riid, ppvObject))
#define IZarnic_AddRef(This) ((This)->lpVtbl->AddRef(This))
#define IZarnic_Release(This) ((This)->lpVtbl->Release(This))
#define IZarnic_SendString1(This, StringToSend) ((This)->lpVtbl->SendString1(This, StringToSend))

#endif

#endif /* ZARNIC_H_ */
