# SPDX-License-Identifier: MIT
# What is installed besides the programs: the manual pages (the examples
# come with tools/ and teldanode/). `cmake --install <build>` puts everything under
# CMAKE_INSTALL_PREFIX, in the GNUInstallDirs folders; the Debian package is
# made from the same install by debian/rules (dpkg-buildpackage).
add_subdirectory(${PROJECT_SOURCE_DIR}/man ${PROJECT_BINARY_DIR}/man)

if(BUILD_TESTING)
  # The install holds exactly the programs, the pages, the examples and the
  # node's units, in the folders this build was configured with.
  if(TARGET teldanode)
    set(unit_dir ${TELDA_SYSTEMD_UNIT_DIR})
  else()
    set(unit_dir -)  # no node, no units
  endif()
  add_test(NAME install_file_list
           COMMAND ${PROJECT_SOURCE_DIR}/tools/check_package.sh --install ${CMAKE_COMMAND} ${PROJECT_BINARY_DIR}
                   ${CMAKE_INSTALL_BINDIR} ${CMAKE_INSTALL_MANDIR} ${CMAKE_INSTALL_DOCDIR} ${unit_dir})
  set_tests_properties(install_file_list PROPERTIES TIMEOUT 120)
endif()

# The demo builds all that is installed, so that `cmake --install` works
# after it as after a whole build.
if(TARGET demo)
  add_dependencies(demo sample_host manpages)
  if(TARGET teldanode)
    add_dependencies(demo teldanode)
  endif()
endif()
