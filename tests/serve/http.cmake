# The HTTP layer of vesk serve against servers started in the test process
# on 127.0.0.1, with raw-socket clients.
vesk_test(serve_http_tests
  ${CMAKE_CURRENT_LIST_DIR}/http_test_client.cpp
  ${CMAKE_CURRENT_LIST_DIR}/http_server_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/http_stream_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/http_load_test.cpp)
target_link_libraries(serve_http_tests PRIVATE serve_http)
set_tests_properties(serve_http_tests PROPERTIES TIMEOUT 120)
