# Installation rules and the Debian package.
#
#   cmake --install <build> [--prefix /usr/local]    the programs, man pages and docs
#   cpack -G DEB  (in the build tree)               korva_<version>_<arch>.deb
#
# Man pages and the larger documents are compressed at build time (korva_install_file); without
# gzip they are installed uncompressed.

include(GNUInstallDirs)

install(TARGETS bulletin report logconv korva RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

set(KORVA_MAN_PAGES
  bulletin.1
  report.1
  logconv.1
  korva.1
  korva.cfg.5
  korva-master.5
  korva-download-list.5
)

find_program(KORVA_GZIP gzip)

# korva_install_file(<source> <name> <destination> <compress>): installs <source> as <name>, or,
# with <compress> and gzip at hand, as <name>.gz compressed at build time (gzip -9n: no name or
# time stamp inside, so two builds give the same bytes).
set(_korva_compressed)
function(korva_install_file source name destination compress)
  if(NOT compress OR NOT KORVA_GZIP)
    install(FILES ${source} DESTINATION ${destination} RENAME ${name})
    return()
  endif()
  set(_built ${CMAKE_BINARY_DIR}/compressed/${destination}/${name}.gz)
  get_filename_component(_dir ${_built} DIRECTORY)
  add_custom_command(
    OUTPUT ${_built}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_dir}
    COMMAND ${KORVA_GZIP} -9n -c ${source} > ${_built}
    DEPENDS ${source}
    COMMENT "Compressing ${name}"
    VERBATIM)
  install(FILES ${_built} DESTINATION ${destination})
  set(_korva_compressed ${_korva_compressed} ${_built} PARENT_SCOPE)
endfunction()

foreach(page IN LISTS KORVA_MAN_PAGES)
  string(REGEX MATCH "[0-9]$" _section "${page}")
  korva_install_file(${CMAKE_CURRENT_SOURCE_DIR}/docs/man/${page} ${page} ${CMAKE_INSTALL_MANDIR}/man${_section} ON)
endforeach()

# Documentation: as Debian packages it, a file over 4 KB is installed compressed; the copyright
# file never is.  The sizes are taken at configure time, and a change of these files configures
# again.  The changelog is a Debian changelog, always compressed (changelog.gz of a native
# package).
set(KORVA_DOCS
  ${CMAKE_CURRENT_SOURCE_DIR}/README.md
  ${CMAKE_CURRENT_SOURCE_DIR}/docs/recovery.md
  ${CMAKE_CURRENT_SOURCE_DIR}/docs/decisions.md
)
# The decisions, one file per area, in decisions/ beside their index.
file(GLOB KORVA_DECISIONS ${CMAKE_CURRENT_SOURCE_DIR}/docs/decisions/*.md)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${KORVA_DOCS} ${KORVA_DECISIONS})
foreach(doc IN LISTS KORVA_DOCS KORVA_DECISIONS)
  get_filename_component(_name ${doc} NAME)
  set(_dir ${CMAKE_INSTALL_DOCDIR})
  if(doc IN_LIST KORVA_DECISIONS)
    set(_dir ${CMAKE_INSTALL_DOCDIR}/decisions)
  endif()
  file(SIZE ${doc} _size)
  if(_size GREATER 4096)
    korva_install_file(${doc} ${_name} ${_dir} ON)
  else()
    korva_install_file(${doc} ${_name} ${_dir} OFF)
  endif()
endforeach()
korva_install_file(${CMAKE_CURRENT_SOURCE_DIR}/cmake/debian/changelog changelog ${CMAKE_INSTALL_DOCDIR} ON)
if(_korva_compressed)
  add_custom_target(korva_compressed_files ALL DEPENDS ${_korva_compressed})
endif()
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/cmake/debian/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The example board, uncompressed so that it can be copied and run as it is.
install(FILES
    ${CMAKE_CURRENT_SOURCE_DIR}/examples/bbs/callers.log
    ${CMAKE_CURRENT_SOURCE_DIR}/examples/bbs/dlmast.mas
    ${CMAKE_CURRENT_SOURCE_DIR}/examples/bbs/files.dir
    ${CMAKE_CURRENT_SOURCE_DIR}/examples/bbs/korva.cfg
  DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

# ---- Debian package ------------------------------------------------------------------------

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME korva)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "the korva maintainers")
set(CPACK_PACKAGE_CONTACT "korva maintainers <maintainers@korva.example>")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "korva maintainers <maintainers@korva.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "download statistics and bulletins for a BBS file area")
set(CPACK_PACKAGE_DESCRIPTION
"Three small text-mode programs that keep the download statistics of a
bulletin-board system's file area in one master file of fixed 22-byte
records:
 logconv turns the BBS's callers log into a download list;
 bulletin folds the download list into the master file and writes an
 ANSI-coloured bulletin of the most downloaded files, seeds the master
 file from the BBS's directory listing, or writes the bulletin only;
 report is the system operator's menu program: listings of files never
 downloaded, uploaded in a month or matching a name, on the screen or
 the printer, and pruning of a month's never-downloaded files.
bulletin runs unattended from a nightly job; before rewriting the master
file every program keeps a copy of it.")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# Depends is computed from the binaries by dpkg-shlibdeps (package dpkg-dev, which also needs the
# file utility); without them the C library is named by hand (the programs carry the C++
# run-time library within them).
find_program(KORVA_DPKG_SHLIBDEPS dpkg-shlibdeps)
find_program(KORVA_FILE_UTILITY file)
if(KORVA_DPKG_SHLIBDEPS AND KORVA_FILE_UTILITY)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6")
endif()

include(CPack)
