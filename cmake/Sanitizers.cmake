# AddressSanitizer and UndefinedBehaviorSanitizer for the whole build, any finding fatal.
if(SETUP16_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# ThreadSanitizer for the whole build (the threaded paths of arcv and the library), any report
# fatal through TSAN_OPTIONS=halt_on_error=1 in the tsan test preset.
if(SETUP16_TSAN)
  if(SETUP16_SANITIZE)
    message(FATAL_ERROR "SETUP16_TSAN and SETUP16_SANITIZE cannot be combined")
  endif()
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()
