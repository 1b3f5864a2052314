// The Win32 registry and service control manager as this system uses them,
// emulated over a SQLite database that every process on the machine shares.
//
// The database is the file named by KORRIN_MACHINE_STATE; when that variable is
// unset or empty it is /var/lib/korrin/machine-state.db. The file (and any
// missing parent directory) is created on first use, readable by its owner only.
// Each call runs as one transaction with a busy timeout, so concurrent processes
// see every call either whole or not at all.
//
// Types, constants and signatures follow <windows.h>, so that the same code
// compiles against either. Only HKEY_LOCAL_MACHINE is provided as a root; its
// direct subkeys are the fixed hives HARDWARE, SOFTWARE and SYSTEM. Names are
// compared case-insensitively for ASCII letters and keep the case of creation.
#pragma once

#include <stdint.h>

#define WINAPI

// Fixed at 32 bits through stdint.h, so DWORD and LONG keep their <windows.h> widths on LP64
// targets, where long is 64 bits.
typedef uint32_t DWORD;
typedef int32_t LONG;
// Plain int. Callers here test results only as zero or nonzero, never against TRUE.
typedef int BOOL;
typedef unsigned char BYTE;
typedef DWORD* LPDWORD;
typedef BYTE* LPBYTE;
typedef const char* LPCSTR;
typedef char* LPSTR;
typedef DWORD ACCESS_MASK;
typedef ACCESS_MASK REGSAM;
// Wide enough for a pointer, so a numeric handle constant such as HKEY_LOCAL_MACHINE can be turned
// into an HKEY through it.
typedef uintptr_t ULONG_PTR;

// Each handle type points to its own incomplete struct, so an HKEY and an SC_HANDLE cannot stand
// in for each other without a cast.
typedef struct HKEY__* HKEY;
typedef HKEY* PHKEY;
typedef struct SC_HANDLE__* SC_HANDLE;

typedef struct _SECURITY_ATTRIBUTES {
    DWORD nLength;
    void* lpSecurityDescriptor;
    BOOL bInheritHandle;
} SECURITY_ATTRIBUTES, *LPSECURITY_ATTRIBUTES;

// A 64-bit time split into halves. The value is dwHighDateTime * 2^32 + dwLowDateTime; for
// example, high 1 and low 5 give 4294967301.
typedef struct _FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
} FILETIME, *PFILETIME;

// service_state maps dwCurrentState, read as SERVICE_STOPPED to SERVICE_PAUSED (1 to 7).
// dwControlsAccepted is read as a mask of SERVICE_ACCEPT_ bits.
typedef struct _SERVICE_STATUS {
    DWORD dwServiceType;
    DWORD dwCurrentState;
    DWORD dwControlsAccepted;
    DWORD dwWin32ExitCode;
    DWORD dwServiceSpecificExitCode;
    DWORD dwCheckPoint;
    DWORD dwWaitHint;
} SERVICE_STATUS, *LPSERVICE_STATUS;

// Filled into a caller buffer by QueryServiceConfigA, with the texts reachable through its
// pointers. lpDependencies is a list of NUL-terminated names closed by an extra NUL.
typedef struct _QUERY_SERVICE_CONFIGA {
    DWORD dwServiceType;
    DWORD dwStartType;
    DWORD dwErrorControl;
    LPSTR lpBinaryPathName;
    LPSTR lpLoadOrderGroup;
    DWORD dwTagId;
    LPSTR lpDependencies;
    LPSTR lpServiceStartName;
    LPSTR lpDisplayName;
} QUERY_SERVICE_CONFIGA, *LPQUERY_SERVICE_CONFIGA;

#define TRUE 1
#define FALSE 0

