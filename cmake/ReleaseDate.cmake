# The release date of this version, SETUP16_RELEASE_DATE (YYYY-MM-DD): the one CHANGELOG.md
# gives it, for the manual page and the Debian package's changelog.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/CHANGELOG.md)
file(STRINGS ${PROJECT_SOURCE_DIR}/CHANGELOG.md release_line REGEX "^## \\[${PROJECT_VERSION}\\] - ")
string(REGEX REPLACE ".* - " "" SETUP16_RELEASE_DATE "${release_line}")
if(NOT SETUP16_RELEASE_DATE MATCHES "^[0-9]+-[0-9]+-[0-9]+$")
  message(WARNING "setup16: CHANGELOG.md has no entry '## [${PROJECT_VERSION}] - DATE' for this version")
  set(SETUP16_RELEASE_DATE 1970-01-01)
endif()
