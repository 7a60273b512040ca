# The FDSN query parser of vesk serve: what clients send, read into queries,
# and the code patterns those queries hold.
vesk_test(serve_query_tests
  ${CMAKE_CURRENT_LIST_DIR}/fdsn_query_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/query_options_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/query_patterns_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/query_encoding.cpp)
target_link_libraries(serve_query_tests PRIVATE serve_query)