// Error codes.
#define ERROR_SUCCESS 0L
#define NO_ERROR 0L
#define ERROR_FILE_NOT_FOUND 2L
#define ERROR_PATH_NOT_FOUND 3L
#define ERROR_ACCESS_DENIED 5L
#define ERROR_INVALID_HANDLE 6L
#define ERROR_NOT_ENOUGH_MEMORY 8L
#define ERROR_FILE_EXISTS 80L
#define ERROR_INVALID_PARAMETER 87L
#define ERROR_DISK_FULL 112L
#define ERROR_INSUFFICIENT_BUFFER 122L
#define ERROR_INVALID_NAME 123L
#define ERROR_BAD_PATHNAME 161L
// RegEnumValueA gives this when a name or data is too long for the caller's buffers.
// snmp_remove_extension_agent steps over such an entry.
#define ERROR_MORE_DATA 234L
// Marks an enumeration index past the last entry, which ends the RegEnumKeyA and RegEnumValueA
// loops.
#define ERROR_NO_MORE_ITEMS 259L
#define ERROR_REGISTRY_IO_FAILED 1016L
// reg_delete_tree treats this like ERROR_FILE_NOT_FOUND, counting a key that is gone as deleted.
#define ERROR_KEY_DELETED 1018L
#define ERROR_INVALID_SERVICE_CONTROL 1052L
#define ERROR_SERVICE_DATABASE_LOCKED 1055L
// service_control.cpp turns this code into an answer (absent, not installed) instead of a failure.
#define ERROR_SERVICE_DOES_NOT_EXIST 1060L
#define ERROR_SERVICE_CANNOT_ACCEPT_CTRL 1061L
#define ERROR_SERVICE_NOT_ACTIVE 1062L
#define ERROR_DATABASE_DOES_NOT_EXIST 1065L
#define ERROR_SERVICE_MARKED_FOR_DELETE 1072L
#define ERROR_SERVICE_EXISTS 1073L
#define ERROR_DUPLICATE_SERVICE_NAME 1078L
#define RPC_S_SERVER_UNAVAILABLE 1722L

// Standard and generic access rights.
#define DELETE 0x00010000L
#define READ_CONTROL 0x00020000L
#define WRITE_DAC 0x00040000L
#define WRITE_OWNER 0x00080000L
#define SYNCHRONIZE 0x00100000L
// DELETE 0x10000 + READ_CONTROL 0x20000 + WRITE_DAC 0x40000 + WRITE_OWNER 0x80000 = 0xF0000.
// STANDARD_RIGHTS_ALL adds SYNCHRONIZE to make 0x1F0000.
#define STANDARD_RIGHTS_REQUIRED 0x000F0000L
// Both read and write standard rights are just READ_CONTROL, so KEY_READ and KEY_WRITE share the
// 0x20000 bit.
#define STANDARD_RIGHTS_READ READ_CONTROL
#define STANDARD_RIGHTS_WRITE READ_CONTROL
#define STANDARD_RIGHTS_ALL 0x001F0000L
#define MAXIMUM_ALLOWED 0x02000000L
// The generic rights occupy the top four bits, above every standard and specific right.
#define GENERIC_READ 0x80000000L
#define GENERIC_WRITE 0x40000000L
#define GENERIC_EXECUTE 0x20000000L
#define GENERIC_ALL 0x10000000L

// Registry.
#define HKEY_LOCAL_MACHINE ((HKEY)(ULONG_PTR)((LONG)0x80000002))

#define KEY_QUERY_VALUE 0x0001
#define KEY_SET_VALUE 0x0002
#define KEY_CREATE_SUB_KEY 0x0004
#define KEY_ENUMERATE_SUB_KEYS 0x0008
#define KEY_NOTIFY 0x0010
#define KEY_CREATE_LINK 0x0020
#define KEY_WOW64_64KEY 0x0100
#define KEY_WOW64_32KEY 0x0200
// KEY_READ 0x20019 = READ_CONTROL 0x20000 | KEY_QUERY_VALUE 0x1 | KEY_ENUMERATE_SUB_KEYS 0x8 |
// KEY_NOTIFY 0x10. KEY_EXECUTE has the same value.
#define KEY_READ 0x20019
// KEY_WRITE 0x20006 = READ_CONTROL | KEY_SET_VALUE 0x2 | KEY_CREATE_SUB_KEY 0x4.
#define KEY_WRITE 0x20006
#define KEY_EXECUTE 0x20019
// STANDARD_RIGHTS_REQUIRED 0xF0000 | the six key rights 0x1 to 0x20 (0x3F). The WOW64 bits 0x100
// and 0x200 are not included. The registry helpers open every key with it.
#define KEY_ALL_ACCESS 0xF003F

#define REG_OPTION_NON_VOLATILE 0x00000000L
#define REG_OPTION_VOLATILE 0x00000001L
// RegCreateKeyExA stores one of these through lpdwDisposition to tell whether the key was new.
#define REG_CREATED_NEW_KEY 0x00000001L
#define REG_OPENED_EXISTING_KEY 0x00000002L

// Value types stored by RegSetValueExA and reported through lpType. A REG_SZ is written with its
// terminating NUL counted in cbData.
#define REG_NONE 0
#define REG_SZ 1
#define REG_EXPAND_SZ 2
#define REG_BINARY 3
#define REG_DWORD 4
#define REG_DWORD_BIG_ENDIAN 5
#define REG_LINK 6
#define REG_MULTI_SZ 7
#define REG_QWORD 11

