# The keys a manifest from the network must be signed with, chosen by ORVEN_MANIFEST_KEYS, never by accident:
#
#   vendor  the vendor's minisign public keys, read from ORVEN_MANIFEST_KEYS_FILE (default packaging/manifest-keys.pub:
#           one public-key line per key, two while a key is being rotated; blank lines and minisign's "untrusted
#           comment:" lines are skipped). The default, and what the shipping preset and every package use: a missing or
#           empty file stops the configure step.
#   demo    a throw-away key pair made once inside the build tree (never in the sources) and pinned, so that the demo
#           world and the tests can sign manifests with ORVEN_MANIFEST_SIGNING_KEY. The demo and test presets (demo,
#           release, debug, asan, tsan, fuzz) use it; the window's settings line says "Demo key — not for release",
#           and installing or packaging such a build is refused (cmake/OrvenPackaging.cmake).
set(ORVEN_MANIFEST_KEYS "vendor" CACHE STRING "Which manifest keys the build pins: vendor (from a file) or demo")
set_property(CACHE ORVEN_MANIFEST_KEYS PROPERTY STRINGS vendor demo)
set(ORVEN_MANIFEST_KEYS_FILE "${CMAKE_CURRENT_SOURCE_DIR}/packaging/manifest-keys.pub" CACHE FILEPATH
    "The vendor's minisign public keys, one line each (ORVEN_MANIFEST_KEYS=vendor)")

# Keys given on the command line are gone: they are configuration, kept in a file under review.
if(NOT "${ORVEN_MANIFEST_PUBLIC_KEYS}" STREQUAL "")
    message(FATAL_ERROR "ORVEN_MANIFEST_PUBLIC_KEYS is no longer read: list the vendor's minisign public keys in "
                        "${ORVEN_MANIFEST_KEYS_FILE} (or point ORVEN_MANIFEST_KEYS_FILE at another file).")
endif()
unset(ORVEN_MANIFEST_PUBLIC_KEYS CACHE)

set(ORVEN_MANIFEST_SIGNING_KEY "")
set(orven_manifest_keys "")
if(ORVEN_MANIFEST_KEYS STREQUAL "vendor")
    string(CONCAT orven_keys_help
        "A shipping or package build pins the vendor's minisign public keys from this file, one key line each. "
        "Restore it, point ORVEN_MANIFEST_KEYS_FILE at the vendor's key file, or configure a demo build with its "
        "throw-away key instead (cmake --preset demo).")
    if(NOT EXISTS "${ORVEN_MANIFEST_KEYS_FILE}" OR IS_DIRECTORY "${ORVEN_MANIFEST_KEYS_FILE}")
        message(FATAL_ERROR "No vendor manifest keys: ${ORVEN_MANIFEST_KEYS_FILE} is missing.\n${orven_keys_help}")
    endif()
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${ORVEN_MANIFEST_KEYS_FILE}")
    file(STRINGS "${ORVEN_MANIFEST_KEYS_FILE}" key_file_lines)
    foreach(line IN LISTS key_file_lines)
        string(STRIP "${line}" line)
        if(line STREQUAL "" OR line MATCHES "^untrusted comment:")
            continue()
        endif()
        # A public-key line is base64 of "Ed", an 8-byte key id and a 32-byte key: 56 characters starting "RW".
        if(NOT line MATCHES "^RW[A-Za-z0-9+/]+$")
            message(FATAL_ERROR "${ORVEN_MANIFEST_KEYS_FILE}: \"${line}\" is not a minisign public-key line.")
        endif()
        string(LENGTH "${line}" line_length)
        if(NOT line_length EQUAL 56)
            message(FATAL_ERROR "${ORVEN_MANIFEST_KEYS_FILE}: \"${line}\" is not a minisign public-key line.")
        endif()
        list(APPEND orven_manifest_keys "${line}")
    endforeach()
    if(orven_manifest_keys STREQUAL "")
        message(FATAL_ERROR "No vendor manifest keys: ${ORVEN_MANIFEST_KEYS_FILE} holds no key line.\n${orven_keys_help}")
    endif()
    list(LENGTH orven_manifest_keys key_count)
    message(STATUS "Manifest signatures: ${key_count} vendor key(s) from ${ORVEN_MANIFEST_KEYS_FILE}")
    set(orven_manifest_demo 0)
elseif(ORVEN_MANIFEST_KEYS STREQUAL "demo")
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
    message(STATUS "Manifest signatures: DEMO key ${demo_dir}/demo.pub, not for release")
    set(orven_manifest_demo 1)
else()
    message(FATAL_ERROR "ORVEN_MANIFEST_KEYS is \"${ORVEN_MANIFEST_KEYS}\": it must be vendor or demo.")
endif()

string(REPLACE ";" " " orven_manifest_keys_text "${orven_manifest_keys}")
set_property(SOURCE "${CMAKE_CURRENT_SOURCE_DIR}/src/catalogue/ManifestTrust.cpp" APPEND PROPERTY
    COMPILE_DEFINITIONS "ORVEN_MANIFEST_PUBLIC_KEYS=\"${orven_manifest_keys_text}\""
                        "ORVEN_MANIFEST_DEMO_KEY=${orven_manifest_demo}")
