/* Zarnic.h as a C program sees it: the vtable has SendString1 in slot 3,
 * and the C macros reach the object's methods. The test calls these
 * functions with objects made in C++. */
#include <stddef.h>

#include "Zarnic.h"

/* Compile-time: the slot the type library gives SendString1. */
typedef char slot_three_check[offsetof(IZarnicVtbl, SendString1) == 3 * sizeof(void*) ? 1 : -1];

HRESULT ZarnicSendFromC(IZarnic* zarnic, BSTR text) { return IZarnic_SendString1(zarnic, text); }

ULONG ZarnicAddRefFromC(IZarnic* zarnic) { return IZarnic_AddRef(zarnic); }

ULONG ZarnicReleaseFromC(IZarnic* zarnic) { return IZarnic_Release(zarnic); }

HRESULT ZarnicQueryFromC(IZarnic* zarnic, void** out) {
  return IZarnic_QueryInterface(zarnic, &IID_IZarnic, out);
}

const GUID* ZarnicGuidFromC(int which) {
  return which == 0 ? &LIBID_Zarnic_PRJ : which == 1 ? &IID_IZarnic : &CLSID_Zarnic;
}
