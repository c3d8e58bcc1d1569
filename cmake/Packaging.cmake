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

# The Debian packages, one per install component, as Debian splits a library and its users:
# libsetup16-N (runtime: the shared library), libsetup16-dev (dev: headers, the static library,
# the link name, setup16.pc, the CMake package), setup16 (tools: arcv, SETUP, the documents) and
# python3-setup16 (python: the module, when it is built). Dependencies are computed from the
# binaries (dpkg-shlibdeps), the library's shlibs file is generated, everything is stripped.
# DebianExtras.cmake (configured from cmake/DebianExtras.cmake.in into the build folder) adds
# what Debian asks of every package on top of its install tree: the copyright file, a changelog,
# and the manual page compressed. Included last, when every component is known.
set(SETUP16_PACKAGE_MAINTAINER "the setup16 authors <maintainers@users.noreply.example>"
    CACHE STRING "The Maintainer field of the Debian package")
set(CPACK_PACKAGE_NAME setup16)
set(CPACK_PACKAGE_VENDOR "the setup16 authors")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# Each package's first description line is its synopsis (a summary set for all would be put in
# front of each).
set(SETUP16_TOOLS_SUMMARY "setup bootstrap for 16-bit Windows packages, and the arcv archive tool")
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
set(CPACK_DEB_COMPONENT_INSTALL ON)
get_cmake_property(CPACK_COMPONENTS_ALL COMPONENTS)
list(REMOVE_ITEM CPACK_COMPONENTS_ALL Unspecified)
set(SETUP16_RUNTIME_PACKAGE libsetup16-${SETUP16_SOVERSION})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${SETUP16_RUNTIME_PACKAGE})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
# ldconfig runs by trigger, as Debian asks, rather than from scripts of the package's own.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/cmake/debian/triggers)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION "reader and writer of ARCV setup archives (shared library)
libsetup16 reads, tests, extracts and writes ARCV archives and the setup
packages that carry them, from C or any language that binds C.
.
This package holds the shared library.")
set(CPACK_DEBIAN_DEV_PACKAGE_NAME libsetup16-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "${SETUP16_RUNTIME_PACKAGE} (= ${PROJECT_VERSION})")
set(CPACK_COMPONENT_DEV_DESCRIPTION "reader and writer of ARCV setup archives (development files)
libsetup16 reads, tests, extracts and writes ARCV archives and the setup
packages that carry them, from C or any language that binds C.
.
This package holds the header, the static library, the pkg-config file and
the CMake package.")
set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME setup16)
# arcv mount loads libfuse3 when it runs, and unmounts with fusermount3: recommended, not needed.
set(CPACK_DEBIAN_TOOLS_PACKAGE_RECOMMENDS "libfuse3-3, fuse3")
set(CPACK_COMPONENT_TOOLS_DESCRIPTION "${SETUP16_TOOLS_SUMMARY}\n${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-setup16)
set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
# The extension module is built for one Python minor version.
if(SETUP16_PYTHON_EXECUTABLE)
  execute_process(COMMAND ${SETUP16_PYTHON_EXECUTABLE} -c
                          "import sys; v = sys.version_info; print(f'{v[0]}.{v[1]};{v[0]}.{v[1] + 1}')"
                  OUTPUT_VARIABLE python_range OUTPUT_STRIP_TRAILING_WHITESPACE)
  list(GET python_range 0 python_this)
  list(GET python_range 1 python_next)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS "python3 (>= ${python_this}~), python3 (<< ${python_next})")
endif()
set(CPACK_COMPONENT_PYTHON_DESCRIPTION "reader and writer of ARCV setup archives (Python 3 module)
The setup16 module reads, tests, extracts and writes ARCV archives and the
setup packages that carry them.")
# SETUP16_RELEASE_DATE: cmake/ReleaseDate.cmake.
configure_file(cmake/DebianExtras.cmake.in ${PROJECT_BINARY_DIR}/DebianExtras.cmake @ONLY)
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_BINARY_DIR}/DebianExtras.cmake)
include(CPack)
