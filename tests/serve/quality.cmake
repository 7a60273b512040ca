# The page's quality view: its interface against a running vesk serve,
# compared with vesk qc of the same files (page_quality.sh), and the view in
# Debian's chromium (page_browser_quality.mjs, beside the page's other
# browser tests), both on a generated campaign of three days.
if(TARGET serve_page)
  add_executable(page_quality_fixture ${CMAKE_CURRENT_LIST_DIR}/page_quality_fixture.cpp
                                      ${CMAKE_CURRENT_LIST_DIR}/../qc/qc_fixture.cpp)
  target_include_directories(page_quality_fixture PRIVATE ${CMAKE_CURRENT_LIST_DIR}/..)
  target_link_libraries(page_quality_fixture PRIVATE recording_writer)

  add_test(NAME serve_page_quality
           COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/page_quality.sh $<TARGET_FILE:vesk> $<TARGET_FILE:page_quality_fixture>)
  set_tests_properties(serve_page_quality PROPERTIES TIMEOUT 240
    ENVIRONMENT LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_LIST_DIR}/../support/leak_suppressions.txt)
endif()
