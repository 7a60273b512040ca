# The HTTP layer of vesk serve: Boost.Beast and Asio from Debian's
# libboost1.74-dev, header-only, written with C++20 coroutines.
find_package(Boost 1.74 REQUIRED)
find_package(Threads REQUIRED)
add_library(serve_http STATIC ${CMAKE_CURRENT_LIST_DIR}/http_server.cpp)
target_include_directories(serve_http PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(serve_http PRIVATE Boost::headers PUBLIC Threads::Threads)
