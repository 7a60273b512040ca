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

  # The view in the browser, with the page's other browser tests' client
  # (page.cmake installs it; VESK_PAGE_SCREENSHOTS=FOLDER keeps the README's screenshot).
  find_program(NODE_PROGRAM node)
  if(NOT NODE_PROGRAM)
    set(NODE_PROGRAM node)
  endif()
  add_test(NAME serve_page_browser_quality
           COMMAND ${NODE_PROGRAM} ${CMAKE_CURRENT_LIST_DIR}/page_browser_quality.mjs
                   --vesk $<TARGET_FILE:vesk> --fixture $<TARGET_FILE:page_quality_fixture>
                   --client ${CMAKE_BINARY_DIR}/page_client)
  set_tests_properties(serve_page_browser_quality PROPERTIES FIXTURES_REQUIRED page_client TIMEOUT 180
    ENVIRONMENT LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_LIST_DIR}/../support/leak_suppressions.txt)
endif()
