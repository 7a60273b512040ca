# The FDSN query parser: GET query strings and POST bodies of dataselect,
# station and availability read into their queries.
add_library(serve_query STATIC ${CMAKE_CURRENT_LIST_DIR}/fdsn_query.cpp)
target_include_directories(serve_query PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(serve_query PUBLIC serve_time)
