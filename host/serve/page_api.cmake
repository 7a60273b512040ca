# The page's interface under /vesk/1/ and the signal routines it draws on.
# KISS FFT (third_party/kissfft, BSD-3-Clause) computes the spectra: small,
# kept in Debian, built from the same C files for Linux and Windows, so that
# both servers answer alike, and free to ship in the Windows package.
if(NOT TARGET kissfft)
  add_subdirectory(${PROJECT_SOURCE_DIR}/third_party/kissfft ${CMAKE_BINARY_DIR}/third_party/kissfft)
endif()

# Filters and spectra: pure routines over arrays of samples.
add_library(vesk_signal STATIC
  ${PROJECT_SOURCE_DIR}/host/signal/butterworth.cpp
  ${PROJECT_SOURCE_DIR}/host/signal/spectral.cpp)
target_include_directories(vesk_signal PUBLIC ${PROJECT_SOURCE_DIR}/host/signal)
target_link_libraries(vesk_signal PUBLIC kissfft)

# The endpoints: the page's parameters, reading a window's samples from the
# index's files, and the answers. The pictures are drawn with cairo, in the
# Linux build only; the Windows build answers them with a 501.
add_library(serve_page_api STATIC
  ${CMAKE_CURRENT_LIST_DIR}/page_api.cpp
  ${CMAKE_CURRENT_LIST_DIR}/page_params.cpp
  ${CMAKE_CURRENT_LIST_DIR}/page_request.cpp
  ${CMAKE_CURRENT_LIST_DIR}/page_window.cpp)
target_include_directories(serve_page_api PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(serve_page_api PUBLIC serve_index serve_query vesk_plot_read vesk_scan vesk_signal
                      mseed_convert tool_common Threads::Threads)
if(NOT WIN32)
  target_sources(serve_page_api PRIVATE ${CMAKE_CURRENT_LIST_DIR}/page_pictures.cpp)
  target_link_libraries(serve_page_api PUBLIC vesk_plot vesk_scan_picture)
  target_compile_definitions(serve_page_api PRIVATE VESK_PICTURES)
endif()
