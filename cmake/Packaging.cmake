# SPDX-License-Identifier: MIT
# What is installed besides the programs (the manual pages; the examples
# come with tools/), and the Debian package of all of it:
#   cmake --install <build>          into CMAKE_INSTALL_PREFIX
#   cpack -G DEB  (in <build>)       <name>_<version>_<arch>.deb, prefix /usr
add_subdirectory(${PROJECT_SOURCE_DIR}/man ${PROJECT_BINARY_DIR}/man)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "TELDA utilities maintainers <maintainers@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "utilities started by the TELDA packet-radio bulletin-board host")
set(CPACK_PACKAGE_DESCRIPTION
    "Five small programs that the TELDA host starts once per user request:\n"
    "noval lists the files registered in the host's catalogue in the last days,\n"
    "temax keeps each user's global topics for the LE command, derarade shows\n"
    "what the user database holds about a callsign, kalendo shows and sets the\n"
    "system date, and statrun starts the host's statistics program.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_DEBIAN_PACKAGE_SECTION hamradio)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The programs are linked statically: they depend on no shared library.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
set(CPACK_STRIP_FILES ON)
# A package made in the build tree leaves its work there, not in the sources.
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR})
include(CPack)

if(TELDA_BUILD_TESTS)
  add_test(NAME package_file_list
           COMMAND ${PROJECT_SOURCE_DIR}/tools/check_package.sh ${CMAKE_CPACK_COMMAND} ${PROJECT_BINARY_DIR})
  # Skipped where dpkg-deb is missing.
  set_tests_properties(package_file_list PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 120)
endif()
