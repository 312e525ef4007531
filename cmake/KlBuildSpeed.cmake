# Build speed. CI builds the whole project twice (optimised, then Debug with
# the sanitizers) on machines with as few as two cores, so the build avoids
# work it would repeat hundreds of times:
#
# - Precompiled Qt headers: every library precompiles the QtCore headers the
#   code uses most (kl_precompile_qt_headers, called by kl_library); the test
#   programs share one precompiled QtCore and QtTest (kl_test_pch, in
#   ZqAddTest.cmake), the GUI tests another with QtTest as they see it and
#   the common widgets (kl_gui_test_pch). The headers are force-included, so a file compiles with
#   them whether or not it includes them itself; include what you use anyway
#   (-DKL_PRECOMPILED_HEADERS=OFF builds without them).
# - The linker: lld when the toolchain has it (the test programs link the
#   engine statically, two hundred times).
# - Split debug info in the testing build: the debug info of each object
#   stays in its .dwo file beside it instead of being copied into every test
#   program that links it (two hundred copies of the engine's: 145 MB a
#   program, 25 MB with split debug info and an index), and the links handle
#   a fraction of the data. Debuggers read the .dwo files from the build
#   folder. The build as it ships (BUILD_TESTING off) and the sanitizer
#   builds keep their debug info in the program.
# - Unity builds of the libraries (KL_UNITY_BUILD, batches of
#   KL_UNITY_BATCH_SIZE files, kl_unity_build called by kl_library): each
#   batch of sources compiles as one translation unit, so the Qt and project
#   headers are parsed once a batch instead of once a file. Files of a batch
#   share one scope: their file-local names (anonymous namespaces, statics,
#   macros) must not clash; give a helper a name specific to its file, or
#   mark a file that cannot be compiled with others
#   SKIP_UNITY_BUILD_INCLUSION, with a comment why. -DKL_UNITY_BUILD=OFF
#   compiles file by file (one failing file is easier to read so).
# - Line tables only in the testing build (KL_LINE_TABLES, on with
#   BUILD_TESTING): RelWithDebInfo compiles at -O2 -g1 -DNDEBUG; backtraces
#   and sanitizer reports keep file:line, the compiles are 15-30 % faster
#   than with full debug info. The product build (scripts/build.sh
#   --product, BUILD_TESTING off) keeps full debug info (-g).
# - moc without the compiler's predefined macros: with them (CMake's default)
#   moc follows Qt's headers into the standard library's and takes about
#   1.5 s a target instead of 0.4 s; its output is the same for every class
#   of the project (compared file by file when this was set).
# - ccache: a compile that uses a precompiled header is cached only with the
#   pch_defines and time_macros sloppiness, which the launcher is given here.
set(CMAKE_AUTOMOC_COMPILER_PREDEFINES OFF)
option(KL_PRECOMPILED_HEADERS "Precompile the Qt headers of the libraries and tests" ON)
option(KL_UNITY_BUILD "Compile the libraries' sources in batches (unity build)" ON)
set(KL_UNITY_BATCH_SIZE 16 CACHE STRING "Source files per unity batch of the libraries")
option(KL_FAST_LINKER "Link with lld when the toolchain has it" ON)
option(KL_LINE_TABLES "Testing build (RelWithDebInfo): line tables only (-g1) for debug info" ${BUILD_TESTING})
option(KL_SPLIT_DEBUG_INFO "Keep debug info in .dwo files beside the objects (not with sanitizers)" ${BUILD_TESTING})

if(KL_LINE_TABLES)
  foreach(lang C CXX)
    string(REGEX REPLACE "(^| )-g( |$)" "\\1-g1\\2" CMAKE_${lang}_FLAGS_RELWITHDEBINFO
           "${CMAKE_${lang}_FLAGS_RELWITHDEBINFO}")
  endforeach()
endif()

if(KL_FAST_LINKER)
  include(CheckLinkerFlag)
  check_linker_flag(CXX -fuse-ld=lld KL_HAVE_LLD)
  if(KL_HAVE_LLD)
    add_link_options(-fuse-ld=lld)
  endif()
endif()

# The sanitizers' own symbolizer cannot read split debug info (their reports
# would lose file and line), and their builds link the libraries shared.
if(KL_SPLIT_DEBUG_INFO AND NOT KL_SANITIZERS)
  add_compile_options(-gsplit-dwarf)
  if(KL_HAVE_LLD)
    # The name tables GCC writes for split debug info become one index.
    add_link_options(-Wl,--gdb-index)
  endif()
endif()

foreach(lang C CXX)
  if(KL_PRECOMPILED_HEADERS AND CMAKE_${lang}_COMPILER_LAUNCHER MATCHES "ccache$")
    set(CMAKE_${lang}_COMPILER_LAUNCHER
        env "CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_ctime,include_file_mtime"
        ${CMAKE_${lang}_COMPILER_LAUNCHER})
  endif()
endforeach()

# The QtCore headers most of the code includes. A longer list costs every
# file that needs few of them more than it saves.
set(KL_QT_CORE_PCH_HEADERS
  <QObject> <QString> <QStringList> <QByteArray> <QList> <QVector> <QMap>
  <QHash> <QSet> <QPair> <QVariant> <QDateTime> <QFile> <QDir> <QFileInfo>
  <QMutex> <QReadWriteLock> <QThread> <QSharedPointer> <QPointer> <QDebug>
  <QTimer> <QMetaType> <QRegularExpression> <QCoreApplication>)

# kl_precompile_qt_headers(<target>): <target> compiles with the common QtCore
# headers precompiled.
function(kl_precompile_qt_headers target)
  if(KL_PRECOMPILED_HEADERS)
    target_precompile_headers(${target} PRIVATE ${KL_QT_CORE_PCH_HEADERS})
  endif()
endfunction()

# kl_unity_build(<target>): <target>'s sources compile in batches, each batch
# one translation unit.
function(kl_unity_build target)
  if(KL_UNITY_BUILD)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE BATCH
                          UNITY_BUILD_BATCH_SIZE ${KL_UNITY_BATCH_SIZE})
  endif()
endfunction()
