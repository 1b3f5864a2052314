/* The machine-dependent part of jni.h for 64-bit Windows, as the Windows JDK
   defines it: natives are exported from the DLL and called with the
   __stdcall convention (the one convention of x64, so their names carry no
   decoration), and jint is a 32-bit long, jlong a 64-bit integer. The JDK on
   this machine ships only its own platform's file. */
#ifndef CARVEL_JNI_MD_WINDOWS_H
#define CARVEL_JNI_MD_WINDOWS_H

#ifndef _WIN32
#error "installer_jni/windows/jni_md.h is for the Windows build only"
#endif

#define JNIEXPORT __declspec(dllexport)
#define JNIIMPORT __declspec(dllimport)
#define JNICALL __stdcall

typedef long jint;
typedef __int64 jlong;
typedef signed char jbyte;

#endif
