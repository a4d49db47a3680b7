#include "win/system/CriticalSection.h"

TCriticalSection::TCriticalSection() { InitializeCriticalSection(&section_); }

TCriticalSection::~TCriticalSection() { DeleteCriticalSection(&section_); }

void TCriticalSection::Acquire() { EnterCriticalSection(&section_); }

void TCriticalSection::Release() { LeaveCriticalSection(&section_); }
