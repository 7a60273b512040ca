# The page of vesk serve: its files as the server hands them out, and the
# page itself in Debian's chromium against a running server on generated
# recordings (page_browser.mjs, driven through playwright-core, which
# page_client/install.sh puts into the build folder at the version of its
# lock; no browser is downloaded).
if(TARGET serve_page)
  vesk_test(serve_page_tests ${CMAKE_CURRENT_LIST_DIR}/page_assets_test.cpp)
  target_link_libraries(serve_page_tests PRIVATE serve_page)

  # The recording of known tones the browser test reads.
  add_executable(page_browser_tone ${CMAKE_CURRENT_LIST_DIR}/page_browser_tone.cpp)
  target_link_libraries(page_browser_tone PRIVATE recording_writer)

  set(VESK_PAGE_CLIENT ${CMAKE_BINARY_DIR}/page_client)
  add_test(NAME serve_page_client_install
           COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/page_client/install.sh ${VESK_PAGE_CLIENT})
  set_tests_properties(serve_page_client_install PROPERTIES FIXTURES_SETUP page_client TIMEOUT 300)

  # VESK_PAGE_SCREENSHOTS=FOLDER (or --screenshots FOLDER) writes the four
  # screenshots there; the normal run writes nothing into the tree.
  # Node.js 20 or later (playwright-core's own floor); without it the test
  # fails saying so, and the rest of the build is not held up.
  find_program(NODE_PROGRAM node)
  if(NOT NODE_PROGRAM)
    set(NODE_PROGRAM node)
  endif()
  add_test(NAME serve_page_browser
           COMMAND ${NODE_PROGRAM} ${CMAKE_CURRENT_LIST_DIR}/page_browser.mjs
                   --vesk $<TARGET_FILE:vesk> --tone $<TARGET_FILE:page_browser_tone> --client ${VESK_PAGE_CLIENT})
  set_tests_properties(serve_page_browser PROPERTIES FIXTURES_REQUIRED page_client TIMEOUT 180
    ENVIRONMENT LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_LIST_DIR}/../support/leak_suppressions.txt)
  # Ground units: the same tones with a stations file giving sensitivities.
  add_test(NAME serve_page_browser_ground
           COMMAND ${NODE_PROGRAM} ${CMAKE_CURRENT_LIST_DIR}/page_browser_ground.mjs
                   --vesk $<TARGET_FILE:vesk> --tone $<TARGET_FILE:page_browser_tone> --client ${VESK_PAGE_CLIENT})
  set_tests_properties(serve_page_browser_ground PROPERTIES FIXTURES_REQUIRED page_client TIMEOUT 180
    ENVIRONMENT LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_LIST_DIR}/../support/leak_suppressions.txt)
  # Restricted stations: the campaign's marks and the login message
  # without a login, the traces with one (an open and a restricted station).
  add_test(NAME serve_page_browser_restricted
           COMMAND ${NODE_PROGRAM} ${CMAKE_CURRENT_LIST_DIR}/page_browser_restricted.mjs
                   --vesk $<TARGET_FILE:vesk> --client ${VESK_PAGE_CLIENT})
  set_tests_properties(serve_page_browser_restricted PROPERTIES FIXTURES_REQUIRED page_client TIMEOUT 180
    ENVIRONMENT LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_LIST_DIR}/../support/leak_suppressions.txt)
endif()
