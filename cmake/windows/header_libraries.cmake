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
# Asio picks the type of its internal threads (an io_context's timer thread)
# from whether <pthread.h> came before its own headers: a file that includes
# <thread> or gtest first gets POSIX threads, the others Windows threads, and
# the linker keeps one copy of each inline function. An io_context whose timer
# thread one copy started as a POSIX thread was then joined by the other as a
# Windows thread: it waited for ever on whatever handle had the thread's
# number (a socket, as often as not), or threw "Invalid handle". Every file
# gets the same, POSIX, threads (mingw-w64's are native Windows threads).
target_compile_definitions(Boost::headers INTERFACE BOOST_ASIO_HAS_PTHREADS=1)
