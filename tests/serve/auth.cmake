# Restricted channels and digest logins: the hashes, the header parser and
# the guard as pure pieces, then the routes in-process on a campaign of an
# open and a restricted station.
vesk_test(serve_auth_tests
  ${CMAKE_CURRENT_LIST_DIR}/digest_auth_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/restricted_routes_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../scan/scan_fixture.cpp)
target_link_libraries(serve_auth_tests PRIVATE serve_routes serve_digest)
set_tests_properties(serve_auth_tests PROPERTIES TIMEOUT 120
  ENVIRONMENT LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_SOURCE_DIR}/support/leak_suppressions.txt)
