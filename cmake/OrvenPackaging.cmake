# Installation and the Debian package.
#
#   <prefix>/lib/orven-hub/OrvenHub                the hub, with its helper tools beside it:
#   <prefix>/lib/orven-hub/macos-tools/            orven-mactools and its tool-name links
#   <prefix>/lib/orven-hub/orven-hub               the command line, beside the window so that it finds the same tools
#   <prefix>/bin/orven-hub                         starts the hub from its own folder (JUCE locates the running
#                                                  program through argv[0], so the hub is never started through a link):
#                                                  the window without arguments, the command line with them
#   <prefix>/bin/orven-broker-client               the broker's command-line client
#   <prefix>/share/applications, metainfo, icons   what a desktop needs to list and show the hub
#   /etc/apt/sources.list.d/orven-hub.sources       the vendor's apt repository, so that the system's updater keeps
#   <prefix>/share/keyrings/orven-hub-archive-keyring.gpg   the hub current; apt trusts only that keyring for it
#
# `cmake --install build/shipping --prefix /usr` installs; `cpack -G DEB` in build/shipping makes the package, its
# dependencies read from the shared libraries the programs link.
include(GNUInstallDirs)

# What is installed or packaged trusts the vendor's keys only: a build pinning a throw-away demo key stops here.
if(ORVEN_MANIFEST_KEYS STREQUAL "demo")
    install(CODE "message(FATAL_ERROR \"This build pins a throw-away demo manifest key (ORVEN_MANIFEST_KEYS=demo) and \"
                 \"is not for release: install or package the shipping build (cmake --preset shipping).\")")
endif()

set(ORVEN_APP_ID "example.orven.Hub")
set(ORVEN_INSTALL_APP_SUBDIR "lib/orven-hub")
set(ORVEN_PACKAGING_DIR "${CMAKE_CURRENT_SOURCE_DIR}/packaging/linux")

install(TARGETS OrvenHub RUNTIME DESTINATION "${ORVEN_INSTALL_APP_SUBDIR}")
if(TARGET orven-mactools)
    # The whole folder, so that the tool-name links made at build time come along as links.
    install(DIRECTORY "${ORVEN_OUTPUT_DIR}/macos-tools/" DESTINATION "${ORVEN_INSTALL_APP_SUBDIR}/macos-tools"
            USE_SOURCE_PERMISSIONS)
endif()
if(TARGET orven-hub)
    install(TARGETS orven-hub RUNTIME DESTINATION "${ORVEN_INSTALL_APP_SUBDIR}")
