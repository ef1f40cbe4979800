# Builds the loader fuzz target with clang, seeds its corpus, replays the kept
# regression inputs and fuzzes for SECONDS seconds. Any crash fails the test;
# the crashing input is left in ${FUZZ_BUILD_DIR}/artifacts: keep it in
# tools/fuzz/regressions/ once the fault is fixed.
foreach(var FUZZ_SOURCE_DIR FUZZ_BUILD_DIR CLANGXX GENERATOR MODELS_DIR SECONDS)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "${var} is not set")
  endif()
endforeach()
# FUZZ_TARGET: b3d_fuzz (the default), gltf_fuzz, image_fuzz or sound_fuzz;
# each has its seeds program <FUZZ_TARGET>_seeds, its real files (*.b3d;
# *.glb, *.gltf; the models' images *.png, *.jpg, *.jpeg, *.bmp, *.tga, *.gif; or the
# shared sounds *.ogg, *.wav, *.flac, *.opus, from MODELS_DIR) and its kept
# regressions (by the same extensions).
if(NOT DEFINED FUZZ_TARGET)
  set(FUZZ_TARGET b3d_fuzz)
endif()
if(FUZZ_TARGET STREQUAL "gltf_fuzz")
  set(patterns *.glb *.gltf)
elseif(FUZZ_TARGET STREQUAL "image_fuzz")
  set(patterns *.png *.jpg *.jpeg *.bmp *.tga *.gif)
elseif(FUZZ_TARGET STREQUAL "sound_fuzz")
  set(patterns *.ogg *.wav *.flac *.opus)
else()
  set(patterns *.b3d)
endif()

get_filename_component(clang_dir ${CLANGXX} DIRECTORY)
get_filename_component(clang_name ${CLANGXX} NAME)
string(REPLACE "clang++" "clang" clang_c_name ${clang_name})
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${FUZZ_SOURCE_DIR} -B ${FUZZ_BUILD_DIR} -G ${GENERATOR}
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=${CLANGXX}
    -DCMAKE_C_COMPILER=${clang_dir}/${clang_c_name}
  RESULT_VARIABLE rc)
if(rc)
  message(FATAL_ERROR "Configuring the fuzz target failed")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${FUZZ_BUILD_DIR} RESULT_VARIABLE rc)
if(rc)
  message(FATAL_ERROR "Building the fuzz target failed")
endif()

set(corpus ${FUZZ_BUILD_DIR}/corpus-${FUZZ_TARGET})
set(artifacts ${FUZZ_BUILD_DIR}/artifacts-${FUZZ_TARGET})
set(work ${FUZZ_BUILD_DIR}/work-${FUZZ_TARGET})
file(REMOVE_RECURSE ${corpus} ${work})
file(MAKE_DIRECTORY ${corpus} ${artifacts} ${work})
execute_process(COMMAND ${FUZZ_BUILD_DIR}/${FUZZ_TARGET}_seeds ${corpus} RESULT_VARIABLE rc)
if(rc)
  message(FATAL_ERROR "Writing the seed corpus failed")
endif()
list(TRANSFORM patterns PREPEND ${MODELS_DIR}/ OUTPUT_VARIABLE model_patterns)
list(TRANSFORM patterns PREPEND ${FUZZ_SOURCE_DIR}/regressions/ OUTPUT_VARIABLE regression_patterns)
file(GLOB models ${model_patterns})
file(GLOB regressions ${regression_patterns})
if(models)
  file(COPY ${models} DESTINATION ${corpus})
else()
  message(WARNING "No real models found in ${MODELS_DIR}")
endif()

# The fuzzer runs in an empty directory, so texture names in its inputs find
# no files; without a display nothing is uploaded either way.
# Leaks inside third-party libraries are suppressed as in the tests
# (tools/lsan.supp); Kestrel's own never are.
get_filename_component(lsan_supp ${FUZZ_SOURCE_DIR}/../lsan.supp ABSOLUTE)
set(env ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  LSAN_OPTIONS=suppressions=${lsan_supp})
if(regressions)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env ${env} ${FUZZ_BUILD_DIR}/${FUZZ_TARGET} ${regressions}
    WORKING_DIRECTORY ${work} RESULT_VARIABLE rc)
  if(rc)
    message(FATAL_ERROR "A kept regression input fails again")
  endif()
  file(COPY ${regressions} DESTINATION ${corpus})
endif()

execute_process(
  COMMAND ${CMAKE_COMMAND} -E env ${env} ${FUZZ_BUILD_DIR}/${FUZZ_TARGET} ${corpus}
    -max_total_time=${SECONDS} -timeout=60 -rss_limit_mb=3072 -max_len=65536
    -artifact_prefix=${artifacts}/ -print_final_stats=1
  WORKING_DIRECTORY ${work} RESULT_VARIABLE rc)
if(rc)
  file(GLOB found ${artifacts}/*)
  message(FATAL_ERROR "The loader fuzzer found a fault; inputs: ${found}")
endif()
