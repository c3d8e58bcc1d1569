# What is installed besides the programs, the manual page and the completions (arcv/): the
# documents; and the Debian package that `cpack -G DEB` makes of the same install tree.

# The host contract for users of SETUP is the README's section on SETUP on the host, installed
# also as a document of its own so that it reads without the rest.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/README.md)
file(READ ${PROJECT_SOURCE_DIR}/README.md readme)
string(FIND "${readme}" "\n## SETUP on the host" host_start)
if(host_start LESS 0)
  message(FATAL_ERROR "README.md has no section '## SETUP on the host' to install as the host contract")
endif()
math(EXPR host_start "${host_start} + 2")
string(SUBSTRING "${readme}" ${host_start} -1 host_text)
string(FIND "${host_text}" "\n## " host_end)
string(SUBSTRING "${host_text}" 0 ${host_end} host_text)
string(REGEX REPLACE "^## " "# setup16: " host_text "${host_text}")
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/doc/SETUP-ON-THE-HOST.md CONTENT "${host_text}\n" @ONLY)
install(FILES README.md LICENSE CHANGELOG.md ${PROJECT_BINARY_DIR}/doc/SETUP-ON-THE-HOST.md
        DESTINATION ${CMAKE_INSTALL_DOCDIR} ${SETUP16_TOOLS_INSTALL})

# The Debian package: setup16_<version>_<arch>.deb, its dependencies computed from the
# binaries (dpkg-shlibdeps), everything stripped. DebianExtras.cmake (configured from
# cmake/DebianExtras.cmake.in into the build folder) adds what Debian asks of every package on
# top of the install tree: the copyright file, a changelog, and the manual page compressed.
set(SETUP16_PACKAGE_MAINTAINER "the setup16 authors <maintainers@users.noreply.example>"
    CACHE STRING "The Maintainer field of the Debian package")
set(CPACK_PACKAGE_NAME setup16)
set(CPACK_PACKAGE_VENDOR "the setup16 authors")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "setup bootstrap for 16-bit Windows packages, and the arcv archive tool")
set(CPACK_PACKAGE_DESCRIPTION [=[arcv lists, tests, extracts and creates ARCV archives and packs runnable
setup packages. Its stub, SETUP, the bootstrap of a 16-bit Windows setup
package, runs on this host on an emulated machine of its own and hands the
installer to a runner (an emulator, say).]=])
set(CPACK_PACKAGE_CONTACT ${SETUP16_PACKAGE_MAINTAINER})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${SETUP16_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_GENERATOR DEB)
# SETUP16_RELEASE_DATE: cmake/ReleaseDate.cmake.
configure_file(cmake/DebianExtras.cmake.in ${PROJECT_BINARY_DIR}/DebianExtras.cmake @ONLY)
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_BINARY_DIR}/DebianExtras.cmake)
include(CPack)
