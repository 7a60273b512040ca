# The station metadata: reading StationXML and station text into the
# model, refusing bad files with their line, and the response evaluation,
# in both builds.
vesk_test(metadata_tests
  ${CMAKE_CURRENT_LIST_DIR}/response_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/station_xml_read_test.cpp)
target_link_libraries(metadata_tests PRIVATE station_metadata)
target_compile_definitions(metadata_tests PRIVATE VESK_METADATA_FIXTURES="${CMAKE_CURRENT_LIST_DIR}/fixtures")

# Bad metadata refused at start by vesk serve, scan and convert, in both
# builds.
add_test(NAME stations_refused
  COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/stations_refused.sh ${CMAKE_CURRENT_LIST_DIR}/fixtures/campaign.xml
          ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:vesk>)
set_tests_properties(stations_refused PROPERTIES TIMEOUT 120
  ENVIRONMENT LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_SOURCE_DIR}/support/leak_suppressions.txt)
if(CMAKE_CROSSCOMPILING)
  set_tests_properties(stations_refused PROPERTIES FIXTURES_REQUIRED wine)
endif()

# vesk serve with StationXML as clients read it: every level and format
# against FDSN's schema (Debian's xmllint), the text as ObsPy reads it
# (python3), the responses through seisplotjs (installed by the serve
# tests' serve_clients_install). Linux only, like those clients.
if(NOT WIN32)
  add_test(NAME stations_serve
    COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/stations_serve.sh $<TARGET_FILE:vesk>
            ${CMAKE_CURRENT_LIST_DIR}/fixtures/campaign.xml
            ${CMAKE_CURRENT_SOURCE_DIR}/serve/schema/fdsn-station-1.2.xsd ${CMAKE_BINARY_DIR}/node_clients)
  set_tests_properties(stations_serve PROPERTIES FIXTURES_REQUIRED node_clients TIMEOUT 120
    ENVIRONMENT LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_SOURCE_DIR}/support/leak_suppressions.txt)
endif()

# The station service's merge of StationXML with the recordings, each
# answer checked against FDSN's schema with xmllint (Linux, as the other
# station service tests).
if(NOT WIN32)
  find_program(XMLLINT xmllint REQUIRED)
  vesk_test(station_merge_tests ${CMAKE_CURRENT_LIST_DIR}/station_merge_test.cpp)
  target_link_libraries(station_merge_tests PRIVATE serve_station)
  target_compile_definitions(station_merge_tests PRIVATE
    VESK_STATION_SCHEMA="${CMAKE_CURRENT_SOURCE_DIR}/serve/schema/fdsn-station-1.2.xsd"
    VESK_XMLLINT="${XMLLINT}")
endif()
