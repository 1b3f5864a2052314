// Marks the public C symbols of the deliverable library; everything else is
// built with hidden visibility and stays internal.
#pragma once

#if defined(_WIN32)
#define CARVEL_EXPORT __declspec(dllexport)
#else
#define CARVEL_EXPORT __attribute__((visibility("default")))
#endif
