# The page's interface: its signal routines as pure functions, and the
# endpoints in-process on indexes of generated recordings.
vesk_test(signal_tests
  signal/butterworth_test.cpp
  signal/spectral_test.cpp)
target_link_libraries(signal_tests PRIVATE vesk_signal)

vesk_test(page_api_tests
  serve/page_api_envelope_test.cpp
  serve/page_api_endpoints_test.cpp
  scan/scan_fixture.cpp)
target_link_libraries(page_api_tests PRIVATE serve_page_api)
# Pictures draw text through fontconfig, which keeps its configuration.
set_tests_properties(page_api_tests PROPERTIES
  ENVIRONMENT LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_SOURCE_DIR}/support/leak_suppressions.txt)

# The page's window reads on a long station: the values written, and only
# the blocks of the window read.
vesk_test(page_window_reads_tests
  serve/page_window_reads_test.cpp
  mseed/hourly_station.cpp)
target_link_libraries(page_window_reads_tests PRIVATE serve_page_api)
