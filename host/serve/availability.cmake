# fdsnws-availability answers (/query and /extent, computed from the index
# as dataselect cuts it) and the services' fixed documents: error documents,
# /version and the application.wadl of each service.
add_library(serve_availability STATIC availability_answer.cpp fdsn_documents.cpp)
target_include_directories(serve_availability PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(serve_availability PUBLIC serve_index serve_time tool_common)
