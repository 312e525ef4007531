include(ZqResourceData)

# kl_compile_as_test_code(<target>): the test programs' own code (tests, their
# shared fixtures, the test support library and the tests' precompiled header)
# compiles at -O1 with line tables only (-g1) in the optimised build. Code
# generation and debug info are two thirds of a test file's compile time, and
# a test program's own code needs neither full optimisation nor full debug
# info: the libraries under test keep the build's flags. In the Debug
# configuration (the sanitizer build compiles the libraries at -O1) the test
# code compiles at -O0: instrumented code costs twice as long to compile
# optimised, and the test code is still instrumented.
function(kl_compile_as_test_code target)
  target_compile_options(${target} PRIVATE "$<$<CONFIG:RelWithDebInfo>:-O1;-g1>" "$<$<CONFIG:Debug>:-O0>")
endfunction()

# kl_add_test_pch(<name> LIBS <libraries...> HEADERS <headers...>): an object
# library that compiles nothing but the precompiled <headers>, with the
# definitions and flags of a test program linking <libraries> (a precompiled
# header is reused only by files compiled like it).
function(kl_add_test_pch name)
  cmake_parse_arguments(PCH "" "" "LIBS;HEADERS" ${ARGN})
  set(source ${CMAKE_CURRENT_BINARY_DIR}/${name}.cpp)
  if(NOT EXISTS ${source})
    file(WRITE ${source} "// Compiles a precompiled header of the tests.\n")
  endif()
  add_library(${name} OBJECT ${source})
  target_link_libraries(${name} PRIVATE ${PCH_LIBS})
  # Nothing to moc; the header need not wait for the libraries it links.
  set_target_properties(${name} PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
  kl_compile_as_test_code(${name})
  target_precompile_headers(${name} PRIVATE ${PCH_HEADERS})
endfunction()

# kl_test_pch: the precompiled QtCore and QtTest that every test program and
# the test support code reuse (one precompiled header for two hundred
# programs). It compiles with the definitions every test has (QtCore, QtTest);
# the other Qt modules' definitions do not change these headers, so a test
# linking more modules still uses it. qtest.h and qtestsystem.h stay out:
# they read QT_GUI_LIB and QT_WIDGETS_LIB, which only the GUI tests define
# (they have their own, kl_gui_test_pch). It compiles with the test code's
# flags (kl_compile_as_test_code), as the files using it do. More headers
# do not pay: the project's own headers and more Qt modules made a test
# file's compile slower (every file then instantiates the templates they
# use), and a test file spends most of its time generating code, which a
# precompiled header does not save.
if(KL_PRECOMPILED_HEADERS AND NOT TARGET kl_test_pch)
  kl_add_test_pch(kl_test_pch LIBS Qt5::Core Qt5::Test HEADERS
    <QtCore> <QtTest/qtestcase.h> <QtTest/qsignalspy.h> <QtTest/qtesteventloop.h> <QtTest/qtestdata.h>)
endif()

# kl_gui_test_pch: the precompiled header of the GUI tests (the programs
# and shared helper objects that link Qt5::Widgets, see kl_reuse_test_pch).
# They define QT_GUI_LIB and QT_WIDGETS_LIB, so <QtTest> brings in the GUI
# and widget parts of QtTest and the QtGui and QtWidgets headers those use,
# and nearly every such test includes a few of the widgets below: with
# kl_test_pch alone each file parsed them itself. This header holds QtCore
# and QtTest as the GUI tests see them and the widgets most of them include;
# it links what a GUI test links, so that its definitions and flags are
# theirs (a precompiled header is reused only by files compiled like it; GCC
# ignores it otherwise, which -Winvalid-pch reports). Measured on the same
# GUI test files against kl_test_pch: 12 % less compile time in the
# optimised build, 14 % in the sanitizer build. The whole QtGui and
# QtWidgets modules measured no faster than this list: a larger header costs
# every file more to load.
if(KL_PRECOMPILED_HEADERS AND NOT TARGET kl_gui_test_pch)
  kl_add_test_pch(kl_gui_test_pch LIBS kl_testsupport kl_gui Qt5::Test HEADERS
    <QtCore> <QtTest> <QApplication> <QLabel> <QPushButton> <QLineEdit> <QCheckBox> <QComboBox>
    <QToolButton> <QStackedWidget> <QAction> <QHeaderView> <QTreeView> <QMenu> <QDialog>)
endif()

# kl_links_widgets(<out> <targets...>): <out> is true when a file compiled
# against <targets> sees Qt5::Widgets' definitions (a target's own links, and
# the public links of those, followed down).
function(kl_links_widgets out)
  set(pending ${ARGN})
  set(seen)
  set(found FALSE)
  while(pending AND NOT found)
    list(POP_FRONT pending item)
    if(item STREQUAL "Qt5::Widgets")
      set(found TRUE)
    elseif(TARGET ${item} AND NOT item IN_LIST seen)
      list(APPEND seen ${item})
      get_target_property(links ${item} INTERFACE_LINK_LIBRARIES)
      if(links)
        # $<LINK_ONLY:...> (a static library's private links) passes no
        # definitions on; other expressions are not followed either.
        list(FILTER links EXCLUDE REGEX "^\\$<")
        list(APPEND pending ${links})
      endif()
    endif()
  endwhile()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# kl_reuse_test_pch(<target>): <target> (linking Qt5::Test) compiles with
# the tests' precompiled header: the GUI tests' one when it links
# Qt5::Widgets, directly or through a library.
function(kl_reuse_test_pch target)
  if(NOT TARGET kl_test_pch)
    return()
  endif()
  get_target_property(links ${target} LINK_LIBRARIES)
  if(links)
    kl_links_widgets(gui ${links})
  endif()
  if(gui)
    target_precompile_headers(${target} REUSE_FROM kl_gui_test_pch)
  else()
    target_precompile_headers(${target} REUSE_FROM kl_test_pch)
  endif()
endfunction()

# The helper sources a test lists after its own file (fixtures such as
# db/CDBTestSupport.cpp, shared by a hundred tests) are compiled once, into an
# object library per file, and linked into every test that lists them. A
# header beside such a file goes with it.
function(zq_shared_test_objects out_objects out_sources)
  cmake_parse_arguments(ZS "" "" "SOURCES;LIBS" ${ARGN})
  set(objects)
  set(kept)
  set(shared_bases)
  list(POP_FRONT ZS_SOURCES main_source)
  foreach(source ${ZS_SOURCES})
    get_filename_component(path ${source} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    if(path MATCHES "\\.cpp$")
      file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${path})
      string(MAKE_C_IDENTIFIER "${relative}" id)
      set(library zq_shared_${id})
      if(NOT TARGET ${library})
        string(REGEX REPLACE "\\.cpp$" ".h" header ${path})
        set(library_sources ${path})
        if(EXISTS ${header})
          list(APPEND library_sources ${header})
        endif()
        add_library(${library} OBJECT ${library_sources})
        target_link_libraries(${library} PRIVATE kl_testsupport ${ZS_LIBS} Qt5::Test)
        # The first test's libraries give the flags only: building the file
        # need not wait for them.
        set_target_properties(${library} PROPERTIES AUTOGEN_ORIGIN_DEPENDS OFF)
        kl_compile_as_test_code(${library})
        kl_reuse_test_pch(${library})
      endif()
      list(APPEND objects $<TARGET_OBJECTS:${library}>)
      string(REGEX REPLACE "\\.cpp$" "" base ${path})
      list(APPEND shared_bases ${base})
    else()
      list(APPEND kept ${source})
    endif()
  endforeach()
  set(sources ${main_source})
  foreach(source ${kept})
    get_filename_component(path ${source} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    string(REGEX REPLACE "\\.[^./]*$" "" base ${path})
    if(NOT base IN_LIST shared_bases)
      list(APPEND sources ${source})
    endif()
  endforeach()
  set(${out_objects} ${objects} PARENT_SCOPE)
  set(${out_sources} ${sources} PARENT_SCOPE)
endfunction()

# kl_link_tsan_qt(<target>): under ThreadSanitizer, <target> loads the Qt lock
# annotations (tests/support/tsan) before QtCore, so that its calls and those
# of the project's libraries reach them first. Nothing otherwise.
function(kl_link_tsan_qt target)
  if(TARGET kl_tsan_qt)
    target_link_libraries(${target} PRIVATE kl_tsan_qt)
    target_link_options(${target} BEFORE PRIVATE "LINKER:--no-as-needed" "$<TARGET_FILE:kl_tsan_qt>")
  endif()
endfunction()

# zq_add_test(<Name> SUBSYSTEM <label> SOURCES <files...> LIBS <targets...> [GUI] [SCREENSHOT] [SERIAL] [REQUIRES <program>])
# Builds one QtTest executable and registers it with CTest as <label>-<Name>.
# Tests run on the offscreen platform. SCREENSHOT runs the test under Xvfb
# (xvfb-run, xcb platform, one such test at a time) with ZQ_SCREENSHOT_DIR
# naming the build's artefact folder for the images it keeps; it also
# carries the label "screenshot".
set(ZQ_SCREENSHOT_DIR ${CMAKE_BINARY_DIR}/screenshots)
# The sanitizer options of every test on the xcb platform (under Xvfb).
# libxkbcommon-x11 (loaded by the xcb platform) hands strndup buffers without
# a terminating zero, which strict string checks take for an overflow; the
# option stays on for everything else. Mesa's GLX driver, which the xcb
# platform loads, keeps a buffer of its own to the end: its frames have no
# frame pointers, so only the slow unwinder reaches the library the leak
# suppression names.
set(ZQ_XCB_ASAN_OPTIONS "ASAN_OPTIONS=string_append::strict_string_checks=0:fast_unwind_on_malloc=0")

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
  zq_shared_test_objects(shared_objects own_sources SOURCES ${ZT_SOURCES} LIBS ${ZT_LIBS})
  add_executable(${name} ${own_sources} ${shared_objects})
  zq_resource_data(${name})
  target_link_libraries(${name} PRIVATE kl_testsupport ${ZT_LIBS} Qt5::Test)
  kl_link_tsan_qt(${name})
  kl_compile_as_test_code(${name})
  kl_reuse_test_pch(${name})
  # A test includes its own moc output: the file of the remaining moc
  # outputs is empty and is not worth loading the precompiled header for.
  set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/${name}_autogen/mocs_compilation.cpp
                              PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
  if(ZT_SCREENSHOT)
    find_program(ZQ_XVFB_RUN xvfb-run REQUIRED)
    add_test(NAME ${ZT_SUBSYSTEM}-${name}
      COMMAND ${ZQ_XVFB_RUN} -a -s "-screen 0 1280x1024x24" $<TARGET_FILE:${name}>)
    set(env "QT_QPA_PLATFORM=xcb" "ZQ_SCREENSHOT_DIR=${ZQ_SCREENSHOT_DIR}")
    set_tests_properties(${ZT_SUBSYSTEM}-${name} PROPERTIES LABELS "${ZT_SUBSYSTEM};screenshot"
                         ENVIRONMENT "${env}" RESOURCE_LOCK xvfb)
    set_property(TEST ${ZT_SUBSYSTEM}-${name} PROPERTY ENVIRONMENT_MODIFICATION "${ZQ_XCB_ASAN_OPTIONS}")
  else()
    add_test(NAME ${ZT_SUBSYSTEM}-${name} COMMAND ${name})
    set(env "QT_QPA_PLATFORM=offscreen")
    set_tests_properties(${ZT_SUBSYSTEM}-${name} PROPERTIES LABELS ${ZT_SUBSYSTEM} ENVIRONMENT "${env}")
  endif()
  if(ZT_TIMEOUT)
    # A test given a longer time runs for minutes: ctest starts it first, so
    # that it does not end a parallel run alone.
    set_tests_properties(${ZT_SUBSYSTEM}-${name} PROPERTIES TIMEOUT ${ZT_TIMEOUT} COST ${ZT_TIMEOUT})
    # QTest ends a test function after five minutes of its own: a function
    # of such a test (a table of many rows) has the test's whole time.
    set_property(TEST ${ZT_SUBSYSTEM}-${name} APPEND PROPERTY ENVIRONMENT "QTEST_FUNCTION_TIMEOUT=${ZT_TIMEOUT}000")
  else()
    set_tests_properties(${ZT_SUBSYSTEM}-${name} PROPERTIES TIMEOUT 300)
  endif()
  if(ZT_SERIAL)
    set_tests_properties(${ZT_SUBSYSTEM}-${name} PROPERTIES RUN_SERIAL TRUE)
  endif()
endfunction()
