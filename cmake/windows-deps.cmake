# The libraries of the Windows build. nlohmann-json and fmt are header-only here and come from the
# build machine's Debian packages; only their own folders are put on the include path, so no Linux
# header is ever seen. GoogleTest is built from Debian's sources with the same compiler.
set(host_includes ${CMAKE_BINARY_DIR}/host-include)
foreach(dir nlohmann fmt)
  find_path(${dir}_root ${dir} PATHS /usr/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
  file(MAKE_DIRECTORY ${host_includes})
  file(CREATE_LINK ${${dir}_root}/${dir} ${host_includes}/${dir} SYMBOLIC)
endforeach()

add_library(nlohmann_json_host INTERFACE)
target_include_directories(nlohmann_json_host SYSTEM INTERFACE ${host_includes})
add_library(nlohmann_json::nlohmann_json ALIAS nlohmann_json_host)

add_library(fmt_host INTERFACE)
target_include_directories(fmt_host SYSTEM INTERFACE ${host_includes})
target_compile_definitions(fmt_host INTERFACE FMT_HEADER_ONLY)
add_library(fmt::fmt ALIAS fmt_host)

set(THREADS_PREFER_PTHREAD_FLAG ON)
find_package(Threads REQUIRED)

# Wide-character Windows APIs everywhere; paths cross the system boundary as UTF-16.
add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00)
