# The sources of the raw-layout host that the ABI test (the main project's
# tests/abi) and the Wine recording host (the project of tests/wine) share,
# for either project to build into a library of its own. C only, and none
# of the project's headers: both hosts know the module by the raw layout.
set(KALVENOR_RAW_HOST_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/raw_host.c
  ${CMAKE_CURRENT_LIST_DIR}/raw_recording.c
  ${CMAKE_CURRENT_LIST_DIR}/recording_text.c
  ${CMAKE_CURRENT_LIST_DIR}/value_text.c
  ${CMAKE_CURRENT_LIST_DIR}/module_loader.c
  ${CMAKE_CURRENT_LIST_DIR}/../support/civil_days.c)
