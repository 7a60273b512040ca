# The Authorization header of digest logins and the guard behind it, from
# their own sources (the fuzz build has no server).
vesk_fuzz_target(digest_header digest_header_target.cpp ${PROJECT_SOURCE_DIR}/host/http/digest_auth.cpp
                 ${PROJECT_SOURCE_DIR}/host/http/digest_hashes.cpp ${PROJECT_SOURCE_DIR}/host/http/htdigest_users.cpp)
target_include_directories(fuzz_digest_header PRIVATE ${PROJECT_SOURCE_DIR}/host/http)
if(WIN32)
  target_link_libraries(fuzz_digest_header PRIVATE bcrypt)
endif()
