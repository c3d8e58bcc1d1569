# cmake/WindowsRelease.cmake: the Windows release, setup16-VERSION-win32.zip (`cpack -G ZIP` in the
# win32 build): bin/arcv.exe and bin/SETUP.EXE, as installed, with the README, the licence, the
# change log and the manual as plain text (MANUAL.TXT, written by arcv-manual, which runs under
# Wine; a build without Wine says so and leaves the manual out).
find_program(SETUP16_WINE wine)
if(SETUP16_WINE AND CMAKE_CROSSCOMPILING_EMULATOR)
  set(manual_text ${PROJECT_BINARY_DIR}/MANUAL.TXT)
  add_custom_command(OUTPUT ${manual_text}
    COMMAND arcv-manual text ${manual_text}
    DEPENDS arcv-manual
    COMMENT "The manual of arcv as plain text"
    VERBATIM)
  add_custom_target(manual_text ALL DEPENDS ${manual_text})
  install(FILES ${manual_text} DESTINATION . ${SETUP16_TOOLS_INSTALL})
else()
  message(STATUS "setup16: Wine was not found, the Windows release holds no MANUAL.TXT")
endif()
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/CHANGELOG.md
        DESTINATION . ${SETUP16_TOOLS_INSTALL})

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME setup16)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME setup16-${PROJECT_VERSION}-win32)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
