# SPDX-License-Identifier: MIT
# The Windows package: a ZIP of the five programs at its top, the lister's
# examples in examples\ and the manual pages as text (CR LF) in doc\:
#   cmake --build <build> --target sample_host   (runs the generator under Wine)
#   cpack -G ZIP  (in <build>)                    <name>-<version>-<system>.zip
find_program(GROFF groff REQUIRED)
set(text_pages)
foreach(page noval temax derarade kalendo statrun)
  set(source ${PROJECT_SOURCE_DIR}/man/${page}.1)
  set(text ${PROJECT_BINARY_DIR}/doc/${page}.txt)
  # Plain ASCII without overstriking, each line ended with CR LF.
  add_custom_command(
    OUTPUT ${text}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/doc
    COMMAND sh -c "${GROFF} -man -Tascii -P-c -P-b -P-u -P-o \"$1\" | sed 's/$/\\r/' > \"$2\"" pages ${source} ${text}
    DEPENDS ${source}
    VERBATIM)
  list(APPEND text_pages ${text})
endforeach()
add_custom_target(text_pages ALL DEPENDS ${text_pages})
install(FILES ${text_pages} DESTINATION doc)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION . RENAME LICENSE.txt)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(CPACK_SYSTEM_NAME win64)
else()
  set(CPACK_SYSTEM_NAME win32)
endif()
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR})
include(CPack)