// Service control manager.
#define SERVICES_ACTIVE_DATABASEA "ServicesActive"

#define SC_MANAGER_CONNECT 0x0001
#define SC_MANAGER_CREATE_SERVICE 0x0002
#define SC_MANAGER_ENUMERATE_SERVICE 0x0004
#define SC_MANAGER_LOCK 0x0008
#define SC_MANAGER_QUERY_LOCK_STATUS 0x0010
#define SC_MANAGER_MODIFY_BOOT_CONFIG 0x0020
// STANDARD_RIGHTS_REQUIRED | the six manager rights (0x3F), the same number as KEY_ALL_ACCESS.
// open_manager always asks for it.
#define SC_MANAGER_ALL_ACCESS 0xF003F

#define SERVICE_QUERY_CONFIG 0x0001
#define SERVICE_CHANGE_CONFIG 0x0002
#define SERVICE_QUERY_STATUS 0x0004
#define SERVICE_ENUMERATE_DEPENDENTS 0x0008
#define SERVICE_START 0x0010
#define SERVICE_STOP 0x0020
#define SERVICE_PAUSE_CONTINUE 0x0040
#define SERVICE_INTERROGATE 0x0080
#define SERVICE_USER_DEFINED_CONTROL 0x0100
// STANDARD_RIGHTS_REQUIRED | the nine service rights 0x1 to 0x100 (0x1FF).
#define SERVICE_ALL_ACCESS 0xF01FF

#define SERVICE_KERNEL_DRIVER 0x00000001
#define SERVICE_FILE_SYSTEM_DRIVER 0x00000002
#define SERVICE_WIN32_OWN_PROCESS 0x00000010
#define SERVICE_WIN32_SHARE_PROCESS 0x00000020
#define SERVICE_INTERACTIVE_PROCESS 0x00000100

#define SERVICE_BOOT_START 0x00000000
#define SERVICE_SYSTEM_START 0x00000001
#define SERVICE_AUTO_START 0x00000002
#define SERVICE_DEMAND_START 0x00000003
#define SERVICE_DISABLED 0x00000004

#define SERVICE_ERROR_IGNORE 0x00000000
#define SERVICE_ERROR_NORMAL 0x00000001
#define SERVICE_ERROR_SEVERE 0x00000002
#define SERVICE_ERROR_CRITICAL 0x00000003

#define SERVICE_CONTROL_STOP 0x00000001
#define SERVICE_CONTROL_PAUSE 0x00000002
#define SERVICE_CONTROL_CONTINUE 0x00000003
#define SERVICE_CONTROL_INTERROGATE 0x00000004

#define SERVICE_STOPPED 0x00000001
#define SERVICE_START_PENDING 0x00000002
#define SERVICE_STOP_PENDING 0x00000003
#define SERVICE_RUNNING 0x00000004
#define SERVICE_CONTINUE_PENDING 0x00000005
#define SERVICE_PAUSE_PENDING 0x00000006
#define SERVICE_PAUSED 0x00000007

#define SERVICE_ACCEPT_STOP 0x00000001
#define SERVICE_ACCEPT_PAUSE_CONTINUE 0x00000002

#ifdef __cplusplus
extern "C" {
#endif

// Opens the key when present and creates it otherwise; snmp_set_agent_library reaches the agent
// key either way through it.
LONG WINAPI RegCreateKeyA(HKEY hKey, LPCSTR lpSubKey, PHKEY phkResult);
LONG WINAPI RegCreateKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD Reserved, LPSTR lpClass,
                            DWORD dwOptions, REGSAM samDesired,
                            const LPSECURITY_ATTRIBUTES lpSecurityAttributes, PHKEY phkResult,
                            LPDWORD lpdwDisposition);
// Opens existing keys only. A missing key gives ERROR_FILE_NOT_FOUND.
LONG WINAPI RegOpenKeyA(HKEY hKey, LPCSTR lpSubKey, PHKEY phkResult);
LONG WINAPI RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD ulOptions, REGSAM samDesired,
                          PHKEY phkResult);
// cbData counts bytes, so a string is stored with length + 1 to include its NUL.
LONG WINAPI RegSetValueExA(HKEY hKey, LPCSTR lpValueName, DWORD Reserved, DWORD dwType,
                           const BYTE* lpData, DWORD cbData);
