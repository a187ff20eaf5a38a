# cmake -DFIXTURE=<fixture> -DBINARY=<scratch> -DGENERATOR=<generator> -DLAYERS=<KvxLayers.cmake>
#   -P BuildFixture.cmake
# Builds each folder of the fixture alone and checks the outcome. Each case: the folder, then
# after "|" the text its failed build must show (none: the build must pass).
cmake_minimum_required(VERSION 3.22)
set(cases
  "imaging|imaging/Upward.h: #include \"engine/VideoEngine.h\" is above or beside imaging/"
  "components/left|components/left/Beside.cpp: #include \"components/right/Right.h\" is above or beside components/left/"
  "engine|")
set(failed "")
foreach(entry ${cases})
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 folder)
  list(LENGTH parts n)
  set(expected "")
  if(n GREATER 1)
    list(GET parts 1 expected)
  endif()
  string(REPLACE "/" "_" scratch "${folder}")
  file(REMOVE_RECURSE ${BINARY}/${scratch})
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${FIXTURE} -B ${BINARY}/${scratch} -G ${GENERATOR}
      -DKVX_LAYERS=${LAYERS} -DKVX_FIXTURE_FOLDER=${folder}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    list(APPEND failed "${folder}: the fixture did not configure:\n${out}")
    continue()
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${BINARY}/${scratch}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(expected STREQUAL "")
    if(NOT rc EQUAL 0)
      list(APPEND failed "${folder}: includes the layers allow failed the build:\n${out}")
    endif()
  elseif(rc EQUAL 0)
    list(APPEND failed "${folder}: the build passed despite an include against the layers")
  else()
    string(FIND "${out}" "${expected}" at)
    if(at EQUAL -1)
      list(APPEND failed "${folder}: the build failed without saying \"${expected}\":\n${out}")
    endif()
  endif()
endforeach()
if(failed)
  list(JOIN failed "\n" text)
  message(FATAL_ERROR "${text}")
endif()
