# ICU for the Windows build: the static libraries that
# scripts/build-icu-mingw.sh builds with mingw-w64, under CARVEL_ICU_ROOT
# (include/, lib/libsicuuc.a, libsicuin.a, libsicudt.a). The same targets as
# find_package(ICU) gives the native build: ICU::uc and ICU::i18n.

set(CARVEL_ICU_ROOT "" CACHE PATH "ICU for mingw-w64, as scripts/build-icu-mingw.sh prints it")
if(NOT CARVEL_ICU_ROOT OR NOT EXISTS "${CARVEL_ICU_ROOT}/include/unicode/utypes.h")
    message(FATAL_ERROR "The Windows build needs ICU for mingw-w64: "
                        "-DCARVEL_ICU_ROOT=$(scripts/build-icu-mingw.sh)")
endif()

function(carvel_icu_library target file)
    set(path "${CARVEL_ICU_ROOT}/lib/${file}")
    if(NOT EXISTS "${path}")
        message(FATAL_ERROR "${path} is missing: run scripts/build-icu-mingw.sh again")
    endif()
    add_library(${target} STATIC IMPORTED GLOBAL)
    set_target_properties(${target} PROPERTIES
        IMPORTED_LOCATION "${path}"
        INTERFACE_INCLUDE_DIRECTORIES "${CARVEL_ICU_ROOT}/include"
        INTERFACE_COMPILE_DEFINITIONS U_STATIC_IMPLEMENTATION)
endfunction()

carvel_icu_library(ICU::data libsicudt.a)
carvel_icu_library(ICU::uc libsicuuc.a)
carvel_icu_library(ICU::i18n libsicuin.a)
# The common library reads the time zone from the registry (advapi32).
set_property(TARGET ICU::uc PROPERTY INTERFACE_LINK_LIBRARIES ICU::data advapi32)
set_property(TARGET ICU::i18n PROPERTY INTERFACE_LINK_LIBRARIES ICU::uc)
