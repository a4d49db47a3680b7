#include "win/system/Handles.h"
