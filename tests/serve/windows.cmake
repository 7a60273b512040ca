# vesk.exe serve under Wine, reached by the Linux clients over 127.0.0.1:
# the command-line table (curl, mseed2sac, xmllint), seisplotjs's query
# classes, the load and fault test (alone, as on Linux), the page in
# Debian's chromium (with the native build's tone writer), and the table of
# requests answered byte for byte as the native build's server answers them
# (VESK_NATIVE_BUILD; skipped when it is not built). A Windows program stops
# on Ctrl-C, which Wine gives it for SIGINT.
set(VESK_UNDER_WINE ${CMAKE_BINARY_DIR}/vesk-under-wine)
string(REPLACE ";" " " wine_command "${CMAKE_CROSSCOMPILING_EMULATOR}")
file(GENERATE OUTPUT ${VESK_UNDER_WINE}
     CONTENT "#!/bin/sh\n# vesk.exe of this build under its Wine prefix, as one program.\nexec ${wine_command} $<TARGET_FILE:vesk> \"$@\"\n"
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(VESK_NODE_CLIENTS ${CMAKE_BINARY_DIR}/node_clients)
add_test(NAME serve_clients_install
         COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/serve/clients/install.sh ${VESK_NODE_CLIENTS})
set_tests_properties(serve_clients_install PROPERTIES FIXTURES_SETUP node_clients TIMEOUT 300)

add_test(NAME serve_cli COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/serve/serve_cli.sh ${VESK_UNDER_WINE}
                                ${CMAKE_CURRENT_SOURCE_DIR}/serve/schema/fdsn-station-1.2.xsd)
add_test(NAME serve_clients
         COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/serve/serve_clients.sh ${VESK_UNDER_WINE} ${VESK_NODE_CLIENTS})
add_test(NAME serve_across_builds
         COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/serve/serve_across_builds.sh ${VESK_NATIVE_BUILD}/bin/vesk
                 ${VESK_UNDER_WINE})
add_test(NAME serve_faults COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/serve/serve_faults.sh ${VESK_UNDER_WINE})
add_test(NAME serve_auth
         COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/serve/serve_auth.sh ${VESK_UNDER_WINE} ${VESK_NODE_CLIENTS})
set_tests_properties(serve_faults PROPERTIES RUN_SERIAL TRUE)
set_tests_properties(serve_cli serve_clients serve_faults serve_across_builds serve_auth PROPERTIES
  FIXTURES_REQUIRED wine TIMEOUT 300 ENVIRONMENT VESK_STOP_SIGNAL=INT SKIP_RETURN_CODE 77)
set_tests_properties(serve_clients serve_auth PROPERTIES FIXTURES_REQUIRED "wine;node_clients")

set(VESK_PAGE_CLIENT ${CMAKE_BINARY_DIR}/page_client)
add_test(NAME serve_page_client_install
         COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/serve/page_client/install.sh ${VESK_PAGE_CLIENT})
set_tests_properties(serve_page_client_install PROPERTIES FIXTURES_SETUP page_client TIMEOUT 300)
find_program(NODE_PROGRAM node)
if(NOT NODE_PROGRAM)
  set(NODE_PROGRAM node)
endif()
set(native_tone ${VESK_NATIVE_BUILD}/bin/page_browser_tone)
add_test(NAME serve_page_browser
         COMMAND sh -c "test -x '${native_tone}' || { echo 'no native page_browser_tone: skipped'; exit 77; }; exec \"$0\" \"$@\""
                 ${NODE_PROGRAM} ${CMAKE_CURRENT_SOURCE_DIR}/serve/page_browser.mjs --vesk ${VESK_UNDER_WINE}
                 --tone ${native_tone} --client ${VESK_PAGE_CLIENT})
set_tests_properties(serve_page_browser PROPERTIES FIXTURES_REQUIRED "wine;page_client" TIMEOUT 300
                     SKIP_RETURN_CODE 77)
