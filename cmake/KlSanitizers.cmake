# KL_SANITIZERS: a comma-separated list for -fsanitize= ("address,undefined",
# "thread"); empty builds without sanitizers. Every finding stops the program
# (no recovery), so a test that trips one fails.
set(KL_SANITIZERS "" CACHE STRING "Sanitizers to build with, e.g. address,undefined or thread; empty for none")

if(KL_SANITIZERS)
  if(KL_SANITIZERS MATCHES "thread" AND KL_SANITIZERS MATCHES "address")
    message(FATAL_ERROR "KL_SANITIZERS: thread cannot be combined with address")
  endif()
  add_compile_options(-fsanitize=${KL_SANITIZERS} -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${KL_SANITIZERS})
  message(STATUS "Sanitizers: ${KL_SANITIZERS}")
endif()
