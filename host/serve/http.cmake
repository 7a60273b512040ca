# The HTTP layer of vesk serve: Boost.Beast and Asio from Debian's
# libboost1.74-dev, header-only, written with C++20 coroutines. The Windows
# build takes the same headers (the folder host/CMakeLists.txt links) over
# Winsock, for Windows 7 and later.
find_package(Threads REQUIRED)
add_library(serve_http STATIC ${CMAKE_CURRENT_LIST_DIR}/http_server.cpp)
target_include_directories(serve_http PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(serve_http PUBLIC Threads::Threads)
if(WIN32)
  target_include_directories(serve_http SYSTEM PRIVATE ${THIRD_PARTY_INCLUDE})
  target_compile_definitions(serve_http PRIVATE _WIN32_WINNT=0x0601)
  target_link_libraries(serve_http PUBLIC ws2_32 mswsock)
else()
  find_package(Boost 1.74 REQUIRED)
  target_link_libraries(serve_http PRIVATE Boost::headers)
endif()