// With lpData and lpcbData both null, only the existence of the value is tested; the SNMP code
// uses this to avoid overwriting. When lpData is given, *lpcbData carries the buffer size in and
// the bytes stored out.
LONG WINAPI RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType,
                             LPBYTE lpData, LPDWORD lpcbData);
// cchName counts characters, NUL included. The index is a position in the current list, so after a
// deletion the next subkey sits at the same index.
LONG WINAPI RegEnumKeyA(HKEY hKey, DWORD dwIndex, LPSTR lpName, DWORD cchName);
// *lpcchValueName is the name buffer in characters on input and the name length on output;
// *lpcbData works the same way for data bytes.
LONG WINAPI RegEnumValueA(HKEY hKey, DWORD dwIndex, LPSTR lpValueName, LPDWORD lpcchValueName,
                          LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData);
// reg_delete_tree calls this only after removing each subkey below the path.
LONG WINAPI RegDeleteKeyA(HKEY hKey, LPCSTR lpSubKey);
LONG WINAPI RegDeleteValueA(HKEY hKey, LPCSTR lpValueName);
// Any output pointer may be null. reg_query_subkeys reads only the subkey count and the longest
// name length.
LONG WINAPI RegQueryInfoKeyA(HKEY hKey, LPSTR lpClass, LPDWORD lpcchClass, LPDWORD lpReserved,
                             LPDWORD lpcSubKeys, LPDWORD lpcbMaxSubKeyLen, LPDWORD lpcbMaxClassLen,
                             LPDWORD lpcValues, LPDWORD lpcbMaxValueNameLen,
                             LPDWORD lpcbMaxValueLen, LPDWORD lpcbSecurityDescriptor,
                             PFILETIME lpftLastWriteTime);
// The helpers close each handle from the create and open calls on success and failure paths alike.
LONG WINAPI RegCloseKey(HKEY hKey);

// A null lpMachineName means the local machine. Returns null on failure, with the reason in
// GetLastError.
SC_HANDLE WINAPI OpenSCManagerA(LPCSTR lpMachineName, LPCSTR lpDatabaseName, DWORD dwDesiredAccess);
SC_HANDLE WINAPI OpenServiceA(SC_HANDLE hSCManager, LPCSTR lpServiceName, DWORD dwDesiredAccess);
// Returns null on failure. Null optional parameters take the defaults; a null lpServiceStartName
// selects LocalSystem.
SC_HANDLE WINAPI CreateServiceA(SC_HANDLE hSCManager, LPCSTR lpServiceName, LPCSTR lpDisplayName,
                                DWORD dwDesiredAccess, DWORD dwServiceType, DWORD dwStartType,
                                DWORD dwErrorControl, LPCSTR lpBinaryPathName,
                                LPCSTR lpLoadOrderGroup, LPDWORD lpdwTagId, LPCSTR lpDependencies,
                                LPCSTR lpServiceStartName, LPCSTR lpPassword);
BOOL WINAPI DeleteService(SC_HANDLE hService);
// The name of the service that carries the display name (compared without
// regard to case); ERROR_SERVICE_DOES_NOT_EXIST when none does.
BOOL WINAPI GetServiceKeyNameA(SC_HANDLE hSCManager, LPCSTR lpDisplayName, LPSTR lpServiceName,
                               LPDWORD lpcchBuffer);
// Fills lpServiceStatus with the service's status as returned by the control.
BOOL WINAPI ControlService(SC_HANDLE hService, DWORD dwControl, LPSERVICE_STATUS lpServiceStatus);
BOOL WINAPI QueryServiceStatus(SC_HANDLE hService, LPSERVICE_STATUS lpServiceStatus);
// Called with a null buffer and cbBufSize 0, it reports the required size through pcbBytesNeeded;
// service_config sizes its buffer from that.
BOOL WINAPI QueryServiceConfigA(SC_HANDLE hService, LPQUERY_SERVICE_CONFIGA lpServiceConfig,
                                DWORD cbBufSize, LPDWORD pcbBytesNeeded);
// Closes manager and service handles alike.
BOOL WINAPI CloseServiceHandle(SC_HANDLE hSCObject);

BOOL WINAPI DeleteFileA(LPCSTR lpFileName);
// Copies a file's bytes; an existing target is overwritten unless
// bFailIfExists is set (then ERROR_FILE_EXISTS).
BOOL WINAPI CopyFileA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName, BOOL bFailIfExists);

// The reason for the latest failed call. service_control.cpp reads it right after the failing
// call, before closing any handle.
DWORD WINAPI GetLastError(void);
void WINAPI SetLastError(DWORD dwErrCode);

#ifdef __cplusplus
}
#endif
