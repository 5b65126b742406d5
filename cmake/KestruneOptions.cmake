# Compile settings shared by every core target.
add_library(kestrune_options INTERFACE)
target_compile_options(kestrune_options INTERFACE -Wall -Wextra -Wno-unused-parameter)
find_package(Threads REQUIRED)
target_link_libraries(kestrune_options INTERFACE Threads::Threads)
target_compile_definitions(kestrune_options INTERFACE ASIO_STANDALONE ASIO_NO_DEPRECATED)

if(WIN32)
  target_compile_definitions(kestrune_options INTERFACE _WIN32_WINNT=0x0A00 WIN32_LEAN_AND_MEAN NOMINMAX UNICODE _UNICODE)
  target_link_libraries(kestrune_options INTERFACE ws2_32 mswsock)
  # Static runtime: the programs run under Wine and on machines without mingw's DLLs.
  target_link_options(kestrune_options INTERFACE -static -static-libgcc -static-libstdc++)
  set(OPENSSL_ROOT_DIR ${KESTRUNE_MINGW_PREFIX}/openssl)
  set(OPENSSL_USE_STATIC_LIBS TRUE)
endif()

find_package(OpenSSL 3 REQUIRED)
find_package(nlohmann_json 3 QUIET)
if(NOT nlohmann_json_FOUND)
  # The cross build sees only the folder of links the bootstrap made.
  add_library(nlohmann_json INTERFACE)
  add_library(nlohmann_json::nlohmann_json ALIAS nlohmann_json)
endif()
if(WIN32)
  target_link_libraries(kestrune_options INTERFACE crypt32 user32 advapi32)
endif()

if(KESTRUNE_FUZZ)
  # Coverage from every library, not only from the fuzz entry points.
  target_compile_options(kestrune_options INTERFACE -fsanitize=fuzzer-no-link,address,undefined)
  target_link_options(kestrune_options INTERFACE -fsanitize=address,undefined)
endif()

if(KESTRUNE_SANITIZE)
  target_compile_options(kestrune_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer)
  target_link_options(kestrune_options INTERFACE -fsanitize=address,undefined)
endif()

if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  # Asio 1.22 looks for clang's pre-standard coroutines only; clang 14 has the standard ones.
  target_compile_definitions(kestrune_options INTERFACE ASIO_HAS_CO_AWAIT=1)
  if(KESTRUNE_FUZZ OR KESTRUNE_SANITIZE)
    # clang 14's function sanitizer cannot handle coroutine frames ("difference across sections").
    target_compile_options(kestrune_options INTERFACE -fno-sanitize=function)
  endif()
endif()
