# Runs scripts/demo on the built programs (no build inside the test) and compares the download
# list and the new master file of the example board with the expected ones.
#   cmake -DDEMO=... -DBIN=... -DDIR=... -DEXPECTED=... -P demo_test.cmake
execute_process(COMMAND ${DEMO} --no-build --bin ${BIN} --dir ${DIR} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "scripts/demo failed with exit status ${rc}")
endif()
foreach(pair "download.txt;demo_download.txt" "dlmast.mas;demo_dlmast.mas")
  list(GET pair 0 got)
  list(GET pair 1 want)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${DIR}/${got} ${EXPECTED}/${want} RESULT_VARIABLE same)
  if(NOT same EQUAL 0)
    message(FATAL_ERROR "${DIR}/${got} differs from ${EXPECTED}/${want}")
  endif()
endforeach()
