# The station service: the stations file, and the answers checked element by
# element and validated against FDSN's StationXML 1.2 schema with xmllint
# (Debian's libxml2-utils).
find_program(XMLLINT xmllint REQUIRED)
vesk_test(station_tests
  ${CMAKE_CURRENT_LIST_DIR}/station_inventory_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/station_answer_test.cpp)
target_link_libraries(station_tests PRIVATE serve_station)
target_compile_definitions(station_tests PRIVATE
  VESK_STATION_SCHEMA="${CMAKE_CURRENT_LIST_DIR}/schema/fdsn-station-1.2.xsd"
  VESK_XMLLINT="${XMLLINT}")
