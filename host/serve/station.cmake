# The station service's answers (StationXML and text) and the stations file
# they take what the recordings cannot say from.
add_library(serve_station STATIC
  ${CMAKE_CURRENT_LIST_DIR}/station_inventory.cpp
  ${CMAKE_CURRENT_LIST_DIR}/station_answer.cpp)
target_include_directories(serve_station PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(serve_station PUBLIC serve_index serve_time seed_streams tool_common)
