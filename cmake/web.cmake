# The web build: Debian's emscripten, with the libraries that
# scripts/install-web-deps builds from Debian's sources (it prints their
# folder). scripts/build-web configures with this:
#   cmake -S . -B build/web -DCMAKE_TOOLCHAIN_FILE=cmake/web.cmake \
#         -DSLOT_WEB_DEPS=$(scripts/install-web-deps)
include(/usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake)

if(NOT SLOT_WEB_DEPS)
  set(SLOT_WEB_DEPS "$ENV{SLOT_WEB_DEPS}")
endif()
if(NOT SLOT_WEB_DEPS OR NOT EXISTS "${SLOT_WEB_DEPS}/.complete")
  message(FATAL_ERROR "SLOT_WEB_DEPS must name the folder scripts/install-web-deps prints")
endif()
set(SLOT_WEB_DEPS "${SLOT_WEB_DEPS}" CACHE PATH "The web build's libraries")
# The compiler checks' own projects read this file again, without the cache.
set(ENV{SLOT_WEB_DEPS} "${SLOT_WEB_DEPS}")
list(APPEND CMAKE_FIND_ROOT_PATH "${SLOT_WEB_DEPS}")
list(APPEND CMAKE_PREFIX_PATH "/")
set(ENV{PKG_CONFIG_LIBDIR} "${SLOT_WEB_DEPS}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

# Debian's emscripten finds its JavaScript parser only on Debian's module
# path, at configure time and whenever it links.
set(ENV{NODE_PATH} "/usr/share/nodejs")
set(CMAKE_C_LINKER_LAUNCHER env NODE_PATH=/usr/share/nodejs)
set(CMAKE_CXX_LINKER_LAUNCHER env NODE_PATH=/usr/share/nodejs)

# What libc++ 13 lacks comes first on the include path. No tail calls:
# clang 14 miscompiles some functions with them.
get_filename_component(_slot_root "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
# The browser's own exceptions: the code throws and catches.
set(CMAKE_CXX_FLAGS_INIT
    "-I${_slot_root}/engine/web/compat -mno-tail-call -fwasm-exceptions -Wno-deprecated-experimental-coroutine")
set(CMAKE_C_FLAGS_INIT "-mno-tail-call")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-fwasm-exceptions")
