// The platform seam: the registry and service-manager calls by their Win32
// names. On Windows it is <windows.h>; elsewhere the declarations of our
// emulation, which keeps its state in a SQLite database (see posix/win32_api.h).
#pragma once

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include "winplatform/posix/win32_api.h"
#endif
