# The keys a manifest from the network must be signed with, chosen by ORVEN_MANIFEST_KEYS, never by accident:
#
#   vendor  the vendor's minisign public keys, read from ORVEN_MANIFEST_KEYS_FILE (default packaging/manifest-keys.pub:
#           one public-key line per key, two while a key is being rotated; blank lines and minisign's "untrusted
#           comment:" lines are skipped), and the root keys that sign keyrings (README: "Rotating and revoking keys")
#           from ORVEN_MANIFEST_ROOT_KEYS_FILE (default packaging/manifest-root-keys.pub, at least three). The default,
#           and what the shipping preset and every package use: a missing or empty file stops the configure step.
#   demo    throw-away key pairs made once inside the build tree (never in the sources) and pinned: the catalogue key
#           (demo.key, ORVEN_MANIFEST_SIGNING_KEY, with which the demo world and the tests sign manifests) and three
#           root keys (demo-root-1.key ... demo-root-3.key, which sign demo keyrings). The demo and test presets (demo,
#           release, debug, asan, tsan, fuzz) use it; the window's settings line says "Demo key — not for release",
#           and installing or packaging such a build is refused (cmake/OrvenPackaging.cmake).
set(ORVEN_MANIFEST_KEYS "vendor" CACHE STRING "Which manifest keys the build pins: vendor (from a file) or demo")
set_property(CACHE ORVEN_MANIFEST_KEYS PROPERTY STRINGS vendor demo)
set(ORVEN_MANIFEST_KEYS_FILE "${CMAKE_CURRENT_SOURCE_DIR}/packaging/manifest-keys.pub" CACHE FILEPATH
    "The vendor's minisign public keys, one line each (ORVEN_MANIFEST_KEYS=vendor)")
set(ORVEN_MANIFEST_ROOT_KEYS_FILE "${CMAKE_CURRENT_SOURCE_DIR}/packaging/manifest-root-keys.pub" CACHE FILEPATH
    "The vendor's root keys that sign keyrings, one line each (ORVEN_MANIFEST_KEYS=vendor)")

# Keys given on the command line are gone: they are configuration, kept in a file under review.
if(NOT "${ORVEN_MANIFEST_PUBLIC_KEYS}" STREQUAL "")
    message(FATAL_ERROR "ORVEN_MANIFEST_PUBLIC_KEYS is no longer read: list the vendor's minisign public keys in "
                        "${ORVEN_MANIFEST_KEYS_FILE} (or point ORVEN_MANIFEST_KEYS_FILE at another file).")
endif()
unset(ORVEN_MANIFEST_PUBLIC_KEYS CACHE)

# The minisign public-key lines of a key file into out_var; stops the configure step when the file is missing, holds
# fewer than `minimum` keys or a line that is not a key.
function(orven_read_minisign_keys file what minimum out_var)
    string(CONCAT help
        "A shipping or package build pins the vendor's minisign public keys from this file, one key line each. "
        "Restore it, point ORVEN_MANIFEST_KEYS_FILE (or ORVEN_MANIFEST_ROOT_KEYS_FILE) at the vendor's file, or "
        "configure a demo build with its throw-away keys instead (cmake --preset demo).")
    if(NOT EXISTS "${file}" OR IS_DIRECTORY "${file}")
        message(FATAL_ERROR "No vendor ${what}: ${file} is missing.\n${help}")
    endif()
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${file}")
    file(STRINGS "${file}" file_lines)
    set(keys "")
    foreach(line IN LISTS file_lines)
        string(STRIP "${line}" line)
        if(line STREQUAL "" OR line MATCHES "^untrusted comment:")
            continue()
        endif()
        # A public-key line is base64 of "Ed", an 8-byte key id and a 32-byte key: 56 characters starting "RW".
        string(LENGTH "${line}" line_length)
        if(NOT line MATCHES "^RW[A-Za-z0-9+/]+$" OR NOT line_length EQUAL 56)
            message(FATAL_ERROR "${file}: \"${line}\" is not a minisign public-key line.")
        endif()
        list(APPEND keys "${line}")
    endforeach()
    list(LENGTH keys count)
    if(count EQUAL 0)
        message(FATAL_ERROR "No vendor ${what}: ${file} holds no key line.\n${help}")
    elseif(count LESS minimum)
        message(FATAL_ERROR "${file} holds ${count} ${what}; at least ${minimum} are needed.")
    endif()
    set(${out_var} "${keys}" PARENT_SCOPE)
