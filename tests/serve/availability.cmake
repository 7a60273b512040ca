# fdsnws-availability answers on a small index built by hand, and the
# services' fixed documents (error documents, versions, WADLs). The WADLs
# are read by xmllint, as a client's XML parser reads them.
vesk_test(serve_availability_tests ${CMAKE_CURRENT_LIST_DIR}/availability_answer_test.cpp)
target_link_libraries(serve_availability_tests PRIVATE serve_availability)

find_program(XMLLINT_PROGRAM xmllint)
vesk_test(serve_documents_tests
  ${CMAKE_CURRENT_LIST_DIR}/documents_error_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/documents_wadl_test.cpp)
target_link_libraries(serve_documents_tests PRIVATE serve_availability)
if(XMLLINT_PROGRAM)
  target_compile_definitions(serve_documents_tests PRIVATE XMLLINT_PROGRAM="${XMLLINT_PROGRAM}")
endif()
