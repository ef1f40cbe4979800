# Builds every example the way a user who copied its folder would: the
# folder alone, with the README's CMakeLists (tests/consumer/CMakeLists.txt,
# which install_consumer checks against the README) beside main.cpp, against
# the Kestrel that install_consumer installed at PREFIX. Then runs the copy of
# RUN_EXAMPLE headless for a few frames (the engine's own headless run, driven
# by KESTREL_EXAMPLE_FRAMES and KESTREL_EXAMPLE_SCREENSHOT) through RUNNER
# (example_runner) with the files of RUN_DATA_DIR beside it.
#
#   cmake -DSOURCE_DIR=... -DPREFIX=... -DWORK_DIR=... -DGENERATOR=... -DRUNNER=...
#         -DEXAMPLES=a,b -DRUN_EXAMPLE=name -DRUN_DATA_DIR=dir -P out_of_tree.cmake
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "step failed (${rc}): ${ARGN}")
  endif()
endfunction()

string(REPLACE "," ";" EXAMPLES "${EXAMPLES}")
if(NOT EXISTS ${PREFIX}/include/kestrel/kestrel.h)
  message(FATAL_ERROR "no Kestrel installed at ${PREFIX} (install_consumer installs it)")
endif()

foreach(name IN LISTS EXAMPLES)
  set(project ${WORK_DIR}/${name})
  file(REMOVE_RECURSE ${project})
  file(COPY ${SOURCE_DIR}/examples/${name}/ DESTINATION ${project})
  file(COPY ${SOURCE_DIR}/tests/consumer/CMakeLists.txt DESTINATION ${project})
  # Nothing from the repository may be reached by a relative include.
  file(STRINGS ${project}/main.cpp includes REGEX "^#include \"")
  if(includes)
    message(FATAL_ERROR "examples/${name}/main.cpp includes a file of the repository: ${includes}")
  endif()
  run(${CMAKE_COMMAND} -S ${project} -B ${project}/build -G ${GENERATOR} -DCMAKE_PREFIX_PATH=${PREFIX})
  run(${CMAKE_COMMAND} --build ${project}/build)
endforeach()

# One copy runs, from a folder of its own, as a CI job would run it.
set(run_dir ${WORK_DIR}/run-${RUN_EXAMPLE})
file(REMOVE_RECURSE ${run_dir})
file(MAKE_DIRECTORY ${run_dir})
file(GLOB data ${RUN_DATA_DIR}/*.b3d ${RUN_DATA_DIR}/*.png ${RUN_DATA_DIR}/*.bmp ${RUN_DATA_DIR}/*.jpg)
foreach(file IN LISTS data)
  file(COPY ${file} DESTINATION ${run_dir})
endforeach()
# example_runner sets the variables, and checks the exit status and that the
# saved frame shows more than the clear colour.
run(${RUNNER} ${WORK_DIR}/${RUN_EXAMPLE}/build/my_app ${run_dir}/frame.png 5 WORKING_DIRECTORY ${run_dir})
