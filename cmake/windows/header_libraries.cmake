# The header-only libraries of the Windows builds come from the host's own
# Debian packages (nlohmann-json3-dev, libboost1.81-dev): their headers are
# the same for every system. Only those folders are put on the include path,
# through links, never /usr/include itself, whose C headers are Linux's.
set(host_headers ${CMAKE_BINARY_DIR}/host-headers)
foreach(folder IN ITEMS nlohmann boost)
  if(NOT EXISTS ${host_headers}/${folder})
    file(MAKE_DIRECTORY ${host_headers})
    file(CREATE_LINK /usr/include/${folder} ${host_headers}/${folder} SYMBOLIC)
  endif()
endforeach()

add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE ${host_headers})

# Asio on Windows: Winsock and its extensions.
add_library(Boost::headers INTERFACE IMPORTED)
target_include_directories(Boost::headers SYSTEM INTERFACE ${host_headers})
target_link_libraries(Boost::headers INTERFACE ws2_32 mswsock)
