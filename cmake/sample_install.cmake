# Lays out the sample installation in the build tree: the templates and package
# file copied from sample-install/, and the message bundles compiled with genrb
# under lib/messages/<bundle>/<locale>.res, where the catalogue opens them.

find_program(GENRB_EXECUTABLE genrb REQUIRED)

set(CARVEL_SAMPLE_INSTALL_DIR ${CMAKE_BINARY_DIR}/sample-install)
set(CARVEL_MESSAGE_BUNDLES httpconf installConfig)
set(CARVEL_MESSAGE_SOURCES ${CMAKE_SOURCE_DIR}/messages/root.txt
                           ${CMAKE_SOURCE_DIR}/messages/de.txt)

file(GLOB_RECURSE sample_install_files CONFIGURE_DEPENDS
     RELATIVE ${CMAKE_SOURCE_DIR}/sample-install ${CMAKE_SOURCE_DIR}/sample-install/*)
set(sample_install_outputs)
foreach(file IN LISTS sample_install_files)
    add_custom_command(
        OUTPUT ${CARVEL_SAMPLE_INSTALL_DIR}/${file}
        COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/sample-install/${file}
                ${CARVEL_SAMPLE_INSTALL_DIR}/${file}
        DEPENDS ${CMAKE_SOURCE_DIR}/sample-install/${file}
        VERBATIM)
    list(APPEND sample_install_outputs ${CARVEL_SAMPLE_INSTALL_DIR}/${file})
endforeach()

# Compiles the two locale sources into one bundle directory.
function(carvel_compile_bundle out_dir sources stamp)
    add_custom_command(
        OUTPUT ${stamp}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${out_dir}
        COMMAND ${GENRB_EXECUTABLE} -q -d ${out_dir} ${sources}
        COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
        DEPENDS ${sources}
        VERBATIM)
endfunction()

set(bundle_stamps)
foreach(bundle IN LISTS CARVEL_MESSAGE_BUNDLES)
    set(stamp ${CMAKE_BINARY_DIR}/stamps/bundle-${bundle}.stamp)
    carvel_compile_bundle(${CARVEL_SAMPLE_INSTALL_DIR}/lib/messages/${bundle}
                          "${CARVEL_MESSAGE_SOURCES}" ${stamp})
    list(APPEND bundle_stamps ${stamp})
endforeach()

add_custom_target(sample_install ALL DEPENDS ${sample_install_outputs} ${bundle_stamps})
