# The core, shared by the native build (CMakeLists.txt) and the browser build
# (hosts/web/CMakeLists.txt): the language and warning settings, the console
# font converted at build time, and `vx_core`, the static library of the
# game's three subsystems (game/, scene/, frontend/), the computer player
# (cpu/) and the platform services (platform/) that every host and the tests
# link.
#
# In the browser (Emscripten) the page has no files and no threads: the PNG
# reader and writer (platform/png.cpp) are left out, for the web host to
# bring its own stand-in, and neither libpng nor a threads library is linked.
#
# VX_WERROR (default OFF) makes every warning an error.
include_guard(GLOBAL)

get_filename_component(VX_ROOT "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)

set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)

option(VX_WERROR "Treat warnings as errors" OFF)
add_compile_options(-Wall -Wextra)
# GCC 12 at -O3 takes "literal" + std::string for an overlapping memcpy and
# warns (-Wrestrict) where nothing overlaps (GCC bug 105329): only noise.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  add_compile_options(-Wno-restrict)
endif()
if(VX_WERROR)
  add_compile_options(-Werror)
endif()

# The console font, converted into the program at build time (never committed).
set(VX_FONT_PSF "/usr/share/consolefonts/default8x16.psf.gz" CACHE FILEPATH "8x16 PSF1 console font")
set(VX_FONT_CPP "${CMAKE_BINARY_DIR}/generated/font8x16.cpp")
add_custom_command(
  OUTPUT "${VX_FONT_CPP}"
  COMMAND ${CMAKE_COMMAND} -DPSF=${VX_FONT_PSF} -DOUT=${VX_FONT_CPP} -P "${VX_ROOT}/tools/embed_font.cmake"
  DEPENDS "${VX_FONT_PSF}" "${VX_ROOT}/tools/embed_font.cmake"
  COMMENT "Converting the console font")

file(GLOB VX_CORE_SOURCES CONFIGURE_DEPENDS
  "${VX_ROOT}/platform/*.cpp" "${VX_ROOT}/scene/*.cpp" "${VX_ROOT}/game/*.cpp"
  "${VX_ROOT}/frontend/*.cpp" "${VX_ROOT}/cpu/*.cpp")
if(EMSCRIPTEN)
  list(FILTER VX_CORE_SOURCES EXCLUDE REGEX "/platform/png\\.cpp$")
endif()
add_library(vx_core STATIC ${VX_CORE_SOURCES} "${VX_FONT_CPP}")
target_include_directories(vx_core PUBLIC "${VX_ROOT}")
# The drawing's inner loops are short: where one straddles a 32-byte line of
# code it can take twice as long (BM_PrintText80 did, 280 against 480 ns, as
# code elsewhere moved it), so they start on one.
if(NOT EMSCRIPTEN)
  set_source_files_properties("${VX_ROOT}/platform/screen.cpp" PROPERTIES COMPILE_OPTIONS
                              -falign-loops=32)
endif()
if(NOT EMSCRIPTEN)
  find_package(PNG REQUIRED)
  find_package(Threads REQUIRED)
  target_link_libraries(vx_core PUBLIC PNG::PNG Threads::Threads)
endif()

# What every host shares: the session, the keyboard, the present pacer and
# display tracker, the still-loop driver, recordings (hosts/common), and
# online play's session side (hosts/net). The page writes no video (FFmpeg's
# module is native), prints no --stats line and has no ENet: it brings its
# own stand-ins (hosts/web/stats_stub.cpp, net_stub.cpp).
file(GLOB VX_HOST_SOURCES CONFIGURE_DEPENDS "${VX_ROOT}/hosts/common/*.cpp"
     "${VX_ROOT}/hosts/net/*.cpp")
if(EMSCRIPTEN)
  list(FILTER VX_HOST_SOURCES EXCLUDE REGEX
       "/hosts/(common/video|common/stats_line|net/enet_transport)\\.cpp$")
endif()
