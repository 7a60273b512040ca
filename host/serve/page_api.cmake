# The page's interface under /vesk/1/ and the signal routines it draws on.
# FFTW (Debian's libfftw3-dev) computes the spectra: kept up for decades,
# among the fastest transforms there are, and packaged everywhere.
find_package(PkgConfig REQUIRED)
pkg_check_modules(FFTW REQUIRED IMPORTED_TARGET fftw3)

# Filters and spectra: pure routines over arrays of samples.
add_library(vesk_signal STATIC
  ${PROJECT_SOURCE_DIR}/host/signal/butterworth.cpp
  ${PROJECT_SOURCE_DIR}/host/signal/spectral.cpp)
target_include_directories(vesk_signal PUBLIC ${PROJECT_SOURCE_DIR}/host/signal)
target_link_libraries(vesk_signal PUBLIC PkgConfig::FFTW)

# The endpoints: the page's parameters, reading a window's samples from the
# index's files, and the answers.
add_library(serve_page_api STATIC
  ${CMAKE_CURRENT_LIST_DIR}/page_api.cpp
  ${CMAKE_CURRENT_LIST_DIR}/page_params.cpp
  ${CMAKE_CURRENT_LIST_DIR}/page_window.cpp)
target_include_directories(serve_page_api PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(serve_page_api PUBLIC serve_index serve_query vesk_plot vesk_scan vesk_signal mseed_convert
                      tool_common Threads::Threads)
