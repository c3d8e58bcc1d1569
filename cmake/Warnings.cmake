# Compiler warnings for every target of the project; errors unless SETUP16_WERROR is off.
add_compile_options(-Wall -Wextra -Wpedantic -Wshadow -Wcast-qual -Wimplicit-fallthrough -Wmissing-declarations
                    -Wconversion -Wsign-conversion $<$<COMPILE_LANGUAGE:CXX>:-Wnon-virtual-dtor>)
if(SETUP16_WERROR)
  add_compile_options(-Werror)
endif()