endfunction()

# A password-less minisign key pair made once in the folder (never in the sources); its public-key line into out_var.
function(orven_demo_key_pair folder name out_var)
    find_program(ORVEN_MINISIGN minisign REQUIRED)
    if(NOT EXISTS "${folder}/${name}.key" OR NOT EXISTS "${folder}/${name}.pub")
        file(MAKE_DIRECTORY "${folder}")
        file(REMOVE "${folder}/${name}.key" "${folder}/${name}.pub")
        execute_process(
            COMMAND "${ORVEN_MINISIGN}" -G -W -p "${folder}/${name}.pub" -s "${folder}/${name}.key"
            RESULT_VARIABLE result OUTPUT_QUIET ERROR_VARIABLE error)
        if(NOT result EQUAL 0)
            message(FATAL_ERROR "Could not make the demo manifest key pair ${name}: ${error}")
        endif()
    endif()
    file(STRINGS "${folder}/${name}.pub" lines REGEX "^RW")
    list(GET lines 0 line)
    set(${out_var} "${line}" PARENT_SCOPE)
endfunction()

set(ORVEN_MANIFEST_SIGNING_KEY "")
set(orven_manifest_keys "")
set(orven_manifest_root_keys "")
if(ORVEN_MANIFEST_KEYS STREQUAL "vendor")
    orven_read_minisign_keys("${ORVEN_MANIFEST_KEYS_FILE}" "manifest keys" 1 orven_manifest_keys)
    orven_read_minisign_keys("${ORVEN_MANIFEST_ROOT_KEYS_FILE}" "manifest root keys" 3 orven_manifest_root_keys)
    list(LENGTH orven_manifest_keys key_count)
    list(LENGTH orven_manifest_root_keys root_count)
    message(STATUS "Manifest signatures: ${key_count} vendor key(s) from ${ORVEN_MANIFEST_KEYS_FILE}, "
                   "${root_count} root keys from ${ORVEN_MANIFEST_ROOT_KEYS_FILE}")
    set(orven_manifest_demo 0)
elseif(ORVEN_MANIFEST_KEYS STREQUAL "demo")
    set(demo_dir "${PROJECT_BINARY_DIR}/manifest-signing")
    orven_demo_key_pair("${demo_dir}" demo orven_manifest_keys)
    foreach(index 1 2 3)
        orven_demo_key_pair("${demo_dir}" "demo-root-${index}" root)
        list(APPEND orven_manifest_root_keys "${root}")
    endforeach()
    set(ORVEN_MANIFEST_SIGNING_KEY "${demo_dir}/demo.key")
    message(STATUS "Manifest signatures: DEMO key ${demo_dir}/demo.pub, not for release")
    set(orven_manifest_demo 1)
else()
    message(FATAL_ERROR "ORVEN_MANIFEST_KEYS is \"${ORVEN_MANIFEST_KEYS}\": it must be vendor or demo.")
endif()

string(REPLACE ";" " " orven_manifest_keys_text "${orven_manifest_keys}")
string(REPLACE ";" " " orven_manifest_root_keys_text "${orven_manifest_root_keys}")
set_property(SOURCE "${CMAKE_CURRENT_SOURCE_DIR}/src/catalogue/ManifestTrust.cpp" APPEND PROPERTY
    COMPILE_DEFINITIONS "ORVEN_MANIFEST_PUBLIC_KEYS=\"${orven_manifest_keys_text}\""
                        "ORVEN_MANIFEST_ROOT_KEYS=\"${orven_manifest_root_keys_text}\""
                        "ORVEN_MANIFEST_DEMO_KEY=${orven_manifest_demo}")
