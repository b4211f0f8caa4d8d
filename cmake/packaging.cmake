# Installing and packaging. `cmake --install` puts the four executables in bin/,
# the manual page grenlix(1) with a link for each target's name in
# share/man/man1/, the bash completion in share/bash-completion/completions/
# and the copyright, changelog and README in share/doc/grenlix/; `make package`
# (CPack) builds a Debian package that installs the same files under /usr, and
# lintian's overrides for it.
include(GNUInstallDirs)

set(GRENLIX_VERSION 1.10)

# Directories come out as Debian wants them whatever the umask of the build.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(GRENLIX_INSTALLED_PROGRAMS grenlix grenlix-dos grenlix-os2 grenlix-win32)
install(TARGETS ${GRENLIX_INSTALLED_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Files compressed as Debian keeps them: gzip -9n gives the same bytes from
# every build.
set(GRENLIX_PACKAGING_DIR ${CMAKE_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${GRENLIX_PACKAGING_DIR}/man ${GRENLIX_PACKAGING_DIR}/doc ${GRENLIX_PACKAGING_DIR}/completions)
function(grenlix_compress source output)
  add_custom_command(OUTPUT ${GRENLIX_PACKAGING_DIR}/${output}
    COMMAND gzip -9n -c ${CMAKE_SOURCE_DIR}/${source} > ${GRENLIX_PACKAGING_DIR}/${output}
    DEPENDS ${CMAKE_SOURCE_DIR}/${source}
    COMMENT "Compressing ${source}")
endfunction()
grenlix_compress(docs/grenlix.1 man/grenlix.1.gz)
grenlix_compress(packaging/changelog doc/changelog.gz)
add_custom_target(grenlix_compressed_files ALL
  DEPENDS ${GRENLIX_PACKAGING_DIR}/man/grenlix.1.gz ${GRENLIX_PACKAGING_DIR}/doc/changelog.gz)

# What cmake --install and the package take from the build, and nothing
# more: make install and make package build this, not the tests.
add_custom_target(installed_files)
add_dependencies(installed_files ${GRENLIX_INSTALLED_PROGRAMS} grenlix_compressed_files)

# The one manual page and the one completion under each target's name too
# (bash-completion loads a command's completion from the file of its name).
set(GRENLIX_MAN_LINKS)
set(GRENLIX_COMPLETION_LINKS)
foreach(target dos os2 win32)
  file(CREATE_LINK grenlix.1.gz ${GRENLIX_PACKAGING_DIR}/man/grenlix-${target}.1.gz SYMBOLIC)
  file(CREATE_LINK grenlix ${GRENLIX_PACKAGING_DIR}/completions/grenlix-${target} SYMBOLIC)
  list(APPEND GRENLIX_MAN_LINKS ${GRENLIX_PACKAGING_DIR}/man/grenlix-${target}.1.gz)
  list(APPEND GRENLIX_COMPLETION_LINKS ${GRENLIX_PACKAGING_DIR}/completions/grenlix-${target})
endforeach()
configure_file(${CMAKE_SOURCE_DIR}/packaging/grenlix.bash-completion
  ${GRENLIX_PACKAGING_DIR}/completions/grenlix COPYONLY)

install(FILES ${GRENLIX_PACKAGING_DIR}/man/grenlix.1.gz ${GRENLIX_MAN_LINKS}
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${GRENLIX_PACKAGING_DIR}/completions/grenlix ${GRENLIX_COMPLETION_LINKS}
  DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
# A native package's changelog is changelog.gz: the upstream one and the
# Debian one are the same.
install(FILES ${CMAKE_SOURCE_DIR}/packaging/copyright ${GRENLIX_PACKAGING_DIR}/doc/changelog.gz
              ${CMAKE_SOURCE_DIR}/README.md
  DESTINATION ${CMAKE_INSTALL_DOCDIR})
# Only the package carries lintian's overrides: CPack installs this component
# after the default one (CPACK_INSTALL_CMAKE_PROJECTS below).
install(FILES ${CMAKE_SOURCE_DIR}/packaging/grenlix.lintian-overrides
  DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME grenlix
  COMPONENT debian EXCLUDE_FROM_ALL)

set(CPACK_GENERATOR DEB)
set(CPACK_INSTALL_CMAKE_PROJECTS
  ${CMAKE_BINARY_DIR} ${PROJECT_NAME} ALL /
  ${CMAKE_BINARY_DIR} ${PROJECT_NAME} debian /)
set(CPACK_PACKAGE_NAME grenlix)
set(CPACK_PACKAGE_VERSION ${GRENLIX_VERSION})
set(CPACK_PACKAGE_VENDOR "the GRENLIX developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "list the zones, regions and hosts of a FidoNet nodelist")
set(CPACK_PACKAGE_DESCRIPTION
  "GRENLIX reads a FidoNet distribution nodelist and writes an information
file: one line for every zone, region and host of the network, in nodelist
order, each with its number, its name and its location. It can also list the
zones alone, or the zones and regions, and it refuses a point list.

grenlix is the command for this system: it reads the list straight from
the weekly archive (ZIP, ARC, ARJ, gzip, LZH, RAR, 7z and others), applies
the weekly NODEDIFF, finds the newest list in a folder by its date, checks
the list's CRC, and takes GNU-style options as well as the DOS switches.
Every outcome has an exit status of its own, so that a weekly job can run
it and act on the result. The nodelist is never changed, and an
information file is replaced whole or not at all: a run that fails
part-way keeps the old file, and writes nothing to standard output.

grenlix-dos, grenlix-os2 and grenlix-win32 are the same program as built for
DOS, OS/2 and the Windows console, each reading its command line and the
nodelist and answering exactly as it does on that system.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES TRUE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "GRENLIX developers <grenlix@example.org>")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Depends comes from the libraries the executables link (dpkg-shlibdeps, from
# dpkg-dev, which tools/install-deps installs).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libarchive is loaded on demand, so dpkg-shlibdeps does not see it: its
# package is named here, as this system calls it.
set(GRENLIX_ARCHIVE_PACKAGE libarchive13)
find_library(GRENLIX_ARCHIVE_SO NAMES libarchive.so.13)
if(GRENLIX_ARCHIVE_SO)
  get_filename_component(GRENLIX_ARCHIVE_REAL "${GRENLIX_ARCHIVE_SO}" REALPATH)
  execute_process(COMMAND dpkg-query -S "${GRENLIX_ARCHIVE_REAL}" OUTPUT_VARIABLE GRENLIX_ARCHIVE_OWNER
                  ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(GRENLIX_ARCHIVE_OWNER MATCHES "^([^:,]+)")
    set(GRENLIX_ARCHIVE_PACKAGE "${CMAKE_MATCH_1}")
  endif()
endif()
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${GRENLIX_ARCHIVE_PACKAGE}")
# grenlix reads ARC and ARJ archives through these when one is installed.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "nomarch | arc, unar | arj")
include(CPack)

# The package unpacked into a scratch root, checked by lintian, and its
# executables run on the sample.
add_test(NAME package
  COMMAND ${CMAKE_SOURCE_DIR}/tests/package/package_test.sh
          ${CMAKE_CPACK_COMMAND} ${CMAKE_BINARY_DIR} ${CMAKE_SOURCE_DIR}/samples/sample.nodelist
          $<IF:$<BOOL:${GRENLIX_SANITIZE}>,sanitized,hardened>)
