# cmake/WindowsStub.cmake: the Windows stub of the host build. Beside the host's own SETUP,
# `arcv pack` can copy SETUP.EXE, the 32-bit Windows program, so that a package for Windows users
# is made from this machine alone. It is cross-built from this source tree by mingw-w64 (a build
# of its own with the project's toolchain file, without tests) where the i686 `-posix` compiler is
# found, or taken from SETUP16_WINDOWS_STUB_FILE (a SETUP.EXE built elsewhere). It lies in the
# stub folder as SETUP.EXE and is installed beside SETUP in the `tools` component.
# Sets SETUP16_BUILD_WINDOWS_STUB (its path in the build tree, empty when there is none) and the
# target setup16_windows_stub.

set(SETUP16_WINDOWS_STUB_FILE "" CACHE FILEPATH
    "A SETUP.EXE built elsewhere to install beside the host stub (instead of cross-building one)")
# A packager's build (the Debian package carries SETUP.EXE) makes the missing compiler an error.
option(SETUP16_REQUIRE_WINDOWS_STUB "Fail to configure when SETUP.EXE cannot be built or found" OFF)
option(SETUP16_CROSS_BUILD_WINDOWS_STUB "Cross-build SETUP.EXE with mingw-w64 where it is found" ${SETUP16_INSTALL_TOOLS})

cmake_path(GET SETUP16_BUILD_STUB PARENT_PATH stub_folder)
set(SETUP16_BUILD_WINDOWS_STUB ${stub_folder}/SETUP.EXE)
set(windows_build ${PROJECT_BINARY_DIR}/windows-stub)

if(SETUP16_WINDOWS_STUB_FILE)
  if(NOT EXISTS ${SETUP16_WINDOWS_STUB_FILE})
    message(FATAL_ERROR "setup16: SETUP16_WINDOWS_STUB_FILE names no file: ${SETUP16_WINDOWS_STUB_FILE}")
  endif()
  add_custom_command(OUTPUT ${SETUP16_BUILD_WINDOWS_STUB}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${stub_folder}
    COMMAND ${CMAKE_COMMAND} -E copy ${SETUP16_WINDOWS_STUB_FILE} ${SETUP16_BUILD_WINDOWS_STUB}
    DEPENDS ${SETUP16_WINDOWS_STUB_FILE}
    COMMENT "The Windows stub of arcv pack: ${SETUP16_WINDOWS_STUB_FILE}"
    VERBATIM)
  add_custom_target(setup16_windows_stub ALL DEPENDS ${SETUP16_BUILD_WINDOWS_STUB})
  message(STATUS "setup16: the Windows stub SETUP.EXE is ${SETUP16_WINDOWS_STUB_FILE}")
else()
  set(mingw_compiler "")
  if(SETUP16_CROSS_BUILD_WINDOWS_STUB)
    find_program(SETUP16_MINGW_CXX NAMES i686-w64-mingw32-g++-posix)
    find_program(SETUP16_MINGW_WINDRES NAMES i686-w64-mingw32-windres)
    if(SETUP16_MINGW_CXX AND SETUP16_MINGW_WINDRES)
      set(mingw_compiler ${SETUP16_MINGW_CXX})
    endif()
  endif()
  if(NOT mingw_compiler AND SETUP16_REQUIRE_WINDOWS_STUB)
    message(FATAL_ERROR "setup16: SETUP.EXE is required (SETUP16_REQUIRE_WINDOWS_STUB) but cannot be built: install "
                        "g++-mingw-w64-i686 (and leave SETUP16_CROSS_BUILD_WINDOWS_STUB on), or set "
                        "SETUP16_WINDOWS_STUB_FILE")
  endif()
  if(NOT mingw_compiler)
    if(SETUP16_CROSS_BUILD_WINDOWS_STUB)
      set(why "i686 mingw-w64 (-posix) not found")
    else()
      set(why "SETUP16_CROSS_BUILD_WINDOWS_STUB is off")
    endif()
    message(STATUS "setup16: ${why}, only the host stub SETUP is built "
                   "(for SETUP.EXE install g++-mingw-w64-i686, or set SETUP16_WINDOWS_STUB_FILE)")
    set(SETUP16_BUILD_WINDOWS_STUB "")
    return()
  endif()
  include(ExternalProject)
  # The sub-build is run on every build (a build with nothing to do takes a fraction of a second),
  # so that a change of any source reaches SETUP.EXE. SOURCE_DATE_EPOCH, when set, passes through
  # the environment.
  ExternalProject_Add(setup16_windows_build
    SOURCE_DIR ${PROJECT_SOURCE_DIR}
    BINARY_DIR ${windows_build}
    PREFIX ${windows_build}/external
    CMAKE_GENERATOR ${CMAKE_GENERATOR}
    CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/mingw-w64-i686.cmake
               -DCMAKE_BUILD_TYPE=Release -DSETUP16_BUILD_TESTS=OFF -DSETUP16_WERROR=${SETUP16_WERROR}
    BUILD_COMMAND ${CMAKE_COMMAND} --build ${windows_build} --target SETUP setup16_demo_installer
    BUILD_ALWAYS ON
    INSTALL_COMMAND ""
    BUILD_BYPRODUCTS ${windows_build}/bin/SETUP.EXE ${windows_build}/demo/SETUPMN.EXE
    USES_TERMINAL_BUILD ON)
  add_custom_command(OUTPUT ${SETUP16_BUILD_WINDOWS_STUB}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${stub_folder}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${windows_build}/bin/SETUP.EXE ${SETUP16_BUILD_WINDOWS_STUB}
    DEPENDS ${windows_build}/bin/SETUP.EXE setup16_windows_build
    COMMENT "The Windows stub of arcv pack: ${SETUP16_BUILD_WINDOWS_STUB}"
    VERBATIM)
  add_custom_target(setup16_windows_stub ALL DEPENDS ${SETUP16_BUILD_WINDOWS_STUB})
  # The Windows demo's installer, for the tests that run a Windows package under Wine.
  set(SETUP16_BUILD_WINDOWS_DEMO_INSTALLER ${windows_build}/demo/SETUPMN.EXE)
  message(STATUS "setup16: SETUP.EXE is cross-built with ${mingw_compiler}")
endif()

# Installed without execute bits: it is no program of this host (arcv copies it, Wine runs it).
install(FILES ${SETUP16_BUILD_WINDOWS_STUB} DESTINATION ${SETUP16_STUB_INSTALL_DIR} ${SETUP16_TOOLS_INSTALL})
