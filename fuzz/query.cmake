# The FDSN query parser of vesk serve, with the tests' canonical encoder that
# its GET and POST forms are checked against.
vesk_fuzz_target(query query_target.cpp ${PROJECT_SOURCE_DIR}/tests/serve/query_encoding.cpp)
target_include_directories(fuzz_query PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(fuzz_query PRIVATE serve_query)
