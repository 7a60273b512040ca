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

# The names answers give files, relative to the paths served.
vesk_test(served_names_tests serve/served_names_test.cpp)
target_link_libraries(served_names_tests PRIVATE serve_index)

# Plans and conversions that know each file's rows, as the index gives
# them: the plan read from the files, the bytes of a walk from the first
# file, and only the blocks of the window read.
vesk_test(known_rows_tests
  mseed/known_rows_test.cpp
  mseed/windowed_conversion_test.cpp
  mseed/hourly_station.cpp
  scan/scan_fixture.cpp
  mseed/mseed_reading.cpp)
target_link_libraries(known_rows_tests PRIVATE serve_dataselect PkgConfig::MSEED)

# A station's blocks kept as runs and indexed row by row against the block
# by block walk of the conversion, and the index kept up to date against a
# full build of the same files.
vesk_test(serve_index_update_tests
  serve/station_blocks_test.cpp
  serve/index_update_test.cpp
  scan/scan_fixture.cpp)
target_link_libraries(serve_index_update_tests PRIVATE serve_index)
