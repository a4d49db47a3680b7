#include "win/Handles.h"
