include(ZqResourceData)

# zq_add_test(<Name> SUBSYSTEM <label> SOURCES <files...> LIBS <targets...> [GUI] [SCREENSHOT] [SERIAL] [REQUIRES <program>])
# Builds one QtTest executable and registers it with CTest as <label>-<Name>.
# Tests run on the offscreen platform. SCREENSHOT runs the test under Xvfb
# (xvfb-run, xcb platform, one such test at a time) with ZQ_SCREENSHOT_DIR
# naming the build's artefact folder for the images it keeps; it also
# carries the label "screenshot".
set(ZQ_SCREENSHOT_DIR ${CMAKE_BINARY_DIR}/screenshots)
function(zq_add_test name)
  cmake_parse_arguments(ZT "GUI;SCREENSHOT;SERIAL" "SUBSYSTEM;REQUIRES;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(ZT_REQUIRES)
    find_program(ZT_PROGRAM_${name} ${ZT_REQUIRES})
    if(NOT ZT_PROGRAM_${name})
      message(STATUS "Test ${ZT_SUBSYSTEM}-${name} skipped: ${ZT_REQUIRES} not found")
      return()
    endif()
  endif()
  if(NOT ZT_SOURCES)
    set(ZT_SOURCES ${name}.cpp)
  endif()
  add_executable(${name} ${ZT_SOURCES})
  zq_resource_data(${name})
  target_link_libraries(${name} PRIVATE kl_testsupport ${ZT_LIBS} Qt5::Test)
  if(ZT_SCREENSHOT)
    find_program(ZQ_XVFB_RUN xvfb-run REQUIRED)
    add_test(NAME ${ZT_SUBSYSTEM}-${name}
      COMMAND ${ZQ_XVFB_RUN} -a -s "-screen 0 1280x1024x24" $<TARGET_FILE:${name}>)
    set(env "QT_QPA_PLATFORM=xcb" "ZQ_SCREENSHOT_DIR=${ZQ_SCREENSHOT_DIR}")
    set_tests_properties(${ZT_SUBSYSTEM}-${name} PROPERTIES LABELS "${ZT_SUBSYSTEM};screenshot"
                         ENVIRONMENT "${env}" RESOURCE_LOCK xvfb)
    # libxkbcommon-x11 (loaded by the xcb platform) hands strndup buffers
    # without a terminating zero, which strict string checks take for an
    # overflow; the option stays on for everything else.
    set_property(TEST ${ZT_SUBSYSTEM}-${name} PROPERTY ENVIRONMENT_MODIFICATION
                 "ASAN_OPTIONS=string_append::strict_string_checks=0")
  else()
    add_test(NAME ${ZT_SUBSYSTEM}-${name} COMMAND ${name})
    set(env "QT_QPA_PLATFORM=offscreen")
    set_tests_properties(${ZT_SUBSYSTEM}-${name} PROPERTIES LABELS ${ZT_SUBSYSTEM} ENVIRONMENT "${env}")
  endif()
  if(ZT_TIMEOUT)
    set_tests_properties(${ZT_SUBSYSTEM}-${name} PROPERTIES TIMEOUT ${ZT_TIMEOUT})
  else()
    set_tests_properties(${ZT_SUBSYSTEM}-${name} PROPERTIES TIMEOUT 300)
  endif()
  if(ZT_SERIAL)
    set_tests_properties(${ZT_SUBSYSTEM}-${name} PROPERTIES RUN_SERIAL TRUE)
  endif()
endfunction()
