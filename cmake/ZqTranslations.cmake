# zq_add_translations(<target> OUTPUT_DIR <dir> TS_FILES <file.ts>...)
# Compiles each .ts file with lrelease into <dir>/<name>.qm; <target> builds them.
function(zq_add_translations target)
  cmake_parse_arguments(ZTR "" "OUTPUT_DIR" "TS_FILES" ${ARGN})
  find_program(LRELEASE_EXECUTABLE lrelease PATHS /usr/lib/qt5/bin REQUIRED)
  set(qm_files)
  foreach(ts ${ZTR_TS_FILES})
    get_filename_component(name ${ts} NAME_WE)
    set(qm ${ZTR_OUTPUT_DIR}/${name}.qm)
    add_custom_command(OUTPUT ${qm}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${ZTR_OUTPUT_DIR}
      COMMAND ${LRELEASE_EXECUTABLE} -silent ${ts} -qm ${qm}
      DEPENDS ${ts} VERBATIM)
    list(APPEND qm_files ${qm})
  endforeach()
  add_custom_target(${target} DEPENDS ${qm_files})
endfunction()

# zq_use_test_translations(<test target>)
# The test translations of tests/data/translations (application_de, _en, _xx,
# qt_de), compiled once for every test that uses them; the test finds them in
# the folder TRANSLATIONS_DIR.
function(zq_use_test_translations test)
  set(dir ${CMAKE_BINARY_DIR}/tests/translations)
  if(NOT TARGET test_translations)
    file(GLOB ts_files CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/data/translations/*.ts)
    zq_add_translations(test_translations OUTPUT_DIR ${dir} TS_FILES ${ts_files})
  endif()
  add_dependencies(${test} test_translations)
  target_compile_definitions(${test} PRIVATE TRANSLATIONS_DIR="${dir}")
endfunction()
