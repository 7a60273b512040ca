# The server's index and dataselect answers against whole conversions and
# the records read back with libmseed.
vesk_test(serve_index_tests
  serve/index_test.cpp
  scan/scan_fixture.cpp
  mseed/mseed_reading.cpp)
target_link_libraries(serve_index_tests PRIVATE serve_dataselect PkgConfig::MSEED)

# vesk serve as clients reach it: a table of queries on a generated campaign.
add_test(NAME serve_cli COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/serve/serve_cli.sh $<TARGET_FILE:vesk>
                                   ${CMAKE_CURRENT_SOURCE_DIR}/serve/schema/fdsn-station-1.2.xsd)
