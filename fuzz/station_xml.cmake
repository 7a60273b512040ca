# The reader of the users' station metadata (StationXML and station text),
# the response evaluation and the elements written back as given.
vesk_fuzz_target(station_xml station_xml_target.cpp)
target_link_libraries(fuzz_station_xml PRIVATE station_metadata)
