# Installing and packaging. `cmake --install` puts the four executables in bin/
# and the manual page grenlix(1) in share/man/man1/; `make package` (CPack)
# builds a Debian package that installs the same files under /usr.
include(GNUInstallDirs)

set(GRENLIX_VERSION 1.10)

install(TARGETS grenlix grenlix-dos grenlix-os2 grenlix-win32 RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The manual page, compressed as Debian keeps them, and one page for each
# target's name that sources it.
set(GRENLIX_MAN_DIR ${CMAKE_BINARY_DIR}/man)
file(MAKE_DIRECTORY ${GRENLIX_MAN_DIR})
set(GRENLIX_MAN_PAGES ${GRENLIX_MAN_DIR}/grenlix.1.gz)
set(GRENLIX_MAN_COMMANDS COMMAND gzip -9n -c ${CMAKE_SOURCE_DIR}/docs/grenlix.1 > ${GRENLIX_MAN_DIR}/grenlix.1.gz)
foreach(target dos os2 win32)
  file(WRITE ${GRENLIX_MAN_DIR}/grenlix-${target}.1 ".so man1/grenlix.1\n")
  list(APPEND GRENLIX_MAN_PAGES ${GRENLIX_MAN_DIR}/grenlix-${target}.1.gz)
  list(APPEND GRENLIX_MAN_COMMANDS
    COMMAND gzip -9n -c grenlix-${target}.1 > grenlix-${target}.1.gz)
endforeach()
add_custom_command(OUTPUT ${GRENLIX_MAN_PAGES}
  ${GRENLIX_MAN_COMMANDS}
  WORKING_DIRECTORY ${GRENLIX_MAN_DIR}
  DEPENDS ${CMAKE_SOURCE_DIR}/docs/grenlix.1
  COMMENT "Compressing the manual page")
add_custom_target(grenlix_man_pages ALL DEPENDS ${GRENLIX_MAN_PAGES})
install(FILES ${GRENLIX_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME grenlix)
set(CPACK_PACKAGE_VERSION ${GRENLIX_VERSION})
set(CPACK_PACKAGE_VENDOR "the GRENLIX developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "list the zones, regions and hosts of a FidoNet nodelist")
set(CPACK_PACKAGE_DESCRIPTION
  "GRENLIX reads a FidoNet distribution nodelist and writes an information file:
one line for every zone, region and host, with its number, name and location.
It comes built for three targets (DOS, OS/2 and the Windows console), installed
as grenlix-dos, grenlix-os2 and grenlix-win32; grenlix is the Windows console
target.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES TRUE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "GRENLIX developers <grenlix@example.org>")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
find_program(GRENLIX_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(GRENLIX_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1")
endif()
include(CPack)

# The package installed into a scratch root and its grenlix run on the sample.
add_test(NAME package
  COMMAND ${CMAKE_SOURCE_DIR}/tests/package/package_test.sh
          ${CMAKE_CPACK_COMMAND} ${CMAKE_BINARY_DIR} ${CMAKE_SOURCE_DIR}/samples/sample.nodelist)
