# The Windows program. The WebView2 SDK (headers and loader) is restored from NuGet by
# scripts/webview2/restore.sh into build/nuget; without it only the core and its tests are built.
file(STRINGS ${CMAKE_SOURCE_DIR}/scripts/webview2/webview2.csproj pin REGEX "Microsoft.Web.WebView2")
string(REGEX REPLACE ".*Version=\"([^\"]+)\".*" "\\1" WEBVIEW2_VERSION "${pin}")
set(WEBVIEW2_DIR ${CMAKE_SOURCE_DIR}/build/nuget/microsoft.web.webview2/${WEBVIEW2_VERSION}
    CACHE PATH "the Microsoft.Web.WebView2 package")
# Looked for again at every build, so that a folder configured before the SDK was restored (by
# `make unit-windows`) is configured again once it is there.
file(GLOB webview2_header CONFIGURE_DEPENDS ${WEBVIEW2_DIR}/build/native/include/WebView2*.h)
if(NOT EXISTS ${WEBVIEW2_DIR}/build/native/include/WebView2.h)
  message(WARNING "WebView2 SDK not found in ${WEBVIEW2_DIR} (`make windows` restores it with dotnet): "
                  "building the core and its tests only")
  return()
endif()

# WebView2.h includes <EventToken.h>, which mingw-w64 spells in lower case.
file(WRITE ${CMAKE_BINARY_DIR}/webview2-include/EventToken.h "#include <eventtoken.h>\n")

# The program's icon, packed from the PNGs of it that scripts/ui-libs.sh draws at every size.
enable_language(RC)
find_program(PYTHON3 python3 REQUIRED)
set(icon_pngs "")
foreach(size 256 128 64 48 40 32 24 20 16)
  list(APPEND icon_pngs ${CMAKE_SOURCE_DIR}/embedded/ui/img/icon/${size}.png)
endforeach()
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/generated/dorvo.ico
  COMMAND ${PYTHON3} ${CMAKE_SOURCE_DIR}/cmake/ico.py ${CMAKE_BINARY_DIR}/generated/dorvo.ico ${icon_pngs}
  DEPENDS ${CMAKE_SOURCE_DIR}/cmake/ico.py ${icon_pngs})
set_source_files_properties(src/win/win32/dorvo.rc PROPERTIES OBJECT_DEPENDS ${CMAKE_BINARY_DIR}/generated/dorvo.ico)

# The engine's host needs the SDK, so it is part of the program only, not of the tests.
add_executable(dorvo WIN32 src/win/win32/main.cpp src/win/win32/webview2.cpp src/win/win32/dorvo.rc)
target_include_directories(dorvo PRIVATE $<$<COMPILE_LANGUAGE:RC>:${CMAKE_BINARY_DIR}/generated>)
target_include_directories(dorvo PRIVATE ${WEBVIEW2_DIR}/build/native/include ${CMAKE_BINARY_DIR}/webview2-include)
# GNU ld links the loader DLL itself; it sits beside dorvo.exe with its licence.
set(webview2_loader ${WEBVIEW2_DIR}/build/native/x64/WebView2Loader.dll)
target_link_libraries(dorvo PRIVATE dorvo_core ${webview2_loader} shlwapi)
target_link_options(dorvo PRIVATE -municode)
add_custom_command(TARGET dorvo POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${webview2_loader} $<TARGET_FILE_DIR:dorvo>/
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${WEBVIEW2_DIR}/LICENSE.txt
          $<TARGET_FILE_DIR:dorvo>/WebView2Loader-LICENSE.txt)

# The test of dorvo.exe under Wine reads the question it asks through this (tests/wine/program.sh).
add_executable(dorvo_question_probe tests/wine/question_probe.cpp)
target_link_options(dorvo_question_probe PRIVATE -municode)
