# What `cmake --install` puts where, and the Debian package made of it (`cmake --build build
# --target package`, or cpack in the build folder). Every destination is relative, so the same
# rules serve an install under /usr/local and the package's files under /usr.

include(GNUInstallDirs)

install(TARGETS askwell1 askmaker RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The manual pages carry the project's version on their title line; they are installed
# gzip'd, as Debian keeps them. gzip -n leaves the time and name out, so a page built again
# is the same file.
file(GLOB manpages CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/man/*.1)
set(manpages_gz)
foreach(page ${manpages})
  get_filename_component(name ${page} NAME)
  set(made ${CMAKE_BINARY_DIR}/man/${name})
  configure_file(${page} ${made} @ONLY)
  add_custom_command(OUTPUT ${made}.gz
    COMMAND gzip -9nkf ${made}
    DEPENDS ${made}
    COMMENT "Compressing the manual page ${name}")
  list(APPEND manpages_gz ${made}.gz)
endforeach()
if(manpages_gz)
  add_custom_target(manpages ALL DEPENDS ${manpages_gz})
  install(FILES ${manpages_gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

# The demo, the tour, their drop file and display files, and the hosting files, as examples
# for the sysop; the demo's files keep their bytes.
install(FILES
  ${CMAKE_SOURCE_DIR}/examples/DORINFO1.DEF
  ${CMAKE_SOURCE_DIR}/examples/QUESTDEM.Q-A
  ${CMAKE_SOURCE_DIR}/examples/QUESTTRY.Q-A
  ${CMAKE_SOURCE_DIR}/examples/WELCOME.ANS
  ${CMAKE_SOURCE_DIR}/examples/WELCOME.ASC
  DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/examples/hosting
  DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples
  USE_SOURCE_PERMISSIONS)
install(FILES ${CMAKE_SOURCE_DIR}/cmake/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME askwell)
set(CPACK_PACKAGE_VENDOR "the Askwell developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "questionnaire door for bulletin board systems, and its script maker")
set(CPACK_PACKAGE_DESCRIPTION
    "askwell1 is started by a BBS for one caller: it reads the caller from a drop
file, runs a questionnaire script and appends the confirmed answers to the
answer file. askmaker writes, edits and checks the scripts, and exports and
counts the answers.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "the Askwell developers")
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The dependencies are what dpkg-shlibdeps (dpkg-dev) finds the binaries need.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
