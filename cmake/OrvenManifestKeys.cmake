# The vendor keys a manifest from the network must be signed with (minisign public-key lines, ";"-separated: one,
# or two while a key is being rotated). A release passes the vendor's key:
#   cmake --preset release -DORVEN_MANIFEST_PUBLIC_KEYS="RWQ...;RWQ..."
# When none is given, a demo key pair is made once inside the build tree (never in the sources) and its public key is
# pinned, so that the demo world and the tests can sign manifests with ORVEN_MANIFEST_SIGNING_KEY.
set(ORVEN_MANIFEST_PUBLIC_KEYS "" CACHE STRING "minisign public keys (';'-separated) that sign the vendor's manifest")

set(ORVEN_MANIFEST_SIGNING_KEY "")
set(orven_manifest_keys "${ORVEN_MANIFEST_PUBLIC_KEYS}")
if(orven_manifest_keys STREQUAL "")
    find_program(ORVEN_MINISIGN minisign REQUIRED)
    set(demo_dir "${PROJECT_BINARY_DIR}/manifest-signing")
    if(NOT EXISTS "${demo_dir}/demo.key" OR NOT EXISTS "${demo_dir}/demo.pub")
        file(MAKE_DIRECTORY "${demo_dir}")
        file(REMOVE "${demo_dir}/demo.key" "${demo_dir}/demo.pub")
        execute_process(
            COMMAND "${ORVEN_MINISIGN}" -G -W -p "${demo_dir}/demo.pub" -s "${demo_dir}/demo.key"
            RESULT_VARIABLE demo_key_result OUTPUT_QUIET ERROR_VARIABLE demo_key_error)
        if(NOT demo_key_result EQUAL 0)
            message(FATAL_ERROR "Could not make the demo manifest key pair: ${demo_key_error}")
        endif()
    endif()
    file(STRINGS "${demo_dir}/demo.pub" demo_key_lines REGEX "^RW")
    list(GET demo_key_lines 0 orven_manifest_keys)
    set(ORVEN_MANIFEST_SIGNING_KEY "${demo_dir}/demo.key")
    message(STATUS "Manifest signatures: demo key ${demo_dir}/demo.pub (pass ORVEN_MANIFEST_PUBLIC_KEYS for a release)")
endif()

string(REPLACE ";" " " orven_manifest_keys_text "${orven_manifest_keys}")
set_property(SOURCE "${CMAKE_CURRENT_SOURCE_DIR}/src/catalogue/ManifestTrust.cpp" APPEND PROPERTY
    COMPILE_DEFINITIONS "ORVEN_MANIFEST_PUBLIC_KEYS=\"${orven_manifest_keys_text}\"")