endif()
if(TARGET orven-broker-client)
    install(TARGETS orven-broker-client RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
endif()

configure_file("${ORVEN_PACKAGING_DIR}/orven-hub.in" "${CMAKE_CURRENT_BINARY_DIR}/packaging/orven-hub" @ONLY)
install(PROGRAMS "${CMAKE_CURRENT_BINARY_DIR}/packaging/orven-hub" DESTINATION "${CMAKE_INSTALL_BINDIR}")
install(FILES "${ORVEN_PACKAGING_DIR}/${ORVEN_APP_ID}.desktop" DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
install(FILES "${ORVEN_PACKAGING_DIR}/${ORVEN_APP_ID}.metainfo.xml" DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo")
foreach(size IN ITEMS 16 24 32 48 64 128 256 512)
    install(FILES "${ORVEN_PACKAGING_DIR}/icons/${size}.png"
            DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps"
            RENAME "${ORVEN_APP_ID}.png")
endforeach()

# The apt repository the package registers. The shipping build names the vendor's repository and key; any other
# build names the test world's host, and its keyring is whatever key the one packaging it made for the purpose.
if(ORVEN_MANIFEST_KEYS STREQUAL "vendor")
    set(orven_apt_default_url "https://apt.orven.example/debian")
    set(orven_apt_default_keyring "${CMAKE_CURRENT_SOURCE_DIR}/packaging/apt-archive-key.asc")
else()
    set(orven_apt_default_url "https://downloads.orven.example/apt")
    set(orven_apt_default_keyring "")
endif()
set(ORVEN_APT_REPO_URL "${orven_apt_default_url}" CACHE STRING "The apt repository the package registers")
set(ORVEN_APT_SUITE "stable" CACHE STRING "The repository's suite the package follows (stable or beta)")
set(ORVEN_APT_KEYRING "${orven_apt_default_keyring}" CACHE FILEPATH
    "The OpenPGP public key (armored .asc or binary) apt trusts for that repository")
if(NOT ORVEN_APT_SUITE MATCHES "^(stable|beta)$")
    message(FATAL_ERROR "ORVEN_APT_SUITE is stable or beta, not \"${ORVEN_APT_SUITE}\"")
endif()
if(NOT ORVEN_APT_REPO_URL MATCHES "^(https?:|file:)[^ \t\n]+$")
    message(FATAL_ERROR "ORVEN_APT_REPO_URL is not a repository address: \"${ORVEN_APT_REPO_URL}\"")
endif()
if(ORVEN_APT_KEYRING)
    set(orven_apt_keyring "${CMAKE_CURRENT_BINARY_DIR}/packaging/orven-hub-archive-keyring.gpg")
    find_program(ORVEN_GPG gpg REQUIRED)
    # apt reads a binary keyring under any name: the key is stored in that form whatever form it was given in, and
    # must read back as a key (gpg works in a home of its own here, never the builder's).
    set(gpg_home "${CMAKE_CURRENT_BINARY_DIR}/packaging/gnupg")
    file(MAKE_DIRECTORY "${gpg_home}")
    file(CHMOD "${gpg_home}" DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
    execute_process(COMMAND "${ORVEN_GPG}" --homedir "${gpg_home}" --batch --yes --dearmor -o "${orven_apt_keyring}"
                            "${ORVEN_APT_KEYRING}"
                    RESULT_VARIABLE dearmor_result OUTPUT_QUIET ERROR_QUIET)
    execute_process(COMMAND "${ORVEN_GPG}" --homedir "${gpg_home}" --batch --show-keys "${orven_apt_keyring}"
                    RESULT_VARIABLE show_result OUTPUT_QUIET ERROR_QUIET)
    if(NOT dearmor_result EQUAL 0 OR NOT show_result EQUAL 0)
        message(FATAL_ERROR "ORVEN_APT_KEYRING holds no OpenPGP public key: ${ORVEN_APT_KEYRING}")
    endif()
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${ORVEN_APT_KEYRING}")
    configure_file("${ORVEN_PACKAGING_DIR}/orven-hub.sources.in" "${CMAKE_CURRENT_BINARY_DIR}/packaging/orven-hub.sources"
                   @ONLY)
    install(FILES "${orven_apt_keyring}" DESTINATION "${CMAKE_INSTALL_DATADIR}/keyrings")
    # The system's own folder whatever the prefix: a sources file anywhere else is read by nobody.
    install(FILES "${CMAKE_CURRENT_BINARY_DIR}/packaging/orven-hub.sources" DESTINATION "/etc/apt/sources.list.d")
    # A conffile: an administrator's edit (another suite, a mirror) survives upgrades, and purge removes it.
    file(WRITE "${CMAKE_CURRENT_BINARY_DIR}/packaging/conffiles" "/etc/apt/sources.list.d/orven-hub.sources\n")
    set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA "${CMAKE_CURRENT_BINARY_DIR}/packaging/conffiles")
endif()

set(CPACK_PACKAGE_NAME "orven-hub")
set(CPACK_PACKAGE_VENDOR "ORVEN Audio")
set(CPACK_PACKAGE_CONTACT "ORVEN Audio <contact@orven.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Get, verify, install and open the ORVEN DAW and its sound packs")
set(CPACK_PACKAGE_DESCRIPTION
    "ORVEN Hub is the desktop companion of the ORVEN DAW: it downloads installers into a per-user Vault, admits \
them only when their size and SHA-256 match the catalogue, installs the DAW and its sound packs, and lets the DAW \
reach the OpenAI API with the user's own key, kept in the system's credential store.")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "sound")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# JUCE opens the X11 libraries at run time instead of linking them, so dpkg-shlibdeps cannot see them.
# The hub carries no typeface and cannot draw a word without one: the smallest font package that covers every text
# it shows (the dashes, dots, arrows, check and trademark signs included) is a dependency, not a recommendation. JUCE
# finds the font folders through /etc/fonts/fonts.conf, which fontconfig-config provides (a minimal system has the
# fonts' conf.d snippets without it, and then no typeface at all).
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libx11-6, libxext6, libxinerama1, libxrandr2, libxcursor1, libxrender1, fonts-dejavu-core, fontconfig-config")
# Not linked, but needed at run time: a Secret Service to keep the API key.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnome-keyring | kwalletmanager | keepassxc, libxss1, xdg-utils")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://www.orven.example/")
set(CPACK_GENERATOR "DEB")
include(CPack)
