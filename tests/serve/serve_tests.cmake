# vesk serve running, with real clients: seisplotjs (installed at the
# versions of clients/package-lock.json into the build folder before its
# test), curl and mseed2sac; load and faults; two instances behind nginx.
# Each script starts its servers on free loopback ports and stops them at
# its end. The load test runs alone: its 64 clients would slow the others.
set(VESK_NODE_CLIENTS ${CMAKE_BINARY_DIR}/node_clients)
add_test(NAME serve_clients_install
         COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/serve/clients/install.sh ${VESK_NODE_CLIENTS})
set_tests_properties(serve_clients_install PROPERTIES FIXTURES_SETUP node_clients TIMEOUT 300)

add_test(NAME serve_clients
         COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/serve/serve_clients.sh $<TARGET_FILE:vesk> ${VESK_NODE_CLIENTS})
set_tests_properties(serve_clients PROPERTIES FIXTURES_REQUIRED node_clients TIMEOUT 120)

add_test(NAME serve_faults COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/serve/serve_faults.sh $<TARGET_FILE:vesk>)
set_tests_properties(serve_faults PROPERTIES RUN_SERIAL TRUE TIMEOUT 240)

# The helpers those scripts share signal only their own children still running.
add_test(NAME serve_process_children COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/serve/serve_process_children.sh)
set_tests_properties(serve_process_children PROPERTIES TIMEOUT 60)

add_test(NAME serve_nginx COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/serve/serve_nginx.sh $<TARGET_FILE:vesk>)
set_tests_properties(serve_nginx PROPERTIES TIMEOUT 120)

set_tests_properties(serve_clients serve_faults serve_nginx PROPERTIES
  ENVIRONMENT LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_SOURCE_DIR}/support/leak_suppressions.txt)

# The index kept between runs: vesk index, a restart that reads no head, two
# servers on one index while a recording grows, files made and removed, a
# vesk index killed while it writes, an index made anew or kept in memory.
add_test(NAME serve_index COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/serve/serve_index.sh $<TARGET_FILE:vesk>)
set_tests_properties(serve_index PROPERTIES TIMEOUT 180
  ENVIRONMENT LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_SOURCE_DIR}/support/leak_suppressions.txt)

# Restricted stations with real clients: curl --digest and Python's urllib
# (ObsPy's way) straight and through nginx with TLS, seisplotjs on the open
# station.
add_test(NAME serve_auth
         COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/serve/serve_auth.sh $<TARGET_FILE:vesk> ${VESK_NODE_CLIENTS})
set_tests_properties(serve_auth PROPERTIES FIXTURES_REQUIRED node_clients TIMEOUT 180
  ENVIRONMENT LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_SOURCE_DIR}/support/leak_suppressions.txt)
