# Where arcv and its stub live. The build tree mirrors the installed tree: arcv in bin/, the
# stub that `arcv pack` copies (SETUP without debug information or symbols) in
# libexec/setup16/. arcv finds the stub by the path from its own folder to it, so a build
# tree, an install and a copy of the whole install elsewhere all find theirs.
set(SETUP16_STUB_INSTALL_DIR ${CMAKE_INSTALL_LIBEXECDIR}/setup16)
file(RELATIVE_PATH SETUP16_STUB_FROM_ARCV ${CMAKE_INSTALL_FULL_BINDIR}
     ${CMAKE_INSTALL_FULL_LIBEXECDIR}/setup16/SETUP)
set(SETUP16_BUILD_BINDIR ${PROJECT_BINARY_DIR}/bin)
cmake_path(ABSOLUTE_PATH SETUP16_STUB_FROM_ARCV BASE_DIRECTORY ${SETUP16_BUILD_BINDIR} NORMALIZE
           OUTPUT_VARIABLE SETUP16_BUILD_STUB)
