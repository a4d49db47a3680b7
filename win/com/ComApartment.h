// COM on the calling thread, a single-threaded apartment (the standard
// initialisation without flags), for the object's lifetime.
#pragma once

#include <objbase.h>

class TComApartment {
 public:
  TComApartment() { CoInitialize(nullptr); }
  ~TComApartment() { CoUninitialize(); }
  TComApartment(const TComApartment&) = delete;
  TComApartment& operator=(const TComApartment&) = delete;
};
