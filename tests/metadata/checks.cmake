# The checks of station metadata against a generated campaign, the findings
# as printed, and vesk stations as a user runs it (schema checks with
# Debian's xmllint), in both builds.
vesk_test(metadata_checks_tests
  ${CMAKE_CURRENT_LIST_DIR}/metadata_checks_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/finding_test.cpp)
target_link_libraries(metadata_checks_tests PRIVATE metadata_checks)
target_compile_definitions(metadata_checks_tests PRIVATE VESK_METADATA_FIXTURES="${CMAKE_CURRENT_LIST_DIR}/fixtures")

find_program(XMLLINT xmllint REQUIRED)
add_test(NAME stations_cli
  COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/stations_cli.sh ${CMAKE_CURRENT_LIST_DIR}/fixtures/campaign.xml
          ${CMAKE_CURRENT_SOURCE_DIR}/serve/schema/fdsn-station-1.2.xsd ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:vesk>)
set_tests_properties(stations_cli PROPERTIES
  ENVIRONMENT LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_SOURCE_DIR}/support/leak_suppressions.txt)
if(CMAKE_CROSSCOMPILING)
  set_tests_properties(stations_cli PROPERTIES FIXTURES_REQUIRED wine)
endif()
