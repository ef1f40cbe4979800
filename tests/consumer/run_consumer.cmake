# Installs this tree into a scratch prefix, then configures, builds and runs the
# consumer project against it. Any failing step fails the test.
set(build ${WORK_DIR}/kestrel-build)
set(prefix ${WORK_DIR}/prefix)
set(consumer ${WORK_DIR}/consumer-build)
file(REMOVE_RECURSE ${consumer})

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "step failed (${rc}): ${ARGN}")
  endif()
endfunction()

set(flags "")
if(SANITIZE)
  set(flags -DCMAKE_CXX_FLAGS=-fsanitize=address,undefined -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=address,undefined)
endif()
run(${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${build} -G ${GENERATOR} -DCMAKE_BUILD_TYPE=Release
    -DKESTREL_BUILD_TESTS=OFF -DKESTREL_BUILD_DEMO=OFF -DKESTREL_SANITIZE=${SANITIZE}
    -DCMAKE_INSTALL_PREFIX=${prefix})
run(${CMAKE_COMMAND} --build ${build})
run(${CMAKE_COMMAND} --install ${build})
run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/consumer -B ${consumer} -G ${GENERATOR}
    -DCMAKE_PREFIX_PATH=${prefix} ${flags})
run(${CMAKE_COMMAND} --build ${consumer})
run(${consumer}/consumer)
if(NOT EXISTS ${prefix}/lib/pkgconfig/kestrel.pc AND NOT EXISTS ${prefix}/lib/x86_64-linux-gnu/pkgconfig/kestrel.pc)
  message(FATAL_ERROR "kestrel.pc was not installed")
endif()
# Only the public headers are installed: the kernel and the OpenGL header stay inside.
foreach(internal collision/kernel platform/gl.h platform/large_array.h)
  if(EXISTS ${prefix}/include/kestrel/${internal})
    message(FATAL_ERROR "internal header installed: include/kestrel/${internal}")
  endif()
endforeach()
