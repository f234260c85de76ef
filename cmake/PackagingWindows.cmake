# SPDX-License-Identifier: MIT
# The Windows package: a ZIP of the five programs at its top with a
# README.txt for the sysop, the lister's examples in examples\ and the
# manual pages rendered for Windows as text in doc\; every text file with
# CR LF line ends (tools/check_windows_zip.sh checks the ZIP):
#   cmake --build <build> --target sample_host   (runs the generator under Wine)
#   cpack -G ZIP  (in <build>)                    <name>-<version>-<system>.zip
find_program(GROFF groff REQUIRED)
set(text_pages)
foreach(page noval temax derarade kalendo statrun)
  set(source ${PROJECT_SOURCE_DIR}/man/${page}.1)
  set(text ${PROJECT_BINARY_DIR}/doc/${page}.txt)
  # Plain ASCII without overstriking, the Windows parts in place of the
  # Linux ones (register windows), each line ended with CR LF.
  add_custom_command(
    OUTPUT ${text}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/doc
    COMMAND sh -c "${GROFF} -man -rwindows=1 -Tascii -P-c -P-b -P-u -P-o \"$1\" | sed 's/$/\\r/' > \"$2\"" pages ${source} ${text}
    DEPENDS ${source}
    VERBATIM)
  list(APPEND text_pages ${text})
endforeach()
add_custom_target(text_pages ALL DEPENDS ${text_pages})
install(FILES ${text_pages} DESTINATION doc)

# The read-me and the licence, with CR LF: Notepad before Windows 10 shows
# a file of LF line ends as one line.
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(TELDA_WINDOWS_BITS 64)
else()
  set(TELDA_WINDOWS_BITS 32)
endif()
# The folder that the ZIP unpacks into, which the read-me names.
set(TELDA_WINDOWS_ZIP_TOP ${PROJECT_NAME}-${PROJECT_VERSION}-win${TELDA_WINDOWS_BITS})
configure_file(${PROJECT_SOURCE_DIR}/cmake/WindowsReadme.txt ${PROJECT_BINARY_DIR}/README.txt @ONLY NEWLINE_STYLE CRLF)
configure_file(${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_BINARY_DIR}/LICENSE.txt @ONLY NEWLINE_STYLE CRLF)
install(FILES ${PROJECT_BINARY_DIR}/README.txt ${PROJECT_BINARY_DIR}/LICENSE.txt DESTINATION .)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(CPACK_SYSTEM_NAME win64)
else()
  set(CPACK_SYSTEM_NAME win32)
endif()
set(CPACK_PACKAGE_FILE_NAME ${TELDA_WINDOWS_ZIP_TOP})
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR})
include(CPack)
