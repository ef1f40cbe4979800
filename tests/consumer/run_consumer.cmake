# Installs this tree into a scratch prefix, static or shared (SHARED), then
# builds and runs the consumer project against it twice: through the CMake
# package (the README's CMakeLists, which sets no C++ standard) and through
# pkg-config (the README's compiler line). Any failing step fails the test.
set(build ${WORK_DIR}/kestrel-build)
set(prefix ${WORK_DIR}/prefix)
set(consumer ${WORK_DIR}/consumer-build)
file(REMOVE_RECURSE ${consumer} ${prefix})

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "step failed (${rc}): ${ARGN}")
  endif()
endfunction()

# The consumer's CMakeLists is the README's snippet, word for word.
file(READ ${SOURCE_DIR}/README.md readme)
file(READ ${SOURCE_DIR}/tests/consumer/CMakeLists.txt snippet)
string(FIND "${readme}" "${snippet}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "README.md does not show tests/consumer/CMakeLists.txt as it is")
endif()

# The library is built unoptimised and without the sanitizers: this test is
# about the package, and two full sanitized Release builds of the engine do not
# fit its time on a busy two-core machine. Only the library target is built.
set(launcher "")
if(LAUNCHER)
  set(launcher -DCMAKE_CXX_COMPILER_LAUNCHER=${LAUNCHER})
endif()
run(${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${build} -G ${GENERATOR} -DCMAKE_BUILD_TYPE=
    -DKESTREL_BUILD_TESTS=OFF -DKESTREL_BUILD_DEMO=OFF -DKESTREL_BUILD_EXAMPLES=OFF -DKESTREL_SANITIZE=OFF
    -DBUILD_SHARED_LIBS=${SHARED} -DCMAKE_INSTALL_PREFIX=/usr/local ${launcher})
run(${CMAKE_COMMAND} --build ${build} --target kestrel)
# Installed somewhere else than the configured prefix, as `cmake --install
# --prefix` allows: the package and kestrel.pc must follow.
run(${CMAKE_COMMAND} --install ${build} --prefix ${prefix})

# 1. The CMake package.
run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/consumer -B ${consumer} -G ${GENERATOR}
    -DCMAKE_PREFIX_PATH=${prefix})
run(${CMAKE_COMMAND} --build ${consumer})
run(${consumer}/my_app)

# 2. pkg-config, as the README shows it.
file(GLOB_RECURSE pc_files ${prefix}/*/kestrel.pc)
list(LENGTH pc_files n)
if(NOT n EQUAL 1)
  message(FATAL_ERROR "expected one installed kestrel.pc, found: ${pc_files}")
endif()
get_filename_component(pc_dir ${pc_files} DIRECTORY)
set(ENV{PKG_CONFIG_PATH} ${pc_dir})
find_program(PKG_CONFIG pkg-config REQUIRED)
execute_process(COMMAND ${PKG_CONFIG} --variable=prefix kestrel OUTPUT_VARIABLE pc_prefix
  OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE rc)
file(REAL_PATH "${pc_prefix}" pc_prefix)
file(REAL_PATH "${prefix}" real_prefix)
if(NOT rc EQUAL 0 OR NOT pc_prefix STREQUAL real_prefix)
  message(FATAL_ERROR "kestrel.pc says prefix '${pc_prefix}', installed in '${real_prefix}'")
endif()
execute_process(COMMAND ${PKG_CONFIG} --cflags --libs kestrel OUTPUT_VARIABLE pc_flags
  OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "pkg-config --cflags --libs kestrel failed")
endif()
separate_arguments(pc_flags UNIX_COMMAND "${pc_flags}")
set(pc_app ${WORK_DIR}/my_app_pkgconfig)
run(c++ ${SOURCE_DIR}/tests/consumer/main.cpp ${pc_flags} -o ${pc_app})
# The README's line runs as written: a shared library outside the loader's
# path is found through the program's RUNPATH, not LD_LIBRARY_PATH.
unset(ENV{LD_LIBRARY_PATH})
run(${pc_app})
if(SHARED)
  find_program(READELF readelf REQUIRED)
  execute_process(COMMAND ${READELF} -d ${pc_app} OUTPUT_VARIABLE dynamic)
  if(NOT dynamic MATCHES "NEEDED[^\n]*libkestrel\\.so" OR NOT dynamic MATCHES "R(UN)?PATH[^\n]*lib/pkgconfig/")
    message(FATAL_ERROR "the pkg-config build does not record where libkestrel.so is:\n${dynamic}")
  endif()
endif()

# Only the public headers are installed: the kernel and the OpenGL header stay inside.
foreach(internal collision/kernel platform/gl.h platform/large_array.h)
  if(EXISTS ${prefix}/include/kestrel/${internal})
    message(FATAL_ERROR "internal header installed: include/kestrel/${internal}")
  endif()
endforeach()
if(NOT EXISTS ${prefix}/include/kestrel/version.h)
  message(FATAL_ERROR "include/kestrel/version.h was not installed")
endif()
