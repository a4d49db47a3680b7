#include "app/ZarnicServer.h"

#include "app/ZarnicImpl.h"

TComModule ZarnicModule;

HRESULT RegisterZarnicClassObject(TComModule& module) {
  return RegisterClassObject<TZarnicImpl>(module, CLSID_Zarnic);
}
